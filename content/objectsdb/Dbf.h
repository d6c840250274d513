// A reader of dBASE III tables (the attribute files of shapefiles): the field
// list from the header and every record's fields as text. Text is decoded
// from Windows-1252, the encoding of the Natural Earth tables, to UTF-8.
#pragma once

#include "platform/Text.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Reads the whole table into memory, takes the record count, header length and record length from
// the fixed 32-byte header, then walks the 32-byte field descriptors until the 0x0D terminator to
// note each field's byte offset and length within a record. text() finds a record at header length
// plus index times record length, slices out the field, trims it and converts it to UTF-8;
// number() parses that text. Callers must pass record < size().
class DbfTable {
 public:
  explicit DbfTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    m_Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (m_Bytes.size() < 32) throw std::runtime_error("not a dBASE table: " + path);
    // Little-endian header values: the record count at byte 4, the header length at 8 and the
    // record length at 10.
    m_Records = U32(4);
    m_HeaderSize = U16(8);
    m_RecordSize = U16(10);
    size_t offset = 32;
    size_t fieldOffset = 1;  // after the deletion flag
    while (offset + 32 <= m_Bytes.size() && static_cast<unsigned char>(m_Bytes[offset]) != 0x0D) {
      Field field;
      // Names take at most 11 bytes, NUL-padded; strnlen stops at the first NUL.
      field.name = std::string(&m_Bytes[offset], strnlen(&m_Bytes[offset], 11));
      field.offset = fieldOffset;
      field.length = static_cast<unsigned char>(m_Bytes[offset + 16]);
      // Offsets add up in descriptor order, e.g. fields of lengths 10 and 5 start at 1 and 11.
      fieldOffset += field.length;
      // A duplicate name replaces the earlier entry, but its bytes still count towards later
      // offsets.
      m_Fields[field.name] = field;
      offset += 32;
    }
    // This check puts every record below m_Records, and every field within it, inside m_Bytes.
    if (static_cast<size_t>(m_HeaderSize) + static_cast<size_t>(m_Records) * m_RecordSize >
            m_Bytes.size() ||
        fieldOffset > m_RecordSize) {
      throw std::runtime_error("truncated dBASE table: " + path);
    }
  }

  size_t size() const { return m_Records; }
  bool deleted(size_t record) const { return m_Bytes[Start(record)] == '*'; }

  // The field's text, blanks trimmed, as UTF-8.
  std::string text(size_t record, const std::string& name) const {
    const auto found = m_Fields.find(name);
    if (found == m_Fields.end()) throw std::runtime_error("no field " + name);
    const char* p = &m_Bytes[Start(record) + found->second.offset];
    size_t begin = 0, end = found->second.length;
    while (begin < end && (p[begin] == ' ' || p[begin] == '\0')) ++begin;
    while (end > begin && (p[end - 1] == ' ' || p[end - 1] == '\0')) --end;
    return FromWindows1252(std::string(p + begin, end - begin));
  }

  double number(size_t record, const std::string& name) const {
    const std::string value = text(record, name);
    // A blank field reads as 0; non-numeric text makes stod throw.
    return value.empty() ? 0.0 : std::stod(value);
  }

  static std::string FromWindows1252(const std::string& in) {
    if (in.empty()) return in;
    std::wstring wide(in.size(), L'\0');
    // Code page 1252 gives one UTF-16 unit per byte, so in.size() units are enough; on failure n
    // is 0 and the result is empty.
    int n = MultiByteToWideChar(1252, 0, in.data(), static_cast<int>(in.size()), wide.data(),
                                static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return plat::WideToUtf8String(wide);
  }

 private:
  struct Field {
    std::string name;
    size_t offset = 0;
    size_t length = 0;
  };

  size_t Start(size_t record) const {
    return static_cast<size_t>(m_HeaderSize) + record * static_cast<size_t>(m_RecordSize);
  }
  uint32_t U32(size_t at) const {
    const auto* b = reinterpret_cast<const unsigned char*>(&m_Bytes[at]);
    // b[3] is widened first so that shifting it by 24 cannot overflow a signed int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  uint16_t U16(size_t at) const {
    const auto* b = reinterpret_cast<const unsigned char*>(&m_Bytes[at]);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }

  std::vector<char> m_Bytes;
  uint32_t m_Records = 0;
  uint16_t m_HeaderSize = 0;
  uint16_t m_RecordSize = 0;
  std::map<std::string, Field> m_Fields;
};
