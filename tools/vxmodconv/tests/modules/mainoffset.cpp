// __MAIN is not the first thing in its section.
#include "vexil/system.h"
extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {0, 0};
asm(".text\n"
    "  nop\n"
    "  .globl __MAIN\n"
    "__MAIN:\n"
    "  ret\n");
