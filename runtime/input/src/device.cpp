// The state every input device keeps, and its readers.
#include <cstring>

#include "vexil/input_devices.h"

namespace vx {

namespace {
// Shared bookkeeping behind every input device. Presses and releases change the flags, hit
// counters and ring, and the readers call the virtual update() before looking at them. Invalid
// codes are turned away before they can index a table.
bool validCode(int32_t code) { return code >= 0 && code < InputDevice::kCodes; }
}  // namespace

void InputDevice::downEvent(int32_t code) {
  if (!validCode(code)) return;
  down_[code] = 1;
  ++hits_[code];
  // With put_ at 33 and get_ at 5, 28 codes wait and the next goes into slot 1.
  if (put_ - get_ < static_cast<uint32_t>(kQueue)) {
    queue_[put_ & (kQueue - 1)] = static_cast<uint32_t>(code);
    ++put_;
  }
}

void InputDevice::upEvent(int32_t code) {
  if (validCode(code)) down_[code] = 0;
}

void InputDevice::setState(int32_t code, bool isDown) {
  // A button reported down on every update therefore counts as one hit.
  if (!validCode(code) || (down_[code] != 0) == isDown) return;
  if (isDown)
    downEvent(code);
  else
    down_[code] = 0;
}

void InputDevice::reset() {
  std::memset(down_, 0, sizeof down_);
  std::memset(axes_, 0, sizeof axes_);
  std::memset(hits_, 0, sizeof hits_);
  put_ = get_ = 0;
}

void InputDevice::flush() {
  // Updating first takes in events still waiting, so they are discarded too instead of turning up
  // after the flush.
  update();
  std::memset(hits_, 0, sizeof hits_);
  put_ = get_ = 0;
}

int32_t InputDevice::keyDown(int32_t code) {
  update();
  return validCode(code) ? down_[code] : 0;
}

int32_t InputDevice::keyHit(int32_t code) {
  update();
  if (!validCode(code)) return 0;
  const uint32_t n = hits_[code];
  hits_[code] = 0;
  return static_cast<int32_t>(n);
}

int32_t InputDevice::getKey() {
  update();
  if (put_ == get_) return 0;
  const uint32_t code = queue_[get_ & (kQueue - 1)];
  ++get_;
  return static_cast<int32_t>(code);
}

float InputDevice::getAxis(int32_t n) {
  update();
  return n >= 0 && n < kAxes ? axes_[n] : 0.0f;
}

}  // namespace vx
