// The mixer kinds: the floating-point mixer (kind 5) and the saturating
// 16-bit integer mixers (kinds 6 and 7), with the run, ramp and loop logic
// they share.
//
// Every run is cut so that it ends at the loop end, the block end or the end
// of a volume ramp; the inner loops then only test their frame count.  Each
// run covers exactly the frames it was given and no more: the run length is
// computed before the run from the channel's position and step, so an inner
// loop never reads past the loop end or the guard frames behind it, and the
// bounds are checked once per run instead of once per frame.
#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "internal/audsys_internal.h"

namespace {

float g_byteTable[256];   // 8-bit sample value -> 16-bit scale, float
int16_t g_byteTableI[256];
bool g_tablesReady = false;

void buildTables() {
  if (g_tablesReady) return;
  for (int i = 0; i < 256; ++i) {
    int v = int8_t(uint8_t(i));
    g_byteTable[i] = v >= 0 ? float(v) * (32767.0f / 127.0f) : float(v) * 256.0f;
    g_byteTableI[i] = int16_t(lrintf(g_byteTable[i]));
  }
  g_tablesReady = true;
}

inline bool rampActive(const MixChannel* c) { return c->rampLeft > 0; }

inline int16_t sat16(int32_t v) {
  return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Puts the position back inside the playable range after a run has left it.
// False when the channel has ended (one-shot).
bool handleBounds(MixChannel* c, AudioSample* s) {
  const int64_t one = int64_t(1) << 32;
  int64_t S = int64_t(s->loopStart) << 32;
  int64_t E = int64_t(s->loopStart + s->loopLength) << 32;
  int64_t len = E - S;
  if (len <= 0) {
    c->sample = nullptr;
    return false;
  }
  if (c->direction != 1 && c->pos >= (int64_t(s->length) << 32)) c->pos = int64_t(s->length - 1) << 32;
  uint32_t loop = c->loopMode;
  bool forward = c->direction == 1;
  if ((forward && c->pos < E) || (!forward && c->pos >= S)) return true;
  if (loop & AUDSYS_LOOP_NORMAL) {
    if (forward) {
      c->pos = S + (c->pos - S) % len;
    } else {
      int64_t under = S - c->pos;  // > 0
      c->pos = E - 1 - ((under - 1) % len);
    }
    return true;
  }
  if (loop & AUDSYS_LOOP_BIDI) {
    // Mirror at the loop's ends: just before the end the guard frames hold
    // the last frames reversed, so the axis there is half a frame in.
    for (int guard = 0; guard < 1 << 20; ++guard) {
      if (c->pos >= E) {
        c->pos = (2 * E - one) - c->pos;
        c->direction = 2;
      } else if (c->pos < S) {
        c->pos = 2 * S - c->pos;
        c->direction = 1;
      } else {
        return true;
      }
    }
    c->pos = S;
    return true;
  }
  c->sample = nullptr;
  return false;
}

// Frames until the position leaves [S, E) in the current direction.
int64_t framesToBound(const MixChannel* c, const AudioSample* s) {
  int64_t S = int64_t(s->loopStart) << 32;
  int64_t E = int64_t(s->loopStart + s->loopLength) << 32;
  if (c->direction == 1) return (E - c->pos + c->step - 1) / c->step;
  return (c->pos - S) / c->step + 1;
}

// ---- floating-point kind --------------------------------------------------------

struct FloatGains {
  float l, r, il, ir;
  bool ramp;
};

template <typename T, bool Stereo, bool Ramp>
void floatRun(float* out, const T* data, int64_t pos, int64_t step, int32_t n, FloatGains& g) {
  const float kW = 1.0f / 2147483648.0f;
  float gl = g.l, gr = g.r;
  for (int32_t i = 0; i < n; ++i) {
    int64_t idx = pos >> 32;
    float w = float(uint32_t(pos) >> 1) * kW;
    if constexpr (Stereo) {
      float a0, a1, b0, b1;
      if constexpr (sizeof(T) == 1) {
        a0 = g_byteTable[uint8_t(data[idx * 2])];
        a1 = g_byteTable[uint8_t(data[idx * 2 + 1])];
        b0 = g_byteTable[uint8_t(data[idx * 2 + 2])];
        b1 = g_byteTable[uint8_t(data[idx * 2 + 3])];
      } else {
        a0 = data[idx * 2];
        a1 = data[idx * 2 + 1];
        b0 = data[idx * 2 + 2];
        b1 = data[idx * 2 + 3];
      }
      float vl = a0 + (b0 - a0) * w;
      float vr = a1 + (b1 - a1) * w;
      out[2 * i] += vl * gl;
      out[2 * i + 1] += vr * gr;
    } else {
      float a, b;
      if constexpr (sizeof(T) == 1) {
        a = g_byteTable[uint8_t(data[idx])];
        b = g_byteTable[uint8_t(data[idx + 1])];
      } else {
        a = data[idx];
        b = data[idx + 1];
      }
      float v = a + (b - a) * w;
      out[2 * i] += v * gl;
      out[2 * i + 1] += v * gr;
      if constexpr (Ramp) {
        gl += g.il;
        gr += g.ir;
      }
    }
    pos += step;
  }
  g.l = gl;
  g.r = gr;
}

// 8-bit values (as int32 lanes) to floats exactly as the byte table scales
// them: non-negative ones by 32,767 / 127, negative ones by 256.  The same
// single multiplication, so the results equal the table's entries.
inline __m128 scaleBytes(__m128i v) {
  const __m128 kPos = _mm_set1_ps(32767.0f / 127.0f), kNeg = _mm_set1_ps(256.0f);
  __m128 neg = _mm_castsi128_ps(_mm_cmplt_epi32(v, _mm_setzero_si128()));
  __m128 scale = _mm_or_ps(_mm_and_ps(neg, kNeg), _mm_andnot_ps(neg, kPos));
  return _mm_mul_ps(_mm_cvtepi32_ps(v), scale);
}

template <typename T>
inline __m128 toFloat(__m128i v) {
  if constexpr (sizeof(T) == 1)
    return scaleBytes(v);
  else
    return _mm_cvtepi32_ps(v);
}

// The two frames a mono voice interpolates between, packed in one 32-bit
// lane: a in the low and b in the high 16 bits (8-bit data: in the low two
// bytes).
template <typename T>
inline int32_t monoPairF(const T* d, int64_t idx) {
  if constexpr (sizeof(T) == 1) {
    uint16_t w;
    std::memcpy(&w, d + idx, 2);
    return int32_t(w);
  } else {
    int32_t w;
    std::memcpy(&w, d + idx, 4);
    return w;
  }
}

// Two stereo frames' end points as 16-bit words, a0 a1 b0 b1 of frame k then
// of frame k + 1 (8-bit data sign-extended to words, not yet scaled).
template <typename T>
inline __m128i stereoWords(const T* d, int64_t i0, int64_t i1) {
  if constexpr (sizeof(T) == 1) {
    int32_t w0, w1;
    std::memcpy(&w0, d + i0 * 2, 4);
    std::memcpy(&w1, d + i1 * 2, 4);
    __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(w0), _mm_cvtsi32_si128(w1));
    return _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8);
  } else {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i0 * 2)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i1 * 2)));
  }
}

// Four frames at a time of any floating-point run, with the operations of
// floatRun in the same order lane for lane, so every sum is identical; a
// ramp's gains are still stepped frame by frame, as the sums of increments
// must round the same way.  Returns the frames done; `pos` and the gains are
// advanced past them.
template <typename T, bool Stereo, bool Ramp>
int32_t floatRunX4(float* out, const T* d, int64_t& pos, int64_t step, int32_t n, FloatGains& g) {
  const int32_t frames = n & ~3;
  if (frames == 0) return 0;
  const __m128 kW = _mm_set1_ps(1.0f / 2147483648.0f);
  __m128 gains = _mm_setr_ps(g.l, g.r, g.l, g.r);
  const __m128 inc = _mm_setr_ps(g.il, g.ir, 0.0f, 0.0f);
  const uint32_t f0 = uint32_t(pos), fs = uint32_t(step);
  __m128i frac = _mm_setr_epi32(int32_t(f0), int32_t(f0 + fs), int32_t(f0 + 2 * fs), int32_t(f0 + 3 * fs));
  const __m128i fracStep = _mm_set1_epi32(int32_t(4 * fs));
  int64_t p = pos;
  for (int32_t i = 0; i < frames; i += 4) {
    int64_t i0 = p >> 32, i1 = (p + step) >> 32, i2 = (p + 2 * step) >> 32, i3 = (p + 3 * step) >> 32;
    p += 4 * step;
    __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(frac, 1)), kW);
    frac = _mm_add_epi32(frac, fracStep);
    float* o = out + 2 * i;
    if constexpr (Stereo) {
      // Lanes left, right of one frame, then of the next.
      auto two = [](__m128i words, __m128 w2) {
        __m128i s = _mm_shuffle_epi32(words, _MM_SHUFFLE(3, 1, 2, 0));
        __m128 a = toFloat<T>(_mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16));
        __m128 b = toFloat<T>(_mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16));
        return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), w2));
      };
      __m128 v01 = two(stereoWords(d, i0, i1), _mm_unpacklo_ps(w, w));
      __m128 v23 = two(stereoWords(d, i2, i3), _mm_unpackhi_ps(w, w));
      _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(v01, gains)));
      _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(v23, gains)));
    } else {
      __m128i pairs = _mm_setr_epi32(monoPairF(d, i0), monoPairF(d, i1), monoPairF(d, i2), monoPairF(d, i3));
      __m128i ai, bi;
      if constexpr (sizeof(T) == 1) {
        ai = _mm_srai_epi32(_mm_slli_epi32(pairs, 24), 24);
        bi = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 24);
      } else {
        ai = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
        bi = _mm_srai_epi32(pairs, 16);
      }
      __m128 a = toFloat<T>(ai), b = toFloat<T>(bi);
      __m128 v = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), w));
      __m128 g01 = gains, g23 = gains;
      if constexpr (Ramp) {
        // Lanes 0-1 carry the running (left, right) gains.
        __m128 g1 = _mm_add_ps(gains, inc);
        __m128 g2 = _mm_add_ps(g1, inc);
        __m128 g3 = _mm_add_ps(g2, inc);
        gains = _mm_add_ps(g3, inc);
        g01 = _mm_movelh_ps(g01, g1);
        g23 = _mm_movelh_ps(g2, g3);
      }
      _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(_mm_unpacklo_ps(v, v), g01)));
      _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(_mm_unpackhi_ps(v, v), g23)));
    }
  }
  pos = p;
  if constexpr (Ramp) {
    g.l = _mm_cvtss_f32(gains);
    g.r = _mm_cvtss_f32(_mm_shuffle_ps(gains, gains, _MM_SHUFFLE(1, 1, 1, 1)));
  }
  return frames;
}

// Eight frames at a time of a mono run on processors with 256-bit integer
// vectors: the operations of floatRun again, lane for lane (no fused
// multiply-add: the target adds none, and contraction is off).
template <typename T, bool Ramp>
__attribute__((target("avx2"))) int32_t floatMonoX8(float* out, const T* d, int64_t& pos, int64_t step, int32_t n,
                                                    FloatGains& g) {
  const int32_t frames = n & ~7;
  if (frames == 0) return 0;
  const __m256 kW = _mm256_set1_ps(1.0f / 2147483648.0f);
  const __m256 kPos = _mm256_set1_ps(32767.0f / 127.0f), kNeg = _mm256_set1_ps(256.0f);
  __m128 gains = _mm_setr_ps(g.l, g.r, g.l, g.r);
  const __m128 inc = _mm_setr_ps(g.il, g.ir, 0.0f, 0.0f);
  __m256 g0 = _mm256_set_m128(gains, gains), g1 = g0;
  const uint32_t f0 = uint32_t(pos), fs = uint32_t(step);
  __m256i frac = _mm256_setr_epi32(int32_t(f0), int32_t(f0 + fs), int32_t(f0 + 2 * fs), int32_t(f0 + 3 * fs),
                                   int32_t(f0 + 4 * fs), int32_t(f0 + 5 * fs), int32_t(f0 + 6 * fs),
                                   int32_t(f0 + 7 * fs));
  const __m256i fracStep = _mm256_set1_epi32(int32_t(8 * fs));
  int64_t p = pos;
  for (int32_t i = 0; i < frames; i += 8) {
    // Built in registers: a vector load of eight just-stored words would
    // wait for the stores to drain instead of forwarding them.
    __m256i pairs = _mm256_setr_epi32(
        monoPairF(d, p >> 32), monoPairF(d, (p + step) >> 32), monoPairF(d, (p + 2 * step) >> 32),
        monoPairF(d, (p + 3 * step) >> 32), monoPairF(d, (p + 4 * step) >> 32), monoPairF(d, (p + 5 * step) >> 32),
        monoPairF(d, (p + 6 * step) >> 32), monoPairF(d, (p + 7 * step) >> 32));
    p += 8 * step;
    __m256 a, b;
    if constexpr (sizeof(T) == 1) {
      __m256i ai = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 24), 24);
      __m256i bi = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 24);
      // The byte table's scale, picked by the value's sign bit.
      a = _mm256_mul_ps(_mm256_cvtepi32_ps(ai), _mm256_blendv_ps(kPos, kNeg, _mm256_castsi256_ps(ai)));
      b = _mm256_mul_ps(_mm256_cvtepi32_ps(bi), _mm256_blendv_ps(kPos, kNeg, _mm256_castsi256_ps(bi)));
    } else {
      a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16));
      b = _mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16));
    }
    __m256 wf = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(frac, 1)), kW);
    frac = _mm256_add_epi32(frac, fracStep);
    __m256 v = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), wf));
    __m256 lo = _mm256_unpacklo_ps(v, v), hi = _mm256_unpackhi_ps(v, v);  // frames 0 1 4 5, 2 3 6 7
    __m256 v0123 = _mm256_permute2f128_ps(lo, hi, 0x20), v4567 = _mm256_permute2f128_ps(lo, hi, 0x31);
    if constexpr (Ramp) {
      __m128 s[8];
      s[0] = gains;
      for (int k = 1; k < 8; ++k) s[k] = _mm_add_ps(s[k - 1], inc);
      gains = _mm_add_ps(s[7], inc);
      g0 = _mm256_set_m128(_mm_movelh_ps(s[2], s[3]), _mm_movelh_ps(s[0], s[1]));
      g1 = _mm256_set_m128(_mm_movelh_ps(s[6], s[7]), _mm_movelh_ps(s[4], s[5]));
    }
    float* o = out + 2 * i;
    _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(v0123, g0)));
    _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_mul_ps(v4567, g1)));
  }
  pos = p;
  if constexpr (Ramp) {
    g.l = _mm_cvtss_f32(gains);
    g.r = _mm_cvtss_f32(_mm_shuffle_ps(gains, gains, _MM_SHUFFLE(1, 1, 1, 1)));
  }
  return frames;
}

// 0: per-frame loops only; 1: four frames at a time; 2: also eight at a time
// where the processor has 256-bit integer vectors.  -1 until first asked
// (the mixer thread may be the first).
std::atomic<int> g_floatLevel{-1};

int bestFloatLevel() {
  __builtin_cpu_init();  // safe even before static constructors have run
  return __builtin_cpu_supports("avx2") ? 2 : 1;
}

int floatLevel() {
  int level = g_floatLevel.load(std::memory_order_relaxed);
  if (level < 0) {
    level = bestFloatLevel();
    g_floatLevel.store(level, std::memory_order_relaxed);
  }
  return level;
}

template <typename T, bool Stereo>
void floatDispatch(float* out, const void* data, int64_t pos, int64_t step, int32_t n, FloatGains& g) {
  const T* d = static_cast<const T*>(data);
  const int level = floatLevel();
  if (!Stereo && g.ramp) {
    int32_t done = level >= 2 ? floatMonoX8<T, true>(out, d, pos, step, n, g) : 0;
    if (level >= 1) done += floatRunX4<T, Stereo, true>(out + 2 * done, d, pos, step, n - done, g);
    floatRun<T, Stereo, true>(out + 2 * done, d, pos, step, n - done, g);
  } else {
    int32_t done = 0;
    if constexpr (!Stereo) {
      if (level >= 2) done = floatMonoX8<T, false>(out, d, pos, step, n, g);
    }
    if (level >= 1) done += floatRunX4<T, Stereo, false>(out + 2 * done, d, pos, step, n - done, g);
    floatRun<T, Stereo, false>(out + 2 * done, d, pos, step, n - done, g);
  }
}

// Starts or continues a ramp towards the channel's gains.
void planRamp(MixChannel* c, bool integerKind) {
  if (c->rampLeft > 0 && c->rampPlanL == c->gainL && c->rampPlanR == c->gainR) return;
  bool any = false;
  c->rampIncL = c->rampIncR = 0.0f;
  c->rampIncLi = c->rampIncRi = 0;
  if (c->gainL * 256 != c->rampL) {
    c->rampIncL = (float(c->gainL) - float(c->rampL) / 256.0f) / 255.0f / float(rampLength);
    c->rampIncLi = ((c->gainL - c->rampL / 256) * 256) / rampLength;
    any = true;
  }
  if (c->gainR * 256 != c->rampR) {
    c->rampIncR = (float(c->gainR) - float(c->rampR) / 256.0f) / 255.0f / float(rampLength);
    c->rampIncRi = ((c->gainR - c->rampR / 256) * 256) / rampLength;
    any = true;
  }
  (void)integerKind;
  c->rampPlanL = c->gainL;
  c->rampPlanR = c->gainR;
  c->rampLeft = any ? rampLength : 0;
}

void finishRamp(MixChannel* c) {
  c->rampL = c->gainL * 256;
  c->rampR = c->gainR * 256;
  c->rampIncL = c->rampIncR = 0.0f;
  c->rampIncLi = c->rampIncRi = 0;
  c->rampLeft = 0;
}

template <class RunFn>
void runChannel(MixChannel* c, int32_t frames, RunFn mixRun) {
  AudioSample* s = c->sample;
  if (!s || !s->data || c->step <= 0) return;
  if (!handleBounds(c, s)) return;
  int32_t done = 0;
  while (done < frames) {
    int32_t n = frames - done;
    int64_t toBound = framesToBound(c, s);
    if (toBound < n) n = int32_t(toBound);
    if (n <= 0) n = 1;
    planRamp(c, false);
    if (c->rampLeft > 0 && c->rampLeft < n) n = c->rampLeft;
    mixRun(c, s, done, n);
    int64_t adv = c->step * n;
    c->pos += c->direction == 1 ? adv : -adv;
    done += n;
    if (c->rampLeft > 0) {
      c->rampLeft -= n;
      if (c->rampLeft <= 0) finishRamp(c);
    }
    if (!handleBounds(c, s)) return;
  }
}

}  // namespace

bool kindFloatInit() {
  buildTables();
  rampLength = audsys().mixRate * 128 / 44100;
  if (rampLength < 1) rampLength = 1;
  return true;
}

void kindFloatClose() {}

void kindFloatClear(void* buffer, int32_t frames) { std::memset(buffer, 0, size_t(frames) * 8); }

void kindFloatMix(void* buffer, ListNode* channels, int32_t frames, int32_t) {
  buildTables();
  float* out = static_cast<float*>(buffer);
  for (ListNode* n = channels->next; n != channels;) {
    ListNode* next = n->next;
    MixChannel* c = channelOf(n);
    n = next;
    if (!c->sample || (c->flags & CHAN_PAUSED)) continue;
    runChannel(c, frames, [out](MixChannel* ch, AudioSample* s, int32_t at, int32_t count) {
      bool stereo = (s->mode & AUDSYS_STEREO) != 0;
      bool ramp = rampActive(ch);
      FloatGains g;
      float sign = (ch->flags & CHAN_SURROUND) ? -1.0f : 1.0f;
      if (ramp && !stereo) {
        g.l = sign * (float(ch->rampL) * (1.0f / 256.0f) / 255.0f);
        g.r = float(ch->rampR) * (1.0f / 256.0f) / 255.0f;
        g.il = sign * ch->rampIncL;
        g.ir = ch->rampIncR;
        g.ramp = true;
      } else {
        g.l = sign * (float(ch->gainL) / 255.0f);
        g.r = float(ch->gainR) / 255.0f;
        g.il = g.ir = 0.0f;
        g.ramp = false;
        if (!ramp && ch->gainL == 0 && ch->gainR == 0) return;  // silent: only the position moves
      }
      int64_t step = ch->direction == 1 ? ch->step : -ch->step;
      float* o = out + 2 * at;
      bool wide = (s->mode & AUDSYS_16BITS) != 0;
      if (wide) {
        if (stereo)
          floatDispatch<int16_t, true>(o, s->data, ch->pos, step, count, g);
        else
          floatDispatch<int16_t, false>(o, s->data, ch->pos, step, count, g);
      } else {
        if (stereo)
          floatDispatch<int8_t, true>(o, s->data, ch->pos, step, count, g);
        else
          floatDispatch<int8_t, false>(o, s->data, ch->pos, step, count, g);
      }
      if (g.ramp && ch->rampLeft > count) {
        // The run ended inside the ramp: keep where it got to, in 8.8.
        ch->rampL = int32_t(lrintf(sign * g.l * 255.0f * 256.0f));
        ch->rampR = int32_t(lrintf(g.r * 255.0f * 256.0f));
      }
    });
  }
}

namespace {

// One mixed value to a 16-bit word: clamped first, so that a value too large
// for any integer still gives its side's limit, then rounded to nearest.
inline int32_t clipRound(float v) {
  __m128 x = _mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_set_ss(-32768.0f)), _mm_set_ss(32767.0f));
  return _mm_cvtss_si32(x);
}

}  // namespace

void kindFloatWriteOut(void* dst, const void* mix, int32_t frames) {
  const float* in = static_cast<const float*>(mix);
  uint32_t* out = static_cast<uint32_t*>(dst);
  int32_t i = 0;
  if (floatLevel() >= 1) {
    // Four frames at a time, with clipRound's operations lane for lane.
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    for (; i + 4 <= frames; i += 4) {
      __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + 2 * i), lo), hi);
      __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + 2 * i + 4), lo), hi);
      __m128i words = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), words);
    }
  }
  for (; i < frames; ++i) {
    int32_t l = clipRound(in[2 * i]), r = clipRound(in[2 * i + 1]);
    out[i] = uint32_t(uint16_t(int16_t(l))) | (uint32_t(uint16_t(int16_t(r))) << 16);
  }
}

void kindFloatSetVectorised(int level) {
  int best = bestFloatLevel();
  g_floatLevel.store(level < 0 ? 0 : (level < best ? level : best), std::memory_order_relaxed);
}

// ---- integer kinds --------------------------------------------------------------

namespace {

template <typename T, bool Stereo, bool Ramp>
void intRun(int16_t* out, const T* data, int64_t pos, int64_t step, int32_t n, int32_t& gl,
            int32_t& gr, int32_t il, int32_t ir, int32_t sign) {
  int32_t l = gl, r = gr;
  for (int32_t i = 0; i < n; ++i) {
    int64_t idx = pos >> 32;
    int32_t w = int32_t(uint32_t(pos) >> 17);
    int32_t vl, vr;
    if constexpr (Stereo) {
      int32_t a0, a1, b0, b1;
      if constexpr (sizeof(T) == 1) {
        a0 = g_byteTableI[uint8_t(data[idx * 2])];
        a1 = g_byteTableI[uint8_t(data[idx * 2 + 1])];
        b0 = g_byteTableI[uint8_t(data[idx * 2 + 2])];
        b1 = g_byteTableI[uint8_t(data[idx * 2 + 3])];
      } else {
        a0 = data[idx * 2];
        a1 = data[idx * 2 + 1];
        b0 = data[idx * 2 + 2];
        b1 = data[idx * 2 + 3];
      }
      vl = a0 + (((b0 - a0) * w) >> 15);
      vr = a1 + (((b1 - a1) * w) >> 15);
    } else {
      int32_t a, b;
      if constexpr (sizeof(T) == 1) {
        a = g_byteTableI[uint8_t(data[idx])];
        b = g_byteTableI[uint8_t(data[idx + 1])];
      } else {
        a = data[idx];
        b = data[idx + 1];
      }
      vl = vr = a + (((b - a) * w) >> 15);
    }
    out[2 * i] = sat16(out[2 * i] + ((vl * (sign * l)) >> 16));
    out[2 * i + 1] = sat16(out[2 * i + 1] + ((vr * r) >> 16));
    if constexpr (Ramp) {
      l += il;
      r += ir;
    }
    pos += step;
  }
  gl = l;
  gr = r;
}

bool g_intVectorised = true;

// The two frames a mono voice interpolates between, as 16-bit values packed
// a | b << 16: the layout a multiply-add with (-w, w) wants.
template <typename T>
inline int32_t monoPair(const T* d, int64_t idx) {
  if constexpr (sizeof(T) == 1) {
    return int32_t(uint32_t(uint16_t(g_byteTableI[uint8_t(d[idx])])) |
                   (uint32_t(uint16_t(g_byteTableI[uint8_t(d[idx + 1])])) << 16));
  } else {
    int32_t w;
    std::memcpy(&w, d + idx, 4);
    return w;
  }
}

// The same for a stereo voice, two frames in one register: a0 b0 a1 b1
// (left pair, then right pair) for frame k in the low and frame k + 1 in the
// high half.
template <typename T>
inline __m128i stereoPairs(const T* d, int64_t i0, int64_t i1) {
  if constexpr (sizeof(T) == 1) {
    auto pairs = [d](int64_t idx) {
      const T* p = d + idx * 2;
      uint64_t a0 = uint16_t(g_byteTableI[uint8_t(p[0])]), a1 = uint16_t(g_byteTableI[uint8_t(p[1])]);
      uint64_t b0 = uint16_t(g_byteTableI[uint8_t(p[2])]), b1 = uint16_t(g_byteTableI[uint8_t(p[3])]);
      return int64_t(a0 | (b0 << 16) | (a1 << 32) | (b1 << 48));
    };
    return _mm_set_epi64x(pairs(i1), pairs(i0));
  } else {
    // Memory order a0 a1 b0 b1; swap the middle two of each frame.
    __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i0 * 2)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i1 * 2)));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));
  }
}

// Interpolation weights of four frames as (-w, w) word pairs, w = the top
// 15 bits of each frame's fraction.
inline __m128i pairWeights(__m128i frac) {
  __m128i w = _mm_srli_epi32(frac, 17);
  __m128i neg = _mm_and_si128(_mm_sub_epi32(_mm_setzero_si128(), w), _mm_set1_epi32(0xFFFF));
  return _mm_or_si128(_mm_slli_epi32(w, 16), neg);
}

// a + (((b - a) x w) >> 15) for (a, b) word pairs: the multiply-add gives
// (b - a) x w exactly (w <= 32,767, so no pair reaches the one overflowing
// case).  The results lie between a and b, so they fit 16 bits.
inline __m128i interpolate(__m128i pairs, __m128i weights) {
  __m128i a = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
  return _mm_add_epi32(a, _mm_srai_epi32(_mm_madd_epi16(pairs, weights), 15));
}

// A 32-bit gain g (|g| < 2^16) split for 16-bit multiplies: g = c x 2^16 + lo
// with lo a signed word, so (v x g) >> 16 = mulhi(v, lo) + v x c, exactly,
// and the result fits 16 bits because |v x g| < 2^31.
struct SplitGains {
  __m128i lo, c;
};
inline SplitGains splitGains(__m128i g01, __m128i g23) {
  const __m128i half = _mm_set1_epi32(0x8000);
  __m128i lo = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(g01, 16), 16), _mm_srai_epi32(_mm_slli_epi32(g23, 16), 16));
  __m128i c = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(g01, half), 16), _mm_srai_epi32(_mm_add_epi32(g23, half), 16));
  return {lo, c};
}

// Four frames at a time of any integer run: the same arithmetic as intRun,
// lane for lane, so the output is identical.  The values of four frames are
// interleaved L R L R ... and scaled by gains laid out the same way; ramped
// gains move by four increments per pass.  Returns the frames done; `pos`
// and the gains are advanced past them.
template <typename T, bool Stereo, bool Ramp>
int32_t intRunX4(int16_t* out, const T* d, int64_t& pos, int64_t step, int32_t n, int32_t& gl, int32_t& gr,
                 int32_t il, int32_t ir, int32_t sign) {
  const int32_t frames = n & ~3;
  if (frames == 0) return 0;
  if constexpr (!Ramp) il = ir = 0;
  const int32_t sl = sign * gl, sil = sign * il;
  __m128i g01 = _mm_set_epi32(gr + ir, sl + sil, gr, sl);
  __m128i g23 = _mm_set_epi32(gr + 3 * ir, sl + 3 * sil, gr + 2 * ir, sl + 2 * sil);
  const __m128i inc = _mm_set_epi32(4 * ir, 4 * sil, 4 * ir, 4 * sil);
  SplitGains g = splitGains(g01, g23);
  const uint32_t f0 = uint32_t(pos), fs = uint32_t(step);
  __m128i frac = _mm_set_epi32(int32_t(f0 + 3 * fs), int32_t(f0 + 2 * fs), int32_t(f0 + fs), int32_t(f0));
  const __m128i fracStep = _mm_set1_epi32(int32_t(4 * fs));
  int64_t p = pos;
  for (int32_t i = 0; i < frames; i += 4) {
    int64_t i0 = p >> 32, i1 = (p + step) >> 32, i2 = (p + 2 * step) >> 32, i3 = (p + 3 * step) >> 32;
    p += 4 * step;
    __m128i weights = pairWeights(frac);
    frac = _mm_add_epi32(frac, fracStep);
    __m128i v;
    if constexpr (Stereo) {
      __m128i v01 = interpolate(stereoPairs(d, i0, i1), _mm_unpacklo_epi32(weights, weights));
      __m128i v23 = interpolate(stereoPairs(d, i2, i3), _mm_unpackhi_epi32(weights, weights));
      v = _mm_packs_epi32(v01, v23);
    } else {
      __m128i pairs = _mm_set_epi32(monoPair(d, i3), monoPair(d, i2), monoPair(d, i1), monoPair(d, i0));
      __m128i v4 = interpolate(pairs, weights);
      v4 = _mm_packs_epi32(v4, v4);
      v = _mm_unpacklo_epi16(v4, v4);
    }
    if constexpr (Ramp) {
      g = splitGains(g01, g23);
      g01 = _mm_add_epi32(g01, inc);
      g23 = _mm_add_epi32(g23, inc);
    }
    __m128i add = _mm_add_epi16(_mm_mulhi_epi16(v, g.lo), _mm_mullo_epi16(v, g.c));
    int16_t* o = out + 2 * i;
    __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_adds_epi16(cur, add));
  }
  pos = p;
  if constexpr (Ramp) {
    gl += frames * il;
    gr += frames * ir;
  }
  return frames;
}

template <typename T, bool Stereo>
void intDispatch(int16_t* out, const void* data, int64_t pos, int64_t step, int32_t n, bool ramp,
                 int32_t& gl, int32_t& gr, int32_t il, int32_t ir, int32_t sign) {
  const T* d = static_cast<const T*>(data);
  if (!Stereo && ramp) {
    int32_t done = g_intVectorised ? intRunX4<T, Stereo, true>(out, d, pos, step, n, gl, gr, il, ir, sign) : 0;
    intRun<T, Stereo, true>(out + 2 * done, d, pos, step, n - done, gl, gr, il, ir, sign);
  } else {
    int32_t done = g_intVectorised ? intRunX4<T, Stereo, false>(out, d, pos, step, n, gl, gr, il, ir, sign) : 0;
    intRun<T, Stereo, false>(out + 2 * done, d, pos, step, n - done, gl, gr, il, ir, sign);
  }
}

}  // namespace

void kindIntSetVectorised(bool on) { g_intVectorised = on; }

void kindIntClear(void* buffer, int32_t frames) { std::memset(buffer, 0, size_t(frames) * 4); }

void kindIntMix(void* buffer, ListNode* channels, int32_t frames, int32_t) {
  buildTables();
  int16_t* out = static_cast<int16_t*>(buffer);
  for (ListNode* n = channels->next; n != channels;) {
    ListNode* next = n->next;
    MixChannel* c = channelOf(n);
    n = next;
    if (!c->sample || (c->flags & CHAN_PAUSED)) continue;
    runChannel(c, frames, [out](MixChannel* ch, AudioSample* s, int32_t at, int32_t count) {
      bool stereo = (s->mode & AUDSYS_STEREO) != 0;
      bool ramp = rampActive(ch) && !stereo;
      int32_t gl, gr;
      if (ramp) {
        gl = ch->rampL;
        gr = ch->rampR;
      } else {
        gl = ch->gainL * 256;
        gr = ch->gainR * 256;
        if (!rampActive(ch) && gl == 0 && gr == 0) return;
      }
      int32_t sign = (ch->flags & CHAN_SURROUND) ? -1 : 1;
      int64_t step = ch->direction == 1 ? ch->step : -ch->step;
      int16_t* o = out + 2 * at;
      bool wide = (s->mode & AUDSYS_16BITS) != 0;
      if (wide) {
        if (stereo)
          intDispatch<int16_t, true>(o, s->data, ch->pos, step, count, ramp, gl, gr, 0, 0, sign);
        else
          intDispatch<int16_t, false>(o, s->data, ch->pos, step, count, ramp, gl, gr, ch->rampIncLi,
                                      ch->rampIncRi, sign);
      } else {
        if (stereo)
          intDispatch<int8_t, true>(o, s->data, ch->pos, step, count, ramp, gl, gr, 0, 0, sign);
        else
          intDispatch<int8_t, false>(o, s->data, ch->pos, step, count, ramp, gl, gr, ch->rampIncLi,
                                     ch->rampIncRi, sign);
      }
      if (ramp && ch->rampLeft > count) {
        ch->rampL = gl;
        ch->rampR = gr;
      }
    });
  }
}

void kindIntWriteOut(void* dst, const void* mix, int32_t frames) {
  std::memcpy(dst, mix, size_t(frames) * 4);
}

MixerKind* mixerKindTable() {
  static MixerKind table[8] = {
      {"AUDSYS_MIXER_AUTODETECT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 2, nullptr, nullptr, 0, 0},
      {"AUDSYS_MIXER_BLENDMODE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 2, nullptr, nullptr, 0, 0},
      {"AUDSYS_MIXER_MMXP5", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 2, nullptr, nullptr, 0, 0},
      {"AUDSYS_MIXER_MMXP6", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 2, nullptr, nullptr, 0, 0},
      {"AUDSYS_MIXER_QUALITY_AUTODETECT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 2, nullptr,
       nullptr, 0, 0},
      {"AUDSYS_MIXER_QUALITY_FPU", kindFloatInit, kindFloatClose, kindFloatClear, kindFloatMix,
       kindFloatWriteOut, 32, 2, nullptr, nullptr, 0, 7},
      {"AUDSYS_MIXER_QUALITY_MMXP5", nullptr, nullptr, kindIntClear, kindIntMix, kindIntWriteOut, 16, 2,
       nullptr, nullptr, 0, 3},
      {"AUDSYS_MIXER_QUALITY_MMXP6", nullptr, nullptr, kindIntClear, kindIntMix, kindIntWriteOut, 16, 2,
       nullptr, nullptr, 0, 3},
  };
  return table;
}
