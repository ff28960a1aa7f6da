// The model module, built by the module toolchain and run under the runtime
// with the default 3D module: written .v3d files and, when installed, the
// real .x, .3ds and MD2 files loaded, animated and drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "real_files.h"
#include "vexil/testing/files.h"
#include "vexil/testing/module3d_run.h"
#include "vexil/testing/v3d_writer.h"

namespace vx {
namespace {

// testing3d::armModel(to) written to `path`.
void writeModel(const char* path, float to[3]) {
  const testing3d::V3DWriter w = testing3d::armModel(to[0], to[1], to[2]);
  vxtest::writeFile(path, w.bytes);
}

TEST(formats3d_ModelModule, LoadsAnimatesAndDrawsModels) {
  vxtest::WorkDir here("vxmodels");
  float slide[3] = {10, 0, 0}, lift[3] = {0, 20, 0};
  writeModel("anim.v3d", slide);
  writeModel("seq.v3d", lift);
  const bool haveReal = !testing3d::realFile("X/test_cube_text.x").empty();
  if (haveReal)
    setenv("VX_TEST_MODELS", VX_TEST_MODELS_DIR, 1);
  else
    unsetenv("VX_TEST_MODELS");

  const vxtest::Module3DRun m = vxtest::run3DModule(VX_MODULE_CONTAINER);
  unsetenv("VX_TEST_MODELS");
  ASSERT_TRUE(vxtest::ranToItsEnd(m, 15));
  const int32_t* results = m.results;
  const float* answers = m.answers;

  // The written model: its arm found by name, the second file's keys added
  // as sequence 1 and played, lifting the arm along y only.
  EXPECT_NE(results[0], 0);
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(results[2], 1);
  EXPECT_EQ(results[3], 1);
  EXPECT_FLOAT_EQ(answers[0], 0);
  EXPECT_FLOAT_EQ(answers[1], 4);
  EXPECT_FLOAT_EQ(answers[2], 0);
  EXPECT_GT(results[13], 0) << "the frame drew triangles";

  if (!haveReal) GTEST_SKIP() << "test models not installed";
  EXPECT_EQ(results[12], 1);
  EXPECT_EQ(results[4], 12);   // the cube, collapsed
  EXPECT_EQ(results[5], 1);    // an animated .x file
  EXPECT_EQ(results[6], 108);  // nine boxes of 12 triangles, collapsed
  EXPECT_EQ(results[7], 300);  // the rotating cube's keyframer length
  EXPECT_EQ(results[8], 1);
  ASSERT_GE(results[14], 1);
  EXPECT_GT(std::abs(answers[4]), 1) << "the box turned";
  EXPECT_EQ(results[9], 1);
  EXPECT_EQ(results[10], 198);
  EXPECT_EQ(results[11], 1);
  EXPECT_FLOAT_EQ(answers[3], 1);  // two updates at half speed
}

}  // namespace
}  // namespace vx
