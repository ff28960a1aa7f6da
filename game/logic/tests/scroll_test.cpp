// The scroll engine and the map look-ups on synthetic levels built in
// memory: ground bytes by pixel, look-ups outside the level's data, the
// edge-updated buffer against a full redraw, the gradient of a level no
// taller than the screen, and the foreground redraw list.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "level_support.h"
#include "records.h"
#include "test_support.h"

namespace {

using leveltest::levelModules;

// A level of w x h cells with the given layers (cell index y * w + x).
void pokeMap(int32_t w, int32_t h, const std::vector<int32_t> (&layers)[4]) {
  // The four layers lie back to back in one bank as 4-byte numbers, row by row. For the 3 x 2
  // level below, layerbytes is 24 and mapbytes 96, so layer 3's cell (2, 1) sits at 72 + 5 * 4 =
  // 92. tlvl must exist already, and each layer must hold at least w * h entries because the
  // indexing is unchecked.
  tlvl->width = w;
  tlvl->height = h;
  tlvl->layerbytes = w * h * 4;
  tlvl->mapbytes = tlvl->layerbytes * 4;
  tlvl->mapbank = vx_CreateBank(tlvl->mapbytes);
  for (int32_t l = 0; l < 4; ++l)
    for (int32_t i = 0; i < w * h; ++i) vx_PokeInt(tlvl->mapbank, tlvl->layerbytes * l + i * 4, layers[l][size_t(i)]);
}

// ------------------------------------------------------------ ground ---
// Collision tile t, byte k: a value that tells tile and byte apart.
int32_t groundByte(int32_t t, int32_t k) { return (t * 71 + k * 13 + 5) & 255; }
// Different factors from groundByte, so that reading the wrong bank shows up: tile 2, byte 64
// gives 211 there and 251 here. The & 255 keeps both in byte range, so neither can be mistaken for
// the -1 of a failed look-up.
int32_t hazardByte(int32_t t, int32_t k) { return (t * 29 + k * 7 + 1) & 255; }

// 3 x 2 cells; layer 3 names collision tiles 0-3 of a 4-tile bank, one
// cell has none (-1) and one names a tile past the bank (7).
const std::vector<int32_t> kCollisionLayer = {2, 0, 3, 1, -1, 7};

// Each collision tile takes 256 bytes, one for each pixel of a 16 x 16 cell. declareglobals comes
// first because pokeMap writes through tlvl.
void buildGroundLevel() {
  declareglobals();
  std::vector<int32_t> layers[4];
  // 9 is past the 4-tile bank, so a look-up that took its tile from layers 0-2 would yield no
  // ground value at all.
  for (int l = 0; l < 3; ++l) layers[l].assign(6, 9);
  layers[3] = kCollisionLayer;
  pokeMap(3, 2, layers);
  tlvl->collisionbank = vx_CreateBank(4 * 256);
  tlvl->hazardbank = vx_CreateBank(4 * 256);
  for (int32_t t = 0; t < 4; ++t)
    for (int32_t k = 0; k < 256; ++k) {
      vx_PokeByte(tlvl->collisionbank, t * 256 + k, groundByte(t, k));
      vx_PokeByte(tlvl->hazardbank, t * 256 + k, hazardByte(t, k));
    }
}

// The lambda just collects values and the checks follow once gametest::run has returned an empty
// error. An ASSERT inside the lambda would leave the lambda, not the test.
TEST(game_GroundLookup, OddPixelsReadTheEvenPixelOfTheTileColumnByColumn) {
  std::vector<int32_t> ground, hazard;
  int32_t fiveZero = 0, fourZero = 0, zeroFive = 0;
  ASSERT_EQ(gametest::run(
                [&] {
                  buildGroundLevel();
                  // Row by row over the whole 48 x 32 pixel level. The check below finds pixel (x,
                  // y) again at y * 48 + x, so both loops must keep this order.
                  for (int32_t y = 0; y < 32; ++y)
                    for (int32_t x = 0; x < 48; ++x) {
                      ground.push_back(getgroundtype(x, y));
                      hazard.push_back(getsecondarygroundtype(x, y));
                    }
                  fiveZero = getgroundtype(5, 0);
                  fourZero = getgroundtype(4, 0);
                  zeroFive = getgroundtype(0, 5);
                },
                levelModules())
                .error,
            "");
  // x = 5 reads inner column 4; a column is 16 bytes.
  EXPECT_EQ(fiveZero, groundByte(2, 4 * 16));
  EXPECT_EQ(fourZero, fiveZero);
  // Row 5 rounds down to row 4 of column 0, which is byte 4. With rows and columns swapped it
  // would be byte 64, a different value.
  EXPECT_EQ(zeroFive, groundByte(2, 4));
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 48; ++x) {
      // Pixel (20, 20) is cell 1 * 3 + 1 = 4, the empty one, and pixel (40, 20) is cell 5, which
      // names tile 7.
      const int32_t t = kCollisionLayer[size_t((y / 16) * 3 + x / 16)];
      // Clearing the low bit gives the even pixel, and % and * run left to right. For (21, 19): 20
      // % 16 * 16 = 64, plus 18 % 16 = 2, gives byte 66.
      const int32_t k = (x & ~1) % 16 * 16 + (y & ~1) % 16;
      const size_t i = size_t(y * 48 + x);
      const bool inBank = t >= 0 && t < 4;
      ASSERT_EQ(ground[i], inBank ? groundByte(t, k) : -1) << x << "," << y;
      ASSERT_EQ(hazard[i], inBank ? hazardByte(t, k) : -1) << x << "," << y;
    }
}

// Several probes pick positions where plain index arithmetic would still land in the bank. Column
// 3 of row 0 in layer 3 is also cell (0, 1), holding 1, and row 2 of layer 0 is the first cell of
// layer 1, holding 9. The bounds therefore have to be tested for each coordinate, not on the final
// offset.
TEST(game_GroundLookup, LookupsOutsideTheLevelDataStayInside) {
  struct Probe {
    const char* name;
    int32_t got, want;
  };
  std::vector<Probe> probes;
  ASSERT_EQ(gametest::run(
                [&] {
                  buildGroundLevel();
                  // Three entries, with the last one set to -1 so that a valid read differs from
                  // the 0 expected outside the bank. Index 0x40000000 times 4 wraps to 0 in 32
                  // bits, so a range check on the byte offset would let it through.
                  tlvl->transparencybank = vx_CreateBank(3 * 4);
                  vx_PokeInt(tlvl->transparencybank, 8, -1);
                  probes = {
                      {"map left of column 0", getmapdataslow(-1, 0, 0), -1},
                      {"map column = width (not the next row)", getmapdataslow(3, 0, 3), -1},
                      {"map row = height (not the next layer)", getmapdataslow(0, 2, 0), -1},
                      {"map above row 0", getmapdataslow(0, -1, 3), -1},
                      {"map layer 4", getmapdataslow(0, 0, 4), -1},
                      {"map layer -1", getmapdataslow(2, 1, -1), -1},
                      {"map inside", getmapdataslow(2, 1, 3), 7},
                      {"ground left of the map", getgroundtype(-1, 0), -1},
                      {"ground right of the map", getgroundtype(48, 3), -1},
                      {"ground above the map", getgroundtype(3, -1), -1},
                      {"ground below the map", getgroundtype(3, 32), -1},
                      {"hazard right of the map", getsecondarygroundtype(48, 3), -1},
                      {"ground of a tile past the bank", getgroundtype(40, 20), -1},
                      {"ground where layer 3 is empty", getgroundtype(20, 20), -1},
                      {"transparency -1", gettransparancydataslow(-1), 0},
                      {"transparency past the bank", gettransparancydataslow(3), 0},
                      {"transparency far past the bank", gettransparancydataslow(0x40000000), 0},
                      {"transparency last entry", gettransparancydataslow(2), -1},
                  };
                },
                levelModules())
                .error,
            "");
  // Without this, an empty list would let the loop below pass having checked nothing.
  ASSERT_FALSE(probes.empty());
  for (const Probe& p : probes) EXPECT_EQ(p.got, p.want) << p.name;
}

// ------------------------------------------------------------ render ---
constexpr int32_t kSheetTiles = 64;  // tiles with pictures; the sheet has 2000 frames

// The declarations and the game's display.
void startRender() {
  // Runs before buildRenderLevel, which writes through the globals and paints into image buffers.
  declareglobals();
  vx_Graphics(640, 480, 16, 1);
}

// A level of w x h cells with random tile layers, a tile sheet whose tiles
// differ and have colour-key holes, random transparency, and the pictures
// behind the buffer.
void buildRenderLevel(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  // Plain modulo on the generator's output gives the same level for the same seed with any
  // standard library. The standard's distribution classes do not promise that.
  auto pick = [&](int n) { return int32_t(rng() % uint32_t(n)); };
  std::vector<int32_t> layers[4];
  // Numbers that are neither -1 nor a frame of the sheet. 2000 is the first one past the last
  // frame, and the negatives other than -1 catch a test for -1 alone.
  const int32_t outside[] = {-5, 2000, 2345, 99999, -2};
  for (int32_t i = 0; i < w * h; ++i) {
    const int r0 = pick(100), r1 = pick(100);
    // Of 100 draws, 0-5 leave the cell empty, 6-8 give a number outside the sheet and the rest a
    // tile with a picture.
    layers[0].push_back(r0 < 6 ? -1 : r0 < 9 ? outside[pick(5)] : pick(kSheetTiles));
    // The front layer is mostly empty: 0-59 give no tile and 60-65 a number outside the sheet. The
    // remaining 34 give a tile, so that layer 0 stays visible in many places.
    layers[1].push_back(r1 < 60 ? -1 : r1 < 66 ? outside[pick(5)] : pick(kSheetTiles));
    layers[2].push_back(-1);
    layers[3].push_back(0);
  }
  pokeMap(w, h, layers);

  tlvl->transparencybank = vx_CreateBank(vxdata::kLevelTiles.frames * 4);
  // -1 makes a tile opaque and 0 masked. Each frame gets an entry, including those without a
  // picture.
  for (int32_t t = 0; t < vxdata::kLevelTiles.frames; ++t)
    vx_PokeInt(tlvl->transparencybank, t * 4, pick(2) ? -1 : 0);

  tlvl->tilesimage = vx_CreateImage(16, 16, vxdata::kLevelTiles.frames);
  // Each tile starts as solid colour key, then gets two rectangles whose offsets depend on f. Tile
  // 35 starts at 0, 0 and covers its corner. Tile 7 starts at 2, 0 and tile 6 at 1, 6, so their
  // corners stay key. The transparency test relies on these three.
  for (int32_t f = 0; f < kSheetTiles; ++f) {
    vx_SetBuffer(vx_ImageBuffer(tlvl->tilesimage, f));
    vx_Color(0, 255, 0);
    vx_Rect(0, 0, 16, 16, 1);
    if (f == 0) continue;  // the empty tile: all colour key
    // Green stays at 127 or below here and is 64 for the second rectangle, so no painted pixel can
    // equal the key 0, 255, 0.
    vx_Color((f * 37) & 255, (f * 11) & 127, (f * 53) & 255);
    vx_Rect(f % 5, f % 7, 16 - f % 5, 16 - f % 3, 1);
    vx_Color(255 - f, 64, f * 3);
    vx_Rect(f % 11, f % 13, 3, 5, 1);
  }
  vx_MaskImage(tlvl->tilesimage, 0, 255, 0);

  tlvl->staticimage = vx_CreateImage(640, 480, 1);
  vx_MaskImage(tlvl->staticimage, 0, 0, 0);
  tlvl->backtilesimage = vx_CreateImage(64, 64, vxdata::kLevelBackTiles.frames);
  tlvl->backwidth = 4;
  tlvl->backheight = 3;
  tlvl->backbank = vx_CreateBank(4 * 3 * 4);
  // Back tiles 0 (empty) and 1-2, and numbers outside the sheet, which are
  // not drawn.
  const int32_t backTiles[] = {0, 1, 2, 50, 1000, -3};
  // The six numbers fill the 4 x 3 back map twice over.
  for (int32_t i = 0; i < 12; ++i) vx_PokeInt(tlvl->backbank, i * 4, backTiles[i % 6]);
  tscroll->parallaxx = 0.37f;
  tscroll->parallaxy = 0.21f;
  // The level number is set before its colours are loaded. The gradient test expects the colours
  // of level 5.
  tgame->level = 5;
  loadbackgroundcolours();
  // Painting the tiles left the last tile's buffer selected. Drawing goes back to the screen.
  vx_SetBuffer(vx_BackBuffer());
}

// One 16-pixel tile larger than the 640 x 480 screen each way, so 41 columns by 31 rows. That
// leaves room for a camera position between two tiles.
int32_t newBuffer() {
  const int32_t image = vx_CreateImage(656, 496, 1);
  vx_MaskImage(image, 0, 255, 0);
  return image;
}

// Copies the picture row by row, so index p is pixel (p % 656, p / 656). The fast read needs the
// buffer locked, and each lock is paired with an unlock.
std::vector<int32_t> pixelsOf(int32_t image) {
  const int32_t buffer = vx_ImageBuffer(image, 0);
  std::vector<int32_t> px;
  px.reserve(656 * 496);
  vx_LockBuffer(buffer);
  for (int32_t y = 0; y < 496; ++y)
    for (int32_t x = 0; x < 656; ++x) px.push_back(vx_ReadPixelFast(x, y, buffer));
  vx_UnlockBuffer(buffer);
  return px;
}

// One buffer keeps its content from step to step while a second is redrawn in full at each camera
// position. Both must match pixel for pixel after every step, so an edge update that leaves a
// stale tile shows at the first step where it appears.
TEST(game_ScrollEngine, EdgeUpdatedBufferEqualsAFullRedrawAlongARandomCameraPath) {
  constexpr int32_t W = 150, H = 72;
  // The furthest camera position that keeps the 40 x 30 tile screen on the map: 1760 and 672
  // pixels.
  constexpr int32_t maxX = (W - 40) * 16, maxY = (H - 30) * 16;
  // The camera path: small steps, jumps of more than a screen, exactly 40
  // columns and 30 rows, and the corners of the map.
  std::mt19937 rng(1234);
  auto within = [&](int lo, int hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); };
  std::vector<std::pair<int32_t, int32_t>> path = {{0, 0}};
  auto clampTo = [](int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  // Ten rounds of nine kinds of step, the first five of each round being small moves.
  for (int step = 0; step < 90; ++step) {
    auto [x, y] = path.back();
    const int kind = step % 9;
    if (kind < 5) {
      x += within(-40, 40), y += within(-40, 40);
    } else if (kind == 5) {
      x = within(0, maxX), y = within(0, maxY);  // often more than 40 columns away
    } else if (kind == 6) {
      // There is room for 640 pixels one way or the other: from 1200, 1840 is past 1760, so x goes
      // to 560. Vertically a start between 193 and 479 has no full step either way, and the clamp
      // below stops it at 0.
      x += x + 640 <= maxX ? 640 : -640;  // exactly 40 columns and 30 rows
      y += y + 480 <= maxY ? 480 : -480;
    } else if (kind == 7) {
      const std::pair<int32_t, int32_t> corners[] = {{0, 0}, {maxX, maxY}, {maxX, 0}, {0, maxY}};
      std::tie(x, y) = corners[step % 4];
    } else {
      // Follows a corner, so it starts on a tile boundary and stays on one: from 1760 the camera
      // goes to 1120. The row does not change, which makes this a purely sideways move of exactly
      // 40 columns.
      x = (x / 16) * 16 + (x / 16 + 40 <= maxX / 16 ? 640 : -640);
      y = (y / 16) * 16;
    }
    path.push_back({clampTo(x, maxX), clampTo(y, maxY)});
  }

  int32_t edgeSteps = 0, fullSteps = 0, fortyColumnSteps = 0;
  for (size_t i = 1; i < path.size(); ++i) {
    // Compares tile numbers, not pixels, so a move within one tile gives 0, 0 and counts as
    // neither kind.
    const int32_t dx = (path[i].first >> 4) - (path[i - 1].first >> 4);
    const int32_t dy = (path[i].second >> 4) - (path[i - 1].second >> 4);
    // Exactly 40 columns or 30 rows still counts as an edge step. The buffer is 41 by 31 tiles, so
    // one column or row of the old content is still in use.
    if (dx > 40 || dx < -40 || dy > 30 || dy < -30)
      ++fullSteps;
    else if (dx != 0 || dy != 0)
      ++edgeSteps;
    fortyColumnSteps += (dx == 40 || dx == -40) && dy >= -30 && dy <= 30;
  }
  // Guards the test itself: if the path is changed, it must still contain enough of each kind of
  // step for the comparison to mean something.
  ASSERT_GE(edgeSteps, 40);
  ASSERT_GE(fullSteps, 5);
  ASSERT_GE(fortyColumnSteps, 3);

  std::vector<std::string> mismatches;
  ASSERT_EQ(gametest::run(
                [&] {
                  startRender();
                  buildRenderLevel(W, H, 99);
                  const int32_t edge = newBuffer(), full = newBuffer();
                  tscroll->buffer = edge;
                  // A last tile this far off the map is more than a screen from any camera
                  // position, so the first render draws the whole buffer.
                  tscroll->lasttilex = tscroll->lasttiley = -1024;
                  for (const auto& [x, y] : path) {
                    tscroll->buffer = edge;
                    scrollenginerender(x, y);
                    // The full redraw overwrites the last tile position, so the edge buffer's own
                    // is kept and put back afterwards. The next step then measures its distance
                    // from what the edge buffer really holds.
                    const int32_t lastx = tscroll->lasttilex, lasty = tscroll->lasttiley;
                    tscroll->buffer = full;
                    tscroll->lasttilex = tscroll->lasttiley = -1024;
                    scrollenginerender(x, y);
                    tscroll->buffer = edge;
                    tscroll->lasttilex = lastx;
                    tscroll->lasttiley = lasty;
                    const std::vector<int32_t> a = pixelsOf(edge), b = pixelsOf(full);
                    // Records the first differing pixel for a camera position, then stops, so that
                    // one bad step adds one line to the report.
                    for (size_t p = 0; p < a.size(); ++p)
                      if (a[p] != b[p]) {
                        mismatches.push_back("camera " + std::to_string(x) + "," + std::to_string(y) +
                                             ": first difference at buffer pixel " + std::to_string(p % 656) +
                                             "," + std::to_string(p / 656));
                        break;
                      }
                  }
                },
                levelModules())
                .error,
            "");
  EXPECT_EQ(mismatches, std::vector<std::string>{});
}

TEST(game_ScrollEngine, FullRedrawDrawsFrontTilesMaskedOrOpaqueByTheirTransparency) {
  // Row 0, columns 2-4: layer-0 tile 35 (which paints its pixel 0, 0) alone,
  // under the opaque front tile 7 and under the masked front tile 6 (both
  // leave their pixel 0, 0 colour key).
  std::vector<int32_t> got;
  int32_t paint = 0, key = 0;
  ASSERT_EQ(gametest::run(
                [&] {
                  startRender();
                  buildRenderLevel(50, 40, 7);
                  const int32_t front[] = {-1, 7, 6};
                  for (int32_t c = 0; c < 3; ++c) {
                    // Layer 0 starts at the beginning of the bank and the front layer one
                    // layerbytes further on. With 50 x 40 cells that is 8000, so tile 7 in column
                    // 3 goes to 8012.
                    vx_PokeInt(tlvl->mapbank, (c + 2) * 4, 35);
                    vx_PokeInt(tlvl->mapbank, tlvl->layerbytes + (c + 2) * 4, front[c]);
                  }
                  // Replaces the random transparency of the two front tiles, which could have come
                  // out either way.
                  vx_PokeInt(tlvl->transparencybank, 7 * 4, -1);
                  vx_PokeInt(tlvl->transparencybank, 6 * 4, 0);
                  tscroll->buffer = newBuffer();
                  tscroll->lasttilex = tscroll->lasttiley = -1024;
                  scrollenginerender(0, 0);
                  const int32_t buffer = vx_ImageBuffer(tscroll->buffer, 0);
                  // With the camera at 0, 0 the buffer starts at map column 0, so column c begins
                  // at pixel c * 16.
                  for (int32_t c = 2; c <= 4; ++c) got.push_back(vx_ReadPixel(c * 16, 0, buffer));
                  // The expected colours are read back from the tiles, since a 16-bit display may
                  // not keep the exact values that were painted.
                  paint = vx_ReadPixel(0, 0, vx_ImageBuffer(tlvl->tilesimage, 35));
                  key = vx_ReadPixel(0, 0, vx_ImageBuffer(tlvl->tilesimage, 7));
                },
                levelModules())
                .error,
            "");
  ASSERT_EQ(got.size(), 3u);
  // If the two colours were equal, the three checks below could not tell masked from opaque.
  ASSERT_NE(paint, key);
  EXPECT_EQ(got[0], paint) << "layer 0 alone";
  EXPECT_EQ(got[1], key) << "an opaque front tile copies its colour-key pixels";
  EXPECT_EQ(got[2], paint) << "a masked front tile shows layer 0 through its holes";
}

TEST(game_ScrollEngine, ScreenHighLevelKeepsTheStartColoursAndParallaxStopsAtTheBackMap) {
  struct Seen {
    int32_t top, bottom;
  };
  std::vector<Seen> seen;
  ASSERT_EQ(gametest::run(
                [&] {
                  declareglobals();
                  // 32 bits a pixel, so the gradient's colours can be compared exactly. The mask
                  // below drops the top byte.
                  vx_Graphics(640, 480, 32, 1);
                  // 30 rows are exactly the 480 pixels of the screen and 20 rows fewer. 44 rows
                  // are 704 pixels, so 224 is the lowest camera position.
                  for (int32_t h : {30, 20, 44}) {
                    buildRenderLevel(40, h, 3);
                    drawbackgroundcolour(h == 44 ? 224 : 0);
                    seen.push_back({vx_ReadPixel(5, 5, vx_BackBuffer()) & 0xFFFFFF,
                                    vx_ReadPixel(5, 479, vx_BackBuffer()) & 0xFFFFFF});
                  }
                  // A parallax offset far past the back map draws only the gradient there.
                  vx_Graphics(640, 480, 16, 1);
                  buildRenderLevel(60, 40, 4);
                  tscroll->buffer = newBuffer();
                  tscroll->lasttilex = tscroll->lasttiley = -1024;
                  // Set after buildRenderLevel, which puts its own small parallax values there.
                  tscroll->parallaxx = 40.0f;
                  tscroll->parallaxy = 40.0f;
                  // No pixel is checked for this render. It passes if the run ends without an
                  // error.
                  scrollenginerender(300, 150);
                },
                levelModules())
                .error,
            "");
  ASSERT_EQ(seen.size(), 3u);
  // Level 5's top starts at 150, 16, 150 and ends at 0, 90, 0.
  EXPECT_EQ(seen[0].top, 0x961096) << "30 rows: the start colour";
  EXPECT_EQ(seen[1].top, 0x961096) << "20 rows: the start colour";
  EXPECT_EQ(seen[2].top, 0x005A00) << "44 rows at the bottom: the end colour";
  EXPECT_EQ(seen[0].bottom, seen[1].bottom);
}

// ------------------------------------------------------- redraw list ---
struct Entry {
  // Screen position in pixels, tile number and the tile's transparency entry, where -1 is opaque
  // and 0 masked.
  int32_t x, y, tile, opaque;
  bool operator==(const Entry&) const = default;
};

// Copies the entries out in list order, because drawing the list deletes its records. The expected
// values rely on that order being the order of adding.
std::vector<Entry> listed() {
  std::vector<Entry> out;
  for (ScriptObject* o = vxObjFirst(vxType(type_tfrontredrawtilelistinfo)); o; o = vxObjNext(o)) {
    const tfrontredrawtilelistinfo_rec* r = vxFields<tfrontredrawtilelistinfo_rec>(o);
    out.push_back({r->screenx, r->screeny, r->tile, r->opaque});
  }
  return out;
}

TEST(game_RedrawList, HoldsEachTileOnceAndEmptiesWhenDrawn) {
  std::vector<Entry> tiles, image, after;
  ASSERT_EQ(gametest::run(
                [&] {
                  startRender();
                  buildRenderLevel(20, 20, 5);
                  vx_PokeInt(tlvl->transparencybank, 9 * 4, -1);
                  vx_PokeInt(tlvl->transparencybank, 8 * 4, 0);
                  addredrawlisttile(32, 48, 9);
                  addredrawlisttile(32, 48, 9);     // the same again
                  addredrawlisttile(32, 48, 8);     // another tile at the same place
                  addredrawlisttile(16, 48, 9);     // the same tile elsewhere
                  addredrawlisttile(0, 0, 0);       // tile 0 is never listed
                  addredrawlisttile(0, 0, -1);
                  addredrawlisttile(0, 0, 2000);    // nor a number outside the sheet
                  // Three of the seven calls leave an entry: position and tile together make a
                  // duplicate, so a different tile at the same place is kept.
                  tiles = listed();
                  handleredrawtilelist();

                  // A 16 x 32 sprite with its handle at its feet, over two rows of
                  // the same front tile (column 3, rows 4 and 5) and a cell of tile 0.
                  for (int32_t c = 0; c < 20; ++c)
                    for (int32_t r = 0; r < 20; ++r) vx_PokeInt(tlvl->mapbank, tlvl->layerbytes + (r * 20 + c) * 4, -1);
                  vx_PokeInt(tlvl->mapbank, tlvl->layerbytes + (4 * 20 + 3) * 4, 8);
                  vx_PokeInt(tlvl->mapbank, tlvl->layerbytes + (5 * 20 + 3) * 4, 8);
                  vx_PokeInt(tlvl->mapbank, tlvl->layerbytes + (5 * 20 + 4) * 4, 0);
                  const int32_t sprite = vx_CreateImage(16, 32, 1);
                  // Placed at 56, 95 with this handle, the sprite covers x 48-63 and y 64-95,
                  // which is column 3 in rows 4 and 5. One pixel further right it also touches
                  // column 4, where row 5 holds tile 0 and row 4 nothing, so the second call adds
                  // no entry.
                  vx_HandleImage(sprite, 8, 31);
                  // Listed positions are relative to the screen: column 3 becomes 48 - 10 = 38,
                  // and rows 4 and 5 become 44 and 60.
                  tscroll->scrollx = 10;
                  tscroll->scrolly = 20;
                  addredrawlistimage(sprite, 3 * 16 + 8, 5 * 16 + 15);
                  addredrawlistimage(sprite, 3 * 16 + 9, 5 * 16 + 15);  // again, one pixel on
                  image = listed();
                  handleredrawtilelist();
                  after = listed();
                },
                levelModules())
                .error,
            "");
  EXPECT_EQ(tiles, (std::vector<Entry>{{32, 48, 9, -1}, {32, 48, 8, 0}, {16, 48, 9, -1}}));
  EXPECT_EQ(image, (std::vector<Entry>{{3 * 16 - 10, 4 * 16 - 20, 8, 0}, {3 * 16 - 10, 5 * 16 - 20, 8, 0}}));
  EXPECT_EQ(after, std::vector<Entry>{});
}

}  // namespace
