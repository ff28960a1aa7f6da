// Helpers shared by the io tests: runs of either kind, script strings, and a
// scratch folder that each test works in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/testing/files.h"
#include "vexil/testing/script_run.h"

namespace vx::iotest {

using vxtest::inRun;
using vxtest::S;
using vxtest::T;

using vxtest::readFile;
using vxtest::writeFile;

// Each test runs in a fresh folder that is its current folder, with the
// filesystem module started; everything is put back afterwards.
class IoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(filesystem_create());
    ASSERT_TRUE(bank_create());
  }
  void TearDown() override {
    filesystem_destroy();
    bank_destroy();
  }
  void mkdirs(const std::string& path) { std::filesystem::create_directories(path); }
  vxtest::WorkDir work_{"vxio"};
  const std::string dir_ = work_.path();
};

}  // namespace vx::iotest
