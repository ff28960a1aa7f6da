/*
 * Checks the script language's number and text conversions, its counted strings and its path
 * helpers. The conversion and path tests are plain tables or direct calls on standard strings. The
 * tests on the lang_Routines fixture allocate ScriptString objects and use liveStrings() to show
 * who owns them: a string that a routine should have consumed but didn't leaves the count too
 * high.
 */
#include <cmath>
#include <limits>
#include <string>
#include <unistd.h>

#include "lang_test_util.h"
#include "vexil/lang_strings.h"

namespace vx::testing_lang {
namespace {

using namespace vx::lang;

// Plain notation always keeps a decimal, and digits past the sixth become zeros: 12345678 prints
// as 12345700.0, while 123456789 switches to 1.23457e+008. Exponents have three digits, a
// one-digit mantissa keeps its bare point (1.e-005), and negative zero loses its sign.
TEST(lang_FloatFormat, SixSignificantDigitsInTheExponentWindow) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {100.0f, "100.0"},
      {0.1f, "0.1"},
      {-0.25f, "-0.25"},
      {123456789.0f, "1.23457e+008"},
      {0.001f, "0.001"},
      {0.00001f, "1.e-005"},
      {1234567.0f, "1234570.0"},
      {2500000000.0f, "2.5e+009"},
      {2.0f, "2.0"},
      {0.5f, "0.5"},
      {0.0f, "0.0"},
      {-0.0f, "0.0"},
      {123.456f, "123.456"},
      {99999.0f, "99999.0"},
      {12345678.0f, "12345700.0"},
      {0.0001f, "1.e-004"},
      {-1e10f, "-1.e+010"},
      {3.4028235e38f, "3.40282e+038"},
      {1e-45f, "1.4013e-045"},
      // Rounding carries into the next decade, and across the window edges.
      {999999.5f, "1000000.0"},
      {99999.95f, "100000.0"},
      {0.009999999f, "0.01"},
      {999999872.0f, "1.e+009"},
      {std::nanf(""), "NaN"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(floatToString(c.v), c.text) << "value " << c.v;
}

// Leading white space and one sign are accepted, then digits up to the first other character, so
// 0x1F stops at the x and gives 0. Values out of range clamp to the nearest int32_t limit.
TEST(lang_Conversions, IntegerPrefixes) {
  struct Case {
    const char* text;
    int32_t v;
  } cases[] = {
      {"123", 123},          {"  -42abc", -42},      {"+7", 7},
      {"abc", 0},            {"", 0},                {"12.9", 12},
      {"\t\n\v\f\r 5", 5},   {"- 5", 0},             {"0x1F", 0},
      {"1e3", 1},            {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"-99999999999999999999", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(stringToInt(c.text), c.v) << '"' << c.text << '"';
}

// An exponent counts only if digits follow it: "1e+" stays 1, and "7e2.5" reads 7e2 and stops at
// the second point, giving 700. Unlike strtof, the words inf and nan and hex digits are not taken.
TEST(lang_Conversions, FloatPrefixes) {
  struct Case {
    const char* text;
    float v;
  } cases[] = {
      {"1.5", 1.5f},   {"  -2.25xyz", -2.25f}, {".5", 0.5f},  {"5.", 5.0f},   {"1e3", 1000.0f},
      {"1.5E-2", 0.015f}, {"1e", 1.0f},        {"1e+", 1.0f}, {"+3", 3.0f},   {"inf", 0.0f},
      {"nan", 0.0f},   {"0x10", 0.0f},         {"-", 0.0f},   {".", 0.0f},    {"abc", 0.0f},
      {"1.2.3", 1.2f}, {"7e2.5", 700.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(stringToFloat(c.text), c.v) << '"' << c.text << '"';
  EXPECT_EQ(stringToFloat("1e39"), std::numeric_limits<float>::infinity());
  // Negative zero equals zero here, so the sign of the underflowed result is left open.
  EXPECT_EQ(stringToFloat("-1e-60"), 0.0f);
}

TEST(lang_Conversions, IntegerTextAndLowerCase) {
  EXPECT_EQ(intToString(0), "0");
  EXPECT_EQ(intToString(-17), "-17");
  EXPECT_EQ(intToString(INT32_MIN), "-2147483648");
  // The characters @ and [ sit just outside A to Z, and the byte C4 shows that nothing beyond
  // ASCII is changed.
  EXPECT_EQ(toLower("Data\\LEVEL1\xC4Z@["), "data\\level1\xC4z@[");
}

TEST_F(lang_Routines, CompareUsesUnsignedBytesThenLengthAndConsumesBoth) {
  struct Case {
    const char* a;  // null: a null string
    const char* b;
    int sign;
  } cases[] = {
      {"a", "b", -1},     {"b", "a", 1},        {"abc", "abc", 0}, {"ab", "abc", -1},
      {"abc", "ab", 1},   {"\xff", "a", 1},     {"A", "a", -1},    {nullptr, "", 0},
      {"", nullptr, 0},   {nullptr, "a", -1},   {"QuorrelGames", "QuorrelGames", 0},
  };
  const int32_t before = liveStrings();
  for (const Case& c : cases) {
    ScriptString* a = c.a ? newString(c.a) : nullptr;
    ScriptString* b = c.b ? newString(c.b) : nullptr;
    const int32_t r = strCompare(a, b);
    // Only the sign of the result is fixed, so it is reduced to -1, 0 or 1 first.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
  }
  // Nothing in the loop releases a or b, so the count matches only if strCompare consumed both.
  EXPECT_EQ(liveStrings(), before);
}

TEST_F(lang_Routines, OwnershipLeavesTheLiveCountWhereItStarted) {
  const int32_t before = liveStrings();
  ScriptString* var = nullptr;
  ScriptString* other = nullptr;
  for (int i = 0; i < 2000; ++i) {
    // var = "Data\Level" + i + "\"
    ScriptString* s = strConcat(strConst("Data\\Level"), strFromInt(i));
    // strConcat takes over its arguments, so s must be replaced by the result and the old pointer
    // not used again.
    s = strConcat(s, strConst("\\"));
    strStore(&var, s);
    ScriptString* copy = strLoad(&var);
    // The copy's text is read before the next strConcat consumes it.
    EXPECT_EQ(copy->text, "Data\\Level" + std::to_string(i) + "\\");
    strStore(&other, strConcat(copy, strFromFloat(0.5f)));
    EXPECT_EQ(strToInt(strFromInt(i)), i);
    EXPECT_EQ(strToFloat(strLoad(&other)), 0.0f);
    strRelease(strLoad(nullptr));
  }
  EXPECT_EQ(textOf(other), "Data\\Level1999\\0.5");
  // The two left are the values held by var and other; each earlier value was released when
  // strStore replaced it.
  EXPECT_EQ(liveStrings(), before + 2);
  strStore(&var, nullptr);
  strStore(&other, nullptr);
  strRelease(nullptr);
  EXPECT_EQ(liveStrings(), before);
  // Concatenating onto or with a null string.
  ScriptString* a = strConcat(nullptr, strConst("x"));
  EXPECT_EQ(textOf(a), "x");
  a = strConcat(a, nullptr);
  EXPECT_EQ(textOf(a), "x");
  strRelease(a);
  EXPECT_EQ(liveStrings(), before);
}

TEST_F(lang_Routines, PoolGrowsByBlocksAndDestroyFreesWhatIsLeft) {
  std::vector<ScriptString*> kept;
  for (int i = 0; i < 1500; ++i) kept.push_back(newString(std::string(40, char('a' + i % 26))));
  EXPECT_EQ(liveStrings(), 1500);
  for (int i = 0; i < 1500; i += 2) freeString(kept[i]);
  EXPECT_EQ(liveStrings(), 750);
  for (int i = 1; i < 1500; i += 2) EXPECT_EQ(kept[i]->text, std::string(40, char('a' + i % 26)));
  // The 750 odd entries are still live here, and their pointers in kept must not be used
  // afterwards.
  basic_destroy();
  EXPECT_EQ(liveStrings(), 0);
  basic_create();
  EXPECT_EQ(newString("fresh")->text, "fresh");
}

TEST(lang_Paths, FullPathsFromScriptNames) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // In the root folder the base is empty, otherwise the expected path would start with two
  // slashes.
  const std::string base = std::string(cwd) == "/" ? "" : std::string(cwd);
  EXPECT_EQ(fullPathOf("Data\\Level1\\Level.map"), base + "/Data/Level1/Level.map");
  EXPECT_EQ(fullPathOf("/tmp/./a/../b.txt"), "/tmp/b.txt");
  EXPECT_EQ(filePathOf("/tmp/x/hiscores.dat"), "/tmp/x/");
  EXPECT_EQ(fileNameOf("/tmp/x/hiscores.dat"), "hiscores.dat");
  // A name ending in a slash has no file part, and then the folder part is empty too.
  EXPECT_EQ(filePathOf("/tmp/x/"), "");
  EXPECT_EQ(fileNameOf("/tmp/x/"), "");
  EXPECT_EQ(fileNameOf("Data\\Controls.dat"), "Controls.dat");
}

}  // namespace
}  // namespace vx::testing_lang
