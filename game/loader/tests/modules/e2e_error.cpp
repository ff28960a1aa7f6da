// Raises a runtime error from a command called by module code.
#include "vexil/system.h"

extern "C" ScriptString* vxStrConst(const char* text) asm("__vxStrConst");

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  vx_RuntimeError(vxStrConst("Module raised this error"));
  vx_RuntimeError(vxStrConst("Module went on after the error"));
}
