/*
 * Collects output in memory and writes it to a ".partial" file beside the target, which Commit
 * renames to the final path once flushing and closing have succeeded. The first write error is
 * remembered and reported by Commit, so callers can keep putting data without checking; leaving
 * without Commit removes the partial file.
 */
#include "output_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "util/errors.h"

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string& error) {
  Discard();
  path_ = path;
  partialPath_ = path + ".partial";
  file_ = std::fopen(partialPath_.c_str(), "wb");
  if (file_ == nullptr) {
    error = CannotOpen(path, errno);
    return false;
  }
  buffer_.clear();
  buffer_.reserve(kFlushSize + 4096);
  writeErrno_ = 0;
  return true;
}

void OutputFile::PutInt(std::int64_t value) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  Put(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

void OutputFile::PutUnsigned(std::uint64_t value) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  Put(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

// After an error the buffer is still emptied, so it does not grow while later output is dropped.
void OutputFile::Flush() {
  if (file_ != nullptr && writeErrno_ == 0 && !buffer_.empty()) {
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      writeErrno_ = errno != 0 ? errno : EIO;
    }
  }
  buffer_.clear();
}

bool OutputFile::Commit(std::string& error) {
  Flush();
  errno = 0;
  if (writeErrno_ == 0 && std::fflush(file_) != 0) writeErrno_ = errno != 0 ? errno : EIO;
  // Closes even after an earlier error, to release the file; needs a successful Open before it.
  // The rename waits for the close because that too can report a failed write.
  const int closed = CloseWrittenFile(file_);
  file_ = nullptr;
  if (writeErrno_ == 0 && closed != 0) writeErrno_ = closed;
  errno = 0;
  if (writeErrno_ == 0 && std::rename(partialPath_.c_str(), path_.c_str()) != 0) {
    writeErrno_ = errno != 0 ? errno : EIO;
  }
  if (writeErrno_ != 0) {
    error = path_ + ": cannot write: " + std::strerror(writeErrno_);
    std::remove(partialPath_.c_str());
    partialPath_.clear();
    return false;
  }
  partialPath_.clear();
  return true;
}

void OutputFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!partialPath_.empty()) {
    std::remove(partialPath_.c_str());
    partialPath_.clear();
  }
}
