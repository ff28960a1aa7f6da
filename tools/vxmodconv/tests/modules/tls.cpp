/*
 * Writes a thread_local variable from __MAIN; the converter rejects thread-local storage.
 */
#include "vexil/system.h"
thread_local int32_t perThread;
extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};
extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() { perThread = vx_MilliSecs(); }
