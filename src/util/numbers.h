#ifndef INFPSM_UTIL_NUMBERS_H
#define INFPSM_UTIL_NUMBERS_H

#include <cstdint>
#include <string>

// A whole decimal number of digits alone (no sign, blanks or other text)
// that fits 64 bits; false otherwise, leaving value alone. The extra
// commands read their numeric options with it (strtoull would take a sign
// and wrap "-1" around).
inline bool ParseUnsignedDecimal(const std::string& text, std::uint64_t& value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// A decimal number as printf's %f, %e and %g write one and people type one:
// an optional sign, digits with an optional fraction (at least one digit in
// all), an optional exponent; nothing before or after it. strtod alone would
// also take blanks, "inf", "nan" and hexadecimal numbers.
bool IsDecimalText(const std::string& text);

// IsDecimalText, and the correctly rounded double in value. False for
// anything else, and for a magnitude beyond the double range (one that
// underflows reads as strtod rounds it).
bool ReadDecimal(const std::string& text, double& value);

#endif
