// The heads-up display drawn over the play view each frame: keys, score,
// kicks, lives and health, the level clock, the map pieces with pointers to
// the missing ones; and the two screens it opens from there, the pause and
// the map view (which costs a point every 150 ms while it is open).
#include "records.h"

int32_t imapviewphase = 0;

namespace {

// HUD picture slots in tgame->hudimages, loaded from the HUD sheets in
// this order.
constexpr int32_t kHudNumbers = 0;  // digits 0-9, frame 10 a gap
constexpr int32_t kHudIcons = 1;    // 0 lives, 1 clock, 2 kicks
constexpr int32_t kHudHealthBar = 2;
constexpr int32_t kHudKeys = 3;  // 0 empty slot, 1-4 keys
constexpr int32_t kHudArrows = 4;
constexpr int32_t kHudGotoExit = 5;
constexpr int32_t kHudMapBits = 6;
constexpr int32_t kHudPaused = 7;
constexpr int32_t kHudPictures = 8;
static_assert(vxdata::kSheetHudPaused - vxdata::kSheetHudNumbers + 1 == kHudPictures);

constexpr int32_t kDigitAdvance = 11;
constexpr int32_t kGapAdvance = 8;
constexpr int32_t kGapFrame = 10;
constexpr int32_t kEmptyBar = 5;
constexpr int32_t kClockWarnMs = 30000;
constexpr int32_t kClockTickMs = 1000;

// Map view symbols (MapBits.png).
constexpr int32_t kBitHero = 4;
constexpr int32_t kBitPiece = 5;
constexpr int32_t kBitDoor = 6;  // + pair 0-3
constexpr int32_t kBitExit = 10;

// Effect slots.
constexpr int32_t kSoundTick = 19;
constexpr int32_t kSoundTock = 20;
constexpr int32_t kSoundMapPoint = 21;

struct Point {
  int32_t x, y;
};
constexpr Point kKeyPlaces[4] = {{16, 16}, {38, 16}, {16, 32}, {38, 32}};
constexpr Point kPiecePlaces[4] = {{560, 410}, {585, 410}, {560, 432}, {584, 432}};
constexpr Point kArrowPlaces[4] = {{575, 425}, {600, 425}, {575, 447}, {599, 447}};

int32_t hudimage(int32_t slot) { return vecAt(tgame->hudimages, kHudImageSlots, slot).i; }

// Blinking elements are left out in one of every three 90 ms beats.
bool blinkedout(int32_t now) { return (now / 90) % 3 == 1; }

int32_t digitcount(int32_t v) {
  int32_t n = 1;
  while (v >= 10) v /= 10, ++n;
  return n;
}

// The digits of v from slot 0, the first at x + 11; nothing below 0.
void drawnumber(int32_t x, int32_t y, int32_t v) {
  if (v < 0) return;
  const int32_t n = digitcount(v);
  int32_t power = 1;
  for (int32_t k = 1; k < n; ++k) power *= 10;
  for (int32_t k = 0; k < n; ++k) {
    x += kDigitAdvance;
    vx_DrawImage(hudimage(kHudNumbers), x, y, (v / power) % 10);
    power /= 10;
  }
}

bool keyheld(int32_t k) {
  const int32_t keys[4] = {tplayer->key1, tplayer->key2, tplayer->key3, tplayer->key4};
  return keys[k] == 1;
}

bool pieceheld(int32_t k) { return vecAt(tplayer->mappiece, kMapPieceSlots, k).i == 1; }

int32_t absint(int32_t v) { return v < 0 ? -v : v; }

void drawkeys() {
  for (int32_t k = 0; k < 4; ++k)
    vx_DrawImage(hudimage(kHudKeys), kKeyPlaces[k].x, kKeyPlaces[k].y, keyheld(k) ? k + 1 : 0);
}

void drawscore(int32_t now) {
  const int32_t score = tplayer->score;
  if (!(bflashscore == 1 && blinkedout(now))) {
    const int32_t digits = score < 0 ? 1 : digitcount(score);
    drawnumber((640 - digits * kDigitAdvance) / 2, 16, score);
  }
  bflashscore = 0;
}

void drawkicks() {
  vx_DrawImage(hudimage(kHudIcons), 524, 16, 2);
  drawnumber(557, 24, tplayer->kicks);
}

void drawlivesandhealth(int32_t now) {
  drawnumber(45, 448, tplayer->lives);
  int32_t bar = 5 - tplayer->health;
  if (bar < 0) bar = 0;
  if (bar > kEmptyBar) bar = kEmptyBar;
  if (tplayer->lives < 0) bar = kEmptyBar;
  if (bar == kEmptyBar && blinkedout(now)) return;
  vx_DrawImage(hudimage(kHudHealthBar), 22, 426, bar);
  vx_DrawImage(hudimage(kHudIcons), 16, 440, 0);
}

// The time left as minutes and seconds, blinking and ticking in the last
// 30 seconds.
void drawclock(int32_t now) {
  const int32_t left = tgame->levelendtime - now;
  const bool warn = left < kClockWarnMs;
  if (warn && now - itimeupwhen >= kClockTickMs) {
    itimeupwhen = now;
    playsoundeffect(btimeupclick == 1 ? kSoundTick : kSoundTock);
    btimeupclick = btimeupclick == 1 ? 0 : 1;
  }
  if (warn && blinkedout(now)) return;
  vx_DrawImage(hudimage(kHudIcons), 252, 440, 1);
  const int32_t seconds = left / 1000;
  const int32_t m = absint(seconds / 60), s = absint(seconds % 60);
  const int32_t digits[5] = {(m / 10) % 10, m % 10, kGapFrame, s / 10, s % 10};
  int32_t x = 280;
  for (int32_t frame : digits) {
    vx_DrawImage(hudimage(kHudNumbers), x, 448, frame);
    x += frame == kGapFrame ? kGapAdvance : kDigitAdvance;
  }
}

// Each missing piece gets an arrow from the hero towards it, in one of 16
// directions.
void drawmappieces(int32_t now) {
  bool all = true;
  for (int32_t k = 0; k < 4; ++k) {
    const bool held = pieceheld(k);
    vx_DrawImage(tgame->mapobjectimage, kPiecePlaces[k].x, kPiecePlaces[k].y, held ? k : k + 4);
    if (held) continue;
    all = false;
    int32_t a = getangle(vx_ftoi(tplayer->x - 32.0f), vx_ftoi(tplayer->y - 32.0f),
                         vecAt(tplayer->mappiecex, kMapPieceSlots, k).i, vecAt(tplayer->mappiecey, kMapPieceSlots, k).i);
    a %= 360;
    if (a < 0) a += 360;
    int32_t frame = vx_ftoi(16.0f - static_cast<float>(a) / 22.5f);
    if (frame < 0 || frame > 15) frame = 0;
    vx_DrawImage(hudimage(kHudArrows), kArrowPlaces[k].x, kArrowPlaces[k].y, frame);
  }
  if (all && (now / 60) % 3 <= 1) vx_DrawImage(hudimage(kHudGotoExit), 572, 422, 0);
}

// Waits on the pause key (released, pressed, released) with "Paused" on
// the front buffer; the time spent is given back to the level clock and to
// the hero's protection.
void pause() {
  const int32_t key = tpreference->pausekey;
  vx_SetBuffer(vx_FrontBuffer());
  const int32_t start = vx_MilliSecs();
  vx_DrawImage(hudimage(kHudPaused), 320, 220, 0);
  bool paused = false;
  if (tpreference->musicoff == 0 && tpreference->soundoff == 0 && pmusictrackchannel != 0 &&
      vx_ChannelPlaying(pmusictrackchannel) != 0) {
    vx_PauseChannel(pmusictrackchannel);
    paused = true;
  }
  while (vx_KeyDown(key) != 0) vx_VWait(1);
  while (vx_KeyDown(key) == 0) vx_VWait(1);
  while (vx_KeyDown(key) != 0) vx_VWait(1);
  if (paused) vx_ResumeChannel(pmusictrackchannel);
  vx_SetBuffer(vx_BackBuffer());
  const int32_t d = absint(vx_MilliSecs() - start);
  tgame->levelendtime += d;
  tplayer->invulnerableuntil += d;
}

void mapview() {
  const int32_t world = tlvl->worldimage;
  const int32_t x0 = (640 - vx_ImageWidth(world)) / 2, y0 = (480 - vx_ImageHeight(world)) / 2;
  const int32_t bits = hudimage(kHudMapBits);
  vx_DrawImage(world, x0, y0, 0);
  for (int32_t pair = 0; pair < 4; ++pair) {
    if (vecAt(tlvl->doorpaired, kDoorSlots, pair).i != 1) continue;
    vx_DrawImage(bits, x0 + vecAt(tlvl->doorax, kDoorSlots, pair).i, y0 + vecAt(tlvl->dooray, kDoorSlots, pair).i,
                 kBitDoor + pair);
    vx_DrawImage(bits, x0 + vecAt(tlvl->doorbx, kDoorSlots, pair).i, y0 + vecAt(tlvl->doorby, kDoorSlots, pair).i,
                 kBitDoor + pair);
  }
  for (int32_t k = 0; k < 4; ++k) {
    if (keyheld(k) || vecAt(tlvl->specialplaced, kSpecialSlots, k).i != 1) continue;
    vx_DrawImage(bits, x0 + vecAt(tlvl->specialx, kSpecialSlots, k).i,
                 y0 + vecAt(tlvl->specialy, kSpecialSlots, k).i + 6, k);
  }
  for (int32_t k = 0; k < 4; ++k) {
    if (pieceheld(k)) continue;
    vx_DrawImage(bits, x0 + vecAt(tplayer->mappiecex, kMapPieceSlots, k).i / 16,
                 y0 + vecAt(tplayer->mappiecey, kMapPieceSlots, k).i / 16, kBitPiece);
  }
  vx_DrawImage(bits, x0 + tlvl->exitx + 1, y0 + tlvl->exity + 1, kBitExit);
  vx_DrawImage(bits, x0 + vx_ftoi(tplayer->x / 16.0f), y0 + vx_ftoi(tplayer->y / 16.0f - 6.0f), kBitHero);
}

}  // namespace

void loadhudsprites() {
  for (int32_t slot = 0; slot < kHudPictures; ++slot) {
    const vxdata::Sheet& sheet = vxdata::kSheets[vxdata::kSheetHudNumbers + slot];
    const int32_t image = sheet.frames > 1
                              ? loadpictureframes(vxStrConst(sheet.path), sheet.cellW, sheet.cellH, 0, sheet.frames)
                              : loadpicture(vxStrConst(sheet.path));
    vecAt(tgame->hudimages, kHudImageSlots, slot).i = image;
    // A picture that did not load is left unchecked: drawing it raises the
    // runtime's missing-image error.
    if (image == 0) continue;
    if (sheet.mask >= 0) vx_MaskImage(image, (sheet.mask >> 16) & 255, (sheet.mask >> 8) & 255, sheet.mask & 255);
    if (sheet.handleKind == vxdata::kHandleAt) vx_HandleImage(image, sheet.handleX, sheet.handleY);
    if (sheet.handleKind == vxdata::kHandleMid) vx_MidHandle(image);
  }
}

void freehudsprites() {
  for (int32_t slot = 0; slot < kHudImageSlots; ++slot) {
    VxSlot& image = vecAt(tgame->hudimages, kHudImageSlots, slot);
    if (image.i != 0) vx_FreeImage(image.i);
    image.i = 0;
  }
}

void drawhud() {
  const int32_t now = vx_MilliSecs();
  drawkeys();
  drawscore(now);
  drawkicks();
  drawlivesandhealth(now);
  drawclock(now);
  drawmappieces(now);
  if (vx_KeyDown(tpreference->pausekey) != 0) pause();

  // The map view: a point goes each time the 150 ms cycle reaches its
  // second beat; the point sounds while some score is left.
  const int32_t phase = (now / 50) % 3;
  if (tcontrol->showmap == 1) {
    mapview();
    if (phase == 1 && imapviewphase != 1 && tplayer->score > 0) {
      tplayer->score -= 1;
      if (tplayer->score > 0) playsoundeffect(kSoundMapPoint);
    }
    if (tplayer->score != 0) bflashscore = 1;
  }
  imapviewphase = phase;
}
