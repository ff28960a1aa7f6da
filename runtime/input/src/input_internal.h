// The input driver and its devices on SDL.
//
// Two ways in.  Normally the runtime window's key and mouse events feed the
// keyboard and mouse (the driver is the window's InputSink) and a device's
// update just runs the pump.  In full screen with direct input enabled the
// keyboard and mouse are acquired instead: they take their events straight
// from SDL as they are queued (an event watch), so that nothing the pump does
// with the queue can lose a key, and their update reads what was gathered.
// Joysticks always read SDL's joystick state, at most once every 3 ms.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "vexil/input_devices.h"
#include "vexil/runtime.h"

namespace vx {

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
  using DirectDevice::DirectDevice;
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
  std::mutex lock_;
  Record buffer_[32];
  int count_ = 0;
};

// Immediate state: movement and wheel gathered since the last read, and the
// buttons as they are now.
class MouseDevice final : public DirectDevice {
 public:
  using DirectDevice::DirectDevice;
  void update() override;
  void motion(int32_t dx, int32_t dy);
  void wheel(int32_t dz);
  void button(int32_t index, bool down);  // index 0-3
  void acquire();
  void unacquire();

 private:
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
  KeyboardDevice* keyboard_ = nullptr;
  MouseDevice* mouse_ = nullptr;
  std::vector<JoystickDevice*> joysticks_;
  bool joystickInit_ = false;
};

// A joystick axis as a direction: -1 below -1/3, +1 above +1/3, else 0.
int32_t joyDirection(float a);

}  // namespace vx
