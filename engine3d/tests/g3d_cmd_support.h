// What the 3D command tests share: runs with the basic, graphics and 3D
// modules started, the commands reached through their registered addresses
// (so the boundary thunks run) and a 3D display opened by Graphics3D under
// the test video driver.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "g3d_module.h"
#include "vexil/core.h"
#include "vexil/handles.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/testing/debugger.h"

namespace vx::g3dtest {

inline const bool kSoftwareGL = [] {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  return true;
}();

inline std::map<std::string, void*>& table() {
  static std::map<std::string, void*> t = [] {
    static std::map<std::string, void*>* fill;
    std::map<std::string, void*> m;
    fill = &m;
    auto add = [](const char* sig, void* addr) {
      if (fill->count(sig)) throw std::runtime_error(std::string("registered twice: ") + sig);
      (*fill)[sig] = addr;
    };
    graphics_link(add);
    graphics3d_link(add);
    return m;
  }();
  return t;
}

// The command registered under `signature`, called with `args`.
template <class R = void, class... A>
R call(const char* signature, A... args) {
  auto it = table().find(signature);
  if (it == table().end()) throw std::runtime_error(std::string("not registered: ") + signature);
  return reinterpret_cast<R (*)(A...)>(it->second)(args...);
}

using S = ScriptString*;
inline S str(const std::string& s) { return newString(s); }

// Runs `body` with the three modules started (a debug run when `debug`);
// answers the runtime error that ended it, or "".
inline std::string run3D(const std::function<void()>& body, bool debug = true) {
  static const std::function<void()>* current;
  current = &body;
  static const ModuleDef defs[] = {
      {"basic_create failed", basic_create, basic_destroy, basic_link},
      {"graphics_create failed", graphics_create, graphics_destroy, graphics_link},
      {"vexil3d_create failed", graphics3d_create, graphics3d_destroy, graphics3d_link}};
  vxtest::RecordingDebugger dbg;
  execute([] { (*current)(); }, "", debug ? &dbg : nullptr, ModuleChain{defs, 3});
  const char* r = lastRunResult();
  return r ? r : "";
}

inline void graphics3D(int32_t w = 320, int32_t h = 240) {
  call("Graphics3D%width%height%depth=0%mode=0", w, h, int32_t(32), int32_t(2));
}

// A run with a 3D display open; the test fails on a runtime error.
inline void with3D(const std::function<void()>& body) {
  EXPECT_EQ(run3D([&] {
              graphics3D();
              body();
            }),
            "");
}

}  // namespace vx::g3dtest
