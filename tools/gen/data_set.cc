/*
 * Generates a synthetic social network and writes it as a set of text files: the network, external
 * user ids, profiles in two files, and a log of posts with their reposts. GenerateDataSet runs the
 * steps in a fixed order, because writing the network also counts each user's followers, and the
 * profiles and follower lists need those counts. User ids, profiles and posts each draw from their
 * own random stream, so extra draws in one do not shift the others. With a planted mechanism, user
 * traits colour the profiles and another writer produces the log together with a truth file.
 */
#include "data_set.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <queue>
#include <system_error>
#include <utility>
#include <vector>

#include "calendar.h"
#include "follower_graph.h"
#include "output_file.h"
#include "planted.h"
#include "reposts.h"
#include "rng.h"

namespace {

// Stream numbers of Rng (1 and 2 belong to FollowerGraph).
constexpr std::uint64_t kStreamProfiles = 3;
constexpr std::uint64_t kStreamPosts = 4;
constexpr std::uint64_t kStreamUserIds = 5;

// Values from 2147483647 up, infinity included, give that maximum, so the cast sees only what
// fits. The value must not be negative: casting -1 or less to an unsigned type is undefined.
std::uint64_t ClampToInt(double value) {
  return value >= 2147483647.0 ? 2147483647ULL : static_cast<std::uint64_t>(value);
}

std::string JoinPath(const std::string& folder, const char* name) {
  return (std::filesystem::path(folder) / name).string();
}

// ---------------------------------------------------------------- network

struct NetworkWriter {
  // Both members are references, so the file and the vector must outlive the writer.
  OutputFile& file;
  std::vector<std::uint32_t>& followerCount;
  bool first = true;

  // The newline goes before every record but the first, because the edges that follow extend the
  // same line. The last line is therefore left open for the caller to end.
  void Record(std::uint32_t s, std::uint32_t k) {
    if (!first) file.Put('\n');
    first = false;
    file.PutUnsigned(s);
    file.Put(' ');
    file.PutUnsigned(k);
  }
  // Counting here yields every user's follower total from the same replay that writes the file,
  // with no second pass over the edges.
  void Edge(std::uint32_t target, std::uint32_t value) {
    ++followerCount[target];
    file.Put(' ');
    file.PutUnsigned(target);
    file.Put(' ');
    file.PutUnsigned(value);
  }
};

bool WriteNetwork(const std::string& path, const FollowerGraph& graph,
                  std::vector<std::uint32_t>& followerCount, std::string& error) {
  OutputFile file;
  if (!file.Open(path, error)) return false;
  file.PutUnsigned(graph.users);
  file.Put(' ');
  file.PutUnsigned(graph.edges);
  file.Put('\n');
  // Edge indexes this vector by target without a bounds check, so it needs its full size, zeroed,
  // before the replay starts.
  followerCount.assign(graph.users, 0);
  NetworkWriter writer{file, followerCount};
  graph.Replay(writer);
  // Ends the last record's line, which Record leaves open.
  if (graph.users > 0) file.Put('\n');
  return file.Commit(error);
}

// --------------------------------------------------------------- user map

// A bijection of 0 .. 2^30 - 1 (additions, odd multiplications and
// right xorshifts are each invertible modulo 2^30), so distinct indices get
// distinct ids, in an order that looks shuffled.
std::uint32_t ExternalId(std::uint32_t index, const std::uint64_t key[2]) {
  constexpr std::uint64_t kMask = (1ULL << 30) - 1;
  // Distinct ids are guaranteed only for indices below 2^30; larger ones would wrap under the mask
  // and repeat earlier values.
  std::uint64_t x = (index + key[0]) & kMask;
  x = (x * 0x2C1B3C6DULL) & kMask;
  x ^= x >> 15;
  x = (x * 0x297A2D39ULL) & kMask;
  x ^= x >> 13;
  x = (x + key[1]) & kMask;
  x = (x * 0x1B873593ULL) & kMask;
  x ^= x >> 16;
  // The result lies in 1000000000..2073741823: ten digits, and still within a signed 32-bit
  // integer.
  return static_cast<std::uint32_t>(1000000000ULL + x);
}

bool WriteUserMap(const std::string& path, std::uint32_t users, std::uint64_t seed,
                  std::vector<std::uint32_t>& ids, std::string& error) {
  Rng rng(seed, kStreamUserIds);
  // Elements in braces are evaluated left to right, so key[0] gets the first draw on every
  // compiler.
  const std::uint64_t key[2] = {rng.Next(), rng.Next()};
  OutputFile file;
  if (!file.Open(path, error)) return false;
  ids.resize(users);
  for (std::uint32_t i = 0; i < users; ++i) {
    // Line i of the file, counted from 0, belongs to user i. The same ids are kept in memory for
    // the profile records.
    ids[i] = ExternalId(i, key);
    file.PutUnsigned(ids[i]);
    file.Put('\n');
  }
  return file.Commit(error);
}

// --------------------------------------------------------------- profiles

const char* const kSyllables[] = {"an",  "bo",  "chen", "da",  "fei", "gu",  "hao", "jin",
                                  "ke",  "lan", "ming", "na",  "ou",  "ping", "qi", "rui",
                                  "shu", "tian", "wen", "xin", "yu",  "zhi", "lo",  "mar",
                                  "tes", "vel", "kir",  "sol", "dan", "eli"};
const char* const kWords[] = {"love",    "music",   "travel",  "coffee",   "photography",
                              "news",    "life",    "daily",   "film",     "books",
                              "football", "food",   "tech",    "design",   "art",
                              "running", "student", "teacher", "engineer", "dreamer",
                              "city",    "weekend", "happy",   "free",     "nature",
                              "cats",    "code",    "writing", "sunshine", "tea"};
const char* const kRegions[] = {"Ashford",   "Brightwater", "Cedarvale",   "Dunmore",
                                "Eastmarch", "Fairhaven",   "Glenrock",    "Highmoor",
                                "Ironbridge", "Juniper Bay", "Kingsreach", "Lakemont",
                                "Millbrook", "Northgate",   "Oakridge",    "Pinecrest",
                                "Queensport", "Riverton",   "Stonefield",  "Thornbury",
                                "Westholm"};
const char* const kTowns[] = {"Central", "Harbour", "Old Town", "New District", "Hillside",
                              "Market",  "Station", "Riverside", "University", "Airport"};

// N is deduced from the array itself, so adding an entry to a list widens the draw without another
// change.
template <std::size_t N>
const char* Pick(Rng& rng, const char* const (&list)[N]) {
  return list[rng.Below(N)];
}

// Joins two or three syllables, then perhaps an underscore and a number below 10000, as in
// "Chenbo_4711". Nothing keeps two users from getting the same name.
std::string MakeName(Rng& rng) {
  std::string name;
  const int parts = 2 + static_cast<int>(rng.Below(2));
  for (int i = 0; i < parts; ++i) name += Pick(rng, kSyllables);
  // Plain ASCII arithmetic, which needs a lower-case first letter; every entry of kSyllables
  // starts with one.
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  if (rng.Chance(0.15)) name += '_';
  if (rng.Chance(0.4)) name += std::to_string(rng.Below(10000));
  return name;
}

std::string MakeDescription(Rng& rng) {
  std::string text;
  // About a third of the users get no description. The record still has a line for it, an empty
  // one.
  if (rng.Chance(0.35)) return text;
  const int words = 2 + static_cast<int>(rng.Below(8));
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += Pick(rng, kWords);
  }
  return text;
}

// Takes 15 lines, as many as a profile record, so the records after it still start at multiples of
// 15 lines.
void WriteCommentRecord(OutputFile& file) {
  static const char* const kLines[] = {
      "# 1 external user id (records of 15 lines, one field per line, in this order)",
      "# 2 bi-follower count",
      "# 3 city code",
      "# 4 verified (True or False)",
      "# 5 follower count",
      "# 6 location",
      "# 7 province code",
      "# 8 followee count",
      "# 9 name",
      "# 10 gender (m or f)",
      "# 11 creation time",
      "# 12 verified type (-1 when not verified)",
      "# 13 post count",
      "# 14 description",
      "# 15 separator (empty line)"};
  for (const char* line : kLines) {
    file.Put(line);
    file.Put('\n');
  }
}

struct ProfileCounts {
  // Index 0 counts the records of the first profile file, index 1 those of the second.
  std::uint64_t written[2] = {0, 0};
};

// shown: signal times trait of a planted user (see planted.h), or null.
void WriteProfileRecord(OutputFile& file, Rng& rng, std::uint32_t externalId,
                        std::uint32_t followersInData, std::uint32_t followeesInData,
                        const double* shown) {
  // Only the counts beyond what the sample shows carry the trait, so they
  // stay at least the network's degrees.
  auto showTrait = [&](std::uint64_t count, std::uint64_t inData, double k) {
    // With 150 drawn, 100 in the data and a factor of 2, the result is 100 + 50 * 2 = 200. A
    // negative exponent shrinks the excess toward 0 but never goes below inData.
    if (shown == nullptr || count <= inData) return count;
    return inData + ClampToInt(std::floor(static_cast<double>(count - inData) * std::exp(*shown * k)));
  };
  // The data set is a sample of a larger network: the profile counts are at
  // least what the sample shows, and usually more.
  const double spread = std::min(50.0, 3.0 * (1.0 / std::sqrt(rng.UnitOpen()) - 1.0));
  // For 10 followers in the data and a spread of 3 this is 10 + 30 plus 0 to 39. The last term
  // lets users without followers in the sample show some too.
  const std::uint64_t followersDrawn = ClampToInt(
      followersInData + std::floor(followersInData * spread) + static_cast<double>(rng.Below(40)));
  const std::uint64_t followers = showTrait(followersDrawn, followersInData, kFollowerSignal);
  const std::uint64_t followeesDrawn =
      ClampToInt(followeesInData + std::floor(followeesInData * 1.5 * rng.Unit()) +
                 static_cast<double>(rng.Below(25)));
  const std::uint64_t followees = showTrait(followeesDrawn, followeesInData, kFolloweeSignal);
  // At most 60 percent of the smaller count, so it can exceed neither followers nor followees.
  const std::uint64_t bi =
      ClampToInt(std::floor(static_cast<double>(std::min(followers, followees)) * 0.6 * rng.Unit()));
  // A draw of 0.5 gives 40 posts and one of 0.01 gives 3960; the cap of 200000 applies before the
  // small uniform part is added.
  const std::uint64_t postsDrawn =
      ClampToInt(std::min(200000.0, std::floor(40.0 * (1.0 / rng.UnitOpen() - 1.0))) +
                 static_cast<double>(rng.Below(30)));
  // The in-data count is 0 here, so the trait scales the whole number.
  const std::uint64_t posts = showTrait(postsDrawn, 0, kPostSignal);
  // The steps look at the follower count after the trait has changed it, so a trait acts on
  // verification twice: through the step reached and through the factor below. With 1500 followers
  // and a factor of 2 the chance is 0.08 * 2 = 0.16.
  double verifiedChance = followers >= 10000 ? 0.4 : followers >= 1000 ? 0.08 : 0.01;
  if (shown != nullptr) verifiedChance = std::min(1.0, verifiedChance * std::exp(*shown * kVerifiedSignal));
  const bool verified = rng.Chance(verifiedChance);
  // Logistic curve: a shown value of 0 gives 0.5, the same chance as without traits.
  const bool female =
      rng.Chance(shown == nullptr ? 0.5 : 1.0 / (1.0 + std::exp(-*shown * kGenderSignal)));
  std::string location;
  // These codes stay for "Other". Named places get provinces 11 to 31 and cities 1 to 10, so the
  // two groups cannot collide.
  std::uint64_t province = 100;
  std::uint64_t city = 1000;
  if (rng.Chance(0.95)) {
    const std::uint64_t r = rng.Below(sizeof kRegions / sizeof kRegions[0]);
    const std::uint64_t t = rng.Below(sizeof kTowns / sizeof kTowns[0]);
    location = std::string(kRegions[r]) + " " + kTowns[t];
    province = 11 + r;
    city = 1 + t;
  } else {
    location = "Other";
  }
  const std::int64_t createdFrom = Calendar::ToSeconds(2009, 8, 28, 0, 0, 0);
  // createdFrom is negative, and its magnitude is the number of seconds up to 2012. The sum
  // therefore runs from createdFrom to -1, and every account predates 2012.
  const std::int64_t created =
      createdFrom + static_cast<std::int64_t>(rng.Below(static_cast<std::uint64_t>(-createdFrom)));
  const std::string name = MakeName(rng);
  const std::string description = MakeDescription(rng);

  // The lines must follow the order listed in WriteCommentRecord; a field moved or added here has
  // to change there as well.
  file.PutUnsigned(externalId);
  file.Put('\n');
  file.PutUnsigned(bi);
  file.Put('\n');
  file.PutUnsigned(city);
  file.Put('\n');
  file.Put(verified ? "True\n" : "False\n");
  file.PutUnsigned(followers);
  file.Put('\n');
  file.Put(location);
  file.Put('\n');
  file.PutUnsigned(province);
  file.Put('\n');
  file.PutUnsigned(followees);
  file.Put('\n');
  file.Put(name);
  file.Put('\n');
  file.Put(female ? "f\n" : "m\n");
  file.Put(Calendar::ProfileStamp(created));
  file.Put('\n');
  // This draw happens during writing, after name and description, and only for verified users.
  // Moving it would change the random values of everything drawn later.
  file.Put(verified ? std::to_string(rng.Below(8)) : std::string("-1"));
  file.Put('\n');
  file.PutUnsigned(posts);
  file.Put('\n');
  file.Put(description);
  file.Put('\n');
  file.Put('\n');
}

bool WriteProfiles(const std::string& path1, const std::string& path2, std::uint64_t seed,
                   const std::vector<std::uint32_t>& ids, const FollowerGraph& graph,
                   const std::vector<std::uint32_t>& followerCount, const UserTraits* traits,
                   double signal, ProfileCounts& counts, std::string& error) {
  Rng rng(seed, kStreamProfiles);
  OutputFile files[2];
  if (!files[0].Open(path1, error) || !files[1].Open(path2, error)) return false;
  WriteCommentRecord(files[0]);
  WriteCommentRecord(files[1]);
  for (std::uint32_t i = 0; i < graph.users; ++i) {
    // Some users of the network were never crawled: they have no profile.
    if (!rng.Chance(0.96)) continue;
    const int which = rng.Chance(0.6) ? 0 : 1;
    // The trait is scaled by the signal strength once here; the record then applies a separate
    // constant for each field.
    const double shown = traits != nullptr ? signal * traits->trait[i] : 0.0;
    WriteProfileRecord(files[which], rng, ids[i], followerCount[i], graph.followeeCount[i],
                       traits != nullptr ? &shown : nullptr);
    ++counts.written[which];
  }
  // The second file is committed only after the first has succeeded.
  return files[0].Commit(error) && files[1].Commit(error);
}

// ------------------------------------------------------------ adoption log

// Per-user scratch of the cascade simulation, reused by every post: a slot
// belongs to the current post only when its stamp equals the post's stamp.
struct CascadeScratch {
  // Stamps start at 0, so a post's stamp must be nonzero. Comparing stamps saves clearing three
  // arrays of one entry per user for every post.
  explicit CascadeScratch(std::uint32_t users)
      : seenStamp(users, 0), doneStamp(users, 0), bestTime(users, 0) {}
  // Tells whether bestTime holds a value for the current post.
  std::vector<std::uint32_t> seenStamp;
  // Marks users whose first repost is already recorded for the current post.
  std::vector<std::uint32_t> doneStamp;
  std::vector<std::int64_t> bestTime;
};

// Continuous-time independent cascade along follower edges. The author
// posts at `postTime`; each follower of the author reposts with probability
// reach / (author's followers), each follower of a later reposter with
// probability spread / (that reposter's followers), after ReactionDelay. A
// user reposts at the earliest time any followee's repost prompts. Reposts
// after the end of the crawl are not recorded.
void SimulateCascade(Rng& rng, const FollowerLists& lists, std::uint32_t author,
                     std::int64_t postTime, std::int64_t crawlEnd, std::uint32_t maxReposters,
                     double spreadScale, std::uint32_t stamp, CascadeScratch& scratch,
                     std::vector<Repost>& reposts) {
  reposts.clear();
  // At the default scale of exactly 1 the product is the draw itself, so the
  // default data sets do not change.
  const double spread = (0.3 + 0.6 * rng.Unit()) * spreadScale;
  // A draw of 1 gives 2 expected reposts from the author's followers, 0.01 gives 20, and the cap
  // of 2000 is met at one in a million.
  const double reach = std::min(2000.0, 2.0 / std::sqrt(rng.UnitOpen()));
  // std::greater makes this a min-heap: the smallest entry comes out first. The simulation relies
  // on that being the earliest repost.
  std::priority_queue<Repost, std::vector<Repost>, std::greater<Repost>> pending;
  pending.push({postTime, author});
  scratch.seenStamp[author] = stamp;
  scratch.bestTime[author] = postTime;
  // The author's own entry counts toward the cap.
  while (!pending.empty() && reposts.size() < maxReposters) {
    const Repost next = pending.top();
    pending.pop();
    // A user prompted again at an earlier time has two entries in the queue. If pushed for 500 and
    // then for 300, the one for 300 comes out first and the one for 500 is dropped here.
    if (scratch.doneStamp[next.user] == stamp) continue;
    scratch.doneStamp[next.user] = stamp;
    reposts.push_back(next);
    const std::uint64_t followers = lists.Count(next.user);
    if (followers == 0) continue;
    const double expected = next.user == author ? reach : spread;
    // With a reach of 20 and 400 followers each is prompted with chance 0.05; with fewer followers
    // than expected reposts the chance is 1.
    const double chance = std::min(1.0, expected / static_cast<double>(followers));
    for (std::uint64_t e = lists.begin[next.user]; e < lists.begin[next.user + 1]; ++e) {
      const std::uint32_t v = lists.followers[e];
      // Followers already done are tested first and consume no draw. Swapping the two conditions
      // would change every random value after this point.
      if (scratch.doneStamp[v] == stamp || !rng.Chance(chance)) continue;
      const std::int64_t when = next.time + ReactionDelay(rng);
      if (when > crawlEnd) continue;
      // Only a first or an earlier prompt is queued. bestTime counts only when seenStamp matches,
      // since it may still hold a time from a previous post.
      if (scratch.seenStamp[v] != stamp || when < scratch.bestTime[v]) {
        scratch.seenStamp[v] = stamp;
        scratch.bestTime[v] = when;
        pending.push({when, v});
      }
    }
  }
  // A few users repost the same post a second time later on.
  const std::size_t firstReposts = reposts.size();
  for (std::size_t i = 1; i < firstReposts; ++i) {
    if (!rng.Chance(0.01)) continue;
    const std::int64_t again = reposts[i].time + ReactionDelay(rng);
    if (again <= crawlEnd) reposts.push_back({again, reposts[i].user});
  }
  // The second reposts were appended at the end, so the list has to be put back in order.
  std::sort(reposts.begin(), reposts.end());
}

bool WriteAdoptions(const std::string& path, std::uint64_t postCount, std::uint64_t seed,
                    double spreadScale, const FollowerGraph& graph, const FollowerLists& lists, PostCounts& counts,
                    std::string& error) {
  Rng rng(seed, kStreamPosts);
  OutputFile file;
  if (!file.Open(path, error)) return false;

  const std::int64_t crawlEnd = CrawlEnd();
  const std::vector<std::int64_t> times = DrawPostTimes(rng, postCount);

  // One user in twenty, but at least 20: 1000 users give 50, and 100 users give 20.
  const std::uint32_t maxReposters = std::max<std::uint32_t>(20, graph.users / 20);
  CascadeScratch scratch(graph.users);
  std::vector<Repost> reposts;
  std::uint64_t postId = 3400000000000000ULL;
  for (std::uint64_t j = 0; j < postCount; ++j) {
    const std::int64_t postTime = times[j];
    // Half of the posts come from popular users, half from anyone.
    const std::uint32_t author = rng.Chance(0.5) ? graph.popularity.Draw(rng)
                                                 : static_cast<std::uint32_t>(rng.Below(graph.users));
    // The stamp j + 1 is never 0, the initial value of the scratch arrays, and differs from post
    // to post.
    SimulateCascade(rng, lists, author, postTime, crawlEnd, maxReposters, spreadScale,
                    static_cast<std::uint32_t>(j + 1), scratch, reposts);
    // Each step is at least 1, so post ids strictly increase and never repeat.
    postId += 1 + rng.Below(1000000);
    file.PutUnsigned(postId);
    file.Put(' ');
    file.Put(Calendar::LogStamp(postTime));
    file.Put(' ');
    file.PutUnsigned(author);
    file.Put(' ');
    // This number covers the author's own entry and second reposts, and matches the pairs on the
    // next line.
    file.PutUnsigned(reposts.size());
    file.Put('\n');
    for (std::size_t i = 0; i < reposts.size(); ++i) {
      if (i > 0) file.Put(' ');
      file.PutUnsigned(reposts[i].user);
      file.Put(' ');
      file.Put(Calendar::LogStamp(reposts[i].time));
    }
    file.Put('\n');
    ++counts.posts;
    // Time 0 is the start of 2012, so a negative time lies before it.
    if (postTime < 0) ++counts.before2012;
    counts.reposts += reposts.size();
  }
  return file.Commit(error);
}

}  // namespace

bool GenerateDataSet(const GenOptions& options, std::string& summary, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(options.out, ec);
  // An existing folder is not an error for create_directories. The second test makes sure that the
  // path really is a folder.
  if (ec || !std::filesystem::is_directory(options.out)) {
    error = options.out + ": cannot create folder: " +
            (ec ? ec.message() : std::string("not a directory"));
    return false;
  }
  const std::uint32_t users = static_cast<std::uint32_t>(options.users);
  const bool planted = options.mechanism != Mechanism::kOriginal;
  // A truth file left by an earlier --mechanism run into this folder would
  // describe a mechanism the new files do not have.
  if (!planted) {
    const std::string truthPath = JoinPath(options.out, kTruthFileName);
    std::error_code removeError;
    // Removing a file that does not exist sets no error, so only a real failure stops the run.
    std::filesystem::remove(truthPath, removeError);
    if (removeError) {
      error = truthPath + ": cannot remove: " + removeError.message();
      return false;
    }
  }
  FollowerGraph graph(users, options.edges, options.seed, planted);
  UserTraits traits;
  PlantedLayout layout;
  if (planted) PlantTraits(options, graph, traits, layout);

  std::vector<std::uint32_t> followerCount;
  const std::string networkPath = JoinPath(options.out, kNetworkFileName);
  // Has to run before the profiles and the follower lists, since it fills followerCount. The
  // summary grows only after a step succeeds, so on failure it names just the files already
  // written.
  if (!WriteNetwork(networkPath, graph, followerCount, error)) return false;
  summary += networkPath + ": " + std::to_string(users) + " users, " +
             std::to_string(options.edges) + " edges\n";

  std::vector<std::uint32_t> ids;
  const std::string mapPath = JoinPath(options.out, kUserMapFileName);
  if (!WriteUserMap(mapPath, users, options.seed, ids, error)) return false;
  summary += mapPath + ": " + std::to_string(users) + " external ids\n";

  ProfileCounts profiles;
  const std::string profilePath = JoinPath(options.out, kProfileFileName);
  const std::string profile2Path = JoinPath(options.out, kProfile2FileName);
  // A null traits pointer selects the plain profile formulas, without any trait factor.
  if (!WriteProfiles(profilePath, profile2Path, options.seed, ids, graph, followerCount,
                     planted ? &traits : nullptr, options.traitSignal, profiles, error)) {
    return false;
  }
  summary += profilePath + ": " + std::to_string(profiles.written[0]) + " profiles\n";
  summary += profile2Path + ": " + std::to_string(profiles.written[1]) + " profiles\n";

  // The follower lists cost 4 bytes per edge; a data set without posts
  // (for timing the network loader, say) does without them.
  FollowerLists lists;
  if (options.posts > 0) lists = BuildFollowerLists(graph, followerCount);
  PostCounts posts;
  const std::string adoptionPath = JoinPath(options.out, kAdoptionFileName);
  if (planted) {
    const std::string truthPath = JoinPath(options.out, kTruthFileName);
    if (!WritePlantedAdoptions(adoptionPath, truthPath, options, graph, lists, traits, posts,
                               error)) {
      return false;
    }
  } else if (!WriteAdoptions(adoptionPath, options.posts, options.seed,
                             static_cast<double>(options.spread) / 100.0, graph, lists, posts,
                             error)) {
    return false;
  }
  summary += adoptionPath + ": " + std::to_string(posts.posts) + " posts (" +
             std::to_string(posts.before2012) + " before 2012), " +
             std::to_string(posts.reposts) + " reposts\n";
  if (planted) {
    summary += JoinPath(options.out, kTruthFileName) + ": mechanism " +
               MechanismName(options.mechanism) + ", " + std::to_string(posts.posts) + " posts\n";
  }
  return true;
}
