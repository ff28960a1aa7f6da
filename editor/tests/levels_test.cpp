// The game's generated levels in Tessaplot, opened the way the README tells
// a designer to: each level's BMP sheet with 16 x 16 tiles (64 x 64 for the
// back map's sheet), its files loaded through the Buffer and Transparancy
// Controls and saved again.  A designer who saves without changing anything
// must hand the game the very bytes it had.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "tessaplot/files.h"
#include "vexil/testing/designer_session.h"

#ifdef TESSAPLOT_GAME_TREE

namespace tessaplot::testing {
namespace {

constexpr int kLevels = 8;
constexpr int kGameTiles = 2000;  // Level.png: 40 x 50 tiles of 16 x 16
constexpr int kBackTiles = 50;    // Back.png: 10 x 5 tiles of 64 x 64

std::vector<uint8_t> bytesOf(const std::string& path) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(readFileBytes(path, 1 << 26, b)) << path;
  return b;
}

const std::vector<std::string> kLoadQuestion = {
    "Buffer loading: Data will be lost in buffer you are loading to, continue?"};

TEST(tessaplot_GameLevels, EveryLevelsFilesLoadAndSaveBackByteForByte) {
  const std::string tree = TESSAPLOT_GAME_TREE, out = tempDir();
  for (int n = 1; n <= kLevels; ++n) {
    SCOPED_TRACE("level " + std::to_string(n));
    const std::string level = tree + "/Data/Level" + std::to_string(n) + "/";
    const std::string sheets = tree + "/LevelTiles/Level" + std::to_string(n);
    {
      DesignerSession s(TESSAPLOT_ASSET_DIR, 16, 16);
      ASSERT_TRUE(s.start(sheets + ".bmp"));
      EXPECT_EQ(s.ed->core.tileCount(), kGameTiles);
      s.loadMap(level + "Level.map");
      EXPECT_EQ(s.takeBoxes(), kLoadQuestion);
      EXPECT_EQ(s.map().layers, 4);
      EXPECT_EQ(s.ed->tk.gadgetText(app::gid::kSizeText),
                std::to_string(s.map().width) + " x " + std::to_string(s.map().height) + " x 4 = " +
                    std::to_string(s.map().cellCount));
      s.saveMap(out + "/Level.map");
      s.loadTransparency(level + "Transparancy.dat");
      s.saveTransparency(out + "/Transparancy.dat");
      EXPECT_TRUE(s.takeBoxes().empty()) << "no warning, no question for new files";
      EXPECT_TRUE(bytesOf(out + "/Level.map") == bytesOf(level + "Level.map"));
      EXPECT_TRUE(bytesOf(out + "/Transparancy.dat") == bytesOf(level + "Transparancy.dat"));
    }
    {
      DesignerSession s(TESSAPLOT_ASSET_DIR, 64, 64);
      ASSERT_TRUE(s.start(sheets + "-back.bmp"));
      EXPECT_EQ(s.ed->core.tileCount(), kBackTiles);
      s.loadMap(level + "Back.map");
      EXPECT_EQ(s.takeBoxes(), kLoadQuestion);
      EXPECT_EQ(s.map().layers, 1);
      s.saveMap(out + "/Back.map");
      EXPECT_TRUE(bytesOf(out + "/Back.map") == bytesOf(level + "Back.map"));
    }
    for (const char* f : {"/Level.map", "/Back.map", "/Transparancy.dat"}) std::filesystem::remove(out + f);
  }
  std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace tessaplot::testing

#endif
