// Shared helpers for the sound library's tests: an offline library session
// and sample builders; scratch folders and files come from vexil/testing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audsys/audsys.h"
#include "internal/audsys_internal.h"
#include "vexil/testing/files.h"

namespace audsys_test {

// Starts the library on the offline device with the given mixer kind and
// closes it at the end of the scope.
struct OfflineSession {
  bool ok = false;
  explicit OfflineSession(int32_t kind = 5, int32_t rate = 44100, int32_t channels = 32) {
    audsysSetMixerType(kind);
    AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
    ok = AUDSYS_Startup(rate, channels, AUDSYS_INIT_USEDEFAULTMIDISYNTH);
  }
  ~OfflineSession() { AUDSYS_Shutdown(); }
  OfflineSession(const OfflineSession&) = delete;
  OfflineSession& operator=(const OfflineSession&) = delete;

  // `frames` stereo frames, interleaved.
  std::vector<int16_t> render(int32_t frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    EXPECT_TRUE(AUDSYS_Offline_Render(out.data(), frames));
    return out;
  }
  // Mixes `frames` frames and hands none of them out (no buffer).
  void advance(int32_t frames) { EXPECT_TRUE(AUDSYS_Offline_Render(nullptr, frames)); }
};

// A 16-bit sample holding `data` (interleaved when stereo), at `rate` Hz.
inline AudioSample* makeSample16(const std::vector<int16_t>& data, bool stereo, uint32_t extra = 0,
                                 int32_t rate = 44100) {
  int32_t frames = int32_t(data.size() / (stereo ? 2 : 1));
  uint32_t mode = AUDSYS_16BITS | (stereo ? AUDSYS_STEREO : AUDSYS_MONO) | extra;
  AudioSample* s = AUDSYS_Sample_Alloc(-1, frames, mode, rate, 255, stereo ? -1 : 128, 128);
  if (s) AUDSYS_Sample_Upload(s, data.data(), mode);
  return s;
}

inline MixChannel* channel(int32_t handle) {
  AudsysGuard g;
  return audsysChannelAt(handle);
}

}  // namespace audsys_test
