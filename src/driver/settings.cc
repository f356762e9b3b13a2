#include "driver/settings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/datetime.h"
#include "driver/network.h"
#include "driver/user.h"

#ifndef INFPSM_DATA_DIR
#error "INFPSM_DATA_DIR must name the default data folder"
#endif

// The process-wide data, created in this order before main and released in
// the reverse order after it.
std::string outputpath;
std::vector<user> users(kUserTableSize);
std::map<int, int> usermap;
NetworkData network;

std::string network_file;
std::string adoption_file;
std::string user_profile;
std::string user_profile2;
bool has_user_profile2 = false;
std::string usermapfile;
int delta = 0;
int thread_count = 0;
std::string table_file;
std::string pairs_file;
std::vector<int> pairs_thresholds;
std::string save_rows_dir;
int current_post_num = 0;

const char* default_data_dir() { return INFPSM_DATA_DIR; }

void setDefault() {
  const std::string dir = default_data_dir();
  network_file = dir + "network_sample.txt";
  adoption_file = dir + "adoptions.txt";
  user_profile = dir + "user_profile.txt";
  usermapfile = dir + "usermapfile.txt";
  delta = 100;
  thread_count = 0;
  table_file.clear();
  pairs_file.clear();
  pairs_thresholds.assign(1, 1);
  save_rows_dir.clear();
  init_timestamps();
}

namespace {

// What atoi reads (blanks, a sign, leading digits), saturated instead of
// overflowing.
int lenient_int(const char* text) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// A whole decimal number from 1 up: no sign, no blanks, no trailing text.
bool positive_int(const char* text, int& value) {
  if (*text == '\0') return false;
  long long v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return false;
  }
  if (v < 1) return false;
  value = static_cast<int>(v);
  return true;
}

// Thresholds "1,2,5": positive whole numbers separated by commas, kept
// ascending without repeats.
bool threshold_list(const char* text, std::vector<int>& out) {
  std::vector<int> list;
  std::string item;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      int v = 0;
      if (!positive_int(item.c_str(), v)) return false;
      list.push_back(v);
      item.clear();
      if (*p == '\0') break;
    } else {
      item += *p;
    }
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  out = list;
  return true;
}

}  // namespace

int loadConfig(int argc, char** argv, std::string* error) {
  if (argc <= 5) return 0;
  static const char* const kOptions[] = {"-g", "-a", "-u",  "-u2",       "-m",
                                         "-o", "-d", "-t", "--threads", "--table",
                                         "--pairs", "--pairs-thresholds", "--save-rows"};
  const int kOptionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
  int pos = 1;
  while (pos < argc) {
    const char* word = argv[pos];
    int option = -1;
    for (int i = 0; i < kOptionCount; ++i) {
      if (std::strcmp(word, kOptions[i]) == 0) {
        option = i;
        break;
      }
    }
    if (option < 0) {
      ++pos;
      continue;
    }
    if (pos + 1 >= argc) {
      if (error) *error = std::string("option ") + word + " needs a value";
      return -1;
    }
    const char* value = argv[pos + 1];
    switch (option) {
      case 0: network_file = value; break;
      case 1: adoption_file = value; break;
      case 2: user_profile = value; break;
      case 3:
        user_profile2 = value;
        has_user_profile2 = true;
        break;
      case 4: usermapfile = value; break;
      case 5:
        if (*value == '\0') {
          if (error) *error = "option -o needs a non-empty output path";
          return -1;
        }
        outputpath = value;
        if (outputpath.back() != '/') outputpath += '/';
        break;
      case 6: delta = lenient_int(value); break;
      case 7:
      case 8:
        if (!positive_int(value, thread_count)) {
          if (error) {
            *error = std::string("option ") + word + " needs a positive whole number of threads, not '" +
                     value + "'";
          }
          return -1;
        }
        break;
      case 9:
        if (*value == '\0') {
          if (error) *error = "option --table needs a file name";
          return -1;
        }
        table_file = value;
        break;
      case 10:
      case 12:
        if (*value == '\0') {
          if (error) *error = std::string("option ") + word + " needs a non-empty path";
          return -1;
        }
        if (option == 10) {
          pairs_file = value;
        } else {
          save_rows_dir = value;
          if (save_rows_dir.back() != '/') save_rows_dir += '/';
        }
        break;
      case 11:
        if (!threshold_list(value, pairs_thresholds)) {
          if (error) {
            *error = std::string("option --pairs-thresholds needs positive whole numbers "
                                 "separated by commas, not '") + value + "'";
          }
          return -1;
        }
        break;
    }
    pos += 2;
  }
  return 1;
}

std::string usage_text() {
  std::string text;
  text += "Generate features for VLQ" + std::string(31, ' ') + "\n";
  text += std::string(61, ' ') + "\n";
  text += "Usage: run -g NETWORKFILE -a ADOPTIONFILE -u USERPROFILE -u2 USERPROFILE2 "
          "-m USERMAPFILE -o OUTPUTPATH\n";
  text += " Options:" + std::string(52, ' ') + "\n";
  text += " -d: every d number of reposts, we will output to the disk" + std::string(52, ' ') +
          "\n";
  return text;
}

void showUsage() {
  std::fputs(usage_text().c_str(), stdout);
  std::fflush(stdout);
  std::exit(0);
}
