// The runtime interface handed to hosts: the symbol table of every command
// module and execute with the default module chain.
#include <string>
#include <unordered_map>
#include <vector>

#include "vexil/core.h"
#include "vexil/host.h"

namespace vx {

namespace {

// The symbol table: signature text -> address.  A text registered twice keeps
// the later address; the enumeration visits each text once, in the order of
// first registration.
struct SymbolTable {
  std::unordered_map<std::string, void*> values;
  std::vector<const char*> order;
  size_t cursor = 0;

  void clear() {
    values.clear();
    order.clear();
    cursor = 0;
  }
};

SymbolTable& table() {
  static SymbolTable t;
  return t;
}

void registerSymbol(const char* signature, void* address) {
  auto [it, inserted] = table().values.insert_or_assign(signature, address);
  if (inserted) table().order.push_back(it->first.c_str());
}

class RuntimeInterfaceImpl final : public RuntimeInterface {
 public:
  int32_t version() override { return kRuntimeVersion; }

  const char* nextSymbol() override {
    SymbolTable& t = table();
    if (t.values.empty()) {
      t.clear();
      masterLink(registerSymbol);
    }
    if (t.cursor >= t.order.size()) {
      t.clear();
      return nullptr;
    }
    return t.order[t.cursor++];
  }

  uintptr_t symbolValue(const char* text) override {
    if (!text) return kNoSymbol;
    auto it = table().values.find(text);
    return it == table().values.end() ? kNoSymbol : reinterpret_cast<uintptr_t>(it->second);
  }

  void setInstance(void* instance) override { instance_ = instance; }
  void shutdown() override { table().clear(); }
  void requestPause() override {
    if (const HostKind* kind = hostKind()) kind->postPause();
  }
  void requestResume() override {
    if (const HostKind* kind = hostKind()) kind->postResume();
  }
  void requestEnd() override {
    if (const HostKind* kind = hostKind()) kind->postEnd();
  }
  void checkMemory(void*) override {}

  void execute(void (*entry)(), const char* args, Debugger* debugger) override {
    vx::execute(entry, args, debugger, defaultModules());
  }

 private:
  void* instance_ = nullptr;
};

}  // namespace

}  // namespace vx

extern "C" vx::RuntimeInterface* runtimeGetRuntime() {
  static vx::RuntimeInterfaceImpl instance;
  return &instance;
}
