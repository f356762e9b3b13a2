#ifndef INFPSM_ANALYSIS_INSTANCE_FILE_H
#define INFPSM_ANALYSIS_INSTANCE_FILE_H

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/sample.h"
#include "util/numbers.h"

// Reads a text file in pieces the way a 65,536-byte line buffer does: a
// piece ends just after a newline, or when it holds 65,535 characters, or at
// the end of the file. Every piece is a line of the instance file.
class InstanceLineReader {
 public:
  static const std::size_t kPieceLimit = 65535;

  explicit InstanceLineReader(std::FILE* file);
  // False at the end of the file or on a read error (see failed()).
  bool Next(std::string& piece);
  // Reads the first chunk ahead, so that a file which opens but cannot be
  // read (a directory) is known to fail before anything else is done. False
  // on a read error; an empty file is no error.
  bool Prefetch();
  bool failed() const { return failed_; }
  // Line number of the piece last returned by Next (1 for the first).
  long line() const { return line_; }

 private:
  bool Fill();

  std::FILE* file_;
  std::vector<char> chunk_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  long line_ = 0;
  long next_line_ = 1;
  bool failed_ = false;
};

// The fields of a row are read with ReadDecimal (util/numbers.h).

enum class RowKind { kRow, kBlank, kShort };

// Parses one instance-file line into `sample`: fields separated by runs of
// blanks. The line end ("\n" or "\r\n") is handed to the reader of the last
// field, so a last integer field with a stray character before the line end
// ("2x\n") is malformed; a line end preceded by blanks is no field. Field 1
// is `adopted` and field 2 `exposure` (Util::String2Int), the others are
// feature values. A malformed feature value prints the conversion message
// and is stored as -1, as a malformed integer is. A line without fields
// (kBlank) or with only one (kShort) leaves `sample` unchanged.
RowKind ParseInstanceRow(const std::string& line, Sample& sample);

#endif
