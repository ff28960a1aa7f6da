#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexil/core.h"
#include "vexil/frames.h"
#include "vexil/loader.h"

namespace vx::loader {
namespace {

bool haveDisplay() {
  // SDL would open an X11 box even under its dummy video driver; headless
  // runs must never wait for a click.
  if (const char* drv = std::getenv("SDL_VIDEODRIVER"))
    if (!std::strcmp(drv, "dummy") || !std::strcmp(drv, "offscreen")) return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

// The runtime ends a process with its own status after some faults.
static_assert(kRuntimeErrorStatus == vx::kRuntimeErrorStatus);

void showFatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  if (haveDisplay()) SDL_ShowSimpleMessageBox(0, "", text.c_str(), nullptr);  // failure ignored
}

int vxWinMain(const std::string& commandLine, const EmbeddedResource* resources) {
  // A deterministic run's input script is read whole before anything runs:
  // a run with half its input would be worse than none.
  std::string scriptError;
  if (!installInputScriptFromEnvironment(scriptError)) {
    showFatal(scriptError);
    return kLoadFailureStatus;
  }

  RuntimeInterface* rt = runtimeGetRuntime();
  rt->setInstance(nullptr);  // no instance handle on this platform

  SymbolTable runtime = runtimeSymbols(*rt);
  std::optional<std::span<const uint8_t>> data =
      findResource(resources, kResourceTypeRcData, kModuleResourceId, kModuleResourceLang);
  if (!data) {
    showFatal(kBadModuleMessage);
    return kLoadFailureStatus;
  }
  LinkResult link = linkModule(*data, runtime);
  if (link.failure) {
    // A missing symbol is as much a failure as a bad module: the process
    // must not report success.
    showFatal(link.failure->missingSymbol ? kMissingSymbolMessage + link.failure->symbol : kBadModuleMessage);
    return kLoadFailureStatus;
  }
  runtime.clear();

  std::string args = splitArguments(commandLine);
  rt->execute(link.entry, args.c_str(), nullptr);
  rt->shutdown();
  // The run has saved its own state (its tear-down closed the files the
  // script left open); an orderly exit could now wait for ever on a lock
  // some library thread holds (stdio's at its flush, the allocator's in a
  // static destructor), so the process ends at once, watched.
  finishProgram(lastRunResult() ? kRuntimeErrorStatus : 0);
}

}  // namespace vx::loader
