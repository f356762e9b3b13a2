#ifndef INFPSM_GEN_PLANTED_H
#define INFPSM_GEN_PLANTED_H

#include <cstdint>
#include <string>
#include <vector>

#include "follower_graph.h"
#include "gen_options.h"
#include "reposts.h"

// Data sets with a known truth: users carry latent traits, follow edges
// mostly join users who share them, and reposting follows one planted
// mechanism (--mechanism). The same seed gives the same users, graph,
// profiles, post times, authors and topics under every mechanism; only the
// adoptions differ.

// Streams of Rng (1 to 5 belong to the original generator, 6 to the edges of
// the planted graph).
constexpr std::uint64_t kStreamTraits = 7;
constexpr std::uint64_t kStreamTopics = 8;
constexpr std::uint64_t kStreamTraitAdoption = 9;
constexpr std::uint64_t kStreamSpontaneous = 10;
constexpr std::uint64_t kStreamExposure = 11;

// How much more a post appeals to members of its topic's community, in
// units of the trait (whose spread is 1).
constexpr double kCommunityAffinity = 2.0;
// Share of the hidden trait's variance that a circle holds in common.
constexpr double kHiddenCircleShare = 0.64;

// The latent traits of every user. `trait` shows in the profiles to the
// degree --trait-signal asks; `hidden` never does. Both have mean 0 and
// spread 1; `trait` is independent of the community, and circle members are
// the users of a community closest in it; `hidden` is shared within a
// circle.
struct UserTraits {
  std::vector<std::uint32_t> community;
  std::vector<double> trait;
  std::vector<double> hidden;
};

// About standard normal: the sum of 12 uniforms less 6 (only exact
// additions, so every platform draws the same value).
double NormalDraw(Rng& rng);

// Draws the traits and lays out communities and circles for `graph`, whose
// popularity weights must have been kept. Sets graph.planted to `layout`.
void PlantTraits(const GenOptions& options, FollowerGraph& graph, UserTraits& traits,
                 PlantedLayout& layout);

// How a profile shows the trait x at signal S: counts are multiplied by
// exp(S k x) (k = kPostSignal, kFollowerSignal, kFolloweeSignal), the chance
// of a female gender is 1 / (1 + exp(-S kGenderSignal x)) and that of being
// verified is multiplied by exp(S kVerifiedSignal x) (at most 1).
constexpr double kPostSignal = 1.5;
constexpr double kFollowerSignal = 1.0;
constexpr double kFolloweeSignal = 0.5;
constexpr double kGenderSignal = 2.0;
constexpr double kVerifiedSignal = 1.0;

// Writes the adoption log and truth.txt of a planted mechanism.
bool WritePlantedAdoptions(const std::string& logPath, const std::string& truthPath,
                           const GenOptions& options, const FollowerGraph& graph,
                           const FollowerLists& lists, const UserTraits& traits,
                           PostCounts& counts, std::string& error);

#endif
