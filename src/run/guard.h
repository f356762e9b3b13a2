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

// Takes the output folder for this process until it ends (an exclusive
// flock on lock_path(), which the kernel releases when the process dies,
// however it dies). False with the message when another process holds it or
// it cannot be made; on a file system without locks the run goes on
// without one.
bool lock_output_folder(const RunSettings& settings, std::string& error);

#endif
