// The library's global state, start-up and close, the last error, the channel
// API and the no-sound driver.
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <new>

#include "internal/audsys_disc.h"
#include "internal/audsys_internal.h"
#include "internal/audsys_stream.h"

namespace {

// The one state object of the library, handed to other code through audsys(). The channel and
// listener calls below take an AudsysGuard before they read or change it.
SoundSystem g_sys;
// Copied instead of pointed at because start-up and nsInit write hasHw3D and hasHw2D into it,
// which must not change the driver's own constant table.
OutputDriverOps g_ops;  // mutable copy of the selected driver's table
// One code for the whole library, not one per thread. It is atomic because it is set, cleared and
// read without the lock.
std::atomic<int32_t> g_lastError{0};
// Thread that last got past the argument checks in AUDSYS_Startup. audsysClearError compares the
// calling thread with it.
std::atomic<uint64_t> g_initThread{0};
AudsysHooks g_hooks{};
int64_t g_clockBase = 0;  // library clock at start-up, ms
// True from a successful driver init until AUDSYS_Shutdown closes the driver, so a shutdown before
// start-up, or a second one in a row, does not call the driver's close.
bool g_driverOpen = false;

uint64_t selfId() { return static_cast<uint64_t>(pthread_self()); }

// ---- null channel kind --------------------------------------------------------
void nullReset(MixChannel*) {}
void nullClose(MixChannel*) {}
bool nullAssign(MixChannel* c, AudioSample* s) {
  c->sample = s;
  return true;
}
bool nullStart(DspUnit*, MixChannel*, AudioSample*) { return true; }
bool nullTrue(MixChannel*) { return true; }
bool nullInt(MixChannel*, int32_t) { return true; }
bool nullPause(MixChannel*, bool) { return true; }
// With no device to ask, the position comes from the clock: 2000 ms after start-up at 44100 Hz
// gives 88200 frames, wrapped as below.
int32_t nullGetPosition(MixChannel*) {
  SoundSystem& s = audsys();
  int64_t frames = (timeMillis() - g_clockBase) * int64_t(s.mixRate) / 1000;
  // A clock reading earlier than g_clockBase would otherwise give a negative remainder, and so a
  // negative position.
  if (frames < 0) frames = 0;
  // Wrap at a multiple of the output ring so that the mixer's cursor stays
  // continuous however long the library runs.
  int64_t ring = s.bufferFrames > 0 ? s.bufferFrames : 1;
  // The largest multiple of the ring that fits in an int32_t. With a ring of 1024 frames,
  // 2147483647 / 1024 is 2097151, so positions wrap at 2147482624, and the cast below cannot
  // overflow.
  int64_t wrap = (int64_t(INT32_MAX) / ring) * ring;
  return static_cast<int32_t>(frames % wrap);
}
bool nullLevels(MixChannel*, float* l, float* r) {
  if (l) *l = 0.0f;
  if (r) *r = 0.0f;
  return true;
}
bool nullIsPlaying(MixChannel*) { return true; }
bool nullSet3D(MixChannel*, const float*, const float*) { return true; }
bool nullGet3D(MixChannel*, float*, float*) { return true; }
bool nullReverb(MixChannel*, const ReverbProperties*) { return true; }
int32_t nullAddEffect(MixChannel*, int32_t) { return -1; }
bool nullEffectParams(MixChannel*, int32_t, const void*) { return true; }

// ---- no-sound driver ----------------------------------------------------------
bool nsEnumerate() {
  SoundSystem& s = audsys();
  std::strcpy(s.driverNames[0], "No Sound Driver");
  s.driverCount = 1;
  return true;
}
// AUDSYS_Startup sets both capability flags to 1 just before it calls this. Clearing them and the
// two counts leaves a channel table made of software channels and the extra records.
bool nsInit(int32_t) {
  nsEnumerate();
  SoundSystem& s = audsys();
  s.hw3DCount = s.hw2DCount = 0;
  g_ops.hasHw3D = g_ops.hasHw2D = 0;
  return true;
}
void nsClose() {}
bool nsSampleAlloc(AudioSample*) { return true; }
void nsSampleFree(AudioSample*) {}
bool nsSampleUpload(AudioSample*, const void*, uint32_t, uint32_t, uint32_t) { return true; }
// Succeeds with null pointers and zero lengths, so a caller that copies by length writes nothing.
// Each out pointer may itself be null. nsRecordLock answers through this as well.
bool nsSampleLock(AudioSample*, int32_t, int32_t, void** p1, void** p2, uint32_t* l1, uint32_t* l2) {
  if (p1) *p1 = nullptr;
  if (p2) *p2 = nullptr;
  if (l1) *l1 = 0;
  if (l2) *l2 = 0;
  return true;
}
bool nsSampleUnlock(AudioSample*, void*, void*, uint32_t, uint32_t) { return true; }
void nsSampleOps(AudioSample* s) {
  s->ops = {nsSampleAlloc, nsSampleFree, nsSampleUpload, nsSampleLock, nsSampleUnlock};
}
void nsChannelOps(MixChannel* c) { channelOpsNull(c); }
void* nsNative() { return nullptr; }
void nsEmptyInt(int32_t) {}
void nsEmpty() {}
void nsListener(const float*, const float*, const float*, const float*) {}
void nsFloat(float) {}
bool nsTrue() { return true; }
// The driver applies no reverb; it keeps the last properties set so that nsGetReverb can return
// them. They are all zero until the first set.
ReverbProperties g_reverbRecord{};
bool nsSetReverb(const ReverbProperties* r) {
  if (!r) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  g_reverbRecord = *r;
  return true;
}
bool nsGetReverb(ReverbProperties* r) {
  if (!r) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  *r = g_reverbRecord;
  return true;
}
bool nsRecordEnumerate() {
  SoundSystem& s = audsys();
  std::strcpy(s.recordNames[0], "No Sound Driver");
  s.recordCount = 1;
  return true;
}
bool nsRecordStart(AudioSample*, uint32_t, int32_t) {
  audsysSetError(AUDSYS_ERR_RECORD);
  return false;
}
int32_t nsRecordPosition() { return -1; }
bool nsRecordLock(int32_t, int32_t, void** p1, void** p2, uint32_t* l1, uint32_t* l2) {
  return nsSampleLock(nullptr, 0, 0, p1, p2, l1, l2);
}
bool nsCreateHw(uint32_t*, int32_t) { return false; }

// The entries are matched to OutputDriverOps by position. Several neighbours share a signature,
// such as the three nsFloat entries, so two swapped entries can still compile.
const OutputDriverOps kNoSound = {
    0, 0, 1, nsEnumerate, nsInit, nsClose, nsSampleOps, nsChannelOps, nsCreateHw, nsNative,
    nsEmptyInt, nsEmpty, nsListener, nsFloat, nsFloat, nsFloat, nsTrue, nsSetReverb, nsGetReverb,
    nsRecordEnumerate, nsRecordStart, nsTrue, nsTrue, nsRecordPosition, nsRecordLock, nsTrue};

// ---- channel helpers ------------------------------------------------------------

// Runs `op` on the channel a handle names, or on every channel for -3; the
// result is the last channel's.  A failed lookup gives `fail`.
template <class R, class F>
R forChannels(int32_t handle, R fail, F op) {
  SoundSystem& s = g_sys;
  // Tested before the lookup, since audsysChannelAt would read the value as an ordinary handle.
  // The loop covers the first channelCount records; the extra records and the primary channel are
  // reached by their own handles. With no channels the answer is `fail`.
  if (handle == AUDSYS_ALL) {
    R r = fail;
    for (int32_t i = 0; i < s.channelCount; ++i) r = op(&s.channels[i]);
    return r;
  }
  MixChannel* c = audsysChannelAt(handle);
  if (!c) return fail;
  return op(c);
}

// Common opening of the public calls: clears the last error, then refuses with
// AUDSYS_ERR_UNINITIALISED before start-up. Callers hold the guard already, so the state cannot
// change between this test and their work.
bool ready() {
  audsysClearError();
  if (!g_sys.initialised) {
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return false;
  }
  return true;
}

// Puts a serial above the 12 index bits: index 5 with serial 3 gives 0x3005. The serial runs from
// 1 to 0x7FFFF and then returns to 1. Zero is left out because a handle without serial bits means
// a bare index, and 0x80000 would shift into the sign bit. The primary channel keeps its fixed
// handle.
int32_t newHandle(MixChannel* c) {
  if (c->index == AUDSYS_PRIMARY) return AUDSYS_PRIMARY;
  int32_t h = (c->serial << 12) | c->index;
  c->serial += 1;
  if (c->serial >= 0x80000) c->serial = 1;
  c->handle = h;
  return h;
}

bool isHardwareSample(const AudioSample* s) { return (s->mode & (AUDSYS_HW3D | AUDSYS_HW2D)) != 0; }

bool isSoftwareChannel(const MixChannel* c) {
  return c->index >= g_sys.swFirst && c->index <= g_sys.swLast;
}

// Clamps to 0..255 and stores the unscaled value, even on a muted channel, where the op is not
// called. Unless `absolute` is set, the master volume scales what the op gets: master 128 and
// volume 200 give 128 * 200 / 255 = 100.
bool setLevelImpl(MixChannel* c, int32_t v, bool absolute) {
  if (v < 0) v = 0;
  if (v > 255) v = 255;
  if (absolute)
    c->flags |= CHAN_ABSOLUTE;
  else
    c->flags &= ~CHAN_ABSOLUTE;
  c->volume = v;
  bool r = true;
  if (!(c->flags & CHAN_MUTED)) {
    int32_t out = absolute ? v : ((g_sys.masterVolume * v / 255) & 0xFF);
    r = c->ops.setVolume(c, out);
  }
  // The sub channel gets the unscaled value, since its own call applies the master volume; passing
  // the scaled one would apply it twice. The sub's result is dropped.
  if (c->sub) setLevelImpl(c->sub, v, absolute);
  return r;
}

// A pan of -1 is a special value that passes through unclamped and unscaled. Others are clamped to
// 0..255 and, unless `direct`, drawn towards the centre 128 by panSeparation: at 0.5, pan 191
// becomes 63 * 0.5 + 128 = 159.5, cut to 159. The stored pan is the one before scaling, and the
// sub channel starts from that too.
bool setBalanceImpl(MixChannel* c, int32_t pan, bool direct) {
  if (pan != -1) {
    if (pan < 0) pan = 0;
    if (pan > 255) pan = 255;
  }
  c->pan = pan;
  int32_t out = pan;
  if (!direct && pan != -1) out = int32_t((pan - 128) * g_sys.panSeparation + 128.0);
  bool r = c->ops.setPan(c, out);
  if (c->sub) setBalanceImpl(c->sub, pan, direct);
  return r;
}

bool setRateImpl(MixChannel* c, int32_t hz) {
  c->frequency = hz;
  bool r = c->ops.setFrequency(c, hz);
  if (c->sub) setRateImpl(c->sub, hz);
  return r;
}

// The flag follows the request whatever the op answers, and it is what AUDSYS_Channel_IsPaused
// reads. The sub channel is paused and resumed along with its owner.
bool pauseImpl(MixChannel* c, bool on) {
  bool r = c->ops.pause(c, on);
  if (on)
    c->flags |= CHAN_PAUSED;
  else
    c->flags &= ~CHAN_PAUSED;
  if (c->sub) pauseImpl(c->sub, on);
  return r;
}

// With both pointers null there is nothing to change, and the answer is true without calling the
// op. If just one is null, it is passed on as null to the op and to the sub channel.
bool place3DImpl(MixChannel* c, const float* pos, const float* vel) {
  if (!pos && !vel) return true;
  float p[3], v[3];
  if (pos) std::memcpy(p, pos, sizeof p);
  if (vel) std::memcpy(v, vel, sizeof v);
  bool r = c->ops.set3D(c, pos ? p : nullptr, vel ? v : nullptr);
  if (c->sub) place3DImpl(c->sub, pos ? p : nullptr, vel ? v : nullptr);
  return r;
}

// Frees the channel for reuse: stops it, forgets its sample, drops its priority to 0 and detaches
// its sub channel, which is stopped and cleared too. The flags are left alone, so a reserved
// channel stays reserved. Clearing `sample` matters to startOne, which counts a sample's uses by
// that pointer.
bool haltImpl(MixChannel* c) {
  bool r = c->ops.stop(c);
  c->sample = nullptr;
  c->priority = 0;
  if (MixChannel* sub = c->sub) {
    sub->ops.stop(sub);
    sub->sample = nullptr;
    sub->priority = 0;
    sub->startPaused = false;
    c->sub = nullptr;
  }
  return r;
}

// The channel a free search takes in [first, last]: the first one neither
// reserved, excluded nor playing, else the playing one of the lowest priority
// (of equal ones the first).  Null when every channel is reserved.
MixChannel* searchFree(int32_t first, int32_t last, int32_t exclude) {
  SoundSystem& s = g_sys;
  MixChannel* c = nullptr;
  // Starts above 255 so that a playing channel of priority 255 can still be taken. With playing
  // channels of priority 200, 90 and 90 the bound goes 256, 200, 90 and the second is returned.
  // The result may therefore still be playing.
  int32_t bound = 256;
  for (int32_t i = first; i <= last; ++i) {
    MixChannel* o = &s.channels[i];
    if ((o->flags & CHAN_RESERVED) || i == exclude) continue;
    if (!o->ops.isPlaying(o)) return o;
    if (o->priority < bound) {
      bound = o->priority;
      c = o;
    }
  }
  return c;
}

// The free-channel search.  Returns the channel or null with the error set.
MixChannel* findChannel(int32_t index, int32_t first, int32_t last, AudioSample* sample,
                        int32_t exclude, bool startPaused) {
  SoundSystem& s = g_sys;
  // The low 12 bits choose the channel. The serial bits are not compared with the channel's
  // current handle here, as audsysChannelAt does, because startOne adopts the caller's serial.
  // Extra records lie past channelCount and are refused.
  if (index != AUDSYS_PRIMARY && index != AUDSYS_FREE &&
      (index < -1 || (index & 0xFFF) >= s.channelCount)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return nullptr;
  }
  if (!s.initialised) {
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return nullptr;
  }
  MixChannel* c = nullptr;
  if (index == AUDSYS_PRIMARY) {
    c = s.primary;
  } else if (index != AUDSYS_FREE) {
    c = &s.channels[index & 0xFFF];
    // Equal answers mean a mismatch: a software channel with a hardware sample, or a hardware
    // channel with a software sample.
    if (isSoftwareChannel(c) == isHardwareSample(sample)) {
      audsysSetError(AUDSYS_ERR_NO_CHANNEL);
      return nullptr;
    }
  } else {
    // A hardware kind without channels has an empty range: with 32 software and no 3D channels,
    // first is 32 and last is 31. The second half is the same kind check as above, made on the
    // range.
    if (first > last || (first >= s.swFirst && first <= s.swLast) == isHardwareSample(sample)) {
      audsysSetError(AUDSYS_ERR_NO_CHANNEL);
      return nullptr;
    }
    // Playing copies of a unique sample are halted before the search, so a channel freed here can
    // be the one it finds. This applies to a free search, not to a channel named by the caller.
    if (sample->mode & AUDSYS_UNIQUE) {
      for (int32_t i = first; i <= last; ++i) {
        MixChannel* o = &s.channels[i];
        if (o->sample == sample && o->ops.isPlaying(o)) haltImpl(o);
      }
    }
    c = searchFree(first, last, exclude);
    if (!c) {
      audsysSetError(AUDSYS_ERR_NO_CHANNEL);
      return nullptr;
    }
  }
  // Set before assign, so that the op already finds the wanted pause state in the channel.
  c->startPaused = startPaused;
  if (!c->ops.assign(c, sample)) {
    audsysSetError(AUDSYS_ERR_NO_CHANNEL);
    return nullptr;
  }
  // From here on the channel takes its settings from the sample, so nothing set for the sound it
  // played before carries over. The volume and pan go through the helpers and thus pick up the
  // master volume and pan separation.
  c->volume2 = 255;
  c->priority = sample->priority;
  c->loopMode = sample->mode & 7;
  setRateImpl(c, sample->frequency);
  setLevelImpl(c, sample->volume, false);
  setBalanceImpl(c, sample->pan, false);
  // Puts the channel at the origin, at rest; otherwise the position and velocity of the previous
  // sound would remain.
  const float zero[3] = {0, 0, 0};
  place3DImpl(c, zero, zero);
  return c;
}

int32_t startOne(int32_t channel, AudioSample* sample, DspUnit* unit, bool startPaused) {
  SoundSystem& s = g_sys;
  // A negative limit means no limit, and 0 refuses each start. With a limit of 2 and two channels
  // holding the sample, the third start returns -1 without setting an error.
  if (sample->playLimit >= 0) {
    int32_t n = 0;
    for (int32_t i = 0; i < s.channelCount; ++i)
      if (s.channels[i].sample == sample) ++n;
    if (n >= sample->playLimit) return -1;
  }
  int32_t first = s.swFirst, last = s.swLast;
  if (isHardwareSample(sample)) {
    if (sample->mode & AUDSYS_HW3D) {
      first = s.hw3DFirst;
      last = s.hw3DLast;
    } else {
      first = s.hw2DFirst;
      last = s.hw2DLast;
    }
  }
  MixChannel* c = findChannel(channel, first, last, sample, -1, startPaused);
  if (!c) return -1;
  // Keeps the channel paused while the start op sets it up. The second pauseImpl then applies the
  // state asked for, which also clears a pause left over from earlier use.
  pauseImpl(c, true);
  if (!c->ops.start(unit, c, sample)) {
    audsysSetError(AUDSYS_ERR_PLAY);
    return -1;
  }
  pauseImpl(c, startPaused);
  if (channel >= 0) {
    // The caller's serial bits are kept; a bare index stays a bare index.
    int32_t serialBits = channel & 0x7FFFF000;
    // Starting on 0x3005 makes 0x3005 the channel's handle and returns it. Starting on plain 5
    // returns 5 and leaves the stored handle as it was.
    if (serialBits) c->handle = serialBits | c->index;
    return serialBits | c->index;
  }
  // A fresh serial replaces the stored handle, so a handle from an earlier sound on this channel
  // no longer passes audsysChannelAt.
  return newHandle(c);
}

}  // namespace

// ==== shared state ===============================================================

SoundSystem& audsys() { return g_sys; }
AudsysHooks& audsysHooks() { return g_hooks; }

// Hands out a channel for a caller that fills it itself: no sample is assigned. The range is
// clamped to the table first. A playing channel is taken over unless its priority is higher than
// the one asked for: a request at 100 fails against 120 but succeeds against 100.
MixChannel* audsysFindChannel(int32_t first, int32_t last, int32_t priority) {
  AudsysGuard g;
  SoundSystem& s = g_sys;
  if (!s.initialised || !s.channels) {
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return nullptr;
  }
  first = first < 0 ? 0 : first;
  last = last >= s.channelCount ? s.channelCount - 1 : last;
  MixChannel* c = first <= last ? searchFree(first, last, -1) : nullptr;
  if (!c || (c->ops.isPlaying(c) && c->priority > priority)) {
    audsysSetError(AUDSYS_ERR_NO_CHANNEL);
    return nullptr;
  }
  // An idle channel may still own a sub channel, so it is halted as well to detach it.
  if (c->ops.isPlaying(c) || c->sub) haltImpl(c);
  c->startPaused = false;
  c->flags &= ~CHAN_PAUSED;
  c->priority = priority;
  return c;
}

// A function-local static is built on first use, so the lock can be taken even while other static
// objects are being constructed. AUDSYS_Startup calls other guarded functions with its guard held,
// so the lock must allow the same thread to take it again.
SysLock* audsysLock() {
  static SysLock lock;
  return &lock;
}

void audsysSetError(int32_t code) { g_lastError.store(code, std::memory_order_relaxed); }
// Does nothing on threads other than the one that started the library, so a call from another
// thread does not wipe an error the starting thread has yet to read.
void audsysClearError() {
  if (audsysOnInitThread()) g_lastError.store(0, std::memory_order_relaxed);
}
// For calls that must clear the code whichever thread they run on, such as AUDSYS_Startup, which
// may be on a new thread before g_initThread names it.
void audsysClearErrorAnyThread() { g_lastError.store(0, std::memory_order_relaxed); }
bool audsysOnInitThread() { return g_initThread.load() == selfId(); }
int32_t AUDSYS_GetLastError() { return g_lastError.load(std::memory_order_relaxed); }

bool audsysSetMixerType(int32_t type) {
  AudsysGuard g;
  if (g_sys.initialised) {
    audsysSetError(AUDSYS_ERR_INITIALISED);
    return false;
  }
  g_sys.mixerType = type;
  return true;
}

// Ignored once the library is running. A value set beforehand survives the AUDSYS_Shutdown at the
// top of AUDSYS_Startup, because that resets bufferMs just when the library was up.
void audsysSetBufferMs(int32_t ms) {
  AudsysGuard g;
  if (!g_sys.initialised) g_sys.bufferMs = ms;
}

// Positional like kNoSound: the order must match the ops structure. initChannel fills in this
// table first, so a channel has callable ops even if nothing replaces them.
void channelOpsNull(MixChannel* c) {
  c->ops = {nullReset,   nullClose,       nullAssign,      nullStart,  nullTrue,     nullInt,
            nullInt,     nullInt,         nullTrue,        nullPause,  nullInt,      nullGetPosition,
            nullLevels,  nullIsPlaying,   nullSet3D,       nullGet3D,  nullReverb,   nullAddEffect,
            nullTrue,    nullEffectParams};
}

const OutputDriverOps* outputNoSound() { return &kNoSound; }

// Turns a handle into its channel. The primary is recognised by its low 16 bits; otherwise the low
// 12 bits are the index, extra records included. Without serial bits a handle names the channel
// whatever it plays; with them it must equal the stored handle, so once channel 5 has moved on to
// 0x4005, 0x3005 is an argument error.
MixChannel* audsysChannelAt(int32_t handle) {
  SoundSystem& s = g_sys;
  if (!s.channels) {
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return nullptr;
  }
  if ((handle & 0xFFFF) == (AUDSYS_PRIMARY & 0xFFFF)) return s.primary;
  int32_t index = handle & 0xFFF;
  if (index >= s.channelCount + s.extraChannels) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return nullptr;
  }
  MixChannel* c = &s.channels[index];
  if ((handle & 0x7FFFF000) != 0 && handle != c->handle) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return nullptr;
  }
  return c;
}

// ==== core =======================================================================

bool AUDSYS_SelectOutputDriver(int32_t type) {
  AudsysGuard g;
  audsysClearError();
  if (g_sys.initialised) {
    audsysSetError(AUDSYS_ERR_INITIALISED);
    return false;
  }
  // No old NT here: automatic selection always gives the DirectSound stand-in.
  if (type == AUDSYS_OUTPUT_AUTO) type = AUDSYS_OUTPUT_DSOUND;
  // Choosing the current type again keeps the table, with any flags written into it. A null ops
  // pointer forces the first copy even if the type already matches. The driver list belongs to the
  // old driver, so a change marks it as not enumerated.
  if (type != g_sys.outputType || !g_sys.ops) {
    g_sys.outputType = type;
    switch (type) {
      case AUDSYS_OUTPUT_WINMM:
      case AUDSYS_OUTPUT_DSOUND: g_ops = *outputRing(type); break;
      case AUDSYS_OUTPUT_ASIO: g_ops = *outputAsio(); break;
      case AUDSYS_OUTPUT_OFFLINE: g_ops = *outputOffline(); break;
      default: g_ops = kNoSound; break;
    }
    g_sys.ops = &g_ops;
    g_sys.enumerated = false;
  }
  return true;
}

bool AUDSYS_SetOwnerWindow(void* window) {
  AudsysGuard g;
  audsysClearErrorAnyThread();
  if (g_sys.initialised) {
    audsysSetError(AUDSYS_ERR_INITIALISED);
    return false;
  }
  g_sys.ownerWindow = window;
  return true;
}

bool AUDSYS_ListOutputDrivers() {
  AudsysGuard g;
  if (!g_sys.ops) return false;
  // The list is reused until the driver changes or the library shuts down, but an empty one is
  // enumerated again on each call.
  if (g_sys.enumerated && g_sys.driverCount != 0) return true;
  g_sys.driverCount = 0;
  g_sys.ops->enumerate();
  g_sys.enumerated = true;
  return true;
}

// Also runs before a first start-up and after one that failed halfway, so each step checks that
// its object exists. The order matters: threads stop first, then samples, channels and the driver
// go, and the channel memory last.
void AUDSYS_Shutdown() {
  SoundSystem& s = g_sys;
  // The CD drives' streams go before the stream thread, their timer
  // without the lock held.
  if (s.initialised) audsysDiscShutdown();
  // The stream thread takes the lock for each pass: stop it without holding it.
  if (s.initialised) audsysStreamThreadStop();
  {
    AudsysGuard g;
    audsysClearErrorAnyThread();
    if (s.initialised) {
      s.enumerated = false;
      s.bufferMs = -1;
    }
    if (s.channels)
      for (int32_t i = 0; i < s.channelCount; ++i) haltImpl(&s.channels[i]);
  }
  // The mixer thread takes the lock for each pass: stop it without holding it.
  mixerClose();
  // Taken again now that the threads are stopped, and held for the rest of the teardown.
  AudsysGuard g;
  if (s.primary) haltImpl(s.primary);
  s.initialised = false;
  if (g_hooks.onShutdown) g_hooks.onShutdown();
  if (s.primaryBuffer) {
    AUDSYS_Sample_Release(s.primaryBuffer);
    s.primaryBuffer = nullptr;
  }
  samplesReleaseAll();
  if (s.channels) {
    // Channels are closed before the driver, as their ops may come from it.
    for (int32_t i = 0; i < s.channelCount + s.extraChannels; ++i) s.channels[i].ops.close(&s.channels[i]);
  }
  if (s.primary) s.primary->ops.close(s.primary);
  if (g_driverOpen) s.ops->close();
  g_driverOpen = false;
  if (s.channels) {
    for (int32_t i = 0; i < s.channelCount + s.extraChannels; ++i) s.channels[i].~MixChannel();
    AUDSYS_FREE_MEM(s.channels);
  }
  if (s.primary) AUDSYS_FREE_MEM(s.primary);
  s.channels = nullptr;
  s.primary = nullptr;
  s.channelCount = 0;
  s.swFirst = s.hw3DFirst = s.hw2DFirst = 0;
  // A last index of -1 below a first of 0 makes the three ranges empty, so a search over them
  // finds nothing.
  s.swLast = s.hw3DLast = s.hw2DLast = -1;
  s.enumerated = false;
  s.driverCount = 0;
  audsysClearErrorAnyThread();
}

namespace {

// Builds the record in raw memory, so it must run before any op is called on the channel. The null
// ops go in first, then the software or driver ops replace them; an index of -2 keeps the null
// ones.
void initChannel(MixChannel* c, int32_t index, bool software) {
  new (c) MixChannel{};
  listInit(&c->link);
  channelOpsNull(c);
  if (software)
    swChannelOpsFill(c);
  else if (index != -2)
    g_sys.ops->channelOps(c);
  c->index = index;
  c->serial = 1;
  c->frequency = 44100;
  c->volume = 255;
  c->volume2 = 255;
  c->pan = 128;
  c->gainFactor = 255;
  c->direction = 1;
}

}  // namespace

// Restarts the library from scratch, even if it is running. It opens the driver, prepares the
// mixer, lays out the channels, starts the primary buffer and then the threads. Rates outside
// 4000..65535 and fewer than one software channel are refused before the running library is
// touched.
bool AUDSYS_Startup(int32_t mixRate, int32_t maxSoftwareChannels, int32_t flags) {
  SoundSystem& s = g_sys;
  audsysClearErrorAnyThread();
  if (maxSoftwareChannels < 1 || mixRate < 4000 || mixRate > 65535) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  // Channel indices live in the low 12 bits of a handle.
  if (maxSoftwareChannels > 4095 - 16 - s.hw3DCount - s.hw2DCount) {
    // With no hardware channels, 4079 software channels pass and 4080 do not. The 16 held back are
    // the extra records added after the ordinary channels.
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  // Called before the guard is taken: it waits for threads that need the lock, and holding the
  // lock here would block them.
  AUDSYS_Shutdown();
  AudsysGuard g;
  s.initialised = false;
  g_initThread.store(selfId());
  s.slotCapacity = 256;
  s.maxSoftware = maxSoftwareChannels;
  s.mixRate = mixRate;
  s.flags = flags;
  s.extraChannels = 16;
  s.masterVolume = 255;
  g_clockBase = timeMillis();
  memInit();
  spatialReset();

  int32_t type = s.outputType;
  s.outputType = -2;  // force the table to be copied afresh
  AUDSYS_SelectOutputDriver(type);
  // Assumed present until the driver's init says otherwise, as nsInit does. The counts checked
  // after init can clear them too.
  g_ops.hasHw3D = 1;
  g_ops.hasHw2D = 1;
  s.emulated = false;

  if (!s.ops->init(mixRate)) {
    // An error the driver set itself is kept, as it says more than the general one.
    if (AUDSYS_GetLastError() == 0) audsysSetError(AUDSYS_ERR_OUTPUT);
    return false;
  }
  g_driverOpen = true;
  if (s.hw3DCount != 0 && s.ops->detectReverb() && s.outputType == AUDSYS_OUTPUT_DSOUND) s.hw3DCount--;
  for (int32_t* n : {&s.hw3DCount, &s.hw2DCount}) {
    // Too many hardware channels are cut to the maximum, too few are given up altogether: with
    // limits of 8 and 16, a count of 32 becomes 16 and a count of 6 becomes 0.
    if (*n > s.maxHw) *n = s.maxHw;
    if (*n < s.minHw) *n = 0;
  }
  if (s.hw3DCount < 1) g_ops.hasHw3D = 0;
  if (s.hw2DCount < 1) g_ops.hasHw2D = 0;

  // -1 means no length was chosen. The default of 50 ms becomes 100 after the doubling below, and
  // 100 becomes 200.
  if (s.bufferMs == -1) s.bufferMs = (s.outputType == AUDSYS_OUTPUT_WINMM || s.emulated) ? 100 : 50;
  s.bufferMs *= 2;

  if (!mixerInit()) {
    // Saved first because AUDSYS_Shutdown clears the last error. The later failure paths put their
    // code back after it for the same reason.
    int32_t err = AUDSYS_GetLastError();
    AUDSYS_Shutdown();
    audsysSetError(err ? err : AUDSYS_ERR_MEMORY);
    return false;
  }

  s.channelCount = s.hw3DCount + s.hw2DCount + s.maxSoftware;
  s.slots = static_cast<AudioSample**>(AUDSYS_ALLOC(sizeof(AudioSample*) * size_t(s.slotCapacity)));
  size_t records = size_t(s.channelCount + s.extraChannels);
  s.channels = static_cast<MixChannel*>(AUDSYS_ALLOC(sizeof(MixChannel) * records));
  s.primary = static_cast<MixChannel*>(AUDSYS_ALLOC(sizeof(MixChannel)));
  if (!s.slots || !s.channels || !s.primary) {
    AUDSYS_Shutdown();
    audsysSetError(AUDSYS_ERR_MEMORY);
    return false;
  }
  // Software channels come first, then 3D, then 2D, then the extra records. With 32, 4 and 2
  // channels the ranges are 0..31, 32..35 and 36..37, and the extras take 38..53. AUDSYS_Startup
  // relies on this order when it picks software ops by index.
  s.swFirst = 0;
  s.swLast = s.maxSoftware - 1;
  s.hw3DFirst = s.maxSoftware;
  s.hw3DLast = s.hw3DFirst + s.hw3DCount - 1;
  s.hw2DFirst = s.hw3DLast + 1;
  s.hw2DLast = s.hw2DFirst + s.hw2DCount - 1;

  for (int32_t i = 0; i < s.channelCount; ++i) {
    MixChannel* c = &s.channels[i];
    initChannel(c, i, i < s.maxSoftware);
    c->ops.reset(c);
    c->ops.stop(c);
    c->ops.setVolume(c, 255);
    c->ops.setFrequency(c, 44100);
    c->ops.setPan(c, 128);
  }
  for (int32_t i = 0; i < s.extraChannels; ++i) {
    MixChannel* c = &s.channels[s.channelCount + i];
    initChannel(c, -2, false);  // the media player fills these when it exists
    // initChannel was given -2 to keep the null ops; the real index goes in afterwards so that
    // handles resolve to this record.
    c->index = s.channelCount + i;
    c->flags &= ~CHAN_EXTRA;
    c->ops.reset(c);
  }
  initChannel(s.primary, AUDSYS_PRIMARY, false);
  s.primary->ops.reset(s.primary);
  s.primary->ops.stop(s.primary);
  s.primary->ops.setVolume(s.primary, 255);
  s.primary->ops.setFrequency(s.primary, s.mixRate);
  s.primary->ops.setPan(s.primary, -1);

  uint32_t mode = 0x80084012u | ((s.mixerType == 8 || s.mixerType == 9) ? AUDSYS_MONO : AUDSYS_STEREO);
  if (flags & AUDSYS_INIT_ENABLEOUTPUTFX) mode |= AUDSYS_ENABLEFX;
  s.primaryBuffer = AUDSYS_Sample_Alloc(-2, s.bufferFrames, mode, s.mixRate, 255, -1, 255);
  if (!s.primaryBuffer) {
    int32_t err = AUDSYS_GetLastError();
    s.initialised = false;
    AUDSYS_Shutdown();
    audsysSetError(err ? err : AUDSYS_ERR_BUFFER);
    return false;
  }
  std::strcpy(s.primaryBuffer->name, "AUDSYS Primary MixBuffer");

  // Must come before the start below, since AUDSYS_Channel_StartWithOptions refuses to run until
  // the library is initialised.
  s.initialised = true;
  AUDSYS_Channel_Start(AUDSYS_PRIMARY, s.primaryBuffer);
  s.primary->flags |= CHAN_RESERVED;

  // The hook runs with the primary channel started but before the mixer and stream threads. The
  // guard is held to the end of this function, so those threads cannot make a locked pass until
  // start-up is complete.
  if (g_hooks.onStartup) g_hooks.onStartup();
  audsysDiscStartup();
  mixerStartThread();
  audsysStreamThreadStart();
  AUDSYS_Spatial_Commit();
  audsysClearErrorAnyThread();
  return true;
}

int32_t AUDSYS_Query_MixerType() {
  AudsysGuard g;
  audsysClearError();
  return g_sys.mixerType;
}

int32_t AUDSYS_Query_ChannelCount() {
  AudsysGuard g;
  audsysClearError();
  return g_sys.channelCount;
}

int32_t AUDSYS_Query_PlayingCount() {
  AudsysGuard g;
  if (!ready()) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < g_sys.channelCount; ++i)
    if (g_sys.channels[i].ops.isPlaying(&g_sys.channels[i])) ++n;
  return n;
}

// ==== channels ====================================================================

int32_t AUDSYS_Channel_Start(int32_t channel, AudioSample* sample) {
  AudsysGuard g;
  audsysClearError();
  if (!sample || !audsysSampleValid(sample)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return -1;
  }
  return AUDSYS_Channel_StartWithOptions(channel, sample, g_sys.defaultUnit, false);
}

int32_t AUDSYS_Channel_StartWithOptions(int32_t channel, AudioSample* sample, DspUnit* unit,
                                        bool startPaused) {
  AudsysGuard g;
  if (!ready()) return -1;
  if (!sample || !audsysSampleValid(sample)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return -1;
  }
  if (!unit) {
    // A null unit means the default one. Other units must already be in the DSP chain.
    unit = g_sys.defaultUnit;
  } else if (!dspUnitIsInChain(unit) && unit != g_sys.defaultUnit) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return 0;
  }
  if (channel == AUDSYS_ALL) {
    // Passes bare indices, so a successful answer is the last channel's index and not a handle
    // with a serial.
    int32_t r = -1;
    for (int32_t i = 0; i < g_sys.channelCount; ++i) r = startOne(i, sample, unit, startPaused);
    return r;
  }
  return startOne(channel, sample, unit, startPaused);
}

bool AUDSYS_Channel_Halt(int32_t channel) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, haltImpl);
}

bool AUDSYS_Channel_SetRate(int32_t channel, int32_t hertz) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, [&](MixChannel* c) { return setRateImpl(c, hertz); });
}

int32_t AUDSYS_Channel_GetRate(int32_t channel) {
  AudsysGuard g;
  if (!ready()) return 0;
  // Gives the rate last requested through setRateImpl, not one read back from the driver.
  return forChannels(channel, 0, [](MixChannel* c) { return c->frequency; });
}

bool AUDSYS_Channel_SetLevel(int32_t channel, int32_t volume) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, [&](MixChannel* c) { return setLevelImpl(c, volume, false); });
}

bool AUDSYS_Channel_SetLevelAbsolute(int32_t channel, int32_t volume) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, [&](MixChannel* c) { return setLevelImpl(c, volume, true); });
}

bool AUDSYS_Channel_SetBalance(int32_t channel, int32_t pan) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, [&](MixChannel* c) { return setBalanceImpl(c, pan, false); });
}

bool AUDSYS_Channel_SetBalanceDirect(int32_t channel, int32_t pan) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, [&](MixChannel* c) { return setBalanceImpl(c, pan, true); });
}

bool AUDSYS_Channel_SetSurround(int32_t channel, bool on) {
  AudsysGuard g;
  if (!ready()) return false;
  // Changes the flag along the whole chain of sub channels and calls no op.
  return forChannels(channel, false, [&](MixChannel* c) {
    for (MixChannel* x = c; x; x = x->sub) {
      if (on)
        x->flags |= CHAN_SURROUND;
      else
        x->flags &= ~CHAN_SURROUND;
    }
    return true;
  });
}

bool AUDSYS_Channel_IsMuted(int32_t channel) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, [](MixChannel* c) { return (c->flags & CHAN_MUTED) != 0; });
}

bool AUDSYS_Channel_Pause(int32_t channel, bool paused) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, [&](MixChannel* c) { return pauseImpl(c, paused); });
}

bool AUDSYS_Channel_IsPaused(int32_t channel) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, [](MixChannel* c) { return (c->flags & CHAN_PAUSED) != 0; });
}

bool AUDSYS_Channel_Reserve(int32_t channel, bool reserved) {
  AudsysGuard g;
  if (!ready()) return false;
  // A reserved channel is skipped by searchFree, but it can still be started by naming it.
  return forChannels(channel, false, [&](MixChannel* c) {
    for (MixChannel* x = c; x; x = x->sub) {
      if (reserved)
        x->flags |= CHAN_RESERVED;
      else
        x->flags &= ~CHAN_RESERVED;
    }
    return true;
  });
}

bool AUDSYS_Channel_SetPosition(int32_t channel, int32_t frame) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, [&](MixChannel* c) {
    // The sub channel is moved to the same frame to stay in step; the answer is the main
    // channel's.
    bool r = c->ops.setPosition(c, frame);
    if (c->sub) c->sub->ops.setPosition(c->sub, frame);
    return r;
  });
}

int32_t AUDSYS_Channel_GetPosition(int32_t channel) {
  AudsysGuard g;
  if (!ready()) return 0;
  return forChannels(channel, 0, [](MixChannel* c) { return c->ops.getPosition(c); });
}

AudioSample* AUDSYS_Channel_CurrentSample(int32_t channel) {
  AudsysGuard g;
  if (!ready()) return nullptr;
  return forChannels(channel, static_cast<AudioSample*>(nullptr), [](MixChannel* c) { return c->sample; });
}

bool AUDSYS_Channel_IsActive(int32_t channel) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, [](MixChannel* c) { return c->ops.isPlaying(c); });
}

bool AUDSYS_Channel_PlaceInSpace(int32_t channel, const float* position, const float* velocity) {
  AudsysGuard g;
  if (!ready()) return false;
  return forChannels(channel, false, [&](MixChannel* c) { return place3DImpl(c, position, velocity); });
}

// ==== 3D listener =================================================================

bool AUDSYS_Spatial_PlaceListener(const float* position, const float* velocity, float fx, float fy,
                                  float fz, float ux, float uy, float uz) {
  AudsysGuard g;
  if (!ready()) return false;
  const float fwd[3] = {fx, fy, fz}, up[3] = {ux, uy, uz};
  // The listener goes both to the library's own spatial code and to the driver, as do the three
  // scales below. AUDSYS_Spatial_Commit then updates both sides in the same order.
  spatialPlaceListener(position, velocity, fwd, up);
  g_sys.ops->listener(position, velocity, fwd, up);
  return true;
}

bool AUDSYS_Spatial_Commit() {
  AudsysGuard g;
  if (!ready()) return false;
  spatialUpdateAll();
  g_sys.ops->commit3D();
  return true;
}

bool AUDSYS_Spatial_SetDopplerScale(float scale) {
  AudsysGuard g;
  if (!ready()) return false;
  spatialSetDoppler(scale);
  g_sys.ops->dopplerScale(scale);
  return true;
}

bool AUDSYS_Spatial_SetUnitScale(float scale) {
  AudsysGuard g;
  if (!ready()) return false;
  // Written as a negated comparison so that NaN, which fails any ordered comparison, is also
  // replaced by the minimum. Zero and negative scales end up there too.
  if (!(scale >= 0.00001f)) scale = 0.00001f;
  spatialSetDistance(scale);
  g_sys.ops->distanceScale(scale);
  return true;
}

bool AUDSYS_Spatial_SetRolloffScale(float scale) {
  AudsysGuard g;
  if (!ready()) return false;
  spatialSetRolloff(scale);
  g_sys.ops->rolloffScale(scale);
  return true;
}
