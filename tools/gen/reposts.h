#ifndef INFPSM_GEN_REPOSTS_H
#define INFPSM_GEN_REPOSTS_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "calendar.h"
#include "rng.h"

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = Calendar::kSecondsPerDay;

// Time from seeing a repost to reposting it: a mix of quick, same-day and
// slow reactions, each with a Lomax tail P(D > x) = m / (m + x), so delays
// range from seconds to weeks. Never 0, so a repost always comes strictly
// after the one that prompted it.
inline std::int64_t ReactionDelay(Rng& rng) {
  const double pick = rng.Unit();
  const double median = pick < 0.5 ? 15.0 * 60 : pick < 0.8 ? 3.0 * kHour : 18.0 * kHour;
  const double delay = std::min(30.0 * kDay, median * (1.0 / rng.UnitOpen() - 1.0));
  return 1 + static_cast<std::int64_t>(delay);
}

struct Repost {
  std::int64_t time;
  std::uint32_t user;
  bool operator<(const Repost& other) const {
    return time != other.time ? time < other.time : user < other.user;
  }
  bool operator>(const Repost& other) const { return other < *this; }
};

// Post times in increasing order: posts of 2012 start by 14 December, so
// their cascades have weeks to run before the crawl ends with the year; one
// in a hundred (at least one, when there are two posts or more) is from
// December 2011.
inline std::vector<std::int64_t> DrawPostTimes(Rng& rng, std::uint64_t postCount) {
  const std::uint64_t early = postCount >= 2 ? std::max<std::uint64_t>(1, postCount / 100) : 0;
  std::vector<std::int64_t> times(postCount);
  for (std::uint64_t j = 0; j < postCount; ++j) {
    times[j] = j < early ? -static_cast<std::int64_t>(1 + rng.Below(20 * kDay))
                         : static_cast<std::int64_t>(rng.Below(349 * kDay));
  }
  std::sort(times.begin(), times.end());
  return times;
}

// Nothing is recorded after the crawl.
inline std::int64_t CrawlEnd() { return Calendar::ToSeconds(2012, 12, 31, 23, 59, 59); }

struct PostCounts {
  std::uint64_t posts = 0;
  std::uint64_t before2012 = 0;
  std::uint64_t reposts = 0;
};

#endif
