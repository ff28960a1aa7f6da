/*
 * Exercises dimensioned arrays, vectors, data reads and the arithmetic routines by calling them
 * directly, each test on a library that the fixture has just created. Failures come back as
 * exceptions, which errorOf turns into message text so that they compare like any other result.
 * The array and vector tests also watch liveStrings and reference counts, because freeing storage
 * must release what its slots hold. The data tests share one read pointer inside the library:
 * restore sets it and each successful read moves it on, so the order of calls matters.
 */
#include <cmath>
#include <limits>

#include "lang_test_util.h"

namespace vx::testing_lang {
namespace {

using namespace vx::lang;

// An array header with its dimension words straight behind it, where the routines look for them;
// dims must stay the member right after h.
template <int D>
struct ArrayN {
  DimArray h;
  int32_t dims[D];
  DimArray* operator->() { return &h; }
  DimArray* get() { return &h; }
};

// Each upper bound n stands for n + 1 elements, and dimArray replaces the bounds in place with
// running products: {3, 4} becomes 3 + 1 = 4, then 4 * 5 = 20, so the last word is the total slot
// count. {0, 1, 2} likewise becomes 1, 2, 6.
TEST_F(lang_Routines, DimensioningCountsUpperBoundsInclusive) {
  ArrayN<2> a{{nullptr, kIntType, 2}, {3, 4}};
  dimArray(a.get());
  EXPECT_EQ(a.dims[0], 4);
  EXPECT_EQ(a.dims[1], 20);
  ASSERT_NE(a->data, nullptr);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(a->data[i].raw, 0u) << i;
  for (int i = 0; i < 20; ++i) a->data[i].i = i;
  undimArray(a.get());
  EXPECT_EQ(a->data, nullptr);

  ArrayN<3> b{{nullptr, kFltType, 3}, {0, 1, 2}};
  dimArray(b.get());
  EXPECT_EQ(b.dims[0], 1);
  EXPECT_EQ(b.dims[1], 2);
  EXPECT_EQ(b.dims[2], 6);
}

TEST_F(lang_Routines, UndimensioningReleasesStringsAndObjects) {
  const int32_t strings = liveStrings();
  ArrayN<1> s{{nullptr, kStrType, 1}, {9}};
  dimArray(s.get());
  // Fills only slots 0, 3, 6 and 9, so undimArray also has to get past null string slots.
  for (int i = 0; i < 10; i += 3) s->data[i].s = newString("x");
  undimArray(s.get());
  EXPECT_EQ(s->data, nullptr);
  EXPECT_EQ(liveStrings(), strings);
  undimArray(s.get());  // no data: left alone

  TypeN<1> t{&intType};
  ArrayN<2> o{{nullptr, kObjType, 2}, {1, 1}};
  dimArray(o.get());
  ScriptObject* kept = objNew(t.type());
  objStore(&o->data[3].o, kept);
  // One reference dates from objNew and one from the array slot; undimArray may drop only the
  // latter.
  EXPECT_EQ(kept->refs, 2);
  undimArray(o.get());
  EXPECT_EQ(kept->refs, 1);
  basic_destroy();  // before the type goes out of scope
}

// The sizes fail in different ways: -1 gives zero elements, -5 a negative count, 65536 * 65536 is
// 2^32 and would wrap to 0 in 32 bits, INT32_MAX + 1 overflows by itself, and 46341 * 46341 =
// 2147488281 is just above INT32_MAX.
TEST_F(lang_Routines, IllegalArraySizesAreRefusedBeforeAnythingChanges) {
  struct Case {
    int32_t d0, d1;
  } cases[] = {{-1, 3}, {3, -5}, {65535, 65535}, {INT32_MAX, 0}, {46340, 46340}};
  for (const Case& c : cases) {
    ArrayN<2> a{{nullptr, kIntType, 2}, {c.d0, c.d1}};
    EXPECT_EQ(errorOf([&] { dimArray(a.get()); }), "Illegal array size") << c.d0 << "," << c.d1;
    EXPECT_EQ(a->data, nullptr);
    // Bounds are overwritten in place on success, so a refusal must come before the first of them
    // is converted.
    EXPECT_EQ(a.dims[0], c.d0);
    EXPECT_EQ(a.dims[1], c.d1);
  }
}

TEST_F(lang_Routines, VectorsAndTheBoundsAndNullErrors) {
  const int32_t strings = liveStrings();
  // Unlike an array bound, the count here is the exact number of elements: 4 means slots 0 to 3.
  VectorType v{kVecType, 4, &strType};
  Slot* storage = vecAlloc(&v);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(storage[i].raw, 0u);
  storage[1].s = newString("one");
  storage[3].s = newString("three");
  vecFree(storage, &v);
  EXPECT_EQ(liveStrings(), strings);
  vecFree(nullptr, &v);

  EXPECT_EQ(errorOf(arrayBoundsEx), "Array index out of bounds");
  EXPECT_EQ(errorOf(vecBoundsEx), "Vexil array index out of bounds");
  EXPECT_EQ(errorOf(nullObjEx), "Object does not exist");
}

TEST_F(lang_Routines, DataReadsConvertEachTag) {
  DataItem items[8] = {};
  items[0].tag = kDataInt, items[0].i = -7;
  items[1].tag = kDataFloat, items[1].f = -2.75f;
  items[2].tag = kDataText, items[2].s = " 12.5abc";
  items[3].tag = kDataText, items[3].s = nullptr;
  items[4].tag = kDataFloat, items[4].f = 1e10f;
  items[5].tag = kDataEnd;

  struct Read {
    int32_t i;
    float f;
    const char* s;
  } expect[] = {
      {-7, -7.0f, "-7"},
      {-2, -2.75f, "-2.75"},
      {12, 12.5f, " 12.5abc"},
      {0, 0.0f, ""},
      {INT32_MIN, 1e10f, "1.e+010"},  // out of int range: the processor's answer
  };
  // A read advances the pointer, so each item is restored before it is read as another type. The
  // last row's text follows floatToString: 1e10 has decimal exponent 10, outside the plain
  // layouts, and its zeros are trimmed away, leaving "1." and "e+010".
  for (int k = 0; k < 5; ++k) {
    restore(items + k);
    EXPECT_EQ(readInt(), expect[k].i) << k;
    restore(items + k);
    EXPECT_EQ(readFloat(), expect[k].f) << k;
    restore(items + k);
    EXPECT_EQ(takeString(readStr()), expect[k].s) << k;
  }
  // Reads move on; the end stops them for good.
  restore(items);
  EXPECT_EQ(readInt(), -7);
  EXPECT_EQ(readFloat(), -2.75f);
  EXPECT_EQ(readInt(), 12);
  EXPECT_EQ(takeString(readStr()), "");
  EXPECT_EQ(readInt(), INT32_MIN);
  // The end marker is not stepped over, so further reads keep failing instead of running past the
  // array.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(errorOf(readInt), "Out of data");
  EXPECT_EQ(errorOf(readStr), "Out of data");
  EXPECT_EQ(errorOf(readFloat), "Out of data");
}

// A failed read leaves the pointer where it was. Tags 3 and 9 are both refused, while the zeroed
// tag of items[2] reads as the end of the data.
TEST_F(lang_Routines, DataErrorsLeaveTheReadPointer) {
  DataItem items[3] = {};
  items[0].tag = 3;
  items[0].i = 5;
  items[1].tag = 9;
  EXPECT_EQ(errorOf(readInt), "Out of data");  // nothing restored yet
  restore(items);
  EXPECT_EQ(errorOf(readInt), "Bad data type");
  EXPECT_EQ(errorOf(readStr), "Bad data type");  // still on the same item
  restore(items + 1);
  EXPECT_EQ(errorOf(readFloat), "Bad data type");
  restore(items + 2);
  EXPECT_EQ(errorOf(readInt), "Out of data");
}

// The remainder takes the sign of the dividend, so -7 mod 3 is -1 and 7 mod -3 is 1. INT32_MIN mod
// -1 needs care because the matching quotient does not fit in 32 bits, and iAbs(INT32_MIN) returns
// its argument for the same reason.
TEST_F(lang_Routines, Arithmetic) {
  struct ModCase {
    int32_t a, b, r;
  } mods[] = {{7, 3, 1}, {-7, 3, -1}, {7, -3, 1}, {-7, -3, -1}, {0, 5, 0}, {INT32_MIN, -1, 0}, {INT32_MIN, 3, -2}};
  for (const ModCase& c : mods) EXPECT_EQ(iMod(c.a, c.b), c.r) << c.a << " mod " << c.b;
  EXPECT_EQ(errorOf([] { iMod(5, 0); }), "Integer divide by zero");
  EXPECT_EQ(iAbs(-5), 5);
  EXPECT_EQ(iAbs(INT32_MIN), INT32_MIN);
  EXPECT_EQ(iSgn(-9), -1);
  EXPECT_EQ(iSgn(0), 0);
  EXPECT_EQ(iSgn(4), 1);
  EXPECT_EQ(fAbs(-2.5f), 2.5f);
  EXPECT_EQ(fSgn(-0.1f), -1.0f);
  EXPECT_EQ(fSgn(0.0f), 0.0f);
  EXPECT_EQ(fSgn(3.0f), 1.0f);
  EXPECT_EQ(fMod(-450.0f, 400.0f), -50.0f);
  EXPECT_EQ(fMod(450.0f, -400.0f), 50.0f);
  EXPECT_EQ(fMod(5.5f, 2.0f), 1.5f);
  EXPECT_EQ(fPow(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(fPow(4.0f, 0.5f), 2.0f);
}

}  // namespace
}  // namespace vx::testing_lang
