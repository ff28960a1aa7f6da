/*
 * Feeds hand-built containers to parseContainer and checks what it accepts and refuses. Most tests
 * start from a small image of 16 bytes and change one thing: a cut, an offset, a count or the
 * framing. Accepted cases sit right beside refused ones, so a bound that is off by one in either
 * direction shows up. The last test covers the lookup in the embedded resource table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_writer.h"
#include "vexil/loader.h"

namespace {

using vx::loader::parseContainer;

using loadertest::Entry;
using loadertest::makeContainer;

const std::vector<uint8_t> kImage(16, 0xCC);

TEST(loader_Container, ReadsAllThreeTables) {
  auto data = makeContainer(kImage, {{"__MAIN", 0}, {"__DATA", 8}}, {{"_fend", 1}}, {{"__vxIntType", 12}, {"__MAIN", 4}});
  auto c = parseContainer(data);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->image.size(), 16u);
  // The image is a view into the input, just past the 4-byte size, not a copy; data must therefore
  // outlive c.
  EXPECT_EQ(c->image.data(), data.data() + 4);
  ASSERT_EQ(c->definitions.size(), 2u);
  EXPECT_EQ(c->definitions[1].name, "__DATA");
  EXPECT_EQ(c->definitions[1].offset, 8u);
  ASSERT_EQ(c->relative.size(), 1u);
  EXPECT_EQ(c->relative[0].name, "_fend");
  ASSERT_EQ(c->absolute.size(), 2u);
  EXPECT_EQ(c->absolute[0].name, "__vxIntType");
  EXPECT_EQ(c->absolute[0].offset, 12u);
}

TEST(loader_Container, EveryTruncationIsRejected) {
  auto data = makeContainer(kImage, {{"__MAIN", 0}, {"__DATA", 8}}, {{"_fend", 1}}, {{"__vxIntType", 12}});
  ASSERT_TRUE(parseContainer(data));
  // Stops one byte short of the full size, which was accepted above. Even a cut right after a
  // complete table fails, because the next table's count is then missing.
  for (size_t n = 0; n < data.size(); ++n) {
    std::vector<uint8_t> cut(data.begin(), data.begin() + n);
    EXPECT_FALSE(parseContainer(cut)) << n << " of " << data.size() << " bytes";
  }
}

TEST(loader_Container, RejectsOffsetsOutsideTheImage) {
  struct Case {
    const char* what;
    std::vector<Entry> defs, rel, abs;
    bool ok;
  } cases[] = {
      {"definition at N - 1", {{"__MAIN", 0}, {"last", 15}}, {}, {}, true},
      {"definition at N", {{"__MAIN", 0}, {"end", 16}}, {}, {}, false},
      {"definition far out", {{"__MAIN", 0}, {"far", 0xFFFFFFFF}}, {}, {}, false},
      {"relative field ending at N", {{"__MAIN", 0}}, {{"_fend", 12}}, {}, true},
      {"relative field crossing N", {{"__MAIN", 0}}, {{"_fend", 13}}, {}, false},
      {"relative field wrapping", {{"__MAIN", 0}}, {{"_fend", 0xFFFFFFFE}}, {}, false},
      {"absolute field ending at N", {{"__MAIN", 0}}, {}, {{"__vxIntType", 12}}, true},
      {"absolute field crossing N", {{"__MAIN", 0}}, {}, {{"__vxIntType", 14}}, false},
      {"absolute field at N", {{"__MAIN", 0}}, {}, {{"__vxIntType", 16}}, false},
      {"no __MAIN", {{"__DATA", 0}}, {}, {}, false},
      {"__MAIN not at 0", {{"__MAIN", 4}}, {}, {}, false},
      {"empty name", {{"__MAIN", 0}, {"", 4}}, {}, {}, false},
  };
  // A definition needs one byte inside the image, so 15 passes and 16 fails; a fix-up needs four,
  // so 12 passes and 13 fails. The offset 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits, and only
  // the 64-bit sum in the parser catches it.
  for (const Case& k : cases)
    EXPECT_EQ(parseContainer(makeContainer(kImage, k.defs, k.rel, k.abs)).has_value(), k.ok) << k.what;
}

TEST(loader_Container, RejectsCorruptCountsAndFraming) {
  auto good = makeContainer(kImage, {{"__MAIN", 0}}, {}, {});
  // The unedited container must pass, or the refusals below would prove nothing about the edits.
  ASSERT_TRUE(parseContainer(good));

  auto trailing = good;
  trailing.push_back(0);
  EXPECT_FALSE(parseContainer(trailing)) << "bytes after the last table";

  auto hugeCount = good;
  hugeCount[4 + 16] = 0xFF;  // definition count 0x...FF
  // The count now reads 0x7F0000FF. Only 19 bytes follow it, room for 3 entries at 5 bytes each,
  // so it is refused before memory is reserved.
  hugeCount[4 + 16 + 3] = 0x7F;
  EXPECT_FALSE(parseContainer(hugeCount)) << "count beyond the data";

  auto hugeImage = good;
  hugeImage[3] = 0x40;  // N of 1 GiB
  EXPECT_FALSE(parseContainer(hugeImage)) << "image size beyond the data";

  EXPECT_FALSE(parseContainer(makeContainer({}, {}, {}, {}))) << "empty image";

  // A name that runs into the end of the data without its NUL.
  std::vector<uint8_t> open;
  vxtest::put32le(open, 16);
  open.insert(open.end(), kImage.begin(), kImage.end());
  vxtest::put32le(open, 1);
  for (char ch : std::string("__MAIN")) open.push_back(static_cast<uint8_t>(ch));
  // The count of 1 passes the size check, as 6 bytes remain and an entry needs at least 5; the
  // refusal comes from reading the name.
  EXPECT_FALSE(parseContainer(open)) << "unterminated name";
}

TEST(loader_Container, FindsTheModuleResource) {
  static const uint8_t a[] = {1, 2, 3}, b[] = {4, 5};
  const vx::loader::EmbeddedResource table[] = {
      {10, 1111, 1031, 0, a, sizeof a},  // another language
      {10, 1111, 1033, 0, b, sizeof b},
      {0, 0, 0, 0, nullptr, 0},
  };
  auto r = vx::loader::findResource(table, 10, 1111, 1033);
  ASSERT_TRUE(r);
  // The first entry differs only in language, so the pointer shows that the language is compared
  // too.
  EXPECT_EQ(r->data(), b);
  EXPECT_EQ(r->size(), 2u);
  EXPECT_FALSE(vx::loader::findResource(table, 10, 1112, 1033));
  EXPECT_FALSE(vx::loader::findResource(nullptr, 10, 1111, 1033));
}

}  // namespace
