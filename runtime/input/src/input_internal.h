// The input driver and its devices on SDL.
//
// Two ways in.  Normally the runtime window's key and mouse events feed the
// keyboard and mouse (the driver is the window's InputSink) and a device's
// update just runs the pump.  In full screen with direct input enabled the
// keyboard and mouse are acquired instead: they take their events straight
// from SDL as they are queued (an event watch), so that nothing the pump does
// with the queue can lose a key, and their update reads what was gathered.
// Joysticks always read SDL's joystick state, at most once every 3 ms.
//
// Taking in the window system's pending events costs a few socket calls,
// and a program that reads every key each frame would make thousands of them
// a second; the keyboard and mouse share an EventIntake that asks the window
// system at most once a millisecond.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "vexil/input_devices.h"
#include "vexil/runtime.h"

namespace vx {

// The keyboard's and mouse's way to the window system's pending events.  On
// real time the window system is asked at most once a millisecond, so that a
// press or release waits no longer than that; events already in SDL's own
// queue (a request posted to the runtime, an event pushed from elsewhere) are
// taken at once.  A deterministic run pumps on every read as it always has:
// each pump takes virtual time there, which its scripted input is laid out
// in.  On any virtual clock the limit is off too: that time stands still
// while a program busy-waits for a key, so the key would never come.
class EventIntake {
 public:
  explicit EventIntake(Runtime& rt) : rt_(rt) {}
  // For devices the window's events feed: runs the runtime's pump.
  void throughPump();
  // For acquired devices, which SDL's event watch feeds: the window system
  // only.
  void direct();
  // How often the window system was asked.
  int64_t count() const { return count_; }

 private:
  bool due();

  Runtime& rt_;
  int64_t last_ = 0;
  bool asked_ = false;
  int64_t count_ = 0;
};

class DirectDevice : public InputDevice {
 public:
  explicit DirectDevice(Runtime& rt) : rt_(rt) {}
  bool active() const { return active_; }

 protected:
  Runtime& rt_;
  bool active_ = false;
  friend class InputDriver;
};

// Buffered like a device with room for 32 key records: when more arrive
// between two updates, the newest are lost.
class KeyboardDevice final : public DirectDevice {
 public:
  KeyboardDevice(Runtime& rt, EventIntake& intake) : DirectDevice(rt), intake_(intake) {}
  void update() override;
  // Called from the event watch.
  void record(int32_t code, bool down);
  void acquire();
  void unacquire();

 private:
  struct Record {
    int32_t code;
    bool down;
  };
  EventIntake& intake_;
  std::mutex lock_;
  Record buffer_[32];
  int count_ = 0;
};

// Immediate state: movement and wheel gathered since the last read, and the
// buttons as they are now.
class MouseDevice final : public DirectDevice {
 public:
  MouseDevice(Runtime& rt, EventIntake& intake) : DirectDevice(rt), intake_(intake) {}
  void update() override;
  void motion(int32_t dx, int32_t dy);
  void wheel(int32_t dz);
  void button(int32_t index, bool down);  // index 0-3
  void acquire();
  void unacquire();

 private:
  EventIntake& intake_;
  std::mutex lock_;
  int32_t dx_ = 0, dy_ = 0, dz_ = 0;
  uint8_t buttons_[4] = {};
};

class JoystickDevice final : public DirectDevice {
 public:
  // Axis objects in the order of the device's state: X, Y, Z, Rx, Ry, Rz,
  // slider 0, slider 1 and four hats.
  static constexpr int kObjects = 12;

  JoystickDevice(Runtime& rt, SDL_Joystick* joy);
  ~JoystickDevice() override;
  void update() override;
  int32_t type() const { return type_; }

  // Scaling of one axis object: raw values min..min+range become -1..+1.
  static float scale(int32_t raw, int32_t min, int32_t range);

 private:
  bool poll();

  SDL_Joystick* joy_;
  int32_t type_;       // 1 gamepad, 2 joystick
  int64_t lastPoll_ = 0;
  bool polled_ = false;
  int32_t axisMin_[kObjects];
  int32_t axisRange_[kObjects];
};

class InputDriver final : public InputSink {
 public:
  explicit InputDriver(Runtime& rt);
  ~InputDriver() override;

  KeyboardDevice* keyboard() const { return keyboard_; }
  MouseDevice* mouse() const { return mouse_; }
  const std::vector<JoystickDevice*>& joysticks() const { return joysticks_; }
  // How often the keyboard and mouse asked the window system for its events.
  int64_t eventIntakes() const { return intake_.count(); }

  // The window's events.
  void keyPress(int code) override;
  void keyRelease(int code) override;
  void mousePress(int button) override;
  void mouseRelease(int button) override;
  void mouseMove(int x, int y) override;
  void mouseWheel(int delta) override;
  void resetAll() override;
  void setKey(int code, bool down) override;
  bool acquire() override;
  void unacquire() override;

  // Sets the mouse position, then moves the system pointer there.
  void moveMouse(int32_t x, int32_t y);

 private:
  static int SDLCALL watch(void* self, SDL_Event* ev);

  Runtime& rt_;
  EventIntake intake_;
  KeyboardDevice* keyboard_ = nullptr;
  MouseDevice* mouse_ = nullptr;
  std::vector<JoystickDevice*> joysticks_;
  bool joystickInit_ = false;
};

// A joystick axis as a direction: -1 below -1/3, +1 above +1/3, else 0.
int32_t joyDirection(float a);

}  // namespace vx
