// Everything the game's source files share: the record layouts (each a type
// descriptor plus an alignas(8) mirror struct read through vxFields), the
// globals, the dimensioned arrays and the routines, grouped by the file that
// defines them.
//
// The game is a module: it is linked with no C library and no C++ runtime,
// so this header and the two it includes are all a game source may use.
// Globals need constant initialisers (the module has no constructors); their
// start values are given at run time by declareglobals() in main.cpp.
#pragma once

#include "vexil.h"
#include "vexil_game_data.h"

// ------------------------------------------------------------ helpers ---
// Checked element access: every index of a dimensioned array or a record's
// fixed array is checked, and a miss raises the runtime's bounds error.

// A one-dimensional array holds bound + 1 elements.
inline VxSlot& arr1(DimArrayOf<1>& a, int32_t i) {
  if (a.data == nullptr || i < 0 || i >= a.dims[0]) vxArrayBoundsEx();
  return a.data[i];
}
// Two dimensions: the first index runs fastest (dims hold running products).
inline VxSlot& arr2(DimArrayOf<2>& a, int32_t i, int32_t j) {
  if (a.data == nullptr || i < 0 || j < 0 || i >= a.dims[0] || j >= a.dims[1] / a.dims[0])
    vxArrayBoundsEx();
  return a.data[i + j * a.dims[0]];
}
// Element i of a record's fixed array of `count` slots.
inline VxSlot& vecAt(VxSlot* storage, int32_t count, int32_t i) {
  if (storage == nullptr || i < 0 || i >= count) vxVecBoundsEx();
  return storage[i];
}
// A record's fields; a null record raises the runtime's null-object error.
template <class T>
inline T* rec(ScriptObject* o) {
  if (o == nullptr || o->fields == nullptr) vxNullObjEx();
  return vxFields<T>(o);
}

// ====================================================== record types ===
// Descriptors are defined in data.cpp.  Field k of a mirror lies at 8k.
#define VXF alignas(8)

// ttimeinfo / ttime: frame timing.
struct ttimeinfo_rec {
  VXF int32_t lasttime;
  VXF int32_t thistime;
  VXF int32_t elapsed;
  VXF float fps;
  VXF float avgfps;
  VXF int32_t frameperiod;
};
extern ObjectTypeOf<6> type_ttimeinfo;

// tcontrolinfo / tcontrol: the player's input of this frame.
struct tcontrolinfo_rec {
  VXF int32_t jump;
  VXF int32_t attack;
  VXF int32_t showmap;
  VXF int32_t xdir;
  VXF int32_t ydir;
};
extern ObjectTypeOf<5> type_tcontrolinfo;

// tpreferencesinfo / tpreference: settings (18 ints).
struct tpreferencesinfo_rec {
  VXF int32_t joystickon;
  VXF int32_t joyjumpbutton;
  VXF int32_t joyattackbutton;
  VXF int32_t joymapbutton;
  VXF int32_t upkey;
  VXF int32_t downkey;
  VXF int32_t rightkey;
  VXF int32_t leftkey;
  VXF int32_t jumpkey;
  VXF int32_t attackkey;
  VXF int32_t mapkey;
  VXF int32_t spare1;
  VXF int32_t pausekey;
  VXF int32_t spare2;
  VXF int32_t spare3;
  VXF int32_t spare4;
  VXF int32_t soundoff;
  VXF int32_t musicoff;
};
extern ObjectTypeOf<18> type_tpreferencesinfo;

// tsysteminfo / tsystem: the screenshot counter.
struct tsysteminfo_rec {
  VXF int32_t screenshot;
};
extern ObjectTypeOf<1> type_tsysteminfo;

// tgameinfo / tgame (30 fields).
constexpr int32_t kEnemyImageSlots = 25;
constexpr int32_t kHudImageSlots = 9;
struct tgameinfo_rec {
  VXF int32_t level;
  ScriptString* levelfolder;
  VXF int32_t spare1;
  VXF int32_t levelendtime;
  VXF float camerax;
  VXF float cameray;
  VXF float cameramaxx;
  VXF float cameramaxy;
  VXF int32_t heroimage;
  VXF int32_t footimage;
  VXF int32_t attackcoinimage;
  VXF int32_t goldcoinimage;
  VXF int32_t silvercoinimage;
  VXF int32_t respawnimage;
  VXF int32_t keysimage;
  VXF int32_t doorsimage;
  VxSlot* enemyimages;  // kEnemyImageSlots ints
  VxSlot* hudimages;    // kHudImageSlots ints
  VXF int32_t mapobjectimage;
  VXF int32_t arrowimage;
  VXF int32_t pickupsimage;
  VXF int32_t floorpuffimage;
  VXF int32_t hitpuffimage;
  VXF int32_t coinpuffimage;
  VXF int32_t explosionimage;
  VXF int32_t explosion2image;
  VXF int32_t rubbleimage;
  VXF int32_t exitimage;
  VXF int32_t respawncountdown;
  VXF int32_t videomemory;
};
extern ObjectTypeOf<30> type_tgameinfo;

// tplayerinfo / tplayer (36 fields).
constexpr int32_t kMapPieceSlots = 5;
struct tplayerinfo_rec {
  VXF int32_t score;
  VXF int32_t kicks;
  VXF int32_t health;
  VXF int32_t lives;
  VXF float x;
  VXF float y;
  VXF float doorx;
  VXF float doory;
  VXF int32_t inplatform;
  VXF int32_t frame;
  VXF float xspeed;
  VXF float yspeed;
  VXF int32_t steptime;
  VXF int32_t spare1;
  VXF int32_t onground;
  VXF int32_t spare2;
  VXF int32_t levelstart;
  VXF int32_t spare3;
  VXF int32_t spare4;
  VXF int32_t respawnx;
  VXF int32_t respawny;
  VXF int32_t kickwhen;
  VXF int32_t doorused;
  VXF int32_t key1;
  VXF int32_t key2;
  VXF int32_t key3;
  VXF int32_t key4;
  VXF int32_t doortravel;
  VXF int32_t doorstart;
  VXF int32_t invulnerableuntil;
  VXF int32_t touchingenemy;
  VXF int32_t enemyleft;
  VXF int32_t knockback;
  VxSlot* mappiece;   // kMapPieceSlots ints
  VxSlot* mappiecex;  // kMapPieceSlots ints
  VxSlot* mappiecey;  // kMapPieceSlots ints
};
extern ObjectTypeOf<36> type_tplayerinfo;

// tenemygenerationinfo: one per enemy type of the level set (genenemytypes).
struct tenemygenerationinfo_rec {
  VXF int32_t defined;
  VXF int32_t type;
  VXF int32_t kind;
  VXF int32_t animkind;
  VXF int32_t points;
  VXF int32_t sheet;
  VXF int32_t harms;
  VXF int32_t kickable;
  VXF int32_t dieontouch;
  VXF int32_t knockback;
};
extern ObjectTypeOf<10> type_tenemygenerationinfo;

// tmenuiteminfo: one item of the current menu screen (11 fields).
struct tmenuiteminfo_rec {
  VXF int32_t xpos;
  VXF int32_t ypos;
  VXF int32_t eventid;
  ScriptObject* upitem;
  ScriptObject* downitem;
  ScriptObject* rightitem;
  ScriptObject* leftitem;
  VXF int32_t upid;
  VXF int32_t downid;
  VXF int32_t rightid;
  VXF int32_t leftid;
};
extern ObjectTypeOf<11> type_tmenuiteminfo;

// tcoginfo: one cog of the menu backdrop pattern.
struct tcoginfo_rec {
  VXF int32_t cogx;
  VXF int32_t cogy;
  VXF int32_t cogreverse;
};
extern ObjectTypeOf<3> type_tcoginfo;

// key_info: one registered key.
struct key_info_rec {
  VXF int32_t scancode;
  VXF int32_t keycode;
  VXF int32_t shiftcode;
};
extern ObjectTypeOf<3> type_key_info;

// key_global: the key registry's state (one record).
constexpr int32_t kKeySlots = 256;
struct key_global_rec {
  VxSlot* keys;  // kKeySlots key_info references, by scan code
  VXF int32_t repeatdelay;
  VXF int32_t repeatrate;
  VXF int32_t nextrepeat;
  ScriptObject* heldkey;
};
extern ObjectTypeOf<5> type_key_global;

// tsoundinfo: one sound-effect slot (soundeffect array).
struct tsoundinfo_rec {
  VXF int32_t sound;
  VXF int32_t channel;
};
extern ObjectTypeOf<2> type_tsoundinfo;

// tpartical: a firework rocket or spark.
struct tpartical_rec {
  VXF float px;
  VXF float py;
  VXF int32_t spark;
  VXF float pdx;
  VXF float pdy;
};
extern ObjectTypeOf<5> type_tpartical;

#undef VXF

// ==================================== main.cpp: start-up and screen flow ===
// Singletons: the record and its cached fields.
extern ScriptObject* ttime_obj;
extern ttimeinfo_rec* ttime;
extern ScriptObject* tcontrol_obj;
extern tcontrolinfo_rec* tcontrol;
extern ScriptObject* tpreference_obj;
extern tpreferencesinfo_rec* tpreference;
extern ScriptObject* tsystem_obj;
extern tsysteminfo_rec* tsystem;
extern ScriptObject* tgame_obj;
extern tgameinfo_rec* tgame;
extern ScriptObject* tplayer_obj;
extern tplayerinfo_rec* tplayer;
extern ScriptObject* key_global_obj;
extern key_global_rec* key_global;

// Arrays declared by the main program (bound in the comment).
extern DimArrayOf<1> ismallcharwidths;  // 256 int
extern DimArrayOf<1> ibigcharwidths;    // 256 int
extern DimArrayOf<1> hiscore_name;      // 10 string
extern DimArrayOf<1> hiscore_scores;    // 10 int
extern DimArrayOf<1> scanstring;        // 255 string
extern DimArrayOf<1> genenemytypes;     // 64 tenemygenerationinfo
extern DimArrayOf<1> soundeffect;       // 1024 tsoundinfo
extern DimArrayOf<2> creditinfo;        // 16 x 3 string
extern DimArrayOf<2> creditssize;       // 16 x 3 int
extern DimArrayOf<2> creditsbg;         // 16 x 3 int

// Flow and play state.
extern int32_t desiredframerate;
extern int32_t bquitprogram;
extern int32_t bstartmaingame;
extern int32_t istartlevel;
extern int32_t igameplay_level;
extern int32_t igameplay_totalscore;
extern int32_t bgameplay_died;
extern int32_t bgameplay_quit;
extern int32_t bgameplay_timeup;
extern int32_t bgameplay_gamedone;
extern int32_t iplayerdelaycontrols;
extern int32_t btimeupclick;
extern int32_t itimeupwhen;
extern int32_t ioutofkickswhen;
extern int32_t bflashscore;
extern int32_t bwaittillkeysreleased;
extern int32_t iloadingsteps;
extern int32_t iloadingpos;

// Shared images.
extern int32_t ploadingtap;
extern int32_t pbigfont;
extern int32_t psmallfont;
extern int32_t pdeadbolt;
extern int32_t pdeadnut;

// Texts.
extern ScriptString* spassword;
extern ScriptString* soldpassword;
extern ScriptString* sname;
extern ScriptString* controlskeyup;
extern ScriptString* controlskeydown;
extern ScriptString* controlskeyright;
extern ScriptString* controlskeyleft;
extern ScriptString* controlskeyfire1;
extern ScriptString* controlskeyfire2;
extern ScriptString* controlskeyfire3;
extern ScriptString* controlskeypause;

// Runs the main program's declarations: start values, arrays, singletons and
// the Data blocks.  __MAIN calls it, then thebiggameloop.
void declareglobals();
void thebiggameloop();
// LoadImage and LoadAnimImage of a picture the game shows; `path` is
// consumed.  A picture that does not load gives 0, as the command does, and
// a log line (standard error, without a debugger) names its file, so that a
// picture the game can do without still tells which file is broken.
int32_t loadpicture(ScriptString* path);
int32_t loadpictureframes(ScriptString* path, int32_t cellw, int32_t cellh, int32_t first, int32_t count);
// A full-screen picture at the top left; one that did not load leaves the
// screen blank.
void drawfullpicture(int32_t image);
void setuppreference();
void syncframerate();
void readplayercontrols();

// ==================================================== data.cpp: Data ===
// Block labels: each points at the first item of its block in __DATA.
extern const DataItem* const data_fontwidths;    // 256 {code, width} big, then 256 small
extern const DataItem* const data_defaultscores; // 10 {name, score}
extern const DataItem* const data_scannames;     // {name, scan code} ... "QuorrelGames", 0
extern const DataItem* const data_credits;       // 3 pages x 16 {size, box, text}

// ============================================= menus.cpp: menus, passwords ===
extern ScriptObject* tmenupointer_item;
extern int32_t imenupointer_xpos;
extern int32_t imenupointer_ypos;
extern int32_t imenupointer_fromxpos;
extern int32_t imenupointer_fromypos;
extern int32_t imenupointer_toxpos;
extern int32_t imenupointer_toypos;
extern int32_t imenupointer_timefrom;
extern int32_t imenupointer_timeto;
extern int32_t bmenupointer_moving;
extern int32_t bmenupointer_down;
extern int32_t imenupointer_downwhen;
extern int32_t imenupointer_pulseat;
extern float fmenupointer_bob;
extern int32_t imenuevent;
extern int32_t ilastvalidmenuevent;

extern int32_t pcogsanim;
extern int32_t icogframe;
extern int32_t icogtype;
extern float fcogdir;
extern float fxspeed;
extern float fyspeed;
extern float fxadd;
extern float fyadd;
extern float fcogxaction;
extern float fcogyaction;

extern int32_t pbackimagea;
extern int32_t pbackimageb;
extern int32_t pbackfximage;
extern int32_t imenubgset;
extern int32_t ibgsetpresent;
extern int32_t parrowimage;
extern int32_t pdrkovelinlogo;

void placemenuitem(int32_t eventid, int32_t x, int32_t y, int32_t upid, int32_t downid, int32_t rightid,
                   int32_t leftid);
void calcmenudirections();
void clearmenuitems();
void menupointerlocate(int32_t eventid);
void menumoveup();
void menumovedown();
void menumoveright();
void menumoveleft();
int32_t processmenu();
void drawfxcogs();
void changebgimages(int32_t n);
void changelvlbg();
int32_t checkformoveon();
void waittillkeysoff();
// Waits, a vertical blank at a time, until Escape is up: every screen that
// ends on Escape calls it before the next screen, which would otherwise see
// the same press and end too.
void waitescapereleased();
int32_t grabdownkeyscancode();
void mainmenu_calc(int32_t x, int32_t y);
void mainmenu_draw(int32_t x, int32_t y);
int32_t checkpassowrd(ScriptString* word);            // consumes word
ScriptString* getpasswordforlevel(int32_t level);     // new string
void initmenu();
void termmenu();
void mainmenu();
void optionsemenu();
void definecontrols();
void playgamemenu();
void creditsscreen();

// ===================================== keys.cpp: key registry, controls ===
void key_register_keyinfo(int32_t scancode, int32_t keycode, int32_t shiftcode);
void key_register_printable_keys();
void key_register_redefine_keys();
void key_register_manipulation_keys();
void key_clear_registered_keys();
int32_t key_getkey();
void savecontrols();
void loadcontrols();
// Replaces the file `name` the game keeps (consumed) with `size` bytes that
// `write` puts into a new file beside it: the new file is written, checked
// for its size and only then renamed over the old one, so that a kill, a
// crash or a full disk at any moment leaves the old file or the new one
// whole.  1 when the new file took the name.
int32_t replacekeptfile(ScriptString* name, int32_t size, void (*write)(int32_t file));

// ========================== text.cpp: bitmap text and the high-score table ===
void drawsmalltext(int32_t x, int32_t y, ScriptString* text);  // consumes text
void drawbigtext(int32_t x, int32_t y, ScriptString* text);    // consumes text
int32_t calcsmalltextwidth(ScriptString* text);                // consumes text
int32_t calcbigtextwidth(ScriptString* text);                  // consumes text
void drawhiscoretable(int32_t x, int32_t y);
// 1 when what lies in the high-score file's place must not be written over.
extern int32_t bhiscoresfileheld;
void savescores();
void loadscores();
ScriptString* xorencodestr(ScriptString* text);  // consumes text, new string
// Name entry of a new high score (game-over and completion screens).
int32_t hiscorequalifies(int32_t score);  // 1 when score beats entry 9
// One frame of typing into sname: key_getkey, Backspace, append (upper
// case, at most 20 characters).  1 when Enter was pressed this frame.
int32_t nameentryframe();
// sname centred on the screen at y with its blinking cursor.
void drawnameentry(int32_t y);
// Entry 9 becomes {name, score}, then bubbles up past lower scores.
void inserthiscore(ScriptString* name, int32_t score);  // consumes name

// ======================================= screens.cpp: intro, end screens ===
extern ScriptObject* tfirework;
extern int32_t itimefornextparticle;
// The intro's sprite sheets (hero, ghost, bat, flying head, reaper, dual
// arm) and shadow, loaded by kovelinintro and freed at its end; 0 for one
// that did not load, which the chases leave out.
constexpr int32_t kIntroSheets = 6;
extern int32_t pintroimage[kIntroSheets];
extern int32_t pintroshadow;
extern int32_t pfireworkbig;
extern int32_t pfireworksmall;
// The dance: current move (0 before the first choice, then 1-6) and the
// MilliSecs after which the next move is chosen.
extern int32_t idancemove;
extern int32_t idancenextmove;

void showcopyrightandloadtune();
void kovelinintro();
void quorrellogo();
void mabrislogo();
void licensedlogo();
void drkovelinlogo();
void animintroa();
void animintrob();
void animintroc();
void animintrod();
void animintroe();
void gameover();
void gamecompletion();
void gamecompletion2();
void drawdancer();
void drawfxend();

// ============================================== sound.cpp: sound control ===
extern int32_t pmusictracktune;
extern int32_t pmusictrackchannel;
extern int32_t imusiclength;
extern int32_t imusicstartedwhen;
extern int32_t pmusictitletracktune;
extern int32_t pmusicgameovertracktune;
extern int32_t pmusiccompletetracktune;
extern int32_t pmusictitletrackchannel;

void initilizesoundengine();
void terminatesoundengine();
void musictoloadforlevel();
void refreshmusic();
void loadtitletune();
void loadgameovertune();
void loadcompletetune();
void cleartitletune();
void cleargameovertune();
void clearcompletetune();
// PlaySound of effect slot n when effects are on; the channel is kept in
// the slot.
void playsoundeffect(int32_t n);

// ============================ level.cpp, scroll.cpp: level files, scroll engine ===
// Record types of the loaded level (descriptors defined in level.cpp and
// scroll.cpp).
#define VXF alignas(8)

constexpr int32_t kSpecialSlots = 5;  // elements 0-3: single items of kinds 5, 7, 6, 8
constexpr int32_t kDoorSlots = 33;    // elements 0-3: the four door pairs
constexpr int32_t kWaypointSlots = 24;
constexpr int32_t kGenEnemyTypes = 64;  // genenemytypes entries a level set may define

// tlvlinfo / tlvl (46 fields): the loaded level.
struct tlvlinfo_rec {
  VXF int32_t width;
  VXF int32_t height;
  VXF int32_t layerbytes;
  VXF int32_t mapbank;
  VXF int32_t mapbytes;
  VXF int32_t tilesimage;
  VXF int32_t transparencybank;
  VXF int32_t staticimage;
  VXF int32_t backwidth;
  VXF int32_t backheight;
  VXF int32_t backtilesimage;
  VXF int32_t backbank;
  VXF int32_t collisionbank;
  VXF int32_t hazardbank;
  VXF int32_t powerups4;
  VXF int32_t powerups2;
  VXF int32_t powerups3;
  VXF int32_t powerups1;
  VXF int32_t entitycount;
  VXF int32_t worldimage;
  VxSlot* specialplaced;  // kSpecialSlots ints
  VxSlot* specialx;       // kSpecialSlots ints
  VxSlot* specialy;       // kSpecialSlots ints
  VXF int32_t exitx;
  VXF int32_t exity;
  VxSlot* doorpaired;  // kDoorSlots ints, and the six below
  VxSlot* doorax;
  VxSlot* dooray;
  VxSlot* doorbx;
  VxSlot* doorby;
  VxSlot* dooropen;
  VxSlot* doortime;
  VXF int32_t colourbands;
  VXF int32_t topstartred;
  VXF int32_t topstartgreen;
  VXF int32_t topstartblue;
  VXF int32_t topendred;
  VXF int32_t topendgreen;
  VXF int32_t topendblue;
  VXF int32_t bottomstartred;
  VXF int32_t bottomstartgreen;
  VXF int32_t bottomstartblue;
  VXF int32_t bottomendred;
  VXF int32_t bottomendgreen;
  VXF int32_t bottomendblue;
  VXF int32_t doorsound;
};
extern ObjectTypeOf<46> type_tlvlinfo;

// tenemyinfo (34 fields): a living enemy or projectile (list tenemy).
struct tenemyinfo_rec {
  VXF int32_t respawns;
  VXF int32_t respawndelay;
  VXF int32_t type;
  VXF int32_t kind;
  VXF int32_t animkind;
  VXF int32_t state;
  VXF int32_t waypoint;
  VXF int32_t forward;
  VXF int32_t timer;
  VXF int32_t spare1;
  VXF int32_t aux;
  VXF int32_t dead;
  VXF int32_t points;
  VXF int32_t silent;
  VXF int32_t harms;
  VXF int32_t kickable;
  VXF int32_t dieontouch;
  VXF float x;
  VXF float y;
  VXF int32_t image;
  VXF int32_t frame;
  VXF int32_t phase;
  VXF float xspeed;
  VXF float yspeed;
  VXF int32_t knockback;
  VXF int32_t waypointcount;
  VxSlot* waypointx;  // kWaypointSlots ints; element 0 is the start cell
  VxSlot* waypointy;  // kWaypointSlots ints
  VXF int32_t lifetime;
  VXF int32_t partial;
  VXF int32_t rectwidth;
  VXF int32_t rectheight;
  VXF int32_t rectx;
  VXF int32_t recty;
};
extern ObjectTypeOf<34> type_tenemyinfo;

// trespawnenemyinfo (27 fields): a destroyed enemy waiting to come back
// (list trespawnenemy).  knockback is never written: a respawned enemy comes
// back with knockback 0 and no longer pushes the hero.
struct trespawnenemyinfo_rec {
  VXF int32_t deathtime;
  VXF int32_t respawns;
  VXF int32_t respawndelay;
  VXF int32_t type;
  VXF int32_t kind;
  VXF int32_t animkind;
  VXF int32_t state;
  VXF int32_t waypoint;
  VXF int32_t forward;
  VXF int32_t aux;
  VXF int32_t dead;
  VXF int32_t points;
  VXF int32_t harms;
  VXF int32_t kickable;
  VXF int32_t dieontouch;
  VXF float x;
  VXF float y;
  VXF int32_t image;
  VXF int32_t frame;
  VXF int32_t phase;
  VXF float xspeed;
  VXF float yspeed;
  VXF int32_t knockback;
  VXF int32_t waypointcount;
  VxSlot* waypointx;  // kWaypointSlots ints
  VxSlot* waypointy;  // kWaypointSlots ints
  VXF int32_t lifetime;
};
extern ObjectTypeOf<27> type_trespawnenemyinfo;

// tscrollengineinfo / tscroll (9 fields): the scroll buffer and camera.
struct tscrollengineinfo_rec {
  VXF int32_t buffer;  // 656 x 496 image, mask 0, 255, 0
  VXF int32_t lasttilex;
  VXF int32_t lasttiley;
  VXF int32_t scrollx;
  VXF int32_t scrolly;
  VXF int32_t finex;
  VXF int32_t finey;
  VXF float parallaxx;
  VXF float parallaxy;
};
extern ObjectTypeOf<9> type_tscrollengineinfo;

// tfrontredrawtilelistinfo: one foreground tile to draw again over the
// sprites (list tfronttileredraw).
struct tfrontredrawtilelistinfo_rec {
  VXF int32_t screenx;
  VXF int32_t screeny;
  VXF int32_t tile;
  VXF int32_t opaque;  // 0 masked, -1 opaque
};
extern ObjectTypeOf<4> type_tfrontredrawtilelistinfo;

#undef VXF

// Singletons, created by declareglobals (main.cpp), defined in level.cpp
// (tlvl) and scroll.cpp (tscroll).
extern ScriptObject* tlvl_obj;
extern tlvlinfo_rec* tlvl;
extern ScriptObject* tscroll_obj;
extern tscrollengineinfo_rec* tscroll;
// List iteration variables of the enemy and redraw lists.
extern ScriptObject* tenemy;
extern ScriptObject* trespawnenemy;
extern ScriptObject* tfronttileredraw;

// The enemy Data blocks of the four level sets (data.cpp, built from
// enemy_data.h): int S, S sheet rows {slot, file, mask r, g, b, cell w, h,
// first, count, handle x, y}, int T, T type rows of 10 ints {type, kind,
// animkind, points, sheet slot, harms, kickable, dieontouch, respawn delay,
// knockback}.
extern const DataItem* const data_enemies[4];

// level.cpp
void loadlevel();
// The level folder's files that loadlevel reads one by one (each ends the
// program with its message when the file is missing or damaged).
void loadlevelmap();
void loadbackmap();
void loadtransparency();
void loadcollision();
void flattendetectiondata();
void loadenemycontroldata();
void loadenemys();
// One enemy placement of a level, as Entity.dat makes it: a record of
// generation type `type` whose waypoint 0 is cells[0] (its position too, in
// pixels) and whose further waypoints are cells[1..count-1].  The type's
// table row is applied by applyenemytype once the level set is read.
struct EnemyCell {
  int32_t column;
  int32_t row;
};
ScriptObject* placelevelenemy(int32_t type, const EnemyCell* cells, int32_t count);
// The level set's row for the record's type: kind, animation, points,
// sheet, harm flags, respawn delay and knockback.
void applyenemytype(tenemyinfo_rec* e);
void loadbackgroundcolours();
void terminatelevel();

// scroll.cpp.  Map look-ups outside the map answer -1, back-map and
// transparency look-ups outside 0, ground look-ups on a missing collision
// tile -1.
int32_t getmapdataslow(int32_t x, int32_t y, int32_t layer);
int32_t gettransparancydataslow(int32_t tile);
int32_t getgroundtype(int32_t x, int32_t y);
int32_t getsecondarygroundtype(int32_t x, int32_t y);
void scrollenginerender(int32_t camerax, int32_t cameray);
void drawbackgroundcolour(int32_t cameray);
void addredrawlistimage(int32_t image, int32_t x, int32_t y);
void addredrawlisttile(int32_t x, int32_t y, int32_t tile);
void handleredrawtilelist();

// ============================================ hero.cpp: hero movement ===
// Variables of the main program the hero keeps between frames: facing
// (1 left, 0 right), pushing (1 when a wall stopped him this frame) and the
// time cost of the current movement step.
extern int32_t facing;
extern int32_t pushing;
extern int32_t stepcost;
// Set when the hero touched deadly ground this frame; the play loop's
// damage step reads and clears it.
extern int32_t bplayertakesahit;

void handleplayermovement();
void playerrunning();
void playerfalling();
void fallthrough(int32_t direction);
void player_setframe_running();
void player_setframe_jumping();
// Direction code of a step from (oldx, oldy) to (newx, newy): 0 none,
// 1 up, 2 up-right, 3 right, 4 down-right, 5 down, 6 down-left, 7 left,
// 8 up-left.
int32_t calcdirection(int32_t newx, int32_t oldx, int32_t newy, int32_t oldy);
// Whole degrees from point 1 to point 2, counter-clockwise, 0 to the right
// and 90 upwards on screen.
int32_t getangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// ====================================== items.cpp / hud.cpp: items, HUD ===
#define VXF alignas(8)

// tpowerupinfo: one power-up of the grid powerups(column, row).
struct tpowerupinfo_rec {
  VXF int32_t kind;        // PowerupKind
  VXF int32_t starttime;   // MilliSecs origin of its animation
  VXF int32_t pieceindex;  // map piece 0-3 (kind kPowerupMapPiece)
};
extern ObjectTypeOf<3> type_tpowerupinfo;

// autoaniminfo: a short-lived effect animation (list tautoanim).
struct autoaniminfo_rec {
  VXF int32_t animkind;
  VXF int32_t animimage;
  VXF int32_t animframe;
  VXF int32_t endtime;  // MilliSecs; 0 never ends
  VXF float ax;         // map pixels
  VXF float ay;
  VXF float targetdx;  // speeds the animation steers towards
  VXF float targetdy;
  VXF float dx;  // current speeds, pixels a frame
  VXF float dy;
  VXF float accelx;  // change of speed a frame
  VXF float accely;
};
extern ObjectTypeOf<12> type_autoaniminfo;

#undef VXF

// Kinds of power-up (the item layer's codes map onto them at level set-up).
enum PowerupKind : int32_t {
  kPowerupSpecialCoin = 1,
  kPowerupSilverCoin = 2,
  kPowerupGoldCoin = 3,
  kPowerupRespawnPost = 4,
  kPowerupKey1 = 5,
  kPowerupKey3 = 6,
  kPowerupKey2 = 7,
  kPowerupKey4 = 8,
  kPowerupMapPiece = 14,
  kPowerupHealth = 15,
  kPowerupExtraLife = 16,
  kPowerupExtraTime = 17,
  kPowerupFullHealth = 18,
  kPowerupBomb = 19,
};

// Kinds of effect animation (3 is not used).
enum AutoAnimKind : int32_t {
  kAnimHitPuff = 0,
  kAnimFloorPuffLeft = 1,
  kAnimFloorPuffRight = 2,
  kAnimCoinPuff = 4,
  kAnimExplosion = 5,
  kAnimSmallExplosion = 6,
  kAnimRubble = 7,
  kAnimLongRubble = 8,
  kAnimDeadBits = 9,
};

// The power-up grid, one slot per map cell (dimensioned (width, height) at
// each level start, so indices run 0..width x 0..height).  Slots hold
// counted references: store with vxObjStore.  A null or deleted record is
// no power-up.
extern DimArrayOf<2> powerups;
// List iteration variable of the effect animations.
extern ScriptObject* tautoanim;
// Phase of the map view's point charge at the last HUD draw.
extern int32_t imapviewphase;

// The power-up in cell (column, row), or null: none, deleted, or outside
// the grid.
ScriptObject* powerupat(int32_t column, int32_t row);
// 1 when the hero's sprite, as it stands now, touches the power-up in cell
// (column, row) by the pick-up test of renderpowerups (nothing is taken).
int32_t herotouchespowerup(int32_t column, int32_t row);
// Power-ups in view: drawn, their front tiles registered, picked up by the
// hero.
void renderpowerups();
// The hero may pass door pair `pair`: pairs 0-3 with keys 1-4, the others
// whatever he holds.
bool maypass(int32_t pair);
// Door pairs in view: drawn, opened and closed; Up at an open door starts a
// journey to the other end.
void handledoortravel();
// One frame of a door journey: camera glide, then the hero at the target.
void doortravel();
// The exit: drawn shut or open; Up with the feet inside it ends the level.
void handlelevelexit();
// Moves, draws and expires the effect animations.
void runautoanims();
// An effect animation of `kind` at map pixel (x, y) whose speeds start at
// (dx, dy) and move by (accelx, accely) a frame towards (targetdx, targetdy).
// Kinds outside AutoAnimKind make nothing.
void spawnautoanim(int32_t kind, float x, float y, float targetdx, float targetdy, float accelx, float accely,
                   float dx, float dy);

// hud.cpp: the HUD pictures in tgame->hudimages (slots 0-7).
void loadhudsprites();
void freehudsprites();
// Keys, score, kicks, lives, health, clock, map pieces; then the pause and
// the map view.
void drawhud();

// ====================================== play.cpp: one game, the play loop ===
#define VXF alignas(8)
// tpossibleplacementinfo: a candidate cell of the item layer for a single
// item (kinds 5, 7, 6, 8: the keys) or a map piece (kind 14); list
// tsingleitemplacement.
struct tpossibleplacementinfo_rec {
  VXF int32_t kind;
  VXF int32_t cellx;
  VXF int32_t celly;
};
extern ObjectTypeOf<3> type_tpossibleplacementinfo;
#undef VXF

extern ScriptObject* tsingleitemplacement;
// 1 from the moment the hero dies until he is back (or the game is over).
extern int32_t bplayerlostlife;

// One game from istartlevel to its end; exactly one end flag is set on
// return.
void playthegame();
void ditoloadingscreen();
void showdebuginfo();
// Per level: frame period, level number and folder, the hero's start state.
void initilizevaribles();
// Per level after loadlevel: scroll buffer, camera limits, the cell pass,
// item placement, enemies, the time limit and the level tune.
void initilizegameloop();
// The first part of the level set-up: camera limits, the power-up grid
// dimensioned to the map, and the cell pass (collision fill written back
// into the collision layer; hero start, power-ups, candidates, doors and
// exit read from the item layer).  Counters, doors, exit and single-item
// marks of the previous level are cleared first.
void levelcellpass();
// Keys on one candidate of their kind each, then the four map pieces on
// distinct candidates; a key without candidates is not placed, a missing
// map piece counts as collected.
void placesingleitems();
void placemappieces();
void leveltimes();
void mainloop();
void renderdisplay();
void terminategameloop();

// bonus.cpp: kicks and whole seconds left counted into the score.
void drawthebonusaddup();

// enemies.cpp: the enemy passes of the frame loop.  enemy_init readies the
// record in tenemy.
void enemy_init();
void runrespawnenemylogic();
void runenemylogic();
void drawenemysonscreen();
// Appends an enemy of generation type `type` (nothing when the level set
// does not define it); tenemy stays on the caller's record.  Answers 0.
int32_t spawnnewenemy(int32_t type, float x, float y, float xspeed, float yspeed, int32_t lifetime,
                      int32_t respawns, int32_t respawndelay);
// The behaviour and then the animation of the record in tenemy.
void enemy_logic();
// Copies the record in tenemy to the respawn list when it respawns.
void enemy_destroy();
// Frames of the sheet loaded in each enemy image slot (set by loadenemys,
// cleared by terminatelevel); every enemy frame is kept inside its sheet.
extern int32_t enemyimageframes[kEnemyImageSlots];
// Frames of an enemy sheet by image handle (1 for a handle no slot holds).
int32_t enemysheetframes(int32_t image);
// Keeps the frame of the record in tenemy inside its sheet.
void enemy_clampframe();

// enemy_kinds.cpp: the behaviours, in the order of their kinds (0-37); the
// enemy table (enemy_table.h) says which runs for which kind.
void enemyai_egorewalknpause_routine();
void enemyai_skullfloatpingpong_routine();
void enemyai_skullfloatrandom_routine();
void enemyai_whirlwind_routine();
void enemyai_cook_routine();
void enemyai_wingedhead_routine();
void enemyai_cannonleft_routine();
void enemyai_cannonright_routine();
void enemyai_cannonball_routine();
void enemyai_smallghost_routine();
void enemyai_plantleft_routine();
void enemyai_skullball_routine();
void enemyai_plantright_routine();
void enemyai_lavaspitter_routine();
void enemyai_lavaball_routine();
void enemyai_arm_routine();
void enemyai_bones_routine();
void enemyai_bonesammo_routine();
void enemyai_bat_routine();
void enemyai_dragonright_routine();
void enemyai_mummy_routine();
void enemyai_spider_routine();
void enemyai_upspike_routine();
void enemyai_stonedrop_routine();
void enemyai_snakehead_routine();
void enemyai_snakesammo_routine();
void enemyai_copper_routine();
void enemyai_bullet_routine();
void enemyai_stomper_routine();
void enemyai_dog_routine();
void enemyai_driller_routine();
void enemyai_bolt_routine();
void enemyai_bin_routine();
void enemyai_plane_routine();
void enemyai_bomb_routine();
void enemyai_spaceship_routine();
void enemyai_plasma_routine();
void enemyai_alien_routine();

// enemy_anims.cpp: the animation routines, which the enemy table gives to
// the animation numbers (animkind).
void enemyanim_egore_draw();
void enemyanim_yappinskull_draw();
void enemyanim_whirlwind_draw();
void enemyanim_reaper_draw();
void enemyanim_cook_draw();
void enemyanim_wingedhead_draw();
void enemyanim_cannonball_draw();
void enemyanim_smallghost_draw();
void enemyanim_skullball_draw();
void enemyanim_lavaball_draw();
void enemyanim_bones_draw();
void enemyanim_bonesammo_draw();
void enemyanim_bat_draw();
void enemyanim_dragonright_draw();
void enemyanim_mummy_draw();
void enemyanim_spider_draw();
void enemyanim_upspike_draw();
void enemyanim_stonedrop_draw();
void enemyanim_snakehead_draw();
void enemyanim_snakesammo_draw();
void enemyanim_copper_draw();
void enemyanim_bullet_draw();
void enemyanim_stomper_draw();

// enemy_table.cpp: the enemy table's dispatch.  Runs the behaviour of
// `kind`; 0 for a kind no row has (nothing runs).
int32_t enemy_behaviour(int32_t kind);
// Runs the animation routine of `animkind` (0, 12, 26 and unknown: none),
// then keeps the frame inside the sheet.
void enemy_animate(int32_t animkind);
