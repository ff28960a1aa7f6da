#include "platform/fluidsynth_api.h"

#include "lazy_library.h"

namespace midisynth {

namespace {

FluidSynth gFluidSynth;
vx::LazyLibrary gLibrary;

// VX_FLUIDSYNTH_SONAME comes from the library the build found (its headers
// do not carry the library's major version).  The library stays loaded until
// the process ends.
bool load() {
  void* lib = vx::openLibrary(VX_FLUIDSYNTH_SONAME);
  if (!lib) return false;
  FluidSynth t;
#define VX_FLUIDSYNTH_RESOLVE(fn) \
  if (!vx::resolve(lib, #fn, t.fn)) return false;
  VX_FLUIDSYNTH_FUNCTIONS(VX_FLUIDSYNTH_RESOLVE)
#undef VX_FLUIDSYNTH_RESOLVE
  gFluidSynth = t;
  return true;
}

}  // namespace

bool fluidsynthAvailable() { return gLibrary.available(load); }

const FluidSynth& fluidsynth() { return gFluidSynth; }

void fluidsynthHideForTesting(bool hidden) { gLibrary.hide(hidden); }

}  // namespace midisynth
