// A 64-bit PC-relative field: not expressible in the container.
#include "vexil/system.h"
extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};
extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() { vx_End(); }
asm(".data\n"
    "  .quad _fend - .\n");
