// The spectrum unit: keeps a history of the mix and turns its latest 1,024
// values into 512 magnitude bands.
#include <cmath>
#include <cstring>

#include "internal/audsys_internal.h"

namespace {

// Measures the strength of each frequency band in the sound passing through a mixer chain and
// hands that sound on unchanged. Creation builds the shared sine and cosine tables once, then puts
// a unit into the chain with the spectrum record as its user pointer. For each mix block the
// callback stores the frames as mono in a ring history, copies the latest 1,024 to a work array,
// transforms them in place and derives the bands. The transform reads the tables, so they must be
// built first.
float g_sin[1024], g_cos[1024];
bool g_tables = false;

void buildTables() {
  if (g_tables) return;
  const double twoPi = 8.0 * std::atan(1.0);
  for (int k = 0; k < 1024; ++k) {
    g_sin[k] = float(std::sin(twoPi * k / 1024.0));
    g_cos[k] = float(std::cos(twoPi * k / 1024.0));
  }
  g_tables = true;
}

uint32_t reverseBits(uint32_t v, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; ++i) {
    r = (r << 1) | (v & 1);
    v >>= 1;
  }
  return r;
}

// In-place radix-2 transform of 1,024 points; the result is in bit-reversed
// order.  The first stage pairs values 512 apart; the twiddle of each group is
// the table entry at the group's bit-reversed index.
void transform(float* x) {
  for (int half = 512, groups = 1; half >= 1; half >>= 1, groups <<= 1) {
    for (int gi = 0; gi < groups; ++gi) {
      // Index 1 reversed over 9 bits is 256, a quarter turn, so group 1 of the second stage uses
      // wr of about 0 and wi = -1.
      uint32_t k = reverseBits(uint32_t(gi), 9);
      float wr = g_cos[k], wi = -g_sin[k];
      int base = gi * half * 2;
      for (int j = base; j < base + half; ++j) {
        float* a = x + 2 * j;
        float* b = x + 2 * (j + half);
        float tr = wr * b[0] - wi * b[1];
        float ti = wr * b[1] + wi * b[0];
        b[0] = a[0] - tr;
        b[1] = a[1] - ti;
        a[0] += tr;
        a[1] += ti;
      }
    }
  }
}

}  // namespace

SpectrumUnit* spectrumCreate(int32_t blockFrames, int32_t bufferFrames, int32_t priority, int32_t format,
                             ListNode* chain) {
  buildTables();
  if (format < 0 || blockFrames < 1 || bufferFrames < blockFrames) return nullptr;
  auto* s = static_cast<SpectrumUnit*>(AUDSYS_ALLOC(sizeof(SpectrumUnit)));
  if (!s) return nullptr;
  s->history = static_cast<float*>(AUDSYS_ALLOC(sizeof(float) * size_t(bufferFrames)));
  if (!s->history) {
    AUDSYS_FREE_MEM(s);
    return nullptr;
  }
  s->bufferFrames = bufferFrames;
  s->blockFrames = blockFrames;
  s->format = format;
  // Created after the history, sizes and format are set, because the callback reads them through
  // s.
  s->unit = dspUnitCreateIn(chain ? chain : &audsys().chain, spectrumCallback, priority, s);
  if (!s->unit) {
    AUDSYS_FREE_MEM(s->history);
    AUDSYS_FREE_MEM(s);
    return nullptr;
  }
  return s;
}

void spectrumFree(SpectrumUnit* s) {
  if (!s) return;
  // The unit goes first: its callback writes into the history that is freed next.
  dspUnitFree(s->unit);
  AUDSYS_FREE_MEM(s->history);
  AUDSYS_FREE_MEM(s);
}

void* spectrumCallback(void*, void* buffer, int32_t frames, void* user) {
  auto* s = static_cast<SpectrumUnit*>(user);
  if (frames > s->blockFrames) frames = s->blockFrames;
  float* h = s->history + size_t(s->historyBlock) * size_t(s->blockFrames);
  // Stereo input is averaged: (left + right) / 2.
  switch (s->format) {
    case 0: {
      auto* p = static_cast<const int8_t*>(buffer);
      // The factor lifts 8-bit values to the 16-bit range, so -128 becomes -32,768 and both depths
      // give bands of the same scale.
      for (int32_t i = 0; i < frames; ++i) h[i] = float(p[i]) * 256.0f;
      break;
    }
    case 1: {
      auto* p = static_cast<const int8_t*>(buffer);
      for (int32_t i = 0; i < frames; ++i) h[i] = (float(p[2 * i]) + float(p[2 * i + 1])) * 256.0f * 0.5f;
      break;
    }
    case 2: {
      auto* p = static_cast<const int16_t*>(buffer);
      for (int32_t i = 0; i < frames; ++i) h[i] = float(p[i]);
      break;
    }
    case 3: {
      auto* p = static_cast<const int16_t*>(buffer);
      for (int32_t i = 0; i < frames; ++i) h[i] = (float(p[2 * i]) + float(p[2 * i + 1])) * 0.5f;
      break;
    }
    case 4:
    case 5: {
      auto* p = static_cast<const int32_t*>(buffer);
      for (int32_t i = 0; i < frames; ++i) h[i] = (float(p[2 * i]) + float(p[2 * i + 1])) * 0.5f;
      break;
    }
    case 7: {
      auto* p = static_cast<const float*>(buffer);
      for (int32_t i = 0; i < frames; ++i) h[i] = (p[2 * i] + p[2 * i + 1]) * 0.5f;
      break;
    }
    default: break;
  }
  int64_t end = int64_t(s->historyBlock) * s->blockFrames + frames;
  for (int i = 0; i < 1024; ++i) {
    // The second remainder brings negative places back into the ring: with 4,096 frames and end =
    // 256, i = 0 gives -768, then 3,328.
    int64_t at = ((end - 1024 + i) % s->bufferFrames + s->bufferFrames) % s->bufferFrames;
    s->fft[2 * i] = s->history[at] * (1.0f / 1024.0f);
    s->fft[2 * i + 1] = 0.0f;
  }
  transform(s->fft);
  // Real input makes the upper half of the result mirror the lower, so 512 bands are enough. Band
  // 1 is found at place 512, its 10-bit reversal.
  for (uint32_t b = 0; b < 512; ++b) {
    uint32_t r = reverseBits(b, 10);
    float re = s->fft[2 * r], im = s->fft[2 * r + 1];
    // Together with the 1/1024 above, a constant input of 4,000 gives 1.0 in band 0.
    float m = std::sqrt(re * re + im * im) * 0.00025f;
    s->bands[b] = m > 1.0f ? 1.0f : m;
  }
  s->historyBlock += 1;
  // Counts whole blocks only, so a full block fits behind h.
  if (s->historyBlock >= s->bufferFrames / s->blockFrames) s->historyBlock = 0;
  return buffer;
}
