// The user map, and IntScanner under it. The scanner must read the same
// numbers, words and lines whatever its buffer size (a number or a word cut
// by a refill, the fast path used or not), as a character-by-character
// reading of "%d" says; the whole input is scanned, on past the words that
// are not numbers. load_user_map must then stop, warn and fail where that
// reading says, and leave the map of the ids read, a later index winning.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "input/int_scanner.h"
#include "input/user.h"
#include "util/errors.h"
#include "fuzz_support.h"

namespace {

struct Token {
  IntScanner::Result result;
  int value = 0;
  long line = 0;
  std::string word;  // of a kNotNumber
};

bool blank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
bool digit(char c) { return c >= '0' && c <= '9'; }

std::vector<Token> reference_tokens(const std::string& t) {
  std::vector<Token> out;
  size_t p = 0;
  long line = 1;
  while (true) {
    while (p < t.size() && blank(t[p])) line += t[p++] == '\n';
    Token tk{IntScanner::kEnd, 0, 0, std::string()};
    if (p == t.size()) {
      out.push_back(tk);
      return out;
    }
    tk.line = line;
    const size_t start = p;
    bool negative = false;
    if (t[p] == '+' || t[p] == '-') {
      negative = t[p++] == '-';
      if (p == t.size()) {
        tk.result = IntScanner::kNotNumber;
        tk.word = t.substr(start, 1);
        out.push_back(tk);
        continue;
      }
    }
    if (!digit(t[p])) {
      // The word up to a blank, shown to 40 characters; the scanner stops
      // right after them.
      tk.result = IntScanner::kNotNumber;
      tk.word = t.substr(start, p - start);
      while (p < t.size() && !blank(t[p])) {
        if (tk.word.size() == 40) {
          tk.word += "...";
          break;
        }
        tk.word += t[p++];
      }
      out.push_back(tk);
      continue;
    }
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long m = 0;
    bool overflow = false;
    for (; p < t.size() && digit(t[p]); ++p) {
      m = m * 10 + (t[p] - '0');
      if (m > limit) overflow = true, m = limit;
    }
    const long long v = negative ? -m : m;
    if (overflow || v > INT_MAX || v < INT_MIN) {
      tk.result = IntScanner::kOutOfRange;
    } else {
      tk.result = IntScanner::kNumber;
      tk.value = static_cast<int>(v);
    }
    out.push_back(tk);
  }
}

std::string describe(const Token& t) {
  static const char* const names[] = {"number", "end", "not a number", "out of range",
                                      "read error"};
  std::string s = names[t.result];
  if (t.result == IntScanner::kNumber) s += " " + std::to_string(t.value);
  if (t.result == IntScanner::kNotNumber) s += " '" + fuzz::shown(t.word) + "'";
  if (t.result != IntScanner::kEnd) s += " on line " + std::to_string(t.line);
  return s;
}

void check_scanner(const std::string& path, const std::vector<Token>& want, size_t chunk) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) std::abort();
  IntScanner in(f, chunk);
  for (size_t i = 0; i < want.size(); ++i) {
    Token got{IntScanner::kNumber, 0, 0, std::string()};
    int v = 0;
    got.result = in.next(v);
    if (got.result == IntScanner::kNumber) got.value = v;
    if (got.result == IntScanner::kNotNumber) got.word = in.not_number();
    if (got.result != IntScanner::kEnd) got.line = in.line();
    const Token& w = want[i];
    FUZZ_CHECK(got.result == w.result && got.value == w.value && got.word == w.word &&
                   got.line == w.line,
               "buffer of " + std::to_string(chunk) + " bytes, token " + std::to_string(i) +
                   ": got " + describe(got) + ", want " + describe(w));
  }
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Stdout::get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::Scratch::get().file("usermapfile.txt");
  fuzz::Scratch::write(path, data, size);
  const std::vector<Token> tokens =
      reference_tokens(std::string(reinterpret_cast<const char*>(data), size));
  // The default buffer is load_user_map's own, below.
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, 4 + size % 29, size_t{64}}) {
    check_scanner(path, tokens, chunk);
  }

  // What the map must hold, and how reading it must end.
  std::map<int, int> want_map;
  std::string want_error;
  std::string want_warning;
  int k = 0;
  for (const Token& t : tokens) {
    if (t.result == IntScanner::kNumber) {
      want_map[t.value] = k++;
      continue;
    }
    const std::string at = path + ":" + std::to_string(t.line) + ": ";
    if (t.result == IntScanner::kNotNumber) {
      want_warning = at + "user map reading stopped at '" + EscapedText(t.word) + "' (not a number); " +
                     std::to_string(k) + " ids read";
    } else if (t.result == IntScanner::kOutOfRange) {
      want_error = at + "external id out of the int range";
    }
    break;
  }
  const std::string want_out =
      std::string("load user map 1\n") + (want_error.empty() ? "load user map done\n" : "");

  std::map<int, int> usermap;
  std::string error;
  std::string warning;
  fuzz::Stdout::get().begin();
  const bool ok = load_user_map(path, usermap, error, &warning);
  const std::string out = fuzz::Stdout::get().end();
  if (!ok) fuzz::check_message(error, path);
  if (!warning.empty()) fuzz::check_message(warning, path);
  FUZZ_CHECK(ok == want_error.empty() && error == want_error && warning == want_warning,
             "got " + std::string(ok ? "ok" : "failure") + " '" + fuzz::shown(error) + "' / '" +
                 fuzz::shown(warning) + "', want '" + fuzz::shown(want_error) + "' / '" +
                 fuzz::shown(want_warning) + "'");
  FUZZ_CHECK(out == want_out, "printed '" + fuzz::shown(out) + "'");
  if (ok) {
    FUZZ_CHECK(usermap == want_map, std::to_string(usermap.size()) + " ids in the map, want " +
                                        std::to_string(want_map.size()));
  }
  return 0;
}
