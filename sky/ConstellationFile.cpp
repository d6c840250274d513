/*
 * Turns constellation records into a flat byte string and parses them back. Write appends every
 * count and value in host byte order; Read walks the same layout with a bounds-checked Cursor and
 * checks each count against the bytes left before reserving or reading. A record is a name length
 * and name, two figure sets (a polyline count, then for each polyline an index count and indices)
 * and a corner count with float pairs. Read replaces out only when every record parses, so after a
 * failure out is empty and error names the record.
 */
#include "sky/ConstellationFile.h"

#include <cstring>

namespace confile {

namespace {

// Copies the value's in-memory bytes, so the layout follows the host's byte order and float
// format.
void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof(v)); }
void PutF32(std::string& out, float v) { out.append(reinterpret_cast<const char*>(&v), sizeof(v)); }

// A forward cursor that never reads past the end.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : m_Data(data), m_Left(size) {}
  size_t Left() const { return m_Left; }
  bool U32(uint32_t& v) { return Copy(&v, sizeof(v)); }
  bool F32(float& v) { return Copy(&v, sizeof(v)); }
  bool Bytes(std::string& s, size_t n) {
    if (n > m_Left) return false;
    s.assign(reinterpret_cast<const char*>(m_Data), n);
    Skip(n);
    return true;
  }
  // Whether `count` items of `itemSize` bytes each can still follow.
  bool Fits(uint64_t count, size_t itemSize) const { return count <= m_Left / itemSize; }

 private:
  bool Copy(void* v, size_t n) {
    if (n > m_Left) return false;
    std::memcpy(v, m_Data, n);
    Skip(n);
    return true;
  }
  void Skip(size_t n) {
    m_Data += n;
    m_Left -= n;
  }
  const uint8_t* m_Data;
  size_t m_Left;
};

bool ReadFigures(Cursor& in, size_t starCount, std::vector<Polyline>& out, std::string& error) {
  uint32_t polylines = 0;
  // Each polyline takes at least its count.
  if (!in.U32(polylines) || !in.Fits(polylines, 4)) {
    error = "a polyline count runs past the end";
    return false;
  }
  out.reserve(polylines);
  for (uint32_t p = 0; p < polylines; ++p) {
    uint32_t k = 0;
    if (!in.U32(k) || !in.Fits(k, 4)) {
      error = "a star index count runs past the end";
      return false;
    }
    Polyline line(k);
    // Fits already guaranteed 4·k bytes, so these unchecked reads always succeed.
    for (uint32_t& index : line) {
      in.U32(index);
      if (index >= starCount) {
        error = "star index " + std::to_string(index) + " is outside the star table of " +
                std::to_string(starCount);
        return false;
      }
    }
    // Empty polylines are dropped, so a write and read round trip does not keep them.
    if (!line.empty()) out.push_back(std::move(line));
  }
  return true;
}

}  // namespace

std::string Write(const std::vector<Constellation>& constellations) {
  std::string out;
  PutU32(out, static_cast<uint32_t>(constellations.size()));
  for (const Constellation& c : constellations) {
    PutU32(out, static_cast<uint32_t>(c.name.size()));
    out += c.name;
    for (const auto& set : c.figures) {
      PutU32(out, static_cast<uint32_t>(set.size()));
      for (const Polyline& line : set) {
        PutU32(out, static_cast<uint32_t>(line.size()));
        for (uint32_t index : line) PutU32(out, index);
      }
    }
    PutU32(out, static_cast<uint32_t>(c.boundary.size()));
    for (const auto& corner : c.boundary) {
      PutF32(out, corner.first);
      PutF32(out, corner.second);
    }
  }
  return out;
}

bool Read(const uint8_t* data, size_t size, size_t starCount, std::vector<Constellation>& out, std::string& error) {
  out.clear();
  Cursor in(data, size);
  uint32_t count = 0;
  // A record takes at least its four counts.
  if (!in.U32(count) || !in.Fits(count, 16)) {
    error = "the constellation count runs past the end";
    return false;
  }
  std::vector<Constellation> read;
  read.reserve(count);
  for (uint32_t c = 0; c < count; ++c) {
    Constellation record;
    uint32_t length = 0;
    bool ok = in.U32(length) && in.Bytes(record.name, length);
    if (!ok) error = "a name runs past the end";
    // Each stage runs only while ok holds, so error keeps the message of the first failure.
    for (int set = 0; ok && set < 2; ++set) ok = ReadFigures(in, starCount, record.figures[set], error);
    uint32_t corners = 0;
    if (ok && (!in.U32(corners) || !in.Fits(corners, 8))) {
      error = "a boundary corner count runs past the end";
      ok = false;
    }
    if (!ok) {
      // Prefixes the record number, giving for example "record 3: a name runs past the end".
      error = "record " + std::to_string(c) + ": " + error;
      return false;
    }
    record.boundary.resize(corners);
    // Fits(corners, 8) checked the room for both floats of every corner, so these reads always
    // succeed.
    for (auto& corner : record.boundary) {
      in.F32(corner.first);
      in.F32(corner.second);
    }
    read.push_back(std::move(record));
  }
  out = std::move(read);
  return true;
}

}  // namespace confile
