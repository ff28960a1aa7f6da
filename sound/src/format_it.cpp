// IT-compressed sample data: the 8-bit and 16-bit decoders (2.14 and 2.15
// variants), block by block, as the software sample upload's decompressor.
#include <algorithm>
#include <cstring>
#include <vector>

#include "internal/audtrk_internal.h"

namespace {

// Least significant bit first; zeros past the end of the block.
struct BitReader {
  const uint8_t* data;
  size_t bytes;
  size_t bit = 0;
  uint32_t read(int32_t n) {
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i, ++bit) {
      const size_t at = bit >> 3;
      if (at < bytes && (data[at] >> (bit & 7)) & 1) v |= 1u << i;
    }
    return v;
  }
};

// Fills dst with count samples, which must fit there. Input that runs out still returns true with
// a silent tail, while an impossible code width returns false and keeps what was decoded before
// it.
template <bool Wide>
bool decode(const uint8_t* src, size_t srcBytes, uint8_t* dst, uint32_t count, bool it215) {
  using Sample = std::conditional_t<Wide, int16_t, int8_t>;
  constexpr int32_t kTop = Wide ? 17 : 9;
  constexpr uint32_t kBlock = Wide ? 16384 : 32768;
  std::memset(dst, 0, size_t(count) * sizeof(Sample));
  size_t in = 0;
  uint32_t out = 0;
  while (out < count) {
    if (srcBytes - in < 2) return true;  // out of blocks: the rest stays zero
    // The little-endian block size is clamped to what is left, so in never passes srcBytes and the
    // unsigned subtraction above cannot wrap.
    const size_t blockBytes = std::min<size_t>(size_t(src[in]) | size_t(src[in + 1]) << 8, srcBytes - in - 2);
    BitReader bits{src + in + 2, blockBytes};
    in += 2 + blockBytes;
    const uint32_t end = std::min(count, out + kBlock);
    // Code width and both running sums restart with each block, so no block depends on the one
    // before.
    int32_t width = kTop;
    Sample d1 = 0, d2 = 0;
    while (out < end) {
      if (width < 1 || width > kTop) return false;  // the rest stays zero
      const uint32_t v = bits.read(width);
      if (width < 7) {
        // In narrow codes the lone top bit is an escape, and the new width follows in 3 or 4 more
        // bits.
        if (v == 1u << (width - 1)) {
          int32_t w = int32_t(bits.read(Wide ? 4 : 3)) + 1;
          // The current width is never encoded, so codes from it upwards move up by one: at width
          // 6, a stored 4 gives 5 but a stored 5 gives 7.
          width = w >= width ? w + 1 : w;
          continue;
        }
      } else if (width < kTop) {
        // Middle widths reserve a band of values around the sign boundary. For 8-bit data at width
        // 8 the border is 123, so 124 to 131 select a width and 131 gives 9.
        const uint32_t border = (Wide ? (0xFFFFu >> (17 - width)) - 8 : (0xFFu >> (9 - width)) - 4);
        if (v > border && v <= border + (Wide ? 16 : 8)) {
          const int32_t w = int32_t(v - border);
          width = w >= width ? w + 1 : w;
          continue;
        }
      } else if (v & (1u << (kTop - 1))) {
        // No width is skipped here: 0x105 gives 6. A result above kTop is caught at the loop head.
        width = int32_t(v & (Wide ? 0xFFFFu : 0xFFu)) + 1;
        continue;
      }
      int32_t value = int32_t(v);
      const int32_t full = Wide ? 16 : 8;
      if (width < full) {
        // Sign extension: at width 6, 61 becomes -3.
        const int32_t shift = 32 - width;
        value = int32_t(uint32_t(value) << shift) >> shift;
      }
      d1 = Sample(d1 + value);
      d2 = Sample(d2 + d1);
      // Deltas 2, 3 come out as 2, 5, or as 2, 7 when summed twice for it215.
      const Sample s = it215 ? d2 : d1;
      std::memcpy(dst + size_t(out) * sizeof(Sample), &s, sizeof(Sample));
      ++out;
    }
  }
  return true;
}

bool itDecompressHook(AudioSample* s, const void* src, uint32_t offset, uint32_t bytes, uint32_t mode) {
  const bool wide = (mode & AUDSYS_16BITS) != 0;
  const int32_t width = wide ? 2 : 1;
  const int64_t size = int64_t(s->length) * width;
  if (offset >= size) return true;
  // offset is in bytes: 10 wide samples with offset 4 leave 8 to decode.
  const uint32_t count = uint32_t((size - offset) / width);
  const auto* in = static_cast<const uint8_t*>(src);
  const bool it215 = (mode & AUDSYS_IT215) != 0;
  const bool ok = wide ? decode<true>(in, bytes, s->data + offset, count, it215)
                       : decode<false>(in, bytes, s->data + offset, count, it215);
  if (!ok) audsysSetError(AUDSYS_ERR_FILE_BAD);
  return ok;
}

}  // namespace

bool itDecode8(const uint8_t* src, size_t srcBytes, int8_t* dst, uint32_t count, bool it215) {
  return decode<false>(src, srcBytes, reinterpret_cast<uint8_t*>(dst), count, it215);
}

bool itDecode16(const uint8_t* src, size_t srcBytes, int16_t* dst, uint32_t count, bool it215) {
  return decode<true>(src, srcBytes, reinterpret_cast<uint8_t*>(dst), count, it215);
}

// Walks only the block sizes and counts each block as full, so a short last block makes the result
// too high.
int64_t itCompressedFrames(const uint8_t* src, size_t srcBytes, bool wide) {
  int64_t frames = 0;
  size_t in = 0;
  while (srcBytes - in >= 2) {
    const size_t n = size_t(src[in]) | size_t(src[in + 1]) << 8;
    in += 2 + std::min(n, srcBytes - in - 2);
    frames += wide ? 16384 : 32768;
  }
  return frames;
}

void itInstallDecompressor() { audsysHooks().itDecompress = itDecompressHook; }
