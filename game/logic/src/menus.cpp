// Menus and level passwords.  Stand-in: keeps the module linkable until the
// menus land; the main menu asks to quit at once.
#include "records.h"

ScriptObject* tmenupointer_item = nullptr;
int32_t imenupointer_xpos = 0;
int32_t imenupointer_ypos = 0;
int32_t imenupointer_fromxpos = 0;
int32_t imenupointer_fromypos = 0;
int32_t imenupointer_toxpos = 0;
int32_t imenupointer_toypos = 0;
int32_t imenupointer_timefrom = 0;
int32_t imenupointer_timeto = 0;
int32_t bmenupointer_moving = 0;
int32_t bmenupointer_down = 0;
int32_t imenupointer_downwhen = 0;
int32_t imenupointer_pulseat = 0;
float fmenupointer_bob = 0.0f;
int32_t imenuevent = 0;
int32_t ilastvalidmenuevent = 0;

int32_t pcogsanim = 0;
int32_t icogframe = 0;
int32_t icogtype = 0;
float fcogdir = 0.0f;
float fxspeed = 0.0f;
float fyspeed = 0.0f;
float fxadd = 0.0f;
float fyadd = 0.0f;
float fcogxaction = 0.0f;
float fcogyaction = 0.0f;

int32_t pbackimagea = 0;
int32_t pbackimageb = 0;
int32_t pbackfximage = 0;
int32_t imenubgset = 0;
int32_t ibgsetpresent = 0;
int32_t parrowimage = 0;
int32_t pdrkovelinlogo = 0;

void placemenuitem(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void calcmenudirections() {}
void clearmenuitems() {}
void menupointerlocate(int32_t) {}
void menumoveup() {}
void menumovedown() {}
void menumoveright() {}
void menumoveleft() {}
int32_t processmenu() { return -1; }
void drawfxcogs() {}
void changebgimages(int32_t) {}
void changelvlbg() {}
int32_t checkformoveon() { return 1; }
void waittillkeysoff() {}
int32_t grabdownkeyscancode() { return 0; }
void mainmenu_calc(int32_t, int32_t) {}
void mainmenu_draw(int32_t, int32_t) {}
int32_t checkpassowrd(ScriptString* word) {
  vxStrRelease(word);
  return -1;
}
ScriptString* getpasswordforlevel(int32_t) { return vxStrConst(""); }
void initmenu() {}
void termmenu() {}
void mainmenu() {
  imenuevent = 3;
  bquitprogram = 1;
}
void optionsemenu() {}
void definecontrols() {}
void playgamemenu() {}
void creditsscreen() {}
