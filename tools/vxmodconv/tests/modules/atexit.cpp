// A static with a destructor: the compiler registers it with __cxa_atexit.
#include "vexil/system.h"
struct Logger {
  ~Logger() { vx_End(); }
  int32_t n = 0;
};
extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};
extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  static Logger log;
  log.n = vx_MilliSecs();
}
