// The game end to end: the runtime program on a real X server (Xvfb in CI),
// driven with xdotool as a player would, its screens checked through F12
// screenshots and its files after it ends.  Skipped without an X display
// and xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "vexil/testing/files.h"
#include "vexil_game_data.h"

namespace {

using e2e::Picture;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class game_EndToEnd : public e2e::Fixture {
 protected:
  game_EndToEnd() : Fixture("game_e2e") {}

  static int smallWidth(const std::string& text) { return e2e::textWidth(vxdata::kSmallCharWidths, text); }
};

TEST_F(game_EndToEnd, MenusOptionsKeyDefinitionAndExit) {
  ASSERT_NO_FATAL_FAILURE(start());

  // The notice screen, then the intro: any key skips on towards the menu.
  auto mainMenu = [&](const Picture& p) { return Fixture::mainMenu(p); };
  ASSERT_TRUE(mainMenu(until([&](const Picture& p) { return mainMenuAtRest(p); }, "shift"))) << "no main menu";

  // The default high-score table under its title at (320, 86): best first,
  // names ending 10 px left of the centre, scores 10 px right of it; on the
  // game's own F12 shot.
  const Picture menu = shot();
  ASSERT_TRUE(mainMenu(menu)) << "no F12 shot of the main menu";
  EXPECT_TRUE(bigCentred(menu, "HIGH SCORES", 86));
  EXPECT_TRUE(smallAt(menu, "TOBBLE", 320 - smallWidth("TOBBLE") - 10, 116));
  EXPECT_TRUE(smallAt(menu, "25000", 330, 116));
  EXPECT_TRUE(smallAt(menu, "RATCHET", 320 - smallWidth("RATCHET") - 10, 296));
  EXPECT_TRUE(smallAt(menu, "1000", 330, 296));
  EXPECT_TRUE(smallAt(menu, "START GAME", 280, 370));

  // OPTIONS, then the first item toggles the effects at once.
  auto options = [&](const Picture& p) { return bigCentred(p, "OPTIONS", 340); };
  ASSERT_TRUE(choose(390, options)) << "no options screen";
  ASSERT_TRUE(choose(370, [&](const Picture& p) { return smallAt(p, "GAME SOUND EFFECTS OFF", 280, 370); }))
      << "the effects were not switched off";
  const Picture switched = shot();
  EXPECT_TRUE(options(switched));
  EXPECT_TRUE(smallAt(switched, "GAME SOUND EFFECTS OFF", 280, 370));

  // DEFINE KEYBOARD CONTROLS: attack becomes V, then SAVE CONTROLS.
  auto controls = [&](const Picture& p) { return bigCentred(p, "REDEFINE KEYBOARD CONTROLS", 80); };
  ASSERT_TRUE(choose(410, controls)) << "no key definition screen";
  ASSERT_TRUE(pointAt(190));  // ATTACK KEY
  // While the line waits for its key it blinks its label alone.  The screen
  // is watched from the X server, not with F12: the line would take F12.
  // The key is read right of the label (the pointer's bob reaches the
  // label's first letter).
  const int keyX = 280 + smallWidth("ATTACK ");
  auto keyShown = [&](const Picture& p, const char* key) {
    return smallAt(p, std::string("KEY  : ") + key, keyX, 190);
  };
  auto waiting = [&](const Picture& p) { return controls(p) && !keyShown(p, "C") && !keyShown(p, "V"); };
  Picture seen;
  ASSERT_TRUE(pressUntil(
      "Return", [&] { return waiting(seen = look()); }, [&] { return keyShown(seen, "C"); }))
      << "the line does not wait for a key";
  // The line listens once every key is up and 350 ms have passed; a V
  // pressed before that is let go unseen, and pressed again.
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(pressUntil(
      "v", [&] { return keyShown(seen = look(), "V"); }, [&] { return waiting(seen); }, 600ms))
      << "V was not taken";
  const Picture redefine = shot();
  EXPECT_TRUE(smallAt(redefine, "ATTACK KEY  : V", 280, 190));

  std::vector<uint8_t> want = {'Q', 'G', 'C', 'D'};
  for (int32_t key : {200, 208, 203, 205, 45, 47, 57, 25})
    for (int b = 0; b < 4; ++b) want.push_back(uint8_t(uint32_t(key) >> (8 * b)));
  const fs::path file = dir / "Data/Controls.dat";
  auto saved = [&] {
    std::error_code ec;
    return fs::exists(file, ec) && vxtest::readBytes(file) == want;
  };
  ASSERT_TRUE(pointAt(310));  // SAVE CONTROLS
  // Saving again is harmless: Enter goes again until the file is there.
  EXPECT_TRUE(pressUntil("Return", saved, [] { return true; })) << "the controls were not saved";
  EXPECT_EQ(vxtest::readBytes(file), want);

  // Back out to the main menu (one Escape a screen: at the main menu it
  // would end the program) and leave through EXIT GAME.
  ASSERT_TRUE(pressUntil(
      "Escape", [&] { return options(seen = look()); }, [&] { return controls(seen); }, 200ms));
  ASSERT_TRUE(pressUntil(
      "Escape", [&] { return mainMenu(seen = look()); }, [&] { return options(seen); }, 200ms));
  ASSERT_TRUE(pointAt(430));
  int status = -1;
  EXPECT_TRUE(pressUntil(
      "Return", [&] { return (status = waitExit(0s)) != -1; }, [&] { return pointerRow(look()) == 430; }));
  EXPECT_EQ(status, 0);
  const std::string scores = vxtest::readFile(dir / "Data/HiScores.dat");
  EXPECT_EQ(scores.substr(0, 4), "QGSD");
}

}  // namespace
