/*
 * Checks the loader from its fixup arithmetic up to running linked code. Containers are built in
 * memory or read from a converted module. They then pass through parseContainer, allocateImage and
 * bindImage step by step, or through linkModule in one call. Symbol tables hold addresses as plain
 * integers, so invented values serve where nothing is executed, while tests that run the entry
 * bind real functions. Those functions leave their traces in globals which the tests read
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "vexil/core.h"
#include "container_writer.h"
#include "vexil/loader.h"

namespace {

using namespace vx::loader;

using loadertest::Entry;
using loadertest::makeContainer;

// Copies the bytes because a patched field need not be aligned for a uint32_t.
uint32_t word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A field carries a signed addend in two's complement, so m4 is 0xFFFFFFFC. The relative result is
// target + addend - at and must fit a signed 32-bit value. A distance of +0x80000000 is one too
// far, while -0x80000000 just fits until an addend of -4 pushes it over.
TEST(loader_Fixup, ArithmeticAndRangeCheck) {
  const uint32_t m4 = static_cast<uint32_t>(-4), m8 = static_cast<uint32_t>(-8);
  struct Rel {
    uint32_t field;
    uint64_t target, at;
    std::optional<uint32_t> want;
  } rel[] = {
      {m4, 0x401000, 0x40000010, static_cast<uint32_t>(0x401000 - 4 - 0x40000010)},
      {m8, 0x40000100, 0x40000010, 0x100 - 8 - 0x10},
      {0, 0x10000 + 0x7FFFFFFFull, 0x10000, 0x7FFFFFFF},
      {0, 0x10000 + 0x80000000ull, 0x10000, std::nullopt},
      {0, 0x10000, 0x10000 + 0x80000000ull, 0x80000000},
      {m4, 0x10000, 0x10000 + 0x80000000ull, std::nullopt},
      {m4, 0x7F0000001000ull, 0x40000000, std::nullopt},  // a shared library: out of reach
  };
  for (const Rel& k : rel)
    EXPECT_EQ(relativeFixup(k.field, k.target, k.at), k.want) << std::hex << k.target << " from " << k.at;

  // The absolute result is target + signed addend and must lie from 0 to 0x7FFFFFFF: 0x1000 - 4
  // gives 0xFFC, but 4 - 8 has no value.
  struct Abs {
    uint32_t field;
    uint64_t target;
    std::optional<uint32_t> want;
  } abs[] = {
      {0, 0x404040, 0x404040},
      {0x20, 0x40000000, 0x40000020},
      {m4, 0x1000, 0xFFC},
      {0, 0x7FFFFFFF, 0x7FFFFFFF},
      {1, 0x7FFFFFFF, std::nullopt},       // would read differently sign-extended
      {0, 0xFFFFFFFFull, std::nullopt},
      {0, 0x100000000ull, std::nullopt},    // would be truncated
      {m8, 4, std::nullopt},                // below zero
      {0, 0x7F0000001000ull, std::nullopt},
  };
  for (const Abs& k : abs) EXPECT_EQ(absoluteFixup(k.field, k.target), k.want) << std::hex << k.target;
}

TEST(loader_Link, ImageMemoryIsExecutableBelow2GB) {
  uint8_t* p = allocateImage(100000);
  ASSERT_NE(p, nullptr);
  // The end is exclusive, so it may equal 2^31: the last byte is then at 0x7FFFFFFF.
  EXPECT_LE(reinterpret_cast<uintptr_t>(p) + 100000, uintptr_t(1) << 31);
  p[99999] = 1;  // writable over its whole length
}

TEST(loader_Link, ModuleDefinitionsWinAndFixupsBind) {
  std::vector<uint8_t> bytes(32, 0);
  bytes[16] = 0xFC, bytes[17] = 0xFF, bytes[18] = 0xFF, bytes[19] = 0xFF;  // -4
  bytes[24] = 0x10;                                                        // +16
  // The lists are definitions, relative fixups and absolute fixups, each entry a name with its
  // offset into the bytes. _fdelay is both defined here and offered by the runtime, to show which
  // one wins.
  auto data = makeContainer(bytes, {{"__MAIN", 0}, {"_fdelay", 8}},
                            {{"_fend", 16}}, {{"_fdelay", 20}, {"__vxIntType", 24}, {"__MAIN", 28}});
  auto c = parseContainer(data);
  ASSERT_TRUE(c);
  uint8_t* image = allocateImage(c->image.size());
  ASSERT_NE(image, nullptr);
  // The copy must come before bindImage, which patches the image in place; copying later would
  // wipe out the bound fields.
  std::memcpy(image, c->image.data(), c->image.size());
  const uintptr_t base = reinterpret_cast<uintptr_t>(image);
  SymbolTable runtime = {{"_fend", 0x401000}, {"_fdelay", 0x402000}, {"__vxIntType", 0x403000}};

  EXPECT_FALSE(bindImage(image, *c, runtime));
  // The distance counts from the field's own address, base + 16, not from the image's start.
  EXPECT_EQ(word(image + 16), static_cast<uint32_t>(0x401000 - 4 - (base + 16)));
  EXPECT_EQ(word(image + 20), base + 8) << "the module's own definition comes first";
  EXPECT_EQ(word(image + 24), 0x403010u);
  EXPECT_EQ(word(image + 28), base);
}

TEST(loader_Link, FailuresNameTheSymbolOrTheModule) {
  std::vector<uint8_t> bytes(16, 0);
  auto missing = makeContainer(bytes, {{"__MAIN", 0}}, {}, {{"_fend", 4}, {"_fnosuchcommand", 8}});
  auto r = linkModule(missing, {{"_fend", 0x401000}});
  ASSERT_TRUE(r.failure);
  EXPECT_TRUE(r.failure->missingSymbol);
  EXPECT_EQ(r.failure->symbol, "_fnosuchcommand");
  EXPECT_EQ(r.entry, nullptr);

  // The symbol is found this time, but its address does not fit the 32-bit field, so the failure
  // is not a missing symbol.
  auto far = makeContainer(bytes, {{"__MAIN", 0}}, {}, {{"_fend", 4}});
  r = linkModule(far, {{"_fend", 0x7F0000001000ull}});
  ASSERT_TRUE(r.failure);
  EXPECT_FALSE(r.failure->missingSymbol);
  EXPECT_EQ(r.entry, nullptr);

  auto corrupt = missing;
  corrupt.pop_back();
  // With an empty table the names could not be resolved either, so missingSymbol being false shows
  // that the truncated container is refused first.
  r = linkModule(corrupt, {});
  ASSERT_TRUE(r.failure);
  EXPECT_FALSE(r.failure->missingSymbol);
}

int g_hostCalls = 0;
extern "C" void hostCommand() { ++g_hostCalls; }

TEST(loader_Link, RelativeFixupCallsTheRuntimeFunction) {
  // sub $8,%rsp; call <_fhost>; add $8,%rsp; ret
  std::vector<uint8_t> code = {0x48, 0x83, 0xEC, 0x08, 0xE8, 0xFC, 0xFF, 0xFF, 0xFF, 0x48, 0x83, 0xC4, 0x08, 0xC3};
  // The fixup at 5 is the operand of the call opcode at 4. Its stored -4 is needed because the
  // processor counts from the next instruction, at 9. hostCommand must lie within signed 32-bit
  // reach of the image.
  auto data = makeContainer(code, {{"__MAIN", 0}}, {{"_fhost", 5}}, {});
  LinkResult r = linkModule(data, {{"_fhost", reinterpret_cast<uintptr_t>(&hostCommand)}});
  ASSERT_FALSE(r.failure);
  g_hostCalls = 0;
  r.entry();
  r.entry();
  EXPECT_EQ(g_hostCalls, 2);
}

// A runtime interface whose table empties itself after the last text, as
// the real one does: values must be read before the next text.
class FakeRuntime final : public vx::RuntimeInterface {
 public:
  std::vector<std::pair<const char*, uintptr_t>> entries;
  size_t cursor = 0;
  bool live = true;
  int32_t version() override { return vx::kRuntimeVersion; }
  const char* nextSymbol() override {
    // The table goes dead on the call after the last entry, not on the one that returns it.
    if (cursor == entries.size()) {
      live = false;
      return nullptr;
    }
    return entries[cursor++].first;
  }
  // Texts are matched by pointer, not by characters, so the caller must hand back the very pointer
  // nextSymbol returned.
  uintptr_t symbolValue(const char* text) override {
    if (!live) return vx::kNoSymbol;
    for (auto& e : entries)
      if (e.first == text) return e.second;
    return vx::kNoSymbol;
  }
  void setInstance(void*) override {}
  void shutdown() override {}
  void requestPause() override {}
  void requestResume() override {}
  void requestEnd() override {}
  void checkMemory(void*) override {}
  void execute(void (*)(), const char*, vx::Debugger*) override {}
};

TEST(loader_Link, RuntimeTableUsesTheNamingRule) {
  FakeRuntime rt;
  rt.entries = {{"%KeyDown%key", 1}, {"_vxObjEachFirst", 2}, {"End", 3}, {"#Log10#float", 4}, {"%End", 5}};
  SymbolTable t = runtimeSymbols(rt);
  // A leading % or # and the type suffix go, the rest is lowercased after "_f"; a name starting
  // with an underscore gains another and keeps its case. End and %End both become _fend, and
  // %End's 5 stands.
  EXPECT_EQ(t, (SymbolTable{{"_fkeydown", 1}, {"__vxObjEachFirst", 2}, {"_fend", 5}, {"_flog10", 4}}));

  // The real runtime: every system command is there, and the enumeration
  // starts afresh for the next caller.
  vx::RuntimeInterface& real = *runtimeGetRuntime();
  SymbolTable first = runtimeSymbols(real);
  for (const char* name : {"_fend", "_fstop", "_fmillisecs", "_fdebuglog", "__vxDebugStmt", "__vxDebugLeave"})
    EXPECT_TRUE(first.count(name)) << name;
  EXPECT_EQ(runtimeSymbols(real), first);
}

// --- A real module, compiled, converted by the build and loaded here --------
int32_t g_millis = 1000;
int32_t g_delayed = 0;
int32_t g_intTypeWord = 1;
extern "C" int32_t fakeMilliSecs() { return g_millis; }
extern "C" void fakeDelay(int32_t ms) { g_delayed = ms; }

TEST(loader_Link, RunsARealConvertedModule) {
  std::ifstream in(VX_LINKED_MODULE, std::ios::binary);
  ASSERT_TRUE(in);
  std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  SymbolTable runtime = {{"_fmillisecs", reinterpret_cast<uintptr_t>(&fakeMilliSecs)},
                         {"_fdelay", reinterpret_cast<uintptr_t>(&fakeDelay)},
                         {"__vxIntType", reinterpret_cast<uintptr_t>(&g_intTypeWord)}};
  LinkResult r = linkModule(data, runtime);
  // The message is evaluated only when the assertion fails, so failure is not dereferenced when
  // empty.
  ASSERT_FALSE(r.failure) << r.failure->symbol;

  auto c = parseContainer(data);
  ASSERT_TRUE(c);
  const int32_t* results = nullptr;
  const int32_t* moduleData = nullptr;
  // Offsets count from the image's start, so adding them to the entry address is right only while
  // __MAIN sits at offset 0.
  for (const auto& d : c->definitions) {
    if (d.name == "results") results = reinterpret_cast<const int32_t*>(reinterpret_cast<uint8_t*>(r.entry) + d.offset);
    if (d.name == "__DATA") moduleData = reinterpret_cast<const int32_t*>(reinterpret_cast<uint8_t*>(r.entry) + d.offset);
  }
  ASSERT_TRUE(results && moduleData);
  EXPECT_EQ(moduleData[1], 42);

  r.entry();
  EXPECT_EQ(results[0], 1000);       // runtime command
  EXPECT_EQ(results[1], 1 + 10);     // runtime data word, read and through a pointer
  EXPECT_EQ(results[2], 59);         // switch
  // areaOf adds a 1 by g_calls probe and subtracts g_calls again, so the plain areas 3 * 4 and 5 *
  // 5 remain.
  EXPECT_EQ(results[3], 12 + 25);    // virtual calls
  // 2.5 rounds to 2 and 3.5 to 4, giving 2 * 10 + 4.
  EXPECT_EQ(results[4], 24);         // nearest-even rounding
  // The sum of 0 to 39.
  EXPECT_EQ(results[5], 780);        // large struct copied by value
  EXPECT_EQ(results[6], 1);          // overlapping memmove, memcmp
  EXPECT_EQ(results[7], 11);         // pointer in data
  EXPECT_EQ(results[8], 0);          // zero-filled data
  EXPECT_EQ(g_delayed, 77);
}

}  // namespace
