/*
 * Defines __MAIN but no __DATA, so conversion stops with an error.
 */
#include "vexil/system.h"
extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() { vx_End(); }
