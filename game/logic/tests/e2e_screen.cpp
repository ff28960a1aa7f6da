// What the X server shows, read straight from it: the end-to-end tests look
// at the game's window this way as often as they like, without a key press
// that the game would see.
#include "e2e_support.h"

// Last: Xlib defines names (Status, None) as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

namespace {

// One connection for the whole run; the tests look many times a second.
Display* display() {
  static Display* dpy = [] {
    // A window gone between two requests is an answer, not a fatal error.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(nullptr);
  }();
  return dpy;
}

}  // namespace

Picture screen() {
  Picture p;
  Display* dpy = display();
  if (!dpy) return p;
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, 640, 480, AllPlanes, ZPixmap);
  if (!img) return p;
  p.w = 640, p.h = 480;
  p.px.resize(640 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const unsigned long v = XGetPixel(img, x, y);
      p.px[size_t(y) * 640 + x] =
          uint32_t(((v & img->red_mask) >> 16) << 16 | ((v & img->green_mask) >> 8) << 8 | (v & img->blue_mask));
    }
  XDestroyImage(img);
  return p;
}

bool windowShown() {
  Display* dpy = display();
  if (!dpy) return false;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return false;
  bool shown = false;
  for (unsigned i = 0; i < count && !shown; ++i) {
    XWindowAttributes a{};
    shown = XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.width == 640 &&
            a.height == 480;
  }
  if (children) XFree(children);
  return shown;
}

}  // namespace e2e
