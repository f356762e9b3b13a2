#include "util/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>

#include "util/errors.h"

namespace {

// A FIFO opened before its writer (`mkfifo f; producer > f & infpsm -g f`,
// where either may come first) waits for it a little; one that none opens
// by then is refused instead of waited for forever. tee() looks at the
// pipe without taking anything from it: 0 means empty with no writer.
constexpr auto kWriterWait = std::chrono::seconds(2);

bool writer_came(int fd) {
  int probe[2];
  if (pipe2(probe, O_CLOEXEC) != 0) return true;  // cannot look: read as it comes
  const auto deadline = std::chrono::steady_clock::now() + kWriterWait;
  bool came = true;
  while (true) {
    const ssize_t n = tee(fd, probe[1], 1, SPLICE_F_NONBLOCK);
    if (n != 0) break;  // data, a writer that is silent (EAGAIN), or no pipe tee knows
    if (std::chrono::steady_clock::now() >= deadline) {
      came = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(probe[0]);
  ::close(probe[1]);
  return came;
}

}  // namespace

int OpenInputFile(const std::string& path, std::string& error, bool* pipe) {
  if (pipe) *pipe = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = CannotOpen(path, errno);
    return -1;
  }
  struct stat st;
  std::string refusal;
  if (fstat(fd, &st) != 0) {
    refusal = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    refusal = std::strerror(EISDIR);
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    refusal = "a device, not a file or a pipe";
  }
  const int flags = refusal.empty() ? fcntl(fd, F_GETFL) : -1;
  if (refusal.empty() && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
    refusal = std::strerror(errno);
  }
  if (refusal.empty() && S_ISFIFO(st.st_mode) && !writer_came(fd)) {
    ::close(fd);
    error = EmptyPipeMessage(path);
    return -1;
  }
  if (!refusal.empty()) {
    ::close(fd);
    error = path + ": cannot read: " + refusal;
    return -1;
  }
  if (pipe) *pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  return fd;
}

std::string EmptyPipeMessage(const std::string& path) {
  return path + ": cannot read: the pipe gave nothing (a FIFO without a writer?); give a file, "
                "or start the program that writes it first";
}
