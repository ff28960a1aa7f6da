// Calls the command the test supplies, which may fault wherever it likes,
// then writes through a null pointer in its own code.
#include "vexil.h"

extern "C" const DataItem vxData[] asm("__DATA");
extern "C" const DataItem vxData[] = {vxDataEnd()};

extern "C" void FaultHook() asm("_ffaulthook");

int32_t* volatile nowhere = nullptr;

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  FaultHook();
  *nowhere = 1;
}
