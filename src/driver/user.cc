#include "driver/user.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/int_scanner.h"
#include "driver/settings.h"
#include "util/util.h"

int max_bi_followers_count = 0;
int max_followers_count = 0;
int max_followee_count = 0;
int max_tweet_count = 0;

user& user::operator=(const user& other) {
  if (this == &other) return *this;
  index_ = other.index_;
  bi_followers_count_ = other.bi_followers_count_;
  city_ = other.city_;
  verified_ = other.verified_;
  followers_count_ = other.followers_count_;
  province_ = other.province_;
  followee_count_ = other.followee_count_;
  gender_ = other.gender_;
  tweet_count_ = other.tweet_count_;
  texts_ = other.texts_ ? std::make_unique<Texts>(*other.texts_) : nullptr;
  return *this;
}

user::Texts& user::texts() {
  if (!texts_) texts_ = std::make_unique<Texts>();
  return *texts_;
}

void user::setVerified(std::string text) {
  if (text.empty()) return;
  if (text[0] == 'T') verified_ = 1;
  if (text[0] == 'F') verified_ = 0;
}

void user::setGender(std::string text) {
  if (text.empty()) return;
  if (text[0] == 'm') gender_ = 0;
  if (text[0] == 'f') gender_ = 1;
}

namespace {

std::string where(const std::string& path, long line) {
  return path + ":" + std::to_string(line) + ": ";
}

std::string cannot_open(const std::string& path, int err) {
  return path + ": cannot open: " + std::strerror(err);
}

}  // namespace

std::string profile_field(const std::string& line) {
  if (!line.empty() && line.back() == '\n') return line.substr(0, line.size() - 1);
  return line;
}

namespace {

// A count line: converted, and taken into its maximum before it is stored.
int count_field(const std::string& line, int& maximum) {
  int v = Util::String2Int(profile_field(line));
  if (maximum < v) maximum = v;
  return v;
}

}  // namespace

bool load_user_map(std::string& error, std::string* warning) {
  std::printf("load user map 1\n");
  std::FILE* file = std::fopen(usermapfile.c_str(), "r");
  if (!file) {
    error = cannot_open(usermapfile, errno);
    return false;
  }
  struct FileCloser {
    std::FILE* f;
    ~FileCloser() { std::fclose(f); }
  } closer{file};

  // Ids are gathered first and entered in ascending order: the tree is then
  // built with end hints and laid out in key order, several times faster
  // than random inserts for millions of ids.
  std::vector<std::pair<int, int>> entries;
  IntScanner in(file);
  int k = 0;
  while (true) {
    int id = 0;
    IntScanner::Result r = in.next(id);
    if (r == IntScanner::kEnd) break;
    if (r == IntScanner::kNotNumber) {
      // Reading stops at the first non-number; a map cut short leaves most
      // profiles unmatched, so say so.
      if (warning) {
        *warning = where(usermapfile, in.line()) + "user map reading stopped at '" +
                   in.not_number() + "' (not a number); " + std::to_string(k) + " ids read";
      }
      break;
    }
    if (r == IntScanner::kOutOfRange) {
      error = where(usermapfile, in.line()) + "external id out of the int range";
      return false;
    }
    if (r == IntScanner::kReadError) {
      error = usermapfile + ": cannot read: " + std::strerror(in.read_errno());
      return false;
    }
    if (k == kUserTableSize) {
      error = where(usermapfile, in.line()) + "more than " + std::to_string(kUserTableSize) +
              " user-map entries";
      return false;
    }
    entries.push_back({id, k});
    ++k;
    if (k % 1000000 == 0) std::printf("%d\n", k);
  }
  // Stable, so of an id given twice the later index comes last and wins.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
                     return a.first < b.first;
                   });
  for (const auto& entry : entries) {
    usermap.insert_or_assign(usermap.end(), entry.first, entry.second);
  }
  std::printf("load user map done\n");
  return true;
}

bool join_profile_lines(const std::string& path, std::vector<std::string>& lines,
                        std::string& error) {
  // Only a piece that ends the file may lack its line break.
  size_t kept = 0;
  for (size_t i = 0; i < lines.size(); ++kept) {
    const size_t first = i++;
    std::string& piece = lines[first];
    if (piece.back() != '\n' && i < lines.size()) {
      if (piece.size() != kProfileLineLimit || lines[i] != "\n") {
        error = where(path, static_cast<long>(kept) + 1) + "line longer than " +
                std::to_string(kProfileLineLimit) + " characters";
        return false;
      }
      piece += '\n';
      ++i;
    }
    if (kept != first) lines[kept] = std::move(piece);
  }
  lines.resize(kept);
  return true;
}

bool parse_user_profile(const std::string& path, const std::vector<std::string>& lines,
                        std::string& error, long* unmatched) {
  // Lines 1 to 14 must be there; the separator may be missing at the end.
  const size_t kNeeded = 14;
  // The map as one sorted array: millions of lookups stay within a compact
  // block instead of chasing tree nodes.
  const std::vector<std::pair<int, int>> index(usermap.begin(), usermap.end());
  size_t c = 0;
  while (c < lines.size()) {
    if (lines.size() - c < kNeeded) {
      error = where(path, static_cast<long>(c) + 1) +
              "the file ends inside the record that starts here (" +
              std::to_string(lines.size() - c) + " of 14 lines)";
      return false;
    }
    if (!lines[c].empty() && lines[c][0] == '#') {
      c += 15;
      continue;
    }
    const int id = Util::String2Int(profile_field(lines[c]));
    const auto found = std::lower_bound(
        index.begin(), index.end(), id,
        [](const std::pair<int, int>& e, int key) { return e.first < key; });
    const bool known = found != index.end() && found->first == id;
    user record(known ? found->second : 0);
    record.setBiFollowerCount(count_field(lines[c + 1], max_bi_followers_count));
    record.setCity(Util::String2Int(profile_field(lines[c + 2])));
    record.setVerified(profile_field(lines[c + 3]));
    record.setFollowerCount(count_field(lines[c + 4], max_followers_count));
    record.setLocation(profile_field(lines[c + 5]));
    record.setProvince(Util::String2Int(profile_field(lines[c + 6])));
    record.setFolloweeCount(count_field(lines[c + 7], max_followee_count));
    record.setName(profile_field(lines[c + 8]));
    record.setGender(profile_field(lines[c + 9]));
    record.setCreatedAt(profile_field(lines[c + 10]));
    record.setVerifiedType(profile_field(lines[c + 11]));
    record.setTweetCount(count_field(lines[c + 12], max_tweet_count));
    record.setDescription(profile_field(lines[c + 13]));
    // An id outside the map has no record of its own: store nothing rather
    // than overwrite another user's.
    if (known) {
      users[static_cast<size_t>(found->second)] = std::move(record);
    } else if (unmatched) {
      ++*unmatched;
    }
    c += 15;
  }
  return true;
}

bool load_user_profile(std::string& error, long* unmatched) {
  std::printf("load user profile\n");
  std::vector<std::string> paths{user_profile};
  if (has_user_profile2) paths.push_back(user_profile2);
  std::vector<std::vector<std::string>> files;
  for (const std::string& path : paths) {
    bool opened = false;
    files.push_back(Util::ReadFromFile(path.c_str(), &opened));
    const int read_err = errno;
    if (!opened) {
      // Ask again whether the open or the read failed (a directory opens).
      std::FILE* probe = std::fopen(path.c_str(), "r");
      const int err = probe ? read_err : errno;
      if (probe) std::fclose(probe);
      error = probe ? path + ": cannot read: " + std::strerror(err) : cannot_open(path, err);
      return false;
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (!join_profile_lines(paths[i], files[i], error)) return false;
    if (!parse_user_profile(paths[i], files[i], error, unmatched)) return false;
    std::vector<std::string>().swap(files[i]);  // lower the peak while the next file is parsed
  }
  return true;
}
