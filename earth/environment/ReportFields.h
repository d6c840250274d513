// Reading the fields of the downloaded reports (weather and cloud cover).
//
// The reports come from a server and are read as untrusted text: every
// reader here runs in time and stack proportional to the field, whatever its
// length. A field either holds no number at all, holds a number that the
// caller can store, or is refused: a number that does not fit the value it
// is read into, or a number followed by other text.
#pragma once

#include <cstddef>
#include <string>

namespace report_fields {

enum class Field {
  kNone,     // no number at the start (after white space): reads as 0
  kValue,    // a number, stored in the result
  kRefused,  // out of range, or followed by other text: the line is refused
};

// A decimal integer: white space, an optional sign, digits, white space.
Field ReadInteger(const std::string& field, int& value);

// A decimal number: white space, an optional sign, digits with '.' as the
// decimal point (at least one digit), an optional exponent, white space. A
// value beyond the range of a float is refused.
Field ReadDecimal(const std::string& field, double& value);

// "YYYY-MM-DD hh.mm.ss" and nothing else (digits are 0 to 9).
bool IsTimeStamp(const std::string& line);

// How many bad lines of one report are logged one by one; the rest are
// counted in one line.
constexpr size_t kLoggedLines = 20;
// A logged line shows at most this many characters of the report's line.
constexpr size_t kLoggedLineChars = 200;

// The text of a report line for the log: the line, cut to kLoggedLineChars
// characters followed by "..." when longer.
std::string LoggedLine(const std::string& line);

}  // namespace report_fields
