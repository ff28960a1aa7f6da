// The smallest useful game module: asks the runtime for the time, waits a
// little, reads its command line, and returns.
#include "vexil.h"

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  int32_t start = vx_MilliSecs();
  vx_Delay(20);
  if (vx_MilliSecs() - start < 0) vx_End();
  vx_CommandLine();
}
