/*
 * Defines __DATA but leaves __MAIN undefined, so conversion is refused.
 */
#include "vexil/system.h"
extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};
extern "C" void notMain() { vx_End(); }
