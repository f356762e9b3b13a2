#include "input/datetime.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <climits>

bool datetime::operator<(const datetime& other) const {
  if (year != other.year) return year < other.year;
  if (month != other.month) return month < other.month;
  if (day != other.day) return day < other.day;
  if (hour != other.hour) return hour < other.hour;
  if (minute != other.minute) return minute < other.minute;
  return second < other.second;
}

namespace {

// One "%d" conversion: optional whitespace, optional sign, at least one digit.
// Not ParseUnsignedDecimal: it takes a sign and reads a prefix of the text.
bool scan_int(const std::string& text, size_t& pos, int& value) {
  size_t p = pos;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return false;
  long long magnitude = 0;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
    magnitude = magnitude * 10 + (text[p] - '0');
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
    ++p;
  }
  long long v = negative ? -magnitude : magnitude;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  pos = p;
  return true;
}

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days before 1 January of the given year, counted from an arbitrary origin
// on the proleptic Gregorian calendar.
int64_t days_before_year(int64_t year) {
  int64_t y = year - 1;
  return 365 * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
}

bool is_leap(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of the year before the first day of each month, common year; entry 0
// is no month and adds nothing.
const int kMonthBegin[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

int64_t day_number(const datetime& t) {
  // The log reader refuses such months wherever a delay is computed.
  assert(month_in_range(t.month));
  int64_t n = days_before_year(t.year) + kMonthBegin[t.month] + t.day;
  if (t.month > 2 && is_leap(t.year)) ++n;
  return n;
}

}  // namespace

datetime parse_time(const std::string& text) {
  datetime t;
  int* fields[6] = {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second};
  const char separators[5] = {'-', '-', '-', ':', ':'};
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != separators[i - 1]) break;
      ++pos;
    }
    if (!scan_int(text, pos, *fields[i])) break;
  }
  return t;
}

bool month_in_range(int month) { return month >= 0 && month <= 12; }

int64_t datespan(const datetime& a, const datetime& b) {
  return day_number(b) - day_number(a);
}

int64_t hourspan(const datetime& a, const datetime& b) {
  return static_cast<int64_t>(b.hour) - a.hour;
}

int64_t delay_hours(const datetime& a, const datetime& b) {
  return datespan(a, b) * 24 + hourspan(a, b);
}

int window_of_delay(int64_t delay) {
  for (int w = 0; w < kWindowCount; ++w) {
    if (delay < timestamps[w]) return w;
  }
  return kWindowCount - 1;
}
