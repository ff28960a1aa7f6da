// Calls a command the runtime does not have.
#include "vexil/system.h"

extern "C" void vx_NoSuchCommand() asm("_fnosuchcommand");

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() { vx_NoSuchCommand(); }
