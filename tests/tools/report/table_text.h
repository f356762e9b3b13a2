#ifndef INFPSM_TESTS_TOOLS_REPORT_TABLE_TEXT_H
#define INFPSM_TESTS_TOOLS_REPORT_TABLE_TEXT_H

// Tables of this version written by hand in the short form of version 1's
// 24 columns, for the report's tests.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "report_table.h"

// Version 1's header: the first 24 columns.
const std::string kHeader =
    "post,post_id,post_time,window_h,threshold,treated,untreated,treated_adopters,"
    "untreated_adopters,matches,n1,n2,smd_before_bi_followers,smd_before_followers,"
    "smd_before_followees,smd_before_posts,smd_before_gender,smd_before_verified,"
    "smd_after_bi_followers,smd_after_followers,smd_after_followees,smd_after_posts,"
    "smd_after_gender,smd_after_verified";

inline // A row written as the first 24 columns (counts and SMDs, as tables of
// version 1 had them) in the columns of this version: both_adopted as
// small as the counts allow, variance ratios of 1, and per-group sums that
// make every group's variance 1 and the treated mean the row's SMD; NA
// exactly where the groups are empty; a 25th field (the run) stays last.
// Other lines pass unchanged.
std::string upgrade(const std::string& row) {
  std::vector<std::string> f;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = row.find(',', start);
    f.push_back(row.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (f.size() < 24 || f.size() > 25 || f[0] == "post") return row;
  const std::string rest = f.size() == 25 ? "," + f[24] : std::string();
  long c[7];
  for (int i = 0; i < 7; i++) c[i] = std::atol(f[static_cast<std::size_t>(5 + i)].c_str());
  const long t = c[0], u = c[1], m = c[4], n1 = c[5], n2 = c[6];
  std::vector<std::string> out(f.begin(), f.begin() + 12);
  out.push_back(std::to_string(std::max(0L, n1 + n2 - m)));
  std::vector<std::string> balance(kBalance.size(), "NA");
  const long group[2][2] = {{t, u}, {m, m}};
  for (int stage = 0; stage < 2; stage++) {
    const bool pair = group[stage][0] > 0 && group[stage][1] > 0;
    for (int j = 0; j < 6; j++) {
      const std::string& smd = f[static_cast<std::size_t>(12 + 6 * stage + j)];
      balance[kBalance.smd(stage, j)] = smd;
      if (j < 4 && pair) balance[kBalance.vr(stage, j)] = "1";
      for (int g = 0; g < 2; g++) {
        const long n = group[stage][g];
        if (n == 0) continue;
        const double mean = g == 0 && smd != "NA" && !smd.empty() ? std::atof(smd.c_str()) : 0;
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", mean * static_cast<double>(n));
        balance[kBalance.sum(stage, g, j)] = text;
        balance[kBalance.ss(stage, g, j)] = std::to_string(n - 1);
      }
    }
  }
  out.insert(out.end(), balance.begin(), balance.end());
  std::string text;
  for (const std::string& field : out) text += (text.empty() ? "" : ",") + field;
  return text + rest;
}

inline std::string header_v2() {
  std::string h;
  for (const std::string& name : table_columns()) h += (h.empty() ? "" : ",") + name;
  return h;
}

// The lines after a version line of `runs` placebo runs: kHeader (and
// kHeader + ",..." ) become this version's header, rows are upgraded.
inline std::string table_text(const std::vector<std::string>& l, int runs) {
  std::string out = "#infpsm-table version=2 placebo_runs=" + std::to_string(runs) + "\n";
  for (const std::string& s : l) {
    if (s.compare(0, kHeader.size(), kHeader) == 0) {
      out += header_v2() + s.substr(kHeader.size()) + "\n";
    } else {
      out += upgrade(s) + "\n";
    }
  }
  return out;
}

#endif
