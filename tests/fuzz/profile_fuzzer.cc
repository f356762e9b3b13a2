// The user profiles: records of 15 lines in one file or two (the input, its
// runs written out, is cut at its first "\n%%\n": what follows becomes the
// second file). Read
// with several read sizes, so lines end anywhere inside a block, and judged
// against a plain reading of the format over the whole text: the same
// return, message, printed lines, stored records, maxima, unmatched
// count and warnings. The user map is fixed; the slots it names are reset between inputs.

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "input/user.h"
#include "fuzz_support.h"

namespace {

// Ids 0..255 go to a permutation of the slots 0..255; two ids of the bundled
// sample's first records to 256 and 257, so that seeds cut from it match.
constexpr int kSlots = 258;

// What the loader fills.
std::map<int, int> usermap;
std::vector<user> users(kSlots);
ProfileMaxima maxima;

void fill_user_map() {
  usermap.clear();
  for (int id = 0; id < 256; ++id) usermap[id] = (id * 7) % 256;
  usermap[1659863465] = 256;
  usermap[1059703829] = 257;
}

struct Stored {
  int bi = 0, followers = 0, followees = 0, tweets = 0, verified = 0, gender = 0;
  bool operator==(const Stored& o) const {
    return bi == o.bi && followers == o.followers && followees == o.followees &&
           tweets == o.tweets && verified == o.verified && gender == o.gender;
  }
};

Stored stored(const user& u) {
  return {u.getBiFollowerCount(), u.getFollowerCount(), u.getFolloweeCount(),
          u.getTweetCount(),      u.getVerified(),      u.getGender()};
}

struct Outcome {
  bool ok = false;
  std::string error;
  std::string out;
  long unmatched = 0;
  int maxima[4] = {0, 0, 0, 0};
  std::vector<Stored> slots = std::vector<Stored>(kSlots);
  std::vector<std::string> warnings;
};

std::string describe(const Outcome& o) {
  std::string s = (o.ok ? "ok" : "failed");
  s += " error='" + fuzz::shown(o.error) + "' unmatched=" + std::to_string(o.unmatched) +
       " maxima=" + std::to_string(o.maxima[0]) + "," + std::to_string(o.maxima[1]) + "," +
       std::to_string(o.maxima[2]) + "," + std::to_string(o.maxima[3]) + " out='" +
       fuzz::shown(o.out, 600) + "'";
  for (const std::string& w : o.warnings) s += " warning='" + fuzz::shown(w) + "'";
  return s;
}

// Util::String2Int: unsigned decimal, one trailing non-digit forgiven, -1
// (and a complaint) for anything else or a value above INT_MAX.
int to_int(const std::string& s, long& complaints) {
  long long v = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      if (v > INT_MAX) return ++complaints, -1;
    } else if (i + 1 == s.size()) {
      break;
    } else {
      return ++complaints, -1;
    }
  }
  return static_cast<int>(v);
}

struct Parsed {
  struct Record {
    int id;
    Stored fields;
  };
  std::vector<Record> records;
  long complaints = 0;
  // The first line read as -1 (1-based; 0: none), its place in its record
  // and its text.
  size_t first_line = 0;
  size_t first_place = 0;
  std::string first_text;
  int maxima[4] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
  std::string error;
  bool long_line = false;
};

Parsed parse_whole(const std::string& path, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    const size_t end = nl == std::string::npos ? text.size() : nl;
    lines.push_back(text.substr(at, end - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  Parsed p;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() > kProfileLineLimit) {
      p = Parsed();
      p.long_line = true;
      p.error = path + ":" + std::to_string(i + 1) + ": line longer than " +
                std::to_string(kProfileLineLimit) + " characters";
      return p;
    }
  }
  const size_t whole = lines.size() / 15 * 15;
  for (size_t r = 0; r < lines.size(); r += 15) {
    // A record counts once its first 14 lines are there.
    if (r + 14 > lines.size() || lines[r].compare(0, 1, "#") == 0) continue;
    long complaints = 0;
    // Line place of the record, converted; the record counts, so its first
    // complaint may be the file's first.
    const auto count = [&](size_t place) {
      const long before = complaints;
      const int v = to_int(lines[r + place], complaints);
      if (complaints != before && p.first_line == 0) {
        p.first_line = r + place + 1;
        p.first_place = place;
        p.first_text = lines[r + place];
      }
      return v;
    };
    Parsed::Record rec{count(0), Stored()};
    rec.fields.bi = count(1);
    count(2);
    const std::string& verified = lines[r + 3];
    if (!verified.empty() && verified[0] == 'T') rec.fields.verified = 1;
    rec.fields.followers = count(4);
    count(6);
    rec.fields.followees = count(7);
    const std::string& gender = lines[r + 9];
    if (!gender.empty() && gender[0] == 'f') rec.fields.gender = 1;
    rec.fields.tweets = count(12);
    const int counts[4] = {rec.fields.bi, rec.fields.followers, rec.fields.followees,
                           rec.fields.tweets};
    for (int k = 0; k < 4; ++k) p.maxima[k] = std::max(p.maxima[k], counts[k]);
    p.complaints += complaints;
    p.records.push_back(rec);
  }
  const size_t partial = lines.size() - whole;
  if (partial > 0 && partial < 14) {
    p.error = path + ":" + std::to_string(whole + 1) +
              ": the file ends inside the record that starts here (" + std::to_string(partial) +
              " of 14 lines)";
  }
  return p;
}

Outcome expected(const std::vector<std::string>& paths, const std::vector<std::string>& texts) {
  Outcome o;
  o.out = "load user profile\n";
  std::vector<Parsed> files;
  for (size_t i = 0; i < paths.size(); ++i) {
    o.out += "reading from " + paths[i] + " begine\n";
    files.push_back(parse_whole(paths[i], texts[i]));
    o.out += "reading from " + paths[i] + " done!\n";
  }
  for (const Parsed& f : files) {
    if (f.long_line) return o.error = f.error, o;
    for (long c = 0; c < f.complaints; ++c) o.out += "Error when formating string to integer!\n";
    for (int k = 0; k < 4; ++k) o.maxima[k] = std::max(o.maxima[k], f.maxima[k]);
    for (const Parsed::Record& r : f.records) {
      const auto it = usermap.find(r.id);
      if (it == usermap.end()) {
        ++o.unmatched;
      } else {
        o.slots[static_cast<size_t>(it->second)] = r.fields;
      }
    }
    if (!f.error.empty()) return o.error = f.error, o;
  }
  o.ok = true;
  // One warning a file with complaints, once every file is in.
  const std::map<size_t, std::string> field = {
      {0, "external id"},    {1, "bi-follower count"}, {2, "city"},      {4, "follower count"},
      {6, "province"},       {7, "followee count"},    {12, "post count"}};
  for (size_t i = 0; i < files.size(); ++i) {
    const Parsed& f = files[i];
    if (f.complaints == 0) continue;
    o.warnings.push_back(unread_counts_warning(paths[i], static_cast<long>(f.first_line),
                                               field.at(f.first_place), f.first_text,
                                               f.complaints));
  }
  return o;
}

void reset() {
  for (int s = 0; s < kSlots; ++s) users[static_cast<size_t>(s)] = user();
  maxima = ProfileMaxima();
}

Outcome load(const std::vector<std::string>& paths, size_t read_bytes) {
  reset();
  Outcome o;
  ProfileReadOptions options;
  options.read_bytes = read_bytes;
  options.warnings = &o.warnings;
  fuzz::Stdout::get().begin();
  o.ok = load_user_profile(paths, usermap, users, maxima, o.error, &o.unmatched, options);
  o.out = fuzz::Stdout::get().end();
  o.maxima[0] = maxima.bi_followers_count;
  o.maxima[1] = maxima.followers_count;
  o.maxima[2] = maxima.followee_count;
  o.maxima[3] = maxima.tweet_count;
  for (int s = 0; s < kSlots; ++s) o.slots[static_cast<size_t>(s)] = stored(users[static_cast<size_t>(s)]);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fill_user_map();
  fuzz::Stdout::get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string first = fuzz::Scratch::get().file("user_profile.txt");
  static const std::string second = fuzz::Scratch::get().file("user_profile2.txt");
  const std::string input = fuzz::expand(data, size, size_t{3} << 18);
  const size_t cut = input.find("\n%%\n");
  std::vector<std::string> paths{first};
  std::vector<std::string> texts{input.substr(0, cut)};
  if (cut != std::string::npos) {
    paths.push_back(second);
    texts.push_back(input.substr(cut + 4));
  }
  for (size_t i = 0; i < paths.size(); ++i) fuzz::Scratch::write(paths[i], texts[i]);

  const Outcome want = expected(paths, texts);
  // Every read buffer holds the longest line besides the block: each load
  // costs, so the third size changes with the input's length instead. Reads
  // of a byte or two would take long over the lines near the limit.
  const bool huge = input.size() > size_t{1} << 16;
  const size_t small = huge ? 4093 : 1;
  for (size_t read_bytes : {size_t{1} << 20, small, small + 1 + size % 97}) {
    const Outcome got = load(paths, read_bytes);
    if (!got.ok) fuzz::check_message(got.error, got.error.compare(0, second.size(), second) == 0 ? second : first);
    bool same = got.ok == want.ok && got.error == want.error && got.out == want.out &&
                got.unmatched == want.unmatched && got.slots == want.slots &&
                got.warnings == want.warnings;
    for (int k = 0; k < 4; ++k) same = same && got.maxima[k] == want.maxima[k];
    int differing = -1;
    for (int s = 0; s < kSlots && differing < 0; ++s) {
      if (!(got.slots[static_cast<size_t>(s)] == want.slots[static_cast<size_t>(s)])) differing = s;
    }
    FUZZ_CHECK(same, "read size " + std::to_string(read_bytes) + ", first differing slot " +
                         std::to_string(differing) + "\n  got:  " + describe(got) +
                         "\n  want: " + describe(want));
  }
  return 0;
}
