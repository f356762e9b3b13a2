#ifndef INFPSM_GEN_CALENDAR_H
#define INFPSM_GEN_CALENDAR_H

#include <cstdint>
#include <string>

// Times of the generated data set are whole seconds counted from
// 2012-01-01 00:00:00 (negative before it), on the proleptic Gregorian
// calendar with its leap years.
namespace Calendar {

constexpr std::int64_t kSecondsPerDay = 86400;

struct CivilTime {
  int year, month, day, hour, minute, second;
};

CivilTime FromSeconds(std::int64_t seconds);
std::int64_t ToSeconds(int year, int month, int day, int hour, int minute, int second);

// 2012-05-03-14:22:05, the adoption log's time stamp.
std::string LogStamp(std::int64_t seconds);
// 2010-08-14 21:03:55, the profile's creation time.
std::string ProfileStamp(std::int64_t seconds);

}  // namespace Calendar

#endif
