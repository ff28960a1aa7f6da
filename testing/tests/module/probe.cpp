// A module for the tests of runModule: it logs, calls a command the test
// supplies, leaves marks in `results`, and raises a runtime error when its
// command line says "fail".
#include "vexil.h"

extern "C" const DataItem vxData[] asm("__DATA");
extern "C" const DataItem vxData[] = {vxDataEnd()};

extern "C" void ProbeHook(int32_t value) asm("_fprobehook");

extern "C" {
int32_t results[2];
}

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  vx_DebugLog(vxStrConst("start"));
  results[0] = 1;
  ProbeHook(7);
  if (vxStrCompare(vx_CommandLine(), vxStrConst("fail")) == 0) vx_RuntimeError(vxStrConst("Probe failed here"));
  vx_DebugLog(vxStrConst("end"));
  results[1] = 1;
}
