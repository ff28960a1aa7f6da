// MPEG audio layer II frames: bit allocation, scale factor selection and
// scale factors, grouped and plain sample codes, requantisation, and the
// polyphase synthesis of each granule's three sets of 32 subband samples.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal/audsys_mpeg.h"

namespace {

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
  float scale[64];       // 2^(1 - index / 3)
  // The fraction (2c - levels + 1) / levels of every code c of the classes
  // up to 2,047 levels, class after class (`fractionAt`: where each class
  // starts, -1 for the larger ones, worked out per value); and the three
  // codes of every group value of the grouped classes, four bits each.
  static constexpr int kTabledClasses = 12;
  float fractions[4096];
  int32_t fractionAt[17];
  uint16_t groups[4][1024];  // the grouped classes are the first four
  Tables() {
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

}  // namespace

void mpegLayer2Tables() { tables(); }

void mpegLayer2Allocation(MpegHeader& x, int32_t rate, int32_t frequency) {
  if (x.lsf) {
    x.table = 4;
  } else {
    const int32_t perChannel = rate / x.channels;
    if ((frequency == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80)) x.table = 0;
    else if (frequency != 48000 && perChannel >= 96) x.table = 1;
    else if (frequency != 32000 && perChannel <= 48) x.table = 2;
    else x.table = 3;
  }
  x.sblimit = allocTable(x.table).limit;
  x.bound = x.mode == 1 ? std::min(x.modeExtension * 4 + 4, x.sblimit) : x.sblimit;
}

bool mpegDecodeLayer2(MpegDecoder* d, const uint8_t* frame, int32_t bytes, int16_t* pcm) {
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
