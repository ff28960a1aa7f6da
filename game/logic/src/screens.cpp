// The screens outside play: the notice shown while the title tune loads, the
// intro (logos and chase animations), the game-over screen and the two
// completion screens with their fireworks and the dancing hero.
//
// Every screen runs its own frame loop: syncframerate shows the frame drawn
// in the previous pass and paces the loop, readplayercontrols fills the
// control record that processmenu reads, then the frame is drawn anew into
// the back buffer.
#include "records.h"

// ------------------------------------------------------------- globals ---
ScriptObject* tfirework = nullptr;
int32_t itimefornextparticle = 0;
int32_t pfireworkbig = 0;
int32_t pfireworksmall = 0;
int32_t idancemove = 0;
int32_t idancenextmove = 0;
int32_t pintroimage[kIntroSheets] = {};
int32_t pintroshadow = 0;

namespace {

// The intro's actors, by their sheet in pintroimage; the hero sheet is
// loaded again by the completion screen for the dance.
enum IntroActor : int32_t { kActorHero, kActorGhost, kActorBat, kActorHead, kActorReaper, kActorArm, kActorKinds };
static_assert(kActorKinds == kIntroSheets);

int32_t pdancerimage = 0;
// Set when the player skips a piece of the intro: the pieces before the
// title that would follow are left out, and so is the closing chase when
// the title itself is skipped.
int32_t bintroskipped = 0;

constexpr int32_t kScreenCentre = 320;
constexpr int32_t kHeroSheetFrames = 54;
constexpr int32_t kShadowY = 276;
constexpr int32_t kShadowWidth = 64;

// Draws text in the small font centred on the screen; consumes text.
void drawsmallcentred(int32_t y, ScriptString* text) {
  const int32_t w = calcsmalltextwidth(vxStrLoad(&text));
  drawsmalltext(kScreenCentre - w / 2, y, text);
}

void drawbigcentred(int32_t y, ScriptString* text) {
  const int32_t w = calcbigtextwidth(vxStrLoad(&text));
  drawbigtext(kScreenCentre - w / 2, y, text);
}

int32_t anykeydown() {
  for (int32_t k = 1; k <= 255; ++k)
    if (vx_KeyDown(k) != 0) return 1;
  return 0;
}

// A sprite sheet; 0 when it did not load (the log names it).
int32_t loadsheet(const vxdata::Sheet& s, int32_t frames) {
  const int32_t img = loadpictureframes(vxStrConst(s.path), s.cellW, s.cellH, 0, frames);
  if (img != 0) vx_MaskImage(img, (s.mask >> 16) & 255, (s.mask >> 8) & 255, s.mask & 255);
  return img;
}

void freeimage(int32_t* img) {
  if (*img != 0) vx_FreeImage(*img);
  *img = 0;
}

// ------------------------------------------------------ chase pieces ---
struct ChaseActor {
  int32_t kind;
  int32_t dx;         // offset from the common x
  int32_t y;
  int32_t bobperiod;  // ms per bob step; 0: no bob
  int32_t bobphase;   // ms added to the clock, so creatures bob out of step
  int32_t frame;      // first frame (the hero: 0 runs left, 1 runs right)
  int32_t frames;     // frames of the cycle; negative counts down from frame
  int32_t frametime;  // ms per frame
};

constexpr int32_t kMaxActors = 6;
struct ChasePiece {
  int32_t startx, step, endx;
  int32_t skiptext;  // shows "PRESS FIRE TO SKIP"
  int32_t nactors;
  ChaseActor actors[kMaxActors];
};

constexpr int32_t kSpriteWidth[kActorKinds] = {80, 48, 32, 64, 128, 96};

constexpr ChasePiece kChaseA = {-680, 2, 1000, 1, 2,
                                {{kActorGhost, -150, 210, 60, 0, 0, 2, 120},
                                 {kActorHero, 0, 200, 0, 0, 1, 0, 0}}};
constexpr ChasePiece kChaseB = {780, -2, -400, 0, 3,
                                {{kActorBat, 210, 210, 40, 160, 0, 4, 80},
                                 {kActorGhost, 150, 210, 60, 0, 3, 2, 120},
                                 {kActorHero, 0, 200, 0, 0, 0, 0, 0}}};
constexpr ChasePiece kChaseC = {-480, 2, 800, 0, 3,
                                {{kActorBat, 130, 210, 40, 160, 4, 4, 80},
                                 {kActorGhost, 190, 210, 60, 0, 0, 2, 120},
                                 {kActorHero, 0, 200, 0, 0, 1, 0, 0}}};
constexpr ChasePiece kChaseD = {780, -2, -1000, 0, 6,
                                {{kActorArm, 800, 215, 0, 0, 1, 4, 150},
                                 {kActorReaper, 300, 130, 40, 240, 0, 3, 150},
                                 {kActorHead, 250, 170, 40, 320, 0, 3, 120},
                                 {kActorBat, 210, 210, 40, 160, 0, 4, 80},
                                 {kActorGhost, 150, 210, 60, 0, 3, 2, 120},
                                 {kActorHero, 0, 200, 0, 0, 0, 0, 0}}};
constexpr ChasePiece kChaseE = {-80, 2, 700, 0, 1, {{kActorArm, 0, 215, 0, 0, 4, -4, 150}}};

// Bob offset: a triangle 0..6..0 over 12 steps of `period` ms.
int32_t bob(int32_t now, int32_t period, int32_t phase) {
  if (period == 0) return 0;
  int32_t b = ((now + phase) / period) % 12;
  if (b > 6) b = 12 - b;
  return b;
}

int32_t herorunframe(int32_t now, int32_t right) {
  static constexpr int32_t kRight[7] = {8, 9, 10, 11, 12, 11, 10};
  static constexpr int32_t kLeft[7] = {0, 1, 2, 3, 4, 3, 2};
  const int32_t step = (now / 55) % 7;
  return right != 0 ? kRight[step] : kLeft[step];
}

int32_t actorframe(const ChaseActor& a, int32_t now) {
  if (a.kind == kActorHero) return herorunframe(now, a.frame);
  if (a.frames > 0) return a.frame + (now / a.frametime) % a.frames;
  return a.frame - (now / a.frametime) % -a.frames;
}

// Runs one chase; ends when the common x passes the end or on a skip.  The
// intro goes on without a picture that did not load: that actor (or the
// shadows) is left out.
void runchase(const ChasePiece& p) {
  int32_t x = p.startx;
  int32_t shadows = 0;
  for (;;) {
    syncframerate();
    readplayercontrols();
    vx_Cls();
    const int32_t now = vx_MilliSecs();
    // Shadows on alternate frames only: they flicker like the sprites'
    // shadows in play.  All shadows go first so no sprite is covered.
    shadows ^= 1;
    if (shadows != 0 && pintroshadow != 0)
      for (int32_t i = 0; i < p.nactors; ++i) {
        const ChaseActor& a = p.actors[i];
        vx_DrawBlock(pintroshadow, x + a.dx + kSpriteWidth[a.kind] / 2 - kShadowWidth / 2, kShadowY, 0);
      }
    for (int32_t i = 0; i < p.nactors; ++i) {
      const ChaseActor& a = p.actors[i];
      if (pintroimage[a.kind] == 0) continue;
      vx_DrawImage(pintroimage[a.kind], x + a.dx, a.y + bob(now, a.bobperiod, a.bobphase), actorframe(a, now));
    }
    if (p.skiptext != 0) drawsmallcentred(380, vxStrConst("PRESS FIRE TO SKIP"));
    if (checkformoveon() != 0) {
      bintroskipped = 1;
      return;
    }
    x += p.step;
    if (p.step > 0 ? x > p.endx : x < p.endx) return;
  }
}

// One full-screen picture, held for `holdms` or until skipped.  A picture
// that did not load leaves the screen blank for its time.
void showlogo(const char* path, int32_t holdms, int32_t skiptext) {
  int32_t img = loadpicture(vxStrConst(path));
  const int32_t start = vx_MilliSecs();
  for (;;) {
    syncframerate();
    readplayercontrols();
    drawfullpicture(img);
    if (skiptext != 0) drawsmallcentred(380, vxStrConst("PRESS FIRE TO SKIP"));
    if (checkformoveon() != 0) {
      bintroskipped = 1;
      break;
    }
    if (vx_MilliSecs() > start + holdms) break;
  }
  freeimage(&img);
}

// ------------------------------------------------- game over, completion ---
// Name entry of a qualifying score: typing, then waiting for every key to be
// released after Enter, then done.
enum EntryState : int32_t { kEntryNone, kEntryTyping, kEntryReleasing, kEntryDone };

void drawcollectedpasswords(int32_t levelreached) {
  drawbigcentred(240, vxStrConst("COLLECTED PASSWORDS"));
  int32_t y = 270;
  for (int32_t i = 1; i <= 8; ++i) {
    if (i >= levelreached) break;
    ScriptString* line = vxStrConcat(vxStrConst("( #"), vxStrFromInt(i + 1));
    line = vxStrConcat(line, vxStrConst(" )  "));
    line = vxStrConcat(line, getpasswordforlevel(i));
    drawsmallcentred(y, line);
    y += 20;
  }
}

// One frame of the name entry; returns the new state.
int32_t nameentrystep(int32_t state, int32_t score) {
  if (state == kEntryTyping && nameentryframe() != 0) {
    state = kEntryReleasing;
    bwaittillkeysreleased = 1;
  }
  if (state == kEntryReleasing && anykeydown() == 0) {
    bwaittillkeysreleased = 0;
    inserthiscore(vxStrLoad(&sname), score);
    vx_FlushKeys();
    state = kEntryDone;
  }
  return state;
}

void beginendscreen() {
  key_register_printable_keys();
  key_register_keyinfo(14, 8, 8);
  key_register_keyinfo(28, 13, 13);
  placemenuitem(0, 530, 450, -1, -1, -1, -1);
  calcmenudirections();
  menupointerlocate(0);
  vxStrStore(&sname, vxStrConst(""));
  bwaittillkeysreleased = 0;
  // Keys still held from play must not count as typed letters.
  vx_FlushKeys();
}

void endendscreen() {
  key_clear_registered_keys();
  clearmenuitems();
  bwaittillkeysreleased = 0;
  savescores();
  waitescapereleased();
}

void drawbackdrop() {
  drawfullpicture(pbackimageb);
  drawfxcogs();
}

// The lines above the name entry, by whether the score made the table and
// whether the game ended on the clock.
void drawscorelines(int32_t qualified, int32_t entry, int32_t timeup) {
  if (qualified != 0) {
    if (timeup != 0) {
      // The request to type goes once the name is in; the sentence it
      // finished must not go with it.
      if (entry != kEntryDone) {
        drawsmallcentred(110, vxStrConst("YOU HAVE RUN OUT OF TIME BUT GOT A NEW"));
        drawsmallcentred(130, vxStrConst("HIGH SCORE!, PLEASE TYPE IN YOUR NAME"));
      } else {
        drawsmallcentred(110, vxStrConst("YOU HAVE RUN OUT OF TIME BUT GOT A NEW HIGH SCORE!"));
      }
    } else {
      drawsmallcentred(110, vxStrConst("YOU HAVE A NEW HIGH SCORE!"));
      if (entry != kEntryDone) drawsmallcentred(130, vxStrConst("PLEASE TYPE IN YOUR NAME"));
    }
    if (entry != kEntryDone)
      drawnameentry(190);
    else
      drawsmallcentred(190, vxStrLoad(&sname));
  } else if (timeup != 0) {
    drawsmallcentred(110, vxStrConst("YOU HAVE RUN OUT OF TIME AND YOUR SCORE WAS NOT HIGH"));
    drawsmallcentred(130, vxStrConst("ENOUGH TO MAKE THE SCOREBOARD, PLEASE TRY AGAIN!"));
  } else {
    drawsmallcentred(110, vxStrConst("YOUR SCORE WAS NOT HIGH ENOUGH"));
    drawsmallcentred(130, vxStrConst("TO MAKE THE SCOREBOARD, PLEASE TRY AGAIN!"));
  }
}

// The frame loop shared by the game-over and first completion screens.
void runendscreen(int32_t completed) {
  beginendscreen();
  const int32_t score = igameplay_totalscore;
  const int32_t qualified = hiscorequalifies(score);
  int32_t entry = qualified != 0 ? kEntryTyping : kEntryNone;
  const int32_t timeup = completed == 0 ? bgameplay_timeup : 0;
  const int32_t levelreached = rec<tgameinfo_rec>(tgame_obj)->level;
  for (;;) {
    syncframerate();
    readplayercontrols();
    drawbackdrop();
    if (completed != 0) {
      drawfxend();
      const int32_t swing = vx_ftoi(vx_Sin(float((vx_MilliSecs() / 10) % 360)) * 120.0f);
      vx_DrawImage(pdrkovelinlogo, kScreenCentre + swing, 40, 0);
    } else {
      vx_DrawImage(pdrkovelinlogo, kScreenCentre, 40, 0);
    }
    drawsmallcentred(440, vxStrConcat(vxStrConst("YOUR SCORE IS "), vxStrFromInt(score)));
    drawbigcentred(80, vxStrConst(completed != 0 ? "WELL DONE, GAME COMPLETED!" : "GAME OVER"));
    drawscorelines(qualified, entry, timeup);
    drawcollectedpasswords(levelreached);
    const int32_t typing = entry == kEntryTyping || entry == kEntryReleasing;
    int32_t event = -1;
    if (typing) {
      entry = nameentrystep(entry, score);
    } else {
      if (completed != 0) drawdancer();
      drawsmalltext(530, 450, vxStrConst("CONTINIUE"));
      event = processmenu();
    }
    if (vx_KeyDown(1) != 0 || event == 0) break;
  }
  endendscreen();
}

}  // namespace

// ------------------------------------------------------------- notice ---
void showcopyrightandloadtune() {
  vx_SetBuffer(vx_BackBuffer());
  vx_ClsColor(72, 72, 72);
  vx_Cls();
  drawsmallcentred(200, vxStrConst("A FREE GAME, MADE FOR FUN AND SHARED AS IT IS."));
  drawsmallcentred(220, vxStrConst("EVERY CHARACTER AND PLACE IN IT IS MADE UP."));
  drawsmallcentred(410, vxStrConst("LOADING"));
  vx_Flip(1);
  const int32_t shown = vx_MilliSecs();
  loadtitletune();
  while (vx_MilliSecs() < shown + 2500) vx_VWait(1);
}

// -------------------------------------------------------------- intro ---
void quorrellogo() { showlogo(vxdata::kIntroPictures[0], 5000, 0); }
void mabrislogo() { showlogo(vxdata::kIntroPictures[1], 5000, 0); }
void licensedlogo() { showlogo(vxdata::kIntroPictures[2], 5000, 0); }
void drkovelinlogo() { showlogo(vxdata::kIntroPictures[3], 17500, 1); }

void animintroa() { runchase(kChaseA); }
void animintrob() { runchase(kChaseB); }
void animintroc() { runchase(kChaseC); }
void animintrod() { runchase(kChaseD); }
void animintroe() { runchase(kChaseE); }

void kovelinintro() {
  vx_ClsColor(72, 72, 72);
  vx_Cls();
  pintroimage[kActorHero] = loadsheet(vxdata::kSheets[vxdata::kSheetTobble], kHeroSheetFrames);
  pintroimage[kActorGhost] = loadsheet(vxdata::kEnemySheets[vxdata::kEnemySmallGhost], 7);
  pintroimage[kActorBat] = loadsheet(vxdata::kEnemySheets[vxdata::kEnemyBat], 8);
  pintroimage[kActorHead] = loadsheet(vxdata::kEnemySheets[vxdata::kEnemyFlyingHead], 6);
  pintroimage[kActorReaper] = loadsheet(vxdata::kEnemySheets[vxdata::kEnemyReaper], 6);
  pintroimage[kActorArm] = loadsheet(vxdata::kEnemySheets[vxdata::kEnemyDualArm], 5);
  pintroshadow = loadpicture(vxStrConst(vxdata::kSheets[vxdata::kSheetIntroShadow].path));

  bintroskipped = 0;
  animintroa();
  if (bintroskipped == 0) quorrellogo();
  if (bintroskipped == 0) animintrob();
  if (bintroskipped == 0) mabrislogo();
  if (bintroskipped == 0) animintroc();
  if (bintroskipped == 0) licensedlogo();
  if (bintroskipped == 0) animintrod();
  waittillkeysoff();
  bintroskipped = 0;
  drkovelinlogo();
  // Skipping the title skips the closing chase too.
  if (bintroskipped == 0) animintroe();
  waittillkeysoff();
  vx_ClsColor(0, 0, 0);

  for (int32_t k = 0; k < kActorKinds; ++k) freeimage(&pintroimage[k]);
  freeimage(&pintroshadow);
}

// ---------------------------------------------------------- game over ---
void gameover() { runendscreen(0); }

// --------------------------------------------------------- completion ---
void drawdancer() {
  const int32_t now = vx_MilliSecs();
  int32_t f;
  switch (idancemove) {
    case 1:
      f = (now / 200) % 4 == 1 ? 41 : 40;
      break;
    case 2:
      f = 24 + (now / 180) % 5;
      break;
    case 3:
      f = 42 + (now / 300) % 2;
      break;
    case 4: {
      static constexpr int32_t kSteps[9] = {28, 5, 6, 31, 48, 39, 14, 13, 36};
      int32_t s = (now / 180) % 16;
      if (s > 8) s = 16 - s;
      f = kSteps[s];
      break;
    }
    case 5:
      f = (now / 300) % 2 == 0 ? 16 : 23;
      break;
    case 6:
      f = (now / 300) % 2 == 0 ? 44 : 46;
      break;
    default:  // before the first move
      f = 32 + (now / 180) % 5;
      break;
  }
  vx_DrawImage(pdancerimage, 280, 156, f);
  if (now > idancenextmove) {
    idancemove = vx_Rand(1, 6);
    idancenextmove = now + 1500 + vx_Rand(1, 8000);
  }
}

void drawfxend() {
  const int32_t now = vx_MilliSecs();
  if (now > itimefornextparticle) {
    itimefornextparticle = now + 300 + vx_Rand(1, 1500);
    tpartical_rec* r = rec<tpartical_rec>(vxObjNew(vxType(type_tpartical)));
    r->px = float(vx_Rand(1, 400) + 120);
    r->py = 490.0f;
    r->spark = 0;
    r->pdx = float(vx_Rand(-1, 1));
    r->pdy = float(vx_Rand(-7, -4));
  }
  // Sparks made by a burst are appended to the list and so are moved and
  // drawn in the same pass.
  for (int32_t more = vxObjEachFirst(&tfirework, vxType(type_tpartical)); more != 0;
       more = vxObjEachNext(&tfirework)) {
    tpartical_rec* p = rec<tpartical_rec>(tfirework);
    if (p->py > 670.0f) {
      vxObjDelete(tfirework);
      continue;
    }
    p->py += p->pdy;
    p->px += p->pdx;
    p->pdy += 0.05f;
    if (p->px < 0.0f || p->px > 640.0f) p->pdx = -p->pdx;
    if (p->spark != 0) {
      vx_DrawImage(pfireworksmall, vx_ftoi(p->px), vx_ftoi(p->py), 0);
      continue;
    }
    vx_DrawImage(pfireworkbig, vx_ftoi(p->px), vx_ftoi(p->py), 0);
    if (p->pdy > float(vx_Rand(1, 4))) {
      const float x = p->px;
      const float y = p->py;
      vxObjDelete(tfirework);
      for (int32_t i = 0; i < 6; ++i) {
        tpartical_rec* s = rec<tpartical_rec>(vxObjNew(vxType(type_tpartical)));
        s->px = x;
        s->py = y;
        s->spark = 1;
        s->pdx = float(vx_Rand(-2, 2));
        s->pdy = float(vx_Rand(-4, 2));
      }
    }
  }
}

void gamecompletion() {
  pfireworkbig = loadpicture(vxStrConst(vxdata::kSheets[vxdata::kSheetCompletedA].path));
  vx_MidHandle(pfireworkbig);
  vx_MaskImage(pfireworkbig, 0, 0, 255);
  pfireworksmall = loadpicture(vxStrConst(vxdata::kSheets[vxdata::kSheetCompletedB].path));
  vx_MidHandle(pfireworksmall);
  vx_MaskImage(pfireworksmall, 0, 0, 255);
  pdancerimage = loadsheet(vxdata::kSheets[vxdata::kSheetTobble], kHeroSheetFrames);
  itimefornextparticle = 0;
  idancemove = 0;
  idancenextmove = 0;

  runendscreen(1);

  vxObjDeleteEach(vxType(type_tpartical));
  freeimage(&pfireworkbig);
  freeimage(&pfireworksmall);
  freeimage(&pdancerimage);
  rec<tgameinfo_rec>(tgame_obj)->level -= 1;
  istartlevel -= 1;
}

void gamecompletion2() {
  placemenuitem(0, 530, 450, -1, -1, -1, -1);
  calcmenudirections();
  menupointerlocate(0);
  freeimage(&pbackimageb);
  pbackimageb = loadpicture(vxStrConst(vxdata::kScreenCompleted));
  for (;;) {
    syncframerate();
    readplayercontrols();
    drawfullpicture(pbackimageb);
    drawsmalltext(530, 450, vxStrConst("CONTINIUE"));
    const int32_t event = processmenu();
    drawsmallcentred(400, vxStrConst("SEE IF YOU CAN BEAT YOUR SCORE!"));
    if (vx_KeyDown(1) != 0 || event == 0) break;
  }
  clearmenuitems();
  waitescapereleased();
}
