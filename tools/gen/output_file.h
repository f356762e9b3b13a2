#ifndef INFPSM_GEN_OUTPUT_FILE_H
#define INFPSM_GEN_OUTPUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// A buffered text file that appears under its name only when it has been
// written completely: the text goes to NAME.partial, which Commit renames.
// A file that is never committed is removed, so a failed run leaves no
// truncated input file behind for the analysis to read.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // False with error "PATH: cannot open: reason".
  bool Open(const std::string& path, std::string& error);

  void Put(std::string_view text) {
    buffer_.append(text.data(), text.size());
    if (buffer_.size() >= kFlushSize) Flush();
  }
  void Put(char c) {
    buffer_ += c;
    if (buffer_.size() >= kFlushSize) Flush();
  }
  void PutInt(std::int64_t value);
  void PutUnsigned(std::uint64_t value);

  // Flushes, closes and renames; false with error "PATH: cannot write: reason".
  bool Commit(std::string& error);

 private:
  static constexpr std::size_t kFlushSize = 1 << 20;

  void Flush();
  void Discard();

  std::string path_;
  std::string partialPath_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  int writeErrno_ = 0;
};

#endif
