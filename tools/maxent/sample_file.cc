#include "sample_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "util/errors.h"
#include "util/numbers.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

bool blank_line(const std::string& line) {
  for (char c : line) {
    if (!is_blank(c)) return false;
  }
  return true;
}

bool parse_sample_line(const std::string& line, bool labelled, ME_Sample* sample,
                       std::string* what) {
  *sample = ME_Sample();
  // strtod and the model writer stop at a NUL: a value would be cut short
  // without a word, and a label or name cut when the model is written, so
  // that the tool could not load its own model.
  if (line.find('\0') != std::string::npos) {
    *what = "NUL byte";
    return false;
  }
  bool have_label = !labelled;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) i++;
    if (i == line.size()) break;
    size_t end = i;
    while (end < line.size() && !is_blank(line[end])) end++;
    const std::string token = line.substr(i, end - i);
    i = end;
    if (!have_label) {
      sample->set_label(token);
      have_label = true;
      continue;
    }
    const size_t colon = token.rfind(':');
    if (colon == std::string::npos) {
      sample->indicator_features.push_back(token);
      continue;
    }
    const std::string name = token.substr(0, colon);
    const std::string value_text = token.substr(colon + 1);
    if (name.empty()) {
      *what = "feature '" + EscapedText(token) + "' has no name";
      return false;
    }
    char* stop = nullptr;
    errno = 0;
    const double value = strtod(value_text.c_str(), &stop);
    const bool whole = !value_text.empty() && *stop == '\0';
    if (!IsDecimalText(value_text)) {
      // Only a hexadecimal number gets past strtod as finite and whole.
      const bool finite = whole && std::isfinite(value);
      *what = "feature '" + EscapedText(token) + "': '" + EscapedText(value_text) +
              (finite ? "' is not a decimal number" : "' is not a finite number");
      return false;
    }
    // A decimal too small for a double comes back with ERANGE as its nearest
    // double (0 or subnormal): as close to the text as a double gets, so it
    // is kept. An overflow comes back as an infinity.
    if (!std::isfinite(value)) {
      *what = "feature '" + EscapedText(token) + "': '" + EscapedText(value_text) +
              "' is not a finite number";
      return false;
    }
    sample->add_feature(name, value);
  }
  if (!have_label) {
    *what = "no label";
    return false;
  }
  return true;
}

bool read_sample_file(const std::string& path, bool labelled,
                      std::vector<ME_Sample>* samples, std::vector<long>* line_numbers,
                      std::string* error) {
  std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    *error = CannotOpen(path, errno);
    return false;
  }
  samples->clear();
  line_numbers->clear();
  std::string line, what;
  long line_no = 0;
  ME_Sample sample;
  while (std::getline(in, line)) {
    line_no++;
    if (blank_line(line)) continue;
    if (!parse_sample_line(line, labelled, &sample, &what)) {
      *error = AtLine(path, line_no) + what;
      return false;
    }
    samples->push_back(sample);
    line_numbers->push_back(line_no);
  }
  if (in.bad()) {
    *error = path + ": read error";
    return false;
  }
  return true;
}
