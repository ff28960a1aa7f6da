/*
 * Checks the registry that hands out integer ids for pointers tagged with kinds, and the lookup
 * that raises an error for an id it cannot find. The first test owns its registry, so its ids
 * start at 1; the second goes through require, which is handed no registry.
 */
#include <gtest/gtest.h>

#include "vexil/core.h"
#include "vexil/handles.h"

namespace vx {
namespace {

TEST(core_Handles, IdsAreTypedAndNeverReused) {
  HandleRegistry r;
  int a = 1, b = 2;
  int32_t ha = r.add(kStream | kFile, &a);
  int32_t hb = r.add(kBank, &b);
  EXPECT_EQ(ha, 1);
  EXPECT_EQ(hb, 2);
  EXPECT_EQ(r.find(ha, kStream), &a);
  EXPECT_EQ(r.find(ha, kStream | kFile), &a);
  EXPECT_EQ(r.find(ha, kBank), nullptr);  // foreign kind
  EXPECT_EQ(r.find(0, kBank), nullptr);
  EXPECT_EQ(r.find(99, kBank), nullptr);  // never issued
  r.remove(ha);
  EXPECT_EQ(r.find(ha, kStream), nullptr);  // stale
  int32_t hc = r.add(kStream, &a);
  EXPECT_EQ(hc, 3);  // the freed id is not handed out again
  // ha carried kStream too but was removed, so hc is left alone.
  EXPECT_EQ(r.ids(kStream), std::vector<int32_t>{3});
  EXPECT_LT(r.serial(hb), r.serial(hc));
  EXPECT_EQ(r.idOf(&b, kBank), hb);
}

TEST(core_Handles, RequireRaisesTheMissingMessageOutsideARun) {
  try {
    require<int>(12345, kImage, "Image does not exist");
    FAIL() << "no error raised";
  } catch (const vxEx& e) {
    ASSERT_NE(e.msg, nullptr);
    EXPECT_STREQ(e.msg, "Image does not exist");
  }
}

}  // namespace
}  // namespace vx
