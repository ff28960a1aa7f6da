/*
 * Moves the game's hero frame by frame through handleplayermovement by writing the game's global
 * records directly and reading them back afterwards. Those records are shared with the game, so
 * save() comes first, then place() and frame(), then restore(). A fake clock and a silent
 * PlaySound stay in place for the Simulator's lifetime.
 */
#include <cstring>

#include "hero_sim.h"

#include "game_native.h"

namespace herosim {

int32_t Simulator::silentPlaySound(int32_t) { return 0; }

// clock_ is declared first and so built first; its constructor binds the command slots, which must
// happen before the PlaySound slot is swapped.
Simulator::Simulator(int32_t startMs, int32_t frameMs)
    : clock_(startMs),
      frameMs_(frameMs),
      oldPlaySound_(swapGameCommand("_fplaysound", reinterpret_cast<void*>(&silentPlaySound))) {}

Simulator::~Simulator() { swapGameCommand("_fplaysound", oldPlaySound_); }

void Simulator::save() {
  std::memcpy(&player_, tplayer, sizeof player_);
  std::memcpy(&control_, tcontrol, sizeof control_);
  facing_ = facing;
  pushing_ = pushing;
  takesahit_ = bplayertakesahit;
  outofkicks_ = ioutofkickswhen;
  thistime_ = ttime->thistime;
  soundoff_ = tpreference->soundoff;
  tpreference->soundoff = 1;
  // Marks the end of the animation list, null when the list is empty; frame() deletes what comes
  // after it. The marked object must outlive the simulated frames, because frame() follows its
  // link.
  lastAnim_ = vxObjLast(vxType(type_autoaniminfo));
  saved_ = true;
}

void Simulator::restore() {
  if (!saved_) return;
  std::memcpy(tplayer, &player_, sizeof player_);
  std::memcpy(tcontrol, &control_, sizeof control_);
  facing = facing_;
  pushing = pushing_;
  bplayertakesahit = takesahit_;
  ioutofkickswhen = outofkicks_;
  ttime->thistime = thistime_;
  tpreference->soundoff = soundoff_;
}

Hero heroOfGame() {
  Hero h;
  h.x = tplayer->x, h.y = tplayer->y, h.xspeed = tplayer->xspeed, h.yspeed = tplayer->yspeed;
  h.onground = tplayer->onground, h.inplatform = tplayer->inplatform;
  h.steptime = tplayer->steptime, h.frame = tplayer->frame;
  h.kicks = tplayer->kicks, h.kickwhen = tplayer->kickwhen;
  h.health = tplayer->health, h.invulnerableuntil = tplayer->invulnerableuntil;
  h.facing = facing, h.pushing = pushing;
  return h;
}

Hero Simulator::hero() const {
  Hero h = heroOfGame();
  h.hazard = bplayertakesahit != 0;
  return h;
}

void Simulator::place(const Hero& h) {
  tplayer->x = h.x, tplayer->y = h.y, tplayer->xspeed = h.xspeed, tplayer->yspeed = h.yspeed;
  tplayer->onground = h.onground, tplayer->inplatform = h.inplatform;
  tplayer->steptime = h.steptime, tplayer->frame = h.frame;
  tplayer->kicks = h.kicks, tplayer->kickwhen = h.kickwhen;
  tplayer->health = h.health, tplayer->invulnerableuntil = h.invulnerableuntil;
  facing = h.facing, pushing = h.pushing;
  bplayertakesahit = 0;
}

Hero Simulator::frame(const Controls& c) {
  tcontrol->xdir = c.xdir;
  tcontrol->ydir = c.ydir;
  tcontrol->jump = c.jump;
  tcontrol->attack = c.attack;
  // The clock moves on only after the step, so with the default arguments the first frame runs at
  // 100000 and the second at 100016.
  ttime->thistime = clock_.now();
  bplayertakesahit = 0;
  handleplayermovement();
  // Effect animations a step spawns (landing puffs) are not kept: a search
  // runs thousands of frames that nothing draws.
  ScriptObject* a = lastAnim_ ? vxObjNext(lastAnim_) : vxObjFirst(vxType(type_autoaniminfo));
  while (a) {
    // The successor is fetched before the delete, since the link is gone with the object.
    ScriptObject* next = vxObjNext(a);
    vxObjDelete(a);
    a = next;
  }
  clock_.advance(frameMs_);
  ++frames_;
  return hero();
}

}  // namespace herosim
