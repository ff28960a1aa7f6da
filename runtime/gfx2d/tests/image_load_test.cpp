// Image loading: content and name detection, 32-bit conversion, the alpha
// rules, bottom-up rows, and damaged files.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vexil/surface.h"
#include "vexil/testing/files.h"

using namespace vx;
namespace fs = std::filesystem;

namespace {

class gfx2d_ImageLoad : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(path("sub")); }
  std::string path(const char* name) const { return dir_ / name; }
  void writeBytes(const char* name, const std::vector<uint8_t>& b) const { vxtest::writeFile(path(name), b); }
  std::vector<uint8_t> readBytes(const char* name) const { return vxtest::readBytes(path(name)); }
  vxtest::TempDir dir_{"gfx2d_img"};
};

// Top-down ARGB rows of the picture written into test files.
const uint32_t kPic[2][3] = {{0x80FF0000, 0x00000000, 0xFF00FD00},
                             {0x40102030, 0xFFFFFFFF, 0x00000000}};

// A 32-bit PNG with alpha, saved by the library from kPic.
void savePng(const std::string& file) {
  FIBITMAP* bm = FreeImage_Allocate(3, 2, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                    FI_RGBA_BLUE_MASK);
  for (int y = 0; y < 2; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(FreeImage_GetScanLine(bm, 1 - y));  // bottom-up
    for (int x = 0; x < 3; ++x) row[x] = kPic[y][x];
  }
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, bm, file.c_str(), 0));
  FreeImage_Unload(bm);
}

// A 24-bit BMP written by hand: bottom-up rows of B, G, R padded to 4 bytes.
std::vector<uint8_t> bmp24(int w, int h, uint32_t (*px)(int x, int y), int32_t fileW = 0,
                           int32_t fileH = 0) {
  const int rowBytes = (w * 3 + 3) & ~3;
  std::vector<uint8_t> b(54 + size_t(rowBytes) * h);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(fileW ? fileW : w));
  put32(22, uint32_t(fileH ? fileH : h));
  b[26] = 1, b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = px(x, y);
      uint8_t* p = &b[54 + size_t(h - 1 - y) * rowBytes + x * 3];
      p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
    }
  return b;
}

uint32_t at(const Surface& s, int x, int y) { return s.format().readPixel(s.at(x, y)); }

const SurfaceFormats kArgb(PixelFormat::argb8888());

}  // namespace

TEST_F(gfx2d_ImageLoad, PngAlphaRules) {
  savePng(path("pic.png"));
  using namespace canvasflags;
  struct Case {
    uint32_t flags;
    uint32_t (*want)(uint32_t file);
  } cases[] = {
      // Without the alpha flag every pixel is opaque.
      {SystemArgb, [](uint32_t v) { return v | 0xFF000000u; }},
      // The file's own alpha stays with the alpha flag.
      {SystemArgb | Alpha, [](uint32_t v) { return v; }},
      {SystemArgb | Alpha | Colour, [](uint32_t v) { return v; }},
      // Alpha and masked: black is clear, everything else opaque.
      {SystemArgb | Alpha | Masked,
       [](uint32_t v) { return (v & 0xFFFFFF) ? v | 0xFF000000u : 0u; }},
  };
  for (const Case& c : cases) {
    auto s = loadImageSurface(path("pic.png").c_str(), c.flags, kArgb);
    ASSERT_TRUE(s) << std::hex << c.flags;
    ASSERT_EQ(3, s->width());
    ASSERT_EQ(2, s->height());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(c.want(kPic[y][x]), at(*s, x, y)) << std::hex << c.flags << " " << x << "," << y;
  }
  // Into the 16-bit display layout: the truncation of the same values; the
  // near-green (0, 253, 0) lands on pure green.
  auto s = loadImageSurface(path("pic.png").c_str(), 0, SurfaceFormats(PixelFormat::rgb565()));
  ASSERT_TRUE(s);
  EXPECT_EQ(0xFFF80000u, at(*s, 0, 0));
  EXPECT_EQ(0x07E0u, s->format().loadNative(s->at(2, 0)));
  EXPECT_EQ(0xFF102030u & 0xFFF8FCF8u, at(*s, 0, 1));
}

TEST_F(gfx2d_ImageLoad, BmpWithoutAlphaOfItsOwn) {
  writeBytes("pic.bmp", bmp24(3, 2, [](int x, int y) { return kPic[y][x] & 0xFFFFFF; }));
  using namespace canvasflags;
  for (uint32_t flags : {SystemArgb, SystemArgb | Alpha, SystemArgb | Alpha | Colour}) {
    auto s = loadImageSurface(path("pic.bmp").c_str(), flags, kArgb);
    ASSERT_TRUE(s);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint32_t rgb = kPic[y][x] & 0xFFFFFF;
        const uint32_t mean = (((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
        uint32_t want = rgb | 0xFF000000u;
        if (flags & Alpha) want = (mean << 24) | ((flags & Colour) ? rgb : 0xFFFFFF);
        EXPECT_EQ(want, at(*s, x, y)) << std::hex << flags << " " << x << "," << y;
      }
  }
}

TEST_F(gfx2d_ImageLoad, TextureSizeIsFittedAndScaled) {
  writeBytes("t.bmp", bmp24(3, 5, [](int x, int y) { return uint32_t(x * 0x40 + (y << 16) * 0x30); }));
  SurfaceFormats F(PixelFormat::xrgb8888());
  F.caps = {true, true, false};
  auto s = loadImageSurface(path("t.bmp").c_str(), canvasflags::Texture, F);
  ASSERT_TRUE(s);
  ASSERT_EQ(4, s->width());
  ASSERT_EQ(8, s->height());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(0xFF000000u | uint32_t(x * 3 / 4 * 0x40 + ((y * 5 / 8) << 16) * 0x30), at(*s, x, y));
}

// A file type the library cannot tell from content is found by the
// extension of the file-name part, also for names that start with "..".
TEST_F(gfx2d_ImageLoad, NameDetectionUsesTheFileNamePart) {
  // 5 x 3 one-bit picture, no magic number: type 0, header 0, width, height, rows.
  writeBytes("img.wbmp", {0, 0, 5, 3, 0xF8, 0x00, 0xA8});
  ASSERT_EQ(FIF_UNKNOWN, FreeImage_GetFileType(path("img.wbmp").c_str(), 0));
  const fs::path old = fs::current_path();
  fs::current_path(path("sub"));
  auto s = loadImageSurface("../img.wbmp", 0, kArgb);
  fs::current_path(old);
  ASSERT_TRUE(s);
  EXPECT_EQ(5, s->width());
  EXPECT_EQ(0xFFFFFFFFu, at(*s, 0, 0));
  EXPECT_EQ(0xFF000000u, at(*s, 0, 1));
  EXPECT_EQ(0xFF000000u, at(*s, 1, 2));
  EXPECT_EQ(0xFFFFFFFFu, at(*s, 2, 2));
  // A dot in a folder name is no extension.
  fs::create_directories(path("d.wbmp"));
  fs::copy_file(path("img.wbmp"), path("d.wbmp/img"));
  EXPECT_FALSE(loadImageSurface(path("d.wbmp/img").c_str(), 0, kArgb));
}

TEST_F(gfx2d_ImageLoad, DamagedFilesAnswerNull) {
  savePng(path("good.png"));
  const std::vector<uint8_t> png = readBytes("good.png");
  writeBytes("empty.png", {});
  writeBytes("short.png", std::vector<uint8_t>(png.begin(), png.begin() + 40));
  writeBytes("junk.bmp", std::vector<uint8_t>(300, 0x5A));
  writeBytes("noext", png);  // content still identifies it
  // Headers claiming enormous pictures, with hardly any data behind them.
  auto big = bmp24(2, 2, [](int, int) { return 0u; }, 60000, 60000);
  writeBytes("huge.bmp", big);
  writeBytes("wide.bmp", bmp24(2, 2, [](int, int) { return 0u; }, 40000, 1));
  std::vector<uint8_t> hugePng(png.begin(), png.begin() + 33);  // signature + IHDR
  for (int i = 0; i < 4; ++i) hugePng[16 + i] = hugePng[20 + i] = i == 1 ? 0xC3 : i == 2 ? 0x50 : 0;
  {
    // Recompute the IHDR CRC so that only the size is odd.
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
      crc ^= hugePng[i];
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i) hugePng[29 + i] = uint8_t(crc >> (24 - 8 * i));
  }
  writeBytes("huge.png", hugePng);

  EXPECT_TRUE(loadImageSurface(path("noext").c_str(), 0, kArgb));
  for (const char* name : {"missing.png", "empty.png", "short.png", "junk.bmp", "huge.bmp",
                           "wide.bmp", "huge.png", "sub", ""})
    EXPECT_FALSE(loadImageSurface(path(name).c_str(), 0, kArgb)) << name;
  EXPECT_FALSE(loadImageSurface("", 0, kArgb));
  EXPECT_FALSE(loadImageSurface(nullptr, 0, kArgb));
}
