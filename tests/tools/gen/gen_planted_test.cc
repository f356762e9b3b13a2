// The planted mechanisms of infpsm-gen, checked from the files alone: what
// the mechanism promises about who reposts and why, and that truth.txt tells
// the same story as the adoption log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gen_run.h"

namespace {

const char* const kSharedFiles[] = {"network_sample.txt", "usermapfile.txt", "user_profile.txt",
                                    "user_profile2.txt"};

const std::string kSmall = "--users 1500 --edges 15000 --posts 30";

struct LoggedPost {
  std::vector<std::string> header;                 // id, time, author, count
  std::vector<std::pair<std::uint32_t, std::string>> reposts;  // user, time stamp
};

std::vector<LoggedPost> ReadLog(const fs::path& path) {
  std::vector<LoggedPost> posts;
  const std::vector<std::string> lines = SplitLines(ReadFile(path));
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    LoggedPost post;
    post.header = SplitWords(lines[i]);
    const std::vector<std::string> pairs = SplitWords(lines[i + 1]);
    for (std::size_t p = 0; p + 1 < pairs.size(); p += 2) {
      post.reposts.emplace_back(static_cast<std::uint32_t>(std::stoul(pairs[p])), pairs[p + 1]);
    }
    posts.push_back(post);
  }
  return posts;
}

struct TruthRow {
  std::uint64_t post, postId, author, community, adopters, byExposure, byTrait, spontaneous;
  int direction, hiddenDirection;
};

struct Truth {
  std::map<std::string, std::string> parameters;
  std::vector<TruthRow> rows;
};

Truth ReadTruth(const fs::path& path) {
  Truth truth;
  bool inRows = false;
  for (const std::string& line : SplitLines(ReadFile(path))) {
    const std::vector<std::string> w = SplitWords(line);
    if (!inRows) {
      if (!w.empty() && w[0] == "post") {
        EXPECT_EQ(line,
                  "post post_id author community direction hidden_direction adopters "
                  "by_exposure by_trait spontaneous");
        inRows = true;
        continue;
      }
      EXPECT_EQ(w.size(), 2u) << "parameter line: " << line;
      if (w.size() == 2) truth.parameters[w[0]] = w[1];
      continue;
    }
    if (w.size() != 10) {
      ADD_FAILURE() << "truth row of " << w.size() << " fields: " << line;
      continue;
    }
    TruthRow r;
    r.post = std::stoull(w[0]);
    r.postId = std::stoull(w[1]);
    r.author = std::stoull(w[2]);
    r.community = std::stoull(w[3]);
    r.direction = std::stoi(w[4]);
    r.hiddenDirection = std::stoi(w[5]);
    r.adopters = std::stoull(w[6]);
    r.byExposure = std::stoull(w[7]);
    r.byTrait = std::stoull(w[8]);
    r.spontaneous = std::stoull(w[9]);
    truth.rows.push_back(r);
  }
  EXPECT_TRUE(inRows) << "no column line in " << path;
  return truth;
}

// followees[s]: the users s follows.
std::vector<std::vector<std::uint32_t>> ReadFollowees(const fs::path& path) {
  std::istringstream in(ReadFile(path));
  std::uint64_t nodes = 0, edges = 0;
  in >> nodes >> edges;
  std::vector<std::vector<std::uint32_t>> followees(nodes);
  for (std::uint64_t i = 0; i < nodes; ++i) {
    std::uint64_t id = 0, k = 0;
    in >> id >> k;
    for (std::uint64_t j = 0; j < k; ++j) {
      std::uint64_t target = 0, value = 0;
      in >> target >> value;
      followees[id].push_back(static_cast<std::uint32_t>(target));
    }
  }
  return followees;
}

fs::path Generate(const fs::path& dir, const std::string& name, const std::string& args) {
  const fs::path out = dir / name;
  const RunResult r = RunGen(args + " --out '" + out.string() + "'", dir);
  EXPECT_EQ(r.status, 0) << args << ": " << r.err;
  return out;
}

// Users, other than the author, who reposted a post, each with the time of
// their first repost.
std::map<std::uint32_t, std::string> FirstReposts(const LoggedPost& post) {
  std::map<std::uint32_t, std::string> first;
  for (const auto& [user, stamp] : post.reposts) first.emplace(user, stamp);
  return first;
}

TEST(GenPlanted, SeedFixesTheFilesAndOnlyTheAdoptionsDependOnTheMechanism) {
  const fs::path dir = TestDir();
  const std::string common = kSmall + " --seed 4 --mechanism ";
  const fs::path a = Generate(dir, "a", common + "mixed");
  const fs::path b = Generate(dir, "b", common + "mixed");
  const fs::path h = Generate(dir, "h", common + "homophily");
  const fs::path i = Generate(dir, "i", common + "influence");
  const fs::path c = Generate(dir, "c", common + "cascade");
  const fs::path s = Generate(dir, "s", kSmall + " --seed 5 --mechanism mixed");
  for (const char* file : {"network_sample.txt", "usermapfile.txt", "user_profile.txt",
                           "user_profile2.txt", "adoptions.txt", "truth.txt"}) {
    EXPECT_EQ(ReadFile(a / file), ReadFile(b / file)) << file << " differs between two runs";
    EXPECT_NE(ReadFile(a / file), ReadFile(s / file)) << file << " does not depend on the seed";
  }
  for (const char* file : kSharedFiles) {
    EXPECT_EQ(ReadFile(a / file), ReadFile(h / file)) << file;
    EXPECT_EQ(ReadFile(a / file), ReadFile(i / file)) << file;
    EXPECT_EQ(ReadFile(a / file), ReadFile(c / file)) << file;
  }
  EXPECT_NE(ReadFile(a / "adoptions.txt"), ReadFile(h / "adoptions.txt"));
  EXPECT_NE(ReadFile(a / "adoptions.txt"), ReadFile(i / "adoptions.txt"));
  // Posts keep their id, time and author under every mechanism.
  const std::vector<LoggedPost> pa = ReadLog(a / "adoptions.txt");
  for (const fs::path& other : {h, i, c}) {
    const std::vector<LoggedPost> po = ReadLog(other / "adoptions.txt");
    ASSERT_EQ(pa.size(), po.size());
    for (std::size_t k = 0; k < pa.size(); ++k) {
      ASSERT_EQ(po[k].header.size(), 4u);
      EXPECT_EQ(std::vector<std::string>(pa[k].header.begin(), pa[k].header.begin() + 3),
                std::vector<std::string>(po[k].header.begin(), po[k].header.begin() + 3))
          << "post " << k;
    }
  }
}

// The trait adopters (and the spontaneous ones) are drawn apart from any
// exposure: under homophily the exposure knob changes nothing, and mixed
// without influence is homophily, repost for repost.
TEST(GenPlanted, HomophilyRepostsDoNotDependOnExposure) {
  const fs::path dir = TestDir();
  const std::string common = kSmall + " --seed 2 ";
  const std::string log = ReadFile(Generate(dir, "h", common + "--mechanism homophily") /
                                   "adoptions.txt");
  const std::string alternatives[] = {"--mechanism homophily --influence 0.9",
                                      "--mechanism homophily --influence 0",
                                      "--mechanism mixed --influence 0"};
  int k = 0;
  for (const std::string& args : alternatives) {
    EXPECT_EQ(log, ReadFile(Generate(dir, "alt" + std::to_string(k++), common + args) /
                            "adoptions.txt"))
        << args;
  }
  const Truth truth = ReadTruth(dir / "h" / "truth.txt");
  std::uint64_t byTrait = 0;
  for (const TruthRow& r : truth.rows) {
    EXPECT_EQ(r.byExposure, 0u) << "post " << r.post;
    byTrait += r.byTrait;
  }
  EXPECT_GT(byTrait, 0u);
  // And mixed with influence does add reposts through exposure.
  EXPECT_NE(log, ReadFile(Generate(dir, "m", common + "--mechanism mixed") / "adoptions.txt"));
}

struct SeedOnlyCase {
  const char* label;
  const char* knobs;
  bool spontaneous;  // may spontaneous adopters remain
};

void PrintTo(const SeedOnlyCase& c, std::ostream* os) { *os << c.label; }

class GenPlantedNoInfluence : public ::testing::TestWithParam<SeedOnlyCase> {};

// Without the per-exposure chance, influence leaves the author and the
// spontaneous adopters only, and nobody's repost is explained by exposure.
TEST_P(GenPlantedNoInfluence, OnlyTheSeedsRemain) {
  const SeedOnlyCase c = GetParam();
  const fs::path dir = TestDir();
  const fs::path out =
      Generate(dir, "o", kSmall + " --seed 3 --mechanism influence --influence 0 " + c.knobs);
  const std::vector<LoggedPost> log = ReadLog(out / "adoptions.txt");
  const Truth truth = ReadTruth(out / "truth.txt");
  ASSERT_EQ(log.size(), truth.rows.size());
  std::uint64_t spontaneous = 0;
  for (std::size_t k = 0; k < log.size(); ++k) {
    const TruthRow& r = truth.rows[k];
    EXPECT_EQ(r.byExposure, 0u);
    EXPECT_EQ(r.byTrait, 0u);
    EXPECT_EQ(FirstReposts(log[k]).size(), 1 + r.spontaneous) << "post " << k;
    spontaneous += r.spontaneous;
  }
  if (c.spontaneous) {
    EXPECT_GT(spontaneous, 0u);
  } else {
    EXPECT_EQ(spontaneous, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GenPlantedNoInfluence,
    ::testing::Values(SeedOnlyCase{"with_spontaneous", "--spontaneous 20", true},
                      SeedOnlyCase{"author_alone", "--spontaneous 0", false},
                      // Trait knobs are not the influence mechanism's.
                      SeedOnlyCase{"trait_knobs_ignored",
                                   "--spontaneous 0 --homophily 4 --trait-adopters 500", false}),
    [](const ::testing::TestParamInfo<SeedOnlyCase>& p) { return std::string(p.param.label); });

class GenPlantedTruth : public ::testing::TestWithParam<const char*> {};

// truth.txt names the run's settings and, post by post, the log's posts and
// a cause for every one of their adopters. Under influence every adopter the
// truth puts down to exposure follows someone who reposted before.
TEST_P(GenPlantedTruth, AgreesWithTheLog) {
  const std::string mechanism = GetParam();
  const fs::path dir = TestDir();
  const fs::path out = Generate(dir, "o",
                                kSmall + " --seed 6 --mechanism " + mechanism +
                                    " --influence 0.05 --within 0.7 --circle 12 --homophily 1.25");
  const Truth truth = ReadTruth(out / "truth.txt");
  const std::map<std::string, std::string> expected = {
      {"mechanism", mechanism}, {"users", "1500"},      {"edges", "15000"},
      {"posts", "30"},          {"seed", "6"},          {"influence", "0.05"},
      {"within", "0.7"},        {"circle", "12"},       {"homophily", "1.25"},
      {"communities", "20"},    {"circle-share", "0.4"}};
  for (const auto& [name, value] : expected) {
    const auto found = truth.parameters.find(name);
    ASSERT_NE(found, truth.parameters.end()) << name;
    EXPECT_EQ(found->second, value) << name;
  }
  for (const char* knob : {"trait-signal", "hidden-trait", "trait-adopters", "spontaneous",
                           "community-affinity", "hidden-circle-share"}) {
    EXPECT_EQ(truth.parameters.count(knob), 1u) << knob;
  }
  // The second family's knobs are listed for it alone, so the first
  // family's truth files stay as they were.
  const bool family2 = mechanism.rfind("cascade", 0) == 0;
  const bool null = mechanism == "homophily" || mechanism == "cascade-null";
  for (const char* knob : {"half-life", "contagion", "beta", "audience-decay", "popular-speed"}) {
    EXPECT_EQ(truth.parameters.count(knob), family2 ? 1u : 0u) << knob;
  }

  const std::vector<LoggedPost> log = ReadLog(out / "adoptions.txt");
  const auto followees = ReadFollowees(out / "network_sample.txt");
  ASSERT_EQ(truth.rows.size(), 30u);
  ASSERT_EQ(log.size(), 30u);
  std::uint64_t causes[3] = {0, 0, 0};
  for (std::size_t k = 0; k < log.size(); ++k) {
    const TruthRow& r = truth.rows[k];
    const LoggedPost& post = log[k];
    ASSERT_EQ(post.header.size(), 4u);
    EXPECT_EQ(r.post, k);
    EXPECT_EQ(std::to_string(r.postId), post.header[0]);
    EXPECT_EQ(std::to_string(r.author), post.header[2]);
    EXPECT_EQ(std::to_string(r.adopters), post.header[3]);
    EXPECT_EQ(r.direction * r.direction, 1);
    EXPECT_EQ(r.hiddenDirection * r.hiddenDirection, 1);
    EXPECT_LT(r.community, 20u);
    EXPECT_EQ(FirstReposts(post).size(), r.adopters) << "post " << k << ": one line per adopter";
    EXPECT_EQ(1 + r.byExposure + r.byTrait + r.spontaneous, r.adopters) << "post " << k;
    ASSERT_FALSE(post.reposts.empty());
    EXPECT_EQ(std::to_string(post.reposts[0].first), post.header[2]) << "the author comes first";
    if (mechanism == "influence" || mechanism == "cascade") {
      // Time stamps of one format sort as text.
      std::uint64_t prompted = 0;
      std::map<std::uint32_t, std::string> earlier;
      for (const auto& [user, stamp] : post.reposts) {
        bool follows = false;
        for (std::uint32_t f : followees[user]) {
          const auto e = earlier.find(f);
          follows |= e != earlier.end() && e->second < stamp;
        }
        prompted += follows ? 1 : 0;
        earlier.emplace(user, stamp);
      }
      EXPECT_GE(prompted, r.byExposure) << "post " << k;
      if (mechanism == "influence") {
        EXPECT_EQ(r.byTrait, 0u);
      }
    }
    if (null) {
      EXPECT_EQ(r.byExposure, 0u);
    }
    causes[0] += r.byExposure;
    causes[1] += r.byTrait;
    causes[2] += r.spontaneous;
  }
  EXPECT_EQ(causes[0] > 0, !null);
  EXPECT_EQ(causes[1] > 0, mechanism != "influence");
  EXPECT_GT(causes[2], 0u);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, GenPlantedTruth,
                         ::testing::Values("influence", "homophily", "mixed", "cascade",
                                           "cascade-null"));

// Share of the adopters (authors aside) that follow another adopter of the
// same post.
double CoAdoption(const fs::path& out) {
  const auto followees = ReadFollowees(out / "network_sample.txt");
  std::uint64_t adopters = 0, withFriend = 0;
  for (const LoggedPost& post : ReadLog(out / "adoptions.txt")) {
    const auto first = FirstReposts(post);
    const std::uint32_t author = static_cast<std::uint32_t>(std::stoul(post.header[2]));
    for (const auto& [user, stamp] : first) {
      if (user == author) continue;
      ++adopters;
      bool friendAdopted = false;
      for (std::uint32_t f : followees[user]) friendAdopted |= first.count(f) != 0;
      withFriend += friendAdopted ? 1 : 0;
    }
  }
  return adopters == 0 ? 0.0 : static_cast<double>(withFriend) / static_cast<double>(adopters);
}

// The confound the analysis must cope with: with homophily, friends adopt
// the same posts far more often than adopters drawn without regard to traits.
TEST(GenPlanted, HomophilyMakesFriendsCoAdopt) {
  const fs::path dir = TestDir();
  const std::string common = "--users 4000 --edges 60000 --posts 40 --seed 8 --mechanism homophily";
  const double planted = CoAdoption(Generate(dir, "h", common));
  const double uniform = CoAdoption(Generate(dir, "u", common + " --homophily 0"));
  EXPECT_GT(planted, 2.0 * uniform) << planted << " vs " << uniform;
}

// Post counts show the trait at --trait-signal 1 and not at 0: the trait
// adopters of posts aimed at the trait's upper end write more posts than
// those of posts aimed at its lower end.
TEST(GenPlanted, TraitSignalShowsInThePostCounts) {
  const fs::path dir = TestDir();
  auto gap = [&](const std::string& signal) {
    const fs::path out = Generate(dir, "s" + signal,
                                  "--users 4000 --edges 40000 --posts 40 --seed 9 "
                                  "--mechanism homophily --spontaneous 0 --trait-signal " +
                                      signal);
    // External id -> log(1 + post count), from both profile files.
    std::vector<std::string> ids = SplitLines(ReadFile(out / "usermapfile.txt"));
    std::map<std::string, double> logPosts;
    for (const char* file : {"user_profile.txt", "user_profile2.txt"}) {
      const std::vector<std::string> lines = SplitLines(ReadFile(out / file));
      for (std::size_t r = 0; r + 13 < lines.size(); r += 15) {
        if (lines[r].rfind("#", 0) == 0) continue;
        logPosts[lines[r]] = std::log1p(std::stod(lines[r + 12]));
      }
    }
    const Truth truth = ReadTruth(out / "truth.txt");
    const std::vector<LoggedPost> log = ReadLog(out / "adoptions.txt");
    double sum[2] = {0, 0};
    double count[2] = {0, 0};
    for (std::size_t k = 0; k < log.size(); ++k) {
      const int side = truth.rows[k].direction > 0 ? 1 : 0;
      for (const auto& [user, stamp] : FirstReposts(log[k])) {
        if (std::to_string(user) == log[k].header[2]) continue;
        const auto found = logPosts.find(ids[user]);
        if (found == logPosts.end()) continue;
        sum[side] += found->second;
        count[side] += 1;
      }
    }
    EXPECT_GT(count[0], 100);
    EXPECT_GT(count[1], 100);
    return sum[1] / count[1] - sum[0] / count[0];
  };
  const double shown = gap("1");
  const double hidden = gap("0");
  EXPECT_GT(shown, 1.0);
  EXPECT_LT(std::fabs(hidden), 0.3);
}

// ---------------------------------------------------- the second family

// Seconds since 2000-01-01 of a log stamp YYYY-MM-DD-hh:mm:ss (days from
// the civil date, Gregorian).
std::int64_t StampSeconds(const std::string& stamp) {
  int y = std::stoi(stamp.substr(0, 4));
  const int m = std::stoi(stamp.substr(5, 2));
  const int d = std::stoi(stamp.substr(8, 2));
  y -= m <= 2 ? 1 : 0;
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097LL + doe - 730425;
  return days * 86400 + std::stoi(stamp.substr(11, 2)) * 3600 + std::stoi(stamp.substr(14, 2)) * 60 +
         std::stoi(stamp.substr(17, 2));
}

// Every non-author adopter's delay after the post, in seconds, with the
// adopter.
std::vector<std::pair<std::uint32_t, double>> Delays(const fs::path& out) {
  std::vector<std::pair<std::uint32_t, double>> delays;
  for (const LoggedPost& post : ReadLog(out / "adoptions.txt")) {
    const std::int64_t start = StampSeconds(post.header[1]);
    for (std::size_t r = 1; r < post.reposts.size(); ++r) {
      delays.emplace_back(post.reposts[r].first,
                          static_cast<double>(StampSeconds(post.reposts[r].second) - start));
    }
  }
  return delays;
}

double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

const std::string kFamily2 = "--users 3000 --edges 45000 --posts 40 --seed 12 ";

// The null keeps the cascade's interest and timing but gives exposure no
// effect: no exposure knob changes its log, the cascade without contagion
// is the null, and with contagion the cascade only adds adopters to the
// null's (or brings them forward), post by post.
TEST(GenCascade, NullIsTheCascadeWithoutExposureEffect) {
  const fs::path dir = TestDir();
  const fs::path null = Generate(dir, "n", kFamily2 + "--mechanism cascade-null");
  const std::string log = ReadFile(null / "adoptions.txt");
  const std::string same[] = {"--mechanism cascade-null --contagion 5 --beta 3",
                              "--mechanism cascade-null --audience-decay 2",
                              "--mechanism cascade --contagion 0"};
  int k = 0;
  for (const std::string& args : same) {
    EXPECT_EQ(log, ReadFile(Generate(dir, "s" + std::to_string(k++), kFamily2 + args) /
                            "adoptions.txt"))
        << args;
  }
  for (const TruthRow& r : ReadTruth(null / "truth.txt").rows) EXPECT_EQ(r.byExposure, 0u);

  const fs::path cascade = Generate(dir, "c", kFamily2 + "--mechanism cascade");
  const std::vector<LoggedPost> pn = ReadLog(null / "adoptions.txt");
  const std::vector<LoggedPost> pc = ReadLog(cascade / "adoptions.txt");
  ASSERT_EQ(pn.size(), pc.size());
  std::uint64_t added = 0;
  for (std::size_t p = 0; p < pn.size(); ++p) {
    const auto fn = FirstReposts(pn[p]);
    const auto fc = FirstReposts(pc[p]);
    if (fc.size() >= 150) continue;  // stopped at the cap of one user in twenty
    for (const auto& [user, stamp] : fn) {
      const auto found = fc.find(user);
      ASSERT_NE(found, fc.end()) << "post " << p << " user " << user;
      EXPECT_LE(found->second, stamp) << "post " << p << " user " << user;
    }
    added += fc.size() - fn.size();
  }
  EXPECT_GT(added, 100u);
}

// Novelty decay: the shorter the appeal's half-life, the sooner after the
// post its adopters come, under the null (no network) and the cascade.
TEST(GenCascade, HalfLifeSetsHowSoonAdoptersCome) {
  const fs::path dir = TestDir();
  for (const char* mechanism : {"cascade-null", "cascade"}) {
    SCOPED_TRACE(mechanism);
    double previous = 0.0;
    for (const char* halfLife : {"0.5", "6", "72"}) {
      std::vector<double> seconds;
      for (const auto& [user, delay] :
           Delays(Generate(dir, std::string(mechanism) + halfLife,
                           kFamily2 + "--mechanism " + mechanism + " --half-life " + halfLife))) {
        seconds.push_back(delay);
      }
      ASSERT_GT(seconds.size(), 500u);
      const double median = MedianOf(seconds);
      EXPECT_GT(median, 1.5 * previous) << "half-life " << halfLife;
      previous = median;
    }
  }
}

// Reinforcement: above beta 1 a first exposure alone rarely decides, so of
// the adopters who follow an earlier adopter, more follow two or more.
TEST(GenCascade, BetaRewardsRepeatedExposure) {
  const fs::path dir = TestDir();
  auto multiShare = [&](const std::string& knobs) {
    const fs::path out = Generate(dir, "b" + std::to_string(std::hash<std::string>()(knobs)),
                                  kFamily2 + "--mechanism cascade --trait-adopters 20 " + knobs);
    const auto followees = ReadFollowees(out / "network_sample.txt");
    double once = 0, more = 0;
    for (const LoggedPost& post : ReadLog(out / "adoptions.txt")) {
      std::map<std::uint32_t, std::string> earlier;
      for (const auto& [user, stamp] : post.reposts) {
        int exposures = 0;
        for (std::uint32_t f : followees[user]) {
          const auto e = earlier.find(f);
          exposures += e != earlier.end() && e->second < stamp ? 1 : 0;
        }
        once += exposures == 1 ? 1 : 0;
        more += exposures >= 2 ? 1 : 0;
        earlier.emplace(user, stamp);
      }
    }
    EXPECT_GT(once + more, 200) << knobs;
    return more / (once + more);
  };
  const double simple = multiShare("--beta 1 --contagion 0.15");
  const double complex = multiShare("--beta 3 --contagion 0.6");
  EXPECT_GT(complex, simple + 0.2) << complex << " vs " << simple;
}

// Correlation of the users' log follower counts with their log delays.
double AudienceDelayCorrelation(const fs::path& out) {
  std::vector<double> followers(ReadFollowees(out / "network_sample.txt").size(), 0.0);
  for (const auto& list : ReadFollowees(out / "network_sample.txt")) {
    for (std::uint32_t f : list) followers[f] += 1;
  }
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (const auto& [user, delay] : Delays(out)) {
    const double x = std::log1p(followers[user]);
    const double y = std::log(delay + 1.0);
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }
  const double cov = sxy / n - sx / n * sy / n;
  return cov / std::sqrt((sxx / n - sx / n * sx / n) * (syy / n - sy / n * sy / n));
}

// --popular-speed makes the well followed react faster; at 0 the delay does
// not depend on the audience. (A short half-life leaves the reaction delay,
// which the knob scales, as most of the wait.)
TEST(GenCascade, PopularSpeedTiesDelaysToTheAudience) {
  const fs::path dir = TestDir();
  struct Case {
    const char* speed;
    double low, high;
  };
  for (const Case& c : {Case{"0", -0.06, 0.06}, Case{"2", -1.0, -0.2}}) {
    const double r = AudienceDelayCorrelation(
        Generate(dir, std::string("p") + c.speed,
                 kFamily2 + "--mechanism cascade-null --half-life 0.1 --popular-speed " + c.speed));
    EXPECT_GT(r, c.low) << "--popular-speed " << c.speed;
    EXPECT_LT(r, c.high) << "--popular-speed " << c.speed;
  }
}

}  // namespace
