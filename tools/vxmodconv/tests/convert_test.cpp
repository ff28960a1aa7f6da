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

uint32_t word(std::span<const uint8_t> image, uint32_t off) {
  uint32_t v;
  std::memcpy(&v, image.data() + off, 4);
  return v;
}

TEST(loaderConverter, MapsEveryRelocationKindOfARealModule) {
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

TEST(loaderConverter, RejectsWhatTheContainerCannotExpress) {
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
TEST(loaderConverter, RejectsDamagedObjects) {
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

}  // namespace
