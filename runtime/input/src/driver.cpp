// The input driver and its keyboard, mouse and joystick devices on SDL.
#include <algorithm>

#include "input_internal.h"
#include "vexil/clock.h"

namespace vx {

// ---------------------------------------------------------------------------
// Taking in the window system's events.

bool EventIntake::due() {
  if (rt_.deterministic()) return true;
  Clock& c = clock();
  if (c.isVirtual()) return true;
  // Noted before the pump: one that waits (a suspension) makes the next read
  // ask again at once.
  const int64_t now = c.now();
  if (asked_ && now - last_ < kNsPerMs) return false;
  last_ = now;
  asked_ = true;
  return true;
}

void EventIntake::throughPump() {
  // Only the window system is left out between two asks: what SDL's queue
  // holds already costs nothing to find.
  if (!due() && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
  ++count_;
  rt_.idle();
}

void EventIntake::direct() {
  // The event watch has taken every event SDL queued already.
  if (!due()) return;
  ++count_;
  SDL_PumpEvents();
}

// ---------------------------------------------------------------------------
// Keyboard.

void KeyboardDevice::update() {
  if (!active_) {
    // The window's key events feed the device from inside the pump.
    intake_.throughPump();
    return;
  }
  intake_.direct();
  Record got[32];
  int n;
  {
    std::lock_guard<std::mutex> hold(lock_);
    n = count_;
    std::copy(buffer_, buffer_ + n, got);
    count_ = 0;
  }
  for (int i = 0; i < n; ++i) {
    if (got[i].down)
      downEvent(got[i].code);
    else
      upEvent(got[i].code);
  }
}

void KeyboardDevice::record(int32_t code, bool down) {
  if (code < 1 || code > 255) return;
  std::lock_guard<std::mutex> hold(lock_);
  if (count_ < 32) buffer_[count_++] = {code, down};
}

void KeyboardDevice::acquire() {
  if (active_) return;
  std::lock_guard<std::mutex> hold(lock_);
  count_ = 0;
  active_ = true;
}

void KeyboardDevice::unacquire() {
  std::lock_guard<std::mutex> hold(lock_);
  active_ = false;
  count_ = 0;
}

// ---------------------------------------------------------------------------
// Mouse.

void MouseDevice::update() {
  if (!active_) {
    intake_.throughPump();
    return;
  }
  intake_.direct();
  int32_t dx, dy, dz;
  uint8_t buttons[4];
  {
    std::lock_guard<std::mutex> hold(lock_);
    dx = dx_;
    dy = dy_;
    dz = dz_;
    dx_ = dy_ = dz_ = 0;
    std::copy(buttons_, buttons_ + 4, buttons);
  }
  if (rt_.graphics()) {
    const int64_t w = rt_.displayWidth(), h = rt_.displayHeight();
    const int64_t x = std::clamp<int64_t>(dx + static_cast<int64_t>(axes_[0]), 0, w - 1);
    const int64_t y = std::clamp<int64_t>(dy + static_cast<int64_t>(axes_[1]), 0, h - 1);
    axes_[0] = static_cast<float>(x);
    axes_[1] = static_cast<float>(y);
    axes_[2] += static_cast<float>(dz);
  }
  for (int i = 1; i <= 3; ++i) setState(i, buttons[i - 1] != 0);
}

void MouseDevice::motion(int32_t dx, int32_t dy) {
  std::lock_guard<std::mutex> hold(lock_);
  dx_ += dx;
  dy_ += dy;
}

void MouseDevice::wheel(int32_t dz) {
  std::lock_guard<std::mutex> hold(lock_);
  dz_ += dz;
}

void MouseDevice::button(int32_t index, bool down) {
  if (index < 0 || index > 3) return;
  std::lock_guard<std::mutex> hold(lock_);
  buttons_[index] = down ? 0x80 : 0;
}

void MouseDevice::acquire() {
  if (active_) return;
  // Relative mode keeps the pointer in the window and hides it; where the
  // video system cannot do that, the motion events' deltas serve alike.
  SDL_SetRelativeMouseMode(SDL_TRUE);
  const Uint32 held = SDL_GetMouseState(nullptr, nullptr);
  std::lock_guard<std::mutex> hold(lock_);
  dx_ = dy_ = dz_ = 0;
  buttons_[0] = (held & SDL_BUTTON_LMASK) ? 0x80 : 0;
  buttons_[1] = (held & SDL_BUTTON_RMASK) ? 0x80 : 0;
  buttons_[2] = (held & SDL_BUTTON_MMASK) ? 0x80 : 0;
  buttons_[3] = (held & SDL_BUTTON_X1MASK) ? 0x80 : 0;
  active_ = true;
}

void MouseDevice::unacquire() {
  const bool was = active_;
  {
    std::lock_guard<std::mutex> hold(lock_);
    active_ = false;
    dx_ = dy_ = dz_ = 0;
  }
  if (was) SDL_SetRelativeMouseMode(SDL_FALSE);
}

// ---------------------------------------------------------------------------
// Joysticks.

namespace {
// Axis object behind each of the script's axes 0-7: X, Y, Z, slider 0,
// slider 1, Rx, Ry, Rz.  SDL numbers a joystick's axes X, Y, Z, Rx, Ry, Rz,
// then the sliders, which is the object order.
constexpr int kAxisObject[8] = {0, 1, 2, 6, 7, 3, 4, 5};
}  // namespace

JoystickDevice::JoystickDevice(Runtime& rt, SDL_Joystick* joy)
    : DirectDevice(rt),
      joy_(joy),
      type_(SDL_JoystickGetType(joy) == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? 1 : 2) {
  // SDL reports every axis as -32768..32767: raw values 0..65535.
  std::fill(axisMin_, axisMin_ + kObjects, 0);
  std::fill(axisRange_, axisRange_ + kObjects, 65535);
}

JoystickDevice::~JoystickDevice() { SDL_JoystickClose(joy_); }

float JoystickDevice::scale(int32_t raw, int32_t min, int32_t range) {
  if (range == 0) return 0.0f;  // a range of one value says nothing
  return static_cast<float>(raw - min) / static_cast<float>(range) * 2.0f - 1.0f;
}

bool JoystickDevice::poll() {
  SDL_JoystickUpdate();
  return SDL_JoystickGetAttached(joy_) == SDL_TRUE;
}

void JoystickDevice::update() {
  const int64_t now = clock().now() / kNsPerMs;
  if (polled_ && now - lastPoll_ < 3) return;
  if (!active_ || !poll()) {
    // Not acquired yet, or lost: pump once, take the device again, retry.
    active_ = false;
    rt_.idle();
    active_ = SDL_JoystickGetAttached(joy_) == SDL_TRUE;
    if (!active_ || !poll()) return;
  }
  lastPoll_ = now;
  polled_ = true;
  const int axes = SDL_JoystickNumAxes(joy_);
  for (int i = 0; i < 8; ++i) {
    const int obj = kAxisObject[i];
    // An axis the joystick does not have rests in the middle.
    axes_[i] = obj < axes ? scale(SDL_JoystickGetAxis(joy_, obj) + 32768, axisMin_[obj],
                                  axisRange_[obj])
                          : 0.0f;
  }
  const int buttons = SDL_JoystickNumButtons(joy_);
  for (int i = 1; i <= 31; ++i) setState(i, i - 1 < buttons && SDL_JoystickGetButton(joy_, i - 1));
}

// ---------------------------------------------------------------------------
// The driver.

InputDriver::InputDriver(Runtime& rt) : rt_(rt), intake_(rt) {
  if (rt.window())
    keyboard_ = new KeyboardDevice(rt, intake_);
  else
    rt.debugInfo("keyboard: CreateDeviceEx failed");
  if (rt.window())
    mouse_ = new MouseDevice(rt, intake_);
  else
    rt.debugInfo("mouse: CreateDeviceEx failed");
  // Joysticks are taken once, attached ones only, and keep their order: the
  // index is the script's port number.  One that cannot be opened is left out.
  // A deterministic run reports no joystick: nothing of the machine it runs
  // on may reach the program.
  if (!rt.deterministic() && SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
    joystickInit_ = true;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
      if (SDL_Joystick* j = SDL_JoystickOpen(i)) joysticks_.push_back(new JoystickDevice(rt, j));
  }
  SDL_AddEventWatch(&InputDriver::watch, this);
}

InputDriver::~InputDriver() {
  SDL_DelEventWatch(&InputDriver::watch, this);
  if ((keyboard_ && keyboard_->active()) || (mouse_ && mouse_->active())) unacquire();
  for (JoystickDevice* j : joysticks_) delete j;
  joysticks_.clear();
  delete mouse_;
  delete keyboard_;
  if (joystickInit_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

int SDLCALL InputDriver::watch(void* self, SDL_Event* ev) {
  auto* d = static_cast<InputDriver*>(self);
  KeyboardDevice* kb = d->keyboard_;
  MouseDevice* mouse = d->mouse_;
  switch (ev->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (kb && kb->active() && !(ev->type == SDL_KEYDOWN && ev->key.repeat))
        kb->record(keyCodeOf(ev->key.keysym.scancode), ev->type == SDL_KEYDOWN);
      break;
    case SDL_MOUSEMOTION:
      if (mouse && mouse->active()) mouse->motion(ev->motion.xrel, ev->motion.yrel);
      break;
    case SDL_MOUSEWHEEL:
      if (mouse && mouse->active()) {
        const int32_t dz = ev->wheel.y * 120;
        mouse->wheel(ev->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -dz : dz);
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (mouse && mouse->active()) {
        int index = -1;
        switch (ev->button.button) {
          case SDL_BUTTON_LEFT: index = 0; break;
          case SDL_BUTTON_RIGHT: index = 1; break;
          case SDL_BUTTON_MIDDLE: index = 2; break;
          case SDL_BUTTON_X1: index = 3; break;
          default: break;
        }
        mouse->button(index, ev->type == SDL_MOUSEBUTTONDOWN);
      }
      break;
    default:
      break;
  }
  return 1;
}

void InputDriver::keyPress(int code) {
  if (keyboard_) keyboard_->downEvent(code);
}
void InputDriver::keyRelease(int code) {
  if (keyboard_) keyboard_->upEvent(code);
}
void InputDriver::setKey(int code, bool down) {
  if (keyboard_) keyboard_->setState(code, down);
}
void InputDriver::mousePress(int button) {
  if (mouse_) mouse_->downEvent(button);
}
void InputDriver::mouseRelease(int button) {
  if (mouse_) mouse_->upEvent(button);
}
void InputDriver::mouseMove(int x, int y) {
  if (!mouse_) return;
  mouse_->axes_[0] = static_cast<float>(x);
  mouse_->axes_[1] = static_cast<float>(y);
}
void InputDriver::mouseWheel(int delta) {
  if (mouse_) mouse_->axes_[2] += static_cast<float>(delta);
}

void InputDriver::resetAll() {
  if (mouse_) mouse_->reset();
  if (keyboard_) keyboard_->reset();
  for (JoystickDevice* j : joysticks_) j->reset();
}

bool InputDriver::acquire() {
  SDL_ShowCursor(SDL_DISABLE);
  // Mouse first, then keyboard; a device that is missing counts as taken.
  if (mouse_) mouse_->acquire();
  if (keyboard_) keyboard_->acquire();
  const bool m = !mouse_ || mouse_->active();
  const bool k = !keyboard_ || keyboard_->active();
  if (m && k) return true;
  // Half a set is no use: let go of the one that was taken.
  if (m && mouse_) mouse_->unacquire();
  if (k && keyboard_) keyboard_->unacquire();
  return false;
}

void InputDriver::unacquire() {
  if (keyboard_) keyboard_->unacquire();
  if (mouse_) mouse_->unacquire();
  // The pointer goes back to what the display mode and the program want.
  rt_.setPointerVisible(rt_.pointerVisible());
}

void InputDriver::moveMouse(int32_t x, int32_t y) {
  if (mouse_) {
    mouse_->axes_[0] = static_cast<float>(x);
    mouse_->axes_[1] = static_cast<float>(y);
  }
  rt_.moveMouse(x, y);
}

}  // namespace vx
