// The enemy framework: one list of living enemies and projectiles whose
// behaviours run near the camera, are drawn, kicked and touched, die with
// their score and effects, and come back later from the respawn list.
//
// Windows around the camera (all bounds exclusive): behaviours run inside
// -1408..+2048 by -1088..+1568; a destroyed enemy comes back only once it
// lies outside -2048..+2688 by -1568..+2048 (or after its respawn delay);
// enemies are drawn and tested against the hero inside -218..+768 by
// -218..+608.
#include "enemy_internal.h"
#include "enemy_table.h"

using namespace enemies;

int32_t enemyimageframes[kEnemyImageSlots] = {};

namespace {

constexpr float kLogicLeft = 1408.0f, kLogicRight = 2048.0f, kLogicTop = 1088.0f, kLogicBottom = 1568.0f;
constexpr float kRespawnLeft = 2048.0f, kRespawnRight = 2688.0f, kRespawnTop = 1568.0f,
                kRespawnBottom = 2048.0f;
constexpr float kDrawLeft = 218.0f, kDrawRight = 768.0f, kDrawTop = 218.0f, kDrawBottom = 608.0f;

constexpr int32_t kKickWindow = 300;
constexpr int32_t kKickFrameA = 45, kKickFrameB = 47;

// Effect animation kinds.
constexpr int32_t kFxHit = 0, kFxExplosion = 5, kFxSmallExplosion = 6;

bool inside(float v, float low, float high) { return v > low && v < high; }

void copywaypoints(VxSlot* tox, VxSlot* toy, VxSlot* fromx, VxSlot* fromy) {
  for (int32_t i = 0; i < kWaypointSlots; ++i) {
    vecAt(tox, kWaypointSlots, i).i = vecAt(fromx, kWaypointSlots, i).i;
    vecAt(toy, kWaypointSlots, i).i = vecAt(fromy, kWaypointSlots, i).i;
  }
}

// The respawn record in trespawnenemy becomes a living enemy again.
void respawn(trespawnenemyinfo_rec* r) {
  playsoundeffect(kSoundRespawnEnemy);
  ScriptObject* o = vxObjNew(vxType(type_tenemyinfo));
  tenemyinfo_rec* e = vxFields<tenemyinfo_rec>(o);
  e->respawns = r->respawns;
  e->respawndelay = r->respawndelay;
  e->type = r->type;
  e->kind = r->kind;
  e->animkind = r->animkind;
  e->state = r->state;
  e->waypoint = r->waypoint;
  e->forward = r->forward;
  e->aux = r->aux;
  e->dead = r->dead;
  e->points = r->points;
  e->harms = r->harms;
  e->kickable = r->kickable;
  e->dieontouch = r->dieontouch;
  e->x = r->x;
  e->y = r->y;
  e->image = r->image;
  e->frame = r->frame;
  e->phase = r->phase;
  e->xspeed = r->xspeed;
  e->yspeed = r->yspeed;
  e->waypointcount = r->waypointcount;
  copywaypoints(e->waypointx, e->waypointy, r->waypointx, r->waypointy);
  // The saved lifetime comes back as it was: a level enemy (0) lives on,
  // a projectile gets what it had left.
  e->lifetime = r->lifetime;

  enemylook(e->animkind).comeback(e);
}

// The two-stage hit test of the enemy e drawn at (ex, ey) against `image`
// frame `frame` at the hero's screen position (hx, hy): the cheap overlap
// (or rectangle) test first, the pixel test after it.
bool hits(tenemyinfo_rec* e, int32_t ex, int32_t ey, int32_t image, int32_t hx, int32_t hy, int32_t frame) {
  if (e->partial == 0) {
    if (vx_ImagesOverlap(e->image, ex, ey, tgame->heroimage, hx, hy) == 0) return false;
    return vx_ImagesCollide(e->image, ex, ey, e->frame, image, hx, hy, frame) != 0;
  }
  const int32_t rx = ex - vx_ImageXHandle(e->image) - e->rectx;
  const int32_t ry = ey - vx_ImageYHandle(e->image) - e->recty;
  if (vx_ImageRectCollide(image, hx, hy, frame, rx, ry, e->rectwidth + e->rectx, e->rectheight + e->recty) == 0)
    return false;
  return vx_ImagesCollide(e->image, ex - e->rectx, ey - e->recty, e->frame, image, hx, hy, frame) != 0;
}

}  // namespace

// ------------------------------------------------------------- effects ---
// The death and comeback effects the enemy table names.
namespace enemies {

void deathburst(tenemyinfo_rec* e) {
  effect(kFxExplosion, e->x, e->y);
  for (int32_t i = 0; i < 3; ++i) effectatrandomspot(e, kFxSmallExplosion, 0);
}

void deathtall(tenemyinfo_rec* e) {
  effect(kFxExplosion, e->x, e->y - 53.0f);
  effect(kFxExplosion, e->x, e->y - 15.0f);
  effect(kFxExplosion, e->x, e->y - 30.0f);
  effect(kFxExplosion, e->x, e->y + 30.0f);
  for (int32_t i = 0; i < 3; ++i) effectatrandomspot(e, kFxSmallExplosion, 0);
}

void deathpair(tenemyinfo_rec* e) {
  effect(kFxExplosion, e->x, e->y - 30.0f);
  effect(kFxExplosion, e->x, e->y + 30.0f);
  for (int32_t i = 0; i < 3; ++i) effectatrandomspot(e, kFxSmallExplosion, 0);
}

// The small explosions cover only the part of the picture that is shown.
void deathdragon(tenemyinfo_rec* e) {
  effect(kFxExplosion, e->x, e->y - 30.0f);
  effect(kFxExplosion, e->x, e->y + 30.0f);
  for (int32_t i = 0; i < 6; ++i) effectatrandomspot(e, kFxSmallExplosion, e->recty);
}

void deathpuff(tenemyinfo_rec* e) { effect(kFxSmallExplosion, e->x, e->y); }

void comebackburst(tenemyinfo_rec* e) {
  effect(kFxExplosion, e->x, e->y);
  for (int32_t i = 0; i < 6; ++i) effectatrandomspot(e, kFxSmallExplosion, 0);
}

void comebackhidden(tenemyinfo_rec* e) { e->state = 0; }

void comebackundercover(tenemyinfo_rec* e) {
  e->y = tof(wpy(e, 0) * 16);
  effect(kFxSmallExplosion, e->x, e->y);
}

}  // namespace enemies

// ---------------------------------------------------------------- frames ---
int32_t enemysheetframes(int32_t image) {
  if (image != 0)
    for (int32_t slot = 0; slot < kEnemyImageSlots; ++slot)
      if (vecAt(tgame->enemyimages, kEnemyImageSlots, slot).i == image && enemyimageframes[slot] > 0)
        return enemyimageframes[slot];
  return 1;
}

void enemy_clampframe() {
  tenemyinfo_rec* e = cur();
  const int32_t frames = enemysheetframes(e->image);
  if (e->frame >= frames) e->frame = frames - 1;
  if (e->frame < 0) e->frame = 0;
}

// ------------------------------------------------------------ creation ---
void enemy_init() {
  tenemyinfo_rec* e = cur();
  e->frame = 0;
  e->state = 0;
  e->aux = 0;
  e->phase = vx_ftoi(vx_Rnd(tof(ttime->thistime), 0.0f));
  e->waypoint = 1;
  e->forward = 1;
}

// The type is kept in the record for the respawn list; the knockback is
// the behaviour's to set (projectiles push, anything else spawned does not).
int32_t spawnnewenemy(int32_t type, float x, float y, float xspeed, float yspeed, int32_t lifetime,
                      int32_t respawns, int32_t respawndelay) {
  // Only the level set's own table makes enemies; any other type is none.
  if (type < 0 || type >= kGenEnemyTypes) return 0;
  const tenemygenerationinfo_rec* g = rec<tenemygenerationinfo_rec>(arr1(genenemytypes, type).o);
  if (g->defined == 0) return 0;
  tenemyinfo_rec* e = vxFields<tenemyinfo_rec>(vxObjNew(vxType(type_tenemyinfo)));
  e->waypointcount = 0;
  e->type = type;
  e->x = x;
  e->y = y;
  e->xspeed = xspeed;
  e->yspeed = yspeed;
  e->lifetime = lifetime;
  e->respawns = respawns;
  e->respawndelay = respawndelay;
  e->dead = 0;
  e->kind = g->kind;
  e->animkind = g->animkind;
  e->harms = g->harms;
  e->kickable = g->kickable;
  e->points = g->points;
  e->dieontouch = g->dieontouch;
  e->image = vecAt(tgame->enemyimages, kEnemyImageSlots, g->sheet).i;
  return 0;
}

// --------------------------------------------------------------- logic ---
void enemy_logic() {
  tenemyinfo_rec* e = cur();
  e->silent = 0;
  e->partial = 0;
  enemy_behaviour(e->kind);
  enemy_animate(e->animkind);  // ends with the frame inside the sheet
}

void enemy_destroy() {
  tenemyinfo_rec* e = cur();
  if (e->respawns != 1) return;
  trespawnenemyinfo_rec* r = vxFields<trespawnenemyinfo_rec>(vxObjNew(vxType(type_trespawnenemyinfo)));
  r->deathtime = ttime->thistime;
  r->respawns = e->respawns;
  r->respawndelay = e->respawndelay;
  r->type = e->type;
  r->kind = e->kind;
  r->animkind = e->animkind;
  r->state = e->state;
  r->waypoint = e->waypoint;
  r->forward = e->forward;
  r->aux = e->aux;
  r->dead = e->dead;
  r->points = e->points;
  r->harms = e->harms;
  r->kickable = e->kickable;
  r->dieontouch = e->dieontouch;
  r->x = e->x;
  r->y = e->y;
  r->image = e->image;
  r->frame = e->frame;
  r->phase = e->phase;
  r->xspeed = e->xspeed;
  r->yspeed = e->yspeed;
  r->waypointcount = e->waypointcount;
  copywaypoints(r->waypointx, r->waypointy, e->waypointx, e->waypointy);
  r->lifetime = e->lifetime;
}

void runenemylogic() {
  for (int32_t more = vxObjEachFirst(&tenemy, vxType(type_tenemyinfo)); more; more = vxObjEachNext(&tenemy)) {
    tenemyinfo_rec* e = cur();
    if (e->dead == 1) {
      e->dead = 0;
      if (e->silent != 1) enemylook(e->animkind).death(e);
      enemy_destroy();
      tplayer->score += e->points;
      vxObjDelete(tenemy);
      continue;
    }
    const float cx = tgame->camerax, cy = tgame->cameray;
    if (!inside(e->x, cx - kLogicLeft, cx + kLogicRight) || !inside(e->y, cy - kLogicTop, cy + kLogicBottom))
      continue;
    enemy_logic();
    if (e->lifetime > 0) {
      e->lifetime -= 1;
      if (e->lifetime == 0) e->dead = 1;
    }
  }
}

void runrespawnenemylogic() {
  const float cx = tgame->camerax, cy = tgame->cameray;
  for (int32_t more = vxObjEachFirst(&trespawnenemy, vxType(type_trespawnenemyinfo)); more;
       more = vxObjEachNext(&trespawnenemy)) {
    trespawnenemyinfo_rec* r = rec<trespawnenemyinfo_rec>(trespawnenemy);
    const bool far = !inside(r->x, cx - kRespawnLeft, cx + kRespawnRight) ||
                     !inside(r->y, cy - kRespawnTop, cy + kRespawnBottom);
    const bool waited = r->respawndelay != 0 && ttime->thistime - r->deathtime > r->respawndelay;
    if (!far && !waited) continue;
    respawn(r);
    vxObjDelete(trespawnenemy);
  }
}

// ------------------------------------------------------ drawing and hits ---
void drawenemysonscreen() {
  tplayerinfo_rec* h = tplayer;
  const int32_t hx = vx_ftoi(h->x - tgame->camerax), hy = vx_ftoi(h->y - tgame->cameray);
  h->touchingenemy = 0;
  h->knockback = 1;
  const float cx = tgame->camerax, cy = tgame->cameray;
  const int32_t icx = vx_ftoi(cx), icy = vx_ftoi(cy);
  for (int32_t more = vxObjEachFirst(&tenemy, vxType(type_tenemyinfo)); more; more = vxObjEachNext(&tenemy)) {
    tenemyinfo_rec* e = cur();
    if (!inside(e->x, cx - kDrawLeft, cx + kDrawRight) || !inside(e->y, cy - kDrawTop, cy + kDrawBottom)) continue;
    enemy_clampframe();
    const int32_t ex = vx_ftoi(e->x) - icx, ey = vx_ftoi(e->y) - icy;
    if (e->partial == 0)
      vx_DrawImage(e->image, ex, ey, e->frame);
    else
      vx_DrawImageRect(e->image, ex, ey, e->rectx, e->recty, e->rectwidth, e->rectheight, e->frame);
    addredrawlistimage(e->image, vx_ftoi(e->x), vx_ftoi(e->y));

    const int32_t now = ttime->thistime;
    if (e->kickable == 1 && now < h->kickwhen + kKickWindow && (h->frame == kKickFrameA || h->frame == kKickFrameB)) {
      const int32_t foot = h->frame == kKickFrameA ? 0 : 1;
      if (hits(e, ex, ey, tgame->footimage, hx, hy, foot)) {
        e->dead = 1;
        effect(kFxHit, h->x + (ex < hx ? -38.0f : 38.0f), h->y - 30.0f);
        playsoundeffect(kSoundBang);
        continue;
      }
    }
    if (e->harms == 1 && now > h->invulnerableuntil && iplayerdelaycontrols == 0 &&
        hits(e, ex, ey, tgame->heroimage, hx, hy, h->frame)) {
      h->knockback = e->knockback;
      h->touchingenemy = 1;
      if (e->dieontouch == 1) e->dead = 1;
      h->enemyleft = ex < hx ? 1 : 0;
    }
  }
}
