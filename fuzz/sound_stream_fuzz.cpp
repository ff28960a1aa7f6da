// Streams from memory: the stream readers (Ogg Vorbis, MPEG, WAV, AIFF) open
// the bytes, prime the carrier, and reposition to a few places, each of which
// decodes again from there.
#include <cstdlib>

#include "audsys/audsys.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  if (!AUDSYS_Startup(44100, 32, 0)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 24)) return 0;
  AudioStream* s = AUDSYS_Stream_Prepare(data, AUDSYS_LOADMEMORY | AUDSYS_2D, int32_t(size));
  if (!s) return 0;
  for (uint32_t offset : {uint32_t(size) * 3, 4096u, 1u, 0u}) AUDSYS_Stream_SetPosition(s, offset);
  if (!AUDSYS_Stream_Destroy(s)) std::abort();
  return 0;
}
