// Built with -fpic: runtime data is reached through the GOT.
#include "vexil/system.h"
extern "C" int32_t vxIntTypeWord asm("__vxIntType");
extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};
extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() { vx_Delay(vxIntTypeWord); }
