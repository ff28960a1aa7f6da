#include <gtest/gtest.h>

#include <elf.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vexil/loader.h"
#include "vxmodconv/convert.h"

namespace {

std::vector<uint8_t> readFixture(const std::string& name) {
  std::ifstream in(std::string(VX_FIXTURE_DIR) + "/modconv_fixture_" + name + ".o", std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const vx::loader::ContainerEntry* find(const std::vector<vx::loader::ContainerEntry>& t, std::string_view name,
                                       int skip = 0) {
  for (const auto& e : t)
    if (e.name == name && skip-- == 0) return &e;
  return nullptr;
}

const char* relocTypeName(uint32_t t) {
  switch (t) {
    case R_X86_64_PC32: return "PC32";
    case R_X86_64_PLT32: return "PLT32";
    case R_X86_64_64: return "64";
    case R_X86_64_32: return "32";
    default: return "other";
  }
}

uint32_t word(std::span<const uint8_t> image, uint32_t off) {
  uint32_t v;
  std::memcpy(&v, image.data() + off, 4);
  return v;
}

TEST(vxmodconv_Converter, MapsEveryRelocationKindOfARealModule) {
  vxmodconv::Result r = vxmodconv::convertObject(readFixture("good"));
  ASSERT_TRUE(r.ok) << r.error;
  auto c = vx::loader::parseContainer(r.container);
  ASSERT_TRUE(c);
  auto img = c->image;

  const auto* data = find(c->definitions, "__DATA");
  const auto* table = find(c->definitions, "table");
  const auto* pick = find(c->definitions, "pick");
  const auto* typeWord = find(c->definitions, "typeWord");
  const auto* counter = find(c->definitions, "counter");
  ASSERT_TRUE(data && table && pick && typeWord && counter);
  EXPECT_EQ(find(c->definitions, "__MAIN")->offset, 0u);
  EXPECT_EQ(word(img, data->offset), 1u);
  EXPECT_EQ(word(img, data->offset + 4), 7u);
  EXPECT_EQ(word(img, table->offset + 12), 40u);
  EXPECT_EQ(word(img, counter->offset), 0u);  // zero-filled data is inside the image
  // Undefined references are only runtime symbols, and nothing module-internal
  // is left to the loader as a relative fix-up.
  for (const auto& f : c->relative) {
    EXPECT_TRUE(f.name == "_fmillisecs" || f.name == "_fdelay") << f.name;
    EXPECT_EQ(word(img, f.offset), 0xFFFFFFFCu) << f.name;  // a call's -4
  }
  EXPECT_TRUE(find(c->relative, "_fmillisecs"));
  EXPECT_TRUE(find(c->relative, "_fdelay"));

  // A pointer to module data: the low half holds the target's image offset
  // and is fixed against __MAIN (the image start); the high half is zero.
  bool pickFixed = false;
  for (const auto& f : c->absolute)
    if (f.name == "__MAIN" && f.offset == pick->offset) pickFixed = true;
  EXPECT_TRUE(pickFixed);
  EXPECT_EQ(word(img, pick->offset), table->offset + 8);
  EXPECT_EQ(word(img, pick->offset + 4), 0u);

  // A pointer to runtime data: fixed against the runtime symbol.
  const auto* tw = find(c->absolute, "__vxIntType");
  ASSERT_TRUE(tw);
  EXPECT_EQ(tw->offset, typeWord->offset);
  EXPECT_EQ(word(img, tw->offset), 0u);
  EXPECT_EQ(word(img, tw->offset + 4), 0u);
}

TEST(vxmodconv_Converter, RejectsWhatTheContainerCannotExpress) {
  struct Case {
    const char* fixture;
    const char* message;
  } cases[] = {
      {"tls", "thread-local storage"},
      {"ctor", "static constructors"},
      {"got", "GOT relocations"},
      {"nomain", "__MAIN is not defined"},
      {"nodata", "__DATA is not defined"},
      {"mainoffset", "__MAIN does not start its section"},
      {"atexit", "a static object with a destructor"},
      {"pc64", "relocation kind not supported"},
  };
  for (const Case& k : cases) {
    vxmodconv::Result r = vxmodconv::convertObject(readFixture(k.fixture));
    EXPECT_FALSE(r.ok) << k.fixture;
    EXPECT_NE(r.error.find(k.message), std::string::npos) << k.fixture << ": " << r.error;
  }
}

// Damage to the object is reported, never read past.
TEST(vxmodconv_Converter, RejectsDamagedObjects) {
  const std::vector<uint8_t> good = readFixture("good");
  ASSERT_GT(good.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr eh;
  std::memcpy(&eh, good.data(), sizeof eh);
  auto shdrAt = [&](const std::vector<uint8_t>& f, unsigned i) {
    Elf64_Shdr h;
    std::memcpy(&h, f.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof h);
    return h;
  };
  auto firstOfType = [&](uint32_t type) {
    for (unsigned i = 0; i < eh.e_shnum; ++i)
      if (shdrAt(good, i).sh_type == type) return i;
    return 0u;
  };
  const unsigned rela = firstOfType(SHT_RELA), symtab = firstOfType(SHT_SYMTAB);
  ASSERT_NE(rela, 0u);
  ASSERT_NE(symtab, 0u);

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      {"cut short", [](auto& f) { f.resize(f.size() - 1); }, "outside the file"},
      {"not ELF", [](auto& f) { f[1] = 'X'; }, "not an ELF file"},
      {"section data past the end",
       [&](auto& f) {
         Elf64_Shdr h = shdrAt(f, rela);
         h.sh_offset = f.size() - 8;
         std::memcpy(f.data() + eh.e_shoff + rela * sizeof h, &h, sizeof h);
       },
       "lies outside the file"},
      {"relocated field past its section",
       [&](auto& f) {
         Elf64_Shdr h = shdrAt(f, rela);
         uint64_t off = 0xFFFFFFF0;
         std::memcpy(f.data() + h.sh_offset + offsetof(Elf64_Rela, r_offset), &off, 8);
       },
       "field outside its section"},
      {"symbol name past its table",
       [&](auto& f) {
         Elf64_Shdr h = shdrAt(f, symtab);
         uint32_t name = 0x7FFFFFFF;
         std::memcpy(f.data() + h.sh_offset + sizeof(Elf64_Sym) + offsetof(Elf64_Sym, st_name), &name, 4);
       },
       "string index outside"},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> f = good;
    k.damage(f);
    vxmodconv::Result r = vxmodconv::convertObject(f);
    EXPECT_FALSE(r.ok) << k.what;
    EXPECT_NE(r.error.find(k.message), std::string::npos) << k.what << ": " << r.error;
  }
}

// A fixture object opened for editing: section headers, symbols and
// relocations read and written in place.
class ElfEdit {
 public:
  explicit ElfEdit(std::vector<uint8_t> f) : f_(std::move(f)) {
    std::memcpy(&eh_, f_.data(), sizeof eh_);
    for (unsigned i = 0; i < eh_.e_shnum; ++i)
      if (section(i).sh_type == SHT_SYMTAB) symtab_ = i;
  }
  std::vector<uint8_t>& bytes() { return f_; }
  unsigned sections() const { return eh_.e_shnum; }
  Elf64_Shdr section(unsigned i) const { return get<Elf64_Shdr>(shdrAt(i)); }
  void setSection(unsigned i, const Elf64_Shdr& h) { put(shdrAt(i), h); }

  size_t symbols() const { return section(symtab_).sh_size / sizeof(Elf64_Sym); }
  Elf64_Sym symbol(size_t i) const { return get<Elf64_Sym>(symAt(i)); }
  void setSymbol(size_t i, const Elf64_Sym& s) { put(symAt(i), s); }
  std::string symbolName(size_t i) const {
    const Elf64_Shdr strtab = section(section(symtab_).sh_link);
    return reinterpret_cast<const char*>(f_.data() + strtab.sh_offset + symbol(i).st_name);
  }
  size_t symbolIndex(std::string_view name) const {
    for (size_t i = 0; i < symbols(); ++i)
      if (symbolName(i) == name) return i;
    ADD_FAILURE() << "no symbol " << name;
    return 0;
  }
  // The first relocation of the first RELA section that applies to code.
  uint64_t firstCodeRelocation() const {
    for (unsigned i = 0; i < sections(); ++i) {
      Elf64_Shdr h = section(i);
      if (h.sh_type == SHT_RELA && h.sh_size && (section(h.sh_info).sh_flags & SHF_EXECINSTR))
        return h.sh_offset;
    }
    ADD_FAILURE() << "no relocation of code";
    return 0;
  }
  // Gives symbol i a new name: the string table is copied to the end of the
  // file with the name added.
  void renameSymbol(size_t i, const std::string& name) {
    const unsigned strIndex = section(symtab_).sh_link;
    Elf64_Shdr strtab = section(strIndex);
    std::vector<uint8_t> table(f_.begin() + long(strtab.sh_offset),
                               f_.begin() + long(strtab.sh_offset + strtab.sh_size));
    Elf64_Sym s = symbol(i);
    s.st_name = uint32_t(table.size());
    table.insert(table.end(), name.begin(), name.end());
    table.push_back(0);
    strtab.sh_offset = f_.size();
    strtab.sh_size = table.size();
    f_.insert(f_.end(), table.begin(), table.end());
    setSection(strIndex, strtab);
    setSymbol(i, s);
  }
  Elf64_Rela relocation(uint64_t at) const { return get<Elf64_Rela>(at); }
  void setRelocation(uint64_t at, const Elf64_Rela& r) { put(at, r); }

 private:
  uint64_t shdrAt(unsigned i) const { return eh_.e_shoff + uint64_t(i) * sizeof(Elf64_Shdr); }
  uint64_t symAt(size_t i) const { return section(symtab_).sh_offset + i * sizeof(Elf64_Sym); }
  template <class T>
  T get(uint64_t at) const {
    T v;
    std::memcpy(&v, f_.data() + at, sizeof v);
    return v;
  }
  template <class T>
  void put(uint64_t at, const T& v) {
    std::memcpy(f_.data() + at, &v, sizeof v);
  }
  std::vector<uint8_t> f_;
  Elf64_Ehdr eh_{};
  unsigned symtab_ = 0;
};

void expectRefused(std::vector<uint8_t> elf, const char* what, const char* message) {
  vxmodconv::Result r = vxmodconv::convertObject(elf);
  EXPECT_FALSE(r.ok) << what;
  EXPECT_NE(r.error.find(message), std::string::npos) << what << ": " << r.error;
}

// A zero-filled section costs no file bytes, so its declared size is
// anything.  It is held to what the object's symbols and relocations reach
// in it (plus a little), and the image to the converter's limit; both before
// any of the image is made, and without wrapping near 2^64.
TEST(vxmodconv_Converter, RefusesZeroFilledSectionsPastTheirReachOrTheLimit) {
  const ElfEdit fixture(readFixture("good"));
  unsigned bss = 0;
  for (unsigned i = 0; i < fixture.sections() && !bss; ++i) {
    const Elf64_Shdr h = fixture.section(i);
    if (h.sh_type == SHT_NOBITS && (h.sh_flags & SHF_ALLOC)) bss = i;
  }
  ASSERT_NE(bss, 0u) << "the fixture has no zero-filled section";
  const size_t counter = fixture.symbolIndex("counter");
  ASSERT_EQ(fixture.symbol(counter).st_shndx, bss);
  const uint64_t reached = fixture.symbol(counter).st_value + fixture.symbol(counter).st_size;
  ASSERT_EQ(fixture.section(bss).sh_size, reached) << "the fixture's zero fill is its counter";

  constexpr uint64_t kAll = ~uint64_t(0);
  constexpr uint64_t kClaim = uint64_t(816) << 20;  // what a 920-byte object declared
  struct Case {
    const char* what;
    uint64_t declared;
    uint64_t counterSize;  // 0: as compiled
    const char* message;   // null: converted
  } cases[] = {
      {"816 MB that nothing reaches", kClaim, 0, "symbols and relocations reach only"},
      {"2^64 - 1 bytes that nothing reaches", kAll, 0, "symbols and relocations reach only"},
      {"816 MB, all of it a symbol's", kClaim, kClaim, "module image larger than 64 MiB"},
      {"2^64 - 1 bytes, all of it a symbol's", kAll, kAll, "module image larger than 64 MiB"},
      {"the reach and the unreached allowance", reached + vxmodconv::kMaxUnreachedZeroFill, 0, nullptr},
      {"one byte past the allowance", reached + vxmodconv::kMaxUnreachedZeroFill + 1, 0,
       "symbols and relocations reach only"},
      {"4 MiB, all of it a symbol's", uint64_t(4) << 20, uint64_t(4) << 20, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ElfEdit e = fixture;
    Elf64_Shdr h = e.section(bss);
    h.sh_size = k.declared;
    e.setSection(bss, h);
    if (k.counterSize) {
      Elf64_Sym s = e.symbol(counter);
      s.st_size = k.counterSize;
      e.setSymbol(counter, s);
    }
    if (k.message) {
      expectRefused(e.bytes(), k.what, k.message);
      continue;
    }
    vxmodconv::Result r = vxmodconv::convertObject(e.bytes());
    ASSERT_TRUE(r.ok) << r.error;
    auto c = vx::loader::parseContainer(r.container);
    ASSERT_TRUE(c);
    EXPECT_GE(c->image.size(), k.declared);
  }
}

// Objects the converter could lay out but whose container the loader would
// refuse at start-up: refused at conversion, naming the loader's rule.
TEST(vxmodconv_Converter, RefusesWhatTheLoaderWouldRefuse) {
  const std::vector<uint8_t> good = readFixture("good");
  const ElfEdit plain(good);
  const size_t main = plain.symbolIndex("__MAIN");
  ASSERT_NE(main, 0u);
  const Elf64_Sym mainSym = plain.symbol(main);

  {  // a defined global whose name is empty
    ElfEdit e(good);
    size_t i = e.symbolIndex("table");
    Elf64_Sym s = e.symbol(i);
    s.st_name = 0;
    e.setSymbol(i, s);
    expectRefused(e.bytes(), "empty name", "loader rule: an entry of the definition table has an empty name");
  }
  {  // __MAIN defined a second time, after the first, elsewhere in the image
    ElfEdit e(good);
    size_t second = 0;
    for (size_t i = main + 1; i < e.symbols() && !second; ++i) {
      Elf64_Sym s = e.symbol(i);
      if (ELF64_ST_BIND(s.st_info) == STB_GLOBAL && s.st_shndx != SHN_UNDEF && s.st_shndx < SHN_LORESERVE &&
          s.st_shndx != mainSym.st_shndx)
        second = i;
    }
    ASSERT_NE(second, 0u) << "no defined global follows __MAIN in the fixture";
    Elf64_Sym s = e.symbol(second);
    s.st_name = mainSym.st_name;
    e.setSymbol(second, s);
    expectRefused(e.bytes(), "__MAIN twice", "loader rule: __MAIN is not defined at image offset 0");
  }
  {  // __MAIN typed as a section symbol: laid out, but never defined
    ElfEdit e(good);
    Elf64_Sym s = mainSym;
    s.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_SECTION);
    e.setSymbol(main, s);
    expectRefused(e.bytes(), "__MAIN a section symbol", "loader rule: __MAIN is not defined at image offset 0");
  }
}

// Every fix-up repeats its target's name in the container: a long name under
// hundreds of calls is refused by its length, or by the size the tables
// would reach against the object's.
TEST(vxmodconv_Converter, LongNamesCannotMultiplyTheContainer) {
  const std::vector<uint8_t> object = readFixture("manycalls");
  vxmodconv::Result plain = vxmodconv::convertObject(object);
  ASSERT_TRUE(plain.ok) << plain.error;
  auto c = vx::loader::parseContainer(plain.container);
  ASSERT_TRUE(c);
  size_t calls = 0;
  for (const auto& f : c->relative) calls += f.name == "_fdelay";
  ASSERT_GE(calls, 512u);
  EXPECT_LT(plain.container.size(), 2 * object.size());

  struct Case {
    size_t length;
    const char* message;  // null: converted
  } cases[] = {
      {1025, "symbol name of 1025 bytes is longer than 1024"},
      {1024, "name tables would be more than 8 times the size of the object"},
      {40, nullptr},
  };
  for (const Case& k : cases) {
    ElfEdit e(object);
    e.renameSymbol(e.symbolIndex("_fdelay"), "_f" + std::string(k.length - 2, 'd'));
    SCOPED_TRACE(k.length);
    if (k.message) {
      expectRefused(e.bytes(), "long name", k.message);
    } else {
      vxmodconv::Result r = vxmodconv::convertObject(e.bytes());
      EXPECT_TRUE(r.ok) << r.error;
    }
  }
}

// Addends near the 64-bit limits against a module-internal target: the
// arithmetic is checked and the relocation refused as out of range.
TEST(vxmodconv_Converter, RefusesAddendsThatOverflowTheArithmetic) {
  struct Case {
    uint32_t type;
    int64_t addend;
  } cases[] = {
      {R_X86_64_PC32, 0x7FFFFFFFFFFFFFFC},
      {R_X86_64_PLT32, 0x7FFFFFFFFFFFFFFF},
      {R_X86_64_64, 0x7FFFFFFFFFFFFFFF},
      {R_X86_64_32, 0x7FFFFFFFFFFFFFF0},
  };
  for (const Case& k : cases) {
    ElfEdit e(readFixture("good"));
    // "table" lies in the data, behind the code: its offset is well above 0.
    const size_t table = e.symbolIndex("table");
    const uint64_t at = e.firstCodeRelocation();
    Elf64_Rela r = e.relocation(at);
    r.r_info = ELF64_R_INFO(table, k.type);
    r.r_addend = k.addend;
    e.setRelocation(at, r);
    expectRefused(e.bytes(), relocTypeName(k.type), "addend out of range");
  }
}

}  // namespace
