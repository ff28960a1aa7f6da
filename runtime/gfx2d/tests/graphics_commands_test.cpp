// Graphics commands: display opening and its errors, buffers and drawing
// state, text placement, the console (Print scrolling, Input editing).
#include <SDL.h>

#include "vexil/clock.h"
#include "vexil/runtime.h"
#include "vexil/testing/gfx2d.h"

namespace vx {
namespace {

using namespace gfxtest;

using I0 = int32_t (*)();
using I1 = int32_t (*)(int32_t);
using V0 = void (*)();
using V1 = void (*)(int32_t);
using V2 = void (*)(int32_t, int32_t);
using V3 = void (*)(int32_t, int32_t, int32_t);
using V4 = void (*)(int32_t, int32_t, int32_t, int32_t);

// Fixture that puts a virtual clock under the runtime for the length of one test. The clock is a
// member, so TearDown uninstalls it before the fixture is destroyed and no pointer to a dead clock
// stays behind.
class gfx2d_Commands : public ::testing::Test {
 protected:
  void SetUp() override { setClock(&clock_); }
  void TearDown() override { setClock(nullptr); }
  VirtualClock clock_;
};

// Walks one run through a chain of displays, so the order of the Graphics calls matters: each
// check reads the state left by the call just before it. The empty string expected from runGfx
// means the program ended without an error.
TEST_F(gfx2d_Commands, StartsWithA400By300WindowAndOpensModesAsAsked) {
  EXPECT_EQ(runGfx([] {
              auto W = linked<I0>("%GraphicsWidth");
              auto H = linked<I0>("%GraphicsHeight");
              EXPECT_EQ(W(), 400);
              EXPECT_EQ(H(), 300);
              EXPECT_EQ(currentRuntime()->displayMode(), kFixedWindow);
              // In the opening window both queries give one and the same handle. In full screen,
              // further down, the two must differ and drawing must start on the front one.
              EXPECT_EQ(linked<I0>("%FrontBuffer")(), linked<I0>("%BackBuffer")());
              // The defaults written in the command name do not reach a call through a function
              // pointer, so depth and mode are passed explicitly here and wherever this command is
              // linked.
              auto Graphics = linked<V4>("Graphics%width%height%depth=0%mode=0");
              Graphics(320, 200, 16, 1);
              EXPECT_EQ(currentRuntime()->displayMode(), kFullScreen);
              EXPECT_EQ(linked<I0>("%GraphicsDepth")(), 16);
              EXPECT_NE(linked<I0>("%FrontBuffer")(), linked<I0>("%BackBuffer")());
              EXPECT_EQ(linked<I0>("%GraphicsBuffer")(), linked<I0>("%FrontBuffer")());
              Graphics(640, 480, 0, 3);
              EXPECT_EQ(currentRuntime()->displayMode(), kScaledWindow);
              Graphics(640, 480, 0, 0);  // debug run: windowed
              EXPECT_EQ(currentRuntime()->displayMode(), kFixedWindow);
              EXPECT_EQ(W(), 640);
              // Closing the 640 x 480 display has to bring back the 400 wide window the program
              // began with, not leave a program without a display.
              linked<V0>("EndGraphics")();
              EXPECT_EQ(W(), 400);
            }),
            "");
  // Mode 0 outside a debug run is full screen.
  EXPECT_EQ(runGfx([] {
              // The false after the lambda turns the debug run off. The same four arguments gave a
              // fixed window in the debug run above.
              linked<V4>("Graphics%width%height%depth=0%mode=0")(640, 480, 0, 0);
              EXPECT_EQ(currentRuntime()->displayMode(), kFullScreen);
            }, false),
            "");
  // Both kinds of run must refuse these calls. Modes 0 to 3 are accepted, so 4 and -1 are the
  // nearest values outside the range.
  for (bool debug : {true, false}) {
    expectError("Illegal Graphics mode",
                [] { linked<V4>("Graphics%width%height%depth=0%mode=0")(640, 480, 0, 4); }, debug);
    expectError("Illegal Graphics3D mode",
                [] { linked<V4>("Graphics3D%width%height%depth=0%mode=0")(640, 480, 0, -1); },
                debug);
    // Mode 1 is legal and opened with depth 16 above. Depth 15 therefore passes the mode check and
    // fails later, with the message about setting the mode.
    expectError("Unable to set graphics mode",
                [] { linked<V4>("Graphics%width%height%depth=0%mode=0")(640, 480, 15, 1); }, debug);
    // Without a 3D engine there is no scene.
    expectError("Unable to create 3D Scene",
                [] { linked<V4>("Graphics3D%width%height%depth=0%mode=0")(64, 48, 0, 2); }, debug);
  }
}

TEST_F(gfx2d_Commands, HandlesFromAClosedDisplayAreDead) {
  expectError("Buffer does not exist", [] {
    // The three handles are taken while the first display is open. The Graphics call then closes
    // that display, and the lookups and the final SetBuffer use the old numbers.
    const int32_t img = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
        "%CreateImage%width%height%frames=1")(8, 8, 1);
    const int32_t buf = linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0")(img, 0);
    const int32_t front = linked<I0>("%FrontBuffer")();
    linked<V4>("Graphics%width%height%depth=0%mode=0")(200, 100, 0, 2);
    EXPECT_EQ(handles().find(img, kImage), nullptr);
    EXPECT_EQ(handles().find(front, kCanvas), nullptr);
    // This call has to come last: it raises the expected error, and nothing after it in the lambda
    // would run.
    linked<V1>("SetBuffer%buffer")(buf);
  }, false);
}

// Drivers and modes are numbered from 1, so 0 and count + 1 are the first bad indexes on either
// side.
TEST_F(gfx2d_Commands, DriverAndModeQueriesCheckTheirIndexes) {
  EXPECT_EQ(runGfx([] {
              const int32_t drivers = linked<I0>("%CountGfxDrivers")();
              ASSERT_GE(drivers, 1);
              EXPECT_FALSE(take(linked<S (*)(int32_t)>("$GfxDriverName%driver")(1)).empty());
              const int32_t modes = linked<I0>("%CountGfxModes")();
              ASSERT_GE(modes, 1);
              // Size and depth are read back from mode 1 instead of being written down, so the
              // existence query asks about a mode that is in the list whatever screen the machine
              // has.
              const int32_t w = linked<I1>("%GfxModeWidth%mode")(1);
              const int32_t h = linked<I1>("%GfxModeHeight%mode")(1);
              const int32_t d = linked<I1>("%GfxModeDepth%mode")(1);
              EXPECT_EQ(linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                            "%GfxModeExists%width%height%depth")(w, h, d),
                        1);
              EXPECT_EQ(linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                            "%GfxModeExists%width%height%depth")(w, h, 8),
                        0);
              EXPECT_GT(linked<I0>("%TotalVidMem")(), linked<I0>("%AvailVidMem")());
              EXPECT_GT(linked<I0>("%AvailVidMem")(), 0);
            }),
            "");
  for (bool debug : {true, false}) {
    // The count is asked for inside the run because it depends on the machine; adding 1 gives the
    // first index past the end.
    expectError("Illegal graphics driver index",
                [] { linked<V1>("SetGfxDriver%driver")(linked<I0>("%CountGfxDrivers")() + 1); },
                debug);
    expectError("Illegal graphics driver index",
                [] { take(linked<S (*)(int32_t)>("$GfxDriverName%driver")(0)); }, debug);
    // SetGfxDriver empties the list: the mode queries fail until it is rebuilt.
    expectError("Illegal graphics mode index", [] {
      // Counting the modes first makes index 1 a good one, as the test above relies on. The error
      // can then be put down to the SetGfxDriver call in between.
      linked<I0>("%CountGfxModes")();
      linked<V1>("SetGfxDriver%driver")(1);
      linked<I1>("%GfxModeWidth%mode")(1);
    }, debug);
  }
}

TEST_F(gfx2d_Commands, SetBufferResetsOriginAndViewportAndAppliesTheDrawingState) {
  EXPECT_EQ(runGfx([] {
              const int32_t img = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1")(20, 10, 1);
              const int32_t buf =
                  linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0")(img, 0);
              // Origin and viewport are changed while the image buffer is current; the later
              // switch to the front buffer and back is what must reset them. The colour is set
              // before that switch too, but it has to survive it and reach the buffer.
              linked<V1>("SetBuffer%buffer")(buf);
              linked<V2>("Origin%x%y")(5, 5);
              linked<V4>("Viewport%x%y%width%height")(2, 2, 3, 3);
              // 300 is 0x12C, so shifted into the red place it is 0x12C0000. The low 24 bits are
              // 0x2C0000, which is why ColorRed reads 44 and the plotted pixel is 0x2C0000.
              linked<V3>("Color%red%green%blue")(300, 0, 0);
              linked<V1>("SetBuffer%buffer")(linked<I0>("%FrontBuffer")());
              linked<V1>("SetBuffer%buffer")(buf);
              Canvas* c = currentBuffer();
              EXPECT_EQ(c->originX(), 0);
              int32_t x, y, w, h;
              c->getViewport(x, y, w, h);
              EXPECT_EQ(x, 0);
              EXPECT_EQ(w, 20);
              EXPECT_EQ(h, 10);
              // Color keeps all bits of 300 << 16; the buffer holds its low byte.
              EXPECT_EQ(linked<I0>("%ColorRed")(), 300 & 0xFF);
              // Pixel (0, 0) proves the reset as well: with the old origin the point would land on
              // (5, 5), and the old viewport began at (2, 2).
              linked<V2>("Plot%x%y")(0, 0);
              EXPECT_EQ(c->readPixelFast(0, 0) & 0xFFFFFF, 0x2C0000u);
              // Pixel (5, 5) was not drawn on, so GetColor picks up black and the red part of the
              // drawing colour falls from 44 to 0.
              linked<V2>("GetColor%x%y")(5, 5);  // black
              EXPECT_EQ(linked<I0>("%ColorRed")(), 0);
            }),
            "");
  for (bool debug : {true, false}) {
    // Zero and a number that was not handed out get the same message. ReadPixel takes its buffer
    // as an argument, so its lookup is checked apart from SetBuffer's.
    expectError("Buffer does not exist", [] { linked<V1>("SetBuffer%buffer")(0); }, debug);
    expectError("Buffer does not exist", [] { linked<V1>("SetBuffer%buffer")(99999); }, debug);
    expectError("Buffer does not exist",
                [] { linked<int32_t (*)(int32_t, int32_t, int32_t)>("%ReadPixel%x%y%buffer=0")(0, 0, 77777); },
                debug);
  }
}

TEST_F(gfx2d_Commands, TextCentresByHalfTheWidthAndHeight) {
  EXPECT_EQ(runGfx([] {
              auto Text = linked<void (*)(int32_t, int32_t, S, int32_t, int32_t)>(
                  "Text%x%y$text%centre_x=0%centre_y=0");
              const int32_t fw = linked<int32_t (*)(S)>("%StringWidth$string")(str("Wi"));
              const int32_t fh = linked<I0>("%FontHeight")();
              Canvas* c = currentBuffer();
              // Finds the left and top edge of whatever is not black, over the whole canvas. Both
              // results start at INT32_MAX, so the first inked pixel replaces them and a blank
              // canvas leaves them there.
              auto inkBox = [&](int32_t& left, int32_t& top) {
                left = top = INT32_MAX;
                for (int y = 0; y < c->getHeight(); ++y)
                  for (int x = 0; x < c->getWidth(); ++x)
                    if (c->readPixelFast(x, y) & 0xFFFFFF) left = std::min(left, x), top = std::min(top, y);
              };
              int32_t l0, t0, l1, t1;
              Text(100, 100, str("Wi"), 0, 0);
              inkBox(l0, t0);
              // Without clearing, the second box would be measured over the ink of both texts.
              linked<V0>("Cls")();
              Text(100, 100, str("Wi"), 1, 1);
              inkBox(l1, t1);
              // Comparing two drawings cancels the gap between the text position and the first
              // inked pixel of a glyph, which depends on the font. The halves are whole numbers: a
              // width of 15 moves the text by 7.
              EXPECT_EQ(l0 - l1, fw / 2);
              EXPECT_EQ(t0 - t1, fh / 2);
            }),
            "");
}

TEST_F(gfx2d_Commands, PrintScrollsTheFrontBufferAndClearsTheFreedRows) {
  EXPECT_EQ(runGfx([] {
              auto Print = linked<void (*)(S)>("Print$string=\"\"");
              auto Locate = linked<V2>("Locate%x%y");
              const int32_t fh = linked<I0>("%FontHeight")();
              // Print before Graphics opens the 400 x 300 window itself: a
              // display opening of its own, which frees what was there.
              const int32_t before = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1")(4, 4, 1);
              Print(str(""));
              EXPECT_EQ(linked<I0>("%GraphicsWidth")(), 400);
              EXPECT_EQ(currentRuntime()->displayMode(), kFixedWindow);
              EXPECT_EQ(handles().find(before, kImage), nullptr);
              // The canvas is fetched after the first Print, because that call opens a new display
              // and a pointer taken earlier would belong to the one it closed.
              Canvas* front = currentBuffer();
              linked<V3>("ClsColor%red%green%blue")(0, 0, 255);
              // Two marks in different columns and rows follow the scroll: a move of 3 rows takes
              // 299 to 296 and 10 to 7. The rows left free at the bottom, 297 to 299, must take
              // the blue set by ClsColor.
              front->writePixelFast(7, 299, 0x00FF00);
              front->writePixelFast(8, 10, 0xFF0000);
              // A line starting here would end at row 300 + 3, so the console has to scroll by 3.
              // The text printed is empty, which keeps glyphs away from the pixels checked.
              Locate(0, 300 - fh + 3);  // 3 rows past the bottom
              Print(str(""));
              EXPECT_EQ(front->readPixelFast(7, 296) & 0xFFFFFF, 0x00FF00u);
              EXPECT_EQ(front->readPixelFast(8, 7) & 0xFFFFFF, 0xFF0000u);
              for (int y = 297; y < 300; ++y) EXPECT_EQ(front->readPixelFast(50, y) & 0xFFFFFF, 0x0000FFu);
              Locate(-5, 100000);
              Print(str("x"));  // clamped to the bottom: scrolls by one font height
              // A font taller than the buffer: no scroll past the top.
              linked<V4>("Graphics%width%height%depth=0%mode=0")(40, 8, 0, 2);
              // The window is 8 rows high and the font is asked for at height 30, so a line cannot
              // fit. Nothing is read back from here on; the two Prints just have to end without an
              // error. The earlier front pointer is not used again, since its display is closed.
              linked<V1>("SetFont%font")(
                  linked<int32_t (*)(S, int32_t, int32_t, int32_t, int32_t)>(
                      "%LoadFont$fontname%height=12%bold=0%italic=0%underline=0")(str("courier"), 30, 0, 0, 0));
              Print(str("tall"));
              Print(str("tall"));
            }),
            "");
}

struct ScriptedKeys final : ConsoleKeys {
  std::vector<int32_t> queue;  // key codes; each maps to itself as a character
  size_t next = 0;
  int32_t getKey() override { return next < queue.size() ? queue[next++] : 0; }
  bool keyDown(int32_t) override { return false; }
  int32_t keyToAscii(int32_t code) override { return code; }
};

TEST_F(gfx2d_Commands, InputEditsTheLineEscapeEmptiesItEnterEndsIt) {
  ScriptedKeys keys;
  // Escape (27) throws away "ab", and backspace (8) takes the z out again. The q lands before the
  // x although it is typed later, because the code 1 comes between. The codes 31, 1, 2 and 4 leave
  // no character in the answer, and 13 ends the line without becoming part of it.
  keys.queue = {'a', 'b', 27, 'x', 'y', 31, 'z', 8, 1, 'q', 2, 4, 13};
  setConsoleKeys(&keys);
  EXPECT_EQ(runGfx([] {
              auto Input = linked<S (*)(S)>("$Input$prompt=\"\"");
              EXPECT_EQ(take(Input(str("? "))), "qxy");
              EXPECT_EQ(currentBuffer()->id(), linked<I0>("%FrontBuffer")());
            }),
            "");
  // The keys object is local to this test, so it is taken off before it goes out of scope. The
  // second run also has to do without the script.
  setConsoleKeys(nullptr);
  // An end request while waiting answers nothing and ends quietly.
  EXPECT_EQ(runGfx([] {
              // The end request is posted before Input is called, so it is already pending when
              // the wait begins. ADD_FAILURE is reached only if Input hands control back.
              Runtime::postEnd();
              take(linked<S (*)(S)>("$Input$prompt=\"\"")(str("")));
              ADD_FAILURE() << "Input returned after the end request";
            }),
            "");
}

TEST_F(gfx2d_Commands, InputReadsTheInputModulesKeyboard) {
  // Declared outside the lambda so that the answer can still be checked after the program has
  // ended.
  std::string typed;
  const vxtest::ProgramRun run = vxtest::runProgram(
      vxtest::modules({"basic", "graphics", "input"}), [&] {
        // Each key goes down and up again, and the events are queued before Input is called, so it
        // finds them waiting. No character is given, just a scan code: the lower case "hi" has to
        // be worked out from that.
        for (SDL_Scancode sc : {SDL_SCANCODE_H, SDL_SCANCODE_I, SDL_SCANCODE_RETURN})
          for (bool down : {true, false}) {
            SDL_Event ev{};
            ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            ev.key.keysym.scancode = sc;
            // The event carries the id of the runtime's own window, as a real key press there
            // would.
            ev.key.windowID = SDL_GetWindowID(currentRuntime()->window());
            SDL_PushEvent(&ev);
          }
        typed = take(linked<S (*)(S)>("$Input$prompt=\"\"")(str("> ")));
      });
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(typed, "hi");
}

TEST_F(gfx2d_Commands, VWaitWaitsForOneBlankWhateverTheCount) {
  // The lambda captures the fixture to read its virtual clock, so the wait is measured in virtual
  // time and not by how busy the machine is.
  EXPECT_EQ(runGfx([this] {
              const int64_t before = clock_.now();
              linked<V1>("VWait%frames=1")(5);
              const int64_t waited = clock_.now() - before;
              EXPECT_GT(waited, 0);
              // One frame at 60 Hz is 16666666 ns after integer division, and the extra 1 allows
              // for rounding up. Waiting for the five frames asked for would take about 83
              // million.
              EXPECT_LE(waited, 1000000000LL / 60 + 1);
              linked<V1>("Flip%vwait=1")(0);
              const int32_t line = linked<I0>("%ScanLine")();
              EXPECT_GE(line, 0);
              // The scan line may run past the 300 visible rows by 5 percent, up to 315.
              EXPECT_LE(line, 300 * 105 / 100);
            }),
            "");
}

}  // namespace
}  // namespace vx
