#include "input/user.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "input/int_scanner.h"
#include "util/checksum.h"
#include "util/input_file.h"
#include "util/errors.h"
#include "util/parallel.h"

void user::setVerified(std::string_view text) {
  if (text.empty()) return;
  if (text[0] == 'T') verified_ = 1;
  if (text[0] == 'F') verified_ = 0;
}

void user::setGender(std::string_view text) {
  if (text.empty()) return;
  if (text[0] == 'm') gender_ = 0;
  if (text[0] == 'f') gender_ = 1;
}

namespace {

std::string cannot_open(const std::string& path, int err) {
  return CannotOpen(path, err);
}

std::string cannot_read(const std::string& path, int err) {
  return path + ": cannot read: " + std::strerror(err);
}

}  // namespace

std::string unmatched_profiles_warning(long count) {
  return std::to_string(count) +
         " profile records name an external id that is not in the user map; they were skipped";
}

std::string unread_counts_warning(const std::string& path, long line, const std::string& field,
                                  const std::string& text, long lines) {
  return AtLine(path, line) + field + " '" + QuotedWord(text) +
         "' is not a number from 0 to 2147483647, read as -1 (Error when formating string to "
         "integer!); " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
         " of this file read as -1";
}

std::string profile_field(const std::string& line) {
  if (!line.empty() && line.back() == '\n') return line.substr(0, line.size() - 1);
  return line;
}

namespace {

// Stable, so of an id given twice the later index comes last and wins. A
// radix sort: three passes over 1.8 million ids beat a comparison sort
// several times over.
void sort_by_id(std::vector<std::pair<int, int>>& entries) {
  std::vector<std::pair<int, int>> other(entries.size());
  for (int shift = 0; shift < 32; shift += 11) {
    const auto digit = [shift](int id) {
      return ((static_cast<uint32_t>(id) ^ 0x80000000u) >> shift) & 2047u;
    };
    std::vector<size_t> start(2049, 0);
    for (const auto& e : entries) ++start[digit(e.first) + 1];
    for (size_t d = 0; d < 2048; ++d) start[d + 1] += start[d];
    for (const auto& e : entries) other[start[digit(e.first)]++] = e;
    entries.swap(other);
  }
}

}  // namespace

bool load_user_map(const std::string& usermapfile, std::map<int, int>& usermap, std::string& error,
                   std::string* warning, InputChecksums* checksums) {
  std::printf("load user map 1\n");
  bool pipe = false;
  const int fd = OpenInputFile(usermapfile, error, &pipe);
  if (fd < 0) return false;
  std::FILE* file = fdopen(fd, "r");
  if (!file) {
    error = cannot_open(usermapfile, errno);
    close(fd);
    return false;
  }
  const UniqueFile closer(file);

  // Ids are gathered first and entered in ascending order: the tree is then
  // built with end hints and laid out in key order, several times faster
  // than random inserts for millions of ids.
  std::vector<std::pair<int, int>> entries;
  IntScanner in(file);
  Checksum sum;
  if (checksums) in.sum_into(&sum);
  int k = 0;
  while (true) {
    int id = 0;
    IntScanner::Result r = in.next(id);
    if (r == IntScanner::kEnd) break;
    if (r == IntScanner::kNotNumber) {
      // Reading stops at the first non-number; a map cut short leaves most
      // profiles unmatched, so say so.
      if (warning) {
        *warning = AtLine(usermapfile, in.line()) + "user map reading stopped at '" +
                   EscapedText(in.not_number()) + "' (not a number); " + std::to_string(k) +
                   " ids read";
      }
      break;
    }
    if (r == IntScanner::kOutOfRange) {
      error = AtLine(usermapfile, in.line()) + "external id out of the int range";
      return false;
    }
    if (r == IntScanner::kReadError) {
      error = cannot_read(usermapfile, in.read_errno());
      return false;
    }
    if (k == kUserTableSize) {
      error = AtLine(usermapfile, in.line()) + "more than " + std::to_string(kUserTableSize) +
              " user-map entries";
      return false;
    }
    entries.push_back({id, k});
    ++k;
    if (k % 1000000 == 0) std::printf("%d\n", k);
  }
  if (pipe && in.bytes_read() == 0) {
    error = EmptyPipeMessage(usermapfile);
    return false;
  }
  if (checksums) (*checksums)[usermapfile] = sum.value();
  sort_by_id(entries);
  for (const auto& entry : entries) {
    usermap.insert_or_assign(usermap.end(), entry.first, entry.second);
  }
  std::printf("load user map done\n");
  return true;
}

namespace {

// ---------------------------------------------------------------------------
// Profiles.
//
// A profile file is records of 15 lines: external id, bi-follower count,
// city, verified, follower count, location, province, followee count, name,
// gender, creation time, verified type, post count, description and a
// separator, which may be missing after the last record. A record whose
// first line starts with '#' is skipped whole.
//
// The files are streamed, but the output is as it was when each file was
// first read whole into memory and only then parsed: every file is read
// before any record is stored or any conversion complaint printed, and a
// file that cannot be read stores nothing of any file. A file's records are
// therefore kept in a compact form until all files have been read.

// The complaint Util::String2Int prints.
const char kConversionError[] = "Error when formating string to integer!";

// Util::String2Int on a line, its complaint counted instead of printed (so
// not ParseUnsignedDecimal either):
// unsigned decimal, one trailing non-digit accepted, -1 on anything else or
// on a value above INT_MAX.
int to_int(const char* p, size_t n, long& complaints) {
  long long value = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > INT_MAX) {
        ++complaints;
        return -1;
      }
    } else {
      if (i + 1 == n) break;
      ++complaints;
      return -1;
    }
  }
  return static_cast<int>(value);
}

// The lines of a file, without their line breaks, read in blocks of
// read_bytes. A line of up to kProfileLineLimit characters always comes back
// whole; a longer one is reported as such.
// Profile lines are short: a few words are looked at in place before
// memchr is called for the rest.
inline const char* find_newline(const char* p, const char* end) {
  for (int word = 0; word < 4 && end - p >= 8; ++word, p += 8) {
    const uint64_t x = digits::load8(p) ^ 0x0A0A0A0A0A0A0A0Aull;
    // The lowest byte that is zero is found exactly; bytes above it may not be.
    const uint64_t zero = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
    if (zero != 0) return p + (__builtin_ctzll(zero) >> 3);
  }
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
}

class LineReader {
 public:
  enum Status { kLine, kEnd, kTooLong, kReadError };

  LineReader(int fd, size_t read_bytes, bool summing)
      : fd_(fd),
        read_bytes_(std::max<size_t>(read_bytes, 1)),
        buf_(kProfileLineLimit + 1 + read_bytes_),
        summing_(summing) {}

  Status next(const char*& line, size_t& length) {
    while (true) {
      char* const base = buf_.data();
      const char* const nl = find_newline(base + scanned_, base + len_);
      if (nl != nullptr) {
        const size_t at = static_cast<size_t>(nl - base);
        line = base + pos_;
        length = at - pos_;
        pos_ = scanned_ = at + 1;
        return length > kProfileLineLimit ? kTooLong : kLine;
      }
      scanned_ = len_;
      if (len_ - pos_ > kProfileLineLimit) return kTooLong;
      if (eof_) {
        if (pos_ == len_) return kEnd;
        line = base + pos_;
        length = len_ - pos_;
        pos_ = scanned_ = len_;
        return kLine;
      }
      if (!fill()) return kReadError;
    }
  }

  // Reads what is left, only to learn whether that fails.
  Status drain() {
    while (!eof_) {
      pos_ = scanned_ = len_ = 0;
      if (!fill()) return kReadError;
    }
    return kEnd;
  }

  int error() const { return error_; }
  // The checksum of what was read, when input checksums are wanted.
  uint64_t checksum() const { return sum_.value(); }
  size_t bytes_read() const { return total_; }

 private:
  // The unfinished line moves to the front (it is at most kProfileLineLimit
  // long), and a block is read after it.
  bool fill() {
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
      len_ -= pos_;
      scanned_ -= pos_;
      pos_ = 0;
    }
    ssize_t k;
    do {
      k = read(fd_, buf_.data() + len_, std::min(read_bytes_, buf_.size() - len_));
    } while (k < 0 && errno == EINTR);
    if (k < 0) {
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    if (k == 0) eof_ = true;
    if (summing_) sum_.add(buf_.data() + len_, static_cast<size_t>(k));
    total_ += static_cast<size_t>(k);
    len_ += static_cast<size_t>(k);
    return true;
  }

  int fd_;
  size_t read_bytes_;
  std::vector<char> buf_;
  size_t pos_ = 0;      // start of the next line
  size_t scanned_ = 0;  // no line break in [pos_, scanned_)
  size_t len_ = 0;
  bool eof_ = false;
  const bool summing_;
  Checksum sum_;
  size_t total_ = 0;
  int error_ = 0;
};

// A record as it will be stored; slot is its external id until the ids are
// looked up, then its index in users (-1: not in the map).
struct Staged {
  int slot;
  user record;
};

// One file, read and parsed, not yet applied.
struct ProfileFile {
  std::vector<Staged> records;
  long complaints = 0;
  int maxima[4] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};  // bi, followers, followees, posts
  // The first line of a stored record that was read as -1 (0: none), which
  // line of its record it was, and its text.
  long first_complaint_line = 0;
  long first_complaint_place = 0;
  std::string first_complaint_text;
  // The file's own error. A long line comes before any record is parsed;
  // the end inside a record comes after all records before it.
  std::string error;
  bool long_line = false;
};

// Prints the two "reading from" lines about it, reads the file and parses
// its records. False when it cannot be opened or read.
bool read_profiles(const std::string& path, const ProfileReadOptions& options, ProfileFile& out,
                   std::string& error) {
  std::printf("reading from %s begine\n", path.c_str());
  bool pipe = false;
  const int fd = OpenInputFile(path, error, &pipe);
  if (fd < 0) return false;
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } closer{fd};

  LineReader in(fd, options.read_bytes, options.checksums != nullptr);
  long lines = 0;
  bool comment = false;
  long complaints = 0;  // of the record being read
  // Where the record being read first complained, while the file has no
  // first complaint yet; its text is kept in a buffer that is reused.
  long complaint_line = 0;
  long complaint_place = 0;
  std::string complaint_text;
  Staged rec{0, user()};
  while (true) {
    const char* p = nullptr;
    size_t len = 0;
    const LineReader::Status status = in.next(p, len);
    if (status == LineReader::kEnd) break;
    if (status == LineReader::kReadError) {
      error = cannot_read(path, in.error());
      return false;
    }
    if (status == LineReader::kTooLong) {
      out = ProfileFile();
      out.long_line = true;
      out.error = AtLine(path, lines + 1) + "line longer than " +
                  std::to_string(kProfileLineLimit) + " characters";
      if (in.drain() == LineReader::kReadError) {
        error = cannot_read(path, in.error());
        return false;
      }
      break;
    }
    const long place = lines % 15;
    ++lines;
    if (place == 0) {
      comment = len > 0 && p[0] == '#';
      complaints = 0;
      complaint_line = 0;
      rec = Staged{0, user()};
    }
    if (comment) continue;
    const long complaints_before = complaints;
    switch (place) {
      case 0:
        rec.slot = to_int(p, len, complaints);
        break;
      case 1:
        rec.record.setBiFollowerCount(to_int(p, len, complaints));
        break;
      case 2:  // city
      case 6:  // province
        to_int(p, len, complaints);
        break;
      case 3:
        rec.record.setVerified(std::string_view(p, len));
        break;
      case 4:
        rec.record.setFollowerCount(to_int(p, len, complaints));
        break;
      case 7:
        rec.record.setFolloweeCount(to_int(p, len, complaints));
        break;
      case 9:
        rec.record.setGender(std::string_view(p, len));
        break;
      case 12:
        rec.record.setTweetCount(to_int(p, len, complaints));
        break;
      case 13: {
        // Lines 1 to 14 are there: the record counts.
        const int counts[4] = {rec.record.getBiFollowerCount(), rec.record.getFollowerCount(),
                               rec.record.getFolloweeCount(), rec.record.getTweetCount()};
        for (int i = 0; i < 4; ++i) out.maxima[i] = std::max(out.maxima[i], counts[i]);
        if (complaint_line > 0 && out.first_complaint_line == 0) {
          out.first_complaint_line = complaint_line;
          out.first_complaint_place = complaint_place;
          out.first_complaint_text = complaint_text;
        }
        out.complaints += complaints;
        out.records.push_back(rec);
        break;
      }
      default:  // texts, and the separator
        break;
    }
    // Complaints are printed without a line number: the warning says where
    // the first one came from, once a file.
    if (complaints != complaints_before && complaint_line == 0 &&
        out.first_complaint_line == 0) {
      complaint_line = lines;
      complaint_place = place;
      complaint_text.assign(p, std::min<size_t>(len, 41));  // enough for QuotedWord's cut
    }
  }
  const long partial = lines % 15;
  if (!out.long_line && partial > 0 && partial < 14) {
    out.error = AtLine(path, lines - partial + 1) +
                "the file ends inside the record that starts here (" + std::to_string(partial) +
                " of 14 lines)";
  }
  if (pipe && in.bytes_read() == 0) {
    error = EmptyPipeMessage(path);
    return false;
  }
  if (options.checksums) (*options.checksums)[path] = in.checksum();
  std::printf("reading from %s done!\n", path.c_str());
  return true;
}

// The name of line `place` of a record, for lines that hold counts.
const char* count_field(long place) {
  switch (place) {
    case 0:
      return "external id";
    case 1:
      return "bi-follower count";
    case 2:
      return "city";
    case 4:
      return "follower count";
    case 6:
      return "province";
    case 7:
      return "followee count";
    default:
      return "post count";
  }
}

// Stores a file's records as the old parse did: complaints, maxima, the
// records in file order (a later one of the same user wins), the unmatched.
void apply(ProfileFile& file, const std::vector<std::pair<int, int>>& index, int threads,
           std::vector<user>& users, ProfileMaxima& maxima, long* unmatched) {
  std::vector<Staged>& records = file.records;
  parallel::for_ranges(threads, 0, records.size(), 1 << 14, [&](size_t lo, size_t hi) {
    for (size_t i = lo; i < hi; ++i) {
      const int id = records[i].slot;
      const auto found = std::lower_bound(
          index.begin(), index.end(), id,
          [](const std::pair<int, int>& e, int key) { return e.first < key; });
      records[i].slot = found != index.end() && found->first == id ? found->second : -1;
    }
  });
  for (long i = 0; i < file.complaints; ++i) std::printf("%s\n", kConversionError);
  maxima.bi_followers_count = std::max(maxima.bi_followers_count, file.maxima[0]);
  maxima.followers_count = std::max(maxima.followers_count, file.maxima[1]);
  maxima.followee_count = std::max(maxima.followee_count, file.maxima[2]);
  maxima.tweet_count = std::max(maxima.tweet_count, file.maxima[3]);
  for (const Staged& s : records) {
    // An id outside the map has no record of its own: store nothing rather
    // than overwrite another user's.
    if (s.slot >= 0) {
      assert(static_cast<size_t>(s.slot) < users.size());
      users[static_cast<size_t>(s.slot)] = s.record;
    } else if (unmatched) {
      ++*unmatched;
    }
  }
  std::vector<Staged>().swap(records);
}

}  // namespace

bool load_user_profile(const std::vector<std::string>& paths, const std::map<int, int>& usermap,
                       std::vector<user>& users, ProfileMaxima& maxima, std::string& error,
                       long* unmatched) {
  return load_user_profile(paths, usermap, users, maxima, error, unmatched,
                           ProfileReadOptions());
}

bool load_user_profile(const std::vector<std::string>& paths, const std::map<int, int>& usermap,
                       std::vector<user>& users, ProfileMaxima& maxima, std::string& error,
                       long* unmatched, const ProfileReadOptions& options) {
  std::printf("load user profile\n");
  std::vector<ProfileFile> files(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!read_profiles(paths[i], options, files[i], error)) return false;
  }
  // The map as one sorted array: millions of lookups stay within a compact
  // block instead of chasing tree nodes.
  const std::vector<std::pair<int, int>> index(usermap.begin(), usermap.end());
  for (ProfileFile& file : files) {
    if (file.long_line) {
      error = file.error;
      return false;
    }
    apply(file, index, options.threads, users, maxima, unmatched);
    if (!file.error.empty()) {
      error = file.error;
      return false;
    }
  }
  if (options.warnings) {
    for (size_t i = 0; i < files.size(); ++i) {
      const ProfileFile& file = files[i];
      if (file.complaints == 0) continue;
      options.warnings->push_back(unread_counts_warning(paths[i], file.first_complaint_line,
                                                        count_field(file.first_complaint_place),
                                                        file.first_complaint_text,
                                                        file.complaints));
    }
  }
  return true;
}
