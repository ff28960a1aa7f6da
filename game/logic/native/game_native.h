// The game compiled natively (library game_native): the game's routines
// call the runtime through a table of slots, one per command and
// language-support symbol the SDK declares, so that a test program can bind
// them to the runtime's registered routines and replace single ones.
#pragma once

#include <string>
#include <vector>

#include "vexil/loader.h"

// Fills every slot whose symbol `symbols` holds, as the module linker binds a
// module: with vx::loader::runtimeSymbols(*runtimeGetRuntime()) the game's
// calls reach the same routines a linked module reaches.  Returns the SDK
// symbols the table lacks (their slots stay unbound: calling one aborts the
// program naming it).
std::vector<std::string> bindGameNative(const vx::loader::SymbolTable& symbols);

// Puts `fn` into the slot of `symbol` ("_fmillisecs", "__vxStrConst", ...)
// and returns what the slot held, for putting back.  `fn` must have the
// exact signature of the SDK's declaration: the trampoline passes the
// registers through untouched.  Throws std::invalid_argument for a symbol
// the SDK does not declare.
void* swapGameCommand(const std::string& symbol, void* fn);

// What the slot of `symbol` holds now (throws like swapGameCommand).
void* gameCommand(const std::string& symbol);

// Every symbol with a slot, in slot order.
const std::vector<std::string>& gameNativeSymbols();
