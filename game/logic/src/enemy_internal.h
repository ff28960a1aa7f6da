// Helpers shared by the enemy framework, the behaviours and the animation
// routines: the current record, its waypoints in pixels, the hero's coarse
// cell and small number helpers (the module has no C library).
#pragma once

#include "records.h"

namespace enemies {

// Effect slots the enemies play.
constexpr int32_t kSoundBang = 4;
constexpr int32_t kSoundRespawnEnemy = 11;

inline tenemyinfo_rec* cur() { return rec<tenemyinfo_rec>(tenemy); }

inline float tof(int32_t v) { return static_cast<float>(v); }
inline float fabsv(float v) { return v < 0.0f ? -v : v; }
inline int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

// Waypoint i of e as a cell and in map pixels.
inline int32_t wpx(tenemyinfo_rec* e, int32_t i) { return vecAt(e->waypointx, kWaypointSlots, i).i; }
inline int32_t wpy(tenemyinfo_rec* e, int32_t i) { return vecAt(e->waypointy, kWaypointSlots, i).i; }

// An effect animation standing still at (x, y).
inline void effect(int32_t kind, float x, float y) {
  spawnautoanim(kind, x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

// An effect of `kind` at a random spot of the enemy's picture, raised by
// `raise` pixels.  Rand for x is drawn before Rand for y.
inline void effectatrandomspot(tenemyinfo_rec* e, int32_t kind, int32_t raise) {
  const int32_t rx = vx_Rand(1, vx_ImageWidth(e->image)) - vx_ImageXHandle(e->image);
  const int32_t ry = vx_Rand(1, vx_ImageHeight(e->image)) - vx_ImageYHandle(e->image);
  effect(kind, e->x + tof(rx), e->y + tof(ry) - tof(raise));
}

// The hero's cell in the coarse 32-pixel grid, and a waypoint's.
inline int32_t herocoarsex() { return vx_ftoi((tplayer->x - 16.0f) / 32.0f); }
inline int32_t herocoarsey() { return vx_ftoi((tplayer->y - 16.0f) / 32.0f); }
inline int32_t wpcoarsex(tenemyinfo_rec* e, int32_t i) { return (wpx(e, i) * 16) >> 5; }
inline int32_t wpcoarsey(tenemyinfo_rec* e, int32_t i) { return (wpy(e, i) * 16) >> 5; }

// The first waypoint from `first` up to the last whose coarse cell holds the
// hero; -1 when none does.
inline int32_t herotrigger(tenemyinfo_rec* e, int32_t first) {
  const int32_t hx = herocoarsex(), hy = herocoarsey();
  for (int32_t i = first; i <= e->waypointcount && i < kWaypointSlots; ++i)
    if (wpcoarsex(e, i) == hx && wpcoarsey(e, i) == hy) return i;
  return -1;
}

}  // namespace enemies
