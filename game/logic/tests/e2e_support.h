// Shared pieces of the end-to-end tests that drive the runtime program on an
// X server with xdotool and read its F12 screenshots back.
#pragma once

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vexil/testing/files.h"
#include "vexil/testing/wait.h"
#include "vexil_game_data.h"

namespace e2e {

// A picture as 0xRRGGBB values, top row first.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// Any picture file FreeImage reads; an empty picture when it cannot.
inline Picture load(const std::string& path) {
  Picture p;
  const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  FIBITMAP* raw = fif == FIF_UNKNOWN ? nullptr : FreeImage_Load(fif, path.c_str(), 0);
  if (!raw) return p;
  FIBITMAP* bm = FreeImage_ConvertTo24Bits(raw);
  FreeImage_Unload(raw);
  p.w = int(FreeImage_GetWidth(bm));
  p.h = int(FreeImage_GetHeight(bm));
  p.px.resize(size_t(p.w) * p.h);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      RGBQUAD q;
      FreeImage_GetPixelColor(bm, unsigned(x), unsigned(p.h - 1 - y), &q);
      p.px[size_t(y) * p.w + x] = uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
    }
  FreeImage_Unload(bm);
  return p;
}

inline void save(const Picture& p, const std::string& path) {
  if (p.w == 0) return;
  FIBITMAP* bm = FreeImage_Allocate(p.w, p.h, 24);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const uint32_t v = p.at(x, y);
      RGBQUAD q{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0};
      FreeImage_SetPixelColor(bm, unsigned(x), unsigned(p.h - 1 - y), &q);
    }
  FreeImage_Save(FIF_PNG, bm, path.c_str(), 0);
  FreeImage_Unload(bm);
}

// The display may hold fewer colour bits than the pictures.
inline bool close(uint32_t a, uint32_t b) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8) return false;
  return true;
}

inline void xdo(const std::string& args) {
  const std::string cmd = "xdotool " + args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A key held long enough for a frame to see it down.  Down, hold and up are
// one xdotool run: the hold is timed inside it, so a slow start of the tool
// on a loaded machine cannot stretch it (a key held across the menu
// pointer's glide would move it twice).
inline std::string tapArgs(const std::string& key, std::chrono::milliseconds hold = std::chrono::milliseconds(150)) {
  return "keydown " + key + " sleep " + std::to_string(double(hold.count()) / 1000.0) + " keyup " + key;
}
inline void tap(const std::string& key, std::chrono::milliseconds hold = std::chrono::milliseconds(150)) {
  xdo(tapArgs(key, hold));
}

// Whether the game can be driven here: SDL on an X display, and xdotool.
inline bool canDrive() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return std::getenv("DISPLAY") && driver && std::string(driver) == "x11" &&
         std::system("xdotool version > /dev/null 2>&1") == 0;
}

// What the X server shows (640 x 480 from its corner), read from it without
// a key press; an empty picture without a display.
Picture screen();
// Whether a 640 x 480 window is mapped and viewable.
bool windowShown();

// The share of the inked pixels of cell `cell` (w x h, `mask` transparent)
// of `sheet` that the shot shows at x, y.
inline double cellMatch(const Picture& shot, const Picture& sheet, int w, int h, int cell, uint32_t mask, int x,
                        int y) {
  if (shot.w == 0 || sheet.w == 0) return 0.0;
  const int perRow = sheet.w / w, cx = (cell % perRow) * w, cy = (cell / perRow) * h;
  int inked = 0, matched = 0;
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      const uint32_t ink = sheet.at(cx + u, cy + v);
      if (ink == mask || x + u < 0 || y + v < 0 || x + u >= shot.w || y + v >= shot.h) continue;
      ++inked;
      matched += close(ink, shot.at(x + u, y + v));
    }
  return inked < 20 ? 0.0 : double(matched) / inked;
}

// Text of a bitmap font (32 x 32 cells, frame = code, blue transparent)
// with its top-left corner at x, y: the mean match of its inked cells.
inline double textMatch(const Picture& shot, const Picture& font, const int* widths, const std::string& text, int x,
                        int y) {
  double sum = 0;
  int n = 0;
  for (unsigned char c : text) {
    if (c != ' ') sum += cellMatch(shot, font, 32, 32, c, 0x0000FF, x, y), ++n;
    x += widths[c];
  }
  return n == 0 ? 0.0 : sum / n;
}

inline int textWidth(const int* widths, const std::string& text) {
  int w = 0;
  for (unsigned char c : text) w += widths[c];
  return w;
}

// The game's fonts and menu pointer, for finding its texts on a picture.
struct Glyphs {
  Picture big, small, arrow, hudKeys;

  void loadFrom(const std::string& data) {
    big = e2e::load(data + "/Menu/BigFont.png");
    small = e2e::load(data + "/Menu/SmallFont.png");
    arrow = e2e::load(data + "/Menu/Arrow.png");
    hudKeys = e2e::load(data + "/HUD/Keys.png");
  }
  bool bigCentred(const Picture& p, const std::string& text, int y) const {
    return textMatch(p, big, vxdata::kBigCharWidths, text, 320 - textWidth(vxdata::kBigCharWidths, text) / 2, y) >
           0.9;
  }
  bool smallAt(const Picture& p, const std::string& text, int x, int y) const {
    return textMatch(p, small, vxdata::kSmallCharWidths, text, x, y) > 0.9;
  }
  bool smallCentred(const Picture& p, const std::string& text, int y) const {
    return smallAt(p, text, 320 - textWidth(vxdata::kSmallCharWidths, text) / 2, y);
  }
  // The menu pointer (still frame, handle 16, 16) at (266 + bob, itemY + 14).
  bool pointerOn(const Picture& p, int itemY) const {
    for (int bob = 0; bob <= 10; ++bob)
      if (cellMatch(p, arrow, 32, 32, 0, 0x0000FF, 266 + bob - 16, itemY + 14 - 16) > 0.9) return true;
    return false;
  }
};

// The fixture of the tests that run the program on an X server and drive it
// with xdotool: a private folder with the build's Data, the program started
// there, F12 shots read back, and on a failure the shots kept in
// <name>_failure/<test> of the folder the test ran in.
class Fixture : public ::testing::Test, protected Glyphs {
 protected:
  explicit Fixture(const char* name) : name_(name), dir(std::string("vx") + name) {}

  void SetUp() override {
    if (!canDrive()) GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11, an X display and xdotool";
    gametest::copyGameData(dir.path());
    loadFrom(dir / "Data");
    ASSERT_EQ(big.w, 512);
    ASSERT_EQ(small.w, 512);
    ASSERT_EQ(arrow.w, 64);
    ASSERT_EQ(hudKeys.w, 16 * 5);
  }

  void TearDown() override {
    // What the window showed when the test failed.
    const Picture final = HasFailure() ? screen() : Picture{};
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (HasFailure()) {
      namespace fs = std::filesystem;
      std::error_code ec;
      const fs::path keep =
          fs::path(name_ + "_failure") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
      fs::create_directories(keep, ec);
      for (int i = 0; i < shots; ++i) {
        const std::string file = "ScreenShot" + std::to_string(i) + ".bmp";
        fs::copy_file(dir / file, keep / file, fs::copy_options::overwrite_existing, ec);
      }
      save(last, keep / "LastLook.png");
      save(final, keep / "AtTheEnd.png");
      std::printf("screenshots of the failed run kept in %s\n", fs::absolute(keep).c_str());
    }
  }

  // Starts the program and waits until its window shows, then puts the
  // pointer over it: with no window manager the keyboard goes to the window
  // under the pointer.
  void start() {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      execl(VX_RUNTIME_PROGRAM, VX_RUNTIME_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(vxtest::waitUntil([&] { return windowShown() || !running(); }, kSlow, kPoll)) << "no window";
    ASSERT_TRUE(running()) << "the game ended before its window showed";
    xdo("mousemove 320 240");
  }

  bool running() {
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
    return pid > 0;
  }

  // The program's exit status once it ends within `limit` (0: has it
  // ended?), else -1.
  int waitExit(std::chrono::seconds limit) {
    int status = -1;
    vxtest::waitUntil(
        [&] {
          int st = 0;
          if (pid > 0 && waitpid(pid, &st, WNOHANG) == pid) {
            pid = -1;
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          }
          return status != -1;
        },
        limit, kPoll);
    return status;
  }

  // F12 and the shot it saves ("ScreenShotN.bmp"); an empty picture when
  // none comes.  The game stands still while F12 is down and saves the shot
  // when it goes up.  A loaded machine may run no frame during the press
  // and miss it: then F12 goes again (a late shot of the missed press is
  // skipped next time).
  Picture shot() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto file = [&] { return dir / ("ScreenShot" + std::to_string(shots) + ".bmp"); };
    while (fs::exists(file(), ec)) ++shots;
    const std::string path = file();
    const size_t full = 54 + 640 * 480 * 3;
    const auto end = std::chrono::steady_clock::now() + kSlow;
    while (std::chrono::steady_clock::now() < end && running()) {
      tap("F12", std::chrono::milliseconds(100));
      // The file is whole once it has its full size and reads as a picture.
      Picture p;
      if (vxtest::waitUntil(
              [&] { return fs::exists(path, ec) && fs::file_size(path, ec) == full && (p = e2e::load(path)).w > 0; },
              std::chrono::seconds(5), std::chrono::milliseconds(25))) {
        ++shots;
        return p;
      }
    }
    return {};
  }

  // What the window shows now (kept for the failure report).
  Picture look() {
    last = screen();
    return last;
  }

  // The item row (y) the menu pointer rests on, or -1 while it glides (it is
  // drawn with its moving frame then) or shows nowhere.  Items lie on rows
  // ten pixels apart.
  int pointerRow(const Picture& p) const {
    if (p.w != 640) return -1;
    for (int y = 100; y <= 460; y += 10)
      if (pointerOn(p, y)) return y;
    return -1;
  }

  // Moves the pointer down the menu's ring until it rests on the item at
  // itemY.  Each press waits until the pointer rests on another item before
  // the next: a menu takes no keys while the pointer glides, and a press it
  // never saw is repeated after a while.
  bool pointAt(int itemY) {
    int from = -1;
    auto pressed = std::chrono::steady_clock::now();
    const auto end = pressed + kSlow;
    while (std::chrono::steady_clock::now() < end && running()) {
      const int row = pointerRow(look());
      if (row == itemY) return true;
      if (row >= 0 && (row != from || std::chrono::steady_clock::now() - pressed > kRetry)) {
        tap("Down", std::chrono::milliseconds(80));
        from = row;
        pressed = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(kPoll);
    }
    return false;
  }

  // Looks until `ok` holds (the picture that showed it), pressing `key`
  // every second meanwhile if one is given; an empty picture when it never
  // does within `limit` or the program ended.
  Picture until(const std::function<bool(const Picture&)>& ok, const std::string& key = "",
                std::chrono::seconds limit = kSlow) {
    Picture seen;
    auto pressed = std::chrono::steady_clock::now();
    const bool found = vxtest::waitUntil(
        [&] {
          if (!running()) return false;
          seen = look();
          if (ok(seen)) return true;
          if (!key.empty() && std::chrono::steady_clock::now() - pressed > std::chrono::seconds(1)) {
            tap(key);
            pressed = std::chrono::steady_clock::now();
          }
          return false;
        },
        limit, kPoll);
    return found ? seen : Picture{};
  }

  // Presses `key` and waits until `done` holds.  A press the game never saw
  // (no frame ran while the key was down) is made again when `missed` still
  // holds a while later.
  bool pressUntil(const std::string& key, const std::function<bool()>& done, const std::function<bool()>& missed,
                  std::chrono::milliseconds hold = std::chrono::milliseconds(80)) {
    tap(key, hold);
    auto pressed = std::chrono::steady_clock::now();
    return vxtest::waitUntil(
        [&] {
          if (done()) return true;
          if (std::chrono::steady_clock::now() - pressed > kRetry && running() && missed()) {
            tap(key, hold);
            pressed = std::chrono::steady_clock::now();
          }
          return false;
        },
        kSlow, kPoll);
  }

  // Enter on the menu item at itemY, then waits until the screen shows `ok`;
  // Enter again while the pointer still rests there and `ok` does not show.
  bool choose(int itemY, const std::function<bool(const Picture&)>& ok) {
    if (!pointAt(itemY)) return false;
    Picture seen;
    return pressUntil(
        "Return",
        [&] {
          seen = look();
          return ok(seen);
        },
        [&] { return !ok(seen) && pointerRow(seen) == itemY; });
  }

  bool mainMenu(const Picture& p) const { return p.w == 640 && bigCentred(p, "MAIN MENU", 340); }
  // The main menu with its pointer resting on an item (on entry it glides
  // in, over the title).
  bool mainMenuAtRest(const Picture& p) const { return mainMenu(p) && pointerRow(p) >= 0; }

  // A level's heads-up display: three of its four key slots (from 16, 16)
  // show a cell of the key sheet, empty or holding a key.
  bool inLevel(const Picture& p) const {
    if (p.w != 640) return false;
    int slots = 0;
    for (int s = 0; s < 4; ++s) {
      bool any = false;
      for (int f = 0; f < 5 && !any; ++f)
        any = cellMatch(p, hudKeys, 16, 16, f, 0xFF00FF, s % 2 == 0 ? 16 : 38, s < 2 ? 16 : 32) > 0.9;
      slots += any;
    }
    return slots >= 3;
  }

  // How long a screen may take to come on a loaded machine, how long a
  // press goes unanswered before it is made again, and how often to look.
  static constexpr std::chrono::seconds kSlow{60};
  static constexpr std::chrono::seconds kRetry{5};
  static constexpr std::chrono::milliseconds kPoll{20};

  std::string name_;
  vxtest::TempDir dir;
  pid_t pid = -1;
  int shots = 0;
  Picture last;  // the last look
};

}  // namespace e2e
