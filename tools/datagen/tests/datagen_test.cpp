// Tests of the data generator: every writer through an independent reader,
// the generated tree through `verify`, faults that `verify` must catch,
// reproducible output, the levels' reach, and a contact sheet to look at.
#include <FreeImage.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

#include "art.h"
#include "audio.h"
#include "formats.h"
#include "generate.h"
#include "level_builder.h"
#include "levels.h"
#include "shape.h"
#include "vexil_game_data.h"

#ifdef DATAGEN_WITH_EDITOR_READER
#include "tessaplot/core.h"
#include "tessaplot/files.h"
#endif

namespace fs = std::filesystem;
using namespace datagen;
using namespace vxdata;

namespace {

Image testPicture(int w, int h) {
  Image img;
  img.w = w;
  img.h = h;
  img.px.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.px[size_t(y) * w + x] =
          uint32_t((x * 37 & 255) << 16 | (y * 53 & 255) << 8 | ((x + y) * 11 & 255));
  return img;
}

// FreeImage, as the game loads pictures: from memory, converted to 32 bits.
Image freeImageDecode(const Bytes& bytes) {
  FIMEMORY* mem = FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, 0);
  FIBITMAP* bm = FreeImage_LoadFromMemory(fif, mem, 0);
  Image img;
  if (bm) {
    FIBITMAP* b32 = FreeImage_ConvertTo32Bits(bm);
    img.w = int(FreeImage_GetWidth(b32));
    img.h = int(FreeImage_GetHeight(b32));
    img.px.resize(size_t(img.w) * img.h);
    for (int y = 0; y < img.h; ++y) {
      const uint8_t* row = FreeImage_GetScanLine(b32, img.h - 1 - y);
      for (int x = 0; x < img.w; ++x)
        img.px[size_t(y) * img.w + x] = uint32_t(row[x * 4 + FI_RGBA_RED]) << 16 |
                                        uint32_t(row[x * 4 + FI_RGBA_GREEN]) << 8 |
                                        row[x * 4 + FI_RGBA_BLUE];
    }
    FreeImage_Unload(b32);
    FreeImage_Unload(bm);
  }
  FreeImage_CloseMemory(mem);
  return img;
}

// A picture's size, from FreeImage reading its header alone.
std::pair<int, int> freeImageSize(const Bytes& bytes) {
  FIMEMORY* mem = FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, 0);
  FIBITMAP* bm = FreeImage_LoadFromMemory(fif, mem, FIF_LOAD_NOPIXELS);
  std::pair<int, int> size{0, 0};
  if (bm) {
    size = {int(FreeImage_GetWidth(bm)), int(FreeImage_GetHeight(bm))};
    FreeImage_Unload(bm);
  }
  FreeImage_CloseMemory(mem);
  return size;
}

std::map<std::string, Bytes> readTree(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) readFile(e.path().string(), files[fs::relative(e.path(), dir).string()]);
  return files;
}

// CTest runs each test in its own process, several at once: every process
// works in a folder of its own.
fs::path scratchRoot() {
  return fs::path(DATAGEN_BUILD_DIR) / "datagen-test" / std::to_string(getpid());
}

fs::path scratch(const std::string& name) {
  fs::path p = scratchRoot() / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

}  // namespace

// ------------------------------------------------------------- pictures ---

TEST(datagen_writers, PngAndBmpReadBackExactlyThroughFreeImage) {
  for (auto [w, h] : {std::pair{7, 5}, {33, 2}, {1, 1}}) {  // odd widths exercise BMP row padding
    Image img = testPicture(w, h);
    for (bool bmp : {false, true}) {
      Image back = freeImageDecode(bmp ? encodeBmp24(img) : encodePng(img));
      ASSERT_EQ(back.w, w) << (bmp ? "bmp" : "png");
      ASSERT_EQ(back.h, h);
      EXPECT_EQ(back.px, img.px) << (bmp ? "bmp" : "png") << " " << w << "x" << h;
    }
  }
}

TEST(datagen_writers, FlattenKeepsDrawnPixelsOffTheMaskAt565) {
  struct Case {
    int mask;
    Rgb nearMask;  // a colour that would land on the key after 5-6-5 quantisation
  } cases[] = {{kMaskGreen, {3 / 255.0, 254 / 255.0, 5 / 255.0}},
               {kMaskMagenta, {250 / 255.0, 2 / 255.0, 252 / 255.0}},
               {kMaskBlue, {4 / 255.0, 1 / 255.0, 249 / 255.0}}};
  for (const Case& c : cases) {
    Canvas cv(4, 1);
    cairo_t* cr = cv.cr();
    cairo_rectangle(cr, 0, 0, 2, 1);  // pixels 0-1 drawn, 2-3 left transparent
    setColor(cr, c.nearMask);
    cairo_fill(cr);
    Image img = cv.flatten(c.mask);
    EXPECT_EQ(img.px[2], uint32_t(c.mask));
    EXPECT_EQ(img.px[3], uint32_t(c.mask));
    for (int x = 0; x < 2; ++x) {
      EXPECT_NE(img.px[x], uint32_t(c.mask));
      EXPECT_FALSE(collidesWithMask(img.px[x], c.mask)) << std::hex << img.px[x];
      // drawn colours sit on the 5-6-5 grid
      EXPECT_EQ(img.px[x] & 0x070307, 0u);
    }
  }
  EXPECT_TRUE(collidesWithMask(0x04FD03, kMaskGreen));
  EXPECT_FALSE(collidesWithMask(0x00F800, kMaskGreen));
  EXPECT_FALSE(collidesWithMask(0x123456, kMaskNone));
}

// The enemy art table, sheet by sheet: each sheet is drawn to its frames'
// size, and no two sheets are the same picture (a row that names another
// sheet's drawing, or one facing the wrong way, would make a pair alike).
TEST(datagen_art, EveryEnemySheetIsADrawingOfItsOwn) {
  std::vector<Image> sheets;
  for (int id = 0; id < kEnemySheetCount; ++id) {
    sheets.push_back(drawEnemySheet(id));
    EXPECT_EQ(sheets.back().w, sheetWidth(kEnemySheets[id])) << kEnemySheets[id].path;
    EXPECT_EQ(sheets.back().h, sheetHeight(kEnemySheets[id])) << kEnemySheets[id].path;
  }
  for (int a = 0; a < kEnemySheetCount; ++a)
    for (int b = 0; b < a; ++b)
      EXPECT_FALSE(sheets[a].w == sheets[b].w && sheets[a].h == sheets[b].h && sheets[a].px == sheets[b].px)
          << kEnemySheets[a].path << " and " << kEnemySheets[b].path << " are one picture";
  EXPECT_THROW(drawEnemySheet(kEnemySheetCount), std::out_of_range);
}

// ---------------------------------------------------------------- sound ---

TEST(datagen_writers, WavReadsBackThroughSdl) {
  std::vector<int16_t> s = synthEffect("CollectCoin", 36000);
  ASSERT_GT(s.size(), 1000u);
  Bytes wav = encodeWav(36000, s);
  SDL_AudioSpec spec;
  Uint8* buf = nullptr;
  Uint32 len = 0;
  ASSERT_NE(SDL_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), int(wav.size())), 1, &spec, &buf, &len),
            nullptr)
      << SDL_GetError();
  EXPECT_EQ(spec.freq, 36000);
  EXPECT_EQ(spec.channels, 1);
  EXPECT_EQ(spec.format, AUDIO_S16LSB);
  ASSERT_EQ(len, s.size() * 2);
  EXPECT_EQ(std::memcmp(buf, s.data(), len), 0);
  SDL_FreeWAV(buf);
}

namespace {
struct MemOgg {
  const Bytes* b;
  size_t pos = 0;
};
size_t memRead(void* p, size_t sz, size_t n, void* src) {
  auto* m = static_cast<MemOgg*>(src);
  size_t k = std::min(sz * n, m->b->size() - m->pos);
  std::memcpy(p, m->b->data() + m->pos, k);
  m->pos += k;
  return sz ? k / sz : 0;
}
}  // namespace

TEST(datagen_writers, OggDecodesThroughVorbisfileWithTheFixedSerial) {
  const int rate = 32000;
  std::vector<float> tone(rate * 2);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * float(std::sin(2 * M_PI * 440 * i / rate));
  Bytes a = encodeOgg(rate, tone, 0x1234, 0.3f), b = encodeOgg(rate, tone, 0x1234, 0.3f);
  EXPECT_EQ(a, b) << "same input must give the same bytes";
  MemOgg src{&a};
  OggVorbis_File vf;
  ov_callbacks cb{memRead, nullptr, nullptr, nullptr};
  ASSERT_EQ(ov_open_callbacks(&src, &vf, nullptr, 0, cb), 0);
  vorbis_info* vi = ov_info(&vf, -1);
  EXPECT_EQ(vi->rate, rate);
  EXPECT_EQ(vi->channels, 1);
  EXPECT_EQ(ov_serialnumber(&vf, -1), 0x1234);
  std::vector<int16_t> pcm;
  char buf[4096];
  int section;
  long n;
  while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0)
    pcm.insert(pcm.end(), reinterpret_cast<int16_t*>(buf), reinterpret_cast<int16_t*>(buf + n));
  ov_clear(&vf);
  ASSERT_EQ(pcm.size(), tone.size());
  double err = 0, sig = 0;
  for (size_t i = rate / 10; i < pcm.size() - rate / 10; ++i) {
    double d = pcm[i] / 32768.0 - tone[i];
    err += d * d;
    sig += double(tone[i]) * tone[i];
  }
  EXPECT_LT(err / sig, 0.01) << "the decoded tone should match the input";
}

// ---------------------------------------------------------- binary files ---

TEST(datagen_writers, MapBufferLayoutIsByteExact) {
  MapBuffer m;
  m.width = 3;
  m.height = 2;
  m.layers = 1;
  m.bgRed = 10;
  m.bgGreen = 20;
  m.bgBlue = 30;
  m.cells = {1, 2, 3, 4, 5, -1};
  Bytes b = encodeMap(m);
  ASSERT_EQ(b.size(), 48u);  // 24 header bytes and six cells, row by row
  EXPECT_EQ(std::memcmp(b.data(), "T2BD", 4), 0);
  EXPECT_EQ(getInt(b, 4), 0);
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(b[9], 30);  // blue, green, red
  EXPECT_EQ(b[10], 20);
  EXPECT_EQ(b[11], 10);
  EXPECT_EQ(getInt(b, 12), 3);
  EXPECT_EQ(getInt(b, 16), 2);
  EXPECT_EQ(getInt(b, 20), 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(getInt(b, 24 + 4 * i), m.cells[size_t(i)]);

  // cell (x, y, l) at 24 + 4 (x + y w + l w h) in a layered buffer
  MapBuffer m4;
  m4.width = 5;
  m4.height = 3;
  m4.layers = 4;
  m4.cells.assign(60, -1);
  m4.at(4, 2, 3) = 77;
  m4.at(1, 0, 2) = 0;
  Bytes b4 = encodeMap(m4);
  EXPECT_EQ(getInt(b4, 24 + 4 * (4 + 2 * 5 + 3 * 15)), 77);
  EXPECT_EQ(getInt(b4, 24 + 4 * (1 + 0 + 2 * 15)), 0);

  MapBuffer back;
  std::string why;
  ASSERT_TRUE(decodeMap(b4, back, why)) << why;
  EXPECT_EQ(back.cells, m4.cells);
  Bytes bad = b4;
  bad[0] = 'X';
  EXPECT_FALSE(decodeMap(bad, back, why));
  bad = b4;
  bad.pop_back();
  EXPECT_FALSE(decodeMap(bad, back, why)) << "a short file must be refused";
  bad = b4;
  bad[4] = 1;
  EXPECT_FALSE(decodeMap(bad, back, why));
}

TEST(datagen_writers, TransparencyCollisionEntityAndCogLayouts) {
  Bytes t = encodeTransparency({0, 1, 0}, kMaskGreen);
  ASSERT_EQ(t.size(), 12u + 3 * 4);
  EXPECT_EQ(std::memcmp(t.data(), "T2TD", 4), 0);
  EXPECT_EQ(getInt(t, 8), 3);
  EXPECT_EQ(t[12 + 4], 1);                 // solid flag first
  EXPECT_EQ(t[12 + 4 + 2], 0xFF);          // then blue, green, red of the key
  EXPECT_EQ(t[12 + 4 + 1], 0);

  std::vector<uint8_t> tiles = collisionTiles();
  Bytes c = encodeCollision(256, kCollCount, tiles);
  ASSERT_EQ(c.size(), 16u + 256 * kCollCount);
  EXPECT_EQ(std::memcmp(c.data(), "QGDD", 4), 0);
  EXPECT_EQ(getInt(c, 8), 256);
  EXPECT_EQ(getInt(c, 12), kCollCount);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(tiles[size_t(i)], 0) << "tile 0 must be empty";
  // one-way: column-major bytes, ground only in rows 0-3 of every column
  for (int sx = 0; sx < 16; ++sx)
    for (int sy = 0; sy < 16; ++sy)
      EXPECT_EQ(c[16 + kCollOneWay * 256 + sx * 16 + sy], sy < 4 ? kGroundOneWay : kGroundEmpty);
  EXPECT_EQ(c[16 + kCollHazard * 256 + 200], kGroundDeadly);

  EntityRecord r0, r1;
  r0.column = 40;
  r0.row = 30;
  r0.type = 5;
  r0.slots[0] = {1, 35, 30};
  r0.slots[3] = {1, 45, 30};  // slots need not be contiguous
  r1.type = 9;
  Bytes e = encodeEntities({r0, r1});
  ASSERT_EQ(e.size(), 8u + 2 * 276);
  EXPECT_EQ(std::memcmp(e.data(), "DKEI", 4), 0);
  EXPECT_EQ(getInt(e, 4), 2);
  EXPECT_EQ(getInt(e, 8), 40);
  EXPECT_EQ(getInt(e, 16), 5);
  EXPECT_EQ(getInt(e, 20 + 3 * 12), 1);
  EXPECT_EQ(getInt(e, 20 + 3 * 12 + 4), 45);
  EXPECT_EQ(getInt(e, 8 + 276 + 8), 9);

  Bytes g = encodeCogs({{10, 20, 0}, {399, 0, 1}});
  ASSERT_EQ(g.size(), 4u + 2 * 16 + 4);
  EXPECT_EQ(getInt(g, 4), 1);
  EXPECT_EQ(getInt(g, 8), 10);
  EXPECT_EQ(getInt(g, 20), 1);
  EXPECT_EQ(getInt(g, 32), 1);  // reverse flag of the second cog
  EXPECT_EQ(getInt(g, 36), 0);  // terminator
}

#ifdef DATAGEN_WITH_EDITOR_READER
TEST(datagen_writers, EditorReaderLoadsTheLevelFiles) {
  Level lv = buildLevel(3);
  tessaplot::EditorCore core;
  core.initBufferTable();
  Bytes map = encodeMap(lv.map);
  ASSERT_EQ(tessaplot::loadBufferData(core, tessaplot::kMapBuffer, map.data(), map.size()),
            tessaplot::kLoadOk);
  for (int l = 0; l < 4; ++l)
    for (int y = 0; y < lv.map.height; y += 3)
      for (int x = 0; x < lv.map.width; ++x)
        ASSERT_EQ(core.getCell(tessaplot::kMapBuffer, x, y, l), lv.map.at(x, y, l));
  core.tileTransparency.assign(2000, tessaplot::TileTransparency{});
  Bytes tr = encodeTransparency(lv.transparency, kMaskGreen);
  ASSERT_EQ(tessaplot::loadTransparencyData(core, tr.data(), tr.size()), tessaplot::kLoadOk);
  for (size_t i = 0; i < 2000; ++i) {
    ASSERT_EQ(core.tileTransparency[i].solid, lv.transparency[i]);
    ASSERT_EQ(core.tileTransparency[i].green, 255);
  }
}
#endif

// -------------------------------------------------------- the whole tree ---

class datagen_tree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = scratch("tree").string();
    generateAll(root, 8);
  }
  static void TearDownTestSuite() { fs::remove_all(scratchRoot()); }
  static std::string root;
};
std::string datagen_tree::root;

TEST_F(datagen_tree, VerifyAcceptsTheGeneratedTree) {
  auto problems = verifyAll(root);
  for (const auto& p : problems) ADD_FAILURE() << p;
  EXPECT_TRUE(problems.empty());
  // the exact case the game writes, misspelling included
  EXPECT_TRUE(fs::exists(root + "/Data/Level4/Transparancy.dat"));
  EXPECT_TRUE(fs::exists(root + "/Data/Sounds/Tobble/TakeDamage4.wav"));
  EXPECT_TRUE(fs::exists(root + "/Data/Screens/Completed.dat"));
  EXPECT_FALSE(fs::exists(root + "/Data/Controls.dat")) << "the game writes this file itself";
  EXPECT_FALSE(fs::exists(root + "/Data/HiScores.dat"));
  // the designer's sheets beside Data, two per level and nothing else
  EXPECT_EQ(readTree(root + "/" + kDesignerFolder).size(), size_t(2 * kLevelCount));
  Bytes bmp;
  ASSERT_TRUE(readFile(root + "/LevelTiles/Level1.bmp", bmp));
  Image sheet = freeImageDecode(bmp);
  EXPECT_EQ((sheet.w / 16) * (sheet.h / 16), kLevelTiles.frames) << "one editor tile per game tile";
  ASSERT_TRUE(readFile(root + "/LevelTiles/Level8-back.bmp", bmp));
  sheet = freeImageDecode(bmp);
  EXPECT_EQ((sheet.w / 64) * (sheet.h / 64), kLevelBackTiles.frames);
}

// Each fault must be reported under its own name.  Faults in different
// levels and files are made together and found by one pass of `verify`;
// those that share a level or a file wait for a later pass (a level whose
// map is broken is not looked into further).
TEST_F(datagen_tree, VerifyCatchesBrokenFiles) {
  fs::path copy = scratch("broken");
  fs::copy(root + "/Data", copy / "Data", fs::copy_options::recursive);
  fs::copy(root + "/" + kDesignerFolder, copy / kDesignerFolder, fs::copy_options::recursive);
  {
    auto problems = verifyAll(copy.string());
    ASSERT_TRUE(problems.empty()) << "the unbroken copy: " << problems.front();
  }
  struct Fault {
    std::string file;
    std::string reported;  // in the report of this fault, and of no other fault
    std::function<void(Bytes&)> change;  // a file changed to nothing is removed
  };
  // A change made to a file's decoded contents, written back encoded.
  auto inMap = [](std::function<void(MapBuffer&)> edit) {
    return [edit](Bytes& b) {
      MapBuffer m;
      std::string why;
      decodeMap(b, m, why);
      edit(m);
      b = encodeMap(m);
    };
  };
  auto inEntities = [](std::function<void(std::vector<EntityRecord>&)> edit) {
    return [edit](Bytes& b) {
      std::vector<EntityRecord> r;
      std::string why;
      decodeEntities(b, r, why);
      edit(r);
      b = encodeEntities(r);
    };
  };
  auto inPicture = [](std::function<void(Image&)> edit) {
    return [edit](Bytes& b) {
      Image img = freeImageDecode(b);
      edit(img);
      b = encodePng(img);
    };
  };
  const Fault faults[] = {
      // wrong magic, a short map, a missing entity file
      {"Data/Level2/Level.map", "Level2: Level.map: ", [](Bytes& b) { b[3] = 'X'; }},
      {"Data/Level2/Level.map", "Level2: Level.map: ", [](Bytes& b) { b.resize(b.size() - 4); }},
      {"Data/Level5/Entity.dat", "Level5: Entity.dat: missing", [](Bytes& b) { b.clear(); }},
      // a second hero start, an item code cell set in column 1 for a key
      {"Data/Level1/Level.map", "Level1: needs exactly one hero start",
       inMap([](MapBuffer& m) { m.at(m.width / 2, 5, kLayerItems) = kItemHeroStart; })},
      {"Data/Level1/Level.map", "Level1: key candidate in column or row 1",
       inMap([](MapBuffer& m) { m.at(1, 20, kLayerItems) = kItemKey2; })},
      // a collision tile the collision file does not hold
      {"Data/Level6/Level.map", "Level6: collision tile 9 is not in Collision.dat",
       inMap([](MapBuffer& m) { m.at(10, 10, kLayerCollision) = 9; })},
      // an enemy type the level set does not define, a waypoint off the map
      {"Data/Level8/Entity.dat", "Level8: enemy type 1 not placeable here",
       inEntities([](std::vector<EntityRecord>& r) {
         r[0].type = 1;  // the bullet: a projectile, never placed
       })},
      {"Data/Level7/Entity.dat", "Level7: waypoint outside the map",
       inEntities([](std::vector<EntityRecord>& r) { r[0].slots[5] = {1, 10000, 3}; })},
      // a sprite pixel that the display would turn into the mask colour
      {"Data/Sprites/CoinGold.png", "CoinGold.png: a drawn pixel turns into the mask colour",
       inPicture([](Image& img) { img.px[17] = 0x04FE02; })},
      // a sheet with too few frames
      {"Data/Sprites/Bat.png", "Bat.png: Not enough frames in bitmap",
       inPicture([](Image& img) {
         img.w = 128;
         std::vector<uint32_t> px;
         for (int y = 0; y < img.h; ++y)
           for (int x = 0; x < 128; ++x) px.push_back(img.px[size_t(y) * 256 + x]);
         img.px = px;
       })},
      {"Data/Sounds/Tobble/PlayerSkid.wav", "PlayerSkid.wav: not 16-bit mono PCM",
       [](Bytes& b) { b[24] = 0x11; }},  // wrong rate
      {"Data/Sounds/Music/Level3.ogg", "Level3.ogg: ", [](Bytes& b) { b.resize(b.size() / 2); }},  // too short
      // the designer's BMP sheets: one pixel off, a missing back sheet, and a
      // transparency file with fewer entries than the sheet has tiles
      {"LevelTiles/Level4.bmp", "Level4.bmp: pixel ", [](Bytes& b) { b[54 + 3 * 700] ^= 0x10; }},
      {"LevelTiles/Level2-back.bmp", "Level2-back.bmp: missing", [](Bytes& b) { b.clear(); }},
      {"Data/Level3/Transparancy.dat", "Level3: Transparancy.dat",
       [](Bytes& b) {
         b.resize(b.size() - 4);
         b[8] = uint8_t(b[8] - 1);
       }},
  };
  // What a fault may touch besides its file: its level's files, when it is
  // in one.
  auto unit = [](const std::string& file) {
    std::smatch m;
    static const std::regex level("^(?:Data/Level|LevelTiles/Level)(\\d+)\\b.*");
    return std::regex_match(file, m, level) ? "level " + m[1].str() : file;
  };
  std::vector<std::vector<const Fault*>> passes;
  for (const Fault& f : faults) {
    auto pass = std::find_if(passes.begin(), passes.end(), [&](const std::vector<const Fault*>& p) {
      return std::none_of(p.begin(), p.end(), [&](const Fault* o) { return unit(o->file) == unit(f.file); });
    });
    if (pass == passes.end()) {
      passes.emplace_back(1, &f);
    } else {
      pass->push_back(&f);
    }
  }
  for (const auto& pass : passes) {
    std::vector<Bytes> originals;
    for (const Fault* f : pass) {
      const std::string p = (copy / f->file).string();
      Bytes b;
      ASSERT_TRUE(readFile(p, b)) << f->file;
      originals.push_back(b);
      f->change(b);
      if (b.empty()) fs::remove(p);
      else writeFile(p, b);
    }
    const auto problems = verifyAll(copy.string());
    std::string all;
    for (const auto& q : problems) all += "\n  " + q;
    for (const Fault* f : pass)
      EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                              [&](const std::string& q) { return q.find(f->reported) != std::string::npos; }))
          << "verify missed a fault in " << f->file << "; it reported:" << all;
    for (size_t i = 0; i < pass.size(); ++i) writeFile((copy / pass[i]->file).string(), originals[i]);
  }
  EXPECT_GT(passes.size(), 1u);
  EXPECT_LT(passes.size(), std::size(faults));
}

// Pictures smaller than their frames are reported, never walked past (nor
// divided by a zero frame count).  The pictures are of different kinds and
// places: all are cut at once, and one pass of `verify` reports each.
TEST_F(datagen_tree, VerifyReportsPicturesSmallerThanTheirFrames) {
  fs::path copy = scratch("small");
  fs::copy(root + "/Data", copy / "Data", fs::copy_options::recursive);
  fs::copy(root + "/" + kDesignerFolder, copy / kDesignerFolder, fs::copy_options::recursive);
  struct Case {
    const char* file;
    int w, h;
    const char* problem;
  } cases[] = {
      {"Sprites/Bat.png", 20, 64, "Data\\Sprites\\Bat.png: Not enough frames in bitmap (0 < 8)"},
      {"Menu/BigFont.png", 100, 100, "Data\\Menu\\BigFont.png: smaller than 16 x 8 glyph cells"},
      {"Level3/Level.png", 8, 8, "Not enough frames in bitmap (0 < 2000)"},
  };
  for (const Case& k : cases) {
    std::string p = (copy / "Data" / k.file).string();
    Bytes orig;
    ASSERT_TRUE(readFile(p, orig)) << k.file;
    Image full = freeImageDecode(orig), cut;
    ASSERT_GE(full.w, k.w);
    ASSERT_GE(full.h, k.h);
    cut.w = k.w;
    cut.h = k.h;
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x) cut.px.push_back(full.at(x, y));
    writeFile(p, encodePng(cut));
  }
  auto problems = verifyAll(copy.string());
  for (const Case& k : cases) {
    bool reported = false;
    for (const auto& q : problems) reported = reported || q.find(k.problem) != std::string::npos;
    EXPECT_TRUE(reported) << k.file << " cut to " << k.w << " x " << k.h;
  }
}

TEST_F(datagen_tree, OutputIsByteIdenticalAcrossRuns) {
  std::string again = scratch("again").string();
  generateAll(again, 3);  // a different thread count must not matter
  for (const std::string folder : {"Data", kDesignerFolder}) {
    auto a = readTree(root + "/" + folder), b = readTree(again + "/" + folder);
    ASSERT_EQ(a.size(), b.size()) << folder;
    for (const auto& [name, bytes] : a) {
      auto it = b.find(name);
      ASSERT_NE(it, b.end()) << name;
      EXPECT_TRUE(bytes == it->second) << name << " differs between runs";
    }
  }
}

// Kept with the build's artifacts: the sprite sheets, each level whole, and
// the eight levels together.
TEST_F(datagen_tree, ContactSheetForAPersonToLookAt) {
  const fs::path dir = fs::path(DATAGEN_BUILD_DIR) / "artifacts" / "datagen";
  fs::create_directories(dir);
  writeContactSheet(root, (dir / "contact.png").string());
  Bytes b;
  ASSERT_TRUE(readFile((dir / "contact.png").string(), b));
  Image img = freeImageDecode(b);
  EXPECT_EQ(img.w, 1040);
  EXPECT_GT(img.h, 1000);
  int allHeight = 0;
  for (int n = 1; n <= kLevelCount; ++n) {
    // The level's map as the tree holds it.
    MapBuffer map;
    std::string why;
    ASSERT_TRUE(readFile(root + "/Data/Level" + std::to_string(n) + "/" + kLevelMapFile, b)) << n;
    ASSERT_TRUE(decodeMap(b, map, why)) << why;
    ASSERT_TRUE(readFile((dir / ("contact-level" + std::to_string(n) + ".png")).string(), b)) << n;
    const auto [w, h] = freeImageSize(b);
    EXPECT_EQ(w, map.width * 16) << "level " << n << " is shown whole";
    EXPECT_EQ(h, map.height * 16) << "level " << n;
    allHeight += map.height * 4 + 8;
  }
  ASSERT_TRUE(readFile((dir / "contact-levels.png").string(), b));
  EXPECT_EQ(freeImageSize(b).second, allHeight);
}

namespace {

// The game's behaviour of an enemy record's type in its level set (-1 for
// a type the set lacks).
int behaviourOf(int set, const EntityRecord& e) {
  const LevelSet& ls = kLevelSets[set];
  for (int i = 0; i < ls.typeCount; ++i)
    if (ls.types[i].type == e.type) return ls.types[i].kind;
  return -1;
}

// Which way a shooter fires along its floor: +1 right, -1 left, 0 for an
// enemy that is no such shooter.
int firingWay(int kind) {
  return kind == behaviour::cannonleft || kind == behaviour::plantleft     ? 1
         : kind == behaviour::cannonright || kind == behaviour::plantright ? -1
                                                                          : 0;
}

// The first of an enemy's waypoints (its start is waypoint 0) at which the
// hero wakes it, as the game reads them; 0 for one that does not wait for
// him.
int firstTriggerWaypoint(int kind) {
  switch (kind) {
    case behaviour::stonedrop:  // the rock shakes as he passes each
    case behaviour::driller:    // it comes up to shoot
      return 1;
    case behaviour::upspike:  // after its base and its top
    case behaviour::stomper:  // after its roof and its foot
    case behaviour::dragonright:  // after its den and its height
      return 2;
    default:
      return 0;
  }
}

std::string cellText(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// Shooters on one floor row that fire at each other from
// kFacingShooterGap columns or nearer, one text per pair.
std::string facingShooters(const std::vector<EntityRecord>& enemies, int set) {
  std::string s;
  for (const EntityRecord& a : enemies)
    for (const EntityRecord& b : enemies)
      if (firingWay(behaviourOf(set, a)) == 1 && firingWay(behaviourOf(set, b)) == -1 && a.row == b.row &&
          b.column >= a.column && b.column - a.column <= kFacingShooterGap)
        s += " " + cellText(a.column, a.row) + " fires at " + cellText(b.column, b.row) + ";";
  return s;
}

// The first run of kEnemyReachColumns columns where more than
// kMaxEnemiesInReach enemies start.
std::string crowd(const std::vector<EntityRecord>& enemies, int width) {
  for (int x = 0; x < width; ++x) {
    int in = 0;
    for (const EntityRecord& e : enemies) in += e.column >= x && e.column < x + kEnemyReachColumns;
    if (in > kMaxEnemiesInReach)
      return std::to_string(in) + " in columns " + std::to_string(x) + "-" + std::to_string(x + kEnemyReachColumns - 1);
  }
  return "";
}

// Trigger cells the hero cannot stand in: rock or deadly ground, or a cell
// with nothing to stand on under it.
std::string triggersOutOfReach(const MapBuffer& m, const std::vector<EntityRecord>& enemies, int set) {
  auto coll = [&](int x, int y) {
    return x < 0 || y < 0 || x >= m.width || y >= m.height ? int(kCollSolid) : m.at(x, y, kLayerCollision);
  };
  std::string s;
  for (const EntityRecord& e : enemies) {
    const int first = firstTriggerWaypoint(behaviourOf(set, e));
    int waypoint = 0;
    for (const Waypoint& w : e.slots) {
      if (!w.flag || ++waypoint < first || first == 0) continue;
      const int under = coll(w.column, w.row + 1);
      if (coll(w.column, w.row) != kCollEmpty || (under != kCollSolid && under != kCollOneWay))
        s += " enemy at " + cellText(e.column, e.row) + ": " + cellText(w.column, w.row) + ";";
    }
  }
  return s;
}

// Enemies that fly a round through rock and all (a plane's loop) where
// the hero stands: their round, a column either side, and the five rows
// under it (his height and his feet) hold rock or a ledge.
std::string roundsOverLedges(const MapBuffer& m, const std::vector<EntityRecord>& enemies, int set) {
  auto coll = [&](int x, int y) {
    return x < 0 || y < 0 || x >= m.width || y >= m.height ? int(kCollSolid) : m.at(x, y, kLayerCollision);
  };
  std::string s;
  for (const EntityRecord& e : enemies) {
    if (behaviourOf(set, e) != behaviour::plane) continue;
    int x0 = e.column, x1 = e.column, y0 = e.row, y1 = e.row;
    for (const Waypoint& w : e.slots)
      if (w.flag) x0 = std::min(x0, w.column), x1 = std::max(x1, w.column), y0 = std::min(y0, w.row), y1 = std::max(y1, w.row);
    bool open = true;
    for (int x = x0 - 1; x <= x1 + 1 && open; ++x)
      for (int y = y0; y <= y1 + 5 && open; ++y) open = coll(x, y) == kCollEmpty;
    if (!open) s += " enemy at " + cellText(e.column, e.row) + ";";
  }
  return s;
}

}  // namespace

// The enemy rules on hand-made records over a floor: shooters facing
// each other near and far, back to back and on two rows; a crowd; a
// stomper with one trigger in a bump of rock and one over a hole; a plane
// looping high over the floor and one low enough to hit the hero on it.
TEST(datagen_levels, EnemyRulesOfAHandMadeMap) {
  MapBuffer m;
  m.width = 80, m.height = 20, m.layers = 4;
  m.cells.assign(size_t(m.width) * m.height * 4, kCollEmpty);
  for (int x = 0; x < m.width; ++x) m.at(x, 15, kLayerCollision) = kCollSolid;
  m.at(30, 14, kLayerCollision) = kCollSolid;  // a bump
  m.at(40, 15, kLayerCollision) = kCollEmpty;  // a hole
  const int set = 1;  // cannons 7 (left end) and 9 (right end), plants 11 and 13
  auto shooter = [](int type, int x, int y) {
    EntityRecord e;
    e.type = type, e.column = x, e.row = y;
    return e;
  };
  struct Case {
    const char* what;
    std::vector<EntityRecord> enemies;
    bool facing;
  };
  const Case cases[] = {
      {"cannons four apart", {shooter(7, 10, 14), shooter(9, 14, 14)}, true},
      {"a plant and a cannon eight apart", {shooter(11, 10, 14), shooter(9, 18, 14)}, true},
      {"cannons nine apart", {shooter(7, 10, 14), shooter(9, 19, 14)}, false},
      {"back to back", {shooter(9, 10, 14), shooter(7, 14, 14)}, false},
      {"on two rows", {shooter(7, 10, 14), shooter(13, 14, 10)}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(facingShooters(c.enemies, set) != "", c.facing) << c.what;

  std::vector<EntityRecord> row;
  for (int x : {10, 14, 18, 22, 26}) row.push_back(shooter(0, x, 14));
  EXPECT_EQ(crowd(row, m.width), "");
  row.push_back(shooter(0, 29, 14));
  EXPECT_EQ(crowd(row, m.width), "6 in columns 10-29");

  // (the stomper is a type of the last set, 3)
  EntityRecord stomper = shooter(2, 36, 5);
  stomper.slots[0] = {1, 36, 14};  // its foot, not a trigger
  stomper.slots[1] = {1, 30, 14};  // in the bump
  stomper.slots[2] = {1, 31, 14};
  stomper.slots[3] = {1, 40, 14};  // over the hole
  EXPECT_EQ(triggersOutOfReach(m, {stomper}, 3), " enemy at 36,5: 30,14; enemy at 36,5: 40,14;");
  stomper.slots[1].column = 32, stomper.slots[3].column = 41;
  EXPECT_EQ(triggersOutOfReach(m, {stomper}, 3), "");

  // a plane (type 7 of the last set) looping rows 2-5 over columns 50-70,
  // ten rows over the floor; then rows 7-10, where the hero standing on the
  // floor has his head in its way
  EntityRecord plane = shooter(7, 60, 2);
  plane.slots[0] = {1, 50, 2}, plane.slots[1] = {1, 70, 2}, plane.slots[2] = {1, 70, 5}, plane.slots[3] = {1, 50, 5};
  EXPECT_EQ(roundsOverLedges(m, {plane}, 3), "");
  plane.row = 7;
  for (Waypoint& w : plane.slots) w.row += 5;
  EXPECT_EQ(roundsOverLedges(m, {plane}, 3), " enemy at 60,7;");
}

// How the written levels read to the eye, from their files alone (the map
// and the enemy records, not the generator's plan): a table of what a level
// designer would refuse, checked over all eight.
TEST_F(datagen_tree, WrittenLevelsReadAsDesigned) {
  struct Written {
    int n;
    MapBuffer map;
    std::vector<EntityRecord> enemies;
    DesignFigures d;
  };
  std::vector<Written> levels;
  for (int n = 1; n <= kLevelCount; ++n) {
    Written w{n, {}, {}, {}};
    const std::string dir = root + "/Data/Level" + std::to_string(n) + "/";
    Bytes b;
    std::string why;
    ASSERT_TRUE(readFile(dir + kLevelMapFile, b)) << n;
    ASSERT_TRUE(decodeMap(b, w.map, why)) << why;
    ASSERT_TRUE(readFile(dir + kLevelEntity, b)) << n;
    ASSERT_TRUE(decodeEntities(b, w.enemies, why)) << why;
    w.d = measureDesign(w.map, w.enemies, kLevelSetOfLevel[n]);
    levels.push_back(std::move(w));
  }
  auto list = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += "\n  " + x;
    return s;
  };
  struct Rule {
    const char* what;
    std::function<std::string(const Written&)> fault;  // empty when the level keeps the rule
  };
  const Rule rules[] = {
      {"pictures drawn over each other", [&](const Written& w) { return list(w.d.overlaps); }},
      {"enemies hanging from the sky", [&](const Written& w) { return list(w.d.unhung); }},
      {"rock hanging from the top of the map",
       [](const Written& w) {
         return w.d.hangingMasses ? std::to_string(w.d.hangingMasses) + " masses, " + std::to_string(w.d.hangingCells) + " cells"
                                  : std::string();
       }},
      {"a box floating in the sky", [&](const Written& w) { return list(w.d.floating); }},
      {"two bonus rooms alike",
       [](const Written& w) {
         const std::set<std::string> distinct(w.d.roomLayouts.begin(), w.d.roomLayouts.end());
         return distinct.size() < w.d.roomLayouts.size() ? std::to_string(w.d.roomLayouts.size()) + " rooms, " +
                                                               std::to_string(distinct.size()) + " layouts"
                                                         : std::string();
       }},
      {"climbing only one way",
       [](const Written& w) {
         return int(w.d.climbs.size()) < kMinClimbKindsPerLevel ? std::to_string(w.d.climbs.size()) + " kinds"
                                                                 : std::string();
       }},
      {"shooters firing into each other's muzzles",
       [](const Written& w) { return facingShooters(w.enemies, kLevelSetOfLevel[w.n]); }},
      {"a crowd of enemies", [](const Written& w) { return crowd(w.enemies, w.map.width); }},
      {"an enemy waiting where the hero cannot stand",
       [](const Written& w) { return triggersOutOfReach(w.map, w.enemies, kLevelSetOfLevel[w.n]); }},
      {"a plane looping through the ledges the hero stands on",
       [](const Written& w) { return roundsOverLedges(w.map, w.enemies, kLevelSetOfLevel[w.n]); }},
      {"an opening like another level's",
       [&](const Written& w) {
         std::string s;
         for (const Written& o : levels)
           if (o.n != w.n && openingDifference(w.map, o.map) < kMinOpeningDifference)
             s += " level " + std::to_string(o.n) + ": " + std::to_string(int(100 * openingDifference(w.map, o.map))) + "%";
         return s;
       }},
  };
  for (const Rule& r : rules)
    for (const Written& w : levels) {
      const std::string fault = r.fault(w);
      EXPECT_EQ(fault, "") << "level " << w.n << ": " << r.what;
    }
  // across the game
  std::set<std::string> layouts, climbs;
  for (const Written& w : levels) {
    EXPECT_FALSE(w.d.roomLayouts.empty()) << "level " << w.n << " has no bonus room";
    layouts.insert(w.d.roomLayouts.begin(), w.d.roomLayouts.end());
    climbs.insert(w.d.climbs.begin(), w.d.climbs.end());
  }
  EXPECT_GE(int(layouts.size()), kMinRoomLayouts);
  EXPECT_GE(int(climbs.size()), kMinClimbKinds);
}

// The measures themselves on a small hand-made map: a slab hanging from the
// top and a cliff joined to it, a box in the sky and a platform, a key under a cannon, a spider under open
// sky and one under the cliff's overhang, and the three kinds of way up.
TEST(datagen_levels, DesignFiguresOfAHandMadeMap) {
  MapBuffer m;
  m.width = 60, m.height = 30, m.layers = 4;
  m.cells.assign(size_t(m.width) * m.height * 4, -1);
  auto put = [&](int x0, int x1, int y0, int y1, int c) {
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y) m.at(x, y, kLayerCollision) = c;
  };
  put(0, 59, 0, 29, kCollEmpty);
  put(0, 59, 0, 0, kCollSolid), put(0, 59, 29, 29, kCollSolid), put(0, 0, 0, 29, kCollSolid), put(59, 59, 0, 29, kCollSolid);
  put(1, 58, 26, 28, kCollSolid);  // the ground
  put(5, 9, 1, 6, kCollSolid);     // hangs from the top edge alone
  put(50, 52, 1, 25, kCollSolid);  // a cliff from the top down to the ground
  put(44, 49, 16, 16, kCollSolid); // with an overhang
  put(30, 33, 5, 8, kCollSolid);   // a box joined to nothing
  put(36, 40, 10, 11, kCollSolid); // a platform two rows thick: furniture
  // stairs: blocks three rows up, side by side
  put(12, 13, 23, 25, kCollSolid), put(14, 15, 20, 25, kCollSolid), put(16, 17, 17, 25, kCollSolid);
  // planks straight over each other, and a zigzag of them
  for (int y : {23, 20, 17, 14}) put(22, 24, y, y, kCollOneWay);
  for (int y : {23, 20, 17, 14}) put(y % 2 ? 30 : 33, y % 2 ? 32 : 35, y, y, kCollOneWay);
  m.at(40, 24, kLayerItems) = kItemKey1;  // a key, and a cannon on it
  m.at(40, 22, kLayerItems) = kItemSilverCoin;  // clear of the key's 32 x 32 picture
  m.at(41, 25, kLayerItems) = kItemSilverCoin;  // on it
  const int set = 1;
  EntityRecord cannon, skySpider, caveSpider;
  cannon.column = 41, cannon.row = 25, cannon.type = 7;
  skySpider.column = 20, skySpider.row = 10, skySpider.type = 6, skySpider.slots[0] = {1, 20, 20};
  caveSpider.column = 46, caveSpider.row = 17, caveSpider.type = 6, caveSpider.slots[0] = {1, 46, 22};
  // (the spider is a type of the tomb set, 2)
  const DesignFigures d = measureDesign(m, {cannon}, set);
  EXPECT_EQ(d.hangingMasses, 1);
  EXPECT_EQ(d.hangingCells, 5 * 6);
  EXPECT_EQ(d.floating, (std::vector<std::string>{"4x4 at 30,5"}));
  ASSERT_EQ(d.overlaps.size(), 2u);  // the cannon over the key, the coin over the key
  EXPECT_NE(d.overlaps[0].find("item 5"), std::string::npos);
  const DesignFigures tomb = measureDesign(m, {skySpider, caveSpider}, 2);
  ASSERT_EQ(tomb.unhung.size(), 1u);
  EXPECT_NE(tomb.unhung[0].find("at 20,10"), std::string::npos);
  EXPECT_EQ(tomb.climbs, (std::set<std::string>{"ladder", "planks", "stairs"}));
}

// --------------------------------------------------------------- levels ---

namespace {

// Something of size w x h at (x, y) can be touched from one of the standing
// cells the hero reaches.
bool touches(const std::set<std::pair<int, int>>& reach, int x, int y, int w, int h) {
  for (int i = x - 1; i <= x + w; ++i)
    for (int j = y; j <= y + h + 1; ++j)
      if (reach.count({i, j})) return true;
  return false;
}

}  // namespace

TEST(datagen_levels, KeysPiecesPostsAndExitAreReachableWithoutDoors) {
  int piecesInRooms = 0;
  for (int n = 1; n <= kLevelCount; ++n) {
    Level lv = buildLevel(n);
    const MapBuffer& m = lv.map;
    int sx = -1, sy = -1;
    for (int x = 0; x < m.width; ++x)
      for (int y = 0; y < m.height; ++y)
        if (m.at(x, y, kLayerItems) == kItemHeroStart) sx = x - 1, sy = y - 1;
    ASSERT_GE(sx, 0);
    const auto reach = standingReach(m, sx, sy);
    for (int x = 0; x < m.width; ++x)
      for (int y = 0; y < m.height; ++y) {
        int it = m.at(x, y, kLayerItems);
        if (it >= kItemKey1 && it <= kItemKey4) {
          EXPECT_TRUE(touches(reach, x, y, 2, 2)) << "level " << n << ": key at " << x << "," << y;
        } else if (it == kItemMapPiece) {
          // a piece in a bonus room is behind its door, whose key is reached
          const bool inRoom = m.at(x, y, kLayerBack) == tile::kBackWall;
          piecesInRooms += inRoom ? 1 : 0;
          EXPECT_TRUE(inRoom || touches(reach, x, y, 2, 2)) << "level " << n << ": piece at " << x << "," << y;
        } else if (it == kItemRespawnPost) {
          EXPECT_TRUE(touches(reach, x, y, 1, 1)) << "level " << n << ": post at " << x << "," << y;
        } else if (it == kItemExit) {
          EXPECT_TRUE(reach.count({x + 1, y + 3})) << "level " << n << ": exit unreachable";
        }
      }
  }
  EXPECT_GT(piecesInRooms, 0) << "no map piece waits behind a door";
}

namespace {

// Standing cells reached from (sx, sy) with jumps that keep to open cells
// (stricter than the generator's own search, which lets a jump cut through
// a thin wall): straight up in the start column, across in the top row,
// then down; a rise of at most 3 cells and 5 columns across, as there.
std::set<std::pair<int, int>> walledReach(const MapBuffer& m, int sx, int sy) {
  auto coll = [&](int x, int y) {
    return x < 0 || y < 0 || x >= m.width || y >= m.height ? int(kCollSolid) : m.at(x, y, kLayerCollision);
  };
  auto open = [&](int x, int y) { return coll(x, y) == kCollEmpty || coll(x, y) == kCollOneWay; };
  auto landing = [&](int x, int y) {
    for (; y < m.height; ++y) {
      if (!open(x, y)) return -1;
      if (coll(x, y + 1) == kCollSolid || coll(x, y + 1) == kCollOneWay) return y;
    }
    return -1;
  };
  std::set<std::pair<int, int>> seen;
  std::vector<std::pair<int, int>> queue;
  const int ly = landing(sx, sy);
  if (ly < 0) return seen;
  seen.insert({sx, ly});
  queue.push_back({sx, ly});
  for (size_t i = 0; i < queue.size(); ++i) {
    const auto [x, y] = queue[i];
    for (int dx = -5; dx <= 5; ++dx)
      for (int rise = 0; rise <= 3; ++rise) {
        // the head's room: the rise and a row over it, two rows to run
        bool ok = true;
        for (int j = 1; j <= std::max(rise + 1, 2) && ok; ++j) ok = coll(x, y - j) != kCollSolid;
        const int step = dx < 0 ? -1 : 1;
        for (int c = x; c != x + dx && ok; c += step)
          ok = open(c + step, y - rise) && coll(c + step, y - rise - 1) != kCollSolid;
        const int to = ok ? landing(x + dx, y - rise) : -1;
        if (to >= 0 && seen.insert({x + dx, to}).second) queue.push_back({x + dx, to});
      }
  }
  return seen;
}

}  // namespace

// Nowhere the hero can get to shuts him out of the rest of the level: from
// every standing cell reached from the start, the start and the exit are
// reached again.  (A hill's far face nine rows high, dropped off with a key
// still behind, stranded him for good.)
TEST(datagen_levels, EveryPlaceTheHeroReachesLetsHimBackAndOn) {
  for (int n = 1; n <= kLevelCount; ++n) {
    const Level lv = buildLevel(n);
    const MapBuffer& m = lv.map;
    int sx = -1, sy = -1, ex = -1, ey = -1;
    for (int x = 0; x < m.width; ++x)
      for (int y = 0; y < m.height; ++y) {
        if (m.at(x, y, kLayerItems) == kItemHeroStart) sx = x - 1, sy = y - 1;
        if (m.at(x, y, kLayerItems) == kItemExit) ex = x + 1, ey = y + 3;
      }
    ASSERT_GE(sx, 0);
    const auto reach = walledReach(m, sx, sy);
    ASSERT_FALSE(reach.empty());
    const std::pair<int, int> start = *std::min_element(reach.begin(), reach.end(), [&](auto a, auto b) {
      return std::abs(a.first - sx) + std::abs(a.second - sy) < std::abs(b.first - sx) + std::abs(b.second - sy);
    });
    EXPECT_TRUE(reach.count({ex, ey})) << "level " << n << ": exit not reached";
    int shutOut = 0;
    for (const auto& [x, y] : reach) {
      const auto on = walledReach(m, x, y);
      if (on.count(start) && on.count({ex, ey})) continue;
      if (++shutOut <= 3) ADD_FAILURE() << "level " << n << ": from " << x << "," << y << " no way back or on";
    }
    EXPECT_EQ(shutOut, 0) << "level " << n;
  }
}

// No two enemies share a cell.  (How many half a screen's width holds is a
// rule of the written levels' table: crowded onto the few stretches near
// the start, shots and dives from all sides wore the hero down there.)
TEST(datagen_levels, EnemiesKeepApartAlongTheLevel) {
  for (int n = 1; n <= kLevelCount; ++n) {
    const Level lv = buildLevel(n);
    std::set<std::pair<int, int>> cells;
    for (const EntityRecord& e : lv.entities)
      EXPECT_TRUE(cells.insert({e.column, e.row}).second)
          << "level " << n << ": two enemies at " << e.column << ", " << e.row;
  }
}

TEST(datagen_levels, LevelsGrowHarderAndFitTheirTime) {
  int prevEnemies = 0;
  for (int n = 1; n <= kLevelCount; ++n) {
    Level lv = buildLevel(n);
    EXPECT_GE(int(lv.entities.size()), prevEnemies) << "level " << n;
    prevEnemies = int(lv.entities.size());
    if (kLevelTimeMs[n] <= 300000) {
      EXPECT_LE(lv.map.width, 150) << "level " << n;
    }
    // every placed type belongs to the level set and is not a projectile
    const LevelSet& ls = kLevelSets[kLevelSetOfLevel[n]];
    std::set<int> kinds;
    for (const EntityRecord& e : lv.entities) {
      bool ok = false;
      for (int i = 0; i < ls.typeCount; ++i)
        if (ls.types[i].type == e.type && ls.types[i].placeable()) {
          ok = true;
          kinds.insert(ls.types[i].kind);
        }
      EXPECT_TRUE(ok) << "level " << n << " type " << e.type;
    }
    EXPECT_GE(kinds.size(), 4u) << "level " << n << " should show several kinds of enemy";
  }
}

// The placement table, type row by type row: each placeable type, tried on
// its own copy of every level before the level's enemies are placed, writes
// one record of its type inside the map, right under rock when it hangs; a
// type that is not placeable is never placed.  And in the levels as built,
// every placeable type row of a level set is placed in that set's levels:
// a kind whose art and behaviour exist is met by the player.
TEST(datagen_levels, EveryPlacementFindsAPlaceForItsTypes) {
  std::vector<build::Builder> levels;
  for (int n = 1; n <= kLevelCount; ++n)
    for (int attempt = 0; attempt < 64; ++attempt) {
      build::Builder b(n, attempt);
      try {
        b.terrain();
        b.survey();
        b.itemsAndDoors();
      } catch (const std::runtime_error&) {  // no room for something in this draw
        continue;
      }
      levels.push_back(std::move(b));
      break;
    }
  ASSERT_EQ(int(levels.size()), kLevelCount);
  for (const LevelSet& ls : kLevelSets)
    for (int t = 0; t < ls.typeCount; ++t) {
      const EnemyType& type = ls.types[t];
      SCOPED_TRACE("type " + std::to_string(type.type) + " placement " + std::to_string(type.placement));
      for (const build::Builder& level : levels) {
        build::Builder b = level;
        b.aim = (build::kFirstEnemyX + b.W - 12) / 2;
        if (!b.placeEnemy(type)) {
          EXPECT_TRUE(b.ents.empty()) << "level " << b.n;
          continue;
        }
        EXPECT_TRUE(type.placeable()) << "level " << b.n;
        ASSERT_EQ(b.ents.size(), 1u) << "level " << b.n;
        const EntityRecord& e = b.ents[0];
        EXPECT_EQ(e.type, type.type);
        ASSERT_TRUE(e.column > 0 && e.row > 0 && e.column < b.W - 1 && e.row < b.H - 1)
            << "level " << b.n << " at " << e.column << "," << e.row;
        if (type.needsCeiling()) {
          EXPECT_EQ(b.kind[b.idx(e.column, e.row - 1)], build::kSolid) << "level " << b.n;
        }
      }
    }
  // the levels as built, set by set
  std::vector<std::set<int>> placed(std::size(kLevelSets));
  for (int n = 1; n <= kLevelCount; ++n)
    for (const EntityRecord& e : buildLevel(n).entities) placed[size_t(kLevelSetOfLevel[n])].insert(e.type);
  for (size_t set = 0; set < std::size(kLevelSets); ++set)
    for (int t = 0; t < kLevelSets[set].typeCount; ++t) {
      const EnemyType& type = kLevelSets[set].types[t];
      EXPECT_EQ(placed[set].count(type.type) > 0, type.placeable() != 0)
          << "set " << set << ": " << enemyTypeName(int(set), type.type) << " (type " << type.type << ")";
    }
}

// The shape of every level against its targets: the figures come from the
// written map (what the hero can stand on, searched from the start) and the
// generator's main route.
TEST(datagen_levels, EveryLevelUsesItsHeightAndKeepsSomethingNewInView) {
  for (int n = 1; n <= kLevelCount; ++n) {
    const Level lv = buildLevel(n);
    const ShapeFigures f = measureShape(lv);
    SCOPED_TRACE(describeShape(n, f));
    EXPECT_GE(f.heights, kMinHeights);
    EXPECT_GE(f.tierShare(), kMinTierShare);
    EXPECT_LE(f.longestPlain, kMaxPlainRun);
    EXPECT_GE(f.routeSpan(), kMinRouteSpan);
    // no well, cave or stairs stamped out again
    EXPECT_EQ(repeatedFeatures(lv), std::vector<std::string>{});
    // the route is where the hero stands: open above solid or one-way ground
    ASSERT_EQ(int(lv.route.size()), lv.map.width);
    for (int x = 0; x < lv.map.width; ++x) {
      const int r = lv.route[size_t(x)];
      if (r < 0) continue;
      EXPECT_NE(lv.map.at(x, r, kLayerCollision), kCollSolid) << "column " << x;
      const int below = lv.map.at(x, r + 1, kLayerCollision);
      EXPECT_TRUE(below == kCollSolid || below == kCollOneWay) << "column " << x;
    }
  }
}

// The figures themselves on a small map: two heights, a ledge over part of
// the floor, and a stretch with nothing new; then wells alike and not.
TEST(datagen_levels, ShapeFiguresOfAHandMadeMap) {
  Level lv;
  MapBuffer& m = lv.map;
  m.width = 40, m.height = 12, m.layers = 4;
  m.cells.assign(size_t(m.width) * m.height * 4, -1);
  for (int x = 0; x < m.width; ++x)
    for (int y = 0; y < m.height; ++y) m.at(x, y, kLayerCollision) = kCollEmpty;
  lv.route.assign(size_t(m.width), -1);
  for (int x = 1; x < m.width - 1; ++x) {
    const int g = x < 20 ? 10 : 8;  // a step up of two rows at column 20
    for (int y = g; y < m.height; ++y) m.at(x, y, kLayerCollision) = kCollSolid;
    lv.route[size_t(x)] = g - 1;
  }
  for (int x = 4; x <= 7; ++x) m.at(x, 7, kLayerCollision) = kCollOneWay;  // a ledge
  m.at(2, 9, kLayerItems) = kItemHeroStart;
  m.at(30, 7, kLayerItems) = kItemSilverCoin;
  const ShapeFigures f = measureShape(lv);
  EXPECT_EQ(f.heights, 2);
  EXPECT_EQ(f.tierColumns, 4);
  EXPECT_EQ(f.columns, 38);
  // columns 8-19 hold nothing new; 20 is the step, 30 the coin
  EXPECT_EQ(f.longestPlain, 12);
  EXPECT_EQ(f.routeTop, 7);
  EXPECT_EQ(f.routeSpan(), 2);
  // two wells alike, a third a column wider, and stairs over the first
  // well's cells: only the second well is a copy
  for (int x : {10, 14, 24, 25})
    for (int y = 1; y < 9; ++y) m.at(x, y, kLayerCollision) = kCollSolid;
  lv.features = {{"well", 9, 11, 2, 9}, {"well", 13, 15, 2, 9}, {"well", 23, 26, 2, 9}, {"stairs", 9, 11, 2, 9}};
  EXPECT_EQ(repeatedFeatures(lv), (std::vector<std::string>{"well at 13,2 as at 9,2"}));
}

TEST(datagen_levels, FontWidthTablesHoldTheGamesTellingRows) {
  struct Row {
    const int* table;
    char c;
    int width;
  } rows[] = {{kBigCharWidths, ' ', 6},   {kBigCharWidths, 'A', 15},  {kBigCharWidths, 'W', 19},
              {kBigCharWidths, 'i', 6},   {kBigCharWidths, '0', 13},  {kBigCharWidths, '9', 13},
              {kSmallCharWidths, ' ', 3}, {kSmallCharWidths, 'A', 9}, {kSmallCharWidths, 'W', 13},
              {kSmallCharWidths, 'i', 5}, {kSmallCharWidths, '1', 6}, {kSmallCharWidths, '4', 8},
              {kSmallCharWidths, '7', 7}, {kSmallCharWidths, '0', 9}, {kSmallCharWidths, '8', 9}};
  for (const Row& r : rows) EXPECT_EQ(r.table[uint8_t(r.c)], r.width) << "'" << r.c << "'";
}
