#ifndef INFPSM_UTIL_INPUT_FILE_H
#define INFPSM_UTIL_INPUT_FILE_H

#include <string>

// Opens an input file that is read once, from start to end: a regular file,
// or a pipe or FIFO read as it comes (`-g /dev/stdin`, `<(cat net)`). The
// open never waits: a FIFO without a writer reads as empty at once instead
// of blocking until one comes. A folder or a device (which may never end)
// is refused. Returns the descriptor, reading blocking from here on, or -1
// with one line in error: "PATH: cannot open: REASON", "PATH: cannot read:
// Is a directory" or "PATH: cannot read: a device, not a file or a pipe".
// *pipe (when given) says whether it is a pipe or FIFO: one that gives no
// byte at all most likely had no writer, and the loaders refuse it with
// EmptyPipeMessage rather than go on as if the input were empty.
int OpenInputFile(const std::string& path, std::string& error, bool* pipe = nullptr);
std::string EmptyPipeMessage(const std::string& path);

#endif
