// The enemy passes of the frame loop.  Levels play without enemies for
// now: the records are loaded and freed with the level, and these passes
// leave them alone.
#include "records.h"

void enemy_init() {}
void runrespawnenemylogic() {}
void runenemylogic() {}
void drawenemysonscreen() {}
