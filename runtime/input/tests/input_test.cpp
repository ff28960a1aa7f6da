// Keyboard and mouse, fed by window events pushed into SDL's queue and read
// through the registered commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "input_internal.h"
#include "support.h"
#include "vexil/clock.h"
#include "vexil/frames.h"
#include "vexil/input_devices.h"

namespace vx {
namespace {

using namespace test;

// A display without a screen, so that a test can open graphics anywhere: the front never changes
// and presenting always succeeds. open has the shape setDisplayOpener wants and makes a new object
// on each call.
struct FakeDisplay final : DisplayDevice {
  uint32_t frontChanges() override { return 0; }
  bool present() override { return true; }
  static DisplayDevice* open(Runtime&, const DisplaySetup&) { return new FakeDisplay; }
};

// The display opener is set for the Runtime class as a whole, not for one runtime, so TearDown
// takes it back lest a later test open the fake. Passing dbg to runWithInput makes the run a debug
// run, in which codes out of range stop the program.
class input_Commands : public ::testing::Test {
 protected:
  void SetUp() override { Runtime::setDisplayOpener(&FakeDisplay::open); }
  void TearDown() override { Runtime::setDisplayOpener(nullptr); }
  vxtest::RecordingDebugger dbg;
};

TEST_F(input_Commands, WindowKeysPressReleaseAndCountOnce) {
  // The lambda runs as the program, with a current runtime in place. The string that comes back is
  // the error that stopped it, so an empty one means it ended without an error; it is checked
  // after the run.
  const std::string result = runWithInput(
      [] {
        auto KeyDown = linked<IntIntFn>("%KeyDown%key");
        auto KeyHit = linked<IntIntFn>("%KeyHit%key");
        auto FlushKeys = linked<VoidFn>("FlushKeys");
        pushKey(SDL_SCANCODE_A, true);
        pushKey(SDL_SCANCODE_A, true, true);  // auto-repeat: no second hit
        pushKey(SDL_SCANCODE_A, true, true);
        EXPECT_EQ(KeyDown(30), 1);
        EXPECT_EQ(KeyHit(30), 1);
        EXPECT_EQ(KeyHit(30), 0);
        pushKey(SDL_SCANCODE_A, false);
        // Two full taps: the key ends up released, yet both presses are still counted when KeyHit
        // reads them, so a tap that falls between two reads isn't lost.
        tapKey(SDL_SCANCODE_A);
        tapKey(SDL_SCANCODE_A);
        EXPECT_EQ(KeyDown(30), 0);
        EXPECT_EQ(KeyHit(30), 2);
        // Extended keys carry 128.
        pushKey(SDL_SCANCODE_RCTRL, true);
        // Keypad Enter is 28 + 128 = 156 and right Ctrl 29 + 128 = 157. The checks for 28 and 29
        // below prove that the main Enter and left Ctrl don't go down with them.
        pushKey(SDL_SCANCODE_KP_ENTER, true);
        EXPECT_EQ(KeyDown(157), 1);
        EXPECT_EQ(KeyDown(156), 1);
        EXPECT_EQ(KeyDown(29), 0);
        EXPECT_EQ(KeyDown(28), 0);
        // FlushKeys forgets hits and queued codes but not what is held.
        FlushKeys();
        EXPECT_EQ(KeyHit(157), 0);
        EXPECT_EQ(linked<IntFn>("%GetKey")(), 0);
        EXPECT_EQ(KeyDown(157), 1);
        // Window activation starts every device afresh.
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        // The event names the runtime's own window, as SDL does in the events it makes itself.
        ev.window.windowID = SDL_GetWindowID(currentRuntime()->window());
        SDL_PushEvent(&ev);
        // The right Ctrl key had no release, so a 0 here can come only from the reset. The event
        // was merely queued above; this read runs the pump that delivers it.
        EXPECT_EQ(KeyDown(157), 0);
      },
      &dbg);
  EXPECT_EQ(result, "");
}

// Every key of a 105-key keyboard reaches the script as its own code.
TEST_F(input_Commands, EveryKeyOfAFullKeyboardHasItsCode) {
  const std::string result = runWithInput(
      [] {
        struct {
          SDL_Scancode sc;
          int code;
        } keys[] = {
            {SDL_SCANCODE_ESCAPE, 1}, {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_F2, 60},
            {SDL_SCANCODE_F3, 61}, {SDL_SCANCODE_F4, 62}, {SDL_SCANCODE_F5, 63},
            {SDL_SCANCODE_F6, 64}, {SDL_SCANCODE_F7, 65}, {SDL_SCANCODE_F8, 66},
            {SDL_SCANCODE_F9, 67}, {SDL_SCANCODE_F10, 68}, {SDL_SCANCODE_F11, 87},
            {SDL_SCANCODE_F12, 88}, {SDL_SCANCODE_PRINTSCREEN, 183},
            {SDL_SCANCODE_SCROLLLOCK, 70}, {SDL_SCANCODE_PAUSE, 197},
            {SDL_SCANCODE_GRAVE, 41}, {SDL_SCANCODE_1, 2}, {SDL_SCANCODE_2, 3},
            {SDL_SCANCODE_3, 4}, {SDL_SCANCODE_4, 5}, {SDL_SCANCODE_5, 6}, {SDL_SCANCODE_6, 7},
            {SDL_SCANCODE_7, 8}, {SDL_SCANCODE_8, 9}, {SDL_SCANCODE_9, 10}, {SDL_SCANCODE_0, 11},
            {SDL_SCANCODE_MINUS, 12}, {SDL_SCANCODE_EQUALS, 13}, {SDL_SCANCODE_BACKSPACE, 14},
            {SDL_SCANCODE_TAB, 15}, {SDL_SCANCODE_Q, 16}, {SDL_SCANCODE_W, 17},
            {SDL_SCANCODE_E, 18}, {SDL_SCANCODE_R, 19}, {SDL_SCANCODE_T, 20},
            {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_U, 22}, {SDL_SCANCODE_I, 23},
            {SDL_SCANCODE_O, 24}, {SDL_SCANCODE_P, 25}, {SDL_SCANCODE_LEFTBRACKET, 26},
            {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_BACKSLASH, 43},
            {SDL_SCANCODE_CAPSLOCK, 58}, {SDL_SCANCODE_A, 30}, {SDL_SCANCODE_S, 31},
            {SDL_SCANCODE_D, 32}, {SDL_SCANCODE_F, 33}, {SDL_SCANCODE_G, 34},
            {SDL_SCANCODE_H, 35}, {SDL_SCANCODE_J, 36}, {SDL_SCANCODE_K, 37},
            {SDL_SCANCODE_L, 38}, {SDL_SCANCODE_SEMICOLON, 39}, {SDL_SCANCODE_APOSTROPHE, 40},
            {SDL_SCANCODE_NONUSHASH, 43}, {SDL_SCANCODE_RETURN, 28}, {SDL_SCANCODE_LSHIFT, 42},
            {SDL_SCANCODE_NONUSBACKSLASH, 86}, {SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_X, 45},
            {SDL_SCANCODE_C, 46}, {SDL_SCANCODE_V, 47}, {SDL_SCANCODE_B, 48},
            {SDL_SCANCODE_N, 49}, {SDL_SCANCODE_M, 50}, {SDL_SCANCODE_COMMA, 51},
            {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_SLASH, 53}, {SDL_SCANCODE_RSHIFT, 54},
            {SDL_SCANCODE_LCTRL, 29}, {SDL_SCANCODE_LGUI, 219}, {SDL_SCANCODE_LALT, 56},
            {SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_RALT, 184}, {SDL_SCANCODE_RGUI, 220},
            {SDL_SCANCODE_APPLICATION, 221}, {SDL_SCANCODE_RCTRL, 157},
            {SDL_SCANCODE_INSERT, 210}, {SDL_SCANCODE_HOME, 199}, {SDL_SCANCODE_PAGEUP, 201},
            {SDL_SCANCODE_DELETE, 211}, {SDL_SCANCODE_END, 207}, {SDL_SCANCODE_PAGEDOWN, 209},
            {SDL_SCANCODE_UP, 200}, {SDL_SCANCODE_LEFT, 203}, {SDL_SCANCODE_DOWN, 208},
            {SDL_SCANCODE_RIGHT, 205}, {SDL_SCANCODE_NUMLOCKCLEAR, 69},
            {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_KP_MULTIPLY, 55},
            {SDL_SCANCODE_KP_MINUS, 74}, {SDL_SCANCODE_KP_7, 71}, {SDL_SCANCODE_KP_8, 72},
            {SDL_SCANCODE_KP_9, 73}, {SDL_SCANCODE_KP_PLUS, 78}, {SDL_SCANCODE_KP_4, 75},
            {SDL_SCANCODE_KP_5, 76}, {SDL_SCANCODE_KP_6, 77}, {SDL_SCANCODE_KP_1, 79},
            {SDL_SCANCODE_KP_2, 80}, {SDL_SCANCODE_KP_3, 81}, {SDL_SCANCODE_KP_ENTER, 156},
            {SDL_SCANCODE_KP_0, 82}, {SDL_SCANCODE_KP_PERIOD, 83},
            {SDL_SCANCODE_F13, 100}, {SDL_SCANCODE_F14, 101}, {SDL_SCANCODE_F15, 102},
            {SDL_SCANCODE_KP_EQUALS, 141}};
        EXPECT_EQ(std::size(keys), 110u);  // 105 keys, the ISO/US twin, F13-F15, keypad =
        auto KeyDown = linked<IntIntFn>("%KeyDown%key");
        // Reads the raw code from the device. The GetKey command would turn it into a character,
        // and keys such as F1, which have none, would all answer 0.
        auto GetKeyCode = [] { return inputKeyboard()->getKey(); };
        std::vector<int> seen(256, 0);
        // One key at a time, pressed, read and released. Reading the code out each round keeps the
        // queue empty; 110 presses left unread would overrun its 32 places, and the next key's
        // code would not be the first in line.
        for (auto k : keys) {
          pushKey(k.sc, true);
          EXPECT_EQ(GetKeyCode(), k.code) << SDL_GetScancodeName(k.sc);
          EXPECT_EQ(KeyDown(k.code), 1) << SDL_GetScancodeName(k.sc);
          pushKey(k.sc, false);
          EXPECT_EQ(KeyDown(k.code), 0) << SDL_GetScancodeName(k.sc);
          ++seen[k.code];
        }
        // Code 43 may turn up twice because the US backslash key and its ISO twin both report it.
        // Any other code seen twice would mean two keys that a program cannot tell apart.
        for (int code = 0; code < 256; ++code)
          EXPECT_LE(seen[code], code == 43 ? 2 : 1) << "code " << code << " shared";
      },
      &dbg);
  EXPECT_EQ(result, "");
}

TEST_F(input_Commands, GetKeyAnswersCharactersWithTheShiftState) {
  const std::string result = runWithInput(
      [] {
        auto GetKey = linked<IntFn>("%GetKey");
        auto FlushKeys = linked<VoidFn>("FlushKeys");
        // The modifiers to hold, the key to tap while they are down, and the character expected,
        // with 0 for none.
        struct Case {
          std::vector<SDL_Scancode> held;
          SDL_Scancode key;
          int ch;
        } cases[] = {
            {{}, SDL_SCANCODE_A, 'a'},
            {{SDL_SCANCODE_LSHIFT}, SDL_SCANCODE_A, 'A'},
            {{SDL_SCANCODE_RSHIFT}, SDL_SCANCODE_1, '!'},
            {{SDL_SCANCODE_LSHIFT}, SDL_SCANCODE_APOSTROPHE, '"'},
            {{SDL_SCANCODE_LSHIFT}, SDL_SCANCODE_GRAVE, '~'},
            {{SDL_SCANCODE_LCTRL}, SDL_SCANCODE_A, 1},
            {{SDL_SCANCODE_RCTRL, SDL_SCANCODE_LSHIFT}, SDL_SCANCODE_Z, 26},
            {{SDL_SCANCODE_LCTRL}, SDL_SCANCODE_LEFTBRACKET, 27},
            {{SDL_SCANCODE_LCTRL}, SDL_SCANCODE_MINUS, 31},
            {{SDL_SCANCODE_LCTRL}, SDL_SCANCODE_5, 0},
            {{SDL_SCANCODE_LCTRL}, SDL_SCANCODE_BACKSPACE, 127},
            {{SDL_SCANCODE_LCTRL}, SDL_SCANCODE_RETURN, 10},
            {{SDL_SCANCODE_LALT}, SDL_SCANCODE_A, 'a'},                     // Alt alone: ignored
            {{SDL_SCANCODE_LCTRL, SDL_SCANCODE_RALT}, SDL_SCANCODE_Q, 0},  // AltGr
            {{}, SDL_SCANCODE_BACKSPACE, 8},
            {{}, SDL_SCANCODE_TAB, 9},
            {{}, SDL_SCANCODE_RETURN, 13},
            {{}, SDL_SCANCODE_ESCAPE, 27},
            {{}, SDL_SCANCODE_SPACE, ' '},
            {{}, SDL_SCANCODE_NONUSBACKSLASH, '\\'},
            {{SDL_SCANCODE_LSHIFT}, SDL_SCANCODE_NONUSBACKSLASH, '|'},
            {{}, SDL_SCANCODE_SLASH, '/'},
            // Editing keys give control codes.
            {{}, SDL_SCANCODE_HOME, 1},
            {{}, SDL_SCANCODE_END, 2},
            {{}, SDL_SCANCODE_INSERT, 3},
            {{}, SDL_SCANCODE_DELETE, 4},
            {{}, SDL_SCANCODE_PAGEUP, 5},
            {{}, SDL_SCANCODE_PAGEDOWN, 6},
            {{}, SDL_SCANCODE_UP, 28},
            {{}, SDL_SCANCODE_DOWN, 29},
            {{}, SDL_SCANCODE_RIGHT, 30},
            {{}, SDL_SCANCODE_LEFT, 31},
            // Extended keys answer as their plain twins; the keypad's digits
            // are cursor keys with Num Lock off.
            {{}, SDL_SCANCODE_KP_ENTER, 13},
            {{}, SDL_SCANCODE_KP_DIVIDE, '/'},
            {{}, SDL_SCANCODE_PRINTSCREEN, '*'},
            {{}, SDL_SCANCODE_KP_MULTIPLY, '*'},
            {{}, SDL_SCANCODE_KP_MINUS, '-'},
            {{}, SDL_SCANCODE_KP_PLUS, '+'},
            {{}, SDL_SCANCODE_KP_7, 0},
            {{}, SDL_SCANCODE_F1, 0},
            {{}, SDL_SCANCODE_LSHIFT, 0},
        };
        for (const Case& c : cases) {
          // These presses sit in SDL's queue until something reads them. The flush that follows
          // has to take them in before it clears; otherwise GetKey would meet the modifier's own
          // code first and answer 0.
          for (SDL_Scancode m : c.held) pushKey(m, true);
          FlushKeys();  // the modifiers' own codes go, their down flags stay
          tapKey(c.key);
          EXPECT_EQ(GetKey(), c.ch) << SDL_GetScancodeName(c.key) << " with " << c.held.size();
          // One tap gives one answer: the release queues nothing. For the cases that expect 0 this
          // can't tell a consumed key from one that was left waiting, which is what the F1 and B
          // taps after the loop are for.
          EXPECT_EQ(GetKey(), 0);
          // The modifiers may go up only now. keyToAscii looks at what is held when the code is
          // read, not when the key was pressed, so an earlier release would turn 'A' into 'a'.
          for (SDL_Scancode m : c.held) pushKey(m, false);
          FlushKeys();
        }
        // A key without a character is consumed all the same.
        tapKey(SDL_SCANCODE_F1);
        tapKey(SDL_SCANCODE_B);
        EXPECT_EQ(GetKey(), 0);
        EXPECT_EQ(GetKey(), 'b');
        // The codes between the editing keys fall through to the table.
        EXPECT_EQ(keyToAscii(202), '-');
        // The table is indexed by code & 127: 202 gives 74, the keypad minus, and 206 gives 78,
        // the keypad plus, while 204 gives 76, an entry without characters.
        EXPECT_EQ(keyToAscii(204), 0);
        EXPECT_EQ(keyToAscii(206), '+');
        EXPECT_EQ(keyToAscii(0), 0);
        // The range check has to come before the mask: 300 & 127 is 44, which would answer 'z'.
        EXPECT_EQ(keyToAscii(300), 0);
      },
      &dbg);
  EXPECT_EQ(result, "");
}

TEST_F(input_Commands, WaitKeySkipsKeysWithoutCharacters) {
  // Starts at -1 so that a wait that did not return shows up as different from one that answered
  // 0.
  int32_t got = -1;
  Watchdog watchdog;
  const std::string result = runWithInput(
      [&] {
        tapKey(SDL_SCANCODE_F1);
        tapKey(SDL_SCANCODE_LSHIFT);
        tapKey(SDL_SCANCODE_X);
        // F1 and Shift are queued ahead of X and both map to 0, so the wait has to pass over them.
        // Shift is up again by the time X is read, hence 'x' and not 'X'.
        got = linked<IntFn>("%WaitKey")();
      },
      &dbg);
  EXPECT_EQ(result, "");
  EXPECT_EQ(got, 'x');
}

// The waits end the program quietly once the runtime says stop.
TEST_F(input_Commands, WaitsEndQuietlyOnAnEndRequest) {
  // The three waits on keys and mouse buttons, each in a run of its own because the end request
  // finishes the run.
  for (const char* sig : {"%WaitKey", "%WaitMouse", "%MouseWait"}) {
    bool after = false;
    const std::string result = runWithInput(
        [&] {
          // The request is queued before the wait begins, and no key or button is, so the end
          // request is what gets the program out of the wait.
          Runtime::postEnd();
          linked<IntFn>(sig)();
          // Not reached: the wait leaves the program instead of returning. That the result is
          // empty as well shows that this counts as a normal end and not as an error.
          after = true;
        },
        &dbg);
    EXPECT_EQ(result, "") << sig;
    EXPECT_FALSE(after) << sig;
  }
  // A joystick wait on a port that does not exist answers at once.
  int32_t got = -1;
  // Port 7 has no joystick, so no button could end the wait; the 0 says so instead of blocking.
  runWithInput([&] { got = linked<IntIntFn>("%JoyWait%port=0")(7); }, &dbg);
  EXPECT_EQ(got, 0);
}

TEST_F(input_Commands, MousePositionButtonsAndSpeeds) {
  Watchdog watchdog;
  const std::string result = runWithInput(
      [] {
        auto MouseX = linked<IntFn>("%MouseX");
        auto MouseY = linked<IntFn>("%MouseY");
        auto MouseZ = linked<IntFn>("%MouseZ");
        auto XSpeed = linked<IntFn>("%MouseXSpeed");
        auto YSpeed = linked<IntFn>("%MouseYSpeed");
        auto ZSpeed = linked<IntFn>("%MouseZSpeed");
        auto MouseDown = linked<IntIntFn>("%MouseDown%button");
        auto MouseHit = linked<IntIntFn>("%MouseHit%button");
        auto GetMouse = linked<IntFn>("%GetMouse");

        // The speeds are measured from the position at their last read. That starts at 0, 0, so
        // the first motion to 10, 20 gives speeds of 10 and 20.
        pushMotion(10, 20);
        EXPECT_EQ(MouseX(), 10);
        EXPECT_EQ(MouseY(), 20);
        EXPECT_EQ(XSpeed(), 10);
        EXPECT_EQ(YSpeed(), 20);
        // Reading a speed moves its reference point to the present position, so a second read
        // without motion gives 0.
        EXPECT_EQ(XSpeed(), 0);
        pushMotion(15, 12);
        // From 10, 20 to 15, 12: 15 - 10 = 5 across and 12 - 20 = -8 down.
        EXPECT_EQ(XSpeed(), 5);
        EXPECT_EQ(YSpeed(), -8);
        // MoveMouse sets the position and the speeds' reference point.
        linked<VoidIntIntFn>("MoveMouse%x%y")(100, 50);
        EXPECT_EQ(MouseX(), 100);
        EXPECT_EQ(MouseY(), 50);
        // The mouse stood at 15, 12, so if MoveMouse left the reference point alone, the jump
        // would read as a speed of 85 and 38.
        EXPECT_EQ(XSpeed(), 0);
        EXPECT_EQ(YSpeed(), 0);

        // Left, right, middle are 1, 2, 3.
        pushButton(SDL_BUTTON_LEFT, true);
        pushButton(SDL_BUTTON_RIGHT, true);
        pushButton(SDL_BUTTON_MIDDLE, true);
        pushButton(SDL_BUTTON_RIGHT, false);
        pushButton(SDL_BUTTON_RIGHT, true);
        EXPECT_EQ(MouseDown(1), 1);
        EXPECT_EQ(MouseDown(3), 1);
        // The right button went down, up and down again: two hits. Counting hits takes nothing
        // from the queue, so GetMouse below still yields the four presses in the order they came:
        // 1, 2, 3, 2.
        EXPECT_EQ(MouseHit(2), 2);
        EXPECT_EQ(GetMouse(), 1);
        EXPECT_EQ(GetMouse(), 2);
        EXPECT_EQ(GetMouse(), 3);
        EXPECT_EQ(GetMouse(), 2);
        EXPECT_EQ(GetMouse(), 0);
        pushButton(SDL_BUTTON_LEFT, false);
        EXPECT_EQ(MouseDown(1), 0);
        linked<VoidFn>("FlushMouse")();
        // The left button's press was not read by MouseHit before, so the 0 comes from the flush.
        // The middle button is still held and stays down through it.
        EXPECT_EQ(MouseHit(1), 0);
        EXPECT_EQ(MouseDown(3), 1);

        // Three notches forward, one back (a flipped wheel counts backwards).
        pushWheel(1);
        pushWheel(2);
        EXPECT_EQ(MouseZ(), 3);
        EXPECT_EQ(ZSpeed(), 3);
        EXPECT_EQ(ZSpeed(), 0);
        pushWheel(1, true);
        EXPECT_EQ(MouseZ(), 2);
        // The flipped notch takes the wheel from 3 to 2, and the last read of the speed was at 3,
        // so the speed is 2 - 3 = -1.
        EXPECT_EQ(ZSpeed(), -1);
        pushWheel(-3);
        // From 2 down three notches to -1: the wheel position has no floor at 0.
        EXPECT_EQ(MouseZ(), -1);

        // The middle button has been down since the first presses, so it is let go first to make
        // the next press a real change. The flush emptied the queue, which leaves this press as
        // the one WaitMouse finds.
        pushButton(SDL_BUTTON_MIDDLE, false);
        pushButton(SDL_BUTTON_MIDDLE, true);
        EXPECT_EQ(linked<IntFn>("%WaitMouse")(), 3);
      },
      &dbg);
  EXPECT_EQ(result, "");
}

// Real time as far as the runtime can tell, but moved by the test.
class HandClock final : public Clock {
 public:
  explicit HandClock(int64_t start) : now_(start) {}
  int64_t now() override { return now_; }
  // Jumps straight to the deadline, so a sleep takes no real time; a deadline already past leaves
  // the clock where it is, as time must not run backwards.
  void sleepUntil(int64_t deadline) override { now_ = std::max(now_, deadline); }
  int32_t millisecs() override { return static_cast<int32_t>(now_ / kNsPerMs); }
  // This is what keeps the once-a-millisecond limit in force, since EventIntake drops it on a
  // virtual clock.
  bool isVirtual() const override { return false; }
  void advance(int64_t ns) { now_ += ns; }

 private:
  int64_t now_;
};

// Every reader of the keyboard and mouse, `times` times over.
void readAll(int times) {
  auto KeyDown = linked<IntIntFn>("%KeyDown%key");
  auto KeyHit = linked<IntIntFn>("%KeyHit%key");
  auto GetKey = linked<IntFn>("%GetKey");
  auto MouseDown = linked<IntIntFn>("%MouseDown%button");
  auto MouseX = linked<IntFn>("%MouseX");
  for (int i = 0; i < times; ++i) {
    // Codes 1 to 255, plus the four reads below, make 259 reads a round. The test on virtual time
    // counts on that number, so a reader added here changes it there.
    for (int32_t k = 1; k < 256; ++k) KeyDown(k);
    KeyHit(57);
    GetKey();
    MouseDown(1);
    MouseX();
  }
}

int64_t windowSystemAsks() {
  // The count belongs to InputDriver and not to the InputSink interface, hence the cast, which
  // holds as long as the runtime's input is an InputDriver. Call it inside a run, while there is a
  // current runtime.
  return static_cast<InputDriver*>(currentRuntime()->input())->eventIntakes();
}

// On real time the keyboard and mouse ask the window system for its events
// at most once a millisecond, however often they are read; what SDL's queue
// holds already is taken by the next read all the same.
TEST_F(input_Commands, ReadsAskTheWindowSystemOnceAMillisecond) {
  HandClock hand(5 * kNsPerMs);
  // Set before the run starts, so that the runtime lives on this clock from the beginning.
  setClock(&hand);
  const std::string result = runWithInput(
      [&] {
        auto KeyDown = linked<IntIntFn>("%KeyDown%key");
        auto MouseDown = linked<IntIntFn>("%MouseDown%button");
        readAll(1);
        // Start-up may have asked already, so the checks below compare with this count and not
        // with a fixed number.
        const int64_t first = windowSystemAsks();
        EXPECT_GE(first, 1);
        readAll(20);
        // One nanosecond short of the limit. The clock stood still for the rounds before, so 40
        // rounds of 259 reads must not add a single ask.
        hand.advance(kNsPerMs - 1);
        readAll(20);
        EXPECT_EQ(windowSystemAsks(), first);
        // Completes the millisecond exactly, and that is enough to ask again. The 20 rounds after
        // it share one ask between keyboard and mouse, because both devices use the same intake.
        hand.advance(1);
        readAll(20);
        EXPECT_EQ(windowSystemAsks(), first + 1);

        // Queued events reach the very next read, inside the millisecond.
        pushKey(SDL_SCANCODE_A, true);
        EXPECT_EQ(KeyDown(30), 1);
        pushKey(SDL_SCANCODE_A, false);
        pushButton(SDL_BUTTON_LEFT, true);
        EXPECT_EQ(KeyDown(30), 0);
        EXPECT_EQ(MouseDown(1), 1);
        // Two more asks, one for each KeyDown that found something queued. The second took in the
        // key's release and the button's press together, so MouseDown found the queue empty and
        // had no need to ask.
        EXPECT_EQ(windowSystemAsks(), first + 3);
        readAll(20);
        EXPECT_EQ(windowSystemAsks(), first + 3);
        // The first read past the limit asks again.
        hand.advance(kNsPerMs);
        KeyDown(30);
        EXPECT_EQ(windowSystemAsks(), first + 4);
      },
      &dbg);
  // The clock is a local of this test, so it must be taken out of use before the function returns.
  setClock(nullptr);
  EXPECT_EQ(result, "");
}

// A deterministic run pumps on every read as before (each pump takes its bit
// of virtual time), and so does any run on a virtual clock, whose time stands
// still while a program busy-waits for a key.
TEST_F(input_Commands, ReadsOnVirtualTimeAskEveryTime) {
  for (const bool deterministic : {false, true}) {
    VirtualClock virt(5 * kNsPerMs);
    setClock(&virt);
    // Having a frame hook is what makes the run deterministic; the check at the start of the
    // program confirms it.
    if (deterministic) setFrameHook([](int64_t) {});
    int64_t asks = -1;
    const std::string result = runWithInput(
        [&] {
          EXPECT_EQ(currentRuntime()->deterministic(), deterministic);
          // Counts from here, so that whatever start-up asked for stays out of the sum.
          const int64_t before = windowSystemAsks();
          readAll(3);
          asks = windowSystemAsks() - before;
        },
        &dbg);
    // Hook and clock outlive the run, so both are cleared in each round; otherwise the hook would
    // carry over into later tests and the clock would point to a dead local.
    setFrameHook({});
    setClock(nullptr);
    EXPECT_EQ(result, "");
    // Three rounds of 259 reads are 777 asks, one for each read, none skipped or doubled.
    EXPECT_EQ(asks, 3 * 259) << "deterministic " << deterministic;
  }
}

TEST_F(input_Commands, CodesOutsideTheTablesStopDebugRunsAndReadZeroOtherwise) {
  struct {
    const char* sig;
    const char* message;
  } cases[] = {{"%KeyDown%key", "Key code out of range"},
               {"%KeyHit%key", "Key code out of range"},
               {"%MouseDown%button", "Mouse button out of range"},
               {"%MouseHit%button", "Mouse button out of range"}};
  for (auto c : cases) {
    vxtest::RecordingDebugger d;
    // 256 is the first code past the tables. With a debugger attached the command stops the
    // program, and its message becomes the result of the run.
    const std::string result = runWithInput([&] { linked<IntIntFn>(c.sig)(256); }, &d);
    ASSERT_NE(result, "") << c.sig;
    EXPECT_EQ(result, c.message);
    int32_t got = -1;
    // Without a debugger the same kind of mistake goes unreported and the command answers 0.
    // Starting from -1 proves that the program got as far as storing the answer.
    EXPECT_EQ(runWithInput([&] { got = linked<IntIntFn>(c.sig)(-1); }, nullptr), "");
    EXPECT_EQ(got, 0) << c.sig;
  }
  for (const char* sig : {"%JoyDown%button%port=0", "%JoyHit%button%port=0"}) {
    vxtest::RecordingDebugger d;
    // The first argument is the button and the second the port, so it is the 1000 that is out of
    // range here.
    const std::string result = runWithInput([&] { linked<IntIntIntFn>(sig)(1000, 0); }, &d);
    ASSERT_NE(result, "") << sig;
    EXPECT_EQ(result, "Joystick button out of range");
    int32_t got = -1;
    EXPECT_EQ(runWithInput([&] { got = linked<IntIntIntFn>(sig)(1000, 0); }, nullptr), "");
    EXPECT_EQ(got, 0) << sig;
  }
}

// Direct input: in full screen the keyboard and mouse are acquired and take
// their events straight from SDL, whatever the pump does with the queue.
TEST_F(input_Commands, DirectInputInFullScreenReadsTheDevices) {
  const std::string result = runWithInput(
      [] {
        Runtime& rt = *currentRuntime();
        auto Enable = linked<VoidIntFn>("EnableDirectInput%enable");
        auto Enabled = linked<IntFn>("%DirectInputEnabled");
        auto KeyDown = linked<IntIntFn>("%KeyDown%key");
        auto KeyHit = linked<IntIntFn>("%KeyHit%key");
        auto MouseX = linked<IntFn>("%MouseX");
        auto MouseY = linked<IntFn>("%MouseY");
        auto MouseZ = linked<IntFn>("%MouseZ");
        auto MouseDown = linked<IntIntFn>("%MouseDown%button");
        auto MoveMouse = linked<VoidIntIntFn>("MoveMouse%x%y");

        EXPECT_EQ(Enabled(), 0);
        // Direct input takes hold in full screen, so the display has to be open before it is
        // enabled. The fake display makes this work without changing a real screen.
        ASSERT_NE(rt.openGraphics(640, 480, 16, 0, 0), nullptr);
        ASSERT_EQ(rt.displayMode(), kFullScreen);
        Enable(1);
        EXPECT_GE(Enabled(), 1);

        pushKey(SDL_SCANCODE_A, true);
        EXPECT_EQ(KeyDown(30), 1);
        // The pump takes the event first; the device still has its record.
        pushKey(SDL_SCANCODE_B, true);
        // Empties SDL's queue before the keyboard is read. The event watch made its record when
        // the key was pushed, so KeyDown still sees B.
        EXPECT_TRUE(rt.idle());
        EXPECT_EQ(KeyDown(48), 1);
        EXPECT_GE(Enabled(), 1);

        // 32 records between two reads; the newest beyond that are lost.
        const SDL_Scancode row[] = {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E,
                                    SDL_SCANCODE_R, SDL_SCANCODE_T, SDL_SCANCODE_Y,
                                    SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O,
                                    SDL_SCANCODE_P, SDL_SCANCODE_LEFTBRACKET,
                                    SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_Z, SDL_SCANCODE_X,
                                    SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_N,
                                    SDL_SCANCODE_M, SDL_SCANCODE_COMMA, SDL_SCANCODE_PERIOD};
        // 20 presses and 20 releases make 40 records for a buffer of 32. The presses and the first
        // 12 releases, Q to ], fit; the last 8, Z to the period key, are lost, so those keys go on
        // reading as held. B is left out of the row because it is still down.
        for (SDL_Scancode sc : row) pushKey(sc, true);
        for (SDL_Scancode sc : row) pushKey(sc, false);
        EXPECT_EQ(KeyHit(16), 1);
        EXPECT_EQ(KeyDown(16), 0);   // Q: its release was the 21st record
        EXPECT_EQ(KeyDown(27), 0);   // ]: the 32nd
        EXPECT_EQ(KeyDown(44), 1);   // Z: its release was lost
        EXPECT_EQ(KeyDown(52), 1);   // .

        // The mouse moves by its deltas, clamped to the display.
        MoveMouse(100, 100);
        // The last two arguments are the deltas; the position in the first two is ignored while
        // the mouse is acquired. 100 + 1000 stops at 639, the last column of 640, and 100 - 50
        // gives 50.
        pushMotion(0, 0, 1000, -50);
        EXPECT_EQ(MouseX(), 639);
        EXPECT_EQ(MouseY(), 50);
        pushMotion(0, 0, -5000, -5000);
        EXPECT_EQ(MouseX(), 0);
        EXPECT_EQ(MouseY(), 0);
        pushWheel(2);
        EXPECT_EQ(MouseZ(), 2);
        pushButton(SDL_BUTTON_RIGHT, true);
        EXPECT_EQ(MouseDown(2), 1);
        EXPECT_EQ(linked<IntIntFn>("%MouseHit%button")(2), 1);
        pushButton(SDL_BUTTON_RIGHT, false);
        EXPECT_EQ(MouseDown(2), 0);

        // Switched off: the window's events feed the devices again.
        EXPECT_TRUE(rt.idle());
        // The pump ran just before, while the devices were still acquired, so that events the
        // watch had already recorded don't arrive a second time as window events.
        Enable(0);
        EXPECT_EQ(Enabled(), 0);
        EXPECT_EQ(KeyDown(44), 0);  // let go: every device starts afresh
        pushKey(SDL_SCANCODE_C, true);
        EXPECT_EQ(KeyDown(46), 1);
        rt.closeGraphics();
      },
      &dbg);
  EXPECT_EQ(result, "");
}

TEST_F(input_Commands, AcquiredMouseWithoutDisplayKeepsItsPosition) {
  const std::string result = runWithInput(
      [] {
        Runtime& rt = *currentRuntime();
        auto MouseX = linked<IntFn>("%MouseX");
        auto MouseY = linked<IntFn>("%MouseY");
        pushMotion(10, 20);
        EXPECT_EQ(MouseX(), 10);
        // Acquires the devices directly, without the command or a full screen, so that no display
        // is open to give the mouse its bounds.
        ASSERT_TRUE(rt.input()->acquire());
        // Added to the position, these deltas would give 15, 27; with no display to clamp to, the
        // mouse stays at 10, 20. Buttons don't depend on the display and still come through.
        pushMotion(0, 0, 5, 7);
        EXPECT_EQ(MouseX(), 10);
        EXPECT_EQ(MouseY(), 20);
        pushButton(SDL_BUTTON_LEFT, true);
        EXPECT_EQ(linked<IntIntFn>("%MouseDown%button")(1), 1);
        rt.input()->unacquire();
        // The watch reads events without removing them from SDL's queue, so the motion and the
        // button press may still be there. They are dropped so that they can't turn up later as
        // window events.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
      },
      &dbg);
  EXPECT_EQ(result, "");
}

}  // namespace
}  // namespace vx
