// A module of many calls to one runtime command: hundreds of relative
// fix-ups under a single name.
#include "vexil/system.h"

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {1, 7, 0, 0};

#define VX_CALL1 vx_Delay(1);
#define VX_CALL4 VX_CALL1 VX_CALL1 VX_CALL1 VX_CALL1
#define VX_CALL16 VX_CALL4 VX_CALL4 VX_CALL4 VX_CALL4
#define VX_CALL64 VX_CALL16 VX_CALL16 VX_CALL16 VX_CALL16

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() { VX_CALL64 VX_CALL64 VX_CALL64 VX_CALL64 VX_CALL64 VX_CALL64 VX_CALL64 VX_CALL64 }
