// Characters of keyboard codes for GetKey, WaitKey and the console's line
// editor: a US layout, with Caps Lock and Num Lock taken as off (so the keypad
// digits give nothing).
#include "vexil/input_devices.h"

namespace vx {

namespace {

struct KeyChars {
  uint8_t plain, shifted, ctrl;
};

// Indexed by the scan code without its extended bit, so an extended key
// answers as its plain twin (keypad Enter 13, keypad '/' '/').
struct KeyTable {
  KeyChars k[128] = {};
  constexpr KeyTable() {
    auto row = [this](int first, const char* plain, const char* shifted) {
      for (int i = 0; plain[i]; ++i) {
        k[first + i].plain = static_cast<uint8_t>(plain[i]);
        k[first + i].shifted = static_cast<uint8_t>(shifted[i]);
        if (plain[i] >= 'a' && plain[i] <= 'z') k[first + i].ctrl = static_cast<uint8_t>(plain[i] - 'a' + 1);
      }
    };
    row(2, "1234567890-=", "!@#$%^&*()_+");
    row(16, "qwertyuiop[]", "QWERTYUIOP{}");
    row(30, "asdfghjkl;'`", "ASDFGHJKL:\"~");
    row(43, "\\zxcvbnm,./", "|ZXCVBNM<>?");
    row(86, "\\", "|");
    k[1] = {27, 27, 27};     // Escape
    k[14] = {8, 8, 127};     // Backspace
    k[15] = {9, 9, 0};       // Tab
    k[28] = {13, 13, 10};    // Enter
    k[55] = {'*', '*', 0};   // keypad *
    k[57] = {' ', ' ', ' '};  // Space
    k[74] = {'-', '-', 0};   // keypad -
    k[78] = {'+', '+', 0};   // keypad +
    k[12].ctrl = 31;         // Ctrl+- is the unit separator
    k[26].ctrl = 27;         // Ctrl+[
    k[27].ctrl = 29;         // Ctrl+]
    k[43].ctrl = 28;         // Ctrl+backslash
    k[86].ctrl = 28;
  }
};

constexpr KeyTable kKeys;

}  // namespace

int32_t keyToAscii(int32_t code) {
  switch (code) {
    case 199: return 1;   // Home
    case 207: return 2;   // End
    case 210: return 3;   // Insert
    case 211: return 4;   // Delete
    case 201: return 5;   // Page Up
    case 209: return 6;   // Page Down
    case 200: return 28;  // Up
    case 208: return 29;  // Down
    case 205: return 30;  // Right
    case 203: return 31;  // Left
    default: break;
  }
  if (code <= 0 || code >= InputDevice::kCodes) return 0;
  const KeyChars& c = kKeys.k[code & 127];
  const InputDevice* kb = inputKeyboard();
  const bool shift = kb && (kb->held(42) || kb->held(54));
  const bool ctrl = kb && (kb->held(29) || kb->held(157));
  const bool alt = kb && (kb->held(56) || kb->held(184));
  if (ctrl && alt) return 0;  // AltGr: nothing on this layout
  if (ctrl) return c.ctrl;
  return shift ? c.shifted : c.plain;
}

}  // namespace vx
