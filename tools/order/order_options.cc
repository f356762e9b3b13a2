/*
 * Turns the command line into OrderOptions and prints the help, both from the one table kOptions.
 * Arguments are taken from left to right and each value is handed to its row. What depends on
 * several options is checked after the last argument: the list of strata is parsed then, the
 * required files are asked for, and strata from the profiles are matched against -u and -m. A
 * failure returns false with one message in error and may leave the options partly filled.
 */
#include "order_options.h"

#include <sstream>

#include "util/numbers.h"
#include "util/option_table.h"

namespace {

// Ties the word typed after --strata to its variable.
struct VariableName {
  const char* name;
  StratumVariable variable;
  // True when the value comes from the profile files, so that -u and -m must be given.
  bool profile;
};

// Searched by name in parse_strata and by variable in stratum_name and from_profiles. A variable
// without a row here could not be named on the command line, would print as "?" and would pass for
// one that needs no profiles.
const VariableName kVariables[] = {
    {"in-degree", StratumVariable::kInDegree, false},
    {"out-degree", StratumVariable::kOutDegree, false},
    {"followers", StratumVariable::kFollowers, true},
    {"followees", StratumVariable::kFollowees, true},
    {"bi-followers", StratumVariable::kBiFollowers, true},
    {"posts", StratumVariable::kPosts, true},
    {"gender", StratumVariable::kGender, true},
    {"verified", StratumVariable::kVerified, true},
    {"adoptions", StratumVariable::kAdoptions, false},
};

// The six features of the run's propensity model.
const StratumVariable kCovariates[] = {
    StratumVariable::kBiFollowers, StratumVariable::kFollowers, StratumVariable::kFollowees,
    StratumVariable::kPosts,       StratumVariable::kGender,    StratumVariable::kVerified,
};

// Reads "none", or names and "covariates" separated by commas, each
// variable at most once.
bool parse_strata(const std::string& text, std::vector<StratumVariable>* out,
                  std::string& error) {
  out->clear();
  // The word counts only as the whole text: in none,gender it is looked up like a variable and
  // refused as unknown.
  if (text == "none") return true;
  std::set<StratumVariable> seen;
  // Both single names and the expansion of covariates go through here, so gender,covariates is
  // refused: the second word brings gender again, and the message quotes both the variable and the
  // word that repeated it.
  const auto add = [&](StratumVariable v, const std::string& word) {
    if (!seen.insert(v).second) {
      error = "--strata: '" + std::string(stratum_name(v)) + "' is named twice (in '" + word +
              "' of '" + text + "')";
      return false;
    }
    out->push_back(v);
    return true;
  };
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(',', start);
    // For in-degree,gender the first comma is at 9, so the word is the 9 characters from 0 and the
    // next one starts at 10. After the last comma end is npos and substr takes the rest. An empty
    // word, as after a trailing comma, matches no name and is refused as unknown.
    const std::string word = text.substr(start, end == std::string::npos ? end : end - start);
    bool known = false;
    if (word == "covariates") {
      known = true;
      for (StratumVariable v : kCovariates) {
        if (!add(v, word)) return false;
      }
    }
    for (const VariableName& n : kVariables) {
      if (word == n.name) {
        known = true;
        if (!add(n.variable, word)) return false;
      }
    }
    if (!known) {
      error = "--strata: '" + word +
              "' is not a stratum variable (in-degree, out-degree, followers, followees, "
              "bi-followers, posts, gender, verified, adoptions, covariates; or none alone)";
      return false;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Eight bits of the stratum key per variable.
  if (out->size() > 8) {
    // The table has nine variables and each is taken once, so naming all nine is what leads here.
    error = "--strata: at most 8 variables (got " + std::to_string(out->size()) + ")";
    return false;
  }
  return true;
}

using Option = OptionRow<OrderOptions>;

// A row holds the name, the placeholder of the value, what the value must look like, the help
// text, the default and the valid range as text, then two functions. The first stores the value
// and returns false for text it cannot read; the second tells whether the stored value is in
// range. The default is text for the help, and no row sets it, so it has to be kept in step with
// the options' initial values.
const Option kOptions[] = {
    {"-g", "FILE", "", "the follower network, as infpsm reads it", "none: required", "FILE is not empty",
     [](OrderOptions& o, const std::string& v) {
       o.network = v;
       return true;
     },
     [](const OrderOptions& o) { return !o.network.empty(); }},
    {"-a", "FILE", "", "the adoption log, as infpsm reads it (a regular file)", "none: required",
     "FILE is not empty",
     [](OrderOptions& o, const std::string& v) { o.adoption = v; return true; },
     [](const OrderOptions& o) { return !o.adoption.empty(); }},
    {"-u", "FILE", "", "the user profiles, for strata of profile counts and flags",
     "none: read only for those strata", "FILE is not empty",
     [](OrderOptions& o, const std::string& v) { o.profile = v; return true; },
     [](const OrderOptions& o) { return !o.profile.empty(); }},
    {"-u2", "FILE", "", "a second profile file, read after -u", "none", "FILE is not empty",
     [](OrderOptions& o, const std::string& v) { o.profile2 = v; return true; },
     [](const OrderOptions& o) { return !o.profile2.empty(); }},
    {"-m", "FILE", "", "the user map, needed with -u", "none", "FILE is not empty",
     [](OrderOptions& o, const std::string& v) { o.map = v; return true; },
     [](const OrderOptions& o) { return !o.map.empty(); }},
    {"--strata", "LIST", "",
     "the shuffle's strata: users are classed by floor(D log2(count)) + 1 of each count (0 "
     "for 0, one class for an unreadable profile count; D from --classes-per-doubling) and "
     "by each flag, and the times are "
     "shuffled only among a post's adopters of one class. LIST: 'none' (one stratum), or "
     "names separated by commas: in-degree, out-degree (the network's follower and followee "
     "counts), followers, followees, bi-followers, posts, gender, verified (the profiles), "
     "adoptions (posts of the log the user reposted), covariates (the six profile features)",
     "in-degree", "each name once, at most 8",
     [](OrderOptions& o, const std::string& v) {
       // Just the text is kept here. parse_strata reads it after the last argument, and so the
       // default list takes the same path as a typed one.
       o.strata_text = v;
       return true;
     },
     [](const OrderOptions&) { return true; }},
    {"--classes-per-doubling", "D", "an integer",
     "classes of a stratum count between c and 2c: finer strata keep more of a speed that "
     "grows with the count in the null, and leave each stratum fewer users to shuffle (2 "
     "held every null measured, where 1 leaked on 200,000 users: docs/validity.md)",
     "2", "1 <= D <= 4",
     [](OrderOptions& o, const std::string& v) {
       std::uint64_t n;
       if (!ParseUnsignedDecimal(v, n)) return false;
       // A value above the limit is stored as the limit plus one, which the check below refuses. A
       // plain cast could wrap into the valid range: 4294967298 would become 2 as a 32-bit int.
       o.classes_per_doubling = n > kMaxClassesPerDoubling ? kMaxClassesPerDoubling + 1
                                                           : static_cast<int>(n);
       return true;
     },
     [](const OrderOptions& o) {
       return o.classes_per_doubling >= 1 && o.classes_per_doubling <= kMaxClassesPerDoubling;
     }},
    {"--shuffles", "K", "an integer", "shuffles of the repost times", "999", "1 <= K <= 1000000",
     [](OrderOptions& o, const std::string& v) {
       std::uint64_t n;
       if (!ParseUnsignedDecimal(v, n)) return false;
       // The same cap as above. It also keeps the accepted count small enough for the cast to int
       // in write_order_table.
       o.shuffles = n > static_cast<std::uint64_t>(kMaxShuffles) ? kMaxShuffles + 1
                                                                   : static_cast<long>(n);
       return true;
     },
     [](const OrderOptions& o) { return o.shuffles >= 1 && o.shuffles <= kMaxShuffles; }},
    {"--seed", "S", "an integer from 0 to 18446744073709551615",
     "seed of the shuffles (SplitMix64; shuffle k of post p has a stream of its own)", "1",
     "0 <= S <= 18446744073709551615",
     [](OrderOptions& o, const std::string& v) { return ParseUnsignedDecimal(v, o.seed); },
     [](const OrderOptions&) { return true; }},
    {"--windows", nullptr, "", "a line per window (1, 5, 10, 24, 48, 72 h) after the pooled one",
     "off", "",
     [](OrderOptions& o, const std::string&) {
       // The row has a null placeholder, so the parser hands over an empty value and being named
       // is enough to turn the option on.
       o.windows = true;
       return true;
     },
     [](const OrderOptions&) { return true; }},
    {"--threads", "N", "an integer", "worker threads (the result is the same for every N)",
     "every hardware thread", "1 <= N <= 1024",
     [](OrderOptions& o, const std::string& v) {
       std::uint64_t n;
       if (!ParseUnsignedDecimal(v, n)) return false;
       // Too many threads are capped as above; 0 is stored as it is and fails the check for at
       // least 1.
       o.threads = n > kMaxThreads ? kMaxThreads + 1 : static_cast<int>(n);
       return true;
     },
     [](const OrderOptions& o) { return o.threads >= 1 && o.threads <= kMaxThreads; }},
};

}  // namespace

// Gives the spelling that parse_strata accepts, so a message quotes a name the user can type.
const char* stratum_name(StratumVariable v) {
  for (const VariableName& n : kVariables) {
    if (n.variable == v) return n.name;
  }
  return "?";
}

bool from_profiles(StratumVariable v) {
  for (const VariableName& n : kVariables) {
    if (n.variable == v) return n.profile;
  }
  return false;
}

bool parse_order_options(const std::vector<std::string>& args, OrderOptions* o,
                         std::string& error) {
  for (std::size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    // Help ends the parsing at once, before the checks for required files, so --help works alone.
    // A mistake in an earlier argument is still reported first.
    if (a == "--help" || a == "-h") {
      o->help = true;
      return true;
    }
    // Only arguments that begin with two dashes are split at '=', and at the first one, so a value
    // may hold more of them: --strata=gender gives the name --strata and the value gender. With
    // -g=FILE the whole argument is looked up as a name. Where nothing is split, eq is npos and
    // substr returns the full argument.
    const std::size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    const Option* option = FindOption(kOptions, name);
    if (option == nullptr) {
      // A lone dash counts as a stray word and not as an unknown option.
      error = a.size() > 1 && a[0] == '-' ? "unknown option '" + name + "'"
                                          : "'" + a + "' is not an option";
      return false;
    }
    std::string value;
    if (option->arg == nullptr) {
      if (eq != std::string::npos) {
        error = name + " takes no value";
        return false;
      }
    } else if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even if it looks like an option, and the index
      // moves past it so that it is not parsed again.
      value = args[++i];
    } else {
      error = name + " needs a value " + option->arg;
      return false;
    }
    if (!TakeOption(*option, name, value, value, *o, error)) return false;
  }
  // Done after the loop, so that -u and -m may stand before or after --strata.
  if (!parse_strata(o->strata_text, &o->strata, error)) return false;
  if (o->network.empty() || o->adoption.empty()) {
    error = "give the follower network (-g) and the adoption log (-a)";
    return false;
  }
  if (!o->profile2.empty() && o->profile.empty()) {
    error = "-u2 is read after -u: give -u too";
    return false;
  }
  // The comparison is true when exactly one of the two is empty.
  if (o->profile.empty() != o->map.empty()) {
    error = "the profiles (-u) name users by the user map (-m): give both or neither";
    return false;
  }
  for (StratumVariable v : o->strata) {
    // Without this check variable_value would index a list of users that was never loaded.
    if (from_profiles(v) && o->profile.empty()) {
      error = std::string("--strata ") + stratum_name(v) + " is read from the profiles: give -u and -m";
      return false;
    }
  }
  return true;
}

namespace {

// The text in lines of at most `width` characters after `indent` blanks.
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  // Fills each line with as many words as fit and then starts the next. Runs of white space in the
  // text shrink to one blank, since the stream reads word by word.
  std::string out, line;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    // The 1 is the blank before the word. The test for an empty line lets a word longer than width
    // stand unbroken on a line of its own, without an empty line before it.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The loop writes a line when the next word does not fit, so the last one is still pending here.
  // Empty text gives no line.
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

}  // namespace

std::string order_usage() {
  std::ostringstream out;
  out << "Usage: infpsm-order -g NETWORK -a LOG [-u PROFILES [-u2 PROFILES] -m MAP]\n"
         "                    [OPTIONS]\n"
         "       infpsm-order --help\n"
         "\n"
         "The directed-order test of influence: among the one-way follow edges u -> v\n"
         "(u follows v, v not u) whose two users both reposted a post, at different\n"
         "times, the share in which the followee v reposted first, pooled over the posts;\n"
         "against the same share with every post's repost times shuffled K times among\n"
         "its adopters of one stratum. Influence puts the followee first; homophily alone\n"
         "leaves the order to chance. Reposts at or before the post's own time (the\n"
         "author's) take no part. Prints a CSV table on standard output: the pooled line\n"
         "(window all) and, with --windows, one per window of the later repost; the\n"
         "loaders' progress goes to standard error. Columns and reading: docs/commands.md\n"
         "and docs/validity.md.\n"
         "\n"
         "Options (OPTION VALUE; the long ones also as OPTION=VALUE):\n";
  // One entry per row, in table order, so a new option shows up in the help by itself; the
  // synopsis above is typed by hand and has to be extended separately.
  for (const Option& option : kOptions) {
    // A flag has no placeholder and prints its name alone. The full stop is added here, so the
    // help texts in the table end without one. Six blanks and 74 characters keep a line within 80
    // columns.
    out << "  " << option.name << (option.arg ? " " : "") << (option.arg ? option.arg : "")
        << "\n" << wrapped(std::string(option.meaning) + ".", 6, 74) << "      default: "
        << option.default_text;
    // An empty rule, as for --windows, leaves out the part about valid values. The first character
    // is read without a null test, so a row must give "" and not nullptr.
    if (*option.rule) out << "; valid: " << option.rule;
    out << "\n";
  }
  // These numbers are typed in and not taken from the kExit constants that main returns, so a
  // change there has to be repeated here.
  out << "\nExit status: 0 success, 2 command-line error, 3 bad or unreadable input,\n"
         "4 standard output cannot be written.\n";
  return out.str();
}
