/*
 * Reads the adoption log as pairs of lines, a post header followed by its reposts, and feeds the
 * posts to the analysis. PostReader::next joins the steps: it splits the header, drops posts
 * before the cut-off, then parses the repost line and checks the months, filling a Post that the
 * caller passes in again for the next one. prob hands the posts to stat_one and turns a failure
 * into a RunStatus, while validate_adoption_log runs the same loop for its verdict alone. The
 * network must be loaded before either, because its node count bounds the user indices.
 */
#include "driver/adoption.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "driver/exposure.h"
#include "driver/network.h"
#include "driver/settings.h"
#include "driver/user.h"

// Compared as text, character by character, which works for times that begin with a four-digit
// year. Month 00 sorts below a real month, so "2011-12-31-23:59:59" is skipped and
// "2012-01-01-00:00:00" is kept.
const char* const kCutoffTime = "2012-00-00-00:00:00";

namespace {

// The cast is needed because isspace is undefined for a negative char other than EOF.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The next whitespace-separated word of text from pos; false when none is left.
bool next_word(const std::string& text, size_t& pos, size_t& begin, size_t& end) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  if (pos >= text.size()) return false;
  begin = pos;
  while (pos < text.size() && !is_blank(text[pos])) ++pos;
  end = pos;
  return true;
}

// A whole word that is a decimal int (optional sign).
bool word_to_int(const std::string& text, size_t begin, size_t end, int& value) {
  size_t p = begin;
  bool negative = false;
  if (p < end && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  if (p >= end) return false;
  long long v = 0;
  for (; p < end; ++p) {
    if (text[p] < '0' || text[p] > '9') return false;
    v = v * 10 + (text[p] - '0');
    // One more than INT_MAX passes here so that -2147483648 can still be negated below; a plain
    // 2147483648 is refused after the loop. Testing at each digit also keeps v from overflowing on
    // a long word.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

bool PostReader::open(const std::string& path, std::string& error) {
  path_ = path;
  in_.open(path);
  if (!in_) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool PostReader::read_line(std::string& line) {
  if (!std::getline(in_, line)) {
    // When the previous getline already reached the end of the file, a further call leaves its
    // string unchanged. Without the clear, a last header with no repost line would take over the
    // reposts of the post before it.
    line.clear();
    return false;
  }
  ++line_;
  return true;
}

std::string PostReader::where(long line) const {
  return path_ + ":" + std::to_string(line) + ": ";
}

bool PostReader::parse_header(Post& post, std::string& error) {
  size_t pos = 0;
  size_t b[4];
  size_t e[4];
  int fields = 0;
  while (fields < 4 && next_word(header_, pos, b[fields], e[fields])) ++fields;
  // Words after the fourth are ignored. An empty line counts as a header with 0 fields and is an
  // error.
  if (fields < 4) {
    error = where(post.header_line) + "post header has " + std::to_string(fields) +
            " fields, expected 4 (id, time, two integers)";
    return false;
  }
  post.word.assign(header_, b[0], e[0] - b[0]);
  post.time_text.assign(header_, b[1], e[1] - b[1]);
  if (!word_to_int(header_, b[2], e[2], post.field3)) {
    error = where(post.header_line) + "post header field 3 \"" + header_.substr(b[2], e[2] - b[2]) +
            "\" is not a decimal integer";
    return false;
  }
  if (!word_to_int(header_, b[3], e[3], post.field4)) {
    error = where(post.header_line) + "post header field 4 \"" + header_.substr(b[3], e[3] - b[3]) +
            "\" is not a decimal integer";
    return false;
  }
  return true;
}

bool PostReader::parse_reposts(Post& post, std::string& error) {
  // The Post is reused from call to call, so the previous post's reposts must go first.
  post.reposts.clear();
  size_t pos = 0;
  size_t ib, ie, tb, te;
  while (next_word(reposts_, pos, ib, ie)) {
    int index = 0;
    // The first pair that does not start with a number ends the line.
    if (!word_to_int(reposts_, ib, ie, index)) break;
    // An index at the end of the line with no time after it is dropped without an error.
    if (!next_word(reposts_, pos, tb, te)) break;
    if (index < 0 || index >= index_limit_) {
      error = where(line_) + "user index " + std::to_string(index) + " outside 0.." +
              std::to_string(index_limit_ - 1);
      return false;
    }
    // emplace does not replace an existing key: "5 T1 7 T2 5 T3" stores T1 for user 5 and T2 for
    // user 7.
    post.reposts.emplace(index, parse_time(reposts_.substr(tb, te - tb)));
  }
  return true;
}

bool PostReader::check_months(const Post& post, std::string& error) const {
  bool any_adopter = false;
  for (const auto& entry : post.reposts) {
    // Reposts earlier than the post are no adoptions; build_rows skips them by the same test, so
    // their months are never used.
    if (entry.second < post.time) continue;
    any_adopter = true;
    if (!month_in_range(entry.second.month)) {
      error = where(line_) + "repost time of user " + std::to_string(entry.first) +
              " has month " + std::to_string(entry.second.month) + ", outside 0..12";
      return false;
    }
  }
  // The post time enters a delay only when someone adopted.
  if (any_adopter && !month_in_range(post.time.month)) {
    error = where(post.header_line) + "post time \"" + post.time_text + "\" has month " +
            std::to_string(post.time.month) + ", outside 0..12";
    return false;
  }
  return true;
}

PostReader::Status PostReader::next(Post& post, std::string& error) {
  while (true) {
    if (!read_line(header_)) {
      // getline fails both at the end of the file and on a read error; only bad() tells them
      // apart.
      if (in_.bad()) {
        error = path_ + ": read error: " + std::strerror(errno);
        return kError;
      }
      return kEnd;
    }
    // Set before parsing, since the messages of parse_header and check_months take the line number
    // from it.
    post.header_line = line_;
    if (!parse_header(post, error)) return kError;
    // A last header without a repost line has an empty one.
    read_line(reposts_);
    if (in_.bad()) {
      error = path_ + ": read error: " + std::strerror(errno);
      return kError;
    }
    // Tested only after both lines are consumed, so that the next read starts at a header again. A
    // skipped post still needs a well-formed header, but its reposts are not looked at.
    if (post.time_text < kCutoffTime) continue;
    post.time = parse_time(post.time_text);
    if (!parse_reposts(post, error)) return kError;
    if (!check_months(post, error)) return kError;
    return kPost;
  }
}

// An index is used both as a network node and as a slot of the user table, so the smaller size
// decides.
int adoption_index_limit() { return std::min(network.node_count, kUserTableSize); }

bool validate_adoption_log(std::string& error) {
  PostReader reader(adoption_index_limit());
  if (!reader.open(adoption_file, error)) return false;
  Post post;
  while (true) {
    PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return false;
    if (status == PostReader::kEnd) return true;
  }
}

RunStatus prob(std::string& error) {
  PostReader reader(adoption_index_limit());
  if (!reader.open(adoption_file, error)) return RunStatus::kBadInput;
  Post post;
  while (true) {
    PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return RunStatus::kBadInput;
    if (status == PostReader::kEnd) break;
    // A false return means that writing failed, hence kBadOutput. Posts handled before a later
    // error keep their output.
    if (!stat_one(post.field3, post.word, post.field4, post.reposts, post.time, error)) {
      return RunStatus::kBadOutput;
    }
  }
  std::printf("prob done\n");
  return RunStatus::kOk;
}
