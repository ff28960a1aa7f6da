// Runs a converted game module (a .vxm container, as vx_add_module_test
// builds it) the way a program does, headless and inside the test process:
// linked against the registrations of the chosen command modules, started
// by vx::execute with a recording debugger, and its reports collected.
//
//   TEST(game_Score, CountsToThree) {
//     vxtest::ModuleRun r = vxtest::runModule(VX_MODULE_CONTAINER, vxtest::modules({"basic"}));
//     EXPECT_EQ(r.error, "");
//     EXPECT_EQ(r.log, (std::vector<std::string>{"1", "2", "3"}));
//   }
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vexil/core.h"
#include "vexil/testing/debugger.h"
#include "vexil/testing/runtime_run.h"  // modules()

namespace vxtest {

struct ModuleRunOptions {
  // The command line the program sees (trimmed by execute as usual).
  std::string args;
  // False runs without a debugger, as a released program does: reports go
  // to the default debugger (stderr), and log and messages stay empty.
  bool debug = true;
  // Host commands added to the module's symbols, after the modules' own
  // (a later signature replaces an earlier one): {signature, address}, the
  // address made with vx::cmd<&F>() so that a runtime error in F ends the
  // run properly.
  std::vector<std::pair<std::string, void*>> commands;
};

struct ModuleRun {
  // False when the container could not be read or linked; nothing ran then,
  // and `error` holds the text the program would show (or, for a file that
  // cannot be opened, says so with its path).
  bool linked = false;
  // The runtime error the run ended with; "" after a normal or quiet end.
  std::string error;
  // The program's exit status: 0, vx::loader::kRuntimeErrorStatus after a
  // runtime error, vx::loader::kLoadFailureStatus when it could not link.
  int exitStatus = 0;
  // DebugLog lines, and every message the debugger received ("Program has
  // ended" included), in order.
  std::vector<std::string> log;
  std::vector<Message> messages;
  // The module's own definitions, for reading what it left in its globals.
  // The image stays mapped after the run, so these stay valid.
  std::unordered_map<std::string, void*> definitions;

  // The module's global `name`, or null when it defines no such symbol.
  template <class T>
  T* definition(const std::string& name) const {
    auto it = definitions.find(name);
    return it == definitions.end() ? nullptr : static_cast<T*>(it->second);
  }
};

// Links the container at `path` against the system commands and the link
// functions of `chain` (plus options.commands), then runs it through
// vx::execute with `chain`.
ModuleRun runModule(const std::string& path, const vx::ModuleChain& chain, const ModuleRunOptions& options = {});

}  // namespace vxtest
