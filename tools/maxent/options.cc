/*
 * Turns the words of the command line into a MaxentOptions and checks them, both driven by one
 * table of option descriptions that also supplies the help text. Parsing splits the words into
 * options and operands, stores each value through its table entry and records the option's name in
 * `given`. Validation runs afterwards on the finished settings, because a rule can depend on the
 * trainer or command, which may come later on the line than the option it governs. Errors travel
 * back as a false result with a one-line reason.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "util/errors.h"

namespace {

// strtod and strtol, not util/numbers.h: the options have always taken what
// they take (leading blanks, a sign, hexadecimal), and a command line that
// worked must keep working.
bool parse_double(const std::string& text, double* value) {
  // strtod reads nothing from an empty text and leaves end on its terminating NUL, so the check
  // below would take it as 0.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = strtod(text.c_str(), &end);
  // The whole text must be used, so "1x" and "1 " are refused. isfinite is needed besides ERANGE
  // because strtod reads "inf" and "nan" without a range error.
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// A rule that the command line breaks, as the reason for the caller.
bool broken(const std::string& rule, std::string& error) {
  // Returns false every time, so a caller can set the reason and fail in one return statement.
  error = rule;
  return false;
}

// Base 10 only: "0x10" stops at the x and is refused, unlike in parse_double. *value is left
// untouched on failure.
bool parse_int(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text.c_str(), &end, 10);
  // Where long is 64 bits wide, strtol accepts 2147483648 without ERANGE, and the cast to int
  // would change it; the explicit bounds refuse it.
  if (*end != '\0' || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L) {
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

// One option: its argument, what it means, its default and valid range,
// where it applies, how its text is stored and how its value is checked.
struct OptionSpec {
  // Spelled with its dashes, since it is compared with the word as typed and is also the key in
  // `given`.
  const char* name;
  const char* arg;  // nullptr for a flag
  const char* meaning;
  const char* default_text;
  const char* rule;      // the valid range as the error and the help say it
  const char* mode;      // "train", "classify" or "" for both
  // Separated by blanks, two names at most: the error and help texts replace only the first blank
  // with a joining word.
  const char* trainers;  // trainers it applies to, "" for every trainer
  // Stores the text and returns false only when it cannot be read; ranges are left to valid, which
  // sees all the settings.
  bool (*set)(MaxentOptions&, const std::string&);
  bool (*valid)(const MaxentOptions&);
};

// The order counts: the help lists the options this way, and validation reports the first broken
// rule in this order, not in that of the command line.
const OptionSpec kOptions[] = {
    {"--trainer", "NAME", "training method (see Trainers above)",
     "lbfgs", "NAME is lbfgs, owlqn, sgd or gis", "train", "",
     [](MaxentOptions& o, const std::string& v) { o.trainer = v; return true; },
     [](const MaxentOptions& o) {
       return o.trainer == "lbfgs" || o.trainer == "owlqn" || o.trainer == "sgd" || o.trainer == "gis";
     }},
    {"--l2", "C", "L2 coefficient (divided by the number of training samples)", "1",
     "C >= 0", "train", "lbfgs",
     [](MaxentOptions& o, const std::string& v) { return parse_double(v, &o.l2); },
     [](const MaxentOptions& o) { return o.l2 >= 0; }},
    {"--l1", "C", "L1 coefficient (not divided by the number of samples)",
     "0, and owlqn needs one",
     "C > 0 with owlqn, C >= 0 with sgd", "train", "owlqn sgd",
     [](MaxentOptions& o, const std::string& v) { return parse_double(v, &o.l1); },
     [](const MaxentOptions& o) {
       // A given "--l1 0" is therefore refused with owlqn but accepted with sgd.
       return o.trainer == "owlqn" ? o.l1 > 0 : o.l1 >= 0;
     }},
    {"--epochs", "N", "passes over the training samples", "30", "N >= 1", "train", "sgd",
     [](MaxentOptions& o, const std::string& v) { return parse_int(v, &o.epochs); },
     [](const MaxentOptions& o) { return o.epochs >= 1; }},
    {"--eta0", "X", "initial learning rate", "1", "X > 0", "train", "sgd",
     [](MaxentOptions& o, const std::string& v) { return parse_double(v, &o.eta0); },
     [](const MaxentOptions& o) { return o.eta0 > 0; }},
    {"--alpha", "X", "learning-rate decay: eta = eta0 * X^(steps/N), steps being the updates\n"
     "      made so far and N the number of training samples",
     "0.85",
     "0 < X <= 1", "train", "sgd",
     [](MaxentOptions& o, const std::string& v) { return parse_double(v, &o.alpha); },
     [](const MaxentOptions& o) { return o.alpha > 0 && o.alpha <= 1; }},
    {"--iterations", "N", "accepted GIS iterations", "200", "N >= 1", "train", "gis",
     [](MaxentOptions& o, const std::string& v) { return parse_int(v, &o.iterations); },
     [](const MaxentOptions& o) { return o.iterations >= 1; }},
    {"--heldout", "N", "samples held out from training: the last N of the file", "0",
     "0 <= N < the number of samples", "train", "",
     [](MaxentOptions& o, const std::string& v) { return parse_int(v, &o.heldout); },
     [](const MaxentOptions& o) { return o.heldout >= 0; }},
    {"--reference", "FILE",
     "reference model whose probabilities weight every class; classify\n      with the same reference as was used in training",
     "none", "FILE is a model file", "", "",
     [](MaxentOptions& o, const std::string& v) { o.reference = v; return !v.empty(); },
     [](const MaxentOptions&) { return true; }},
    {"--threshold", "X", "smallest absolute weight written to the model file", "0", "X >= 0",
     "train", "",
     [](MaxentOptions& o, const std::string& v) { return parse_double(v, &o.threshold); },
     [](const MaxentOptions& o) { return o.threshold >= 0; }},
    {"--no-labels", nullptr, "sample lines hold features only, no label (no accuracy is printed)",
     "off", "", "classify", "",
     [](MaxentOptions& o, const std::string&) { o.no_labels = true; return true; },
     [](const MaxentOptions&) { return true; }},
};

// Names must match in full, so abbreviations are unknown options. The pointer leads into the
// static table and stays valid.
const OptionSpec* find_option(const std::string& name) {
  for (const OptionSpec& option : kOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// Compares whole words, so "sgd" is found in "owlqn sgd" but "owl" is not.
bool listed(const std::string& word, const std::string& list) {
  std::istringstream in(list);
  std::string w;
  while (in >> w) {
    if (w == word) return true;
  }
  return false;
}

}  // namespace

// Writes into *o as it goes, so after a failure the settings are partly filled and should not be
// used.
bool parse_maxent_options(const std::vector<std::string>& args, MaxentOptions* o,
                          std::string& error) {
  std::vector<std::string> positional;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (!options_end && (a == "--help" || a == "-h")) {
      o->help = true;
      return true;
    }
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // A lone "-" or an empty word counts as an operand; after "--" everything does, even words
    // that begin with a dash.
    if (options_end || a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    // Splits at the first '=', so "--reference=a=b" gives the value "a=b". Without one, eq is npos
    // and substr returns the whole word.
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const OptionSpec* option = find_option(name);
    if (option == nullptr) return broken("unknown option '" + EscapedText(name) + "'", error);
    std::string value;
    if (option->arg == nullptr) {
      if (eq != std::string::npos) return broken(name + " takes no value", error);
    } else if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, which lets "--l2 -1" reach the range rule
      // instead of failing as an unknown option.
      value = args[++i];
    } else {
      return broken(name + " needs a value " + option->arg, error);
    }
    if (o->given.count(name)) return broken(name + " is given twice", error);
    // A flag's setter cannot fail, so option->arg is not null when the message is built from it.
    if (!option->set(*o, value)) {
      return broken(name + ": '" + EscapedText(value) + "' is not " +
                        (std::string(option->arg) == "N" ? "an integer"
                                                         : "a valid " + std::string(option->arg)),
                    error);
    }
    o->given.insert(name);
  }
  if (positional.empty()) return broken("no command: give train or classify", error);
  o->mode = positional[0];
  if (o->mode != "train" && o->mode != "classify") {
    return broken("unknown command '" + EscapedText(o->mode) + "': give train or classify", error);
  }
  // Three counts the command itself plus its two files.
  if (positional.size() != 3) {
    return broken(o->mode == "train" ? "train needs SAMPLE_FILE MODEL_FILE"
                                     : "classify needs MODEL_FILE SAMPLE_FILE",
                  error);
  }
  // The operand order differs: train names its input first and its output last, classify the model
  // first.
  if (o->mode == "train") {
    o->sample_path = positional[1];
    o->model_path = positional[2];
  } else {
    o->model_path = positional[1];
    o->sample_path = positional[2];
  }
  return true;
}

// Expects settings already filled by parse_maxent_options. Apart from the trainer, only options in
// `given` are checked; defaults are not.
bool validate_maxent_options(const MaxentOptions& o, std::string& error) {
  // The trainer comes first: the other rules depend on it.
  const OptionSpec* trainer = find_option("--trainer");
  if (!trainer->valid(o)) {
    return broken(
        std::string("--trainer: ") + trainer->rule + " (got '" + EscapedText(o.trainer) + "')",
        error);
  }
  for (const OptionSpec& option : kOptions) {
    if (!o.given.count(option.name)) continue;
    if (*option.mode != '\0' && o.mode != option.mode) {
      return broken(std::string(option.name) + " applies to " + option.mode + " only", error);
    }
    if (*option.trainers != '\0' && !listed(o.trainer, option.trainers)) {
      std::string names = option.trainers;
      const size_t blank = names.find(' ');
      const bool several = blank != std::string::npos;
      if (several) names.replace(blank, 1, " and ");
      return broken(std::string(option.name) + " applies to the " + names + " trainer" +
                        (several ? "s" : "") + " only",
                    error);
    }
    // Judges the settings alone. The upper limit of --heldout needs the sample count, so run_train
    // checks it after reading the file.
    if (!option.valid(o)) {
      return broken(std::string(option.name) + " must satisfy " + option.rule, error);
    }
  }
  // The loop skips options that were not given, so the default l1 of 0, invalid for owlqn, has to
  // be caught here.
  if (o.mode == "train" && o.trainer == "owlqn" && !o.given.count("--l1")) {
    return broken("the owlqn trainer needs --l1 C with C > 0", error);
  }
  return true;
}

std::string maxent_usage() {
  std::ostringstream out;
  out << "Usage: infpsm-maxent train [OPTIONS] SAMPLE_FILE MODEL_FILE\n"
         "       infpsm-maxent classify [OPTIONS] MODEL_FILE SAMPLE_FILE\n"
         "       infpsm-maxent --help\n"
         "\n"
         "train reads labelled samples, trains a maximum-entropy classifier and\n"
         "writes it as a model file; classify loads a model file and prints, for\n"
         "every sample, the predicted label and the class probabilities.\n"
         "\n"
         "Sample file: one sample per line, the label first, then the features\n"
         "separated by white space: NAME:VALUE is a real-valued feature (the value\n"
         "follows the last ':', so a name may contain ':'), a bare NAME an indicator\n"
         "feature. Blank lines are skipped.\n"
         "\n"
         "Trainers: lbfgs (L-BFGS with an L2 penalty), owlqn (OWL-QN with an L1\n"
         "penalty), sgd (stochastic gradient descent with an optional cumulative L1\n"
         "penalty) and gis (generalised iterative scaling). sgd and gis report their\n"
         "progress on standard error.\n"
         "\n"
         "Options (OPTION VALUE or OPTION=VALUE):\n";
  // Built from the table, so a new entry appears in the help by itself. A line break inside a
  // meaning must carry its own six-blank indent.
  for (const OptionSpec& option : kOptions) {
    std::string head = std::string("  ") + option.name + (option.arg ? std::string(" ") + option.arg : "");
    out << head << "\n      " << option.meaning << ".\n      default: " << option.default_text;
    if (*option.rule != '\0') out << "; valid: " << option.rule;
    out << "; for: " << (*option.mode ? option.mode : "train and classify");
    if (*option.trainers != '\0') {
      std::string names = option.trainers;
      const size_t blank = names.find(' ');
      if (blank != std::string::npos) names.replace(blank, 1, " or ");
      out << " with " << names;
    }
    out << "\n";
  }
  out << "\nExit status: 0 success, 2 command-line error, 3 bad or unreadable input,\n"
         "4 the model file or standard output cannot be written.\n";
  return out.str();
}
