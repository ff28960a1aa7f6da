// What the hero collects and uses in a level: the power-up grid, the door
// pairs that carry him across the level, the exit, and the short-lived
// effect animations every part of the game spawns.
//
// Positions: power-ups, doors and the exit sit on map cells (16 x 16
// pixels); the screen shows the world from the camera (tgame->camerax,
// cameray, whole pixels as the scroll engine draws them).  The pick-up test
// compares the hero's sprite with the item's sprite where both stand in the
// world, first by their boxes, then pixel by pixel.
#include "records.h"

// ------------------------------------------------------ type descriptors ---
#define I &vxIntType
#define F &vxFltType
VX_OBJECT_TYPE(type_tpowerupinfo, 3, I, I, I);
// Four integers followed by eight floats, twelve in all. spawnautoanim fills twelve fields of
// autoaniminfo_rec, so a field added there needs its entry and the count here changed as well.
VX_OBJECT_TYPE(type_autoaniminfo, 12, I, I, I, I, F, F, F, F, F, F, F, F);
#undef I
#undef F

// ---------------------------------------------------------------- globals ---
DimArrayOf<2> powerups = {nullptr, VX_OBJECT, 2, {0, 0}};
// Loop cursor of runautoanims. It names the animation being worked on only while that loop runs,
// so nothing should keep a reference through it.
ScriptObject* tautoanim = nullptr;

namespace {

// The cell size is also written out further down as a shift by 4 and as 16.0f, so those places
// have to change along with it.
constexpr int32_t kCell = 16;
// 40 x 30 cells of 16 pixels make the 640 x 480 view, whose halves, 320 and 240, doortravel uses
// to centre the camera.
constexpr int32_t kViewColumns = 40;
constexpr int32_t kViewRows = 30;

// Effect slots.
constexpr int32_t kSoundCoin = 0;
constexpr int32_t kSoundMapPiece = 1;
constexpr int32_t kSoundKey = 2;
constexpr int32_t kSoundRespawnPost = 3;
constexpr int32_t kSoundBomb = 4;
constexpr int32_t kSoundLevelDone = 6;
constexpr int32_t kSoundItem = 12;
constexpr int32_t kSoundSpecialCoin = 13;
constexpr int32_t kSoundWarp = 15;

// Scores.
constexpr int32_t kSpecialCoinPoints = 2;
constexpr int32_t kSpecialCoinKicks = 10;
constexpr int32_t kSilverCoinPoints = 5;
constexpr int32_t kGoldCoinPoints = 25;
constexpr int32_t kKeyPoints = 100;
constexpr int32_t kMapPiecePoints = 250;
constexpr int32_t kHealthPoints = 25;
constexpr int32_t kFullHealthPoints = 75;
constexpr int32_t kFullHealth = 5;
constexpr int32_t kExtraTimeMs = 60000;

// Respawn post frames: 4-6 the hero's post, 7 any other, 0-6 flicker while
// touched (frame 6 is the one the touch is tested with).
constexpr int32_t kPostActiveFrame = 4;
constexpr int32_t kPostIdleFrame = 7;
constexpr int32_t kPostTouchFrame = 6;
constexpr int32_t kPostProtectMs = 20;

// Doors: frames 0 shut (the tile layers show it), 1-3 opening and open;
// the exit 5 shut, 6 open.
constexpr int32_t kDoorOpenFrame = 3;
constexpr int32_t kDoorStepMs = 100;
constexpr int32_t kDoorKeyedPairs = 4;
constexpr int32_t kExitShutFrame = 5;
constexpr int32_t kExitOpenFrame = 6;
constexpr int32_t kJourneyMs = 500;
constexpr int32_t kJourneyStartMs = 100;

// Effect animations are dropped once this far outside the screen.
constexpr float kAnimMarginLeft = -32.0f;
constexpr float kAnimMarginTop = -32.0f;
constexpr float kAnimLimitRight = 712.0f;
constexpr float kAnimLimitBottom = 512.0f;

// v mod n in 0..n-1 for any v.
int32_t wrap(int32_t v, int32_t n) {
  // The remainder in C++ takes the sign of v: -1 % 32 is -1, which becomes 31 here. This keeps
  // frame numbers in range when a start time lies ahead of the clock. n must be above 0.
  const int32_t m = v % n;
  return m < 0 ? m + n : m;
}

int32_t absint(int32_t v) { return v < 0 ? -v : v; }

// The camera as the scroll engine draws it, whole pixels.
int32_t camx() { return vx_ftoi(tgame->camerax); }
int32_t camy() { return vx_ftoi(tgame->cameray); }

VxSlot& door(VxSlot* field, int32_t pair) { return vecAt(field, kDoorSlots, pair); }

// Map piece k (0-3) is held.
bool pieceheld(int32_t k) { return vecAt(tplayer->mappiece, kMapPieceSlots, k).i == 1; }

bool allpiecesheld() {
  for (int32_t k = 0; k < 4; ++k)
    if (!pieceheld(k)) return false;
  return true;
}

// The hero's sprite touches `image`'s `frame` drawn at map pixel (x, y).
bool herotouches(int32_t image, int32_t x, int32_t y, int32_t frame) {
  const int32_t hx = vx_ftoi(tplayer->x), hy = vx_ftoi(tplayer->y);
  if (vx_ImagesOverlap(tgame->heroimage, hx, hy, image, x, y) == 0) return false;
  // The hero's current frame takes part, so the same position can touch an item in one pose and
  // miss it in another.
  return vx_ImagesCollide(tgame->heroimage, hx, hy, tplayer->frame, image, x, y, frame) != 0;
}

// Front-layer tiles of `columns` x `rows` cells from (column, row) are drawn
// again over the sprites.
void coverfronttiles(int32_t column, int32_t row, int32_t columns, int32_t rows) {
  // Cells become screen pixels here: column 50 with the camera at 790 is drawn at 800 - 790 = 10.
  for (int32_t c = column; c < column + columns; ++c)
    for (int32_t r = row; r < row + rows; ++r)
      addredrawlisttile(c * kCell - camx(), r * kCell - camy(), getmapdataslow(c, r, vxdata::kLayerFront));
}

// With target, speed and acceleration all zero the effect stays at its map position until its time
// runs out.
void puff(int32_t kind, int32_t x, int32_t y) {
  spawnautoanim(kind, static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

void takepowerup(ScriptObject* o, int32_t column, int32_t row) {
  // After this call powerupat answers null for the cell, so the item can't be taken twice. The
  // record must not be read any more, which is why renderpowerup works on a copy.
  vxObjDelete(o);
  vxObjStore(&arr2(powerups, column, row).o, nullptr);
}

// ----------------------------------------------------------- power-ups ---
// How a power-up shows: its sheet and frame, where it stands in the map
// (the sheet's handle there), the cells it covers, and the frame its touch
// is tested with.
struct Look {
  // lookof fills these by position, so their order matters. image is a picture handle, x and y are
  // map pixels, and cells is the side of a square: 2 means a block of 2 x 2 cells.
  int32_t image, frame, x, y, cells, touchframe;
};

// Pickups.png frame of a pick-up: the first or second picture of its pair.
int32_t pickupframe(int32_t first, int32_t t) { return first + (wrap(t / 150, 2) == 1 ? 5 : 0); }

// False for a kind the grid does not draw.
bool lookof(const tpowerupinfo_rec& p, int32_t column, int32_t row, int32_t now, Look& look) {
  // The item's own age drives its animation, so items with different start times turn out of step
  // with each other.
  const int32_t t = now - p.starttime;
  look = {0, 0, column * kCell, row * kCell, 1, 0};
  switch (p.kind) {
    case kPowerupSpecialCoin:
      look.image = tgame->attackcoinimage;
      // Counts down from 31, one frame every 40 ms: age 0 gives 31, age 80 gives 29, and after
      // 1280 ms it begins again.
      look.frame = 31 - wrap(t / 40, 32);
      look.cells = 2;
      break;
    case kPowerupSilverCoin:
      look.image = tgame->silvercoinimage;
      look.frame = wrap(t / 50, 32);
      break;
    case kPowerupGoldCoin:
      look.image = tgame->goldcoinimage;
      look.frame = wrap(t / 50, 32);
      break;
    case kPowerupRespawnPost:
      // Its foot at +8, +16; frames 4-6 when it is the hero's post.
      look.image = tgame->respawnimage;
      look.x += 8;
      look.y += 16;
      // At age 100 ms the hero's post shows 4 + 2 = 6, and at 150 ms it is back at 4.
      look.frame = tplayer->respawnx == column && tplayer->respawny == row ? kPostActiveFrame + wrap(t / 50, 3)
                                                                           : kPostIdleFrame;
      // A fixed touch frame keeps the outline tested the same whatever the post is showing. The
      // early return is needed because the line after the switch would overwrite it with the drawn
      // frame.
      look.touchframe = kPostTouchFrame;
      return true;
    case kPowerupKey1:
    case kPowerupKey2:
    case kPowerupKey3:
    case kPowerupKey4: {
      const int32_t key = p.kind == kPowerupKey1 ? 0 : p.kind == kPowerupKey2 ? 1 : p.kind == kPowerupKey3 ? 2 : 3;
      look.image = tgame->keysimage;
      // Each key has 32 frames in one sheet, so the third key uses 64-95. The clock itself is used
      // instead of the item's age, which keeps all keys turning in step.
      look.frame = wrap(now / 50, 32) + 32 * key;
      look.cells = 2;
      break;
    }
    case kPowerupMapPiece:
      look.image = tgame->mapobjectimage;
      look.frame = p.pieceindex;
      look.cells = 2;
      break;
    case kPowerupHealth:
      look.image = tgame->pickupsimage;
      // The two pictures of a pair lie five frames apart and swap every 150 ms: here 0 and 5, for
      // the next kind 1 and 6, up to 4 and 9.
      look.frame = pickupframe(0, t);
      break;
    case kPowerupFullHealth:
      look.image = tgame->pickupsimage;
      look.frame = pickupframe(1, t);
      break;
    case kPowerupBomb:
      look.image = tgame->pickupsimage;
      look.frame = pickupframe(2, t);
      break;
    case kPowerupExtraTime:
      look.image = tgame->pickupsimage;
      look.frame = pickupframe(3, t);
      break;
    case kPowerupExtraLife:
      look.image = tgame->pickupsimage;
      look.frame = pickupframe(4, t);
      break;
    default:
      // look then still has picture 0, so callers must test the answer before using it.
      return false;
  }
  // For everything but the respawn post, the picture that is drawn is also the one tested for
  // touch.
  look.touchframe = look.frame;
  return true;
}

// Kind 4: the respawn post.  Touching it makes it the hero's respawn cell.
void respawnpost(const Look& look, int32_t column, int32_t row, int32_t sx, int32_t sy, int32_t t, int32_t now) {
  int32_t frame = look.frame;
  if (herotouches(look.image, look.x, look.y, look.touchframe)) {
    tplayer->respawnx = column;
    tplayer->respawny = row;
    // Protection is renewed only once it has run out, so a longer one the hero already has is not
    // cut down to 20 ms.
    if (tplayer->invulnerableuntil < now) tplayer->invulnerableuntil = now + kPostProtectMs;
    // The post hums while touched, but never over its own last hum.
    if (tpreference->soundoff == 0) {
      const int32_t channel = rec<tsoundinfo_rec>(arr1(soundeffect, kSoundRespawnPost).o)->channel;
      if (channel == 0 || vx_ChannelPlaying(channel) == 0) playsoundeffect(kSoundRespawnPost);
    }
    // In odd 50 ms beats of the post's age a random frame is shown, in even beats the touch frame,
    // which makes the flicker.
    frame = wrap(t / 50, 2) == 1 ? vx_ftoi(vx_Rnd(6.0f, 0.0f)) : kPostTouchFrame;
  }
  // The same +8, +16 offset that lookof applies in map pixels; the two must agree or the post
  // would be touched beside where it is seen.
  vx_DrawImage(look.image, sx + 8, sy + 16, frame);
  // The post rises from its foot at the bottom of its cell into the cell above, so front tiles are
  // redrawn for both rows.
  coverfronttiles(column, row - 1, 1, 2);
}

void renderpowerup(ScriptObject* o, int32_t column, int32_t row, int32_t sx, int32_t sy, int32_t now) {
  // A copy, because takepowerup deletes the record before the switch below reads the kind and the
  // piece index.
  const tpowerupinfo_rec p = *vxFields<tpowerupinfo_rec>(o);
  Look look;
  if (!lookof(p, column, row, now, look)) return;
  if (p.kind == kPowerupRespawnPost) {
    respawnpost(look, column, row, sx, sy, now - p.starttime, now);
    return;
  }
  // Drawing comes before the touch test, so an item is still seen in the frame in which it is
  // taken.
  vx_DrawImage(look.image, sx, sy, look.frame);
  coverfronttiles(column, row, look.cells, look.cells);

  const int32_t wx = look.x, wy = look.y;
  if (!herotouches(look.image, wx, wy, look.touchframe)) return;
  takepowerup(o, column, row);
  tplayerinfo_rec& h = *tplayer;
  switch (p.kind) {
    case kPowerupSpecialCoin:
      h.score += kSpecialCoinPoints;
      h.kicks += kSpecialCoinKicks;
      tlvl->powerups1 -= 1;
      // Effects start at the item's middle: +16 for those covering 2 x 2 cells, +8 for those of a
      // single cell.
      puff(kAnimHitPuff, wx + 16, wy + 16);
      playsoundeffect(kSoundSpecialCoin);
      break;
    case kPowerupSilverCoin:
    case kPowerupGoldCoin:
      if (p.kind == kPowerupSilverCoin) {
        h.score += kSilverCoinPoints;
        tlvl->powerups2 -= 1;
      } else {
        h.score += kGoldCoinPoints;
        tlvl->powerups3 -= 1;
      }
      puff(kAnimCoinPuff, wx + 8, wy + 8);
      playsoundeffect(kSoundCoin);
      break;
    case kPowerupKey1:
    case kPowerupKey2:
    case kPowerupKey3:
    case kPowerupKey4:
      h.score += kKeyPoints;
      if (p.kind == kPowerupKey1) h.key1 = 1;
      if (p.kind == kPowerupKey2) h.key2 = 1;
      if (p.kind == kPowerupKey3) h.key3 = 1;
      if (p.kind == kPowerupKey4) h.key4 = 1;
      puff(kAnimSmallExplosion, wx + 16, wy + 16);
      playsoundeffect(kSoundKey);
      // Called after the key flag is set, so whatever it derives from the keys held sees the new
      // one.
      refreshmusic();
      break;
    case kPowerupMapPiece:
      h.score += kMapPiecePoints;
      // The piece index is both the frame drawn and the slot marked as held. allpiecesheld looks
      // at slots 0-3 to decide whether the exit opens.
      vecAt(h.mappiece, kMapPieceSlots, p.pieceindex).i = 1;
      puff(kAnimSmallExplosion, wx + 16, wy + 16);
      playsoundeffect(kSoundMapPiece);
      break;
    case kPowerupHealth:
      h.health += 1;
      if (h.health > kFullHealth) h.health = kFullHealth;
      h.score += kHealthPoints;
      puff(kAnimHitPuff, wx + 8, wy + 8);
      playsoundeffect(kSoundItem);
      break;
    case kPowerupFullHealth:
      // Must be tested before health is filled up, or the bonus would go to everyone. At health 5
      // the hero gains 75 points; at health 3 he goes to 5 and gains none.
      if (h.health == kFullHealth) h.score += kFullHealthPoints;
      h.health = kFullHealth;
      puff(kAnimHitPuff, wx + 8, wy + 8);
      playsoundeffect(kSoundItem);
      break;
    case kPowerupBomb:
      // A hit that lands whatever protection the hero has.
      bplayertakesahit = 1;
      h.invulnerableuntil = 0;
      puff(kAnimExplosion, wx + 8, wy + 8);
      playsoundeffect(kSoundBomb);
      break;
    case kPowerupExtraTime:
      // The end of the level is a point in time, not a remainder, so moving it later lengthens the
      // clock the HUD shows by a minute.
      tgame->levelendtime += kExtraTimeMs;
      puff(kAnimHitPuff, wx + 8, wy + 8);
      playsoundeffect(kSoundItem);
      break;
    case kPowerupExtraLife:
      h.lives += 1;
      puff(kAnimHitPuff, wx + 8, wy + 8);
      playsoundeffect(kSoundItem);
      break;
    default:
      break;
  }
}

// --------------------------------------------------------------- doors ---
}  // namespace

// Pairs 0-3 each need their own key; pairs from 4 up open without one, and a negative number is
// refused.
bool maypass(int32_t pair) {
  switch (pair) {
    case 0:
      return tplayer->key1 == 1;
    case 1:
      return tplayer->key2 == 1;
    case 2:
      return tplayer->key3 == 1;
    case 3:
      return tplayer->key4 == 1;
    default:
      return pair >= kDoorKeyedPairs;
  }
}

namespace {

// The hero stands in the door whose top-left is on cell (x, y): the pictures
// overlap and his head row is the door's top row.
bool standsindoor(int32_t x, int32_t y) {
  const int32_t dsx = x * kCell - camx(), dsy = y * kCell - camy();
  const int32_t hsx = vx_ftoi(tplayer->x - tgame->camerax), hsy = vx_ftoi(tplayer->y - tgame->cameray);
  if (vx_ImagesOverlap(tgame->doorsimage, dsx, dsy, tgame->heroimage, hsx, hsy) == 0) return false;
  // The hero's head is taken as 60 pixels above his feet. With the camera at 0 and a door on row
  // 10, feet at 223 give 163 / 16 = 10, a match; feet at 219 give 159 / 16 = 9 and he is not in
  // the door.
  return (hsy - 60) / kCell == dsy / kCell;
}

void startjourney(int32_t x, int32_t y, int32_t now) {
  // The arrival point is the middle of a door three cells wide and the last pixel row of its four
  // rows: cell (10, 5) gives x = 184 and y = 143.
  tplayer->doorx = (static_cast<float>(x) + 1.5f) * 16.0f;
  tplayer->doory = static_cast<float>((y + 4) * kCell - 1);
  // Marks the up control as spent. handledoortravel clears this once up is let go, so a hero who
  // arrives with it still held is not sent straight back.
  tplayer->doorused = 1;
  tplayer->doortravel = 1;
  tplayer->doorstart = now;
  playsoundeffect(kSoundWarp);
}

float clampcamera(float v, float most) {
  // Stops the view at the map's edges. The upper limit is applied last and so wins if most is
  // below 0.
  if (v < 0.0f) v = 0.0f;
  if (v > most) v = most;
  return v;
}

}  // namespace

// ------------------------------------------------------------ power-ups ---
ScriptObject* powerupat(int32_t column, int32_t row) {
  if (powerups.data == nullptr || column < 0 || row < 0) return nullptr;
  const int32_t columns = powerups.dims[0];
  // dims[1] is the number of cells in the whole grid, not of rows: 200 columns and 20000 cells
  // make 100 rows. The test for columns <= 0 has to stand first, as it guards the division.
  if (columns <= 0 || column >= columns || row >= powerups.dims[1] / columns) return nullptr;
  ScriptObject* o = arr2(powerups, column, row).o;
  // A cell can still refer to an object whose fields are gone; callers get null for it, the same
  // as for an empty cell.
  return o != nullptr && o->fields != nullptr ? o : nullptr;
}

// Only asks, without taking the item. Empty cells and kinds lookof does not draw answer 0.
int32_t herotouchespowerup(int32_t column, int32_t row) {
  ScriptObject* o = powerupat(column, row);
  if (o == nullptr) return 0;
  Look look;
  if (!lookof(*vxFields<tpowerupinfo_rec>(o), column, row, vx_MilliSecs(), look)) return 0;
  return herotouches(look.image, look.x, look.y, look.touchframe) ? 1 : 0;
}

// Pick-up happens inside this drawing pass, so items outside the cells walked here are neither
// drawn nor collected. It relies on the camera being set for the frame.
void renderpowerups() {
  const int32_t now = vx_MilliSecs();
  const int32_t cx = camx(), cy = camy();
  const int32_t tx = cx >> 4, ty = cy >> 4;
  // Pixels of the first cell hidden left of and above the view, 0-15. With the camera at 100, tx
  // is 6 and fx is 4, so column 6 is drawn at -4.
  const int32_t fx = cx - tx * kCell, fy = cy - ty * kCell;
  // Starts one column early because an item two cells wide can reach into the view from there, and
  // runs one past the 40 because a shifted view shows parts of 41 columns. Rows work the same way.
  for (int32_t column = tx - 1; column <= tx + kViewColumns; ++column) {
    if (column < 0) continue;
    for (int32_t row = ty - 1; row <= ty + kViewRows; ++row) {
      if (row < 0) continue;
      ScriptObject* o = powerupat(column, row);
      if (o == nullptr) continue;
      renderpowerup(o, column, row, (column - tx) * kCell - fx, (row - ty) * kCell - fy, now);
    }
  }
}

// ---------------------------------------------------------------- doors ---
// Both ends of a pair share one open flag.  The hero at either end keeps the
// pair opening; it closes only when he is at neither, so a pair whose two
// ends are on the screen at once still opens.
void handledoortravel() {
  // Releasing up at any time makes the doors usable again; see startjourney.
  if (tcontrol->ydir != -1) tplayer->doorused = 0;
  const int32_t now = vx_MilliSecs();
  const int32_t tx = camx() >> 4, ty = camy() >> 4;
  for (int32_t pair = 0; pair < kDoorSlots; ++pair) {
    if (door(tlvl->doorpaired, pair).i != 1) continue;
    const int32_t ax = door(tlvl->doorax, pair).i, ay = door(tlvl->dooray, pair).i;
    const int32_t bx = door(tlvl->doorbx, pair).i, by = door(tlvl->doorby, pair).i;
    const bool seea = ax + 2 > tx && ay + 3 > ty && ax < tx + kViewColumns && ay < ty + kViewRows;
    const bool seeb = bx + 2 > tx && by + 3 > ty && bx < tx + kViewColumns + 1 && by < ty + kViewRows + 1;
    // A pair with neither end in view is left as it is: its flag and time stay put until one end
    // is seen again.
    if (!seea && !seeb) continue;

    const bool pass = maypass(pair);
    const bool ata = seea && pass && standsindoor(ax, ay);
    // End A is preferred when the hero is in both, so a journey has one clear destination.
    const bool atb = !ata && seeb && pass && standsindoor(bx, by);
    VxSlot& open = door(tlvl->dooropen, pair);
    VxSlot& time = door(tlvl->doortime, pair);
    // Time since the pair last began to open or close, in steps of 100 ms. It serves as the frame
    // counter for both movements.
    int32_t steps = (now - time.i) / kDoorStepMs;
    if (steps < 0) steps = 0;
    int32_t frame = 0;
    if (ata || atb) {
      if (open.i == 0) {
        open.i = 1;
        time.i = now;
        if (tpreference->soundoff == 0 && tlvl->doorsound != 0) vx_PlaySound(tlvl->doorsound);
        frame = 0;
      } else if (steps <= kDoorOpenFrame) {
        // Opening: 250 ms after the start, steps is 2 and so is the frame.
        frame = steps;
      } else {
        frame = kDoorOpenFrame;
        // Reached once steps is 4 or more, so a journey can begin no sooner than 400 ms after the
        // door started to open. It also needs up to be held, not yet spent, and the controls not
        // delayed.
        if (tcontrol->ydir == -1 && tplayer->doorused == 0 && iplayerdelaycontrols == 0) {
          if (ata)
            startjourney(bx, by, now);
          else
            startjourney(ax, ay, now);
        }
      }
    } else if (open.i == 1) {
      // The hero has left both ends, or may no longer pass: closing begins and restarts the time
      // from the open frame.
      open.i = 0;
      time.i = now;
      frame = kDoorOpenFrame;
    } else {
      // Closing runs the frames backwards: steps 0, 1, 2 and 3 give 3, 2, 1 and 0. A pair long
      // shut stays at 0.
      frame = steps > kDoorOpenFrame ? 0 : kDoorOpenFrame - steps;
    }
    if (frame == 0) continue;
    if (seea) vx_DrawImage(tgame->doorsimage, ax * kCell - camx(), ay * kCell - camy(), frame);
    if (seeb) vx_DrawImage(tgame->doorsimage, bx * kCell - camx(), by * kCell - camy(), frame);
  }
}

void doortravel() {
  const int32_t now = vx_MilliSecs();
  tplayerinfo_rec& h = *tplayer;
  // The hero's own position changes only here, at the end. Until then he stays at the first door
  // while the camera glides, so touch tests during the journey still use the starting place.
  if (now - h.doorstart > kJourneyMs) {
    h.doortravel = 0;
    h.x = h.doorx;
    h.y = h.doory;
    return;
  }
  if (now - h.doorstart < kJourneyStartMs)
    h.frame = vxdata::kHeroStart;
  else
    h.frame = facing == 1 ? vxdata::kHeroTravelLeft : vxdata::kHeroTravelRight;

  // Held to 0-500 so the camera can't run past the destination.
  int32_t d = absint(now - h.doorstart);
  if (d > kJourneyMs) d = kJourneyMs;
  const float part = static_cast<float>(d);
  // Slides from centred on the hero to centred on the arrival point. From x = 400 to 900, halfway
  // at 250 ms, the shift is -250 and the camera stands at 400 - 320 + 250 = 330; at 500 ms it
  // reaches 580, which is 900 - 320.
  tgame->camerax = h.x - 320.0f - static_cast<float>(vx_ftoi((h.x - h.doorx) / 500.0f * part));
  tgame->cameray = h.y - 240.0f - static_cast<float>(vx_ftoi((h.y - h.doory) / 500.0f * part));
  tgame->camerax = clampcamera(tgame->camerax, tgame->cameramaxx);
  tgame->cameray = clampcamera(tgame->cameray, tgame->cameramaxy);

  // The camera must be final before this point, since everything drawn below reads it. The order
  // is back to front: backdrop, map, doors, items, then the hero.
  vx_Cls();
  vx_DrawImage(tlvl->staticimage, 0, 0, 0);
  scrollenginerender(camx(), camy());
  handledoortravel();
  renderpowerups();
  vx_DrawImage(tgame->heroimage, vx_ftoi(h.x - tgame->camerax), vx_ftoi(h.y - tgame->cameray), h.frame);
  // This list entry is given map pixels, while coverfronttiles passes screen pixels for tiles.
  addredrawlistimage(tgame->heroimage, vx_ftoi(h.x), vx_ftoi(h.y));
}

// ----------------------------------------------------------------- exit ---
void handlelevelexit() {
  const int32_t ex = tlvl->exitx, ey = tlvl->exity;
  const int32_t tx = camx() >> 4, ty = camy() >> 4;
  // The margins of four cells to the left and above keep the exit drawn while only its right or
  // lower part is in view.
  if (!(ex > tx - 4 && ex < tx + kViewColumns + 1 && ey > ty - 4 && ey < ty + kViewRows + 1)) return;
  const int32_t sx = ex * kCell - camx(), sy = ey * kCell - camy();
  // Returning here also skips the test for leaving, so the level can't be finished while a piece
  // is missing.
  if (!allpiecesheld()) {
    vx_DrawImage(tgame->doorsimage, sx, sy, kExitShutFrame);
    return;
  }
  vx_DrawImage(tgame->doorsimage, sx, sy, kExitOpenFrame);
  vx_DrawImage(tgame->exitimage, sx + 24, sy + 32, wrap(vx_MilliSecs() / 100, 4));
  const float x = tplayer->x, y = tplayer->y;
  // The feet must lie strictly within the exit's 3 x 4 cells, less a little at the top. For an
  // exit on cell (10, 5) that is x between 160 and 208 and y between 82 and 144.
  const bool inside = static_cast<float>(ex * kCell) < x && x < static_cast<float>((ex + 3) * kCell) &&
                      static_cast<float>(ey * kCell + 2) < y && y < static_cast<float>((ey + 4) * kCell);
  if (tcontrol->ydir == -1 && iplayerdelaycontrols == 0 && inside) {
    playsoundeffect(kSoundLevelDone);
    bgameplay_gamedone = 1;
  }
}

// ---------------------------------------------------- effect animations ---
void spawnautoanim(int32_t kind, float x, float y, float targetdx, float targetdy, float accelx, float accely,
                   float dx, float dy) {
  int32_t image = 0, life = 0, frame = 0;
  switch (kind) {
    case kAnimHitPuff:
      image = tgame->hitpuffimage;
      life = 200;
      break;
    case kAnimFloorPuffLeft:
    case kAnimFloorPuffRight:
      image = tgame->floorpuffimage;
      life = 300;
      break;
    case kAnimCoinPuff:
      image = tgame->coinpuffimage;
      life = 300;
      break;
    case kAnimExplosion:
      image = tgame->explosionimage;
      life = 300;
      break;
    case kAnimSmallExplosion:
      image = tgame->explosion2image;
      life = 300;
      break;
    case kAnimRubble:
      image = tgame->rubbleimage;
      life = 500;
      break;
    case kAnimLongRubble:
      image = tgame->rubbleimage;
      life = 2000;
      break;
    case kAnimDeadBits:
      image = vx_Rand(1, 32) < 16 ? pdeadbolt : pdeadnut;
      life = 2000;
      frame = vx_Rand(1, 4);
      // Dead bits use frames 1-3; a drawn 4 is folded into 3.
      if (frame > 3) frame = 3;
      break;
    default:
      // An unknown kind leaves before anything is created, so such a call has no effect.
      return;
  }
  // The new object is not stored anywhere here; runautoanims finds it by walking all objects of
  // this type.
  autoaniminfo_rec* a = vxFields<autoaniminfo_rec>(vxObjNew(vxType(type_autoaniminfo)));
  a->animkind = kind;
  a->animimage = image;
  a->animframe = frame;
  a->endtime = vx_MilliSecs() + life;
  a->ax = x;
  a->ay = y;
  a->targetdx = targetdx;
  a->targetdy = targetdy;
  a->dx = dx;
  a->dy = dy;
  a->accelx = accelx;
  a->accely = accely;
}

namespace {

// One step of `speed` towards `target`.
void steer(float& speed, float target, float accel) {
  // Speed changes by one fixed amount per call, and stays put once it equals the target. From 0
  // towards 3 at 0.5 it takes six calls. An amount that doesn't divide the distance evenly
  // overshoots and swings around the target.
  if (target > speed)
    speed += accel;
  else if (target < speed)
    speed -= accel;
}

int32_t animframe(const autoaniminfo_rec& a, int32_t now) {
  const int32_t left = a.endtime - now;
  switch (a.animkind) {
    case kAnimHitPuff:
      // Time left counts down, so subtracting makes the frames count up: 199 ms left gives 7 - 7 =
      // 0, and 60 ms left gives 7 - 2 = 5.
      return 7 - wrap(left / 25, 8);
    case kAnimFloorPuffLeft:
      return 7 - wrap(left / 37, 8);
    case kAnimFloorPuffRight:
      // The right-hand puff uses the second set of eight frames, 8-15, in the same sheet.
      return 8 + 7 - wrap(left / 37, 8);
    case kAnimCoinPuff:
      // Not subtracted, so this one plays from high to low: 299 ms left shows frame 5, 40 ms left
      // shows 0.
      return wrap(left / 50, 6);
    case kAnimExplosion:
    case kAnimSmallExplosion:
      return 4 - wrap(left / 60, 5);
    case kAnimDeadBits:
      // Keeps the frame picked at random when the piece was spawned.
      return a.animframe;
    default:
      return 0;
  }
}

}  // namespace

void runautoanims() {
  const int32_t now = vx_MilliSecs();
  const float cx = static_cast<float>(camx()), cy = static_cast<float>(camy());
  for (int32_t more = vxObjEachFirst(&tautoanim, vxType(type_autoaniminfo)); more;
       more = vxObjEachNext(&tautoanim)) {
    autoaniminfo_rec& a = *vxFields<autoaniminfo_rec>(tautoanim);
    if (a.endtime != 0 && now > a.endtime) {
      // The reference a must not be used after this. The loop goes on from the cursor, so it
      // depends on vxObjEachNext being able to step past an object just deleted.
      vxObjDelete(tautoanim);
      continue;
    }
    a.animframe = animframe(a, now);
    // Speed is updated before position, so an effect spawned at rest already moves in its first
    // frame. Both advance once per call, not by elapsed time.
    steer(a.dx, a.targetdx, a.accelx);
    steer(a.dy, a.targetdy, a.accely);
    a.ax += a.dx;
    a.ay += a.dy;
    const float sx = a.ax - cx, sy = a.ay - cy;
    // Judged on the screen after the move. An effect dropped here is gone for good, even if the
    // camera turns back to its place.
    if (sx < kAnimMarginLeft || sx > kAnimLimitRight || sy < kAnimMarginTop || sy > kAnimLimitBottom) {
      vxObjDelete(tautoanim);
      continue;
    }
    vx_DrawImage(a.animimage, vx_ftoi(sx), vx_ftoi(sy), a.animframe);
    addredrawlistimage(a.animimage, vx_ftoi(a.ax), vx_ftoi(a.ay));
  }
}
