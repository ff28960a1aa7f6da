// Bitmap text and the high-score table.  Stand-in: keeps the module linkable
// until the text routines land; strings passed in are released as the
// routines' contracts say.
#include "records.h"

void drawsmalltext(int32_t, int32_t, ScriptString* text) { vxStrRelease(text); }
void drawbigtext(int32_t, int32_t, ScriptString* text) { vxStrRelease(text); }
int32_t calcsmalltextwidth(ScriptString* text) {
  vxStrRelease(text);
  return 0;
}
int32_t calcbigtextwidth(ScriptString* text) {
  vxStrRelease(text);
  return 0;
}
void drawhiscoretable(int32_t, int32_t) {}
void savescores() {}
void loadscores() {}
ScriptString* xorencodestr(ScriptString* text) { return text; }
int32_t hiscorequalifies(int32_t) { return 0; }
int32_t nameentryframe() { return 1; }
void drawnameentry(int32_t) {}
void inserthiscore(ScriptString* name, int32_t) { vxStrRelease(name); }
