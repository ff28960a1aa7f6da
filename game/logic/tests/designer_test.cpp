// From the map editor to the game: a copy of the generated level 1 is
// edited in Tessaplot (over its scripted toolkit, driven through its
// windows the way the README tells a designer to), saved, and loaded by the
// game's own level loading; the game's hero then walks it.  The unedited
// level is the control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "level_support.h"
#include "records.h"
#include "support/cell_pass.h"
#include "support/hero_sim.h"
#include "test_support.h"
#include "vexil/testing/designer_session.h"

namespace {

namespace fs = std::filesystem;
using tessaplot::testing::DesignerSession;

// The designer's sheets, written by the data generator beside Data.
std::string levelTilesDir() { return (fs::path(gametest::kGameDataDir).parent_path() / "LevelTiles").string(); }

// Data (the parts level 1 needs) and the designer's sheet of level 1 in the
// current folder.
void copyLevel1() {
  gametest::copyGameData(".", {"Menu", "Sprites", "Level1"});
  fs::create_directories("LevelTiles");
  fs::copy_file(levelTilesDir() + "/Level1.bmp", "LevelTiles/Level1.bmp");
}

// A pit: columns x0..x1 open at row `rim`, deadly ground under them, solid
// ground at the rim's row on both sides.
struct Pit {
  int32_t x0 = -1, x1 = -1, rim = -1;
};

constexpr int32_t kCell = 16;
int32_t ground(int32_t x, int32_t y) { return getgroundtype(x * kCell + 8, y * kCell + 8); }
int32_t hazard(int32_t x, int32_t y) { return getsecondarygroundtype(x * kCell + 8, y * kCell + 8); }

// The first pit right of the hero start with flat ground for three cells
// before it, found the way the game sees the level.
Pit firstPit(const herosim::LevelCells& cells) {
  for (int32_t x = cells.start.x + 4; x < tlvl->width - 1; ++x)
    for (int32_t y = 1; y < tlvl->height - 1; ++y) {
      const bool open = ground(x, y) == vxdata::kGroundEmpty && hazard(x, y + 1) == vxdata::kGroundDeadly;
      if (!open || ground(x - 1, y) != vxdata::kGroundSolid) continue;
      bool flat = true;
      for (int32_t i = 1; i <= 3; ++i)
        flat = flat && ground(x - i, y) == vxdata::kGroundSolid && ground(x - i, y - 1) == vxdata::kGroundEmpty;
      if (!flat) continue;
      Pit p{x, x, y};
      while (ground(p.x1 + 1, y) == vxdata::kGroundEmpty && hazard(p.x1 + 1, y + 1) == vxdata::kGroundDeadly) ++p.x1;
      return p;
    }
  return {};
}

// What the game made of the level and of a walk across the pit.
struct Played {
  std::string error;
  Pit pit;
  int32_t backTile = -2, collisionTile = -2;  // map layers 0 and 3 at the pit's first cell
  int32_t tile1Opaque = 1;                    // the transparency bank's entry of tile 1
  std::vector<int32_t> transparency;          // the whole transparency bank
  std::vector<int32_t> map;                   // the map bank after the cell pass
  int32_t width = 0, height = 0;              // of the map
  bool deadly = false;                        // the hero touched deadly ground
  float lowest = 0, endX = 0;                 // greatest feet y over the pit, x at the end
  float groundY = 0;                          // the feet standing on the rim's row
};

// Loads level 1 from the current folder as the game does, then stands the
// hero on the ground three cells before the pit (found here when `pit` has
// none yet) and holds right until he is two cells past it (or five seconds).
Played play(Pit pit) {
  Played out;
  herosim::Simulator sim;
  const auto r = gametest::run(
      [&] {
        leveltest::prepareLevel(1);
        loadlevel();
        const herosim::LevelCells cells = herosim::cellpass();
        if (pit.x0 < 0) pit = firstPit(cells);
        out.pit = pit;
        out.tile1Opaque = gettransparancydataslow(1);
        for (int32_t i = 0; i < vx_BankSize(tlvl->transparencybank) / 4; ++i)
          out.transparency.push_back(gettransparancydataslow(i));
        out.width = tlvl->width;
        out.height = tlvl->height;
        for (int32_t i = 0; i < tlvl->mapbytes / 4; ++i) out.map.push_back(vx_PeekInt(tlvl->mapbank, i * 4));
        if (pit.x0 < 0) return;
        out.backTile = getmapdataslow(pit.x0, pit.rim, vxdata::kLayerBack);
        out.collisionTile = getmapdataslow(pit.x0, pit.rim, vxdata::kLayerCollision);
        herosim::Hero h;
        h.x = float((pit.x0 - 3) * kCell + 8);
        h.y = out.groundY = float(pit.rim * kCell - 1);
        h.onground = 1;
        h.frame = 48;
        h.kicks = 3;
        h.health = 5;
        h.facing = 1;
        sim.save();
        sim.place(h);
        out.lowest = h.y;
        const float overFrom = float(pit.x0 * kCell), overTo = float((pit.x1 + 1) * kCell);
        const float beyond = float((pit.x1 + 3) * kCell);
        for (int32_t f = 0; f < 300 && h.x < beyond; ++f) {
          h = sim.frame(herosim::Controls{.xdir = 1});
          out.deadly = out.deadly || h.hazard;
          if (h.x >= overFrom && h.x < overTo) out.lowest = std::max(out.lowest, h.y);
        }
        out.endX = h.x;
        sim.restore();
      },
      leveltest::levelModules());
  out.error = r.error;
  return out;
}

TEST(game_EditorToGame, APitFilledInTessaplotHoldsTheHeroAndASolidTileReachesTheTransparencyBank) {
  vxtest::WorkDir here{"vxdesigner"};
  copyLevel1();
  const std::string level = fs::absolute("Data/Level1").string() + "/";

  // The control: the generated level as it is.
  const Played before = play({});
  ASSERT_EQ(before.error, "");
  const Pit pit = before.pit;
  ASSERT_GE(pit.x0, 0) << "level 1 has a pit after the start";
  EXPECT_TRUE(before.deadly) << "the hero walks into the pit";
  EXPECT_GT(before.lowest, float((pit.rim + 1) * kCell)) << "and falls into it";
  EXPECT_EQ(before.tile1Opaque, 0) << "tile 1 is drawn with its colour key";

  // The designer's session: the sheet at 16 x 16, the map into "Map", the
  // transparency data, then tile 1 (the ground's top: solid in the picture
  // and as collision tile) over the pit on layers 0 and 3, tile 1 made solid,
  // and both files saved over the level's.
  {
    DesignerSession s(TESSAPLOT_ASSET_DIR, 16, 16);
    ASSERT_TRUE(s.start(fs::absolute("LevelTiles/Level1.bmp").string()));
    s.loadMap(level + "Level.map");
    s.loadTransparency(level + "Transparancy.dat");
    ASSERT_EQ(s.map().layers, 4);
    s.showAt(pit.x0 - 8, pit.rim - 8);
    s.pickTile(1);
    s.editLayer(0);
    s.fillRect(pit.x0, pit.rim, pit.x1, pit.rim);
    s.editLayer(3);
    s.fillRect(pit.x0, pit.rim, pit.x1, pit.rim);
    s.editLayer(0);
    s.solidRect(pit.x1, pit.rim, pit.x1, pit.rim);
    s.saveMap(level + "Level.map");
    s.saveTransparency(level + "Transparancy.dat");
    const std::vector<std::string> boxes = s.takeBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "Buffer loading: Data will be lost in buffer you are loading to, continue?");
    EXPECT_EQ(boxes[1], "File operation: Overwrite file ...\n" + level + "Level.map");
    EXPECT_EQ(boxes[2], "File operation: Overwrite file ...\n" + level + "Transparancy.dat");
  }

  const Played after = play(pit);
  ASSERT_EQ(after.error, "");
  EXPECT_EQ(after.backTile, 1);
  EXPECT_EQ(after.collisionTile, 1);
  EXPECT_FALSE(after.deadly);
  EXPECT_EQ(after.lowest, after.groundY) << "the hero walks over the filled pit on the ground's row";
  EXPECT_GE(after.endX, float((pit.x1 + 3) * kCell)) << "and past it";
  EXPECT_EQ(after.tile1Opaque, -1) << "tile 1 is drawn solid";

  // Nothing else changed: the other tiles keep their transparency, the
  // other cells their values.
  std::vector<int32_t> transparency = before.transparency, map = before.map;
  ASSERT_GT(transparency.size(), 1u);
  transparency[1] = -1;
  EXPECT_TRUE(after.transparency == transparency);
  ASSERT_EQ(map.size(), size_t(before.width) * size_t(before.height) * 4);
  for (int32_t x = pit.x0; x <= pit.x1; ++x)
    for (int32_t l : {vxdata::kLayerBack, vxdata::kLayerCollision})
      map[size_t(l) * map.size() / 4 + size_t(pit.rim) * size_t(before.width) + size_t(x)] = 1;
  EXPECT_TRUE(after.map == map);
}

// A level map saved from a buffer of fewer layers than the game reads is
// shorter than its header promises: the game refuses it with its own
// message instead of reading past the end of the file.
TEST(game_EditorToGame, AMapSavedWithFewerLayersThanTheGameReadsIsRefused) {
  struct Case {
    const char* name;
    bool backMap;  // the back map loaded into "Map" and saved as the level map
    int layers;    // else the level map resized to this many layers
  };
  const Case cases[] = {{"three layers", false, 3}, {"the back map", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::WorkDir here{"vxdesigner"};
    copyLevel1();
    const std::string level = fs::absolute("Data/Level1").string() + "/";
    {
      DesignerSession s(TESSAPLOT_ASSET_DIR, 16, 16);
      ASSERT_TRUE(s.start(fs::absolute("LevelTiles/Level1.bmp").string()));
      s.loadMap(level + (c.backMap ? "Back.map" : "Level.map"));
      if (!c.backMap) s.resizeMap(s.map().width, s.map().height, c.layers);
      ASSERT_EQ(s.map().layers, c.layers);
      s.saveMap(level + "Level.map");
    }
    EXPECT_EQ(play({}).error, "Map file not of correct type (Data\\Level1\\Level.map)");
  }
}

}  // namespace
