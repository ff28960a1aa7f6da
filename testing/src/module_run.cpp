#include "vexil/testing/module_run.h"

#include <fstream>
#include <map>
#include <stdexcept>

#include "vexil/loader.h"
#include "vexil/modules.h"

namespace vxtest {
namespace {

// The module name in a start-up failure text: "graphics_create failed".
std::string_view moduleName(const vx::ModuleDef& def) {
  std::string_view text = def.failMessage;
  return text.substr(0, text.find("_create"));
}

// Registration goes through a plain function pointer, so the table being
// filled is reached through this.
vx::loader::SymbolTable* g_filling = nullptr;
void collect(const char* signature, void* address) {
  (*g_filling)[vx::symbolName(signature)] = reinterpret_cast<uintptr_t>(address);
}

}  // namespace

const vx::ModuleChain& modules(std::initializer_list<std::string_view> names) {
  const vx::ModuleChain& all = vx::defaultModules();
  for (std::string_view name : names) {
    bool known = false;
    for (int i = 0; i < all.count && !known; ++i) known = moduleName(all.modules[i]) == name;
    if (!known) throw std::invalid_argument("no command module named \"" + std::string(name) + "\"");
  }
  std::string key;
  std::vector<vx::ModuleDef> defs;
  for (int i = 0; i < all.count; ++i)
    for (std::string_view name : names)
      if (moduleName(all.modules[i]) == name) {
        defs.push_back(all.modules[i]);
        key += std::string(name) + " ";
        break;
      }
  // One chain per distinct set, kept for the process: a run may hold it.
  static std::map<std::string, std::pair<std::vector<vx::ModuleDef>, vx::ModuleChain>> chains;
  auto [it, added] = chains.try_emplace(key);
  if (added) {
    it->second.first = std::move(defs);
    it->second.second = vx::ModuleChain{it->second.first.data(), int(it->second.first.size())};
  }
  return it->second.second;
}

ModuleRun runModule(const std::string& path, const vx::ModuleChain& chain, const ModuleRunOptions& options) {
  vx::loader::SymbolTable symbols;
  g_filling = &symbols;
  vx::system_link(collect);
  for (int i = 0; i < chain.count; ++i) chain.modules[i].link(collect);
  for (const auto& [signature, address] : options.commands) collect(signature.c_str(), address);
  g_filling = nullptr;

  ModuleRun out;
  if (!std::ifstream(path, std::ios::binary)) {
    out.error = "cannot read the module container " + path;
    out.exitStatus = vx::loader::kLoadFailureStatus;
    return out;
  }
  vx::loader::LinkedModule linked = vx::loader::linkModuleFile(path, symbols);
  if (linked.failure) {
    out.error = linked.failure->missingSymbol ? vx::loader::kMissingSymbolMessage + linked.failure->symbol
                                              : vx::loader::kBadModuleMessage;
    out.exitStatus = vx::loader::kLoadFailureStatus;
    return out;
  }
  out.linked = true;
  out.definitions = std::move(linked.definitions);

  RecordingDebugger debugger;
  vx::execute(linked.entry, options.args.c_str(), options.debug ? &debugger : nullptr, chain);
  const char* result = vx::lastRunResult();
  out.error = result ? result : "";
  out.exitStatus = result ? vx::loader::kRuntimeErrorStatus : 0;
  out.log = std::move(debugger.logs);
  out.messages = std::move(debugger.messages);
  return out;
}

}  // namespace vxtest
