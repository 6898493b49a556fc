/*
 * Gives each test fixture derived from ScratchFolder its own new folder under the system temp
 * path. SetUp makes it with mkdtemp and TearDown removes it with everything inside, ignoring
 * errors; path() joins a file name onto it.
 */
#pragma once
// A scratch folder per test, removed afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace forge_test {

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "forge-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX of the pattern in place, so pattern then names the folder it
    // created.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

}  // namespace forge_test
