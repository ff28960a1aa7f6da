// The key registry, which turns key presses into character codes for the
// screens where the player types (with Shift and key repeat), and the
// controls file that keeps the player's eight keys between runs.
#include "records.h"

// ------------------------------------------------------------ registry ---

void key_register_keyinfo(int32_t scancode, int32_t keycode, int32_t shiftcode) {
  ScriptObject* o = vxObjNew(vxType(type_key_info));
  key_info_rec* k = rec<key_info_rec>(o);
  k->scancode = scancode;
  k->keycode = keycode;
  k->shiftcode = shiftcode;
  // The record's own reference belongs to the type list; the table slot
  // holds a second one, as any record field holding an object does.
  vxObjStore(&vecAt(key_global->keys, kKeySlots, scancode).o, o);
}

namespace {

// Keys whose character is the same with or without Shift.
void registerSame(int32_t scancode, int32_t code) { key_register_keyinfo(scancode, code, code); }

// A row of letter keys: lower case without Shift, upper case with it.
void registerLetters(int32_t firstscan, const char* letters) {
  for (int32_t i = 0; letters[i] != 0; ++i) {
    const int32_t c = letters[i];
    key_register_keyinfo(firstscan + i, c, c - 'a' + 'A');
  }
}

// The number keys 1-9 and 0 on scan codes 2-11; `shifted` holds what Shift
// gives on each (null: the digit again).
void registerDigitRow(const char* shifted) {
  const char digits[] = "1234567890";
  for (int32_t i = 0; i < 10; ++i) key_register_keyinfo(2 + i, digits[i], shifted ? shifted[i] : digits[i]);
}

// The character keys every typing set shares, in registration order (which
// decides which key wins when several are hit in one frame).  With
// `shifts` 0 punctuation keys give their unshifted character with Shift too.
void registerCharacterKeys(bool shifts, bool withTab, bool withEnter) {
  auto punct = [shifts](int32_t scancode, int32_t plain, int32_t shifted) {
    key_register_keyinfo(scancode, plain, shifts ? shifted : plain);
  };
  punct(41, '`', '~');
  registerDigitRow(shifts ? "!@#$%^&*()" : nullptr);
  punct(12, '-', '_');
  punct(13, '=', '+');
  registerLetters(16, "qwertyuiop");
  punct(26, '[', '{');
  punct(27, ']', '}');
  punct(43, '\\', '|');
  registerLetters(30, "asdfghjkl");
  punct(39, ';', ':');
  punct(40, '\'', '"');
  registerLetters(44, "zxcvbnm");
  punct(51, ',', '<');
  punct(52, '.', '>');
  punct(53, '/', '?');
  if (withTab) registerSame(15, 9);
  registerSame(57, 32);
  if (withEnter) registerSame(28, 13);
  // The keypad gives the same character with Shift.
  registerSame(181, '/');
  registerSame(55, '*');
  registerSame(74, '-');
  registerSame(78, '+');
  registerSame(156, 13);
  registerSame(79, '1');
  registerSame(80, '2');
  registerSame(81, '3');
  registerSame(75, '4');
  registerSame(76, '5');
  registerSame(77, '6');
  registerSame(71, '7');
  registerSame(72, '8');
  registerSame(73, '9');
  registerSame(82, '0');
  registerSame(83, '.');
}

}  // namespace

// 66 keys.
void key_register_printable_keys() { registerCharacterKeys(true, true, true); }

// 64 keys: the character keys without Tab and without the main Enter (a
// screen that wants Enter registers it itself, as every typing screen
// does); Shift changes only the letters.
void key_register_redefine_keys() { registerCharacterKeys(false, false, false); }

// 6 keys for moving through and editing a line.
void key_register_manipulation_keys() {
  registerSame(199, 1);   // Home
  registerSame(207, 2);   // End
  registerSame(14, 8);    // Backspace
  registerSame(211, 4);   // Delete
  registerSame(203, 31);  // Left
  registerSame(205, 30);  // Right
}

void key_clear_registered_keys() {
  vxObjDeleteEach(vxType(type_key_info));
  // Drop the table's and the held key's references too, so the dead
  // records go back to the free list instead of lingering until replaced.
  for (int32_t i = 0; i < kKeySlots; ++i) vxObjStore(&vecAt(key_global->keys, kKeySlots, i).o, nullptr);
  vxObjStore(&key_global->heldkey, nullptr);
}

// The code of a key press or repeat in this frame, or -1.  A held key gives
// its code once, again after the repeat delay and then at the repeat rate;
// a new press takes over from the held key at once.  The clock is read once
// a call, so the repeat times follow the frames that asked.
int32_t key_getkey() {
  const int32_t now = vx_MilliSecs();
  int32_t got = 0;

  // A deleted record compares equal to none.
  if (vxObjCompare(key_global->heldkey, nullptr) != 0) {
    if (vx_KeyDown(rec<key_info_rec>(key_global->heldkey)->scancode) != 0) {
      if (now > key_global->nextrepeat) {
        key_global->nextrepeat = now + key_global->repeatrate;
        got = 1;
      }
    } else {
      vxObjStore(&key_global->heldkey, nullptr);
    }
  }

  // The first registered key with a pending hit wins; the keys after it are
  // not asked, so their hits stay queued for a later frame.
  ScriptObject* k = nullptr;
  if (vxObjEachFirst(&k, vxType(type_key_info)) != 0) {
    do {
      if (vx_KeyHit(rec<key_info_rec>(k)->scancode) != 0) {
        vxObjStore(&key_global->heldkey, k);
        key_global->nextrepeat = now + key_global->repeatdelay;
        got = 1;
        break;
      }
    } while (vxObjEachNext(&k) != 0);
  }
  vxObjStore(&k, nullptr);

  if (got == 0) return -1;
  key_info_rec* held = rec<key_info_rec>(key_global->heldkey);
  if (vx_KeyDown(42) != 0 || vx_KeyDown(54) != 0) return held->shiftcode;
  return held->keycode;
}

// -------------------------------------------------------- controls file ---

namespace {

// "QGCD" read as one little-endian int.
constexpr int32_t kControlsMagic = 'Q' | ('G' << 8) | ('C' << 16) | ('D' << 24);
constexpr int32_t kControlsFileSize = 36;

ScriptString* controlsFileName() { return vxStrConst("Data\\Controls.dat"); }

// A scan code the game can show: 1-255 with a name in scanstring.
bool usableKey(int32_t code) {
  if (code < 1 || code > 255) return false;
  return vx_Len(vxStrLoad(&arr1(scanstring, code).s)) > 0;
}

void writecontrols(int32_t f) {
  vx_WriteByte(f, 'Q');
  vx_WriteByte(f, 'G');
  vx_WriteByte(f, 'C');
  vx_WriteByte(f, 'D');
  vx_WriteInt(f, tpreference->upkey);
  vx_WriteInt(f, tpreference->downkey);
  vx_WriteInt(f, tpreference->leftkey);
  vx_WriteInt(f, tpreference->rightkey);
  vx_WriteInt(f, tpreference->jumpkey);
  vx_WriteInt(f, tpreference->attackkey);
  vx_WriteInt(f, tpreference->mapkey);
  vx_WriteInt(f, tpreference->pausekey);
}

}  // namespace

int32_t replacekeptfile(ScriptString* name, int32_t size, void (*write)(int32_t file)) {
  ScriptString* fresh = vxStrConcat(vxStrLoad(&name), vxStrConst(".new"));
  int32_t done = 0;
  const int32_t f = vx_WriteFile(vxStrLoad(&fresh));
  if (f != 0) {
    write(f);
    vx_CloseFile(f);
    // A short file (the disk filled, a write failed) never replaces the
    // old one.
    if (vx_FileType(vxStrLoad(&fresh)) == 1 && vx_FileSize(vxStrLoad(&fresh)) == size) {
      vx_RenameFile(vxStrLoad(&fresh), vxStrLoad(&name));
      done = vx_FileType(vxStrLoad(&fresh)) == 0 ? 1 : 0;
    }
    if (done == 0) vx_DeleteFile(vxStrLoad(&fresh));
  }
  vxStrRelease(fresh);
  vxStrRelease(name);
  return done;
}

// Writes the eight keys; left is stored before right.  A file that cannot be
// written is skipped silently, and the old one stays.
void savecontrols() { replacekeptfile(controlsFileName(), kControlsFileSize, writecontrols); }

// Replaces the eight keys from the file, all or none: the file is used only
// when it has exactly the written size and magic and every code is a key
// the game can name; otherwise the keys already set stay.
void loadcontrols() {
  if (vx_FileSize(controlsFileName()) != kControlsFileSize) return;
  const int32_t f = vx_ReadFile(controlsFileName());
  if (f == 0) return;
  const int32_t magic = vx_ReadInt(f);
  int32_t k[8];
  for (int32_t i = 0; i < 8; ++i) k[i] = vx_ReadInt(f);
  vx_CloseFile(f);

  if (magic != kControlsMagic) return;
  for (int32_t i = 0; i < 8; ++i)
    if (!usableKey(k[i])) return;
  tpreference->upkey = k[0];
  tpreference->downkey = k[1];
  tpreference->leftkey = k[2];
  tpreference->rightkey = k[3];
  tpreference->jumpkey = k[4];
  tpreference->attackkey = k[5];
  tpreference->mapkey = k[6];
  tpreference->pausekey = k[7];
}
