#include "raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx::raster {

namespace {

// Fills `bytes` bytes at d with a 16-byte pattern (whose period divides 16),
// 32 bytes per step; the tail takes the pattern's leading bytes.
void fillPattern(uint8_t* d, size_t bytes, __m128i p) {
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), p);
  }
  if (i + 16 <= bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), p);
    i += 16;
  }
  alignas(16) uint8_t tail[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(tail), p);
  std::memcpy(d + i, tail, bytes - i);
}

// 24-bit pixels repeat every 48 bytes (16 pixels): three vectors.
void fillRow24(uint8_t* d, int n, uint32_t v) {
  alignas(16) uint8_t pat[48];
  for (int i = 0; i < 16; ++i) std::memcpy(pat + 3 * i, &v, 3);
  const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(pat));
  const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(pat + 16));
  const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(pat + 32));
  const size_t bytes = size_t(n) * 3;
  size_t i = 0;
  for (; i + 48 <= bytes; i += 48) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
  }
  std::memcpy(d + i, pat, bytes - i);
}

// Keyed copy of one row of 16- or 32-bit pixels: a branchless select, eight
// or four pixels at a time.
void keyRow16(uint16_t* d, const uint16_t* s, int n, uint16_t key, uint16_t m) {
  int i = 0;
  const __m128i K = _mm_set1_epi16(int16_t(key & m)), M = _mm_set1_epi16(int16_t(m));
  const __m128i Z = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i eq = _mm_cmpeq_epi16(_mm_and_si128(_mm_xor_si128(sv, K), M), Z);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_or_si128(_mm_and_si128(eq, dv), _mm_andnot_si128(eq, sv)));
  }
  for (; i < n; ++i)
    if ((s[i] ^ key) & m) d[i] = s[i];
}

void keyRow32(uint32_t* d, const uint32_t* s, int n, uint32_t key, uint32_t m) {
  int i = 0;
  const __m128i K = _mm_set1_epi32(int32_t(key & m)), M = _mm_set1_epi32(int32_t(m));
  const __m128i Z = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i eq = _mm_cmpeq_epi32(_mm_and_si128(_mm_xor_si128(sv, K), M), Z);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_or_si128(_mm_and_si128(eq, dv), _mm_andnot_si128(eq, sv)));
  }
  for (; i < n; ++i)
    if ((s[i] ^ key) & m) d[i] = s[i];
}

void keyRowAny(const PixelFormat& f, uint8_t* d, const uint8_t* s, int n, uint32_t key) {
  const uint32_t m = f.rgbMask();
  const int bpp = int(f.bytesPerPixel);
  for (int i = 0; i < n; ++i, s += bpp, d += bpp) {
    uint32_t v = f.loadNative(s);
    if ((v ^ key) & m) f.storeNative(d, v);
  }
}

void keyRow(const PixelFormat& f, uint8_t* d, const uint8_t* s, int n, uint32_t key) {
  if (f.depth == 16)
    keyRow16(reinterpret_cast<uint16_t*>(d), reinterpret_cast<const uint16_t*>(s), n,
             uint16_t(key), uint16_t(f.rgbMask()));
  else if (f.depth == 32)
    keyRow32(reinterpret_cast<uint32_t*>(d), reinterpret_cast<const uint32_t*>(s), n, key,
             f.rgbMask());
  else
    keyRowAny(f, d, s, n, key);
}

// The first and the last sizeof(T) bytes of n >= sizeof(T), both loaded
// before either is stored: together they cover any n up to twice the size.
template <class T>
inline void copyEnds(uint8_t* d, const uint8_t* s, size_t n) {
  T a, b;
  std::memcpy(&a, s, sizeof a);
  std::memcpy(&b, s + n - sizeof b, sizeof b);
  std::memcpy(d, &a, sizeof a);
  std::memcpy(d + n - sizeof b, &b, sizeof b);
}

// Copies n > 0 bytes between memory that does not overlap.  Inline for the
// short rows and runs of sprites and tiles, where a call into the library's
// copy costs more than the copy itself: overlapping loads and stores of 16,
// 8, 4 or 2 bytes cover any length without a byte loop.
inline void copyShort(uint8_t* d, const uint8_t* s, size_t n) {
  if (n >= 16) {
    if (n > 512) {
      std::memcpy(d, s, n);
      return;
    }
    for (size_t i = 0; i + 16 < n; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)));
  } else if (n >= 8) {
    copyEnds<uint64_t>(d, s, n);
  } else if (n >= 4) {
    copyEnds<uint32_t>(d, s, n);
  } else if (n >= 2) {
    copyEnds<uint16_t>(d, s, n);
  } else {
    *d = *s;
  }
}

// Below this many bytes of picture per run (a run and the gap after it),
// testing every pixel beats copying run by run: each run costs about as
// much as testing 20 bytes of pixels, mostly in mispredicted branches.
constexpr size_t kMinBytesPerRun = 20;

// Appends the runs of one row of n pixels to `out`; `opaque(p)` tells a
// pixel at p from the key.
template <class Opaque>
void rowRuns(const uint8_t* p, int n, int bpp, const Opaque& opaque,
             std::vector<KeySpans::Run>& out) {
  int x = 0;
  while (x < n) {
    while (x < n && !opaque(p + intptr_t(x) * bpp)) ++x;
    if (x == n) break;
    const int start = x;
    while (x < n && opaque(p + intptr_t(x) * bpp)) ++x;
    out.push_back({uint16_t(start), uint16_t(x)});
  }
}

template <int Bpp>
void blitSpansT(Surface& dst, int dx, int dy, const Surface& src, const KeySpans& k, int sx,
                int sy, int w, int h, int bppDyn) {
  const intptr_t bpp = Bpp ? Bpp : bppDyn;
  const intptr_t sp = src.pitch(), dp = dst.pitch();
  const uint8_t* srow = src.row(sy);
  uint8_t* drow = dst.at(dx, dy);
  const KeySpans::Run* runs = k.runs.data();
  const int x0 = sx, x1 = sx + w;
  const uint32_t* first = k.first.data() + size_t(sy) * size_t(k.blocks);
  if (x0 == 0 && x1 == src.width()) {
    // Whole rows, the usual sprite: every run as it is.
    for (int r = 0; r < h; ++r, srow += sp, drow += dp, first += k.blocks)
      for (const KeySpans::Run *p = runs + first[0], *e = runs + first[k.blocks]; p < e; ++p)
        copyShort(drow + p->start * bpp, srow + p->start * bpp, size_t(p->end - p->start) * bpp);
    return;
  }
  const int b0 = x0 / KeySpans::kBlock;
  for (int r = 0; r < h; ++r, srow += sp, drow += dp, first += k.blocks) {
    const KeySpans::Run* p = runs + first[b0];
    const KeySpans::Run* const e = runs + first[k.blocks];
    for (; p < e; ++p) {
      int a = p->start, b = p->end;
      if (b <= x0) continue;
      if (a >= x1) break;
      a = std::max(a, x0);
      b = std::min(b, x1);
      copyShort(drow + (a - x0) * bpp, srow + a * bpp, size_t(b - a) * bpp);
    }
  }
}

constexpr int kChunk = 256;

template <class F>
void readChunk(const F& f, const uint8_t* s, uint32_t* out, int n) {
  for (int i = 0; i < n; ++i, s += F::bytesPerPixel) out[i] = px::read(f, s);
}
void readChunk(const px::Dyn& f, const uint8_t* s, uint32_t* out, int n) {
  for (int i = 0; i < n; ++i, s += f.bytesPerPixel) out[i] = px::read(f, s);
}
template <class F>
void writeChunk(const F& f, uint8_t* d, const uint32_t* in, int n) {
  for (int i = 0; i < n; ++i, d += F::bytesPerPixel) px::write(f, d, in[i]);
}
void writeChunk(const px::Dyn& f, uint8_t* d, const uint32_t* in, int n) {
  for (int i = 0; i < n; ++i, d += f.bytesPerPixel) px::write(f, d, in[i]);
}

// Cross-layout row: ARGB in between; keyed pixels leave the destination.
void convertKeyRow(const PixelFormat& sf, const uint8_t* s, const PixelFormat& df, uint8_t* d,
                   int n, bool keyed, uint32_t keyNative) {
  uint32_t buf[kChunk];
  const uint32_t m = sf.rgbMask();
  const int sb = int(sf.bytesPerPixel), db = int(df.bytesPerPixel);
  for (int done = 0; done < n; done += kChunk) {
    const int k = std::min(kChunk, n - done);
    const uint8_t* sp = s + intptr_t(done) * sb;
    uint8_t* dp = d + intptr_t(done) * db;
    if (!keyed) {
      px::dispatch(sf, [&](const auto& f) { readChunk(f, sp, buf, k); });
      px::dispatch(df, [&](const auto& f) { writeChunk(f, dp, buf, k); });
      continue;
    }
    for (int i = 0; i < k; ++i) {
      const uint8_t* q = sp + intptr_t(i) * sb;
      if ((sf.loadNative(q) ^ keyNative) & m) df.writePixel(dp + intptr_t(i) * db, sf.readPixel(q));
    }
  }
}

}  // namespace

void convertRow(const PixelFormat& sf, const uint8_t* s, const PixelFormat& df, uint8_t* d,
                int n) {
  convertKeyRow(sf, s, df, d, n, false, 0);
}

void readRow(const PixelFormat& f, const uint8_t* s, uint32_t* out, int n) {
  if (n > 0) px::dispatch(f, [&](const auto& l) { readChunk(l, s, out, n); });
}

void writeRow(const PixelFormat& f, uint8_t* d, const uint32_t* in, int n) {
  if (n > 0) px::dispatch(f, [&](const auto& l) { writeChunk(l, d, in, n); });
}

void fill(Surface& dst, int x, int y, int w, int h, uint32_t native) {
  if (w <= 0 || h <= 0) return;
  uint8_t* row = dst.at(x, y);
  const int pitch = dst.pitch();
  const uint32_t depth = dst.format().depth;
  if (depth == 24) {
    for (int r = 0; r < h; ++r, row += pitch) fillRow24(row, w, native);
    return;
  }
  const __m128i p = depth == 8    ? _mm_set1_epi8(char(native))
                    : depth == 16 ? _mm_set1_epi16(int16_t(native))
                                  : _mm_set1_epi32(int32_t(native));
  const size_t bytes = size_t(w) * (depth / 8);
  for (int r = 0; r < h; ++r, row += pitch) fillPattern(row, bytes, p);
}

void blit(Surface& dst, int dx, int dy, const Surface& src, int sx, int sy, int w, int h,
          bool keyed, uint32_t keyNative) {
  if (w <= 0 || h <= 0) return;
  const PixelFormat& sf = src.format();
  const PixelFormat& df = dst.format();
  const bool same = sf.sameLayout(df);
  const size_t rowBytes = size_t(w) * sf.bytesPerPixel;

  // Within one surface, overlapping rectangles must behave as if the source
  // were read first.  Rows go bottom-up when moving down; a keyed or
  // converting row on the same line goes through a copy of the row.
  const bool overlap = src.pixels() == dst.pixels() && dx < sx + w && sx < dx + w &&
                       dy < sy + h && sy < dy + h;
  if (same && !keyed && !overlap) {
    // The common plain copy: row pointers stepped, short rows copied inline.
    const uint8_t* s = src.at(sx, sy);
    uint8_t* d = dst.at(dx, dy);
    const intptr_t sp = src.pitch(), dp = dst.pitch();
    if (sp == dp && size_t(sp) == rowBytes) {
      // Whole rows of equal pitch: one block.
      std::memcpy(d, s, rowBytes * size_t(h));
      return;
    }
    for (int i = 0; i < h; ++i, s += sp, d += dp) copyShort(d, s, rowBytes);
    return;
  }
  const bool upward = overlap && dy > sy;
  std::vector<uint8_t> tmp;
  if (overlap && (keyed || !same)) tmp.resize(rowBytes);

  for (int i = 0; i < h; ++i) {
    const int r = upward ? h - 1 - i : i;
    const uint8_t* s = src.at(sx, sy + r);
    uint8_t* d = dst.at(dx, dy + r);
    if (!tmp.empty()) {
      std::memcpy(tmp.data(), s, rowBytes);
      s = tmp.data();
    }
    if (same) {
      if (keyed)
        keyRow(df, d, s, w, keyNative);
      else
        std::memmove(d, s, rowBytes);
    } else {
      convertKeyRow(sf, s, df, d, w, keyed, keyNative);
    }
  }
}

bool makeKeySpans(const Surface& src, uint32_t keyNative, KeySpans& out) {
  const PixelFormat& f = src.format();
  const uint32_t m = f.rgbMask();
  const uint32_t key = keyNative & m;
  const int w = src.width(), h = src.height();
  const int blocks = (w + KeySpans::kBlock - 1) / KeySpans::kBlock;
  out.blocks = blocks;
  out.runs.clear();
  out.first.clear();
  out.first.reserve(size_t(h) * size_t(blocks) + 1);
  // One run a row always pays: it is a plain copy of the row's middle.
  const size_t limit =
      size_t(w) * size_t(h) * f.bytesPerPixel / kMinBytesPerRun + size_t(h);
  auto rows = [&](auto load, int bpp) {
    auto opaque = [&](const uint8_t* p) { return ((load(p) & m) ^ key) != 0; };
    for (int y = 0; y < h; ++y) {
      const size_t from = out.runs.size();
      rowRuns(src.row(y), w, bpp, opaque, out.runs);
      if (out.runs.size() > limit) return false;
      size_t i = from;
      for (int b = 0; b < blocks; ++b) {
        while (i < out.runs.size() && out.runs[i].end <= b * KeySpans::kBlock) ++i;
        out.first.push_back(uint32_t(i));
      }
    }
    out.first.push_back(uint32_t(out.runs.size()));
    return true;
  };
  bool ok;
  switch (f.depth) {
    case 16:
      ok = rows([](const uint8_t* q) { uint16_t v; std::memcpy(&v, q, 2); return uint32_t(v); }, 2);
      break;
    case 32:
      ok = rows([](const uint8_t* q) { uint32_t v; std::memcpy(&v, q, 4); return v; }, 4);
      break;
    default:
      ok = rows([&](const uint8_t* q) { return f.loadNative(q); }, int(f.bytesPerPixel));
      break;
  }
  if (!ok) {
    out.runs.clear();
    out.first.clear();
  }
  return ok;
}

void blitSpans(Surface& dst, int dx, int dy, const Surface& src, const KeySpans& spans, int sx,
               int sy, int w, int h) {
  if (w <= 0 || h <= 0) return;
  switch (src.format().bytesPerPixel) {
    case 2:
      blitSpansT<2>(dst, dx, dy, src, spans, sx, sy, w, h, 2);
      break;
    case 4:
      blitSpansT<4>(dst, dx, dy, src, spans, sx, sy, w, h, 4);
      break;
    default:
      blitSpansT<0>(dst, dx, dy, src, spans, sx, sy, w, h, int(src.format().bytesPerPixel));
      break;
  }
}

void maskBits(const PixelFormat& f, const uint8_t* p, int n, uint32_t keyNative, uint32_t* out) {
  const uint32_t m = f.rgbMask();
  const uint32_t key = keyNative & m;
  const int words = (n + 31) / 32;
  auto run = [&](auto load, int bpp) {
    for (int w = 0; w < words; ++w) {
      const int k = std::min(32, n - w * 32);
      uint32_t bits = 0;
      for (int i = 0; i < k; ++i, p += bpp)
        bits |= uint32_t(((load(p) & m) ^ key) != 0) << (31 - i);
      out[w] = bits;
    }
  };
  switch (f.depth) {
    case 16:
      run([](const uint8_t* q) { uint16_t v; std::memcpy(&v, q, 2); return uint32_t(v); }, 2);
      break;
    case 32:
      run([](const uint8_t* q) { uint32_t v; std::memcpy(&v, q, 4); return v; }, 4);
      break;
    default:
      run([&](const uint8_t* q) { return f.loadNative(q); }, int(f.bytesPerPixel));
      break;
  }
}

}  // namespace vx::raster
