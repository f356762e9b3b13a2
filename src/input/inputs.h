#ifndef INFPSM_INPUT_INPUTS_H
#define INFPSM_INPUT_INPUTS_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "input/network.h"
#include "input/user.h"

// The files a run loads before it reads the adoption log.
struct InputFiles {
  std::string network_file;
  std::string usermapfile;
  std::vector<std::string> profile_files;  // -u, and -u2 when given
  NetworkReadOptions network_options;  // its threads are `threads`
  // The workers that read and parse the files (parallel::usable_threads).
  int threads = 1;
  // Take every file's checksum as it is read (the ranks of a job compare
  // them).
  bool checksums = false;
};

// The loaded data: the follower network, the user table, the user map and
// the profile maxima. Loaded once, then read-only: whatever reads it takes
// it by const reference, so that a test builds the few users and edges it
// needs instead of setting process-wide tables.
struct Inputs {
  Inputs() : users(static_cast<size_t>(kUserTableSize)) {}
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;

  NetworkData network;
  std::vector<user> users;      // kUserTableSize records, by user index
  std::map<int, int> usermap;   // external id to user index
  ProfileMaxima maxima;
  // With InputFiles::checksums, every file's checksum by its path.
  InputChecksums checksums;
};

// Warnings met while loading, given as they are met (so that they come out
// between the loaders' own lines on standard output).
using InputWarnings = std::function<void(const std::string&)>;
// Told each loader's outcome before the next loader starts; returns whether
// to go on. The processes of a team agree here, so that all of them stop
// after the same loader. Without it a load goes on while it succeeds.
using InputStep = std::function<bool(bool ok)>;

// Loads the network, the user map and the profiles into inputs, printing the
// run's progress lines. False on bad input (or when `step` says stop) with
// the message in error ("PATH:LINE: what is wrong", "PATH: cannot open: ...").
bool load_inputs(const InputFiles& files, Inputs& inputs, const InputWarnings& warn,
                 const InputStep& step, std::string& error);

#endif
