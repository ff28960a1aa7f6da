// The key registry (codes, Shift, repeat timing, which key wins) and the
// controls file (byte image, round trip, damaged files).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "records.h"
#include "test_support.h"
#include "vexil/testing/bytes.h"

namespace {

using vxtest::Bytes;

// The number of key_info records registered now.
int registeredKeys() {
  int n = 0;
  for (ScriptObject* o = vxObjFirst(vxType(type_key_info)); o; o = vxObjNext(o)) ++n;
  return n;
}

// The code registered for a scan code without and with Shift ({-1, -1}: none).
std::pair<int, int> codesOf(int32_t scan) {
  ScriptObject* o = key_global->keys[scan].o;
  if (vxObjCompare(o, nullptr) == 0) return {-1, -1};
  return {vxFields<key_info_rec>(o)->keycode, vxFields<key_info_rec>(o)->shiftcode};
}

class game_KeyRegistry : public gametest::Game {};

TEST_F(game_KeyRegistry, SetsHaveTheirSizesAndCodes) {
  int printable = 0, redefine = 0, editing = 0;
  std::vector<std::pair<int, int>> p, r, e;
  const int scans[] = {2, 11, 12, 30, 40, 43, 57, 15, 28, 156, 79, 83, 14, 199, 203, 205, 211};
  ASSERT_EQ(run([&] {
              declareglobals();
              key_register_printable_keys();
              printable = registeredKeys();
              for (int s : scans) p.push_back(codesOf(s));
              key_clear_registered_keys();
              EXPECT_EQ(registeredKeys(), 0);
              for (int s : scans) EXPECT_EQ(codesOf(s), std::make_pair(-1, -1)) << s;
              key_register_redefine_keys();
              redefine = registeredKeys();
              for (int s : scans) r.push_back(codesOf(s));
              key_clear_registered_keys();
              key_register_manipulation_keys();
              editing = registeredKeys();
              for (int s : scans) e.push_back(codesOf(s));
              key_clear_registered_keys();
            }),
            "");
  EXPECT_EQ(printable, 66);
  EXPECT_EQ(redefine, 64);
  EXPECT_EQ(editing, 6);
  using P = std::pair<int, int>;
  const std::vector<P> none(1, P{-1, -1});
  // 1, 0, -, a, ', \, Space, Tab, Enter, keypad Enter, keypad 1, keypad ., Backspace, Home, Left, Right, Delete
  EXPECT_EQ(p, (std::vector<P>{{'1', '!'}, {'0', ')'}, {'-', '_'}, {'a', 'A'}, {'\'', '"'}, {'\\', '|'},
                               {32, 32}, {9, 9}, {13, 13}, {13, 13}, {'1', '1'}, {'.', '.'}, {-1, -1},
                               {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}));
  EXPECT_EQ(r, (std::vector<P>{{'1', '1'}, {'0', '0'}, {'-', '-'}, {'a', 'A'}, {'\'', '\''}, {'\\', '\\'},
                               {32, 32}, {-1, -1}, {-1, -1}, {13, 13}, {'1', '1'}, {'.', '.'}, {-1, -1},
                               {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}));
  EXPECT_EQ(e, (std::vector<P>{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
                               {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {8, 8}, {1, 1}, {31, 31}, {30, 30},
                               {4, 4}}));
}

class game_KeyRepeat : public gametest::Game {
 protected:
  // Calls key_getkey once per millisecond from 0 to `until` (the clock moves
  // on 1 ms per read, and key_getkey reads it once); `script` changes the
  // keys before the call at a given time.  Answers {time, code} of every
  // call that gave a code.
  std::vector<std::pair<int, int>> timeline(int until, const std::function<void(int)>& script) {
    gametest::FakeClock clock(0, 1);
    std::vector<std::pair<int, int>> got;
    EXPECT_EQ(run([&] {
                declareglobals();
                key_register_printable_keys();
                clock.set(0);  // the declarations read the clock too
                for (int t = 0; t <= until; ++t) {
                  EXPECT_EQ(clock.now(), t);
                  script(t);
                  const int c = key_getkey();
                  if (c != -1) got.push_back({t, c});
                }
                key_clear_registered_keys();
              }),
              "");
    return got;
  }
  gametest::FakeKeys keys;
};

TEST_F(game_KeyRepeat, HeldKeyGivesItsCodeThenRepeatsAfterTheDelayAtTheRate) {
  const auto got = timeline(960, [&](int t) {
    if (t == 0) keys.hit(30, true);  // a
  });
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 'a'}, {751, 'a'}, {827, 'a'}, {903, 'a'}}));
}

TEST_F(game_KeyRepeat, ReleasedKeyStopsRepeating) {
  const auto got = timeline(1000, [&](int t) {
    if (t == 0) keys.hit(30, true);
    if (t == 100) keys.release(30);
    if (t == 500) keys.hold(30);  // down again without a new press
  });
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 'a'}}));
}

TEST_F(game_KeyRepeat, ShiftGivesTheShiftedCode) {
  const auto got = timeline(5, [&](int t) {
    if (t == 0) keys.hit(2);  // 1
    if (t == 1) keys.hold(42), keys.hit(2);
    if (t == 2) keys.release(42), keys.hold(54), keys.hit(30);
    if (t == 3) keys.release(54), keys.hit(30);
  });
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, '1'}, {1, '!'}, {2, 'A'}, {3, 'a'}}));
}

TEST_F(game_KeyRepeat, SecondKeyTakesOverAtOnce) {
  const auto got = timeline(1300, [&](int t) {
    if (t == 0) keys.hit(30, true);    // a, held throughout
    if (t == 400) keys.hit(31, true);  // s
  });
  // s at once, then s repeats from its own press; a never comes back.
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 'a'}, {400, 's'}, {1151, 's'}, {1227, 's'}}));
}

TEST_F(game_KeyRepeat, KeysAfterTheFirstHitKeepTheirHit) {
  // q (scan 16) is registered before a (scan 30): both pressed in one frame
  // give q now and a in the next frame, not a lost press.
  const auto got = timeline(3, [&](int t) {
    if (t == 0) keys.hit(30), keys.hit(16);
  });
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 'q'}, {1, 'a'}}));
}

// ------------------------------------------------------------ Controls.dat ---

struct Keys8 {
  int up, down, left, right, jump, attack, map, pause;
  bool operator==(const Keys8&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Keys8& k) {
  return os << "{" << k.up << "," << k.down << "," << k.left << "," << k.right << "," << k.jump << ","
            << k.attack << "," << k.map << "," << k.pause << "}";
}
constexpr Keys8 kDefaultKeys{200, 208, 203, 205, 45, 46, 57, 25};

Keys8 preferenceKeys() {
  return {tpreference->upkey,   tpreference->downkey,   tpreference->leftkey, tpreference->rightkey,
          tpreference->jumpkey, tpreference->attackkey, tpreference->mapkey,  tpreference->pausekey};
}

// The file image: the magic, then the keys with left before right.
Bytes controlsImage(const Keys8& k, const char* magic = "QGCD") {
  Bytes b;
  vxtest::putText(b, magic);
  for (int v : {k.up, k.down, k.left, k.right, k.jump, k.attack, k.map, k.pause}) vxtest::put32le(b, uint32_t(v));
  return b;
}

class game_Controls : public gametest::Game {
 protected:
  void SetUp() override {
    Game::SetUp();
    std::filesystem::create_directory("Data");
  }
  // The keys after start-up's defaults and the file.
  Keys8 startUpKeys() {
    Keys8 k{};
    EXPECT_EQ(run([&] {
                declareglobals();
                setuppreference();
                k = preferenceKeys();
              }),
              "");
    return k;
  }
};

TEST_F(game_Controls, DefaultsWriteTheirByteImage) {
  EXPECT_EQ(startUpKeys(), kDefaultKeys);  // no file yet
  ASSERT_EQ(run([] {
              declareglobals();
              setuppreference();
              savecontrols();
            }),
            "");
  EXPECT_EQ(vxtest::readBytes("Data/Controls.dat"), controlsImage(kDefaultKeys));
}

TEST_F(game_Controls, ChangedKeysSurviveARoundTrip) {
  const Keys8 mine{17, 31, 30, 32, 29, 56, 15, 1};  // W S A D, ctrl, alt, Tab, Escape
  ASSERT_EQ(run([&] {
              declareglobals();
              setuppreference();
              tpreference->upkey = mine.up;
              tpreference->downkey = mine.down;
              tpreference->leftkey = mine.left;
              tpreference->rightkey = mine.right;
              tpreference->jumpkey = mine.jump;
              tpreference->attackkey = mine.attack;
              tpreference->mapkey = mine.map;
              tpreference->pausekey = mine.pause;
              savecontrols();
            }),
            "");
  EXPECT_EQ(vxtest::readBytes("Data/Controls.dat"), controlsImage(mine));
  EXPECT_EQ(startUpKeys(), mine);
}

TEST_F(game_Controls, DamagedFileLeavesTheDefaults) {
  const Keys8 mine{17, 31, 30, 32, 29, 56, 15, 1};
  const Bytes good = controlsImage(mine);
  auto with = [&](int index, int code) {
    Keys8 k = mine;
    int* f[] = {&k.up, &k.down, &k.left, &k.right, &k.jump, &k.attack, &k.map, &k.pause};
    *f[index] = code;
    return controlsImage(k);
  };
  Bytes longer = good;
  longer.resize(40, 0);
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"short", Bytes(good.begin(), good.end() - 4)},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"longer", longer},
      {"wrong magic", controlsImage(mine, "QGSD")},
      {"code 0", with(7, 0)},
      {"code 300", with(3, 300)},
      {"code 256", with(0, 256)},
      {"negative code", with(5, -1)},
      {"code without a name", with(2, 84)},
  };
  // The good file is taken, so a refusal below is the damage's doing.
  vxtest::writeFile("Data/Controls.dat", good);
  ASSERT_EQ(startUpKeys(), mine);
  for (const auto& c : cases) {
    vxtest::writeFile("Data/Controls.dat", c.bytes);
    EXPECT_EQ(startUpKeys(), kDefaultKeys) << c.what;
  }
}

TEST_F(game_Controls, UncreatableFileIsSkipped) {
  std::filesystem::remove("Data");  // no folder to write into
  EXPECT_EQ(run([] {
              declareglobals();
              setuppreference();
              savecontrols();
            }),
            "");
  EXPECT_FALSE(std::filesystem::exists("Data"));
}

}  // namespace
