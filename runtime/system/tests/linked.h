// Commands as a module reaches them: through the addresses registered by the
// link functions, so that the tests exercise the boundary thunks too.
#pragma once

#include <map>
#include <string>

#include "vexil/modules.h"

namespace vx::test {

inline std::map<std::string, void*>& linkedTable() {
  static std::map<std::string, void*> table = [] {
    static std::map<std::string, void*>* fill;
    std::map<std::string, void*> t;
    fill = &t;
    RegisterFn cb = [](const char* sig, void* addr) { (*fill)[sig] = addr; };
    system_link(cb);
    math_link(cb);
    string_link(cb);
    return t;
  }();
  return table;
}

template <class F>
F linked(const char* signature) {
  auto& t = linkedTable();
  auto it = t.find(signature);
  if (it == t.end()) throw std::runtime_error(std::string("not registered: ") + signature);
  return reinterpret_cast<F>(it->second);
}

}  // namespace vx::test
