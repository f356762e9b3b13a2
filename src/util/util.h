#ifndef INFPSM_UTIL_UTIL_H
#define INFPSM_UTIL_UTIL_H

#include <string>
#include <vector>

// A node of a singly linked list; only the link is used. Kept for the
// documented interface with Util::LineInsert, its one operation.
struct FileNode {
  FileNode* next = nullptr;
};

// Static helpers on text, character buffers and files.
//
// The buffer operations (the buffer form of StringSplit, StrToInt, PosNext,
// IfEnd) work on NUL-terminated text and never look past the terminating NUL:
// a scan that reaches it stops there. Positions handed to them must lie
// within the text (0 up to the position of the NUL).
class Util {
 public:
  Util() = delete;

  // Unsigned decimal; one trailing non-digit is accepted. A malformed text or
  // a value above 2147483647 prints "Error when formating string to
  // integer!" on standard output and gives -1.
  static int String2Int(std::string text);
  static std::string Int2Str(int value);
  // %g with 6 significant digits.
  static std::string Double2Str(double value);

  // Fields between separators; empty fields are dropped.
  static std::vector<std::string> StringSplit(std::string text, char sep);

  // --- Kept for the documented interface: no program calls the operations
  // below, none is on the run's path, and each has its tests in
  // tests/util/util_test.cc (the other names of this kind are in
  // run/documented_interface.h). ---

  // Reads the file into pieces of at most 655,359 characters, each ending
  // just after a newline (kept) or at the end of the file. Prints
  // "reading from PATH begine" before and "reading from PATH done!" after a
  // successful read. When the file cannot be opened, or opens but cannot be
  // read (a directory, an I/O error), only the first message is printed, the
  // list is empty, *opened (when given) is false and errno tells the reason.
  static std::vector<std::string> ReadFromFile(const char* path, bool* opened = nullptr);

  // Whitespace-separated words.
  static std::vector<std::string> StringTokenize(std::string text);

  // Position just after the first sep at or after start; the position of the
  // terminating NUL when no sep comes before it. With sep == '\0' the NUL is
  // the separator, so the result is one past it: a position to compare, not
  // to read.
  static long StringSplit(char* buf, long start, char sep);
  // Unsigned decimal digits at pos (0 for none); -1 when the digits exceed
  // 2147483647.
  static long StrToInt(const char* buf, long pos);
  // Start of the line after the count line that follows pos and its 2 x count
  // lines; the position of the NUL when the text ends first.
  static long PosNext(char* buf, long pos);
  // True when one of the 51 characters from pos is a tab; the scan ends at
  // the NUL.
  static bool IfEnd(char* buf, long pos);

  // Appends node at the tail of the list starting at head.
  static void LineInsert(FileNode* head, FileNode* node);
  // Compares the digits of a with the characters of b at the same positions:
  // 1, -1 or 0. Where b has ended, a digit of a counts as greater.
  static int TimeCompare(std::string a, std::string b);
  // Appends length bytes to the file (created when missing). False, with
  // "PATH: cannot open: REASON" or "PATH: cannot write: REASON" in error,
  // when the file cannot be opened or written.
  static bool SaveToFile(const char* path, char* data, long length, std::string& error);
};

#endif
