/*
 * Runs a test body as a program on the runtime, with the full module catalogue or a chosen part of
 * it. runtimeModules() is the catalogue, modules() cuts a smaller chain out of one, and
 * runProgram() executes a body on a chain and collects the error, log and messages.
 * linkedCommands() stands apart: it calls link functions alone and returns what they register.
 * Plain function pointers carry no state, so runProgram() and linkedCommands() hand theirs over
 * through statics and must not run on two threads at once.
 */
#include "vexil/testing/runtime_run.h"

#include <map>
#include <stdexcept>
#include <utility>

#include "vexil/modules.h"

namespace vxtest {
namespace {

// The module name in a start-up failure text: "graphics_create failed".
std::string_view moduleName(const vx::ModuleDef& def) {
  std::string_view text = def.failMessage;
  // "graphics_create failed" gives "graphics"; a text without "_create" comes back whole.
  return text.substr(0, text.find("_create"));
}

}  // namespace

const vx::ModuleChain& runtimeModules() {
  static const vx::ModuleDef kModules[] = {
      {"basic_create failed", vx::basic_create, vx::basic_destroy, vx::basic_link},
      {"math_create failed", vx::math_create, vx::math_destroy, vx::math_link},
      {"string_create failed", vx::string_create, vx::string_destroy, vx::string_link},
      {"stream_create failed", vx::stream_create, vx::stream_destroy, vx::stream_link},
      {"filesystem_create failed", vx::filesystem_create, vx::filesystem_destroy, vx::filesystem_link},
      {"bank_create failed", vx::bank_create, vx::bank_destroy, vx::bank_link},
      {"graphics_create failed", vx::graphics_create, vx::graphics_destroy, vx::graphics_link},
      {"input_create failed", vx::input_create, vx::input_destroy, vx::input_link},
      {"audio_create failed", vx::audio_create, vx::audio_destroy, vx::audio_link},
  };
  static const vx::ModuleChain chain{kModules, static_cast<int>(std::size(kModules))};
  return chain;
}

const vx::ModuleChain& modules(std::initializer_list<std::string_view> names, const vx::ModuleChain& from) {
  for (std::string_view name : names) {
    bool known = false;
    for (int i = 0; i < from.count && !known; ++i) known = moduleName(from.modules[i]) == name;
    if (!known) throw std::invalid_argument("no command module named \"" + std::string(name) + "\"");
  }
  std::vector<vx::ModuleDef> defs;
  std::string names_in_order;
  // The outer loop walks the catalogue, so its order is kept however the names were listed:
  // {"math", "basic"} gives basic, then math.
  for (int i = 0; i < from.count; ++i)
    for (std::string_view name : names)
      if (moduleName(from.modules[i]) == name) {
        defs.push_back(from.modules[i]);
        names_in_order += std::string(name) + " ";
        // A name listed twice still adds its module once.
        break;
      }
  // One chain per catalogue and set, kept for the process.
  static std::map<std::pair<const vx::ModuleDef*, std::string>,
                  std::pair<std::vector<vx::ModuleDef>, vx::ModuleChain>>
      chains;
  // The key is built in catalogue order, so the same set listed differently finds the same chain.
  auto [it, added] = chains.try_emplace({from.modules, names_in_order});
  if (added) {
    it->second.first = std::move(defs);
    // The pointer is taken after the move into the map, whose entries keep their address, so it
    // and the returned reference stay valid.
    it->second.second = vx::ModuleChain{it->second.first.data(), int(it->second.first.size())};
  }
  return it->second.second;
}

ProgramRun runProgram(const vx::ModuleChain& chain, const std::function<void()>& body, const RunOptions& options) {
  // The entry is a plain function: it finds the body through this.
  static const std::function<void()>* current;
  current = &body;
  RecordingDebugger own;
  RecordingDebugger* debugger = options.debugger ? options.debugger : &own;
  vx::execute([] { (*current)(); }, options.args.c_str(), options.debug ? debugger : nullptr, chain);
  current = nullptr;
  ProgramRun out;
  const char* result = vx::lastRunResult();
  out.error = result ? result : "";
  // Without options.debug the debugger was not attached, so a caller's earlier records are not
  // passed off as this run's.
  if (options.debug) {
    out.log = debugger->logs;
    out.messages = debugger->messages;
  }
  return out;
}

CommandTable linkedCommands(std::initializer_list<vx::LinkFn> links) {
  // A link function takes a plain function pointer, so the table being
  // filled is reached through a static.
  static CommandTable* filling;
  CommandTable table;
  filling = &table;
  for (vx::LinkFn link : links)
    link([](const char* signature, void* address) {
      // emplace refuses a signature already in the table, so a duplicate throws instead of being
      // dropped unseen.
      if (!filling->emplace(signature, address).second)
        throw std::runtime_error(std::string("registered twice: ") + signature);
    });
  filling = nullptr;
  return table;
}

}  // namespace vxtest
