// One game: the levels one after another, each loaded, set up from its item
// layer, played frame by frame and freed again; and the hero's bookkeeping
// that is not movement (camera, damage, lives, dying and coming back, the
// time limit, drawing him).
#include "records.h"

// ------------------------------------------------------ type descriptors ---
VX_OBJECT_TYPE(type_tpossibleplacementinfo, 3, &vxIntType, &vxIntType, &vxIntType);

// ---------------------------------------------------------------- globals ---
ScriptObject* tsingleitemplacement = nullptr;
int32_t bplayerlostlife = 0;

namespace {

constexpr int32_t kCell = 16;
constexpr int32_t kViewColumns = 40;
constexpr int32_t kViewRows = 30;
constexpr int32_t kBackCell = 64;
constexpr int32_t kBackViewColumns = 11;  // back-map cells across the screen and its edges
constexpr int32_t kBackViewRows = 9;

// Per level and per game.
constexpr int32_t kStartHealth = 5;
constexpr int32_t kStartKicks = 3;
constexpr int32_t kStartLives = 3;
constexpr int32_t kLevelStartFreeze = 40;
constexpr int32_t kStartFrame = 48;
constexpr int32_t kLoadingSteps = 50;
constexpr int32_t kRespawnPassFrames = 10;  // the pass runs once every 11 frames

// Damage and dying.
constexpr int32_t kHitProtectMs = 1000;
constexpr int32_t kComebackProtectMs = 3000;
constexpr int32_t kDeathFreeze = 300;
constexpr int32_t kLastDeathFreeze = 200;
constexpr int32_t kRepositionAt = 100;  // frames of the freeze left
constexpr int32_t kBlinkMs = 60;

// Effect slots.
constexpr int32_t kSoundBang = 4;
constexpr int32_t kSoundTakeDamage = 9;
constexpr int32_t kSoundLoseLife = 10;
constexpr int32_t kSoundRespawn = 11;  // "RespawnEnemy"
constexpr int32_t kSoundTakeDamage2 = 16;
constexpr int32_t kSoundTakeDamage3 = 17;
constexpr int32_t kSoundTakeDamage4 = 18;

// Effect animations of a death.
constexpr int32_t kAnimExplosion = 5;
constexpr int32_t kAnimSmallExplosion = 6;
constexpr int32_t kAnimLongRubble = 8;
constexpr int32_t kAnimDeadBits = 9;

// The kinds the placement makes: the keys in the order of their walks (the
// layer's codes 5, 6, 7, 8), and the map pieces.
constexpr int32_t kKindMapPiece = kPowerupMapPiece;
constexpr int32_t kSingleItemKinds[4] = {kPowerupKey1, kPowerupKey2, kPowerupKey3, kPowerupKey4};
constexpr int32_t kSingleItemDraw = 1024;
constexpr int32_t kMapPieceDraw = 4096;
constexpr int32_t kMapPieces = 4;
constexpr int32_t kDoorPairs = 4;

float tofloat(int32_t v) { return static_cast<float>(v); }

// ------------------------------------------------------------ set-up ---
// A power-up of `kind` in cell (x, y), its animation phase drawn at random.
ScriptObject* newpowerup(int32_t x, int32_t y, int32_t kind) {
  ScriptObject* o = vxObjNew(vxType(type_tpowerupinfo));
  tpowerupinfo_rec* p = vxFields<tpowerupinfo_rec>(o);
  p->kind = kind;
  p->starttime = vx_Rand(1, vx_MilliSecs());
  vxObjStore(&arr2(powerups, x, y).o, o);
  return o;
}

void newcandidate(int32_t x, int32_t y, int32_t kind) {
  tpossibleplacementinfo_rec* c =
      vxFields<tpossibleplacementinfo_rec>(vxObjNew(vxType(type_tpossibleplacementinfo)));
  c->kind = kind;
  c->cellx = x;
  c->celly = y;
}

void setvec(VxSlot* v, int32_t count, int32_t i, int32_t value) { vecAt(v, count, i).i = value; }

// A door pair's cell: the first found is end A, the second end B.
void doorcell(int32_t pair, int32_t x, int32_t y, bool* founda) {
  if (!founda[pair]) {
    founda[pair] = true;
    setvec(tlvl->doorax, kDoorSlots, pair, x);
    setvec(tlvl->dooray, kDoorSlots, pair, y);
  } else {
    setvec(tlvl->doorbx, kDoorSlots, pair, x);
    setvec(tlvl->doorby, kDoorSlots, pair, y);
    setvec(tlvl->doorpaired, kDoorSlots, pair, 1);
  }
}

// What one cell's item code places.
void placecode(int32_t code, int32_t x, int32_t y, bool* founda) {
  switch (code) {
    case vxdata::kItemHeroStart:
      tplayer->x = tofloat(x * kCell - 8);
      tplayer->y = tofloat(y * kCell - 8);
      tplayer->respawnx = x;
      tplayer->respawny = y;
      break;
    case vxdata::kItemRespawnPost:
      newpowerup(x, y, kPowerupRespawnPost);
      tlvl->powerups4 += 1;
      break;
    case vxdata::kItemSpecialCoin:
      newpowerup(x, y, kPowerupSpecialCoin);
      tlvl->powerups1 += 1;
      break;
    case vxdata::kItemSilverCoin:
      newpowerup(x, y, kPowerupSilverCoin);
      tlvl->powerups2 += 1;
      break;
    case vxdata::kItemGoldCoin:
      newpowerup(x, y, kPowerupGoldCoin);
      tlvl->powerups3 += 1;
      break;
    case vxdata::kItemKey1:
    case vxdata::kItemKey2:
    case vxdata::kItemKey3:
    case vxdata::kItemKey4:
      newcandidate(x, y, kSingleItemKinds[code - vxdata::kItemKey1]);
      break;
    case vxdata::kItemDoorPair0:
    case vxdata::kItemDoorPair1:
    case vxdata::kItemDoorPair2:
    case vxdata::kItemDoorPair3:
      doorcell(code - vxdata::kItemDoorPair0, x, y, founda);
      break;
    case vxdata::kItemExit:
      tlvl->exitx = x;
      tlvl->exity = y;
      break;
    case vxdata::kItemMapPiece:
      newcandidate(x, y, kKindMapPiece);
      break;
    case vxdata::kItemHealth:
      newpowerup(x, y, kPowerupHealth);
      break;
    case vxdata::kItemExtraLife:
      newpowerup(x, y, kPowerupExtraLife);
      break;
    case vxdata::kItemExtraTime:
      newpowerup(x, y, kPowerupExtraTime);
      break;
    // Codes 18 and 19 name the kinds 19 and 18.
    case vxdata::kItemBomb:
      newpowerup(x, y, kPowerupBomb);
      break;
    case vxdata::kItemFullHealth:
      newpowerup(x, y, kPowerupFullHealth);
      break;
    default:
      break;
  }
}

// The marks a level leaves in tlvl that the next level's cell pass sets
// anew.
void clearlevelmarks() {
  tlvl->powerups1 = tlvl->powerups2 = tlvl->powerups3 = tlvl->powerups4 = 0;
  tlvl->exitx = tlvl->exity = 0;
  for (int32_t i = 0; i < kSpecialSlots; ++i) {
    setvec(tlvl->specialplaced, kSpecialSlots, i, 0);
    setvec(tlvl->specialx, kSpecialSlots, i, 0);
    setvec(tlvl->specialy, kSpecialSlots, i, 0);
  }
  for (int32_t i = 0; i < kDoorSlots; ++i) {
    VxSlot* const fields[] = {tlvl->doorpaired, tlvl->doorax, tlvl->dooray, tlvl->doorbx,
                              tlvl->doorby,     tlvl->dooropen, tlvl->doortime};
    for (VxSlot* f : fields) setvec(f, kDoorSlots, i, 0);
  }
}

bool hascandidate(int32_t kind) {
  for (ScriptObject* o = vxObjFirst(vxType(type_tpossibleplacementinfo)); o != nullptr; o = vxObjNext(o))
    if (vxFields<tpossibleplacementinfo_rec>(o)->kind == kind) return true;
  return false;
}

// The record after `o`, the first after the last.
ScriptObject* cyclicnext(ScriptObject* o) {
  ScriptObject* next = vxObjNext(o);
  return next != nullptr ? next : vxObjFirst(vxType(type_tpossibleplacementinfo));
}

// The walk of the placement: from `*cursor`, round the candidate list, each
// record of `kind` counts n down by one and becomes the choice; the walk
// stops when n falls below 0, with the cursor on the record after the one
// that stopped it.  Only called when a record of `kind` exists, so it ends.
ScriptObject* walkcandidates(ScriptObject** cursor, int32_t kind, int32_t n) {
  ScriptObject* chosen = nullptr;
  while (n >= 0) {
    ScriptObject* o = *cursor;
    if (vxFields<tpossibleplacementinfo_rec>(o)->kind == kind) {
      n -= 1;
      chosen = o;
    }
    *cursor = cyclicnext(o);
  }
  return chosen;
}

// The walk's cursor, kept from the single items to the map pieces.
ScriptObject* placementcursor = nullptr;

// ------------------------------------------------------------- dying ---
void deathbits(float x, float y, float lastdy) {
  const float dx8 = vx_Rnd(-5.5f, 5.5f);
  const float dy8 = vx_Rnd(lastdy, 0.0f);
  spawnautoanim(kAnimLongRubble, x, y - 16.0f, 0.0f, 16.0f, 0.0f, 0.115f, dx8, dy8);
  for (int32_t k = 0; k < 2; ++k) {
    const float dx = vx_Rnd(-5.5f, 5.5f);
    const float dy = vx_Rnd(-8.0f, 0.0f);
    spawnautoanim(kAnimDeadBits, x, y - 16.0f, 0.0f, 16.0f, 0.0f, 0.115f, dx, dy);
  }
  const float dx6 = vx_Rnd(-5.5f, 5.5f);
  const float dy6 = vx_Rnd(-5.5f, 5.5f);
  spawnautoanim(kAnimSmallExplosion, x, y - 14.0f, 0.0f, 0.0f, 0.0f, 0.0f, dx6, dy6);
}

void smallexplosions(int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const float dx = vx_Rnd(-5.5f, 5.5f);
    const float dy = vx_Rnd(-5.5f, 5.5f);
    spawnautoanim(kAnimSmallExplosion, tplayer->x, tplayer->y - 14.0f, 0.0f, 0.0f, 0.0f, 0.0f, dx, dy);
  }
}

void explosion(float x, float y) { spawnautoanim(kAnimExplosion, x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f); }

// The moment of death: the freeze starts and the hero bursts apart, harder
// on the last life.
void startdying() {
  tplayerinfo_rec& p = *tplayer;
  iplayerdelaycontrols = p.lives > 0 ? kDeathFreeze : kLastDeathFreeze;
  bplayerlostlife = 1;
  playsoundeffect(kSoundBang);
  playsoundeffect(kSoundLoseLife);
  if (p.lives > 0) {
    for (int32_t k = 0; k < 3; ++k) deathbits(p.x, p.y, -8.0f);
    explosion(p.x, p.y - 14.0f);
  } else {
    for (int32_t k = 0; k < 6; ++k) deathbits(p.x, p.y, -8.5f);
    for (int32_t k = 0; k < 4; ++k) {
      const float ox = vx_Rnd(-64.0f, 64.0f);
      const float oy = vx_Rnd(-64.0f, 64.0f);
      explosion(p.x + ox, p.y - 14.0f + oy);
    }
    explosion(p.x, p.y - 14.0f);
  }
}

void damage() {
  tplayerinfo_rec& p = *tplayer;
  if (p.touchingenemy != 1 && bplayertakesahit != 1) return;
  const bool hazard = bplayertakesahit == 1;
  bplayertakesahit = 0;
  if (ttime->thistime <= p.invulnerableuntil) return;
  p.invulnerableuntil = ttime->thistime + kHitProtectMs;
  if (hazard) {
    p.xspeed = -p.xspeed;
  } else if (p.knockback == 1) {
    // Away from the enemy: right when it was on the left.
    if (p.enemyleft == 1) {
      if (p.xspeed < 0.0f) p.xspeed = -p.xspeed;
    } else if (p.xspeed > 0.0f) {
      p.xspeed = -p.xspeed;
    }
  }
  p.health -= 1;
  if (tpreference->soundoff == 0 && p.health >= 0) {
    if (vx_Rnd(32.0f, 0.0f) > 16.0f)
      playsoundeffect(vx_Rand(1, 32) > 16 ? kSoundTakeDamage : kSoundTakeDamage2);
    else
      playsoundeffect(vx_Rand(1, 32) > 16 ? kSoundTakeDamage3 : kSoundTakeDamage4);
  }
}

void losinglife() {
  tplayerinfo_rec& p = *tplayer;
  if (p.health >= 0 && bplayerlostlife != 1) return;
  if (iplayerdelaycontrols == 0 && bplayerlostlife == 0) startdying();
  if (iplayerdelaycontrols == 0 && bplayerlostlife == 1) {
    // The freeze is over.
    bplayerlostlife = 0;
    if (p.lives < 0) bgameplay_died = 1;
    p.invulnerableuntil = ttime->thistime + kComebackProtectMs;
    playsoundeffect(kSoundRespawn);
    smallexplosions(6);
  }
  if (iplayerdelaycontrols == kRepositionAt) {
    ioutofkickswhen = vx_MilliSecs() - 1000;
    p.onground = 0;
    p.health = kStartHealth;
    p.lives -= 1;
    if (p.lives >= 0) {
      p.x = tofloat(p.respawnx * kCell + 8);
      p.y = tofloat(p.respawny * kCell + 8);
      p.xspeed = 0.0f;
      p.yspeed = 0.0f;
      refreshmusic();
    }
  }
}

// One frame of the level.
void playframe() {
  showdebuginfo();
  syncframerate();
  // Every frame: the tune restarts at once when it has run out, so a level
  // longer than its tune is never left silent.
  refreshmusic();
  if (iplayerdelaycontrols == 0) readplayercontrols();
  if (tplayer->doortravel == 0) {
    mainloop();
    tgame->respawncountdown -= 1;
    if (tgame->respawncountdown < 0) {
      tgame->respawncountdown = kRespawnPassFrames;
      runrespawnenemylogic();
    }
    runenemylogic();
    renderdisplay();
  } else {
    doortravel();
  }
  drawenemysonscreen();
  runautoanims();
  handlelevelexit();
  handleredrawtilelist();
  drawhud();
  if (vx_KeyDown(1) != 0) {
    bgameplay_quit = 1;
    waitescapereleased();
  }
}

bool levelover() {
  return bgameplay_died == 1 || bgameplay_quit == 1 || bgameplay_timeup == 1 || bgameplay_gamedone == 1;
}

void loadingstep() {
  iloadingpos += 1;
  ditoloadingscreen();
}

}  // namespace

// ------------------------------------------------------------ a game ---
void playthegame() {
  vx_SeedRnd(vx_MilliSecs());
  if (tpreference->soundoff == 0) initilizesoundengine();
  loadhudsprites();
  bgameplay_died = 0;
  bgameplay_quit = 0;
  bgameplay_timeup = 0;
  bgameplay_gamedone = 0;
  tplayer->score = 0;
  tplayer->lives = kStartLives;

  do {
    tplayer->health = kStartHealth;
    tplayer->kicks = kStartKicks;
    iplayerdelaycontrols = kLevelStartFreeze;
    tcontrol->showmap = 0;
    bplayerlostlife = 0;
    ioutofkickswhen = vx_MilliSecs() - 1000;
    initilizevaribles();
    // After the last level the game is done; nothing more is loaded.
    if (tgame->level > vxdata::kLevelCount) {
      bgameplay_gamedone = 1;
      break;
    }

    iloadingsteps = kLoadingSteps;
    iloadingpos = 1;
    ditoloadingscreen();
    loadlevel();
    initilizegameloop();
    iloadingpos = iloadingsteps;
    ditoloadingscreen();
    tgame->respawncountdown = kRespawnPassFrames;
    refreshmusic();
    bgameplay_timeup = 0;
    bgameplay_died = 0;
    bgameplay_quit = 0;

    do playframe();
    while (!levelover());

    // A finished level counts its bonus and the game goes on with the next.
    if (bgameplay_gamedone == 1) {
      drawthebonusaddup();
      istartlevel += 1;
      igameplay_level = istartlevel - 1;
    }
    bgameplay_gamedone = 0;
    terminategameloop();
    terminatelevel();
  } while (!levelover());

  igameplay_totalscore = tplayer->score;
  freehudsprites();
  terminatesoundengine();
}

void showdebuginfo() {}

void initilizevaribles() {
  int32_t period = vx_ftoi(1000.0f / tofloat(desiredframerate));
  if (period < 1) period = 1;
  ttime->frameperiod = period;
  ttime->thistime = vx_MilliSecs();

  tgame->level = istartlevel + 1;
  ScriptString* folder = vxStrConcat(vxStrConst(vxdata::kLevelFolderPrefix), vxStrFromInt(tgame->level));
  vxStrStore(&tgame->levelfolder, vxStrConcat(folder, vxStrConst("\\")));

  tplayerinfo_rec& p = *tplayer;
  p.frame = kStartFrame;
  p.xspeed = 0.0f;
  p.yspeed = 0.0f;
  p.steptime = 0;
  p.onground = 0;
  p.levelstart = vx_MilliSecs();
  p.key1 = p.key2 = p.key3 = p.key4 = 0;
  for (int32_t i = 0; i < kMapPieces; ++i) vecAt(p.mappiece, kMapPieceSlots, i).i = 0;
}

void initilizegameloop() {
  bflashscore = 0;
  loadingstep();

  tscroll->buffer = vx_CreateImage(656, 496, 1);
  if (tscroll->buffer == 0) vx_RuntimeError(vxStrConst("Unable to grab buffer memroy"));
  vx_MaskImage(tscroll->buffer, 0, 255, 0);
  tscroll->lasttilex = -1024;
  tscroll->lasttiley = -1024;
  loadingstep();

  // Steps 3 and 4 (camera limits, power-up grid, cell pass) are one routine
  // so that the tests and the reach check set a level up the same way.
  levelcellpass();
  loadingstep();
  loadingstep();

  placesingleitems();
  loadingstep();
  placemappieces();
  loadingstep();

  for (int32_t more = vxObjEachFirst(&tenemy, vxType(type_tenemyinfo)); more; more = vxObjEachNext(&tenemy))
    enemy_init();
  loadingstep();

  leveltimes();
  loadingstep();
  musictoloadforlevel();
}

void levelcellpass() {
  const int32_t w = tlvl->width, h = tlvl->height;
  // Maps no larger than the screen cannot scroll: their limits stay 0.
  tgame->cameramaxx = w > kViewColumns ? tofloat((w - kViewColumns) * kCell) : 0.0f;
  tgame->cameramaxy = h > kViewRows ? tofloat((h - kViewRows) * kCell) : 0.0f;

  vxUndimArray(vxArray(powerups));
  powerups.elemKind = VX_OBJECT;
  powerups.ndims = 2;
  powerups.dims[0] = w;
  powerups.dims[1] = h;
  vxDimArray(vxArray(powerups));

  clearlevelmarks();
  bool founda[kDoorPairs] = {false, false, false, false};
  const int32_t collision = tlvl->layerbytes * vxdata::kLayerCollision;
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y) {
      int32_t t = getmapdataslow(x, y, vxdata::kLayerCollision);
      if (t < 0) t = getmapdataslow(x, y, vxdata::kLayerBack);
      if (t < 0) t = 0;
      vx_PokeInt(tlvl->mapbank, collision + (y * w + x) * 4, t);
      placecode(getmapdataslow(x, y, vxdata::kLayerItems), x, y, founda);
    }
}

void placesingleitems() {
  placementcursor = vxObjFirst(vxType(type_tpossibleplacementinfo));
  if (placementcursor == nullptr) return;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t kind = kSingleItemKinds[i];
    // A key without any candidate cell is left out (the walk would never
    // end).
    if (!hascandidate(kind)) continue;
    const int32_t n = vx_Rand(1, kSingleItemDraw) + 1;
    const tpossibleplacementinfo_rec* c =
        vxFields<tpossibleplacementinfo_rec>(walkcandidates(&placementcursor, kind, n));
    const int32_t x = c->cellx, y = c->celly;
    newpowerup(x, y, kind);
    if (x != 1 && y != 1) {
      setvec(tlvl->specialplaced, kSpecialSlots, i, 1);
      setvec(tlvl->specialx, kSpecialSlots, i, x);
      setvec(tlvl->specialy, kSpecialSlots, i, y);
    }
  }
}

void placemappieces() {
  if (placementcursor == nullptr) placementcursor = vxObjFirst(vxType(type_tpossibleplacementinfo));
  if (placementcursor == nullptr) {
    // No candidates at all: nothing is placed and the exit needs no piece.
    for (int32_t i = 0; i < kMapPieces; ++i) vecAt(tplayer->mappiece, kMapPieceSlots, i).i = 1;
    return;
  }
  for (int32_t i = 0; i < kMapPieces; ++i) {
    // Fewer candidates than pieces: the missing ones count as collected,
    // so the exit still opens.
    if (!hascandidate(kKindMapPiece)) {
      vecAt(tplayer->mappiece, kMapPieceSlots, i).i = 1;
      continue;
    }
    const int32_t n = vx_Rand(1, kMapPieceDraw) + 1;
    ScriptObject* chosen = walkcandidates(&placementcursor, kKindMapPiece, n);
    const tpossibleplacementinfo_rec* c = vxFields<tpossibleplacementinfo_rec>(chosen);
    const int32_t x = c->cellx, y = c->celly;
    vxFields<tpowerupinfo_rec>(newpowerup(x, y, kKindMapPiece))->pieceindex = i;
    vecAt(tplayer->mappiecex, kMapPieceSlots, i).i = x * kCell;
    vecAt(tplayer->mappiecey, kMapPieceSlots, i).i = y * kCell;
    // The chosen cell cannot be chosen again; the cursor moves off it first.
    if (placementcursor == chosen) placementcursor = vxObjNext(chosen);
    vxObjDelete(chosen);
    if (placementcursor == nullptr) placementcursor = vxObjFirst(vxType(type_tpossibleplacementinfo));
  }
}

void leveltimes() {
  const int32_t level = tgame->level;
  const int32_t ms = level >= 1 && level <= vxdata::kLevelCount ? vxdata::kLevelTimeMs[level] : 0;
  tgame->levelendtime = vx_MilliSecs() + ms;
}

// ------------------------------------------------------------ a frame ---
void mainloop() {
  iplayerdelaycontrols -= 1;
  if (iplayerdelaycontrols < 0) iplayerdelaycontrols = 0;
  if (iplayerdelaycontrols == 0) handleplayermovement();

  tgameinfo_rec& g = *tgame;
  g.camerax = tplayer->x - 320.0f;
  g.cameray = tplayer->y - 240.0f;
  if (g.camerax < 0.0f) g.camerax = 0.0f;
  if (g.camerax > g.cameramaxx) g.camerax = g.cameramaxx;
  if (g.cameray < 0.0f) g.cameray = 0.0f;
  if (g.cameray > g.cameramaxy) g.cameray = g.cameramaxy;

  // A map that cannot scroll keeps its back layer still.
  tscroll->parallaxx =
      g.cameramaxx > 0.0f ? tofloat((tlvl->backwidth - kBackViewColumns) * kBackCell) / g.cameramaxx : 0.0f;
  tscroll->parallaxy =
      g.cameramaxy > 0.0f ? tofloat((tlvl->backheight - kBackViewRows) * kBackCell) / g.cameramaxy : 0.0f;

  if (g.levelendtime < ttime->thistime) bgameplay_timeup = 1;

  damage();
  losinglife();
}

void renderdisplay() {
  vx_SetBuffer(vx_BackBuffer());
  scrollenginerender(vx_ftoi(tgame->camerax), vx_ftoi(tgame->cameray));
  handledoortravel();
  renderpowerups();
  if (iplayerdelaycontrols != 0) return;
  const tplayerinfo_rec& p = *tplayer;
  const int32_t now = ttime->thistime;
  // Blinking while he cannot be hurt.
  if (p.invulnerableuntil <= now || (now / kBlinkMs) % 2 == 1)
    vx_DrawImage(tgame->heroimage, vx_ftoi(p.x - tgame->camerax), vx_ftoi(p.y - tgame->cameray), p.frame);
  addredrawlistimage(tgame->heroimage, vx_ftoi(p.x), vx_ftoi(p.y));
}

void terminategameloop() {
  if (pmusictracktune != 0) {
    vx_FreeSound(pmusictracktune);
    pmusictracktune = 0;
    pmusictrackchannel = 0;
  }
  tsingleitemplacement = nullptr;
  placementcursor = nullptr;
  vxObjDeleteEach(vxType(type_tpossibleplacementinfo));
  vxObjDeleteEach(vxType(type_tpowerupinfo));
  vx_FreeImage(tscroll->buffer);
  tscroll->buffer = 0;
}

void ditoloadingscreen() {
  vx_SetBuffer(vx_BackBuffer());
  vx_ClsColor(72, 72, 72);
  vx_Cls();
  vx_DrawImage(ploadingtap, 320, 180, (vx_MilliSecs() / 200) % 4 == 1 ? 0 : 1);
  vx_Color(0, 0, 0);
  vx_Rect(120, 300, 400, 10, 1);
  vx_Color(255, 255, 255);
  vx_Rect(120, 300, vx_ftoi(400.0f / tofloat(iloadingsteps) * tofloat(iloadingpos)), 10, 1);
  vx_Color(0, 0, 0);
  const int32_t w = calcsmalltextwidth(vxStrConst("LOADING, PLEASE WAIT"));
  drawsmalltext(320 - w / 2, 380, vxStrConst("LOADING, PLEASE WAIT"));
  vx_Flip(1);
  vx_ClsColor(0, 0, 0);
}
