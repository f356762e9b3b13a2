// Sample lines of infpsm-maxent, labelled and not, one by one and as a file
// through read_sample_file. A line that parses must hold what its tokens
// say (the label first, indicators without ':', real features named before
// the last ':' with a finite decimal value) and must parse back to the same
// sample when written out again with every digit of its values; a line that
// does not must say why. The file reader must keep exactly the lines that
// are not blank, numbered as they are, or fail at the first bad one.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "maxent/maxent.h"
#include "sample_file.h"

namespace {

// The six ASCII blanks are spelled out, so the answer does not depend on the locale or on the sign
// of char. A NUL byte is not among them and stays part of its token.
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Splits at runs of blanks, independently of the parser under test: " a  b:1\r" gives "a" and
// "b:1". An empty or blank line gives no token at all.
std::vector<std::string> tokens_of(const std::string& line) {
  std::vector<std::string> out;
  for (size_t i = 0; i < line.size();) {
    while (i < line.size() && blank(line[i])) ++i;
    size_t end = i;
    while (end < line.size() && !blank(line[end])) ++end;
    // After trailing blanks both i and end stand at the line's end, and without this test an empty
    // token would be added.
    if (end > i) out.push_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

// Order counts in both feature lists, since they are compared place by place.
bool same_sample(const ME_Sample& a, const ME_Sample& b) {
  if (a.label != b.label || a.indicator_features != b.indicator_features ||
      a.real_features.size() != b.real_features.size()) {
    return false;
  }
  for (size_t i = 0; i < a.real_features.size(); ++i) {
    if (a.real_features[i].first != b.real_features[i].first) return false;
    const double x = a.real_features[i].second;
    const double y = b.real_features[i].second;
    // The bytes are compared rather than the numbers, so 0.0 and -0.0 differ and a lost sign is
    // noticed.
    if (std::memcmp(&x, &y, sizeof x) != 0) return false;
  }
  return true;
}

// Writes a sample as a line that must parse to the same sample. Indicators go before real features
// whatever their order in the source line; that loses nothing, because the sample keeps the two
// kinds in separate lists, each in its own order.
std::string written(const ME_Sample& s, bool labelled) {
  std::string line = labelled ? s.label : std::string();
  for (const std::string& f : s.indicator_features) line += " " + f;
  for (const auto& f : s.real_features) {
    char value[64];
    // 17 significant digits are enough to get the same double back. The longest result, such as
    // -1.2345678901234567e-308, has 24 characters and fits the buffer.
    std::snprintf(value, sizeof value, "%.17g", f.second);
    line += "\t" + f.first + ":" + value;
  }
  return line;
}

// Parses the line and checks the outcome; true when it parsed.
bool check_line(const std::string& line, bool labelled, ME_Sample* sample) {
  // The marker shows whether a refusal has set its message; a parser that returned false and left
  // the string alone would fail the check below.
  std::string what = "untouched";
  const bool ok = parse_sample_line(line, labelled, sample, &what);
  const std::vector<std::string> tokens = tokens_of(line);
  const bool nul = line.find('\0') != std::string::npos;
  if (!ok) {
    FUZZ_CHECK(what != "untouched" && !what.empty() && what.find('\n') == std::string::npos,
               "a refusal says '" + fuzz::shown(what) + "'");
    // A NUL must be the reason given whatever else is wrong with the line, so it is tested before
    // the missing label.
    if (nul) {
      FUZZ_CHECK(what == "NUL byte", "a line with a NUL refused for '" + fuzz::shown(what) + "'");
    } else if (labelled && tokens.empty()) {
      FUZZ_CHECK(what == "no label", "an empty line refused for '" + fuzz::shown(what) + "'");
    }
    return false;
  }
  FUZZ_CHECK(!nul, "a line with a NUL byte parsed");
  // Token 0 is the label of a labelled line; without labels the features start at token 0.
  const size_t label_tokens = labelled ? 1 : 0;
  FUZZ_CHECK(tokens.size() >= label_tokens, "a label from no token");
  FUZZ_CHECK(labelled ? sample->label == tokens[0] : sample->label.empty(),
             "label '" + fuzz::shown(sample->label) + "'");
  // Together with the loop below this rules out surplus features: each token uses up one entry of
  // its list, and the totals agree. A labelled "l a b:1" has 3 tokens and must give 2 features.
  FUZZ_CHECK(sample->indicator_features.size() + sample->real_features.size() ==
                 tokens.size() - label_tokens,
             "features do not match the tokens of '" + fuzz::shown(line) + "'");
  size_t ind = 0;
  size_t real = 0;
  for (size_t i = label_tokens; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    // The last colon divides name from value, so "a:b:2" is the feature "a:b" with the value 2.
    const size_t colon = t.rfind(':');
    if (colon == std::string::npos) {
      // The index moves on inside the condition, so the check must evaluate it exactly once.
      FUZZ_CHECK(ind < sample->indicator_features.size() && sample->indicator_features[ind++] == t,
                 "indicator '" + fuzz::shown(t) + "' not kept in order");
      continue;
    }
    FUZZ_CHECK(real < sample->real_features.size(), "a real feature missing");
    const auto& f = sample->real_features[real++];
    // A colon in first place would mean an empty name; a token like ":1" has to be refused, not
    // parsed.
    FUZZ_CHECK(colon > 0 && f.first == t.substr(0, colon),
               "feature '" + fuzz::shown(t) + "' kept as '" + fuzz::shown(f.first) + "'");
    FUZZ_CHECK(std::isfinite(f.second), "a value that is not finite from '" + fuzz::shown(t) + "'");
    const std::string text = t.substr(colon + 1);
    // No NUL can cut the text short here, as lines holding one were ruled out above.
    const double want = std::strtod(text.c_str(), nullptr);
    FUZZ_CHECK(std::memcmp(&want, &f.second, sizeof want) == 0,
               "value of '" + fuzz::shown(t) + "' is not strtod's");
    // strtod by itself would also take "0x10", "inf" or "nan"; limiting the characters keeps such
    // spellings out.
    for (char c : text) {
      FUZZ_CHECK((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' ||
                     c == '-',
                 "value '" + fuzz::shown(text) + "' is not decimal");
    }
  }
  ME_Sample back;
  std::string what_back;
  const std::string line_back = written(*sample, labelled);
  FUZZ_CHECK(parse_sample_line(line_back, labelled, &back, &what_back),
             "written back '" + fuzz::shown(line_back) + "' is refused: " + what_back);
  FUZZ_CHECK(same_sample(back, *sample), "written back '" + fuzz::shown(line_back) +
                                             "' parses otherwise");
  return true;
}

}  // namespace

// Runs each input twice, with and without labels. The single-line results predict what
// read_sample_file must keep, or the line at which it must stop.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::Scratch::get().file("samples.txt");
  fuzz::Scratch::write(path, data, size);
  const std::string input(reinterpret_cast<const char*>(data), size);

  // The lines as std::getline gives them.
  std::vector<std::string> lines;
  // A final line break adds no empty line: "a\n" is one line, "a\n\n" two.
  for (size_t at = 0; at < input.size();) {
    const size_t nl = input.find('\n', at);
    const size_t end = nl == std::string::npos ? input.size() : nl;
    lines.push_back(input.substr(at, end - at));
    at = nl == std::string::npos ? input.size() : nl + 1;
  }

  for (bool labelled : {true, false}) {
    std::vector<ME_Sample> want;
    std::vector<long> want_lines;
    long bad_line = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      ME_Sample s;
      // Lines after the first bad one are still checked singly; only the collecting for the file
      // stops there.
      const bool ok = check_line(lines[i], labelled, &s);
      FUZZ_CHECK(blank_line(lines[i]) ==
                     (lines[i].find_first_not_of(" \t\r\n\v\f") == std::string::npos),
                 "blank_line('" + fuzz::shown(lines[i]) + "')");
      // Blankness has to be tested before the refusal: a blank line with labels is refused on its
      // own for "no label", yet the file reader skips it.
      if (blank_line(lines[i]) || bad_line != 0) continue;
      if (!ok) {
        // Numbers start at 1 and count the blank lines too.
        bad_line = static_cast<long>(i + 1);
        continue;
      }
      want.push_back(s);
      want_lines.push_back(static_cast<long>(i + 1));
    }
    std::vector<ME_Sample> got;
    std::vector<long> got_lines;
    std::string error;
    const bool ok = read_sample_file(path, labelled, &got, &got_lines, &error);
    if (bad_line != 0) {
      FUZZ_CHECK(!ok, "a file with a bad line " + std::to_string(bad_line) + " read");
      fuzz::check_message(error, path);
      const std::string at = path + ":" + std::to_string(bad_line) + ": ";
      FUZZ_CHECK(error.compare(0, at.size(), at) == 0,
                 "failure not at line " + std::to_string(bad_line) + ": " + fuzz::shown(error));
      continue;
    }
    FUZZ_CHECK(ok, "a good file refused: " + fuzz::shown(error));
    // The sizes must agree before the loop below indexes both lists.
    FUZZ_CHECK(got_lines == want_lines && got.size() == want.size(), "other lines kept");
    for (size_t i = 0; i < got.size(); ++i) {
      FUZZ_CHECK(same_sample(got[i], want[i]), "sample of line " + std::to_string(want_lines[i]));
    }
  }
  return 0;
}
