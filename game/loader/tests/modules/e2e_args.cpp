// Hands its argument text back as a runtime error, so that the test can
// read what reached the module.
#include "vexil/system.h"

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() { vx_RuntimeError(vx_CommandLine()); }
