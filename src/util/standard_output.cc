/*
 * Flushes both layers of standard output and turns a detected loss into an errno, then a message.
 */
#include "util/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

int StandardOutputError() {
  const bool lost = !std::cout;
  // Cleared only after lost is saved, because a bad stream would skip the flush.
  std::cout.clear();
  errno = 0;
  std::cout.flush();
  if (!lost && std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return errno != 0 ? errno : EIO;
}

bool StandardOutputWritten(std::string& error) {
  const int lost = StandardOutputError();
  if (lost == 0) return true;
  error = std::string("standard output: cannot write: ") + std::strerror(lost);
  return false;
}
