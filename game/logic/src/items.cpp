// Items and effect animations.  The effect animations are not drawn yet:
// spawning one does nothing, so the routines that ask for puffs run as
// they will once the animations exist.
#include "records.h"

void spawnautoanim(int32_t, float, float, float, float, float, float, float, float) {}
