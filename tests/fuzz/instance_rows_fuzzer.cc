// Instance files: InstanceLineReader's pieces, ParseInstanceRow on each
// piece, ReadDecimal on each field. The pieces must give the input back
// whole, each within the piece limit and ending where a 65,536-byte line
// buffer ends it; a row's fields are those that runs of blanks separate,
// read as the row format says; ReadDecimal must accept exactly its grammar
// within the double range and give strtod's value; and a row written back
// with Sample::toString must read back as itself.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/instance_file.h"
#include "analysis/sample.h"
#include "fuzz_support.h"

namespace {

// [sign] digits [. digits] with a digit somewhere, then [e|E [sign] digits].
bool decimal_grammar(const std::string& t) {
  size_t i = 0;
  const size_t n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t from = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == from) return false;
  }
  return i == n;
}

void check_decimal(const std::string& text) {
  double v = 12345.5;
  const bool ok = ReadDecimal(text, v);
  const bool grammar = decimal_grammar(text);
  if (!grammar) {
    FUZZ_CHECK(!ok, "ReadDecimal took '" + fuzz::shown(text) + "'");
    FUZZ_CHECK(v == 12345.5, "a refused text changed the value");
    return;
  }
  const double want = std::strtod(text.c_str(), nullptr);
  // Inside the grammar only an overflow is refused.
  FUZZ_CHECK(ok == std::isfinite(want), "ReadDecimal('" + fuzz::shown(text) + "') = " +
                                            (ok ? "true" : "false"));
  if (ok) {
    FUZZ_CHECK(std::memcmp(&v, &want, sizeof v) == 0,
               "ReadDecimal('" + fuzz::shown(text) + "') is not strtod's double");
  }
}

// Util::String2Int's reading, without its message.
int string2int(const std::string& s) {
  long long v = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      if (v > 2147483647) return -1;
    } else if (i + 1 != s.size()) {
      return -1;
    }
  }
  return static_cast<int>(v);
}

void check_row(const std::string& piece) {
  // The fields as documented: a final "\r\n" or '\r' is a line end, the line
  // end stays on the last field, and a lone line end after blanks is none.
  std::string body = piece;
  if (!body.empty() && body.back() == '\r') {
    body.back() = '\n';
  } else if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
    body.erase(body.size() - 2, 1);
  }
  std::vector<std::string> fields;
  for (size_t i = 0; i < body.size();) {
    const size_t sp = body.find(' ', i);
    const size_t end = sp == std::string::npos ? body.size() : sp;
    if (end > i) fields.push_back(body.substr(i, end - i));
    i = end + 1;
  }
  if (!fields.empty() && fields.back() == "\n") fields.pop_back();

  Sample sample;
  sample.adopted = 77;
  sample.exposure = 78;
  sample.features = {79};
  const RowKind kind = ParseInstanceRow(piece, sample);
  if (fields.size() < 2) {
    FUZZ_CHECK(kind == (fields.empty() ? RowKind::kBlank : RowKind::kShort),
               "wrong kind for '" + fuzz::shown(piece) + "'");
    FUZZ_CHECK(sample.adopted == 77 && sample.exposure == 78 && sample.features.size() == 1,
               "a row that is none changed the sample");
    return;
  }
  FUZZ_CHECK(kind == RowKind::kRow, "not a row: '" + fuzz::shown(piece) + "'");
  FUZZ_CHECK(sample.adopted == string2int(fields[0]) && sample.exposure == string2int(fields[1]),
             "adopted/exposure " + std::to_string(sample.adopted) + "/" +
                 std::to_string(sample.exposure) + " from '" + fuzz::shown(piece) + "'");
  FUZZ_CHECK(sample.features.size() == 1 + fields.size() - 2,
             std::to_string(sample.features.size() - 1) + " features from " +
                 std::to_string(fields.size()) + " fields");
  for (size_t i = 2; i < fields.size(); ++i) {
    std::string text = fields[i];
    if (!text.empty() && text.back() == '\n') text.pop_back();
    check_decimal(text);
    double want = -1;
    ReadDecimal(text, want);
    const double got = sample.features[i - 1];
    FUZZ_CHECK(std::memcmp(&got, &want, sizeof got) == 0,
               "feature from '" + fuzz::shown(fields[i]) + "'");
  }

  // Written back, the row reads back as the row it was written from, and
  // once more gives the same text (six significant digits: written twice,
  // nothing changes).
  Sample row;
  row.adopted = sample.adopted;
  row.exposure = sample.exposure;
  row.features.assign(sample.features.begin() + 1, sample.features.end());
  const std::string text = row.toString();
  Sample back;
  FUZZ_CHECK(ParseInstanceRow(text + "\n", back) == RowKind::kRow, "toString unreadable: " + text);
  // Both are -1 or a count, which String2Int reads back alike.
  FUZZ_CHECK(back.adopted == row.adopted && back.exposure == row.exposure,
             "adopted or exposure does not read back: " + text);
  FUZZ_CHECK(back.features.size() == row.features.size(), "feature count changes: " + text);
  for (size_t i = 0; i < back.features.size(); ++i) {
    const double a = back.features[i];
    const double b = row.features[i];
    // Six significant digits, and below the normal range half a step of
    // the subnormals.
    FUZZ_CHECK(std::fabs(a - b) <= 6e-6 * std::fabs(b) + 5e-324,
               "feature " + std::to_string(i) + " of '" + text + "' reads back as " +
                   std::to_string(a));
  }
  Sample again;
  ParseInstanceRow(back.toString() + "\n", again);
  FUZZ_CHECK(again.toString() == back.toString(), "written twice, the text changes: " + text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Stdout::get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs written out, so that lines longer than a piece are within reach.
  const std::string input = fuzz::expand(data, size, size_t{1} << 17);
  std::FILE* f = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  if (input.empty()) f = std::fopen("/dev/null", "r");
  if (f == nullptr) std::abort();
  InstanceLineReader reader(f);
  FUZZ_CHECK(reader.Prefetch(), "Prefetch failed on a readable file");
  std::string piece;
  std::string whole;
  long line = 1;
  while (reader.Next(piece)) {
    FUZZ_CHECK(!piece.empty() && piece.size() <= InstanceLineReader::kPieceLimit,
               "a piece of " + std::to_string(piece.size()) + " bytes");
    FUZZ_CHECK(reader.line() == line, "piece on line " + std::to_string(reader.line()) +
                                          ", want " + std::to_string(line));
    const size_t nl = piece.find('\n');
    FUZZ_CHECK(nl == std::string::npos || nl + 1 == piece.size(), "a line break inside a piece");
    whole += piece;
    // Short of a line break, a piece ends only at the limit or at the end.
    FUZZ_CHECK(nl != std::string::npos || piece.size() == InstanceLineReader::kPieceLimit ||
                   whole.size() == input.size(),
               "a piece ends early");
    if (nl != std::string::npos) ++line;
    check_row(piece);
  }
  FUZZ_CHECK(!reader.failed(), "a read failed");
  FUZZ_CHECK(whole == input, "the pieces do not give the input back");
  std::fclose(f);

  // The input itself as one field, while strtod stays quick on it.
  if (input.size() <= 4096) check_decimal(input);
  return 0;
}
