// The input command module: keyboard, mouse and joystick commands.
#include <vector>

#include "input_internal.h"
#include "vexil/core.h"
#include "vexil/modules.h"

namespace vx {

namespace {

// Script-facing input commands over one shared set of device pointers, g, which input_create fills
// and input_destroy empties. A command checks that its device exists and that a code is in range,
// then calls a device reader, which updates the device before answering. With input closed the
// readers answer 0. The waiting commands share one polling loop that keeps the runtime running,
// and the speed commands share the last positions kept in g. input_link ties the script names to
// these functions.
struct InputModule {
  InputDriver* driver = nullptr;
  // The device pointers here are borrowed: the driver deletes its devices in its destructor, so
  // they must be dropped together with it.
  KeyboardDevice* keyboard = nullptr;
  MouseDevice* mouse = nullptr;
  std::vector<JoystickDevice*> joysticks;
  // What the speed commands answered last.
  int32_t lastX = 0, lastY = 0, lastZ = 0;
};

InputModule g;

// Codes index 256-entry tables: outside them a debug run stops, any other
// run reads nothing.
bool codeOk(int32_t code, const char* message) {
  if (code >= 0 && code < InputDevice::kCodes) return true;
  if (debugRun()) runtimeError(message);
  return false;
}

// Null for a negative port or one past the last joystick, so callers test the result instead of
// checking the port themselves.
JoystickDevice* joystick(int32_t port) {
  if (port < 0 || port >= static_cast<int32_t>(g.joysticks.size())) return nullptr;
  return g.joysticks[static_cast<size_t>(port)];
}

// Waits for the next code of a device; `convert` turns it into the answer
// (0: not wanted, keep waiting).  Ends the program quietly when the runtime
// says stop.
template <class Convert>
int32_t waitFor(InputDevice& dev, Convert convert) {
  Runtime* rt = currentRuntime();
  if (!rt) return 0;
  // Each pass takes one code off the queue, and one that converts to 0 is lost, just as an empty
  // queue gives 0. The delay keeps the loop from spinning, at the cost of noticing a press up to
  // about 20 ms late. Leaving the loop means idle() returned false, which leads to the quiet end
  // below.
  while (rt->idle()) {
    if (const int32_t c = convert(dev.getKey())) return c;
    rt->delay(20);
  }
  quietEnd();
}

// --- Keyboard ------------------------------------------------------------------

int32_t KeyDown(int32_t key) {
  if (!g.keyboard || !codeOk(key, "Key code out of range")) return 0;
  return g.keyboard->keyDown(key);
}

int32_t KeyHit(int32_t key) {
  if (!g.keyboard || !codeOk(key, "Key code out of range")) return 0;
  return g.keyboard->keyHit(key);
}

// The code leaves the queue even when it has no character, so 0 can mean either an empty queue or
// a key without text. Shift, Ctrl and Alt count as they stand at this call, not as they stood when
// the key was pressed.
int32_t GetKey() { return g.keyboard ? keyToAscii(g.keyboard->getKey()) : 0; }

int32_t WaitKey() {
  if (!g.keyboard) return 0;
  return waitFor(*g.keyboard, [](int32_t code) { return keyToAscii(code); });
}

void FlushKeys() {
  if (g.keyboard) g.keyboard->flush();
}

// --- Mouse ---------------------------------------------------------------------

int32_t MouseDown(int32_t button) {
  if (!g.mouse || !codeOk(button, "Mouse button out of range")) return 0;
  return g.mouse->keyDown(button);
}

int32_t MouseHit(int32_t button) {
  if (!g.mouse || !codeOk(button, "Mouse button out of range")) return 0;
  return g.mouse->keyHit(button);
}

int32_t GetMouse() { return g.mouse ? g.mouse->getKey() : 0; }

int32_t WaitMouse() {
  if (!g.mouse) return 0;
  return waitFor(*g.mouse, [](int32_t code) { return code; });
}

int32_t axisInt(int32_t n) { return g.mouse ? static_cast<int32_t>(g.mouse->getAxis(n)) : 0; }

int32_t MouseX() { return axisInt(0); }
int32_t MouseY() { return axisInt(1); }
int32_t MouseZ() {
  // The driver adds 120 to axis 2 for each wheel step, so an axis value of 240 reads as 2. The
  // cast drops fractions toward zero.
  return g.mouse ? static_cast<int32_t>(g.mouse->getAxis(2) * (1.0f / 120.0f)) : 0;
}

// Movement since the previous call, not per unit of time: with lastX at 100 and the mouse at 130
// it answers 30, and a second call without movement answers 0. Reading the position with MouseX
// leaves lastX alone, so it does not disturb the next answer.
int32_t MouseXSpeed() {
  const int32_t x = MouseX();
  const int32_t d = x - g.lastX;
  g.lastX = x;
  return d;
}

int32_t MouseYSpeed() {
  const int32_t y = MouseY();
  const int32_t d = y - g.lastY;
  g.lastY = y;
  return d;
}

int32_t MouseZSpeed() {
  const int32_t z = MouseZ();
  const int32_t d = z - g.lastZ;
  g.lastZ = z;
  return d;
}

void FlushMouse() {
  if (g.mouse) g.mouse->flush();
}

void MoveMouse(int32_t x, int32_t y) {
  // Moving the reference point along with the pointer keeps this jump out of the next speed
  // answers, which then count only movement made after it.
  g.lastX = x;
  g.lastY = y;
  if (g.driver) g.driver->moveMouse(x, y);
}

// --- Joysticks -----------------------------------------------------------------

int32_t JoyType(int32_t port) {
  JoystickDevice* j = joystick(port);
  return j ? j->type() : 0;
}

int32_t JoyDown(int32_t button, int32_t port) {
  JoystickDevice* j = joystick(port);
  // The button is checked before the joystick, so a debug run reports a bad button even on a port
  // that does not exist.
  if (!codeOk(button, "Joystick button out of range") || !j) return 0;
  return j->keyDown(button);
}

int32_t JoyHit(int32_t button, int32_t port) {
  JoystickDevice* j = joystick(port);
  if (!codeOk(button, "Joystick button out of range") || !j) return 0;
  return j->keyHit(button);
}

int32_t GetJoy(int32_t port) {
  JoystickDevice* j = joystick(port);
  return j ? j->getKey() : 0;
}

int32_t WaitJoy(int32_t port) {
  JoystickDevice* j = joystick(port);
  if (!j) return 0;
  return waitFor(*j, [](int32_t code) { return code; });
}

float joyAxis(int32_t port, int32_t n) {
  JoystickDevice* j = joystick(port);
  return j ? j->getAxis(n) : 0.0f;
}

float JoyX(int32_t port) { return joyAxis(port, 0); }
float JoyY(int32_t port) { return joyAxis(port, 1); }
float JoyZ(int32_t port) { return joyAxis(port, 2); }
float JoyU(int32_t port) { return joyAxis(port, 3); }
float JoyV(int32_t port) { return joyAxis(port, 4); }
float JoyPitch(int32_t port) { return joyAxis(port, 5) * 180.0f; }
float JoyYaw(int32_t port) { return joyAxis(port, 6) * 180.0f; }
float JoyRoll(int32_t port) { return joyAxis(port, 7) * 180.0f; }

int32_t JoyXDir(int32_t port) { return joyDirection(joyAxis(port, 0)); }
int32_t JoyYDir(int32_t port) { return joyDirection(joyAxis(port, 1)); }
int32_t JoyZDir(int32_t port) { return joyDirection(joyAxis(port, 2)); }
int32_t JoyUDir(int32_t port) { return joyDirection(joyAxis(port, 3)); }
int32_t JoyVDir(int32_t port) { return joyDirection(joyAxis(port, 4)); }

void FlushJoy() {
  for (JoystickDevice* j : g.joysticks) j->flush();
}

// --- Direct input -------------------------------------------------------------

void EnableDirectInput(int32_t enable) {
  if (Runtime* rt = currentRuntime()) rt->setDirectInput(enable != 0);
}

int32_t DirectInputEnabled() {
  Runtime* rt = currentRuntime();
  return rt ? rt->directInput() : 0;
}

}  // namespace

// Turns an axis into -1, 0 or 1 with a dead zone over the middle third: 0.25 gives 0, 0.5 gives 1
// and -0.5 gives -1. Exactly one third still counts as centred.
int32_t joyDirection(float a) {
  if (a < -1.0f / 3.0f) return -1;
  if (a > 1.0f / 3.0f) return 1;
  return 0;
}

InputDevice* inputKeyboard() { return g.keyboard; }
InputDevice* inputMouse() { return g.mouse; }
int32_t inputJoystickCount() { return static_cast<int32_t>(g.joysticks.size()); }
InputDevice* inputJoystick(int32_t port) { return joystick(port); }

// ---------------------------------------------------------------------------
// The module.

bool input_create() {
  Runtime* rt = currentRuntime();
  // A second create without a destroy fails and leaves the open input untouched.
  if (!rt || g.driver) return false;
  auto* driver = new InputDriver(*rt);
  // The driver makes these two only when the runtime has a window, and input does not open without
  // both. Joysticks are optional. Nothing has been stored in g yet, so deleting the local driver
  // undoes everything.
  if (!driver->keyboard() || !driver->mouse()) {
    delete driver;
    return false;
  }
  g.driver = driver;
  g.keyboard = driver->keyboard();
  g.mouse = driver->mouse();
  g.joysticks = driver->joysticks();
  g.lastX = g.lastY = g.lastZ = 0;
  rt->openInput(driver);
  return true;
}

bool input_destroy() {
  g.joysticks.clear();
  if (g.driver) {
    Runtime* rt = currentRuntime();
    // The runtime must let go of the driver before it is deleted, and only if it still holds this
    // one.
    if (rt && rt->input() == g.driver) rt->closeInput();
    delete g.driver;
  }
  // Clears the device pointers that the delete left dangling, and lets input_create succeed again.
  // Destroying input that is not open also ends here and returns true.
  g = InputModule{};
  return true;
}

// A leading % goes with an int32_t result, # with a float, and no mark with none; the parameters
// follow, and =0 lets a script omit the port. These marks have to agree with the C++ signatures.
// MouseWait and JoyWait are second names for the same functions.
void input_link(RegisterFn cb) {
  cb("%KeyDown%key", cmd<&KeyDown>());
  cb("%KeyHit%key", cmd<&KeyHit>());
  cb("%GetKey", cmd<&GetKey>());
  cb("%WaitKey", cmd<&WaitKey>());
  cb("FlushKeys", cmd<&FlushKeys>());
  cb("%MouseDown%button", cmd<&MouseDown>());
  cb("%MouseHit%button", cmd<&MouseHit>());
  cb("%GetMouse", cmd<&GetMouse>());
  cb("%WaitMouse", cmd<&WaitMouse>());
  cb("%MouseWait", cmd<&WaitMouse>());
  cb("%MouseX", cmd<&MouseX>());
  cb("%MouseY", cmd<&MouseY>());
  cb("%MouseZ", cmd<&MouseZ>());
  cb("%MouseXSpeed", cmd<&MouseXSpeed>());
  cb("%MouseYSpeed", cmd<&MouseYSpeed>());
  cb("%MouseZSpeed", cmd<&MouseZSpeed>());
  cb("FlushMouse", cmd<&FlushMouse>());
  cb("MoveMouse%x%y", cmd<&MoveMouse>());
  cb("%JoyType%port=0", cmd<&JoyType>());
  cb("%JoyDown%button%port=0", cmd<&JoyDown>());
  cb("%JoyHit%button%port=0", cmd<&JoyHit>());
  cb("%GetJoy%port=0", cmd<&GetJoy>());
  cb("%WaitJoy%port=0", cmd<&WaitJoy>());
  cb("%JoyWait%port=0", cmd<&WaitJoy>());
  cb("#JoyX%port=0", cmd<&JoyX>());
  cb("#JoyY%port=0", cmd<&JoyY>());
  cb("#JoyZ%port=0", cmd<&JoyZ>());
  cb("#JoyU%port=0", cmd<&JoyU>());
  cb("#JoyV%port=0", cmd<&JoyV>());
  cb("#JoyPitch%port=0", cmd<&JoyPitch>());
  cb("#JoyYaw%port=0", cmd<&JoyYaw>());
  cb("#JoyRoll%port=0", cmd<&JoyRoll>());
  cb("%JoyXDir%port=0", cmd<&JoyXDir>());
  cb("%JoyYDir%port=0", cmd<&JoyYDir>());
  cb("%JoyZDir%port=0", cmd<&JoyZDir>());
  cb("%JoyUDir%port=0", cmd<&JoyUDir>());
  cb("%JoyVDir%port=0", cmd<&JoyVDir>());
  cb("FlushJoy", cmd<&FlushJoy>());
  cb("EnableDirectInput%enable", cmd<&EnableDirectInput>());
  cb("%DirectInputEnabled", cmd<&DirectInputEnabled>());
}

}  // namespace vx
