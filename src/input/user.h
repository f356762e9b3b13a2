#ifndef INFPSM_INPUT_USER_H
#define INFPSM_INPUT_USER_H

#include <cstddef>
#include <map>
#include <string>

#include "util/checksum.h"
#include "util/limits.h"
#include <string_view>
#include <vector>

// What the run reads of a user's profile: four counts and two flags. The
// profile's texts, city and province are parsed (their conversion complaints
// are part of the output) but not kept; the table of 1.8 million users then
// stays at 20 bytes a user.
class user {
 public:
  user() = default;
  // A record is made for one slot of the user table; the slot itself is not kept,
  // as nothing asks for it.
  explicit user(int /*index*/) {}

  void setBiFollowerCount(int v) { bi_followers_count_ = v; }
  int getBiFollowerCount() const { return bi_followers_count_; }
  void setFollowerCount(int v) { followers_count_ = v; }
  int getFollowerCount() const { return followers_count_; }
  void setFolloweeCount(int v) { followee_count_ = v; }
  int getFolloweeCount() const { return followee_count_; }
  void setTweetCount(int v) { tweet_count_ = v; }
  int getTweetCount() const { return tweet_count_; }
  // Only the first character counts: 'T' sets, 'F' clears, anything else
  // (or an empty text) leaves the flag as it was.
  void setVerified(std::string_view text);
  int getVerified() const { return verified_; }
  // 'm' is 0, 'f' is 1; anything else leaves it as it was.
  void setGender(std::string_view text);
  int getGender() const { return gender_; }

 private:
  int bi_followers_count_ = 0;
  int followers_count_ = 0;
  int followee_count_ = 0;
  int tweet_count_ = 0;
  unsigned char verified_ = 0;
  unsigned char gender_ = 0;
};

// Every user index must be below kUserTableSize (util/limits.h).

// The running maxima of four profile counts, which normalise the features;
// 0 until a profile is read, and they only grow.
struct ProfileMaxima {
  int bi_followers_count = 0;
  int followers_count = 0;
  int followee_count = 0;
  int tweet_count = 0;
};

// Reads the user map at path into usermap (external id to user index). On
// bad input returns false with "PATH:LINE: what is wrong" in error. Reading
// stops at the first word that is not a number; when that happens before
// the end of the file, *warning (when given) says where. With checksums
// given, the file's checksum goes there under its path.
bool load_user_map(const std::string& path, std::map<int, int>& usermap, std::string& error,
                   std::string* warning = nullptr, InputChecksums* checksums = nullptr);

// Knobs of load_user_profile: read_bytes only tests turn.
struct ProfileReadOptions {
  size_t read_bytes = size_t{1} << 20;  // bytes asked of each read
  // When given, gets every file's checksum under its path.
  InputChecksums* checksums = nullptr;
  // When given, gets one line per file whose counts were read as -1 (its
  // conversion complaints): the first such line, and how many there were.
  std::vector<std::string>* warnings = nullptr;
  // The workers that match the records to the map (parallel::usable_threads).
  int threads = 1;
};

// Reads the profile files at paths (-u, and -u2 when given) into users (by
// the index usermap gives; the table must hold every index of the map) and
// maxima. Profiles whose external id is not in usermap are not stored; their
// number is added to *unmatched. On bad input returns false with the message.
// Standard output is as if both files were read whole first and parsed
// after: "reading from PATH begine" / "reading from PATH done!" for each
// file, then the conversion complaints of the records.
bool load_user_profile(const std::vector<std::string>& paths, const std::map<int, int>& usermap,
                       std::vector<user>& users, ProfileMaxima& maxima, std::string& error,
                       long* unmatched = nullptr);
bool load_user_profile(const std::vector<std::string>& paths, const std::map<int, int>& usermap,
                       std::vector<user>& users, ProfileMaxima& maxima, std::string& error,
                       long* unmatched, const ProfileReadOptions& options);

// The warning for `count` (> 0) profile records whose external id is not in
// the user map.
std::string unmatched_profiles_warning(long count);

// The warning for the `lines` (> 0) lines of the profile file at path that
// were read as -1, the first of them line `line`, where `field` held `text`.
std::string unread_counts_warning(const std::string& path, long line, const std::string& field,
                                  const std::string& text, long lines);

// A profile line as stored: the line without its line break (only a line
// break is dropped; a final line without one is kept whole).
std::string profile_field(const std::string& line);

// The longest profile line, its line break not counted; a longer one is an
// error ("PATH:LINE: line longer than 655359 characters").
constexpr size_t kProfileLineLimit = 655359;

#endif
