// The smallest useful game module: logs a greeting, asks the runtime for the
// time, waits a little, reads its command line, and returns.
#include "vexil.h"

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  vx_DebugLog(vxStrConst("Hello from a game module"));
  int32_t start = vx_MilliSecs();
  vx_Delay(20);
  if (vx_MilliSecs() - start < 0) vx_RuntimeError(vxStrConst("The clock ran backwards"));
  ScriptString* args = vx_CommandLine();
  vx_DebugLog(args);  // consumes it
}
