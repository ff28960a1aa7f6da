// A damaged data file as a player meets it: the shipped program, started in
// a folder holding a copy of the build's Data with one file cut short, is
// driven from its notice screen into level 1 by a recorded input script.  It
// must end with status 1 and an error line that gives the message as it
// stands and then names the broken file as the game names it; or, for a
// file the game can do without, name it and play on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "autoplayer.h"
#include "path.h"
#include "records.h"
#include "test_support.h"
#include "vexil/testing/files.h"

namespace {

namespace fs = std::filesystem;

// The keys of a run from the notice screen to level 1's first frames,
// recorded natively on the intact Data.
std::string toLevelOne() {
  vxtest::WorkDir here{"vxtolevel"};
  autoplay::MenuPrefix menu(1);
  autoplay::Driver d;
  const std::string error = d.run([&](autoplay::Driver& dr, int64_t s) {
    if (!menu.done()) return menu.step(dr, s);
    if (iplayerdelaycontrols > 0 && iplayerdelaycontrols < 40) dr.end();  // level 1 runs
    if (s > 20000) dr.end();
  });
  EXPECT_EQ(error, "");
  return d.script();
}

// The keys of a run from the notice screen through the last password to
// both completion screens, the credits after them, and EXIT GAME.
std::string throughTheCompletion() {
  vxtest::WorkDir here{"vxcompleted"};
  autoplay::Path p;
  // Fire pulsed through the notice and the intro, to the main menu.
  p.then([](autoplay::Driver& d, int64_t s) {
    if (!bmenupointer_moving && tmenupointer_item && autoplay::menuItems().size() == 4) {
      d.releaseAll();
      return true;
    }
    d.set(autoplay::kX, s % 20 < 10);
    return false;
  });
  // START GAME, the last password (the entry starts from the word shown),
  // START.
  p.pointTo(0).tap(autoplay::kEnter).onMenu(3);
  p.pointTo(1).tap(autoplay::kEnter).wait(20);
  for (int i = 0; i < 16; ++i) p.tap(autoplay::kBackspace, 3, 4);
  p.type("GRAVELPIT").tap(autoplay::kEnter).wait(20).pointTo(0).tap(autoplay::kEnter);
  p.onMenu(1).wait(60).tap(autoplay::kEnter).wait(30);                // the first screen
  p.onMenu(1).wait(30).tap(autoplay::kEnter).wait(30);                // the second
  p.onMenu(1).wait(60).tap(autoplay::kEscape).onMenu(4).pointTo(3);  // the credits
  p.then([](autoplay::Driver& d, int64_t) {
    d.press(autoplay::kEnter);
    return true;
  });
  autoplay::Driver d;
  const std::string error = d.run([&](autoplay::Driver& dr, int64_t s) {
    p(dr, s);
    if (s > 40000) dr.end();
  });
  EXPECT_EQ(error, "");
  EXPECT_TRUE(p.finished()) << "the path stopped at action " << p.at();
  return d.script();
}

struct Ended {
  int status = -1;  // -1: it did not end in time
  std::string stderrText;
};

// The shipped program in `folder`, replaying `script` headless.
Ended runShipped(const std::string& folder, const std::string& script) {
  vxtest::writeFile(folder + "/keys.txt", script);
  const std::string errFile = folder + "/stderr.txt";
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    if (!std::freopen(errFile.c_str(), "w", stderr)) _exit(127);
    setenv("VEXIL_INPUT_SCRIPT", (folder + "/keys.txt").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(VX_RUNTIME_PROGRAM, VX_RUNTIME_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  Ended e;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      e.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    if (std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(errFile);
  std::stringstream text;
  text << in.rdbuf();
  e.stderrText = text.str();
  return e;
}

TEST(game_BrokenData, ACutFileIsNamedAndEndsTheGameUnlessTheGameCanDoWithoutIt) {
  const std::string script = toLevelOne();
  ASSERT_NE(script.find(" end"), std::string::npos) << "level 1 was never reached natively";
  struct Case {
    const char* file;  // under the copy, cut to `keep` bytes
    size_t keep;
    const char* line;  // the error line
    int status = 1;
  } cases[] = {
      {"Data/Menu/BigFont.png", 200, "Error! Image does not exist (Data\\Menu\\BigFont.png did not load)"},
      {"Data/Sounds/Tobble/CollectCoin.wav", 20,
       "Error! Sound does not exist (Data\\Sounds\\Tobble\\CollectCoin.wav did not load)"},
      {"Data/Level1/Level.map", 1000, "Error! Map file not of correct type (Data\\Level1\\Level.map)"},
      // The intro does without its title picture: the line names it and the
      // game plays on to the end of the script, with no error.
      {"Data/Intro/Title.png", 1000, "Data\\Intro\\Title.png did not load: the picture is broken or missing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    vxtest::WorkDir here{"vxbroken"};
    const std::string folder = fs::current_path().string();
    gametest::copyGameData(folder);
    const std::vector<uint8_t> whole = vxtest::readBytes(c.file);
    ASSERT_GT(whole.size(), c.keep);
    vxtest::writeFile(c.file, std::vector<uint8_t>(whole.begin(), whole.begin() + long(c.keep)));
    const Ended e = runShipped(folder, script);
    EXPECT_EQ(e.status, c.status) << e.stderrText;
    EXPECT_NE(e.stderrText.find(std::string(c.line) + "\n"), std::string::npos) << e.stderrText;
    if (c.status == 0) {
      EXPECT_EQ(e.stderrText.find("Error!"), std::string::npos) << e.stderrText;
    }
  }
}

// The second completion screen does without its picture: a blank screen,
// then the credits, and the game ends as the player leaves it.
TEST(game_BrokenData, ABrokenCompletionPictureLeavesTheScreenBlankAndTheGameGoesOn) {
  const std::string script = throughTheCompletion();
  vxtest::WorkDir here{"vxbroken"};
  const std::string folder = fs::current_path().string();
  gametest::copyGameData(folder);
  const char* file = "Data/Screens/Completed.dat";
  const std::vector<uint8_t> whole = vxtest::readBytes(file);
  ASSERT_GT(whole.size(), 1000u);
  vxtest::writeFile(file, std::vector<uint8_t>(whole.begin(), whole.begin() + 1000));
  const Ended e = runShipped(folder, script);
  EXPECT_EQ(e.status, 0) << e.stderrText;
  EXPECT_NE(e.stderrText.find("Data\\Screens\\Completed.dat did not load: the picture is broken or missing\n"),
            std::string::npos)
      << e.stderrText;
  EXPECT_EQ(e.stderrText.find("Error!"), std::string::npos) << e.stderrText;
}

}  // namespace
