// The level and terrain module, built by the module toolchain and run under
// the runtime with the default 3D module: what it drew and where its
// spheres came to rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vexil/testing/files.h"
#include "vexil/testing/module3d_run.h"
#include "vexil/testing/synthetic_level.h"

namespace vx {
namespace {

TEST(formats3d_LevelModule, WalksLevelsAndATerrain) {
  vxtest::WorkDir here("vxlevels");
  vxtest::writeFile("room.bsp", e3d::test::syntheticLevel().bytes());
  const std::string real = std::string(VX_LEVELS_DIR) + "/maps/ps37ctf.bsp";
  const bool haveReal = std::filesystem::exists(real);
  if (haveReal) std::filesystem::copy_file(real, "real.bsp");

  const vxtest::Module3DRun m = vxtest::run3DModule(VX_MODULE_CONTAINER);
  ASSERT_TRUE(vxtest::ranToItsEnd(m, 7));
  const int32_t* results = m.results;
  const float* answers = m.answers;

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
