// Writes through a null pointer.
#include "vexil/system.h"

// Volatile forces the pointer to be loaded at run time, so the store is attempted.
int32_t* volatile target = nullptr;

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() { *target = vx_MilliSecs(); }
