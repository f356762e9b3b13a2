#ifndef INFPSM_MAXENT_MAXENT_H
#define INFPSM_MAXENT_MAXENT_H

#include <cassert>
#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "optim/mathvec.h"

// Largest class id: at most 256 classes.
const int MAX_LABEL_TYPES = 255;
// Largest feature id: at most 16,777,216 feature names.
const int MAX_FEATURE_ID = 0xffffff;

// The classifier's public sample: a label and its features.
struct ME_Sample {
  std::string label;
  std::vector<std::string> indicator_features;
  std::vector<std::pair<std::string, double>> real_features;

  ME_Sample() : label("") {}
  explicit ME_Sample(const std::string& l) : label(l) {}
  void set_label(const std::string& l) { label = l; }
  // Always stored as a real-valued feature, even with value 1.0; nothing is
  // merged, so the same name may appear twice.
  void add_feature(const std::string& name, double value = 1.0) {
    real_features.push_back(std::make_pair(name, value));
  }
};

// One row of a static model table; a row labelled "///" ends the table.
struct ME_Model_Data {
  const char* label;
  const char* feature;
  double weight;
};

// Maximum-entropy (multinomial logistic) classifier. Every (class, feature)
// pair seen together in training is an ME feature with its own weight, and
//   P(c | x) = r(c) exp(sum_f w(c,f) x_f - m) / Z
// with r the optional reference distribution and m a shift against overflow.
class ME_Model {
 public:
  ME_Model();

  void add_training_sample(const ME_Sample& s);
  int train();
  int train(const std::vector<ME_Sample>& samples);
  void use_l1_regularizer(double c) { _l1_coef = c; }
  void use_l2_regularizer(double v) { _l2_coef = v; }
  void use_SGD(int epochs = 30, double eta0 = 1.0, double alpha = 0.85) {
    _optimizer = 2;
    _sgd_epochs = epochs;
    _sgd_eta0 = eta0;
    _sgd_alpha = alpha;
  }
  void set_heldout(int count) { _heldout_count = count; }
  // ref must outlive every later use of this model.
  void set_reference_model(const ME_Model& ref) { _reference_model = &ref; }
  void set_GIS_iterations(int n) { _gis_iterations = n; }

  // Returns the class probabilities indexed by class id and sets s.label to
  // the most probable class. A model without classes (never trained or
  // loaded) returns an empty array and sets the label to "".
  std::vector<double> classify(ME_Sample& s) const;
  int num_classes() const { return _num_classes; }
  std::string get_class_label(int id) const { return _class_labels.Str(id); }
  int get_class_id(const std::string& label) const {
    return _class_labels.Id(label);
  }
  void get_features(
      std::list<std::pair<std::pair<std::string, std::string>, double>>& fl);

  bool save_to_file(const std::string& path, double threshold = 0) const;
  // Replaces labels, feature names, ME features and weights with the file's.
  // On a malformed file writes "ME_Model: PATH:LINE: what is wrong" to
  // standard error and returns false with the model unchanged.
  bool load_from_file(const std::string& path);
  // As above, but writes nothing: on failure error receives the message
  // ("PATH: cannot open: ..." or "PATH:LINE: ...") without a prefix.
  bool load_from_file(const std::string& path, std::string& error);
  // Replaces the model's labels, feature names, ME features and weights with
  // the table's; false (with a message) when the table is malformed.
  bool load_from_array(const ME_Model_Data data[]);

  void clear();

  // Steps before the optimiser: checks, class count, reference model,
  // held-out split, sort, L2 scaling, feature bag, empirical expectations,
  // zero weights. Returns false, changing nothing, where train() refuses.
  bool prepare_training();
  int perform_GIS(int);

 public:
  // One ME feature key: feature id * 256 + class id.
  struct ME_Feature {
    ME_Feature(const int l, const int f)
        : _packed(static_cast<unsigned int>(f) * 256u +
                  static_cast<unsigned int>(l)) {
      assert(l >= 0 && l <= MAX_LABEL_TYPES);
      assert(f >= 0 && f <= 0xffffff);
    }
    int label() const { return static_cast<int>(_packed & 0xff); }
    unsigned int body() const { return _packed; }
    bool operator==(const ME_Feature& o) const { return _packed == o._packed; }

   private:
    unsigned int _packed;
  };

  struct ME_FeatureBag {
    std::map<unsigned int, int> body2id;
    std::vector<ME_Feature> id2mef;
    int Put(const ME_Feature& i) {
      std::map<unsigned int, int>::const_iterator j = body2id.find(i.body());
      if (j == body2id.end()) {
        const int id = static_cast<int>(id2mef.size());
        id2mef.push_back(i);
        body2id[i.body()] = id;
        return id;
      }
      return j->second;
    }
    int Id(const ME_Feature& i) const {
      std::map<unsigned int, int>::const_iterator j = body2id.find(i.body());
      if (j == body2id.end()) return -1;
      return j->second;
    }
    ME_Feature Feature(int id) const {
      assert(id >= 0 && id < (int)id2mef.size());
      return id2mef[id];
    }
    int Size() const { return static_cast<int>(id2mef.size()); }
    void Clear() {
      body2id.clear();
      id2mef.clear();
    }
  };

  struct MiniStringBag {
    typedef std::map<std::string, int>::const_iterator map_type_const_iter;
    int _count;
    std::map<std::string, int> text2id;
    MiniStringBag() : _count(0) {}
    int Put(const std::string& i) {
      map_type_const_iter j = text2id.find(i);
      if (j == text2id.end()) {
        const int id = _count;
        _count++;
        text2id[i] = id;
        return id;
      }
      return j->second;
    }
    int Id(const std::string& i) const {
      map_type_const_iter j = text2id.find(i);
      if (j == text2id.end()) return -1;
      return j->second;
    }
    int Size() const { return _count; }
    void Clear() {
      text2id.clear();
      _count = 0;
    }
    map_type_const_iter begin() const { return text2id.begin(); }
    map_type_const_iter end() const { return text2id.end(); }
  };

  struct StringBag : public MiniStringBag {
    std::vector<std::string> id2str;
    int Put(const std::string& i) {
      map_type_const_iter j = text2id.find(i);
      if (j == text2id.end()) {
        const int id = static_cast<int>(id2str.size());
        id2str.push_back(i);
        text2id[i] = id;
        return id;
      }
      return j->second;
    }
    std::string Str(const int id) const {
      assert(id >= 0 && id < (int)id2str.size());
      return id2str[id];
    }
    int Size() const { return static_cast<int>(id2str.size()); }
    void Clear() {
      text2id.clear();
      id2str.clear();
    }
  };

  // A sample encoded with ids.
  struct Sample {
    int label = -1;
    std::vector<int> indicator_features;
    std::vector<std::pair<int, double>> real_features;
    std::vector<double> ref_dist;
    // Orders by the first differing indicator id; a list that runs out first
    // (or two empty lists) is equivalent to the other. Not a strict weak
    // ordering: [1] is equivalent to both [1,2] and [1,3].
    bool operator<(const Sample& x) const {
      for (size_t i = 0; i < indicator_features.size(); i++) {
        if (i >= x.indicator_features.size()) return false;
        const int v0 = indicator_features[i];
        const int v1 = x.indicator_features[i];
        if (v0 < v1) return true;
        if (v0 > v1) return false;
      }
      return false;
    }
  };

  // Settings and data. Members in their fixed declaration order.
  int _optimizer;
  int _sgd_epochs;
  double _sgd_eta0;
  double _sgd_alpha;
  double _l1_coef;
  double _l2_coef;
  std::vector<Sample> _training_samples;
  StringBag _class_labels;
  MiniStringBag _feature_names;
  std::vector<double> _weights;
  ME_FeatureBag _fb;
  int _num_classes;
  std::vector<double> _empirical_expectation;
  std::vector<double> _model_expectation;
  std::vector<std::vector<int>> _feature2mef;
  std::vector<Sample> _heldout_samples;
  double _train_error_rate;
  double _heldout_error_rate;
  int _heldout_count;
  const ME_Model* _reference_model;
  int _gis_iterations;

  int make_feature_bag(const int cutoff);
  void init_feature2mef();
  void set_ref_dist(Sample& s) const;
  int conditional_probability(const Sample& nbs,
                              std::vector<double>& membp) const;
  int classify(const Sample& nbs, std::vector<double>& membp) const;

  int perform_QUASI_NEWTON();
  double FunctionGradient(const std::vector<double>& x,
                          std::vector<double>& grad);
  double update_model_expectation();
  double heldout_likelihood();

  std::vector<double> perform_LBFGS(const std::vector<double>& x0);
  double backtracking_line_search(const Vec& x0, const Vec& grad0,
                                  const double f0, const Vec& dx, Vec& x,
                                  Vec& grad1);
  std::vector<double> perform_OWLQN(const std::vector<double>& x0,
                                    const double C);
  double regularized_func_grad(const double C, const Vec& x, Vec& grad);
  double constrained_line_search(double C, const Vec& x0, const Vec& grad0,
                                 const double f0, const Vec& dx, Vec& x,
                                 Vec& grad1);
  int perform_SGD();

 private:
  // Contiguous mirror of _feature2mef (CSR) and the class of every ME
  // feature, rebuilt by init_feature2mef; the hot loops walk these.
  std::vector<int> _f2m_begin;  // size = number of feature ids + 1
  std::vector<int> _f2m_ids;
  std::vector<int> _mef_class;

  // Contiguous copy of the training samples (CSR of (feature id, value);
  // indicator features come first with value 1.0), built when training
  // starts and whenever the sample list changed since.
  std::vector<size_t> _row_begin;
  std::vector<int> _row_feature;
  std::vector<double> _row_value;
  std::vector<int> _row_label;
  std::vector<double> _row_ref;  // rows x _num_classes, or empty
  bool _rows_valid = false;
  int _rows_num_classes = 0;
  bool _rows_with_ref = false;
  std::vector<double> _membp;  // scratch of _num_classes entries

  void build_rows();
  void ensure_rows() {
    if (!_rows_valid || _row_label.size() != _training_samples.size() ||
        _rows_num_classes != _num_classes ||
        _rows_with_ref != (_reference_model != nullptr)) {
      build_rows();
    }
  }
  void sort_training_samples();
  // Adds the weighted features of one row to score (one entry per class).
  void add_scores(const int* feature, const double* value, size_t n,
                  double* score) const;
  // The class probabilities of flattened training row i under the current
  // weights, written to membp; returns the best class.
  int row_probabilities(int i, double* membp) const;
  // Turns scores in membp into probabilities; returns the best class.
  int normalize(double* membp, const double* ref, size_t ref_size) const;
  bool has_classes() const {
    return _num_classes > 0 && _num_classes <= _class_labels.Size();
  }
  bool load_lines(const std::string& path, std::string& error, bool* opened);
  // Replaces what a model file or table defines with a loaded, checked set.
  void install(StringBag& labels, MiniStringBag& names, ME_FeatureBag& fb,
               std::vector<double>& weights);
};

#endif
