// Math commands, as a module links against them.  Angles are in degrees;
// floats are 32-bit.  Every parameter, defaults included, is passed
// explicitly.
#pragma once

#include "vexil/freestanding.h"

extern "C" {
float vx_Sin(float degrees) asm("_fsin");
float vx_Cos(float degrees) asm("_fcos");
float vx_Tan(float degrees) asm("_ftan");
float vx_ASin(float value) asm("_fasin");
float vx_ACos(float value) asm("_facos");
float vx_ATan(float value) asm("_fatan");
float vx_ATan2(float floata, float floatb) asm("_fatan2");
float vx_Sqr(float value) asm("_fsqr");
float vx_Floor(float value) asm("_ffloor");
float vx_Ceil(float value) asm("_fceil");
float vx_Exp(float value) asm("_fexp");
float vx_Log(float value) asm("_flog");
float vx_Log10(float value) asm("_flog10");
float vx_Rnd(float from, float to) asm("_frnd");        // to = 0
int32_t vx_Rand(int32_t from, int32_t to) asm("_frand");  // to = 1
void vx_SeedRnd(int32_t seed) asm("_fseedrnd");
}
