#include "platform/fluidsynth_api.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace midisynth {

namespace {

FluidSynth gFluidSynth;
bool gLoaded = false;
std::once_flag gOnce;
std::atomic<bool> gHidden{false};

// VX_FLUIDSYNTH_SONAME comes from the library the build found (its headers
// do not carry the library's major version).  The library stays loaded until
// the process ends.
bool load() {
  void* lib = ::dlopen(VX_FLUIDSYNTH_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  FluidSynth t;
#define VX_FLUIDSYNTH_RESOLVE(fn)                                    \
  t.fn = reinterpret_cast<decltype(&::fn)>(::dlsym(lib, #fn));       \
  if (!t.fn) return false;
  VX_FLUIDSYNTH_FUNCTIONS(VX_FLUIDSYNTH_RESOLVE)
#undef VX_FLUIDSYNTH_RESOLVE
  gFluidSynth = t;
  return true;
}

}  // namespace

bool fluidsynthAvailable() {
  std::call_once(gOnce, [] { gLoaded = load(); });
  return gLoaded && !gHidden.load(std::memory_order_relaxed);
}

const FluidSynth& fluidsynth() { return gFluidSynth; }

void fluidsynthHideForTesting(bool hidden) { gHidden.store(hidden, std::memory_order_relaxed); }

}  // namespace midisynth
