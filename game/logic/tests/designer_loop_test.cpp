// The level designer's loop of the README, as written there: the build's
// Data and LevelTiles copied into a folder of the designer's own (outside
// build/, so a rebuild leaves the edits alone), level 1 edited there in
// Tessaplot (its program over the scripted toolkit, driven through its
// windows), then the game started in that folder through its menus (START
// GAME, then START #1) with right held.  The hero walks into a wall drawn
// across his way; in the unedited copy he walks on past its place.
//
// The runs are deterministic: the game's own program (the native build)
// plays them in process and records its keys, and the shipped program,
// started in the designer's folder, replays that recording there; the
// picture of the hero at the wall must be the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "autoplayer.h"
#include "e2e_support.h"
#include "records.h"
#include "test_support.h"
#include "vexil/testing/designer_session.h"
#include "vexil/testing/files.h"

namespace {

namespace fs = std::filesystem;
using tessaplot::testing::DesignerSession;

constexpr int32_t kCell = 16;
// Steps right is held once the hero is free to move, and the step whose
// place decides where the wall goes.
constexpr int64_t kWalkSteps = 150;
constexpr int64_t kSiteStep = 40;

struct Walk {
  std::string error;
  std::vector<float> x, y;  // the hero's feet at each step of the walk
  std::vector<int32_t> onground;
  std::string script;  // the run's keys, as an input script
};

// From boot through the menus to level 1, then right held for kWalkSteps
// steps from the first free frame; the picture of the last step is shot as
// "walk" into `shots`.
Walk walkRight(const std::string& shots) {
  Walk w;
  fs::create_directories(shots);
  autoplay::MenuPrefix menu(1);
  autoplay::Driver d;
  d.copyData = false;  // the designer's Data in the working folder
  bool inPlay = false;
  int64_t walked = 0;
  w.error = d.run(
      [&](autoplay::Driver& dr, int64_t s) {
        if (!menu.done()) return menu.step(dr, s);
        if (!inPlay) {
          inPlay = bstartmaingame == 1 && iplayerdelaycontrols > 0 && iplayerdelaycontrols < 40 &&
                   vxObjFirst(vxType(type_tmenuiteminfo)) == nullptr;
          if (s > 20000) dr.end();  // never reached the level
          return;
        }
        if (iplayerdelaycontrols > 0) return;
        if (walked == kWalkSteps) {
          dr.release(autoplay::kRight);
          dr.shot("walk");
          dr.end();
          ++walked;
          return;
        }
        if (walked > kWalkSteps) return;
        dr.press(autoplay::kRight);
        w.x.push_back(tplayer->x);
        w.y.push_back(tplayer->y);
        w.onground.push_back(tplayer->onground);
        ++walked;
      },
      shots);
  w.script = d.script();
  if (w.error.empty() && !d.failedShots().empty()) w.error = "no picture " + d.failedShots().front();
  return w;
}

// The shipped program started in `folder` as the README starts it, replaying
// `script` under the deterministic mode; its exit status (-1: it did not end
// in time).
int replayShipped(const std::string& folder, const std::string& script, const std::string& shots) {
  const std::string scriptFile = folder + "/walk.txt";
  vxtest::writeFile(scriptFile, script);
  fs::create_directories(shots);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("VEXIL_INPUT_SCRIPT", scriptFile.c_str(), 1);
    setenv("VEXIL_SHOT_DIR", shots.c_str(), 1);
    execl(VX_RUNTIME_PROGRAM, VX_RUNTIME_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  for (;;) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(game_DesignerLoop, ALevelEditedInTheDesignersOwnFolderPlaysThere) {
  const fs::path build = fs::path(gametest::kGameDataDir).parent_path();
  vxtest::WorkDir here{"vxlevels"};
  const std::string folder = fs::current_path().string();
  ASSERT_NE(folder.rfind(build.string(), 0), 0u) << "the designer's folder lies outside the build";

  // cp -r build/Data build/LevelTiles <folder>/
  for (const char* part : {"Data", "LevelTiles"}) fs::copy(build / part, fs::path(folder) / part, fs::copy_options::recursive);

  // The unedited level: where the hero is on the ground some way along
  // decides the wall's place, two cells ahead of him; by the end of the
  // walk he is past it.
  const Walk before = walkRight(folder + "/control");
  ASSERT_EQ(before.error, "");
  ASSERT_EQ(int64_t(before.x.size()), kWalkSteps) << "level 1 was never free to play";
  int64_t site = kSiteStep;
  while (site < kWalkSteps / 2 && !before.onground[size_t(site)]) ++site;
  ASSERT_TRUE(before.onground[size_t(site)]) << "the hero is in the air all along";
  const int32_t wallX = int32_t(before.x[size_t(site)]) / kCell + 2;
  const int32_t feetRow = int32_t(before.y[size_t(site)]) / kCell;
  ASSERT_GT(*std::max_element(before.x.begin(), before.x.end()), float((wallX + 1) * kCell))
      << "unedited, the hero walks past the wall's place";

  // The designer's session, on the copy: tile 1 (the ground's top, solid as
  // a collision tile) four cells high from the hero's feet up, on layers 0
  // and 3, and the map saved over the copy's.
  {
    DesignerSession s(TESSAPLOT_ASSET_DIR, 16, 16);
    ASSERT_TRUE(s.start(folder + "/LevelTiles/Level1.bmp"));
    s.loadMap(folder + "/Data/Level1/Level.map");
    s.loadTransparency(folder + "/Data/Level1/Transparancy.dat");
    ASSERT_EQ(s.map().layers, 4);
    s.showAt(wallX - 8, feetRow - 8);
    s.pickTile(1);
    for (int layer : {0, 3}) {
      s.editLayer(layer);
      s.fillRect(wallX, feetRow - 3, wallX, feetRow);
    }
    s.saveMap(folder + "/Data/Level1/Level.map");
    const std::vector<std::string> boxes = s.takeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "File operation: Overwrite file ...\n" + folder + "/Data/Level1/Level.map");
  }

  // The same keys on the edited level: the hero meets the wall and stays
  // left of it.
  const Walk after = walkRight(folder + "/native");
  ASSERT_EQ(after.error, "");
  ASSERT_EQ(int64_t(after.x.size()), kWalkSteps);
  const float farthest = *std::max_element(after.x.begin(), after.x.end());
  EXPECT_LT(farthest, float(wallX * kCell)) << "the wall stops the hero";
  EXPECT_GT(farthest, float((wallX - 2) * kCell)) << "he walks up to it";
  EXPECT_LT(after.x.back(), float(wallX * kCell));

  // The shipped program in the designer's folder shows the same.
  ASSERT_EQ(replayShipped(folder, after.script, folder + "/replay"), 0);
  const e2e::Picture native = e2e::load(folder + "/native/walk.png");
  const e2e::Picture shipped = e2e::load(folder + "/replay/walk.png");
  const e2e::Picture control = e2e::load(folder + "/control/walk.png");
  ASSERT_EQ(native.w, 640);
  ASSERT_EQ(shipped.w, 640) << "the shipped program took no picture";
  EXPECT_TRUE(shipped.px == native.px) << "the shipped program played the edited level as the game did";
  EXPECT_FALSE(shipped.px == control.px);
}

}  // namespace
