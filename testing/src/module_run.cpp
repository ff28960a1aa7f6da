/*
 * Links a module container against the runtime's commands, runs it and reports how it ended.
 * Symbols are gathered first, then the file is linked, then its entry is executed; a failure
 * before the run returns early with an error and the load-failure status. The pointer to the table
 * being filled is shared by the process, so two calls must not overlap.
 */
#include "vexil/testing/module_run.h"

#include <fstream>

#include "vexil/loader.h"
#include "vexil/modules.h"

namespace vxtest {
namespace {

// Registration goes through a plain function pointer, so the table being
// filled is reached through this.
vx::loader::SymbolTable* g_filling = nullptr;
void collect(const char* signature, void* address) {
  (*g_filling)[vx::symbolName(signature)] = reinterpret_cast<uintptr_t>(address);
}

}  // namespace

ModuleRun runModule(const std::string& path, const vx::ModuleChain& chain, const ModuleRunOptions& options) {
  vx::loader::SymbolTable symbols;
  g_filling = &symbols;
  vx::system_link(collect);
  for (int i = 0; i < chain.count; ++i) chain.modules[i].link(collect);
  // Added last, so a test's command replaces an earlier one with the same symbol name.
  for (const auto& [signature, address] : options.commands) collect(signature.c_str(), address);
  g_filling = nullptr;

  ModuleRun out;
  // Trying to open the file first gives an unreadable path its own message, apart from a bad
  // container.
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
  // Both stay empty when options.debug is false, as the debugger was not attached.
  out.log = std::move(debugger.logs);
  out.messages = std::move(debugger.messages);
  return out;
}

}  // namespace vxtest
