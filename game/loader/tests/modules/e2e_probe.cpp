// Calls the library procedure its command line names ("procedure library
// path"), then writes through a null pointer in its own code.
#include "vexil/io.h"
#include "vexil/string.h"
#include "vexil/system.h"

extern "C" ScriptString* vxStrConst(const char* text) asm("__vxStrConst");

int32_t* volatile target = nullptr;

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  const int32_t blank = vx_Instr(vx_CommandLine(), vxStrConst(" "), 1);
  ScriptString* procedure = vx_Left(vx_CommandLine(), blank - 1);
  ScriptString* library = vx_Mid(vx_CommandLine(), blank + 1, -1);
  vx_CallDLL(library, procedure, 0, 0);
  *target = 1;
}
