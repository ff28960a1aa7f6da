// The `verify` mode: reads the tree back the way the game does and checks
// every rule the game's loaders and the level invariants rely on.
#include <FreeImage.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "art.h"
#include "formats.h"
#include "generate.h"
#include "levels.h"

namespace datagen {

using namespace vxdata;

namespace {

// Runs every check of the generated tree and draws pictures of it for people to look at. verifyAll
// makes one Checker, hands it to the check functions in turn and returns the texts they gathered;
// an empty list means that no rule was found broken. A failed check records its text and the run
// goes on, leaving out just what depends on the broken file. The second half pastes frames from
// the same sheets into level previews and a contact sheet. Both halves read pictures through
// loadPicture, which gives 0xRRGGBB pixels with the top row first, so masks and pixels compare as
// plain integers.
struct Checker {
  std::string root;
  std::vector<std::string> problems;
  void fail(const std::string& what) { problems.push_back(what); }
  std::string path(const std::string& gamePath) const { return hostPath(root, gamePath); }
};

// Loads a picture as the game does: FreeImage, converted to 32 bits.
bool loadPicture(const std::string& file, Image& img) {
  // FreeImage needs one initialisation per process, and call_once keeps that true even if two
  // threads load their first picture together.
  static std::once_flag once;
  std::call_once(once, [] { FreeImage_Initialise(FALSE); });
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(file.c_str(), 0);
  // The file's content decides the format; its extension is asked only when the content is not
  // recognised. A PNG stored under another extension therefore still loads.
  if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(file.c_str());
  if (fif == FIF_UNKNOWN) return false;
  FIBITMAP* bm = FreeImage_Load(fif, file.c_str(), 0);
  if (!bm) return false;
  FIBITMAP* b32 = FreeImage_ConvertTo32Bits(bm);
  // Freed before the conversion is tested, so the source bitmap is released whether or not the
  // conversion worked.
  FreeImage_Unload(bm);
  if (!b32) return false;
  // Every failing return lies above this line, so a false result leaves `img` as the caller passed
  // it. levelPreview ignores the result and counts on an unreadable sheet staying an empty Image.
  img.w = int(FreeImage_GetWidth(b32));
  img.h = int(FreeImage_GetHeight(b32));
  img.px.resize(size_t(img.w) * img.h);
  for (int y = 0; y < img.h; ++y) {
    // FreeImage rows are bottom-up
    const uint8_t* row = FreeImage_GetScanLine(b32, img.h - 1 - y);
    uint32_t* out = img.px.data() + size_t(y) * img.w;
    if constexpr (FI_RGBA_RED == 2 && FI_RGBA_GREEN == 1 && FI_RGBA_BLUE == 0 && FI_RGBA_ALPHA == 3) {
      // Blue, green, red, alpha in memory: a pixel taken whole is 0xAARRGGBB,
      // so a row is copied as it stands and its alpha dropped.
      std::memcpy(out, row, size_t(img.w) * 4);
      // Masks are compared as whole integers without alpha: an opaque 0xFF00FF00 has to become
      // 0x00FF00 before it can equal its key.
      for (int x = 0; x < img.w; ++x) out[x] &= 0xFFFFFF;
    } else {
      // With another channel order the bytes are picked one by one, giving the same 0xRRGGBB
      // values as the quick path.
      for (int x = 0; x < img.w; ++x) {
        const uint8_t* p = row + x * 4;
        out[x] = (uint32_t(p[FI_RGBA_RED]) << 16) | (uint32_t(p[FI_RGBA_GREEN]) << 8) | p[FI_RGBA_BLUE];
      }
    }
  }
  FreeImage_Unload(b32);
  return true;
}

// `loaded`: the picture at `gamePath` (null when it could not be loaded).
void checkSheet(Checker& c, const Sheet& s, const std::string& gamePath, const Image* loaded,
                bool everyFrameDrawn = true) {
  if (!loaded) return c.fail(gamePath + ": missing or unreadable");
  const Image& img = *loaded;
  // Whole frames only: a remainder at the right or bottom edge is not counted. A 20 px wide
  // picture with 32 px cells gives perRow = 0, which allFrames below has to catch before anything
  // divides by it.
  int perRow = img.w / s.cellW, rows = img.h / s.cellH;
  // Too few frames (none at all for a picture smaller than one frame): the
  // frames cannot be walked, and the other checks still run.
  const bool allFrames = perRow * rows >= s.frames;
  if (!allFrames)
    c.fail(gamePath + ": Not enough frames in bitmap (" + std::to_string(perRow * rows) + " < " +
           std::to_string(s.frames) + ")");
  if (img.w > 1024) c.fail(gamePath + ": wider than 1024 px");
  // A single-frame sheet must fit its cell exactly, while a sheet of several frames may have space
  // left over.
  if (s.frames == 1 && (img.w != s.cellW || img.h != s.cellH))
    c.fail(gamePath + ": unexpected picture size");
  if (s.mask >= 0) {
    // A pixel equal to the mask is meant to be transparent and is passed over. One that merely
    // lands on it at 5-6-5 would vanish on screen: 0x04FD03 reduces to 0, 63, 0, the same as pure
    // green. One report per sheet is enough, hence the break.
    for (uint32_t p : img.px)
      if (p != uint32_t(s.mask) && collidesWithMask(p, s.mask)) {
        c.fail(gamePath + ": a drawn pixel turns into the mask colour at 16 bits");
        break;
      }
  }
  // every frame must show something (except frames meant to be empty)
  bool fontSheet = &s == &kSheets[kSheetBigFont] || &s == &kSheets[kSheetSmallFont];
  // Font sheets are left to checkFont, which knows which codes need a glyph. They are recognised
  // by address, so a caller has to pass the entry of kSheets itself and not a copy. Without
  // allFrames, perRow could be 0 in the division below.
  if (s.mask >= 0 && !fontSheet && everyFrameDrawn && allFrames) {
    for (int f = 0; f < s.frames; ++f) {
      // Frames run left to right, then down: with four in a row, frame 5 is in column 1 of row 1.
      int cx = (f % perRow) * s.cellW, cy = (f / perRow) * s.cellH;
      bool drawn = false;
      for (int y = cy; y < cy + s.cellH && !drawn; ++y)
        for (int x = cx; x < cx + s.cellW && !drawn; ++x)
          drawn = img.at(x, y) != uint32_t(s.mask);
      if (!drawn) c.fail(gamePath + ": frame " + std::to_string(f) + " is empty");
    }
  }
}

// Loads the picture itself and passes null on failure, so the missing file is reported in the
// other overload alone. Callers that need the pixels for more checks load once and use that one
// directly.
void checkSheet(Checker& c, const Sheet& s, const std::string& gamePath, bool everyFrameDrawn = true) {
  Image img;
  const bool loaded = loadPicture(c.path(gamePath), img);
  checkSheet(c, s, gamePath, loaded ? &img : nullptr, everyFrameDrawn);
}

// Measures the box of drawn pixels in the cells of codes 33 to 126 and holds it against the width
// table and the rows allowed for the font.
void checkFont(Checker& c, bool big) {
  const Sheet& s = kSheets[big ? kSheetBigFont : kSheetSmallFont];
  const int* widths = big ? kBigCharWidths : kSmallCharWidths;
  Image img;
  if (!loadPicture(c.path(s.path), img)) return;  // reported by checkSheet
  // 16 glyph cells of 32 px a row, codes up to 126: eight rows.
  if (img.w < 16 * 32 || img.h < 8 * 32)
    return c.fail(std::string(s.path) + ": smaller than 16 x 8 glyph cells");
  int top = big ? 4 : 2, bottom = big ? 31 : 24;
  for (int code = 33; code < 127; ++code) {
    // The code itself picks the cell: 'A' is 65, so column 1 and row 4, with its corner at 32,128.
    int cx = (code % 16) * 32, cy = (code / 16) * 32;
    // The start values lie outside 0-31, so the first drawn pixel replaces them all, and a maxX
    // still at -1 means that the cell is empty.
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (img.at(cx + x, cy + y) != uint32_t(s.mask)) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
          maxY = std::max(maxY, y);
        }
    if (maxX < 0) {
      c.fail(std::string(s.path) + ": glyph " + std::to_string(code) + " is empty");
      continue;
    }
    // maxX counts from 0 and one column more is let through: a width of 15 accepts ink in columns
    // 0 to 16.
    if (maxX > widths[code] + 1)
      c.fail(std::string(s.path) + ": glyph " + std::to_string(code) + " is wider than its width");
    if (minY < top || maxY > bottom)
      c.fail(std::string(s.path) + ": glyph " + std::to_string(code) + " leaves its rows");
  }
}

// Expects the plain 44-byte header with the samples straight after it; a file with further chunks
// is reported even if a player would accept it.
void checkWav(Checker& c, const std::string& gamePath, int rate) {
  Bytes b;
  if (!readFile(c.path(gamePath), b)) return c.fail(gamePath + ": missing");
  // The size test comes first because the reads below go up to byte 43.
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return c.fail(gamePath + ": not a WAV file");
  // Each read covers two 16-bit fields, the first in the low half. At 20 these are format 1 (PCM)
  // and one channel, together 0x00010001; at 32 the bits per sample are in the high half, hence
  // the shift.
  if (getInt(b, 20) != 0x00010001 || getInt(b, 24) != rate || (getInt(b, 32) >> 16) != 16)
    c.fail(gamePath + ": not 16-bit mono PCM at " + std::to_string(rate) + " Hz");
  // The stored length must account for the file to the last byte, so both a cut file and trailing
  // bytes are found, and a file without samples is refused.
  if (size_t(getInt(b, 40)) + 44 != b.size() || getInt(b, 40) == 0)
    c.fail(gamePath + ": data length is wrong");
}

void checkOgg(Checker& c, const std::string& gamePath) {
  OggVorbis_File vf;
  if (ov_fopen(c.path(gamePath).c_str(), &vf) != 0) return c.fail(gamePath + ": not Ogg Vorbis");
  // Asks for the length of the whole file. An error comes back as a negative number and so falls
  // under the 30 second limit and is reported too.
  double secs = ov_time_total(&vf, -1);
  if (secs < 30 || secs > 60) c.fail(gamePath + ": lasts " + std::to_string(secs) + " s, not 30-60");
  ov_clear(&vf);
}

// Cells outside the map count as no floor, so callers may ask about rows below the bottom edge, as
// the door check does with y + 4, without testing first.
bool floorAt(const MapBuffer& m, int x, int y) {
  if (x < 0 || y < 0 || x >= m.width || y >= m.height) return false;
  int t = m.at(x, y, kLayerCollision);
  return t == kCollSolid || t == kCollOneWay;
}

// The designer's BMP copy of a level sheet: a 24-bit BMP with exactly the
// pixels of the PNG the game loads (`png`, null when it could not be).
void checkDesignerSheet(Checker& c, int n, bool back, const Image* png) {
  const std::string bmpPath = designerSheetPath(n, back);
  const std::string pngPath =
      std::string(kLevelFolderPrefix) + std::to_string(n) + "\\" + (back ? kLevelBackTiles.path : kLevelTiles.path);
  Bytes b;
  if (!readFile(c.path(bmpPath), b)) return c.fail(bmpPath + ": missing");
  // The depth is read from the header bytes because loadPicture turns every picture into 32 bits
  // and would hide it. 54 bytes are the two BMP headers; the 16-bit depth is at 28, low byte
  // first.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || b[28] != 24 || b[29] != 0)
    return c.fail(bmpPath + ": not a 24-bit BMP");
  Image bmp;
  if (!loadPicture(c.path(bmpPath), bmp)) return c.fail(bmpPath + ": unreadable");
  if (!png) return;  // reported with the sheet
  if (bmp.w != png->w || bmp.h != png->h) return c.fail(bmpPath + ": not the size of " + pngPath);
  // Equal sizes were made sure of above, so one index serves both pictures. The first difference
  // ends the check, and its index is turned back into a place: in a 640 px wide sheet, pixel 700
  // is 60,1.
  for (size_t i = 0; i < bmp.px.size(); ++i)
    if (bmp.px[i] != png->px[i]) {
      return c.fail(bmpPath + ": pixel " + std::to_string(i % size_t(bmp.w)) + "," +
                    std::to_string(i / size_t(bmp.w)) + " differs from " + pngPath);
    }
}

// Checks one level, counted from 1. Sounds and sheets come first as they need no map; a map that
// cannot be decoded ends the check, since nearly everything after it indexes the map's cells.
// Later reports for that level then appear only once the map is mended.
void checkLevel(Checker& c, int n) {
  auto lp = [n](const char* f) {
    return std::string(kLevelFolderPrefix) + std::to_string(n) + "\\" + f;
  };
  std::string L = "Level" + std::to_string(n) + ": ";
  int set = kLevelSetOfLevel[n];
  const LevelSet& ls = kLevelSets[set];
  checkWav(c, lp(kLevelDoorSound), kLevelDoorSoundRate);
  // The tile sheets, loaded once for all their checks (they are the
  // largest pictures); they hold unused (empty) tiles by design.
  Image tiles, back, stat, world;
  const bool haveTiles = loadPicture(c.path(lp(kLevelTiles.path)), tiles);
  const bool haveBack = loadPicture(c.path(lp(kLevelBackTiles.path)), back);
  checkSheet(c, kLevelTiles, lp(kLevelTiles.path), haveTiles ? &tiles : nullptr, false);
  checkSheet(c, kLevelBackTiles, lp(kLevelBackTiles.path), haveBack ? &back : nullptr, false);
  checkSheet(c, kLevelDoors, lp(kLevelDoors.path));
  checkDesignerSheet(c, n, false, haveTiles ? &tiles : nullptr);
  checkDesignerSheet(c, n, true, haveBack ? &back : nullptr);
  if (haveTiles && tiles.w >= 16 && tiles.h >= 16) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (tiles.at(x, y) != uint32_t(kMaskGreen)) {
          c.fail(L + "tile 0 is not all mask green");
          // The break leaves just the x loop; setting y ends the outer one too, so a spoilt tile
          // gives one report and not one per row.
          y = 16;
          break;
        }
  }
  if (haveBack && back.w >= 64 && back.h >= 64) {
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (back.at(x, y) != uint32_t(kMaskGreen)) {
          c.fail(L + "back tile 0 is not empty");
          y = 64;
          break;
        }
  }
  if (!loadPicture(c.path(lp(kLevelStatic)), stat) || stat.w != 640 || stat.h != 480)
    c.fail(L + "Static.png missing or not 640 x 480");

  Bytes b;
  std::string why;
  MapBuffer m, bm;
  if (!readFile(c.path(lp(kLevelMapFile)), b) || !decodeMap(b, m, why))
    return c.fail(L + "Level.map: " + (why.empty() ? "missing" : why));
  if (m.layers != 4) c.fail(L + "Level.map must hold exactly 4 layers");
  if (m.width < 64 || m.height < 40) c.fail(L + "Level.map smaller than 64 x 40");
  // The walk below reads layers 0 to 3. Extra layers are reported above but do no harm to it, so
  // only a map with fewer has to stop here.
  if (m.layers < 4) return;
  if (!loadPicture(c.path(lp(kLevelWorld)), world) || world.w != m.width || world.h != m.height)
    c.fail(L + "World.png missing or not one pixel per cell");
  // the game's level time against the route length
  if (kLevelTimeMs[n] <= 300000 && m.width > 150) c.fail(L + "too long for its time limit");

  b.clear();
  if (!readFile(c.path(lp(kLevelBackMapFile)), b) || !decodeMap(b, bm, why))
    c.fail(L + "Back.map: " + (why.empty() ? "missing" : why));
  else {
    if (bm.layers != 1 || bm.width < 11 || bm.height < 9) c.fail(L + "Back.map shape is wrong");
    // One bad value is enough to report the file, so the walk stops at the first.
    for (int v : bm.cells)
      if (v < 0 || v > 49) {
        c.fail(L + "Back.map value outside 0-49");
        break;
      }
  }
  std::vector<uint8_t> solid;
  b.clear();
  if (!readFile(c.path(lp(kLevelTransparency)), b) || !decodeTransparency(b, solid, why))
    c.fail(L + "Transparancy.dat: " + (why.empty() ? "missing" : why));
  // The map editor sizes its transparency table by the tiles of the sheet:
  // one entry per 16 x 16 tile, or a file loaded and saved there changes.
  else if (tiles.w > 0 && solid.size() != size_t(tiles.w / 16) * size_t(tiles.h / 16))
    c.fail(L + "Transparancy.dat holds " + std::to_string(solid.size()) + " entries, the tile sheet " +
           std::to_string((tiles.w / 16) * (tiles.h / 16)) + " tiles");
  int A = 0, B = 0;
  std::vector<uint8_t> coll;
  b.clear();
  if (!readFile(c.path(lp(kLevelCollision)), b) || !decodeCollision(b, A, B, coll, why))
    c.fail(L + "Collision.dat: " + (why.empty() ? "missing" : why));
  // A collision tile is 16 x 16 cells of one byte, so the table's two dimensions multiplied and
  // divided by 256 give the number of tiles.
  int collTiles = A * B / 256;
  for (int i = 0; i < 256 && i < int(coll.size()); ++i)
    if (coll[size_t(i)] != 0) {
      c.fail(L + "collision tile 0 is not empty");
      break;
    }

  int maxFront = -1, starts = 0, exits = 0, pieces = 0;
  int keyCount[4] = {0, 0, 0, 0};
  std::map<int, std::vector<std::pair<int, int>>> doors;
  int sx = -1, sy = -1;
  for (int x = 0; x < m.width; ++x)
    for (int y = 0; y < m.height; ++y) {
      int t0 = m.at(x, y, 0), t1 = m.at(x, y, 1), it = m.at(x, y, 2), t3 = m.at(x, y, 3);
      if (t0 < -1 || t0 >= 2000 || t1 < -1 || t1 >= 2000) c.fail(L + "tile number out of range");
      maxFront = std::max(maxFront, t1);
      // The cell's own collision number wins; without one the back tile's number stands in, and an
      // empty cell counts as tile 0. With t3 = -1 and t0 = 7, tile 7 has to exist.
      int ct = t3 >= 0 ? t3 : (t0 >= 0 ? t0 : 0);
      if (ct >= collTiles) {
        c.fail(L + "collision tile " + std::to_string(ct) + " is not in Collision.dat");
        // Together with the break this ends both loops, so a wrong number repeated over the map is
        // reported once. The counts checked below then cover only the cells walked so far and may
        // add reports of their own.
        x = m.width;
        break;
      }
      if (it < -1 || it > 19) c.fail(L + "item code out of range");
      if (it == kItemHeroStart) {
        ++starts;
        sx = x;
        sy = y;
      } else if (it >= kItemKey1 && it <= kItemKey4) {
        // Relies on the four key codes following one another, as the door pair codes must for the
        // subtraction below.
        ++keyCount[it - kItemKey1];
        if (x == 1 || y == 1) c.fail(L + "key candidate in column or row 1");
      } else if (it >= kItemDoorPair0 && it <= kItemDoorPair3) {
        doors[it - kItemDoorPair0].push_back({x, y});
      } else if (it == kItemExit) {
        ++exits;
        // The exit joins the doors under -1, a number no pair has, so the floor check below serves
        // both. The sign of the key later spares it the test for two ends and picks the word in
        // the report.
        doors[-1].push_back({x, y});
      } else if (it == kItemMapPiece) {
        ++pieces;
      }
    }
  if (starts != 1) c.fail(L + "needs exactly one hero start");
  if (exits != 1) c.fail(L + "needs exactly one exit");
  if (pieces < 4) c.fail(L + "needs at least four map-piece candidates");
  for (int k = 0; k < 4; ++k)
    if (keyCount[k] < 1) c.fail(L + "no candidate for key " + std::to_string(k + 1));
  // The transparency table is indexed by front tile number, so a highest tile of 120 needs 121
  // entries. With no front tiles maxFront stays -1 and passes.
  if (maxFront >= int(solid.size())) c.fail(L + "transparency data shorter than the tiles used");
  // With several starts sx and sy would hold just the last one found, and with none they are -1,
  // so the fall is followed only for a single start.
  if (starts == 1) {
    // feet appear at (16x - 8, 16y - 8) and fall: the first ground below must hold them
    int fx = sx - 1, y = sy - 1;
    while (y < m.height && m.at(fx, y, kLayerCollision) == kCollEmpty) ++y;
    if (!floorAt(m, fx, y)) c.fail(L + "no floor under the hero start");
  }
  for (auto& [pair, ends] : doors) {
    // Two cells must carry the same pair code, as a door leads from one to the other.
    if (pair >= 0 && ends.size() != 2) c.fail(L + "door pair " + std::to_string(pair) + " is not a pair");
    // x,y is the top left cell, and all three cells of row y + 4 must hold: a door at 20,10 needs
    // floor at 20, 21 and 22 in row 14.
    for (auto [x, y] : ends)
      for (int i = 0; i < 3; ++i)
        if (!floorAt(m, x + i, y + 4))
          c.fail(L + (pair < 0 ? std::string("exit") : "door") + " without floor under it");
  }

  // enemies: defined, placeable, inside the map, away from the start
  std::vector<EntityRecord> ents;
  b.clear();
  if (!readFile(c.path(lp(kLevelEntity)), b) || !decodeEntities(b, ents, why))
    return c.fail(L + "Entity.dat: " + (why.empty() ? "missing" : why));
  for (const EntityRecord& e : ents) {
    const EnemyType* t = nullptr;
    for (int i = 0; i < ls.typeCount; ++i)
      if (ls.types[i].type == e.type) t = &ls.types[i];
    // A type missing from the level's set leaves t null, which is tested first. A type in the set
    // can still be refused, as projectiles are defined there but not placed.
    if (!t || !t->placeable()) c.fail(L + "enemy type " + std::to_string(e.type) + " not placeable here");
    auto in = [&](int x, int y) { return x >= 0 && y >= 0 && x < m.width && y < m.height; };
    if (!in(e.column, e.row)) c.fail(L + "enemy outside the map");
    // Only slots flagged 1 are waypoints; the contents of the others do not matter, and used slots
    // need not be next to each other.
    for (const Waypoint& w : e.slots)
      if (w.flag == 1 && !in(w.column, w.row)) c.fail(L + "waypoint outside the map");
    // Counts columns alone, so height gives no excuse: with the start in column 2, an enemy in
    // column 26 is too near and one in column 27 is accepted.
    if (starts == 1 && std::abs(e.column - sx) < 25) c.fail(L + "enemy within 25 cells of the start");
  }
  if (ents.empty()) c.fail(L + "no enemies");
}

}  // namespace

// Fonts go through checkSheet before checkFont, which stays silent about an unreadable file
// because it was already reported.
std::vector<std::string> verifyAll(const std::string& root) {
  Checker c;
  c.root = root;
  for (int id = 0; id < kSheetCount; ++id) checkSheet(c, kSheets[id], kSheets[id].path);
  for (int id = 0; id < kEnemySheetCount; ++id)
    checkSheet(c, kEnemySheets[id], kEnemySheets[id].path);
  checkFont(c, true);
  checkFont(c, false);
  for (int i = 0; i < kMenuBackSetCount; ++i) {
    std::string base = std::string(kMenuFolder) + std::to_string(kMenuBackSets[i]);
    for (const char* half : {"BackA.png", "BackB.png"}) {
      Image img;
      if (!loadPicture(c.path(base + half), img) || img.w != 640 || img.h != 480)
        c.fail(base + half + ": missing or not 640 x 480");
    }
  }
  for (const char* p : kIntroPictures) {
    Image img;
    if (!loadPicture(c.path(p), img) || img.w != 640 || img.h != 480)
      c.fail(std::string(p) + ": missing or not 640 x 480");
  }
  {
    Image img;
    Bytes b;
    // The signature is tested apart from the decoding because loadPicture goes by content and
    // would also accept another picture format here. The size test keeps the byte reads in range.
    if (!readFile(c.path(kScreenCompleted), b) || b.size() < 8 || b[1] != 'P' || b[2] != 'N' ||
        !loadPicture(c.path(kScreenCompleted), img) || img.w != 640 || img.h != 480)
      c.fail(std::string(kScreenCompleted) + ": not a 640 x 480 PNG");
  }
  for (const char* p : kMenuCogLayouts) {
    Bytes b;
    if (!readFile(c.path(p), b) || b.size() < 8 || b.size() % 4) {
      c.fail(std::string(p) + ": missing or malformed");
      continue;
    }
    // Skips the leading integer. Then come records of 16 bytes, each starting with 1, and a
    // closing 0: two cogs make 40 bytes, with o going 4, 20, 36.
    size_t o = 4;
    while (o + 4 <= b.size() && getInt(b, o) == 1) {
      // A record cut short leaves o on its 1, which the test after the loop reports as a missing
      // terminator.
      if (o + 16 > b.size()) break;
      int x = getInt(b, o + 4), y = getInt(b, o + 8);
      if (x < 0 || x > 399 || y < 0 || y > 399) c.fail(std::string(p) + ": cog outside 0-399");
      o += 16;
    }
    // The 0 must be the last integer of the file. The length is compared first, so getInt is not
    // called when the records run right to the end.
    if (o + 4 != b.size() || getInt(b, o) != 0) c.fail(std::string(p) + ": no terminator");
  }
  std::set<std::string> seen;
  for (const SoundEffect& e : kSoundEffects) {
    // Several effects may share one sound file; it is checked once, at the highest pitch among
    // them, which the loop below finds.
    if (!seen.insert(e.name).second) continue;
    int rate = 0;
    for (const SoundEffect& f : kSoundEffects)
      if (std::string(f.name) == e.name) rate = std::max(rate, f.pitch);
    checkWav(c, std::string(kSoundFolder) + e.name + ".wav", rate);
  }
  for (const char* t : kTunes) checkOgg(c, std::string(kMusicFolder) + t);
  for (int n = 1; n <= kLevelCount; ++n) checkLevel(c, n);
  return c.problems;
}

namespace {

// Copies one frame of a sheet onto `out` with its handle at (x, y), keyed.
void blitFrame(Image& out, const Image& sheet, const Sheet& s, int frame, int x, int y) {
  int perRow = sheet.w / s.cellW;
  // An empty sheet, left by a failed load, has perRow 0 and draws nothing, and so does a frame
  // number past the sheet's end.
  if (perRow <= 0 || frame >= perRow * (sheet.h / s.cellH)) return;
  // The handle is the point of the frame that lands on x,y. A 32 x 32 frame held in the middle and
  // put at 100,100 covers 84 to 115 both ways.
  int hx = s.handleKind == kHandleTopLeft ? 0 : s.handleKind == kHandleMid ? s.cellW / 2 : s.handleX;
  int hy = s.handleKind == kHandleTopLeft ? 0 : s.handleKind == kHandleMid ? s.cellH / 2 : s.handleY;
  int sx = (frame % perRow) * s.cellW, sy = (frame / perRow) * s.cellH;
  for (int j = 0; j < s.cellH; ++j)
    for (int i = 0; i < s.cellW; ++i) {
      int ox = x - hx + i, oy = y - hy + j;
      // Clipping pixel by pixel lets callers place frames partly or wholly outside the picture, as
      // happens with enemies left of the first column.
      if (ox < 0 || oy < 0 || ox >= out.w || oy >= out.h) continue;
      uint32_t c = sheet.at(sx + i, sy + j);
      if (s.mask >= 0 && c == uint32_t(s.mask)) continue;
      out.px[size_t(oy) * out.w + ox] = c;
    }
}

// A screenshot-like picture of a stretch of one level: tiles, items at their
// candidate places, doors and the enemies at their start cells (none when
// the level's map cannot be read).
std::optional<Image> levelPreview(const std::string& root, int n, int firstColumn, int columns) {
  auto lp = [&](const char* f) {
    return hostPath(root, std::string(kLevelFolderPrefix) + std::to_string(n) + "\\" + f);
  };
  Bytes b;
  MapBuffer m;
  std::string why;
  if (!readFile(lp(kLevelMapFile), b) || !decodeMap(b, m, why)) return std::nullopt;
  Image tiles, doors;
  loadPicture(lp(kLevelTiles.path), tiles);
  loadPicture(lp(kLevelDoors.path), doors);
  // Asking for too much is allowed: 80 columns from column 100 of a 150 wide map become 50.
  // writeContactSheet uses this to get whole levels.
  columns = std::min(columns, m.width - firstColumn);
  Image out;
  out.w = columns * 16;
  out.h = m.height * 16;
  out.px.resize(size_t(out.w) * out.h);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      // Scales the row to 0-199, so the sky runs through the same colours whatever the map's
      // height. It is painted first and shows through masked pixels.
      int t = y * 200 / out.h;
      out.px[size_t(y) * out.w + x] = uint32_t(20 + t / 4) << 16 | uint32_t(40 + t / 3) << 8 | uint32_t(90 + t / 2);
    }
  auto tileAt = [&](int layer) {
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < columns; ++x) {
        int t = m.at(firstColumn + x, y, layer);
        // In layer 0 a negative cell is drawn as tile 0; in another layer it is left out.
        if (layer == 0 && t < 0) t = 0;
        if (t >= 0) blitFrame(out, tiles, kLevelTiles, t, x * 16, y * 16);
      }
  };
  tileAt(0);
  std::map<std::string, Image> cache;
  auto sheetImg = [&](const Sheet& s) -> const Image& {
    auto it = cache.find(s.path);
    if (it == cache.end()) {
      // Stored before loading, so a sheet that cannot be read stays as an empty Image and is not
      // tried again. The references handed out stay valid because adding to a std::map does not
      // move its other entries.
      it = cache.emplace(s.path, Image{}).first;
      loadPicture(hostPath(root, s.path), it->second);
    }
    return it->second;
  };
  for (int x = 0; x < columns; ++x)
    for (int y = 0; y < m.height; ++y) {
      int it = m.at(firstColumn + x, y, kLayerItems), px = x * 16, py = y * 16;
      auto put = [&](int sheet, int frame, int ox, int oy) {
        blitFrame(out, sheetImg(kSheets[sheet]), kSheets[sheet], frame, px + ox, py + oy);
      };
      switch (it) {
        // The same -8,-8 that checkLevel uses for the place where the hero's feet appear.
        case kItemHeroStart: put(kSheetTobble, kHeroStandRight, -8, -8); break;
        case kItemRespawnPost: put(kSheetRespawn, 7, 8, 16); break;
        case kItemSpecialCoin: put(kSheetCoinSpecial, 0, 0, 0); break;
        case kItemSilverCoin: put(kSheetCoinSilver, 0, 0, 0); break;
        case kItemGoldCoin: put(kSheetCoinGold, 0, 0, 0); break;
        case kItemKey1: case kItemKey2: case kItemKey3: case kItemKey4:
          // Each key colour has a run of 32 frames, so the third key starts at frame 64.
          put(kSheetKeys, (it - kItemKey1) * 32, 0, 0);
          break;
        case kItemExit:
          blitFrame(out, doors, kLevelDoors, 5, px, py);
          put(kSheetExit, 0, 24, 32);
          break;
        case kItemMapPiece: put(kSheetMapObject, 0, 0, 0); break;
        case kItemHealth: put(kSheetPickups, 0, 0, 0); break;
        case kItemExtraLife: put(kSheetPickups, 4, 0, 0); break;
        case kItemExtraTime: put(kSheetPickups, 3, 0, 0); break;
        case kItemBomb: put(kSheetPickups, 2, 0, 0); break;
        case kItemFullHealth: put(kSheetPickups, 1, 0, 0); break;
        default: break;
      }
    }
  std::vector<EntityRecord> ents;
  b.clear();
  const LevelSet& ls = kLevelSets[kLevelSetOfLevel[n]];
  // An unreadable enemy file just leaves the enemies out. Otherwise the record's type leads to a
  // sheet slot, and the level set's slot table leads from there to the sheet whose frame 0 is
  // drawn.
  if (readFile(lp(kLevelEntity), b) && decodeEntities(b, ents, why))
    for (const EntityRecord& e : ents)
      for (int i = 0; i < ls.typeCount; ++i)
        if (ls.types[i].type == e.type)
          for (int k = 0; k < ls.slotCount; ++k)
            if (ls.slots[k].slot == ls.types[i].sheetSlot) {
              const Sheet& s = kEnemySheets[ls.slots[k].sheet];
              blitFrame(out, sheetImg(s), s, 0, (e.column - firstColumn) * 16, e.row * 16);
            }
  // The front layer goes on last so that it covers items and enemies.
  tileAt(1);
  return out;
}

}  // namespace

void writeLevelPreview(const std::string& root, int n, int firstColumn, int columns,
                       const std::string& pngPath) {
  if (const auto out = levelPreview(root, n, firstColumn, columns)) writeFile(pngPath, encodePng(*out));
}

void writeContactSheet(const std::string& root, const std::string& pngPath) {
  // Every sprite sheet stacked, each on a grey card, scaled 1:1.
  std::vector<std::pair<std::string, const Sheet*>> list;
  for (int id = 0; id < kSheetCount; ++id)
    if (id != kSheetBigFont && id != kSheetSmallFont) list.push_back({kSheets[id].path, &kSheets[id]});
  for (int id = 0; id < kEnemySheetCount; ++id) list.push_back({kEnemySheets[id].path, &kEnemySheets[id]});
  list.push_back({std::string(kLevelFolderPrefix) + "1\\Doors.png", &kLevelDoors});
  list.push_back({std::string(kLevelFolderPrefix) + "8\\Doors.png", &kLevelDoors});
  // Sheets must be no wider than this, since the copy below does not clip; checkSheet's limit of
  // 1024 px keeps within it.
  const int W = 1040;
  int x = 0, y = 0, rowH = 0;
  struct Placed {
    Image img;
    int x, y, mask;
  };
  std::vector<Placed> placed;
  for (auto& [p, s] : list) {
    Image img;
    if (!loadPicture(hostPath(root, p), img)) continue;
    // Fills rows from the left and starts a new one when a sheet does not fit: after one of 600 px
    // x is 608, and a 500 px sheet would end at 1108. The row's tallest sheet sets the step down.
    if (x + img.w > W) {
      x = 0;
      y += rowH + 8;
      rowH = 0;
    }
    placed.push_back({img, x, y, s->mask});
    x += img.w + 8;
    rowH = std::max(rowH, img.h);
  }
  int H = y + rowH;
  Image out;
  out.w = W;
  out.h = H;
  out.px.assign(size_t(W) * H, 0x6A7080);
  for (const Placed& p : placed)
    for (int j = 0; j < p.img.h; ++j)
      for (int i = 0; i < p.img.w; ++i) {
        uint32_t c = p.img.at(i, j);
        // Masked pixels become an 8 px checkerboard, so a sheet's transparent parts can be told
        // from the plain card around it.
        if (p.mask >= 0 && c == uint32_t(p.mask)) c = ((i / 8 + j / 8) % 2) ? 0x9AA0B0 : 0x8A90A0;
        out.px[size_t(p.y + j) * W + p.x + i] = c;
      }
  writeFile(pngPath, encodePng(out));
  // the same picture in pages of 1040 x 800 for viewers that shrink tall pictures
  std::string stem = pngPath.size() > 4 ? pngPath.substr(0, pngPath.size() - 4) : pngPath;
  // each level whole, and all eight at a quarter of the size in one picture
  std::vector<Image> small;
  for (int n = 1; n <= kLevelCount; ++n) {
    // 1 << 16 columns is more than needed and is cut to the map's width. A level whose map cannot
    // be read is left out of the small pictures as well.
    const auto full = levelPreview(root, n, 0, 1 << 16);
    if (!full) continue;
    writeFile(stem + "-level" + std::to_string(n) + ".png", encodePng(*full));
    Image q;
    // Preview sides are multiples of 16, so the division by 4 loses nothing: 150 columns are 2400
    // px and become 600.
    q.w = full->w / 4;
    q.h = full->h / 4;
    q.px.resize(size_t(q.w) * q.h);
    for (int y = 0; y < q.h; ++y)
      for (int x = 0; x < q.w; ++x) {
        // Each small pixel is the average of a 4 x 4 block, summed per channel so that no colour
        // spills into its neighbour; the sum is at most 16 * 255 = 4080.
        uint32_t r = 0, g = 0, b = 0;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) {
            const uint32_t c = full->at(x * 4 + i, y * 4 + j);
            r += c >> 16 & 0xFF, g += c >> 8 & 0xFF, b += c & 0xFF;
          }
        q.px[size_t(y) * q.w + x] = (r / 16) << 16 | (g / 16) << 8 | b / 16;
      }
    small.push_back(std::move(q));
  }
  Image all;
  // As wide as the widest level, with 8 rows of gap after each one, the last included; the copy
  // below steps down by the same amount.
  for (const Image& q : small) all.w = std::max(all.w, q.w), all.h += q.h + 8;
  all.px.assign(size_t(all.w) * all.h, 0x202020);
  int top = 0;
  for (const Image& q : small) {
    for (int y = 0; y < q.h; ++y)
      for (int x = 0; x < q.w; ++x) all.px[size_t(top + y) * all.w + x] = q.px[size_t(y) * q.w + x];
    top += q.h + 8;
  }
  if (!small.empty()) writeFile(stem + "-levels.png", encodePng(all));
  // The last page takes what is left: a height of 1900 gives pages of 800, 800 and 300 rows,
  // numbered from 1 in their file names.
  for (int page = 0; page * 800 < H; ++page) {
    Image part;
    part.w = W;
    part.h = std::min(800, H - page * 800);
    // Pages are as wide as the whole picture, so a page is one unbroken run of its pixels.
    part.px.assign(out.px.begin() + size_t(page) * 800 * W,
                   out.px.begin() + size_t(page) * 800 * W + size_t(part.h) * W);
    writeFile(stem + "-" + std::to_string(page + 1) + ".png", encodePng(part));
  }
}

}  // namespace datagen
