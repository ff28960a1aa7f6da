// The state record every input device keeps, on its own.
#include <gtest/gtest.h>

#include "input_internal.h"
#include "vexil/input_devices.h"

namespace vx {
namespace {

// A device whose update only counts: every reader must run it first.
struct Counting : InputDevice {
  int updates = 0;
  void update() override { ++updates; }
};

// Codes 1 to 33 are one press more than the 32 places of the queue. The press of 33 still sets its
// down flag and its hit count, and only its place in the queue is missing.
TEST(input_Device, ThirtyThirdPressCountsButIsNotQueued) {
  Counting d;
  for (int code = 1; code <= 33; ++code) d.downEvent(code);
  EXPECT_EQ(d.pending(), 32);
  EXPECT_EQ(d.keyDown(33), 1);
  EXPECT_EQ(d.keyHit(33), 1);
  for (int code = 1; code <= 32; ++code) EXPECT_EQ(d.getKey(), code);
  EXPECT_EQ(d.getKey(), 0);
  // Room again: the ring goes on past its end.
  for (int i = 0; i < 40; ++i) {
    // Each press is read back at once, so the queue holds one entry at most while its position
    // wraps. As 32 is no multiple of 3, a stale entry from 32 presses earlier would carry another
    // code and show up.
    d.downEvent(100 + i % 3);
    EXPECT_EQ(d.getKey(), 100 + i % 3);
  }
  EXPECT_EQ(d.getKey(), 0);
}

TEST(input_Device, HitsCountUntilReadAndFlushKeepsHeldKeys) {
  Counting d;
  d.downEvent(30);
  d.upEvent(30);
  d.downEvent(30);
  d.downEvent(31);
  EXPECT_EQ(d.keyHit(30), 2);
  EXPECT_EQ(d.keyHit(30), 0);
  EXPECT_EQ(d.keyDown(30), 1);
  d.upEvent(30);
  EXPECT_EQ(d.keyDown(30), 0);
  EXPECT_EQ(d.keyHit(31), 1);  // a release leaves hits alone

  d.downEvent(40);
  // Taken right before the flush, because the readers above have raised the count too.
  const int before = d.updates;
  d.flush();
  EXPECT_EQ(d.updates, before + 1);
  EXPECT_EQ(d.keyHit(40), 0);
  EXPECT_EQ(d.getKey(), 0);
  EXPECT_EQ(d.keyDown(40), 1);
  EXPECT_EQ(d.keyDown(31), 1);

  d.reset();
  EXPECT_EQ(d.keyDown(40), 0);
  EXPECT_EQ(d.pending(), 0);
}

TEST(input_Device, SetStatePressesOnlyOnAChange) {
  Counting d;
  d.setState(5, true);
  d.setState(5, true);
  EXPECT_EQ(d.pending(), 1);
  d.setState(5, false);
  d.setState(5, false);
  d.setState(5, true);
  // Five calls, but only the first, third and fifth change the state: two presses and one release,
  // so two hits and two queued codes.
  EXPECT_EQ(d.keyHit(5), 2);
  EXPECT_EQ(d.getKey(), 5);
  EXPECT_EQ(d.getKey(), 5);
}

TEST(input_Device, EveryReaderUpdatesAndCodesOutsideTheTablesReadZero) {
  Counting d;
  d.downEvent(256);
  d.downEvent(-1);
  EXPECT_EQ(d.pending(), 0);
  EXPECT_EQ(d.keyDown(256), 0);
  EXPECT_EQ(d.keyHit(-5), 0);
  EXPECT_EQ(d.getAxis(32), 0.0f);
  EXPECT_EQ(d.getAxis(-1), 0.0f);
  d.getKey();
  // keyDown, keyHit, getKey and the two getAxis calls make five, even where the code is out of
  // range; downEvent and pending run no update.
  EXPECT_EQ(d.updates, 5);
}

TEST(input_Device, JoystickScalingAndDirections) {
  EXPECT_EQ(JoystickDevice::scale(0, 0, 65535), -1.0f);
  EXPECT_EQ(JoystickDevice::scale(65535, 0, 65535), 1.0f);
  EXPECT_NEAR(JoystickDevice::scale(32768, 0, 65535), 0.0f, 1e-4);
  // The range runs from -100 to 400, so its middle is -100 + 250 = 150.
  EXPECT_EQ(JoystickDevice::scale(150, -100, 500), 0.0f);
  EXPECT_EQ(JoystickDevice::scale(7, 7, 0), 0.0f);  // no range: the middle, not NaN

  struct {
    float a;
    int dir;
  } cases[] = {{-1.0f, -1}, {-0.34f, -1}, {-1.0f / 3.0f, 0}, {0.0f, 0},
               {1.0f / 3.0f, 0}, {0.3334f, 1}, {1.0f, 1}};
  for (auto c : cases) EXPECT_EQ(joyDirection(c.a), c.dir) << c.a;
}

}  // namespace
}  // namespace vx
