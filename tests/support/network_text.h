#ifndef INFPSM_TESTS_SUPPORT_NETWORK_TEXT_H
#define INFPSM_TESTS_SUPPORT_NETWORK_TEXT_H

#include <gtest/gtest.h>

#include <string>

#include "input/network.h"
#include "support/test_files.h"

// Reads `text` as a network file (written to net.txt in dir) into network,
// its progress lines kept off the test's standard output. Call it under
// ASSERT_NO_FATAL_FAILURE: a network that does not read fails the test.
inline void load_network_text(const TempDir& dir, const std::string& text, NetworkData& network) {
  write_file(dir.file("net.txt"), text);
  std::string error;
  testing::internal::CaptureStdout();
  const bool ok = network.ReadNetwork(dir.file("net.txt").c_str(), error);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << error;
}

#endif
