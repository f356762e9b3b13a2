#include "planted.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <queue>

#include "calendar.h"
#include "output_file.h"

namespace {

// The original generator's stream of post times and authors, which the
// planted posts draw in the same way.
constexpr std::uint64_t kStreamPosts = 4;

enum Origin : std::uint8_t { kAuthor = 0, kExposure = 1, kTrait = 2, kSpontaneous = 3 };

struct Pending {
  std::int64_t time;
  std::uint32_t user;
  Origin origin;
  bool operator>(const Pending& other) const {
    return time != other.time ? time > other.time : user > other.user;
  }
};

struct Adopter {
  std::int64_t time;
  std::uint32_t user;
  Origin origin;
};

// Per-user scratch reused by every post: a slot belongs to the current post
// only when its stamp equals the post's stamp.
struct Scratch {
  explicit Scratch(std::uint32_t users)
      : seenStamp(users, 0), doneStamp(users, 0), bestTime(users, 0) {}
  std::vector<std::uint32_t> seenStamp;
  std::vector<std::uint32_t> doneStamp;
  std::vector<std::int64_t> bestTime;
};

struct Topic {
  std::uint32_t community;
  int direction;        // +1 or -1: which end of the trait the post appeals to
  int hiddenDirection;  // the same for the hidden trait
  double catchiness;    // scales the post's expected trait adopters; mean 1
};

}  // namespace

double NormalDraw(Rng& rng) {
  double sum = 0.0;
  for (int i = 0; i < 12; ++i) sum += rng.Unit();
  return sum - 6.0;
}

void PlantTraits(const GenOptions& options, FollowerGraph& graph, UserTraits& traits,
                 PlantedLayout& layout) {
  const std::uint32_t users = graph.users;
  const std::uint32_t communities = static_cast<std::uint32_t>(options.communities);
  Rng rng(options.seed, kStreamTraits);
  traits.community.resize(users);
  traits.trait.resize(users);
  traits.hidden.resize(users);
  std::vector<double> ownHidden(users);
  for (std::uint32_t i = 0; i < users; ++i) {
    traits.community[i] = static_cast<std::uint32_t>(rng.Below(communities));
    traits.trait[i] = NormalDraw(rng);
    ownHidden[i] = NormalDraw(rng);
  }

  layout.within = options.within;
  layout.circleShare = options.circleShare;
  layout.community = traits.community;
  layout.ordered.resize(users);
  std::iota(layout.ordered.begin(), layout.ordered.end(), 0u);
  // A strict total order, so every sort gives the same list.
  std::sort(layout.ordered.begin(), layout.ordered.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (traits.community[a] != traits.community[b]) {
      return traits.community[a] < traits.community[b];
    }
    if (traits.trait[a] != traits.trait[b]) return traits.trait[a] < traits.trait[b];
    return a < b;
  });
  layout.communityBegin.assign(communities + 1ULL, 0);
  for (std::uint32_t i = 0; i < users; ++i) ++layout.communityBegin[traits.community[i] + 1];
  for (std::uint32_t c = 0; c < communities; ++c) {
    layout.communityBegin[c + 1] += layout.communityBegin[c];
  }

  // Circles: each community's list cut into runs of `circle` users or a
  // little more (the remainder is spread over the runs).
  layout.circle.resize(users);
  layout.circleBegin.clear();
  const std::uint64_t size = options.circle;
  for (std::uint32_t c = 0; c < communities; ++c) {
    const std::uint64_t begin = layout.communityBegin[c];
    const std::uint64_t members = layout.communityBegin[c + 1] - begin;
    if (members == 0) continue;
    const std::uint64_t runs = std::max<std::uint64_t>(1, members / size);
    for (std::uint64_t r = 0; r < runs; ++r) {
      const std::uint64_t from = begin + r * members / runs;
      const std::uint64_t to = begin + (r + 1) * members / runs;
      const std::uint32_t id = static_cast<std::uint32_t>(layout.circleBegin.size());
      layout.circleBegin.push_back(static_cast<std::uint32_t>(from));
      const double shared = NormalDraw(rng);
      for (std::uint64_t k = from; k < to; ++k) {
        const std::uint32_t user = layout.ordered[k];
        layout.circle[user] = id;
        traits.hidden[user] = std::sqrt(kHiddenCircleShare) * shared +
                              std::sqrt(1.0 - kHiddenCircleShare) * ownHidden[user];
      }
    }
  }
  layout.circleBegin.push_back(users);

  // Popularity inside a community: the same weights as everywhere, bent so
  // that nobody expects more than half of the community as followers
  // from inside it.
  layout.communityPopularity.assign(communities, AliasTable());
  std::vector<double> weights;
  for (std::uint32_t c = 0; c < communities; ++c) {
    const std::uint32_t begin = layout.communityBegin[c];
    const std::uint32_t members = layout.communityBegin[c + 1] - begin;
    if (members == 0) continue;
    weights.resize(members);
    double draws = 0.0;
    for (std::uint32_t k = 0; k < members; ++k) {
      weights[k] = graph.popularityWeight[layout.ordered[begin + k]];
      draws += graph.followeeCount[layout.ordered[begin + k]];
    }
    CapWeights(weights, draws * (options.within - options.circleShare),
               std::max(1.0, members / 2.0));
    layout.communityPopularity[c].Build(weights);
  }
  graph.planted = &layout;
}

bool WritePlantedAdoptions(const std::string& logPath, const std::string& truthPath,
                           const GenOptions& options, const FollowerGraph& graph,
                           const FollowerLists& lists, const UserTraits& traits,
                           PostCounts& counts, std::string& error) {
  OutputFile log;
  OutputFile truth;
  if (!log.Open(logPath, error) || !truth.Open(truthPath, error)) return false;
  truth.Put("mechanism ");
  truth.Put(MechanismName(options.mechanism));
  truth.Put('\n');
  truth.Put(DescribeGenOptions(options));
  truth.Put("community-affinity " + FormatDecimal(kCommunityAffinity) + "\n");
  truth.Put("hidden-circle-share " + FormatDecimal(kHiddenCircleShare) + "\n");
  truth.Put(
      "post post_id author community direction hidden_direction adopters by_exposure by_trait "
      "spontaneous\n");

  const std::uint32_t users = graph.users;
  const bool byTrait = options.mechanism != Mechanism::kInfluence;
  // Under homophily nobody reposts because of a repost they saw.
  const double influence = options.mechanism == Mechanism::kHomophily ? 0.0 : options.influence;
  const double spontaneousChance = options.spontaneous / static_cast<double>(users);

  // The weight of user i for a post is exp(H z), with the affinity
  // z = kCommunityAffinity [same community] + d trait + W e hidden; the
  // factors of each sign are computed once.
  const double h = options.homophily;
  std::vector<double> traitUp(users), traitDown(users), hiddenUp(users), hiddenDown(users);
  for (std::uint32_t i = 0; i < users; ++i) {
    traitUp[i] = std::exp(h * traits.trait[i]);
    traitDown[i] = std::exp(-h * traits.trait[i]);
    hiddenUp[i] = std::exp(h * options.hiddenTrait * traits.hidden[i]);
    hiddenDown[i] = std::exp(-h * options.hiddenTrait * traits.hidden[i]);
  }
  const double communityFactor = std::exp(h * kCommunityAffinity);

  Rng postRng(options.seed, kStreamPosts);
  Rng topicRng(options.seed, kStreamTopics);
  Rng traitRng(options.seed, kStreamTraitAdoption);
  Rng spontaneousRng(options.seed, kStreamSpontaneous);
  Rng exposureRng(options.seed, kStreamExposure);

  const std::int64_t crawlEnd = CrawlEnd();
  const std::vector<std::int64_t> times = DrawPostTimes(postRng, options.posts);
  const std::uint32_t maxReposters = std::max<std::uint32_t>(20, users / 20);
  Scratch scratch(users);
  std::vector<Pending> seeds;
  std::vector<Adopter> adopters;
  std::vector<double> weight(users);
  std::uint64_t postId = 3400000000000000ULL;
  for (std::uint64_t j = 0; j < options.posts; ++j) {
    const std::uint32_t stamp = static_cast<std::uint32_t>(j + 1);
    const std::int64_t postTime = times[j];
    const std::uint32_t author = postRng.Chance(0.5)
                                     ? graph.popularity.Draw(postRng)
                                     : static_cast<std::uint32_t>(postRng.Below(users));
    postId += 1 + postRng.Below(1000000);
    Topic topic;
    topic.community = traits.community[author];
    topic.direction = topicRng.Chance(0.5) ? 1 : -1;
    topic.hiddenDirection = topicRng.Chance(0.5) ? 1 : -1;
    topic.catchiness = std::min(20.0, 0.5 / std::sqrt(topicRng.UnitOpen()));

    seeds.clear();
    seeds.push_back({postTime, author, kAuthor});
    if (byTrait) {
      const std::vector<double>& t = topic.direction > 0 ? traitUp : traitDown;
      const std::vector<double>& hid = topic.hiddenDirection > 0 ? hiddenUp : hiddenDown;
      double total = 0.0;
      for (std::uint32_t i = 0; i < users; ++i) {
        weight[i] = t[i] * hid[i] * (traits.community[i] == topic.community ? communityFactor : 1.0);
        total += weight[i];
      }
      const double scale = options.traitAdopters * topic.catchiness / total;
      for (std::uint32_t i = 0; i < users; ++i) {
        const bool adopts = traitRng.Unit() < std::min(1.0, scale * weight[i]);
        if (!adopts || i == author) continue;
        const std::int64_t when = postTime + ReactionDelay(traitRng);
        if (when <= crawlEnd) seeds.push_back({when, i, kTrait});
      }
    }
    if (spontaneousChance > 0.0) {
      for (std::uint32_t i = 0; i < users; ++i) {
        if (!(spontaneousRng.Unit() < spontaneousChance) || i == author) continue;
        const std::int64_t when = postTime + ReactionDelay(spontaneousRng);
        if (when <= crawlEnd) seeds.push_back({when, i, kSpontaneous});
      }
    }

    // Every adopter exposes its followers; each exposure, independently,
    // makes a follower who has not reposted yet repost after a reaction
    // delay with chance `influence`. A user reposts at the earliest time
    // anything (exposure, trait, spontaneity) makes them.
    std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> pending;
    for (const Pending& s : seeds) {
      if (scratch.seenStamp[s.user] == stamp && scratch.bestTime[s.user] <= s.time) continue;
      scratch.seenStamp[s.user] = stamp;
      scratch.bestTime[s.user] = s.time;
      pending.push(s);
    }
    adopters.clear();
    while (!pending.empty() && adopters.size() < maxReposters) {
      const Pending next = pending.top();
      pending.pop();
      if (scratch.doneStamp[next.user] == stamp) continue;
      scratch.doneStamp[next.user] = stamp;
      adopters.push_back({next.time, next.user, next.origin});
      if (influence <= 0.0) continue;
      for (std::uint64_t e = lists.begin[next.user]; e < lists.begin[next.user + 1]; ++e) {
        const std::uint32_t v = lists.followers[e];
        if (scratch.doneStamp[v] == stamp || !exposureRng.Chance(influence)) continue;
        const std::int64_t when = next.time + ReactionDelay(exposureRng);
        if (when > crawlEnd) continue;
        if (scratch.seenStamp[v] != stamp || when < scratch.bestTime[v]) {
          scratch.seenStamp[v] = stamp;
          scratch.bestTime[v] = when;
          pending.push({when, v, kExposure});
        }
      }
    }

    std::uint64_t byOrigin[4] = {0, 0, 0, 0};
    for (const Adopter& a : adopters) ++byOrigin[a.origin];
    log.PutUnsigned(postId);
    log.Put(' ');
    log.Put(Calendar::LogStamp(postTime));
    log.Put(' ');
    log.PutUnsigned(author);
    log.Put(' ');
    log.PutUnsigned(adopters.size());
    log.Put('\n');
    for (std::size_t i = 0; i < adopters.size(); ++i) {
      if (i > 0) log.Put(' ');
      log.PutUnsigned(adopters[i].user);
      log.Put(' ');
      log.Put(Calendar::LogStamp(adopters[i].time));
    }
    log.Put('\n');

    truth.PutUnsigned(j);
    truth.Put(' ');
    truth.PutUnsigned(postId);
    truth.Put(' ');
    truth.PutUnsigned(author);
    truth.Put(' ');
    truth.PutUnsigned(topic.community);
    truth.Put(' ');
    truth.PutInt(topic.direction);
    truth.Put(' ');
    truth.PutInt(topic.hiddenDirection);
    truth.Put(' ');
    truth.PutUnsigned(adopters.size());
    truth.Put(' ');
    truth.PutUnsigned(byOrigin[kExposure]);
    truth.Put(' ');
    truth.PutUnsigned(byOrigin[kTrait]);
    truth.Put(' ');
    truth.PutUnsigned(byOrigin[kSpontaneous]);
    truth.Put('\n');

    ++counts.posts;
    if (postTime < 0) ++counts.before2012;
    counts.reposts += adopters.size();
  }
  return log.Commit(error) && truth.Commit(error);
}
