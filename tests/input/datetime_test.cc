/*
 * Pins the calendar arithmetic behind input/datetime.h with tables of literal cases: text becomes
 * a datetime, two datetimes are compared or subtracted in days and hours, and an hour delay
 * becomes a window number from 0 to 5. Expected values come from make, and expect_fields checks
 * parsed ones against them; the delay tests feed parse_time results straight into delay_hours and
 * find_feature_file. The sort test works on two parallel vectors, and the death test checks that a
 * month outside 0..12 ends the process.
 */
#include "input/datetime.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "run/documented_interface.h"

namespace {

// The time of day defaults to midnight, so a case can name a bare date. Nothing is checked here,
// which lets the tests build dates no calendar has, such as 2012-00-00 or an hour of INT_MIN.
datetime make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  datetime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

void expect_fields(const datetime& t, const datetime& want, const std::string& text) {
  EXPECT_EQ(t.year, want.year) << text;
  EXPECT_EQ(t.month, want.month) << text;
  EXPECT_EQ(t.day, want.day) << text;
  EXPECT_EQ(t.hour, want.hour) << text;
  EXPECT_EQ(t.minute, want.minute) << text;
  EXPECT_EQ(t.second, want.second) << text;
}

class DatetimeTest : public ::testing::Test {};

// Parsing reports no error of its own: fields before the first mismatch keep their values and the
// rest are 0. In "2012/05/03-10:00:00" the year is read, the slash is not the '-' wanted there,
// and month, day and time all stay 0.
TEST_F(DatetimeTest, ParseTimeFillsFieldsUpToTheFirstMismatch) {
  struct Case {
    const char* text;
    datetime want;
  } cases[] = {
      {"2012-05-03-14:22:05", make(2012, 5, 3, 14, 22, 5)},
      {"2012-1-5-08:00:00", make(2012, 1, 5, 8, 0, 0)},
      {"2012-00-00-00:00:00", make(2012, 0, 0, 0, 0, 0)},
      // Blanks and a sign may precede each number; separators are literal.
      {" 2012- 5-+3- 7:-1: 9", make(2012, 5, 3, 7, -1, 9)},
      {"2012-05-03", make(2012, 5, 3, 0, 0, 0)},
      {"2012/05/03-10:00:00", make(2012, 0, 0, 0, 0, 0)},
      {"2012-05-03 10:00:00", make(2012, 5, 3, 0, 0, 0)},
      {"2012-05--", make(2012, 5, 0, 0, 0, 0)},
      {"garbage", make(0, 0, 0, 0, 0, 0)},
      {"", make(0, 0, 0, 0, 0, 0)},
      // A number beyond the int range is a mismatch, not a wrapped value.
      {"2012-99999999999-03-10:00:00", make(2012, 0, 0, 0, 0, 0)},
      {"-2147483648-12-31-23:59:59", make(INT_MIN, 12, 31, 23, 59, 59)},
  };
  for (const Case& c : cases) expect_fields(parse_time(c.text), c.want, c.text);
}

// Each pair is asserted in both directions, so equal times must give false twice, as a strict
// order needs. 30 February is not refused: it sorts before 1 March because the month decides
// before the day is looked at.
TEST_F(DatetimeTest, OrderIsStrictAndFieldByField) {
  struct Case {
    datetime a, b;
    bool a_before_b, b_before_a;
  } cases[] = {
      {make(2012, 3, 1, 10), make(2012, 3, 1, 10), false, false},
      {make(2011, 12, 31, 23, 59, 59), make(2012, 1, 1), true, false},
      {make(2012, 2, 30), make(2012, 3, 1), true, false},
      {make(2012, 3, 1, 10, 0, 1), make(2012, 3, 1, 10, 0, 0), false, true},
      {make(2012, 3, 1, 9, 59, 59), make(2012, 3, 1, 10, 0, 0), true, false},
      {make(-1, 1, 1), make(0, 1, 1), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a < c.b, c.a_before_b);
    EXPECT_EQ(c.b < c.a, c.b_before_a);
  }
}

// Within 2012 the day count is the plain table of days before each month
// (29-day February) plus the day.
TEST_F(DatetimeTest, DayCountWithin2012MatchesTheMonthTable) {
  // Index 0 stands for the month 0 of a date that was not fully parsed; it adds no days, just like
  // January. Index 3 is 31 + 29 = 60, so 2012-03-01 is day 61 from the origin.
  const int month_begin[13] = {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
  const datetime origin = make(2012, 0, 0);
  for (int m = 0; m <= 12; ++m) {
    for (int d = 0; d <= 31; ++d) {
      EXPECT_EQ(datespan(origin, make(2012, m, d)), month_begin[m] + d) << m << "-" << d;
      // The span is signed: from 2012-12-31 to 2012-07-04 it is 182 + 4 - (335 + 31) = -180.
      EXPECT_EQ(datespan(make(2012, m, d), make(2012, 7, 4)),
                month_begin[7] + 4 - (month_begin[m] + d))
          << m << "-" << d;
    }
  }
}

TEST_F(DatetimeTest, DelayCountsRealCalendarDaysAndWholeClockHours) {
  struct Case {
    const char* from;
    const char* to;
    // The hours are the day span times 24 plus the difference of the hour fields; minutes and
    // seconds are dropped, so 10:59:59 to 11:00:00 counts 1 and 10:00:00 to 10:59:59 counts 0. The
    // February rows cover the century rule: 1900 has no 29 February and gives 24 hours, 2000 has
    // one and gives 48.
    long long hours;
    int window;
  } cases[] = {
      {"2012-05-03-10:59:59", "2012-05-03-11:00:00", 1, 1},
      {"2012-05-03-10:00:00", "2012-05-03-10:59:59", 0, 0},
      {"2012-05-03-10:00:00", "2012-05-03-09:59:59", -1, 0},
      {"2012-02-28-00:00:00", "2012-03-01-00:00:00", 48, 5},
      {"2013-02-28-00:00:00", "2013-03-01-00:00:00", 24, 4},
      {"1900-02-28-00:00:00", "1900-03-01-00:00:00", 24, 4},
      {"2000-02-28-00:00:00", "2000-03-01-00:00:00", 48, 5},
      {"2012-12-31-23:00:00", "2013-01-01-00:00:00", 1, 1},
      {"2012-12-31-12:00:00", "2013-01-01-12:00:00", 24, 4},
      {"2012-01-01-00:00:00", "2013-01-01-00:00:00", 366 * 24, 5},
      {"2013-01-01-00:00:00", "2014-01-01-00:00:00", 365 * 24, 5},
      {"2013-01-01-00:00:00", "2012-12-31-00:00:00", -24, 0},
      // Month 0 and day 0 come before 1 January and add nothing.
      {"2012-00-00-00:00:00", "2012-01-01-00:00:00", 24, 4},
      {"2012-00-05-00:00:00", "2012-01-05-00:00:00", 0, 0},
      {"2011-12-31-00:00:00", "2012-00-00-00:00:00", 0, 0},
      {"2012-03-00-00:00:00", "2012-02-29-00:00:00", 0, 0},
  };
  for (const Case& c : cases) {
    const datetime a = parse_time(c.from);
    const datetime b = parse_time(c.to);
    EXPECT_EQ(delay_hours(a, b), c.hours) << c.from << " -> " << c.to;
    EXPECT_EQ(find_feature_file(a, b), c.window) << c.from << " -> " << c.to;
  }
}

TEST_F(DatetimeTest, ExtremeYearsDoNotOverflow) {
  // 400 Gregorian years are 146097 days wherever they start.
  EXPECT_EQ(datespan(make(INT_MAX - 400, 3, 1), make(INT_MAX, 3, 1)), 146097);
  EXPECT_EQ(datespan(make(INT_MIN, 3, 1), make(INT_MIN + 400, 3, 1)), 146097);
  // About 2^32 years of 365.2425 days are some 1.5687e12 days, so the bound tells a 64-bit count
  // from a wrapped one.
  const int64_t span = datespan(make(INT_MIN, 1, 1), make(INT_MAX, 12, 31));
  EXPECT_GT(span, int64_t{1568000000000});
  // The date is the same on both sides, so the result is INT_MAX - INT_MIN = 4294967295, which an
  // int subtraction cannot hold.
  EXPECT_EQ(hourspan(make(0, 1, 1, INT_MIN), make(0, 1, 1, INT_MAX)), int64_t{UINT_MAX});
  EXPECT_EQ(find_feature_file(make(INT_MAX, 12, 31, INT_MAX), make(INT_MIN, 0, 0, INT_MIN)), 0);
  EXPECT_EQ(find_feature_file(make(INT_MIN, 0, 0, INT_MIN), make(INT_MAX, 12, 31, INT_MAX)), 5);
}

// The rows sit on both sides of each limit: 4 and 5, 9 and 10, 23 and 24, 47 and 48. A delay equal
// to a limit already belongs to the next window.
TEST_F(DatetimeTest, WindowIsTheFirstLimitAboveTheDelay) {
  const struct {
    long long delay;
    int window;
  } cases[] = {{-500, 0}, {-1, 0}, {0, 0},  {1, 1},  {4, 1},  {5, 2},  {9, 2},  {10, 3},
               {23, 3},   {24, 4}, {47, 4}, {48, 5}, {71, 5}, {72, 5}, {500, 5}};
  for (const auto& c : cases) EXPECT_EQ(window_of_delay(c.delay), c.window) << c.delay;
}

// sort exchanges ids[i] with every later ids[j] whose time is earlier, as
// documented: ascending by time, and equal times where those exchanges
// leave them (13 before 11, 14 before 10), not in their first order.
TEST_F(DatetimeTest, SortOrdersByTimeThroughTheDocumentedExchanges) {
  const datetime early = make(2012, 5, 3, 9);
  const datetime mid = make(2012, 5, 3, 10);
  const datetime late = make(2012, 5, 4, 0);
  std::vector<int> ids{10, 11, 12, 13, 14, 15};
  std::vector<datetime> times{late, mid, early, mid, late, early};
  ASSERT_TRUE(sort(ids, times));
  // Filling slot 0 leaves 12 10 11 13 14 15 and slot 1 leaves 12 15 10 13 14 11; slot 2 then takes
  // 13, and slot 3 swaps 10 with 11, which lands behind 14. A stable sort would give 12 15 11 13
  // 10 14.
  EXPECT_EQ(ids, (std::vector<int>{12, 15, 13, 11, 14, 10}));
  for (size_t i = 1; i < times.size(); ++i) EXPECT_FALSE(times[i] < times[i - 1]);

  // Vectors of different length are refused before anything moves; the times here are out of
  // order, so a partial sort would show.
  std::vector<int> short_ids{1};
  std::vector<datetime> two_times{late, early};
  EXPECT_FALSE(sort(short_ids, two_times));
  EXPECT_EQ(short_ids, std::vector<int>{1});
  EXPECT_EQ(two_times[0].day, 4);
}

// The day count indexes a month table; a month the log reader should have
// refused stops the run instead of reading beside the table.
TEST(DatetimeDeathTest, MonthOutsideTheTableIsCaught) {
  const datetime good = parse_time("2012-05-03-10:00:00");
  // In "2012--1-01" the first '-' is the separator and the second a sign, so the month parses as
  // -1.
  for (const char* text : {"2012-13-01-00:00:00", "2012--1-01-00:00:00"}) {
    const datetime bad = parse_time(text);
    // EXPECT_DEATH runs the call in a child process and matches its stderr. The bad month is tried
    // as the second argument and then as the first, since both dates are looked up in the table.
    EXPECT_DEATH(datespan(good, bad), "month_in_range") << text;
    EXPECT_DEATH(delay_hours(bad, good), "month_in_range") << text;
  }
  // Both ends of the range stay accepted.
  const datetime new_year = parse_time("2012-01-01-00:00:00");
  EXPECT_EQ(datespan(new_year, parse_time("2012-00-01-00:00:00")), 0);
  EXPECT_EQ(datespan(new_year, parse_time("2012-12-01-00:00:00")), 335);
}

}  // namespace
