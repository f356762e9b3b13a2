/*
 * Estimates the effect of exposure on adoption by splitting samples at an exposure threshold,
 * scoring both sides with a classifier and pairing rows of near score. AnalyzeInstanceFile reads a
 * block of rows into the shared `samples`, sweeps the thresholds, appends the outcome to the
 * result file and moves on to the next block. SweepResults does the fitting, through the dense fit
 * where rows have one feature count and through Match otherwise. The const methods hand their text
 * back in a string or in results, and their callers print it.
 */
#include "analysis/analyzer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "analysis/instance_file.h"
#include "analysis/sweep.h"
#include "maxent/maxent.h"
#include "util/errors.h"
#include "util/util.h"

namespace {

// Writes by length, so a percent sign or a zero byte in the text comes out as it is.
void PrintToStdout(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Gives the reused classifier sample the row's values under the names
// "0", "1", ...; names are built only when the feature count changes.
void SetFeatures(ME_Sample& s, const std::vector<double>& features) {
  auto& rf = s.real_features;
  if (rf.size() > features.size()) rf.resize(features.size());
  while (rf.size() < features.size()) rf.emplace_back(Util::Int2Str(static_cast<int>(rf.size())), 0.0);
  // Entry j bears the name j, so values can be overwritten by position.
  for (std::size_t j = 0; j < features.size(); ++j) rf[j].second = features[j];
}

}  // namespace

// Empty fields are kept, so n separators give n + 1 fields: "a,,b" splits into "a", "" and "b",
// and an empty text gives one empty field.
std::vector<std::string> StringSplit(std::string text, char sep) {
  std::vector<std::string> fields;
  // Closes the last field, which the loop would otherwise drop.
  text.push_back(sep);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != sep) continue;
    fields.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return fields;
}

// `samples` owns its raw pointers, so any pointer taken from it is dead after this call.
void Analyzer::deleteSamples() {
  for (Sample* s : samples) delete s;
  samples.clear();
}

// Fits and matches a single threshold with the general classifier. The index k of a row in
// `samples` ties everything together: the groups carry it as `first`, and `adoption` and `scores`
// are indexed by it, so sorting the groups loses nothing.
std::pair<int, std::pair<int, int>> Analyzer::Match(int t, std::string& console) const {
  std::vector<ScoredRow> treated;
  std::vector<ScoredRow> untreated;
  std::vector<int> adoption;
  adoption.reserve(samples.size());
  int treatedadopted = 0;
  int untreatedadopted = 0;
  ME_Model model;
  // One classifier sample serves every row: the model copies what it is
  // given, and classify reads only the features.
  ME_Sample row;
  int k = 0;
  for (const Sample* s : samples) {
    // Strictly above: at t = 0 a row of exposure 1 is treated and one of exposure 0 is not.
    bool is_treated = s->exposure > t;
    if (is_treated) {
      row.set_label("treated");
      treated.push_back({k, 0.0});
    } else {
      row.set_label("untreated");
      untreated.push_back({k, 0.0});
    }
    adoption.push_back(s->adopted);
    SetFeatures(row, s->features);
    model.add_training_sample(row);
    k = k + 1;
    if (s->adopted == 1) {
      if (is_treated)
        treatedadopted = treatedadopted + 1;
      else
        untreatedadopted = untreatedadopted + 1;
    }
  }
  const int nt = static_cast<int>(treated.size());
  const int nu = static_cast<int>(untreated.size());
  AppendFormat(console,
               "Treatednum = %d, Untreatednum = %d, treatedadopted = %d, untreatedadopted = %d, "
               "adoptednum = %d, undoptednum = %d\n",
               nt, nu, treatedadopted, untreatedadopted, treatedadopted + untreatedadopted,
               nt + nu - treatedadopted - untreatedadopted);
  // With one side empty there is nothing to pair, so this returns before training and without the
  // "#Sample" line.
  if (treated.empty() || untreated.empty()) return {0, {0, 0}};

  model.use_l2_regularizer(1.0);
  model.train();

  // Entry 0 belongs to the label of row 0, whichever group that is.
  std::vector<double> scores(samples.size());
  // Both groups are read from the same column, so their scores can be compared even when that
  // column is the untreated probability.
  for (std::size_t r = 0; r < samples.size(); ++r) {
    SetFeatures(row, samples[r]->features);
    std::vector<double> p = model.classify(row);
    // A row the model gives no probabilities for gets NaN and still keeps its place in `scores`.
    scores[r] = p.empty() ? NAN : p[0];
  }
  for (ScoredRow& g : treated) g.second = scores[static_cast<std::size_t>(g.first)];
  for (ScoredRow& g : untreated) g.second = scores[static_cast<std::size_t>(g.first)];
  // Stable, so rows of equal score keep row order on every platform; NaN
  // scores go last.
  SortByScore(treated);
  SortByScore(untreated);

  std::vector<ScoredMatch> matches;
  // Needs both groups in score order, hence after the sorts.
  double sum = GreedyMatch(treated, untreated, matches);
  MatchCounts counts = CountAccepted(matches, sum, adoption);
  AppendFormat(console, "#Sample=%d,n1=%d,n2=%d\n ", counts.first, counts.second.first,
               counts.second.second);
  return counts;
}

std::string Analyzer::Sweep(std::string& console) const {
  SweepPlan plan;
  std::vector<MatchResult> results;
  SweepResults(plan, results);
  return assemble_sweep(plan, results, console);
}

// Fills results so that results[i] belongs to the threshold plan.fits[i]; both branches keep that
// order, and the code that assembles or emits the sweep takes the two together.
void Analyzer::SweepResults(SweepPlan& plan, std::vector<MatchResult>& results) const {
  // Rows of one feature count are swept by the dense fit, which gives the
  // general classifier's results bit for bit without its samples and maps.
  RowTable rows;
  bool uniform = true;
  // The first sample sets the count to compare with. Without samples it is 0, `uniform` stays true
  // and the dense branch handles the empty table.
  rows.features = samples.empty() ? 0 : static_cast<int>(samples[0]->features.size());
  for (const Sample* s : samples) {
    if (static_cast<int>(s->features.size()) != rows.features) {
      uniform = false;
      break;
    }
  }
  if (uniform) {
    rows.adopted.reserve(samples.size());
    rows.exposure.reserve(samples.size());
    rows.values.reserve(samples.size() * static_cast<std::size_t>(rows.features));
    for (const Sample* s : samples) rows.add(s->adopted, s->exposure, s->features.data());
    plan = plan_sweep(rows);
    results.assign(plan.fits.size(), MatchResult());
    rows.lay_blocks();
    MatchScratch scratch;
    // Thresholds go in batches, the last one possibly short: if the limit were 8, 20 fits would go
    // as 8, 8 and 4.
    for (std::size_t i = 0; i < plan.fits.size(); i += kMaxThresholdsTogether) {
      const std::size_t count = std::min(kMaxThresholdsTogether, plan.fits.size() - i);
      match_rows_together(rows, &plan.fits[i], count, scratch, &results[i], MatchExtras());
    }
    return;
  }
  // Here the table serves only to plan the sweep, so it holds no feature values; Match reads them
  // from the samples.
  rows.features = 0;
  for (const Sample* s : samples) rows.add(s->adopted, s->exposure, nullptr);
  plan = plan_sweep(rows);
  results.assign(plan.fits.size(), MatchResult());
  for (std::size_t i = 0; i < plan.fits.size(); ++i) {
    results[i].counts = Match(plan.fits[i], results[i].text);
  }
}

std::pair<int, std::pair<int, int>> Analyzer::Analysis(int t) {
  std::string console;
  MatchCounts r = Match(t, console);
  PrintToStdout(console);
  return r;
}

// The int is ignored, since the plan picks the thresholds. The text reaches stdout before the
// result file is opened, so it is shown even when the file then fails.
bool Analyzer::Analysis(int, const char* path, std::string& error) {
  SweepPlan plan;
  std::vector<MatchResult> results;
  SweepResults(plan, results);
  // The text is written as it is made: a sweep up to an exposure in the
  // millions repeats its thresholds' text millions of times.
  const TextOut to_stdout = [](const char* p, std::size_t n) { std::fwrite(p, 1, n, stdout); };
  emit_sweep(plan, results, &to_stdout, nullptr);
  // Append mode keeps the results of earlier blocks.
  UniqueFile out(std::fopen(path, "a"));
  if (!out) {
    error = CannotOpen(std::string(path), errno);
    return false;
  }
  struct stat st;
  const bool regular = fstat(fileno(out.get()), &st) == 0 && S_ISREG(st.st_mode);
  // The size to go back to if a write fails. Pipes and devices have none, so they are never
  // truncated.
  const off_t before = regular ? st.st_size : 0;
  bool ok = true;
  int saved = 0;
  // After the first failure further output is dropped, which keeps the errno of the original
  // cause.
  const TextOut to_file = [&](const char* p, std::size_t n) {
    if (ok && std::fwrite(p, 1, n, out.get()) != n) {
      ok = false;
      saved = errno;
    }
  };
  emit_sweep(plan, results, nullptr, &to_file);
  // Forces buffered text out now, so that a full disk shows up while the file is still open and
  // can be cut back.
  if (ok && std::fflush(out.get()) != 0) {
    ok = false;
    saved = errno;
  }
  // A line that did not get written whole is taken back out.
  if (!ok && regular && ftruncate(fileno(out.get()), before) != 0) saved = errno;
  // release() hands the file over, so that UniqueFile does not close it a second time.
  const int closed = CloseWrittenFile(out.release());
  if (closed != 0 && ok) {
    ok = false;
    saved = closed;
  }
  if (!ok) {
    error = std::string(path) + ": cannot write: " + std::strerror(saved);
    return false;
  }
  return true;
}

// Runs without the comparison and folds input and output errors into false; `error` tells them
// apart.
bool Analyzer::Analysis(const char* instance_path, const char* result_path, std::string& error,
                        const WarningSink& warn) {
  return AnalyzeInstanceFile(instance_path, result_path, nullptr, error, warn) ==
         InstanceStatus::kOk;
}

// A line starting with '#' ends a block. Each block's results are written before the next is read,
// so an error further on leaves the earlier ones in the file. A null compare_bound skips the
// comparison.
InstanceStatus Analyzer::AnalyzeInstanceFile(const char* instance_path, const char* result_path,
                                             const double* compare_bound, std::string& error,
                                             const WarningSink& warn) {
  const std::string instances = instance_path;
  UniqueFile in(std::fopen(instance_path, "r"));
  if (!in) {
    error = CannotOpen(instances, errno);
    return InstanceStatus::kInputError;
  }
  InstanceLineReader reader(in.get());
  // Fail before the first block rather than after its training, and leave
  // the result file alone when the instance file cannot even be read.
  if (!reader.Prefetch()) {
    error = instances + ": cannot read: " + std::strerror(errno);
    return InstanceStatus::kInputError;
  }
  {
    // Opening for append creates a missing file but leaves existing content alone, and the probe
    // is closed at the end of this scope.
    UniqueFile probe(std::fopen(result_path, "a"));
    if (!probe) {
      error = CannotOpen(std::string(result_path), errno);
      return InstanceStatus::kOutputError;
    }
  }
  std::string piece;
  for (;;) {
    // Cleared at the start of a block, not at its end, so the last block's samples are still there
    // after the return.
    deleteSamples();
    bool ended_by_separator = false;
    while (reader.Next(piece)) {
      // An empty line is no separator: piece[0] of an empty string is the zero character.
      if (piece[0] == '#') {
        ended_by_separator = true;
        break;
      }
      std::fputs("current line = ", stdout);
      PrintToStdout(piece);
      std::fputs("\n", stdout);
      // Owns the sample until it is stored, so skipped rows and the early return free it.
      std::unique_ptr<Sample> s(new Sample);
      RowKind kind = ParseInstanceRow(piece, *s);
      if (kind == RowKind::kRow && s->exposure > kMaxSweepExposure) {
        error = AtLine(instances, reader.line()) + "exposure " + std::to_string(s->exposure) +
                ": a sweep runs to at most " + std::to_string(kMaxSweepExposure) + " thresholds";
        return InstanceStatus::kInputError;
      }
      if (kind == RowKind::kRow) {
        samples.push_back(s.release());
      } else if (kind == RowKind::kShort) {
        warn(AtLine(instances, reader.line()) + "row without an exposure field skipped");
      }
    }
    // Next also returns false on a read error; without this check a block cut short would be
    // analysed as if complete.
    if (reader.failed()) {
      error = instances + ": cannot read: " + std::strerror(errno);
      return InstanceStatus::kInputError;
    }
    if (!Analysis(1, result_path, error)) return InstanceStatus::kOutputError;
    if (compare_bound != nullptr) CompareAnalysis(*compare_bound);
    std::printf("#Instance: %d\n", static_cast<int>(samples.size()));
    std::printf("#Features: %d\n",
                samples.empty() ? 0 : static_cast<int>(samples[0]->features.size()));
    // No separator means the input ran out. A file that ends with a '#' line therefore gets one
    // more, empty block.
    if (!ended_by_separator) return InstanceStatus::kOk;
    // Counts separators and is not reset here, so the number runs on if the same Analyzer reads
    // another file.
    repostNumber = repostNumber + 1;
    std::printf("repost number = %d\n", repostNumber);
  }
}

std::pair<int, std::pair<int, int>> Analyzer::CompareAnalysis(double x) {
  std::string console;
  MatchCounts r = CompareAnalysis(x, console);
  PrintToStdout(console);
  return r;
}

// Compares without a classifier: rows of exposure exactly 1 against rows of at least x, paired in
// sample order. With exposures 1, 5, 0, 7 and x = 5, `one` holds 0, `high` holds 1 and 2, and m is
// 1.
std::pair<int, std::pair<int, int>> Analyzer::CompareAnalysis(double x, std::string& console) const {
  std::vector<int> one;
  std::vector<int> high;
  std::vector<int> labels;
  int k = 0;
  for (const Sample* s : samples) {
    // Tested first, so a row of exposure 1 stays in `one` even when x is 1 or less.
    if (s->exposure == 1) {
      one.push_back(k);
    } else if (static_cast<double>(s->exposure) >= x) {
      high.push_back(k);
    } else {
      // Skips the label and the increment together, which keeps k equal to the size of `labels`.
      continue;
    }
    labels.push_back(s->adopted);
    k = k + 1;
  }
  // Rows of the larger group beyond m are left out, so both counts cover the same number of rows.
  const std::size_t m = std::min(one.size(), high.size());
  int n1 = 0;
  int n2 = 0;
  for (std::size_t i = 0; i < m; ++i) {
    n1 = AddAdoption(n1, labels[static_cast<std::size_t>(high[i])]);
    n2 = AddAdoption(n2, labels[static_cast<std::size_t>(one[i])]);
  }
  AppendFormat(console, "#Sample=%d,n1=%d,n2=%d\n ", static_cast<int>(m), n1, n2);
  return {static_cast<int>(m), {n1, n2}};
}
