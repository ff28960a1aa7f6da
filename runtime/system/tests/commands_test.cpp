/*
 * Checks the string, math and random commands through function pointers that linked returns for
 * their registration texts. The string tests hand over fresh strings from mk, read results through
 * str and compare liveStrings before and after, so a leaked argument or result shows as a
 * difference. Errors arrive as vxEx exceptions, which raised turns into text. The random tests
 * share one generator state, so their fixture calls math_create before each test and most of them
 * then set a seed of their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>

#include "linked.h"
#include "vexil/lang_strings.h"

namespace vx {
namespace {

using test::linked;
using S = ScriptString*;

// Takes the string, so a result can be read only once and must not be used afterwards.
std::string str(S s) { return takeString(s); }
S mk(const std::string& t) { return newString(t); }

// The message a command raised, or "" when it returned.
std::string raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const vxEx& e) {
    // A null msg marks a quiet end. It gets a text of its own so that it cannot be mistaken for
    // the "" of a normal return.
    return e.msg ? e.msg : "(quiet end)";
  }
  return "";
}

// --- String commands ---------------------------------------------------------

TEST(system_Strings, CommandsAnswerAsDocumented) {
  // The pointer types are written by hand and must match the registered signatures. A plain
  // function pointer knows nothing of defaults such as from=1, so the calls below pass every
  // argument.
  auto String = linked<S (*)(S, int32_t)>("$String$string%repeat");
  auto Left = linked<S (*)(S, int32_t)>("$Left$string%count");
  auto Right = linked<S (*)(S, int32_t)>("$Right$string%count");
  auto Replace = linked<S (*)(S, S, S)>("$Replace$string$from$to");
  auto Instr = linked<int32_t (*)(S, S, int32_t)>("%Instr$string$find%from=1");
  auto Mid = linked<S (*)(S, int32_t, int32_t)>("$Mid$string%start%count=-1");
  auto Upper = linked<S (*)(S)>("$Upper$string");
  auto Lower = linked<S (*)(S)>("$Lower$string");
  auto Trim = linked<S (*)(S)>("$Trim$string");
  auto LSet = linked<S (*)(S, int32_t)>("$LSet$string%size");
  auto RSet = linked<S (*)(S, int32_t)>("$RSet$string%size");
  auto Chr = linked<S (*)(int32_t)>("$Chr%ascii");
  auto Asc = linked<int32_t (*)(S)>("%Asc$string");
  auto Len = linked<int32_t (*)(S)>("%Len$string");
  auto Hex = linked<S (*)(int32_t)>("$Hex%value");
  auto Bin = linked<S (*)(int32_t)>("$Bin%value");

  struct Case {
    const char* what;
    // A deferred call: its script strings are made only when the loop runs it, after the live
    // count has been read.
    std::function<std::string()> call;
    // A std::string rather than a char pointer, because the result expected of Chr 0 is a single
    // zero byte.
    std::string expected;
  } cases[] = {
      {"String x3", [&] { return str(String(mk("ab"), 3)); }, "ababab"},
      {"String x0", [&] { return str(String(mk("ab"), 0)); }, ""},
      {"String x-2", [&] { return str(String(mk("ab"), -2)); }, ""},
      {"Left 2", [&] { return str(Left(mk("abcdef"), 2)); }, "ab"},
      {"Left beyond", [&] { return str(Left(mk("abc"), 10)); }, "abc"},
      {"Left 0", [&] { return str(Left(mk("abc"), 0)); }, ""},
      {"Right 2", [&] { return str(Right(mk("abcdef"), 2)); }, "ef"},
      {"Right beyond", [&] { return str(Right(mk("abc"), 10)); }, "abc"},
      {"Replace", [&] { return str(Replace(mk("a.b.c"), mk("."), mk("--"))); }, "a--b--c"},
      // The search goes on after each inserted text, so it is never rescanned.
      {"Replace growing", [&] { return str(Replace(mk("aa"), mk("a"), mk("aa"))); }, "aaaa"},
      {"Replace empty search", [&] { return str(Replace(mk("abc"), mk(""), mk("x"))); }, "abc"},
      {"Instr from 1", [&] { return std::to_string(Instr(mk("abc"), mk("b"), 1)); }, "2"},
      {"Instr from 3", [&] { return std::to_string(Instr(mk("abc"), mk("b"), 3)); }, "0"},
      {"Instr beyond", [&] { return std::to_string(Instr(mk("abc"), mk("b"), 99)); }, "0"},
      {"Instr later match", [&] { return std::to_string(Instr(mk("abab"), mk("ab"), 2)); }, "3"},
      {"Mid from 2", [&] { return str(Mid(mk("abc"), 2, -1)); }, "bc"},
      {"Mid from 5", [&] { return str(Mid(mk("abc"), 5, -1)); }, ""},
      {"Mid count", [&] { return str(Mid(mk("abcdef"), 2, 3)); }, "bcd"},
      {"Mid count 0", [&] { return str(Mid(mk("abc"), 1, 0)); }, ""},
      {"Upper", [&] { return str(Upper(mk("aBz1\xe9"))); }, "ABZ1\xe9"},
      {"Lower", [&] { return str(Lower(mk("AbZ1\xc9"))); }, "abz1\xc9"},
      {"Trim", [&] { return str(Trim(mk(" \t\r\n x y \x01\x7f"))); }, "x y"},
      {"Trim keeps high", [&] { return str(Trim(mk("\xa0x\xa0"))); }, "\xa0x\xa0"},
      {"Trim all", [&] { return str(Trim(mk("   "))); }, ""},
      {"LSet cut", [&] { return str(LSet(mk("abcdef"), 3)); }, "abc"},
      {"LSet pad", [&] { return str(LSet(mk("ab"), 4)); }, "ab  "},
      {"RSet pad", [&] { return str(RSet(mk("abc"), 5)); }, "  abc"},
      {"RSet cut", [&] { return str(RSet(mk("abcdef"), 3)); }, "def"},
      {"Chr 65", [&] { return str(Chr(65)); }, "A"},
      {"Chr low byte", [&] { return str(Chr(256 + 66)); }, "B"},
      {"Chr 0", [&] { return str(Chr(0)); }, std::string(1, '\0')},
      {"Asc empty", [&] { return std::to_string(Asc(mk(""))); }, "-1"},
      {"Asc 200", [&] { return std::to_string(Asc(mk("\xc8z"))); }, "200"},
      {"Len", [&] { return std::to_string(Len(mk(std::string("a\0b", 3)))); }, "3"},
      {"Hex -1", [&] { return str(Hex(-1)); }, "FFFFFFFF"},
      {"Hex 255", [&] { return str(Hex(255)); }, "000000FF"},
      {"Bin 5", [&] { return str(Bin(5)); }, std::string(29, '0') + "101"},
      {"Bin min", [&] { return str(Bin(INT32_MIN)); }, "1" + std::string(31, '0')},
  };
  // Building the table has created no script strings yet, so this is the level to return to.
  const int32_t before = liveStrings();
  for (auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
  // Every argument was freed and every result taken.
  EXPECT_EQ(liveStrings(), before);
}

TEST(system_Strings, CountChecksRaiseInEveryRunAndFreeTheirArguments) {
  auto Left = linked<S (*)(S, int32_t)>("$Left$string%count");
  auto Right = linked<S (*)(S, int32_t)>("$Right$string%count");
  auto LSet = linked<S (*)(S, int32_t)>("$LSet$string%size");
  auto RSet = linked<S (*)(S, int32_t)>("$RSet$string%size");
  auto Mid = linked<S (*)(S, int32_t, int32_t)>("$Mid$string%start%count=-1");
  auto Instr = linked<int32_t (*)(S, S, int32_t)>("%Instr$string$find%from=1");
  auto String = linked<S (*)(S, int32_t)>("$String$string%repeat");
  // The checks must also raise outside debug runs, and the test would prove nothing about that in
  // a debug run.
  ASSERT_FALSE(debugRun());
  const std::string positive = "parameter must be positive";
  const std::string aboveZero = "parameter must be greater than 0";
  const int32_t before = liveStrings();
  // The result is dropped without being taken, which is right only because the command raises
  // before it makes one.
  EXPECT_EQ(raised([&] { Left(mk("abc"), -1); }), positive);
  EXPECT_EQ(raised([&] { Right(mk("abc"), -1); }), positive);
  EXPECT_EQ(raised([&] { LSet(mk("abc"), -5); }), positive);
  EXPECT_EQ(raised([&] { RSet(mk("abc"), INT32_MIN); }), positive);
  EXPECT_EQ(raised([&] { Mid(mk("abc"), 0, 1); }), aboveZero);
  EXPECT_EQ(raised([&] { Mid(mk("abc"), -3, -1); }), aboveZero);
  // Both strings must be freed although the third argument is the bad one.
  EXPECT_EQ(raised([&] { Instr(mk("abc"), mk("a"), 0); }), aboveZero);
  // A result longer than a string can be is refused before anything is built.
  EXPECT_EQ(raised([&] { String(mk("abcd"), 0x40000000); }), "Out of memory");
  // A command that raised before taking its arguments would leave them alive and fail here.
  EXPECT_EQ(liveStrings(), before);
}

TEST(system_Strings, DateAndTimeFormats) {
  auto CurrentDate = linked<S (*)()>("$CurrentDate");
  auto CurrentTime = linked<S (*)()>("$CurrentTime");
  const std::string date = str(CurrentDate());
  const std::string time = str(CurrentTime());
  // This checks the shape only: a day of two digits, an English month and a year of four digits.
  EXPECT_TRUE(std::regex_match(
      date, std::regex("[0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4}")))
      << date;
  // The seconds may start with 6 because tm_sec can be 60 in a leap second.
  EXPECT_TRUE(std::regex_match(time, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << time;
}

// --- Math commands --------------------------------------------------------------

TEST(system_Math, AnglesInDegreesAtTheirEdges) {
  using F1 = float (*)(float);
  auto Sin = linked<F1>("#Sin#degrees");
  auto Cos = linked<F1>("#Cos#degrees");
  auto Tan = linked<F1>("#Tan#degrees");
  auto ASin = linked<F1>("#ASin#float");
  auto ACos = linked<F1>("#ACos#float");
  auto ATan = linked<F1>("#ATan#float");
  auto ATan2 = linked<float (*)(float, float)>("#ATan2#floata#floatb");
  EXPECT_FLOAT_EQ(Sin(90), 1.0f);
  EXPECT_FLOAT_EQ(Sin(30), 0.5f);
  // Pi has no exact float, so the sine comes out tiny rather than zero. EXPECT_FLOAT_EQ allows
  // only a few units in the last place, which is next to nothing around zero, so a fixed tolerance
  // is used.
  EXPECT_NEAR(Sin(180), 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(Cos(0), 1.0f);
  EXPECT_FLOAT_EQ(Cos(180), -1.0f);
  EXPECT_NEAR(Cos(90), 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(Tan(45), 1.0f);
  EXPECT_FLOAT_EQ(Sin(-90), -1.0f);
  EXPECT_FLOAT_EQ(ASin(1), 90.0f);
  EXPECT_FLOAT_EQ(ASin(-1), -90.0f);
  EXPECT_FLOAT_EQ(ACos(-1), 180.0f);
  EXPECT_FLOAT_EQ(ACos(1), 0.0f);
  EXPECT_FLOAT_EQ(ATan(1), 45.0f);
  // ATan2(a, b) is the angle of the point (b, a).
  EXPECT_FLOAT_EQ(ATan2(1, 0), 90.0f);
  EXPECT_FLOAT_EQ(ATan2(0, -1), 180.0f);
  // Both signs count: the quotient of the arguments is 1, and a plain arc tangent of it would give
  // 45.
  EXPECT_FLOAT_EQ(ATan2(-1, -1), -135.0f);
  EXPECT_FLOAT_EQ(ATan2(0, 1), 0.0f);
  // Out of the domain: not a number, no fault.
  EXPECT_TRUE(std::isnan(ASin(2)));
  // The conversion factors are the 32-bit floats nearest pi/180 and 180/pi.
  EXPECT_EQ(Sin(1), static_cast<float>(std::sin(static_cast<double>(1.0f * 0.0174532924f))));
  // An exact comparison, so the order matters: the double result is narrowed to float first and
  // then multiplied as a float.
  EXPECT_EQ(ATan(0.5f), static_cast<float>(std::atan(0.5)) * 57.2957802f);
}

TEST(system_Math, PowersRootsAndRounding) {
  using F1 = float (*)(float);
  auto Sqr = linked<F1>("#Sqr#float");
  auto Floor = linked<F1>("#Floor#float");
  auto Ceil = linked<F1>("#Ceil#float");
  auto Exp = linked<F1>("#Exp#float");
  auto Log = linked<F1>("#Log#float");
  auto Log10 = linked<F1>("#Log10#float");
  EXPECT_EQ(Sqr(16), 4.0f);
  EXPECT_TRUE(std::isnan(Sqr(-1)));
  // Floor goes towards minus infinity; cutting off the fraction would give -1.
  EXPECT_EQ(Floor(-1.5f), -2.0f);
  EXPECT_EQ(Floor(1.5f), 1.0f);
  EXPECT_EQ(Ceil(-1.5f), -1.0f);
  EXPECT_EQ(Ceil(1.2f), 2.0f);
  EXPECT_EQ(Exp(0), 1.0f);
  EXPECT_FLOAT_EQ(Exp(1), 2.71828183f);
  EXPECT_EQ(Log(1), 0.0f);
  // isinf accepts either sign; the logarithm runs to minus infinity at zero.
  EXPECT_TRUE(std::isinf(Log(0)));
  EXPECT_EQ(Log10(1000), 3.0f);
}

class system_Random : public ::testing::Test {
 protected:
  // Puts the generator back to its start state, so no test depends on the draws of another. A
  // failed assertion here skips the test body.
  void SetUp() override { ASSERT_TRUE(math_create()); }
  float (*Rnd)(float, float) = linked<float (*)(float, float)>("#Rnd#from#to=0");
  int32_t (*Rand)(int32_t, int32_t) = linked<int32_t (*)(int32_t, int32_t)>("%Rand%from%to=1");
  void (*SeedRnd)(int32_t) = linked<void (*)(int32_t)>("SeedRnd%seed");
};

TEST_F(system_Random, KnownSequenceFromTheStartState) {
  // States 224942860, 539475828, 650989866: only their low 16 bits show.
  EXPECT_EQ(Rnd(0, 1), 0.35565948486328125f);
  // The low 16 bits of 539475828 are 49012, and 49012 / 65536 + 1 / 131072 is exactly this value.
  EXPECT_EQ(Rnd(0, 1), 0.74787139892578125f);
  EXPECT_EQ(Rnd(0, 1), 0.31705474853515625f);
  // Starts the sequence again, so the dice below use the same draws as the three values above.
  ASSERT_TRUE(math_create());
  std::vector<int32_t> dice;
  for (int i = 0; i < 5; ++i) dice.push_back(Rand(1, 6));
  // The draws scale to the range and lose their fraction: 0.3557 * 6 + 1 = 3.13 gives 3, 0.7479 *
  // 6 + 1 = 5.49 gives 5 and 0.3171 * 6 + 1 = 2.90 gives 2.
  EXPECT_EQ(dice, (std::vector<int32_t>{3, 5, 2, 3, 4}));
  SeedRnd(1);
  // One step from seed 1 gives the state 48271, and 48271 / 65536 + 1 / 131072 is this value.
  EXPECT_EQ(Rnd(0, 1), 0.73656463623046875f);
  // Rnd(from, to) scales the same draw.
  SeedRnd(1);
  EXPECT_EQ(Rnd(10, 20), 0.73656463623046875f * 10.0f + 10.0f);
}

TEST_F(system_Random, SeedsKeepSixteenBitsAndZeroBecomesOne) {
  // Seeds anew on each call, so the answers can be compared whatever was drawn before.
  auto firstAfter = [&](int32_t seed) {
    SeedRnd(seed);
    return Rnd(0, 1);
  };
  const float one = firstAfter(1);
  // 65536 is 0x10000, whose low 16 bits are 0, so it takes the same path as seed 0.
  EXPECT_EQ(firstAfter(65536), one);
  // A multiplicative generator that starts at 0 stays at 0, so zero needs a replacement.
  EXPECT_EQ(firstAfter(0), one);
  EXPECT_EQ(firstAfter(0x12340005), firstAfter(5));
  // Without this, a generator that ignored its seed would pass the comparisons above.
  EXPECT_NE(firstAfter(2), one);
}

TEST_F(system_Random, RandRangesAndSwappedBounds) {
  SeedRnd(7);
  // Six slots let the values 1 to 5 serve as indexes; slot 0 stays unused.
  bool seen[6] = {};
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = Rand(5, 1);
    // These two assertions stop the test before a value out of range could index past the array.
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 5);
    seen[v] = true;
  }
  for (int v = 1; v <= 5; ++v) EXPECT_TRUE(seen[v]) << v;
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Rand(3, 3), 3);
  for (int i = 0; i < 200; ++i) {
    // The range holds 2^32 values, a width that does not fit in 32 bits. Any int32_t is a valid
    // answer, so only the call itself is exercised.
    const int32_t v = Rand(INT32_MIN, INT32_MAX);  // the whole range
    (void)v;
    const float r = Rnd(0, 1);
    // The half step in each draw keeps both ends out: the smallest is 1 / 131072 and the largest
    // 131071 / 131072.
    ASSERT_GT(r, 0.0f);
    ASSERT_LT(r, 1.0f);
  }
}

TEST_F(system_Random, StateSequenceIsTheMinimalStandardGenerator) {
  // The low 16 bits of the draw reveal the state; compare with an independent
  // generator for a long run from several seeds.
  for (int32_t seed : {1, 2, 4660, 65535, 12345}) {
    SeedRnd(seed);
    // The seeds lie between 1 and 65535, where SeedRnd keeps them unchanged, so both generators
    // start from the same state.
    std::minstd_rand reference(static_cast<uint32_t>(seed));
    for (int i = 0; i < 200000; ++i) {
      // The reference steps first and then returns its state, just as the first Rnd after a seed
      // shows the state one step on.
      const uint32_t state = reference();
      // The sum needs at most 17 significant bits and a float holds 24, so nothing is rounded and
      // the exact comparison is fair.
      const float expected = static_cast<float>(state & 0xFFFF) / 65536.0f + 1.0f / 131072.0f;
      // Once the sequences part they are unlikely to meet again, so the test stops at the first
      // difference instead of reporting thousands.
      ASSERT_EQ(Rnd(0, 1), expected) << "seed " << seed << " step " << i;
    }
  }
}

}  // namespace
}  // namespace vx
