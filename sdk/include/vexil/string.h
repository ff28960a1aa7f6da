// String commands, as a module links against them.  A string passed in
// belongs to the command (it frees it); a string returned is new and belongs
// to the caller.  Every parameter, defaults included, is passed explicitly.
#pragma once

#include "vexil/freestanding.h"

struct ScriptString;

extern "C" {
ScriptString* vx_String(ScriptString* string, int32_t repeat) asm("_fstring");
ScriptString* vx_Left(ScriptString* string, int32_t count) asm("_fleft");
ScriptString* vx_Right(ScriptString* string, int32_t count) asm("_fright");
ScriptString* vx_Replace(ScriptString* string, ScriptString* from, ScriptString* to) asm("_freplace");
int32_t vx_Instr(ScriptString* string, ScriptString* find, int32_t from) asm("_finstr");  // from = 1
ScriptString* vx_Mid(ScriptString* string, int32_t start, int32_t count) asm("_fmid");  // count = -1
ScriptString* vx_Upper(ScriptString* string) asm("_fupper");
ScriptString* vx_Lower(ScriptString* string) asm("_flower");
ScriptString* vx_Trim(ScriptString* string) asm("_ftrim");
ScriptString* vx_LSet(ScriptString* string, int32_t size) asm("_flset");
ScriptString* vx_RSet(ScriptString* string, int32_t size) asm("_frset");
ScriptString* vx_Chr(int32_t ascii) asm("_fchr");
int32_t vx_Asc(ScriptString* string) asm("_fasc");
int32_t vx_Len(ScriptString* string) asm("_flen");
ScriptString* vx_Hex(int32_t value) asm("_fhex");
ScriptString* vx_Bin(int32_t value) asm("_fbin");
ScriptString* vx_CurrentDate() asm("_fcurrentdate");
ScriptString* vx_CurrentTime() asm("_fcurrenttime");
}
