// The enemy animation routines: each chooses the frame of the record in
// tenemy from the clock (plus its random phase where the kind has one) and
// its facing.  The second half of a two-way sheet faces left.  The
// dragon, stone, snake head, bullet and stomper choose their frames in
// their behaviours; their routines leave the frame alone.
#include "enemy_internal.h"

using namespace enemies;

namespace {

// The frame cycle step of period `ms`, the phase added when asked.
int32_t cycle(int32_t ms, int32_t period, int32_t count) { return (ms / period) % count; }

// Offset of the left-facing half of a sheet.
int32_t facingleft(tenemyinfo_rec* e, int32_t half) { return e->xspeed < 0.0f ? half : 0; }

// A random frame 0-2 of a ball, the second half while flying left.
void ballframe() {
  tenemyinfo_rec* e = cur();
  int32_t f = vx_ftoi(vx_Rnd(3.0f, 0.0f));
  if (f > 2) f = 2;
  if (f < 0) f = 0;
  e->frame = f + (e->xspeed < 0.0f ? 3 : 0);
}

constexpr int32_t kEgoreSteps[6] = {0, 1, 2, 3, 2, 1};

}  // namespace

void enemyanim_egore_draw() {
  tenemyinfo_rec* e = cur();
  if (e->state > 0) {
    e->frame = e->xspeed < 0.0f ? 6 : 1;
    return;
  }
  e->frame = kEgoreSteps[cycle(vx_MilliSecs(), 115, 6)] + (e->xspeed > 0.0f ? 0 : 4);
}

void enemyanim_yappinskull_draw() {
  tenemyinfo_rec* e = cur();
  e->frame = cycle(vx_MilliSecs() + e->phase, 150, 2) + facingleft(e, 2);
}

void enemyanim_whirlwind_draw() {
  tenemyinfo_rec* e = cur();
  e->frame = cycle(vx_MilliSecs() + e->phase, 150, 2);
}

void enemyanim_reaper_draw() {
  tenemyinfo_rec* e = cur();
  e->frame = cycle(vx_MilliSecs() + e->phase, 150, 3) + facingleft(e, 3);
}

void enemyanim_cook_draw() {
  tenemyinfo_rec* e = cur();
  e->frame = cycle(vx_MilliSecs(), 115, 4) + facingleft(e, 4);
}

void enemyanim_wingedhead_draw() {
  tenemyinfo_rec* e = cur();
  e->frame = cycle(vx_MilliSecs(), 165, 4) + facingleft(e, 3);
}

void enemyanim_cannonball_draw() { ballframe(); }

// Frame 6 while hidden (between vanishing and showing up again).
void enemyanim_smallghost_draw() {
  tenemyinfo_rec* e = cur();
  if (e->state != 0) {
    e->frame = 6;
    return;
  }
  e->frame = cycle(vx_MilliSecs(), 165, 4) + facingleft(e, 3);
}

void enemyanim_skullball_draw() { ballframe(); }

void enemyanim_lavaball_draw() { ballframe(); }

void enemyanim_bones_draw() {
  tenemyinfo_rec* e = cur();
  e->frame = cycle(vx_MilliSecs(), 105, 4) + facingleft(e, 3);
}

void enemyanim_bonesammo_draw() {
  tenemyinfo_rec* e = cur();
  e->frame = e->frame >= 3 || e->frame < 0 ? 0 : e->frame + 1;
}

void enemyanim_bat_draw() {
  tenemyinfo_rec* e = cur();
  e->frame = cycle(vx_MilliSecs() + e->phase, 75, 4) + facingleft(e, 4);
}

void enemyanim_dragonright_draw() {}

void enemyanim_mummy_draw() {
  tenemyinfo_rec* e = cur();
  e->frame = cycle(vx_MilliSecs(), 105, 6) + facingleft(e, 6);
}

void enemyanim_spider_draw() { cur()->frame = cycle(vx_MilliSecs(), 175, 2); }

void enemyanim_upspike_draw() { cur()->frame = 0; }

void enemyanim_stonedrop_draw() {}

void enemyanim_snakehead_draw() {}

void enemyanim_snakesammo_draw() {
  tenemyinfo_rec* e = cur();
  e->frame = e->frame <= 0 || e->frame > 3 ? 3 : e->frame - 1;
}

// While aiming and just after a shot the behaviour's frame stays.
void enemyanim_copper_draw() {
  tenemyinfo_rec* e = cur();
  if (e->state == 2 || e->state == 3) return;
  const int32_t k = cycle(vx_MilliSecs(), 115, 4);
  e->frame = e->xspeed > 0.0f ? 11 + k : 18 - k;
}

void enemyanim_bullet_draw() {}

void enemyanim_stomper_draw() {}
