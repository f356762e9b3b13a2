#ifndef INFPSM_INPUT_ADOPTION_H
#define INFPSM_INPUT_ADOPTION_H

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "input/datetime.h"
#include "input/network.h"
#include "util/checksum.h"

// User index to repost time; a user keeps the first time its repost line gives.
using RepostMap = std::map<int, datetime>;

// Posts whose time text sorts before this are skipped.
extern const char* const kCutoffTime;

// One analysed post of the adoption log.
struct Post {
  std::string word;       // header field 1
  std::string time_text;  // header field 2
  int field3 = 0;
  int field4 = 0;
  datetime time;
  RepostMap reposts;
  long header_line = 0;
};

// Streams the adoption log one post at a time. Both the validation pass and
// the run read the log through this, so they agree on every rule; the run
// reads the same open file a second time after rewind().
class PostReader {
 public:
  enum Status { kPost, kEnd, kError };

  // User indices must lie in 0 .. index_limit - 1. With checksum, the first
  // pass takes the file's checksum.
  explicit PostReader(int index_limit, bool checksum = false)
      : index_limit_(index_limit), checksum_wanted_(checksum) {}
  ~PostReader();
  PostReader(const PostReader&) = delete;
  PostReader& operator=(const PostReader&) = delete;

  // Opens the log. It must be a regular file: a pipe could not be read a
  // second time.
  bool open(const std::string& path, std::string& error);
  // Back to the first line for the next pass.
  bool rewind(std::string& error);
  // Reads up to the next post at or after the cut-off. On bad input returns
  // kError with "PATH:LINE: what is wrong" in error. Blank lines that end
  // the file end the log.
  Status next(Post& post, std::string& error);

  const std::string& path() const { return path_; }

  // What the pass so far read without an error but perhaps not as meant, as
  // warnings: repost lines that stopped at a word that is not a number (the
  // first, and how many), repost lines whose last user has no time (the
  // same), and a log without a post at or after the cut-off.
  // For the end of the pass that checks the log, so that it is said once.
  std::vector<std::string> warnings() const;

  // The checksum of what the pass since open() read, when the reader takes
  // one.
  std::uint64_t checksum() const { return sum_.value(); }

 private:
  bool read_line(std::string& line);
  std::string read_error() const;
  bool only_blank_lines_follow(std::string& error, bool& failed);
  bool parse_header(Post& post, std::string& error);
  bool parse_reposts(Post& post, std::string& error);
  bool check_months(const Post& post, std::string& error) const;
  void start_pass();

  std::FILE* file_ = nullptr;
  // The first pass over the file, the one that checks it, takes its
  // checksum when it is wanted; the rewind ends it.
  bool summing_ = false;
  Checksum sum_;
  char* buffer_ = nullptr;  // getline's line buffer
  size_t capacity_ = 0;
  std::string path_;
  std::string header_;
  std::string reposts_;
  long line_ = 0;
  int read_errno_ = 0;
  // Repost lines of one kind: how many, and the first one's line and word.
  struct LineTally {
    long lines = 0;
    long first_line = 0;
    std::string first_word;
    void count(long line, const std::string& text, std::size_t begin, std::size_t end) {
      if (lines++ == 0) {
        first_line = line;
        first_word.assign(text, begin, end - begin);
      }
    }
  };
  // Of this pass: posts returned and skipped, repost lines cut short, and
  // repost lines whose last user has no time.
  long posts_ = 0;
  long skipped_ = 0;
  LineTally stopped_;
  LineTally unpaired_;
  int index_limit_;
  bool checksum_wanted_;
};

// The largest valid user index plus one: below the network's node count and
// the user table's size.
int adoption_index_limit(const NetworkData& network);

#endif
