// System commands, as a module links against them.  Each declaration binds
// to the runtime symbol through an asm label; every parameter, defaults
// included, is passed explicitly.  A string passed in belongs to the command
// (it frees it); a string returned is new and belongs to the caller.
#pragma once

#include "vexil/freestanding.h"

// The script string: opaque here; the string routines and layouts come with
// the language-support header.
struct ScriptString;

extern "C" {
void vx_End() asm("_fend");
void vx_Stop() asm("_fstop");
void vx_AppTitle(ScriptString* title, ScriptString* close_prompt) asm("_fapptitle");
void vx_RuntimeError(ScriptString* message) asm("_fruntimeerror");
void vx_ExecFile(ScriptString* command) asm("_fexecfile");
void vx_Delay(int32_t millisecs) asm("_fdelay");
int32_t vx_MilliSecs() asm("_fmillisecs");
ScriptString* vx_CommandLine() asm("_fcommandline");
ScriptString* vx_SystemProperty(ScriptString* property) asm("_fsystemproperty");
ScriptString* vx_GetEnv(ScriptString* env_var) asm("_fgetenv");
void vx_SetEnv(ScriptString* env_var, ScriptString* value) asm("_fsetenv");
int32_t vx_CreateTimer(int32_t hertz) asm("_fcreatetimer");
int32_t vx_WaitTimer(int32_t timer) asm("_fwaittimer");
void vx_FreeTimer(int32_t timer) asm("_ffreetimer");
void vx_DebugLog(ScriptString* text) asm("_fdebuglog");

// Hooks that debug builds of a module call; their values reach the
// debugger unchanged.
void vx_DebugStmt(int32_t a, int32_t b) asm("__vxDebugStmt");
void vx_DebugEnter(int32_t a, int32_t b, int32_t c) asm("__vxDebugEnter");
void vx_DebugLeave() asm("__vxDebugLeave");
}
