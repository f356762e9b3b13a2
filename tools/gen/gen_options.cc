/*
 * Turns the command line into a checked GenOptions and writes the texts that describe one: the
 * usage text, the error lines and the "name value" lines. One table of numeric options drives
 * these through pointers to members, so a new number needs a field and a row rather than new
 * parsing code. Parsing stores each value as it comes and leaves the ranges and the rules between
 * options to a validation pass at the end, so such a rule works whichever option comes first.
 * Names of mechanism knobs are collected on the way, because a knob given at its default value
 * would otherwise look like one not given.
 */
#include "gen_options.h"

#include <algorithm>
#include <charconv>

#include "util/numbers.h"

namespace {

// Which mechanisms an option means something for.
enum Scope { kAny, kPlanted, kCascadeOnly };

// One row per option that takes a number. Whole-number options point into
// GenOptions with `whole`, decimal ones with `decimal`; `scope` marks the
// options that only mean something with --mechanism, or only with the
// cascade family.
struct NumericOption {
  const char* name;
  // A row sets exactly one of `whole` and `decimal`: the code tests `whole` for null and otherwise
  // goes through `decimal` without another test.
  std::uint64_t GenOptions::*whole;
  double GenOptions::*decimal;
  // Both bounds are inclusive and held as double, also for whole numbers. The seed's upper bound,
  // 2^64 - 1, has no exact double and becomes 2^64, which must not be cast back to a 64-bit
  // integer.
  double min;
  double max;
  Scope scope;
  const char* meaning;
};

constexpr std::uint64_t GenOptions::*kNoWhole = nullptr;
constexpr double GenOptions::*kNoDecimal = nullptr;

// Row order shows outside: the usage text and the described options follow it, and validation
// reports the first row that fails. A line break inside a meaning is followed by 14 spaces, the
// column where GenUsage starts its descriptions.
const NumericOption kNumericOptions[] = {
    {"users", &GenOptions::users, kNoDecimal, 2, kMaxUsers, kAny,
     "number of users (network nodes, user-map lines)"},
    {"edges", &GenOptions::edges, kNoDecimal, 0, kMaxEdges, kAny,
     "number of follower edges; at most users * (users - 1)"},
    {"posts", &GenOptions::posts, kNoDecimal, 0, kMaxPosts, kAny,
     "number of posts in the adoption log"},
    {"seed", &GenOptions::seed, kNoDecimal, 0, 18446744073709551615.0, kAny,
     "seed of the pseudo-random generator"},
    {"spread", &GenOptions::spread, kNoDecimal, 1, kMaxSpread, kAny,
     "cascade spread in percent of the usual; larger gives bigger cascades\n"
     "              (not with --mechanism)"},
    {"communities", &GenOptions::communities, kNoDecimal, 1, 1000000, kPlanted,
     "communities of the planted graph; at most users"},
    {"within", kNoWhole, &GenOptions::within, 0, 1, kPlanted,
     "share of follow edges inside the follower's community"},
    {"circle", &GenOptions::circle, kNoDecimal, 2, 100000, kPlanted,
     "size of a circle: users of one community closest in the trait"},
    {"circle-share", kNoWhole, &GenOptions::circleShare, 0, 1, kPlanted,
     "share of follow edges inside the follower's circle; at most --within"},
    {"trait-signal", kNoWhole, &GenOptions::traitSignal, 0, 1, kPlanted,
     "how strongly the profile features show the trait (0: not at all)"},
    {"hidden-trait", kNoWhole, &GenOptions::hiddenTrait, 0, 4, kPlanted,
     "weight of the hidden trait (never in profiles) in the affinity to a post"},
    {"homophily", kNoWhole, &GenOptions::homophily, 0, 4, kPlanted,
     "how sharply trait adoption follows the affinity (0: uniform)"},
    {"trait-adopters", kNoWhole, &GenOptions::traitAdopters, 0, 1000000, kPlanted,
     "mean number of trait adopters of a post (homophily, mixed)"},
    {"influence", kNoWhole, &GenOptions::influence, 0, 1, kPlanted,
     "chance that one exposure makes the user repost (influence, mixed)"},
    {"spontaneous", kNoWhole, &GenOptions::spontaneous, 0, 1000000, kPlanted,
     "mean number of trait-free spontaneous adopters of a post"},
    {"half-life", kNoWhole, &GenOptions::halfLife, 0.01, 10000, kCascadeOnly,
     "hours in which a post's appeal halves (cascade, cascade-null)"},
    {"contagion", kNoWhole, &GenOptions::contagion, 0, 1000, kCascadeOnly,
     "strength of exposure: the hazard per unit of exposure pressure (cascade)"},
    {"beta", kNoWhole, &GenOptions::beta, 0.25, 4, kCascadeOnly,
     "reinforcement: pressure enters as pressure^beta; 1 is a simple cascade,\n"
     "              above 1 each further exposure adds more than the last"},
    {"audience-decay", kNoWhole, &GenOptions::audienceDecay, 0, 4, kCascadeOnly,
     "how an exposure's weight falls with the exposer's followers:\n"
     "              weight (1 + median) / (1 + followers) to this power"},
    {"popular-speed", kNoWhole, &GenOptions::popularSpeed, 0, 2, kCascadeOnly,
     "reaction delays scaled by ((1 + median) / (1 + followers)) to this power:\n"
     "              above 0 the well followed react faster (cascade, cascade-null)"},
};

struct MechanismWord {
  const char* word;
  Mechanism mechanism;
};
// Mechanism::kOriginal has no row, so it cannot be asked for by name; it is what remains when the
// option is absent.
const MechanismWord kMechanisms[] = {{"influence", Mechanism::kInfluence},
                                     {"homophily", Mechanism::kHomophily},
                                     {"mixed", Mechanism::kMixed},
                                     {"cascade", Mechanism::kCascade},
                                     {"cascade-null", Mechanism::kCascadeNull}};

// Written out by hand for error texts, so it has to change together with kMechanisms.
constexpr const char* kMechanismList = "influence, homophily, mixed, cascade or cascade-null";

// Digits, optionally a point and at most 9 more digits. The value is one
// correctly rounded division of two exact integers, so the same text gives
// the same double everywhere.
bool ParseDecimal(const std::string& text, double& value) {
  // The text without its point, while `scale` is the power of ten to divide by: "0.045" gives 45
  // and 1000. Nine digits on each side keep the mantissa below 10^18, well inside 64 bits.
  std::uint64_t mantissa = 0;
  std::uint64_t scale = 1;
  std::size_t i = 0;
  std::size_t intDigits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++intDigits) {
    if (intDigits >= 9) return false;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  // A digit is required before the point, so ".5" is refused; the check after the fraction refuses
  // "1." likewise.
  if (intDigits == 0) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::size_t fracDigits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++fracDigits) {
      if (fracDigits >= 9) return false;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
      scale *= 10;
    }
    if (fracDigits == 0) return false;
  }
  // Anything left over fails here, such as the exponent of "1e3" or a trailing space. `value` is
  // written only on success.
  if (i != text.size()) return false;
  value = static_cast<double>(mantissa) / static_cast<double>(scale);
  return true;
}

std::string RangeText(const NumericOption& option) {
  if (option.whole != nullptr) {
    // The seed's bound is printed from a literal, since casting 2^64 to a 64-bit integer is
    // undefined.
    return std::to_string(static_cast<std::uint64_t>(option.min)) + " to " +
           (option.max >= 18446744073709551615.0
                ? std::string("18446744073709551615")
                : std::to_string(static_cast<std::uint64_t>(option.max)));
  }
  return FormatDecimal(option.min) + " to " + FormatDecimal(option.max);
}

std::string ValueText(const GenOptions& options, const NumericOption& option) {
  return option.whole != nullptr ? std::to_string(options.*(option.whole))
                                 : FormatDecimal(options.*(option.decimal));
}

// Holds the member initializers of GenOptions, so the defaults in the usage text and the spread
// check follow the header without a second list.
const GenOptions kDefaults;

bool IsCascadeOnly(const std::string& name) {
  for (const NumericOption& option : kNumericOptions) {
    if (name == option.name) return option.scope == kCascadeOnly;
  }
  return false;
}

}  // namespace

bool IsCascadeFamily(Mechanism mechanism) {
  return mechanism == Mechanism::kCascade || mechanism == Mechanism::kCascadeNull;
}

const char* MechanismName(Mechanism mechanism) {
  for (const MechanismWord& m : kMechanisms) {
    if (m.mechanism == mechanism) return m.word;
  }
  // Reached for kOriginal, which the table leaves out.
  return "";
}

std::string FormatDecimal(double value) {
  // Fixed notation can be long: the largest double has 309 digits before the point and tiny ones
  // need over 320 characters, so 400 leaves room. to_chars adds no terminating zero, hence the
  // string is built from the end pointer.
  char digits[400];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  return std::string(digits, r.ptr);
}

// The table's ranges come first because later rules rely on them: with users between 2 and
// 100,000,000, users * (users - 1) can neither wrap below zero nor overflow.
std::string ValidateGenOptions(const GenOptions& options) {
  for (const NumericOption& option : kNumericOptions) {
    // The upper test is skipped for the seed, whose bound is the whole 64-bit range; with a
    // minimum of 0 it cannot be outside, so the cast of its maximum below is not reached. The
    // decimal test is a negated "inside", which also rejects NaN.
    const bool outside =
        option.whole != nullptr
            ? options.*(option.whole) < static_cast<std::uint64_t>(option.min) ||
                  (option.max < 18446744073709551615.0 &&
                   options.*(option.whole) > static_cast<std::uint64_t>(option.max))
            : !(options.*(option.decimal) >= option.min && options.*(option.decimal) <= option.max);
    if (outside) {
      const std::string range = option.whole != nullptr
                                    ? std::to_string(static_cast<std::uint64_t>(option.min)) +
                                          " <= " + option.name + " <= " +
                                          std::to_string(static_cast<std::uint64_t>(option.max))
                                    : FormatDecimal(option.min) + " <= " + option.name +
                                          " <= " + FormatDecimal(option.max);
      return std::string("--") + option.name + " must satisfy " + range + " (got " +
             ValueText(options, option) + ")";
    }
  }
  // Room for every record to name distinct users other than itself.
  if (options.edges > options.users * (options.users - 1)) {
    return "--edges must satisfy edges <= users * (users - 1) (got " +
           std::to_string(options.edges) + " edges for " + std::to_string(options.users) +
           " users)";
  }
  if (options.out.empty()) return "--out DIR is required and must not be empty";
  // This branch returns before the rules for planted graphs. Otherwise a plain run with 10 users
  // would fail on the default of 20 communities, a setting it has no use for.
  if (options.mechanism == Mechanism::kOriginal) {
    if (!options.knobsGiven.empty()) {
      const std::string& knob = options.knobsGiven.front();
      return "--" + knob + " needs --mechanism " +
             (IsCascadeOnly(knob) ? "cascade or cascade-null" : kMechanismList);
    }
    return "";
  }
  if (!IsCascadeFamily(options.mechanism)) {
    for (const std::string& knob : options.knobsGiven) {
      if (IsCascadeOnly(knob)) return "--" + knob + " needs --mechanism cascade or cascade-null";
    }
  }
  // Sees the value alone; ParseGenOptions adds the case where the default was spelled out.
  if (options.spread != kDefaults.spread) {
    return "--spread belongs to the cascade without --mechanism; with --mechanism use --influence";
  }
  // Defaults count here too: a mechanism with 10 users needs an explicit --communities of at most
  // 10.
  if (options.communities > options.users) {
    return "--communities must satisfy communities <= users (got " +
           std::to_string(options.communities) + " communities for " +
           std::to_string(options.users) + " users)";
  }
  // Lowering --within to 0.3 alone breaks this rule, as the circle share stays at its default 0.4.
  if (options.circleShare > options.within) {
    return "--circle-share must satisfy circle-share <= within (got " +
           FormatDecimal(options.circleShare) + " > " + FormatDecimal(options.within) + ")";
  }
  return "";
}

// Accepts "--name=value" and "--name value". When an option is repeated the last value wins. On
// failure `options` may already hold the values read before the error.
bool ParseGenOptions(int argc, const char* const* argv, GenOptions& options, std::string& error) {
  bool spreadGiven = false;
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
    // Only the first '=' splits, so "--out=a=b" names the folder "a=b". An empty value as in
    // "--out=" still counts as given and does not take the next word.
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
    // Past this check a null `numeric` means out or mechanism. Both are handled and left by
    // `continue` below, which is why `numeric` can then be used without a test.
    if (numeric == nullptr && name != "out" && name != "mechanism") {
      error = "unknown option '--" + name + "' (see --help)";
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = "--" + name + " needs a value";
        return false;
      }
      // The next word is taken as it stands, even with leading dashes: "--seed --help" is a
      // malformed seed, not a request for help.
      value = argv[++i];
    }
    if (name == "out") {
      options.out = value;
      continue;
    }
    if (name == "mechanism") {
      const MechanismWord* found = nullptr;
      for (const MechanismWord& m : kMechanisms) {
        if (value == m.word) found = &m;
      }
      if (found == nullptr) {
        error = std::string("--mechanism must be ") + kMechanismList + ", got '" + value + "'";
        return false;
      }
      options.mechanism = found->mechanism;
      continue;
    }
    if (numeric->scope != kAny) options.knobsGiven.push_back(name);
    // Spread has scope kAny and so is missing from knobsGiven; this flag remembers it instead.
    if (name == "spread") spreadGiven = true;
    if (numeric->whole != nullptr) {
      std::uint64_t parsed = 0;
      if (!ParseUnsignedDecimal(value, parsed)) {
        error = "--" + name + " expects a whole number from " + RangeText(*numeric) + ", got '" +
                value + "'";
        return false;
      }
      options.*(numeric->whole) = parsed;
    } else {
      double parsed = 0;
      if (!ParseDecimal(value, parsed)) {
        error = "--" + name + " expects a decimal number from " + RangeText(*numeric) +
                " (digits, at most 9 after the point), got '" + value + "'";
        return false;
      }
      options.*(numeric->decimal) = parsed;
    }
  }
  // Help skips validation, so "--help" works without the required --out. Malformed words anywhere
  // on the line have already failed by now.
  if (options.help) return true;
  error = ValidateGenOptions(options);
  // --spread 100 is the cascade's own default, but naming it beside
  // --mechanism still asks for something the mechanisms do not have.
  if (error.empty() && spreadGiven && options.mechanism != Mechanism::kOriginal) {
    error = "--spread belongs to the cascade without --mechanism; with --mechanism use --influence";
  }
  return error.empty();
}

std::string GenUsage() {
  std::string text =
      "Usage: infpsm-gen --out DIR [--users N] [--edges E] [--posts P] [--seed S]\n"
      "                  [--mechanism influence|homophily|mixed|cascade|cascade-null [KNOBS]]\n"
      "Writes a synthetic data set (network_sample.txt, usermapfile.txt, user_profile.txt,\n"
      "user_profile2.txt, adoptions.txt) into DIR, creating DIR if needed. The same\n"
      "options give byte-identical files. With --mechanism the graph has communities\n"
      "and traits, reposting follows the chosen mechanism, and truth.txt records it.\n"
      "Options:\n"
      "  --out DIR   output folder (required)\n"
      "  --mechanism M\n"
      "              influence (reposts only through exposure), homophily (only by\n"
      "              traits, never through exposure), mixed (both), cascade (a\n"
      "              decaying, reinforcing cascade gated by interest) or cascade-null\n"
      "              (its interest and timing without any effect of exposure);\n"
      "              default none: the original cascade\n";
  for (const NumericOption& option : kNumericOptions) {
    std::string left = std::string("  --") + option.name + (option.whole != nullptr ? " N" : " X");
    // Short names share a line with their meaning: "  --users N" has 11 characters and is padded
    // to 14. "  --communities N" has 17, so its meaning starts on the next line at the same
    // column.
    if (left.size() < 14) {
      left.resize(14, ' ');
    } else {
      left = left + "\n" + std::string(14, ' ');
    }
    text += left + option.meaning + "\n";
    text += "              default " + ValueText(kDefaults, option) + ", range " +
            RangeText(option) +
            (option.scope == kPlanted       ? ", only with --mechanism"
             : option.scope == kCascadeOnly ? ", only with --mechanism cascade or cascade-null"
                                            : "") +
            "\n";
  }
  text += "  --help      print this text\n";
  return text;
}

std::string DescribeGenOptions(const GenOptions& options) {
  std::string text;
  for (const NumericOption& option : kNumericOptions) {
    // Beside a mechanism, validation holds spread at its default, so a line for it would tell
    // nothing.
    if (std::string(option.name) == "spread") continue;
    // The data sets of the first family keep the truth files they had.
    if (option.scope == kCascadeOnly && !IsCascadeFamily(options.mechanism)) continue;
    text += std::string(option.name) + " " + ValueText(options, option) + "\n";
  }
  return text;
}
