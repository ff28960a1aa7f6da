// The hero: movement through the collision map, kicks and the sprite frame.
//
// A frame buys the hero 700 units of movement time; each small step costs
// 100 on the ground (50 after stepping down, 150 after stepping up) and 110
// in the air (111 when it lands), so the hero moves in steps of less than a
// pixel and never skips over a thin piece of ground.  What is left of the
// budget carries over to the next frame.  Positions are the feet point in
// map pixels; speeds are pixels per step.
//
// Ground under a pixel comes from the collision map (0 empty, 1 solid,
// 2 one-way ground, anything else no usable ground: a step into it does not
// move).  One-way ground is passed from below and from inside, and landed
// on from above; holding down drops through it.
#include "records.h"

// ---------------------------------------------------------------- globals ---
int32_t facing = 0;
int32_t pushing = 0;
int32_t stepcost = 0;
int32_t bplayertakesahit = 0;

namespace {

// Movement time.
constexpr int32_t kFrameBudget = 700;
constexpr int32_t kGroundStepCost = 100;
constexpr int32_t kAirStepCost = 110;
constexpr int32_t kStepDownCost = 50;
constexpr int32_t kStepUpCost = 150;

// Ground.
constexpr float kGroundAccel = 0.011f;
constexpr float kGroundLimit = 1.0f;
constexpr float kGroundDamping = 0.985f;
constexpr float kCrouchDamping = 0.97f;
constexpr float kJumpSpeed = -1.0f;
constexpr float kDropSpeed = -0.2f;
constexpr float kWallBounce = 0.95f;
constexpr float kWallStop = 0.25f;  // a bounce slower than this stops at the wall
constexpr float kKickDamping = 0.9f;

// Air.
constexpr float kAirAccel = 0.0035f;
constexpr float kAirLimit = 0.65f;
constexpr float kAirDrag = 0.003f;  // beyond the limit
constexpr float kAirDamping = 0.975f;
constexpr float kGravity = 0.007f;
constexpr float kFallLimit = 1.0f;

// Frame choice.
constexpr float kMovingSpeed = 0.015f;
constexpr float kDriftSpeed = 0.005f;
constexpr float kSkidSoundSpeed = 0.15f;

// Kicks.
constexpr int32_t kKickInterval = 550;
constexpr int32_t kKickActive = 300;
constexpr int32_t kKickWindUp = 25;

// Probes above and below the feet.
constexpr int32_t kHeadroom = 65;  // a jump needs no solid ground this far up
constexpr int32_t kTakeOff = 24;   // ... and free ground this far up to leave

// Effect slots.
constexpr int32_t kSoundTakeOff = 5;  // "WallBump"
constexpr int32_t kSoundWallBump = 7;
constexpr int32_t kSoundSkid = 8;
constexpr int32_t kSoundKick = 14;
constexpr int32_t kSoundOutOfKicks = 23;

// Effect animations.
constexpr int32_t kPuffLeft = 1;
constexpr int32_t kPuffRight = 2;

// Hero frames.
constexpr int32_t kFrameCrouchLeft = 5, kFrameCrouchRight = 13;
constexpr int32_t kFrameStandLeft = 6, kFrameStandRight = 14;
constexpr int32_t kFrameSkidLeft = 7, kFrameSkidRight = 15;
constexpr int32_t kFrameRunRight = 12;  // minus the cycle step; left runs 0-4
constexpr int32_t kFrameDriftLeft = 19, kFrameDriftRight = 20;
constexpr int32_t kFrameRiseLeft = 18, kFrameRiseRight = 21;
constexpr int32_t kFrameFallLeft = 52, kFrameFallRight = 50;
constexpr int32_t kFrameKickLeft = 46, kFrameKickRight = 44;

constexpr int32_t kEmpty = vxdata::kGroundEmpty;
constexpr int32_t kSolid = vxdata::kGroundSolid;
constexpr int32_t kOneWay = vxdata::kGroundOneWay;
constexpr int32_t kDeadly = vxdata::kGroundDeadly;

float absf(float v) { return v < 0.0f ? -v : v; }

bool leftfacing() { return facing == 1; }

// Ground `dy` pixels below the new point (negative: above).
int32_t groundat(int32_t x, int32_t y, int32_t dy) { return getgroundtype(x, y + dy); }

bool emptyorplatform(int32_t g) { return g == kEmpty || g == kOneWay; }
bool solidorplatform(int32_t g) { return g == kSolid || g == kOneWay; }

void move() {
  tplayer->x += tplayer->xspeed;
  tplayer->y += tplayer->yspeed;
}

// A kick is in its window; picks the kick frame and answers true.
bool kickframe() {
  const int32_t now = vx_MilliSecs();
  if (!(now < tplayer->kickwhen + kKickActive)) return false;
  if (vx_MilliSecs() < tplayer->kickwhen + kKickWindUp)
    tplayer->frame = leftfacing() ? kFrameKickLeft : kFrameKickRight;
  else
    tplayer->frame = leftfacing() ? kFrameKickLeft + 1 : kFrameKickRight + 1;
  return true;
}

// The attack control starts a kick when one is left and the last is 550 ms
// old; with none left it says so, at most every 550 ms.
void kicktest() {
  if (tcontrol->attack != 1) return;
  if (tplayer->kicks > 0 && vx_MilliSecs() > tplayer->kickwhen + kKickInterval) {
    tplayer->kickwhen = vx_MilliSecs();
    tplayer->kicks -= 1;
    playsoundeffect(kSoundKick);
  }
  if (tplayer->kicks == 0 && vx_MilliSecs() > ioutofkickswhen + kKickInterval) {
    ioutofkickswhen = vx_MilliSecs();
    playsoundeffect(kSoundOutOfKicks);
  }
}

}  // namespace

// ----------------------------------------------------------------- frames ---
void player_setframe_running() {
  if (kickframe()) {
    tplayer->xspeed *= kKickDamping;
    return;
  }
  const bool left = leftfacing();
  if (tcontrol->ydir == 1) {
    tplayer->frame = left ? kFrameCrouchLeft : kFrameCrouchRight;
  } else if (absf(tplayer->xspeed) >= kMovingSpeed || tcontrol->xdir != 0) {
    int32_t k = (vx_MilliSecs() / 70) % 8;
    if (k > 4) k = 8 - k;
    const int32_t skid = left ? kFrameSkidLeft : kFrameSkidRight;
    if ((left && tplayer->xspeed > 0.0f) || (!left && tplayer->xspeed < 0.0f)) {
      if (tplayer->frame != skid) {
        if (left)
          spawnautoanim(kPuffRight, tplayer->x, tplayer->y, 3.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f);
        else
          spawnautoanim(kPuffLeft, tplayer->x, tplayer->y, -3.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f);
        if (absf(tplayer->xspeed) > kSkidSoundSpeed) playsoundeffect(kSoundSkid);
      }
      tplayer->frame = skid;
    } else if (pushing == 1) {
      tplayer->frame = skid;
    } else {
      tplayer->frame = left ? k : kFrameRunRight - k;
    }
  } else if (absf(tplayer->xspeed) >= kDriftSpeed) {
    tplayer->frame = left ? kFrameDriftLeft : kFrameDriftRight;
  } else {
    tplayer->frame = left ? kFrameStandLeft : kFrameStandRight;
  }
}

void player_setframe_jumping() {
  if (kickframe()) return;
  const bool left = leftfacing();
  if (tplayer->yspeed < 0.0f)
    tplayer->frame = left ? kFrameRiseLeft : kFrameRiseRight;
  else
    tplayer->frame = (left ? kFrameFallLeft : kFrameFallRight) + (vx_MilliSecs() / 250) % 2;
}

// ------------------------------------------------------------- one step ---
// Landing test on one-way ground reached from above: diagonally the hero
// stops dead, straight down he keeps his horizontal speed.
void fallthrough(int32_t direction) {
  if (direction == 4 || direction == 6) {
    stepcost += 1;
    tplayer->xspeed = 0.0f;
    tplayer->yspeed = 0.0f;
    tplayer->inplatform = 0;
    tplayer->onground = 1;
    player_setframe_running();
  } else if (direction == 5) {
    stepcost += 1;
    tplayer->onground = 1;
    tplayer->yspeed = 0.0f;
    player_setframe_running();
  } else {
    player_setframe_jumping();
  }
}

void playerfalling() {
  stepcost = kAirStepCost;
  if (tcontrol->xdir == -1) {
    tplayer->xspeed -= kAirAccel;
    if (tplayer->xspeed < -kAirLimit) {
      tplayer->xspeed += kAirAccel;
      tplayer->xspeed += kAirDrag;
    }
    facing = 1;
  } else if (tcontrol->xdir == 1) {
    tplayer->xspeed += kAirAccel;
    if (tplayer->xspeed > kAirLimit) {
      tplayer->xspeed -= kAirAccel;
      tplayer->xspeed -= kAirDrag;
    }
    facing = 0;
  } else if (tcontrol->xdir == 0) {
    tplayer->xspeed *= kAirDamping;
    if (tplayer->xspeed > kAirLimit) tplayer->xspeed -= kAirDrag;
    if (tplayer->xspeed < -kAirLimit) tplayer->xspeed += kAirDrag;
  }
  tplayer->yspeed += kGravity;
  if (tplayer->yspeed > kFallLimit) tplayer->yspeed = kFallLimit;
  kicktest();

  const int32_t nx = vx_ftoi(tplayer->x + tplayer->xspeed), ny = vx_ftoi(tplayer->y + tplayer->yspeed);
  const int32_t ox = vx_ftoi(tplayer->x), oy = vx_ftoi(tplayer->y);
  if (nx == ox && ny == oy) {
    move();
    return;
  }
  const int32_t d = calcdirection(nx, ox, ny, oy);
  const int32_t g = getgroundtype(nx, ny);
  if (g == kOneWay) {
    if (tplayer->inplatform == 1) {
      move();
      player_setframe_jumping();
    } else if (tcontrol->ydir == 1) {
      tplayer->inplatform = 1;
      move();
      player_setframe_jumping();
    } else {
      fallthrough(d);
      move();
    }
  } else if (g == kSolid) {
    stepcost += 1;
    if (d == 2 || d == 8 || d == 3 || d == 7) {
      tplayer->xspeed = 0.0f;
      player_setframe_jumping();
    } else if (d == 1) {
      // Straight into a ceiling: bounce back down.
      tplayer->xspeed = 0.0f;
      tplayer->yspeed = -tplayer->yspeed;
      player_setframe_jumping();
    } else if (d == 4 || d == 6) {
      tplayer->xspeed = 0.0f;
      if (solidorplatform(getgroundtype(ox, ny))) {
        tplayer->yspeed = 0.0f;
        tplayer->onground = 1;
        player_setframe_running();
      }
    } else {
      tplayer->onground = 1;
      tplayer->yspeed = 0.0f;
      player_setframe_running();
      spawnautoanim(kPuffLeft, tplayer->x - 8.0f, tplayer->y, -1.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f);
      spawnautoanim(kPuffRight, tplayer->x + 8.0f, tplayer->y, 1.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f);
    }
    move();
  } else if (g == kEmpty) {
    move();
    player_setframe_jumping();
  }
}

void playerrunning() {
  if (tcontrol->ydir == 1) {
    tplayer->xspeed *= kCrouchDamping;
  } else if (tcontrol->xdir == -1) {
    tplayer->xspeed -= kGroundAccel;
    if (tplayer->xspeed < -kGroundLimit) tplayer->xspeed = -kGroundLimit;
    facing = 1;
  } else if (tcontrol->xdir == 1) {
    tplayer->xspeed += kGroundAccel;
    if (tplayer->xspeed > kGroundLimit) tplayer->xspeed = kGroundLimit;
    facing = 0;
  } else if (tcontrol->xdir == 0) {
    tplayer->xspeed *= kGroundDamping;
  }

  tplayer->yspeed = 0.0f;
  if (tcontrol->jump == 1) {
    const int32_t px = vx_ftoi(tplayer->x);
    if (tcontrol->ydir == 1) {
      if (getgroundtype(px, vx_ftoi(tplayer->y + 1.0f)) == kOneWay) tplayer->yspeed = kDropSpeed;
    } else if (getgroundtype(px, vx_ftoi(tplayer->y - static_cast<float>(kHeadroom))) != kSolid) {
      tplayer->yspeed = kJumpSpeed;
    }
    if (tplayer->yspeed < 0.0f) {
      if (emptyorplatform(getgroundtype(px, vx_ftoi(tplayer->y - static_cast<float>(kTakeOff))))) {
        tplayer->onground = 0;
        playsoundeffect(kSoundTakeOff);
      } else {
        tplayer->yspeed = 0.0f;
      }
    }
  } else {
    kicktest();
  }

  const int32_t nx = vx_ftoi(tplayer->x + tplayer->xspeed), ny = vx_ftoi(tplayer->y + tplayer->yspeed);
  const int32_t ox = vx_ftoi(tplayer->x), oy = vx_ftoi(tplayer->y);
  if (nx == ox && ny == oy) {
    move();
    player_setframe_running();
    return;
  }
  const int32_t g = getgroundtype(nx, ny);
  if (g == kOneWay && (tplayer->inplatform == 1 || tcontrol->ydir == 1)) {
    // Walking inside one-way ground: it carries the hero like empty space
    // over solid ground.
    const int32_t below2 = groundat(nx, ny, 2);
    if (below2 == kSolid) {
      move();
      player_setframe_running();
    } else if (emptyorplatform(below2)) {
      const int32_t below4 = groundat(nx, ny, 4);
      if (below4 == kSolid) {
        move();
        tplayer->y += 2.0f;
        player_setframe_running();
        stepcost += kStepDownCost;
      } else if (emptyorplatform(below4)) {
        move();
        tplayer->onground = 0;
      }
    }
  } else if (g == kOneWay) {
    // Arriving at one-way ground from beside: climb onto it unless solid
    // ground lies just above.
    const int32_t above4 = groundat(nx, ny, -4);
    if (above4 == kSolid) {
      tplayer->xspeed = -(tplayer->xspeed * kWallBounce);
      playsoundeffect(kSoundWallBump);
    } else if (emptyorplatform(above4)) {
      move();
      tplayer->y -= 2.0f;
      player_setframe_running();
      stepcost += kStepUpCost;
      tplayer->inplatform = 0;
    }
  } else if (g == kSolid) {
    const int32_t above2 = groundat(nx, ny, -2);
    if (above2 == kSolid) {
      // A wall: bounce back, or stop against it when the bounce is slow.
      tplayer->xspeed = -(tplayer->xspeed * kWallBounce);
      if (absf(tplayer->xspeed) < kWallStop) {
        tplayer->xspeed = 0.0f;
        pushing = 1;
      } else {
        playsoundeffect(kSoundWallBump);
      }
    } else if (emptyorplatform(above2)) {
      move();
      tplayer->y -= 1.0f;
      player_setframe_running();
      stepcost += kStepUpCost;
    }
  } else if (g == kEmpty) {
    const int32_t below2 = groundat(nx, ny, 2);
    if (solidorplatform(below2)) {
      move();
      player_setframe_running();
    } else if (below2 == kEmpty) {
      const int32_t below4 = groundat(nx, ny, 4);
      if (solidorplatform(below4)) {
        move();
        tplayer->y += 2.0f;
        player_setframe_running();
        stepcost += kStepDownCost;
      } else if (below4 == kEmpty) {
        // Walking off an edge.
        move();
        tplayer->onground = 0;
      }
    }
  }
}

// ------------------------------------------------------------ one frame ---
void handleplayermovement() {
  pushing = 0;
  tplayer->steptime += kFrameBudget;
  do {
    stepcost = 0;
    if (tplayer->onground == 0)
      playerfalling();
    else if (tplayer->onground == 1)
      playerrunning();
    tplayer->inplatform = getgroundtype(vx_ftoi(tplayer->x), vx_ftoi(tplayer->y)) == kOneWay ? 1 : 0;
    tplayer->steptime -= stepcost != 0 ? stepcost : kGroundStepCost;
  } while (tplayer->steptime >= 0);

  // Deadly ground under the feet takes the last hit point: the damage step
  // of the play loop then costs a life.
  if (getsecondarygroundtype(vx_ftoi(tplayer->x), vx_ftoi(tplayer->y + 1.0f)) == kDeadly) {
    tplayer->onground = 0;
    bplayertakesahit = 1;
    tplayer->invulnerableuntil = ttime->thistime - 1000;
    tplayer->health = 0;
  }
}

// ------------------------------------------------------------- geometry ---
int32_t calcdirection(int32_t newx, int32_t oldx, int32_t newy, int32_t oldy) {
  if (newx == oldx) {
    if (newy == oldy) return 0;
    return newy > oldy ? 5 : 1;
  }
  if (newx > oldx) {
    if (newy == oldy) return 3;
    return newy > oldy ? 4 : 2;
  }
  if (newy == oldy) return 7;
  return newy > oldy ? 6 : 8;
}

// Degrees counter-clockwise from the right, upwards on screen positive.
int32_t getangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (y1 == y2) return x1 > x2 ? 180 : 0;
  if (x1 == x2) return y1 > y2 ? 90 : 270;
  int32_t a = vx_ftoi(vx_ATan(static_cast<float>(y1 - y2) / static_cast<float>(x2 - x1)));
  if (x2 < x1) a += 180;
  if (x2 > x1 && y2 > y1) a += 360;
  return a;
}
