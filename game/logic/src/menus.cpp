// The menu screens: the item list with its neighbour links, the arrow pointer
// that glides between items, the drifting cogs backdrop, the background sets,
// the main, options, key-definition, play and credits screens, and the level
// passwords.
#include "records.h"

// ------------------------------------------------------------- globals ---
// Start values are given again by declareglobals(); these are the same, so a
// routine driven on its own starts from the same state.
ScriptObject* tmenupointer_item = nullptr;
int32_t imenupointer_xpos = 320;
int32_t imenupointer_ypos = 240;
int32_t imenupointer_fromxpos = 200;
int32_t imenupointer_fromypos = 400;
// The glide runs from the from position to this one. Once it is over, processmenu() copies this
// position to the pointer each frame.
int32_t imenupointer_toxpos = 0;
int32_t imenupointer_toypos = 0;
int32_t imenupointer_timefrom = 0;
int32_t imenupointer_timeto = 0;
int32_t bmenupointer_moving = 1;
// Is 1 from the press of a fire control or Enter until both are released. While it is set, the
// pointer cannot move to another item.
int32_t bmenupointer_down = 0;
int32_t imenupointer_downwhen = 0;
// The clock time after which a held fire control gives its item's event again.
int32_t imenupointer_pulseat = 0;
float fmenupointer_bob = 0.0f;
// The event of the latest processmenu() call, or -1 for none. thebiggameloop() reads it to learn
// which main menu item was chosen.
int32_t imenuevent = -1;
// Has two uses: the options screen keeps the last event here to ignore its repeats, and the play
// menu is in password entry while this is not -1.
int32_t ilastvalidmenuevent = -1;

int32_t pcogsanim = 0;
int32_t icogframe = 0;
int32_t icogtype = 0;
float fcogdir = 0.0f;
// The drift that the current cog movement aims at; fxadd and fyadd are the drift actually applied
// and follow it in small steps.
float fxspeed = 0.0f;
float fyspeed = 0.0f;
float fxadd = 0.0f;
float fyadd = 0.0f;
// The offset of the whole cog pattern in pixels, kept from 0 up to the pattern size of 400 by
// drawfxcogs().
float fcogxaction = 6.0f;
float fcogyaction = 0.0f;

int32_t pbackimagea = 0;
int32_t pbackimageb = 0;
int32_t pbackfximage = 0;
// The background set that initmenu() loads. Screens set it on entry, so a later initmenu() comes
// back with the set of the screen that was last entered.
int32_t imenubgset = 0;
// Holds the start level whose background is loaded, not the number of the picture set.
int32_t ibgsetpresent = 0;
int32_t parrowimage = 0;
int32_t pdrkovelinlogo = 0;

namespace {

// processmenu() divides by a literal 300.0f to get the share of the glide, so a change here needs
// the same change there.
constexpr int32_t kGlideMs = 300;
constexpr int32_t kFireRepeatMs = 250;
constexpr int32_t kKeyEscape = 1;
constexpr int32_t kKeyEnter = 28;
constexpr int32_t kKeySpace = 57;
constexpr int32_t kKeyUp = 200;
constexpr int32_t kKeyDown = 208;
constexpr int32_t kKeyRight = 205;
constexpr int32_t kKeyLeft = 203;
constexpr int32_t kCogFrames = 15;
constexpr int32_t kCogTile = 400;
constexpr int32_t kPasswordMax = 16;

// Index 0 and 9 are the first and the last level, which need no password.
const char* const kPasswords[10] = {"",         "HCKVXEPNTGIL", "PEARTREES", "BUCKLE",    "LONGNOSED",
                                    "CROWBARS", "FIZZO",        "SANDBANK",  "GRAVELPIT", ""};

tmenuiteminfo_rec* item(ScriptObject* o) { return rec<tmenuiteminfo_rec>(o); }

// A current item that has been cleared away counts as none.
int32_t havecurrentitem() { return vxObjCompare(tmenupointer_item, nullptr); }

void drawsmall(int32_t x, int32_t y, const char* text) { drawsmalltext(x, y, vxStrConst(text)); }

void drawbigcentred(int32_t cx, int32_t y, const char* text) {
  // The text is measured first because drawbigtext() takes the left edge: a text 100 wide centred
  // on 320 starts at 270.
  const int32_t w = calcbigtextwidth(vxStrConst(text));
  drawbigtext(cx - w / 2, y, vxStrConst(text));
}

// What every menu frame shows first: BackB, the cogs over it, the logo.
// (BackB may be the completion picture, which the game does without)
void drawmenubackdrop() {
  drawfullpicture(pbackimageb);
  drawfxcogs();
  vx_DrawImage(pdrkovelinlogo, 320, 40, 0);
}

// The end of every menu frame: show it, then read this frame's controls.
void endmenuframe() {
  syncframerate();
  readplayercontrols();
}

// Items 0 to n - 1 at x 280 from y 370 down, 20 apart, up and down in a ring.
void placeringitems(int32_t n, int32_t x, int32_t y) {
  // With five items, item 0 has (0 + 4) % 5 = 4 above it and item 4 has (4 + 1) % 5 = 0 below it.
  // The right and left links stay -1, so those directions do nothing.
  for (int32_t k = 0; k < n; ++k) placemenuitem(k, x, y + 20 * k, (k + n - 1) % n, (k + 1) % n, -1, -1);
  calcmenudirections();
}

void placeoptionsitems() {
  clearmenuitems();
  // The five positions must match the lines that optionsemenu() draws at y 370 to 450. The pointer
  // is sent to item 4, the MAIN MENU line.
  placeringitems(5, 280, 370);
  menupointerlocate(4);
}

int32_t firekeyheld() {
  return (tcontrol->jump != 0 || tcontrol->attack != 0 || tcontrol->showmap != 0 ||
          vx_KeyDown(kKeySpace) != 0)
             ? 1
             : 0;
}

int32_t currenteventid() { return item(tmenupointer_item)->eventid; }

// The title tune needs both switches on, so turning off the sound effects silences the music as
// well.
int32_t musicallowed() { return (tpreference->soundoff == 0 && tpreference->musicoff == 0) ? 1 : 0; }

// A switch changed in the options acts at once on the title tune that plays
// behind the menus, instead of at the next tune start or clear, where a tune
// switched off would have played on into the game.
void applymusicswitch(int32_t wasallowed) {
  const int32_t allowed = musicallowed();
  // A switch can change without changing the result: with the sound off, toggling the music gives
  // 0 before and 0 after, and the tune is left alone.
  if (allowed == wasallowed) return;
  if (allowed != 0) {
    loadtitletune();
  } else if (pmusictitletrackchannel != 0) {
    if (vx_ChannelPlaying(pmusictitletrackchannel) != 0) vx_StopChannel(pmusictitletrackchannel);
    // The channel is forgotten once stopped, so a second switch-off finds 0 and does nothing.
    pmusictitletrackchannel = 0;
  }
}

// The preference field a line of the key-definition screen sets.
int32_t* definedkey(int32_t line) {
  switch (line) {
    case 0:
      return &tpreference->upkey;
    case 1:
      return &tpreference->downkey;
    case 2:
      return &tpreference->leftkey;
    case 3:
      return &tpreference->rightkey;
    case 4:
      return &tpreference->attackkey;
    case 5:
      return &tpreference->jumpkey;
    case 6:
      return &tpreference->mapkey;
    default:
      return &tpreference->pausekey;
  }
}

const char* const kDefineLabels[8] = {"UP KEY",     "DOWN KEY", "LEFT KEY",     "RIGHT KEY",
                                      "ATTACK KEY", "JUMP KEY", "SHOW MAP KEY", "PAUSE KEY"};

int32_t keyinuse(int32_t k) {
  for (int32_t line = 0; line < 8; ++line)
    if (*definedkey(line) == k) return 1;
  return 0;
}

// On for 80 ms out of every 240: at 100 ms the quotient is 1 and the text shows, at 200 ms it is 2
// and the text is hidden.
int32_t blinkon() { return (vx_MilliSecs() / 80) % 3 == 1 ? 1 : 0; }

// Reads the cog pattern.  The layout is optional: a missing, short or
// foreign file gives the cogs read so far and nothing is read past its end.
void loadcoglayout() {
  ScriptString* name = vxStrConcat(vxStrConcat(vxStrConst("Data\\Menu\\Cog"), vxStrFromInt(vx_Rand(0, 1))),
                                   vxStrConst(".dat"));
  const int32_t size = vx_FileSize(vxStrLoad(&name));
  // A size under 4 cannot hold the header word, so such a file is not opened and the cogs are
  // simply left out.
  const int32_t file = size >= 4 ? vx_ReadFile(vxStrLoad(&name)) : 0;
  vxStrRelease(name);
  if (file == 0) return;
  vx_ReadInt(file);  // a header word the pattern does not use
  int32_t pos = 4;
  // A cog takes four words, or 16 bytes: a marker that must be 1, x, y and the reverse flag. A
  // file of 36 bytes therefore gives two cogs after its 4-byte header, and a cut-off last record
  // is not read.
  while (pos + 16 <= size && vx_Eof(file) == 0) {
    if (vx_ReadInt(file) != 1) break;
    ScriptObject* o = vxObjNew(vxType(type_tcoginfo));
    tcoginfo_rec* c = rec<tcoginfo_rec>(o);
    c->cogx = vx_ReadInt(file);
    c->cogy = vx_ReadInt(file);
    c->cogreverse = vx_ReadInt(file);
    pos += 16;
  }
  vx_CloseFile(file);
}

// Paints every frame of the cog image with a filled circle.
void paintcogframes(int32_t x, int32_t y, int32_t size) {
  // The circle takes the colour the caller has set. Drawing is switched to each frame in turn, so
  // the back buffer must be selected again at the end, or the menus would go on drawing into the
  // last cog frame.
  for (int32_t f = 0; f < kCogFrames; ++f) {
    vx_SetBuffer(vx_ImageBuffer(pcogsanim, f));
    vx_Oval(x, y, size, size, 1);
  }
  vx_SetBuffer(vx_BackBuffer());
}

void readcredits() {
  vxRestore(data_credits);
  for (int32_t page = 0; page < 3; ++page) {
    for (int32_t line = 0; line < 16; ++line) {
      // Size flag, box flag and text must be read in this order, and lines run inside pages, since
      // all of it comes from one sequential data block.
      arr2(creditssize, line, page).i = vxReadInt();
      arr2(creditsbg, line, page).i = vxReadInt();
      vxStrStore(&arr2(creditinfo, line, page).s, vxReadStr());
    }
  }
}

void drawcreditspage(int32_t page, int32_t y) {
  vx_Color(10, 20, 40);
  for (int32_t line = 0; line < 16; ++line) {
    ScriptString** text = &arr2(creditinfo, line, page).s;
    const int32_t box = arr2(creditsbg, line, page).i;
    // A size of 0 picks the small font with a line step of 20, any other value the big font with a
    // step of 22. y moves on line by line, so a page can mix both and its height depends on the
    // mix.
    if (arr2(creditssize, line, page).i == 0) {
      const int32_t w = calcsmalltextwidth(vxStrLoad(text));
      const int32_t x = vx_ftoi(static_cast<float>(640 - w) * 0.5f);
      if (box != 0) vx_Rect(x, y + 5, w + 10, 18, 1);
      drawsmalltext(x - 5, y, vxStrLoad(text));
      y += 20;
    } else {
      const int32_t w = calcbigtextwidth(vxStrLoad(text));
      const int32_t x = vx_ftoi(static_cast<float>(640 - w) * 0.5f);
      if (box != 0) vx_Rect(x, y + 9, w, 20, 1);
      drawbigtext(x, y, vxStrLoad(text));
      y += 22;
    }
  }
}

}  // namespace

// ------------------------------------------------------------ the items ---

void placemenuitem(int32_t eventid, int32_t x, int32_t y, int32_t upid, int32_t downid, int32_t rightid,
                   int32_t leftid) {
  // The stored position is where the pointer rests, not where the text starts: text at 280, 370
  // gives a pointer at 266, 384. Restarting the glide time here does not move the pointer;
  // menupointerlocate() does that.
  tmenuiteminfo_rec* m = item(vxObjNew(vxType(type_tmenuiteminfo)));
  m->xpos = x - 14;
  m->ypos = y + 14;
  m->eventid = eventid;
  m->upid = upid;
  m->downid = downid;
  m->rightid = rightid;
  m->leftid = leftid;
  imenupointer_timefrom = vx_MilliSecs();
  imenupointer_timeto = imenupointer_timefrom + kGlideMs;
}

// Turns the neighbour ids into object links. It must run after all items of a screen are placed,
// because an id whose item is not found is set to -1 for good and the pointer can then no longer
// move that way.
void calcmenudirections() {
  ScriptObject* a = nullptr;
  for (int32_t more = vxObjEachFirst(&a, vxType(type_tmenuiteminfo)); more != 0; more = vxObjEachNext(&a)) {
    tmenuiteminfo_rec* m = item(a);
    int32_t* const ids[4] = {&m->upid, &m->downid, &m->rightid, &m->leftid};
    ScriptObject** const links[4] = {&m->upitem, &m->downitem, &m->rightitem, &m->leftitem};
    for (int32_t d = 0; d < 4; ++d) {
      if (*ids[d] == -1) continue;
      ScriptObject* found = nullptr;
      ScriptObject* b = nullptr;
      for (int32_t more2 = vxObjEachFirst(&b, vxType(type_tmenuiteminfo)); more2 != 0;
           more2 = vxObjEachNext(&b))
        if (item(b)->eventid == *ids[d]) found = b;
      vxObjStore(links[d], found);
      if (found == nullptr) *ids[d] = -1;
    }
  }
}

void clearmenuitems() { vxObjDeleteEach(vxType(type_tmenuiteminfo)); }

void menupointerlocate(int32_t eventid) {
  ScriptObject* o = nullptr;
  for (int32_t more = vxObjEachFirst(&o, vxType(type_tmenuiteminfo)); more != 0; more = vxObjEachNext(&o)) {
    tmenuiteminfo_rec* m = item(o);
    // Going to the item the pointer is already on is skipped, so the glide is not restarted.
    if (m->eventid != eventid || vxObjCompare(o, tmenupointer_item) == 0) continue;
    // The glide starts from where the pointer is now, even in the middle of another glide, so a
    // change of target does not make it jump.
    imenupointer_fromxpos = imenupointer_xpos;
    imenupointer_fromypos = imenupointer_ypos;
    imenupointer_toxpos = m->xpos;
    imenupointer_toypos = m->ypos;
    imenupointer_timefrom = vx_MilliSecs();
    imenupointer_timeto = imenupointer_timefrom + kGlideMs;
    bmenupointer_moving = 1;
    vxObjStore(&tmenupointer_item, o);
  }
}

void menumoveup() {
  if (havecurrentitem() != 0 && item(tmenupointer_item)->upid != -1)
    menupointerlocate(item(tmenupointer_item)->upid);
}

void menumovedown() {
  if (havecurrentitem() != 0 && item(tmenupointer_item)->downid != -1)
    menupointerlocate(item(tmenupointer_item)->downid);
}

void menumoveright() {
  if (havecurrentitem() != 0 && item(tmenupointer_item)->rightid != -1)
    menupointerlocate(item(tmenupointer_item)->rightid);
}

void menumoveleft() {
  if (havecurrentitem() != 0 && item(tmenupointer_item)->leftid != -1)
    menupointerlocate(item(tmenupointer_item)->leftid);
}

int32_t processmenu() {
  // Cleared on each call, so an event lasts for one frame and a caller has to act on it at once.
  imenuevent = -1;
  int32_t frame = 0;
  const int32_t now = vx_MilliSecs();
  // No control is read during a glide. That limits a held direction key to one item per glide, and
  // a press made while the pointer moves counts only if it is still held on arrival.
  if (bmenupointer_moving != 0) {
    frame = 1;
    if (now > imenupointer_timeto) {
      bmenupointer_moving = 0;
      imenupointer_timeto = now;
    } else {
      // The share f grows from 0 to 1 over the glide. Halfway, 150 ms are left, so f is 0.5 and a
      // glide from x 200 to 266 stands at 233.
      const float d = static_cast<float>(vxAbs(imenupointer_timeto - now));
      const float f = 1.0f - d / 300.0f;
      // The glide position is truncated, not rounded.
      imenupointer_xpos =
          static_cast<int32_t>(static_cast<float>(imenupointer_fromxpos) +
                               static_cast<float>(imenupointer_toxpos - imenupointer_fromxpos) * f);
      imenupointer_ypos =
          static_cast<int32_t>(static_cast<float>(imenupointer_fromypos) +
                               static_cast<float>(imenupointer_toypos - imenupointer_fromypos) * f);
    }
  } else {
    imenupointer_xpos = imenupointer_toxpos;
    imenupointer_ypos = imenupointer_toypos;
    if (bmenupointer_down == 0) {
      // One action is taken per frame, the arrow keys first and in this order. Fire and Enter
      // count only while tcontrol shows no direction, so a press made while steering does not
      // trigger an item.
      if (vx_KeyDown(kKeyUp) != 0) {
        menumoveup();
      } else if (vx_KeyDown(kKeyDown) != 0) {
        menumovedown();
      } else if (vx_KeyDown(kKeyRight) != 0) {
        menumoveright();
      } else if (vx_KeyDown(kKeyLeft) != 0) {
        menumoveleft();
      } else if (tcontrol->xdir == 0 && tcontrol->ydir == 0) {
        if (firekeyheld() != 0 || vx_KeyDown(kKeyEnter) != 0) {
          bmenupointer_down = 1;
          imenupointer_downwhen = now;
          imenupointer_pulseat = now + kFireRepeatMs;
          imenuevent = currenteventid();
        }
      } else if (tcontrol->xdir == -1) {
        menumoveleft();
      } else if (tcontrol->xdir == 1) {
        menumoveright();
      } else if (tcontrol->ydir == -1) {
        menumoveup();
      } else if (tcontrol->ydir == 1) {
        menumovedown();
      }
    } else if (firekeyheld() != 0) {
      // A held fire control repeats its item.
      if (now > imenupointer_pulseat) {
        imenuevent = currenteventid();
        imenupointer_pulseat = now + kFireRepeatMs;
      }
    } else if (vx_KeyDown(kKeyEnter) == 0) {
      // Enter gives one event per press: the press stays down until Enter is
      // released, instead of ending on the next frame and firing again.
      bmenupointer_down = 0;
      ilastvalidmenuevent = -1;
    }
  }
  // A wave of 30 steps of 12 ms, 360 ms in all: it rises from 0 to 10, falls back to 0 at step 20
  // and rests there. Step 15 gives 20 - 15 = 5 pixels to the right, step 25 gives 0.
  int32_t bob = (vx_MilliSecs() / 12) % 30;
  if (bob > 20)
    bob = 0;
  else if (bob > 10)
    bob = 20 - bob;
  fmenupointer_bob = static_cast<float>(bob);
  vx_DrawImage(parrowimage, vx_ftoi(static_cast<float>(imenupointer_xpos) + fmenupointer_bob),
               imenupointer_ypos, frame);
  return imenuevent;
}

// ------------------------------------------------------------ backdrop ---

void drawfxcogs() {
  icogframe += 1;
  if (icogframe > kCogFrames - 1) icogframe = 0;
  // A new movement is chosen only rarely, about once in 2500 frames. The values 0, 6 and 7 all end
  // in the default case.
  if (vx_Rand(0, 7600) < 3) icogtype = vx_Rand(0, 7);
  switch (icogtype) {
    case 1:
      fcogdir += 0.5f;
      fxspeed = vx_Sin(fcogdir) * 3.0f;
      fyspeed = 1.0f;
      break;
    case 2:
      fcogdir -= 0.5f;
      fxspeed = vx_Sin(fcogdir) * 3.0f;
      fyspeed = 1.0f;
      break;
    case 3:
      fcogdir -= 0.5f;
      fxspeed = vx_Cos(fcogdir) * 2.0f;
      fyspeed = vx_Sin(fcogdir) * 4.0f;
      break;
    case 4:
      fcogdir -= 0.5f;
      fxspeed = vx_Cos(fcogdir) * 4.0f;
      fyspeed = vx_Sin(fcogdir) * 2.0f;
      break;
    case 5:
      fcogdir += 0.1f;
      // Unlike the other movements, this one keeps a fixed drift and only now and then picks a new
      // one, between -4 and 4 on each axis.
      if (vx_Rand(0, 500) < 3) {
        fxspeed = static_cast<float>(vx_Rand(-4, 4));
        fyspeed = static_cast<float>(vx_Rand(-4, 4));
      }
      break;
    default:
      fcogdir += 0.1f;
      fxspeed = vx_Sin(fcogdir) * 3.0f;
      fyspeed = vx_Cos(fcogdir) * 3.0f;
      break;
  }
  // The drift follows its target by 0.025 a frame, so a change of movement does not jerk the
  // pattern: going from 0 to 3 takes about 120 frames.
  if (fxadd < fxspeed)
    fxadd += 0.025f;
  else if (fxadd > fxspeed)
    fxadd -= 0.025f;
  if (fyadd < fyspeed)
    fyadd += 0.025f;
  else if (fyadd > fyspeed)
    fyadd -= 0.025f;
  // The offset is wrapped into one tile. The remainder keeps the sign of its input, so a negative
  // one is lifted by 400: -5 becomes 395, which looks the same because the pattern repeats.
  float xoff = vxFMod(fcogxaction + fxadd, static_cast<float>(kCogTile));
  if (xoff < 0.0f) xoff += static_cast<float>(kCogTile);
  float yoff = vxFMod(fcogyaction + fyadd, static_cast<float>(kCogTile));
  if (yoff < 0.0f) yoff += static_cast<float>(kCogTile);
  fcogxaction = xoff;
  fcogyaction = yoff;

  // The cogs are drawn over BackA in an off-screen picture, which then goes onto the back buffer
  // as a whole. Its mask colour is pure blue, so blue areas let through the BackB that
  // drawmenubackdrop() drew first.
  vx_SetBuffer(vx_ImageBuffer(pbackfximage, 0));
  vx_DrawBlock(pbackimagea, 0, 0, 0);
  ScriptObject* o = nullptr;
  for (int32_t more = vxObjEachFirst(&o, vxType(type_tcoginfo)); more != 0; more = vxObjEachNext(&o)) {
    tcoginfo_rec* c = rec<tcoginfo_rec>(o);
    // Reversed cogs run through the same 15 frames backwards: when the others show frame 3, they
    // show 14 - 3 = 11.
    const int32_t frame = c->cogreverse == 0 ? icogframe : kCogFrames - 1 - icogframe;
    // Nine copies tile the 400 x 400 pattern over the screen as it drifts.
    for (int32_t dx = -kCogTile; dx <= kCogTile; dx += kCogTile) {
      for (int32_t dy = -kCogTile; dy <= kCogTile; dy += kCogTile) {
        vx_DrawImage(pcogsanim, vx_ftoi(static_cast<float>(c->cogx) + xoff + static_cast<float>(dx - 80)),
                     vx_ftoi(static_cast<float>(c->cogy) + yoff + static_cast<float>(dy - 80)), frame);
      }
    }
  }
  vx_SetBuffer(vx_BackBuffer());
  vx_DrawImage(pbackfximage, 0, 0, 0);
}

void changebgimages(int32_t n) {
  // The old set is freed first, so each call replaces the three pictures instead of adding to
  // them. The handles are 0 on the first call and after termmenu().
  vx_FreeImage(pbackimagea);
  vx_FreeImage(pbackimageb);
  vx_FreeImage(pbackfximage);
  pbackimagea = loadpicture(
      vxStrConcat(vxStrConcat(vxStrConst("Data\\Menu\\"), vxStrFromInt(n)), vxStrConst("BackA.png")));
  pbackimageb = loadpicture(
      vxStrConcat(vxStrConcat(vxStrConst("Data\\Menu\\"), vxStrFromInt(n)), vxStrConst("BackB.png")));
  pbackfximage = vx_CreateImage(640, 480, 1);
  // The picture is created anew on each call, so its mask has to be set again each time;
  // drawfxcogs() depends on it.
  vx_MaskImage(pbackfximage, 0, 0, 255);
}

void changelvlbg() {
  // Pictures are loaded only when the level differs from the one shown. A caller that has changed
  // the background by other means must reset ibgsetpresent first.
  if (ibgsetpresent == istartlevel) return;
  int32_t set;
  switch (istartlevel) {
    case 1:
      set = 6;
      break;
    case 2:
      set = 7;
      break;
    case 3:
      set = 10;
      break;
    case 4:
      set = 13;
      break;
    case 5:
      set = 11;
      break;
    case 6:
      set = 14;
      break;
    case 7:
      set = 12;
      break;
    case 8:
      set = 3;
      break;
    case 9:
      set = 9;
      break;
    default:
      set = 5;
      break;
  }
  changebgimages(set);
  ibgsetpresent = istartlevel;
}

// --------------------------------------------------------------- input ---

int32_t checkformoveon() {
  // Checks the key codes 1 to 255 and the first five buttons of joystick 0. Directions of the
  // joystick do not count.
  for (int32_t k = 1; k <= 255; ++k)
    if (vx_KeyDown(k) != 0) return 1;
  for (int32_t b = 1; b <= 5; ++b)
    if (vx_JoyDown(b, 0) != 0) return 1;
  return 0;
}

void waittillkeysoff() {
  while (checkformoveon() != 0) {
  }
}

void waitescapereleased() {
  while (vx_KeyDown(kKeyEscape) != 0) vx_VWait(1);
}

int32_t grabdownkeyscancode() {
  // Searches from the top down, so with several keys held the highest code wins. Escape has code 1
  // and is returned only when no other key is down. Gives -1 when all keys are up.
  for (int32_t k = 255; k >= 1; --k)
    if (vx_KeyDown(k) != 0) return k;
  return -1;
}

// ----------------------------------------------------------- passwords ---

ScriptString* getpasswordforlevel(int32_t level) {
  // Levels outside 1 to 8 give an empty text, which the play menu takes as a level without a
  // password.
  if (level < 1 || level > 8) return vxStrConst("");
  return vxStrConst(kPasswords[level]);
}

int32_t checkpassowrd(ScriptString* word) {
  int32_t found = -1;
  // Returns the level from 1 to 8, or -1 for no match. The length test keeps an empty entry from
  // matching the empty text of level 0. The comparison expects capitals, which playgamemenu()
  // provides as it adds letters. word is used up here.
  if (vx_Len(vxStrLoad(&word)) > 3) {
    for (int32_t i = 0; i <= 8; ++i)
      if (vxStrCompare(getpasswordforlevel(i), vxStrLoad(&word)) == 0) found = i;
  }
  vxStrRelease(word);
  return found;
}

// ----------------------------------------------------------- resources ---

void initmenu() {
  // Loads the pictures and cogs that termmenu() frees. Only the background handles are freed
  // before loading, so a second call without termmenu() between would lose the other pictures and
  // add a second set of cogs.
  changebgimages(imenubgset);
  pcogsanim = loadpictureframes(vxStrConst("Data\\Menu\\Cogs.png"), 160, 160, 0, kCogFrames);
  vx_MidHandle(pcogsanim);
  vx_MaskImage(pcogsanim, 0, 255, 0);
  // A random look for this run: a hole cut in every cog (the mask colour),
  // sometimes with a pure-blue hub through which BackB shows.
  if (vx_Rnd(32.0f, 0.0f) > 16.0f) {
    vx_Color(0, 255, 0);
    // Both circles are centred in the 160 x 160 frame: 50 + 60 / 2 and 60 + 40 / 2 are both 80.
    // The smaller hub is painted second, so it lies inside the hole. Roughly half of the calls cut
    // the hole and a quarter add the hub.
    paintcogframes(50, 50, 60);
    vx_Color(0, 0, 255);
    if (vx_Rnd(32.0f, 0.0f) > 16.0f) paintcogframes(60, 60, 40);
  }
  loadcoglayout();
  pdrkovelinlogo = loadpicture(vxStrConst("Data\\Menu\\DrKovelin.png"));
  vx_MaskImage(pdrkovelinlogo, 0, 0, 255);
  vx_MidHandle(pdrkovelinlogo);
  parrowimage = loadpictureframes(vxStrConst("Data\\Menu\\Arrow.png"), 32, 32, 0, 2);
  vx_MaskImage(parrowimage, 0, 0, 255);
  vx_HandleImage(parrowimage, 16, 16);
}

void termmenu() {
  vx_FreeImage(parrowimage);
  vx_FreeImage(pdrkovelinlogo);
  vxObjDeleteEach(vxType(type_tcoginfo));
  vx_FreeImage(pcogsanim);
  vx_FreeImage(pbackimagea);
  vx_FreeImage(pbackimageb);
  vx_FreeImage(pbackfximage);
  // The handles are zeroed so that the next changebgimages() does not free the same pictures
  // twice.
  parrowimage = pdrkovelinlogo = pcogsanim = 0;
  pbackimagea = pbackimageb = pbackfximage = 0;
}

// ----------------------------------------------------------- main menu ---

void mainmenu_calc(int32_t x, int32_t y) {
  // The positions repeat those of the text in mainmenu_draw(), so a line moved in one has to be
  // moved in the other. The four items form a ring: 3 is above 0 and 0 is below 3.
  placemenuitem(0, x - 40, y + 30, 3, 1, -1, -1);
  placemenuitem(1, x - 40, y + 50, 0, 2, -1, -1);
  placemenuitem(2, x - 40, y + 70, 1, 3, -1, -1);
  placemenuitem(3, x - 40, y + 90, 2, 0, -1, -1);
  calcmenudirections();
}

void mainmenu_draw(int32_t x, int32_t y) {
  drawbigcentred(x, y, "MAIN MENU");
  drawsmall(x - 40, y + 30, "START GAME");
  drawsmall(x - 40, y + 50, "OPTIONS");
  drawsmall(x - 40, y + 70, "CREDITS");
  drawsmall(x - 40, y + 90, "EXIT GAME");
}

void mainmenu() {
  imenubgset = 0;
  // The items are placed without clearing first, so every screen that can come before this one
  // must clear its own items when it ends.
  mainmenu_calc(320, 340);
  menupointerlocate(0);
  int32_t event = -1;
  for (;;) {
    drawmenubackdrop();
    drawhiscoretable(320, 86);
    mainmenu_draw(320, 340);
    event = processmenu();
    endmenuframe();
    if (vx_KeyDown(kKeyEscape) != 0 || event != -1) break;
  }
  // No event at this point means that Escape ended the loop, and that quits the program just as
  // EXIT GAME does.
  if (event == -1 || event == 3) bquitprogram = 1;
  clearmenuitems();
}

// ------------------------------------------------------------- options ---

void optionsemenu() {
  placeoptionsitems();
  int32_t event = -1;
  for (;;) {
    // An event acts once per press: a repeat of the last one is ignored
    // until processmenu forgets it when the fire control is released.
    if (event != -1) ilastvalidmenuevent = event;
    drawmenubackdrop();
    drawhiscoretable(320, 86);
    drawbigcentred(320, 340, "OPTIONS");
    drawsmall(280, 370, tpreference->soundoff == 0 ? "GAME SOUND EFFECTS ON" : "GAME SOUND EFFECTS OFF");
    drawsmall(280, 390, tpreference->musicoff == 0 ? "MUSIC ON" : "MUSIC OFF");
    drawsmall(280, 410, "DEFINE KEYBOARD CONTROLS");
    drawsmall(280, 430, tpreference->joystickon == 0 ? "JOYSTICK OFF" : "JOYSTICK ON");
    drawsmall(280, 450, "MAIN MENU");
    event = processmenu();
    if (event != -1 && event != ilastvalidmenuevent) {
      // Must be read before the switch is toggled, because applymusicswitch() compares the state
      // before and after to decide whether to start or stop the tune.
      const int32_t wasallowed = musicallowed();
      switch (event) {
        case 0:
          tpreference->soundoff = tpreference->soundoff == 0 ? 1 : 0;
          applymusicswitch(wasallowed);
          break;
        case 1:
          tpreference->musicoff = tpreference->musicoff == 0 ? 1 : 0;
          applymusicswitch(wasallowed);
          break;
        case 2:
          // Runs its own loop inside this one and puts the options items back before it returns,
          // so this loop can simply go on.
          definecontrols();
          break;
        case 3:
          tpreference->joystickon = tpreference->joystickon == 0 ? 1 : 0;
          break;
        default:
          break;
      }
    }
    endmenuframe();
    if (vx_KeyDown(kKeyEscape) != 0 || event == 4) break;
  }
  waitescapereleased();
  clearmenuitems();
}

// ----------------------------------------------------- key definition ---

void definecontrols() {
  clearmenuitems();
  for (int32_t k = 0; k < 11; ++k) {
    // The eight key lines start at y 110; items 8 to 10 start at 290 instead of 270, which leaves
    // a gap of one line above the commands.
    const int32_t y = k < 8 ? 110 + 20 * k : 290 + 20 * (k - 8);
    placemenuitem(k, 280, y, (k + 10) % 11, (k + 1) % 11, -1, -1);
  }
  calcmenudirections();
  menupointerlocate(10);
  int32_t event = -1;
  int32_t waiting = 0;   // for every key to be released
  int32_t grabbing = 0;  // a line waits for its new key
  int32_t grabline = -1;
  int32_t grabwhen = 0;
  for (;;) {
    drawmenubackdrop();
    drawbigcentred(320, 80, "REDEFINE KEYBOARD CONTROLS");
    for (int32_t line = 0; line < 8; ++line) {
      const int32_t y = 110 + 20 * line;
      if (grabbing != 0 && line == grabline) {
        if (blinkon() != 0) drawsmall(280, y, kDefineLabels[line]);
      } else {
        drawsmalltext(280, y,
                      vxStrConcat(vxStrConcat(vxStrConst(kDefineLabels[line]), vxStrConst("  : ")),
                                  vxStrLoad(&arr1(scanstring, *definedkey(line)).s)));
      }
    }
    drawsmall(280, 290, "DEFAULT SETTINGS");
    drawsmall(280, 310, "SAVE CONTROLS");
    drawsmall(280, 330, "OPTIONS");

    const int32_t now = vx_MilliSecs();
    // Setting a key goes through these steps: an item fires, all keys are released, a new key is
    // taken, and all keys are released again. Without the first wait, the key that chose the line
    // would be taken as its new key. processmenu() is not called meanwhile, so the pointer is not
    // drawn.
    if (waiting != 0) {
      if (grabdownkeyscancode() == -1) {
        waiting = 0;
        // After the release, another 350 ms must pass before a key is accepted.
        grabwhen = now + 350;
        vx_FlushKeys();
      }
    } else if (grabbing == 0) {
      event = processmenu();
      if (event >= 0 && event <= 7) {
        grabbing = 1;
        grabline = event;
        waiting = 1;
      } else if (event == 8) {
        tpreference->upkey = 200;
        tpreference->downkey = 208;
        tpreference->rightkey = 205;
        tpreference->leftkey = 203;
        tpreference->jumpkey = 45;
        tpreference->attackkey = 46;
        tpreference->mapkey = 57;
        tpreference->pausekey = 25;
      } else if (event == 9) {
        // New keys are already in use through tpreference as soon as they are set; this item is
        // what calls savecontrols() for them.
        savecontrols();
      }
    } else if (now > grabwhen) {
      const int32_t k = grabdownkeyscancode();
      // Escape (1), no key and keys without a name keep the line waiting.
      if (k > 1 && vx_Len(vxStrLoad(&arr1(scanstring, k).s)) > 0) {
        // A key another action (or this one) already uses changes nothing.
        if (keyinuse(k) == 0) *definedkey(grabline) = k;
        grabbing = 0;
        grabline = -1;
        waiting = 1;
      }
    }
    endmenuframe();
    if (vx_KeyDown(kKeyEscape) != 0 || event == 10) break;
  }
  waitescapereleased();
  // Back in the options screen, which goes on with its own items.
  placeoptionsitems();
}

// ----------------------------------------------------------- play menu ---

void playgamemenu() {
  key_register_printable_keys();
  // The entry code below tests for the values registered here: 8 removes the last letter and 13
  // ends the entry.
  key_register_keyinfo(14, 8, 8);
  key_register_keyinfo(28, 13, 13);
  imenubgset = 3;
  placeringitems(3, 280, 370);
  menupointerlocate(0);
  // A value that no start level has, so changelvlbg() cannot return early and loads the background
  // on every entry to this screen.
  ibgsetpresent = -69;
  changelvlbg();
  // Password entry runs while ilastvalidmenuevent holds the PASSWORD item's
  // event; the screen starts outside it.
  ilastvalidmenuevent = -1;
  int32_t event = -1;
  int32_t waiting = 0;
  for (;;) {
    drawmenubackdrop();
    drawhiscoretable(320, 86);
    if (waiting != 0) {
      // This wait serves both ends of password entry. After the PASSWORD item event is 1 and entry
      // begins; after Enter event is -1 and the menu comes back. Waiting for the release and
      // flushing keeps the key that was pressed from being typed or from firing an item.
      if (grabdownkeyscancode() == -1) {
        waiting = 0;
        vx_FlushKeys();
        vxStrStore(&soldpassword, vxStrLoad(&spassword));
        ilastvalidmenuevent = event;
      }
    } else if (ilastvalidmenuevent != -1) {
      const int32_t c = key_getkey();
      const int32_t len = vx_Len(vxStrLoad(&spassword));
      if (c == 13) {
        event = -1;
        waiting = 1;
        ilastvalidmenuevent = -1;
        // A match sets the start level, anything else clears the text and goes back to level 0.
        // The background follows in both cases.
        const int32_t level = checkpassowrd(vxStrLoad(&spassword));
        if (level != -1) {
          istartlevel = level;
        } else {
          vxStrStore(&spassword, vxStrConst(""));
          istartlevel = 0;
        }
        changelvlbg();
      } else if (c == 8) {
        if (len > 0) vxStrStore(&spassword, vx_Left(vxStrLoad(&spassword), len - 1));
      } else if (c > 32 && len < kPasswordMax) {
        vxStrStore(&spassword, vxStrConcat(vxStrLoad(&spassword), vx_Upper(vx_Chr(c))));
      }
    } else {
      event = processmenu();
      if (event == 1) waiting = 1;
    }

    drawbigcentred(320, 340, "PLAY GAME");
    drawsmalltext(
        280, 370,
        vxStrConcat(vxStrConcat(vxStrConst("START  #"), vxStrFromInt(istartlevel + 1)), vxStrConst(" ")));
    if (ilastvalidmenuevent != -1) {
      drawsmalltext(280, 390, vxStrLoad(&spassword));
      if (blinkon() != 0) {
        vx_Color(0, 255, 0);
        // The cursor block stands 10 pixels behind the end of the text, so it moves along as
        // letters are added or removed.
        vx_Rect(280 + 10 + calcsmalltextwidth(vxStrLoad(&spassword)), 398, 8, 14, 1);
      }
    } else {
      // Outside entry the text is always derived from the level, so entry starts with the password
      // of the current level in the field. A level without a password falls back to 0 and shows
      // the prompt instead.
      vxStrStore(&spassword, getpasswordforlevel(istartlevel));
      if (vx_Len(vxStrLoad(&spassword)) == 0) {
        istartlevel = 0;
        drawsmall(280, 390, "ENTER PASSWORD");
      } else {
        drawsmalltext(280, 390, vxStrConcat(vxStrConst("PASSWORD : "), vxStrLoad(&spassword)));
      }
    }
    drawsmall(280, 410, "MAIN MENU");
    endmenuframe();
    if (vx_KeyDown(kKeyEscape) != 0 || event == 0 || event == 2) break;
  }
  // Back in the main menu, a held Escape would quit the program.
  waitescapereleased();
  // Only START sets the flag; MAIN MENU and Escape leave it at 0, and thebiggameloop() then starts
  // no game.
  bstartmaingame = event == 0 ? 1 : 0;
  ilastvalidmenuevent = -1;
  key_clear_registered_keys();
  clearmenuitems();
}

// ------------------------------------------------------------- credits ---

void creditsscreen() {
  readcredits();
  clearmenuitems();
  // The only item of this screen, so all its links are -1 and the direction controls do nothing.
  placemenuitem(0, 530, 450, -1, -1, -1, -1);
  calcmenudirections();
  menupointerlocate(0);
  int32_t state = 0;
  int32_t page = 0;
  int32_t y = 640;
  int32_t start = 0;
  int32_t event = -1;
  for (;;) {
    const int32_t now = vx_MilliSecs();
    const float t = static_cast<float>(now - start);
    // The states run 0, 1, 4, 5, 2, 3 and back to 0 with the next page. States 0, 4 and 2 last one
    // frame and set start, on which the timing of the state after them depends.
    switch (state) {
      case 0:  // below the screen: the page starts sliding up
        y = 640;
        start = now;
        state = 1;
        break;
      case 1:
        if (now - start > 750) {
          y = 80;
          state = 4;
        } else {
          // Slides from 640 up to 80 in 750 ms: at 375 ms it is 560 - 280 + 80 = 360. The end
          // position is set exactly above, because a frame rarely falls on the last millisecond.
          y = vx_ftoi(560.0f - t / 750.0f * 560.0f + 80.0f);
        }
        break;
      case 4:
        start = now;
        state = 5;
        break;
      case 5:  // the page holds for ten seconds
        if (now > start + 10000) state = 2;
        break;
      case 2:
        start = now;
        state = 3;
        break;
      case 3:
        if (now - start > 750) {
          // At 640 the page lies below the 480 lines of the screen, so the change to the next page
          // is not seen. After page 2 comes page 0.
          y = 640;
          state = 0;
          page = (page + 1) % 3;
        } else {
          y = vx_ftoi(t / 750.0f * 560.0f + 80.0f);
        }
        break;
      default:
        break;
    }
    drawmenubackdrop();
    drawcreditspage(page, y);
    drawsmall(530, 450, "MAIN MENU");
    event = processmenu();
    endmenuframe();
    if (vx_KeyDown(kKeyEscape) != 0 || event == 0) break;
  }
  waitescapereleased();
  clearmenuitems();
}
