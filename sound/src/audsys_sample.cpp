// Samples: the slot table, mode normalisation, allocation, import, loop
// points and the guard frames behind the loop end.
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "internal/audsys_formats.h"
#include "internal/audsys_internal.h"

namespace {

// Samples handed out and not yet released.  A pointer that is not in here is
// never dereferenced.
std::unordered_set<const AudioSample*>& live() {
  static std::unordered_set<const AudioSample*> set;
  return set;
}

constexpr int32_t kMaxSlot = 1 << 20;        // far beyond any real program
// Lengths are checked at 4 bytes a frame, the widest format, so 268,435,456 frames is the limit
// and byte counts fit an int32_t.
constexpr int64_t kMaxBytes = int64_t(1) << 30;  // one sample's data
constexpr int32_t kMaxFrequency = 10000000;

// The null operations succeed without touching any data, so a sample that has no storage can still
// go through the normal release path.
bool nullAlloc(AudioSample*) { return true; }
void nullFree(AudioSample*) {}
bool nullUpload(AudioSample*, const void*, uint32_t, uint32_t, uint32_t) { return true; }
// Succeeds with null parts and zero lengths, so a caller must test the pointers as well as the
// result.
bool nullLock(AudioSample*, int32_t, int32_t, void** p1, void** p2, uint32_t* l1, uint32_t* l2) {
  if (p1) *p1 = nullptr;
  if (p2) *p2 = nullptr;
  if (l1) *l1 = 0;
  if (l2) *l2 = 0;
  return true;
}
bool nullUnlock(AudioSample*, void*, void*, uint32_t, uint32_t) { return true; }

// Fills in missing choices and settles conflicts: stereo beats mono, 16 bits beat 8, and 2D beats
// hardware 3D. A mode of 0 comes out as mono, 8 bits, loop off.
uint32_t normaliseMode(uint32_t mode) {
  const OutputDriverOps* ops = audsys().ops;
  bool hw3D = ops && ops->hasHw3D;
  bool hw2D = ops && ops->hasHw2D;
  if (!hw3D) mode &= ~AUDSYS_HW3D;
  if (!(mode & (AUDSYS_MONO | AUDSYS_STEREO))) mode |= AUDSYS_MONO;
  if (!(mode & (AUDSYS_8BITS | AUDSYS_16BITS))) mode |= AUDSYS_8BITS;
  if (!(mode & (AUDSYS_LOOP_OFF | AUDSYS_LOOP_NORMAL | AUDSYS_LOOP_BIDI))) mode |= AUDSYS_LOOP_OFF;
  if (!hw2D) {
    if (!(mode & AUDSYS_FORCE_HW2D)) mode &= ~AUDSYS_HW2D;
  } else if ((mode & AUDSYS_ENABLEFX) && !(mode & (AUDSYS_HW2D | AUDSYS_HW3D))) {
    mode |= AUDSYS_HW2D;
  }
  // Runs after the hardware 2D bit is settled, because that bit also rules out hardware 3D.
  if (mode & (AUDSYS_HW2D | AUDSYS_2D)) mode &= ~AUDSYS_HW3D;
  if (mode & AUDSYS_STEREO) mode &= ~AUDSYS_MONO;
  if (mode & AUDSYS_16BITS) mode &= ~AUDSYS_8BITS;
  if (mode & AUDSYS_HW2D) mode |= AUDSYS_2D;
  if (mode & AUDSYS_ENABLEFX) mode |= AUDSYS_UNIQUE;
  return mode;
}

// Grows the table in steps of 256 until the slot fits: slot 300 with a capacity of 256 gives 512.
bool ensureSlot(int32_t slot) {
  SoundSystem& s = audsys();
  if (slot < s.slotCapacity) return true;
  int32_t cap = s.slotCapacity;
  while (cap <= slot) cap += 256;
  // Kept in a local until it is known to be non-null; on failure the table pointer and the
  // capacity stay as they were.
  auto* grown = static_cast<AudioSample**>(
      memRealloc(nullptr, s.slots, sizeof(AudioSample*) * size_t(cap), __FILE__, __LINE__));
  if (!grown) {
    audsysSetError(AUDSYS_ERR_MEMORY);
    return false;
  }
  s.slots = grown;
  s.slotCapacity = cap;
  return true;
}

void setName(AudioSample* smp, const char* name) {
  std::strncpy(smp->name, name ? name : "", sizeof smp->name - 1);
  // strncpy writes no terminator when the name is cut, so the last byte is set here.
  smp->name[sizeof smp->name - 1] = 0;
}

// Makes every user let go of the sample before its data and record are freed: channels, the
// output, then the song hook. It reads smp without checking it, so callers must pass a live
// sample.
void releaseImpl(AudioSample* smp) {
  SoundSystem& s = audsys();
  auto haltIf = [&](MixChannel* c) {
    if (c->sample == smp) {
      c->ops.stop(c);
      c->sample = nullptr;
      c->priority = 0;
    }
    // A channel's sub-channel can hold the sample on its own, so it is tested apart from the main
    // one.
    if (c->sub && c->sub->sample == smp) {
      c->sub->ops.stop(c->sub);
      c->sub->sample = nullptr;
    }
  };
  if (s.channels)
    for (int32_t i = 0; i < s.channelCount + s.extraChannels; ++i) haltIf(&s.channels[i]);
  if (s.primary) haltIf(s.primary);
  outputSampleReleased(smp);
  if (smp->usedBySong && audsysHooks().onSampleRelease) audsysHooks().onSampleRelease(smp);
  smp->ops.free(smp);
  // The slot is emptied only if it still holds this very sample; slot -2 has no entry to clear.
  if (smp->slot >= 0 && s.slots && smp->slot < s.slotCapacity && s.slots[smp->slot] == smp)
    s.slots[smp->slot] = nullptr;
  // Once out of the live set, the pointer is refused by audsysSampleValid without being read.
  live().erase(smp);
  AUDSYS_FREE_MEM(smp);
}

// Slot -1 takes the first empty slot, -2 keeps the sample out of the table, and any other slot is
// used as given, releasing the sample already there.
AudioSample* reserveImpl(int32_t slot, uint32_t mode) {
  SoundSystem& s = audsys();
  if (slot < -2 || slot >= kMaxSlot) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return nullptr;
  }
  if (slot != -2 && !s.slots) {
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return nullptr;
  }
  mode = normaliseMode(mode);
  if (slot == -1) {
    // Used when no slot is empty: with 256 full slots the new sample goes to slot 256 and
    // ensureSlot grows the table.
    slot = s.slotCapacity;
    for (int32_t i = 0; i < s.slotCapacity; ++i) {
      if (!s.slots[i]) {
        slot = i;
        break;
      }
    }
  }
  if (slot >= 0) {
    if (!ensureSlot(slot)) return nullptr;
    // The old sample goes before the new record is allocated, so a failure below leaves the slot
    // empty.
    if (s.slots[slot]) releaseImpl(s.slots[slot]);
  }
  auto* smp = static_cast<AudioSample*>(AUDSYS_ALLOC(sizeof(AudioSample)));
  if (!smp) {
    audsysSetError(AUDSYS_ERR_MEMORY);
    return nullptr;
  }
  smp->slot = slot;
  // A position of -1 means that no frame is saved, so sampleRestoreGuards has nothing to put back.
  smp->guardPos[0] = smp->guardPos[1] = -1;
  smp->playLimit = -1;
  smp->frequency = 44100;
  smp->volume = 255;
  smp->pan = 128;
  smp->priority = 255;
  smp->mode = mode;
  smp->middleC = 8363;
  smp->minDistance = 1.0f;
  smp->maxDistance = 1000000.0f;
  // The null set goes in first, so an operation that the driver does not fill in can still be
  // called.
  sampleOpsNull(smp);
  if (mode & (AUDSYS_HW3D | AUDSYS_HW2D))
    s.ops->sampleOps(smp);
  else
    swSampleOpsFill(smp);
  if (slot >= 0) s.slots[slot] = smp;
  live().insert(smp);
  return smp;
}

bool checkSample(AudioSample* smp) {
  if (!smp || !audsysSampleValid(smp)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  return true;
}

AudioSample* importRaw(SysFile* f, int32_t slot, uint32_t mode, const char* name) {
  int64_t size = fileLength(f);
  if (size <= 0) {
    audsysSetError(AUDSYS_ERR_FILE_BAD);
    return nullptr;
  }
  int64_t frames = size;
  // Each halving drops a remainder: 4,003 bytes of 16-bit stereo give 1,000 frames, and the last 3
  // bytes are ignored.
  if (mode & AUDSYS_STEREO) frames /= 2;
  if (mode & AUDSYS_16BITS) frames /= 2;
  if (frames < 1) {
    audsysSetError(AUDSYS_ERR_FILE_BAD);
    return nullptr;
  }
  // Checked before the cast to int32_t below, which could otherwise cut a large count.
  if (frames * 4 > kMaxBytes) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return nullptr;
  }
  AudioSample* smp = AUDSYS_Sample_Alloc(slot, int32_t(frames), mode & ~AUDSYS_LOADRAW, 44100, 255,
                                         (mode & AUDSYS_STEREO) ? -1 : 128, 255);
  if (!smp) return nullptr;
  setName(smp, name);
  smp->middleC = 8363;
  // Read from the sample's mode, not the caller's, because allocation has filled in the missing
  // format bits.
  size_t unit = (smp->mode & AUDSYS_16BITS) ? 2 : 1;
  size_t bytes = size_t(sampleBytes(smp));
  // The vector starts zeroed, so bytes that a short read does not deliver are uploaded as zeros.
  std::vector<uint8_t> data(bytes);
  fileSeek(f, 0, 0);
  fileRead(data.data(), unit, bytes / unit, f);
  if (!AUDSYS_Sample_Upload(smp, data.data(), smp->mode)) {
    releaseImpl(smp);
    return nullptr;
  }
  return smp;
}

// Replaces a stereo sample by a mono copy in the same slot. On success the stereo sample is
// released and its pointer must not be used again.
AudioSample* mixDown(AudioSample* st) {
  int32_t slot = st->slot;
  uint32_t mode = (st->mode & ~(AUDSYS_STEREO | AUDSYS_MONO_MIXDOWN)) | AUDSYS_MONO;
  // Allocated outside the table, because reserving the stereo sample's own slot would release it
  // before its frames are read.
  AudioSample* mono = AUDSYS_Sample_Alloc(-2, st->length, mode, st->frequency, st->volume,
                                          st->pan == -1 ? 128 : st->pan, 255);
  if (!mono) return nullptr;
  void *s1, *s2, *d1, *d2;
  uint32_t sl1, sl2, dl1, dl2;
  st->ops.lock(st, 0, sampleBytes(st), &s1, &s2, &sl1, &sl2);
  mono->ops.lock(mono, 0, sampleBytes(mono), &d1, &d2, &dl1, &dl2);
  // Stored 8-bit data is signed whatever the source was: the unsigned bit
  // only says how it came in.
  if (s1 && d1) downmixToMono(d1, s1, st->length, st->mode & ~AUDSYS_UNSIGNED);
  mono->ops.unlock(mono, d1, d2, dl1, dl2);
  st->ops.unlock(st, s1, s2, sl1, sl2);
  std::memcpy(mono->name, st->name, sizeof mono->name);
  mono->loopStart = st->loopStart;
  mono->loopLength = st->loopLength;
  mono->middleC = st->middleC;
  mono->playLimit = st->playLimit;
  // Releasing the stereo sample empties its slot, which the mono copy then takes.
  releaseImpl(st);
  if (slot >= 0 && ensureSlot(slot)) {
    audsys().slots[slot] = mono;
    mono->slot = slot;
  }
  // The loop points were copied after allocation had set guards for a whole-length loop, so the
  // guards are made again.
  sampleRedoGuards(mono);
  return mono;
}

}  // namespace

bool audsysSampleValid(const AudioSample* s) { return s && live().count(s) != 0; }

void sampleOpsNull(AudioSample* s) { s->ops = {nullAlloc, nullFree, nullUpload, nullLock, nullUnlock}; }

int32_t sampleFrameBytes(uint32_t mode) {
  return ((mode & AUDSYS_16BITS) ? 2 : 1) * ((mode & AUDSYS_STEREO) ? 2 : 1);
}

// For example, 1,000 frames of 16-bit stereo are 4,000 bytes.
int32_t sampleBytes(const AudioSample* s) { return s->length * sampleFrameBytes(s->mode); }

void sampleRestoreGuards(AudioSample* s) {
  if (!s->data) return;
  int32_t fb = sampleFrameBytes(s->mode);
  for (int i = 0; i < 2; ++i) {
    if (s->guardPos[i] >= 0) std::memcpy(s->data + int64_t(s->guardPos[i]) * fb, &s->guard[i], size_t(fb));
    // Marks the frame as put back, so a second call cannot overwrite newer data with the saved
    // copy.
    s->guardPos[i] = -1;
  }
}

// Writes what an interpolating mixer must find just past the loop end: the
// loop's start for a normal loop, the mirrored end for a ping-pong loop.  The
// frames that were there are saved so that they can be put back.
void sampleRedoGuards(AudioSample* s) {
  if (!s->data || s->length < 1) return;
  // Old guards must come out first; otherwise guard copies could be saved as if they were sound
  // and the real frames lost.
  sampleRestoreGuards(s);
  int32_t fb = sampleFrameBytes(s->mode);
  int32_t start = s->loopStart, end = s->loopStart + s->loopLength;
  if (start < 0 || end > s->length || end <= start) return;
  for (int i = 0; i < 2; ++i) {
    // The loop end may equal the length, so the data must have room for two frames past the last
    // one.
    s->guardPos[i] = end + i;
    s->guard[i] = 0;
    std::memcpy(&s->guard[i], s->data + int64_t(end + i) * fb, size_t(fb));
  }
  // With looping off, the two frames are saved but keep their content.
  uint32_t loop = s->mode & 7;
  auto copyFrame = [&](int32_t to, int32_t from) {
    std::memmove(s->data + int64_t(to) * fb, s->data + int64_t(from) * fb, size_t(fb));
  };
  if (loop & AUDSYS_LOOP_NORMAL) {
    // A loop of frames 100 to 149 has end = 150, so frames 150 and 151 receive 100 and 101. A
    // one-frame loop repeats its only frame.
    copyFrame(end, start);
    copyFrame(end + 1, start + 1 < end ? start + 1 : start);
  } else if (loop & AUDSYS_LOOP_BIDI) {
    // For the same loop, frames 150 and 151 receive 149 and 148, as if playback had turned round.
    copyFrame(end, end - 1);
    copyFrame(end + 1, end - 2 >= start ? end - 2 : start);
  }
}

void samplesReleaseAll() {
  SoundSystem& s = audsys();
  if (s.slots) {
    // The table is freed only after this loop, because each release still clears its own entry.
    for (int32_t i = 0; i < s.slotCapacity; ++i)
      if (s.slots[i]) releaseImpl(s.slots[i]);
    AUDSYS_FREE_MEM(s.slots);
    s.slots = nullptr;
  }
  // Samples outside the table (slot -2) die with the library too.
  std::vector<const AudioSample*> rest(live().begin(), live().end());
  // Walks a copy, since each release erases from the live set and would invalidate an iterator
  // into it.
  for (const AudioSample* smp : rest) releaseImpl(const_cast<AudioSample*>(smp));
  s.slotCapacity = 256;
}

AudioSample* AUDSYS_Sample_Reserve(int32_t slot, uint32_t mode) {
  AudsysGuard g;
  audsysClearError();
  // Gives a record with defaults and operations but no sound storage; only AUDSYS_Sample_Alloc
  // calls the alloc operation.
  return reserveImpl(slot, mode);
}

AudioSample* AUDSYS_Sample_Alloc(int32_t slot, int32_t length, uint32_t mode, int32_t frequency,
                                 int32_t volume, int32_t pan, int32_t priority) {
  // Import holds this guard while it calls Alloc, so the lock must allow the same thread to enter
  // again.
  AudsysGuard g;
  audsysClearError();
  // Checked before the slot is reserved, so bad arguments do not cost the caller the sample
  // already in that slot.
  if (length < 1 || int64_t(length) * 4 > kMaxBytes || frequency < 1 || frequency > kMaxFrequency) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return nullptr;
  }
  AudioSample* smp = reserveImpl(slot, mode);
  if (!smp) return nullptr;
  smp->length = length;
  smp->loopStart = 0;
  smp->loopLength = length;
  smp->frequency = frequency;
  smp->volume = volume;
  smp->pan = pan;
  smp->priority = priority;
  smp->decoder = nullptr;
  smp->usedBySong = 0;
  if (!smp->ops.alloc(smp)) {
    // Saved first, because the release below may change the last error.
    int32_t err = AUDSYS_GetLastError();
    // The null operations keep the release from freeing storage that was never made.
    smp->ops = {nullAlloc, nullFree, nullUpload, nullLock, nullUnlock};
    releaseImpl(smp);
    audsysSetError(err ? err : AUDSYS_ERR_MEMORY);
    return nullptr;
  }
  sampleRedoGuards(smp);
  return smp;
}

bool AUDSYS_Sample_Release(AudioSample* sample) {
  AudsysGuard g;
  audsysClearError();
  // A second release of the same pointer fails here, unless its address has since gone to a new
  // sample.
  if (!checkSample(sample)) return false;
  releaseImpl(sample);
  return true;
}

AudioSample* AUDSYS_Sample_Import(int32_t slot, const void* source, uint32_t mode, int32_t length) {
  AudsysGuard g;
  audsysClearError();
  if (!audsys().initialised) {
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return nullptr;
  }
  bool memory = (mode & AUDSYS_LOADMEMORY) != 0;
  if (!source || (memory && length < 1)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return nullptr;
  }
  SysFile* f = fileOpenEx(source, memory, length);
  if (!f) {
    audsysSetError(AUDSYS_ERR_FILE_OPEN);
    return nullptr;
  }
  const char* name = memory ? "Memory file" : static_cast<const char*>(source);
  AudioSample* smp = nullptr;
  if (mode & AUDSYS_LOADRAW) {
    smp = importRaw(f, slot, mode, name);
  } else {
    // The first reader that knows the format decides: it makes the sample
    // or its failure is the caller's error.
    ReadResult r = readNotMine();
    for (const FormatRecord* format : sampleTrialOrder()) {
      // The previous reader may have moved the file position, so each trial starts at the
      // beginning.
      fileSeek(f, 0, 0);
      r = format->loadSample(f, slot, mode, name, &smp);
      if (r.status != ReadStatus::NotMine) break;
    }
    if (!r.ok()) {
      smp = nullptr;
      audsysSetError(r.error);
    }
  }
  fileCloseEx(f);
  if (!smp) return nullptr;
  // Clears errors left on the way to a sample that loaded.
  audsysClearErrorAnyThread();
  // A stereo sample asked for in hardware 3D is mixed down even if the caller did not request it.
  if ((mode & AUDSYS_HW3D) && (smp->mode & AUDSYS_STEREO)) mode |= AUDSYS_MONO_MIXDOWN;
  if ((smp->mode & AUDSYS_STEREO) && (mode & AUDSYS_MONO_MIXDOWN)) smp = mixDown(smp);
  return smp;
}

bool AUDSYS_Sample_Upload(AudioSample* sample, const void* data, uint32_t mode) {
  AudsysGuard g;
  audsysClearError();
  if (!checkSample(sample)) return false;
  if (!data) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  if (mode & AUDSYS_2D) mode &= ~AUDSYS_HW3D;
  if (mode & AUDSYS_16BITS) mode &= ~AUDSYS_8BITS;
  if (mode & AUDSYS_STEREO) mode &= ~AUDSYS_MONO;
  int64_t bytes = sample->length;
  if ((mode & AUDSYS_16BITS) && !(mode & 0x400C00)) bytes *= 2;
  // Multiplies before dividing to keep precision: 2,800 becomes 1,600.
  if (mode & 0x800000) bytes = bytes * 16 / 28;
  if (mode & AUDSYS_STEREO) bytes *= 2;
  // The given mode may be wider than the stored format: 1,000 frames sent as 16-bit to an 8-bit
  // mono sample count 2,000 bytes, cut to 1,000.
  if (bytes > sampleBytes(sample)) bytes = sampleBytes(sample);
  return sample->ops.upload(sample, data, 0, uint32_t(bytes), mode);
}

bool AUDSYS_Sample_Lock(AudioSample* sample, int32_t offset, int32_t length, void** part1,
                        void** part2, uint32_t* length1, uint32_t* length2) {
  AudsysGuard g;
  audsysClearError();
  auto zero = [&] {
    if (part1) *part1 = nullptr;
    if (part2) *part2 = nullptr;
    if (length1) *length1 = 0;
    if (length2) *length2 = 0;
  };
  // Offset and length are in bytes, and an offset right at the end is accepted. On a refusal the
  // outputs are zeroed, so no stale pointer is left.
  if (!checkSample(sample) || offset < 0 || offset > sampleBytes(sample) || length < 0) {
    zero();
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  return sample->ops.lock(sample, offset, length, part1, part2, length1, length2);
}

bool AUDSYS_Sample_Unlock(AudioSample* sample, void* part1, void* part2, uint32_t length1,
                          uint32_t length2) {
  AudsysGuard g;
  audsysClearError();
  if (!checkSample(sample)) return false;
  return sample->ops.unlock(sample, part1, part2, length1, length2);
}

bool AUDSYS_Sample_SetFlags(AudioSample* sample, uint32_t mode) {
  AudsysGuard g;
  audsysClearError();
  if (!checkSample(sample)) return false;
  // Only the loop kind and the 2D bit can change here. With several loop bits set, normal beats
  // ping-pong, and no loop bit leaves the kind alone.
  if (mode & 7) {
    uint32_t loop = (mode & AUDSYS_LOOP_NORMAL) ? AUDSYS_LOOP_NORMAL
                    : (mode & AUDSYS_LOOP_BIDI) ? AUDSYS_LOOP_BIDI
                                                : AUDSYS_LOOP_OFF;
    sample->mode = (sample->mode & ~7u) | loop;
    sampleRedoGuards(sample);
  }
  if ((mode & AUDSYS_2D) && !(sample->mode & AUDSYS_HW3D)) sample->mode |= AUDSYS_2D;
  return true;
}

bool AUDSYS_Sample_SetLoopPoints(AudioSample* sample, int32_t start, int32_t end) {
  AudsysGuard g;
  audsysClearError();
  if (!checkSample(sample)) return false;
  // The end is the last frame inside the loop, so it must be below the length, and a loop has at
  // least two frames.
  if (start < 0 || start >= end || end >= sample->length) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  sampleRestoreGuards(sample);
  sample->loopStart = start;
  // Both ends count: start 100 and end 149 give 50 frames.
  sample->loopLength = end - start + 1;
  sampleRedoGuards(sample);
  return true;
}

bool AUDSYS_Sample_StoreDefaults(AudioSample* sample, int32_t frequency, int32_t volume,
                                 int32_t pan, int32_t priority) {
  AudsysGuard g;
  audsysClearError();
  if (!checkSample(sample)) return false;
  // Zero or a negative value means "leave as it is" for all four settings; a frequency above the
  // limit is lowered to it.
  if (frequency > 0) sample->frequency = frequency > kMaxFrequency ? kMaxFrequency : frequency;
  if (volume > 0) sample->volume = volume;
  if (pan > 0) sample->pan = pan;
  if (priority > 0) sample->priority = priority;
  return true;
}

bool AUDSYS_Sample_ReadDefaults(AudioSample* sample, int32_t* frequency, int32_t* volume,
                                int32_t* pan, int32_t* priority) {
  AudsysGuard g;
  audsysClearError();
  if (!checkSample(sample)) return false;
  // A null pointer skips that value, so callers can ask for just the ones they need.
  if (frequency) *frequency = sample->frequency;
  if (volume) *volume = sample->volume;
  if (pan) *pan = sample->pan;
  if (priority) *priority = sample->priority;
  return true;
}
