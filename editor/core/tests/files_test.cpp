/*
 * Tests the map and transparency file formats, the replacing save and the file dialogs. File
 * contents are byte vectors, built by hand with put32 and header or by the save functions, and
 * checked against fixed bytes or read by gameReadsMap, which shares no code with the loader, so an
 * error made alike in saving and loading still shows. Disk tests work inside a TempDir, and dialog
 * tests take their file names and answers from FakeHost. The save tests also use POSIX processes,
 * locks and resource limits, so the order of their system calls matters.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

#include "tessaplot/files.h"
#include "test_util.h"

using namespace tessaplot;
using namespace tessaplot::testing;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first: 300 becomes 0x2c, 1, 0, 0.
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The bytes are joined as unsigned values, so a top byte of 0xff does not shift into a sign bit,
// and the final cast turns 0xffffffff into -1. The caller must make sure that four bytes exist at
// off.
int32_t get32(const Bytes& b, size_t off) {
  return static_cast<int32_t>(uint32_t{b[off]} | uint32_t{b[off + 1]} << 8 |
                              uint32_t{b[off + 2]} << 16 | uint32_t{b[off + 3]} << 24);
}

// Builds the 24 bytes before the cells: magic, version, colour, width, height and layers, four
// bytes each. The colour bytes 0, 3, 2, 1 stand for red 1, green 2 and blue 3. Nothing is checked,
// so a test can also make impossible headers with it.
Bytes header(const char* magic, uint32_t version, uint32_t w, uint32_t h, uint32_t l) {
  Bytes b(magic, magic + 4);
  put32(b, version);
  b.insert(b.end(), {0, 3, 2, 1});
  put32(b, w);
  put32(b, h);
  put32(b, l);
  return b;
}

// A fresh directory per test.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tessaplot-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  // Runs on a failed ASSERT as well, since that returns from the test function and unwinds its
  // locals.
  ~TempDir() { fs::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

// A file that cannot be opened reads as an empty vector, so comparing with the expected bytes also
// covers a missing file.
Bytes readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Writes straight over the target. The stream closes on return, so the bytes are in the file when
// the next call opens it.
void writeAll(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The game's own reading of a map file: magic byte by byte, two words
// skipped, width and height, the layer word skipped, then `layers` planes.
bool gameReadsMap(const Bytes& f, int layers, int& w, int& h, std::vector<int32_t>& cells) {
  if (f.size() < 24 || std::memcmp(f.data(), "T2BD", 4) != 0) return false;
  w = get32(f, 12);
  h = get32(f, 16);
  // Starting from size_t keeps the whole product out of int. The layer count comes from the
  // caller, as the reader ignores the one in the file.
  const size_t n = static_cast<size_t>(w) * h * layers;
  // Extra bytes after the last plane are accepted; too few are refused before any cell is read.
  if (f.size() < 24 + 4 * n) return false;
  cells.clear();
  for (size_t i = 0; i < n; ++i) cells.push_back(get32(f, 24 + 4 * i));
  return true;
}

// Keeps the tile buffer's width and the number of transparency records equal, as one record
// belongs to one tile. Records from an earlier call are reset to their defaults.
void setTiles(EditorCore& core, int count) {
  core.allocateCells(kTilesBuffer, count, 1, 1);
  core.tileTransparency.assign(static_cast<size_t>(count), TileTransparency{});
}

}  // namespace

TEST(tessaplot_core_BufferFile, GoldenBytesOfAThreeByTwoMap) {
  EditorCore core(smallSettings());
  makeMap(core, 3, 2, 1);
  MapBuffer& b = core.buffers[kMapBuffer];
  b.bgRed = 0x11;
  b.bgGreen = 0x22;
  b.bgBlue = 0x33;
  // The values show byte order and sign: 0x01020304 must come out as 4, 3, 2, 1, and -2 as 0xfe
  // followed by three 0xff.
  const int32_t values[6] = {1, -1, 2, 300, 0x01020304, -2};
  for (int i = 0; i < 6; ++i) core.setCell(kMapBuffer, i % 3, i / 3, 0, values[i]);
  // After magic and version come a zero byte, then blue, green and red, then width 3, height 2 and
  // one layer. The cells follow row by row.
  const Bytes want = {'T',  '2',  'B',  'D',  0,    0,    0,    0,    0,    0x33, 0x22, 0x11,
                      3,    0,    0,    0,    2,    0,    0,    0,    1,    0,    0,    0,
                      1,    0,    0,    0,    0xff, 0xff, 0xff, 0xff, 2,    0,    0,    0,
                      0x2c, 1,    0,    0,    4,    3,    2,    1,    0xfe, 0xff, 0xff, 0xff};
  EXPECT_EQ(saveBufferData(core, kMapBuffer), want);
}

TEST(tessaplot_core_BufferFile, BufferWithoutCellsWritesEmptyCells) {
  EditorCore core(smallSettings());
  MapBuffer& b = core.buffers[kScratchBuffer];
  // Sets the dimensions without allocating, so the buffer claims two cells and has none. The saver
  // must still write both as -1 for the file to match its header: 24 + 2 * 4 = 32 bytes.
  b.width = 2;
  b.height = 1;
  b.layers = 1;
  const Bytes f = saveBufferData(core, kScratchBuffer);
  ASSERT_EQ(f.size(), 32u);
  EXPECT_EQ(get32(f, 24), -1);
  EXPECT_EQ(get32(f, 28), -1);
}

TEST(tessaplot_core_BufferFile, GameReadsLevelAndBackMapsWrittenHere) {
  EditorCore core(smallSettings());
  makeMap(core, 5, 3, 4);
  // A filled cell's value encodes its position, for example 2013 for layer 2, row 1, column 3, so
  // swapped axes or layers cannot pass unnoticed. About a third of the cells are empty to mix -1
  // in.
  for (int l = 0; l < 4; ++l)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) core.setCell(kMapBuffer, x, y, l, (x + y) % 3 == 0 ? -1 : 1000 * l + 10 * y + x);
  const Bytes level = saveBufferData(core, kMapBuffer);
  int w = 0, h = 0;
  std::vector<int32_t> cells;
  ASSERT_TRUE(gameReadsMap(level, 4, w, h, cells));
  ASSERT_EQ(w, 5);
  ASSERT_EQ(h, 3);
  // A layer takes 5 * 3 = 15 cells, and layers follow one another in the file, so cell (3, 1) of
  // layer 2 is at 30 + 5 + 3 = 38.
  for (int l = 0; l < 4; ++l)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        ASSERT_EQ(cells[static_cast<size_t>(l * 15 + y * 5 + x)], core.getCell(kMapBuffer, x, y, l));
  EXPECT_EQ(level.size(), 24u + 4 * 60);  // no trailer

  core.allocateCells(kScratchBuffer, 2, 2, 1);
  core.setCell(kScratchBuffer, 1, 1, 0, 7);
  const Bytes back = saveBufferData(core, kScratchBuffer);
  ASSERT_TRUE(gameReadsMap(back, 1, w, h, cells));
  // Cell (1, 1) of a 2 x 2 map is index 1 * 2 + 1 = 3, the last of the four.
  EXPECT_EQ(cells, (std::vector<int32_t>{0, 0, 0, 7}));
}

TEST(tessaplot_core_BufferFile, LoadIntoUnusedBufferTakesEverythingButTheOrigin) {
  EditorCore src(smallSettings());
  makeMap(src, 3, 2, 2);
  src.buffers[kMapBuffer].bgRed = 200;
  src.buffers[kMapBuffer].bgBlue = 9;
  // Steps through all 12 cells in file order with values from -3 to 8, so negative cells make the
  // trip as well.
  for (int i = 0; i < 12; ++i) src.setCell(kMapBuffer, i % 3, (i / 3) % 2, i / 6, i - 3);
  Bytes f = saveBufferData(src, kMapBuffer);
  f.push_back(0xAA);  // trailing bytes are not part of the map

  EditorCore core(smallSettings());
  MapBuffer& b = core.buffers[kScratchBuffer];
  // These four are set so that a load can be seen to treat them differently: the origin has to
  // survive, while the view mode and the single layer go back to 0. The old layer 1 might not
  // exist in a loaded map.
  b.viewOriginX = 7;
  b.viewOriginY = -1;
  b.layerViewMode = 1;
  b.singleViewLayer = 1;
  ASSERT_EQ(loadBufferData(core, kScratchBuffer, f.data(), f.size()), kLoadOk);
  EXPECT_EQ(b.active, 1);
  EXPECT_EQ(b.cellCount, 12);
  EXPECT_EQ(b.bgRed, 200);
  EXPECT_EQ(b.bgGreen, 0);
  EXPECT_EQ(b.bgBlue, 9);
  EXPECT_EQ(b.layerViewMode, 0);
  EXPECT_EQ(b.singleViewLayer, 0);
  EXPECT_EQ(b.viewOriginX, 7);
  EXPECT_EQ(b.viewOriginY, -1);
  for (int l = 0; l < 2; ++l)
    EXPECT_EQ(layerCells(core, kScratchBuffer, l), layerCells(src, kMapBuffer, l));
  // Saving again must give the same file without the added byte.
  EXPECT_EQ(saveBufferData(core, kScratchBuffer), Bytes(f.begin(), f.end() - 1));
}

TEST(tessaplot_core_BufferFile, RefusedFilesLeaveTheBufferExactlyAsItWas) {
  // 24 header bytes and six cells make 48 bytes. The cases below are cut from this file or replace
  // its header, so each has one thing wrong with it.
  Bytes good = header("T2BD", 0, 3, 2, 1);
  for (int i = 0; i < 6; ++i) put32(good, 77);
  Bytes badVersion = good;
  badVersion[4] = 1;
  // The magic is judged first, so an empty or cut magic is a wrong type, while a right magic
  // followed by too little is damaged. Sizes must be multiplied in more than 32 bits: 65536 x
  // 65536 would wrap to 0, and 0x40000001 x 4 would wrap to 4, a size that looks harmless.
  struct Case {
    const char* what;
    Bytes file;
    int want;
  } cases[] = {
      {"empty", {}, kLoadWrongType},
      {"first byte", {'X', '2', 'B', 'D', 0, 0, 0, 0}, kLoadWrongType},
      {"last byte", {'T', '2', 'B', 'X', 0, 0, 0, 0}, kLoadWrongType},
      {"transparency file", header("T2TD", 0, 3, 2, 1), kLoadWrongType},
      {"magic cut short", {'T', '2'}, kLoadWrongType},
      {"version", badVersion, kLoadBadVersion},
      {"no version", {'T', '2', 'B', 'D', 0, 0}, kLoadDamaged},
      {"header cut short", Bytes(good.begin(), good.begin() + 20), kLoadDamaged},
      {"cells cut short", Bytes(good.begin(), good.end() - 1), kLoadDamaged},
      {"no cells", header("T2BD", 0, 3, 2, 1), kLoadDamaged},
      {"negative width", header("T2BD", 0, 0xffffffffu, 2, 1), kLoadDamaged},
      {"zero height", header("T2BD", 0, 3, 0, 1), kLoadDamaged},
      {"zero layers", header("T2BD", 0, 3, 2, 0), kLoadDamaged},
      {"101 layers", header("T2BD", 0, 1, 1, 101), kLoadDamaged},
      {"32-bit overflow", header("T2BD", 0, 65536, 65536, 1), kLoadDamaged},
      {"overflow to small", header("T2BD", 0, 0x40000001u, 4, 1), kLoadDamaged},
      {"huge", header("T2BD", 0, 0x7fffffffu, 0x7fffffffu, 100), kLoadDamaged},
      {"absurd but 32-bit", header("T2BD", 0, 100000, 100000, 1), kLoadDamaged},
  };
  // Each file is refused alike from memory and from the disk.
  TempDir dir;
  const std::string path = dir.file("refused.t2bd");
  for (const bool fromFile : {false, true}) {
    for (const Case& c : cases) {
      // Both rounds use the same case names, so a failure has to say which loader it came from.
      SCOPED_TRACE(fromFile ? "from a file" : "from memory");
      EditorCore core(smallSettings());
      makeMap(core, 2, 2, 1);
      // Puts one change in the history, so that the undo at the end of the case can show that the
      // ring still fits the cells.
      core.undoMark();
      core.writeCellUndoable(1, 1, 0, 5);
      MapBuffer& b = core.buffers[kMapBuffer];
      b.bgRed = 9;
      // A copy, not a reference, so it keeps the old state whatever the load does to b.
      const MapBuffer before = b;
      if (fromFile) {
        writeAll(path, c.file);
        EXPECT_EQ(loadBufferDataFile(core, kMapBuffer, path), c.want) << c.what;
      } else {
        // The loader gets the exact length, so a cut file has no further bytes to rely on.
        EXPECT_EQ(loadBufferData(core, kMapBuffer, c.file.data(), c.file.size()), c.want) << c.what;
      }
      EXPECT_EQ(b.width, before.width) << c.what;
      EXPECT_EQ(b.height, before.height) << c.what;
      EXPECT_EQ(b.layers, before.layers) << c.what;
      EXPECT_EQ(b.cellCount, before.cellCount) << c.what;
      EXPECT_EQ(b.cells, before.cells) << c.what;
      EXPECT_EQ(b.bgRed, before.bgRed) << c.what;
      EXPECT_EQ(b.undoPos, before.undoPos) << c.what;
      EXPECT_EQ(b.undoHead, before.undoHead) << c.what;
      core.undoStep();  // the history still applies to the same layout
      EXPECT_EQ(core.getCell(kMapBuffer, 1, 1, 0), 0) << c.what;
    }
  }
}

// A full-size level map of random cells, saved and loaded both in memory and
// through files (the cells go between the block and the file in bulk).
TEST(tessaplot_core_BufferFile, LargeRandomMapRoundTripsInMemoryAndThroughFiles) {
  constexpr int kSide = 1000, kLayers = 4;
  EditorCore src(smallSettings());
  makeMap(src, kSide, kSide, kLayers);
  MapBuffer& m = src.buffers[kMapBuffer];
  m.bgRed = 1;
  m.bgGreen = 2;
  m.bgBlue = 3;
  // The fixed seed gives the same map on each run. The generator covers the full 32-bit range, so
  // about half of the cells are negative.
  std::mt19937 rng(12345);
  for (int32_t& c : m.cells) c = static_cast<int32_t>(rng());
  const Bytes bytes = saveBufferData(src, kMapBuffer);
  // 24 + 4 * 4,000,000 = 16,000,024 bytes.
  ASSERT_EQ(bytes.size(), kBufferHeaderSize + 4u * kSide * kSide * kLayers);
  // header's fixed colour bytes match the red 1, green 2 and blue 3 set above.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 24), header("T2BD", 0, kSide, kSide, kLayers));
  // Samples the ends and the middle by value; the comparisons after loading cover the complete
  // block.
  for (const size_t i : {size_t{0}, size_t{1}, m.cells.size() / 2, m.cells.size() - 1})
    ASSERT_EQ(get32(bytes, 24 + 4 * i), m.cells[i]) << i;

  TempDir dir;
  const std::string path = dir.file("big.t2bd");
  ASSERT_TRUE(saveBufferDataFile(src, kMapBuffer, path));
  // The file saver and the memory saver have to agree byte for byte, as tests of one format use
  // both.
  EXPECT_EQ(readAll(path), bytes);

  EditorCore fromMemory(smallSettings()), fromFile(smallSettings());
  ASSERT_EQ(loadBufferData(fromMemory, kScratchBuffer, bytes.data(), bytes.size()), kLoadOk);
  ASSERT_EQ(loadBufferDataFile(fromFile, kScratchBuffer, path), kLoadOk);
  for (const EditorCore* core : {&fromMemory, &fromFile}) {
    const MapBuffer& b = core->buffers[kScratchBuffer];
    EXPECT_EQ(b.width, kSide);
    EXPECT_EQ(b.layers, kLayers);
    EXPECT_EQ(b.bgRed, 1);
    EXPECT_EQ(b.bgBlue, 3);
    EXPECT_TRUE(b.cells == m.cells);  // not EXPECT_EQ: a mismatch would print 4 million cells
  }
  // A file that cannot be opened has its own code, distinct from those for bad contents.
  EXPECT_EQ(loadBufferDataFile(fromFile, kScratchBuffer, dir.file("missing.t2bd")), kDialogOpenFailed);
}

TEST(tessaplot_core_BufferFile, SuccessfulLoadOfOtherDimensionsEmptiesTheHistory) {
  EditorCore core(smallSettings());
  makeMap(core, 2, 2, 1);
  core.undoMark();
  core.writeCellUndoable(1, 1, 0, 5);
  // 4 x 1 has as many cells as 2 x 2, so index 3 is valid in both layouts. A leftover entry would
  // put the old 0 over the 13 loaded there.
  Bytes f = header("T2BD", 0, 4, 1, 1);
  for (int i = 0; i < 4; ++i) put32(f, 10 + i);
  ASSERT_EQ(loadBufferData(core, kMapBuffer, f.data(), f.size()), kLoadOk);
  core.undoStep();  // would write index 3 = (3, 0) of the new layout
  EXPECT_EQ(core.getCell(kMapBuffer, 3, 0, 0), 13);
}

TEST(tessaplot_core_TransparencyFile, GoldenBytesAndTheGamesReading) {
  EditorCore core(smallSettings());
  setTiles(core, 3);
  // The fields are flag, red, green and blue, but the file stores flag, blue, green and red: this
  // record becomes 1, 0x30, 0x20, 0x10.
  core.tileTransparency[0] = {1, 0x10, 0x20, 0x30};
  core.tileTransparency[1] = {0, 0xff, 0x00, 0x80};
  core.tileTransparency[2] = {7, 1, 2, 3};
  const Bytes f = saveTransparencyData(core);
  const Bytes want = {'T', '2', 'T', 'D', 0, 0,    0, 0,    3, 0, 0, 0, 1, 0x30,
                      0x20, 0x10, 0, 0x80, 0, 0xff, 7, 3, 2, 1};
  EXPECT_EQ(f, want);
  // The game: N at offset 8, then byte 0 of each entry (0 keyed, else opaque).
  ASSERT_EQ(get32(f, 8), 3);
  // Flag 7 has to count as opaque like 1, so the game sees -1, 0, -1.
  std::vector<int32_t> game;
  for (int i = 0; i < get32(f, 8); ++i) game.push_back(f[12 + 4 * static_cast<size_t>(i)] == 0 ? 0 : -1);
  EXPECT_EQ(game, (std::vector<int32_t>{-1, 0, -1}));

  // A flag other than 0 and 1 survives load and save.
  EditorCore other(smallSettings());
  // The table needs the file's three records, or the load would report excess or short data
  // instead of kLoadOk.
  setTiles(other, 3);
  ASSERT_EQ(loadTransparencyData(other, f.data(), f.size()), kLoadOk);
  EXPECT_EQ(other.tileTransparency[2].solid, 7);
  EXPECT_EQ(other.tileTransparency[1].red, 0xff);
  EXPECT_EQ(other.tileTransparency[1].blue, 0x80);
  EXPECT_EQ(saveTransparencyData(other), f);
}

TEST(tessaplot_core_TransparencyFile, ResultCodes) {
  // The stated count and the number of records written are separate arguments, so a file can
  // promise more than it holds.
  auto file = [](uint32_t n, size_t entries, uint8_t flag) {
    Bytes b = {'T', '2', 'T', 'D'};
    put32(b, 0);
    put32(b, n);
    for (size_t i = 0; i < entries; ++i) b.insert(b.end(), {flag, 1, 2, 3});
    return b;
  };
  Bytes badVersion = file(8, 8, 1);
  // Changes the second version byte, not the first, so comparing the low byte alone would miss it.
  badVersion[5] = 1;
  const Bytes whole = file(8, 8, 1);
  // Dropping 6 of the 32 record bytes leaves 26: six whole records and two bytes of a seventh,
  // which must not be used.
  const Bytes cut(whole.begin(), whole.end() - 6);
  // Unlike a map, a short transparency file is still applied as far as it goes, and even a file
  // that ends before its count reports short data. The smallest of the table size, the stated
  // count and the whole records present limits how many are taken.
  struct Case {
    const char* what;
    Bytes file;
    int want;
    int loaded;  // records of 8 that took the file's flag
  } cases[] = {
      {"exact", file(8, 8, 1), kLoadOk, 8},
      {"more than tiles", file(10, 10, 1), kLoadExcessData, 8},
      {"fewer than tiles", file(6, 6, 1), kLoadShortData, 6},
      {"cut short", cut, kLoadShortData, 6},
      {"huge count, short file", file(0xffffffffu, 2, 1), kLoadShortData, 2},
      {"no count", Bytes({'T', '2', 'T', 'D', 0, 0, 0, 0}), kLoadShortData, 0},
      {"wrong magic", Bytes({'T', '2', 'B', 'D', 0, 0, 0, 0}), kLoadWrongType, 0},
      {"version", badVersion, kLoadBadVersion, 0},
  };
  for (const Case& c : cases) {
    EditorCore core(smallSettings());
    setTiles(core, 8);
    // The starting values differ from the file's flag 1, red 3 and blue 1, so a record that was
    // loaded can be told from one that was kept.
    for (auto& t : core.tileTransparency) t = {5, 9, 9, 9};
    EXPECT_EQ(loadTransparencyData(core, c.file.data(), c.file.size()), c.want) << c.what;
    for (int i = 0; i < 8; ++i) {
      const TileTransparency& t = core.tileTransparency[static_cast<size_t>(i)];
      if (i < c.loaded) {
        EXPECT_EQ(t.solid, 1) << c.what << " " << i;
        EXPECT_EQ(t.red, 3) << c.what << " " << i;
        EXPECT_EQ(t.blue, 1) << c.what << " " << i;
      } else {
        EXPECT_EQ(t.solid, 5) << c.what << " " << i;  // not reached: kept
        EXPECT_EQ(t.red, 9) << c.what << " " << i;
      }
    }
    EXPECT_EQ(core.tileCount(), 8);  // only the tile image sizes the table
  }
}

// Valid numbers run from 0 to the count less one. Others give a null pointer, so a caller has to
// test the result before reading a colour.
TEST(tessaplot_core_TransparencyFile, TileNumbersPastTheTableHaveNoRecord) {
  EditorCore core(smallSettings());
  setTiles(core, 2);
  EXPECT_NE(core.transparencyOf(1), nullptr);
  EXPECT_EQ(core.transparencyOf(2), nullptr);
  EXPECT_EQ(core.transparencyOf(-1), nullptr);
}

TEST(tessaplot_core_SaveFile, ReplacesTheOldFileOnlyWhenTheWriteSucceeded) {
  TempDir dir;
  const std::string path = dir.file("Level.map");
  writeAll(path, Bytes{'o', 'l', 'd'});
  // Sets a mode of 0640 so that the check after the save can tell whether the new file took over
  // the old one's permissions.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(writeFileReplacing(path, Bytes{'n', 'e', 'w', '!'}));
  EXPECT_EQ(readAll(path), (Bytes{'n', 'e', 'w', '!'}));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A write error (file size limit) is an error and leaves the old file.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that the save has to report.
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Lowers just the soft limit, which the process may raise again afterwards.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = writeFileReplacing(path, Bytes(1000, 0x55));
  // The limit and the signal handler are restored before the result is checked, so the test's own
  // output is not held to 100 bytes.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(readAll(path), (Bytes{'n', 'e', 'w', '!'}));
  // One entry means that the failed save also removed its temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);

  EXPECT_FALSE(writeFileReplacing(dir.file("missing/dir/x.map"), Bytes{1}));
}

namespace {

// Sorted, because a directory is listed in no particular order and the tests compare complete
// lists.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// rfind from position 0 matches at the start or not at all. It tests the prefix, not the ending
// after it.
bool isSaveTemporary(const std::string& name) { return name.rfind("Level.map.tessaplot-", 0) == 0; }

}  // namespace

// Saves killed midway leave temporaries; the next save of the same file
// removes them, and touches neither a temporary a live save holds nor files
// that only look alike.
TEST(tessaplot_core_SaveFile, TheNextSaveRemovesTemporariesOfKilledSaves) {
  TempDir dir;
  const std::string path = dir.file("Level.map");
  // A save of one megabyte takes long enough for the parent to catch its temporary. The two fill
  // bytes differ, so a file that was half replaced would equal neither.
  const Bytes old(1 << 20, 0x11), newer(1 << 20, 0x22), last{'l', 'a', 's', 't'};
  writeAll(path, old);
  auto temporaries = [&] {
    std::vector<std::string> t;
    for (const std::string& name : namesIn(dir.path))
      if (isSaveTemporary(name)) t.push_back(name);
    return t;
  };
  // Temporaries left by the previous round's kill. A new name is one that is not in this list.
  std::vector<std::string> before;
  for (int kill = 0; kill < 3; ++kill) {
    // A child saving over and over, killed once a new temporary of its shows.
    bool leftOne = false;
    // A kill may land between two saves and leave nothing, so the round is tried again, up to 50
    // times.
    for (int attempt = 0; attempt < 50 && !leftOne; ++attempt) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The child never leaves this loop, so it cannot return into the test framework and run
        // the remaining tests a second time.
        for (;;) writeFileReplacing(path, newer);
      }
      // A name that was not there before: the earlier kill's temporary
      // going away is not yet one of this child's.
      auto newOne = [&](const std::vector<std::string>& names) {
        for (const std::string& n : names)
          if (std::find(before.begin(), before.end(), n) == before.end()) return true;
        return false;
      };
      // Bounds the wait, so a child that makes no progress cannot hang the test.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!newOne(temporaries()) && std::chrono::steady_clock::now() < deadline) {
      }
      ::kill(child, SIGKILL);
      // Waits until the child is really gone. Its files are closed by then and its lock released,
      // and the directory no longer changes.
      ASSERT_EQ(waitpid(child, nullptr, 0), child);
      const std::vector<std::string> now = temporaries();
      // Killed between two saves: nothing of this child's left this time.
      if (!newOne(now)) continue;
      // Its first save removed the earlier kill's temporary.
      EXPECT_EQ(now.size(), 1u);
      // Carried into the next round, where the new child's first save has to remove it.
      before = now;
      leftOne = true;
    }
    ASSERT_TRUE(leftOne);
    // The file itself is always whole.
    const Bytes now = readAll(path);
    EXPECT_TRUE(now == old || now == newer);
  }

  // Beside them: a temporary a save in progress holds, and names that are
  // not temporaries of this file.
  const std::string held = dir.file("Level.map.tessaplot-aB3xY9");
  // Six letters and digits after the prefix, the form a real temporary has, so the lock alone
  // protects this file.
  writeAll(held, Bytes{1});
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // An flock lock belongs to the open file, not to the process, so a save that opens the same name
  // again in this process still finds it taken.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // Each name misses the pattern in one way: no such prefix, five characters, seven characters,
  // another file's name, and an underscore among the six.
  const std::vector<std::string> others = {"Level.map.backup", "Level.map.tessaplot-abc12",
                                           "Level.map.tessaplot-abc1234", "Other.map.tessaplot-abc123",
                                           "Level.map.tessaplot-ab_123"};
  for (const std::string& o : others) writeAll(dir.file(o.c_str()), Bytes{2});

  ASSERT_TRUE(writeFileReplacing(path, last));
  EXPECT_EQ(readAll(path), last);
  std::vector<std::string> want = others;
  want.push_back("Level.map");
  want.push_back("Level.map.tessaplot-aB3xY9");
  std::sort(want.begin(), want.end());
  // The list is exact, so it also shows that the save left no temporary of its own.
  EXPECT_EQ(namesIn(dir.path), want);
  ::close(holder);

  // Once its save has gone, the held one is stale too.
  ASSERT_TRUE(writeFileReplacing(path, last));
  // Closing the descriptor released the lock, so the same name that was kept a moment ago is now
  // removed.
  want.erase(std::find(want.begin(), want.end(), "Level.map.tessaplot-aB3xY9"));
  EXPECT_EQ(namesIn(dir.path), want);
}

// ---- dialogs ---------------------------------------------------------------------

namespace {

// Stands in for the user. Names and answers are taken from the front of their queues; with no name
// left the requester counts as cancelled, and with no answer left the reply is No. What the
// dialogs ask and show is recorded, so a test can check texts as well as results.
class FakeHost : public FileDialogHost {
 public:
  std::deque<std::string> names;
  std::deque<bool> answers;
  std::vector<Message> asked, shown;
  std::vector<std::string> titles, initials;

  std::string requestFile(const std::string& title, const char* filter, const std::string& initial,
                          bool) override {
    // Holds for each requester, whether it loads or saves and for both kinds of file.
    EXPECT_STREQ(filter, " All files |*;*.*");
    titles.push_back(title);
    initials.push_back(initial);
    if (names.empty()) return "";
    std::string n = names.front();
    names.pop_front();
    return n;
  }
  bool askYesNo(const Message& q) override {
    asked.push_back(q);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void showMessage(const Message& m) override { shown.push_back(m); }
};

}  // namespace

TEST(tessaplot_core_FileDialogs, SaveAsksBeforeOverwritingAndReportsFailure) {
  TempDir dir;
  const std::string path = dir.file("Back.map");
  EditorCore core(smallSettings());
  makeMap(core, 2, 1, 1);
  FileDialogs d;
  FakeHost host;

  // The file does not exist yet, so no question may be asked.
  host.names = {path};
  EXPECT_EQ(d.saveBufferDataDialog(core, kMapBuffer, host), kLoadOk);
  EXPECT_TRUE(host.asked.empty());
  EXPECT_EQ(host.titles.back(), "Save buffer data");
  EXPECT_EQ(d.lastBufferFile, path);

  // Changes the first cell, found at offset 24 of the file, so that an overwrite can be told from
  // a refusal.
  core.setCell(kMapBuffer, 0, 0, 0, 4);
  host.names = {path};
  host.answers = {false};
  EXPECT_EQ(d.saveBufferDataDialog(core, kMapBuffer, host), kDialogCancelled);
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0].caption, "File operation");
  EXPECT_EQ(host.asked[0].text, "Overwrite file ...\n" + path);
  EXPECT_EQ(get32(readAll(path), 24), 0);  // No kept the old file
  EXPECT_EQ(host.initials.back(), path);   // initial name: the last one

  host.names = {path};
  host.answers = {true};
  EXPECT_EQ(d.saveBufferDataDialog(core, kMapBuffer, host), kLoadOk);
  EXPECT_EQ(get32(readAll(path), 24), 4);

  // The directory is missing, so the save fails after the requester. lastBufferFile must go on
  // naming the last file that was really saved.
  host.names = {dir.file("no/such/dir.map")};
  EXPECT_EQ(d.saveBufferDataDialog(core, kMapBuffer, host), kDialogSaveFailed);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].caption, "Saving error");
  EXPECT_EQ(host.shown[0].text, "Buffer data not saved, unable to open requested filename");
  EXPECT_EQ(d.lastBufferFile, path);

  host.names = {dir.file("no/such/t.dat")};
  EXPECT_EQ(d.saveTransparencyDataDialog(core, host), kDialogSaveFailed);
  EXPECT_EQ(host.titles.back(), "Save transparancy data");
  EXPECT_EQ(host.shown.back().text, "Transparancy data not saved, unable to open requested filename");

  host.names = {};  // cancelled requester: nothing happens
  EXPECT_EQ(d.saveBufferDataDialog(core, kMapBuffer, host), kDialogCancelled);
}

TEST(tessaplot_core_FileDialogs, LoadBufferConfirmsAndShowsEveryResult) {
  TempDir dir;
  EditorCore core(smallSettings());
  makeMap(core, 2, 1, 1);
  const std::string good = dir.file("good.map");
  writeAll(good, saveBufferData(core, kMapBuffer));
  Bytes v = saveBufferData(core, kMapBuffer);
  // Byte 4 is the low byte of the version.
  v[4] = 3;
  writeAll(dir.file("version.map"), v);
  writeAll(dir.file("type.map"), Bytes{'Q', 'G', 'D', 'D', 0, 0, 0, 0});
  const Bytes g = saveBufferData(core, kMapBuffer);
  // 26 of 32 bytes: the header and half of the first cell.
  writeAll(dir.file("short.map"), Bytes(g.begin(), g.begin() + 26));
  FileDialogs d;
  FakeHost host;

  // The buffer holds data: a No ends the dialog before the requester.
  host.answers = {false};
  EXPECT_EQ(d.loadBufferDataDialog(core, kMapBuffer, host), kDialogCancelled);
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0].caption, "Buffer loading");
  EXPECT_EQ(host.asked[0].text, "Data will be lost in buffer you are loading to, continue?");
  // No title was recorded, which proves that the requester never opened.
  EXPECT_TRUE(host.titles.empty());

  // The messages for a file that cannot be opened or has the wrong type name the file; those for a
  // bad version or damage do not.
  struct Case {
    std::string file;
    int want;
    std::string text;
  } cases[] = {
      {dir.file("missing.map"), kDialogOpenFailed, "Unable to open file ...\n" + dir.file("missing.map")},
      {dir.file("type.map"), kLoadWrongType, "File not of the correct type ...\n" + dir.file("type.map")},
      {dir.file("version.map"), kLoadBadVersion, "Buffer data version not supported"},
      {dir.file("short.map"), kLoadDamaged, "Buffer data file damaged or too short"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the size check below proves that exactly one message came from
    // this load.
    host.shown.clear();
    host.answers = {true};
    host.names = {c.file};
    EXPECT_EQ(d.loadBufferDataDialog(core, kMapBuffer, host), c.want) << c.file;
    ASSERT_EQ(host.shown.size(), 1u) << c.file;
    EXPECT_EQ(host.shown[0].caption, "Loading error");
    EXPECT_EQ(host.shown[0].text, c.text);
    EXPECT_EQ(host.shown[0].icon, MessageIcon::Stop);
    EXPECT_EQ(host.titles.back(), "Load buffer data");
  }
  // None of the failures may become the name offered next time.
  EXPECT_TRUE(d.lastBufferFile.empty());

  // Success: the history of that buffer is emptied, same dimensions or not.
  core.undoMark();
  // Differs from the 0 in the file, so the load has to replace it, and it gives the history an
  // entry to drop.
  core.writeCellUndoable(0, 0, 0, 9);
  host.shown.clear();
  host.answers = {true};
  host.names = {good};
  EXPECT_EQ(d.loadBufferDataDialog(core, kMapBuffer, host), kLoadOk);
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(d.lastBufferFile, good);
  EXPECT_EQ(core.getCell(kMapBuffer, 0, 0, 0), 0);
  core.redoStep();
  core.undoStep();
  EXPECT_EQ(core.getCell(kMapBuffer, 0, 0, 0), 0);
}

TEST(tessaplot_core_FileDialogs, LoadTransparencyRemembersTheNameOnWarnings) {
  TempDir dir;
  EditorCore core(smallSettings());
  setTiles(core, 4);
  const std::string four = dir.file("four.dat");
  writeAll(four, saveTransparencyData(core));
  setTiles(core, 2);
  const std::string two = dir.file("two.dat");
  writeAll(two, saveTransparencyData(core));
  // Three tiles lie between the two files: four records are one too many and two are one too few.
  setTiles(core, 3);
  FileDialogs d;
  FakeHost host;

  host.names = {four};
  // The data was loaded in spite of the warning, so the name is remembered. The Exclamation icon
  // marks this, while a refused file shows Stop.
  EXPECT_EQ(d.loadTransparencyDataDialog(core, host), kLoadExcessData);
  EXPECT_EQ(host.shown.back().text, "Transparancy data loaded, but excess data ignored");
  EXPECT_EQ(host.shown.back().icon, MessageIcon::Exclamation);
  EXPECT_EQ(d.lastTransparencyFile, four);

  host.names = {two};
  EXPECT_EQ(d.loadTransparencyDataDialog(core, host), kLoadShortData);
  EXPECT_EQ(host.shown.back().text, "Transparancy data loaded, but not enought data for all tiles");
  EXPECT_EQ(host.initials.back(), four);
  EXPECT_EQ(d.lastTransparencyFile, two);

  // A complete header with version 9 and a count of 0. The load is refused, so two.dat stays the
  // remembered name.
  writeAll(dir.file("v.dat"), Bytes{'T', '2', 'T', 'D', 9, 0, 0, 0, 0, 0, 0, 0});
  host.names = {dir.file("v.dat")};
  EXPECT_EQ(d.loadTransparencyDataDialog(core, host), kLoadBadVersion);
  EXPECT_EQ(host.shown.back().text, "Transparancy data version not supported");
  EXPECT_EQ(host.shown.back().icon, MessageIcon::Stop);
  EXPECT_EQ(d.lastTransparencyFile, two);
  EXPECT_EQ(host.titles.back(), "Load transparancy data");
}
