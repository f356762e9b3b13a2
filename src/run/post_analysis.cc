#include "run/post_analysis.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "run/exposure.h"
#include "run/memory_budget.h"
#include "util/errors.h"
#include "util/parallel.h"
#include "util/splitmix64.h"

std::int64_t post_work(const NetworkData& network, const RepostMap& reposts) {
  std::int64_t work = 1;
  for (const auto& repost : reposts) {
    work += 1;
    if (repost.first >= 0 && repost.first < network.node_count) {
      work += network.list_size(repost.first);
    }
  }
  return work;
}

std::string saved_rows_path(const RunSettings& settings, int post_number) {
  return settings.save_rows_dir + "post-" + std::to_string(post_number) + ".txt";
}

namespace {

void append_external_id(const ExternalIds& ids, std::string& out, int index) {
  const size_t i = static_cast<size_t>(index);
  if (i < ids.known.size() && ids.known[i]) out += std::to_string(ids.id[i]);
}

void append_user(const ExternalIds& ids, std::string& out, int index) {
  append_external_id(ids, out, index);
  out += ',' + std::to_string(index);
}

// The six profile values of a user as the profiles give them (counts,
// gender 1 for "f" and 0 otherwise, verified 0/1), whatever scale the design
// fits on.
void append_profile(const Inputs& inputs, std::string& out, int index) {
  const user& u = inputs.users[static_cast<size_t>(index)];
  AppendFormat(out, ",%d,%d,%d,%d,%d,%d", u.getBiFollowerCount(), u.getFollowerCount(),
               u.getFolloweeCount(), u.getTweetCount(), u.getGender(), u.getVerified());
}

// The pairs of the chosen thresholds of one window.
void append_pairs(const RunContext& run, int post_number, int window, const RowTable& rows,
                  const SweepPlan& plan, const std::vector<MatchResult>& results,
                  std::string& out) {
  size_t next = 0;
  for (int t : run.settings.pairs_thresholds) {
    if (t > plan.max_value) break;
    while (next < plan.fits.size() && plan.fits[next] <= t) ++next;
    for (const KeptPair& p : results[next - 1].pairs) {
      AppendFormat(out, "%d,%d,%d,", post_number, timestamps[window], t);
      append_user(run.external_ids, out, rows.user[static_cast<size_t>(p.treated)]);
      out += ',';
      append_user(run.external_ids, out, rows.user[static_cast<size_t>(p.untreated)]);
      AppendFormat(out, ",%.17g,%.17g,%.17g,%d,%d", p.treated_score, p.untreated_score,
                   p.distance, rows.adopted[static_cast<size_t>(p.treated)],
                   rows.adopted[static_cast<size_t>(p.untreated)]);
      if (run.settings.pairs_features) {
        append_profile(run.inputs, out, rows.user[static_cast<size_t>(p.treated)]);
        append_profile(run.inputs, out, rows.user[static_cast<size_t>(p.untreated)]);
      }
      out += '\n';
    }
  }
}

// The users of a window's rows, in row order, for the saved rows' users file.
void append_row_users(const ExternalIds& ids, int window, const RowTable& rows,
                      std::string& out) {
  for (size_t i = 0; i < rows.size(); ++i) {
    AppendFormat(out, "%d,%d,", timestamps[window], rows.user[i]);
    append_external_id(ids, out, rows.user[i]);
    out += '\n';
  }
}

}  // namespace

std::string saved_users_path(const RunSettings& settings, int post_number) {
  return settings.save_rows_dir + "post-" + std::to_string(post_number) + ".users.csv";
}

void prepare_external_ids(RunContext& run) {
  ExternalIds& ids = run.external_ids;
  ids.id.assign(static_cast<size_t>(kUserTableSize), 0);
  ids.known.assign(static_cast<size_t>(kUserTableSize), 0);
  for (const auto& entry : run.inputs.usermap) {
    const size_t i = static_cast<size_t>(entry.second);
    if (i >= ids.id.size()) continue;
    ids.id[i] = entry.first;
    ids.known[i] = 1;
  }
}

namespace {

// Frees the calling worker's kept buffers, but not the post scratch in_use.
// Run on the workers when a post that runs alone starts: nothing else is in
// analysis then, so what they keep would only narrow its fits' room. Only
// an idle worker, or one of this post's, takes such a task (the fits run
// isolated), so no buffer in use elsewhere is freed.
void release_kept(WorkerBuffers& buffers, const PostScratch* in_use) {
  WorkerBuffers::Slot* slot = buffers.mine();
  if (slot == nullptr) return;
  slot->fit = MatchScratch();
  slot->fit_part.set(0);
  if (&slot->post != in_use) {
    slot->post = PostScratch();
    slot->post_part.set(0);
  }
}

}  // namespace

namespace {

// The bytes a post's buffers hold.
std::uint64_t scratch_bytes(const PostScratch& scratch) {
  std::uint64_t bytes = 0;
  for (const RowTable& table : scratch.rows) {
    bytes += table.adopted.capacity() * sizeof(int) + table.exposure.capacity() * sizeof(int) +
             (table.values.capacity() + table.blocks.capacity()) * sizeof(double) +
             table.user.capacity() * sizeof(int);
  }
  const RowBuildScratch& b = scratch.build;
  bytes += b.reposts.capacity() * sizeof(b.reposts[0]) + b.adopters.capacity() * sizeof(int) +
           b.adopter_delay.capacity() * sizeof(int64_t) +
           (b.of_adopters.capacity() + b.of_others.capacity()) * sizeof(RowBuildScratch::Exposure);
  return bytes;
}

// The rows of a post under the run's exposure design.
void build_design_rows(const RunContext& run, const RepostMap& R, const datetime& P,
                       PostScratch& scratch, bool with_users) {
  const RunSettings& settings = run.settings;
  if (settings.exposure_design == ExposureDesign::kProspective) {
    build_prospective_rows(run.inputs, R, P, scratch.rows, scratch.build, with_users,
                           settings.feature_design);
  } else {
    build_rows(run.inputs, R, P, scratch.rows, scratch.build, with_users,
               settings.feature_design);
  }
}

// Plans and fits the sweeps of the rows in post_scratch into windows; false
// with the message when an exposure is beyond what a sweep may run to.
bool fit_windows(const RunSettings& settings, int threads, WorkerBuffers& buffers, int post_number,
                 const Post* post, PostScratch& post_scratch, KeptPart& post_part,
                 std::uint64_t admitted,
                 PostAnalysis::Windows& windows, const MatchExtras& extras,
                 std::string& error) {
  RowTable (&rows)[kWindowCount] = post_scratch.rows;
  std::vector<FitTask>& tasks = post_scratch.tasks;
  tasks.clear();
  size_t largest = 0;
  std::uint64_t block_bytes = 0;
  for (int w = 0; w < kWindowCount; ++w) {
    PostAnalysis::Window& window = windows[static_cast<size_t>(w)];
    window.plan = plan_sweep(rows[w]);
    if (window.plan.max_value > kMaxSweepExposure) {
      // Only repeated follow edges make an exposure this large.
      error =
          (post ? AtLine(settings.adoption_file, post->header_line) : std::string()) +
          "post " + std::to_string(post_number) + ": a user has " +
          std::to_string(window.plan.max_value) +
          " exposures (a follow edge repeated that often?); a sweep runs to at most " +
          std::to_string(kMaxSweepExposure) + " thresholds";
      return false;
    }
    window.results.resize(window.plan.fits.size());
    largest = std::max(largest, rows[w].size());
    block_bytes += rows[w].block_bytes();
  }
  const bool alone = runs_alone(settings.memory_budget, admitted);
  // Thresholds of a window fitted together share each pass over its rows
  // (match_rows_together); a post that runs alone keeps its fits' room for
  // fits one at a time.
  const int together = alone ? 1 : fits_together(settings.memory_budget, largest, threads);
  for (int w = 0; w < kWindowCount; ++w) {
    // The window's thresholds in groups of at most `together`, as even as
    // they divide.
    const int count = static_cast<int>(windows[static_cast<size_t>(w)].plan.fits.size());
    const int groups = (count + together - 1) / together;
    for (int g = 0, first = 0; g < groups; ++g) {
      const int size = (count - first) / (groups - g);
      tasks.push_back({w, first, size});
      first += size;
    }
  }
  // Every fit of the post is independent of the others; the rows are shared
  // and only read, and a fit's result does not depend on the buffers it ran
  // in. Each worker keeps its buffers from one fit to the next, unless the
  // budget cannot hold one set per thread at this post's size: then as many
  // fits as the room holds (plan_fits) run at once, in buffers of their own
  // freed after the post.
  auto fit = [&](size_t k, MatchScratch& scratch) {
    const FitTask& task = tasks[k];
    PostAnalysis::Window& window = windows[static_cast<size_t>(task.window)];
    const size_t first = static_cast<size_t>(task.fit);
    match_rows_together(rows[task.window], &window.plan.fits[first],
                        static_cast<size_t>(task.count), scratch, &window.results[first], extras);
  };
  // A post that runs alone is too large to keep for the next one: what its
  // tables hold beyond their rows would only narrow its fits' room.
  if (alone) {
    for (RowTable& table : rows) table.shrink();
    parallel::isolate([&] {
      parallel::for_each_index(threads, 0, static_cast<size_t>(threads) * 4,
                               [&](size_t) { release_kept(buffers, &post_scratch); });
    });
  }
  const std::uint64_t own = scratch_bytes(post_scratch);
  post_part.set(own);
  const FitPlan plan =
      plan_fits(settings.memory_budget, largest, threads, alone, buffers.kept_bytes(), block_bytes,
                admitted > own ? admitted - own : 0, together);
  if (plan.blocks) {
    for (RowTable& table : rows) table.lay_blocks();
    post_part.set(scratch_bytes(post_scratch));
  }
  parallel::isolate([&] {
    if (plan.kept) {
      parallel::for_each_index(threads, 0, tasks.size(), [&](size_t k) {
        WorkerBuffers::Slot* slot = buffers.mine();
        if (slot == nullptr) {
          MatchScratch own_scratch;
          fit(k, own_scratch);
          return;
        }
        fit(k, slot->fit);
        slot->fit_part.set(slot->fit.bytes());
      });
      return;
    }
    std::vector<MatchScratch> scratch(static_cast<size_t>(plan.slots));
    std::atomic<size_t> next{0};
    parallel::for_each_index(threads, 0, scratch.size(), [&](size_t slot) {
      for (size_t k = next++; k < tasks.size(); k = next++) fit(k, scratch[slot]);
    });
  });
  return true;
}

// A worker keeps a post's buffers for the next post only while every
// worker keeping as much stays within the rows' half of the budget; a
// large post's are freed when it ends.
void trim_scratch(const RunSettings& settings, int threads, PostScratch& scratch) {
  const std::uint64_t share =
      settings.memory_budget / 2 / static_cast<std::uint64_t>(std::max(threads, 1));
  if (scratch_bytes(scratch) > share) scratch = PostScratch();
}

}  // namespace

RepostMap shuffled_reposts(const RepostMap& R, const datetime& P, std::uint64_t seed,
                           int post_number, int run) {
  SplitMix64 random = ItemRunStream(seed, static_cast<std::uint64_t>(post_number),
                                    static_cast<std::uint64_t>(run));
  std::vector<datetime> times;
  for (const auto& entry : R) {
    if (!(entry.second < P)) times.push_back(entry.second);
  }
  for (size_t i = times.size(); i > 1; --i) {
    const size_t j = static_cast<size_t>(DrawBelow(random, i));
    std::swap(times[i - 1], times[j]);
  }
  RepostMap shuffled;
  size_t next = 0;
  for (const auto& entry : R) {
    shuffled.emplace_hint(shuffled.end(), entry.first,
                          entry.second < P ? entry.second : times[next++]);
  }
  return shuffled;
}

PostAnalysis analyse_post(const RunContext& run, int post_number, const RepostMap& R,
                          const datetime& P, const Post* post) {
  const RunSettings& settings = run.settings;
  const bool table = !settings.table_file.empty();
  const bool pairs = !settings.pairs_file.empty();
  PostAnalysis result;
  result.header = "=====post i = " + std::to_string(post_number) + "\n";
  WorkerBuffers& buffers = run.buffers;
  WorkerBuffers::Slot* slot = buffers.mine();
  // A worker with no kept buffers works in these, freed when the post ends.
  std::unique_ptr<WorkerBuffers::Slot> own_slot;
  if (slot == nullptr) {
    own_slot = std::make_unique<WorkerBuffers::Slot>(buffers.counter());
    slot = own_slot.get();
  }
  PostScratch& post_scratch = slot->post;
  KeptPart& post_part = slot->post_part;
  struct Trim {
    const RunSettings& settings;
    int threads;
    PostScratch& scratch;
    KeptPart& part;
    ~Trim() {
      trim_scratch(settings, threads, scratch);
      part.set(scratch_bytes(scratch));
    }
  } trim{settings, run.threads, post_scratch, post_part};
  // What the post was admitted for (post_row_bytes of its work).
  const size_t i = static_cast<size_t>(post_number);
  const std::uint64_t admitted = post_row_bytes(
      i < run.post_work.size() ? run.post_work[i] : post_work(run.inputs.network, R));
  RowTable (&rows)[kWindowCount] = post_scratch.rows;
  const bool save_rows = !settings.save_rows_dir.empty();
  build_design_rows(run, R, P, post_scratch, pairs || save_rows);
  MatchExtras extras;
  extras.balance = table;
  extras.pairs = pairs;
  extras.rule = settings.match_rule;
  extras.caliper = settings.caliper_width;
  extras.balance_features = kFeatureCount;
  if (!fit_windows(settings, run.threads, buffers, post_number, post, post_scratch, post_part, admitted,
                   result.windows, extras, result.input_error)) {
    return result;
  }
  if (table) {
    result.post_id = post ? post->word : std::string();
    result.post_time = post ? post->time_text : std::string();
  }
  if (pairs) {
    for (int w = 0; w < kWindowCount; ++w) {
      const PostAnalysis::Window& window = result.windows[static_cast<size_t>(w)];
      append_pairs(run, post_number, w, rows[w], window.plan, window.results, result.pairs);
    }
  }
  if (save_rows) {
    // One block per window; a '#' line ends each block but the last. The
    // users file names every row's user, in the same order.
    result.row_users = "window_h,user_index,user_id\n";
    for (int w = 0; w < kWindowCount; ++w) {
      if (w > 0) result.rows += "# window " + std::to_string(timestamps[w]) + " h\n";
      append_instance_rows(rows[w], result.rows);
      append_row_users(run.external_ids, w, rows[w], result.row_users);
    }
  }
  if (settings.placebo_runs > 0) {
    // The shuffled runs need the balance for the table, nothing else.
    MatchExtras placebo_extras = extras;
    placebo_extras.pairs = false;
    result.placebo.resize(static_cast<size_t>(settings.placebo_runs));
    for (int shuffle = 1; shuffle <= settings.placebo_runs; ++shuffle) {
      const RepostMap shuffled =
          shuffled_reposts(R, P, settings.placebo_seed, post_number, shuffle);
      build_design_rows(run, shuffled, P, post_scratch, false);
      if (!fit_windows(settings, run.threads, buffers, post_number, post, post_scratch, post_part, admitted,
                       result.placebo[static_cast<size_t>(shuffle - 1)], placebo_extras,
                       result.input_error)) {
        return result;
      }
    }
  }
  return result;
}
