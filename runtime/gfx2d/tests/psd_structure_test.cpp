// Photoshop documents are walked end to end before the image library sees
// them: its decoder trusts the lengths inside the file, so a file whose
// sections, resource blocks or packed rows do not add up is refused, and a
// well-formed one still loads with the pixels it holds.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image_header.h"
#include "vexil/surface.h"
#include "vexil/testing/files.h"
#include "vexil/testing/pictures.h"

using namespace vx;
using namespace vxtest;
using imageheader::Size;

namespace {



Bytes hex(std::string_view s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(uint8_t(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  return b;
}

// An image resource block: "8BIM", id, Pascal name padded to even, size,
// data padded to even.
Bytes resource(uint32_t id, std::string_view name, const Bytes& data) {
  Bytes b;
  put(b, "8BIM");
  put16be(b, id);
  b.push_back(uint8_t(name.size()));
  put(b, name);
  if (name.size() % 2 == 0) b.push_back(0);
  put32be(b, uint32_t(data.size()));
  append(b, data);
  if (data.size() % 2) b.push_back(0);
  return b;
}

Bytes resolution() {  // 72 dpi both ways
  Bytes d;
  put32be(d, 72 << 16), put16be(d, 1), put16be(d, 1), put32be(d, 72 << 16), put16be(d, 1), put16be(d, 1);
  return d;
}

// The value of channel c at (x, y) in the fixtures.
uint8_t sample(int c, int x, int y) { return uint8_t(40 * c + 9 * x + 50 * y + 1); }

// One row packed: the first two bytes as a run when they are equal,
// otherwise everything as one literal run.
Bytes pack(const Bytes& row) {
  Bytes b;
  size_t from = 0;
  if (row.size() >= 3 && row[0] == row[1]) b.push_back(0xFF), b.push_back(row[0]), from = 2;
  b.push_back(uint8_t(row.size() - from - 1));
  b.insert(b.end(), row.begin() + std::ptrdiff_t(from), row.end());
  return b;
}

// A small 8-bit RGB document; the fields are the parts a case changes.
struct Psd {
  uint32_t version = 1, channels = 3, w = 5, h = 3, depth = 8, mode = 3;
  Bytes colourData;
  Bytes resources = resource(1005, "", resolution());
  uint32_t compression = 1;
  // Applied to each packed row before its byte count is taken.
  std::function<void(int c, int y, Bytes&)> row;

  Bytes bytes() const {
    Bytes b;
    put(b, "8BPS");
    put16be(b, version);
    b.insert(b.end(), 6, 0);
    put16be(b, channels), put32be(b, h), put32be(b, w), put16be(b, depth), put16be(b, mode);
    put32be(b, uint32_t(colourData.size()));
    append(b, colourData);
    put32be(b, uint32_t(resources.size()));
    append(b, resources);
    if (version == 2) put32be(b, 0);  // the large variant's 8-byte section length
    put32be(b, 0);                    // no layers
    put16be(b, compression);
    const uint32_t rowBytes = depth == 1 ? (w + 7) / 8 : w * depth / 8;
    Bytes counts, data;
    for (uint32_t c = 0; c < channels; ++c)
      for (uint32_t y = 0; y < h; ++y) {
        Bytes plain(rowBytes);
        for (uint32_t x = 0; x < rowBytes; ++x) plain[x] = depth == 1 ? uint8_t(0xA5 >> y) : sample(int(c), int(x), int(y));
        if (rowBytes > 0) plain[0] = plain[rowBytes > 1];  // a run to pack
        Bytes packed = compression == 1 && rowBytes > 0 ? pack(plain) : plain;
        if (row) row(int(c), int(y), packed);
        if (version == 2) put32be(counts, uint32_t(packed.size()));
        else put16be(counts, uint32_t(packed.size()));
        append(data, packed);
      }
    if (compression == 1) append(b, counts);
    append(b, data);
    return b;
  }
};

Bytes withPsd(const std::function<void(Psd&)>& change) {
  Psd p;
  change(p);
  return p.bytes();
}

// A JPEG thumbnail resource of w x h, made by the image library.
Bytes thumbnail(unsigned w, unsigned h) {
  FIBITMAP* bm = FreeImage_Allocate(int(w), int(h), 24);
  const Bytes jpeg = encoded(FIF_JPEG, bm);
  FreeImage_Unload(bm);
  Bytes d;
  put32be(d, 1), put32be(d, w), put32be(d, h), put32be(d, (w * 3 + 3) / 4 * 4);
  put32be(d, (w * 3 + 3) / 4 * 4 * h), put32be(d, uint32_t(jpeg.size())), put16be(d, 24), put16be(d, 1);
  append(d, jpeg);
  return resource(1036, "", d);
}

std::optional<Size> sizeOf(const Bytes& b) { return imageheader::pictureSize(FIF_PSD, imageheader::MemorySource(b)); }

uint32_t pixel(const Surface& s, int x, int y) { return s.format().readPixel(s.at(x, y)); }

const SurfaceFormats kPsdArgb(PixelFormat::argb8888());

class gfx2d_PsdStructure : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const Bytes& b) const {
    const std::string p = dir_ / name;
    vxtest::writeFile(p, b);
    return p;
  }
  vxtest::TempDir dir_{"gfx2d_psd"};
};

}  // namespace

// Well-formed documents: our walk gives the size, the library decodes
// them, and the loader gives the pixels the rows hold.
TEST_F(gfx2d_PsdStructure, WellFormedDocumentsLoad) {
  struct Case {
    const char* name;
    Bytes bytes;
    Size size;
    bool rgb;  // the fixture's channel samples, checked pixel by pixel
  } cases[] = {
      {"packed.psd", Psd{}.bytes(), {5, 3}, true},
      {"raw.psd", withPsd([](Psd& p) { p.compression = 0; }), {5, 3}, true},
      {"alpha.psd", withPsd([](Psd& p) { p.channels = 4, p.w = 7, p.h = 2; }), {7, 2}, true},
      {"large.psb", withPsd([](Psd& p) { p.version = 2; }), {5, 3}, true},
      {"grey.psd", withPsd([](Psd& p) { p.mode = 1, p.channels = 1; }), {5, 3}, false},
      {"rgb16.psd", withPsd([](Psd& p) { p.depth = 16; }), {5, 3}, false},
      {"bitmap.psd", withPsd([](Psd& p) { p.mode = 0, p.channels = 1, p.depth = 1, p.w = 11; }), {11, 3}, false},
      {"indexed.psd", withPsd([](Psd& p) { p.mode = 2, p.channels = 1, p.colourData = Bytes(768, 0x40); }),
       {5, 3}, false},
      // A named block with odd-sized data (both padded), an unknown block, a thumbnail.
      {"blocks.psd", withPsd([](Psd& p) {
         append(p.resources, resource(1057, "ab", Bytes(5, 7)));
         append(p.resources, resource(4000, "x", {}));
         append(p.resources, thumbnail(4, 2));
       }), {5, 3}, true},
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(imageheader::readsOwnHeader(FIF_PSD));
    EXPECT_EQ(sizeOf(k.bytes), std::optional<Size>(k.size)) << k.name;
    const std::string p = write(k.name, k.bytes);
    FIBITMAP* bm = FreeImage_Load(FIF_PSD, p.c_str(), 0);
    ASSERT_TRUE(bm) << k.name << ": the library cannot decode the fixture";
    EXPECT_EQ(FreeImage_GetWidth(bm), k.size.width) << k.name;
    EXPECT_EQ(FreeImage_GetHeight(bm), k.size.height) << k.name;
    FreeImage_Unload(bm);
    auto s = loadImageSurface(p.c_str(), 0, kPsdArgb);
    ASSERT_TRUE(s) << k.name;
    ASSERT_EQ(uint64_t(s->width()), k.size.width) << k.name;
    ASSERT_EQ(uint64_t(s->height()), k.size.height) << k.name;
    for (int y = 0; k.rgb && y < s->height(); ++y)
      for (int x = 0; x < s->width(); ++x) {
        const int sx = x == 0 ? 1 : x;  // the fixture's first byte repeats the second
        const uint32_t want = 0xFF000000u | uint32_t(sample(0, sx, y)) << 16 | uint32_t(sample(1, sx, y)) << 8 |
                              sample(2, sx, y);
        EXPECT_EQ(pixel(*s, x, y), want) << k.name << " " << x << "," << y;
      }
  }
}

// Documents that do not add up are refused before the library decodes them.
TEST_F(gfx2d_PsdStructure, BrokenStructureIsRefused) {
  // A fuzzed file: every structure is sound up to the packed rows, all of
  // which state 9 bytes; the sixth starts with a literal run of 79.  The
  // library's decoder runs past the row and copies a negative length.
  const Bytes fuzzed = hex(
      "384250530001000000000000000300000006000000080008000300000000000000363842494d03ed0000000000100048"
      "00000001000100480000000100013842494d03ef00000000000e00000000000000000000006400000000000800000000"
      "0000000000010009000900090009000900090009000900090009000900090009000900090009000900090781f05fce3d"
      "ac1b8a0776e554c332a1107f076bda49b8279605740760cf3ead1c8bfa690755c433a2111989504e470d0a1a0a000000"
      "0d4948445200000008000000060802000000716748ac000000097048597300000b1300000b1301009a9c180000003449"
      "444154089963688c31ff707a59bc95e8b9952db6129fd7b427497fbbd895eac0f215074096c8c7258180ef5e074ab928"
      "97067590cdc722");
  ASSERT_EQ(fuzzed.size(), 295u);
  const Bytes good = Psd{}.bytes();
  auto cut = [&](size_t keep) { return Bytes(good.begin(), good.begin() + std::ptrdiff_t(keep)); };
  auto patched = [&](size_t at, Bytes with) {
    Bytes b = good;
    std::copy(with.begin(), with.end(), b.begin() + std::ptrdiff_t(at));
    return b;
  };
  // The fixture's sections: header 26, colour data length at 26, resource
  // length at 30, its one block at 34 (12 + 16 bytes), layer length at 62,
  // compression at 66, then the row table at 68.
  ASSERT_EQ(good[66 + 1], 1) << "the fixture's layout moved";
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"fuzzed", fuzzed},
      {"signature", patched(0, {'8', 'B', 'P', 'D'})},
      {"version 3", withPsd([](Psd& p) { p.version = 3; })},
      {"no channels", withPsd([](Psd& p) { p.channels = 0; })},
      {"57 channels", withPsd([](Psd& p) { p.channels = 57; })},
      {"rgb in 2 channels", withPsd([](Psd& p) { p.channels = 2; })},
      {"no width", withPsd([](Psd& p) { p.w = 0; })},
      {"wide", withPsd([](Psd& p) { p.w = 30001, p.h = 1; })},
      {"depth 7", withPsd([](Psd& p) { p.depth = 7; })},
      {"mode 5", withPsd([](Psd& p) { p.mode = 5; })},
      {"bitmap of 8 bits", withPsd([](Psd& p) { p.mode = 0, p.channels = 1; })},
      {"indexed without palette", withPsd([](Psd& p) { p.mode = 2, p.channels = 1; })},
      {"colour data past the end", patched(26, {0, 0, 1, 0})},
      {"resources past the end", patched(30, {0, 0, 1, 0})},
      {"block signature", patched(34, {'8', 'B', 'I', 'X'})},
      {"block past its section", patched(34 + 8, {0, 0, 0, 18})},
      {"block shorter than its section", withPsd([](Psd& p) {  // two bytes left after it
         p.resources = resource(4000, "", Bytes(16, 0));
         p.resources[11] = 14;
       })},
      {"short resolution block", withPsd([](Psd& p) { p.resources = resource(1005, "", Bytes(8, 0)); })},
      {"short thumbnail", withPsd([](Psd& p) { p.resources = resource(1036, "", Bytes(20, 0)); })},
      {"thumbnail larger than the picture", withPsd([](Psd& p) { p.resources = thumbnail(9, 2); })},
      {"layers past the end", patched(62, {0, 1, 0, 0})},
      {"compression 2", patched(66, {0, 2})},
      {"row table cut", cut(68 + 5)},
      {"rows cut", cut(good.size() - 1)},
      {"raw rows cut", [] {
         Bytes b = withPsd([](Psd& p) { p.compression = 0; });
         b.pop_back();
         return b;
       }()},
      {"row unpacks short", withPsd([](Psd& p) { p.row = [](int c, int y, Bytes& r) { if (c == 2 && y == 2) r.pop_back(), --r[2]; }; })},
      {"row unpacks long", withPsd([](Psd& p) { p.row = [](int, int y, Bytes& r) { if (y == 1) r.push_back(0xFE), r.push_back(3); }; })},
      {"literal past its row", withPsd([](Psd& p) { p.row = [](int c, int, Bytes& r) { if (c == 1) ++r[2]; }; })},
      {"run without its byte", withPsd([](Psd& p) { p.row = [](int c, int y, Bytes& r) { if (c == 0 && y == 0) r = {0xFE}; }; })},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(sizeOf(k.bytes), std::nullopt) << k.name;
    EXPECT_FALSE(loadImageSurface(write("broken.psd", k.bytes).c_str(), 0, kPsdArgb)) << k.name;
  }
}
