// The adoption log: post headers, repost lines and their time stamps, read
// through a PostReader over the input as a file. The run reads the log
// twice (a validation pass, then the run after rewind()), so both passes
// must give the same posts and the same end. Every post returned must obey
// what the reader promises its callers (the cut-off, the index range, the
// months of the stamps that enter a delay), and the delays the run then
// computes from those stamps must be computable.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/adoption.h"
#include "input/datetime.h"
#include "input/user.h"
#include "run/documented_interface.h"
#include "fuzz_support.h"

namespace {

// Index limits: the node count of the bundled sample, the smallest, and the
// user table's size; which one an input gets follows from its length.
constexpr int kIndexLimits[] = {2000, 1, kUserTableSize};
int index_limit = kIndexLimits[0];

struct Pass {
  std::vector<Post> posts;
  PostReader::Status end = PostReader::kEnd;
  std::string error;
  std::vector<std::string> warnings;  // at the pass's end
};

bool same_time(const datetime& a, const datetime& b) { return !(a < b) && !(b < a); }

bool same_post(const Post& a, const Post& b) {
  if (a.word != b.word || a.time_text != b.time_text || a.field3 != b.field3 ||
      a.field4 != b.field4 || !same_time(a.time, b.time) || a.header_line != b.header_line ||
      a.reposts.size() != b.reposts.size()) {
    return false;
  }
  for (auto i = a.reposts.begin(), j = b.reposts.begin(); i != a.reposts.end(); ++i, ++j) {
    if (i->first != j->first || !same_time(i->second, j->second)) return false;
  }
  return true;
}

std::string stamp(const datetime& t) {
  return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) +
         "-" + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
         std::to_string(t.second);
}

// parse_time reads "%d-%d-%d-%d:%d:%d"; sscanf is the judge wherever no
// number can leave the int range (sscanf's overflow is undefined).
void check_parse_time(const std::string& text) {
  const datetime t = parse_time(text);
  size_t run = 0;
  for (char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > 9) return;
  }
  int f[6] = {0, 0, 0, 0, 0, 0};
  std::sscanf(text.c_str(), "%d-%d-%d-%d:%d:%d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
  // sscanf stops at a NUL that parse_time reads as a mismatch: the same.
  const datetime want{f[0], f[1], f[2], f[3], f[4], f[5]};
  FUZZ_CHECK(same_time(t, want) && t.year == f[0] && t.second == f[5],
             "parse_time(\"" + fuzz::shown(text) + "\") = " + stamp(t) + ", sscanf gives " +
                 stamp(want));
}

void check_post(const Post& post, long previous_line) {
  FUZZ_CHECK(post.header_line > previous_line, "header lines do not ascend");
  FUZZ_CHECK(!(post.time_text < kCutoffTime), "a post before the cut-off: " + post.time_text);
  FUZZ_CHECK(!post.word.empty() && !post.time_text.empty(), "an empty header field");
  check_parse_time(post.time_text);
  FUZZ_CHECK(same_time(post.time, parse_time(post.time_text)), "post time not its text's");
  bool any_adopter = false;
  for (const auto& entry : post.reposts) {
    FUZZ_CHECK(entry.first >= 0 && entry.first < index_limit,
               "user index " + std::to_string(entry.first) + " returned");
    if (entry.second < post.time) continue;
    any_adopter = true;
    FUZZ_CHECK(month_in_range(entry.second.month), "an adopter's month outside 0..12");
  }
  if (!any_adopter) return;
  FUZZ_CHECK(month_in_range(post.time.month), "a post time with adopters has a bad month");
  // What the run computes for every adopter.
  for (const auto& entry : post.reposts) {
    if (entry.second < post.time) continue;
    const int64_t delay = delay_hours(post.time, entry.second);
    const int w = window_of_delay(delay);
    FUZZ_CHECK(w >= 0 && w < kWindowCount, "window " + std::to_string(w));
    FUZZ_CHECK(find_feature_file(post.time, entry.second) == w, "window of the same delay differs");
    FUZZ_CHECK(delay == datespan(post.time, entry.second) * 24 + hourspan(post.time, entry.second),
               "delay is not days * 24 + hours");
    FUZZ_CHECK(datespan(post.time, entry.second) == -datespan(entry.second, post.time),
               "datespan is not antisymmetric");
  }
}

Pass read_all(PostReader& reader, const std::string& path) {
  Pass pass;
  Post post;
  long line = 0;
  // A post takes two lines, so the log cannot hold more than this.
  for (int guard = 0; guard < 1 << 20; ++guard) {
    std::string error;
    const PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kPost) {
      check_post(post, line);
      line = post.header_line;
      pass.posts.push_back(post);
      continue;
    }
    pass.end = status;
    pass.error = error;
    if (status == PostReader::kError) {
      fuzz::check_message(error, path);
    } else {
      FUZZ_CHECK(error.empty(), "the end with a message: " + fuzz::shown(error));
      pass.warnings = reader.warnings();
      for (const std::string& w : pass.warnings) fuzz::check_message(w, path);
      const bool no_post_said = !pass.warnings.empty() &&
                                pass.warnings.back().find("nothing is analysed") != std::string::npos;
      FUZZ_CHECK(pass.posts.empty() == no_post_said, "the no-post warning and the posts disagree");
    }
    return pass;
  }
  FUZZ_CHECK(false, "the reader does not end");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Stdout::get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::Scratch::get().file("adoptions.txt");
  fuzz::Scratch::write(path, data, size);

  index_limit = kIndexLimits[size % 3];
  PostReader reader(index_limit);
  std::string error;
  FUZZ_CHECK(reader.open(path, error), "cannot open the log: " + error);
  const Pass first = read_all(reader, path);
  FUZZ_CHECK(reader.rewind(error), "cannot rewind: " + error);
  const Pass second = read_all(reader, path);
  FUZZ_CHECK(first.end == second.end && first.error == second.error &&
                 first.posts.size() == second.posts.size(),
             "the second pass ends otherwise: " + fuzz::shown(first.error) + " / " +
                 fuzz::shown(second.error) + ", " + std::to_string(first.posts.size()) + " / " +
                 std::to_string(second.posts.size()) + " posts");
  for (size_t i = 0; i < first.posts.size(); ++i) {
    FUZZ_CHECK(same_post(first.posts[i], second.posts[i]),
               "post " + std::to_string(i) + " differs in the second pass");
  }
  FUZZ_CHECK(first.warnings == second.warnings, "the second pass warns otherwise");

  // Time stamps on their own too: the log only hands parse_time words.
  check_parse_time(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
