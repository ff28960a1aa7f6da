// What the 3D command tests share: runs with the basic, graphics and 3D
// modules started, and the commands reached by name through their
// registered addresses (so the boundary thunks run too).  A call's C++
// types are checked against the registered signature before the call, so
// a test cannot pass an integer where the command takes a float.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "e3d_render_test_util.h"
#include "gfx_test_support.h"
#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/testing/debugger.h"

namespace vx::g3dtest {

struct Linked {
  std::string signature;
  void* address;
};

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

// The 3D commands in registration order, and the graphics commands.
inline std::vector<Linked>& order3D() {
  static std::vector<Linked> v = [] {
    static std::vector<Linked>* fill;
    std::vector<Linked> out;
    fill = &out;
    graphics3d_link([](const char* sig, void* addr) { fill->push_back({sig, addr}); });
    return out;
  }();
  return v;
}

inline std::map<std::string, Linked>& byName() {
  static std::map<std::string, Linked> m = [] {
    std::map<std::string, Linked> out;
    for (const Linked& l : order3D()) out[commandName(l.signature)] = l;
    for (const auto& [sig, addr] : gfxtest::table()) out[commandName(sig)] = {sig, addr};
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

// The address of `name`, after checking its signature's tags.
// A mistake in the test fails it and ends the run as a runtime error would
// (an exception thrown through a run would leave the runtime unusable for
// the tests after it).
inline void* addressOf(const char* name, const char* tags) {
  auto it = byName().find(name);
  std::string wrong;
  if (it == byName().end())
    wrong = std::string("not registered: ") + name;
  else if (signatureTags(it->second.signature) != tags)
    wrong = std::string("wrong argument types for ") + it->second.signature;
  if (!wrong.empty()) {
    ADD_FAILURE() << wrong;
    runtimeError(wrong);
  }
  return it->second.address;
}

// Calls the command `name` with exactly these argument types.
template <class R = void, class... A>
R call(const char* name, A... a) {
  static constexpr char tags[] = {tagOf<R>(), tagOf<A>()..., '\0'};
  return reinterpret_cast<R (*)(A...)>(addressOf(name, tags))(a...);
}

inline ScriptString* str(const std::string& s) { return newString(s); }

// Runs `body` with the basic, graphics and 3D modules started; answers the
// runtime error that ended it, or "".  Runs have no debugger unless asked:
// every check of the 3D commands runs without one.
inline std::string run3D(const std::function<void()>& body, bool debug = false) {
  static const std::function<void()>* current;
  current = &body;
  static const ModuleDef defs[] = {
      {"basic_create failed", basic_create, basic_destroy, basic_link},
      {"graphics_create failed", graphics_create, graphics_destroy, graphics_link},
      {"graphics3d_create failed", graphics3d_create, graphics3d_destroy, graphics3d_link}};
  vxtest::RecordingDebugger dbg;
  execute([] { (*current)(); }, "", debug ? &dbg : nullptr, ModuleChain{defs, 3});
  const char* r = lastRunResult();
  return r ? r : "";
}

// Opens a 320 × 240 3D display (windowed).
inline void open3D(int32_t w = 320, int32_t h = 240) {
  call("Graphics3D", w, h, int32_t(32), int32_t(2));
}

// Runs `body` inside an open 3D display and expects it to end with no error.
inline void with3D(const std::function<void()>& body) {
  bool finished = false;
  EXPECT_EQ(run3D([&] {
              open3D();
              body();
              finished = true;
            }),
            "");
  EXPECT_TRUE(finished);
}

}  // namespace vx::g3dtest
