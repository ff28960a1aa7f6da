// Picture sizes read from the file's own header before anything is decoded:
// small valid files of every format read here give the size the image
// library decodes, and tiny hostile files are refused from their header.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_header.h"
#include "vexil/surface.h"
#include "vexil/testing/pictures.h"

using namespace vx;
using namespace vxtest;
using imageheader::Size;
using namespace std::literals;
namespace fs = std::filesystem;

namespace {


void zeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }


// Saved by the image library: an 8-bit grey picture of w x h in `fif`.
Bytes saved(FREE_IMAGE_FORMAT fif, unsigned w, unsigned h, int bpp = 8) {
  FIBITMAP* bm = FreeImage_Allocate(int(w), int(h), bpp);
  if (bpp == 8) {
    RGBQUAD* pal = FreeImage_GetPalette(bm);
    for (int i = 0; i < 256; ++i) pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = BYTE(i);
  }
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w * unsigned(bpp / 8); ++x) FreeImage_GetScanLine(bm, int(y))[x] = BYTE(x * 7 + y);
  Bytes out = encoded(fif, bm);
  FreeImage_Unload(bm);
  return out;
}

// ------------------------------------------------ one file of each kind ---

Bytes wbmp(Bytes widthBytes, Bytes heightBytes, size_t dataBytes) {
  Bytes b = {0, 0};
  b.insert(b.end(), widthBytes.begin(), widthBytes.end());
  b.insert(b.end(), heightBytes.begin(), heightBytes.end());
  zeros(b, dataBytes);
  return b;
}

Bytes xbm(const std::string& w, const std::string& h, int rowBytes, int rows) {
  std::string s = "#define pic_width " + w + "\n#define pic_height " + h + "\n" +
                  "static unsigned char pic_bits[] = {\n";
  for (int i = 0; i < rowBytes * rows; ++i) s += "0x55, ";
  return text(s + "};\n");
}

Bytes koala() {
  Bytes b;
  put16le(b, 0x6000);  // load address
  for (int i = 0; i < 10001; ++i) b.push_back(uint8_t(i * 13));
  return b;
}

// Uncompressed 32-bit DDS.
Bytes dds(uint32_t w, uint32_t h, size_t pixels) {
  Bytes b;
  put(b, "DDS ");
  put32le(b, 124);
  put32le(b, 0x100F);  // caps, height, width, pitch, pixel format
  put32le(b, h);
  put32le(b, w);
  put32le(b, w * 4);
  zeros(b, 4 * 13);  // depth, mip levels, reserved
  put32le(b, 32);       // pixel format: size, RGB with alpha
  put32le(b, 0x41);
  put32le(b, 0);
  put32le(b, 32);
  put32le(b, 0x00FF0000), put32le(b, 0x0000FF00), put32le(b, 0x000000FF), put32le(b, 0xFF000000);
  put32le(b, 0x1000);  // caps: texture
  zeros(b, 16);
  for (size_t i = 0; i < pixels * 4; ++i) b.push_back(uint8_t(i));
  return b;
}

// Verbatim 8-bit one-channel SGI picture; a header alone without pixels.
Bytes sgi(uint32_t w, uint32_t h, bool pixels = true) {
  Bytes b;
  put16be(b, 474);
  b.push_back(0), b.push_back(1);  // verbatim, one byte a channel
  put16be(b, 2), put16be(b, w), put16be(b, h), put16be(b, 1);
  put32be(b, 0), put32be(b, 255);
  zeros(b, 512 - b.size());
  for (uint32_t i = 0; pixels && i < w * h; ++i) b.push_back(uint8_t(i * 5));
  return b;
}

// ILBM with one bit plane, uncompressed; without the full body, two bytes
// of it.
Bytes iff(uint32_t w, uint32_t h, bool fullBody = true) {
  Bytes bmhd;
  put16be(bmhd, w), put16be(bmhd, h), put16be(bmhd, 0), put16be(bmhd, 0);
  bmhd.push_back(1), bmhd.push_back(0), bmhd.push_back(0), bmhd.push_back(0);
  put16be(bmhd, 0);
  bmhd.push_back(1), bmhd.push_back(1);
  put16be(bmhd, w), put16be(bmhd, h);
  Bytes form;
  put(form, "ILBM");
  put(form, "BMHD");
  put32be(form, uint32_t(bmhd.size()));
  form.insert(form.end(), bmhd.begin(), bmhd.end());
  put(form, "CMAP");
  put32be(form, 6);
  for (uint8_t c : {0, 0, 0, 255, 255, 255}) form.push_back(c);
  const uint32_t bodyBytes = fullBody ? (w + 15) / 16 * 2 * h : 2;
  put(form, "BODY");
  put32be(form, bodyBytes);
  for (uint32_t i = 0; i < bodyBytes; ++i) form.push_back(i % 2 ? 0xF0 : 0x0F);
  Bytes b;
  put(b, "FORM");
  put32be(b, uint32_t(form.size()));
  b.insert(b.end(), form.begin(), form.end());
  return b;
}

// MNG: MHDR with the frame size, then a PNG's chunks, then MEND.
Bytes mng(uint32_t frameW, uint32_t frameH, const Bytes& png) {
  Bytes b;
  put(b, "\x8AMNG\r\n\x1A\n");
  Bytes mhdr;
  put32be(mhdr, frameW), put32be(mhdr, frameH), put32be(mhdr, 1);
  zeros(mhdr, 16);
  pngChunk(b, "MHDR", mhdr);
  b.insert(b.end(), png.begin() + 8, png.end());
  pngChunk(b, "MEND", {});
  return b;
}

// GIF header with a logical screen and one image descriptor; the picture's
// data is one empty LZW block.
Bytes gif(uint32_t screenW, uint32_t screenH, uint32_t w, uint32_t h) {
  Bytes b;
  put(b, "GIF89a");
  put16le(b, screenW), put16le(b, screenH);
  b.push_back(0x80), b.push_back(0), b.push_back(0);  // two-colour global table
  for (uint8_t c : {0, 0, 0, 255, 255, 255}) b.push_back(c);
  put(b, "\x21\xFE");  // a comment in the way
  b.push_back(3);
  put(b, "abc");
  b.push_back(0);
  b.push_back(0x2C);
  put16le(b, 0), put16le(b, 0), put16le(b, w), put16le(b, h);
  b.push_back(0);
  b.push_back(2), b.push_back(1), b.push_back(0x44), b.push_back(0), b.push_back(0x3B);
  return b;
}

// A J2K code stream's SOC and SIZ, nothing behind them.
Bytes sizMarker(uint32_t w, uint32_t h) {
  Bytes b;
  put16be(b, 0xFF4F), put16be(b, 0xFF51), put16be(b, 41), put16be(b, 0);
  put32be(b, w), put32be(b, h), put32be(b, 0), put32be(b, 0);
  put32be(b, w), put32be(b, h), put32be(b, 0), put32be(b, 0);
  put16be(b, 1);
  b.push_back(7), b.push_back(1), b.push_back(1);
  return b;
}

Bytes jp2Header(uint32_t ihdrW, uint32_t ihdrH, const Bytes& stream) {
  Bytes b;
  put32be(b, 12), put(b, "jP  "), put32be(b, 0x0D0A870A);
  put32be(b, 20), put(b, "ftyp"), put(b, "jp2 "), put32be(b, 0), put(b, "jp2 ");
  put32be(b, 8 + 22), put(b, "jp2h");
  put32be(b, 22), put(b, "ihdr"), put32be(b, ihdrH), put32be(b, ihdrW), put16be(b, 1);
  b.push_back(7), b.push_back(7), b.push_back(0), b.push_back(0);
  put32be(b, uint32_t(8 + stream.size())), put(b, "jp2c");
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

// A version 2 picture: header, frame, version opcode and header opcode,
// then one indexed pixel map drawn by PackBitsRect (rows under 8 bytes are
// stored unpacked) and the end opcode.
Bytes pict(int top, int left, int bottom, int right) {
  Bytes b(512, 0);
  put16be(b, 0);
  put16be(b, uint16_t(top)), put16be(b, uint16_t(left)), put16be(b, uint16_t(bottom)), put16be(b, uint16_t(right));
  put16be(b, 0x0011), put16be(b, 0x02FF);
  put16be(b, 0x0C00), put16be(b, 0xFFFE), put16be(b, 0);
  put32be(b, 0x00480000), put32be(b, 0x00480000);
  put16be(b, uint16_t(top)), put16be(b, uint16_t(left)), put16be(b, uint16_t(bottom)), put16be(b, uint16_t(right));
  put32be(b, 0);
  const int w = right - left, h = bottom - top;
  put16be(b, 0x0098);
  put16be(b, uint16_t(0x8000 | w));  // row bytes, a pixel map
  put16be(b, uint16_t(top)), put16be(b, uint16_t(left)), put16be(b, uint16_t(bottom)), put16be(b, uint16_t(right));
  put16be(b, 0), put16be(b, 0), put32be(b, 0);  // version, pack type, pack size
  put32be(b, 0x00480000), put32be(b, 0x00480000);
  put16be(b, 0), put16be(b, 8), put16be(b, 1), put16be(b, 8);  // indexed, 8 bits
  put32be(b, 0), put32be(b, 0), put32be(b, 0);
  put32be(b, 0), put16be(b, 0), put16be(b, 1);  // colour table: seed, flags, two entries
  for (int i = 0; i < 2; ++i) put16be(b, uint16_t(i)), put16be(b, uint16_t(i * 0xFFFF)), put16be(b, 0), put16be(b, 0);
  for (int r = 0; r < 2; ++r)
    put16be(b, uint16_t(top)), put16be(b, uint16_t(left)), put16be(b, uint16_t(bottom)), put16be(b, uint16_t(right));
  put16be(b, 0);  // copy mode
  for (int i = 0; i < w * h; ++i) b.push_back(uint8_t(i & 1));
  if (b.size() % 2) b.push_back(0);
  put16be(b, 0x00FF);
  return b;
}

// Version 2 picture head: file header, frame, version and header opcodes.
Bytes pictHead(int w, int h) {
  Bytes b(512, 0);
  put16be(b, 0), put32be(b, 0), put16be(b, uint16_t(h)), put16be(b, uint16_t(w));
  put16be(b, 0x0011), put16be(b, 0x02FF);
  put16be(b, 0x0C00), put16be(b, 0xFFFE), put16be(b, 0);
  put32be(b, 0x00480000), put32be(b, 0x00480000);
  put32be(b, 0), put16be(b, uint16_t(h)), put16be(b, uint16_t(w));
  put32be(b, 0);
  return b;
}

// Pixel map fields from the pack type on (version is 0).
void pixMap(Bytes& b, int packType, int pixelType, int pixelSize, int cmpCount, int cmpSize) {
  put16be(b, 0), put16be(b, uint16_t(packType)), put32be(b, 0);
  put32be(b, 0x00480000), put32be(b, 0x00480000);
  put16be(b, uint16_t(pixelType)), put16be(b, uint16_t(pixelSize)), put16be(b, uint16_t(cmpCount)), put16be(b, uint16_t(cmpSize));
  put32be(b, 0), put32be(b, 0), put32be(b, 0);
}

void rectsAndMode(Bytes& b, int w, int h) {
  for (int r = 0; r < 2; ++r) put32be(b, 0), put16be(b, uint16_t(h)), put16be(b, uint16_t(w));
  put16be(b, 0);
}

// One packed row: literal runs of at most 128 bytes.
void packRow(Bytes& b, const Bytes& row) {
  Bytes p;
  for (size_t i = 0; i < row.size(); i += 128) {
    const size_t n = std::min<size_t>(128, row.size() - i);
    p.push_back(uint8_t(n - 1));
    p.insert(p.end(), row.begin() + long(i), row.begin() + long(i + n));
  }
  if (row.size() > 250) put16be(b, uint32_t(p.size()));
  else b.push_back(uint8_t(p.size()));
  b.insert(b.end(), p.begin(), p.end());
}

void pictEnd(Bytes& b) {
  if (b.size() % 2) b.push_back(0);
  put16be(b, 0x00FF);
}

// An 8-bit indexed picture by PackBitsRect with packed rows (w >= 8) and a
// grey colour table of 256 entries.
Bytes pictPacked(int w, int h) {
  Bytes b = pictHead(w, h);
  put16be(b, 0x0098), put16be(b, uint16_t(0x8000 | w)), put32be(b, 0), put16be(b, uint16_t(h)), put16be(b, uint16_t(w));
  pixMap(b, 0, 0, 8, 1, 8);
  put32be(b, 0), put16be(b, 0), put16be(b, 255);
  for (int i = 0; i < 256; ++i) put16be(b, uint16_t(i)), put16be(b, uint16_t(i * 257)), put16be(b, uint16_t(i * 257)), put16be(b, uint16_t(i * 257));
  rectsAndMode(b, w, h);
  for (int y = 0; y < h; ++y) {
    Bytes row;
    for (int x = 0; x < w; ++x) row.push_back(uint8_t(x * 7 + y));
    packRow(b, row);
  }
  pictEnd(b);
  return b;
}

// A 32-bit direct picture by DirectBitsRect, rows packed a component at a
// time (pack type 4, three components); `unpacked` bytes a row when given
// (a well-formed row holds 3 w).
Bytes pictDirect(int w, int h, int unpacked = -1) {
  Bytes b = pictHead(w, h);
  put16be(b, 0x009A), put32be(b, 0xFF);
  put16be(b, uint16_t(0x8000 | (4 * w))), put32be(b, 0), put16be(b, uint16_t(h)), put16be(b, uint16_t(w));
  pixMap(b, 4, 16, 32, 3, 8);
  rectsAndMode(b, w, h);
  for (int y = 0; y < h; ++y) {
    Bytes row;
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < w; ++x) row.push_back(uint8_t(x * 5 + y * 3 + c * 60));
    if (unpacked >= 0) row.resize(size_t(unpacked), 7);
    packRow(b, row);
  }
  pictEnd(b);
  return b;
}

// Found by fuzzing: a 4 x 3 picture whose PackBitsRect pixel map has its
// fields from the resolution on filled with 0x87 bytes; the library's
// decoder crashed on it (on the colour table's entry count alone).  The file as found: a header of zeros but for two
// bytes, then this.
Bytes pictCrash() {
  Bytes b(512, 0);
  b[0x145] = 0x08, b[0x1FE] = 0x16;
  const std::string_view hex =
      "00000000000000030004001102ff0c00fffe0000004800000048fffffffffffffffe0004000000000098800400000000"
      "000300040000000000000000000087878787878787878787878787878787878787878787878787878787878787878787"
      "878787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878787"
      "878787878787878787878787878787878787878787000000000000000100000000000000000001ffff00000000000000"
      "00000300040000000000030004000000010001000100010001000100ff";
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return b;
}

class gfx2d_ImageHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("gfx2d_hdr_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const Bytes& b) const {
    const std::string p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p;
  }
  fs::path dir_;
};

const SurfaceFormats kHeaderArgb(PixelFormat::argb8888());

std::optional<Size> sizeOf(FREE_IMAGE_FORMAT fif, const Bytes& b) {
  return imageheader::pictureSize(fif, imageheader::MemorySource(b));
}

// A named file of one format and the picture size its header states.
struct SizeCase {
  const char* name;
  FREE_IMAGE_FORMAT fif;
  Bytes bytes;
  Size size;
};

// Small valid pictures of every format read here, at least one for each
// row of the format table.
std::vector<SizeCase> validPictures() {
  const Bytes png = saved(FIF_PNG, 5, 3);
  return {
      {"a.koa", FIF_KOALA, koala(), {320, 200}},
      {"a.iff", FIF_LBM, iff(19, 4), {19, 4}},
      {"a.mng", FIF_MNG, mng(5, 3, png), {5, 3}},
      {"a.wbmp", FIF_WBMP, wbmp({0x81, 0x04}, {2}, 2 * 17), {132, 2}},
      {"a.xbm", FIF_XBM, xbm("12", "3", 2, 3), {12, 3}},
      {"a.dds", FIF_DDS, dds(4, 3, 12), {4, 3}},
      {"a.gif", FIF_GIF, saved(FIF_GIF, 6, 4), {6, 4}},
      {"b.gif", FIF_GIF, gif(1, 1, 1, 1), {1, 1}},
      {"a.sgi", FIF_SGI, sgi(7, 5), {7, 5}},
      // (the encoder's resolution levels want 32 px a side)
      {"a.j2k", FIF_J2K, saved(FIF_J2K, 40, 33, 24), {40, 33}},
      {"a.jp2", FIF_JP2, saved(FIF_JP2, 40, 33, 24), {40, 33}},
      {"a.pct", FIF_PICT, pict(0, 0, 3, 4), {4, 3}},
      {"packed.pct", FIF_PICT, pictPacked(12, 5), {12, 5}},
      {"wide.pct", FIF_PICT, pictPacked(300, 2), {300, 2}},  // two-byte row counts
      {"direct.pct", FIF_PICT, pictDirect(9, 4), {9, 4}},
      {"a.psd", FIF_PSD, saved(FIF_PSD, 6, 5, 24), {6, 5}},
      {"a.pbm", FIF_PBMRAW, text("P4\n# comment\n10 2\n\xFF\xC0\x00\x00"sv), {10, 2}},
      {"a.pgm", FIF_PGM, text("P2 3 1 255 0 128 255\n"), {3, 1}},
      {"a.ppm", FIF_PPMRAW, text("P6\n1\n1\n255\n\x01\x02\x03"), {1, 1}},
      {"b.pbm", FIF_PBM, text("P1 2 1 1 0\n"), {2, 1}},
      {"b.pgm", FIF_PGMRAW, text("P5 2 1 255\n\x01\x02"), {2, 1}},
      {"b.ppm", FIF_PPM, text("P3 1 1 255 1 2 3\n"), {1, 1}},
  };
}

}  // namespace

// The header gives the size the library decodes, and the loader takes them.
TEST_F(gfx2d_ImageHeader, ValidPicturesReadTheSizeTheLibraryDecodes) {
  const std::vector<SizeCase> cases = validPictures();
  for (const SizeCase& k : cases) {
    ASSERT_FALSE(k.bytes.empty()) << k.name;
    EXPECT_TRUE(imageheader::readsOwnHeader(k.fif)) << k.name;
    EXPECT_EQ(sizeOf(k.fif, k.bytes), std::optional<Size>(k.size)) << k.name;
    const std::string p = write(k.name, k.bytes);
    FIBITMAP* bm = FreeImage_Load(k.fif, p.c_str(), 0);
    ASSERT_TRUE(bm) << k.name << ": the library cannot decode the fixture";
    EXPECT_EQ(FreeImage_GetWidth(bm), k.size.width) << k.name;
    EXPECT_EQ(FreeImage_GetHeight(bm), k.size.height) << k.name;
    FreeImage_Unload(bm);
    auto s = loadImageSurface(p.c_str(), 0, kHeaderArgb);
    ASSERT_TRUE(s) << k.name;
    EXPECT_EQ(uint64_t(s->width()), k.size.width) << k.name;
    EXPECT_EQ(uint64_t(s->height()), k.size.height) << k.name;
  }
}

// Every row of the format table: its check runs for its format (and refuses
// an empty file), a valid picture of it passes the check and is decoded, by
// the library or here, and a row decoded here gives the size its check does.
TEST_F(gfx2d_ImageHeader, EveryFormatOfTheTableIsCheckedAndDecoded) {
  const std::vector<SizeCase> cases = validPictures();
  ASSERT_FALSE(imageheader::formats().empty());
  for (const imageheader::Format& f : imageheader::formats()) {
    SCOPED_TRACE(FreeImage_GetFormatFromFIF(f.fif));
    EXPECT_EQ(imageheader::formatOf(f.fif), &f);
    EXPECT_TRUE(imageheader::readsOwnHeader(f.fif));
    EXPECT_EQ(sizeOf(f.fif, Bytes{}), std::nullopt);
    EXPECT_TRUE(FreeImage_FIFSupportsReading(f.fif));
    int pictures = 0;
    for (const SizeCase& k : cases) {
      if (k.fif != f.fif) continue;
      ++pictures;
      SCOPED_TRACE(k.name);
      EXPECT_EQ(sizeOf(f.fif, k.bytes), std::optional<Size>(k.size));
      if (f.decode) {
        const auto bits = f.decode(imageheader::MemorySource(k.bytes));
        ASSERT_TRUE(bits);
        EXPECT_EQ(bits->size, k.size);
      }
      auto s = loadImageSurface(write(k.name, k.bytes).c_str(), 0, kHeaderArgb);
      ASSERT_TRUE(s);
      EXPECT_EQ(uint64_t(s->width()), k.size.width);
      EXPECT_EQ(uint64_t(s->height()), k.size.height);
    }
    EXPECT_GT(pictures, 0) << "no valid picture of this format in validPictures()";
  }
  EXPECT_EQ(imageheader::formatOf(FIF_PNG), nullptr);
  EXPECT_EQ(sizeOf(FIF_PNG, saved(FIF_PNG, 2, 2)), std::nullopt);
}

// Tiny files whose header asks for a huge picture: our reader reports the
// size the file states, and the loader refuses before the library decodes.
TEST_F(gfx2d_ImageHeader, HugePicturesAreRefusedFromTheirHeader) {
  const Bytes png = saved(FIF_PNG, 2, 2);
  const SizeCase cases[] = {
      {"h.iff", FIF_LBM, iff(65535, 65535, false), {65535, 65535}},
      {"h.mng", FIF_MNG, mng(100000, 100000, png), {100000, 100000}},
      {"g.mng", FIF_MNG, mng(2, 2, [&] {  // the embedded picture states the size
                           Bytes p(png.begin(), png.begin() + 8), ihdr;
                           put32be(ihdr, 70000), put32be(ihdr, 70000);
                           ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
                           pngChunk(p, "IHDR", ihdr);
                           return p;
                         }()), {70000, 70000}},
      {"h.wbmp", FIF_WBMP, wbmp({0x83, 0xFF, 0x34}, {0x83, 0xFF, 0x60}, 30), {65460, 65504}},
      {"h.xbm", FIF_XBM, xbm("4000000", "3", 1, 1), {4000000, 3}},
      {"h.dds", FIF_DDS, dds(0xFFFFFFFF, 0xFFFFFFFF, 0), {0xFFFFFFFF, 0xFFFFFFFF}},
      {"h.gif", FIF_GIF, gif(1, 1, 65535, 65535), {65535, 65535}},
      {"s.gif", FIF_GIF, gif(65535, 65535, 1, 1), {65535, 65535}},
      {"h.sgi", FIF_SGI, sgi(65535, 65535, false), {65535, 65535}},
      {"h.j2k", FIF_J2K, sizMarker(0x7FFFFFFF, 0x7FFFFFFF), {0x7FFFFFFF, 0x7FFFFFFF}},
      {"h.jp2", FIF_JP2, jp2Header(40000, 40000, sizMarker(4, 4)), {40000, 40000}},
      {"s.jp2", FIF_JP2, jp2Header(4, 4, sizMarker(40000, 40000)), {40000, 40000}},
      {"h.pct", FIF_PICT, [] {
         Bytes b = pict(0, 0, 2, 2);
         const uint8_t frame[] = {0x80, 0x01, 0x80, 0x01, 0x7F, 0xFF, 0x7F, 0xFF};  // -32767 .. 32767
         std::copy(std::begin(frame), std::end(frame), b.begin() + 514);
         return b;
       }(), {65534, 65534}},
      {"h.pbm", FIF_PBMRAW, text("P4\n40000 40000\n\x00"sv), {40000, 40000}},
      {"h.ppm", FIF_PPMRAW, text("P6 9999999999 1 255\n\x00"sv), {9999999999, 1}},
  };
  for (const SizeCase& k : cases) {
    EXPECT_EQ(sizeOf(k.fif, k.bytes), std::optional<Size>(k.size)) << k.name;
    EXPECT_FALSE(loadImageSurface(write(k.name, k.bytes).c_str(), 0, kHeaderArgb)) << k.name;
  }
}

// Pictures whose pixel maps the library's decoder must not see: the file
// found by fuzzing, and a valid picture with one field broken at a time.
TEST_F(gfx2d_ImageHeader, PictPixelMapsWithBadFieldsAreRefused) {
  // Offsets in pict(0, 0, 3, 4): the PackBitsRect opcode is at 552.
  auto broken = [](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = pict(0, 0, 3, 4);
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"crash.pct", pictCrash()},
      {"rowsmall.pct", broken(554, {0x80, 0x03})},
      {"rowhuge.pct", broken(554, {0xBF, 0xFF})},
      {"nobounds.pct", broken(560, {0x00, 0x00})},  // bottom at top
      {"packtype.pct", broken(566, {0x00, 0x05})},
      {"pixtype.pct", broken(580, {0x00, 0x05})},
      {"pixsize.pct", broken(582, {0x87, 0x87})},
      {"size3.pct", broken(582, {0x00, 0x03})},
      {"cmpcount.pct", broken(584, {0x00, 0x02})},
      {"cmpsize.pct", broken(586, {0x00, 0x04})},
      {"ctsize.pct", broken(606, {0x01, 0x00})},
      {"ctpast.pct", broken(606, {0x00, 0xF0})},  // more entries than the file holds
      {"ctvalue.pct", broken(608, {0x87, 0x87})},
      {"nosrc.pct", broken(628, {0x00, 0x00})},
      {"unknownop.pct", broken(552, {0x00, 0xC0})},  // a reserved opcode before any pixel map
      {"cut.pct", [] {
         Bytes b = pict(0, 0, 3, 4);
         b.resize(b.size() - 6);
         return b;
       }()},
      {"rowpast.pct", pictDirect(9, 4, 37)},  // rows unpack past their 36 bytes
      {"directraw.pct", [] {  // a direct map whose rows are stored as they are
         Bytes b = pictHead(9, 4);
         put16be(b, 0x009A), put32be(b, 0xFF);
         put16be(b, 0x8000 | 36), put32be(b, 0), put16be(b, 4), put16be(b, 9);
         pixMap(b, 1, 16, 32, 3, 8);
         rectsAndMode(b, 9, 4);
         b.insert(b.end(), 4 * 36, 0x7F);
         pictEnd(b);
         return b;
       }()},
      {"runpast.pct", [] {  // a literal run longer than its row's packed bytes
         Bytes b = pictDirect(9, 4);
         b[0x26F] = 0x38;
         return b;
       }()},
      {"direct16.pct", [] {  // a direct map claiming 16-bit pixels of 8-bit parts
         Bytes b = pictDirect(9, 4);
         b[587] = 16;  // pixel size
         return b;
       }()},
      {"v1.pct", [] {  // version 1 opcodes are not walked
         Bytes b = pict(0, 0, 3, 4);
         b[522] = 0x11, b[523] = 0x01;
         return b;
       }()},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(sizeOf(FIF_PICT, k.bytes), std::nullopt) << k.name;
    EXPECT_FALSE(loadImageSurface(write(k.name, k.bytes).c_str(), 0, kHeaderArgb)) << k.name;
  }
}

// The decoder sizes a picture by its pixel maps' bounds where they are
// larger than the frame: so does the walk, so that the size checks before
// decoding hold (found by fuzzing: a frame of 4 rows around a pixel map of
// 260).
TEST_F(gfx2d_ImageHeader, PictPixelMapsLargerThanTheFrameSizeThePicture) {
  Bytes b = pictDirect(9, 260);
  b[518] = 0, b[519] = 4;  // the frame's bottom
  EXPECT_EQ(sizeOf(FIF_PICT, b), std::optional<Size>(Size{9, 260}));
  auto s = loadImageSurface(write("tall.pct", b).c_str(), 0, kHeaderArgb);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width(), 9);
  EXPECT_EQ(s->height(), 260);
}

// Headers we cannot read are refused before the library sees them: junk
// under a format's name, headers cut short, numbers with more digits than
// any picture needs (the image library's own PNM header read wraps them).
TEST_F(gfx2d_ImageHeader, UnreadableHeadersAreRefused) {
  Bytes junk(97, 0xA5);
  // 35 digits: the library's header read of this says 1 x 9.
  const Bytes longPbm = text("P4\n10000000000000000000000000000000001 9\n\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
  struct Case {
    const char* name;
    FREE_IMAGE_FORMAT fif;
    Bytes bytes;
  } cases[] = {
      {"j.dds", FIF_DDS, junk},
      {"j.sgi", FIF_SGI, junk},
      {"j.iff", FIF_LBM, junk},
      {"j.mng", FIF_MNG, junk},
      {"j.gif", FIF_GIF, junk},
      {"j.j2k", FIF_J2K, junk},
      {"j.jp2", FIF_JP2, junk},
      {"j.xbm", FIF_XBM, junk},
      {"j.koa", FIF_KOALA, junk},
      {"j.pct", FIF_PICT, junk},
      {"j.pbm", FIF_PBM, junk},
      {"cut.wbmp", FIF_WBMP, {0, 0x80, 0x81}},  // extension headers run off the end
      // Found by fuzzing: the library reads this as 3 x 22 (one octet more
      // of extension header), the description as 5 x 3.
      {"ext.wbmp", FIF_WBMP, [] {
         Bytes b = {0, 0x9F, 0x00, 0x05, 0x03, 0x16, 0x15};
         zeros(b, 64);
         return b;
       }()},
      {"long.wbmp", FIF_WBMP, wbmp(Bytes(10, 0x81), {1}, 4)},
      {"t1.wbmp", FIF_WBMP, {1, 0, 1, 1, 0}},  // only type 0 exists
      {"nobmhd.iff", FIF_LBM, [] {  // the header chunk dropped from a valid file
         Bytes b = iff(4, 4);
         b.erase(b.begin() + 12, b.begin() + 12 + 8 + 20);
         b[7] = uint8_t(b[7] - 28);  // the FORM's length still adds up
         return b;
       }()},
      // The library counts chunk lengths down from the FORM's and runs on
      // (for seconds) when the count steps past zero: a FORM longer than
      // the file, a chunk past the FORM, an odd chunk (the library skips no
      // pad byte), no BODY.
      {"longform.iff", FIF_LBM, [] {
         Bytes b = iff(19, 4);
         b[5] = 0x10;
         return b;
       }()},
      {"chunkpast.iff", FIF_LBM, [] {  // CMAP's length reaches past the FORM
         Bytes b = iff(19, 4);
         b[12 + 28 + 7] = 0xF0;
         return b;
       }()},
      {"oddcmap.iff", FIF_LBM, [] {
         Bytes b = iff(19, 4);
         b[12 + 28 + 7] = 5;
         return b;
       }()},
      {"nobody.iff", FIF_LBM, [] {
         Bytes b = iff(19, 4);
         const size_t body = b.size() - 8 - (19 + 15) / 16 * 2 * 4;
         b.resize(body);
         const uint32_t form = uint32_t(b.size() - 8);
         b[4] = uint8_t(form >> 24), b[5] = uint8_t(form >> 16), b[6] = uint8_t(form >> 8), b[7] = uint8_t(form);
         return b;
       }()},
      {"nodim.xbm", FIF_XBM, text("#define pic_width 8\nstatic char pic_bits[] = {0};\n")},
      {"neg.xbm", FIF_XBM, xbm("-8", "1", 1, 1)},
      {"nopic.gif", FIF_GIF, text("GIF89a\x01\x00\x01\x00\x00\x00\x00\x3B"sv)},
      {"noc.jp2", FIF_JP2, [] {
         Bytes b = jp2Header(4, 4, sizMarker(4, 4));
         b.resize(b.size() - sizMarker(4, 4).size() - 8);
         return b;
       }()},
      {"empty.pct", FIF_PICT, pict(5, 5, 5, 9)},
      {"long.pbm", FIF_PBMRAW, longPbm},
      {"glued.pgm", FIF_PGM, text("P23 1 255 0 0 0\n")},
      {"x.ppm", FIF_PPM, text("P3 2x2 255\n0 0 0\n")},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(sizeOf(k.fif, k.bytes), std::nullopt) << k.name;
    EXPECT_FALSE(loadImageSurface(write(k.name, k.bytes).c_str(), 0, kHeaderArgb)) << k.name;
  }
  // The long PBM is the library's own: its header read and ours disagree.
  const std::string p = write("lib.pbm", longPbm);
  FIBITMAP* header = FreeImage_Load(FIF_PBMRAW, p.c_str(), FIF_LOAD_NOPIXELS);
  ASSERT_TRUE(header);
  EXPECT_EQ(FreeImage_GetWidth(header), 1u);
  EXPECT_EQ(FreeImage_GetHeight(header), 9u);
  FreeImage_Unload(header);
}

// The reader of files: sizes and reads within the file only.
TEST_F(gfx2d_ImageHeader, FileSourceReadsWithinTheFile) {
  const std::string p = write("f.bin", {1, 2, 3, 4, 5});
  imageheader::FileSource f(p.c_str());
  EXPECT_EQ(f.size(), 5u);
  uint8_t b[3] = {};
  EXPECT_TRUE(f.read(2, b, 3));
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[2], 5);
  EXPECT_FALSE(f.read(3, b, 3));
  EXPECT_FALSE(f.read(~uint64_t(0), b, 1));
  imageheader::FileSource missing((dir_ / "missing").c_str());
  EXPECT_EQ(missing.size(), 0u);
  EXPECT_FALSE(missing.read(0, b, 1));
}

// ------------------------------------------------------------- X bitmaps ---
// The library's XBM reader waits without end on some damaged files, so the
// loader decodes XBM itself, in the one layout such files are written in.

namespace {

class gfx2d_Xbm : public gfx2d_ImageHeader {};

std::optional<imageheader::XbmBits> xbmBitsOf(std::string_view s) {
  const Bytes b = text(s);
  return imageheader::xbmBits(imageheader::MemorySource(b));
}

}  // namespace

// Well-formed bitmaps load at their size with their pixels: ink black,
// the rest white, the leftmost pixel in each value's lowest bit.  The
// library decodes the same files to the same pixels.
TEST_F(gfx2d_Xbm, WellFormedBitmapsLoadWithTheirPixels) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<std::string_view> rows;  // '#' ink, '.' paper
  } cases[] = {
      {"narrow.xbm",  // width not a multiple of 8; padding bits set
       "#define pic_width 3\n#define pic_height 2\nstatic char pic_bits[] = {\n0xfd, 0x02};\n",
       {"#.#", ".#."}},
      {"wide.xbm",  // two values a row, one of them a single digit
       "#define w_width 12\n#define w_height 2\nstatic char w_bits[] = {\n   0x01, 0x82, 0xFF, 0xf};\n",
       {"#........#..", "############"}},
      {"hot.xbm",  // hot spot, unsigned, blank line, values over several lines, CRLF, trailing comma
       "#define cur_width 8\r\n#define cur_height 3\r\n#define cur_x_hot 1\r\n\r\n#define cur_y_hot 0\r\n"
       "static unsigned char cur_bits[] = {\r\n  0x80,\r\n  0x18,\r\n  0x01,\r\n};\r\n",
       {".......#", "...##...", "#......."}},
      {"short.xbm",  // the older 16-bit values; a row of 10 pixels takes one value
       "#define s_height 2\n#define s_width 10\nstatic short s_bits[] = {\n 0x0201, 0xffff };\n",
       {"#........#", "##########"}},
  };
  for (const Case& k : cases) {
    const int w = int(k.rows[0].size()), h = int(k.rows.size());
    auto bits = xbmBitsOf(k.text);
    ASSERT_TRUE(bits) << k.name;
    EXPECT_EQ(bits->size, (Size{uint64_t(w), uint64_t(h)})) << k.name;
    EXPECT_EQ(sizeOf(FIF_XBM, text(k.text)), (Size{uint64_t(w), uint64_t(h)})) << k.name;
    const std::string p = write(k.name, text(k.text));
    auto s = loadImageSurface(p.c_str(), 0, kHeaderArgb);
    ASSERT_TRUE(s) << k.name;
    ASSERT_EQ(s->width(), w) << k.name;
    ASSERT_EQ(s->height(), h) << k.name;
    FIBITMAP* lib = FreeImage_Load(FIF_XBM, p.c_str(), 0);
    ASSERT_TRUE(lib) << k.name;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t v;
        std::memcpy(&v, s->at(x, y), 4);
        EXPECT_EQ(v, k.rows[size_t(y)][size_t(x)] == '#' ? 0xFF000000u : 0xFFFFFFFFu) << k.name << " " << x << "," << y;
        BYTE index = 0;
        ASSERT_TRUE(FreeImage_GetPixelIndex(lib, unsigned(x), unsigned(h - 1 - y), &index));
        const RGBQUAD c = FreeImage_GetPalette(lib)[index];
        EXPECT_EQ(uint32_t(0xFF000000u | c.rgbRed << 16 | c.rgbGreen << 8 | c.rgbBlue), v) << k.name << " " << x << "," << y;
      }
    FreeImage_Unload(lib);
  }
}

// Anything but that layout is refused.  The first cases are the shapes the
// library's reader waits on without end (too few values; values on the
// declaration line), so they are checked on the decoder only: a loader that
// handed them to the library would hang this test.
TEST_F(gfx2d_Xbm, OtherTextIsRefused) {
  const std::string head = "#define a_width 8\n#define a_height 2\n";
  const std::string hanging[] = {
      head + "static char a_bits[] = {0x01, 0x02};\n",
      head + "static char a_bits[] = { 0x01,\n0x02};\n",
      head + "static char a_bits[] = {\n0x01};\n",
      head + "static char a_bits[] = {\n};\n",
      "#define a_width 12\n#define a_height 3\nstatic char a_bits[] = {\n0x01, 0x02, 0x03, 0x04, 0x05};\n",
  };
  for (const std::string& s : hanging) EXPECT_FALSE(xbmBitsOf(s)) << s;

  const std::string refused[] = {
      head + "static char a_bits[] = {\n0x01, 0x02, 0x03};\n",  // one value too many
      head + "static char a_bits[] = {\n0x01, 0x02\n",          // no end
      head + "static char a_bits[] = {\n0x01, 0x02};\nint x;\n", // more after it
      head + "static char a_bits[] = {\n0x01 0x02};\n",         // no comma
      head + "static char a_bits[] = {\n0x01,, 0x02};\n",
      head + "static char a_bits[] = {\n1, 2};\n",              // decimal
      head + "static char a_bits[] = {\n0X01, 0X02};\n",        // capital X
      head + "static char a_bits[] = {\n0x101, 0x02};\n",       // too many digits for a char
      head + "static char a_bits[] = {\n0x, 0x02};\n",
      head + "static char a_bits[] = {\n0x01, zz, 0x02};\n",
      head + "char a_bits[] = {\n0x01, 0x02};\n",               // not static
      head + "static int a_bits[] = {\n0x01, 0x02};\n",
      head + "static char a_bits = {\n0x01, 0x02};\n",
      head + "/* comment */\nstatic char a_bits[] = {\n0x01, 0x02};\n",
      "#define a_width 8\nstatic char a_bits[] = {\n0x01, 0x02};\n",  // no height
      "#define a_width 8\n#define a_width 8\n#define a_height 2\nstatic char a_bits[] = {\n0x01, 0x02};\n",
      "#define a_width 0\n#define a_height 2\nstatic char a_bits[] = {\n};\n",
      "#define a_width 8\n#define a_height -2\nstatic char a_bits[] = {\n0x01, 0x02};\n",
      "#define a_width 8x\n#define a_height 2\nstatic char a_bits[] = {\n0x01, 0x02};\n",
      "", "static char a_bits[] = {\n",
  };
  for (const std::string& s : refused) {
    EXPECT_FALSE(xbmBitsOf(s)) << s;
    EXPECT_FALSE(loadImageSurface(write("r.xbm", text(s)).c_str(), 0, kHeaderArgb)) << s;
  }
}

// Sides up to the decoder's limit are decoded (the loader then applies the
// surface's own limit); a side beyond it is refused however many values
// follow.
TEST_F(gfx2d_Xbm, SidesBeyondTheLimitAreRefused) {
  auto wide = [](uint64_t w) {
    std::string s = "#define a_width " + std::to_string(w) + "\n#define a_height 1\nstatic char a_bits[] = {\n";
    for (uint64_t i = 0; i < (w + 7) / 8; ++i) s += i ? ",0x81" : "0x81";
    return s + "};\n";
  };
  auto limit = xbmBitsOf(wide(imageheader::kMaxXbmSide));
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->size, (Size{imageheader::kMaxXbmSide, 1}));
  EXPECT_EQ(limit->rows.back(), 0x81);
  EXPECT_FALSE(loadImageSurface(write("limit.xbm", text(wide(imageheader::kMaxXbmSide))).c_str(), 0, kHeaderArgb));
  EXPECT_FALSE(xbmBitsOf(wide(imageheader::kMaxXbmSide + 1)));
  // Fewer values than a huge picture needs: refused before any bits are kept.
  EXPECT_FALSE(xbmBitsOf("#define a_width 65536\n#define a_height 65536\nstatic char a_bits[] = {\n0x01};\n"));
}
