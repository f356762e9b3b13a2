#ifndef INFPSM_RUN_GUARD_H
#define INFPSM_RUN_GUARD_H

#include <string>

#include "run/settings.h"

// What keeps a run from harming its own inputs or another run's outputs.

// False, with one line naming both, when an output path (a result file, the
// journal, --table, --pairs, a file of --save-rows) is an input or another
// output: the same file (device and inode) where it exists, the same
// resolved path where it does not yet. Writes nothing.
bool check_output_paths(const RunSettings& settings, std::string& error);

// The lock file of the output folder.
std::string lock_path(const RunSettings& settings);

// The output folder taken for one run: an exclusive flock on lock_path(),
// which the kernel releases when the process dies, however it dies. The
// lock file goes with the object that took it; a run killed leaves it
// behind, which blocks nobody (the kernel dropped the lock).
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False with the message when another process holds the folder or the
  // file cannot be made; on a file system without locks the run goes on
  // without one.
  bool take(const RunSettings& settings, std::string& error);

 private:
  int fd_ = -1;
  std::string path_;
};

#endif
