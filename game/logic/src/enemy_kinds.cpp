// The enemy behaviours, one routine per kind, built from four schemes:
//
// - path: follow the waypoints (cells, * 16 for pixels) at about D pixels a
//   frame, arriving within R of the target (walkers test x only, fliers
//   both axes), ping-pong along the list; direct movers add the step,
//   steered ones turn each speed 0.175 towards it;
// - snap: walkers that follow the floor probe for ground 15 pixels below;
// - projectile: speeds plus gravity, dead on solid ground;
// - trap: hidden until the hero's coarse cell is a trigger waypoint's.
//
// Random numbers are drawn in a fixed order per kind: the order is part of
// how a level plays for a given seed.
#include "enemy_internal.h"

using namespace enemies;

namespace {

// Effect animation kinds.
constexpr int32_t kFxHit = 0, kFxCoin = 4, kFxSmallExplosion = 6, kFxRubble = 7;

// Generation types of the projectiles (indexes of the level set's table).
constexpr int32_t kTypeCannonball = 8, kTypeSkullball = 12, kTypeLavaball = 15, kTypeBone = 2,
                  kTypeBullet = 1, kTypeBolt = 5, kTypeBomb = 8, kTypeSnakeAmmo = 10, kTypePlasma = 15;

// -------------------------------------------------------- path scheme ---
enum class Move { Direct, Steered, SteeredX, DirectKeep };
enum class Next { PingPong, Circuit, Stay };

struct Vec {
  float x, y;
};

// About d pixels a frame along the longer axis towards (tx, ty).  A target
// within d / 2 gives no steps: the step is then (0, 0), and the arrival
// test holds because every arrival radius exceeds d / 2.
Vec stepto(float fromx, float fromy, float tx, float ty, float d) {
  const int32_t dx = vx_ftoi(tx - fromx), dy = vx_ftoi(ty - fromy);
  const int32_t longer = iabs(dx) > iabs(dy) ? iabs(dx) : iabs(dy);
  const int32_t n = vx_ftoi(tof(longer) / d);
  if (n == 0) return {0.0f, 0.0f};
  return {tof(dx) / tof(n), tof(dy) / tof(n)};
}

void steer(float& speed, float target) {
  if (speed < target - 0.2f)
    speed += 0.175f;
  else if (speed > target + 0.2f)
    speed -= 0.175f;
}

void advance(tenemyinfo_rec* e, Next next, bool randomturns) {
  if (next == Next::Stay) return;
  if (next == Next::Circuit) {
    e->waypoint = e->waypoint >= e->waypointcount ? 1 : e->waypoint + 1;
    return;
  }
  if (randomturns && vx_Rand(1, 60) > 55) e->forward = e->forward == 1 ? 0 : 1;
  if (e->forward == 1) {
    if (e->waypoint >= e->waypointcount) {
      e->forward = 0;
      e->waypoint -= 1;
    } else {
      e->waypoint += 1;
    }
  } else {
    if (e->waypoint <= 0) {
      e->forward = 1;
      e->waypoint += 1;
    } else {
      e->waypoint -= 1;
    }
  }
  if (e->waypoint < 0) e->waypoint = 0;
  if (e->waypoint > e->waypointcount) e->waypoint = e->waypointcount;
}

void moveby(tenemyinfo_rec* e, Vec v, Move move) {
  switch (move) {
    case Move::Direct:
      e->xspeed = v.x;
      e->x += v.x;
      e->y += v.y;
      break;
    case Move::DirectKeep:
      e->xspeed = v.x;
      e->yspeed = v.y;
      e->x += v.x;
      e->y += v.y;
      break;
    case Move::Steered:
      steer(e->xspeed, v.x);
      steer(e->yspeed, v.y);
      e->x += e->xspeed;
      e->y += e->yspeed;
      break;
    case Move::SteeredX:
      steer(e->xspeed, v.x);
      e->x += e->xspeed;
      e->y += v.y;
      break;
  }
}

struct PathKind {
  float d;     // divisor: about d pixels a frame
  float r;     // arrival radius
  bool flier;  // arrival on both axes
  Move move;
  bool randomturns;
  Next next;
};

// One frame along the path; true on arrival.  No waypoints: no movement.
bool followpath(tenemyinfo_rec* e, const PathKind& k) {
  if (e->waypointcount <= 0) return false;
  const float tx = tof(wpx(e, e->waypoint) * 16), ty = tof(wpy(e, e->waypoint) * 16);
  const Vec v = stepto(e->x, e->y, tx, ty, k.d);
  const bool arrived = fabsv(e->x - tx) < k.r && (!k.flier || fabsv(e->y - ty) < k.r);
  if (arrived) advance(e, k.next, k.randomturns);
  moveby(e, v, k.move);
  return arrived;
}

constexpr PathKind kEgore{3.0f, 16.0f, false, Move::Direct, false, Next::PingPong};
constexpr PathKind kSkullPingPong{3.5f, 24.0f, true, Move::Steered, false, Next::PingPong};
constexpr PathKind kSkullRandom{3.1f, 24.0f, true, Move::Steered, true, Next::PingPong};
constexpr PathKind kWhirlwind{3.5f, 16.0f, false, Move::SteeredX, false, Next::PingPong};
constexpr PathKind kCook{2.0f, 16.0f, false, Move::Direct, false, Next::PingPong};
constexpr PathKind kWingedHead{2.3f, 24.0f, true, Move::Steered, true, Next::PingPong};
constexpr PathKind kSmallGhost{2.3f, 24.0f, true, Move::Steered, false, Next::PingPong};
constexpr PathKind kArm{5.2f, 8.0f, false, Move::Direct, false, Next::PingPong};
constexpr PathKind kBones{2.8f, 16.0f, false, Move::Direct, false, Next::PingPong};
constexpr PathKind kBat{3.2f, 24.0f, true, Move::Steered, false, Next::PingPong};
constexpr PathKind kMummy{1.75f, 16.0f, false, Move::Direct, false, Next::PingPong};
constexpr PathKind kSpider{1.15f, 16.0f, true, Move::DirectKeep, false, Next::PingPong};
constexpr PathKind kDog{4.35f, 8.0f, false, Move::Direct, false, Next::Stay};
constexpr PathKind kCopper{1.75f, 5.0f, false, Move::Direct, false, Next::PingPong};

// -------------------------------------------------------- snap scheme ---
bool walkable(int32_t g) { return g == 1 || g == 2 || g == -1; }

// Probes from y - 7 down to y + 6 for ground 15 pixels below; none: falls 5.
void snap(tenemyinfo_rec* e) {
  const int32_t x = vx_ftoi(e->x);
  for (int32_t k = 0; k <= 13; ++k) {
    const float p = e->y - 7.0f + tof(k);
    if (walkable(getgroundtype(x, vx_ftoi(p + 15.0f)))) {
      e->y = p;
      return;
    }
  }
  e->y += 5.0f;
}

// --------------------------------------------------- projectile scheme ---
int32_t groundat(tenemyinfo_rec* e) { return getgroundtype(vx_ftoi(e->x), vx_ftoi(e->y)); }

// Gravity, then the move; dead on solid ground (1) or outside the map (-1).
void projectile(tenemyinfo_rec* e, float gravity) {
  e->knockback = 1;
  e->yspeed += gravity;
  e->x += e->xspeed;
  e->y += e->yspeed;
  const int32_t g = groundat(e);
  if (g == 1 || g == -1) e->dead = 1;
}

// The hero relative to the enemy.
float herodx(tenemyinfo_rec* e) { return tplayer->x - e->x; }
float herody(tenemyinfo_rec* e) { return tplayer->y - e->y; }

// Vertical speed of a lob at the hero: high, low or level.
float lobspeed(tenemyinfo_rec* e, float high, float low, float level) {
  if (tplayer->y < e->y - 40.0f) return high;
  if (tplayer->y > e->y + 40.0f) return low;
  return level;
}

// ---------------------------------------------------------- cannons ---
void cannon(float side) {
  tenemyinfo_rec* e = cur();
  if (e->forward == 1 && e->state < 20) e->frame = e->state / 5;
  if (e->forward == 1 && e->state == 20) {
    e->forward = 0;
    e->frame = 0;
    effect(kFxHit, e->x + 32.0f * side, e->y);
    spawnnewenemy(kTypeCannonball, e->x + 32.0f * side, e->y, 4.0f * side, 0.0f, 100, 0, 0);
  }
  e->state += 1;
  if (e->state >= 350) {
    e->state = 0;
    e->forward = 1;
  }
}

// ----------------------------------------------------------- plants ---
void plant(float side) {
  tenemyinfo_rec* e = cur();
  e->state += 1;
  if (e->state < 40) {
    e->frame = e->state >> 3;
    if (e->state == 16) {
      const float vy = lobspeed(e, -4.0f, -0.25f, -2.2f);
      effect(kFxHit, e->x + 32.0f * side, e->y);
      spawnnewenemy(kTypeSkullball, e->x + 32.0f * side, e->y, 4.5f * side, vy, 0, 0, 0);
    }
  }
  if (e->state >= 140 && fabsv(herodx(e)) < 325.0f) e->state = 0;
}

// ---------------------------------------------------------- jumpers ---
// The two columns of a jumper, waypoint 0 made the left one.
void jumpercolumns(tenemyinfo_rec* e, float* left, float* right) {
  if (e->waypointcount >= 1 && wpx(e, 1) < wpx(e, 0)) {
    const int32_t x0 = wpx(e, 0), y0 = wpy(e, 0);
    vecAt(e->waypointx, kWaypointSlots, 0).i = wpx(e, 1);
    vecAt(e->waypointy, kWaypointSlots, 0).i = wpy(e, 1);
    vecAt(e->waypointx, kWaypointSlots, 1).i = x0;
    vecAt(e->waypointy, kWaypointSlots, 1).i = y0;
  }
  *left = tof(wpx(e, 0) * 16);
  *right = tof(wpx(e, e->waypointcount >= 1 ? 1 : 0) * 16);
}

// Flight of a jumper: the move, gravity up to 12, and on the way down the
// first ground `lands` accepts from y - 15 down to y + 6.  True on landing.
bool jumperflight(tenemyinfo_rec* e, bool (*lands)(int32_t)) {
  e->x += e->xspeed;
  e->yspeed += 0.25f;
  if (e->yspeed > 12.0f) e->yspeed = 12.0f;
  e->y += e->yspeed;
  if (e->yspeed <= 0.0f) return false;
  const int32_t x = vx_ftoi(e->x);
  for (int32_t k = 0; k <= 21; ++k) {
    const float p = e->y - 15.0f + tof(k);
    if (lands(getgroundtype(x, vx_ftoi(p + 15.0f)))) {
      e->y = p;
      e->yspeed = 0.0f;
      return true;
    }
  }
  return false;
}

bool solidonly(int32_t g) { return g == 1; }
bool alienground(int32_t g) { return g == 1 || g == 2 || g == 3; }

bool herobetween(float left, float right) { return tplayer->x >= left && tplayer->x <= right; }

}  // namespace

// ============================================================ behaviours ===
void enemyai_egorewalknpause_routine() {
  tenemyinfo_rec* e = cur();
  if (e->state > 0) {
    e->state -= 1;
    return;
  }
  if (followpath(e, kEgore)) e->state = 150;
}

void enemyai_skullfloatpingpong_routine() { followpath(cur(), kSkullPingPong); }

void enemyai_skullfloatrandom_routine() { followpath(cur(), kSkullRandom); }

void enemyai_whirlwind_routine() { followpath(cur(), kWhirlwind); }

void enemyai_cook_routine() {
  tenemyinfo_rec* e = cur();
  if (followpath(e, kCook)) e->state = 150;
}

void enemyai_wingedhead_routine() {
  tenemyinfo_rec* e = cur();
  if (e->state > 0) {
    e->state -= 1;
    if (e->state == 0) e->yspeed = -2.5f;
    return;
  }
  if (followpath(e, kWingedHead)) e->state = vx_ftoi(vx_Rnd(150.0f, 0.0f) + 50.0f);
}

void enemyai_cannonleft_routine() { cannon(1.0f); }

void enemyai_cannonright_routine() { cannon(-1.0f); }

void enemyai_cannonball_routine() {
  tenemyinfo_rec* e = cur();
  e->knockback = 1;
  e->x += e->xspeed;
  e->y += e->yspeed;
}

// State 0 follows the path; 1 hides for a while after arriving; 2 counts 72
// frames with puffs near the next waypoint, then shows up there.
void enemyai_smallghost_routine() {
  tenemyinfo_rec* e = cur();
  switch (e->state) {
    case 0:
      if (followpath(e, kSmallGhost)) {
        e->state = 1;
        e->timer = vx_ftoi(vx_Rnd(100.0f, 0.0f) + 50.0f);
        effect(kFxSmallExplosion, e->x, e->y);
      }
      break;
    case 1:
      e->timer -= 1;
      if (e->timer < 0) {
        e->state = 2;
        e->timer = 72;
      }
      break;
    default: {
      const float nx = tof(wpx(e, e->waypoint) * 16), ny = tof(wpy(e, e->waypoint) * 16);
      if (vx_Rand(1, 340) > 310) {
        const int32_t ox = vx_Rand(-22, 16);
        const int32_t oy = vx_Rand(-18, 18);
        effect(kFxSmallExplosion, nx + tof(ox), ny + tof(oy));
      }
      e->timer -= 1;
      if (e->timer < 0) {
        e->x = nx;
        e->y = ny;
        e->xspeed = 0.0f;
        e->yspeed = 0.0f;
        effect(kFxSmallExplosion, e->x, e->y);
        e->state = 0;
      }
      break;
    }
  }
}

void enemyai_plantleft_routine() { plant(1.0f); }

void enemyai_skullball_routine() { projectile(cur(), 0.05f); }

void enemyai_plantright_routine() { plant(-1.0f); }

void enemyai_lavaspitter_routine() {
  tenemyinfo_rec* e = cur();
  e->frame = 0;
  e->timer -= 1;
  if (e->timer < 0) {
    const float vx = 1.5f - vx_Rnd(3.0f, 0.0f);
    spawnnewenemy(kTypeLavaball, e->x, e->y, vx, -5.0f, 0, 0, 0);
    e->timer = vx_ftoi(vx_Rnd(200.0f, 0.0f) + 10.0f);
  }
}

// Falls back into deadly ground without effects or score; solid ground
// ends it as any projectile.  It does not push the hero.
void enemyai_lavaball_routine() {
  tenemyinfo_rec* e = cur();
  e->yspeed += 0.075f;
  e->x += e->xspeed;
  e->y += e->yspeed;
  if (getsecondarygroundtype(vx_ftoi(e->x), vx_ftoi(e->y)) == vxdata::kGroundDeadly) {
    e->dead = 1;
    e->silent = 1;
    e->points = 0;
    return;
  }
  const int32_t g = groundat(e);
  if (g == 1 || g == -1) e->dead = 1;
}

void enemyai_arm_routine() {
  tenemyinfo_rec* e = cur();
  if (e->state > 0) {
    e->state -= 1;
    e->frame = 0;
    return;
  }
  if (followpath(e, kArm)) e->state = 50;
  const int32_t k = (vx_MilliSecs() / 75) % 4;
  e->frame = e->xspeed > 0.0f ? 1 + k : 4 - k;
}

void enemyai_bones_routine() {
  tenemyinfo_rec* e = cur();
  followpath(e, kBones);
  if (e->state < 0 && vx_Rnd(100.0f, 0.0f) > 95.0f) {
    e->state = vx_Rand(1, 180) + 10;
    const bool left = e->xspeed < 0.0f;
    const bool ahead = left ? tplayer->x < e->x : tplayer->x > e->x;
    float vx, vy;
    if (ahead) {
      vx = left ? -4.6f : 4.6f;
      vy = vx_Rnd(-2.5f, 0.0f);
    } else {
      vx = left ? -0.45f : 0.45f;
      vy = -3.5f;
    }
    spawnnewenemy(kTypeBone, e->x, e->y - 40.0f, vx, vy, 0, 0, 0);
  } else {
    e->state -= 1;
  }
}

// Bounces once off the ground (upwards at 0.9 of its speed, half as fast
// sideways); the second hit ends it.
void enemyai_bonesammo_routine() {
  tenemyinfo_rec* e = cur();
  e->knockback = 1;
  e->yspeed += 0.075f;
  e->x += e->xspeed;
  e->y += e->yspeed;
  const int32_t g = groundat(e);
  if (g != 1 && g != -1) return;
  if (e->aux == 0) {
    e->aux = 1;
    e->yspeed = -e->yspeed * 0.9f;
    e->xspeed *= 0.5f;
  } else {
    e->dead = 1;
  }
}

void enemyai_bat_routine() { followpath(cur(), kBat); }

// A partial trap at waypoint 0's column: hidden (0, 1), rising to the top
// waypoint's height (2), watching (3), breathing three skull balls (4),
// sinking and resting (5, 6).
void enemyai_dragonright_routine() {
  tenemyinfo_rec* e = cur();
  e->partial = 1;
  e->rectx = 0;
  e->rectwidth = 128;
  e->rectheight = 256;
  e->x = tof(wpx(e, 0) * 16);
  const int32_t top = e->waypointcount >= 1 ? wpy(e, 1) : wpy(e, 0);
  const int32_t risen = -(256 - (wpy(e, 0) - top) * 16);
  switch (e->state) {
    case 0:
      e->recty = -256;
      e->y = tof(wpy(e, 0) * 16);
      e->frame = 0;
      e->timer = vx_ftoi(vx_Rnd(550.0f, 0.0f) + 120.0f);
      e->state = 1;
      break;
    case 1:
      e->timer -= 1;
      if (e->timer < 0 || (e->waypointcount == 2 && herotrigger(e, 2) == 2)) e->state = 2;
      break;
    case 2:
      e->recty += 2;
      if (e->recty >= risen) {
        e->recty = risen;
        e->timer = 100;
        e->state = 3;
      }
      break;
    case 3:
      e->timer -= 1;
      if (e->timer < 0) {
        e->timer = 10;
        e->state = 4;
      }
      break;
    case 4:
      e->frame = 1;
      e->timer -= 1;
      if (e->timer < 0) {
        const float mx = e->x + 64.0f, my = tof(top * 16 + 64);
        spawnnewenemy(kTypeSkullball, mx, my, 4.5f, -3.2f, 0, 0, 0);
        spawnnewenemy(kTypeSkullball, mx, my, 4.5f, -1.7f, 0, 0, 0);
        spawnnewenemy(kTypeSkullball, mx, my, 4.5f, 0.0f, 0, 0, 0);
        effect(kFxHit, mx, my);
        e->frame = 0;
        e->state = 5;
      }
      break;
    case 5:
      e->recty -= 2;
      if (e->recty <= -256) {
        e->recty = -256;
        e->timer = 300;
        e->state = 6;
      }
      break;
    default:
      e->timer -= 1;
      if (e->timer < 0) e->state = 0;
      break;
  }
}

void enemyai_mummy_routine() {
  tenemyinfo_rec* e = cur();
  followpath(e, kMummy);
  snap(e);
}

void enemyai_spider_routine() { followpath(cur(), kSpider); }

// A partial trap at waypoint 0: hidden (0) until the hero steps on a
// trigger, a warning (1), the spike shooting up by h (2), sinking (3) and
// resting (4).
void enemyai_upspike_routine() {
  tenemyinfo_rec* e = cur();
  e->partial = 1;
  e->rectwidth = 128;
  e->rectx = 0;
  e->frame = 0;
  e->x = tof(wpx(e, 0) * 16 + 16);
  e->y = tof(wpy(e, 0) * 16);
  int32_t h = e->waypointcount >= 1 ? (wpy(e, 0) - wpy(e, 1)) * 16 : 128;
  if (h > 128) h = 128;
  switch (e->state) {
    case 0:
      e->rectheight = 128;
      e->recty = -128;
      if (e->waypointcount == 0) {
        e->timer = 200;
        e->state = 1;
      } else if (herotrigger(e, 2) >= 0) {
        effect(kFxCoin, tplayer->x, tplayer->y);
        e->timer = 30;
        e->state = 1;
      }
      break;
    case 1:
      e->timer -= 1;
      if (e->timer < 0) {
        effect(kFxSmallExplosion, e->x, e->y);
        effect(kFxRubble, e->x - 8.0f, e->y);
        effect(kFxRubble, e->x + 8.0f, e->y);
        e->state = 2;
      }
      break;
    case 2:
      e->recty += 4;
      if (e->recty >= -(128 - h)) {
        e->recty = -(128 - h);
        e->state = 3;
      }
      break;
    case 3:
      e->recty -= 1;
      if (e->recty <= -128) {
        e->recty = -128;
        e->timer = 75;
        e->state = 4;
      }
      break;
    default:
      e->timer -= 1;
      if (e->timer < 0) e->state = 0;
      break;
  }
}

// A rock under a ceiling: placed (0), waiting and shaking when the hero
// walks over a trigger (1), falling once he is under it (3).
void enemyai_stonedrop_routine() {
  tenemyinfo_rec* e = cur();
  e->frame = 0;
  switch (e->state) {
    case 0:
      e->x = tof(wpx(e, 0) * 16 + 8);
      e->y = tof(wpy(e, 0) * 16);
      e->yspeed = 0.0f;
      e->state = 1;
      break;
    case 1: {
      if (herocoarsex() == wpcoarsex(e, 0) && tplayer->y > e->y) {
        e->state = 3;
        break;
      }
      const int32_t t = herotrigger(e, 1);
      if (t >= 1 && t != e->rectheight) {
        effect(kFxRubble, e->x - 1.0f, e->y - 14.0f);
        e->rectheight = t;
      }
      break;
    }
    case 3: {
      e->y += e->yspeed;
      e->yspeed += 0.15f;
      const int32_t g = groundat(e);
      if (g == 1 || g == -1) {
        effect(kFxHit, e->x, e->y);
        e->dead = 1;
      }
      break;
    }
    default:
      e->state = 1;
      break;
  }
}

// Rests at waypoint 0 (0), waits with the ground shaking at the chosen
// emerge point (1), rises there over 49 frames facing the hero and spits
// (2), sinks (3).
void enemyai_snakehead_routine() {
  tenemyinfo_rec* e = cur();
  switch (e->state) {
    case 0: {
      e->x = tof(wpx(e, 0) * 16);
      e->y = tof(wpy(e, 0) * 16 + 16);
      e->frame = 0;
      e->waypoint = 0;
      e->timer = vx_ftoi(vx_Rnd(600.0f, 0.0f) + 100.0f);
      int32_t pick = vx_Rand(1, e->waypointcount) - 1;
      if (pick < 0) pick = 0;
      if (pick > e->waypointcount) pick = e->waypointcount;
      e->rectheight = pick;
      e->state = 1;
      break;
    }
    case 1: {
      const int32_t pick = e->rectheight;
      if (vx_Rand(1, 100) > 96) effect(kFxRubble, tof(wpx(e, pick) * 16), tof(wpy(e, pick) * 16 + 16));
      e->timer -= 1;
      if (e->timer < 0) {
        e->x = tof(wpx(e, pick) * 16);
        e->y = tof(wpy(e, pick) * 16 + 16);
        e->rectheight = tplayer->x < e->x ? 1 : 0;
        effect(kFxRubble, e->x, e->y);
        e->waypoint = 0;
        e->state = 2;
      }
      break;
    }
    case 2:
      e->waypoint += 1;
      e->frame = e->waypoint / 7 + 8 * e->rectheight;
      if (e->waypoint >= 48) {
        float vx = herodx(e) > 356.0f ? 3.6f : 4.6f;
        if (e->rectheight == 1) vx = -vx;
        const float vy = lobspeed(e, -2.3f, -0.05f, -1.2f);
        const bool allkeys = tplayer->key1 != 0 && tplayer->key2 != 0 && tplayer->key3 != 0 && tplayer->key4 != 0;
        spawnnewenemy(allkeys ? kTypeBone : kTypeSnakeAmmo, e->x, e->y - 32.0f, vx, vy, 0, 0, 0);
        e->state = 3;
      }
      break;
    default:
      e->waypoint -= 1;
      if (e->waypoint < 0) e->waypoint = 0;
      e->frame = e->waypoint / 7 + 8 * e->rectheight;
      if (e->waypoint <= 0) e->state = 0;
      break;
  }
}

void enemyai_snakesammo_routine() { projectile(cur(), 0.075f); }

// ------------------------------------------------------------ copper ---
namespace {

// Aiming frame for the angle a (degrees, clockwise on screen, 0 to the
// right); -1 in the gaps between the ranges.
int32_t copperaim(float a, bool heroleft) {
  if (heroleft) {
    if (a >= 108.0f && a < 145.0f) return 5;
    if (a >= 145.0f && a < 160.0f) return 6;
    if (a >= 160.0f && a < 200.0f) return 7;
    if (a >= 200.0f && a < 215.0f) return 8;
    if (a >= 215.0f && a < 252.0f) return 9;
    return -1;
  }
  if (a >= 340.0f || a < 20.0f) return 2;
  if (a >= 325.0f && a < 340.0f) return 1;
  if (a >= 288.0f && a < 325.0f) return 0;
  if (a >= 20.0f && a < 35.0f) return 3;
  if (a >= 35.0f && a < 72.0f) return 4;
  return -1;
}

// Muzzle of each aiming frame, relative to the copper.
constexpr int32_t kMuzzle[10][2] = {{27, -44}, {34, -32}, {40, -16}, {36, 2},  {30, 14},
                                    {-30, 14}, {-36, 2},  {-40, -16}, {-34, -32}, {-27, -44}};

}  // namespace

void enemyai_copper_routine() {
  tenemyinfo_rec* e = cur();
  const float dx = herodx(e), dy = herody(e);
  const int32_t stand = dx < 0.0f ? 19 : 10;
  switch (e->state) {
    case 0:
      e->state = 1;
      e->timer = vx_Rand(1, 200) + 10;
      break;
    case 1:
      followpath(e, kCopper);
      snap(e);
      e->timer -= 1;
      if (fabsv(dx) < 345.0f && fabsv(dy) < 550.0f && e->timer < 0) {
        e->state = 2;
        e->timer = vx_Rand(1, 200) + 5;
      }
      e->frame = stand;
      break;
    case 2: {
      if (fabsv(dx) > 405.0f || fabsv(dy) > 601.0f) {
        e->state = 1;
        break;
      }
      // Straight above or below (no x difference) the angle is 90 or 270;
      // on the copper itself no new aim.
      if (dx != 0.0f || dy != 0.0f) {
        float a = dx != 0.0f ? vx_ATan(dy / dx) : (dy > 0.0f ? 90.0f : -90.0f);
        if (dx < 0.0f) a += 180.0f;
        if (dx >= 0.0f && dy < 0.0f) a += 360.0f;
        const int32_t f = copperaim(a, dx < 0.0f);
        if (f >= 0) e->frame = f;
      }
      e->timer -= 1;
      if (e->timer < 0) {
        e->state = 3;
        e->timer = 36;
        // A frame without a muzzle (the aim never found a range) fires from
        // the copper itself.
        const int32_t f = e->frame;
        const bool aimed = f >= 0 && f < 10;
        const float mx = e->x + tof(aimed ? kMuzzle[f][0] : 0);
        const float my = e->y + tof(aimed ? kMuzzle[f][1] : 0);
        effect(kFxHit, mx, my);
        spawnnewenemy(kTypeBullet, mx, my, tof(f), 0.0f, 100, 0, 0);
      }
      break;
    }
    default:
      e->timer -= 1;
      if (e->timer < 0) {
        e->frame = stand;
        e->state = 0;
      }
      break;
  }
}

// The copper's aiming frame in xspeed picks one of ten flights.
void enemyai_bullet_routine() {
  struct Flight {
    float dx, dy;
    int32_t frame;
  };
  static constexpr Flight kFlight[10] = {{2.3f, -2.5f, 4}, {4.0f, -1.5f, 3}, {5.3f, 0.0f, 2},  {4.0f, 1.5f, 1},
                                         {2.3f, 2.5f, 0},  {-2.3f, 2.5f, 9}, {-4.0f, 1.5f, 8}, {-5.3f, 0.0f, 7},
                                         {-4.0f, -1.5f, 6}, {-2.3f, -2.5f, 5}};
  tenemyinfo_rec* e = cur();
  e->knockback = 1;
  const int32_t k = vx_ftoi(e->xspeed);
  if (k < 0 || k > 9 || tof(k) != e->xspeed) {
    e->dead = 1;
    return;
  }
  e->x += kFlight[k].dx;
  e->y += kFlight[k].dy;
  e->frame = kFlight[k].frame;
  const int32_t g = groundat(e);
  if (g == 1 || g == -1) e->dead = 1;
}

// A crusher hanging at waypoint 0: waiting (0), dropping up to L with four
// bounces (1), resting (2), rising (3) and resting again (4).  The drop is
// kept in recty; the frame shows it in steps of 16 and y the rest.
void enemyai_stomper_routine() {
  tenemyinfo_rec* e = cur();
  const float basey = tof(wpy(e, 0) * 16 - 16);
  e->x = tof(wpx(e, 0) * 16);
  int32_t length = 144;
  if (e->waypointcount >= 1) {
    length = iabs(wpy(e, 0) - wpy(e, 1)) * 16 + 16;
    if (length > 144) length = 144;
  }
  switch (e->state) {
    case 0:
      e->recty = 0;
      e->xspeed = 3.0f;
      e->yspeed = 0.0f;
      if (e->waypointcount == 0) {
        e->state = 1;
      } else if (herotrigger(e, 2) >= 0) {
        effect(kFxCoin, tplayer->x, tplayer->y);
        e->state = 1;
      }
      break;
    case 1:
      e->recty = vx_ftoi(tof(e->recty) + e->yspeed);
      e->yspeed += 0.35f;
      if (e->recty >= length) {
        e->recty = length;
        e->yspeed = -e->yspeed * 0.49f;
        if (e->xspeed == 3.0f) {
          effect(kFxRubble, e->x - 16.0f, basey + tof(length) + 16.0f);
          effect(kFxRubble, e->x + 16.0f, basey + tof(length) + 16.0f);
        }
        e->xspeed -= 1.0f;
        if (e->xspeed < 0.0f) {
          e->xspeed = 100.0f;
          e->timer = 100;
          e->state = 2;
        }
      }
      break;
    case 2:
      e->timer -= 1;
      if (e->timer < 0) e->state = 3;
      break;
    case 3:
      e->recty -= 1;
      if (e->recty <= 0) {
        e->recty = 0;
        e->timer = 100;
        e->state = 4;
      }
      break;
    default:
      e->timer -= 1;
      if (e->timer < 0) e->state = 0;
      break;
  }
  int32_t frame = e->recty >> 4;
  if (frame < 0) frame = 0;
  if (frame > 8) frame = 8;
  e->frame = frame;
  e->y = basey + tof(e->recty) - tof(frame * 16);
}

// Idle at a waypoint (0) or running to another (1): to the one whose
// coarse cell holds the hero, or now and then to a random one.
void enemyai_dog_routine() {
  tenemyinfo_rec* e = cur();
  const bool right = e->xspeed > 0.0f;
  if (e->state == 0) {
    const int32_t ms = vx_MilliSecs();
    e->frame = (ms / 80) % 40 == 2 ? (right ? 9 : 8) : (right ? 4 : 0);
    if (e->waypointcount <= 0) return;
    // A waypoint it does not stand at already.
    const int32_t t = herotrigger(e, 0);
    if (t >= 0 && fabsv(e->x - tof(wpx(e, t) * 16)) >= kDog.r) {
      e->waypoint = t;
      e->state = 1;
    } else if (t < 0 && vx_Rand(1, 100) > 83) {
      e->waypoint = vx_Rand(0, e->waypointcount);
      e->state = 1;
    }
    return;
  }
  if (followpath(e, kDog)) e->state = 0;
  snap(e);
  const int32_t k = (vx_MilliSecs() / 80) % 3;
  e->frame = e->xspeed > 0.0f ? 5 + k : 1 + k;
}

// Drilling (0) until the hero stands on a trigger in its coarse 42 x 22
// grid, aiming and firing bolts (1), resting (2).
void enemyai_driller_routine() {
  tenemyinfo_rec* e = cur();
  switch (e->state) {
    case 0: {
      e->frame = (vx_MilliSecs() / 82) % 2;
      e->timer -= 1;
      if (e->timer >= 0) break;
      const int32_t hx = vx_ftoi((tplayer->x - 16.0f) / 42.0f), hy = vx_ftoi((tplayer->y - 16.0f) / 22.0f);
      for (int32_t i = 1; i <= e->waypointcount && i < kWaypointSlots; ++i)
        if ((wpx(e, i) * 16) / 42 == hx && (wpy(e, i) * 16) / 22 == hy) {
          e->timer = 30;
          e->state = 1;
          break;
        }
      break;
    }
    case 1: {
      const bool left = tplayer->x < e->x;
      e->frame = left ? 2 : 3;
      e->xspeed = left ? 2.0f : 3.0f;
      e->timer -= 1;
      if (e->timer < 0) {
        const float side = left ? -1.0f : 1.0f;
        effect(kFxHit, e->x + 24.0f * side, e->y - 14.0f);
        spawnnewenemy(kTypeBolt, e->x + 24.0f * side, e->y - 14.0f, left ? 1.0f : 0.0f, 0.0f, 60, 0, 0);
        if (vx_Rand(1, 100) > 70) {
          e->timer = 10;
        } else {
          e->timer = 50;
          e->state = 2;
        }
      }
      break;
    }
    default:
      e->timer -= 1;
      if (e->timer < 0) {
        e->timer = 100;
        e->state = 0;
      }
      break;
  }
}

void enemyai_bolt_routine() {
  tenemyinfo_rec* e = cur();
  e->knockback = 1;
  if (e->xspeed == 0.0f) {
    e->x += 5.0f;
    e->frame = 0;
  } else {
    e->x -= 5.0f;
    e->frame = 1;
  }
}

// Watching (0), crouching (1), flying (2), landing (3); aux is the facing
// (0 left, 1 right).
void enemyai_bin_routine() {
  tenemyinfo_rec* e = cur();
  float left, right;
  jumpercolumns(e, &left, &right);
  const float dx = herodx(e), dy = herody(e);
  const int32_t face = e->aux == 1 ? 5 : 0;
  switch (e->state) {
    case 0:
      e->frame = face;
      if (fabsv(dx) < 205.0f && fabsv(dy) < 80.0f) {
        e->aux = dx < 0.0f ? 0 : 1;
        e->frame = e->aux == 1 ? 6 : 1;
      }
      if (herobetween(left, right) && fabsv(dx) < 135.0f && fabsv(dy) < 100.0f) {
        e->aux = dx < 0.0f ? 0 : 1;
        e->frame = e->aux == 1 ? 7 : 2;
        e->xspeed = dx < 0.0f ? -3.2f : 3.2f;
        e->yspeed = -11.0f;
        e->timer = 20;
        e->state = 1;
      }
      break;
    case 1:
      e->frame = face + 2;
      e->timer -= 1;
      if (e->timer < 0) e->state = 2;
      break;
    case 2:
      e->frame = face + 3;
      if (jumperflight(e, solidonly)) {
        e->frame = face + 4;
        e->timer = 20;
        e->state = 3;
      }
      break;
    default:
      e->frame = face + 4;
      e->timer -= 1;
      if (e->timer < 0) e->state = 0;
      break;
  }
}

// Flies its waypoints as a circuit (after the last comes waypoint 1) and
// drops bombs when the hero is below within reach.
void enemyai_plane_routine() {
  tenemyinfo_rec* e = cur();
  if (e->waypointcount > 0) {
    const float tx = tof(wpx(e, e->waypoint) * 16), ty = tof(wpy(e, e->waypoint) * 16);
    const float d = fabsv(tx - e->x) > fabsv(ty - e->y) ? 4.2f : 2.2f;
    followpath(e, PathKind{d, 24.0f, true, Move::Steered, false, Next::Circuit});
  }
  e->timer -= 1;
  if (e->timer < 0 && fabsv(herodx(e)) < 315.0f && fabsv(herody(e)) < 565.0f) {
    spawnnewenemy(kTypeBomb, e->x, e->y, e->xspeed, 0.0f, 160, 0, 0);
    e->timer = vx_ftoi(vx_Rnd(20.0f, 0.0f) + 20.0f);
  }
  e->frame = ((vx_MilliSecs() + e->phase) / 35) % 2 + (e->xspeed > 0.0f ? 2 : 0);
}

// Falls ever faster (to 5.5) while its sideways speed dies away; anything
// but open air or one-way ground ends it.
void enemyai_bomb_routine() {
  tenemyinfo_rec* e = cur();
  e->knockback = 1;
  e->frame = 0;
  e->yspeed += 0.15f;
  if (e->yspeed > 5.5f) e->yspeed = 5.5f;
  e->xspeed *= 0.95f;
  e->x += e->xspeed;
  e->y += e->yspeed;
  const int32_t g = groundat(e);
  if (g != 0 && g != 2) e->dead = 1;
}

// Picks a column (0), dives at it firing plasma at the hero near the
// waypoint's row (1), climbs away off the top (2).
void enemyai_spaceship_routine() {
  tenemyinfo_rec* e = cur();
  e->frame = 0;
  switch (e->state) {
    case 0: {
      int32_t w = vx_Rand(1, e->waypointcount);
      if (w < 0) w = 0;
      if (w > e->waypointcount) w = e->waypointcount;
      e->waypoint = w;
      e->x = tof(wpx(e, w) * 16);
      e->y = -16.0f;
      e->yspeed = 0.0f;
      e->state = 1;
      break;
    }
    case 1:
      e->y += e->yspeed;
      e->yspeed += 0.25f;
      if (e->yspeed > 6.0f) e->yspeed = 6.0f;
      if (e->yspeed < -6.0f) e->yspeed = -6.0f;
      if (fabsv(e->y - tof(wpy(e, e->waypoint) * 16)) < 64.0f) {
        const Vec v = stepto(e->x, e->y, tplayer->x, tplayer->y, 2.6f);
        spawnnewenemy(kTypePlasma, e->x, e->y, v.x, v.y, 180, 0, 0);
        e->state = 2;
      }
      break;
    default:
      e->yspeed -= 0.35f;
      e->y += e->yspeed;
      if (e->y < -16.0f) e->state = 0;
      break;
  }
}

void enemyai_plasma_routine() {
  tenemyinfo_rec* e = cur();
  e->knockback = 1;
  e->x += e->xspeed;
  e->y += e->yspeed;
  int32_t f = vx_Rand(1, 4);
  if (f > 3) f = 3;
  e->frame = f;
  const int32_t g = groundat(e);
  if (g != 0 && g != 2) e->dead = 1;
}

// Idle (0), crouching (1), flying (2), landing (3), fidgeting (4); aux is
// the facing (0 left, 1 right).
void enemyai_alien_routine() {
  tenemyinfo_rec* e = cur();
  float left, right;
  jumpercolumns(e, &left, &right);
  const float dx = herodx(e), dy = herody(e);
  const int32_t face = e->aux == 1 ? 5 : 0;
  switch (e->state) {
    case 0:
      e->frame = face;
      e->timer -= 1;
      if (fabsv(dy) < 200.0f && herobetween(left, right)) {
        e->aux = dx < 0.0f ? 0 : 1;
        const float vx = vx_Rnd(2.5f, 0.0f) + 1.2f;
        e->xspeed = dx < 0.0f ? -vx : vx;
        e->yspeed = -(vx_Rnd(2.0f, 0.0f) + 8.0f);
        e->frame = e->aux == 1 ? 6 : 1;
        e->timer = 20;
        e->state = 1;
      } else if (e->timer < 0 && vx_Rand(1, 100) > 97) {
        e->timer = 20;
        e->state = 4;
      }
      break;
    case 1:
      e->frame = face + 1;
      e->timer -= 1;
      if (e->timer < 0) e->state = 2;
      break;
    case 2:
      e->frame = face;
      if (jumperflight(e, alienground)) {
        e->frame = face + 1;
        e->timer = 20;
        e->state = 3;
      }
      break;
    case 3:
      e->frame = face + 1;
      e->timer -= 1;
      if (e->timer < 0) e->state = 0;
      break;
    default:
      e->frame = face + vx_Rand(2, 4);
      e->timer -= 1;
      if (e->timer < 0) {
        e->timer = 160;
        e->state = 0;
      }
      break;
  }
}
