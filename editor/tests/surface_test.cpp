// The software picture, its file codecs and the drawn assets.

#include <gtest/gtest.h>

#include "tessaplot/app/editor.h"
#include "tessaplot/tk/surface32.h"

namespace tessaplot::tk {
namespace {

// Checks 32-bit pictures by pixel value: BMP and icon bytes are encoded, decoded and compared,
// drawing calls run on tiny surfaces where clipping shows, and the drawn gadget sheet is scanned
// where buttons are cut from it. Each test builds its own surfaces, so none depends on another's
// order.
TEST(tessaplot_Surface32, BmpAndIcoRoundTrip) {
  Surface32 s(5, 3);  // 15-byte rows: padded to 16
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) s.setPixel(x, y, rgb(x * 40, y * 80, 7));
  Surface32 back;
  const std::vector<uint8_t> bmp = encodeBmp24(s);
  // The headers take 14 + 40 = 54 bytes and the three padded rows 48, so 102 in all.
  EXPECT_EQ(bmp.size(), 54u + 16 * 3);
  ASSERT_TRUE(decodeBmp(bmp.data(), bmp.size(), back));
  EXPECT_EQ(std::vector<uint32_t>(back.data(), back.data() + 15), std::vector<uint32_t>(s.data(), s.data() + 15));
  // The cuts end inside the file header, right after the headers, and one byte short. That last
  // byte is only row padding, so the decoder must insist on whole padded rows.
  for (size_t cut : {size_t(10), size_t(54), bmp.size() - 1})
    EXPECT_FALSE(decodeBmp(bmp.data(), cut, back)) << cut;
  const std::vector<uint8_t> ico = encodeIco32(s);
  ASSERT_TRUE(decodeIco(ico.data(), ico.size(), back));
  EXPECT_EQ(back.width(), 5);
  EXPECT_EQ(back.height(), 3);
  EXPECT_EQ(back.pixel(4, 2), s.pixel(4, 2));
}

TEST(tessaplot_Surface32, DecodesPalettedBmpAndRefusesCompression) {
  // 2 x 2, 8 bits, palette of two colours, bottom-up rows of 4 bytes.
  std::vector<uint8_t> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,  // file header
                            40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0,
                            8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                            255, 0, 0, 0,  0, 0, 255, 0,  // blue, red
                            0, 1, 0, 0,  1, 1, 0, 0};
  Surface32 s;
  ASSERT_TRUE(decodeBmp(f.data(), f.size(), s));
  // Rows are stored bottom-up, so the first one, indices 0 and 1, is y = 1. Palette entries run
  // blue, green, red, which makes entry 0 blue.
  EXPECT_EQ(s.pixel(0, 1), rgb(0, 0, 255));
  EXPECT_EQ(s.pixel(1, 1), rgb(255, 0, 0));
  EXPECT_EQ(s.pixel(0, 0), rgb(255, 0, 0));
  // Byte 30 is the low byte of the compression field, 16 bytes into the info header that starts at
  // 14.
  f[30] = 1;  // run-length compressed
  EXPECT_FALSE(decodeBmp(f.data(), f.size(), s));
}

TEST(tessaplot_Surface32, KeyedBlitClipsAndXorUndoesItself) {
  Surface32 src(4, 4, rgb(0, 255, 0));
  src.setPixel(1, 1, rgb(1, 2, 3));
  Surface32 dst(3, 3, rgb(9, 9, 9));
  // Shifted by -1, source (1, 1) lands on (0, 0); the green pixels around it match the key and
  // leave the 9s alone.
  dst.blit(src, 0, 0, 4, 4, -1, -1, true, rgb(0, 255, 0));
  EXPECT_EQ(dst.pixel(0, 0), rgb(1, 2, 3));
  EXPECT_EQ(dst.pixel(1, 1), rgb(9, 9, 9));
  dst.blit(src, 0, 0, 4, 4, 1, 1);
  EXPECT_EQ(dst.pixel(2, 2), rgb(1, 2, 3));
  EXPECT_EQ(dst.pixel(1, 1), rgb(0, 255, 0));
  Surface32 before = dst;
  // The span from x = -5 to 14 must be clipped to columns 0 to 2.
  dst.xorRect(-5, 1, 20, 1, 0xffffff);
  EXPECT_EQ(dst.pixel(0, 1), rgb(9, 9, 9) ^ 0xffffffu);
  dst.xorRect(-5, 1, 20, 1, 0xffffff);
  EXPECT_EQ(std::vector<uint32_t>(dst.data(), dst.data() + 9),
            std::vector<uint32_t>(before.data(), before.data() + 9));
}

TEST(tessaplot_Assets, GadgetSheetHoldsAPictureAtEveryCutPlace) {
  const Surface32 s = app::drawGadgetSheet();
  // These must hold before the pixel reads below: the lowest listed cut starts at y = 272 and is
  // 16 high, ending exactly at 288.
  ASSERT_EQ(s.width(), 32);
  ASSERT_EQ(s.height(), 288);
  struct Cut {
    int x, y, w, h;
  };
  std::vector<Cut> cuts = {{0, 32, 8, 8},    {8, 32, 8, 8},     {16, 0, 16, 16},  {16, 16, 16, 32},
                           {16, 48, 16, 32}, {16, 80, 16, 32},  {16, 112, 16, 16}, {16, 128, 16, 16},
                           {0, 272, 16, 16}, {16, 144, 16, 16}};
  // Each tool and drawing mode button has its picture where its row says.
  for (const app::ToolSpec& t : app::kTools) cuts.push_back({t.sheetX, t.sheetY, 16, 16});
  for (const app::ModeButton& m : app::kModeButtons) cuts.push_back({m.sheetX, m.sheetY, 16, 16});
  for (const Cut& c : cuts) {
    int drawn = 0;
    // Green is the sheet's empty colour, so only other pixels count, and a place needs at least
    // five of them.
    for (int y = c.y; y < c.y + c.h; ++y)
      for (int x = c.x; x < c.x + c.w; ++x) drawn += s.pixel(x, y) != rgb(0, 255, 0);
    EXPECT_GT(drawn, 4) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace tessaplot::tk
