/*
 * Gives startClock a value known only at run time, forcing a static constructor, which the
 * converter refuses.
 */
#include "vexil/system.h"
struct Clock {
  Clock() : start(vx_MilliSecs()) {}
  int32_t start;
};
Clock startClock;  // needs a constructor run before __MAIN
extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};
extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() { vx_Delay(startClock.start); }
