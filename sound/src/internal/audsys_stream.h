// Streams: the record behind an AudioStream handle and the library's own
// entry points into the stream code (thread start and stop at start-up and
// close).  Internal to the sound library and its tests.
//
// A stream plays a long source through a short looping carrier sample: the
// stream thread refills whichever half of the carrier is not playing.  Every
// stream operation, the stream thread's pass and the mixer's position
// tracking run under the library lock, so a stream is never refilled while it
// is being linked, unlinked or repositioned.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/audsys_internal.h"
#include "internal/audsys_readers.h"

// Called when a playing stream stops (buffer null, length 0), and for each
// sync point the played position reaches (buffer = the point's name, length
// = the sample offset reached).
using StreamEndCallback = bool (*)(AudioStream* stream, void* buffer, int32_t length, void* user);
using StreamSyncCallback = StreamEndCallback;

struct AudioStream {
  ListNode link;      // stream list or pending-open list; points to itself when in neither
  ListNode dspChain;  // the stream's own units, by priority
  AudioSample* carrier = nullptr;
  SysFile* file = nullptr;  // none for sources the media reader opens itself
  const StreamReader* reader = nullptr;
  void* decoder = nullptr;
  StreamEndCallback endCallback = nullptr;
  StreamSyncCallback syncCallback = nullptr;
  void* endUser = nullptr;
  void* syncUser = nullptr;
  SoundFormat format;
  std::vector<CuePoint> syncPoints;  // the source's cue points, by position (frames)
  size_t nextSync = 0;
  int32_t halfToFill = 0;
  uint32_t mode = 0;
  int32_t channel = -1;
  int32_t channel2 = -1;
  std::vector<uint8_t> convBuffer;  // stereo data waiting to be mixed down
  int32_t convPending = 0, convAt = 0;
  float cpu = 0.0f;
  int32_t endDelayMs = 400;
  int32_t lengthMs = 0;
  int64_t dataLength = 0;  // decoded bytes (learnt exactly once the reader has ended)
  int64_t sourceAt = -1;   // the reader's decoded offset, -1 when not known
  bool sourceDelivered = false;  // the reader gave data since its last reposition
  int32_t endCountdown = -1;  // ms x 256, -1 = not ending
  int64_t position = 0;       // ms x 256
  int64_t seekPosition = 0;
  std::string name;
  const void* memory = nullptr;
  int32_t memoryLength = 0;
  int64_t dataStart = 0;
  int32_t blockAlign = 4;
  int32_t halfBytes = 0;
  bool playing = false, ended = false, needsRewind = false, firstPlay = true, filling = false;
  bool linked = false;
  std::atomic<bool> ready{false}, busy{false}, failed{false};
};

// Start-up: empties the lists, starts the stream thread and the position
// tracking unit.  Close: stops both threads and halts every stream.  Neither
// may be called with the library lock held by the caller.
void audsysStreamThreadStart();
void audsysStreamThreadStop();

// Waits until one whole stream-thread pass has run after the call (offline
// rendering keeps the refills in step with it).  False on time-out or when
// the thread does not run.  In stepped mode exactly two passes run, and
// none between calls.
bool audsysStreamWaitPass(int32_t timeoutMs);
// Stepped mode: the stream thread runs passes only for audsysStreamWaitPass,
// so that an offline render meets the same refills and end countdowns
// however the machine schedules its threads.
void audsysStreamStepped(bool on);
// Sets the callback run when a playing stream stops.  False (error 14) for
// no stream.
bool audsysStreamSetEndCallback(AudioStream* stream, StreamEndCallback cb, void* user);
// Sets the callback run, from the mixer, for each sync point reached.
bool audsysStreamSetSyncCallback(AudioStream* stream, StreamSyncCallback cb, void* user);
// A stream over a reader the caller has opened itself (`decoder` and `fmt`
// from its open), for sources that are not files: the record owns the
// decoder from the call on, also when it fails.  Null with the library's
// error then.
AudioStream* audsysStreamOpenReader(const StreamReader* reader, void* decoder, const SoundFormat& fmt, uint32_t mode,
                                    const char* name);
// The library's summed stream CPU use of the last pass.
float audsysStreamCpu();
