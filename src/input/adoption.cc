/*
 * Reads an adoption log from disk one post at a time, where a post is a header line followed by a
 * line of user and time pairs. A caller opens the log, asks for the next post until it gets the
 * end or an error, and may rewind for another pass. Two line buffers, a line counter and a saved
 * read error are shared by the methods, so messages can name the path and line. Bad headers,
 * indexes and months end the reading with an error, while odd repost words are tallied per pass
 * and turned into warnings afterwards.
 */
#include "input/adoption.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/network.h"
#include "input/user.h"
#include "util/errors.h"

// Compared with header times as text, not as a parsed time. Month and day 00 sort below every real
// date, so "2011-12-31-23:59:59" falls before it and "2012-01-01-00:00:00" does not.
const char* const kCutoffTime = "2012-00-00-00:00:00";

namespace {

// The cast matters because isspace is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// An empty line counts as blank too.
bool is_blank_line(const std::string& line) {
  return std::all_of(line.begin(), line.end(), is_blank);
}

const char* const kNotRegular =
    ": cannot be read twice (it is not a regular file); give the adoption log as a file";

// The next whitespace-separated word of text from pos; false when none is left.
bool next_word(const std::string& text, size_t& pos, size_t& begin, size_t& end) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  // begin and end are left unset here, so callers must not read them after a false result.
  if (pos >= text.size()) return false;
  begin = pos;
  while (pos < text.size() && !is_blank(text[pos])) ++pos;
  end = pos;
  return true;
}

// A whole word that is a decimal int (optional sign). Not
// ParseUnsignedDecimal, which takes no sign.
bool word_to_int(const std::string& text, size_t begin, size_t end, int& value) {
  size_t p = begin;
  bool negative = false;
  if (p < end && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  // Rejects a sign standing alone.
  if (p >= end) return false;
  long long v = 0;
  for (; p < end; ++p) {
    if (text[p] < '0' || text[p] > '9') return false;
    v = v * 10 + (text[p] - '0');
    // Checked at each digit so that a long word cannot overflow v. The bound is one above INT_MAX
    // so that "-2147483648" gets through; "2147483648" without the sign is refused by the range
    // test after the loop.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

// The buffer comes from getline, which allocates with malloc, hence free and not delete.
PostReader::~PostReader() {
  if (file_) std::fclose(file_);
  std::free(buffer_);
}

// May be called again on the same reader: the earlier file is closed first. After a failure file_
// stays null, and next and rewind must not be called then.
bool PostReader::open(const std::string& path, std::string& error) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  path_ = path;
  line_ = 0;
  read_errno_ = 0;
  start_pass();
  // The wish for a checksum is read here, so it has to be set before opening to have an effect.
  summing_ = checksum_wanted_;
  sum_ = Checksum();
  // Non-blocking, so that a pipe nobody writes to is refused instead of
  // waiting forever for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = CannotOpen(path, errno);
    return false;
  }
  struct stat st;
  std::string refusal;
  // Asks about the open descriptor rather than the path, so the file checked is the very one that
  // is read.
  if (fstat(fd, &st) != 0) {
    refusal = ": cannot read: " + std::string(std::strerror(errno));
  } else if (S_ISDIR(st.st_mode)) {
    // A directory opens for reading without an error, so its message has to be made by hand.
    refusal = ": cannot read: " + std::string(std::strerror(EISDIR));
  } else if (!S_ISREG(st.st_mode)) {
    refusal = kNotRegular;
  }
  if (!refusal.empty()) {
    ::close(fd);
    error = path + refusal;
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  // Non-blocking mode was wanted for the open alone and is taken off again before the stream
  // reads.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file_ = fdopen(fd, "r");
  if (!file_) {
    // The message is built before the close, which could change errno.
    error = CannotOpen(path, errno);
    ::close(fd);
    return false;
  }
  return true;
}

bool PostReader::rewind(std::string& error) {
  if (std::fseek(file_, 0, SEEK_SET) != 0) {
    error = path_ + (errno == ESPIPE ? std::string(kNotRegular)
                                     : ": cannot read: " + std::string(std::strerror(errno)));
    return false;
  }
  std::clearerr(file_);
  // A checksum covers the first pass alone; sum_ keeps its value while the log is read again.
  summing_ = false;
  line_ = 0;
  read_errno_ = 0;
  start_pass();
  return true;
}

// Both open and rewind come through here, so a second pass does not count the same posts and odd
// lines twice.
void PostReader::start_pass() {
  posts_ = 0;
  skipped_ = 0;
  stopped_ = LineTally();
  unpaired_ = LineTally();
}

// Describes the current pass as far as it has got, so it is complete only once next has returned
// kEnd. Each kind of odd line gives one message, with the first case and the total.
std::vector<std::string> PostReader::warnings() const {
  std::vector<std::string> said;
  if (stopped_.lines > 0) {
    said.push_back(AtLine(path_, stopped_.first_line) + "repost line stopped at '" +
                   QuotedWord(stopped_.first_word) +
                   "' (not a number), the rest of the line skipped; " +
                   std::to_string(stopped_.lines) +
                   (stopped_.lines == 1 ? " repost line" : " repost lines") +
                   " of the log stopped early");
  }
  if (unpaired_.lines > 0) {
    said.push_back(AtLine(path_, unpaired_.first_line) + "repost line ends at user '" +
                   QuotedWord(unpaired_.first_word) +
                   "' without a time, and that user is skipped; " +
                   std::to_string(unpaired_.lines) +
                   (unpaired_.lines == 1 ? " repost line of the log ends so"
                                         : " repost lines of the log end so"));
  }
  if (posts_ == 0) {
    const std::string what =
        skipped_ == 0 ? std::string("the log holds no post")
                      : "no post is from 2012 on (" + std::to_string(skipped_) +
                            " skipped, dated before " + kCutoffTime + ")";
    said.push_back(path_ + ": " + what + "; nothing is analysed and no result file is written");
  }
  return said;
}

bool PostReader::read_line(std::string& line) {
  const ssize_t n = ::getline(&buffer_, &capacity_, file_);
  if (n < 0) {
    // getline returns a negative value for both end of file and failure. A nonzero read_errno_ is
    // what tells callers the two apart, so EIO stands in when errno is 0.
    if (!std::feof(file_)) read_errno_ = errno != 0 ? errno : EIO;
    line.clear();
    return false;
  }
  ++line_;
  // Summed before the line break is dropped, so the checksum sees the bytes as they are in the
  // file.
  if (summing_) sum_.add(buffer_, static_cast<size_t>(n));
  size_t length = static_cast<size_t>(n);
  if (length > 0 && buffer_[length - 1] == '\n') --length;
  line.assign(buffer_, length);
  return true;
}

std::string PostReader::read_error() const {
  return path_ + ": cannot read: " + std::strerror(read_errno_);
}

// Consumes what it reads: when a line with text turns up, that line is gone. The caller then goes
// on to parse the blank header, which fails with 0 fields at the line kept in header_line.
bool PostReader::only_blank_lines_follow(std::string& error, bool& failed) {
  std::string line;
  while (read_line(line)) {
    if (!is_blank_line(line)) return false;
  }
  if (read_errno_ != 0) {
    error = read_error();
    failed = true;
    return false;
  }
  return true;
}

// Words after the fourth are ignored.
bool PostReader::parse_header(Post& post, std::string& error) {
  size_t pos = 0;
  size_t b[4];
  size_t e[4];
  int fields = 0;
  while (fields < 4 && next_word(header_, pos, b[fields], e[fields])) ++fields;
  if (fields < 4) {
    error = AtLine(path_, post.header_line) + "post header has " + std::to_string(fields) +
            " fields, expected 4 (id, time, two integers)";
    return false;
  }
  post.word.assign(header_, b[0], e[0] - b[0]);
  post.time_text.assign(header_, b[1], e[1] - b[1]);
  if (!word_to_int(header_, b[2], e[2], post.field3)) {
    error = AtLine(path_, post.header_line) + "post header field 3 \"" +
            EscapedText(header_.substr(b[2], e[2] - b[2])) + "\" is not a decimal integer";
    return false;
  }
  if (!word_to_int(header_, b[3], e[3], post.field4)) {
    error = AtLine(path_, post.header_line) + "post header field 4 \"" +
            EscapedText(header_.substr(b[3], e[3] - b[3])) + "\" is not a decimal integer";
    return false;
  }
  return true;
}

// With "5 T1 x T2 7 T3" user 5 is stored, reading stops at x, and user 7 is never reached. A
// number too large for an int stops the line in the same way, whereas one that fits but lies
// outside the index limit is an error.
bool PostReader::parse_reposts(Post& post, std::string& error) {
  post.reposts.clear();
  size_t pos = 0;
  size_t ib, ie, tb, te;
  while (next_word(reposts_, pos, ib, ie)) {
    int index = 0;
    // The first pair that does not start with a number ends the line.
    if (!word_to_int(reposts_, ib, ie, index)) {
      stopped_.count(line_, reposts_, ib, ie);
      break;
    }
    if (!next_word(reposts_, pos, tb, te)) {
      unpaired_.count(line_, reposts_, ib, ie);
      break;
    }
    if (index < 0 || index >= index_limit_) {
      error = AtLine(path_, line_) + "user index " + std::to_string(index) + " outside 0.." +
              std::to_string(index_limit_ - 1);
      return false;
    }
    post.reposts.emplace(index, parse_time(reposts_.substr(tb, te - tb)));
  }
  return true;
}

bool PostReader::check_months(const Post& post, std::string& error) const {
  bool any_adopter = false;
  for (const auto& entry : post.reposts) {
    // A repost earlier than the post is not an adoption, so its month is not checked.
    if (entry.second < post.time) continue;
    any_adopter = true;
    if (!month_in_range(entry.second.month)) {
      error = AtLine(path_, line_) + "repost time of user " + std::to_string(entry.first) +
              " has month " + std::to_string(entry.second.month) + ", outside 0..12";
      return false;
    }
  }
  // The post time enters a delay only when someone adopted.
  if (any_adopter && !month_in_range(post.time.month)) {
    error = AtLine(path_, post.header_line) + "post time \"" + post.time_text + "\" has month " +
            std::to_string(post.time.month) + ", outside 0..12";
    return false;
  }
  return true;
}

// Loops past posts before the cutoff until one can be returned. On kEnd or kError the post may be
// partly overwritten and should not be used.
PostReader::Status PostReader::next(Post& post, std::string& error) {
  while (true) {
    if (!read_line(header_)) {
      if (read_errno_ != 0) {
        error = read_error();
        return kError;
      }
      return kEnd;
    }
    post.header_line = line_;
    // Blank lines at the very end (an editor's trailing line break) end the
    // log; a blank header before further posts stays an error.
    if (is_blank_line(header_)) {
      bool failed = false;
      if (only_blank_lines_follow(error, failed)) return kEnd;
      if (failed) return kError;
    }
    if (!parse_header(post, error)) return kError;
    // A last header without a repost line has an empty one.
    read_line(reposts_);
    // The result of read_line is not enough here, since false may simply mean the log ended after
    // the header.
    if (read_errno_ != 0) {
      error = read_error();
      return kError;
    }
    // Tested after the repost line has been read, so that the next turn starts at a header again.
    // A skipped post has had its header checked, but not its reposts.
    if (post.time_text < kCutoffTime) {
      ++skipped_;
      continue;
    }
    post.time = parse_time(post.time_text);
    if (!parse_reposts(post, error)) return kError;
    if (!check_months(post, error)) return kError;
    ++posts_;
    return kPost;
  }
}

// The smaller of the two sizes, so an index below it fits both the network's nodes and the user
// table.
int adoption_index_limit(const NetworkData& network) { return std::min(network.node_count, kUserTableSize); }
