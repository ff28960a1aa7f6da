// The enemy table: one row per enemy kind, from the behaviour and animation
// numbers the data manifest's type rows give (vexil_game_data.h) to the
// routines that move it (enemy_kinds.cpp), draw it (enemy_anims.cpp) and
// end and bring it back (enemies.cpp).  A new kind is one row here beside
// its type rows there; the checks below refuse a type row without a row
// here and two rows that give one number two meanings.
#include "enemy_table.h"

using namespace enemies;

namespace {

// clang-format off
constexpr EnemyKind kEnemyKinds[] = {
    // kind animkind behaviour                          animation                    death        comeback
    {0,  1,  enemyai_egorewalknpause_routine,    enemyanim_egore_draw,        deathtall,   comebackburst},
    {1,  2,  enemyai_skullfloatpingpong_routine, enemyanim_yappinskull_draw,  deathburst,  comebackburst},
    {1,  3,  enemyai_skullfloatpingpong_routine, enemyanim_yappinskull_draw,  deathburst,  comebackburst},
    {2,  2,  enemyai_skullfloatrandom_routine,   enemyanim_yappinskull_draw,  deathburst,  comebackburst},
    {2,  4,  enemyai_skullfloatrandom_routine,   enemyanim_whirlwind_draw,    deathtall,   comebackburst},
    {2,  5,  enemyai_skullfloatrandom_routine,   enemyanim_reaper_draw,       deathpair,   comebackburst},
    {3,  4,  enemyai_whirlwind_routine,          enemyanim_whirlwind_draw,    deathtall,   comebackburst},
    {4,  6,  enemyai_cook_routine,               enemyanim_cook_draw,         deathtall,   comebackburst},
    {5,  7,  enemyai_wingedhead_routine,         enemyanim_wingedhead_draw,   deathburst,  comebackburst},
    {6,  0,  enemyai_cannonleft_routine,         nullptr,                     deathburst,  comebackburst},
    {7,  0,  enemyai_cannonright_routine,        nullptr,                     deathburst,  comebackburst},
    {8,  8,  enemyai_cannonball_routine,         enemyanim_cannonball_draw,   deathpuff,   comebackburst},
    {9,  9,  enemyai_smallghost_routine,         enemyanim_smallghost_draw,   deathburst,  comebackburst},
    {10, 0,  enemyai_plantleft_routine,          nullptr,                     deathburst,  comebackburst},
    {11, 10, enemyai_skullball_routine,          enemyanim_skullball_draw,    deathpuff,   comebackburst},
    {12, 0,  enemyai_plantright_routine,         nullptr,                     deathburst,  comebackburst},
    {13, 0,  enemyai_lavaspitter_routine,        nullptr,                     deathburst,  comebackburst},
    {14, 11, enemyai_lavaball_routine,           enemyanim_lavaball_draw,     deathpuff,   comebackburst},
    {15, 0,  enemyai_arm_routine,                nullptr,                     deathburst,  comebackburst},
    {16, 13, enemyai_bones_routine,              enemyanim_bones_draw,        deathburst,  comebackburst},
    {17, 14, enemyai_bonesammo_routine,          enemyanim_bonesammo_draw,    deathburst,  comebackburst},
    {18, 15, enemyai_bat_routine,                enemyanim_bat_draw,          deathburst,  comebackburst},
    {19, 16, enemyai_dragonright_routine,        enemyanim_dragonright_draw,  deathdragon, comebackhidden},
    {20, 17, enemyai_mummy_routine,              enemyanim_mummy_draw,        deathburst,  comebackburst},
    {21, 18, enemyai_spider_routine,             enemyanim_spider_draw,       deathburst,  comebackburst},
    {22, 19, enemyai_upspike_routine,            enemyanim_upspike_draw,      deathburst,  comebackburst},
    {23, 20, enemyai_stonedrop_routine,          enemyanim_stonedrop_draw,    deathburst,  comebackundercover},
    {24, 21, enemyai_snakehead_routine,          enemyanim_snakehead_draw,    deathburst,  comebackhidden},
    {25, 22, enemyai_snakesammo_routine,         enemyanim_snakesammo_draw,   deathburst,  comebackburst},
    {26, 23, enemyai_copper_routine,             enemyanim_copper_draw,       deathburst,  comebackburst},
    {27, 24, enemyai_bullet_routine,             enemyanim_bullet_draw,       deathburst,  comebackburst},
    {28, 25, enemyai_stomper_routine,            enemyanim_stomper_draw,      deathburst,  comebackburst},
    {29, 0,  enemyai_dog_routine,                nullptr,                     deathburst,  comebackburst},
    {30, 0,  enemyai_driller_routine,            nullptr,                     deathburst,  comebackburst},
    {31, 0,  enemyai_bolt_routine,               nullptr,                     deathburst,  comebackburst},
    {32, 0,  enemyai_bin_routine,                nullptr,                     deathburst,  comebackburst},
    {33, 0,  enemyai_plane_routine,              nullptr,                     deathburst,  comebackburst},
    {34, 0,  enemyai_bomb_routine,               nullptr,                     deathburst,  comebackburst},
    {35, 0,  enemyai_spaceship_routine,          nullptr,                     deathburst,  comebackburst},
    {36, 0,  enemyai_plasma_routine,             nullptr,                     deathburst,  comebackburst},
    {37, 0,  enemyai_alien_routine,              nullptr,                     deathburst,  comebackburst},
};
// clang-format on
constexpr int32_t kRows = sizeof(kEnemyKinds) / sizeof(kEnemyKinds[0]);

// What an animation number no row has stands for.
constexpr EnemyKind kNoLook = {-1, -1, nullptr, nullptr, deathburst, comebackburst};

// Behaviour and animation numbers stay below this.
constexpr int32_t kNumbers = 64;

// The first row of each behaviour and of each animation number, -1 for none.
struct Index {
  int32_t byKind[kNumbers];
  int32_t byLook[kNumbers];
};

constexpr Index makeIndex() {
  Index x{};
  for (int32_t n = 0; n < kNumbers; ++n) x.byKind[n] = x.byLook[n] = -1;
  for (int32_t r = kRows - 1; r >= 0; --r) {
    x.byKind[kEnemyKinds[r].kind] = r;
    x.byLook[kEnemyKinds[r].animkind] = r;
  }
  return x;
}

// Rows that share a behaviour number share its routine; rows that share an
// animation number share the look, the death and the comeback.  So the
// record's two numbers, looked up one by one, give what its row says.
constexpr bool rowsAgree() {
  for (int32_t a = 0; a < kRows; ++a) {
    const EnemyKind& r = kEnemyKinds[a];
    if (r.kind < 0 || r.kind >= kNumbers || r.animkind < 0 || r.animkind >= kNumbers) return false;
    if (r.behaviour == nullptr || r.death == nullptr || r.comeback == nullptr) return false;
    for (int32_t b = 0; b < a; ++b) {
      const EnemyKind& s = kEnemyKinds[b];
      if (r.kind == s.kind && r.animkind == s.animkind) return false;
      if (r.kind == s.kind && r.behaviour != s.behaviour) return false;
      if (r.animkind == s.animkind &&
          (r.animation != s.animation || r.death != s.death || r.comeback != s.comeback))
        return false;
    }
  }
  return true;
}

// Every type row of every level set names a kind of this table.
constexpr bool typeRowsKnown() {
  for (const vxdata::LevelSet& set : vxdata::kLevelSets)
    for (int32_t t = 0; t < set.typeCount; ++t) {
      bool found = false;
      for (const EnemyKind& r : kEnemyKinds)
        found = found || (r.kind == set.types[t].kind && r.animkind == set.types[t].animkind);
      if (!found) return false;
    }
  return true;
}

static_assert(rowsAgree(), "an enemy kind row repeats a pair or gives a number a second meaning");
static_assert(typeRowsKnown(), "a type row of the data manifest names an enemy kind the table lacks");

constexpr Index kIndex = makeIndex();

}  // namespace

namespace enemies {

const EnemyKind* enemykind(int32_t kind) {
  if (kind < 0 || kind >= kNumbers || kIndex.byKind[kind] < 0) return nullptr;
  return &kEnemyKinds[kIndex.byKind[kind]];
}

const EnemyKind& enemylook(int32_t animkind) {
  if (animkind < 0 || animkind >= kNumbers || kIndex.byLook[animkind] < 0) return kNoLook;
  return kEnemyKinds[kIndex.byLook[animkind]];
}

}  // namespace enemies

int32_t enemy_behaviour(int32_t kind) {
  const EnemyKind* k = enemykind(kind);
  if (k == nullptr) return 0;
  k->behaviour();
  return 1;
}

void enemy_animate(int32_t animkind) {
  const EnemyKind& k = enemylook(animkind);
  if (k.animation != nullptr) k.animation();
  enemy_clampframe();
}
