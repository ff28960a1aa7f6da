// Calls the library procedure its command line names ("procedure ending
// library-path"), then ends as `ending` says: "fault" writes through a null
// pointer in its own code, "error" raises a runtime error, "normal" returns,
// "runs_on" goes on for ever, pacing itself as a game does.
#include "vexil/io.h"
#include "vexil/string.h"
#include "vexil/system.h"

extern "C" ScriptString* vxStrConst(const char* text) asm("__vxStrConst");

int32_t* volatile target = nullptr;

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  const int32_t first = vx_Instr(vx_CommandLine(), vxStrConst(" "), 1);
  const int32_t second = vx_Instr(vx_CommandLine(), vxStrConst(" "), first + 1);
  ScriptString* procedure = vx_Left(vx_CommandLine(), first - 1);
  const int32_t ending = vx_Asc(vx_Mid(vx_CommandLine(), first + 1, 1));
  ScriptString* library = vx_Mid(vx_CommandLine(), second + 1, -1);
  // Made before the call: after it the library may hold the allocator.
  ScriptString* message = vxStrConst("Module raised this error");
  vx_CallDLL(library, procedure, 0, 0);
  if (ending == 'e') vx_RuntimeError(message);
  if (ending == 'f') *target = 1;
  if (ending == 'r')
    for (;;) vx_Delay(10);
}
