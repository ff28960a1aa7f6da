// Running test code as a script program would run: inside the runtime's
// guarded region, so that a runtime error ends the run instead of the test.
// Header-only: its users link the runtime already.
#pragma once

#include <functional>
#include <string>

#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"

namespace vxtest {

// Runs f inside a run (debug or not) with no modules; the runtime error it
// raised, or "".
inline std::string inRun(bool debug, const std::function<void()>& f) {
  static const std::function<void()>* body;
  body = &f;
  static const vx::ModuleChain none{nullptr, 0};
  const char* msg = vx::run(nullptr, [] { (*body)(); }, debug, none);
  return msg ? msg : "";
}

// Script strings in and out: S makes one, T takes one back (and frees it).
inline vx::ScriptString* S(const std::string& text) { return vx::newString(text); }
inline std::string T(vx::ScriptString* s) { return vx::takeString(s); }

}  // namespace vxtest
