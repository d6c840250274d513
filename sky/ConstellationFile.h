// The constellation file "constellations.bin": for every constellation its
// name, two alternative figure sets of polylines over records of the star
// catalogue "stars.bin", and the corners of its boundary on the sky.
//
// Little-endian, no header, fields without gaps: u32 count C, then C records
// of
//   u32 name length N, N name bytes (no terminator),
//   u32 P1, P1 polylines (u32 K, K u32 star indices) of the first set,
//   u32 P2, P2 polylines of the second set,
//   u32 B, B corners (f32 right ascension, f32 declination, degrees).
//
// The writer (the star converter) and the reader (the sky) share this
// definition. The reader takes nothing on trust: every count must fit into
// the bytes that are left, every star index must name a record of the star
// table, or the whole file is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace confile {

using Polyline = std::vector<uint32_t>;

struct Constellation {
  std::string name;
  std::vector<Polyline> figures[2];
  std::vector<std::pair<float, float>> boundary;  // (right ascension, declination), degrees
};

// The whole file's bytes.
std::string Write(const std::vector<Constellation>& constellations);

// Reads every record of `size` bytes at `data` against a star table of
// `starCount` stars. Empty polylines are dropped (they join no stars); a
// polyline of one index is kept (its star is a figure star). On a damaged
// file returns false with `error` saying what is wrong and leaves `out`
// empty. Bytes after the last record are not read.
bool Read(const uint8_t* data, size_t size, size_t starCount, std::vector<Constellation>& out, std::string& error);

}  // namespace confile
