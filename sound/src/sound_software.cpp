// The software mixer: kind selection, block and ring sizes, the mixer
// thread, the standard DSP units, the software sample and channel operations,
// and software 3D placement.
#include <cmath>
#include <cstring>

#include "internal/audsys_internal.h"

// mixerInit scales this with the mix rate, so that it spans the same time at any rate: 128 frames
// at 44100 Hz, 139 at 48000 Hz.
int32_t rampLength = 128;

// floor(16 * sqrt(i)): a constant-power pan law.
const uint8_t panTable[256] = {
    0, 16, 22, 27, 32, 35, 39, 42, 45, 48, 50, 53, 55, 57, 59, 61, 64, 65, 67, 69,
    71, 73, 75, 76, 78, 80, 81, 83, 84, 86, 87, 89, 90, 91, 93, 94, 96, 97, 98, 99,
    101, 102, 103, 104, 106, 107, 108, 109, 110, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122,
    123, 124, 125, 126, 128, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142,
    143, 144, 144, 145, 146, 147, 148, 149, 150, 150, 151, 152, 153, 154, 155, 155, 156, 157, 158, 159,
    160, 160, 161, 162, 163, 163, 164, 165, 166, 167, 167, 168, 169, 170, 170, 171, 172, 173, 173, 174,
    175, 176, 176, 177, 178, 178, 179, 180, 181, 181, 182, 183, 183, 184, 185, 185, 186, 187, 187, 188,
    189, 189, 190, 191, 192, 192, 193, 193, 194, 195, 195, 196, 197, 197, 198, 199, 199, 200, 201, 201,
    202, 203, 203, 204, 204, 205, 206, 206, 207, 208, 208, 209, 209, 210, 211, 211, 212, 212, 213, 214,
    214, 215, 215, 216, 217, 217, 218, 218, 219, 219, 220, 221, 221, 222, 222, 223, 224, 224, 225, 225,
    226, 226, 227, 227, 228, 229, 229, 230, 230, 231, 231, 232, 232, 233, 234, 234, 235, 235, 236, 236,
    237, 237, 238, 238, 239, 240, 240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247,
    247, 248, 248, 249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 254, 255,
};

namespace {

// Both swChannelSetFrequency and the Doppler step in spatialUpdateChannel hold to this bound. At a
// mix rate of 44100 Hz it is a step of 16 source frames per output frame.
constexpr int32_t kMaxHertz = 705600;

// ---- standard DSP units ----------------------------------------------------------

void* unitClear(void* block, void*, int32_t frames, void*) {
  audsys().kind->clear(block, frames);
  // Returning the block rather than the incoming buffer makes the units that follow work on the
  // freshly cleared memory.
  return block;
}

void* unitMixCb(void*, void* buffer, int32_t frames, void* user) {
  // The user pointer is the unit itself, which mixerInit fills in after creating it; the unit's
  // channel list is reached through it.
  auto* unit = static_cast<DspUnit*>(user);
  AudsysGuard g;
  if (!listEmpty(&unit->channels)) audsys().kind->mix(buffer, &unit->channels, frames, 0);
  return buffer;
}

void* unitMusic(void* block, void* buffer, int32_t frames, void*) {
  AudsysGuard g;
  if (auto step = audsysHooks().musicStep) return step(block, buffer, frames);
  return buffer;
}

void* unitWriteOut(void*, void* buffer, int32_t frames, void*) {
  SoundSystem& s = audsys();
  AudioSample* ring = s.primaryBuffer;
  if (!ring) return buffer;
  int32_t ch = s.kind->channels;
  // The ring is addressed in bytes of 16-bit samples, whatever width the mixer works in. With
  // blocks of 1200 frames in stereo, block 2 starts at 1200 * 2 * 2 * 2 = 9600.
  int32_t offset = s.blockFrames * s.kind->currentBlock * ch * 2;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t l1 = 0, l2 = 0;
  if (!ring->ops.lock(ring, offset, frames * ch * 2, &p1, &p2, &l1, &l2)) return buffer;
  int32_t f1 = int32_t(l1) / ch / 2, f2 = int32_t(l2) / ch / 2;
  if (p1) s.kind->writeOut(p1, buffer, f1);
  if (p2) {
    // The second span continues where the first ended, but the source holds mixer samples, so the
    // skip uses the kind's own sample width and not the ring's two bytes.
    auto* rest = static_cast<uint8_t*>(buffer) + size_t(f1) * size_t(s.kind->bits / 8 * ch);
    s.kind->writeOut(p2, rest, f2);
  }
  ring->ops.unlock(ring, p1, p2, l1, l2);
  return buffer;
}

// ---- mixer thread ------------------------------------------------------------------

void mixerThread(void*) {
  SoundSystem& s = audsys();
  s.threadDone = false;
  int32_t ringBlocks = s.bufferFrames / s.blockFrames;
  while (!s.stop.load()) {
    MixChannel* primary = s.primary;
    // Until the output has made both the ring and the channel that plays it, there is no position
    // to follow, so the thread just waits and looks again.
    if (!s.primaryBuffer || !primary || ringBlocks < 1) {
      sysEventWait(s.wake, 1);
      continue;
    }
    int64_t pos = primary->ops.getPosition(primary);
    // The play position is reduced to a block index. The inner loop then mixes until the write
    // block catches up with it: in a ring of four with block 2 playing and block 0 next, it mixes
    // 0 and 1 and stops, never writing the block being heard.
    int32_t playing = int32_t((pos % s.bufferFrames) / s.blockFrames);
    while (!s.stop.load()) {
      // The guard is taken anew for each block, so other threads can get the lock between two
      // blocks when several are due.
      AudsysGuard g;
      if (s.kind->currentBlock == playing) break;
      cpuMeterStart(&s.cpu);
      mixBlock(s.kind->currentBlock * s.blockFrames, s.blockFrames);
      // Advanced only after the block is mixed, because the units read currentBlock to find their
      // place in the ring and in the level slots.
      s.kind->currentBlock = (s.kind->currentBlock + 1) % ringBlocks;
      s.cpuUsage.store(cpuMeterStop(&s.cpu, 90.0f));
    }
    sysEventWait(s.wake, 10);
  }
  s.threadDone = true;
}

void computeGains(MixChannel* c) {
  int32_t vol = c->curVolume;
  // A pan of -1 means no panning: every side gets the plain volume, and the distance attenuation
  // in gainFactor is not applied.
  if (c->curPan == -1) {
    c->gainL = c->gainR = c->gainC = vol;
    return;
  }
  int32_t scaled = c->gainFactor * vol / 255;
  // The two sides read the table from opposite ends. At pan 128 with full volume and factor, left
  // is panTable[127] = 180 and right panTable[128] = 181, about 0.71 of 255 each, which keeps the
  // total power level; at pan 255 left is 0 and right 255.
  c->gainL = panTable[255 - c->curPan] * scaled / 255;
  c->gainR = panTable[c->curPan] * scaled / 255;
  c->gainC = scaled / 2;
}

// ---- software sample operations -------------------------------------------------------

bool swSampleAlloc(AudioSample* s) {
  if (s->mode & 0x400000) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  size_t bytes = size_t(sampleBytes(s));
  s->alloc = AUDSYS_ALLOC(bytes + 64);
  if (!s->alloc) {
    audsysSetError(AUDSYS_ERR_MEMORY);
    return false;
  }
  // Of the 64 extra bytes, 16 lie before the first sample and 48 after the last. Freeing must go
  // through alloc, since data does not point at the start of the allocation.
  s->data = static_cast<uint8_t*>(s->alloc) + 16;
  return true;
}

void swSampleFree(AudioSample* s) {
  AudsysGuard g;  // never while a pass reads it
  AUDSYS_FREE_MEM(s->alloc);
  // With data null, later uploads and locks are refused and channelPeak reports silence, instead
  // of touching freed memory.
  s->alloc = nullptr;
  s->data = nullptr;
}

bool swSampleUpload(AudioSample* s, const void* src, uint32_t offset, uint32_t bytes, uint32_t mode) {
  if (!s || !s->data || !src) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  AudsysGuard g;
  // Every write to the sample sits between restoring the guards and redoing them, so each way out
  // below this point has to call sampleRedoGuards.
  sampleRestoreGuards(s);
  uint32_t size = uint32_t(sampleBytes(s));
  // Clamping here keeps the unsigned size - offset below from wrapping round; an offset past the
  // end turns into an upload of no bytes.
  if (offset > size) offset = size;
  // Compressed data can be larger than the decoded sample (9 bits for an
  // 8-bit sample at the widest): the decoder bounds its reading by `bytes`
  // and its writing by the sample.
  if (mode & (AUDSYS_IT214 | AUDSYS_IT215)) {
    auto unpack = audsysHooks().itDecompress;
    if (!unpack) {
      audsysSetError(AUDSYS_ERR_FORMAT);
      sampleRedoGuards(s);
      return false;
    }
    bool ok = unpack(s, src, offset, bytes, mode);
    sampleRedoGuards(s);
    return ok;
  }
  if (bytes > size - offset) bytes = size - offset;
  uint8_t* dst = s->data + offset;
  std::memcpy(dst, src, bytes);
  bool wide = (mode & AUDSYS_16BITS) != 0;
  // The running sum starts at zero for each upload, so delta data split over several calls must
  // start afresh in each part. The 8-bit deltas 5, 3, 254 become 5, 8, 6, with the sum wrapping at
  // 256.
  if (mode & AUDSYS_DELTA) {
    if (wide) {
      int16_t acc = 0;
      // An odd last byte is left as copied, since it is no whole sample.
      for (uint32_t i = 0; i + 2 <= bytes; i += 2) {
        int16_t v;
        std::memcpy(&v, dst + i, 2);
        acc = int16_t(acc + v);
        std::memcpy(dst + i, &acc, 2);
      }
    } else {
      uint8_t acc = 0;
      for (uint32_t i = 0; i < bytes; ++i) dst[i] = acc = uint8_t(acc + dst[i]);
    }
  }
  // This comes after the delta sum because it converts final values: flipping the top bit of every
  // delta would be summed along with them. It maps unsigned 128 to 0 and 255 to 127; for 16 bits
  // only the high byte, at the odd offsets, changes.
  if (mode & AUDSYS_UNSIGNED) {
    if (wide) {
      for (uint32_t i = 1; i < bytes; i += 2) dst[i] ^= 0x80;
    } else {
      for (uint32_t i = 0; i < bytes; ++i) dst[i] ^= 0x80;
    }
  }
  sampleRedoGuards(s);
  return true;
}

bool swSampleLock(AudioSample* s, int32_t offset, int32_t length, void** p1, void** p2, uint32_t* l1,
                  uint32_t* l2) {
  // The outputs are cleared before anything is checked, so a refused lock leaves null pointers and
  // zero lengths.
  if (p1) *p1 = nullptr;
  if (p2) *p2 = nullptr;
  if (l1) *l1 = 0;
  if (l2) *l2 = 0;
  int32_t size = sampleBytes(s);
  if (!s->data || offset < 0 || length < 0 || offset >= size) return false;
  if (length > size) length = size;
  AudsysGuard g;
  sampleRestoreGuards(s);
  // The sample is treated as a ring: a span past its end continues at the start. With a size of
  // 1000, offset 900 and length 300 give 100 bytes at 900 and 200 bytes at 0.
  int32_t first = length < size - offset ? length : size - offset;
  if (p1) *p1 = s->data + offset;
  if (l1) *l1 = uint32_t(first);
  if (length > first) {
    if (p2) *p2 = s->data;
    if (l2) *l2 = uint32_t(length - first);
  }
  // The guards stay restored until swSampleUnlock redoes them, so each successful lock needs its
  // unlock.
  return true;
}

bool swSampleUnlock(AudioSample* s, void*, void*, uint32_t, uint32_t) {
  AudsysGuard g;
  sampleRedoGuards(s);
  return true;
}

// ---- software channel operations ------------------------------------------------------

void swChannelOpen(MixChannel* c) {
  SoundSystem& s = audsys();
  // Slots are made only when level meters were asked for, and a channel that already has them
  // keeps them, so opening it again loses no memory.
  if (!(s.flags & AUDSYS_INIT_LEVELMETERS) || c->levelSlots || s.blockFrames < 1) return;
  // Eight bytes per ring block: a left and a right peak of four bytes each, filled by unitLevels.
  c->levelSlots = static_cast<int32_t*>(AUDSYS_ALLOC(size_t(s.bufferFrames / s.blockFrames) * 8));
}

void swChannelClose(MixChannel* c) {
  AUDSYS_FREE_MEM(c->levelSlots);
  c->levelSlots = nullptr;
}

bool swChannelSetSample(MixChannel* c, AudioSample* s) {
  AudsysGuard g;
  c->sample = s;
  return true;
}

bool swChannelStart(DspUnit* unit, MixChannel* c, AudioSample* s) {
  AudsysGuard g;
  SoundSystem& sys = audsys();
  if (!unit) unit = sys.unitMix;
  // A start position at or past the loop end falls back to the beginning. It is used up by this
  // start: the next one begins at 0 unless it is set again.
  if (c->startPos >= s->loopStart + s->loopLength) c->startPos = 0;
  // Positions are fixed point with the frame in the upper 32 bits and the fraction in the lower
  // 32.
  c->pos = int64_t(c->startPos) << 32;
  c->startPos = 0;
  // Every start runs forward; to play backward, the negative frequency has to be set after the
  // start, or this line undoes it.
  c->direction = 1;
  c->rampL = c->rampR = 0;
  c->rampIncL = c->rampIncR = 0.0f;
  c->rampIncLi = c->rampIncRi = 0;
  c->rampLeft = 0;
  c->rampPlanL = c->rampPlanR = -1;
  // Music channels are not put on any unit's list here, so unitMixCb does not mix them. The others
  // move from the list they are on to the end of the unit's.
  if (!(c->flags & CHAN_MUSIC) && unit) {
    listUnlink(&c->link);
    listAppend(&unit->channels, &c->link);
  }
  c->unit = unit;
  return true;
}

bool swChannelStop(MixChannel* c) {
  AudsysGuard g;
  // The channel goes from its unit's list to the free list, but its sample stays assigned, and
  // swChannelIsPlaying goes by the sample alone.
  listUnlink(&c->link);
  listAppend(&audsys().freeList, &c->link);
  c->pos = 0;
  c->flags &= ~CHAN_MUSIC;
  return true;
}

bool swChannelSetPosition(MixChannel* c, int32_t frame) {
  AudsysGuard g;
  if (!c->sample || frame < 0 || frame >= c->sample->length) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  // The fraction is dropped, so playback goes on exactly at the start of the frame.
  c->pos = int64_t(frame) << 32;
  return true;
}

int32_t swChannelGetPosition(MixChannel* c) { return int32_t(c->pos >> 32); }

// The largest level the coming block reaches, walking it as the mixer would
// but without interpolation or ramps; peak x gain >> 8, doubled.
void channelPeak(MixChannel* c, int32_t* outL, int32_t* outR) {
  int32_t peakL = 0, peakR = 0;
  AudioSample* s = c->sample;
  if (s && s->data && !(c->flags & (CHAN_MUTED | CHAN_PAUSED)) && c->step > 0) {
    int64_t pos = c->pos;
    int32_t dir = c->direction;
    int64_t S = int64_t(s->loopStart) << 32, E = int64_t(s->loopStart + s->loopLength) << 32;
    bool stereo = (s->mode & AUDSYS_STEREO) != 0, wide = (s->mode & AUDSYS_16BITS) != 0;
    auto at = [&](int64_t k) -> int32_t {
      if (wide) {
        int16_t v;
        std::memcpy(&v, s->data + k * 2, 2);
        return v;
      }
      // 8-bit samples are scaled to the 16-bit range, so one gain formula and one full scale serve
      // both widths.
      return int32_t(int8_t(s->data[k])) * 256;
    };
    for (int32_t i = 0; i < audsys().blockFrames; ++i) {
      if (dir == 1 && pos >= E) {
        if (c->loopMode & AUDSYS_LOOP_NORMAL) {
          // The overshoot carries over into the next pass: in a loop of frames 100 to 200,
          // position 205.5 becomes 105.5.
          pos = S + (pos - S) % (E - S);
        } else if (c->loopMode & AUDSYS_LOOP_BIDI) {
          // The turn plays the last frame twice: with the end at 200, position 200 becomes 199 and
          // 200.5 becomes 198.5. At the other end the fold is about the loop start itself, so
          // 99.25 becomes 100.75.
          pos = 2 * E - (int64_t(1) << 32) - pos;
          dir = 2;
        } else {
          break;
        }
      } else if (dir != 1 && pos < S) {
        if (c->loopMode & AUDSYS_LOOP_BIDI) {
          pos = 2 * S - pos;
          dir = 1;
        } else if (c->loopMode & AUDSYS_LOOP_NORMAL) {
          // One unit of the fraction below the end, which is still inside the loop's last frame.
          pos = E - 1;
        } else {
          break;
        }
      }
      // A step longer than the loop can still be outside after one fold; the walk then ends rather
      // than read beyond the sample.
      if (pos < S || pos >= (int64_t(s->length) << 32)) break;
      int64_t idx = pos >> 32;
      int32_t vl = stereo ? at(idx * 2) : at(idx);
      int32_t vr = stereo ? at(idx * 2 + 1) : vl;
      int32_t a = (std::abs(vl) * c->gainL) >> 8, b = (std::abs(vr) * c->gainR) >> 8;
      if (a > peakL) peakL = a;
      if (b > peakR) peakR = b;
      pos += dir == 1 ? c->step : -c->step;
    }
  }
  *outL = peakL * 2;
  *outR = peakR * 2;
}

bool swChannelGetLevels(MixChannel* c, float* left, float* right) {
  if (!c) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  AudsysGuard g;
  SoundSystem& sys = audsys();
  int32_t l = 0, r = 0;
  // With slots, the level is the one stored when the audible block was mixed; without them it is
  // worked out now from the current position. In a ring of four with block 3 current, the slot
  // read is 0.
  if (c->levelSlots && sys.kind && sys.ringBlocks > 0) {
    // The block after the current one is the one being heard.
    int32_t heard = (sys.kind->currentBlock + 1) % sys.ringBlocks;
    l = c->levelSlots[2 * heard];
    r = c->levelSlots[2 * heard + 1];
  } else {
    channelPeak(c, &l, &r);
  }
  auto norm = [](int32_t p) {
    // The largest level stays just below 1: a 16-bit peak of 32768 at gain 255 gives 32640,
    // doubled 65280, which is 0.996.
    float v = float(p) * (1.0f / 65536.0f);
    return v > 1.0f ? 1.0f : v;
  };
  if (left) *left = norm(l);
  if (right) *right = norm(r);
  return true;
}

void* unitLevels(void*, void* buffer, int32_t, void*) {
  SoundSystem& s = audsys();
  AudsysGuard g;
  if (!s.channels || !s.kind) return buffer;
  int32_t blk = s.kind->currentBlock;
  // The range includes both ends. Results go to the slot of the block now being mixed, and the
  // buffer passes through unchanged.
  for (int32_t i = s.swFirst; i <= s.swLast; ++i) {
    MixChannel* c = &s.channels[i];
    if (c->levelSlots) channelPeak(c, &c->levelSlots[2 * blk], &c->levelSlots[2 * blk + 1]);
  }
  return buffer;
}

bool swChannelIsPlaying(MixChannel* c) { return c->sample != nullptr; }

// ---- software 3D ---------------------------------------------------------------------------

SpatialListener g_listener;

void cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

// ==== mixer start-up and close ============================================================

bool mixerInit() {
  SoundSystem& s = audsys();
  s.cpuHasId = cpuHasIdInstruction();
  if (s.cpuHasId) {
    s.cpuHasMmx = cpuHasMmx();
    s.cpuFamily6 = cpuIsFamily6();
  }
  // Type 4 asks for the best floating-point kind: 7 on a family 6 processor with MMX, 6 with MMX
  // alone, otherwise 5. Type 0 becomes 3 and so ends at 5, like every type below 5 other than 4.
  int32_t t = s.mixerType;
  if (t == 0) t = 3;
  if (t == 4) t = 7;
  if (t == 3 && !s.cpuFamily6) t = 2;
  if ((t == 2 || t == 3) && !s.cpuHasMmx) t = 1;
  if (t == 7 && !s.cpuFamily6) t = 6;
  if ((t == 6 || t == 7) && !s.cpuHasMmx) t = 5;
  // Kinds 0-3 have no routines, and 8 and 9 are not in the table: the
  // floating-point kind stands in for all of them.
  if (t < 5 || t > 7) t = 5;
  s.mixerType = t;
  s.kind = &mixerKindTable()[t];
  MixerKind* k = s.kind;
  rampLength = s.mixRate * 128 / 44100;
  if (k->init && !k->init()) return false;

  if (s.outputType != AUDSYS_OUTPUT_ASIO) {
    // Blocks last 25 ms but have at least 256 frames: 1200 at 48000 Hz, while the 200 due at 8000
    // Hz become 256. ASIO output skips this branch and uses the sizes already set.
    s.blockFrames = s.mixRate * 25 / 1000;
    if (s.blockFrames < 256) s.blockFrames = 256;
    s.blockMs256 = int32_t(int64_t(s.blockFrames) * 256000 / s.mixRate);
    int32_t frames = int32_t(int64_t(s.bufferMs) * s.mixRate / 1000);
    // The ring must hold a whole number of blocks, at least two, since the mixer addresses it by
    // block index. At 48000 Hz, 110 ms is 5280 frames, cut to 4800, and bufferMs is then corrected
    // to 100.
    frames -= frames % s.blockFrames;
    if (frames < 2 * s.blockFrames) frames = 2 * s.blockFrames;
    s.bufferFrames = frames;
    s.bufferMs = int32_t(int64_t(frames) * 1000 / s.mixRate);
  }
  size_t bytes = size_t(s.bufferFrames) * 2 * size_t(k->bits / 8) + 256;
  k->rawBuffer = AUDSYS_ALLOC(bytes);
  if (!k->rawBuffer) {
    audsysSetError(AUDSYS_ERR_MEMORY);
    return false;
  }
  // Rounded up to a 16-byte boundary within the 256 spare bytes. The raw pointer is kept because
  // it is the one mixerClose frees.
  k->buffer = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(k->rawBuffer) + 15) & ~uintptr_t(15));
  k->currentBlock = 0;
  s.ringBlocks = s.bufferFrames / s.blockFrames;
  listInit(&s.freeList);

  // The numbers rise in the order a block needs: clear, mix, music, spectrum, and last the copy
  // into the ring.
  s.unitClear = dspUnitCreate(unitClear, 0, nullptr);
  s.unitMix = dspUnitCreate(unitMixCb, 100, nullptr);
  s.unitMusic = dspUnitCreate(unitMusic, 200, nullptr);
  s.spectrum = spectrumCreate(s.blockFrames, s.bufferFrames, 900, k->format, nullptr);
  s.unitWriteOut = dspUnitCreate(unitWriteOut, 1000, nullptr);
  // What was made so far stays in place on failure; mixerClose tests each pointer and can release
  // a partial set-up.
  if (!s.unitClear || !s.unitMix || !s.unitMusic || !s.spectrum || !s.unitWriteOut) {
    audsysSetError(AUDSYS_ERR_MEMORY);
    return false;
  }
  s.unitMix->user = s.unitMix;
  for (DspUnit* u : {s.unitClear, s.unitMix, s.unitMusic, s.unitWriteOut}) dspUnitSetActive(u, true);
  if (s.flags & AUDSYS_INIT_LEVELMETERS) {
    s.unitLevels = dspUnitCreate(unitLevels, 0, nullptr);
    if (!s.unitLevels) {
      audsysSetError(AUDSYS_ERR_MEMORY);
      return false;
    }
    dspUnitSetActive(s.unitLevels, true);
  }
  s.defaultUnit = s.unitMix;
  return true;
}

bool mixerStartThread() {
  SoundSystem& s = audsys();
  // Cleared before the thread exists, which would otherwise see the flag of an earlier close and
  // leave at once.
  s.stop = false;
  if (s.ops && s.ops->wantsThread) {
    if (!s.wake) s.wake = sysEventCreate();
    s.thread = sysThreadCreate(mixerThread, nullptr, 2, 0);
    if (!s.thread) audsysSetError(AUDSYS_ERR_MEMORY);
  }
  return true;
}

void mixerClose() {
  SoundSystem& s = audsys();
  s.stop = true;
  if (s.thread) {
    sysEventSignal(s.wake);
    sysThreadJoin(s.thread);  // the thread watches the stop flag; it is never killed
    s.thread = nullptr;
  }
  s.threadDone = true;
  // Taken only after the join: the mixer thread needs this lock for every block, so waiting for it
  // with the lock held could never end.
  AudsysGuard g;
  sysEventFree(s.wake);
  s.wake = nullptr;
  if (s.freeList.next) listInit(&s.freeList);
  if (s.spectrum) {
    spectrumFree(s.spectrum);
    s.spectrum = nullptr;
  }
  dspChainReset();
  s.unitClear = s.unitMix = s.unitMusic = s.unitWriteOut = s.unitLevels = nullptr;
  s.defaultUnit = nullptr;
  if (s.kind) {
    if (s.kind->close) s.kind->close();
    AUDSYS_FREE_MEM(s.kind->rawBuffer);
    // The kind is an entry of a shared table, so its pointers and block index are cleared for the
    // next mixerInit to start from.
    s.kind->rawBuffer = s.kind->buffer = nullptr;
    s.kind->currentBlock = 0;
    s.kind = nullptr;
  }
}

void mixBlock(int32_t offset, int32_t length) {
  SoundSystem& s = audsys();
  // mixerThread already holds the lock here and several units take it again, so the lock must
  // allow nesting on one thread.
  AudsysGuard g;
  if (!s.primaryBuffer || !s.kind || !s.kind->buffer) return;
  s.mixingNow = true;
  // The offset is in frames: 1200 frames of 32-bit stereo are 32 * 1200 / 8 * 2 = 9600 bytes.
  auto* block = static_cast<uint8_t*>(s.kind->buffer) +
                size_t(s.kind->bits) * size_t(offset) / 8 * size_t(s.kind->channels);
  void* buffer = block;
  for (ListNode* n = s.chain.next; n != &s.chain;) {
    // The next node is read before the callback runs, so a unit may unlink itself from the chain.
    ListNode* next = n->next;
    // The cast relies on the link being the first member of DspUnit.
    auto* u = reinterpret_cast<DspUnit*>(n);
    // Each unit gets the buffer the one before it returned, with the block's own memory alongside;
    // inactive units are passed over.
    if (u->active && u->callback) buffer = u->callback(block, buffer, length, u->user);
    n = next;
  }
  s.mixingNow = false;
}

void mixerMixList(void* block, ListNode* channels, int32_t frames) {
  SoundSystem& s = audsys();
  AudsysGuard g;
  if (s.kind && s.kind->mix) s.kind->mix(block, channels, frames, 0);
}

int32_t audsysMixerCurrentBlock() {
  AudsysGuard g;
  return audsys().kind ? audsys().kind->currentBlock : -1;
}

void swSampleOpsFill(AudioSample* s) {
  // The functions are matched to the members by position, so this order has to follow the
  // declaration.
  s->ops = {swSampleAlloc, swSampleFree, swSampleUpload, swSampleLock, swSampleUnlock};
}

void swChannelOpsFill(MixChannel* c) {
  c->ops.reset = swChannelOpen;
  c->ops.close = swChannelClose;
  c->ops.assign = swChannelSetSample;
  c->ops.start = swChannelStart;
  c->ops.stop = swChannelStop;
  c->ops.setFrequency = swChannelSetFrequency;
  c->ops.setVolume = swChannelSetVolume;
  c->ops.setPan = swChannelSetPan;
  c->ops.setPosition = swChannelSetPosition;
  c->ops.getPosition = swChannelGetPosition;
  c->ops.getLevels = swChannelGetLevels;
  c->ops.isPlaying = swChannelIsPlaying;
  c->ops.set3D = swChannelSet3D;
  c->ops.get3D = swChannelGet3D;
  // A link that is a list of its own lets swChannelStart unlink the channel before it has been on
  // any list.
  listInit(&c->link);
}

bool swChannelSetFrequency(MixChannel* c, int32_t hertz) {
  AudsysGuard g;
  int64_t hz = hertz;
  int32_t dir = 1;
  if (hz < -kMaxHertz) hz = -kMaxHertz;
  if (hz < 0) {
    dir = 2;
    hz = -hz;
  }
  // Zero also ends up at 100, so the step is never zero; playing backward shows in the direction
  // alone, and the step stays positive.
  if (hz < 100) hz = 100;
  if (hz > kMaxHertz) hz = kMaxHertz;
  c->direction = dir;
  c->curFrequency = int32_t(hz);
  int64_t rate = audsys().mixRate;
  // The whole and fractional parts of the 32.32 step are divided separately: 66150 Hz at a mix
  // rate of 44100 gives whole 1 and part 22050, a step of 1.5.
  uint64_t whole = uint64_t(hz / rate), part = uint64_t(hz % rate);
  c->step = int64_t((whole << 32) | ((part << 32) / uint64_t(rate)));
  return true;
}

bool swChannelSetVolume(MixChannel* c, int32_t volume) {
  AudsysGuard g;
  // A muted channel reports success but does not keep the volume. swChannelSetPan does store the
  // pan while muted, and leaves the gains alone.
  if (c->flags & CHAN_MUTED) return true;
  c->curVolume = volume < 0 ? 0 : (volume > 255 ? 255 : volume);
  computeGains(c);
  return true;
}

bool swChannelSetPan(MixChannel* c, int32_t pan) {
  AudsysGuard g;
  if (pan != -1) pan = pan < 0 ? 0 : (pan > 255 ? 255 : pan);
  c->curPan = pan;
  if (!(c->flags & CHAN_MUTED)) computeGains(c);
  return true;
}

// ==== software 3D ============================================================================

const SpatialListener& spatialListener() { return g_listener; }

void spatialReset() {
  SpatialListener& l = g_listener;
  l = SpatialListener{};
  l.fwd[2] = 1.0f;
  l.up[1] = 1.0f;
  l.right[0] = 1.0f;
  l.doppler = l.distance = l.rolloff = 1.0f;
}

void spatialPlaceListener(const float* pos, const float* vel, const float* fwd, const float* up) {
  SpatialListener& l = g_listener;
  if (pos) std::memcpy(l.pos, pos, sizeof l.pos);
  if (vel) std::memcpy(l.vel, vel, sizeof l.vel);
  if (fwd) std::memcpy(l.fwd, fwd, sizeof l.fwd);
  if (up) std::memcpy(l.up, up, sizeof l.up);
  // Up cross forward is right: with up (0, 1, 0) and forward (0, 0, 1) it gives (1, 0, 0), the
  // same axes as spatialReset sets.
  cross(l.up, l.fwd, l.right);
  // Where the listener was one velocity step ago, which the Doppler calculation compares with the
  // present.
  for (int i = 0; i < 3; ++i) l.prev[i] = l.pos[i] - l.vel[i];
}

void spatialReadListener(float* pos, float* vel, float* fx, float* fy, float* fz, float* ux, float* uy,
                         float* uz) {
  const SpatialListener& l = g_listener;
  if (pos) std::memcpy(pos, l.pos, sizeof l.pos);
  if (vel) std::memcpy(vel, l.vel, sizeof l.vel);
  if (fx) *fx = l.fwd[0];
  if (fy) *fy = l.fwd[1];
  if (fz) *fz = l.fwd[2];
  if (ux) *ux = l.up[0];
  if (uy) *uy = l.up[1];
  if (uz) *uz = l.up[2];
}

void spatialSetDoppler(float f) { g_listener.doppler = f; }

void spatialSetDistance(float scale) {
  // The reciprocal is stored and divides the speed of sound: a scale of 2 gives 0.5 and a speed of
  // 680 units.
  float d = 1.0f / scale;
  g_listener.distance = d < 0.00001f ? 0.00001f : d;
}

void spatialSetRolloff(float f) {
  // Written as a negated test so that a value that is not a number also ends at the lower bound.
  if (!(f >= 0.00001f)) f = 0.00001f;
  if (f > 10.0f) f = 10.0f;
  g_listener.rolloff = f;
}

void spatialUpdateAll() {
  SoundSystem& s = audsys();
  if (!s.channels) return;
  for (int32_t i = s.swFirst; i <= s.swLast; ++i) spatialUpdateChannel(&s.channels[i]);
}

void spatialUpdateChannel(MixChannel* c) {
  AudioSample* s = c->sample;
  if (!s) return;
  if (s->mode & AUDSYS_2D) {
    // A 2D sample gets no attenuation, and its frequency and pan are left as the caller set them.
    c->gainFactor = 255;
    return;
  }
  if ((c->flags & CHAN_MUSIC) || (s->mode & AUDSYS_STEREO)) return;
  const SpatialListener& l = g_listener;
  float d[3], back[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = c->position3D[i] - l.pos[i];
    back[i] = (c->position3D[i] - c->velocity3D[i]) - l.prev[i];
  }
  float dist = length3(d);
  float distC = dist > s->maxDistance ? s->maxDistance : dist;

  // Work starts from the channel's base frequency and volume, which stay untouched, so repeated
  // updates do not pile up.
  int32_t freq = c->frequency;
  if (l.doppler > 0.0f) {
    float prev = length3(back);
    float speed = 340.0f / l.distance;
    // Bounded before the conversion: a source near the speed of sound, or a
    // position that is not a number, must not overflow the integer.
    float f = (speed - (distC - prev) * l.doppler) / speed * float(c->frequency);
    // With a speed of 340 and a Doppler factor of 1, a source that closes from 27 to 10 units
    // gives 357 / 340, so 44100 Hz becomes about 46305. A value that is not a number fails both
    // tests and gives 100.
    freq = f > float(kMaxHertz) ? kMaxHertz : (f >= 100.0f ? int32_t(f) : 100);
  }
  if (freq < 100) freq = 100;

  float a = distC < s->minDistance ? s->minDistance : distC;
  // Rolloff stretches only the distance beyond the minimum. With a minimum of 10, a distance of 40
  // and a rolloff of 1, the gain is 0.25 and the factor 63; inside the minimum it is full.
  if (a > s->minDistance) a = (a - s->minDistance) * l.rolloff + s->minDistance;
  if (a < 0.00001f) a = 0.00001f;
  float gain = s->minDistance / a;
  if (!(gain > 0.0f)) gain = 0.0f;
  if (gain > 1.0f) gain = 1.0f;
  int32_t factor = int32_t(gain * 255.0f);

  // A source exactly at the listener has no direction, so this one stands in; with the axes of
  // spatialReset it lands in the centre.
  float n[3] = {0.0f, 0.0f, 1.0f};
  if (dist > 0.0f)
    for (int i = 0; i < 3; ++i) n[i] = d[i] / dist;
  float dot = l.right[0] * n[0] + l.right[1] * n[1] + l.right[2] * n[2];
  if (!(dot >= -1.0f)) dot = dot > 1.0f ? 1.0f : -1.0f;
  if (dot > 1.0f) dot = 1.0f;
  int32_t p = int32_t(dot * -128.0f);
  // A source straight ahead gives 128, one fully left 0, and one fully right 256, cut to 255. At a
  // dot of 0.5 the pan is 192, which a separation of 0.5 draws in to 160.
  int32_t pan = 128 - p;
  pan = pan < 0 ? 0 : (pan > 255 ? 255 : pan);
  pan = int32_t(float(pan - 128) * audsys().panSeparation + 128.0f);

  // Stored before the volume and pan calls, since both recompute the gains from it.
  c->gainFactor = factor;
  c->ops.setFrequency(c, freq);
  c->ops.setVolume(c, (audsys().masterVolume * c->volume / 255) & 0xFF);
  c->ops.setPan(c, pan & 0xFF);
}

bool swChannelSet3D(MixChannel* c, const float* pos, const float* vel) {
  AudsysGuard g;
  if (pos) std::memcpy(c->position3D, pos, sizeof c->position3D);
  if (vel)
    std::memcpy(c->velocity3D, vel, sizeof c->velocity3D);
  else
    c->velocity3D[0] = c->velocity3D[1] = c->velocity3D[2] = 0.0f;
  // A paused channel is brought up to date at once; for a running one this call only stores the
  // values.
  if (c->flags & CHAN_PAUSED) spatialUpdateChannel(c);
  return true;
}

bool swChannelGet3D(MixChannel* c, float* pos, float* vel) {
  if (!c) return false;
  AudsysGuard g;
  if (pos) std::memcpy(pos, c->position3D, sizeof c->position3D);
  if (vel) std::memcpy(vel, c->velocity3D, sizeof c->velocity3D);
  return true;
}

void downmixToMono(void* dst, const void* src, int32_t frames, uint32_t mode) {
  if (mode & AUDSYS_16BITS) {
    auto* d = static_cast<int16_t*>(dst);
    auto* s = static_cast<const int16_t*>(src);
    // The sum is made in 32 bits, so it cannot overflow, and halving rounds down: -1 and -2 give
    // -2. Writing never runs ahead of reading, so source and destination may be the same buffer.
    for (int32_t i = 0; i < frames; ++i) d[i] = int16_t((int32_t(s[2 * i]) + s[2 * i + 1]) >> 1);
  } else if (mode & AUDSYS_UNSIGNED) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    for (int32_t i = 0; i < frames; ++i) d[i] = uint8_t((uint32_t(s[2 * i]) + s[2 * i + 1]) >> 1);
  } else {
    auto* d = static_cast<int8_t*>(dst);
    auto* s = static_cast<const int8_t*>(src);
    for (int32_t i = 0; i < frames; ++i) d[i] = int8_t((int32_t(s[2 * i]) + s[2 * i + 1]) >> 1);
  }
}
