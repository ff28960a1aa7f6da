// Helpers shared by the io tests: runs of either kind, script strings, and a
// scratch folder that each test works in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"

namespace vx::iotest {

// Runs f inside a run (debug or not); the runtime error it raised, or "".
inline std::string inRun(bool debug, const std::function<void()>& f) {
  static const std::function<void()>* body;
  body = &f;
  static const ModuleChain none{nullptr, 0};
  const char* msg = run(nullptr, [] { (*body)(); }, debug, none);
  return msg ? msg : "";
}

inline ScriptString* S(const std::string& text) { return newString(text); }
inline std::string T(ScriptString* s) { return takeString(s); }

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Each test runs in a fresh folder that is its current folder, with the
// filesystem module started; everything is put back afterwards.
class IoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    char tmpl[] = "/tmp/vxio.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_TRUE(filesystem_create());
    ASSERT_TRUE(bank_create());
  }
  void TearDown() override {
    filesystem_destroy();
    bank_destroy();
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void mkdirs(const std::string& path) {
    std::string cmd = "mkdir -p '" + path + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir_;

 private:
  std::string oldCwd_;
};

}  // namespace vx::iotest
