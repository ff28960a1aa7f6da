// The enemy table: what each enemy kind does, how it looks, how it dies and
// how it comes back, one row per kind (enemy_table.cpp).  A type row of the
// data manifest names a behaviour number (`kind`, named in vxdata::behaviour)
// and an animation number (`animkind`, named in vxdata::look); records keep
// both, and the table answers for each.
#pragma once

#include "records.h"

namespace enemies {

struct EnemyKind {
  int32_t kind, animkind;  // the numbers the manifest's type rows give
  void (*behaviour)();     // moves the record in tenemy
  void (*animation)();     // chooses its frame; nullptr: the frame stays as set
  void (*death)(tenemyinfo_rec*);
  void (*comeback)(tenemyinfo_rec*);  // when it leaves the respawn list
};

// The row whose behaviour runs for `kind`; nullptr for a number no row has.
const EnemyKind* enemykind(int32_t kind);
// The row whose look, death and comeback go with `animkind`; for a number
// no row has, one without animation, with the common burst for both.
const EnemyKind& enemylook(int32_t animkind);

// Death effects (enemies.cpp): one explosion and three small ones; four
// explosions up a tall figure; two; the dragon's over its shown part; one
// small explosion for balls.
void deathburst(tenemyinfo_rec* e);
void deathtall(tenemyinfo_rec* e);
void deathpair(tenemyinfo_rec* e);
void deathdragon(tenemyinfo_rec* e);
void deathpuff(tenemyinfo_rec* e);
// Comeback effects: an explosion and six small ones; a trap hidden again,
// without effects; the stone back under its ceiling with a small puff.
void comebackburst(tenemyinfo_rec* e);
void comebackhidden(tenemyinfo_rec* e);
void comebackundercover(tenemyinfo_rec* e);

}  // namespace enemies
