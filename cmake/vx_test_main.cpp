// Test entry: every test runs headless unless its environment says otherwise.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vx_test_env.h"

int main(int argc, char** argv) {
  for (const char* setting : kTestEnv) {
    const std::string s(setting);
    const size_t eq = s.find('=');
    setenv(s.substr(0, eq).c_str(), s.substr(eq + 1).c_str(), 0);
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
