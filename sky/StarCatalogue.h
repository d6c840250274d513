// The star catalogue file "stars.bin": N records of 92 bytes, little-endian,
// no header. Each record holds the star's HD number, its J2000 place, its
// visual magnitude and its colour in the star meshes' packed vertex-colour
// layout (red in the low byte). The other bytes are not used and are
// written as zero.
//
// Readers copy the fields out of the buffer (the buffer needs no alignment);
// the writer lays them out the same way. Both sides of the format live here,
// so the converter and the sky share one definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace starcat {

constexpr size_t kRecordSize = 92;
constexpr size_t kHDOffset = 0;
constexpr size_t kRightAscensionOffset = 4;
constexpr size_t kDeclinationOffset = 8;
constexpr size_t kMagnitudeOffset = 12;
constexpr size_t kColourOffset = 28;

// The fields of one record as values.
struct StarRecord {
  uint32_t hd = 0;
  float rightAscension = 0.0f;  // degrees, J2000
  float declination = 0.0f;     // degrees, J2000
  float magnitude = 0.0f;       // visual, smaller is brighter
  uint32_t colour = 0;          // red | green << 8 | blue << 16
};

// Field readers on a record that starts at `record`.
uint32_t ReadHD(const uint8_t* record);
float ReadRightAscension(const uint8_t* record);
float ReadDeclination(const uint8_t* record);
float ReadMagnitude(const uint8_t* record);
uint32_t ReadColour(const uint8_t* record);
StarRecord ReadRecord(const uint8_t* record);

// Number of whole records in a buffer of `size` bytes (a partial record at
// the end is ignored).
inline size_t RecordCount(size_t size) { return size / kRecordSize; }

// Writes one record (kRecordSize bytes) at `out`, unused bytes zero.
void WriteRecord(uint8_t* out, const StarRecord& star);
// The whole file's bytes.
std::string MakeCatalogue(const std::vector<StarRecord>& stars);
// Every record of a file's bytes.
std::vector<StarRecord> ParseCatalogue(const std::string& bytes);

// The scene-object name of a star: "STAR_HD_" and its number as a signed
// decimal.
std::string SceneObjectName(uint32_t hd);

}  // namespace starcat
