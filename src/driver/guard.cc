#include "driver/guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/journal.h"
#include "driver/result_files.h"
#include "driver/run_record.h"
#include "driver/settings.h"

namespace {

// A path as the command line names it, what it stands for, and where it
// leads.
struct Named {
  std::string what;  // "-g PATH", "the result file PATH", ...
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;  // for a file that does not exist yet
};

std::string real_folder(const std::string& path) {
  char buffer[PATH_MAX];
  if (!realpath(path.empty() ? "." : path.c_str(), buffer)) return std::string();
  std::string folder = buffer;
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Devices, pipes and folders are left out: writing /dev/null twice harms
// nothing, and the others fail where they are opened.
bool identify(const std::string& path, const std::string& what, Named& named) {
  named.what = what;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    named.exists = true;
    named.device = st.st_dev;
    named.inode = st.st_ino;
    return true;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string resolved = real_folder(folder);
  named.resolved = (resolved.empty() ? folder : resolved) + path.substr(slash + 1);
  return true;
}

bool same(const Named& a, const Named& b) {
  if (a.exists != b.exists) return false;
  return a.exists ? a.device == b.device && a.inode == b.inode : a.resolved == b.resolved;
}

// "post-P.txt" or "post-P.txt.partial", the names --save-rows writes.
bool saved_rows_name(const std::string& name) {
  if (name.compare(0, 5, "post-") != 0) return false;
  size_t i = 5;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == 5) return false;
  const std::string rest = name.substr(i);
  return rest == ".txt" || rest == ".txt.partial";
}

}  // namespace

bool check_output_paths(std::string& error) {
  std::vector<Named> inputs;
  std::vector<Named> outputs;
  const auto add = [](std::vector<Named>& list, const std::string& path, const std::string& what) {
    Named named;
    if (identify(path, what, named)) list.push_back(named);
  };
  add(inputs, network_file, "-g " + network_file);
  add(inputs, adoption_file, "-a " + adoption_file);
  add(inputs, user_profile, "-u " + user_profile);
  if (has_user_profile2) add(inputs, user_profile2, "-u2 " + user_profile2);
  add(inputs, usermapfile, "-m " + usermapfile);
  for (int k = 1; k <= kWindowCount; ++k) {
    add(outputs, result_path(k), "the result file " + result_path(k));
  }
  add(outputs, journal_path(), "the journal " + journal_path());
  add(outputs, journal_partial_path(), "the journal's next version " + journal_partial_path());
  add(outputs, lock_path(), "the lock file " + lock_path());
  add(outputs, run_record_path(), "the run's record " + run_record_path());
  add(outputs, run_record_path() + ".partial",
      "the run's record's next version " + run_record_path() + ".partial");
  if (!table_file.empty()) add(outputs, table_file, "--table " + table_file);
  if (!pairs_file.empty()) add(outputs, pairs_file, "--pairs " + pairs_file);
  const std::string rows_folder = save_rows_dir.empty() ? std::string() : real_folder(save_rows_dir);
  if (!rows_folder.empty()) {
    // The saved rows that are there already (a hard link among them could
    // be an input), and any name of theirs that a path above resolves to.
    if (DIR* folder = opendir(save_rows_dir.c_str())) {
      while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (saved_rows_name(name)) {
          add(outputs, save_rows_dir + name, "the saved rows " + save_rows_dir + name);
        }
      }
      closedir(folder);
    }
  }
  const auto clash = [&](const Named& a, const Named& b) {
    error = a.what + " and " + b.what +
            " are the same file; an output may overwrite no input and no other output";
    return false;
  };
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (const Named& input : inputs) {
      if (same(outputs[i], input)) return clash(outputs[i], input);
    }
    for (size_t j = 0; j < i; ++j) {
      if (same(outputs[i], outputs[j])) return clash(outputs[j], outputs[i]);
    }
  }
  if (!rows_folder.empty()) {
    // A saved rows file not written yet that another output names (one that
    // exists is among the outputs above).
    for (const Named& named : outputs) {
      if (named.exists) continue;
      const size_t slash = named.resolved.rfind('/');
      if (slash != std::string::npos && named.resolved.compare(0, slash + 1, rows_folder) == 0 &&
          saved_rows_name(named.resolved.substr(slash + 1))) {
        error = named.what + " is a file that --save-rows " + save_rows_dir +
                " writes; an output may overwrite no input and no other output";
        return false;
      }
    }
  }
  return true;
}

std::string lock_path() { return outputpath + "infpsm.lock"; }

namespace {

int g_lock_fd = -1;

// The lock file goes with the run that made it; a run killed leaves it
// behind, which blocks nobody (the kernel dropped the lock).
void release_output_folder() {
  if (g_lock_fd < 0) return;
  ::unlink(lock_path().c_str());
  ::close(g_lock_fd);
  g_lock_fd = -1;
}

}  // namespace

bool lock_output_folder(std::string& error) {
  const std::string path = lock_path();
  // A run that ends removes the file it locked; one that opened it just
  // before then holds a lock on a file nobody finds any more, so it tries
  // the file in its place.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = path + ": cannot open: " + std::strerror(errno);
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int reason = errno;
      ::close(fd);
      if (reason == EWOULDBLOCK) {
        error = path + ": another run is using this output folder; wait for it to end, or "
                       "give another -o";
        return false;
      }
      if (reason == ENOLCK || reason == EOPNOTSUPP || reason == ENOSYS || reason == EINVAL) {
        ::unlink(path.c_str());
        return true;
      }
      error = path + ": cannot lock: " + std::strerror(reason);
      return false;
    }
    struct stat held;
    struct stat named;
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      g_lock_fd = fd;
      std::atexit(release_output_folder);
      return true;
    }
    ::close(fd);
  }
  error = path + ": cannot lock: the file keeps being replaced";
  return false;
}
