/*
 * Turns star records to and from their fixed-size byte layout. The field readers copy each value
 * out at its offset and ReadRecord gathers them, while WriteRecord zeroes a record before writing
 * the fields back. MakeCatalogue and ParseCatalogue apply these record by record over a whole
 * file's bytes, and SceneObjectName builds the name under which a star's HD number is looked up.
 */
#include "sky/StarCatalogue.h"

#include <cstdio>
#include <cstring>

namespace starcat {

namespace {

// The file is little-endian, as is every machine the program runs on; the
// copies keep unaligned records safe.
template <typename T>
T Read(const uint8_t* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(T));
  return value;
}

template <typename T>
void Write(uint8_t* record, size_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof(T));
}

}  // namespace

uint32_t ReadHD(const uint8_t* record) { return Read<uint32_t>(record, kHDOffset); }
float ReadRightAscension(const uint8_t* record) { return Read<float>(record, kRightAscensionOffset); }
float ReadDeclination(const uint8_t* record) { return Read<float>(record, kDeclinationOffset); }
float ReadMagnitude(const uint8_t* record) { return Read<float>(record, kMagnitudeOffset); }
uint32_t ReadColour(const uint8_t* record) { return Read<uint32_t>(record, kColourOffset); }

StarRecord ReadRecord(const uint8_t* record) {
  StarRecord star;
  star.hd = ReadHD(record);
  star.rightAscension = ReadRightAscension(record);
  star.declination = ReadDeclination(record);
  star.magnitude = ReadMagnitude(record);
  star.colour = ReadColour(record);
  return star;
}

void WriteRecord(uint8_t* out, const StarRecord& star) {
  // Zeroing first leaves every byte outside the fields at zero, that is bytes 16 to 27 and 32 to
  // 91.
  std::memset(out, 0, kRecordSize);
  Write(out, kHDOffset, star.hd);
  Write(out, kRightAscensionOffset, star.rightAscension);
  Write(out, kDeclinationOffset, star.declination);
  Write(out, kMagnitudeOffset, star.magnitude);
  Write(out, kColourOffset, star.colour);
}

std::string MakeCatalogue(const std::vector<StarRecord>& stars) {
  // The string is sized to whole records up front, so each WriteRecord lands at i * kRecordSize;
  // for example record 2 starts at byte 184.
  std::string bytes(stars.size() * kRecordSize, '\0');
  for (size_t i = 0; i < stars.size(); ++i)
    WriteRecord(reinterpret_cast<uint8_t*>(&bytes[i * kRecordSize]), stars[i]);
  return bytes;
}

std::vector<StarRecord> ParseCatalogue(const std::string& bytes) {
  std::vector<StarRecord> stars;
  // A trailing partial record is dropped: 200 bytes give 2 records.
  const size_t n = RecordCount(bytes.size());
  stars.reserve(n);
  for (size_t i = 0; i < n; ++i)
    stars.push_back(ReadRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + i * kRecordSize));
  return stars;
}

std::string SceneObjectName(uint32_t hd) {
  char name[32];
  // Printed through int, giving the header's signed decimal. The 32-byte buffer holds the prefix
  // plus any int with its sign.
  std::snprintf(name, sizeof(name), "STAR_HD_%d", static_cast<int>(hd));
  return name;
}

}  // namespace starcat
