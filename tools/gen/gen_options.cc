#include "gen_options.h"

#include "util/numbers.h"


namespace {

struct NumericOption {
  const char* name;
  std::uint64_t GenOptions::*field;
  std::uint64_t min;
  std::uint64_t max;
  const char* meaning;
};

const NumericOption kNumericOptions[] = {
    {"users", &GenOptions::users, 2, kMaxUsers, "number of users (network nodes, user-map lines)"},
    {"edges", &GenOptions::edges, 0, kMaxEdges,
     "number of follower edges; at most users * (users - 1)"},
    {"posts", &GenOptions::posts, 0, kMaxPosts, "number of posts in the adoption log"},
    {"seed", &GenOptions::seed, 0, UINT64_MAX, "seed of the pseudo-random generator"},
    {"spread", &GenOptions::spread, 1, kMaxSpread,
     "cascade spread in percent of the usual; larger gives bigger cascades"},
};

bool ParseUnsigned(const std::string& text, std::uint64_t& value) {
  return ParseUnsignedDecimal(text, value);
}

const GenOptions kDefaults;

}  // namespace

std::string ValidateGenOptions(const GenOptions& options) {
  for (const NumericOption& option : kNumericOptions) {
    const std::uint64_t value = options.*(option.field);
    if (value < option.min || value > option.max) {
      return std::string("--") + option.name + " must satisfy " + std::to_string(option.min) +
             " <= " + option.name + " <= " + std::to_string(option.max) + " (got " +
             std::to_string(value) + ")";
    }
  }
  // Room for every record to name distinct users other than itself.
  if (options.edges > options.users * (options.users - 1)) {
    return "--edges must satisfy edges <= users * (users - 1) (got " +
           std::to_string(options.edges) + " edges for " + std::to_string(options.users) +
           " users)";
  }
  if (options.out.empty()) return "--out DIR is required and must not be empty";
  return "";
}

bool ParseGenOptions(int argc, const char* const* argv, GenOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      options.help = true;
      continue;
    }
    if (word.compare(0, 2, "--") != 0) {
      error = "unexpected argument '" + word + "' (see --help)";
      return false;
    }
    std::string name = word.substr(2);
    std::string value;
    bool hasValue = false;
    const std::size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    const NumericOption* numeric = nullptr;
    for (const NumericOption& option : kNumericOptions) {
      if (name == option.name) numeric = &option;
    }
    if (numeric == nullptr && name != "out") {
      error = "unknown option '--" + name + "' (see --help)";
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = "--" + name + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (numeric == nullptr) {
      options.out = value;
      continue;
    }
    std::uint64_t parsed = 0;
    if (!ParseUnsigned(value, parsed)) {
      error = "--" + name + " expects a whole number from " + std::to_string(numeric->min) +
              " to " + std::to_string(numeric->max) + ", got '" + value + "'";
      return false;
    }
    options.*(numeric->field) = parsed;
  }
  if (options.help) return true;
  error = ValidateGenOptions(options);
  return error.empty();
}

std::string GenUsage() {
  std::string text =
      "Usage: infpsm-gen --out DIR [--users N] [--edges E] [--posts P] [--seed S]\n"
      "Writes a synthetic data set (network_sample.txt, usermapfile.txt, user_profile.txt,\n"
      "user_profile2.txt, adoptions.txt) into DIR, creating DIR if needed. The same\n"
      "options give byte-identical files.\n"
      "Options:\n"
      "  --out DIR   output folder (required)\n";
  for (const NumericOption& option : kNumericOptions) {
    std::string left = std::string("  --") + option.name + " N";
    left.resize(14, ' ');
    text += left + option.meaning + "\n";
    text += "              default " + std::to_string(kDefaults.*(option.field)) + ", range " +
            std::to_string(option.min) + " to " + std::to_string(option.max) + "\n";
  }
  text += "  --help      print this text\n";
  return text;
}
