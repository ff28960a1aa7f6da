// The main program: the game's global state and its start values, start-up,
// the outer screen flow and shut-down, and the three routines every screen
// loop calls once a frame (frame pacing, controls, default preferences).
#include "records.h"

// ------------------------------------------------------------ globals ---
ScriptObject* ttime_obj = nullptr;
// Each _rec pointer in this block is the typed field view that vxFields() gives of the object
// declared just above it. declareglobals() sets both halves of a pair together, and until it has
// run the pointers are null and must not be followed.
ttimeinfo_rec* ttime = nullptr;
ScriptObject* tcontrol_obj = nullptr;
tcontrolinfo_rec* tcontrol = nullptr;
ScriptObject* tpreference_obj = nullptr;
tpreferencesinfo_rec* tpreference = nullptr;
ScriptObject* tsystem_obj = nullptr;
tsysteminfo_rec* tsystem = nullptr;
ScriptObject* tgame_obj = nullptr;
tgameinfo_rec* tgame = nullptr;
ScriptObject* tplayer_obj = nullptr;
tplayerinfo_rec* tplayer = nullptr;
ScriptObject* key_global_obj = nullptr;
key_global_rec* key_global = nullptr;

// The initialisers give, in order, the data pointer, the element kind, the number of dimensions
// and the bounds. The data pointer is null, so no element may be used until declareglobals() has
// dimensioned the array.
DimArrayOf<1> ismallcharwidths = {nullptr, VX_INT, 1, {256}};
DimArrayOf<1> ibigcharwidths = {nullptr, VX_INT, 1, {256}};
DimArrayOf<1> hiscore_name = {nullptr, VX_STRING, 1, {10}};
DimArrayOf<1> hiscore_scores = {nullptr, VX_INT, 1, {10}};
DimArrayOf<1> scanstring = {nullptr, VX_STRING, 1, {255}};
DimArrayOf<1> genenemytypes = {nullptr, VX_OBJECT, 1, {64}};
DimArrayOf<1> soundeffect = {nullptr, VX_OBJECT, 1, {1024}};
DimArrayOf<2> creditinfo = {nullptr, VX_STRING, 2, {16, 3}};
DimArrayOf<2> creditssize = {nullptr, VX_INT, 2, {16, 3}};
DimArrayOf<2> creditsbg = {nullptr, VX_INT, 2, {16, 3}};

int32_t desiredframerate = 0;
int32_t bquitprogram = 0;
int32_t bstartmaingame = 0;
// Counts from 0, while the play menu shows istartlevel + 1: a value of 3 appears there as number
// 4.
int32_t istartlevel = 0;
int32_t igameplay_level = 0;
int32_t igameplay_totalscore = 0;
// The outcome of a game. After playthegame() the outer loop tests quit first, then died or time
// up, then game done, so an earlier flag hides a later one.
int32_t bgameplay_died = 0;
int32_t bgameplay_quit = 0;
int32_t bgameplay_timeup = 0;
int32_t bgameplay_gamedone = 0;
int32_t iplayerdelaycontrols = 0;
int32_t btimeupclick = 0;
int32_t itimeupwhen = 0;
int32_t ioutofkickswhen = 0;
int32_t bflashscore = 0;
int32_t bwaittillkeysreleased = 0;
int32_t iloadingsteps = 0;
int32_t iloadingpos = 0;

// Image handles, where 0 means that no picture is loaded; notedpicture() logs a load that returns
// 0.
int32_t ploadingtap = 0;
int32_t pbigfont = 0;
int32_t psmallfont = 0;
int32_t pdeadbolt = 0;
int32_t pdeadnut = 0;

ScriptString* spassword = nullptr;
ScriptString* soldpassword = nullptr;
ScriptString* sname = nullptr;
ScriptString* controlskeyup = nullptr;
ScriptString* controlskeydown = nullptr;
ScriptString* controlskeyright = nullptr;
ScriptString* controlskeyleft = nullptr;
ScriptString* controlskeyfire1 = nullptr;
ScriptString* controlskeyfire2 = nullptr;
ScriptString* controlskeyfire3 = nullptr;
ScriptString* controlskeypause = nullptr;

// ----------------------------------------------------------- start-up ---
namespace {

// Dimensions `a` with the bounds given (a dimensioned array's words hold
// running products afterwards, so the bounds are written again each time).
void dim1(DimArrayOf<1>& a, int32_t kind, int32_t bound) {
  // The old data pointer is dropped, not freed, because a repeated run must not touch storage left
  // by the run before it.
  a.data = nullptr;
  a.elemKind = kind;
  a.ndims = 1;
  a.dims[0] = bound;
  vxDimArray(vxArray(a));
}
void dim2(DimArrayOf<2>& a, int32_t kind, int32_t bound0, int32_t bound1) {
  a.data = nullptr;
  a.elemKind = kind;
  a.ndims = 2;
  a.dims[0] = bound0;
  a.dims[1] = bound1;
  vxDimArray(vxArray(a));
}

}  // namespace

// Has to run before any other game code, since the arrays and the record pointers get their
// storage here. It may run more than once in a process, so it assigns the start values again
// instead of relying on the static initialisers.
void declareglobals() {
  // The strings of an earlier run (a test runs the declarations once per
  // run) belong to a pool that no longer exists: forget them, never free.
  ScriptString** const texts[] = {&spassword,        &soldpassword,     &sname,           &controlskeyup,
                                  &controlskeydown,  &controlskeyright, &controlskeyleft, &controlskeyfire1,
                                  &controlskeyfire2, &controlskeyfire3, &controlskeypause};
  for (ScriptString** t : texts) *t = nullptr;

  dim1(ismallcharwidths, VX_INT, 256);
  dim1(ibigcharwidths, VX_INT, 256);
  dim1(hiscore_name, VX_STRING, 10);
  dim1(hiscore_scores, VX_INT, 10);
  dim1(scanstring, VX_STRING, 255);
  dim1(genenemytypes, VX_OBJECT, 64);
  dim1(soundeffect, VX_OBJECT, 1024);
  dim2(creditinfo, VX_STRING, 16, 3);
  dim2(creditssize, VX_INT, 16, 3);
  dim2(creditsbg, VX_INT, 16, 3);
  dim2(powerups, VX_OBJECT, 0, 0);  // re-dimensioned for each level
  // Dimensioning an object array makes only the slots. Each slot of these two arrays gets its
  // object here, so later code can fill in fields without creating anything first.
  for (int32_t i = 0; i <= 63; ++i) arr1(genenemytypes, i).o = vxObjNew(vxType(type_tenemygenerationinfo));
  for (int32_t i = 0; i <= 1023; ++i) arr1(soundeffect, i).o = vxObjNew(vxType(type_tsoundinfo));

  ttime_obj = vxObjNew(vxType(type_ttimeinfo));
  ttime = vxFields<ttimeinfo_rec>(ttime_obj);
  tcontrol_obj = vxObjNew(vxType(type_tcontrolinfo));
  tcontrol = vxFields<tcontrolinfo_rec>(tcontrol_obj);
  tpreference_obj = vxObjNew(vxType(type_tpreferencesinfo));
  tpreference = vxFields<tpreferencesinfo_rec>(tpreference_obj);
  tsystem_obj = vxObjNew(vxType(type_tsysteminfo));
  tsystem = vxFields<tsysteminfo_rec>(tsystem_obj);
  tgame_obj = vxObjNew(vxType(type_tgameinfo));
  tgame = vxFields<tgameinfo_rec>(tgame_obj);
  tplayer_obj = vxObjNew(vxType(type_tplayerinfo));
  tplayer = vxFields<tplayerinfo_rec>(tplayer_obj);
  tlvl_obj = vxObjNew(vxType(type_tlvlinfo));
  tlvl = vxFields<tlvlinfo_rec>(tlvl_obj);
  tscroll_obj = vxObjNew(vxType(type_tscrollengineinfo));
  tscroll = vxFields<tscrollengineinfo_rec>(tscroll_obj);
  key_global_obj = vxObjNew(vxType(type_key_global));
  key_global = vxFields<key_global_rec>(key_global_obj);
  key_global->repeatdelay = 750;
  key_global->repeatrate = 75;
  tgame->videomemory = vx_AvailVidMem();

  desiredframerate = 60;
  bquitprogram = 0;
  bstartmaingame = 0;

  // The menu pointer glides in from below-left to the screen's centre.
  bmenupointer_moving = 1;
  imenupointer_xpos = 320;
  imenupointer_ypos = 240;
  imenupointer_fromxpos = 200;
  imenupointer_fromypos = 400;
  tmenupointer_item = nullptr;
  imenuevent = -1;
  ilastvalidmenuevent = -1;
  fcogxaction = 6.0f;

  vxStrStore(&controlskeyup, vxStrConst("UP"));
  vxStrStore(&controlskeydown, vxStrConst("DOWN"));
  vxStrStore(&controlskeyright, vxStrConst("RIGHT"));
  vxStrStore(&controlskeyleft, vxStrConst("LEFT"));
  vxStrStore(&controlskeyfire1, vxStrConst("X"));
  vxStrStore(&controlskeyfire2, vxStrConst("C"));
  vxStrStore(&controlskeyfire3, vxStrConst("SPACE BAR"));
  vxStrStore(&controlskeypause, vxStrConst("P"));

  pmusictracktune = 0;
  pmusictrackchannel = 0;
  pmusictitletracktune = 0;
  pmusicgameovertracktune = 0;
  pmusiccompletetracktune = 0;
  pmusictitletrackchannel = 0;
  imusiclength = 90000;
  btimeupclick = 1;
  bhiscoresfileheld = 0;
  // Both moments are put one second into the past, so a comparison with the clock finds them
  // already over when the program starts.
  itimeupwhen = vx_MilliSecs() - 1000;
  ioutofkickswhen = vx_MilliSecs() - 1000;
  iplayerdelaycontrols = 5000;

  // The pointers are cleared before the objects of these types are deleted, so none of them is
  // left naming a deleted object.
  tfirework = nullptr;
  vxObjDeleteEach(vxType(type_tpartical));
  tenemy = nullptr;
  trespawnenemy = nullptr;
  tfronttileredraw = nullptr;
  vxObjDeleteEach(vxType(type_tenemyinfo));
  vxObjDeleteEach(vxType(type_trespawnenemyinfo));
  vxObjDeleteEach(vxType(type_tfrontredrawtilelistinfo));

  // The default high-score table, names upper-cased as stored.
  vxRestore(data_defaultscores);
  // The data alternates name and score, ten pairs in all, and the two reads must stay in that
  // order. The table is complete before thebiggameloop() calls loadscores().
  for (int32_t i = 0; i <= 9; ++i) {
    vxStrStore(&arr1(hiscore_name, i).s, vx_Upper(vxReadStr()));
    arr1(hiscore_scores, i).i = vxReadInt();
  }

  // Scan-code names up to the end marker; codes without a name stay empty.
  vxRestore(data_scannames);
  for (;;) {
    // Name and code are both read before the name is compared, so the end marker in the data needs
    // a number after it too. On the marker the name is released here; otherwise it goes on to
    // vx_Upper().
    ScriptString* name = vxReadStr();
    const int32_t code = vxReadInt();
    if (vxStrCompare(vxStrLoad(&name), vxStrConst("QuorrelGames")) == 0) {
      vxStrRelease(name);
      break;
    }
    vxStrStore(&arr1(scanstring, code).s, vx_Upper(name));
  }
}

// The asm label sets the linker symbol of this function to __MAIN, whatever the C++ name is, so
// the label must stay if the function is renamed.
extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  declareglobals();
  thebiggameloop();
}

// ------------------------------------------------------------ pictures ---
namespace {

// Takes over path from its callers: a successful load releases it, a failed one uses it up in the
// log message. The handle is passed through unchanged, so callers still get 0 on failure and can
// go on without the picture.
int32_t notedpicture(int32_t image, ScriptString* path) {
  if (image != 0) {
    vxStrRelease(path);
  } else {
    vx_DebugLog(vxStrConcat(path, vxStrConst(" did not load: the picture is broken or missing")));
  }
  return image;
}

}  // namespace

int32_t loadpicture(ScriptString* path) { return notedpicture(vx_LoadImage(vxStrLoad(&path)), path); }

int32_t loadpictureframes(ScriptString* path, int32_t cellw, int32_t cellh, int32_t first, int32_t count) {
  return notedpicture(vx_LoadAnimImage(vxStrLoad(&path), cellw, cellh, first, count), path);
}

// Covers the whole screen either way. Without the clear for a missing picture, whatever the last
// frames drew would stay visible under the new one.
void drawfullpicture(int32_t image) {
  if (image != 0)
    vx_DrawBlock(image, 0, 0, 0);
  else
    vx_Cls();
}

// ---------------------------------------------------------- the flow ---
void thebiggameloop() {
  // The menu code relies on this size: it centres on x 320, computes margins from 640 - w and
  // creates its off-screen picture at 640 x 480.
  vx_Graphics(640, 480, 16, 1);

  ploadingtap = loadpictureframes(vxStrConst("Data\\Menu\\LoadingTobble.png"), 80, 64, 0, 2);
  vx_MaskImage(ploadingtap, 255, 0, 255);
  vx_MidHandle(ploadingtap);
  iloadingsteps = 10;

  vxRestore(data_fontwidths);
  // Each entry carries its own character code, so the entries may stand in any order, but the 256
  // big-font pairs must come before the 256 small-font pairs. Both reads go on from the same
  // vxRestore().
  for (int32_t i = 0; i <= 255; ++i) {
    const int32_t code = vxReadInt();
    arr1(ibigcharwidths, code).i = vxReadInt();
  }
  for (int32_t i = 0; i <= 255; ++i) {
    const int32_t code = vxReadInt();
    arr1(ismallcharwidths, code).i = vxReadInt();
  }

  pbigfont = loadpictureframes(vxStrConst("Data\\Menu\\BigFont.png"), 32, 32, 0, 256);
  psmallfont = loadpictureframes(vxStrConst("Data\\Menu\\SmallFont.png"), 32, 32, 0, 256);
  vx_MaskImage(pbigfont, 0, 0, 255);
  vx_MaskImage(psmallfont, 0, 0, 255);

  tsystem->screenshot = 0;
  vx_SetBuffer(vx_BackBuffer());
  // Seeded before initmenu() below, which draws random numbers to choose the cog layout and the
  // look of the cogs.
  vx_SeedRnd(vx_MilliSecs());

  pdeadbolt = loadpictureframes(vxStrConst("Data\\Sprites\\DeadBolt.bmp"), 16, 16, 0, 4);
  pdeadnut = loadpictureframes(vxStrConst("Data\\Sprites\\DeadNut.bmp"), 16, 16, 0, 4);
  vx_MaskImage(pdeadbolt, 0, 255, 0);
  vx_MaskImage(pdeadnut, 0, 255, 0);

  setuppreference();
  initmenu();
  showcopyrightandloadtune();
  loadscores();
  kovelinintro();

  // mainmenu() leaves right after the processmenu() call that gave an event, so imenuevent still
  // holds the chosen item here: 0 play, 1 options, 2 credits. Item 3 and Escape match no branch;
  // mainmenu() has set bquitprogram for them and the loop ends.
  do {
    mainmenu();
    if (imenuevent == 0) {
      playgamemenu();
      if (bstartmaingame == 1) {
        // The menu pictures are freed for the length of the game, and initmenu() loads them again
        // before an ending screen or the main menu needs them. The two calls must stay paired
        // around playthegame().
        termmenu();
        cleartitletune();
        desiredframerate = 60;
        playthegame();
        initmenu();
        // A game the player quit skips the endings and goes straight back to the title tune. Each
        // ending loads its own tune and clears it again, before loadtitletune() starts the menu
        // music.
        if (bgameplay_quit != 1) {
          if (bgameplay_died == 1 || bgameplay_timeup == 1) {
            changebgimages(8);
            loadgameovertune();
            gameover();
            cleargameovertune();
          } else if (bgameplay_gamedone == 1) {
            loadcompletetune();
            changebgimages(1);
            gamecompletion();
            gamecompletion2();
            changebgimages(3);
            creditsscreen();
            changebgimages(0);
            clearcompletetune();
          }
        }
        loadtitletune();
      }
      // Also needed when the play menu was left without a game, because that menu leaves the
      // background of a level in place.
      changebgimages(0);
    } else if (imenuevent == 1) {
      changebgimages(2);
      optionsemenu();
      changebgimages(0);
    } else if (imenuevent == 2) {
      changebgimages(9);
      creditsscreen();
      changebgimages(0);
    }
  } while (bquitprogram != 1);

  termmenu();
  savescores();
  cleartitletune();
  vx_FreeImage(pbigfont);
  vx_FreeImage(psmallfont);
  vx_FreeImage(ploadingtap);
  vx_End();
}

void setuppreference() {
  tpreferencesinfo_rec& p = *tpreference;
  // These defaults are written first and loadcontrols() runs last, so that what it loads is not
  // overwritten. The key codes are repeated under DEFAULT SETTINGS in definecontrols(), so a
  // changed default has to be changed in both places.
  p.joystickon = 1;
  p.joyjumpbutton = 1;
  p.joyattackbutton = 2;
  p.joymapbutton = 3;
  p.upkey = 200;
  p.downkey = 208;
  p.rightkey = 205;
  p.leftkey = 203;
  p.jumpkey = 45;
  p.attackkey = 46;
  p.mapkey = 57;
  p.spare1 = 1;
  p.pausekey = 25;
  p.spare2 = 1;
  p.spare3 = 0;
  p.spare4 = 0;
  p.soundoff = 0;
  p.musicoff = 0;
  loadcontrols();
}

// Called once at the end of a frame; the time is measured from the previous call. With a
// frameperiod of 16 and 5 ms used, it sleeps 16 - 5 - 1 = 10 ms and polls the clock for the rest.
// A frame that is already late skips both steps.
void syncframerate() {
  ttimeinfo_rec& t = *ttime;
  t.lasttime = t.thistime;
  t.thistime = vx_MilliSecs();
  t.elapsed = t.thistime - t.lasttime;
  // The frame's remaining time less a millisecond is slept, giving the
  // processor back; the clock is then polled to the exact period, so that
  // the frame ends on the same millisecond as a pure poll would end it.
  if (t.elapsed < t.frameperiod - 1) vx_Delay(t.frameperiod - t.elapsed - 1);
  while (t.elapsed < t.frameperiod) {
    t.thistime = vx_MilliSecs();
    t.elapsed = t.thistime - t.lasttime;
  }
  vx_VWait(1);
  vx_Flip(0);
  t.fps = 1000.0f / static_cast<float>(t.elapsed);
  // A running mean in which each older frame counts half as much as the next: an average of 60
  // followed by a frame at 50 gives 55.
  t.avgfps = (t.avgfps + t.fps) / 2.0f;

  // F12: one shot per press, taken once the key is let go.
  if (vx_KeyDown(88) == 1) {
    while (vx_KeyDown(88) == 1) vx_VWait(1);
    // The counter is set to 0 at start-up, so the first shot of a run is ScreenShot0.bmp and the
    // next is ScreenShot1.bmp.
    ScriptString* file = vxStrConcat(vxStrConst("ScreenShot"), vxStrFromInt(tsystem->screenshot));
    vx_SaveBuffer(vx_FrontBuffer(), vxStrConcat(file, vxStrConst(".bmp")));
    tsystem->screenshot += 1;
  }
}

void readplayercontrols() {
  tcontrolinfo_rec& c = *tcontrol;
  const tpreferencesinfo_rec& p = *tpreference;
  if (p.joystickon == 1) {
    c.xdir = vx_JoyXDir(0);
    c.ydir = vx_JoyYDir(0);
    c.jump = vx_JoyDown(p.joyjumpbutton, 0);
    c.attack = vx_JoyDown(p.joyattackbutton, 0);
    c.showmap = vx_JoyDown(p.joymapbutton, 0);
  } else {
    // With the joystick off the fields must be cleared here, because the key tests below only set
    // values. A direction or button from the frame before would otherwise stay on.
    c.xdir = 0;
    c.ydir = 0;
    c.jump = 0;
    c.attack = 0;
    c.showmap = 0;
  }
  // Keys are read after the joystick and override its direction on the same axis. If opposite keys
  // are held, up wins over down and left over right. For the buttons a key can only add a press,
  // never cancel one from the joystick.
  if (vx_KeyDown(p.upkey))
    c.ydir = -1;
  else if (vx_KeyDown(p.downkey))
    c.ydir = 1;
  if (vx_KeyDown(p.leftkey))
    c.xdir = -1;
  else if (vx_KeyDown(p.rightkey))
    c.xdir = 1;
  if (vx_KeyDown(p.jumpkey)) c.jump = 1;
  if (vx_KeyDown(p.attackkey)) c.attack = 1;
  if (vx_KeyDown(p.mapkey)) c.showmap = 1;
}
