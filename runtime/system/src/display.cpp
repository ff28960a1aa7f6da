// Display modes on the runtime window: opening and closing graphics, where the
// picture goes in the window, presenting frames and the vertical-blank pace,
// display drivers.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime_internal.h"
#include "vexil/clock.h"
#include "vexil/frames.h"
#include "vexil/runtime.h"

namespace vx {

namespace {

DisplayOpener g_opener = nullptr;

bool envIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

int64_t clampi(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

int32_t depthOfFormat(uint32_t fmt) {
  switch (SDL_BYTESPERPIXEL(fmt)) {
    case 2:
      return 16;
    case 3:
      return 24;
    case 4:
      return 32;
    default:
      return 0;
  }
}

int64_t refreshPeriod() {
  static const int64_t period = [] {
    int hz = 60;
    if (const char* v = std::getenv("VEXIL_REFRESH")) hz = std::atoi(v);
    if (hz < 1 || hz > 1000) hz = 60;
    return 1000000000LL / hz;
  }();
  return period;
}

void Runtime::setDisplayOpener(DisplayOpener opener) { g_opener = opener; }

void Runtime::clientSize(int32_t& w, int32_t& h) const {
  int cw = 0, ch = 0;
  if (window_) SDL_GetWindowSize(window_, &cw, &ch);
  w = cw;
  h = ch;
}

PresentRect Runtime::presentRect() const {
  PresentRect r;
  const int32_t w = setup_.width, h = setup_.height;
  int32_t cw, ch;
  clientSize(cw, ch);
  switch (mode_) {
    case kScaledWindow:
      r = {0, 0, cw, ch};
      break;
    case kFixedWindow:
      r = {0, 0, w, h};
      break;
    case kFullScreen: {
      if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0) break;
      if (envIs("VEXIL_FULLSCREEN_SCALE", "fit") || cw < w || ch < h) {
        // Stretched as far as it goes with the aspect kept.
        if (int64_t(cw) * h <= int64_t(ch) * w) {
          r.w = cw;
          r.h = static_cast<int32_t>(int64_t(h) * cw / w);
        } else {
          r.h = ch;
          r.w = static_cast<int32_t>(int64_t(w) * ch / h);
        }
      } else {
        const int32_t s = std::min(cw / w, ch / h);
        r.w = w * s;
        r.h = h * s;
      }
      r.x = (cw - r.w) / 2;
      r.y = (ch - r.h) / 2;
      break;
    }
    default:
      break;
  }
  return r;
}

void Runtime::mouseToGraphics(int32_t wx, int32_t wy, int32_t& gx, int32_t& gy) const {
  const int32_t w = setup_.width, h = setup_.height;
  if (mode_ == kNoDisplay || w <= 0 || h <= 0) {
    gx = wx;
    gy = wy;
    return;
  }
  int64_t x = wx, y = wy;
  if (mode_ == kScaledWindow || mode_ == kFullScreen) {
    const PresentRect r = presentRect();
    // A minimised window has no client area to scale from.
    if (r.w > 0 && r.h > 0) {
      x = (x - r.x) * w / r.w;
      y = (y - r.y) * h / r.h;
    }
  }
  gx = static_cast<int32_t>(clampi(x, 0, w - 1));
  gy = static_cast<int32_t>(clampi(y, 0, h - 1));
}

void Runtime::moveMouse(int32_t x, int32_t y) {
  const int32_t w = setup_.width, h = setup_.height;
  if (mode_ == kNoDisplay || w <= 0 || h <= 0) return;
  if (mode_ == kFullScreen && directInput_) return;
  int64_t cx = x, cy = y;
  if (mode_ == kScaledWindow || mode_ == kFullScreen) {
    const PresentRect r = presentRect();
    cx = r.x + int64_t(x) * r.w / w;
    cy = r.y + int64_t(y) * r.h / h;
  }
  SDL_WarpMouseInWindow(window_, static_cast<int>(cx), static_cast<int>(cy));
}

void Runtime::applyCursor() {
  bool show = true;
  if (mode_ == kFullScreen) show = false;
  if (mode_ == kScaledWindow || mode_ == kFixedWindow) show = pointerVisible_;
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// ---------------------------------------------------------------------------
// Opening and closing.

DisplayDevice* Runtime::openGraphics(int32_t width, int32_t height, int32_t depth, int32_t driver,
                                     int32_t flags) {
  if (graphics_ || width <= 0 || height <= 0) return nullptr;
  const bool windowed = (flags & kDisplayWindowed) != 0;
  DisplaySetup setup;
  setup.width = width;
  setup.height = height;
  setup.flags = flags;
  setup.window = window_;
  if (windowed) {
    setup.mode = (flags & kDisplayScaled) ? kScaledWindow : kFixedWindow;
    setup.driver = 0;
    setup.depth = desktopDepth();
  } else {
    setup.mode = kFullScreen;
    setup.driver = driver;
    const DriverInfo* info = driverInfo(driver);
    if (!info) return nullptr;
    if (depth != 0) {
      if (depth != 16 && depth != 24 && depth != 32) return nullptr;
      setup.depth = depth;
    } else if (flags & kDisplay3D) {
      // The deepest the driver's 3D device renders at.
      if (!info->has3D) return nullptr;
      setup.depth = 32;
    } else {
      // The first of 16, 24, 32 with blits, colour fills, source keys and
      // wide surfaces: our canvases have all four at every depth.
      setup.depth = 16;
    }
  }

  inTransition_ = true;
  if (windowed) {
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowResizable(window_, setup.mode == kScaledWindow ? SDL_TRUE : SDL_FALSE);
    // A scaled window keeps the size it has, unless it never had one.
    if (setup.mode == kFixedWindow || !windowShown_) SDL_SetWindowSize(window_, width, height);
    int ww, wh;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_Rect bounds{0, 0, ww, wh};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    SDL_GetDisplayBounds(display, &bounds);
    SDL_SetWindowPosition(window_, bounds.x + (bounds.w - ww) / 2,
                          bounds.y + std::max(0, (bounds.h - wh) / 2));
  } else {
    const Uint32 wf = SDL_GetWindowFlags(window_);
    SDL_GetWindowPosition(window_, &saved_.x, &saved_.y);
    SDL_GetWindowSize(window_, &saved_.w, &saved_.h);
    saved_.bordered = !(wf & SDL_WINDOW_BORDERLESS);
    saved_.resizable = (wf & SDL_WINDOW_RESIZABLE) != 0;
    saved_.shown = windowShown_;
    if (envIs("VEXIL_WINDOWED", "1")) {
      // Full screen shown as a fixed window (debugging, virtual displays);
      // everything else keeps full-screen rules.
      SDL_SetWindowBordered(window_, SDL_TRUE);
      SDL_SetWindowResizable(window_, SDL_FALSE);
      SDL_SetWindowSize(window_, width, height);
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    } else {
      SDL_SetWindowBordered(window_, SDL_FALSE);
      // Without a window manager the full-screen request moves and sizes
      // nothing: the window covers its display by itself first.
      SDL_Rect bounds{0, 0, width, height};
      SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &bounds);
      SDL_SetWindowPosition(window_, bounds.x, bounds.y);
      SDL_SetWindowSize(window_, bounds.w, bounds.h);
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
  }
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  windowShown_ = true;

  setup_ = setup;
  mode_ = setup.mode;
  DisplayDevice* dev = g_opener ? g_opener(*this, setup_) : nullptr;
  if (!dev) {
    if (mode_ == kFullScreen) restoreWindow();
    mode_ = kNoDisplay;
    setup_ = DisplaySetup{};
    SDL_FlushEvent(SDL_WINDOWEVENT);
    inTransition_ = false;
    return nullptr;
  }
  graphics_ = dev;
  const int64_t now = clock().now();
  lastRepaintCheck_ = now;
  vblankPhase_ = now;
  lastVBlankCheck_ = -1;
  if (mode_ == kFullScreen) activateInput();
  applyCursor();
  // The focus changes of a display change are no activation or deactivation
  // of the program.
  SDL_FlushEvent(SDL_WINDOWEVENT);
  inTransition_ = false;
  lastShown_ = graphics_->frontChanges();
  graphics_->present();
  if (deterministic_) {
    // Steps go on counting over a display that is opened again; the first
    // opening is step 0.
    const bool first = lastStep_ < 0;
    stepBase_ = first ? 0 : lastStep_;
    if (first) runStep(0, now);
  }
  return graphics_;
}

void Runtime::closeGraphics() {
  if (!graphics_) return;
  inTransition_ = true;
  if (input_ && mode_ == kFullScreen && directInput_) input_->unacquire();
  DisplayDevice* dev = graphics_;
  graphics_ = nullptr;
  delete dev;
  if (mode_ == kFullScreen) restoreWindow();
  mode_ = kNoDisplay;
  setup_ = DisplaySetup{};
  applyCursor();
  SDL_FlushEvent(SDL_WINDOWEVENT);
  inTransition_ = false;
}

void Runtime::restoreWindow() {
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window_, 0);
  SDL_SetWindowBordered(window_, saved_.bordered ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(window_, saved_.resizable ? SDL_TRUE : SDL_FALSE);
  if (saved_.w > 0 && saved_.h > 0) SDL_SetWindowSize(window_, saved_.w, saved_.h);
  SDL_SetWindowPosition(window_, saved_.x, saved_.y);
  if (!saved_.shown) {
    SDL_HideWindow(window_);
    windowShown_ = false;
  }
}

// ---------------------------------------------------------------------------
// Presenting.

void Runtime::repaint() {
  if (!graphics_) return;
  lastShown_ = graphics_->frontChanges();
  if (!graphics_->present()) debugLog("Flip Failed! Return code:32767");
}

void Runtime::checkRepaint() {
  if (!graphics_) return;
  const int64_t now = clock().now();
  if (mode_ == kFullScreen) {
    // The front buffer of a full-screen display is visible as it is drawn:
    // show its changes once per refresh.
    const int64_t period = (now - vblankPhase_) / period_;
    if (period == lastVBlankCheck_) return;
    lastVBlankCheck_ = period;
  } else {
    // Windowed: the 100 ms repaint tick.
    if (now - lastRepaintCheck_ < 100 * kNsPerMs) return;
    lastRepaintCheck_ = now;
  }
  if (graphics_->frontChanges() != lastShown_) repaint();
}

void Runtime::waitBoundary() {
  Clock& c = clock();
  const int64_t p = period_;
  const int64_t now = c.now();
  const int64_t k = (now - vblankPhase_) / p + 1;
  c.sleepUntil(vblankPhase_ + k * p);
  if (deterministic_ && graphics_ && lastStep_ >= 0) crossBoundaries(c.now());
}

void Runtime::crossBoundaries(int64_t now) {
  // Every boundary passed since the last step is a step of its own, so that
  // a long wait (or time spent busy) never skips a line of the script.
  const int64_t p = period_;
  const int64_t reached = stepBase_ + (now - vblankPhase_) / p;
  while (lastStep_ < reached) {
    const int64_t s = lastStep_ + 1;
    runStep(s, vblankPhase_ + (s - stepBase_) * p);
  }
}

void Runtime::runStep(int64_t step, int64_t ns) {
  lastStep_ = step;
  for (auto& l : stepListeners_) l.second(ns);
  detail::callFrameHook(step);
}

void Runtime::vwait() {
  waitBoundary();
  if (mode_ == kFullScreen && graphics_ && graphics_->frontChanges() != lastShown_) repaint();
}

bool Runtime::inVBlank() {
  const int64_t t = (clock().now() - vblankPhase_) % period_;
  return t < kNsPerMs / 2;
}

double Runtime::refreshFraction() {
  const int64_t p = period_;
  return static_cast<double>((clock().now() - vblankPhase_) % p) / static_cast<double>(p);
}

void Runtime::flip(bool vwait) {
  if (!graphics_) return;
  if (mode_ == kFullScreen) {
    if (vwait) {
      // Never flip inside the blank that is already under way.
      Clock& c = clock();
      const int64_t p = period_;
      while (inVBlank()) {
        const int64_t now = c.now();
        c.sleepUntil(now - (now - vblankPhase_) % p + kNsPerMs / 2);
      }
      waitBoundary();
    }
    graphics_->swapBuffers();
    repaint();
    return;
  }
  if (vwait) waitBoundary();
  graphics_->takeBackPicture();
  if (graphics_->frontChanges() != lastShown_) repaint();
}

// ---------------------------------------------------------------------------
// Drivers.

void Runtime::enumerateDrivers(bool all) {
  drivers_.clear();
  const int count = std::max(0, SDL_GetNumVideoDisplays());
  const int n = all ? count : std::min(count, 1);
  for (int d = 0; d < n; ++d) {
    DriverInfo info;
    const char* name = SDL_GetDisplayName(d);
    info.name = name && *name ? name : (d == 0 ? "Primary Display" : "Display");
    // 3D goes through OpenGL, which renders at every depth we offer.
    info.has3D = true;
    // Our canvases are converted when they are shown, so every resolution of
    // the display can be had at each of the three depths.
    const int modes = SDL_GetNumDisplayModes(d);
    std::vector<std::pair<int, int>> sizes;
    for (int m = 0; m < modes; ++m) {
      SDL_DisplayMode dm;
      if (SDL_GetDisplayMode(d, m, &dm) != 0) continue;
      std::pair<int, int> size{dm.w, dm.h};
      if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
    }
    for (auto [w, h] : sizes)
      for (int32_t depth : {16, 24, 32}) info.modes.push_back({w, h, depth});
    drivers_.push_back(std::move(info));
  }
  if (!desktopDepth_) {
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0) desktopDepth_ = depthOfFormat(dm.format);
    if (!desktopDepth_) desktopDepth_ = 32;
  }
  driversEnumerated_ = true;
  driversAll_ = all;
}

int32_t Runtime::driverCount() {
  if (!driversAll_) enumerateDrivers(true);
  return static_cast<int32_t>(drivers_.size());
}

const DriverInfo* Runtime::driverInfo(int32_t index) {
  if (!driversEnumerated_) enumerateDrivers(false);
  if (index < 0 || index >= static_cast<int32_t>(drivers_.size())) return nullptr;
  return &drivers_[index];
}

int32_t Runtime::desktopDepth() {
  if (!driversEnumerated_) enumerateDrivers(false);
  return desktopDepth_;
}

bool Runtime::windowed3D() {
  const DriverInfo* primary = driverInfo(0);
  const int32_t d = desktopDepth();
  return primary && primary->has3D && (d == 16 || d == 24 || d == 32);
}

}  // namespace vx
