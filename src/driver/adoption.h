#ifndef INFPSM_DRIVER_ADOPTION_H
#define INFPSM_DRIVER_ADOPTION_H

#include <fstream>
#include <map>
#include <string>

#include "driver/datetime.h"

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
// the run read the log through this, so they agree on every rule.
class PostReader {
 public:
  enum Status { kPost, kEnd, kError };

  // User indices must lie in 0 .. index_limit - 1.
  explicit PostReader(int index_limit) : index_limit_(index_limit) {}

  bool open(const std::string& path, std::string& error);
  // Reads up to the next post at or after the cut-off. On bad input returns
  // kError with "PATH:LINE: what is wrong" in error.
  Status next(Post& post, std::string& error);

 private:
  bool read_line(std::string& line);
  std::string where(long line) const;
  bool parse_header(Post& post, std::string& error);
  bool parse_reposts(Post& post, std::string& error);
  bool check_months(const Post& post, std::string& error) const;

  std::ifstream in_;
  std::string path_;
  std::string header_;
  std::string reposts_;
  long line_ = 0;
  int index_limit_;
};

// The largest valid user index plus one: below the node count and the table.
int adoption_index_limit();

// Reads the whole adoption log without analysing it; false with the message
// at its first error (including a log that cannot be opened).
bool validate_adoption_log(std::string& error);

enum class RunStatus { kOk, kBadInput, kBadOutput };

// Streams the adoption log and analyses every post from the cut-off on.
RunStatus prob(std::string& error);

#endif
