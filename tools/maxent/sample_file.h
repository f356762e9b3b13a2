#ifndef INFPSM_TOOLS_MAXENT_SAMPLE_FILE_H
#define INFPSM_TOOLS_MAXENT_SAMPLE_FILE_H

#include <string>
#include <vector>

#include "maxent/maxent.h"

// Parses one sample line: the label (when labelled) and then white-space
// separated features. A token with ':' is real-valued, its value after the
// last ':', a decimal number; a token without ':' is an indicator feature.
// A line holding a NUL byte is malformed. Returns false with *what telling
// what is wrong.
bool parse_sample_line(const std::string& line, bool labelled, ME_Sample* sample,
                       std::string* what);

// True for a line of white space only; such lines are skipped.
bool blank_line(const std::string& line);

// Reads every sample of a file; line_numbers receives each sample's line.
// On failure *error is "PATH: cannot open: ..." or "PATH:LINE: ...".
bool read_sample_file(const std::string& path, bool labelled,
                      std::vector<ME_Sample>* samples, std::vector<long>* line_numbers,
                      std::string* error);

#endif
