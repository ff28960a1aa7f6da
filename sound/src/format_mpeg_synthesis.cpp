// MPEG audio's polyphase synthesis, shared by layers II and III: the
// 32-point DCT (one channel, or two side by side), the matrixing into each
// channel's ring of values and the 512-tap window down to clipped signed
// 16-bit PCM, with SSE and AVX paths that give the same bits.
#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "internal/audsys_mpeg.h"

namespace {

// The synthesis window's first half (times 65,536); the second half mirrors
// it, negated except at every 64th entry.
const int32_t kWindowHalf[257] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3,
    -3, -4, -4, -5, -5, -6, -7, -7, -8, -9, -10, -11,
    -13, -14, -16, -17, -19, -21, -24, -26, -29, -31, -35, -38,
    -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
    -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183,
    -190, -196, -202, -208, 213, 218, 222, 225, 227, 228, 228, 227,
    224, 221, 215, 208, 200, 189, 177, 163, 146, 127, 106, 83,
    57, 29, -2, -36, -72, -111, -153, -197, -244, -294, -347, -401,
    -459, -519, -581, -645, -711, -779, -848, -919, -991, -1064, -1137, -1210,
    -1283, -1356, -1428, -1498, -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962,
    -2001, -2032, -2057, -2075, -2085, -2087, -2080, -2063, 2037, 2000, 1952, 1893,
    1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
    -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351,
    -3705, -4063, -4425, -4788, -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597,
    -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585, -9727, -9838, -9916, -9959,
    -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    6574, 5959, 5288, 4561, 3776, 2935, 2037, 1082, 70, -998, -2122, -3300,
    -4533, -5818, -7154, -8540, -9975, -11455, -12980, -14548, -16155, -17799, -19478, -21189,
    -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640, -37489, -39336, -41176, -43006,
    -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
    -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
    -74313, -74630, -74856, -74992, 75038,
};

struct Tables {
  float window[512];
  // The DCT's cosine table: for N = 64, 32, 16, 8 and 4 in turn, the N / 4
  // values 1 / (2 cos((2k + 1) pi / N)).
  float cosines[16 + 8 + 4 + 2 + 1];
  // The same, each value twice: the two channels' DCTs run side by side.
  alignas(16) float cosinePairs[2 * (16 + 8 + 4 + 2 + 1) + 2];
  Tables() {
    for (int i = 0; i <= 256; ++i) {
      window[i] = float(kWindowHalf[i]) / 65536.0f;
      if (i > 0 && i < 256) window[512 - i] = (i % 64 == 0 ? 1.0f : -1.0f) * window[i];
    }
    int at = 0;
    for (int n = 64; n >= 4; n /= 2)
      for (int k = 0; k < n / 4; ++k) cosines[at++] = float(0.5 / std::cos((2 * k + 1) * M_PI / n));
    for (int i = 0; i < at; ++i) cosinePairs[2 * i] = cosinePairs[2 * i + 1] = cosines[i];
    cosinePairs[2 * at] = cosinePairs[2 * at + 1] = 0.0f;
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

namespace {

// X[i] = sum of in[k] cos((2k + 1) i pi / 2n), i < n, by halving: the sums
// of mirrored pairs give the even outputs, their weighted differences the
// odd ones.  `c` holds the n / 2 weights of this size, then the smaller
// sizes' in turn.
template <int N>
[[gnu::always_inline]] inline void dct(const float* in, float* out, const float* c) {
  if constexpr (N == 1) {
    out[0] = in[0];
  } else {
    constexpr int H = N / 2;
    float a[H], b[H], ea[H], eb[H + 1];
    for (int k = 0; k < H; ++k) {
      a[k] = in[k] + in[N - 1 - k];
      b[k] = (in[k] - in[N - 1 - k]) * c[k];
    }
    dct<H>(a, ea, c + H);
    dct<H>(b, eb, c + H);
    eb[H] = 0.0f;
    for (int i = 0; i < H; ++i) {
      out[2 * i] = ea[i];
      out[2 * i + 1] = eb[i] + eb[i + 1];
    }
  }
}

// The same transform on two channels at once: `in` and `out` hold N pairs
// (left, right), `c` the weights each twice.  Every value goes through the
// operations of `dct` in the same order, so each channel's result is the
// same to the bit.
inline __m128 swapPairs(__m128 x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2)); }

template <int N>
[[gnu::always_inline]] inline void dctPairs(const float* in, float* out, const float* c) {
  if constexpr (N == 2) {
    const __m128 x = _mm_load_ps(in), y = swapPairs(x);
    const __m128 sum = _mm_add_ps(x, y), diff = _mm_mul_ps(_mm_sub_ps(x, y), _mm_loadu_ps(c));
    _mm_store_ps(out, _mm_movelh_ps(sum, diff));
  } else {
    constexpr int H = N / 2;
    alignas(16) float a[2 * H], b[2 * H], ea[2 * H], eb[2 * H + 4];
    for (int k = 0; k < H; k += 2) {
      const __m128 x = _mm_load_ps(in + 2 * k), m = swapPairs(_mm_load_ps(in + 2 * (N - 2 - k)));
      _mm_store_ps(a + 2 * k, _mm_add_ps(x, m));
      _mm_store_ps(b + 2 * k, _mm_mul_ps(_mm_sub_ps(x, m), _mm_loadu_ps(c + 2 * k)));
    }
    dctPairs<H>(a, ea, c + 2 * H);
    dctPairs<H>(b, eb, c + 2 * H);
    _mm_store_ps(eb + 2 * H, _mm_setzero_ps());
    // Pairs i and i + 1 of eb, and the two after them: their sums in turn
    // from whole aligned loads (a load that straddles two stores waits).
    __m128 now = _mm_load_ps(eb);
    for (int i = 0; i < H; i += 2) {
      const __m128 next = _mm_load_ps(eb + 2 * i + 4);
      const __m128 e = _mm_load_ps(ea + 2 * i);
      const __m128 o = _mm_add_ps(now, _mm_shuffle_ps(now, next, _MM_SHUFFLE(1, 0, 3, 2)));
      _mm_store_ps(out + 4 * i, _mm_movelh_ps(e, o));
      _mm_store_ps(out + 4 * i + 4, _mm_movehl_ps(o, e));
      now = next;
    }
  }
}

// The 64 matrixed values of a channel from its DCT `x` (read `step` values
// apart); `storeMatrixed` stores them twice, 1,024 apart, so that the
// window reads straight runs.  `base` is a multiple of 64: the block never
// wraps.
[[gnu::always_inline]] inline void storeMatrixedRun(float* m, const float* x, int step) {
  for (int i = 0; i < 16; ++i) m[i] = x[(i + 16) * step];
  m[16] = 0.0f;
  for (int i = 17; i < 48; ++i) m[i] = -x[(48 - i) * step];
  for (int i = 48; i < 64; ++i) m[i] = -x[(i - 48) * step];
}
[[gnu::always_inline]] inline void storeMatrixed(float* v, int32_t base, const float* x, int step) {
  float m[64];
  storeMatrixedRun(m, x, step);
  std::memcpy(v + base, m, sizeof m);
  std::memcpy(v + base + 1024, m, sizeof m);
}

// Four outputs of the window over a channel's values, from output `j`.
[[gnu::always_inline]] inline __m128 windowFour(const float* vb, const float* w, int j) {
  __m128 acc = _mm_setzero_ps();
  for (int p = 0; p < 8; ++p) {
    const __m128 a = _mm_mul_ps(_mm_loadu_ps(vb + 128 * p + j), _mm_loadu_ps(w + 64 * p + j));
    const __m128 b = _mm_mul_ps(_mm_loadu_ps(vb + 128 * p + 96 + j), _mm_loadu_ps(w + 64 * p + 32 + j));
    acc = _mm_add_ps(acc, _mm_add_ps(a, b));
  }
  return acc;
}

// Scaled to 16 bits and clipped, as 32-bit integers rounded to the nearest
// (ties to even, the processor's default).
[[gnu::always_inline]] inline __m128i toPcm(__m128 x) {
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f), scale = _mm_set1_ps(32767.0f);
  return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(x, scale), lo), hi));
}

}  // namespace

const float* mpegSynthesisWindow() { return tables().window; }

namespace {

// One channel's 32 outputs from its window sums.
[[gnu::always_inline]] inline void storeMono(int16_t* out, int stride, const int16_t* pcm) {
  if (stride == 1) {
    std::memcpy(out, pcm, 32 * sizeof(int16_t));
  } else {
    for (int j = 0; j < 32; ++j) out[j * stride] = pcm[j];
  }
}

void windowMono(const float* vb, const float* w, int16_t* pcm) {
  for (int j = 0; j < 32; j += 8) {
    const __m128i a = toPcm(windowFour(vb, w, j)), b = toPcm(windowFour(vb, w, j + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + j), _mm_packs_epi32(a, b));
  }
}

// The same eight outputs at a time (each lane as in `windowFour`).
[[gnu::target("avx")]] void windowMonoAvx(const float* vb, const float* w, int16_t* pcm) {
  for (int j = 0; j < 32; j += 8) {
    __m256 acc = _mm256_setzero_ps();
    for (int p = 0; p < 8; ++p) {
      const __m256 a = _mm256_mul_ps(_mm256_loadu_ps(vb + 128 * p + j), _mm256_loadu_ps(w + 64 * p + j));
      const __m256 b = _mm256_mul_ps(_mm256_loadu_ps(vb + 128 * p + 96 + j), _mm256_loadu_ps(w + 64 * p + 32 + j));
      acc = _mm256_add_ps(acc, _mm256_add_ps(a, b));
    }
    const __m128i lo = toPcm(_mm256_castps256_ps128(acc)), hi = toPcm(_mm256_extractf128_ps(acc, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + j), _mm_packs_epi32(lo, hi));
  }
}

const bool kHaveAvx = __builtin_cpu_supports("avx");

// The window step of channel `ch` once its matrixed values are stored.
void windowChannel(MpegDecoder* d, int ch, int32_t base, int16_t* out, int stride) {
  alignas(16) int16_t pcm[32];
  if (kHaveAvx)
    windowMonoAvx(d->v[ch] + base, tables().window, pcm);
  else
    windowMono(d->v[ch] + base, tables().window, pcm);
  storeMono(out, stride, pcm);
}

}  // namespace

void mpegSynthesise(MpegDecoder* d, int ch, const float* s, int16_t* out, int stride) {
  const Tables& t = tables();
  const int32_t base = d->vpos[ch] = (d->vpos[ch] - 64) & 1023;
  // The 64 matrixed values are the 32-point DCT of the subbands, laid out
  // by the symmetries of cos((16 + i)(2k + 1) pi / 64).
  float x[32];
  dct<32>(s, x, t.cosines);
  storeMatrixed(d->v[ch], base, x, 1);
  windowChannel(d, ch, base, out, stride);
}

void mpegSynthesiseTwo(MpegDecoder* d, const float* first, const float* second, int16_t* out) {
  const Tables& t = tables();
  // The two steps' DCTs side by side, as the two channels' of a stereo step.
  alignas(16) float in[64], x[64];
  for (int k = 0; k < 32; k += 4) {
    const __m128 a = _mm_loadu_ps(first + k), b = _mm_loadu_ps(second + k);
    _mm_store_ps(in + 2 * k, _mm_unpacklo_ps(a, b));
    _mm_store_ps(in + 2 * k + 4, _mm_unpackhi_ps(a, b));
  }
  dctPairs<32>(in, x, t.cosinePairs);
  for (int step = 0; step < 2; ++step) {
    const int32_t base = d->vpos[0] = (d->vpos[0] - 64) & 1023;
    storeMatrixed(d->v[0], base, x + step, 2);
    windowChannel(d, 0, base, out + 32 * step, 1);
  }
}

namespace {

// Both channels' matrixed values (as `storeMatrixedRun` lays them out) from
// their DCT pairs `x` (32 pairs, then two zero pairs) into the interleaved
// store: runs of four of the left channel, then the same four of the right
// one; twice, 1,024 values apart.
void storeMatrixedStereo(float* vs, int32_t base, const float* x) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  // Pairs k .. k + 3 as a left and a right run, in increasing or (from pair
  // k + 3 down) decreasing order, negated or not.
  auto runs = [&](int k, bool down, bool negate, __m128& l, __m128& r) {
    __m128 p0, p1;
    if (k % 2 == 0) {
      p0 = _mm_load_ps(x + 2 * k);
      p1 = _mm_load_ps(x + 2 * k + 4);
    } else {
      // From whole aligned loads (a load that straddles two stores waits).
      const __m128 q0 = _mm_load_ps(x + 2 * k - 2), q1 = _mm_load_ps(x + 2 * k + 2), q2 = _mm_load_ps(x + 2 * k + 6);
      p0 = _mm_shuffle_ps(q0, q1, _MM_SHUFFLE(1, 0, 3, 2));
      p1 = _mm_shuffle_ps(q1, q2, _MM_SHUFFLE(1, 0, 3, 2));
    }
    l = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0));
    r = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1));
    if (down) {
      l = _mm_shuffle_ps(l, l, _MM_SHUFFLE(0, 1, 2, 3));
      r = _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 1, 2, 3));
    }
    if (negate) {
      l = _mm_xor_ps(l, sign);
      r = _mm_xor_ps(r, sign);
    }
  };
  float* at = vs + 2 * base;
  for (int i = 0; i < 64; i += 4) {
    __m128 l, r;
    if (i < 16) {
      runs(i + 16, false, false, l, r);  // x[i + 16] ..
    } else if (i < 48) {
      runs(45 - i, true, true, l, r);    // -x[48 - i], -x[47 - i] ..
      if (i == 16) {
        l = _mm_move_ss(l, _mm_setzero_ps());  // value 16 is 0
        r = _mm_move_ss(r, _mm_setzero_ps());
      }
    } else {
      runs(i - 48, false, true, l, r);   // -x[i - 48] ..
    }
    _mm_store_ps(at + 2 * i, l);
    _mm_store_ps(at + 2 * i + 4, r);
    _mm_store_ps(at + 2 * i + 2048, l);
    _mm_store_ps(at + 2 * i + 2052, r);
  }
}

// Frames j .. j + 3 from both channels' window sums, interleaved.
[[gnu::always_inline]] inline void storeFrames(int16_t* out, __m128 left, __m128 right) {
  const __m128i l = toPcm(left), r = toPcm(right);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
}

// The window over the interleaved store, four outputs of each channel at a
// time: in each 128-bit lane the operations of `windowFour`, in its order.
void windowStereo(const float* vs, const float* w, int16_t* out) {
  for (int j = 0; j < 32; j += 4) {
    __m128 accL = _mm_setzero_ps(), accR = _mm_setzero_ps();
    for (int p = 0; p < 8; ++p) {
      const __m128 wa = _mm_loadu_ps(w + 64 * p + j), wb = _mm_loadu_ps(w + 64 * p + 32 + j);
      const float* a = vs + 2 * (128 * p + j);
      const float* b = vs + 2 * (128 * p + 96 + j);
      accL = _mm_add_ps(accL, _mm_add_ps(_mm_mul_ps(_mm_load_ps(a), wa), _mm_mul_ps(_mm_load_ps(b), wb)));
      accR = _mm_add_ps(accR, _mm_add_ps(_mm_mul_ps(_mm_load_ps(a + 4), wa), _mm_mul_ps(_mm_load_ps(b + 4), wb)));
    }
    storeFrames(out + 2 * j, accL, accR);
  }
}

// The same with 256-bit registers, both channels in one (no fused
// multiply-add: the products round as above).
[[gnu::target("avx")]] void windowStereoAvx(const float* vs, const float* w, int16_t* out) {
  for (int j = 0; j < 32; j += 4) {
    __m256 acc = _mm256_setzero_ps();
    for (int p = 0; p < 8; ++p) {
      const __m256 wa = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(w + 64 * p + j));
      const __m256 wb = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(w + 64 * p + 32 + j));
      const __m256 a = _mm256_mul_ps(_mm256_load_ps(vs + 2 * (128 * p + j)), wa);
      const __m256 b = _mm256_mul_ps(_mm256_load_ps(vs + 2 * (128 * p + 96 + j)), wb);
      acc = _mm256_add_ps(acc, _mm256_add_ps(a, b));
    }
    storeFrames(out + 2 * j, _mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  }
}

}  // namespace

void mpegSynthesiseStereo(MpegDecoder* d, const float* left, const float* right, int16_t* out) {
  const Tables& t = tables();
  const int32_t base = d->vposStereo = (d->vposStereo - 64) & 1023;
  alignas(16) float in[64], x[64 + 4];
  for (int k = 0; k < 32; k += 4) {
    const __m128 l = _mm_loadu_ps(left + k), r = _mm_loadu_ps(right + k);
    _mm_store_ps(in + 2 * k, _mm_unpacklo_ps(l, r));
    _mm_store_ps(in + 2 * k + 4, _mm_unpackhi_ps(l, r));
  }
  dctPairs<32>(in, x, t.cosinePairs);
  _mm_store_ps(x + 64, _mm_setzero_ps());
  storeMatrixedStereo(d->vStereo, base, x);
  if (kHaveAvx)
    windowStereoAvx(d->vStereo + 2 * base, t.window, out);
  else
    windowStereo(d->vStereo + 2 * base, t.window, out);
}
