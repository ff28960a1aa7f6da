// Image loading: content and name detection, 32-bit conversion, the alpha
// rules, bottom-up rows, and damaged files.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <bit>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "freeimage_api.h"
#include "vexil/surface.h"
#include "vexil/testing/bytes.h"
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
  // Without the image library a good picture answers null too, as an
  // unreadable file does; it loads again once the library is back.
  freeimageHideForTesting(true);
  EXPECT_FALSE(loadImageSurface(path("good.png").c_str(), 0, kArgb));
  EXPECT_FALSE(loadImageSurface(path("noext").c_str(), 0, kArgb));
  freeimageHideForTesting(false);
  EXPECT_TRUE(loadImageSurface(path("good.png").c_str(), 0, kArgb));
}

namespace {

// A BMP file built field by field: `infoSize` 40, 52, 56, 108 or 124; for
// bit fields the masks (red, green, blue, alpha) go inside the larger
// headers and, as three, after a 40-byte one.  Pixels come from kPic (top
// row first); `pack` turns an ARGB value into the stored pixel (16 or 32
// bits), or for 8 bits its palette index (the palette is kPic's colours).
struct BmpKind {
  uint32_t infoSize;
  uint16_t bpp;
  uint32_t compression;
  uint32_t masks[4];
  bool topDown;
};

uint32_t packWithMasks(uint32_t argb, const uint32_t masks[4]) {
  uint32_t out = 0;
  const int shifts[4] = {16, 8, 0, 24};  // where each ARGB channel sits
  for (int c = 0; c < 4; ++c) {
    if (!masks[c]) continue;
    const int low = std::countr_zero(masks[c]), bits = std::popcount(masks[c]);
    const uint32_t v = argb >> shifts[c] & 0xFFu;
    out |= (bits >= 8 ? v << (bits - 8) : v >> (8 - bits)) << low;
  }
  return out;
}

std::vector<uint8_t> bmpFile(const BmpKind& k) {
  const int w = 3, h = 2;
  const int rowBytes = (w * k.bpp + 31) / 32 * 4;
  vxtest::Bytes info;
  vxtest::put32le(info, k.infoSize);
  vxtest::put32le(info, uint32_t(w));
  vxtest::put32le(info, uint32_t(k.topDown ? -h : h));
  vxtest::put16le(info, 1);
  vxtest::put16le(info, k.bpp);
  vxtest::put32le(info, k.compression);
  vxtest::put32le(info, uint32_t(rowBytes * h));
  vxtest::put32le(info, 2835);
  vxtest::put32le(info, 2835);
  vxtest::put32le(info, k.bpp == 8 ? 6 : 0);
  vxtest::put32le(info, 0);
  const bool fields = k.compression == 3;
  if (k.infoSize > 40) {
    for (int c = 0; c < 4; ++c) vxtest::put32le(info, fields ? k.masks[c] : 0);
    if (k.infoSize >= 108) {
      vxtest::putText(info, "BGRs");  // sRGB colour space
      info.resize(k.infoSize, 0);     // end points, gamma, intent, profile: none
    }
    info.resize(k.infoSize, 0);
  } else if (fields) {
    for (int c = 0; c < 3; ++c) vxtest::put32le(info, k.masks[c]);
  }
  if (k.bpp == 8)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) vxtest::put32le(info, kPic[y][x] & 0xFFFFFF);
  vxtest::Bytes b = {'B', 'M'};
  vxtest::put32le(b, uint32_t(14 + info.size() + size_t(rowBytes) * h));
  vxtest::put32le(b, 0);
  vxtest::put32le(b, uint32_t(14 + info.size()));
  b.insert(b.end(), info.begin(), info.end());
  for (int r = 0; r < h; ++r) {
    const int y = k.topDown ? r : h - 1 - r;
    vxtest::Bytes row;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = kPic[y][x];
      if (k.bpp == 8) {
        row.push_back(uint8_t(y * w + x));
      } else if (k.bpp == 24) {
        row.insert(row.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
      } else if (k.bpp == 16) {
        vxtest::put16le(row, packWithMasks(v, k.masks));
      } else {
        vxtest::put32le(row, fields ? packWithMasks(v, k.masks) : v);
      }
    }
    row.resize(size_t(rowBytes), 0);
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// The alpha rules of loading, on a picture's ARGB value.
uint32_t afterAlphaRules(uint32_t v, uint32_t flags, bool ownAlpha) {
  using namespace canvasflags;
  if (!(flags & Alpha)) return v | 0xFF000000u;
  if (ownAlpha) return v;
  const uint32_t rgb = v & 0xFFFFFF;
  const uint32_t mean = (((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
  return (mean << 24) | ((flags & Colour) ? rgb : 0xFFFFFF);
}

}  // namespace

// The information headers image editors write (108 and 124 bytes, also 52
// and 56) load as the 40-byte header with the same pixels does: plain rows,
// palettes, bit fields with and without an alpha mask.  An alpha mask is the
// file's own alpha, as the fourth byte of any 32-bit file is; 32-bit bit
// fields without one are opaque colour.
TEST_F(gfx2d_ImageLoad, BmpLargerInfoHeadersLoadAsTheFortyByteOne) {
  using namespace canvasflags;
  struct Case {
    const char* what;
    BmpKind kind;       // written with each header size
    BmpKind reference;  // the 40-byte file that loads alike
    bool ownAlpha;
  } cases[] = {
      {"24-bit", {0, 24, 0, {}, false}, {40, 24, 0, {}, false}, false},
      {"32-bit plain", {0, 32, 0, {}, false}, {40, 32, 0, {}, false}, true},
      {"8-bit palette", {0, 8, 0, {}, false}, {40, 8, 0, {}, false}, false},
      {"32-bit fields, alpha mask", {0, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false},
       {40, 32, 0, {}, false}, true},
      {"32-bit fields, no alpha mask", {0, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}, false}, {40, 24, 0, {}, false}, false},
      {"32-bit fields, bytes R G B A", {0, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, false},
       {40, 32, 0, {}, false}, true},
      {"32-bit fields, top row first", {0, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true},
       {40, 32, 0, {}, false}, true},
      {"16-bit 5-6-5", {0, 16, 3, {0xF800, 0x7E0, 0x1F, 0}, false}, {40, 16, 3, {0xF800, 0x7E0, 0x1F, 0}, false},
       false},
      {"16-bit 5-5-5", {0, 16, 3, {0x7C00, 0x3E0, 0x1F, 0}, false}, {40, 16, 3, {0x7C00, 0x3E0, 0x1F, 0}, false},
       false},
  };
  for (const Case& c : cases) {
    writeBytes("ref.bmp", bmpFile(c.reference));
    for (uint32_t flags : {SystemArgb, SystemArgb | Alpha | Colour}) {
      auto ref = loadImageSurface(path("ref.bmp").c_str(), flags, kArgb);
      ASSERT_TRUE(ref) << c.what;
      for (uint32_t infoSize : {52u, 56u, 108u, 124u}) {
        BmpKind k = c.kind;
        k.infoSize = infoSize;
        if (infoSize == 52 && c.kind.masks[3]) continue;  // no room for an alpha mask
        writeBytes("v.bmp", bmpFile(k));
        auto s = loadImageSurface(path("v.bmp").c_str(), flags, kArgb);
        ASSERT_TRUE(s) << c.what << " header " << infoSize;
        ASSERT_EQ(3, s->width());
        ASSERT_EQ(2, s->height());
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(at(*ref, x, y), at(*s, x, y))
                << c.what << " header " << infoSize << " flags " << std::hex << flags << " " << x << "," << y;
            // Where every channel has 8 bits the picture itself comes back.
            if (c.kind.bpp != 16) {
              EXPECT_EQ(afterAlphaRules(kPic[y][x], flags, c.ownAlpha), at(*s, x, y))
                  << c.what << " header " << infoSize << " " << x << "," << y;
            }
          }
      }
    }
  }
}

// Bit fields the image library has no reading of (16-bit with alpha, wide
// fields) are widened to 8 bits as its 5-bit fields are: value x 255 / max.
TEST_F(gfx2d_ImageLoad, BmpUnusualBitFieldsWidenToEightBits) {
  using namespace canvasflags;
  struct Case {
    const char* what;
    uint16_t bpp;
    uint32_t masks[4];
    bool topDown;
  } cases[] = {
      {"A4R4G4B4", 16, {0xF00, 0xF0, 0xF, 0xF000}, false},
      {"A1R5G5B5, top row first", 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, true},
      {"X4R4G4B4", 16, {0xF00, 0xF0, 0xF, 0}, false},
      {"R10G10B10A2", 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, false},
  };
  for (const Case& c : cases) {
    writeBytes("v.bmp", bmpFile({124, c.bpp, 3, {c.masks[0], c.masks[1], c.masks[2], c.masks[3]}, c.topDown}));
    auto s = loadImageSurface(path("v.bmp").c_str(), SystemArgb | Alpha | Colour, kArgb);
    ASSERT_TRUE(s) << c.what;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint32_t stored = packWithMasks(kPic[y][x], c.masks);
        uint32_t want = 0;
        const int shifts[4] = {16, 8, 0, 24};
        for (int ch = 0; ch < 4; ++ch) {
          const uint32_t m = c.masks[ch];
          const uint32_t v = m ? uint32_t(uint64_t((stored & m) >> std::countr_zero(m)) * 255 / (m >> std::countr_zero(m)))
                               : 0xFF;
          want |= v << shifts[ch];
        }
        EXPECT_EQ(afterAlphaRules(want, SystemArgb | Alpha | Colour, c.masks[3] != 0), at(*s, x, y))
            << c.what << " " << x << "," << y;
      }
  }
  // Masks whose bits are not one run, and bit fields on a 24-bit picture,
  // are refused.
  writeBytes("gaps.bmp", bmpFile({124, 32, 3, {0xF0F000, 0xF00, 0xFF, 0}, false}));
  writeBytes("f24.bmp", bmpFile({124, 24, 3, {0xFF0000, 0xFF00, 0xFF, 0}, false}));
  std::vector<uint8_t> cut = bmpFile({124, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0}, false});
  cut.resize(cut.size() - 5);
  writeBytes("cut.bmp", cut);
  for (const char* name : {"gaps.bmp", "f24.bmp", "cut.bmp"})
    EXPECT_FALSE(loadImageSurface(path(name).c_str(), 0, kArgb)) << name;
}

// Pictures of 16 bits per sample (TIFF and PNG, greyscale and colour) load
// as their high bytes.
TEST_F(gfx2d_ImageLoad, SixteenBitSamplesLoadAsTheirHighBytes) {
  using namespace canvasflags;
  const uint16_t grey[2][3] = {{0x0000, 0x12FF, 0x8001}, {0xFFFF, 0x7F80, 0x00FF}};
  struct Case {
    FREE_IMAGE_TYPE type;
    int samples;
  } types[] = {{FIT_UINT16, 1}, {FIT_RGB16, 3}, {FIT_RGBA16, 4}};
  for (const Case& t : types) {
    FIBITMAP* bm = FreeImage_AllocateT(t.type, 3, 2);
    ASSERT_TRUE(bm);
    for (int y = 0; y < 2; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(bm, 1 - y));
      for (int x = 0; x < 3; ++x)
        for (int k = 0; k < t.samples; ++k) row[x * t.samples + k] = uint16_t(grey[y][x] ^ (k * 0x3333));
    }
    for (auto [fif, name] : {std::pair{FIF_TIFF, "p.tif"}, std::pair{FIF_PNG, "p.png"}}) {
      ASSERT_TRUE(FreeImage_Save(fif, bm, path(name).c_str(), 0)) << name;
      auto s = loadImageSurface(path(name).c_str(), SystemArgb | Alpha | Colour, kArgb);
      ASSERT_TRUE(s) << name << " samples " << t.samples;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          auto high = [&](int k) { return uint32_t(uint16_t(grey[y][x] ^ (k * 0x3333)) >> 8); };
          uint32_t want = t.samples == 1 ? high(0) * 0x010101u : high(0) << 16 | high(1) << 8 | high(2);
          want = afterAlphaRules(want | (t.samples == 4 ? high(3) << 24 : 0), SystemArgb | Alpha | Colour,
                                 t.samples == 4);
          EXPECT_EQ(want, at(*s, x, y)) << name << " samples " << t.samples << " " << x << "," << y;
        }
    }
    FreeImage_Unload(bm);
  }
}
