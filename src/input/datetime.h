#ifndef INFPSM_INPUT_DATETIME_H
#define INFPSM_INPUT_DATETIME_H

#include <cstdint>
#include <string>

// A post or repost time stamp as the adoption log writes it:
// year-month-day-hour:minute:second.
class datetime {
 public:
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  // Field-by-field strict order; equal stamps are not before one another.
  bool operator<(const datetime& other) const;
};

// Window limits in hours; window index w has the limit timestamps[w]. A
// constant, so that nothing has to fill it before the first delay is read.
constexpr int kWindowCount = 6;
inline constexpr int timestamps[kWindowCount] = {1, 5, 10, 24, 48, 72};

// Reads "%d-%d-%d-%d:%d:%d". Fields after the first mismatch (or a number
// outside the int range) stay 0.
datetime parse_time(const std::string& text);

// Months the day count understands: 0 (read as "before January") to 12.
bool month_in_range(int month);

// Days from a to b on the real calendar (leap years included). Month 0 and
// day 0 add nothing, as in the cut-off text 2012-00-00. Both months must
// satisfy month_in_range.
int64_t datespan(const datetime& a, const datetime& b);
// Whole clock hours from a's hour to b's hour; minutes and seconds ignored.
int64_t hourspan(const datetime& a, const datetime& b);
// The delay the analysis measures: datespan * 24 + hourspan. May be negative.
// Both months must satisfy month_in_range.
int64_t delay_hours(const datetime& a, const datetime& b);

// The window index (0 to 5) of a delay: the first window whose limit exceeds it.
int window_of_delay(int64_t delay);

#endif
