// A module touching every relocation kind the converter maps.
#include "vexil/system.h"

extern "C" int32_t vxIntTypeWord asm("__vxIntType");

int32_t counter;                          // zero-filled
int32_t table[4] = {10, 20, 30, 40};      // data
int32_t* pick = &table[2];                // 64-bit pointer to module data
const int32_t* typeWord = &vxIntTypeWord;  // 64-bit pointer to runtime data

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {1, 7, 0, 0};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  counter = vx_MilliSecs() + *pick;       // relative fix-up, internal RIP-relative loads
  vx_Delay(*typeWord);
}
