#ifndef INFPSM_DRIVER_EXPOSURE_H
#define INFPSM_DRIVER_EXPOSURE_H

#include "analysis/sweep.h"
#include "driver/adoption.h"
#include "driver/datetime.h"

// Profile features of a row: normalised bi-follower, follower, followee and
// post counts, gender, verified.
constexpr int kFeatureCount = 6;

// Writes the six profile features of user `index`. A count whose maximum is
// 0 gives the feature 0.
void addFeature(int index, double* features);

// Fills rows[w] (cleared first) with the rows of window index w for the post
// of time P with reposts R, in the order the analysis expects. Every index of
// R must be a network node below the user-table size.
void build_rows(const RepostMap& R, const datetime& P, RowTable (&rows)[kWindowCount]);

#endif
