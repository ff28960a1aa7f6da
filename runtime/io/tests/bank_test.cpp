/*
 * Drives the bank commands through creation, resizing, peeks and pokes, copies, stream transfers
 * and calls on freed handles. A bank has a size, which scripts see, and a capacity, the memory
 * behind it, which the tests read through findBank. Range checks go through inRun, whose first
 * argument picks a debug run and whose result is the error text, or "" when nothing was raised.
 * Debug runs hold offsets to the size and raise an error; other runs hold them to the capacity and
 * quietly read 0, write nothing or shorten the transfer.
 */
#include "vexil/bank.h"

#include <cstring>

#include "io_test_support.h"
#include "vexil/filesystem.h"
#include "vexil/handles.h"

namespace vx::iotest {
namespace {

using io_Bank = IoTest;

// Stops at BankSize, so bytes that lie between the size and the capacity do not show up in the
// result.
std::vector<int> contents(int32_t bank) {
  std::vector<int> v;
  for (int32_t i = 0; i < io::BankSize(bank); ++i) v.push_back(io::PeekByte(bank, i));
  return v;
}

TEST_F(io_Bank, CreateAndResizeKeepContentAndZeroNewBytes) {
  struct Case {
    int32_t size, capacity;
  } created[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {-5, 0}};
  // Capacities are multiples of 16: a size of 16 fits exactly, 17 needs 32. A size of -5 counts as
  // 0, and a bank of no bytes still gets a non-zero handle.
  for (auto c : created) {
    int32_t b = io::CreateBank(c.size);
    ASSERT_NE(b, 0);
    EXPECT_EQ(io::BankSize(b), std::max(c.size, 0));
    EXPECT_EQ(findBank(b)->capacity, size_t(c.capacity)) << c.size;
    EXPECT_EQ(contents(b), std::vector<int>(size_t(std::max(c.size, 0)), 0));
  }

  int32_t b = io::CreateBank(16);
  for (int i = 0; i < 16; ++i) io::PokeByte(b, i, i + 1);
  io::ResizeBank(b, 20);
  EXPECT_EQ(findBank(b)->capacity, 32u);
  EXPECT_EQ(contents(b), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0}));
  io::ResizeBank(b, 8);
  EXPECT_EQ(findBank(b)->capacity, 32u);  // shrinking keeps the memory
  // Bytes 8 to 15 held 9 to 16 before the shrink, and the memory was kept. Growing back must clear
  // them although the capacity does not change, or the old content would reappear.
  io::ResizeBank(b, 20);
  EXPECT_EQ(contents(b), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  io::ResizeBank(b, 40);  // 32 * 3 / 2 = 48
  EXPECT_EQ(findBank(b)->capacity, 48u);
  io::ResizeBank(b, 100);  // 72 is too small: 100 rounded up
  EXPECT_EQ(findBank(b)->capacity, 112u);
  std::vector<int> expected(100, 0);
  for (int i = 0; i < 8; ++i) expected[size_t(i)] = i + 1;
  EXPECT_EQ(contents(b), expected);
  io::ResizeBank(b, -1);
  EXPECT_EQ(io::BankSize(b), 0);
}

TEST_F(io_Bank, PeeksAndPokesAreLittleEndianAndTruncate) {
  int32_t b = io::CreateBank(8);
  io::PokeInt(b, 0, 0x01020304);
  EXPECT_EQ(contents(b), (std::vector<int>{4, 3, 2, 1, 0, 0, 0, 0}));
  // Only the low 16 bits are stored, so 0x12345 reads back as 0x2345.
  io::PokeShort(b, 4, 0x12345);
  EXPECT_EQ(io::PeekShort(b, 4), 0x2345);
  io::PokeShort(b, 4, -1);
  EXPECT_EQ(io::PeekShort(b, 4), 65535);  // unsigned
  // 300 - 256 = 44: the low byte is what remains.
  io::PokeByte(b, 6, 300);
  EXPECT_EQ(io::PeekByte(b, 6), 44);
  io::PokeByte(b, 7, -1);
  EXPECT_EQ(io::PeekByte(b, 7), 255);
  io::PokeInt(b, 1, -7);  // unaligned
  EXPECT_EQ(io::PeekInt(b, 1), -7);
  // -2.75 has an exact binary form, so comparing floats with equality is sound here.
  io::PokeFloat(b, 3, -2.75f);
  EXPECT_EQ(io::PeekFloat(b, 3), -2.75f);
}

struct Access {
  const char* what;
  int32_t width;
  std::function<void(int32_t, int32_t)> poke;  // (bank, offset)
  std::function<int32_t(int32_t, int32_t)> peek;
};

// The poked values are non-zero and stay non-zero when peeked as int32_t (5.0f gives 5), so a 0
// from peek means that the access did not take place.
const Access kAccesses[] = {
    {"byte", 1, [](int32_t b, int32_t o) { io::PokeByte(b, o, 0xA1); },
     [](int32_t b, int32_t o) { return io::PeekByte(b, o); }},
    {"short", 2, [](int32_t b, int32_t o) { io::PokeShort(b, o, 0xA1A1); },
     [](int32_t b, int32_t o) { return io::PeekShort(b, o); }},
    {"int", 4, [](int32_t b, int32_t o) { io::PokeInt(b, o, 0xA1A1A1A1); },
     [](int32_t b, int32_t o) { return io::PeekInt(b, o); }},
    {"float", 4, [](int32_t b, int32_t o) { io::PokeFloat(b, o, 5.0f); },
     [](int32_t b, int32_t o) { return int32_t(io::PeekFloat(b, o)); }},
};

TEST_F(io_Bank, DebugRunsCheckOffsetsAgainstTheSize) {
  int32_t b = io::CreateBank(10);  // capacity 16
  for (const auto& a : kAccesses) {
    // The last offset at which the whole value fits: an int at 6 fills bytes 6 to 9. At 7 it would
    // touch byte 10, which lies inside the capacity but past the size, and a debug run refuses it.
    const int32_t last = 10 - a.width;
    EXPECT_EQ(inRun(true, [&] { a.poke(b, last); }), "") << a.what;
    EXPECT_EQ(inRun(true, [&] { EXPECT_NE(a.peek(b, last), 0); }), "") << a.what;
    // INT32_MAX plus a width does not fit in 32 bits, so a range check that adds the two must not
    // wrap around and accept it.
    for (int32_t bad : {last + 1, 10, -1, INT32_MIN, INT32_MAX}) {
      EXPECT_EQ(inRun(true, [&] { a.poke(b, bad); }), "Offset out of range") << a.what << " " << bad;
      EXPECT_EQ(inRun(true, [&] { a.peek(b, bad); }), "Offset out of range") << a.what << " " << bad;
    }
  }
}

TEST_F(io_Bank, OtherRunsStayInsideTheCapacity) {
  int32_t b = io::CreateBank(10);  // capacity 16
  for (const auto& a : kAccesses) {
    // Past the size but inside the capacity: the bytes are there.
    const int32_t last = 16 - a.width;
    EXPECT_EQ(inRun(false, [&] {
                a.poke(b, last);
                EXPECT_NE(a.peek(b, last), 0) << a.what;
                // Clears bytes 12 to 15, which cover the last access of each width, so that the
                // next row cannot pass by reading what this one wrote.
                io::PokeInt(b, 12, 0);
              }),
              "");
    // Reaching past the capacity: reads 0, writes nothing.
    for (int32_t bad : {last + 1, 16, -1, INT32_MIN, INT32_MAX}) {
      // An access that is partly inside is dropped whole: an int at 13 would need bytes 13 to 16,
      // and one at -1 would reach bytes 0 to 2.
      EXPECT_EQ(inRun(false, [&] {
                  a.poke(b, bad);
                  EXPECT_EQ(a.peek(b, bad), 0) << a.what << " " << bad;
                }),
                "");
    }
  }
  EXPECT_EQ(findBank(b)->capacity, 16u);
  EXPECT_EQ(contents(b), std::vector<int>(10, 0));
  // A bank of no bytes has nothing to reach.
  int32_t empty = io::CreateBank(0);
  EXPECT_EQ(inRun(false, [&] {
              io::PokeInt(empty, 0, 1);
              EXPECT_EQ(io::PeekByte(empty, 0), 0);
            }),
            "");
}

TEST_F(io_Bank, CopyBankHandlesOverlapAndRanges) {
  int32_t b = io::CreateBank(8);
  for (int i = 0; i < 8; ++i) io::PokeByte(b, i, i + 1);
  // Source and target overlap with the target ahead. A plain forward loop would reread its own
  // output and leave 1, 2, 1, 2, 1, 2, 1, 8.
  io::CopyBank(b, 0, b, 2, 5);
  EXPECT_EQ(contents(b), (std::vector<int>{1, 2, 1, 2, 3, 4, 5, 8}));
  // Now the target lies behind the source, so copying from the end backwards would be the wrong
  // direction.
  io::CopyBank(b, 2, b, 0, 5);
  EXPECT_EQ(contents(b), (std::vector<int>{1, 2, 3, 4, 5, 4, 5, 8}));
  int32_t c = io::CreateBank(4);
  io::CopyBank(b, 4, c, 0, 4);
  EXPECT_EQ(contents(c), (std::vector<int>{5, 4, 5, 8}));

  // 5 + 4 = 9 passes the source's 8 bytes; the next call fails on the target, where 1 + 4 = 5
  // passes 4.
  EXPECT_EQ(inRun(true, [&] { io::CopyBank(b, 5, c, 0, 4); }), "Offset out of range");
  EXPECT_EQ(inRun(true, [&] { io::CopyBank(b, 0, c, 1, 4); }), "Offset out of range");
  EXPECT_EQ(inRun(true, [&] { io::CopyBank(b, 0, c, 0, 4); }), "");
  // Outside debug runs a copy is cut at either bank's capacity (16 each).
  EXPECT_EQ(inRun(false, [&] { io::CopyBank(b, 0, c, 12, 100); }), "");
  // From offset 12 there is room for 16 - 12 = 4 bytes, so 1, 2, 3, 4 arrive. They lie past the
  // size of c, hence the peek in a run without debug checks.
  EXPECT_EQ(inRun(false, [&] { EXPECT_EQ(io::PeekInt(c, 12), 0x04030201); }), "");
  EXPECT_EQ(inRun(false, [&] { io::CopyBank(b, -4, c, 0, 8); }), "");
  EXPECT_EQ(contents(c), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(io_Bank, ReadAndWriteBytesMoveDataBetweenBanksAndStreams) {
  writeFile("data.bin", "0123456789");
  int32_t b = io::CreateBank(16);
  int32_t f = io::ReadFile(S("data.bin"));
  ASSERT_NE(f, 0);
  EXPECT_EQ(io::ReadBytes(b, f, 2, 4), 4);
  EXPECT_EQ(io::PeekInt(b, 2), 0x33323130);
  // Six of the ten bytes are left, "456789", and they land at offsets 0 to 5 over the earlier
  // four. Byte 6 was not reached and stays 0.
  EXPECT_EQ(io::ReadBytes(b, f, 0, 16), 6);  // a short read gives what there was
  EXPECT_EQ(io::PeekByte(b, 5), '9');
  EXPECT_EQ(io::PeekByte(b, 6), 0);
  io::CloseFile(f);

  f = io::WriteFile(S("out.bin"));
  EXPECT_EQ(io::WriteBytes(b, f, 1, 5), 5);
  io::CloseFile(f);
  EXPECT_EQ(readFile("out.bin"), "56789");

  f = io::OpenFile(S("data.bin"));
  EXPECT_EQ(inRun(true, [&] { io::ReadBytes(b, f, 10, 7); }), "Offset out of range");
  EXPECT_EQ(inRun(true, [&] { io::WriteBytes(b, f, -1, 2); }), "Offset out of range");
  EXPECT_EQ(inRun(true, [&] { io::ReadBytes(b, 999999, 0, 1); }), "Stream does not exist");
  // Outside debug runs, transfers are cut at the capacity.
  int32_t small = io::CreateBank(3);  // capacity 16
  int32_t got = -1;
  // The bank's size is 3, but the limit is the capacity: 16 - 12 = 4 bytes are read.
  EXPECT_EQ(inRun(false, [&] { got = io::ReadBytes(small, f, 12, 100); }), "");
  EXPECT_EQ(got, 4);
  EXPECT_EQ(inRun(false, [&] { got = io::ReadBytes(small, f, 17, 1); }), "");
  EXPECT_EQ(got, 0);
  EXPECT_EQ(inRun(false, [&] { got = io::WriteBytes(small, f, -8, 10); }), "");
  EXPECT_EQ(got, 0);
  // Only the four bytes read at offset 12 moved the file. The refused and the empty transfers
  // consumed and wrote nothing.
  EXPECT_EQ(io::FilePos(f), 4);
  io::CloseFile(f);
}

TEST_F(io_Bank, MissingBanksRaiseInEveryRunButFreeingStaysSilent) {
  int32_t b = io::CreateBank(4);
  int32_t f = io::WriteFile(S("x.bin"));
  io::FreeBank(b);
  for (bool debug : {false, true}) {
    // The element type is spelled out because each lambda has a type of its own. The calls capture
    // the freed handle b and the open stream f.
    for (auto call : std::initializer_list<std::function<void()>>{
             [&] { io::PeekByte(b, 0); }, [&] { io::PokeInt(b, 0, 1); }, [&] { io::BankSize(b); },
             [&] { io::ResizeBank(b, 8); }, [&] { io::ReadBytes(b, f, 0, 1); }, [&] { io::CopyBank(b, 0, b, 0, 1); },
             [&] { io::BankSize(f); },  // a stream is no bank
             [&] { io::CallDLL(S("none.dll"), S("f"), b, 0); }})
      EXPECT_EQ(inRun(debug, call), "vxBank does not exist");
    EXPECT_EQ(inRun(debug, [&] { io::FreeBank(b); }), "");
    EXPECT_EQ(inRun(debug, [&] { io::FreeBank(0); }), "");
  }
  // The module's end frees every bank still live.
  int32_t left = io::CreateBank(100);
  bank_destroy();
  EXPECT_EQ(findBank(left), nullptr);
  // Started again so that TearDown finds the module running.
  ASSERT_TRUE(bank_create());
}

}  // namespace
}  // namespace vx::iotest
