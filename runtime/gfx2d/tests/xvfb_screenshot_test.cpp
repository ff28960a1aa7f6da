// A windowed display on a real X server (Xvfb in CI): what the window shows
// after Flip is the back buffer, pixel for pixel.  Skipped without an X
// display.
#include <cstdlib>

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

TEST(gfx2d_X11, WindowShowsTheBackBufferAfterFlip) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!std::getenv("DISPLAY") || !driver || std::string(driver) != "x11")
    GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11 and an X display";
  EXPECT_EQ(runGfx([] {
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
            }),
            "");
}

}  // namespace
}  // namespace vx
