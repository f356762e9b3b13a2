/*
 * Appends feature values to a row and renders the row as one blank-separated line of text.
 */
#include "analysis/sample.h"

#include "util/util.h"

void Sample::AddFeature(double v) { features.push_back(v); }

std::string Sample::toString() const {
  std::string text = Util::Int2Str(adopted);
  text += ' ';
  text += Util::Int2Str(exposure);
  for (double f : features) {
    text += ' ';
    text += Util::Double2Str(f);
  }
  return text;
}
