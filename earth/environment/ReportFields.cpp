#include "earth/environment/ReportFields.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

namespace report_fields {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipSpace(const std::string& s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

size_t SkipDigits(const std::string& s, size_t i) {
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i;
}

// Whether the number in [begin, end) (digits, '.', exponent; already checked)
// is below 1 in magnitude: its first digit other than 0 stands after the
// decimal point once the exponent has moved it. Exponents are read
// saturated, so that any number of digits can be judged.
bool Tiny(const std::string& s, size_t begin, size_t end) {
  long long order = 0;  // the power of ten of the first significant digit
  bool seenPoint = false, significant = false;
  size_t i = begin;
  for (; i < end && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      seenPoint = true;
    } else if (!significant) {
      if (s[i] != '0') {
        significant = true;
        if (!seenPoint) order = 0;
      } else if (seenPoint) {
        --order;
      }
      if (significant && seenPoint) --order;
    } else if (!seenPoint) {
      ++order;
    }
  }
  if (!significant) return true;
  long long exponent = 0;
  bool negative = false;
  if (i < end) {
    ++i;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    for (; i < end; ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000000000LL);
  }
  return order + (negative ? -exponent : exponent) < 0;
}

}  // namespace

Field ReadInteger(const std::string& field, int& value) {
  size_t i = SkipSpace(field, 0);
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  const size_t digits = i;
  const size_t end = SkipDigits(field, i);
  if (end == digits) return Field::kNone;
  if (SkipSpace(field, end) != field.size()) return Field::kRefused;
  // The magnitude first: INT_MIN's digits do not fit an int.
  long long magnitude = 0;
  const std::from_chars_result r = std::from_chars(field.data() + digits, field.data() + end, magnitude);
  if (r.ec != std::errc() || magnitude > 2147483648LL || (!negative && magnitude > 2147483647LL))
    return Field::kRefused;
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return Field::kValue;
}

Field ReadDecimal(const std::string& field, double& value) {
  size_t i = SkipSpace(field, 0);
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  const size_t mantissa = i;
  size_t end = SkipDigits(field, i);
  size_t digits = end - mantissa;
  if (end < field.size() && field[end] == '.') {
    const size_t fraction = end + 1;
    const size_t after = SkipDigits(field, fraction);
    digits += after - fraction;
    end = after;
  }
  if (digits == 0) return Field::kNone;
  if (end < field.size() && (field[end] == 'e' || field[end] == 'E')) {
    size_t e = end + 1;
    if (e < field.size() && (field[e] == '+' || field[e] == '-')) ++e;
    const size_t exponentEnd = SkipDigits(field, e);
    if (exponentEnd > e) end = exponentEnd;  // else the 'e' is text after the number
  }
  if (SkipSpace(field, end) != field.size()) return Field::kRefused;
  double magnitude = 0.0;
  const std::from_chars_result r =
      std::from_chars(field.data() + mantissa, field.data() + end, magnitude, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range && Tiny(field, mantissa, end)) {
    magnitude = 0.0;  // below what a double holds: as good as 0
  } else if (r.ec != std::errc() || r.ptr != field.data() + end || !std::isfinite(magnitude) ||
             magnitude > FLT_MAX) {
    return Field::kRefused;
  }
  value = negative ? -magnitude : magnitude;
  return Field::kValue;
}

bool IsTimeStamp(const std::string& line) {
  static const char kShape[] = "dddd-dd-dd dd.dd.dd";
  if (line.size() != sizeof kShape - 1) return false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (kShape[i] == 'd' ? !IsDigit(line[i]) : line[i] != kShape[i]) return false;
  }
  return true;
}

std::string LoggedLine(const std::string& line) {
  if (line.size() <= kLoggedLineChars) return line;
  return line.substr(0, kLoggedLineChars) + "...";
}

}  // namespace report_fields
