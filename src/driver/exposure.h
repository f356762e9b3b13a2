#ifndef INFPSM_DRIVER_EXPOSURE_H
#define INFPSM_DRIVER_EXPOSURE_H

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/sweep.h"
#include "driver/adoption.h"
#include "driver/datetime.h"

// Profile features of a row: normalised bi-follower, follower, followee and
// post counts, gender, verified.
constexpr int kFeatureCount = 6;

// Writes the six profile features of user `index`. A count whose maximum is
// 0 gives the feature 0.
void addFeature(int index, double* features);

// Buffers of build_rows, kept from one post to the next.
struct RowBuildScratch {
  // One exposure of a watcher: the delay of the exposing adopter's repost.
  struct Exposure {
    int watcher;
    int64_t delay;
  };
  std::vector<std::pair<int, datetime>> reposts;
  std::vector<int> adopters;
  std::vector<int64_t> adopter_delay;
  std::vector<Exposure> of_adopters;
  std::vector<Exposure> of_others;
};

// Fills rows[w] (cleared first) with the rows of window index w for the post
// of time P with reposts R, in the order the analysis expects. Every index of
// R must be a network node below the user-table size.
void build_rows(const RepostMap& R, const datetime& P, RowTable (&rows)[kWindowCount]);
// With with_users, rows[w].user gets every row's user index too.
void build_rows(const RepostMap& R, const datetime& P, RowTable (&rows)[kWindowCount],
                RowBuildScratch& scratch, bool with_users = false);

#endif
