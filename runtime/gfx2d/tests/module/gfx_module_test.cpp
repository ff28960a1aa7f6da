// The drawing module, built by the module toolchain and linked against the
// registrations, run under the runtime: the frame it saves is checked pixel
// by pixel, against the same drawing done through the commands directly,
// and read back by FreeImage.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <vector>

#include "vexil/testing/gfx2d.h"
#include "vexil/testing/module_run.h"

namespace vx {
namespace {

using namespace gfxtest;

// Runs the drawing module, then holds the frame.bmp it leaves against a table of expected shapes,
// a second file drawn by calling the linked commands directly, and FreeImage's decoding. The
// helper here serves these checks by turning a top-left coordinate into a byte offset in the raw
// BMP and answering 0xRRGGBB. Order matters: the sprite file is written before anything draws it,
// and frame.bmp is read after the run.
uint32_t at(const std::string& bmp, int w, int h, int x, int y) {
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and occupy 16, while the
  // 64-pixel frame needs exactly 192.
  const size_t rowBytes = (3 * size_t(w) + 3) & ~size_t(3);
  // Pixels follow 54 header bytes with the bottom row first, so y = 0 of a 48-row picture is
  // stored row 47.
  const size_t p = 54 + size_t(h - 1 - y) * rowBytes + size_t(x) * 3;
  // Without the uint8_t casts a negative char would spread its sign bit over the higher channels.
  return uint32_t(uint8_t(bmp[p])) | (uint32_t(uint8_t(bmp[p + 1])) << 8) |
         (uint32_t(uint8_t(bmp[p + 2])) << 16);
}

TEST(gfx2d_Module, ConvertedModuleDrawsAFrameThatSavesExactly) {
  vxtest::WorkDir here("vxgfx");
  std::vector<uint32_t> sprite(16, 0xFF00FF);
  for (int y = 1; y < 3; ++y)
    for (int x = 1; x < 3; ++x) sprite[size_t(y) * 4 + x] = 0xFF8000;
  writeTestBmp("sprite.bmp", 4, 4, sprite);

  vxtest::ModuleRun r = vxtest::runModule(VX_MODULE_CONTAINER, vxtest::modules({"basic", "graphics"}));
  ASSERT_TRUE(r.linked) << r.error;
  ASSERT_EQ(r.error, "");
  const int32_t* results = r.definition<const int32_t>("results");
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results[4], 1) << "the module ran to its end";
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], 4);
  EXPECT_EQ(results[2], 1);
  EXPECT_EQ(results[5], 0);
  EXPECT_EQ(results[3], 64);

  const std::string bmp = readFile("frame.bmp");
  // The size has to hold before any pixel is looked up, as the helper indexes without a range
  // check.
  ASSERT_EQ(bmp.size(), 54u + 48 * 192);
  const uint32_t bg = 0x000040;
  // Primitives and images where they must be, background elsewhere
  // (outside the text's box).
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint32_t want = bg;
      if (x >= 2 && x < 12 && y >= 2 && y < 8) want = 0xFF0000;
      if (y == 47) want = 0x00FF00;
      if (x == 60 && y == 2) want = 0xFFFF00;
      const bool edgeX = (x == 40 || x == 45) && y >= 30 && y < 35;
      const bool edgeY = (y == 30 || y == 34) && x >= 40 && x < 46;
      if (edgeX || edgeY) want = 0xFFFF00;
      // The sprite is drawn at (50, 10), but its one-pixel magenta border is masked out, so just
      // the 2x2 centre from (51, 11) shows.
      if (x >= 51 && x < 53 && y >= 11 && y < 13) want = 0xFF8000;
      if (x >= 50 && x < 53 && y >= 30 && y < 33) want = 0x00FFFF;
      const bool text = x >= 4 && x < 40 && y >= 14 && y < 14 + 20;
      if (text) {
        const uint32_t v = at(bmp, 64, 48, x, y);
        // Glyph shapes are not fixed here, but a blended edge pixel would fail.
        ASSERT_TRUE(v == bg || v == 0xFFFFFF) << x << "," << y;
        continue;
      }
      ASSERT_EQ(at(bmp, 64, 48, x, y), want) << x << "," << y;
    }

  // The same frame drawn through the commands directly is the same file.
  ASSERT_EQ(runGfx([] {
              using V2 = void (*)(int32_t, int32_t);
              using V3 = void (*)(int32_t, int32_t, int32_t);
              using V4 = void (*)(int32_t, int32_t, int32_t, int32_t);
              using V5 = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
              using I0 = int32_t (*)();
              // The function type must agree with the signature string, an int32_t for each % and
              // an S for $; parameters with a default are still passed explicitly.
              linked<V4>("Graphics%width%height%depth=0%mode=0")(64, 48, 0, 2);
              const int32_t back = linked<I0>("%BackBuffer")();
              auto SetBuffer = linked<void (*)(int32_t)>("SetBuffer%buffer");
              auto Color = linked<V3>("Color%red%green%blue");
              auto ClsColor = linked<V3>("ClsColor%red%green%blue");
              auto Cls = linked<void (*)()>("Cls");
              SetBuffer(back);
              ClsColor(0, 0, 64);
              Cls();
              Color(255, 0, 0);
              linked<V5>("Rect%x%y%width%height%solid=1")(2, 2, 10, 6, 1);
              Color(0, 255, 0);
              linked<V4>("Line%x1%y1%x2%y2")(0, 47, 63, 47);
              Color(255, 255, 0);
              linked<V2>("Plot%x%y")(60, 2);
              linked<V5>("Rect%x%y%width%height%solid=1")(40, 30, 6, 5, 0);
              Color(255, 255, 255);
              linked<void (*)(int32_t, int32_t, S, int32_t, int32_t)>(
                  "Text%x%y$text%centre_x=0%centre_y=0")(4, 14, str("Hi!"), 0, 0);
              const int32_t sprite = linked<int32_t (*)(S)>("%LoadImage$bmpfile")(str("sprite.bmp"));
              linked<V4>("MaskImage%image%red%green%blue")(sprite, 255, 0, 255);
              linked<V4>("DrawImage%image%x%y%frame=0")(sprite, 50, 10, 0);
              const int32_t block = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1")(3, 3, 1);
              // Cls fills the current buffer, so the image becomes the target while it is painted
              // cyan. Drawing must return to the back buffer before DrawBlock, or the block would
              // miss the frame.
              SetBuffer(linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0")(block, 0));
              ClsColor(0, 255, 255);
              Cls();
              SetBuffer(back);
              linked<V4>("DrawBlock%image%x%y%frame=0")(block, 50, 30, 0);
              linked<int32_t (*)(int32_t, S)>("%SaveBuffer%buffer$bmpfile")(back, str("direct.bmp"));
            }),
            "");
  EXPECT_EQ(readFile("direct.bmp"), bmp);
  // The text left ink.
  int ink = 0;
  // A frame without text would pass the pixel loop, since background is allowed throughout the
  // box.
  for (int y = 14; y < 34; ++y)
    for (int x = 4; x < 40; ++x) ink += at(bmp, 64, 48, x, y) == 0xFFFFFF;
  EXPECT_GT(ink, 10);

  // FreeImage reads it back as the same picture.
  FIBITMAP* fb = FreeImage_Load(FIF_BMP, "frame.bmp", 0);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(fb), 64u);
  EXPECT_EQ(FreeImage_GetHeight(fb), 48u);
  EXPECT_EQ(FreeImage_GetBPP(fb), 24u);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      RGBQUAD q;
      // FreeImage counts rows from the bottom, hence 47 - y.
      ASSERT_TRUE(FreeImage_GetPixelColor(fb, unsigned(x), unsigned(47 - y), &q));
      ASSERT_EQ((uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue,
                at(bmp, 64, 48, x, y));
    }
  FreeImage_Unload(fb);
}

}  // namespace
}  // namespace vx
