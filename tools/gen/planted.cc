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

using PendingQueue = std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>>;

// The random streams both families draw from, one a purpose, so that a
// change in one kind of draw leaves the others as they were.
struct Streams {
  explicit Streams(std::uint64_t seed)
      : post(seed, kStreamPosts),
        topic(seed, kStreamTopics),
        trait(seed, kStreamTraitAdoption),
        spontaneous(seed, kStreamSpontaneous),
        exposure(seed, kStreamExposure) {}
  Rng post;
  Rng topic;
  Rng trait;
  Rng spontaneous;
  Rng exposure;
};

// The weight of user i for a post is exp(H z), with the affinity
// z = kCommunityAffinity [same community] + d trait + W e hidden; the
// factors of each sign are computed once.
struct Interest {
  Interest(const GenOptions& options, const UserTraits& traits, std::uint32_t users)
      : traitUp(users), traitDown(users), hiddenUp(users), hiddenDown(users) {
    const double h = options.homophily;
    for (std::uint32_t i = 0; i < users; ++i) {
      traitUp[i] = std::exp(h * traits.trait[i]);
      traitDown[i] = std::exp(-h * traits.trait[i]);
      hiddenUp[i] = std::exp(h * options.hiddenTrait * traits.hidden[i]);
      hiddenDown[i] = std::exp(-h * options.hiddenTrait * traits.hidden[i]);
    }
    communityFactor = std::exp(h * kCommunityAffinity);
  }

  // Every user's weight for the topic into `weight`; returns their sum.
  double Weigh(const Topic& topic, const UserTraits& traits, std::vector<double>& weight) const {
    const std::vector<double>& t = topic.direction > 0 ? traitUp : traitDown;
    const std::vector<double>& hid = topic.hiddenDirection > 0 ? hiddenUp : hiddenDown;
    double total = 0.0;
    for (std::size_t i = 0; i < weight.size(); ++i) {
      weight[i] = t[i] * hid[i] * (traits.community[i] == topic.community ? communityFactor : 1.0);
      total += weight[i];
    }
    return total;
  }

  std::vector<double> traitUp;
  std::vector<double> traitDown;
  std::vector<double> hiddenUp;
  std::vector<double> hiddenDown;
  double communityFactor = 1.0;
};

// The next post's author, id and topic.
void DrawPost(const FollowerGraph& graph, const UserTraits& traits, Streams& rng,
              std::uint32_t& author, std::uint64_t& postId, Topic& topic) {
  author = rng.post.Chance(0.5) ? graph.popularity.Draw(rng.post)
                                : static_cast<std::uint32_t>(rng.post.Below(graph.users));
  postId += 1 + rng.post.Below(1000000);
  topic.community = traits.community[author];
  topic.direction = rng.topic.Chance(0.5) ? 1 : -1;
  topic.hiddenDirection = rng.topic.Chance(0.5) ? 1 : -1;
  topic.catchiness = std::min(20.0, 0.5 / std::sqrt(rng.topic.UnitOpen()));
}

// Queues each seed unless the user already has an earlier or equal one.
void QueueSeeds(const std::vector<Pending>& seeds, std::uint32_t stamp, Scratch& scratch,
                PendingQueue& pending) {
  for (const Pending& s : seeds) {
    if (scratch.seenStamp[s.user] == stamp && scratch.bestTime[s.user] <= s.time) continue;
    scratch.seenStamp[s.user] = stamp;
    scratch.bestTime[s.user] = s.time;
    pending.push(s);
  }
}


void WriteTruthHeader(const GenOptions& options, OutputFile& truth) {
  truth.Put("mechanism ");
  truth.Put(MechanismName(options.mechanism));
  truth.Put('\n');
  truth.Put(DescribeGenOptions(options));
  truth.Put("community-affinity " + FormatDecimal(kCommunityAffinity) + "\n");
  truth.Put("hidden-circle-share " + FormatDecimal(kHiddenCircleShare) + "\n");
  truth.Put(
      "post post_id author community direction hidden_direction adopters by_exposure by_trait "
      "spontaneous\n");
}

// The post's two log lines and its truth line.
void WritePost(std::uint64_t j, std::uint64_t postId, std::int64_t postTime, std::uint32_t author,
               const Topic& topic, const std::vector<Adopter>& adopters, OutputFile& log,
               OutputFile& truth, PostCounts& counts) {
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

// Reaction delay of the second family: quick (median 6 minutes), same-day
// (median 2 hours) and slow (median a day) reactions, each log-normal with
// a spread of e on either side, scaled by the reacting user's `speed`.
// Never 0, so a repost comes strictly after what prompted it.
std::int64_t CascadeDelay(Rng& rng, double speed) {
  const double pick = rng.Unit();
  const double median = pick < 0.55 ? 6.0 * 60 : pick < 0.85 ? 2.0 * kHour : 1.0 * kDay;
  const double delay = std::min(30.0 * kDay, speed * median * std::exp(NormalDraw(rng)));
  return 1 + static_cast<std::int64_t>(delay);
}

// When an interested user comes across a post through anything but the
// network: the chance falls with the post's appeal, so the wait is
// exponential with the appeal's half-life (at most a year).
std::int64_t EncounterWait(Rng& rng, double decayPerSecond) {
  return static_cast<std::int64_t>(std::min(365.0 * kDay, -std::log(rng.UnitOpen()) / decayPerSecond));
}

// The second family (cascade, cascade-null); see WritePlantedAdoptions.
bool WriteCascadeAdoptions(const std::string& logPath, const std::string& truthPath,
                           const GenOptions& options, const FollowerGraph& graph,
                           const FollowerLists& lists, const UserTraits& traits,
                           PostCounts& counts, std::string& error) {
  OutputFile log;
  OutputFile truth;
  if (!log.Open(logPath, error) || !truth.Open(truthPath, error)) return false;
  WriteTruthHeader(options, truth);

  const std::uint32_t users = graph.users;
  const double contagion = options.mechanism == Mechanism::kCascadeNull ? 0.0 : options.contagion;
  const double spontaneousChance = options.spontaneous / static_cast<double>(users);
  const double decayPerSecond = std::log(2.0) / (options.halfLife * static_cast<double>(kHour));

  // The interest weight of the first family's trait adoption.
  const Interest interest(options, traits, users);

  // An exposure weighs less, and (with --popular-speed) a reaction comes
  // sooner, the larger the user's audience, relative to the median one.
  std::vector<double> exposureWeight(users, 1.0), speed(users, 1.0);
  if (options.posts > 0) {
    std::vector<std::uint64_t> audience(users);
    for (std::uint32_t i = 0; i < users; ++i) audience[i] = lists.Count(i);
    std::nth_element(audience.begin(), audience.begin() + users / 2, audience.end());
    const double median = static_cast<double>(audience[users / 2]);
    for (std::uint32_t i = 0; i < users; ++i) {
      const double relative = (1.0 + median) / (1.0 + static_cast<double>(lists.Count(i)));
      exposureWeight[i] = std::pow(relative, options.audienceDecay);
      speed[i] = std::pow(relative, options.popularSpeed);
    }
  }

  Streams rng(options.seed);

  const std::int64_t crawlEnd = CrawlEnd();
  const std::vector<std::int64_t> times = DrawPostTimes(rng.post, options.posts);
  const std::uint32_t maxReposters = std::max<std::uint32_t>(20, users / 20);
  Scratch scratch(users);
  std::vector<std::uint32_t> pressureStamp(users, 0), decidedStamp(users, 0);
  std::vector<double> pressure(users, 0.0);
  std::vector<Pending> seeds;
  std::vector<Adopter> adopters;
  std::vector<double> weight(users);
  std::uint64_t postId = 3400000000000000ULL;
  for (std::uint64_t j = 0; j < options.posts; ++j) {
    const std::uint32_t stamp = static_cast<std::uint32_t>(j + 1);
    const std::int64_t postTime = times[j];
    std::uint32_t author = 0;
    Topic topic;
    DrawPost(graph, traits, rng, author, postId, topic);

    // Interested users who find the post by themselves (the trait
    // adopters of the truth file), the same under both mechanisms.
    seeds.clear();
    seeds.push_back({postTime, author, kAuthor});
    const double total = interest.Weigh(topic, traits, weight);
    const double meanWeight = total / static_cast<double>(users);
    const double scale = options.traitAdopters * topic.catchiness / total;
    for (std::uint32_t i = 0; i < users; ++i) {
      const bool adopts = rng.trait.Unit() < std::min(1.0, scale * weight[i]);
      if (!adopts || i == author) continue;
      const std::int64_t when =
          postTime + EncounterWait(rng.trait, decayPerSecond) + CascadeDelay(rng.trait, speed[i]);
      if (when <= crawlEnd) seeds.push_back({when, i, kTrait});
    }
    if (spontaneousChance > 0.0) {
      for (std::uint32_t i = 0; i < users; ++i) {
        if (!(rng.spontaneous.Unit() < spontaneousChance) || i == author) continue;
        const std::int64_t when = postTime + EncounterWait(rng.spontaneous, decayPerSecond) +
                                  CascadeDelay(rng.spontaneous, speed[i]);
        if (when <= crawlEnd) seeds.push_back({when, i, kSpontaneous});
      }
    }

    // Every adopter exposes its followers. A follower's pressure X is the
    // sum of its exposures' weights times the post's appeal when each came;
    // it has decided to repost by pressure X with chance
    // 1 - exp(-C g X^beta) (C = --contagion, g = w / (w + mean w) its
    // interest), so each exposure, given no decision yet, decides with
    // chance 1 - exp(-C g ((X + dX)^beta - X^beta)). The repost follows the
    // deciding exposure after a reaction delay.
    PendingQueue pending;
    QueueSeeds(seeds, stamp, scratch, pending);
    adopters.clear();
    while (!pending.empty() && adopters.size() < maxReposters) {
      const Pending next = pending.top();
      pending.pop();
      if (scratch.doneStamp[next.user] == stamp) continue;
      scratch.doneStamp[next.user] = stamp;
      adopters.push_back({next.time, next.user, next.origin});
      if (contagion <= 0.0) continue;
      const double appeal =
          std::exp(-decayPerSecond * static_cast<double>(next.time - postTime));
      const double push = exposureWeight[next.user] * appeal;
      for (std::uint64_t e = lists.begin[next.user]; e < lists.begin[next.user + 1]; ++e) {
        const std::uint32_t v = lists.followers[e];
        if (scratch.doneStamp[v] == stamp || decidedStamp[v] == stamp) continue;
        if (pressureStamp[v] != stamp) {
          pressureStamp[v] = stamp;
          pressure[v] = 0.0;
        }
        const double before = pressure[v];
        pressure[v] = before + push;
        const double share = weight[v] / (weight[v] + meanWeight);
        const double hazard =
            contagion * share * (std::pow(pressure[v], options.beta) - std::pow(before, options.beta));
        if (!(rng.exposure.Unit() < -std::expm1(-hazard))) continue;
        decidedStamp[v] = stamp;
        const std::int64_t when = next.time + CascadeDelay(rng.exposure, speed[v]);
        if (when > crawlEnd) continue;
        if (scratch.seenStamp[v] != stamp || when < scratch.bestTime[v]) {
          scratch.seenStamp[v] = stamp;
          scratch.bestTime[v] = when;
          pending.push({when, v, kExposure});
        }
      }
    }

    WritePost(j, postId, postTime, author, topic, adopters, log, truth, counts);
  }
  return log.Commit(error) && truth.Commit(error);
}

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
  if (IsCascadeFamily(options.mechanism)) {
    return WriteCascadeAdoptions(logPath, truthPath, options, graph, lists, traits, counts, error);
  }
  OutputFile log;
  OutputFile truth;
  if (!log.Open(logPath, error) || !truth.Open(truthPath, error)) return false;
  WriteTruthHeader(options, truth);

  const std::uint32_t users = graph.users;
  const bool byTrait = options.mechanism != Mechanism::kInfluence;
  // Under homophily nobody reposts because of a repost they saw.
  const double influence = options.mechanism == Mechanism::kHomophily ? 0.0 : options.influence;
  const double spontaneousChance = options.spontaneous / static_cast<double>(users);

  const Interest interest(options, traits, users);

  Streams rng(options.seed);

  const std::int64_t crawlEnd = CrawlEnd();
  const std::vector<std::int64_t> times = DrawPostTimes(rng.post, options.posts);
  const std::uint32_t maxReposters = std::max<std::uint32_t>(20, users / 20);
  Scratch scratch(users);
  std::vector<Pending> seeds;
  std::vector<Adopter> adopters;
  std::vector<double> weight(users);
  std::uint64_t postId = 3400000000000000ULL;
  for (std::uint64_t j = 0; j < options.posts; ++j) {
    const std::uint32_t stamp = static_cast<std::uint32_t>(j + 1);
    const std::int64_t postTime = times[j];
    std::uint32_t author = 0;
    Topic topic;
    DrawPost(graph, traits, rng, author, postId, topic);

    seeds.clear();
    seeds.push_back({postTime, author, kAuthor});
    if (byTrait) {
      const double total = interest.Weigh(topic, traits, weight);
      const double scale = options.traitAdopters * topic.catchiness / total;
      for (std::uint32_t i = 0; i < users; ++i) {
        const bool adopts = rng.trait.Unit() < std::min(1.0, scale * weight[i]);
        if (!adopts || i == author) continue;
        const std::int64_t when = postTime + ReactionDelay(rng.trait);
        if (when <= crawlEnd) seeds.push_back({when, i, kTrait});
      }
    }
    if (spontaneousChance > 0.0) {
      for (std::uint32_t i = 0; i < users; ++i) {
        if (!(rng.spontaneous.Unit() < spontaneousChance) || i == author) continue;
        const std::int64_t when = postTime + ReactionDelay(rng.spontaneous);
        if (when <= crawlEnd) seeds.push_back({when, i, kSpontaneous});
      }
    }

    // Every adopter exposes its followers; each exposure, independently,
    // makes a follower who has not reposted yet repost after a reaction
    // delay with chance `influence`. A user reposts at the earliest time
    // anything (exposure, trait, spontaneity) makes them.
    PendingQueue pending;
    QueueSeeds(seeds, stamp, scratch, pending);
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
        if (scratch.doneStamp[v] == stamp || !rng.exposure.Chance(influence)) continue;
        const std::int64_t when = next.time + ReactionDelay(rng.exposure);
        if (when > crawlEnd) continue;
        if (scratch.seenStamp[v] != stamp || when < scratch.bestTime[v]) {
          scratch.seenStamp[v] = stamp;
          scratch.bestTime[v] = when;
          pending.push({when, v, kExposure});
        }
      }
    }

    WritePost(j, postId, postTime, author, topic, adopters, log, truth, counts);
  }
  return log.Commit(error) && truth.Commit(error);
}
