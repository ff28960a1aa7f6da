// FluidSynth, loaded on the first MIDI song instead of being linked: it pulls
// about sixty libraries in with it, which would cost every process start of
// the runtime four hundredths of a second of CPU, and most processes never
// play a MIDI song.  The synthesiser compiles against the library's header as
// before and calls through the table.
#pragma once

#include <fluidsynth.h>

// Every function called through the table.
#define VX_FLUIDSYNTH_FUNCTIONS(X)   \
  X(fluid_set_log_function)          \
  X(new_fluid_settings)              \
  X(delete_fluid_settings)           \
  X(fluid_settings_setnum)           \
  X(fluid_settings_setstr)           \
  X(fluid_settings_setint)           \
  X(new_fluid_synth)                 \
  X(delete_fluid_synth)              \
  X(fluid_synth_sfload)              \
  X(fluid_synth_write_float)         \
  X(fluid_synth_system_reset)        \
  X(fluid_synth_all_sounds_off)      \
  X(fluid_is_soundfont)              \
  X(new_fluid_player)                \
  X(delete_fluid_player)             \
  X(fluid_player_add_mem)            \
  X(fluid_player_set_loop)           \
  X(fluid_player_play)               \
  X(fluid_player_stop)               \
  X(fluid_player_get_status)         \
  X(fluid_player_get_current_tick)   \
  X(fluid_player_get_total_ticks)    \
  X(fluid_player_get_midi_tempo)

namespace midisynth {

struct FluidSynth {
#define VX_FLUIDSYNTH_MEMBER(fn) decltype(&::fn) fn = nullptr;
  VX_FLUIDSYNTH_FUNCTIONS(VX_FLUIDSYNTH_MEMBER)
#undef VX_FLUIDSYNTH_MEMBER
};

// Loads the library on the first call (once, whichever thread calls); false
// when it or one of the functions is missing, and then no synthesiser opens,
// as for a soundfont that does not load.
bool fluidsynthAvailable();

// The functions; only once fluidsynthAvailable() has answered true.
const FluidSynth& fluidsynth();

// Tests: while hidden, fluidsynthAvailable() answers false as if the library
// were missing.  A synthesiser opened before keeps working.
void fluidsynthHideForTesting(bool hidden);

}  // namespace midisynth
