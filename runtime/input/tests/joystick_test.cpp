// Joysticks: SDL's virtual joysticks, attached before input starts.
#include <gtest/gtest.h>

#include "support.h"
#include "vexil/clock.h"
#include "vexil/input_devices.h"

namespace vx {
namespace {

using namespace test;

// Checks the joystick commands against two virtual SDL devices whose axes and buttons the tests
// set by hand. SetUp attaches and opens both devices before a run starts, then swaps in a virtual
// clock. Each test sends its body through runWithInput, calls commands by their registered
// signatures and expects an empty error text back. New device state shows up only at a poll, so
// the button test sets a state, calls later() and then reads.
class input_Joysticks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Joysticks speak only to the window in front; the test's window never is.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // Port 0: a gamepad with every axis and 32 buttons; port 1: a plain
    // two-axis joystick with 2 buttons.
    pad = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 8, 32, 0);
    stick = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0);
    // A fatal check ends SetUp at once, but GoogleTest still calls TearDown, which is why the
    // handles start as null and are tested before closing.
    ASSERT_GE(pad, 0) << SDL_GetError();
    ASSERT_GE(stick, 0) << SDL_GetError();
    padJoy = SDL_JoystickOpen(pad);
    stickJoy = SDL_JoystickOpen(stick);
    ASSERT_NE(padJoy, nullptr);
    ASSERT_NE(stickJoy, nullptr);
    setClock(&vclock);
  }
  void TearDown() override {
    setClock(nullptr);
    if (padJoy) SDL_JoystickClose(padJoy);
    if (stickJoy) SDL_JoystickClose(stickJoy);
    // The later device goes first: detaching a lower device index would shift the ones above it,
    // and the stored index of the stick would no longer fit.
    SDL_JoystickDetachVirtual(stick);
    SDL_JoystickDetachVirtual(pad);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  // Lets the 3 ms between polls pass.
  void later() { vclock.advance(3 * kNsPerMs); }

  // Device indexes as SDL returns them on attaching; -1 means not attached.
  int pad = -1, stick = -1;
  SDL_Joystick* padJoy = nullptr;
  SDL_Joystick* stickJoy = nullptr;
  VirtualClock vclock{1000 * kNsPerMs};
  // Passing its address to runWithInput makes the run a debug run.
  vxtest::RecordingDebugger dbg;
};

TEST_F(input_Joysticks, PortsTypesAndMissingPorts) {
  const std::string result = runWithInput(
      [] {
        auto JoyType = linked<IntIntFn>("%JoyType%port=0");
        // A failed ASSERT leaves only the lambda; the check of the result after the run still
        // happens.
        ASSERT_EQ(inputJoystickCount(), 2);
        EXPECT_EQ(JoyType(0), 1);
        EXPECT_EQ(JoyType(1), 2);
        // One below the first port, one past the last and one far out: each read answers zero and
        // raises no error, even in a debug run.
        for (int port : {-1, 2, 99}) {
          EXPECT_EQ(JoyType(port), 0);
          EXPECT_EQ(linked<FloatIntFn>("#JoyX%port=0")(port), 0.0f);
          EXPECT_EQ(linked<FloatIntFn>("#JoyRoll%port=0")(port), 0.0f);
          EXPECT_EQ(linked<IntIntFn>("%JoyYDir%port=0")(port), 0);
          EXPECT_EQ(linked<IntIntIntFn>("%JoyDown%button%port=0")(1, port), 0);
          EXPECT_EQ(linked<IntIntIntFn>("%JoyHit%button%port=0")(1, port), 0);
          EXPECT_EQ(linked<IntIntFn>("%GetJoy%port=0")(port), 0);
        }
      },
      &dbg);
  EXPECT_EQ(result, "");
}

TEST_F(input_Joysticks, AxesScaleToPlusMinusOneInTheirOrder) {
  SDL_Joystick* joy = padJoy;
  const std::string result = runWithInput(
      [&] {
        // SDL axes: X, Y, Z, Rx, Ry, Rz, slider 0, slider 1.
        const Sint16 values[8] = {32767, -32768, 0, 16384, -16384, 32767, -32768, 32767};
        for (int i = 0; i < 8; ++i) SDL_JoystickSetVirtualAxis(joy, i, values[i]);
        // The wanted values fit (2 * raw + 1) / 65535: 32767 gives 1, -32768 gives -1 and 0 gives
        // 1/65535. Pitch, yaw and roll are that times 180, so 16384 on Rx gives about 90. U and V
        // come from the two sliders, not from Rx and Ry.
        struct {
          const char* sig;
          float want;
        } reads[] = {{"#JoyX%port=0", 1.0f},      {"#JoyY%port=0", -1.0f},
                     {"#JoyZ%port=0", 1.0f / 65535}, {"#JoyU%port=0", -1.0f},
                     {"#JoyV%port=0", 1.0f},      {"#JoyPitch%port=0", 90.0f},
                     {"#JoyYaw%port=0", -90.0f},  {"#JoyRoll%port=0", 180.0f}};
        for (auto r : reads) EXPECT_NEAR(linked<FloatIntFn>(r.sig)(0), r.want, 0.01f) << r.sig;
        struct {
          const char* sig;
          int want;
        } dirs[] = {{"%JoyXDir%port=0", 1}, {"%JoyYDir%port=0", -1}, {"%JoyZDir%port=0", 0},
                    {"%JoyUDir%port=0", -1}, {"%JoyVDir%port=0", 1}};
        for (auto d : dirs) EXPECT_EQ(linked<IntIntFn>(d.sig)(0), d.want) << d.sig;
      },
      &dbg);
  EXPECT_EQ(result, "");
}

TEST_F(input_Joysticks, AxesAJoystickLacksRestInTheMiddle) {
  SDL_Joystick* joy = stickJoy;
  const std::string result = runWithInput(
      [&] {
        SDL_JoystickSetVirtualAxis(joy, 0, -32768);
        SDL_JoystickSetVirtualAxis(joy, 1, 32767);
        EXPECT_EQ(linked<FloatIntFn>("#JoyX%port=0")(1), -1.0f);
        EXPECT_EQ(linked<FloatIntFn>("#JoyY%port=0")(1), 1.0f);
        // Exactly 0 here, whereas an axis that exists and rests at raw 0 reads as 1/65535.
        for (const char* sig : {"#JoyZ%port=0", "#JoyU%port=0", "#JoyV%port=0",
                                "#JoyPitch%port=0", "#JoyYaw%port=0", "#JoyRoll%port=0"})
          EXPECT_EQ(linked<FloatIntFn>(sig)(1), 0.0f) << sig;
      },
      &dbg);
  EXPECT_EQ(result, "");
}

TEST_F(input_Joysticks, ButtonsPressCountQueueAndPollAtMostEvery3ms) {
  SDL_Joystick* joy = padJoy;
  Watchdog watchdog;
  const std::string result = runWithInput(
      [&, this] {
        auto JoyDown = linked<IntIntIntFn>("%JoyDown%button%port=0");
        auto JoyHit = linked<IntIntIntFn>("%JoyHit%button%port=0");
        auto GetJoy = linked<IntIntFn>("%GetJoy%port=0");
        EXPECT_EQ(JoyDown(1, 0), 0);
        // SDL buttons 0-30 are buttons 1-31; the 32nd is not read.
        SDL_JoystickSetVirtualButton(joy, 0, SDL_PRESSED);
        SDL_JoystickSetVirtualButton(joy, 30, SDL_PRESSED);
        SDL_JoystickSetVirtualButton(joy, 31, SDL_PRESSED);
        // Within 3 ms of the last poll the old state still holds.
        EXPECT_EQ(JoyDown(1, 0), 0);
        // The clock moves from 1000 to 1003 ms; exactly 3 ms is already enough for a new poll.
        later();
        EXPECT_EQ(JoyDown(1, 0), 1);
        EXPECT_EQ(JoyDown(31, 0), 1);
        EXPECT_EQ(JoyDown(32, 0), 0);
        // A held button is one press, however often it is polled.
        later();
        EXPECT_EQ(JoyHit(1, 0), 1);
        // Reading the hit count took nothing from the queue. Both presses arrived in one poll and
        // come out in button order, then 0 for empty.
        EXPECT_EQ(GetJoy(0), 1);
        EXPECT_EQ(GetJoy(0), 31);
        EXPECT_EQ(GetJoy(0), 0);
        SDL_JoystickSetVirtualButton(joy, 0, SDL_RELEASED);
        // The release needs a poll of its own; without it the next poll would find the button down
        // as before and count no new press.
        later();
        EXPECT_EQ(JoyDown(1, 0), 0);
        SDL_JoystickSetVirtualButton(joy, 0, SDL_PRESSED);
        later();
        // Again 1 and not 2, as the earlier JoyHit reset the count.
        EXPECT_EQ(JoyHit(1, 0), 1);
        // The other port is a device of its own.
        EXPECT_EQ(JoyDown(1, 1), 0);
        // Flushing drops the queued second press of button 1 but leaves the held state alone.
        linked<VoidFn>("FlushJoy")();
        EXPECT_EQ(GetJoy(0), 0);
        EXPECT_EQ(JoyDown(1, 0), 1);
        SDL_JoystickSetVirtualButton(joy, 4, SDL_PRESSED);
        // Makes the next poll due, so that WaitJoy can see SDL button 4, which is button 5 here.
        later();
        EXPECT_EQ(linked<IntIntFn>("%WaitJoy%port=0")(0), 5);
      },
      &dbg);
  EXPECT_EQ(result, "");
}

}  // namespace
}  // namespace vx
