#ifndef INFPSM_UTIL_OPTION_TABLE_H
#define INFPSM_UTIL_OPTION_TABLE_H

#include <cstddef>
#include <string>

// A command line described by a table, one row an option, so that parsing,
// refusals and --help all come from the same place. `Options` is the
// command's settings, with a std::set<std::string> `given` of the options
// named so far.
template <class Options>
struct OptionRow {
  const char* name;
  const char* arg;   // the argument's name in --help; nullptr: a flag
  const char* kind;  // what a value that does not parse is not
  const char* meaning;
  const char* default_text;
  const char* rule;  // the valid range, as --help and the refusal state it
  // Stores the value's text; false when it is not of the argument's kind.
  bool (*set)(Options&, const std::string&);
  // Whether the stored value is in range.
  bool (*valid)(const Options&);
};

template <class Options, std::size_t N>
const OptionRow<Options>* FindOption(const OptionRow<Options> (&rows)[N], const std::string& name) {
  for (const OptionRow<Options>& row : rows) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// Takes `value` for the option `name` of `row`, refusing an option named
// twice, a value not of its kind and one out of its range; `shown` is the
// value as a refusal quotes it.
template <class Options>
bool TakeOption(const OptionRow<Options>& row, const std::string& name, const std::string& value,
                const std::string& shown, Options& o, std::string& error) {
  if (o.given.count(name)) {
    error = name + " is given twice";
    return false;
  }
  if (!row.set(o, value)) {
    error = name + ": '" + shown + "' is not " + row.kind;
    return false;
  }
  if (!row.valid(o)) {
    error = name + " must satisfy " + row.rule + " (got '" + shown + "')";
    return false;
  }
  o.given.insert(name);
  return true;
}

#endif
