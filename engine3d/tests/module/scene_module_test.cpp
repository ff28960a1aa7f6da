// The 3D scene module, built by the module toolchain and run under the
// runtime with the 3D engine: the picture it saves and the answers it kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vexil/testing/files.h"
#include "vexil/testing/module3d_run.h"

namespace vx {
namespace {

uint32_t at(const std::string& bmp, int w, int h, int x, int y) {
  const size_t rowBytes = (3 * size_t(w) + 3) & ~size_t(3);
  const size_t p = 54 + size_t(h - 1 - y) * rowBytes + size_t(x) * 3;
  return uint32_t(uint8_t(bmp[p])) | (uint32_t(uint8_t(bmp[p + 1])) << 8) |
         (uint32_t(uint8_t(bmp[p + 2])) << 16);
}

bool channelsNear(uint32_t got, uint32_t want, int tol) {
  for (int shift = 0; shift <= 16; shift += 8)
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tol) return false;
  return true;
}

TEST(engine3d_SceneModule, RendersOverTheBackdropAndAnswersTheWorld) {
  vxtest::WorkDir here("vx3dscene");
  const vxtest::Module3DRun m = vxtest::run3DModule(VX_MODULE_CONTAINER);
  ASSERT_TRUE(vxtest::ranToItsEnd(m, 6));
  const int32_t* results = m.results;
  const float* answers = m.answers;

  // The dropped sphere rests on the cube's top.
  EXPECT_EQ(results[0], 1);
  EXPECT_NEAR(answers[0], 1, 1e-4);
  EXPECT_NEAR(answers[1], 2.001f, 1e-4);
  // The centre pixel's ray meets the cube's near face at z 4 of the far 1000.
  EXPECT_EQ(results[1], 1);
  EXPECT_NEAR(answers[2], 0.004f, 1e-6);
  EXPECT_NEAR(answers[3], 4, 1e-4);
  // Cube 12, two spheres of 8 segments 224 each, the sprite 2.
  EXPECT_EQ(results[2], 12 + 224 + 224 + 2);
  EXPECT_EQ(results[3], 24);
  EXPECT_EQ(results[4], 151);
  EXPECT_EQ(results[5], 1);

  const std::string bmp = vxtest::readFile("scene.bmp");
  ASSERT_EQ(bmp.size(), 54u + 240 * 960);
  const uint32_t backdrop = 0x000040, ground = 0x008000;
  // The cube's near face fills x 120-200, y 80-160: its inside is red.
  for (int y = 81; y < 160; ++y)
    for (int x = 121; x < 200; ++x)
      ASSERT_TRUE(channelsNear(at(bmp, 320, 240, x, y), 0xFF0000, 2)) << x << "," << y;
  // Beside and below it the backdrop was not cleared.
  for (int y = 80; y < 160; ++y)
    for (int x : {104, 110, 115, 205, 210, 214})
      ASSERT_EQ(at(bmp, 320, 240, x, y), backdrop) << x << "," << y;
  for (int y = 165; y < 180; ++y)
    for (int x = 120; x < 200; ++x) ASSERT_EQ(at(bmp, 320, 240, x, y), backdrop) << x << "," << y;
  for (int y = 200; y < 240; y += 3)
    for (int x = 0; x < 320; x += 7) ASSERT_EQ(at(bmp, 320, 240, x, y), ground) << x << "," << y;
  // The textured sphere shows both colours of its texture (lit, so not
  // exactly); the sprite is drawn.
  int yellowish = 0, bluish = 0;
  for (int y = 120; y < 160; ++y)
    for (int x = 60; x < 100; ++x) {
      const uint32_t v = at(bmp, 320, 240, x, y);
      const int r8 = int(v >> 16 & 0xFF), g8 = int(v >> 8 & 0xFF), b8 = int(v & 0xFF);
      yellowish += r8 > 40 && g8 > 40 && b8 < r8 / 2;
      bluish += b8 > 80 && r8 < b8 / 2 && g8 < b8 / 2;
    }
  EXPECT_GT(yellowish, 20);
  EXPECT_GT(bluish, 20);
  EXPECT_NE(at(bmp, 320, 240, 240, 154), backdrop);
  // The text went on top: yellow ink in its box, backdrop around the ink.
  int ink = 0;
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 40; ++x) {
      const uint32_t v = at(bmp, 320, 240, x, y);
      ASSERT_TRUE(v == backdrop || v == 0xFFFF00) << x << "," << y;
      ink += v == 0xFFFF00;
    }
  EXPECT_GT(ink, 10);
}

}  // namespace
}  // namespace vx
