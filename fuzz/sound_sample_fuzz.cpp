// Sample import from memory: every reader (MPEG, Ogg Vorbis, AIFF, WAV and
// the compressed WAV decoders) gets the bytes in trial order; a sample that
// loads is then played for a few blocks so its data is mixed.
#include <cstdlib>

#include "audsys/audsys.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  if (!AUDSYS_Startup(44100, 32, 0)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 24)) return 0;
  AudioSample* s = AUDSYS_Sample_Import(AUDSYS_FREE, data, AUDSYS_LOADMEMORY | AUDSYS_2D, int32_t(size));
  if (!s) return 0;
  const int32_t channel = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  static int16_t out[2 * 2048];
  if (channel >= 0) AUDSYS_Offline_Render(out, 2048);
  AUDSYS_Channel_Halt(AUDSYS_ALL);
  AUDSYS_Sample_Release(s);
  return 0;
}
