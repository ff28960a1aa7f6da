// What the tests of the 3D commands share (the engine's and the model
// formats'): runs with the basic, graphics and 3D modules started, the
// commands reached through their registered addresses (so the boundary
// thunks run) and a 3D display opened by Graphics3D under the test video
// driver.
//
// A command is named by its whole signature or by its bare name; either way
// the C++ types of the call are checked against the registered signature
// first, so a test cannot pass an integer where the command takes a float.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "g3d_module.h"
#include "vexil/core.h"
#include "vexil/handles.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/testing/runtime_run.h"

namespace vx::g3dtest {

inline const bool kSoftwareGL = [] {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  return true;
}();

inline const vxtest::CommandTable& table() {
  static const vxtest::CommandTable t = vxtest::linkedCommands({graphics_link, graphics3d_link});
  return t;
}

// "%CreateCube%parent=0" -> "CreateCube".
inline std::string commandName(const std::string& sig) {
  size_t i = (sig[0] == '%' || sig[0] == '#' || sig[0] == '$') ? 1 : 0;
  size_t j = i;
  while (j < sig.size() && sig[j] != '%' && sig[j] != '#' && sig[j] != '$') ++j;
  return sig.substr(i, j - i);
}

// Result tag then parameter tags ('-' for no result).
inline std::string signatureTags(const std::string& sig) {
  auto isTag = [](char c) { return c == '%' || c == '#' || c == '$'; };
  std::string tags;
  size_t i = 0;
  tags += isTag(sig[0]) ? sig[i++] : '-';
  for (; i < sig.size(); ++i) {
    if (sig[i] == '=') {
      while (i + 1 < sig.size() && !isTag(sig[i + 1])) ++i;
    } else if (isTag(sig[i])) {
      tags += sig[i];
    }
  }
  return tags;
}

// Bare name -> whole signature.
inline std::map<std::string, std::string>& signatures() {
  static std::map<std::string, std::string> m = [] {
    std::map<std::string, std::string> out;
    for (const auto& [sig, addr] : table()) out[commandName(sig)] = sig;
    return out;
  }();
  return m;
}

template <class T>
constexpr char tagOf() {
  if constexpr (std::is_same_v<T, void>)
    return '-';
  else if constexpr (std::is_same_v<T, float>)
    return '#';
  else if constexpr (std::is_same_v<T, ScriptString*>)
    return '$';
  else {
    static_assert(std::is_same_v<T, int32_t>, "commands take int32_t, float or ScriptString*");
    return '%';
  }
}

// The address of a command after checking its tags.  A mistake in the test
// fails it and ends the run as a runtime error would (an exception thrown
// through a run would leave the runtime unusable for the tests after it).
inline void* addressOf(const char* command, const char* tags) {
  std::string sig = command;
  if (!table().count(sig)) {
    auto n = signatures().find(sig);
    if (n != signatures().end()) sig = n->second;
  }
  auto it = table().find(sig);
  std::string wrong;
  if (it == table().end())
    wrong = std::string("not registered: ") + command;
  else if (signatureTags(sig) != tags)
    wrong = std::string("wrong argument types for ") + sig;
  if (!wrong.empty()) {
    ADD_FAILURE() << wrong;
    runtimeError(wrong);
  }
  return it->second;
}

// The command registered under `command` (signature or name), called with
// exactly these argument types.
template <class R = void, class... A>
R call(const char* command, A... args) {
  static constexpr char tags[] = {tagOf<R>(), tagOf<A>()..., '\0'};
  return reinterpret_cast<R (*)(A...)>(addressOf(command, tags))(args...);
}

using S = ScriptString*;
// A view, not a string: a command that raises leaves the body without
// running destructors, so no temporary may own memory there.
inline S str(std::string_view s) { return newString(s); }

// The runtime's own command modules and the engine's 3D module alone: the
// program's chain (vx::defaultModules()) also puts the model formats into
// the 3D module's seams, which the engine's tests do without.
inline const ModuleChain& engineModules() {
  static const std::vector<ModuleDef> defs = [] {
    const ModuleChain& runtime = vxtest::runtimeModules();
    std::vector<ModuleDef> all(runtime.modules, runtime.modules + runtime.count);
    all.push_back({"vexil3d_create failed", graphics3d_create, graphics3d_destroy, graphics3d_link});
    return all;
  }();
  static const ModuleChain chain{defs.data(), int(defs.size())};
  return chain;
}

// Runs `body` with the basic, graphics and 3D modules started (a debug run
// when `debug`); answers the runtime error that ended it, or "".
inline std::string run3D(const std::function<void()>& body, bool debug = true) {
  return vxtest::runProgram(vxtest::modules({"basic", "graphics", "vexil3d"}, engineModules()), body,
                            {.debug = debug})
      .error;
}

inline void graphics3D(int32_t w = 320, int32_t h = 240) {
  call("Graphics3D%width%height%depth=0%mode=0", w, h, int32_t(32), int32_t(2));
}

// A run with a 3D display open; the test fails on a runtime error or when
// the body did not run to its end.
inline void with3D(const std::function<void()>& body) {
  bool finished = false;
  EXPECT_EQ(run3D([&] {
              graphics3D();
              body();
              finished = true;
            }),
            "");
  EXPECT_TRUE(finished);
}

}  // namespace vx::g3dtest
