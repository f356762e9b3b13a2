#include "util/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

int StandardOutputError() {
  const bool lost = !std::cout;
  std::cout.clear();
  errno = 0;
  std::cout.flush();
  if (!lost && std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return errno != 0 ? errno : EIO;
}
