// The game end to end: the runtime program on a real X server (Xvfb in CI),
// driven with xdotool as a player would, its screens checked through F12
// screenshots and its files after it ends.  Skipped without an X display
// and xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "vexil/testing/files.h"
#include "vexil_game_data.h"

namespace {

using e2e::Picture;
using e2e::tap;
using e2e::xdo;

using namespace std::chrono_literals;

class game_EndToEnd : public e2e::Fixture {
 protected:
  game_EndToEnd() : Fixture("game_e2e") {}

  static int smallWidth(const std::string& text) { return e2e::textWidth(vxdata::kSmallCharWidths, text); }
};

TEST_F(game_EndToEnd, MenusOptionsKeyDefinitionAndExit) {
  start();
  std::this_thread::sleep_for(2s);
  xdo("mousemove 320 240");

  // The notice screen, then the intro: any key skips on towards the menu
  // (F12 is a key too), so shoot until the main menu shows.
  Picture menu;
  for (int i = 0; i < 15 && !mainMenu(menu); ++i) {
    ASSERT_EQ(waitExit(0s), -1) << "the game ended early";
    menu = shot();
    if (!mainMenu(menu)) {
      tap("shift");
      std::this_thread::sleep_for(1s);
    }
  }
  ASSERT_TRUE(mainMenu(menu)) << "no main menu after " << shots << " shots";
  std::this_thread::sleep_for(1s);  // the pointer's first glide takes no input

  // The default high-score table under its title at (320, 86): best first,
  // names ending 10 px left of the centre, scores 10 px right of it.
  EXPECT_TRUE(bigCentred(menu, "HIGH SCORES", 86));
  EXPECT_TRUE(smallAt(menu, "TOBBLE", 320 - smallWidth("TOBBLE") - 10, 116));
  EXPECT_TRUE(smallAt(menu, "25000", 330, 116));
  EXPECT_TRUE(smallAt(menu, "RATCHET", 320 - smallWidth("RATCHET") - 10, 296));
  EXPECT_TRUE(smallAt(menu, "1000", 330, 296));
  EXPECT_TRUE(smallAt(menu, "START GAME", 280, 370));

  // OPTIONS, then the first item toggles the effects at once.
  ASSERT_TRUE(pointAt(390));
  tap("Return", 80ms);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(pointAt(370));
  tap("Return", 80ms);
  std::this_thread::sleep_for(500ms);
  const Picture options = shot();
  EXPECT_TRUE(bigCentred(options, "OPTIONS", 340));
  EXPECT_TRUE(smallAt(options, "GAME SOUND EFFECTS OFF", 280, 370));

  // DEFINE KEYBOARD CONTROLS: attack becomes V, then SAVE CONTROLS.
  ASSERT_TRUE(pointAt(410));
  tap("Return", 80ms);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(pointAt(190));  // ATTACK KEY
  tap("Return", 80ms);
  std::this_thread::sleep_for(800ms);  // the grab starts once Enter is up
  tap("v", 300ms);
  std::this_thread::sleep_for(800ms);
  const Picture redefine = shot();
  EXPECT_TRUE(smallAt(redefine, "ATTACK KEY  : V", 280, 190));
  ASSERT_TRUE(pointAt(310));  // SAVE CONTROLS
  tap("Return", 80ms);
  std::this_thread::sleep_for(800ms);
  const std::vector<uint8_t> controls = vxtest::readBytes(dir / "Data/Controls.dat");
  std::vector<uint8_t> want = {'Q', 'G', 'C', 'D'};
  for (int32_t key : {200, 208, 203, 205, 45, 47, 57, 25})
    for (int b = 0; b < 4; ++b) want.push_back(uint8_t(uint32_t(key) >> (8 * b)));
  EXPECT_EQ(controls, want);

  // Back out to the main menu and leave through EXIT GAME.
  tap("Escape");
  std::this_thread::sleep_for(1s);
  tap("Escape");
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(mainMenu(shot()));
  ASSERT_TRUE(pointAt(430));
  tap("Return", 80ms);
  EXPECT_EQ(waitExit(20s), 0);
  const std::string scores = vxtest::readFile(dir / "Data/HiScores.dat");
  EXPECT_EQ(scores.substr(0, 4), "QGSD");
}

}  // namespace
