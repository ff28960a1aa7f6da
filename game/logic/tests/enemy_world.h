// A world for the enemy tests: a collision map drawn as text (see
// hero_world.h), one level set's enemy tables and sheets loaded from the
// generated sprites, the hero's sheets, the camera at the map's top left and
// helpers that place enemies as a level does.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hero_world.h"
#include "records.h"
#include "test_support.h"

namespace enemytest {

// First level of each level set (levels 1-2, 3-5, 6-7, 8).
constexpr int32_t kSetLevel[4] = {1, 3, 6, 8};

// Floor: the top of row kFloorRow is solid ground at y = kFloorY.
constexpr int32_t kFloorRow = 40;
constexpr float kFloorY = 640.0f;

// 130 x 50 cells of open air over a solid floor from row 40 down; the hero
// stands far right, out of every enemy's reach, until a test moves him.
inline herotest::Map openMap() {
  herotest::Map m;
  m.rows.assign(50, std::string(130, '.'));
  for (int32_t r = kFloorRow; r < 50; ++r) m.rows[size_t(r)] = std::string(130, '#');
  m.rows[kFloorRow - 1][120] = 'H';
  return m;
}

inline int32_t loadSheet(vxdata::SheetId id) {
  const vxdata::Sheet& s = vxdata::kSheets[id];
  const int32_t image = vx_LoadAnimImage(vxStrConst(s.path), s.cellW, s.cellH, 0, s.frames);
  vx_HandleImage(image, s.handleX, s.handleY);
  vx_MaskImage(image, (s.mask >> 16) & 255, (s.mask >> 8) & 255, s.mask & 255);
  return image;
}

// Inside a run (the Sprites folder copied): the map, the display, level set
// `set`'s tables and sheets, the hero's sheets, the clock read into ttime.
inline void buildEnemyWorld(int32_t set, const herotest::Map& map = openMap()) {
  herotest::buildWorld(map);
  gametest::openScreen();
  tgame->level = kSetLevel[set];
  loadenemys();
  tgame->heroimage = loadSheet(vxdata::kSheetTobble);
  tgame->footimage = loadSheet(vxdata::kSheetTobbleAttackFoot);
  tgame->camerax = 0.0f;
  tgame->cameray = 0.0f;
  ttime->thistime = vx_MilliSecs();
  tplayer->invulnerableuntil = 0;
  tplayer->frame = 14;
  iplayerdelaycontrols = 0;
  vx_SeedRnd(1234);
}

using Cells = std::vector<std::pair<int32_t, int32_t>>;

// A level enemy of `type` as the level loader places it and the level set's
// table completes it (waypoint 0 is `cells[0]`, the others follow), moved to
// the pixel (x, y), made current and readied by enemy_init.
inline ScriptObject* place(int32_t type, float x, float y, const Cells& cells) {
  std::vector<EnemyCell> at;
  for (const auto& [column, row] : cells) at.push_back({column, row});
  ScriptObject* o = placelevelenemy(type, at.data(), int32_t(at.size()));
  tenemyinfo_rec* e = vxFields<tenemyinfo_rec>(o);
  applyenemytype(e);
  e->x = x;
  e->y = y;
  vxObjStore(&tenemy, o);
  enemy_init();
  return o;
}

inline tenemyinfo_rec* fields(ScriptObject* o) { return vxFields<tenemyinfo_rec>(o); }

// Living enemies (records of the list), of one type or all.
inline int32_t countEnemies(int32_t type = -1) {
  int32_t n = 0;
  for (ScriptObject* o = vxObjFirst(vxType(type_tenemyinfo)); o != nullptr; o = vxObjNext(o))
    if (type < 0 || fields(o)->type == type) ++n;
  return n;
}

inline int32_t countRespawns() {
  int32_t n = 0;
  for (ScriptObject* o = vxObjFirst(vxType(type_trespawnenemyinfo)); o != nullptr; o = vxObjNext(o)) ++n;
  return n;
}

inline int32_t countEffects(int32_t kind = -1) {
  int32_t n = 0;
  for (ScriptObject* o = vxObjFirst(vxType(type_autoaniminfo)); o != nullptr; o = vxObjNext(o))
    if (kind < 0 || vxFields<autoaniminfo_rec>(o)->animkind == kind) ++n;
  return n;
}

}  // namespace enemytest
