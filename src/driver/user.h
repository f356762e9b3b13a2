#ifndef INFPSM_DRIVER_USER_H
#define INFPSM_DRIVER_USER_H

#include <map>
#include <memory>
#include <string>
#include <vector>

// One user's profile. The texts are stored only; they sit behind one pointer
// so that the table of default records stays small.
class user {
 public:
  user() = default;
  explicit user(int index) : index_(index) {}
  user(const user& other) { *this = other; }
  user(user&&) = default;
  user& operator=(const user& other);
  user& operator=(user&&) = default;

  void setBiFollowerCount(int v) { bi_followers_count_ = v; }
  int getBiFollowerCount() const { return bi_followers_count_; }
  void setCity(int v) { city_ = v; }
  void setVerified(std::string text);
  int getVerified() const { return verified_; }
  void setFollowerCount(int v) { followers_count_ = v; }
  int getFollowerCount() const { return followers_count_; }
  void setLocation(std::string text) { texts().location = std::move(text); }
  void setProvince(int v) { province_ = v; }
  void setFolloweeCount(int v) { followee_count_ = v; }
  int getFolloweeCount() const { return followee_count_; }
  void setName(std::string text) { texts().name = std::move(text); }
  void setGender(std::string text);
  int getGender() const { return gender_; }
  void setCreatedAt(std::string text) { texts().created_at = std::move(text); }
  void setVerifiedType(std::string text) { texts().verified_type = std::move(text); }
  void setTweetCount(int v) { tweet_count_ = v; }
  int getTweetCount() const { return tweet_count_; }
  void setDescription(std::string text) { texts().description = std::move(text); }

 private:
  struct Texts {
    std::string location;
    std::string name;
    std::string created_at;
    std::string verified_type;
    std::string description;
  };
  Texts& texts();

  int index_ = -1;
  int bi_followers_count_ = 0;
  int city_ = 0;
  int verified_ = 0;
  int followers_count_ = 0;
  int province_ = 0;
  int followee_count_ = 0;
  int gender_ = 0;
  int tweet_count_ = 0;
  std::unique_ptr<Texts> texts_;  // null while every text is empty
};

// Every user index must be below this.
constexpr int kUserTableSize = 1800000;

// The process-wide user table (kUserTableSize records), the user map
// (external id to user index) and the normalising maxima.
extern std::vector<user> users;
extern std::map<int, int> usermap;
extern int max_bi_followers_count;
extern int max_followers_count;
extern int max_followee_count;
extern int max_tweet_count;

// Reads usermapfile into usermap. On bad input returns false with
// "PATH:LINE: what is wrong" in error. Reading stops at the first word that
// is not a number; when that happens before the end of the file, *warning
// (when given) says where.
bool load_user_map(std::string& error, std::string* warning = nullptr);

// Reads user_profile (and user_profile2 when given) into users and the
// maxima. Profiles whose external id is not in usermap are not stored; their
// number is added to *unmatched. On bad input returns false with the message.
bool load_user_profile(std::string& error, long* unmatched = nullptr);

// A profile line as stored: the line without its line break (only a line
// break is dropped; a final line without one is kept whole).
std::string profile_field(const std::string& line);

// The longest profile line, its line break not counted. The profile reader
// returns pieces of at most this many characters.
constexpr size_t kProfileLineLimit = 655359;

// Makes the pieces of a profile file its lines again: a line of exactly
// kProfileLineLimit characters comes back as two pieces, the second its line
// break alone, and is joined; a longer line is an error
// ("PATH:LINE: line longer than 655359 characters").
bool join_profile_lines(const std::string& path, std::vector<std::string>& lines,
                        std::string& error);

// The parsing step of load_user_profile for one file already read into lines.
bool parse_user_profile(const std::string& path, const std::vector<std::string>& lines,
                        std::string& error, long* unmatched);

#endif
