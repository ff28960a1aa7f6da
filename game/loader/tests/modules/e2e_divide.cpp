// Divides by zero.
#include "vexil/system.h"

// Volatile hides the zero from the compiler, so the division happens at run time.
volatile int32_t zero = 0;
volatile int32_t sink;

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() { sink = vx_MilliSecs() / zero; }
