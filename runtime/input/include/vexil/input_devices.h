// Input devices: keyboard, mouse and joysticks, as the input commands and the
// console's line editor read them.
//
// Every device keeps the same small state: a down flag and a hit counter per
// key or button code (256 of each), a ring of the last 32 pressed codes, and
// 32 float axes.  Every reader first brings the device up to date, so a query
// always sees what has happened until now.
#pragma once

#include <cstdint>

namespace vx {

class InputDevice {
 public:
  static constexpr int kCodes = 256;
  static constexpr int kQueue = 32;
  static constexpr int kAxes = 32;

  virtual ~InputDevice() = default;
  // Takes in what the device has seen since the last update.
  virtual void update() {}

  // A press: down flag set, one more hit, and the code queued unless 32 are
  // pending already.  Codes outside 0..255 are ignored.
  void downEvent(int32_t code);
  // A release: down flag cleared; hits and queue stay.
  void upEvent(int32_t code);
  // A press when the flag goes up, a release when it goes down, nothing else.
  void setState(int32_t code, bool isDown);
  // Forgets everything: flags, hits, axes, queue.
  void reset();
  // Forgets hits and queued codes; held keys stay down, axes stay.
  void flush();

  // Readers (each updates first).  A code outside 0..255 reads 0.
  int32_t keyDown(int32_t code);
  int32_t keyHit(int32_t code);  // hits since the last call; then 0
  int32_t getKey();              // next queued code, 0 when none
  float getAxis(int32_t n);      // 0 for n outside 0..31

  // The down flag as it stands, without an update.
  bool held(int32_t code) const { return code >= 0 && code < kCodes && down_[code] != 0; }
  // Number of codes waiting in the ring (no update).
  int32_t pending() const { return static_cast<int32_t>(put_ - get_); }

 protected:
  float axes_[kAxes] = {};
  uint32_t hits_[kCodes] = {};
  uint8_t down_[kCodes] = {};
  uint32_t queue_[kQueue] = {};
  // Running counters; the ring slot is the counter & 31.  Unsigned so that
  // their difference stays right when they wrap.
  uint32_t put_ = 0;
  uint32_t get_ = 0;

  friend class InputDriver;
};

// The devices of the open input (null while input is closed).
InputDevice* inputKeyboard();
InputDevice* inputMouse();
int32_t inputJoystickCount();
InputDevice* inputJoystick(int32_t port);  // null for a port that does not exist

// Character of a keyboard code for text entry, with the Shift, Ctrl and Alt
// state taken from the keyboard's down flags; 0 when the key gives none.
// The editing keys give control codes: Home 1, End 2, Insert 3, Delete 4,
// Page Up 5, Page Down 6, Up 28, Down 29, Right 30, Left 31.
int32_t keyToAscii(int32_t code);

}  // namespace vx
