/*
 * Checks two ways of decoding bytes from a buffer in memory, each against small fixed inputs.
 * ByteReader keeps a position that a successful read moves forward and a failed one leaves alone,
 * so the order of calls within its tests matters. ByteView takes an offset with each call and
 * fills in zeros past the end instead of failing. Both are tried at the last byte, one beyond it,
 * and with sizes near SIZE_MAX.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vexil/byte_reader.h"

namespace {

using vx::ByteReader;
using vx::ByteView;

// The bytes at 1, 3 and 7 have their top bit set, so the 16-bit and 32-bit little-endian reads
// from the start come out negative when signed.
const std::vector<uint8_t> kBytes = {0x01, 0x82, 0x03, 0xF4, 0x05, 0x06, 0x07, 0x88, 0x09};

// Each width read from the start of a buffer cut to every length: the value
// when the bytes are there, else a failure that reads nothing.
TEST(core_ByteReader, EachWidthReadsItsBytesOrFailsLeavingThePosition) {
  struct Case {
    const char* name;
    size_t width;
    // Widens each result to 64 bits so one table serves all types. Signed values pass through
    // int64_t, so 0x8201 becomes 0xFFFFFFFFFFFF8201; floats are copied bit for bit, which keeps
    // the comparison exact.
    std::function<bool(ByteReader&, uint64_t&)> read;
    uint64_t expected;  // of the full buffer
  };
  const std::vector<Case> cases = {
      {"u8", 1, [](ByteReader& r, uint64_t& o) { uint8_t v; bool k = r.u8(v); o = v; return k; }, 0x01},
      {"u16", 2, [](ByteReader& r, uint64_t& o) { uint16_t v; bool k = r.u16(v); o = v; return k; }, 0x8201},
      {"u16be", 2, [](ByteReader& r, uint64_t& o) { uint16_t v; bool k = r.u16be(v); o = v; return k; }, 0x0182},
      {"i16", 2, [](ByteReader& r, uint64_t& o) { int16_t v; bool k = r.i16(v); o = uint64_t(int64_t(v)); return k; },
       uint64_t(int64_t(int16_t(0x8201)))},
      {"u32", 4, [](ByteReader& r, uint64_t& o) { uint32_t v; bool k = r.u32(v); o = v; return k; }, 0xF4038201},
      {"u32be", 4, [](ByteReader& r, uint64_t& o) { uint32_t v; bool k = r.u32be(v); o = v; return k; }, 0x018203F4},
      {"i32", 4, [](ByteReader& r, uint64_t& o) { int32_t v; bool k = r.i32(v); o = uint64_t(int64_t(v)); return k; },
       uint64_t(int64_t(int32_t(0xF4038201)))},
      {"f32", 4, [](ByteReader& r, uint64_t& o) { float v; bool k = r.f32(v); uint32_t u; std::memcpy(&u, &v, 4); o = u; return k; },
       0xF4038201},
      {"f64", 8, [](ByteReader& r, uint64_t& o) { double v; bool k = r.f64(v); std::memcpy(&o, &v, 8); return k; },
       0x88070605F4038201ull},
  };
  for (const Case& c : cases) {
    // For u32, lengths 0 to 3 must fail at position 0, and 4 to 9 must succeed at position 4.
    for (size_t len = 0; len <= kBytes.size(); ++len) {
      SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(len) + " bytes");
      ByteReader r(std::span(kBytes.data(), len));
      uint64_t got = 0xDEAD;
      const bool ok = c.read(r, got);
      EXPECT_EQ(ok, len >= c.width);
      EXPECT_EQ(r.pos(), ok ? c.width : 0u);
      EXPECT_EQ(r.remaining(), len - r.pos());
      if (ok) {
        EXPECT_EQ(got, c.expected);
      }
    }
  }
}

TEST(core_ByteReader, SkipSeekAndSpansStayInsideTheBuffer) {
  ByteReader r(kBytes);
  EXPECT_TRUE(r.skip(3));
  EXPECT_EQ(*r.here(), 0xF4);
  EXPECT_FALSE(r.skip(kBytes.size()));  // past the end: nothing moves
  EXPECT_EQ(r.pos(), 3u);
  // Added to the position 3, SIZE_MAX would wrap round to 2 and look in range, so the check has to
  // hold without that sum.
  EXPECT_FALSE(r.skip(SIZE_MAX));
  std::span<const uint8_t> part;
  EXPECT_TRUE(r.span(2, part));
  // The span points into the buffer itself, not at a copy.
  EXPECT_EQ(part.data(), kBytes.data() + 3);
  EXPECT_EQ(part.size(), 2u);
  // The position is now 5, which leaves four bytes.
  EXPECT_FALSE(r.span(5, part));
  EXPECT_EQ(r.rest().size(), 4u);
  uint8_t four[4];
  EXPECT_FALSE(r.bytes(four, 5));
  EXPECT_TRUE(r.bytes(four, 4));
  EXPECT_EQ(r.remaining(), 0u);
  uint8_t b;
  EXPECT_FALSE(r.u8(b));
  // The end itself is a valid position, with nothing left to read there.
  EXPECT_TRUE(r.seek(kBytes.size()));
  EXPECT_FALSE(r.seek(kBytes.size() + 1));
  EXPECT_TRUE(r.seek(1));
  EXPECT_TRUE(r.u8(b));
  EXPECT_EQ(b, 0x82);

  ByteReader empty;
  EXPECT_EQ(empty.remaining(), 0u);
  EXPECT_FALSE(empty.u8(b));
  EXPECT_TRUE(empty.skip(0));
}

TEST(core_ByteReader, TextsEndAtAZeroThatMustBeThere) {
  const std::vector<uint8_t> text = {'a', 'b', 0, 0, 'c', 'd'};
  ByteReader r(text);
  std::string_view s;
  ASSERT_TRUE(r.cstr(s));
  EXPECT_EQ(s, "ab");
  ASSERT_TRUE(r.cstr(s));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(r.cstr(s));  // "cd" has no end
  EXPECT_EQ(r.pos(), 4u);

  // The bounded form: the zero must come before the given end.
  ByteReader b(text);
  std::string t;
  EXPECT_FALSE(b.cstr(t, 2));
  EXPECT_EQ(b.pos(), 0u);
  ASSERT_TRUE(b.cstr(t, 3));
  EXPECT_EQ(t, "ab");
  // The end is an offset from the start of the buffer, not a length: from position 3, a length of
  // 1 would have found the zero there.
  EXPECT_FALSE(b.cstr(t, 1));  // an end behind the position
  // An end beyond the buffer is accepted, and the search stops at the last byte.
  ASSERT_TRUE(b.cstr(t, 100));
  EXPECT_EQ(t, "");
  EXPECT_FALSE(b.cstr(t, 100));
}

TEST(core_ByteView, ReadsAtOffsetsWithZerosPastTheEnd) {
  const ByteView v{kBytes};
  struct Case {
    const char* name;
    uint32_t got, expected;
  };
  // Missing bytes count as zero in their own place: u16 at 8 has just 0x09, giving 0x0009
  // little-endian but 0x0900 big-endian. At SIZE_MAX - 1 the third byte's offset would wrap to 0,
  // and the zero result shows that the buffer's start is not read.
  const Case cases[] = {
      {"u8", v.u8(1), 0x82},
      {"u16le", v.u16le(0), 0x8201},
      {"u16be", v.u16be(0), 0x0182},
      {"u32le", v.u32le(1), 0x05F40382},
      {"u32be", v.u32be(1), 0x8203F405},
      {"le 3", v.le(0, 3), 0x038201},
      {"be 3", v.be(0, 3), 0x018203},
      {"u8 at the end", v.u8(9), 0},
      {"u16le over the end", v.u16le(8), 0x09},
      {"u16be over the end", v.u16be(8), 0x0900},
      {"u32le over the end", v.u32le(7), 0x0988},
      {"u32be far past", v.u32be(SIZE_MAX - 1), 0},
      {"le over the end", v.le(8, 4), 0x09},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

  EXPECT_TRUE(v.has(0, 9));
  // An empty range may begin at the end, 9, but not after it.
  EXPECT_TRUE(v.has(9, 0));
  EXPECT_FALSE(v.has(8, 2));
  EXPECT_FALSE(v.has(10, 0));
  EXPECT_FALSE(v.has(1, SIZE_MAX));
  const std::vector<uint8_t> tagged = {'R', 'I', 'F', 'F'};
  EXPECT_TRUE(ByteView{tagged}.tag(0, "RIFF"));
  EXPECT_TRUE(ByteView{tagged}.tag(1, "IFF"));
  EXPECT_FALSE(ByteView{tagged}.tag(1, "IFFX"));
  EXPECT_FALSE(ByteView{tagged}.tag(0, "RIFX"));
}

}  // namespace
