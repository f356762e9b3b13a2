/*
 * Converts between seconds counted from 2012 and civil date and time, and prints them as text.
 * Both directions pass through a day number counted from 1970, which kEpochDays shifts to the 2012
 * origin. Both stamp formats share one formatter and differ in the character between date and
 * time.
 */
#include "calendar.h"


namespace Calendar {

namespace {

// Days from 1970-01-01 to 2012-01-01.
constexpr std::int64_t kEpochDays = 15340;

// Built-in division truncates toward zero, so a negative inexact quotient is lowered by one: -1 /
// 86400 gives 0 and becomes -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a civil date, and back: the era-based conversion
// of H. Hinnant, "chrono-Compatible Low-Level Date Algorithms".
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // January and February count with the previous year, which puts the leap day at the end of the
  // shifted year.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  // Days before the month, counted from March: for May, (153 * 2 + 2) / 5 = 61, which is March's
  // 31 plus April's 30.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// Non-negative values only: every field of a time in the data set is.
void AppendPadded(std::string& text, int value, int width) {
  const std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) text.append(width - digits.size(), '0');
  text += digits;
}

}  // namespace

CivilTime FromSeconds(std::int64_t seconds) {
  // Flooring keeps rest within 0..86399: second -1 is day -1 with rest 86399, hence 2011-12-31
  // 23:59:59.
  const std::int64_t days = FloorDiv(seconds, kSecondsPerDay);
  const std::int64_t rest = seconds - days * kSecondsPerDay;
  CivilTime t{};
  CivilFromDays(days + kEpochDays, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

std::int64_t ToSeconds(int year, int month, int day, int hour, int minute, int second) {
  return (DaysFromCivil(year, month, day) - kEpochDays) * kSecondsPerDay + hour * 3600 +
         minute * 60 + second;
}

namespace {

// YYYY-MM-DD, the separator, then hh:mm:ss.
std::string Stamp(std::int64_t seconds, char date_time_separator) {
  const CivilTime t = FromSeconds(seconds);
  std::string text;
  AppendPadded(text, t.year, 4);
  text += '-';
  AppendPadded(text, t.month, 2);
  text += '-';
  AppendPadded(text, t.day, 2);
  text += date_time_separator;
  AppendPadded(text, t.hour, 2);
  text += ':';
  AppendPadded(text, t.minute, 2);
  text += ':';
  AppendPadded(text, t.second, 2);
  return text;
}

}  // namespace

std::string LogStamp(std::int64_t seconds) { return Stamp(seconds, '-'); }

std::string ProfileStamp(std::int64_t seconds) { return Stamp(seconds, ' '); }

}  // namespace Calendar
