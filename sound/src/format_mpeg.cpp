// MPEG audio files (".mp2", ".mp3" and any file whose frames can be found):
// frame headers of MPEG-1, MPEG-2 and MPEG-2.5 (layers II and III), the
// layer II decoder with the polyphase synthesis to signed 16-bit PCM, the
// file opener (tags, RIFF wrapping, frame sync, length) and the sample and
// stream readers built on them.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "internal/audsys_readers.h"
#include "internal/audsys_mpeg.h"

namespace {

// Bit rates in kbit/s by [low sampling frequency][layer II, layer III][index].
const int16_t kBitRates[2][2][15] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

const int32_t kFrequencies[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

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

// Layer II quantisation classes: levels, bits per sample (or per group of
// three when grouped).
struct QuantClass {
  int32_t levels;
  int8_t bits;
  bool grouped;
};
const QuantClass kClasses[17] = {
    {3, 5, true},      {5, 7, true},      {7, 3, false},     {9, 10, true},     {15, 4, false},
    {31, 5, false},    {63, 6, false},    {127, 7, false},   {255, 8, false},   {511, 9, false},
    {1023, 10, false}, {2047, 11, false}, {4095, 12, false}, {8191, 13, false}, {16383, 14, false},
    {32767, 15, false}, {65535, 16, false}};

// Allocation rows: the allocation field width and the class of each
// allocation value 1..15 (index into kClasses).
struct AllocRow {
  int8_t bits;
  int8_t cls[15];
};
const AllocRow kRowA = {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};   // 3, 7, 15 ... 65535
const AllocRow kRowB = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};     // 3, 5, 7, 9 ... 8191, 65535
const AllocRow kRowC = {3, {0, 1, 2, 3, 4, 5, 16}};                                 // 3, 5, 7, 9, 15, 31, 65535
const AllocRow kRowD = {2, {0, 1, 16}};                                             // 3, 5, 65535
const AllocRow kRowE = {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};    // 3, 5, 9, 15 ... 32767
const AllocRow kRowF = {3, {0, 1, 3, 4, 5, 6, 7}};                                  // 3, 5, 9, 15, 31, 63, 127
const AllocRow kRowG = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};     // 3, 5, 7, 9 ... 16383
const AllocRow kRowH = {2, {0, 1, 3}};                                              // 3, 5, 9

// The five allocation tables: subband limit and the row of each subband.
struct AllocTable {
  int32_t limit;
  const AllocRow* rows[32];
};
AllocTable makeTable(int limit, std::initializer_list<std::pair<int, const AllocRow*>> spans) {
  AllocTable t{limit, {}};
  int sb = 0;
  for (auto [count, row] : spans)
    for (int i = 0; i < count; ++i) t.rows[sb++] = row;
  return t;
}
const AllocTable& allocTable(int which) {
  static const AllocTable tables[5] = {
      makeTable(27, {{3, &kRowA}, {8, &kRowB}, {12, &kRowC}, {4, &kRowD}}),
      makeTable(30, {{3, &kRowA}, {8, &kRowB}, {12, &kRowC}, {7, &kRowD}}),
      makeTable(8, {{2, &kRowE}, {6, &kRowF}}),
      makeTable(12, {{2, &kRowE}, {10, &kRowF}}),
      makeTable(30, {{4, &kRowG}, {7, &kRowF}, {19, &kRowH}}),
  };
  return tables[which];
}

// A layer II code's value before its scale factor: a code outside the
// class (only a damaged frame has one) is kept inside the class's range.
float fractionOf(const QuantClass& q, uint32_t code) {
  const uint32_t c = std::min<uint32_t>(code, uint32_t(q.levels - 1));
  return float(2 * int32_t(c) - q.levels + 1) / float(q.levels);
}

struct Tables {
  float window[512];
  // The DCT's cosine table: for N = 64, 32, 16, 8 and 4 in turn, the N / 4
  // values 1 / (2 cos((2k + 1) pi / N)).
  float cosines[16 + 8 + 4 + 2 + 1];
  // The same, each value twice: the two channels' DCTs run side by side.
  alignas(16) float cosinePairs[2 * (16 + 8 + 4 + 2 + 1) + 2];
  float scale[64];       // 2^(1 - index / 3)
  // Layer II: the fraction (2c - levels + 1) / levels of every code c of the
  // classes up to 2,047 levels, class after class (`fractionAt`: where each
  // class starts, -1 for the larger ones, worked out per value); and the
  // three codes of every group value of the grouped classes, four bits each.
  static constexpr int kTabledClasses = 12;
  float fractions[4096];
  int32_t fractionAt[17];
  uint16_t groups[4][1024];  // the grouped classes are the first four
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
    for (int i = 0; i < 64; ++i) scale[i] = float(2.0 * std::pow(2.0, -i / 3.0));
    int f = 0;
    for (int c = 0; c < 17; ++c) {
      const QuantClass& q = kClasses[c];
      fractionAt[c] = c < kTabledClasses ? f : -1;
      if (c < kTabledClasses)
        for (int code = 0; code < q.levels; ++code) fractions[f++] = fractionOf(q, uint32_t(code));
      if (q.grouped)
        for (uint32_t v = 0; v < (1u << q.bits); ++v) {
          uint32_t g = v, packed = 0;
          for (int k = 0; k < 3; ++k) {
            packed |= (g % uint32_t(q.levels)) << (4 * k);
            g /= uint32_t(q.levels);
          }
          groups[c][v] = uint16_t(packed);
        }
    }
    scale[63] = 0.0f;  // reserved index: silence
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

MpegDecoder* mpegCreate() {
  tables();
  mpegLayer3Tables();
  auto* d = new (std::nothrow) MpegDecoder();
  if (d) mpegReset(d);
  return d;
}

void mpegDestroy(MpegDecoder* d) { delete d; }

void mpegReset(MpegDecoder* d) {
  std::memset(d->v, 0, sizeof d->v);
  d->vpos[0] = d->vpos[1] = 0;
  std::memset(d->vStereo, 0, sizeof d->vStereo);
  d->vposStereo = 0;
  std::memset(d->overlap, 0, sizeof d->overlap);
  d->reservoirBytes = 0;
  d->reservoirShort = false;
  d->frameSize = 0;
  d->prevSize = -1;
}

int32_t mpegParseHeader(MpegDecoder* d, const uint8_t* b, int32_t* frequency, int32_t* channels) {
  const uint32_t h = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  if ((h & 0xFFE00000u) != 0xFFE00000u) return 0;
  MpegHeader x;
  x.mpeg25 = !(h & (1u << 20));
  x.lsf = x.mpeg25 || !(h & (1u << 19));
  if ((h & (1u << 20)) == 0 && (h & (1u << 19))) return 0;  // reserved version
  x.layer = 4 - int32_t((h >> 17) & 3);
  if (x.layer != 2 && x.layer != 3) return 0;
  if (d->firstLayer && d->firstLayer != x.layer) return 0;
  const int32_t sf = int32_t((h >> 10) & 3);
  if (sf == 3) return 0;
  x.frequencyIndex = sf + (x.mpeg25 ? 6 : 3 * x.lsf);
  x.bitrateIndex = int32_t((h >> 12) & 15);
  x.protection = !(h & (1u << 16));
  x.padding = int32_t((h >> 9) & 1);
  x.privateBit = int32_t((h >> 8) & 1);
  x.mode = int32_t((h >> 6) & 3);
  x.modeExtension = int32_t((h >> 4) & 3);
  x.copyright = int32_t((h >> 3) & 1);
  x.original = int32_t((h >> 2) & 1);
  x.emphasis = int32_t(h & 3);
  x.channels = x.mode == 3 ? 1 : 2;
  if (x.bitrateIndex == 0 || x.bitrateIndex == 15) return 0;
  const int32_t rate = kBitRates[x.lsf][x.layer - 2][x.bitrateIndex];
  const int32_t freq = kFrequencies[x.frequencyIndex];
  int32_t size = x.layer == 2 ? rate * 144000 / freq : rate * 144000 / (freq << x.lsf);
  size += x.padding - 4;
  if (size < 16) return 0;
  if (x.layer == 2) {
    if (x.lsf) {
      x.table = 4;
    } else {
      const int32_t perChannel = rate / x.channels;
      if ((freq == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80)) x.table = 0;
      else if (freq != 48000 && perChannel >= 96) x.table = 1;
      else if (freq != 32000 && perChannel <= 48) x.table = 2;
      else x.table = 3;
    }
    x.sblimit = allocTable(x.table).limit;
    x.bound = x.mode == 1 ? std::min(x.modeExtension * 4 + 4, x.sblimit) : x.sblimit;
  }
  if (!d->firstLayer) d->firstLayer = x.layer;
  d->h = x;
  d->frameSize = size;
  if (frequency) *frequency = freq;
  if (channels) *channels = x.channels;
  return size;
}

const MpegHeader& mpegHeader(const MpegDecoder* d) { return d->h; }

int32_t mpegFirstLayer(const MpegDecoder* d) { return d->firstLayer; }

void mpegForgetLayer(MpegDecoder* d) { d->firstLayer = 0; }

// Layer II frames always hold 1,152 samples; layer III frames at the low
// sampling frequencies hold one granule, 576.
int32_t mpegPcmBytes(const MpegHeader& h) { return (h.layer == 3 && h.lsf ? 576 : 1152) * 2 * h.channels; }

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

namespace {

// Reads the bits of a frame from a 64-bit cache, most significant first;
// past the frame's end every bit is 0.  Between refills a read is a few
// shifts, not a load of its own.
struct CachedBits {
  const uint8_t* p;
  const uint8_t* end;
  uint64_t cache = 0;  // the next bits at its top
  int count = 0;       // whole bits in it
  CachedBits(const uint8_t* data, int64_t bytes) : p(data), end(data + bytes) {}
  void refill() {
    if (end - p >= 8) {
      // Eight bytes at once: the whole ones that fit go in (a part of the
      // next one may go in too; it is the same bits when it comes again).
      uint64_t w;
      std::memcpy(&w, p, 8);
      cache |= __builtin_bswap64(w) >> count;
      p += (63 - count) >> 3;
      count |= 56;
    } else {
      for (; count <= 56; count += 8) cache |= uint64_t(p < end ? *p++ : 0) << (56 - count);
    }
  }
  // n from 1 to 32.
  uint32_t get(int n) {
    if (count < n) refill();
    const uint32_t v = uint32_t(cache >> (64 - n));
    cache <<= n;
    count -= n;
    return v;
  }
};

bool decodeLayer2(MpegDecoder* d, const uint8_t* frame, int32_t bytes, int16_t* pcm) {
  const MpegHeader& h = d->h;
  const Tables& t = tables();
  const AllocTable& table = allocTable(h.table);
  const int nch = h.channels;
  const int limit = h.sblimit, bound = nch == 2 ? h.bound : limit;
  CachedBits br(frame + 4, bytes - 4);
  if (h.protection) br.get(16);

  const AllocRow* rows[32] = {};
  int8_t alloc[2][32] = {};
  for (int sb = 0; sb < limit; ++sb) {
    const AllocRow* row = table.rows[sb];
    rows[sb] = row;
    if (sb < bound) {
      for (int ch = 0; ch < nch; ++ch) alloc[ch][sb] = int8_t(br.get(row->bits));
    } else {
      alloc[0][sb] = alloc[1][sb] = int8_t(br.get(row->bits));
    }
  }
  uint8_t scfsi[2][32] = {};
  for (int sb = 0; sb < limit; ++sb)
    for (int ch = 0; ch < nch; ++ch)
      if (alloc[ch][sb]) scfsi[ch][sb] = uint8_t(br.get(2));
  uint8_t scf[2][32][3] = {};
  for (int sb = 0; sb < limit; ++sb)
    for (int ch = 0; ch < nch; ++ch) {
      if (!alloc[ch][sb]) continue;
      uint8_t* s = scf[ch][sb];
      switch (scfsi[ch][sb]) {
        case 0: s[0] = uint8_t(br.get(6)); s[1] = uint8_t(br.get(6)); s[2] = uint8_t(br.get(6)); break;
        case 1: s[0] = s[1] = uint8_t(br.get(6)); s[2] = uint8_t(br.get(6)); break;
        case 2: s[0] = s[1] = s[2] = uint8_t(br.get(6)); break;
        default: s[0] = uint8_t(br.get(6)); s[1] = s[2] = uint8_t(br.get(6)); break;
      }
    }

  // What each allocated subband of each channel reads, resolved once for
  // the frame: its class, where its fractions are, and its three scales.
  struct Slot {
    const QuantClass* q = nullptr;  // null: not allocated
    const float* fractions = nullptr;  // null: worked out per value
    const uint16_t* groups = nullptr;  // the grouped classes' code triples
    float scale[3] = {};
  };
  Slot slots[2][32];
  for (int sb = 0; sb < limit; ++sb)
    for (int ch = 0; ch < nch; ++ch) {
      if (!alloc[ch][sb]) continue;
      Slot& s = slots[ch][sb];
      const int cls = rows[sb]->cls[alloc[ch][sb] - 1];
      s.q = &kClasses[cls];
      if (t.fractionAt[cls] >= 0) s.fractions = t.fractions + t.fractionAt[cls];
      if (s.q->grouped) s.groups = t.groups[cls];
      for (int part = 0; part < 3; ++part) s.scale[part] = t.scale[scf[ch][sb][part]];
    }

  float sub[2][3][32];
  for (int gr = 0; gr < 12; ++gr) {
    std::memset(sub, 0, sizeof sub);
    const int part = gr / 4;
    for (int sb = 0; sb < limit; ++sb) {
      for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
        const Slot& s = slots[ch][sb];
        if (!s.q) continue;
        const QuantClass& q = *s.q;
        float fraction[3];
        if (s.groups) {
          const uint32_t packed = s.groups[br.get(q.bits)];
          for (int k = 0; k < 3; ++k) fraction[k] = s.fractions[(packed >> (4 * k)) & 15];
        } else if (s.fractions) {
          // The three codes in one read (at most 33 bits: classes up to
          // 2,047 levels are tabled).
          const uint32_t top = uint32_t(q.levels - 1), mask = (1u << q.bits) - 1;
          uint32_t code[3];
          if (q.bits <= 10) {
            const uint32_t all = br.get(3 * q.bits);
            code[0] = all >> (2 * q.bits);
            code[1] = (all >> q.bits) & mask;
            code[2] = all & mask;
          } else {
            for (int k = 0; k < 3; ++k) code[k] = br.get(q.bits);
          }
          for (int k = 0; k < 3; ++k) fraction[k] = s.fractions[std::min(code[k], top)];
        } else {
          for (int k = 0; k < 3; ++k) fraction[k] = fractionOf(q, br.get(q.bits));
        }
        if (sb < bound) {
          for (int k = 0; k < 3; ++k) sub[ch][k][sb] = fraction[k] * s.scale[part];
        } else {
          for (int k = 0; k < 3; ++k)
            for (int c2 = 0; c2 < nch; ++c2) sub[c2][k][sb] = fraction[k] * slots[c2][sb].scale[part];
        }
      }
    }
    if (nch == 2) {
      for (int k = 0; k < 3; ++k) mpegSynthesiseStereo(d, sub[0][k], sub[1][k], pcm + (gr * 3 + k) * 64);
    } else {
      mpegSynthesiseTwo(d, sub[0][0], sub[0][1], pcm + gr * 3 * 32);
      mpegSynthesise(d, 0, sub[0][2], pcm + (gr * 3 + 2) * 32, 1);
    }
  }
  return true;
}

}  // namespace

bool mpegDecodeFrame(MpegDecoder* d, const uint8_t* frame, int32_t bytes, int16_t* pcm, int32_t* written) {
  if (written) *written = 0;
  if (bytes < 4) return false;
  if (!d->frameSize && !mpegParseHeader(d, frame, nullptr, nullptr)) return false;
  const int32_t size = d->frameSize;
  d->frameSize = 0;
  if (bytes < size + 4) return false;
  bool ok = false;
  d->reservoirShort = false;
  if (d->h.layer == 2) ok = decodeLayer2(d, frame, size + 4, pcm);
  else ok = mpegDecodeLayer3(d, frame, size + 4, pcm);
  d->prevSize = size;
  if (ok && written) *written = mpegPcmBytes(d->h);
  return ok;
}

bool mpegIsHeaderFrame(const MpegDecoder* d, const uint8_t* frame, int32_t bytes, int64_t* frames) {
  if (frames) *frames = 0;
  const MpegHeader& h = d->h;
  if (h.layer != 3) return false;
  auto be32 = [&](int32_t at) {
    return uint32_t(frame[at]) << 24 | uint32_t(frame[at + 1]) << 16 | uint32_t(frame[at + 2]) << 8 | frame[at + 3];
  };
  auto tagAt = [&](int32_t at, const char* tag) { return at + 4 <= bytes && std::memcmp(frame + at, tag, 4) == 0; };
  // The tag follows the side information (and the check word when there is one).
  const int32_t side = h.lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32);
  const int32_t xing = 4 + (h.protection ? 2 : 0) + side;
  if (tagAt(xing, "Xing") || tagAt(xing, "Info")) {
    if (xing + 12 <= bytes && (be32(xing + 4) & 1u) && frames) *frames = be32(xing + 8);
    return true;
  }
  // Version word, delay, quality and byte count come before the frame count.
  constexpr int32_t vbri = 4 + 32;
  if (tagAt(vbri, "VBRI")) {
    if (vbri + 18 <= bytes && frames) *frames = be32(vbri + 14);
    return true;
  }
  return false;
}

// ---- files ------------------------------------------------------------------------

namespace {

constexpr int32_t kSyncTries = 4096;
constexpr int32_t kMaxFrame = 2884;  // the largest frame with its header
constexpr int32_t kMaxPcm = 4608;
constexpr uint32_t kExactLength = 0x20000;

int64_t readAt(SysFile* f, int64_t pos, void* dst, int64_t bytes) {
  if (bytes <= 0 || fileSeek(f, pos, 0) < 0) return 0;
  return int64_t(fileRead(dst, 1, size_t(bytes), f));
}

int32_t syncSafe(const uint8_t* b) {
  return (b[0] & 0x7F) << 21 | (b[1] & 0x7F) << 14 | (b[2] & 0x7F) << 7 | (b[3] & 0x7F);
}

// Where the frames start and end: past leading tags, inside a RIFF "data"
// chunk when the file is wrapped in one.
// False for a RIFF file whose sound is not MPEG (a PCM WAV file must not be
// searched for frames that its samples happen to spell).
bool findData(SysFile* f, int64_t& start, int64_t& end) {
  const int64_t length = fileLength(f);
  start = 0;
  end = length;
  uint8_t b[10] = {};
  if (readAt(f, 0, b, 10) >= 3 && std::memcmp(b, "TAG", 3) == 0) start = 128;
  // Every ID3v2 tag in a row is skipped whole: header, body and footer.
  for (;;) {
    uint8_t t[10] = {};
    if (readAt(f, start, t, 10) < 10 || std::memcmp(t, "ID3", 3) != 0) break;
    start += 10 + int64_t(syncSafe(t + 6)) + ((t[5] & 0x10) ? 10 : 0);
  }
  if (readAt(f, 0, b, 4) == 4 && std::memcmp(b, "RIFF", 4) == 0) {
    WavChunks chunks;
    if (wavParseChunks(f, chunks, nullptr) && chunks.dataOffset >= 0) {
      const uint16_t tag = uint16_t(chunks.fmt[0] | chunks.fmt[1] << 8);
      if (tag != 0x50 && tag != 0x55) return false;
      start = chunks.dataOffset;
      end = std::min(length, chunks.dataOffset + chunks.dataLength);
    }
  }
  start = std::min(start, length);
  return true;
}

// The frame at `pos` of `buf` parses, and so does the one after it.
int32_t frameThenFrame(MpegDecoder* d, const uint8_t* buf, int64_t have, int64_t pos) {
  if (pos + 4 > have) return 0;
  mpegForgetLayer(d);
  const int32_t size = mpegParseHeader(d, buf + pos, nullptr, nullptr);
  const int64_t next = pos + 4 + size;
  if (size && next + 4 <= have && mpegParseHeader(d, buf + next, nullptr, nullptr)) return size;
  mpegForgetLayer(d);
  return 0;
}

// After lost sync a header counts only when another sync follows its frame
// (or the frame ends the data): a lone pattern in damaged data is no frame.
bool syncFollows(const uint8_t* next, int64_t left) {
  return left == 0 || (left >= 2 && next[0] == 0xFF && (next[1] & 0xE0) == 0xE0);
}

// The frame at `pos` of `data`: its size after the header, or 0.
int32_t frameAt(MpegDecoder* d, const uint8_t* data, int64_t have, int64_t pos, bool missed) {
  int32_t size = mpegParseHeader(d, data + pos, nullptr, nullptr);
  if (size && missed) {
    const int64_t next = pos + 4 + size;
    if (next > have || !syncFollows(data + next, have - next)) size = 0;
  }
  if (!size) d->frameSize = 0;
  return size;
}

}  // namespace

namespace {

// The frames of `data` in a row, as the decoders find them: the decoded
// bytes in total; `offsets` (may be null) receives each frame's offset in
// `data`.
int64_t scanFrames(MpegDecoder* d, const uint8_t* data, int64_t have, std::vector<int64_t>* offsets) {
  int64_t total = 0, pos = 0;
  bool missed = false;
  while (pos + 4 <= have) {
    const int32_t size = frameAt(d, data, have, pos, missed);
    d->frameSize = 0;
    if (!size) {
      missed = true;
      ++pos;
      continue;
    }
    missed = false;
    if (pos + 4 + size > have) break;  // a frame cut off by the end of the data gives nothing
    total += mpegPcmBytes(d->h);
    if (offsets) offsets->push_back(pos);
    pos += 4 + size;
  }
  return total;
}

}  // namespace

int64_t mpegScan(SysFile* f, int64_t start, int64_t end, MpegDecoder* d, std::vector<int64_t>* offsets) {
  if (end <= start) return 0;
  std::vector<uint8_t> data;
  try {
    data.resize(size_t(end - start));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const int64_t have = readAt(f, start, data.data(), end - start);
  const size_t before = offsets ? offsets->size() : 0;
  const int64_t total = scanFrames(d, data.data(), have, offsets);
  if (offsets)
    for (size_t i = before; i < offsets->size(); ++i) (*offsets)[i] += start;
  return total;
}

bool mpegOpen(SysFile* f, uint32_t mode, MpegDecoder* d, MpegFileInfo& info) {
  info = MpegFileInfo{};
  if (!findData(f, info.dataStart, info.dataEnd)) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  std::vector<uint8_t> head(size_t(kSyncTries + 2 * kMaxFrame));
  const int64_t have = readAt(f, info.dataStart, head.data(),
                              std::min<int64_t>(int64_t(head.size()), info.dataEnd - info.dataStart));
  int64_t pos = 0;
  int32_t size = 0;
  for (; pos < kSyncTries && !size; ++pos) size = frameThenFrame(d, head.data(), have, pos);
  if (!size) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  --pos;
  mpegReset(d);
  mpegForgetLayer(d);
  mpegParseHeader(d, head.data() + pos, &info.frequency, &info.channels);
  // An encoder's header frame holds no sound: the sound starts with the
  // frame after it (which the sync check above has seen).
  int64_t counted = 0;
  if (mpegIsHeaderFrame(d, head.data() + pos, int32_t(std::min<int64_t>(have - pos, size + 4)), &counted)) {
    pos += 4 + size;
    mpegReset(d);
    size = mpegParseHeader(d, head.data() + pos, &info.frequency, &info.channels);
    if (!size) {
      audsysSetError(AUDSYS_ERR_FORMAT);
      return false;
    }
  }
  info.firstFrame = info.dataStart + pos;

  int16_t pcm[kMaxPcm / 2];
  int32_t written = 0;
  if (!mpegDecodeFrame(d, head.data() + pos, int32_t(have - pos), pcm, &written) || written <= 0) {
    // A layer III stream that starts inside the bit reservoir is not
    // broken: its frames decode once the reservoir has filled.
    if (!d->reservoirShort) {
      audsysSetError(AUDSYS_ERR_FORMAT);
      return false;
    }
    written = mpegPcmBytes(d->h);
  }
  info.pcmBytesPerFrame = written;
  if (mode & kExactLength) {
    info.length = mpegScan(f, info.firstFrame, info.dataEnd, d, nullptr);
    info.lengthExact = true;
  } else if (counted > 0 && counted <= (info.dataEnd - info.firstFrame) / 16) {
    // A count that the data could hold (no frame is under 16 bytes).
    info.length = counted * written;
    info.lengthExact = true;
  } else {
    const int64_t frameBytes = (size + 4 + 1) & ~int64_t(1);
    info.length = int64_t(written) * (info.dataEnd - info.firstFrame) / frameBytes;
    info.length -= info.length % (2 * info.channels);
  }
  if (info.length <= 0) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  const int64_t samples = info.length / (2 * info.channels);
  info.lengthMs = int32_t(double(samples) / info.frequency * 1000.0);
  mpegReset(d);
  return true;
}

namespace {

struct DecoderFree {
  void operator()(MpegDecoder* d) const { mpegDestroy(d); }
};
using DecoderPtr = std::unique_ptr<MpegDecoder, DecoderFree>;

uint32_t sampleMode(uint32_t mode, int32_t channels) {
  mode &= 0xFFFFFF17u;  // width, channel and sign bits come from the file
  return mode | AUDSYS_16BITS | AUDSYS_SIGNED | (channels == 1 ? AUDSYS_MONO : AUDSYS_STEREO);
}

SoundFormat formatOf(const MpegFileInfo& info, uint32_t mode) {
  SoundFormat fmt;
  fmt.mode = sampleMode(mode, info.channels);
  fmt.frequency = info.frequency;
  fmt.channels = info.channels;
  fmt.bits = 16;
  fmt.blockAlign = 2 * info.channels;
  fmt.dataStart = info.firstFrame;
  fmt.codedLength = info.dataEnd - info.firstFrame;
  fmt.decodedLength = info.length;
  fmt.lengthMs = info.lengthMs;
  // Frames that do not decode give nothing: the length is at most what plays.
  fmt.lengthMayOverstate = true;
  return fmt;
}

}  // namespace

ReadResult mpegLoadSample(SysFile* f, int32_t slot, uint32_t mode, const char* name, AudioSample** out) {
  *out = nullptr;
  DecoderPtr d(mpegCreate());
  if (!d) return readFailed(AUDSYS_ERR_MEMORY);
  MpegFileInfo info;
  if (!mpegOpen(f, mode, d.get(), info)) return readNotMine();
  std::vector<uint8_t> data;
  try {
    data.resize(size_t(info.dataEnd - info.firstFrame));
  } catch (const std::bad_alloc&) {
    return readFailed(AUDSYS_ERR_MEMORY);
  }
  const int64_t have = readAt(f, info.firstFrame, data.data(), int64_t(data.size()));
  // The sample is made as long as its frames, found by their headers (far
  // cheaper than decoding them); frames that then do not decode shorten it.
  SoundFormat fmt = formatOf(info, mode);
  fmt.decodedLength = scanFrames(d.get(), data.data(), have, nullptr);
  mpegReset(d.get());

  return readerFillSample(slot, fmt, name, mode, [&](uint8_t* dst, int64_t room) {
    int64_t filled = 0, pos = 0;
    int16_t pcm[kMaxPcm / 2];
    bool missed = false;
    while (filled < room && pos + 4 <= have) {
      const int32_t size = frameAt(d.get(), data.data(), have, pos, missed);
      if (!size) {
        missed = true;
        ++pos;
        continue;
      }
      missed = false;
      // Straight into the sample while a whole frame's sound fits there.
      int16_t* to = pcm;
      if (room - filled >= int64_t(sizeof pcm) && reinterpret_cast<uintptr_t>(dst + filled) % alignof(int16_t) == 0)
        to = reinterpret_cast<int16_t*>(dst + filled);
      int32_t written = 0;
      if (!mpegDecodeFrame(d.get(), data.data() + pos, int32_t(std::min<int64_t>(have - pos, kMaxFrame)), to,
                           &written)) {
        if (pos + 4 + size > have) break;  // the data ends inside this frame
        pos += 4 + size;
        continue;
      }
      const int64_t n = std::min<int64_t>(written, room - filled);
      if (to == pcm) std::memcpy(dst + filled, pcm, size_t(n));
      filled += n;
      pos += 4 + size;
    }
    return filled;
  }, out);
}

// ---- stream reader --------------------------------------------------------------

namespace {

struct MpegStream {
  DecoderPtr d;
  SysFile* file = nullptr;
  MpegFileInfo info;
  int64_t pos = 0;  // file offset of the next frame
  uint8_t frame[kMaxFrame + 4];
  int16_t pcm[kMaxPcm / 2];
  int32_t pcmHave = 0, pcmUsed = 0;
  std::vector<int64_t> offsets;  // made on the first seek
  bool scanned = false;
};

// Decodes the next frame into the stream's PCM buffer; false at the end of
// the data.
bool nextFrame(MpegStream* s) {
  bool missed = false;
  while (s->pos + 4 <= s->info.dataEnd) {
    uint8_t h[4];
    if (readAt(s->file, s->pos, h, 4) < 4) return false;
    int32_t size = mpegParseHeader(s->d.get(), h, nullptr, nullptr);
    if (size && missed) {
      uint8_t n[2] = {};
      const int64_t next = s->pos + 4 + size;
      const int64_t left = std::max<int64_t>(0, s->info.dataEnd - next);
      if (next > s->info.dataEnd || readAt(s->file, next, n, std::min<int64_t>(left, 2)) < std::min<int64_t>(left, 2) ||
          !syncFollows(n, left))
        size = 0;
    }
    if (!size) {
      s->d->frameSize = 0;
      missed = true;
      ++s->pos;
      continue;
    }
    std::memcpy(s->frame, h, 4);
    if (s->pos + 4 + size > s->info.dataEnd || readAt(s->file, s->pos + 4, s->frame + 4, size) < size) return false;
    s->pos += 4 + size;
    int32_t written = 0;
    if (!mpegDecodeFrame(s->d.get(), s->frame, size + 4, s->pcm, &written)) continue;
    s->pcmHave = written;
    s->pcmUsed = 0;
    return true;
  }
  return false;
}

ReadResult mpegStreamOpen(const StreamSource& src, SoundFormat& fmt, void** decoder) {
  if (!src.file) return readNotMine();
  std::unique_ptr<MpegStream> s(new (std::nothrow) MpegStream());
  if (s) s->d.reset(mpegCreate());
  if (!s || !s->d) return readFailed(AUDSYS_ERR_MEMORY);
  s->file = src.file;
  if (!mpegOpen(src.file, src.mode, s->d.get(), s->info)) return readNotMine();
  s->pos = s->info.firstFrame;
  fmt = formatOf(s->info, src.mode);
  *decoder = s.release();
  return readOk();
}

int32_t mpegStreamRead(void* decoder, void* dst, int32_t bytes) {
  auto* s = static_cast<MpegStream*>(decoder);
  int32_t done = 0;
  auto* out = static_cast<uint8_t*>(dst);
  while (done < bytes) {
    if (s->pcmUsed >= s->pcmHave && !nextFrame(s)) break;
    const int32_t n = std::min(bytes - done, s->pcmHave - s->pcmUsed);
    std::memcpy(out + done, reinterpret_cast<uint8_t*>(s->pcm) + s->pcmUsed, size_t(n));
    s->pcmUsed += n;
    done += n;
  }
  return done;
}

bool mpegStreamSeek(void* decoder, int64_t offset) {
  auto* s = static_cast<MpegStream*>(decoder);
  if (offset < 0) return false;
  if (!s->scanned) {
    MpegDecoder* d = s->d.get();
    mpegScan(s->file, s->info.firstFrame, s->info.dataEnd, d, &s->offsets);
    s->scanned = true;
  }
  const int64_t per = s->info.pcmBytesPerFrame;
  const int64_t index = offset / per;
  mpegReset(s->d.get());
  s->pcmHave = s->pcmUsed = 0;
  if (index >= int64_t(s->offsets.size())) {
    s->pos = s->info.dataEnd;
    return true;
  }
  // Frames before the target are decoded and dropped, so that the synthesis
  // filter, the overlap and the bit reservoir hold what they would have held
  // playing through: one frame for layer II, enough for the largest
  // reservoir look-back (511 bytes) and one more for layer III.
  int64_t prime = index;
  if (index > 0) {
    prime = index - 1;
    if (s->d->h.layer == 3)
      while (prime > 0 && s->offsets[size_t(index - 1)] - s->offsets[size_t(prime)] < 512) --prime;
  }
  for (int64_t i = prime; i < index; ++i) {
    const int64_t at = s->offsets[size_t(i)];
    const int64_t bytes = std::min<int64_t>(s->offsets[size_t(i + 1)] - at, kMaxFrame);
    int32_t written = 0;
    if (readAt(s->file, at, s->frame, bytes) == bytes) mpegDecodeFrame(s->d.get(), s->frame, int32_t(bytes), s->pcm, &written);
  }
  s->pos = s->offsets[size_t(index)];
  s->pcmHave = s->pcmUsed = 0;
  const int32_t skip = int32_t(offset - index * per) & ~1;
  if (skip && nextFrame(s)) s->pcmUsed = std::min(skip, s->pcmHave);
  return true;
}

void mpegStreamClose(void* decoder) { delete static_cast<MpegStream*>(decoder); }

const StreamReader kMpegReader = {"mpeg", mpegStreamOpen, mpegStreamRead, mpegStreamSeek, mpegStreamClose};

}  // namespace

const StreamReader* streamReaderMpeg() { return &kMpegReader; }
