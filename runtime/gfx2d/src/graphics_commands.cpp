// The graphics command module: drivers and modes, opening and closing the
// display, buffers, drawing state, drawing, fonts, movies and the text
// console.  The image commands share its state (image_commands.cpp).
#include <algorithm>
#include <string>

#include "gfx_internal.h"
#include "graphics_state.h"
#include "vexil/clock.h"
#include "vexil/handles.h"
#include "vexil/input_devices.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/paths.h"
#include "vexil/runtime.h"

namespace vx {

namespace {

// Carries out the script's graphics commands on the open device, with one shared state record that
// holds the current buffer, colours, font, text cursor and mode list. graphics_create registers
// the device opener and opens a default window, and graphics_link binds command names to the
// functions here. Handles from the script are resolved to canvases, fonts or movies and checked
// against the open device before use. Changing the display has a fixed order: contents are freed
// while the old device still exists, the device is replaced, the drawing state is reset, and then
// a buffer is selected. Console commands draw on the front canvas, whichever buffer is current,
// and put its settings back afterwards.
GraphicsState g_state;

// The console reads the input module's keyboard unless a test put its own
// keys in place.
struct InputKeys final : ConsoleKeys {
  int32_t getKey() override {
    InputDevice* k = inputKeyboard();
    return k ? k->getKey() : 0;
  }
  bool keyDown(int32_t code) override {
    InputDevice* k = inputKeyboard();
    return k && k->keyDown(code);
  }
  // The vx:: qualifier is needed: inside the struct the plain name finds this member, which would
  // call itself without end.
  int32_t keyToAscii(int32_t code) override { return vx::keyToAscii(code); }
};
InputKeys g_inputKeys;
// setConsoleKeys keeps this non-null by falling back to g_inputKeys.
ConsoleKeys* g_keys = &g_inputKeys;

void default3DOpen() {
  if (!device().createScene()) runtimeError("Unable to create 3D Scene");
}
// Does nothing without a device or a scene, which matters because closeContents calls the close
// hook for 2D displays too.
void default3DClose() {
  if (GraphicsDevice* d = graphicsDevice())
    if (DeviceScene* s = d->scene()) d->freeScene(s);
}
// Replaceable through setGraphics3DHooks. The open hook runs after a Graphics3D display is open;
// the close hook runs at each closeContents, so a replacement must cope with there being no 3D
// scene.
void (*g_open3D)() = &default3DOpen;
void (*g_close3D)() = &default3DClose;

// Callers dereference the result at once, relying on runtimeError not to return.
Runtime& rt() {
  Runtime* r = currentRuntime();
  if (!r) runtimeError("Unable to set graphics mode");
  return *r;
}

// Lets the runtime handle pending events. When idle() answers false the program is ended from
// here, so anything held, such as a canvas lock, must be released before the call.
void pump() {
  if (!rt().idle()) quietEnd();
}

DisplayDevice* openDevice(Runtime& r, const DisplaySetup& setup) {
  return GraphicsDevice::open(r, setup);
}

// An oversized component also spills into its neighbour: Color 0,300,0 gives 0x012C00, which is
// red 1 and green 44.
uint32_t rgbOf(int32_t r, int32_t g, int32_t b) {
  // Components are not masked: Color 300,0,0 keeps every bit of 300 << 16.
  return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

Font* fontOrNull() { return g_state.currentFont; }

// --- display contents -----------------------------------------------------------

void closeContents() {
  if (g_close3D) g_close3D();
  freeAllImages();
  if (g_state.inputBackup) {
    Canvas* c = g_state.inputBackup;
    // The state drops its pointer before the canvas is freed, so it never refers to a dead canvas.
    g_state.inputBackup = nullptr;
    if (GraphicsDevice* d = graphicsDevice()) d->freeCanvas(c);
  }
}

// Changes only the shared record. The colours and font reach a canvas through setCurrentBuffer, so
// that call has to follow. programSet tells a display the script asked for from the default
// window, which EndGraphics and the console treat differently.
void resetDrawingState(bool programSet) {
  GraphicsDevice& d = device();
  g_state.currentColor = 0xFFFFFFFFu;
  g_state.currentClsColor = 0;
  g_state.programSetMode = programSet;
  g_state.currentFont = d.defaultFont();
}

// Replaces the display. A failure to open is reported only after the old display and its images
// are gone, so there is nothing to fall back to.
void openDisplay(int32_t w, int32_t h, int32_t depth, int32_t flags) {
  closeContents();
  Runtime& r = rt();
  r.closeGraphics();
  DisplayDevice* dev = r.openGraphics(w, h, depth, g_state.driverIndex, flags);
  pump();
  if (!dev) runtimeError("Unable to set graphics mode");
  resetDrawingState(true);
  GraphicsDevice& d = device();
  // A 3D display starts drawing on the back buffer, to be shown by Flip; a 2D one draws straight
  // to the front.
  setCurrentBuffer((flags & kDisplay3D) ? d.backCanvas() : d.frontCanvas());
}

// Opens the 400 by 300 window that stands when the script has set no mode. It uses driver index 0,
// not the one chosen with SetGfxDriver, and leaves programSetMode false.
void openDefaultWindow() {
  Runtime& r = rt();
  if (!r.openGraphics(400, 300, 0, 0, kDisplayWindowed)) runtimeError("Unable to set graphics mode");
  resetDrawingState(false);
  setCurrentBuffer(device().frontCanvas());
}

// --- drivers and modes -----------------------------------------------------------

void checkDriver(int32_t driver) {
  if (driver < 1 || driver > rt().driverCount()) runtimeError("Illegal graphics driver index");
}

// Mode numbers count from 1 into the list left by the last CountGfxModes or CountGfxModes3D.
// Before either has run, or after SetGfxDriver, the list is empty and any number is an error. The
// reference is good until the list is next rebuilt or cleared.
const std::array<int32_t, 4>& modeEntry(int32_t mode) {
  if (mode < 1 || size_t(mode) > g_state.modeList.size())
    runtimeError("Illegal graphics mode index");
  return g_state.modeList[size_t(mode) - 1];
}

bool depthRenders3D(const DriverInfo& info, int32_t depth) {
  return info.has3D && (depth == 16 || depth == 24 || depth == 32);
}

// Refills the one list both counting commands share, so mode numbers change meaning with the last
// count. If a driver offers depths 8, 16 and 32 at one size and has 3D, a full count makes the
// 16-bit mode number 2, while a 3D count drops the 8-bit mode and makes it number 1.
int32_t rebuildModes(bool only3D) {
  g_state.modeList.clear();
  if (const DriverInfo* info = rt().driverInfo(g_state.driverIndex)) {
    for (const DisplayModeInfo& m : info->modes) {
      const int32_t flags = depthRenders3D(*info, m.depth) ? 1 : 0;
      if (only3D && !flags) continue;
      g_state.modeList.push_back({m.width, m.height, m.depth, flags});
    }
  }
  return int32_t(g_state.modeList.size());
}

// Asks the driver directly instead of the mode list, so it works without a prior count and leaves
// existing mode numbers alone.
bool modeExists(int32_t w, int32_t h, int32_t depth, bool only3D) {
  const DriverInfo* info = rt().driverInfo(g_state.driverIndex);
  if (!info) return false;
  for (const DisplayModeInfo& m : info->modes)
    if (m.width == w && m.height == h && m.depth == depth &&
        (!only3D || depthRenders3D(*info, m.depth)))
      return true;
  return false;
}

int32_t CountGfxDrivers() { return rt().driverCount(); }
ScriptString* GfxDriverName(int32_t driver) {
  checkDriver(driver);
  const DriverInfo* info = rt().driverInfo(driver - 1);
  return newString(info ? info->name : std::string());
}
void SetGfxDriver(int32_t driver) {
  checkDriver(driver);
  // The listed modes belong to the previous driver, so they are dropped and the script must count
  // again. The display already open is not touched; the new index is used by the next openDisplay.
  g_state.modeList.clear();
  g_state.driverIndex = driver - 1;
}
int32_t CountGfxModes() { return rebuildModes(false); }
int32_t GfxModeExists(int32_t w, int32_t h, int32_t d) { return modeExists(w, h, d, false); }
int32_t GfxModeWidth(int32_t mode) { return modeEntry(mode)[0]; }
int32_t GfxModeHeight(int32_t mode) { return modeEntry(mode)[1]; }
int32_t GfxModeDepth(int32_t mode) { return modeEntry(mode)[2]; }
int32_t AvailVidMem() { return device().availVidMem(); }
int32_t TotalVidMem() { return device().totalVidMem(); }
int32_t GfxDriver3D(int32_t driver) {
  checkDriver(driver);
  const DriverInfo* info = rt().driverInfo(driver - 1);
  return info && info->has3D ? 1 : 0;
}
int32_t CountGfxModes3D() { return rebuildModes(true); }
int32_t GfxMode3DExists(int32_t w, int32_t h, int32_t d) { return modeExists(w, h, d, true); }
// The fourth entry holds the 3D flag that rebuildModes computed, so this answers correctly after a
// plain CountGfxModes as well.
int32_t GfxMode3D(int32_t mode) { return modeEntry(mode)[3] & 1; }
int32_t Windowed3D() { return rt().windowed3D() ? 1 : 0; }

// Mode 0 means a window in a debug run and full screen otherwise; 1 is full screen, 2 a window and
// 3 a scaled window. An illegal mode stops before openDisplay, so the current display survives it.
void Graphics(int32_t w, int32_t h, int32_t depth, int32_t mode) {
  int32_t flags = 0;
  switch (mode) {
    case 0:
      flags = debugRun() ? kDisplayWindowed : 0;
      break;
    case 1:
      break;
    case 2:
      flags = kDisplayWindowed;
      break;
    case 3:
      flags = kDisplayWindowed | kDisplayScaled;
      break;
    default:
      runtimeError("Illegal Graphics mode");
  }
  openDisplay(w, h, depth, flags);
}

void Graphics3D(int32_t w, int32_t h, int32_t depth, int32_t mode) {
  int32_t flags = kDisplay3D;
  switch (mode) {
    case 0:
      // Unlike in Graphics, a debug run gets a window by default only if the runtime can do 3D in
      // one.
      if (debugRun() && rt().windowed3D()) flags |= kDisplayWindowed;
      break;
    case 1:
      break;
    case 2:
      flags |= kDisplayWindowed;
      break;
    case 3:
      flags |= kDisplayWindowed | kDisplayScaled;
      break;
    default:
      runtimeError("Illegal Graphics3D mode");
  }
  openDisplay(w, h, depth, flags);
  // The hook needs the new device, so it can run only once openDisplay has succeeded.
  if (g_open3D) g_open3D();
}

// Frees the images and the 3D scene even when the default window is showing; in that case the
// window itself stays as it is. Otherwise the script's display is closed and the default window
// takes its place.
void EndGraphics() {
  closeContents();
  if (!g_state.programSetMode) return;
  rt().closeGraphics();
  openDefaultWindow();
}

int32_t FrontBuffer() { return device().frontCanvas()->id(); }
int32_t BackBuffer() { return device().backCanvas()->id(); }
int32_t ScanLine() { return device().scanLine(); }
void VWait(int32_t) {
  device().vwait();
  pump();
}
void Flip(int32_t vwait) {
  device().flip(vwait != 0);
  pump();
}
int32_t GraphicsWidth() { return device().width(); }
int32_t GraphicsHeight() { return device().height(); }
int32_t GraphicsDepth() { return device().depth(); }

// Zero is not accepted as the current buffer here, unlike in the pixel and copy commands, whose
// buffer argument defaults to 0. Selecting a buffer, even the current one, resets its origin and
// viewport and the text cursor.
void SetBuffer(int32_t buffer) { setCurrentBuffer(bufferArg(buffer, false)); }
int32_t GraphicsBuffer() { return currentBuffer() ? currentBuffer()->id() : 0; }

// Stretches the picture to fill the buffer: a 400 by 300 picture loaded into an 800 by 600 buffer
// is scaled by 2.0 both ways. Both the loaded and the scaled canvas are temporary and freed here;
// the result is 0 when the picture can't be loaded.
int32_t LoadBuffer(int32_t buffer, ScriptString* file) {
  const std::string name = takeString(file);
  Canvas* dst = bufferArg(buffer, false);
  GraphicsDevice& d = device();
  Canvas* img = d.loadCanvas(name, 0);
  if (!img) return 0;
  // A handle of 0,0 makes the picture's top left corner its reference point for the scaling and
  // the copy.
  img->setHandle(0, 0);
  Canvas* scaled = transformCanvas(d, *img, float(dst->getWidth()) / float(img->getWidth()), 0,
                                   0, float(dst->getHeight()) / float(img->getHeight()),
                                   g_state.tformFilter);
  if (scaled) {
    // The script's origin would shift the copy, so it is set to zero for the blit and then put
    // back. The viewport is left as the script set it.
    const int32_t ox = dst->originX(), oy = dst->originY();
    dst->setOrigin(0, 0);
    dst->blit(0, 0, *scaled, 0, 0, scaled->getWidth(), scaled->getHeight(), true);
    dst->setOrigin(ox, oy);
    d.freeCanvas(scaled);
  }
  d.freeCanvas(img);
  return 1;
}

int32_t SaveBuffer(int32_t buffer, ScriptString* file) {
  const std::string name = takeString(file);
  Canvas* c = bufferArg(buffer, false);
  return writeBmp(*c, PathResolver::resolve(name)) ? 1 : 0;
}

void LockBuffer(int32_t buffer) { bufferArg(buffer, true)->lock(); }
void UnlockBuffer(int32_t buffer) { bufferArg(buffer, true)->unlock(); }
int32_t ReadPixel(int32_t x, int32_t y, int32_t buffer) {
  return int32_t(bufferArg(buffer, true)->readPixel(x, y));
}
void WritePixel(int32_t x, int32_t y, int32_t argb, int32_t buffer) {
  bufferArg(buffer, true)->writePixel(x, y, uint32_t(argb));
}
int32_t ReadPixelFast(int32_t x, int32_t y, int32_t buffer) {
  return int32_t(bufferArg(buffer, true)->readPixelFast(x, y));
}
void WritePixelFast(int32_t x, int32_t y, int32_t argb, int32_t buffer) {
  bufferArg(buffer, true)->writePixelFast(x, y, uint32_t(argb));
}
void CopyPixel(int32_t sx, int32_t sy, int32_t src, int32_t dx, int32_t dy, int32_t dst) {
  Canvas* s = bufferArg(src, true);
  bufferArg(dst, true)->copyPixel(dx, dy, *s, sx, sy);
}
void CopyPixelFast(int32_t sx, int32_t sy, int32_t src, int32_t dx, int32_t dy, int32_t dst) {
  Canvas* s = bufferArg(src, true);
  bufferArg(dst, true)->copyPixelFast(dx, dy, *s, sx, sy);
}

Canvas& cur() {
  Canvas* c = currentBuffer();
  if (!c) runtimeError("Buffer does not exist");
  return *c;
}

void Origin(int32_t x, int32_t y) { cur().setOrigin(x, y); }
void Viewport(int32_t x, int32_t y, int32_t w, int32_t h) { cur().setViewport(x, y, w, h); }
void Color(int32_t r, int32_t g, int32_t b) {
  // The colour is kept in the shared state as well as on the canvas, so that setCurrentBuffer can
  // carry it to the next buffer and the console can use it on the front canvas.
  g_state.currentColor = rgbOf(r, g, b);
  cur().setColor(g_state.currentColor);
}
void GetColor(int32_t x, int32_t y) {
  Canvas& c = cur();
  g_state.currentColor = c.readPixel(x, y);
  c.setColor(g_state.currentColor);
}
// The three colour queries read the canvas, not the shared state, so they report what the current
// buffer holds as its colour.
int32_t ColorRed() { return int32_t((cur().getColor() >> 16) & 0xFF); }
int32_t ColorGreen() { return int32_t((cur().getColor() >> 8) & 0xFF); }
int32_t ColorBlue() { return int32_t(cur().getColor() & 0xFF); }
void ClsColor(int32_t r, int32_t g, int32_t b) {
  g_state.currentClsColor = rgbOf(r, g, b);
  cur().setClsColor(g_state.currentClsColor);
}

// Handle 0 is what LoadFont returns on failure, so its message can include the name of the last
// font that failed to load. Other handles must be in the handle table and also belong to the open
// device.
Font* fontArg(int32_t handle) {
  if (handle == 0) runtimeError(withFailedLoad("Font does not exist", g_state.failedFontLoad).c_str());
  Font* f = require<Font>(handle, kFont, "Font does not exist");
  if (!device().verifyFont(f)) runtimeError("Font does not exist");
  return f;
}

void SetFont(int32_t font) {
  Font* f = fontArg(font);
  g_state.currentFont = f;
  cur().setFont(f);
}
void Cls() { cur().cls(); }
void Plot(int32_t x, int32_t y) { cur().plot(x, y); }
void RectCmd(int32_t x, int32_t y, int32_t w, int32_t h, int32_t solid) {
  cur().rect(x, y, w, h, solid != 0);
}
void Oval(int32_t x, int32_t y, int32_t w, int32_t h, int32_t solid) {
  cur().oval(x, y, w, h, solid != 0);
}
void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { cur().line(x1, y1, x2, y2); }
void Text(int32_t x, int32_t y, ScriptString* text, int32_t centreX, int32_t centreY) {
  const std::string s = takeString(text);
  Canvas& c = cur();
  if (Font* f = fontOrNull()) {
    // Centring moves the start back by half the size, rounded down: text 101 pixels wide at x 200
    // starts at 150.
    if (centreX) x -= f->textWidth(s) / 2;
    if (centreY) y -= f->height() / 2;
  }
  c.text(x, y, s);
}
void CopyRect(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t src,
              int32_t dst) {
  Canvas* s = bufferArg(src, true);
  bufferArg(dst, true)->blit(dx, dy, *s, sx, sy, w, h, true);
}

int32_t LoadFont(ScriptString* name, int32_t height, int32_t bold, int32_t italic,
                 int32_t underline) {
  const std::string n = takeString(name);
  const uint32_t flags = (bold ? fontflags::Bold : 0) | (italic ? fontflags::Italic : 0) |
                         (underline ? fontflags::Underline : 0);
  Font* f = device().loadFont(n, height, flags);
  // Kept for the error message fontArg gives if the script goes on to use the returned 0.
  if (!f) g_state.failedFontLoad = n;
  return f ? f->id() : 0;
}
void FreeFont(int32_t font) {
  Font* f = fontArg(font);
  GraphicsDevice& d = device();
  // The default font takes over in the shared state and on the current buffer before the font is
  // freed, so neither is left pointing at it.
  if (f == g_state.currentFont) {
    g_state.currentFont = d.defaultFont();
    if (Canvas* c = currentBuffer()) c->setFont(g_state.currentFont);
  }
  d.freeFont(f);
}
int32_t FontWidth() { return fontOrNull() ? fontOrNull()->maxWidth() : 0; }
int32_t FontHeight() { return fontOrNull() ? fontOrNull()->height() : 0; }
int32_t StringWidth(ScriptString* s) {
  const std::string t = takeString(s);
  return fontOrNull() ? fontOrNull()->textWidth(t) : 0;
}
int32_t StringHeight(ScriptString* s) {
  // The text isn't needed because every string has the font's height, but the argument still has
  // to be released here, as no takeString call does it.
  freeString(s);
  return fontOrNull() ? fontOrNull()->height() : 0;
}

// Movies have no message of their own: a handle that is no movie does
// nothing and answers 0.
Movie* movieOrNull(int32_t handle) {
  Movie* m = handles().get<Movie>(handle, kMovie);
  GraphicsDevice* d = graphicsDevice();
  return m && d && d->verifyMovie(m) ? m : nullptr;
}
int32_t OpenMovie(ScriptString* file) {
  const std::string name = takeString(file);
  Movie* m = device().openMovie(name);
  return m ? m->id() : 0;
}
int32_t DrawMovie(int32_t movie, int32_t x, int32_t y, int32_t w, int32_t h) {
  Movie* m = movieOrNull(movie);
  if (!m) return 0;
  // A negative size, the default being -1, means the movie's own width or height; 0 is passed on
  // as given.
  if (w < 0) w = m->width();
  if (h < 0) h = m->height();
  const bool playing = m->draw(cur(), x, y, w, h);
  pump();
  return playing ? 1 : 0;
}
int32_t MovieWidth(int32_t movie) {
  Movie* m = movieOrNull(movie);
  return m ? m->width() : 0;
}
int32_t MovieHeight(int32_t movie) {
  Movie* m = movieOrNull(movie);
  return m ? m->height() : 0;
}
int32_t MoviePlaying(int32_t movie) {
  Movie* m = movieOrNull(movie);
  return m && m->playing() ? 1 : 0;
}
void CloseMovie(int32_t movie) {
  if (Movie* m = movieOrNull(movie)) device().freeMovie(m);
}

// --- the text console ------------------------------------------------------------

struct Console {
  Canvas* c = nullptr;
  int32_t ox = 0, oy = 0, hx = 0, hy = 0, vx = 0, vy = 0, vw = 0, vh = 0;

  Console() {
    // The first console output without a mode set by the script opens a display of its own. This
    // goes through openDisplay, so it frees existing images and resets the colours, font and
    // cursor, and EndGraphics will then close that display.
    if (!g_state.programSetMode) Graphics(400, 300, 0, 2);
    c = device().frontCanvas();
    c->lock();
    ox = c->originX(), oy = c->originY();
    hx = c->handleX(), hy = c->handleY();
    c->getViewport(vx, vy, vw, vh);
    c->setOrigin(0, 0);
    c->setHandle(0, 0);
    c->setViewport(0, 0, c->getWidth(), c->getHeight());
    // The current buffer already carries the shared font and colour; the front canvas may hold
    // others when drawing goes elsewhere.
    if (c != currentBuffer()) {
      c->setFont(g_state.currentFont);
      c->setColor(g_state.currentColor);
    }
    // Scrolling comes before drawing, not after: Print can leave the cursor below the last row,
    // and the picture moves up only when the next output needs the room.
    scroll();
  }
  // Not a destructor: it pumps, which may end the program.
  void end() {
    c->setViewport(vx, vy, vw, vh);
    c->setHandle(hx, hy);
    c->setOrigin(ox, oy);
    if (c == currentBuffer()) c->setColor(g_state.currentColor);
    // Unlocking must precede pump(), which may not return.
    c->unlock();
    pump();
  }
  int32_t fontHeight() const { return c->font() ? c->font()->height() : 0; }
  int32_t width(std::string_view s) const {
    int32_t w = 0;
    if (CanvasFont* f = c->font())
      for (char ch : s) w += f->charWidth(uint8_t(ch));
    return w;
  }
  // Makes room for one line at the cursor. With a height of 300, a font height of 12 and the
  // cursor at 295, the line would end at 307: the picture moves up 7 rows, rows 293 to 299 are
  // filled with the Cls colour, and the cursor goes to 288.
  void scroll() {
    const int32_t fh = fontHeight(), h = c->getHeight(), w = c->getWidth();
    // Added in 64 bits so that a very large cursor position can't overflow the test.
    if (int64_t(g_state.cursorY) + fh <= h) return;
    const int32_t d = g_state.cursorY + fh - h;
    // A font taller than the buffer leaves nothing to scroll.
    g_state.cursorY = std::max(0, h - fh);
    // When the shift is at least the whole height, no old row survives, and the copy height h - d
    // would be zero or less, so the buffer is just cleared.
    if (d >= h) {
      c->setColor(g_state.currentClsColor);
      c->rect(0, 0, w, h, true);
    } else {
      c->blit(0, 0, *c, 0, d, w, h - d, true);
      c->setColor(g_state.currentClsColor);
      c->rect(0, h - d, w, d, true);
    }
    c->setColor(g_state.currentColor);
  }
};

void Write(ScriptString* text) {
  const std::string s = takeString(text);
  Console con;
  con.c->text(g_state.cursorX, g_state.cursorY, s);
  // The cursor stays on the line, so the next Write continues where this one stopped; long text is
  // not wrapped.
  g_state.cursorX += con.width(s);
  con.end();
}

void Print(ScriptString* text) {
  const std::string s = takeString(text);
  Console con;
  con.c->text(g_state.cursorX, g_state.cursorY, s);
  g_state.cursorX = 0;
  g_state.cursorY += con.fontHeight();
  con.end();
}

int64_t nowMs() { return clock().now() / kNsPerMs; }

// Edits one line on the front canvas until Enter, polling the keys about every 20 ms. A backup
// canvas two lines high supports the redraws: its upper half keeps the background with the prompt,
// and its lower half is where the edited line is composed. The prompt must therefore be drawn
// before the background is copied.
ScriptString* Input(ScriptString* prompt) {
  const std::string p0 = takeString(prompt);
  Console con;
  Canvas& front = *con.c;
  front.text(g_state.cursorX, g_state.cursorY, p0);
  g_state.cursorX += con.width(p0);

  // Fetched after the console is built, because building it may have replaced the device.
  GraphicsDevice& d = device();
  const int32_t fh = con.fontHeight(), fw = front.getWidth();
  // A reference to the shared pointer, so the canvas is kept for later Input calls and
  // closeContents can free it. It is replaced only when too narrow or too low for the present
  // font.
  Canvas*& backup = g_state.inputBackup;
  if (backup && (backup->getWidth() < fw || backup->getHeight() < 2 * fh)) {
    Canvas* old = backup;
    backup = nullptr;
    d.freeCanvas(old);
  }
  if (!backup) backup = d.createCanvas(fw, std::max(1, 2 * fh), 0);
  if (!backup) {
    con.end();
    return newString();
  }
  backup->setOrigin(0, 0);
  backup->setHandle(0, 0);
  backup->setViewport(0, 0, backup->getWidth(), backup->getHeight());
  backup->setFont(g_state.currentFont);
  backup->setColor(g_state.currentColor);
  backup->blit(0, 0, front, 0, g_state.cursorY, fw, fh, true);

  const int32_t cy = g_state.cursorY, cx0 = g_state.cursorX;
  CanvasFont* font = front.font();
  auto charW = [&](uint8_t ch) { return font ? font->charWidth(ch) : 0; };
  std::string t;
  size_t pos = 0;

  // Starts from the clean background each time, so deleted characters vanish, and copies the
  // finished line to the screen in one blit to avoid flicker. It also wipes the cursor.
  auto redrawLine = [&] {
    backup->blit(0, fh, *backup, 0, 0, fw, fh, true);
    backup->text(cx0, fh, t);
    front.blit(0, cy, *backup, 0, fh, fw, fh, true);
  };
  // Draws the cell at the insertion point, either as a cursor in the inverted Cls colour or as
  // plain background with its character. At the end of the text there is no character to measure,
  // so the cursor is as wide as an X, which is not drawn.
  auto drawCursor = [&](bool reversed) {
    int32_t x = cx0;
    for (size_t i = 0; i < pos; ++i) x += charW(uint8_t(t[i]));
    const std::string_view ch = pos < t.size() ? std::string_view(t).substr(pos, 1) : "X";
    const int32_t cw = charW(uint8_t(ch[0]));
    if (reversed) {
      front.setColor(g_state.currentClsColor ^ 0xFFFFFFu);
      front.rect(x, cy, cw, fh, true);
      front.setColor(g_state.currentClsColor);
    } else {
      front.blit(x, cy, *backup, x, 0, cw, fh, true);
      front.setColor(g_state.currentColor);
    }
    if (pos < t.size()) front.text(x, cy, ch);
    front.setColor(g_state.currentColor);
  };

  int64_t lastKey = nowMs();
  int64_t lastPhase = -1;
  int32_t repeatCode = 0, repeatChar = 0;
  int64_t repeatDue = 0;
  bool done = false;
  while (!done) {
    const int64_t now = nowMs();
    // The cursor changes every 320 ms, counted from the last key: shown from 0 to 319 ms, hidden
    // from 320 to 639, and so on. Even phases show it.
    const int64_t phase = (now - lastKey) / 320;
    if (phase != lastPhase) {
      drawCursor(phase % 2 == 0);
      lastPhase = phase;
    }
    int32_t ch = 0;
    if (g_keys) {
      if (const int32_t code = g_keys->getKey()) {
        if (const int32_t a = g_keys->keyToAscii(code)) {
          ch = a;
          repeatCode = code;
          repeatChar = a;
          // A held key repeats after 280 ms and then at intervals of at least 40 ms: pressed at
          // 1000, it is next due at 1280, and if handled then, again at 1320. The 20 ms poll can
          // make each a little late.
          repeatDue = now + 280;
        }
      }
      // Reached only when no new character came in, so a fresh key takes precedence over the one
      // being repeated. Releasing the held key ends the repeat.
      if (!ch && repeatCode) {
        if (!g_keys->keyDown(repeatCode)) {
          repeatCode = 0;
        } else if (now >= repeatDue) {
          ch = repeatChar;
          repeatDue = now + 40;
        }
      }
    }
    if (ch) {
      // Editing codes: 8 deletes before the insertion point and 4 at it, 27 clears the line, 1 and
      // 2 go to its start and end, 31 and 30 move left and right. pos stays between 0 and the text
      // length throughout.
      switch (ch) {
        case 8:
          if (pos > 0) t.erase(--pos, 1);
          break;
        case 13:
          done = true;
          break;
        case 27:
          t.clear();
          pos = 0;
          break;
        case 1:
          pos = 0;
          break;
        case 2:
          pos = t.size();
          break;
        case 4:
          if (pos < t.size()) t.erase(pos, 1);
          break;
        case 31:
          if (pos > 0) --pos;
          break;
        case 30:
          if (pos < t.size()) ++pos;
          break;
        default: {
          const Font* f = dynamic_cast<const Font*>(font);
          // Only characters the font can show are inserted, so without a Font nothing can be
          // typed. Codes 28 and 29 are refused whatever the font's range.
          if (ch > 0 && ch < 256 && f && f->isPrintable(uint8_t(ch)) && ch != 28 && ch != 29)
            t.insert(pos++, 1, char(ch));
          break;
        }
      }
      // Also done for Enter, which removes the cursor from the finished line before the loop ends.
      redrawLine();
      lastKey = nowMs();
      // No real phase is -1, so the cursor is redrawn on the next pass; lastKey restarts its
      // timing in the shown state.
      lastPhase = -1;
      if (done) break;
    }
    // False means the wait was cut short by the program ending: the typed text is dropped, and
    // end() still restores and unlocks the canvas.
    if (!rt().delay(20)) {
      t.clear();
      break;
    }
  }
  g_state.cursorX = 0;
  g_state.cursorY += fh;
  con.end();
  return newString(t);
}

void Locate(int32_t x, int32_t y) {
  GraphicsDevice& d = device();
  // The far edges are allowed: on a 400 by 300 canvas, Locate 500,300 gives 400,300, and the next
  // console output scrolls to bring its line into view.
  g_state.cursorX = std::clamp(x, 0, d.frontCanvas()->getWidth());
  g_state.cursorY = std::clamp(y, 0, d.frontCanvas()->getHeight());
}

void ShowPointer() { rt().setPointerVisible(true); }
void HidePointer() { rt().setPointerVisible(false); }

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the image commands and the device.

GraphicsState& gstate() { return g_state; }

// Null when there is no runtime, no open display, or a display that isn't a GraphicsDevice.
// Cleanup code uses this form; commands that need a display use device(), which raises an error
// instead.
GraphicsDevice* graphicsDevice() {
  Runtime* r = currentRuntime();
  return r ? dynamic_cast<GraphicsDevice*>(r->graphics()) : nullptr;
}

GraphicsDevice& device() {
  GraphicsDevice* d = graphicsDevice();
  if (!d) runtimeError("Unable to set graphics mode");
  return *d;
}

Canvas* currentBuffer() { return g_state.currentBuffer; }

// Null is ignored and the old buffer stays. The new buffer receives the shared colours and font,
// so these follow the script from buffer to buffer, while its own origin and viewport are reset.
void setCurrentBuffer(Canvas* c) {
  if (!c) return;
  g_state.currentBuffer = c;
  g_state.cursorX = g_state.cursorY = 0;
  c->setOrigin(0, 0);
  c->setViewport(0, 0, c->getWidth(), c->getHeight());
  c->setColor(g_state.currentColor);
  c->setClsColor(g_state.currentClsColor);
  c->setFont(g_state.currentFont);
}

// Resolves a buffer argument. Zero stands for the current buffer only where the command allows it;
// otherwise it goes through the handle lookup like any other number. The device check then rejects
// canvases that aren't its own.
Canvas* bufferArg(int32_t handle, bool zeroIsCurrent) {
  if (handle == 0 && zeroIsCurrent) {
    if (Canvas* c = currentBuffer()) return c;
  }
  Canvas* c = require<Canvas>(handle, kCanvas, "Buffer does not exist");
  GraphicsDevice* d = graphicsDevice();
  if (!d || !d->verifyCanvas(c)) runtimeError("Buffer does not exist");
  return c;
}

void setGraphics3DHooks(void (*open)(), void (*close)()) {
  g_open3D = open ? open : &default3DOpen;
  g_close3D = close ? close : &default3DClose;
}

void setConsoleKeys(ConsoleKeys* keys) { g_keys = keys ? keys : &g_inputKeys; }

void graphicsCanvasFreed(Canvas* canvas) {
  if (canvas == g_state.inputBackup) g_state.inputBackup = nullptr;
  if (canvas == g_state.currentBuffer) {
    // Cleared first, so no pointer to the dying canvas remains if there is no replacement. Drawing
    // falls back to the front canvas unless that is the one being freed.
    g_state.currentBuffer = nullptr;
    if (GraphicsDevice* d = graphicsDevice())
      if (d->frontCanvas() != canvas) setCurrentBuffer(d->frontCanvas());
  }
}

// Each image's handle is removed before its record is deleted, so a stale script handle can't lead
// to freed memory. The other pointers refer to objects that go with the device; with the font
// null, the font size queries answer 0 until a new display is set up.
void graphicsDeviceClosing(GraphicsDevice*) {
  // The frames die with the device's canvases; only the records go here.
  for (vxImage* img : g_state.images) {
    handles().remove(img->id);
    delete img;
  }
  g_state.images.clear();
  g_state.currentBuffer = nullptr;
  g_state.inputBackup = nullptr;
  g_state.currentFont = nullptr;
}

// ---------------------------------------------------------------------------
// The module.

bool graphics_create() {
  Runtime* r = currentRuntime();
  if (!r) return false;
  Runtime::setDisplayOpener(&openDevice);
  g_state = GraphicsState{};
  try {
    r->closeGraphics();
    openDefaultWindow();
  } catch (const vxEx&) {
    return false;
  }
  return true;
}

// The contents go first, while the device can still free them; the state is reset last, after
// closing the device has made its own use of it.
bool graphics_destroy() {
  closeContents();
  g_state.modeList.clear();
  if (Runtime* r = currentRuntime()) r->closeGraphics();
  g_state = GraphicsState{};
  return true;
}

// Each signature gives the result type, the command name and the parameters: % marks an integer, $
// a string, no leading mark means no result, and =value sets a default. Parameter order and types
// must match the bound function. A buffer default of 0 works because those commands let bufferArg
// read 0 as the current buffer.
void graphics_link(RegisterFn cb) {
  cb("%CountGfxDrivers", cmd<&CountGfxDrivers>());
  cb("$GfxDriverName%driver", cmd<&GfxDriverName>());
  cb("SetGfxDriver%driver", cmd<&SetGfxDriver>());
  cb("%CountGfxModes", cmd<&CountGfxModes>());
  cb("%GfxModeExists%width%height%depth", cmd<&GfxModeExists>());
  cb("%GfxModeWidth%mode", cmd<&GfxModeWidth>());
  cb("%GfxModeHeight%mode", cmd<&GfxModeHeight>());
  cb("%GfxModeDepth%mode", cmd<&GfxModeDepth>());
  cb("%AvailVidMem", cmd<&AvailVidMem>());
  cb("%TotalVidMem", cmd<&TotalVidMem>());
  cb("%GfxDriver3D%driver", cmd<&GfxDriver3D>());
  cb("%CountGfxModes3D", cmd<&CountGfxModes3D>());
  cb("%GfxMode3DExists%width%height%depth", cmd<&GfxMode3DExists>());
  cb("%GfxMode3D%mode", cmd<&GfxMode3D>());
  cb("%Windowed3D", cmd<&Windowed3D>());
  cb("Graphics%width%height%depth=0%mode=0", cmd<&Graphics>());
  cb("Graphics3D%width%height%depth=0%mode=0", cmd<&Graphics3D>());
  cb("EndGraphics", cmd<&EndGraphics>());
  cb("%FrontBuffer", cmd<&FrontBuffer>());
  cb("%BackBuffer", cmd<&BackBuffer>());
  cb("%ScanLine", cmd<&ScanLine>());
  cb("VWait%frames=1", cmd<&VWait>());
  cb("Flip%vwait=1", cmd<&Flip>());
  cb("%GraphicsWidth", cmd<&GraphicsWidth>());
  cb("%GraphicsHeight", cmd<&GraphicsHeight>());
  cb("%GraphicsDepth", cmd<&GraphicsDepth>());
  cb("SetBuffer%buffer", cmd<&SetBuffer>());
  cb("%GraphicsBuffer", cmd<&GraphicsBuffer>());
  cb("%LoadBuffer%buffer$bmpfile", cmd<&LoadBuffer>());
  cb("%SaveBuffer%buffer$bmpfile", cmd<&SaveBuffer>());
  cb("LockBuffer%buffer=0", cmd<&LockBuffer>());
  cb("UnlockBuffer%buffer=0", cmd<&UnlockBuffer>());
  cb("%ReadPixel%x%y%buffer=0", cmd<&ReadPixel>());
  cb("WritePixel%x%y%argb%buffer=0", cmd<&WritePixel>());
  cb("%ReadPixelFast%x%y%buffer=0", cmd<&ReadPixelFast>());
  cb("WritePixelFast%x%y%argb%buffer=0", cmd<&WritePixelFast>());
  cb("CopyPixel%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0", cmd<&CopyPixel>());
  cb("CopyPixelFast%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0", cmd<&CopyPixelFast>());
  cb("Origin%x%y", cmd<&Origin>());
  cb("Viewport%x%y%width%height", cmd<&Viewport>());
  cb("Color%red%green%blue", cmd<&Color>());
  cb("GetColor%x%y", cmd<&GetColor>());
  cb("%ColorRed", cmd<&ColorRed>());
  cb("%ColorGreen", cmd<&ColorGreen>());
  cb("%ColorBlue", cmd<&ColorBlue>());
  cb("ClsColor%red%green%blue", cmd<&ClsColor>());
  cb("SetFont%font", cmd<&SetFont>());
  cb("Cls", cmd<&Cls>());
  cb("Plot%x%y", cmd<&Plot>());
  cb("Rect%x%y%width%height%solid=1", cmd<&RectCmd>());
  cb("Oval%x%y%width%height%solid=1", cmd<&Oval>());
  cb("Line%x1%y1%x2%y2", cmd<&Line>());
  cb("Text%x%y$text%centre_x=0%centre_y=0", cmd<&Text>());
  cb("CopyRect%source_x%source_y%width%height%dest_x%dest_y%src_buffer=0%dest_buffer=0",
     cmd<&CopyRect>());
  cb("%LoadFont$fontname%height=12%bold=0%italic=0%underline=0", cmd<&LoadFont>());
  cb("FreeFont%font", cmd<&FreeFont>());
  cb("%FontWidth", cmd<&FontWidth>());
  cb("%FontHeight", cmd<&FontHeight>());
  cb("%StringWidth$string", cmd<&StringWidth>());
  cb("%StringHeight$string", cmd<&StringHeight>());
  cb("%OpenMovie$file", cmd<&OpenMovie>());
  cb("%DrawMovie%movie%x=0%y=0%w=-1%h=-1", cmd<&DrawMovie>());
  cb("%MovieWidth%movie", cmd<&MovieWidth>());
  cb("%MovieHeight%movie", cmd<&MovieHeight>());
  cb("%MoviePlaying%movie", cmd<&MoviePlaying>());
  cb("CloseMovie%movie", cmd<&CloseMovie>());
  imageCommandsLink(cb);
  cb("Write$string", cmd<&Write>());
  cb("Print$string=\"\"", cmd<&Print>());
  cb("$Input$prompt=\"\"", cmd<&Input>());
  cb("Locate%x%y", cmd<&Locate>());
  cb("ShowPointer", cmd<&ShowPointer>());
  cb("HidePointer", cmd<&HidePointer>());
}

}  // namespace vx
