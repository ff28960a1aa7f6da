// The level and terrain module, built by the module toolchain and run under
// the runtime with the default 3D module: what it drew and where its
// spheres came to rest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "synthetic_level.h"
#include "vexil/testing/files.h"
#include "vexil/testing/module_run.h"

namespace vx {
namespace {

TEST(formats3d_LevelModule, WalksLevelsAndATerrain) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  vxtest::WorkDir here("vxlevels");
  const std::vector<uint8_t> room = e3d::test::syntheticLevel().bytes();
  std::ofstream("room.bsp", std::ios::binary)
      .write(reinterpret_cast<const char*>(room.data()), std::streamsize(room.size()));
  const std::string real = std::string(VX_LEVELS_DIR) + "/maps/ps37ctf.bsp";
  const bool haveReal = std::filesystem::exists(real);
  if (haveReal) std::filesystem::copy_file(real, "real.bsp");

  vxtest::ModuleRun r =
      vxtest::runModule(VX_MODULE_CONTAINER, vxtest::modules({"basic", "graphics", "vexil3d"}));
  ASSERT_TRUE(r.linked) << r.error;
  ASSERT_EQ(r.error, "");
  const int32_t* results = r.definition<const int32_t>("results");
  const float* answers = r.definition<const float>("answers");
  ASSERT_NE(results, nullptr);
  ASSERT_NE(answers, nullptr);
  EXPECT_EQ(results[7], 1) << "the module ran to its end";

  // The room: loaded, drawn, and the sphere rests a radius above its floor.
  EXPECT_NE(results[0], 0);
  EXPECT_GT(results[1], 0);
  EXPECT_GE(results[2], 1);
  EXPECT_NEAR(answers[0], 5, 1e-2);
  // The real level from inside.
  if (haveReal) {
    EXPECT_NE(results[3], 0);
    EXPECT_GT(results[4], 0);
    EXPECT_GE(results[5], 1);
  }
  // The terrain refines, and the ridge holds a sphere higher than the flat
  // ground beside it (which rests a radius above 0).
  EXPECT_GT(results[6], 2);
  EXPECT_NEAR(answers[3], 5, 1e-2);
  EXPECT_GT(answers[2], answers[3] + 5);
}

}  // namespace
}  // namespace vx
