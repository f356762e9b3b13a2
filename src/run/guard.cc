#include "run/guard.h"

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

#include "output/journal.h"
#include "output/result_files.h"
#include "run/run_record.h"
#include "run/settings.h"
#include "util/errors.h"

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

bool check_output_paths(const RunSettings& s, std::string& error) {
  std::vector<Named> inputs;
  std::vector<Named> outputs;
  const auto add = [](std::vector<Named>& list, const std::string& path, const std::string& what) {
    Named named;
    if (identify(path, what, named)) list.push_back(named);
  };
  add(inputs, s.network_file, "-g " + s.network_file);
  add(inputs, s.adoption_file, "-a " + s.adoption_file);
  add(inputs, s.user_profile, "-u " + s.user_profile);
  if (s.has_user_profile2) add(inputs, s.user_profile2, "-u2 " + s.user_profile2);
  add(inputs, s.usermapfile, "-m " + s.usermapfile);
  const OutputSet files = s.outputs();
  for (int k = 1; k <= kWindowCount; ++k) {
    add(outputs, files.result_path(k), "the result file " + files.result_path(k));
  }
  add(outputs, files.journal_path(), "the journal " + files.journal_path());
  add(outputs, files.journal_partial_path(),
      "the journal's next version " + files.journal_partial_path());
  add(outputs, lock_path(s), "the lock file " + lock_path(s));
  add(outputs, run_record_path(s), "the run's record " + run_record_path(s));
  add(outputs, run_record_path(s) + ".partial",
      "the run's record's next version " + run_record_path(s) + ".partial");
  if (!s.table_file.empty()) add(outputs, s.table_file, "--table " + s.table_file);
  if (!s.pairs_file.empty()) add(outputs, s.pairs_file, "--pairs " + s.pairs_file);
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
  const std::string rows_folder =
      s.save_rows_dir.empty() ? std::string() : real_folder(s.save_rows_dir);
  if (!rows_folder.empty()) {
    // The saved rows that are there already (a hard link among them could
    // be an input): each against the few other paths, not against each
    // other, as a folder may hold a run's hundreds of thousands.
    if (DIR* folder = opendir(s.save_rows_dir.c_str())) {
      while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Only an entry with the inode of one of the paths can be it; the
        // others need no look of their own.
        bool known = false;
        for (const std::vector<Named>* list : {&inputs, &outputs}) {
          for (const Named& named : *list) {
            known = known || (named.exists && named.inode == entry->d_ino);
          }
        }
        Named rows;
        if (!known || !saved_rows_name(name) ||
            !identify(s.save_rows_dir + name, "the saved rows " + s.save_rows_dir + name, rows)) {
          continue;
        }
        for (const std::vector<Named>* list : {&inputs, &outputs}) {
          for (const Named& named : *list) {
            if (same(rows, named)) {
              closedir(folder);
              return clash(rows, named);
            }
          }
        }
      }
      closedir(folder);
    }
  }
  if (!rows_folder.empty()) {
    // A saved rows file not written yet that another output names (one that
    // exists was compared above).
    for (const Named& named : outputs) {
      if (named.exists) continue;
      const size_t slash = named.resolved.rfind('/');
      if (slash != std::string::npos && named.resolved.compare(0, slash + 1, rows_folder) == 0 &&
          saved_rows_name(named.resolved.substr(slash + 1))) {
        error = named.what + " is a file that --save-rows " + s.save_rows_dir +
                " writes; an output may overwrite no input and no other output";
        return false;
      }
    }
  }
  return true;
}

std::string lock_path(const RunSettings& s) { return s.outputpath + "infpsm.lock"; }

FolderLock::~FolderLock() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

bool FolderLock::take(const RunSettings& s, std::string& error) {
  const std::string path = lock_path(s);
  // A run that ends removes the file it locked; one that opened it just
  // before then holds a lock on a file nobody finds any more, so it tries
  // the file in its place.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = CannotOpen(path, errno);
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
      fd_ = fd;
      path_ = path;
      return true;
    }
    ::close(fd);
  }
  error = path + ": cannot lock: the file keeps being replaced";
  return false;
}
