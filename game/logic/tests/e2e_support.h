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

// A key held long enough for a frame to see it down.
inline void tap(const std::string& key, std::chrono::milliseconds hold = std::chrono::milliseconds(150)) {
  xdo("keydown " + key);
  std::this_thread::sleep_for(hold);
  xdo("keyup " + key);
}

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
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!std::getenv("DISPLAY") || !driver || std::string(driver) != "x11" ||
        std::system("xdotool version > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11, an X display and xdotool";
    gametest::copyGameData(dir.path());
    loadFrom(dir / "Data");
    ASSERT_EQ(big.w, 512);
    ASSERT_EQ(small.w, 512);
    ASSERT_EQ(arrow.w, 64);
    ASSERT_EQ(hudKeys.w, 16 * 5);
  }

  void TearDown() override {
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
      std::printf("screenshots of the failed run kept in %s\n", fs::absolute(keep).c_str());
    }
  }

  void start() {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      execl(VX_RUNTIME_PROGRAM, VX_RUNTIME_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  bool running() {
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
    return pid > 0;
  }

  // The program's exit status once it ends within `limit` (0: has it
  // ended?), else -1.
  int waitExit(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // F12 and the shot it saves ("ScreenShotN.bmp"); an empty picture when
  // none comes.  The game stands still while F12 is down and saves the shot
  // when it goes up.  A loaded machine may run a frame longer than the press
  // and miss it: then F12 goes again (a late shot of the missed press is
  // skipped next time).
  Picture shot() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto file = [&] { return dir / ("ScreenShot" + std::to_string(shots) + ".bmp"); };
    while (fs::exists(file(), ec)) ++shots;
    const std::string path = file();
    const size_t full = 54 + 640 * 480 * 3;
    for (int press = 0; press < 4; ++press) {
      tap("F12", std::chrono::milliseconds(100));
      for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (fs::exists(path, ec) && fs::file_size(path, ec) == full) {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          ++shots;
          return e2e::load(path);
        }
      }
    }
    return {};
  }

  // Moves the pointer down the menu's ring until it rests on the item at
  // itemY, checking with a shot before each step: a key held across the
  // pointer's glide would move it twice, so counting taps is not enough on a
  // loaded machine.
  bool pointAt(int itemY) {
    for (int i = 0; i < 14; ++i) {
      if (pointerOn(shot(), itemY)) return true;
      tap("Down", std::chrono::milliseconds(80));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }

  // Shoots until `ok` holds, pressing `key` between shots; an empty picture
  // when it never does or the program ended.
  Picture until(const std::function<bool(const Picture&)>& ok, const std::string& key, int tries) {
    for (int i = 0; i < tries; ++i) {
      if (!running()) return {};
      Picture p = shot();
      if (ok(p)) return p;
      if (!key.empty()) tap(key);
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    return {};
  }

  bool mainMenu(const Picture& p) const { return p.w == 640 && bigCentred(p, "MAIN MENU", 340); }

  std::string name_;
  vxtest::TempDir dir;
  pid_t pid = -1;
  int shots = 0;
};

}  // namespace e2e
