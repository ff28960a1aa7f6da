// The enemy table: one row per enemy kind, from the behaviour and animation
// numbers the data manifest's type rows give (vexil_game_data.h) to the
// routines that move it (enemy_kinds.cpp), draw it (enemy_anims.cpp) and
// end and bring it back (enemies.cpp).  A new kind is one row here beside
// its type rows there; the checks below refuse a type row without a row
// here and two rows that give one number two meanings.
#include "enemy_table.h"

using namespace enemies;

namespace {

namespace behaviour = vxdata::behaviour;
namespace look = vxdata::look;

// clang-format off
constexpr EnemyKind kEnemyKinds[] = {
    // kind                         animkind            behaviour                           animation                   death        comeback
    {behaviour::egorewalknpause,    look::egore,        enemyai_egorewalknpause_routine,    enemyanim_egore_draw,       deathtall,   comebackburst},
    {behaviour::skullfloatpingpong, look::yappinskull,  enemyai_skullfloatpingpong_routine, enemyanim_yappinskull_draw, deathburst,  comebackburst},
    {behaviour::skullfloatpingpong, look::yappinskull2, enemyai_skullfloatpingpong_routine, enemyanim_yappinskull_draw, deathburst,  comebackburst},
    {behaviour::skullfloatrandom,   look::yappinskull,  enemyai_skullfloatrandom_routine,   enemyanim_yappinskull_draw, deathburst,  comebackburst},
    {behaviour::skullfloatrandom,   look::whirlwind,    enemyai_skullfloatrandom_routine,   enemyanim_whirlwind_draw,   deathtall,   comebackburst},
    {behaviour::skullfloatrandom,   look::reaper,       enemyai_skullfloatrandom_routine,   enemyanim_reaper_draw,      deathpair,   comebackburst},
    {behaviour::whirlwind,          look::whirlwind,    enemyai_whirlwind_routine,          enemyanim_whirlwind_draw,   deathtall,   comebackburst},
    {behaviour::cook,               look::cook,         enemyai_cook_routine,               enemyanim_cook_draw,        deathtall,   comebackburst},
    {behaviour::wingedhead,         look::wingedhead,   enemyai_wingedhead_routine,         enemyanim_wingedhead_draw,  deathburst,  comebackburst},
    {behaviour::cannonleft,         look::none,         enemyai_cannonleft_routine,         nullptr,                    deathburst,  comebackburst},
    {behaviour::cannonright,        look::none,         enemyai_cannonright_routine,        nullptr,                    deathburst,  comebackburst},
    {behaviour::cannonball,         look::cannonball,   enemyai_cannonball_routine,         enemyanim_cannonball_draw,  deathpuff,   comebackburst},
    {behaviour::smallghost,         look::smallghost,   enemyai_smallghost_routine,         enemyanim_smallghost_draw,  deathburst,  comebackburst},
    {behaviour::plantleft,          look::none,         enemyai_plantleft_routine,          nullptr,                    deathburst,  comebackburst},
    {behaviour::skullball,          look::skullball,    enemyai_skullball_routine,          enemyanim_skullball_draw,   deathpuff,   comebackburst},
    {behaviour::plantright,         look::none,         enemyai_plantright_routine,         nullptr,                    deathburst,  comebackburst},
    {behaviour::lavaspitter,        look::none,         enemyai_lavaspitter_routine,        nullptr,                    deathburst,  comebackburst},
    {behaviour::lavaball,           look::lavaball,     enemyai_lavaball_routine,           enemyanim_lavaball_draw,    deathpuff,   comebackburst},
    {behaviour::arm,                look::none,         enemyai_arm_routine,                nullptr,                    deathburst,  comebackburst},
    {behaviour::bones,              look::bones,        enemyai_bones_routine,              enemyanim_bones_draw,       deathburst,  comebackburst},
    {behaviour::bonesammo,          look::bonesammo,    enemyai_bonesammo_routine,          enemyanim_bonesammo_draw,   deathburst,  comebackburst},
    {behaviour::bat,                look::bat,          enemyai_bat_routine,                enemyanim_bat_draw,         deathburst,  comebackburst},
    {behaviour::dragonright,        look::dragonright,  enemyai_dragonright_routine,        enemyanim_dragonright_draw, deathdragon, comebackhidden},
    {behaviour::mummy,              look::mummy,        enemyai_mummy_routine,              enemyanim_mummy_draw,       deathburst,  comebackburst},
    {behaviour::spider,             look::spider,       enemyai_spider_routine,             enemyanim_spider_draw,      deathburst,  comebackburst},
    {behaviour::upspike,            look::upspike,      enemyai_upspike_routine,            enemyanim_upspike_draw,     deathburst,  comebackburst},
    {behaviour::stonedrop,          look::stonedrop,    enemyai_stonedrop_routine,          enemyanim_stonedrop_draw,   deathburst,  comebackundercover},
    {behaviour::snakehead,          look::snakehead,    enemyai_snakehead_routine,          enemyanim_snakehead_draw,   deathburst,  comebackhidden},
    {behaviour::snakesammo,         look::snakesammo,   enemyai_snakesammo_routine,         enemyanim_snakesammo_draw,  deathburst,  comebackburst},
    {behaviour::copper,             look::copper,       enemyai_copper_routine,             enemyanim_copper_draw,      deathburst,  comebackburst},
    {behaviour::bullet,             look::bullet,       enemyai_bullet_routine,             enemyanim_bullet_draw,      deathburst,  comebackburst},
    {behaviour::stomper,            look::stomper,      enemyai_stomper_routine,            enemyanim_stomper_draw,     deathburst,  comebackburst},
    {behaviour::dog,                look::none,         enemyai_dog_routine,                nullptr,                    deathburst,  comebackburst},
    {behaviour::driller,            look::none,         enemyai_driller_routine,            nullptr,                    deathburst,  comebackburst},
    {behaviour::bolt,               look::none,         enemyai_bolt_routine,               nullptr,                    deathburst,  comebackburst},
    {behaviour::bin,                look::none,         enemyai_bin_routine,                nullptr,                    deathburst,  comebackburst},
    {behaviour::plane,              look::none,         enemyai_plane_routine,              nullptr,                    deathburst,  comebackburst},
    {behaviour::bomb,               look::none,         enemyai_bomb_routine,               nullptr,                    deathburst,  comebackburst},
    {behaviour::spaceship,          look::none,         enemyai_spaceship_routine,          nullptr,                    deathburst,  comebackburst},
    {behaviour::plasma,             look::none,         enemyai_plasma_routine,             nullptr,                    deathburst,  comebackburst},
    {behaviour::alien,              look::none,         enemyai_alien_routine,              nullptr,                    deathburst,  comebackburst},
};
// clang-format on
constexpr int32_t kRows = sizeof(kEnemyKinds) / sizeof(kEnemyKinds[0]);

// What an animation number no row has stands for.
constexpr EnemyKind kNoLook = {-1, -1, nullptr, nullptr, deathburst, comebackburst};

// Behaviour and animation numbers stay below this.
constexpr int32_t kNumbers = 64;

// The first row of each behaviour and of each animation number, -1 for none.
struct Index {
  // Each entry is a position in kEnemyKinds, not an enemy number. Position 0 is a real row, so
  // only -1 can mark a number without one.
  int32_t byKind[kNumbers];
  int32_t byLook[kNumbers];
};

// Inverts the table at compile time, so each lookup at run time is a bounds check and two array
// reads instead of a search. The numbers are used as subscripts without a check here; rowsAgree is
// what holds them to 0..63.
constexpr Index makeIndex() {
  // The braces zero both arrays, but a zero would read as a match on the first row, so the next
  // line overwrites every entry with -1.
  Index x{};
  for (int32_t n = 0; n < kNumbers; ++n) x.byKind[n] = x.byLook[n] = -1;
  // Walking backwards lets the lowest row write last and win. The skullfloatrandom rows sit at
  // positions 5, 4 and 3, so byKind goes 5, 4, 3 and keeps 3; byLook for whirlwind is set to 6 and
  // then 4, and keeps 4.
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
  // Compares each row with the rows above it, so every pair is checked once. Agreement is what
  // makes it harmless that the index keeps just one row for each number.
  for (int32_t a = 0; a < kRows; ++a) {
    const EnemyKind& r = kEnemyKinds[a];
    // Keeps both numbers usable as subscripts into Index: 63 is the highest that passes. A
    // manifest number of 64 or more needs a larger kNumbers first.
    if (r.kind < 0 || r.kind >= kNumbers || r.animkind < 0 || r.animkind >= kNumbers) return false;
    // The animation is left out on purpose, since nullptr is a legal value there. The behaviour
    // has to be present because enemy_behaviour calls it without testing it.
    if (r.behaviour == nullptr || r.death == nullptr || r.comeback == nullptr) return false;
    for (int32_t b = 0; b < a; ++b) {
      const EnemyKind& s = kEnemyKinds[b];
      // Sharing one of the two numbers is fine, sharing both is not: skullfloatrandom may appear
      // with yappinskull and again with whirlwind, but not twice with whirlwind.
      if (r.kind == s.kind && r.animkind == s.animkind) return false;
      if (r.kind == s.kind && r.behaviour != s.behaviour) return false;
      // This also binds the rows with look::none: they all need a null animation, deathburst and
      // comebackburst. A kind that should die or come back differently needs an animation number
      // of its own, even if it has no animation routine.
      if (r.animkind == s.animkind &&
          (r.animation != s.animation || r.death != s.death || r.comeback != s.comeback))
        return false;
    }
  }
  return true;
}

// Every type row of every level set names a kind of this table.
constexpr bool typeRowsKnown() {
  // The search is for the pair, not for each number alone. A type row with egorewalknpause and
  // reaper would be refused although both numbers occur in the table, because no single row joins
  // them. A set with a typeCount of 0 passes.
  for (const vxdata::LevelSet& set : vxdata::kLevelSets)
    for (int32_t t = 0; t < set.typeCount; ++t) {
      bool found = false;
      for (const EnemyKind& r : kEnemyKinds)
        found = found || (r.kind == set.types[t].kind && r.animkind == set.types[t].animkind);
      if (!found) return false;
    }
  return true;
}

// Both checks run in the compiler, so a bad table or manifest stops the build and costs nothing at
// run time.
static_assert(rowsAgree(), "an enemy kind row repeats a pair or gives a number a second meaning");
static_assert(typeRowsKnown(), "a type row of the data manifest names an enemy kind the table lacks");

// Being constexpr, the index is complete before any code runs, so lookups do not depend on
// initialisation order. It follows table edits by itself.
constexpr Index kIndex = makeIndex();

}  // namespace

namespace enemies {

// Rely only on the behaviour of the row returned. For skullfloatrandom it is the yappinskull row,
// with deathburst, even when the record looks like a whirlwind and should use deathtall; take
// look, death and comeback from enemylook.
const EnemyKind* enemykind(int32_t kind) {
  // The range tests must come first, as they keep a bad number from being used as a subscript.
  if (kind < 0 || kind >= kNumbers || kIndex.byKind[kind] < 0) return nullptr;
  return &kEnemyKinds[kIndex.byKind[kind]];
}

// The mirror case of enemykind: the kind and behaviour in this row may belong to another enemy.
// For whirlwind it is a skullfloatrandom row. The result is never null and refers to static data,
// so callers may keep the reference.
const EnemyKind& enemylook(int32_t animkind) {
  // An unknown number gets kNoLook, whose own numbers are -1. look::none does not take this path:
  // it has rows, and finds the cannonleft one.
  if (animkind < 0 || animkind >= kNumbers || kIndex.byLook[animkind] < 0) return kNoLook;
  return kEnemyKinds[kIndex.byLook[animkind]];
}

}  // namespace enemies

// Returns 1 once the routine has run and 0 when no row has the number, in which case nothing is
// moved. The routine takes no argument and works on tenemy, so the record must be in place there
// before the call.
int32_t enemy_behaviour(int32_t kind) {
  const EnemyKind* k = enemykind(kind);
  if (k == nullptr) return 0;
  k->behaviour();
  return 1;
}

void enemy_animate(int32_t animkind) {
  const EnemyKind& k = enemylook(animkind);
  // Null for look::none and for unknown numbers alike; the frame then stays as it was set.
  if (k.animation != nullptr) k.animation();
  // Runs after the animation so that it sees the frame just chosen, and also when there was no
  // animation to run.
  enemy_clampframe();
}
