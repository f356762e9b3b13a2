#include "util/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

bool IsDecimalText(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto digits = [&]() {
    std::size_t from = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < n && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

bool ReadDecimal(const std::string& text, double& value) {
  if (!IsDecimalText(text)) return false;
  // The grammar is a subset of what strtod reads in the "C" locale, so
  // strtod only supplies the correctly rounded value.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  if (errno == ERANGE && std::isinf(v)) return false;
  value = v;
  return true;
}
