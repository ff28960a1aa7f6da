// The game's records and Data table as the runtime sees them: mirror structs
// against their type descriptors, and the Data blocks read back through the
// runtime's own Restore and Read.
//
// The game's header comes first on purpose: module headers must compile in
// front of the C++ library's in a native test.
#include "records.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game_native.h"
#include "record_kinds.h"
#include "test_support.h"
#include "vexil/loader.h"

namespace {

using gametest::fieldKind;
using gametest::kinds;
using gametest::textOf;

// One row per record. The length of expected doubles as the slot count, so a field added to a
// record has to be added to its string too.
struct Layout {
  const char* name;
  std::string kinds;     // the descriptor's field kinds
  size_t mirrorSize;     // sizeof the mirror struct
  std::string expected;  // the record's fields in order, as the game defines them
};

// Only kinds and total size are compared here, so two mirror fields of the same kind could trade
// places unnoticed; the slot test below covers the named ones.
TEST(game_Layouts, DescriptorsAndMirrorsAgreeFieldByField) {
  // A fixed array (V) is one letter and one slot whatever its length, which is why key_global with
  // its 256 keys is still only five slots.
  const Layout layouts[] = {
      {"ttimeinfo", kinds(type_ttimeinfo), sizeof(ttimeinfo_rec), "IIIFFI"},
      {"tcontrolinfo", kinds(type_tcontrolinfo), sizeof(tcontrolinfo_rec), "IIIII"},
      {"tpreferencesinfo", kinds(type_tpreferencesinfo), sizeof(tpreferencesinfo_rec), std::string(18, 'I')},
      {"tsysteminfo", kinds(type_tsysteminfo), sizeof(tsysteminfo_rec), "I"},
      {"tgameinfo", kinds(type_tgameinfo), sizeof(tgameinfo_rec), "ISIIFFFFIIIIIIIIVVIIIIIIIIIIII"},
      {"tplayerinfo", kinds(type_tplayerinfo), sizeof(tplayerinfo_rec), "IIIIFFFFIIFFIIIIIIIIIIIIIIIIIIIIIVVV"},
      {"tenemygenerationinfo", kinds(type_tenemygenerationinfo), sizeof(tenemygenerationinfo_rec),
       std::string(10, 'I')},
      {"tmenuiteminfo", kinds(type_tmenuiteminfo), sizeof(tmenuiteminfo_rec), "IIIOOOOIIII"},
      {"tcoginfo", kinds(type_tcoginfo), sizeof(tcoginfo_rec), "III"},
      {"key_info", kinds(type_key_info), sizeof(key_info_rec), "III"},
      {"key_global", kinds(type_key_global), sizeof(key_global_rec), "VIIIO"},
      {"tsoundinfo", kinds(type_tsoundinfo), sizeof(tsoundinfo_rec), "II"},
      {"tpartical", kinds(type_tpartical), sizeof(tpartical_rec), "FFIFF"},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(l.kinds, l.expected);
    // For ttimeinfo, "IIIFFI" has six letters, so the mirror must be 48 bytes; a plain int32_t
    // without padding to its slot could make it smaller.
    EXPECT_EQ(l.mirrorSize, 8 * l.expected.size()) << "a mirror field is not one 8-byte slot";
  }
  // The counts the records are known by.
  EXPECT_EQ(type_tplayerinfo.nfields, 36);
  EXPECT_EQ(type_tpreferencesinfo.nfields, 18);
  EXPECT_EQ(type_tmenuiteminfo.nfields, 11);
}

// Offsets pin the order that the size check can't see. Most picks are the last field or one next
// to an array, where a field inserted or dropped earlier shows up as a shift.
TEST(game_Layouts, NamedFieldsSitInTheirSlots) {
  struct At {
    const char* field;
    // Offset is in bytes and slot counts from 0, so pausekey in slot 12 must start at byte 96.
    size_t offset, slot;
  } fields[] = {
      {"ttimeinfo.frameperiod", offsetof(ttimeinfo_rec, frameperiod), 5},
      {"tcontrolinfo.ydir", offsetof(tcontrolinfo_rec, ydir), 4},
      {"tpreferencesinfo.pausekey", offsetof(tpreferencesinfo_rec, pausekey), 12},
      {"tpreferencesinfo.soundoff", offsetof(tpreferencesinfo_rec, soundoff), 16},
      {"tpreferencesinfo.musicoff", offsetof(tpreferencesinfo_rec, musicoff), 17},
      {"tgameinfo.enemyimages", offsetof(tgameinfo_rec, enemyimages), 16},
      {"tgameinfo.videomemory", offsetof(tgameinfo_rec, videomemory), 29},
      {"tplayerinfo.mappiece", offsetof(tplayerinfo_rec, mappiece), 33},
      {"tplayerinfo.mappiecey", offsetof(tplayerinfo_rec, mappiecey), 35},
      {"tmenuiteminfo.upitem", offsetof(tmenuiteminfo_rec, upitem), 3},
      {"tmenuiteminfo.leftid", offsetof(tmenuiteminfo_rec, leftid), 10},
      {"key_global.heldkey", offsetof(key_global_rec, heldkey), 4},
      {"tpartical.pdy", offsetof(tpartical_rec, pdy), 4},
  };
  for (const At& f : fields) EXPECT_EQ(f.offset, 8 * f.slot) << f.field;
}

// The indices into fieldTypes are the same zero-based slots as above.
TEST(game_Layouts, FixedArrayFieldsHaveTheirLengthsAndElementTypes) {
  // The cast is unchecked, so it may be used only on slots whose kind is V in the layout strings
  // above.
  auto vec = [](const void* t) { return static_cast<const VectorType*>(t); };
  struct Vec {
    const char* field;
    const VectorType* type;
    int32_t count;
    char elem;
  } vecs[] = {
      {"tgameinfo.enemyimages", vec(type_tgameinfo.fieldTypes[16]), 25, 'I'},
      {"tgameinfo.hudimages", vec(type_tgameinfo.fieldTypes[17]), 9, 'I'},
      {"tplayerinfo.mappiece", vec(type_tplayerinfo.fieldTypes[33]), 5, 'I'},
      {"tplayerinfo.mappiecex", vec(type_tplayerinfo.fieldTypes[34]), 5, 'I'},
      {"tplayerinfo.mappiecey", vec(type_tplayerinfo.fieldTypes[35]), 5, 'I'},
      {"key_global.keys", vec(type_key_global.fieldTypes[0]), 256, 'O'},
  };
  for (const Vec& v : vecs) {
    SCOPED_TRACE(v.field);
    EXPECT_EQ(v.type->count, v.count);
    EXPECT_EQ(fieldKind(v.type->elemType), v.elem);
  }
  // The letter O only says that a field holds an object. Comparing descriptor addresses proves
  // which record type it holds, including the menu item that refers to its own type.
  EXPECT_EQ(vec(type_key_global.fieldTypes[0])->elemType, &type_key_info);
  EXPECT_EQ(type_key_global.fieldTypes[4], &type_key_info);
  EXPECT_EQ(type_tmenuiteminfo.fieldTypes[3], &type_tmenuiteminfo);
}

// ------------------------------------------------------------ harness ---
TEST(game_Harness, EverySdkSymbolIsBoundToTheRuntime) {
  const vx::loader::SymbolTable symbols = vx::loader::runtimeSymbols(*runtimeGetRuntime());
  // Comparing with an empty list, rather than testing a flag, makes a failure print the names that
  // were returned.
  EXPECT_EQ(bindGameNative(symbols), std::vector<std::string>{});
  // Guards the check above, which would also pass if the list of symbols to bind were empty.
  EXPECT_GT(gameNativeSymbols().size(), 300u);
  for (const char* s : {"_fmillisecs", "_fkeydown", "_floadsound", "__vxStrConst", "__vxObjNew"})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(gameCommand(s)), symbols.at(s)) << s;
  // An unknown name must throw, so a misspelled command in a fake fails loudly instead of
  // replacing nothing.
  EXPECT_THROW(swapGameCommand("_fnosuchcommand", nullptr), std::invalid_argument);
}

TEST(game_Harness, FakesReplaceACommandForTheirLifetime) {
  // Binding comes first so that the pointer saved next is the runtime's own function, the one the
  // last check expects back.
  gametest::bindOnce();
  void* const real = gameCommand("_fmillisecs");
  {
    // Starts at 5000 and moves on 7 per read, so the two reads see 5000 and 5007; less one second,
    // that gives the 4000 and 4007 expected below.
    gametest::FakeClock clock(5000, 7);
    EXPECT_NE(gameCommand("_fmillisecs"), real);
    EXPECT_EQ(gametest::run([] { declareglobals(); }).error, "");
    // The declarations read the clock twice: the time-up and out-of-kicks
    // marks start a second in the past.
    EXPECT_EQ(itimeupwhen, 4000);
    EXPECT_EQ(ioutofkickswhen, 4007);
    EXPECT_EQ(clock.reads(), 2);
  }
  EXPECT_EQ(gameCommand("_fmillisecs"), real);
}

TEST(game_Harness, ARuntimeErrorEndsTheRunWithItsMessage) {
  int32_t reached = 0;
  const gametest::RunResult r = gametest::run([&] {
    declareglobals();
    // The valid indices are 0 to 255. The error must leave the callback at this statement, so the
    // assignment after it never runs.
    arr1(scanstring, 256).s = nullptr;  // one past the bound
    reached = 1;
  });
  EXPECT_EQ(r.error, "Array index out of bounds");
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(gametest::run([] {}).error, "") << "the next run starts clean";
}

// -------------------------------------------------------------- data ---
TEST(game_Data, FontWidthBlockIsTheManifestsTables) {
  std::vector<int32_t> items;
  ASSERT_EQ(gametest::run([&] {
              vxRestore(data_fontwidths);
              // Two fonts of 256 characters, each stored as a pair of code and width, make 1024
              // integers.
              for (int i = 0; i < 2 * 256 * 2; ++i) items.push_back(vxReadInt());
            }).error,
            "");
  // Stops the test here on a short read, since the loop below indexes up to 1023.
  ASSERT_EQ(items.size(), 1024u);
  for (int c = 0; c < 256; ++c) {
    // The big font fills the first 512 items and the small font the rest: for code 65 the big pair
    // is at 130 and 131, the small pair at 642 and 643.
    EXPECT_EQ(items[2 * c], c);
    EXPECT_EQ(items[2 * c + 1], vxdata::kBigCharWidths[c]) << "big " << c;
    EXPECT_EQ(items[512 + 2 * c], c);
    EXPECT_EQ(items[512 + 2 * c + 1], vxdata::kSmallCharWidths[c]) << "small " << c;
  }
}

TEST(game_Data, ScanNamesFillScanstringUpperCasedUpToTheMarker) {
  std::map<int32_t, std::string> names;
  std::string marker;
  int32_t pairs = 0;
  ASSERT_EQ(gametest::run([&] {
              declareglobals();
              for (int32_t code = 0; code <= 255; ++code) {
                const std::string t = textOf(arr1(scanstring, code).s);
                if (!t.empty()) names[code] = t;
              }
              // The table is read a second time in raw form, because scanstring alone can't show
              // the marker or how many pairs precede it.
              vxRestore(data_scannames);
              // Needs no bound of its own: without the marker, reading would run off the data and
              // end the run with an error.
              for (;;) {
                ScriptString* s = vxReadStr();
                // The code is discarded but must still be read, the marker's included, to keep the
                // reads in step with the pairs.
                vxReadInt();
                ++pairs;
                const std::string t = textOf(s);
                // The text has already been copied into t, so the runtime string can be released
                // before the comparison and the break.
                vxStrRelease(s);
                if (t == "QuorrelGames") {
                  marker = t;
                  break;
                }
              }
            }).error,
            "");
  EXPECT_EQ(marker, "QuorrelGames");
  // Every code 1-83, then the extended keys the keyboard table names.
  std::vector<int32_t> codes;
  // 84 is left out on purpose of the expected codes; the controls test relies on it as a code
  // without a name.
  for (int32_t c = 1; c <= 83; ++c) codes.push_back(c);
  for (int32_t c : {86,  87,  88,  100, 101, 102, 112, 115, 121, 123, 125, 126, 141, 144, 145, 146, 147,
                    148, 149, 150, 151, 153, 156, 157, 160, 161, 162, 164, 174, 176, 178, 179, 181, 183,
                    184, 197, 199, 200, 201, 203, 205, 207, 208, 209, 210, 211, 219, 220, 221, 222, 223,
                    227, 229, 230, 231, 232, 233, 234, 235, 236, 237})
    codes.push_back(c);
  std::vector<int32_t> named;
  for (const auto& [code, name] : names) named.push_back(code);
  // The map iterates in ascending order, so the expected codes must be listed in ascending order
  // as well.
  EXPECT_EQ(named, codes);
  // The extra one is the marker's pair. A code listed twice would merge in the map but still raise
  // this count.
  EXPECT_EQ(pairs, int32_t(codes.size()) + 1);
  const std::map<int32_t, std::string> spots = {
      {1, "ESCAPE"},      {2, "1"},       {28, "ENTER"},  {43, "\\"},        {53, "/"},
      {57, "SPACE BAR"},  {88, "F12"},    {156, "KEYPAD ENTER"},             {161, "CALCULUATOR"},
      {200, "UP"},        {203, "LEFT"},  {205, "RIGHT"}, {208, "DOWN"},     {237, "MEDIASELECT"}};
  for (const auto& [code, name] : spots) EXPECT_EQ(names[code], name) << code;
}

TEST(game_Data, DefaultScoresAreStoredBestFirstWithUpperCaseNames) {
  std::vector<int32_t> scores;
  std::vector<std::string> names;
  ASSERT_EQ(gametest::run([&] {
              declareglobals();
              // The declarations alone fill the table, so no score file is involved in these ten
              // entries.
              for (int32_t i = 0; i <= 9; ++i) {
                scores.push_back(arr1(hiscore_scores, i).i);
                names.push_back(textOf(arr1(hiscore_name, i).s));
              }
            }).error,
            "");
  EXPECT_EQ(scores, (std::vector<int32_t>{25000, 20000, 15000, 10000, 8000, 6000, 5000, 4000, 2500, 1000}));
  for (const std::string& n : names) {
    EXPECT_FALSE(n.empty());
    EXPECT_LE(n.size(), 20u) << n;
    for (char c : n) EXPECT_FALSE(c >= 'a' && c <= 'z') << n;
  }
}

TEST(game_Data, CreditsAreThreePagesOfSixteenLinesThatFitTheScreen) {
  struct Line {
    int32_t size, box;
    std::string text;
  };
  std::vector<Line> lines;
  std::string after;
  ASSERT_EQ(gametest::run([&] {
              // No declarations are needed, since Restore and Read work on the data directly.
              vxRestore(data_credits);
              for (int i = 0; i < 3 * 16; ++i) {
                Line l;
                l.size = vxReadInt();
                l.box = vxReadInt();
                ScriptString* s = vxReadStr();
                l.text = textOf(s);
                vxStrRelease(s);
                lines.push_back(l);
              }
            }).error,
            "");
  ASSERT_EQ(lines.size(), 48u);
  for (const Line& l : lines) {
    int width = 0;
    // Unsigned, so a character above 127 indexes the width tables at 128 to 255 and not at a
    // negative position.
    for (unsigned char c : l.text) {
      const int w = l.size ? vxdata::kBigCharWidths[c] : vxdata::kSmallCharWidths[c];
      // A width of zero marks a character the font can't draw; without this check it would pass
      // unnoticed as adding nothing to the line.
      EXPECT_GT(w, 0) << "no glyph for '" << c << "' in " << l.text;
      width += w;
    }
    EXPECT_LE(width, 600) << l.text;
    EXPECT_TRUE(l.box == 0 || l.box == 1) << l.text;
  }
  // The table ends after the credits.
  EXPECT_EQ(gametest::run([] {
              vxRestore(data_credits);
              // Three items per line make 144 for the 48 lines, and the 145th read must fail.
              // Every item is read as a string, numbers included, since only the count matters.
              for (int i = 0; i < 3 * 16 * 3 + 1; ++i) vxStrRelease(vxReadStr());
            }).error,
            "Out of data");
}

}  // namespace
