// A windowed display on a real X server (Xvfb in CI): what the window shows
// after Flip is the back buffer, pixel for pixel.  Skipped without an X
// display.
#include <cstdlib>
#include <cstring>

#include "vexil/runtime.h"
#include "vexil/testing/gfx2d.h"

// After the test framework: the X headers define macros such as None.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vx {
namespace {

using namespace gfxtest;

// Runs `body` with the graphics module started and fails with what the
// debugger was told when the run ends in an error (a failed start says why
// only there).
void runOnX(const std::function<void()>& body) {
  const vxtest::ProgramRun run = vxtest::runProgram(vxtest::modules({"basic", "graphics"}), body);
  std::string told;
  for (const vxtest::Message& m : run.messages) told += "\n  " + m.text;
  EXPECT_EQ(run.error, "") << "the debugger was told:" << told;
}

TEST(gfx2d_X11, WindowShowsTheBackBufferAfterFlip) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!std::getenv("DISPLAY") || !driver || std::string(driver) != "x11")
    GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11 and an X display";
  runOnX([] {
              using V3 = void (*)(int32_t, int32_t, int32_t);
              using V5 = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
              linked<void (*)(int32_t, int32_t, int32_t, int32_t)>(
                  "Graphics%width%height%depth=0%mode=0")(160, 120, 0, 2);
              linked<void (*)(int32_t)>("SetBuffer%buffer")(
                  linked<int32_t (*)()>("%BackBuffer")());
              linked<V3>("ClsColor%red%green%blue")(10, 20, 90);
              linked<void (*)()>("Cls")();
              linked<V3>("Color%red%green%blue")(250, 200, 0);
              linked<V5>("Oval%x%y%width%height%solid=1")(20, 10, 90, 70, 1);
              linked<V3>("Color%red%green%blue")(255, 255, 255);
              linked<void (*)(int32_t, int32_t, S, int32_t, int32_t)>(
                  "Text%x%y$text%centre_x=0%centre_y=0")(5, 95, str("Screen shot"), 0, 0);
              linked<void (*)(int32_t)>("Flip%vwait=1")(0);
              Runtime& rt = *currentRuntime();
              for (int i = 0; i < 10; ++i) rt.delay(20);
              linked<void (*)(int32_t)>("Flip%vwait=1")(0);

              SDL_SysWMinfo info;
              SDL_VERSION(&info.version);
              ASSERT_TRUE(SDL_GetWindowWMInfo(rt.window(), &info));
              ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
              Display* dpy = XOpenDisplay(nullptr);
              ASSERT_NE(dpy, nullptr);
              XSync(info.info.x11.display, False);
              XImage* img = XGetImage(dpy, info.info.x11.window, 0, 0, 160, 120, AllPlanes, ZPixmap);
              ASSERT_NE(img, nullptr);
              Canvas* back = currentBuffer();
              int mismatches = 0;
              for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 160; ++x) {
                  const unsigned long p = XGetPixel(img, x, y);
                  const uint32_t shown = uint32_t(((p & img->red_mask) >> 16) << 16 |
                                                  ((p & img->green_mask) >> 8) << 8 |
                                                  (p & img->blue_mask));
                  mismatches += shown != (back->readPixelFast(x, y) & 0xFFFFFF);
                }
              EXPECT_EQ(mismatches, 0);
              XDestroyImage(img);
              XCloseDisplay(dpy);
            });
}

// Full screen at 16 bits, as the game opens it, on a display larger than the
// picture: the window shows the picture widened to the server's 24 bits and
// unscaled in its middle, black around it, and it gets there through the
// server's shared memory, with no GL renderer made for the window.
TEST(gfx2d_X11, FullScreenSixteenBitsShowsThePictureWidenedOnBlack) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!std::getenv("DISPLAY") || !driver || std::string(driver) != "x11")
    GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11 and an X display";
  if (std::getenv("SDL_FRAMEBUFFER_ACCELERATION"))
    GTEST_SKIP() << "the environment chooses the window's framebuffer";
  runOnX([] {
              // 501 x 300 on the 640 x 480 server: too large to double.
              constexpr int kW = 501, kH = 300;
              linked<void (*)(int32_t, int32_t, int32_t, int32_t)>(
                  "Graphics%width%height%depth=0%mode=0")(kW, kH, 16, 1);
              GraphicsDevice& d = *graphicsDevice();
              for (Canvas* c : {d.backCanvas(), d.frontCanvas()}) {
                const Surface& s = *c->getSurface();
                ASSERT_EQ(s.format().bytesPerPixel, 2);
                for (int y = 0; y < kH; ++y)
                  for (int x = 0; x < kW; ++x) {
                    const uint16_t v = uint16_t(y * kW + x);
                    std::memcpy(s.at(x, y), &v, 2);
                  }
              }
              Runtime& rt = *currentRuntime();
              // The window takes the display's size as the server confirms it.
              for (int i = 0; i < 10; ++i) {
                rt.delay(20);
                linked<void (*)(int32_t)>("Flip%vwait=1")(0);
              }
              EXPECT_EQ(SDL_GetRenderer(rt.window()), nullptr);

              const PresentRect r = rt.presentRect();
              ASSERT_EQ(r.w, kW);
              ASSERT_EQ(r.h, kH);
              ASSERT_GT(r.x, 0);
              ASSERT_GT(r.y, 0);
              int ww = 0, wh = 0;
              SDL_GetWindowSize(rt.window(), &ww, &wh);
              SDL_SysWMinfo info;
              SDL_VERSION(&info.version);
              ASSERT_TRUE(SDL_GetWindowWMInfo(rt.window(), &info));
              Display* dpy = XOpenDisplay(nullptr);
              ASSERT_NE(dpy, nullptr);
              XSync(info.info.x11.display, False);
              XImage* img = XGetImage(dpy, info.info.x11.window, 0, 0, unsigned(ww), unsigned(wh), AllPlanes,
                                      ZPixmap);
              ASSERT_NE(img, nullptr);
              const Surface& front = *d.frontCanvas()->getSurface();
              auto widen = [](uint32_t field, int bits) { return (field << (8 - bits)) | (field >> (2 * bits - 8)); };
              int mismatches = 0;
              for (int y = 0; y < wh; ++y)
                for (int x = 0; x < ww; ++x) {
                  const unsigned long p = XGetPixel(img, x, y);
                  const uint32_t shown = uint32_t(((p & img->red_mask) >> 16) << 16 |
                                                  ((p & img->green_mask) >> 8) << 8 | (p & img->blue_mask));
                  uint32_t expected = 0;
                  if (x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h) {
                    uint16_t v;
                    std::memcpy(&v, front.at(x - r.x, y - r.y), 2);
                    expected = widen(v >> 11, 5) << 16 | widen((v >> 5) & 63, 6) << 8 | widen(v & 31, 5);
                  }
                  mismatches += shown != expected;
                }
              EXPECT_EQ(mismatches, 0);
              XDestroyImage(img);
              XCloseDisplay(dpy);
            });
}

}  // namespace
}  // namespace vx
