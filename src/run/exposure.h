#ifndef INFPSM_RUN_EXPOSURE_H
#define INFPSM_RUN_EXPOSURE_H

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/sweep.h"
#include "input/adoption.h"
#include "input/datetime.h"
#include "input/inputs.h"

// Opt-in designs of the rows; the defaults are the run's own analysis.
enum class FeatureDesign { kScaled, kLog };                  // --features scaled|log
enum class ExposureDesign { kRetrospective, kProspective };  // --exposure

// Profile features of a row: normalised bi-follower, follower, followee and
// post counts, gender, verified.
constexpr int kFeatureCount = 6;

// Writes the six profile features of user `index` of inputs' table. A count
// whose maximum is 0 gives the feature 0.
void addFeature(const Inputs& inputs, int index, double* features);

// The most features a row has: the six, and the intercept of --features log.
constexpr int kMaxRowFeatures = kFeatureCount + 1;

// The features of the rows under the run's feature design: the six of
// addFeature; or with --features log, log(1 + count) of the four counts
// (unscaled), gender, verified and a constant 1 last, so that the model has
// an intercept and its balance can leave that column out.
int row_feature_count(FeatureDesign design);
void row_features(const Inputs& inputs, FeatureDesign design, int index, double* features);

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
// of time P with reposts R, in the order the analysis expects, from the
// network and profiles of inputs. Every index of R must be a network node
// below the user-table size.
void build_rows(const Inputs& inputs, const RepostMap& R, const datetime& P,
                RowTable (&rows)[kWindowCount]);
// With with_users, rows[w].user gets every row's user index too.
void build_rows(const Inputs& inputs, const RepostMap& R, const datetime& P,
                RowTable (&rows)[kWindowCount], RowBuildScratch& scratch, bool with_users = false,
                FeatureDesign design = FeatureDesign::kScaled);

// The rows of --exposure prospective. A user is in the post's audience when
// somebody they follow reposted it (at any time, whether before or after the
// user's own repost: the audience does not depend on the user's outcome).
// Window w runs from s_w (0, 1, 5, 10, 24, 48 h) to its limit; its rows are
// the audience still at risk at s_w (no repost of their own before it, in
// the whole hours the windows are measured in; a repost at exactly the
// post's time is not at risk at all), labelled 1 when they repost within
// the window, with the exposure counted at s_w: the followees that reposted
// at a delay below s_w, and those that reposted at exactly the post's time
// (so that the first window sees the post itself). Rows are in ascending
// user index. A user's own repost never exposes them.
void build_prospective_rows(const Inputs& inputs, const RepostMap& R, const datetime& P,
                            RowTable (&rows)[kWindowCount], RowBuildScratch& scratch,
                            bool with_users = false,
                            FeatureDesign design = FeatureDesign::kScaled);

#endif
