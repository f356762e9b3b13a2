/*
 * Turns one post's analysis into a string of bytes for a message between ranks, and back. The put_
 * functions append to the string they are given, and pack_result builds the whole message from
 * them; unpack_result reads it front to back through a single Unpacker. The bytes carry no field
 * names or types, so the reading order must mirror the writing order: a field added, dropped or
 * moved on one side needs the same change on the other.
 */
#include "cluster/wire.h"

// Ints and sizes are widened to long long on the way in, so integers of either kind take the same
// width in a message.
void put_number(std::string& bytes, long long value) {
  char raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  bytes.append(raw, sizeof raw);
}

// Copies the bits instead of printing digits, so the receiving rank gets the very double that was
// computed, unrounded.
void put_real(std::string& bytes, double value) {
  char raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  bytes.append(raw, sizeof raw);
}

// The length goes first, so the text may hold any byte, and an empty one still leaves its 0. With
// 8-byte numbers, "abc" takes 8 + 3 = 11 bytes.
void put_text(std::string& bytes, const std::string& text) {
  put_number(bytes, static_cast<long long>(text.size()));
  bytes += text;
}

void put_reals(std::string& bytes, const std::vector<double>& values) {
  put_number(bytes, static_cast<long long>(values.size()));
  for (double v : values) put_real(bytes, v);
}

namespace {

// The number of windows is not written, so both sides must have equally many; the vectors inside a
// window carry their own counts.
void pack_windows(std::string& bytes, const PostAnalysis::Windows& windows) {
  for (const PostAnalysis::Window& w : windows) {
    put_number(bytes, w.plan.max_value);
    put_number(bytes, static_cast<long long>(w.plan.fits.size()));
    for (int t : w.plan.fits) put_number(bytes, t);
    put_number(bytes, static_cast<long long>(w.results.size()));
    for (const MatchResult& r : w.results) {
      put_text(bytes, r.text);
      put_number(bytes, r.counts.first);
      put_number(bytes, r.counts.second.first);
      put_number(bytes, r.counts.second.second);
      put_number(bytes, r.treated);
      put_number(bytes, r.untreated);
      put_number(bytes, r.treated_adopters);
      put_number(bytes, r.untreated_adopters);
      put_number(bytes, r.both_adopted);
      put_reals(bytes, r.balance);
      put_number(bytes, static_cast<long long>(r.pairs.size()));
      for (const KeptPair& p : r.pairs) {
        put_number(bytes, p.treated);
        put_number(bytes, p.untreated);
        put_real(bytes, p.treated_score);
        put_real(bytes, p.untreated_score);
        put_real(bytes, p.distance);
      }
    }
  }
}

}  // namespace

std::string pack_result(long post, const PostAnalysis& a) {
  std::string bytes;
  put_number(bytes, post);
  put_text(bytes, a.header);
  pack_windows(bytes, a.windows);
  put_number(bytes, static_cast<long long>(a.placebo.size()));
  for (const PostAnalysis::Windows& run : a.placebo) pack_windows(bytes, run);
  put_text(bytes, a.post_id);
  put_text(bytes, a.post_time);
  put_text(bytes, a.pairs);
  put_text(bytes, a.rows);
  put_text(bytes, a.row_users);
  put_text(bytes, a.input_error);
  return bytes;
}

namespace {

// Fills the windows the object already has. The Unpacker comes by reference, so reading goes on
// where the previous call stopped.
void unpack_windows(Unpacker& in, PostAnalysis::Windows& windows) {
  for (PostAnalysis::Window& w : windows) {
    w.plan.max_value = in.integer();
    w.plan.fits.resize(in.count(kNumberBytes));
    for (int& t : w.plan.fits) t = in.integer();
    w.results.resize(in.count(kNumberBytes));
    for (MatchResult& r : w.results) {
      r.text = in.text();
      r.counts.first = in.integer();
      r.counts.second.first = in.integer();
      r.counts.second.second = in.integer();
      r.treated = in.integer();
      r.untreated = in.integer();
      r.treated_adopters = in.integer();
      r.untreated_adopters = in.integer();
      r.both_adopted = in.integer();
      r.balance = in.reals();
      r.pairs.resize(in.count(kPairBytes));
      for (KeptPair& p : r.pairs) {
        p.treated = in.integer();
        p.untreated = in.integer();
        p.treated_score = in.real();
        p.untreated_score = in.real();
        p.distance = in.real();
      }
    }
  }
}

}  // namespace

long unpack_result(const std::string& bytes, PostAnalysis* a) {
  Unpacker in(bytes);
  const long post = static_cast<long>(in.number());
  a->header = in.text();
  unpack_windows(in, a->windows);
  // The runs must exist before the loop, which fills them in place.
  a->placebo.resize(in.count(kMinWindowsBytes));
  for (PostAnalysis::Windows& run : a->placebo) unpack_windows(in, run);
  a->post_id = in.text();
  a->post_time = in.text();
  a->pairs = in.text();
  a->rows = in.text();
  a->row_users = in.text();
  a->input_error = in.text();
  return post;
}
