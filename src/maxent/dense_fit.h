#ifndef INFPSM_MAXENT_DENSE_FIT_H
#define INFPSM_MAXENT_DENSE_FIT_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The propensity fit of the run, specialised: rows of the same F real
// features, one or two classes, the L2 penalty 1 and L-BFGS from zero
// weights. It computes exactly what ME_Model computes for those rows when
// they are added as samples with features named "0" .. "F-1" and trained
// with use_l2_regularizer(1.0): the same ME features in the same order
// (class 0 is the class of row 0, so weight c * F + f belongs to class c and
// feature f), every term of the objective and the gradient in the same order
// of summation, so the weights and probabilities agree bit for bit. What
// differs is only the work around the arithmetic: no names, maps or samples,
// the rows read in place, and every buffer kept from one fit to the next.
//
// One DenseFit is one worker's scratch: it may be reused for any number of
// fits, of any size, but not used by two threads at once. The rows are only
// read, so any number of DenseFits may train on the same rows together.
class DenseFit {
 public:
  // How the two-class, six-feature evaluation (the run's) takes its rows:
  // one at a time, or 8 (AVX-512) or 4 (AVX2) per vector step. Every path
  // gives the same bits; the vector ones are only faster.
  enum class Pass { kScalar, kAvx2, kAvx512 };
  // The fastest pass this CPU can run.
  static Pass BestPass();
  // The pass new fits use: BestPass() unless UseScalarPass() was called.
  static Pass DefaultPass();
  // From now on every DenseFit that has not chosen its own pass runs the
  // scalar one (the switch that turns the vector code off).
  static void UseScalarPass();
  // "scalar", "avx2" or "avx512".
  static const char* PassName(Pass pass);
  // This object's pass from its next fit on; a pass the CPU cannot run
  // falls back to BestPass().
  void use_pass(Pass pass);

  // Trains on n rows of f features each (row i at x + i * f, i.e. row-major)
  // whose group is group[i]; rows of the group of row 0 form class 0, the
  // others class 1. Writes P(class 0 | row i) under the trained weights to
  // scores[i] (the score the run matches on). n must be at least 1.
  void fit(const double* x, std::size_t n, int f, const std::uint8_t* group, double* scores);
  // The same, where `blocks` (when not null) holds the same rows as
  // LayBlocks lays them out. Each fit then reads its score columns from
  // there instead of making them from x group by group, which is faster; any
  // number of fits may share one block copy. The results are the same bits
  // either way; the rows are never copied by the fit.
  void fit(const double* x, const double* blocks, std::size_t n, int f,
           const std::uint8_t* group, double* scores);

  // Trains fits[k] on groups[k] and writes its scores to scores[k], for k
  // below count, all on the same rows: exactly what
  // fits[k]->fit(x, blocks, n, f, groups[k], scores[k]) gives each, the
  // same evaluations and bits. The fits run together, each evaluation of
  // every fit taking the rows a cache-sized piece at a time, so the rows
  // come from memory once per round of evaluations instead of once per fit.
  // The fits must be distinct objects.
  static void FitTogether(DenseFit* const* fits, std::size_t count, const double* x,
                          const double* blocks, std::size_t n, int f,
                          const std::uint8_t* const* groups, double* const* scores);

  // The rows x (n rows of f features, row-major) as the vector passes read
  // their columns: groups of 8 rows, each group feature by feature (8 values
  // of feature 0, then of feature 1, ...), the last group padded with zero
  // rows; 48 bytes a row. Empty where no vector pass reads blocks (f other
  // than 6).
  static void LayBlocks(const double* x, std::size_t n, int f, std::vector<double>& blocks);
  // The bytes LayBlocks gives for n rows of f features.
  static std::size_t BlockBytes(std::size_t n, int f);

  // The trained weights (num_classes() * f of them) and the class count.
  const std::vector<double>& weights() const { return weights_; }
  int num_classes() const { return classes_; }
  // What this object's buffers hold (about 1 byte a row of the largest fit).
  std::size_t buffer_bytes() const;
  // Objective evaluations of the last fit.
  int evaluations() const { return evaluations_; }

  // The objective at w (whose size must be num_classes() * f) for the rows
  // of the last fit, with its gradient in grad; P(class 0 | row i) at w goes
  // to p0[i]. Exposed so tests can compare single evaluations.
  double evaluate(const std::vector<double>& w, std::vector<double>& grad, double* p0);

 private:
  // Sets fits[k] up for rows x and groups[k] (k below count), the
  // empirical sums of fits that share a pass over the rows made in one.
  static void Prepare(DenseFit* const* fits, std::size_t count, const double* x,
                      const double* blocks, std::size_t n, int f,
                      const std::uint8_t* const* groups);
  Pass pass() const;
  // The pass over rows begin..end-1 at weights w, adding to model_ and to
  // logl (returned); p0 receives those rows' probabilities.
  double pass_rows(const double* w, std::size_t begin, std::size_t end, double logl, double* p0);
  // The pass at w when w is the fits' all-zero start and there are two
  // classes, made without exp or log (the same bits): true when it has
  // filled model_, logl and p0.
  bool at_zero_start(const std::vector<double>& w, double* p0, double& logl);
  // The objective and gradient once model_ and logl hold the whole pass.
  double finish_evaluation(const std::vector<double>& w, std::vector<double>& grad, double logl);
  // Keeps the optimiser's answer w and makes sure scores are its own.
  void finish_fit(const std::vector<double>& w, double* scores);

  bool own_pass_ = false;
  Pass chosen_pass_ = Pass::kScalar;

  const double* x_ = nullptr;
  const double* columns_ = nullptr;  // the caller's blocks, or null
  std::size_t n_ = 0;
  int f_ = 0;
  int classes_ = 0;
  double l2_ = 0;
  int evaluations_ = 0;
  std::vector<std::uint8_t> label_;      // class of every row
  std::vector<double> empirical_;        // E~[f_j]
  std::vector<double> model_;            // E_w[f_j], rebuilt by every evaluation
  std::vector<double> weights_;
  std::vector<double> last_w_;           // the point of the newest evaluation
  // For the vector passes: per group of 8 rows the rows of class 1 as bits.
  // The values are read where the caller keeps them, never copied: without
  // blocks the passes turn each group's rows into columns in registers.
  std::vector<std::uint8_t> class1_bits_;
  Pass prepared_pass_ = Pass::kScalar;   // the pass the last Prepare laid out for
};

#endif
