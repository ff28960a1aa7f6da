// The output ring on an SDL audio device, standing in for both the
// multimedia wave output (type 1) and DirectSound (type 2).  The mixer thread
// fills the ring block by block behind the play cursor; the device's callback
// plays it from the cursor and moves the cursor on.
#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "internal/audsys_device.h"
#include "internal/audsys_internal.h"

namespace {

const AudioDeviceCalls kSdlCalls = {SDL_GetNumAudioDevices, SDL_GetAudioDeviceName, SDL_OpenAudioDevice};
const AudioDeviceCalls* g_calls = &kSdlCalls;

SDL_AudioDeviceID g_dev = 0;
bool g_sdlAudio = false;
// The ring: the primary mix buffer's data.  The callback reads it while the
// device runs; it is attached and detached with the device locked.
uint8_t* g_ring = nullptr;
int32_t g_ringBytes = 0;
std::atomic<uint64_t> g_played{0};  // frames played since start, never wraps
std::atomic<bool> g_running{false};
// The output is held (AUDSYS_Output_Pause): the device stays paused while
// the primary channel runs.
std::atomic<bool> g_held{false};
// Bumped after each write into the ring; the callback reads it before copying,
// which orders the mixer's writes before the device's reads of them.
std::atomic<uint64_t> g_written{0};

void lockDevice() {
  if (g_dev) SDL_LockAudioDevice(g_dev);
}
void unlockDevice() {
  if (g_dev) SDL_UnlockAudioDevice(g_dev);
}

void callback(void*, Uint8* stream, int len) {
  if (!g_ring || g_ringBytes <= 0) {
    std::memset(stream, 0, size_t(len));
    return;
  }
  int32_t frameBytes = 4;
  (void)g_written.load(std::memory_order_acquire);
  uint64_t played = g_played.load(std::memory_order_relaxed);
  int32_t ringFrames = g_ringBytes / frameBytes;
  int32_t at = int32_t(played % uint64_t(ringFrames)) * frameBytes;
  int32_t left = len;
  Uint8* out = stream;
  while (left > 0) {
    int32_t n = g_ringBytes - at < left ? g_ringBytes - at : left;
    std::memcpy(out, g_ring + at, size_t(n));
    out += n;
    left -= n;
    at = 0;
  }
  g_played.store(played + uint64_t(len / frameBytes), std::memory_order_release);
}

bool sdlAudioUp() {
  if (g_sdlAudio) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  g_sdlAudio = true;
  return true;
}

bool ringEnumerate() {
  SoundSystem& s = audsys();
  s.driverCount = 0;
  if (!sdlAudioUp()) return false;
  int n = g_calls->count(0);
  if (n > 32) n = 32;
  for (int i = 0; i < n; ++i) {
    const char* name = g_calls->name(i, 0);
    std::strncpy(s.driverNames[i], name ? name : "", 79);
    s.driverNames[i][79] = 0;
  }
  s.driverCount = n < 0 ? 0 : n;
  return true;
}

bool ringInit(int32_t rate) {
  SoundSystem& s = audsys();
  ringEnumerate();
  if (s.driverCount < 1) {
    audsysSetError(AUDSYS_ERR_OUTPUT);
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = callback;
  const char* name = (s.driverIndex >= 0 && s.driverIndex < s.driverCount) ? s.driverNames[s.driverIndex] : nullptr;
  g_dev = g_calls->open(name, 0, &want, &have, 0);
  if (!g_dev) {
    // A wave-output device that another program holds is error 4; any
    // other failure, and every failure to create DirectSound's, is 3.
    const bool waveOut = s.outputType == AUDSYS_OUTPUT_WINMM;
    audsysSetError(waveOut && audsysDeviceBusy(SDL_GetError()) ? AUDSYS_ERR_OUTPUT_IN_USE : AUDSYS_ERR_OUTPUT);
    return false;
  }
  g_played = 0;
  g_running = false;
  s.hw3DCount = s.hw2DCount = 0;
  return true;
}

bool recStop();

void ringClose() {
  recStop();
  if (g_dev) {
    SDL_CloseAudioDevice(g_dev);
    g_dev = 0;
  }
  if (g_sdlAudio) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_sdlAudio = false;
  }
  g_running = false;
  g_held = false;
}

// ---- the ring's sample operations ------------------------------------------------------
bool ringAlloc(AudioSample* smp) {
  int32_t bytes = sampleBytes(smp);
  smp->alloc = AUDSYS_ALLOC(size_t(bytes) + 64);
  if (!smp->alloc) {
    audsysSetError(AUDSYS_ERR_MEMORY);
    return false;
  }
  smp->data = static_cast<uint8_t*>(smp->alloc) + 16;
  lockDevice();
  g_ring = smp->data;
  g_ringBytes = bytes;
  unlockDevice();
  return true;
}

void ringFree(AudioSample* smp) {
  lockDevice();
  if (g_ring == smp->data) {
    g_ring = nullptr;
    g_ringBytes = 0;
  }
  unlockDevice();
  AUDSYS_FREE_MEM(smp->alloc);
  smp->alloc = nullptr;
  smp->data = nullptr;
}

bool ringLock(AudioSample* smp, int32_t offset, int32_t length, void** p1, void** p2, uint32_t* l1,
              uint32_t* l2) {
  if (p1) *p1 = nullptr;
  if (p2) *p2 = nullptr;
  if (l1) *l1 = 0;
  if (l2) *l2 = 0;
  int32_t size = sampleBytes(smp);
  if (!smp->data || size <= 0 || length < 0) return false;
  if (length > size) length = size;
  offset %= size;
  int32_t first = length < size - offset ? length : size - offset;
  if (p1) *p1 = smp->data + offset;
  if (l1) *l1 = uint32_t(first);
  if (length > first) {
    if (p2) *p2 = smp->data;
    if (l2) *l2 = uint32_t(length - first);
  }
  return true;
}

bool ringUnlock(AudioSample*, void*, void*, uint32_t, uint32_t) {
  g_written.fetch_add(1, std::memory_order_release);
  return true;
}

bool ringUpload(AudioSample* smp, const void* src, uint32_t offset, uint32_t bytes, uint32_t) {
  void *p1, *p2;
  uint32_t l1, l2;
  if (!ringLock(smp, int32_t(offset), int32_t(bytes), &p1, &p2, &l1, &l2)) return false;
  std::memcpy(p1, src, l1);
  if (p2) std::memcpy(p2, static_cast<const uint8_t*>(src) + l1, l2);
  return true;
}

// ---- the primary channel ---------------------------------------------------------------------
bool chAssign(MixChannel* c, AudioSample* smp) {
  c->sample = smp;
  return true;
}
bool chStart(DspUnit*, MixChannel*, AudioSample*) {
  if (!g_dev) {
    audsysSetError(AUDSYS_ERR_PLAY);
    return false;
  }
  g_running = true;
  SDL_PauseAudioDevice(g_dev, g_held ? 1 : 0);
  return true;
}
bool chStop(MixChannel*) {
  if (g_dev) SDL_PauseAudioDevice(g_dev, 1);
  g_running = false;
  g_played = 0;
  return true;
}
int32_t chPosition(MixChannel*) {
  int32_t ringFrames = g_ringBytes / 4;
  if (ringFrames <= 0) return 0;
  return int32_t(g_played.load(std::memory_order_acquire) % uint64_t(ringFrames));
}
bool chPlaying(MixChannel*) { return g_running; }

void ringChannelOps(MixChannel* c) {
  c->ops.assign = chAssign;
  c->ops.start = chStart;
  c->ops.stop = chStop;
  c->ops.getPosition = chPosition;
  c->ops.isPlaying = chPlaying;
}

// ---- recording on the SDL capture device -----------------------------------------------------
// The device's callback writes straight into the recording sample, wrapping at
// its end when the sample loops and stopping there otherwise.
SDL_AudioDeviceID g_capDev = 0;
uint8_t* g_recData = nullptr;
const AudioSample* g_recSample = nullptr;
int32_t g_recBytes = 0;
int32_t g_recFrameBytes = 1;
bool g_recLoop = false;
std::atomic<int64_t> g_recPos{-1};  // frames; -1 before any recording
std::atomic<bool> g_recording{false};

void captureCallback(void*, Uint8* stream, int len) {
  if (!g_recording.load() || !g_recData) return;
  int64_t pos = g_recPos.load();
  int32_t at = int32_t(pos % (g_recBytes / g_recFrameBytes)) * g_recFrameBytes;
  while (len > 0 && g_recording.load()) {
    int32_t n = g_recBytes - at < len ? g_recBytes - at : len;
    std::memcpy(g_recData + at, stream, size_t(n));
    stream += n;
    len -= n;
    at += n;
    pos += n / g_recFrameBytes;
    if (at >= g_recBytes) {
      at = 0;
      if (!g_recLoop) g_recording = false;
    }
  }
  g_recPos.store(pos);
}

bool recEnumerate() {
  SoundSystem& s = audsys();
  s.recordCount = 0;
  if (!sdlAudioUp()) return false;
  int n = g_calls->count(1);
  if (n > 32) n = 32;
  for (int i = 0; i < n; ++i) {
    const char* name = g_calls->name(i, 1);
    std::strncpy(s.recordNames[i], name ? name : "", 80);
    s.recordNames[i][80] = 0;
  }
  s.recordCount = n < 0 ? 0 : n;
  return true;
}

bool recStop() {
  g_recording = false;
  if (g_capDev) {
    SDL_CloseAudioDevice(g_capDev);
    g_capDev = 0;
  }
  g_recData = nullptr;
  g_recSample = nullptr;
  return true;
}

bool recStart(AudioSample* smp, uint32_t mode, int32_t rate) {
  recStop();
  if (!smp || !audsysSampleValid(smp) || !smp->data || rate < 1) {
    audsysSetError(AUDSYS_ERR_RECORD);
    return false;
  }
  recEnumerate();
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = (mode & AUDSYS_16BITS) ? AUDIO_S16SYS : AUDIO_S8;
  want.channels = (mode & AUDSYS_MONO) ? 1 : 2;
  want.samples = 512;
  want.callback = captureCallback;
  g_recData = smp->data;
  g_recBytes = sampleBytes(smp);
  g_recFrameBytes = ((mode & AUDSYS_16BITS) ? 2 : 1) * want.channels;
  g_recLoop = (smp->mode & (AUDSYS_LOOP_NORMAL | AUDSYS_LOOP_BIDI)) != 0;
  g_recPos = 0;
  if (g_recFrameBytes != sampleFrameBytes(smp->mode) || audsys().recordCount < 1) {
    g_recData = nullptr;
    audsysSetError(AUDSYS_ERR_RECORD);
    return false;
  }
  g_capDev = g_calls->open(nullptr, 1, &want, &have, 0);
  if (!g_capDev) {
    g_recData = nullptr;
    audsysSetError(AUDSYS_ERR_RECORD);
    return false;
  }
  g_recSample = smp;
  g_recording = true;
  SDL_PauseAudioDevice(g_capDev, 0);
  return true;
}

int32_t recPosition() {
  int64_t pos = g_recPos.load();
  if (pos < 0 || g_recBytes <= 0) return -1;
  return int32_t(pos % (g_recBytes / g_recFrameBytes));
}

bool recLock(int32_t offset, int32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2) {
  if (p1) *p1 = nullptr;
  if (p2) *p2 = nullptr;
  if (l1) *l1 = 0;
  if (l2) *l2 = 0;
  if (!g_recData || offset < 0 || offset >= g_recBytes || length < 0) return false;
  if (length > g_recBytes) length = g_recBytes;
  int32_t first = length < g_recBytes - offset ? length : g_recBytes - offset;
  if (p1) *p1 = g_recData + offset;
  if (l1) *l1 = uint32_t(first);
  if (length > first) {
    if (p2) *p2 = g_recData;
    if (l2) *l2 = uint32_t(length - first);
  }
  return true;
}

// ---- what has no counterpart on this platform -----------------------------------------------
bool noReverb() { return false; }
bool reverbUnavailable(const ReverbProperties* r) {
  audsysSetError(r ? AUDSYS_ERR_REVERB : AUDSYS_ERR_ARGUMENT);
  return false;
}
bool reverbUnavailableGet(ReverbProperties* r) {
  audsysSetError(r ? AUDSYS_ERR_REVERB : AUDSYS_ERR_ARGUMENT);
  return false;
}

OutputDriverOps makeTable(int32_t type) {
  OutputDriverOps t = *outputNoSound();
  t.hasHw3D = t.hasHw2D = 0;
  t.wantsThread = 1;
  t.enumerate = ringEnumerate;
  t.init = ringInit;
  t.close = ringClose;
  t.sampleOps = ringSampleOpsFill;
  t.channelOps = ringChannelOps;
  t.recordEnumerate = recEnumerate;
  t.recordStart = recStart;
  t.recordStop = recStop;
  t.recordPosition = recPosition;
  t.recordLock = recLock;
  if (type == AUDSYS_OUTPUT_DSOUND) {
    // No environmental reverb: detection fails and the property calls report
    // reverb as unavailable.
    t.detectReverb = noReverb;
    t.setReverb = reverbUnavailable;
    t.getReverb = reverbUnavailableGet;
  }
  return t;
}

}  // namespace

void outputSampleReleased(const AudioSample* s) {
  if (s && s == g_recSample) recStop();
}

void ringSampleOpsFill(AudioSample* s) { s->ops = {ringAlloc, ringFree, ringUpload, ringLock, ringUnlock}; }

const OutputDriverOps* outputRing(int32_t type) {
  static const OutputDriverOps wave = makeTable(AUDSYS_OUTPUT_WINMM);
  static const OutputDriverOps direct = makeTable(AUDSYS_OUTPUT_DSOUND);
  return type == AUDSYS_OUTPUT_WINMM ? &wave : &direct;
}

// Only the ring's device plays by itself: the offline device renders when
// asked, and without sound there is nothing to hold.
void AUDSYS_Output_Pause(bool paused) {
  g_held = paused;
  if (g_dev && g_running) SDL_PauseAudioDevice(g_dev, paused ? 1 : 0);
}

void audsysSetDeviceCalls(const AudioDeviceCalls* calls) { g_calls = calls ? calls : &kSdlCalls; }

// SDL passes on the system's word for a device that another program holds
// (ALSA and OSS: the text of EBUSY) and has its own for a device that it can
// open only once.
bool audsysDeviceBusy(const char* message) {
  if (!message) return false;
  const std::string text = message;
  return text.find(std::strerror(EBUSY)) != std::string::npos ||
         text.find("Audio device is already opened") != std::string::npos;
}
