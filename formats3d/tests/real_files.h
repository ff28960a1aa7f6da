// The real model files of the test-model package, found at configure
// time; a test that needs one skips when the package is not installed.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace vx::testing3d {

inline std::string realFile(const std::string& rel) {
  const std::string dir = VX_TEST_MODELS_DIR;
  if (dir.empty()) return "";
  const std::string path = dir + "/" + rel;
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? path : "";
}

}  // namespace vx::testing3d

// Skips the test when the file is not there; else `var` holds its path.
#define VX_REAL_FILE(var, rel)                            \
  const std::string var = ::vx::testing3d::realFile(rel); \
  if (var.empty()) GTEST_SKIP() << "test model not installed: " << rel
