// Running test code inside the runtime as a program runs: the code is the
// program's entry, started by vx::execute with a chosen chain of command
// modules, debug or not, so that commands see a real run (window host,
// debug checks, runtime errors that unwind to the run) and a runtime error
// ends the run instead of the test.
//
//   TEST(gfx2d_Commands, FrameOutOfRange) {
//     const vxtest::ProgramRun r = vxtest::runProgram(vxtest::modules({"basic", "graphics"}), [] { ... });
//     EXPECT_EQ(r.error, "Image frame out of range");
//   }
//
// A test file may name its chain once: inline std::string runGfx(...) {
// return vxtest::runProgram(vxtest::modules({"basic", "graphics"}), ...).error; }
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vexil/core.h"
#include "vexil/testing/debugger.h"

namespace vxtest {

// The runtime library's own command modules, in the order a program creates
// them: basic, math, string, stream, filesystem, bank, graphics, input,
// audio.  The modules of the libraries above it (sockets, multiplay, the 3D
// module) come with those libraries: the program's whole chain is
// vx::defaultModules().
const vx::ModuleChain& runtimeModules();

// The command modules named, taken from `from` in its order (the order a
// program creates them, whatever the order of `names`).  A name is the one in
// the module's start-up failure text: "basic" for "basic_create failed", and
// "sockets", "multiplay", "vexil3d" in the program's chain.  Throws
// std::invalid_argument for a name `from` lacks.  The chain lives as long as
// the process (a run may hold it).
const vx::ModuleChain& modules(std::initializer_list<std::string_view> names,
                               const vx::ModuleChain& from = runtimeModules());

struct RunOptions {
  // False runs without a debugger, as a released program does: debug checks
  // are off, reports go to the default debugger (stderr), and the result's
  // log and messages stay empty.
  bool debug = true;
  // A debug run reports to this debugger when it is set (a test that looks at
  // the events in order, or while the run goes on), else to one of its own.
  RecordingDebugger* debugger = nullptr;
  // The command line the program sees (trimmed by execute as usual).
  std::string args{};
};

struct ProgramRun {
  // The runtime error that ended the run; "" after a normal or quiet end.
  std::string error;
  // DebugLog lines, and every message the debugger received ("Program has
  // ended" included), in order (with RunOptions::debugger: all it holds).
  std::vector<std::string> log;
  std::vector<Message> messages;
};

// Runs `body` as the entry of a program with the command modules of `chain`
// and answers how the run ended.  One run at a time (the runtime has one).
ProgramRun runProgram(const vx::ModuleChain& chain, const std::function<void()>& body,
                      const RunOptions& options = {});

// Commands as a module's symbols reach them: the addresses the link
// functions register, by signature, so that tests go through the boundary
// thunks too.  A signature registered twice throws std::runtime_error.
using CommandTable = std::map<std::string, void*>;
CommandTable linkedCommands(std::initializer_list<vx::LinkFn> links);

// The command registered under `signature` in `table`, as a function of type
// F; throws std::runtime_error when none is.
template <class F>
F linkedCommand(const CommandTable& table, const char* signature) {
  auto it = table.find(signature);
  if (it == table.end()) throw std::runtime_error(std::string("not registered: ") + signature);
  return reinterpret_cast<F>(it->second);
}

}  // namespace vxtest
