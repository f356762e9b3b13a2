#include "input/network.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "input/int_scanner.h"
#include "util/checksum.h"
#include "util/input_file.h"
#include "util/errors.h"
#include "util/parallel.h"

// The file is read whole, cut into pieces at blanks and its numbers are
// scanned piece by piece in parallel. Only the walk over the records' heads
// (node id, pair count) is serial. Everything is checked, and every message
// worded, as a reader taking one number after the other with IntScanner
// would: the failure it would meet first is the one reported, with the line
// it would name and the progress lines it would have printed by then.

namespace {

std::string record_name(int64_t i, int n) {
  return "record " + std::to_string(i) + " of " + std::to_string(n) + ": ";
}

// ---------------------------------------------------------------------------
// Characters as IntScanner sees them.

enum : unsigned char { kOther, kBlank, kDigit, kSign };

struct CharClasses {
  unsigned char of[256] = {};
  constexpr CharClasses() {
    for (int c = '0'; c <= '9'; ++c) of[c] = kDigit;
    of[static_cast<unsigned char>('+')] = kSign;
    of[static_cast<unsigned char>('-')] = kSign;
    for (char c : {' ', '\n', '\t', '\r', '\v', '\f'}) of[static_cast<unsigned char>(c)] = kBlank;
  }
};
constexpr CharClasses kClasses;

inline unsigned char char_class(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

using digits::load8;

// Both assume a well-formed number follows (blanks, an optional sign,
// digits), which the first scan has established.
inline void skip_number(const char*& p) {
  while (char_class(*p) == kBlank) ++p;
  if (char_class(*p) == kSign) ++p;
  int len;
  while ((len = digits::run(load8(p))) == 8) p += 8;
  p += len;
}

// The network's own digit loops (here and in the checking pass) read eight
// digits at a time from a text already checked, with a sign; a byte-wise
// ParseUnsignedDecimal would cost the load its speed.
inline int parse_number(const char*& p) {
  while (char_class(*p) == kBlank) ++p;
  bool negative = false;
  if (char_class(*p) == kSign) negative = *p++ == '-';
  const uint64_t x = load8(p);
  const int len = digits::run(x);
  int64_t m;
  if (len < 8) {
    m = digits::value(x, len);
    p += len;
  } else {
    m = 0;
    while (char_class(*p) == kDigit) m = m * 10 + (*p++ - '0');
  }
  return static_cast<int>(negative ? -m : m);
}

// ---------------------------------------------------------------------------
// The file's bytes.

// Anonymous memory that can grow while a stream is read and give pages back
// once they have been parsed.
class Pages {
 public:
  Pages() = default;
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  ~Pages() {
    if (data_ != nullptr) munmap(data_, capacity_);
  }

  char* data() const { return data_; }
  size_t capacity() const { return capacity_; }

  // At least n bytes, the contents kept.
  void reserve(size_t n) {
    if (n <= capacity_) return;
    const size_t page = page_size();
    const size_t want = (n + page - 1) / page * page;
    void* p = data_ == nullptr
                  ? mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                  : mremap(data_, capacity_, want, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = want;
  }

  // Gives back the pages that lie wholly inside [from, to).
  void release(size_t from, size_t to) {
    const size_t page = page_size();
    const size_t lo = (from + page - 1) / page * page;
    const size_t hi = to / page * page;
    if (lo < hi) madvise(data_ + lo, hi - lo, MADV_DONTNEED);
  }

 private:
  static size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
  }

  char* data_ = nullptr;
  size_t capacity_ = 0;
};

struct Content {
  Pages pages;
  size_t size = 0;
  // A read failed: size then ends where the block of the failed read began,
  // as nothing of that block would have been parsed.
  bool failed = false;
  int error = 0;
};

// Reads len bytes of the file at pos (pread when positional, else read from
// the current position, which is pos); fewer at the end of the file or when
// a read fails, which sets err.
size_t read_range(int fd, int64_t fail_at, char* buf, size_t len, int64_t pos, bool positional,
                  int& err) {
  size_t got = 0;
  while (got < len) {
    const int64_t at = pos + static_cast<int64_t>(got);
    size_t want = std::min<size_t>(len - got, size_t{1} << 30);
    if (fail_at >= 0) {
      if (at >= fail_at) {
        err = EIO;
        return got;
      }
      want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), fail_at - at));
    }
    const ssize_t k = positional ? pread(fd, buf + got, want, at) : read(fd, buf + got, want);
    if (k < 0) {
      if (errno == EINTR) continue;
      err = errno != 0 ? errno : EIO;
      return got;
    }
    if (k == 0) return got;
    got += static_cast<size_t>(k);
  }
  return got;
}

void read_content(int fd, int64_t fail_at, int threads, Content& c) {
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bool more = true;
  if (regular && st.st_size > 0) {
    // A regular file is read in parallel pieces; one that comes back short
    // ends the content there, as a serial read would have stopped there.
    const size_t size = static_cast<size_t>(st.st_size);
    c.pages.reserve(size + 1);
    const size_t piece = size_t{8} << 20;
    const size_t pieces = (size + piece - 1) / piece;
    std::vector<size_t> got(pieces, 0);
    std::vector<int> errs(pieces, 0);
    parallel::for_each_index(threads, 0, pieces, [&](size_t i) {
      const size_t lo = i * piece;
      const size_t len = std::min(piece, size - lo);
      got[i] = read_range(fd, fail_at, c.pages.data() + lo, len, static_cast<int64_t>(lo), true,
                          errs[i]);
    });
    for (size_t i = 0; i < pieces && more; ++i) {
      c.size += got[i];
      if (got[i] < std::min(piece, size - i * piece)) {
        more = false;
        if (errs[i] != 0) {
          c.failed = true;
          c.error = errs[i];
        }
      }
    }
  }
  // A stream, or what a regular file gained since fstat.
  while (more) {
    if (c.pages.capacity() == c.size) {
      c.pages.reserve(std::max(c.pages.capacity() * 2, size_t{1} << 20));
    }
    const size_t room = c.pages.capacity() - c.size;
    int err = 0;
    const size_t k = read_range(fd, fail_at, c.pages.data() + c.size, room,
                                static_cast<int64_t>(c.size), regular, err);
    c.size += k;
    if (err != 0) {
      c.failed = true;
      c.error = err;
    }
    more = err == 0 && k == room;
  }
  if (c.failed) c.size = c.size / IntScanner::kDefaultChunk * IntScanner::kDefaultChunk;
}

// ---------------------------------------------------------------------------
// The scan: numbers per piece.

// What reading the next number gives once the numbers are used up.
enum class Got : unsigned char { kEnd, kNotNumber, kOutOfRange, kReadError };

// Every kSampleStride-th number of a piece has its position noted, so that
// any number can be found again with a short skip.
constexpr int64_t kSampleStride = 64;
// Zero bytes after the content: the scans load eight bytes at a time from
// anywhere inside it, and a zero ends any number.
constexpr size_t kPadding = 16;
// A number's byte in Chunk::small: itself when it is 0..254, else this.
constexpr uint8_t kLarge = 255;

struct Chunk {
  size_t begin = 0;
  size_t end = 0;
  int64_t first = 0;  // index of its first number in the file
  int64_t count = 0;  // numbers before `stop`
  // Per number: the small values themselves, which is all the serial walk
  // over the pair counts reads; far less memory to go through than the text.
  std::vector<uint8_t> small;
  std::vector<size_t> samples;
  int low = INT_MAX;
  int high = INT_MIN;
  // kNotNumber or kOutOfRange: a word that is not a number ends the piece.
  Got stop = Got::kEnd;
  size_t stop_at = 0;             // where that word begins
  bool stop_reaches_end = false;  // reading that word looked at the end of the piece
  bool last_reaches_end = false;  // the last number's digits run to the end of the piece
};

void scan_chunk(const char* text, Chunk& ch) {
  const char* const base = text + ch.begin;
  const char* const end = text + ch.end;
  const char* p = base;
  const char* after_last = nullptr;
  const uint64_t limit = static_cast<uint64_t>(INT_MAX) + 1;
  int64_t count = 0;
  int low = INT_MAX;
  int high = INT_MIN;
  ch.small.reserve((ch.end - ch.begin) / 2 + 1);
  while (true) {
    while (p < end && char_class(*p) == kBlank) ++p;
    if (p == end) break;
    const char* const start = p;
    bool negative = false;
    if (char_class(*p) == kSign) negative = *p++ == '-';
    // text[end] is a blank (the next piece's) or the padding: never a digit.
    const uint64_t x = load8(p);
    const int len = digits::run(x);
    if (len == 0) {
      // IntScanner reads such a word up to a blank, 40 characters at most.
      const char* q = start + 1;
      const char* const q_end = std::min(end, start + 40);
      while (q < q_end && char_class(*q) != kBlank) ++q;
      ch.stop = Got::kNotNumber;
      ch.stop_at = static_cast<size_t>(start - text);
      ch.stop_reaches_end = q == end;
      break;
    }
    int64_t v;
    if (len < 8) {
      v = digits::value(x, len);
      p += len;
    } else {
      uint64_t m = 0;
      bool overflow = false;
      do {
        m = m * 10 + static_cast<uint64_t>(*p++ - '0');
        if (m > limit) {
          overflow = true;
          m = limit;
        }
      } while (char_class(*p) == kDigit);
      if (overflow || (!negative && m == limit)) {
        ch.stop = Got::kOutOfRange;
        ch.stop_at = static_cast<size_t>(start - text);
        ch.stop_reaches_end = p == end;
        break;
      }
      v = static_cast<int64_t>(m);
    }
    if (negative) v = -v;
    if (count % kSampleStride == 0) ch.samples.push_back(static_cast<size_t>(start - base));
    ch.small.push_back(v >= 0 && v < kLarge ? static_cast<uint8_t>(v) : kLarge);
    ++count;
    low = std::min(low, static_cast<int>(v));
    high = std::max(high, static_cast<int>(v));
    after_last = p;
  }
  ch.count = count;
  ch.low = low;
  ch.high = high;
  ch.last_reaches_end = after_last == end;
}

// Positions within the scanned numbers, for the values the small bytes do
// not hold and for the error messages. Moves forward cheaply; any index is
// reachable.
class TokenCursor {
 public:
  TokenCursor(const char* text, const std::vector<Chunk>& chunks) : text_(text), chunks_(chunks) {}

  int value(int64_t j) {
    seek(j);
    const int v = parse_number(p_);
    ++at_;
    return v;
  }

  size_t offset(int64_t j) {
    seek(j);
    const char* q = p_;
    while (char_class(*q) == kBlank) ++q;
    return static_cast<size_t>(q - text_);
  }

 private:
  void seek(int64_t j) {
    const Chunk* ch = chunk_ < chunks_.size() ? &chunks_[chunk_] : nullptr;
    const bool inside = ch != nullptr && j >= ch->first && j < ch->first + ch->count;
    if (!inside || j < at_ || j - at_ >= kSampleStride) {
      if (!inside) {
        chunk_ = static_cast<size_t>(
            std::upper_bound(chunks_.begin(), chunks_.end(), j,
                             [](int64_t v, const Chunk& c) { return v < c.first; }) -
            chunks_.begin() - 1);
        ch = &chunks_[chunk_];
      }
      const int64_t sample = (j - ch->first) / kSampleStride;
      at_ = ch->first + sample * kSampleStride;
      p_ = text_ + ch->begin + ch->samples[static_cast<size_t>(sample)];
    }
    for (; at_ < j; ++at_) skip_number(p_);
  }

  const char* text_;
  const std::vector<Chunk>& chunks_;
  size_t chunk_ = SIZE_MAX;
  int64_t at_ = 0;  // the number p_ stands before
  const char* p_ = nullptr;
};

// ---------------------------------------------------------------------------
// Records and failures.

struct Record {
  int64_t head;  // index of its node id among the file's numbers
  int source;    // filled in by the parallel pass that meets it
  int pairs;
};

// Edges of the records before r.
inline int64_t first_edge(const std::vector<Record>& records, size_t r) {
  return (records[r].head - 2) / 2 - static_cast<int64_t>(r);
}

// The first thing the serial reader would have stopped at.
struct Failure {
  enum Type { kNone, kRead, kNegativeNodes, kNegativeEdges, kNegativePairs, kSource, kExceeds, kTarget };
  Type type = kNone;
  int64_t token = INT64_MAX;  // the number whose reading failed or that was found wrong
  int64_t record = -1;        // -1: the header
  const char* what = "";      // kRead: which number
  int64_t value = 0;
};

// Both checks of a record's node id and its pair count against the edge
// count fall on the pair count; the node id is checked first.
bool before(const Failure& a, const Failure& b) {
  if (a.token != b.token) return a.token < b.token;
  return a.type == Failure::kSource && b.type != Failure::kSource;
}

Failure read_failure(int64_t token, int64_t record, const char* what) {
  Failure f;
  f.type = Failure::kRead;
  f.token = token;
  f.record = record;
  f.what = what;
  return f;
}

Failure wrong(Failure::Type type, int64_t token, int64_t record, int64_t value) {
  Failure f;
  f.type = type;
  f.token = token;
  f.record = record;
  f.value = value;
  return f;
}

// Goes through the numbers of a piece below `limit` that belong to records:
// on_source(j, r, s) for the node id s of record r, on_target(j, r, i, t) for
// the target t of its pair i; j is the number's index in the file. A false
// return stops.
template <class OnSource, class OnTarget>
void for_records(const char* text, const Chunk& ch, const std::vector<Record>& records,
                 int64_t limit, OnSource&& on_source, OnTarget&& on_target) {
  if (records.empty()) return;
  const char* p = text + ch.begin;
  int64_t j = ch.first;
  const int64_t j_end = std::min(ch.first + ch.count, limit);
  size_t r = static_cast<size_t>(
      std::upper_bound(records.begin(), records.end(), j,
                       [](int64_t v, const Record& rec) { return v < rec.head; }) -
      records.begin());
  r = r == 0 ? 0 : r - 1;
  while (j < j_end && r < records.size()) {
    const Record& rec = records[r];
    const int64_t pairs_begin = rec.head + 2;
    const int64_t pairs_end = pairs_begin + 2 * static_cast<int64_t>(rec.pairs);
    if (j >= pairs_end) {
      ++r;
      continue;
    }
    if (j < rec.head) {  // the header
      for (const int64_t to = std::min(rec.head, j_end); j < to; ++j) skip_number(p);
      continue;
    }
    if (j == rec.head) {
      if (!on_source(j, r, parse_number(p))) return;
      ++j;
      continue;
    }
    if (j < pairs_begin || ((j - pairs_begin) & 1)) {
      skip_number(p);
      ++j;
      continue;
    }
    const int64_t to = std::min(pairs_end, j_end);
    while (j < to) {
      const int t = parse_number(p);
      if (!on_target(j, r, (j - pairs_begin) >> 1, t)) return;
      if (++j < to) {
        skip_number(p);
        ++j;
      }
    }
  }
}

class Parser {
 public:
  Parser(const char* path, Content& content, size_t chunk_bytes, bool progress_line, int threads)
      : path_(path), content_(content), text_(content.pages.data()),
        progress_line_(progress_line), threads_(threads < 1 ? 1 : threads) {
    cut(chunk_bytes);
  }

  // Fills net and prints what the serial reader prints; false with the
  // message on bad input.
  bool run(NetworkData& net, std::string& error);

 private:
  void cut(size_t chunk_bytes);
  void scan();
  Failure walk();
  Failure check(int64_t limit);
  void build(NetworkData& net);
  std::string message(const Failure& f);
  long line_at(size_t offset) const {
    return 1 + static_cast<long>(std::count(text_, text_ + offset, '\n'));
  }
  long line_of(int64_t token) { return line_at(cursor_.offset(token)); }
  void print_progress(int64_t records) const;

  const char* path_;
  Content& content_;
  const char* text_;
  bool progress_line_;
  const int threads_;
  std::vector<Chunk> chunks_;
  TokenCursor cursor_{text_, chunks_};
  // Numbers [0, end_) are there; reading number end_ gives end_kind_.
  int64_t end_ = 0;
  Got end_kind_ = Got::kEnd;
  size_t end_at_ = 0;  // where the word that is not a number begins
  int n_ = 0;
  int e_ = 0;
  std::vector<Record> records_;
};

void Parser::cut(size_t chunk_bytes) {
  const size_t size = content_.size;
  if (chunk_bytes == 0) {
    const size_t parts = static_cast<size_t>(threads_) * 8;
    chunk_bytes = std::min<size_t>(std::max<size_t>(size / parts + 1, size_t{1} << 16),
                                   size_t{64} << 20);
  }
  for (size_t b = 0; b < size;) {
    size_t e = std::min(size, b + chunk_bytes);
    while (e < size && char_class(text_[e]) != kBlank) ++e;
    Chunk ch;
    ch.begin = b;
    ch.end = e;
    chunks_.push_back(std::move(ch));
    b = e;
  }
}

void Parser::scan() {
  parallel::for_each_index(threads_, 0, chunks_.size(), [this](size_t i) { scan_chunk(text_, chunks_[i]); });
  // Pieces after the first word that is not a number are never reached.
  int64_t first = 0;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    Chunk& ch = chunks_[i];
    ch.first = first;
    first += ch.count;
    if (ch.stop != Got::kEnd) {
      end_kind_ = ch.stop;
      end_at_ = ch.stop_at;
      // Looking at the last byte before a failed block means reading that
      // block: the read fails instead.
      if (content_.failed && ch.end == content_.size && ch.stop_reaches_end) {
        end_kind_ = Got::kReadError;
      }
      chunks_.resize(i + 1);
      break;
    }
  }
  end_ = first;
  if (end_kind_ == Got::kEnd && content_.failed) {
    end_kind_ = Got::kReadError;
    if (!chunks_.empty() && chunks_.back().count > 0 && chunks_.back().last_reaches_end) {
      // The digits of the last number ran into the failed block.
      --chunks_.back().count;
      --end_;
    }
  }
}

// The record heads, in file order: each pair count says where the next
// record starts. Node ids are left to check(), which sees them in parallel.
Failure Parser::walk() {
  int64_t j = 2;
  int64_t edges = 0;
  size_t c = 0;
  records_.reserve(static_cast<size_t>(std::min<int64_t>(n_, end_ / 2)));
  for (int64_t i = 0; i < n_; ++i) {
    if (j >= end_) return read_failure(j, i, "node id");
    const int64_t kj = j + 1;
    if (kj >= end_) return read_failure(kj, i, "pair count");
    while (kj >= chunks_[c].first + chunks_[c].count) ++c;
    const uint8_t b = chunks_[c].small[static_cast<size_t>(kj - chunks_[c].first)];
    const int k = b != kLarge ? b : cursor_.value(kj);
    if (k < 0) return wrong(Failure::kNegativePairs, kj, i, k);
    // Kept even when its count is refused: its node id may be wrong, and
    // the serial reader would have said so first.
    records_.push_back({j, 0, k});
    if (k > static_cast<int64_t>(e_) - edges) return wrong(Failure::kExceeds, kj, i, k);
    edges += k;
    const int64_t next = j + 2 + 2 * static_cast<int64_t>(k);
    if (next > end_) {
      return read_failure(end_, i, (end_ - (j + 2)) % 2 == 0 ? "pair target" : "pair value");
    }
    j = next;
  }
  return Failure();
}

// Node ids of records with pairs, and targets, of the records walked.
Failure Parser::check(int64_t limit) {
  std::vector<Failure> found(chunks_.size());
  const int n = n_;
  const int bound = std::min(n, kMaxEdgeSource);
  parallel::for_each_index(threads_, 0, chunks_.size(), [&](size_t c) {
    const Chunk& ch = chunks_[c];
    // A piece whose numbers all lie in range cannot hold a wrong one.
    if (ch.count == 0 || ch.first >= limit || (ch.low >= 0 && ch.high < bound)) return;
    for_records(
        text_, ch, records_, limit,
        [&](int64_t j, size_t r, int s) {
          if (records_[r].pairs > 0 && (s < 0 || s >= kMaxEdgeSource)) {
            found[c] = wrong(Failure::kSource, j + 1, static_cast<int64_t>(r), s);
            return false;
          }
          return true;
        },
        [&](int64_t j, size_t r, int64_t, int t) {
          // The serial reader checks a target once it has read the pair's value.
          if (j + 1 >= limit) return false;
          if (t < 0 || t >= n) {
            found[c] = wrong(Failure::kTarget, j + 1, static_cast<int64_t>(r), t);
            return false;
          }
          return true;
        });
  });
  Failure first;
  for (const Failure& f : found) {
    if (f.type != Failure::kNone && before(f, first)) first = f;
  }
  return first;
}

std::string Parser::message(const Failure& f) {
  const std::string record = f.record >= 0 ? record_name(f.record, n_) : std::string();
  switch (f.type) {
    case Failure::kRead:
      switch (end_kind_) {
        case Got::kEnd:
          // IntScanner names the line of the last number it began.
          return AtLine(path_, end_ > 0 ? line_of(end_ - 1) : 1) + record + f.what +
                 " missing: the file ends";
        case Got::kNotNumber:
          return AtLine(path_, line_at(end_at_)) + record + f.what + " is not a decimal integer";
        case Got::kOutOfRange:
          return AtLine(path_, line_at(end_at_)) + record + f.what + " is out of the int range";
        default:
          return std::string(path_) + ": cannot read: " + std::strerror(content_.error);
      }
    case Failure::kNegativeNodes:
      return AtLine(path_, line_of(f.token)) + "negative node count " + std::to_string(f.value);
    case Failure::kNegativeEdges:
      return AtLine(path_, line_of(f.token)) + "negative edge count " + std::to_string(f.value);
    case Failure::kNegativePairs:
      return AtLine(path_, line_of(f.token)) + record + "negative pair count " +
             std::to_string(f.value);
    case Failure::kSource:
      return AtLine(path_, line_of(f.token)) + record + "node id " + std::to_string(f.value) +
             " outside 0.." + std::to_string(kMaxEdgeSource - 1) +
             " cannot be the source of edges";
    case Failure::kExceeds:
      return AtLine(path_, line_of(f.token)) + record + "its " + std::to_string(f.value) +
             " pairs exceed the edge count " + std::to_string(e_);
    case Failure::kTarget:
      return AtLine(path_, line_of(f.token)) + record + "target " + std::to_string(f.value) +
             " outside 0.." + std::to_string(n_ - 1);
    case Failure::kNone:
      break;
  }
  return std::string();
}

void Parser::print_progress(int64_t records) const {
  if (!progress_line_) return;
  for (int64_t i = 0; i < records; ++i) {
    if (i == n_ - 1 || i % 10000 == 0) {
      std::printf("\r%.1lf percents completed...", static_cast<double>(i + 1) / n_ * 100);
    }
  }
}

bool Parser::run(NetworkData& net, std::string& error) {
  scan();
  Failure header;
  if (end_ < 1) {
    header = read_failure(0, -1, "node count");
  } else {
    n_ = cursor_.value(0);
    if (end_ < 2) {
      header = read_failure(1, -1, "edge count");
    } else {
      e_ = cursor_.value(1);
      if (n_ < 0) {
        header = wrong(Failure::kNegativeNodes, 1, -1, n_);
      } else if (e_ < 0) {
        header = wrong(Failure::kNegativeEdges, 1, -1, e_);
      }
    }
  }
  if (header.type != Failure::kNone) {
    error = message(header);
    return false;
  }
  std::printf(" node number = %d, edge number = %d\n", n_, e_);

  const Failure walked = walk();
  const Failure checked = check(walked.token);
  const Failure& first = before(checked, walked) ? checked : walked;
  if (first.type != Failure::kNone) {
    print_progress(first.record);
    error = message(first);
    return false;
  }
  print_progress(n_);
  build(net);
  if (progress_line_) std::printf("\n");
  return true;
}

// A stable counting sort by target. Blocks of consecutive pieces count their
// targets apiece; block b's edges to t then go after those of the blocks
// before it, which keeps every list in file order.
void Parser::build(NetworkData& net) {
  for (Chunk& ch : chunks_) {
    std::vector<uint8_t>().swap(ch.small);
    std::vector<size_t>().swap(ch.samples);
  }
  const size_t n = static_cast<size_t>(n_);
  int64_t total = 0;
  for (const Record& r : records_) total += r.pairs;

  // Edges whose target comes before number j.
  auto edges_before = [this, total](int64_t j) -> int64_t {
    size_t r = static_cast<size_t>(
        std::upper_bound(records_.begin(), records_.end(), j,
                         [](int64_t v, const Record& rec) { return v < rec.head; }) -
        records_.begin());
    if (r == 0) return 0;
    --r;
    const int64_t pairs_begin = records_[r].head + 2;
    const int64_t in =
        j <= pairs_begin ? 0 : std::min<int64_t>((j - pairs_begin + 1) / 2, records_[r].pairs);
    return std::min(total, first_edge(records_, r) + in);
  };
  const size_t chunk_count = chunks_.size();
  std::vector<int64_t> chunk_edge(chunk_count + 1, total);
  for (size_t c = 0; c < chunk_count; ++c) chunk_edge[c] = edges_before(chunks_[c].first);

  const size_t blocks =
      std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(threads_), chunk_count));
  std::vector<size_t> block_chunk(blocks + 1);
  for (size_t b = 0; b <= blocks; ++b) block_chunk[b] = chunk_count * b / blocks;

  // Targets in file order and the node ids, counted per block; the text
  // goes once parsed.
  std::vector<int, UninitializedAllocator<int>> targets(static_cast<size_t>(total));
  std::vector<std::vector<uint32_t>> counts(blocks);
  parallel::for_each_index(threads_, 0, blocks, [&](size_t b) {
    std::vector<uint32_t> count(n, 0);
    for (size_t c = block_chunk[b]; c < block_chunk[b + 1]; ++c) {
      const Chunk& ch = chunks_[c];
      for_records(
          text_, ch, records_, INT64_MAX,
          [&](int64_t, size_t r, int s) {
            records_[r].source = s;
            return true;
          },
          [&](int64_t, size_t r, int64_t i, int t) {
            targets[static_cast<size_t>(first_edge(records_, r) + i)] = t;
            return true;
          });
      content_.pages.release(ch.begin, ch.end);
      // Counted apart from the parse, whose branches would stall these
      // scattered increments.
      for (int64_t e = chunk_edge[c]; e < chunk_edge[c + 1]; ++e) {
        ++count[static_cast<size_t>(targets[static_cast<size_t>(e)])];
      }
    }
    counts[b] = std::move(count);
  });
  std::vector<Chunk>().swap(chunks_);

  net.node_count = n_;
  net.edge_count = e_;
  net.list_offsets.assign(n + 1, 0);
  const size_t grain = 1 << 16;
  parallel::for_ranges(threads_, 0, n, grain, [&](size_t lo, size_t hi) {
    for (size_t t = lo; t < hi; ++t) {
      int64_t sum = 0;
      for (size_t b = 0; b < blocks; ++b) sum += counts[b][t];
      net.list_offsets[t + 1] = sum;
    }
  });
  for (size_t t = 0; t < n; ++t) net.list_offsets[t + 1] += net.list_offsets[t];
  // Each block's counts become the place of its first edge to each target.
  parallel::for_ranges(threads_, 0, n, grain, [&](size_t lo, size_t hi) {
    for (size_t t = lo; t < hi; ++t) {
      uint32_t at = static_cast<uint32_t>(net.list_offsets[t]);
      for (size_t b = 0; b < blocks; ++b) {
        const uint32_t c = counts[b][t];
        counts[b][t] = at;
        at += c;
      }
    }
  });

  net.list_sources.resize(static_cast<size_t>(total));
  parallel::for_each_index(threads_, 0, blocks, [&](size_t b) {
    std::vector<uint32_t>& next = counts[b];
    int64_t e = chunk_edge[block_chunk[b]];
    const int64_t e_end = chunk_edge[block_chunk[b + 1]];
    if (e >= e_end) return;
    // The record holding edge e: the last with first_edge <= e.
    size_t lo = 0;
    size_t hi = records_.size();
    while (hi - lo > 1) {
      const size_t mid = lo + (hi - lo) / 2;
      if (first_edge(records_, mid) <= e) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    for (size_t r = lo; e < e_end; ++r) {
      const int64_t stop = std::min(e_end, first_edge(records_, r) + records_[r].pairs);
      const int s = records_[r].source;
      for (; e < stop; ++e) {
        net.list_sources[next[static_cast<size_t>(targets[static_cast<size_t>(e)])]++] = s;
      }
    }
  });
}

}  // namespace

void NetworkData::clear() {
  node_count = 0;
  edge_count = 0;
  std::vector<int64_t>().swap(list_offsets);
  decltype(list_sources)().swap(list_sources);
}

namespace {

// The checksum of the content in pieces of a fixed size, on all threads:
// the pieces depend only on the content, so the value does too.
uint64_t content_checksum(const Content& c, int threads) {
  const size_t piece = size_t{8} << 20;
  const size_t pieces = (c.size + piece - 1) / piece;
  std::vector<uint64_t> sums(pieces, 0);
  parallel::for_each_index(threads, 0, pieces, [&](size_t i) {
    Checksum sum;
    sum.add(c.pages.data() + i * piece, std::min(piece, c.size - i * piece));
    sums[i] = sum.value();
  });
  Checksum all;
  all.add(reinterpret_cast<const char*>(sums.data()), sums.size() * sizeof(uint64_t));
  return all.value();
}

}  // namespace

bool NetworkData::ReadNetwork(const char* path, std::string& error) {
  return ReadNetwork(path, error, NetworkReadOptions());
}

bool NetworkData::ReadNetwork(const char* path, std::string& error,
                              const NetworkReadOptions& options) {
  std::printf("Reading network from \"%s\"...\n", path);
  bool pipe = false;
  const int fd = OpenInputFile(path, error, &pipe);
  if (fd < 0) return false;
  clear();
  Content content;
  read_content(fd, options.fail_read_at, options.threads, content);
  close(fd);
  if (pipe && content.size == 0 && !content.failed) {
    error = EmptyPipeMessage(path);
    return false;
  }
  if (options.checksums) (*options.checksums)[path] = content_checksum(content, options.threads);
  content.pages.reserve(content.size + kPadding);
  std::memset(content.pages.data() + content.size, 0, kPadding);
  Parser parser(path, content, options.chunk_bytes, options.progress_line, options.threads);
  if (!parser.run(*this, error)) {
    clear();
    return false;
  }
  return true;
}

bool load_network(const std::string& path, const NetworkReadOptions& options,
                  NetworkData& network, std::string& error) {
  std::printf("load network\n");
  if (!network.ReadNetwork(path.c_str(), error, options)) return false;
  std::printf("network done\n");
  return true;
}
