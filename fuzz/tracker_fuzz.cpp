// Tracker songs from memory, one target per format (VX_TRACKER_FORMAT
// names it): only that format's loader is asked, and a song that loads is
// started and played for a second so that its row and tick routines run
// over the damaged patterns, samples and envelopes (for MIDI songs, so that
// the synthesiser's sequencer reads the damaged events).
#include <array>
#include <cstdlib>
#include <cstring>

#include "audsys/audsys.h"
#include "audsys/audtrk.h"
#include "internal/audsys_formats.h"

namespace {

std::array<FormatRecord, 1> g_only;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  if (!AUDSYS_Startup(44100, 32, 0)) std::abort();
  for (const FormatRecord& f : formatTable())
    if (f.loadSong && std::strcmp(f.name, VX_TRACKER_FORMAT) == 0) g_only[0] = f;
  if (!g_only[0].loadSong) std::abort();
  formatTableReplace(g_only);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 22)) return 0;
  TrackerSong* song = AUDTRK_Song_ImportMemory(data, int32_t(size));
  if (!song) return 0;
  static int16_t out[2 * 4410];
  if (AUDTRK_Song_Start(song))
    for (int i = 0; i < 10; ++i) AUDSYS_Offline_Render(out, 4410);
  AUDTRK_Song_Release(song);
  return 0;
}
