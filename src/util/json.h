#ifndef INFPSM_UTIL_JSON_H
#define INFPSM_UTIL_JSON_H

#include <cstdio>
#include <string>

// text as a JSON string, quotes included: the quote, the backslash and the
// control characters escaped, every other byte as it is (file names are
// bytes; a reader that insists on UTF-8 sees them as the system wrote them).
inline std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

#endif
