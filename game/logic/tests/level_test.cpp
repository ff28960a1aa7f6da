// Level loading: the generated levels load and free completely, every load
// failure ends the run with its own message, file sizes a file cannot back
// are refused or bounded, the collision bytes split into walking ground and
// hazards, and the enemy Data blocks hold the level sets' tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "level_support.h"
#include "record_kinds.h"
#include "records.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using gametest::kinds;
using leveltest::appendInt;
using leveltest::intAt;
using leveltest::levelModules;
using leveltest::prepareLevel;
using leveltest::putIntAt;

// Builds a path relative to the current directory, so the level must already have been copied
// there. Level 4 and "Back.map" give "Data/Level4/Back.map". The game itself writes such paths
// with backslashes, which matters when its messages are compared.
std::string levelPath(int level, const std::string& file) {
  return "Data/Level" + std::to_string(level) + "/" + file;
}

// ---------------------------------------------------------- records ---
TEST(game_LevelRecords, DescriptorsMirrorsAndFixedArraysAgree) {
  // One record type checked from two sides: the descriptor's field kinds, one letter per field,
  // and the size of the C++ struct that is laid over the record's memory. The two must change
  // together, or vxFields would read a field at the wrong offset.
  struct Layout {
    const char* name;
    std::string kinds;
    size_t mirrorSize;
    std::string expected;
  } layouts[] = {
      {"tlvlinfo", kinds(type_tlvlinfo), sizeof(tlvlinfo_rec),
       std::string(20, 'I') + "VVVIIVVVVVVV" + std::string(14, 'I')},
      {"tenemyinfo", kinds(type_tenemyinfo), sizeof(tenemyinfo_rec),
       std::string(17, 'I') + "FFIIIFFIIVVIIIIII"},
      {"trespawnenemyinfo", kinds(type_trespawnenemyinfo), sizeof(trespawnenemyinfo_rec),
       std::string(15, 'I') + "FFIIIFFIIVVI"},
      {"tscrollengineinfo", kinds(type_tscrollengineinfo), sizeof(tscrollengineinfo_rec), "IIIIIIIFF"},
      {"tfrontredrawtilelistinfo", kinds(type_tfrontredrawtilelistinfo), sizeof(tfrontredrawtilelistinfo_rec),
       "IIII"},
  };
  // A field takes 8 bytes in the mirror whatever its kind, so the length of the expected string
  // also gives the struct's size. For tlvlinfo that is 20 + 12 + 14 = 46 letters and 368 bytes. A
  // V field takes 8 bytes as well, although its array has more elements than would fit there.
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(l.kinds, l.expected);
    EXPECT_EQ(l.mirrorSize, 8 * l.expected.size());
  }
  // The totals are written out as numbers so that they do not depend on the strings above. The
  // offsets that follow pin single fields: doorsound and recty are the last of their records, at
  // indexes 45 and 33, and colourbands at 32 is the first field after the last V of tlvlinfo.
  EXPECT_EQ(type_tlvlinfo.nfields, 46);
  EXPECT_EQ(type_tenemyinfo.nfields, 34);
  EXPECT_EQ(type_trespawnenemyinfo.nfields, 27);
  EXPECT_EQ(offsetof(tlvlinfo_rec, doorsound), 8u * 45);
  EXPECT_EQ(offsetof(tlvlinfo_rec, colourbands), 8u * 32);
  EXPECT_EQ(offsetof(tenemyinfo_rec, waypointx), 8u * 26);
  EXPECT_EQ(offsetof(tenemyinfo_rec, recty), 8u * 33);
  EXPECT_EQ(offsetof(trespawnenemyinfo_rec, lifetime), 8u * 26);
  // The field types are stored as untyped pointers, so this cast is valid just for fields whose
  // kind is V. The indexes used below follow from the expected strings: 20, 25 and 31 in tlvlinfo,
  // 26 in tenemyinfo and 25 in trespawnenemyinfo. Adding a field before one of them shifts its
  // index.
  auto vec = [](const void* t) { return static_cast<const VectorType*>(t); };
  EXPECT_EQ(vec(type_tlvlinfo.fieldTypes[20])->count, 5);
  EXPECT_EQ(vec(type_tlvlinfo.fieldTypes[25])->count, 33);
  EXPECT_EQ(vec(type_tlvlinfo.fieldTypes[31])->count, 33);
  EXPECT_EQ(vec(type_tenemyinfo.fieldTypes[26])->count, 24);
  EXPECT_EQ(vec(type_trespawnenemyinfo.fieldTypes[25])->count, 24);
}

// ------------------------------------------------------ enemy tables ---
struct SheetRow {
  // The members stand in the order in which a block stores a sheet: slot, file, three colour
  // parts, cell size, first frame, frame count and handle.
  int32_t slot;
  std::string file;
  int32_t r, g, b, w, h, first, count, hx, hy;
};
// The order is that of the data block, where delay comes before knockback. DesignType below has
// these two the other way round, so the rows have to be compared member by member by name and not
// by position.
struct TypeRow {
  int32_t type, kind, animkind, points, sheet, harms, kickable, dieontouch, delay, knockback;
};
struct Block {
  std::vector<SheetRow> sheets;
  std::vector<TypeRow> types;
};

// Reads one block through the runtime's Restore and Read.
Block readBlock(int set) {
  // A block is a stream without markers: the sheet count, that many sheet rows, the type count,
  // that many type rows. One value read too many or too few shifts what comes after it. The result
  // is filled through the captured reference, so rows read before an error are kept.
  Block b;
  const gametest::RunResult r = gametest::run([&] {
    vxRestore(data_enemies[set]);
    const int32_t s = vxReadInt();
    for (int32_t i = 0; i < s; ++i) {
      SheetRow row;
      row.slot = vxReadInt();
      // The string belongs to the script runtime, so its text is copied into the row and the
      // reference given back before the next read.
      ScriptString* file = vxReadStr();
      row.file = gametest::textOf(file);
      vxStrRelease(file);
      // The comma operator runs these reads from left to right, which the sequential data needs.
      // Passing the same calls as function arguments would leave their order open.
      row.r = vxReadInt(), row.g = vxReadInt(), row.b = vxReadInt();
      row.w = vxReadInt(), row.h = vxReadInt(), row.first = vxReadInt(), row.count = vxReadInt();
      row.hx = vxReadInt(), row.hy = vxReadInt();
      b.sheets.push_back(row);
    }
    const int32_t t = vxReadInt();
    for (int32_t i = 0; i < t; ++i) {
      TypeRow row;
      // The pointers list the members in stored order, so one loop can read a whole row. A new
      // column in the data needs an entry at the matching place here.
      int32_t* f[] = {&row.type,  &row.kind,     &row.animkind,   &row.points, &row.sheet,
                      &row.harms, &row.kickable, &row.dieontouch, &row.delay,  &row.knockback};
      for (int32_t* p : f) *p = vxReadInt();
      b.types.push_back(row);
    }
  });
  // ASSERT_EQ needs a function returning void, so the error is reported with EXPECT_EQ and the
  // partial block is still returned. The size checks in the calling test then stop before a
  // missing row is indexed.
  EXPECT_EQ(r.error, "");
  return b;
}

// Sheet geometry by file: cell size, frames, handle and colour key.
struct Geometry {
  // The mask is a colour packed as 0xRRGGBB, while the data block stores the three parts
  // separately.
  int32_t w, h, frames, hx, hy, mask;
};
// The table is keyed by bare sheet name and shared by the four level sets, so a sheet used in
// several sets must have the same geometry in each. PlantLeft, for instance, is in the second and
// the fourth set with one entry here. A name without an entry makes the lookup with at() throw.
const std::map<std::string, Geometry>& enemyGeometry() {
  constexpr int32_t G = 0x00FF00, M = 0xFF00FF, B = 0x0000FF;
  static const std::map<std::string, Geometry> g = {
      {"Reaper", {128, 128, 6, 64, 64, G}},     {"FloatSkull", {32, 48, 4, 16, 24, G}},
      {"Egore", {64, 96, 8, 32, 80, G}},        {"Cook", {64, 96, 8, 32, 80, G}},
      {"Whirlwind", {64, 64, 2, 16, 48, M}},    {"FlyingHead", {64, 64, 6, 32, 32, G}},
      {"Fireball", {48, 32, 6, 24, 16, G}},     {"Skullball", {48, 32, 6, 24, 16, G}},
      {"CannonLeft", {64, 32, 4, 32, 16, G}},   {"CannonRight", {64, 32, 4, 32, 16, G}},
      {"SmallGhost", {48, 48, 7, 24, 24, G}},   {"PlantLeft", {112, 80, 5, 56, 54, B}},
      {"PlantRight", {112, 80, 5, 56, 54, B}},  {"FireJumpball", {32, 48, 6, 16, 34, G}},
      {"DualArm", {96, 64, 5, 48, 48, B}},      {"Bones", {64, 96, 6, 32, 80, G}},
      {"BonesAmmo", {16, 16, 4, 8, 8, G}},      {"Bat", {32, 64, 8, 16, 48, G}},
      {"DragonRight", {128, 256, 2, 64, 256, G}}, {"Mummy", {64, 64, 12, 32, 47, G}},
      {"Spider", {32, 48, 2, 8, 24, G}},        {"UpSpike", {32, 128, 1, 16, 112, G}},
      {"Rock", {32, 32, 1, 16, 17, G}},         {"SnakeHead", {64, 64, 16, 32, 64, G}},
      {"Copper", {96, 64, 20, 48, 45, G}},      {"Bullet", {16, 16, 10, 8, 8, G}},
      {"Dog", {48, 48, 10, 24, 32, G}},         {"Driller", {48, 64, 4, 24, 48, G}},
      {"Bolt", {16, 16, 2, 8, 8, G}},           {"Bin", {32, 48, 10, 16, 32, G}},
      {"Plane", {80, 32, 4, 40, 10, G}},        {"Bomb", {16, 32, 1, 8, 30, G}},
      {"SpaceShip", {48, 32, 1, 24, 16, G}},    {"Plasma", {16, 16, 4, 8, 8, G}},
      {"Stomper", {48, 144, 9, 24, 0, G}},      {"Alien", {128, 48, 10, 64, 24, G}},
  };
  return g;
}

// The types of a level set as the game's design lists them: {type, kind,
// animkind, points, sheet file, harms, kickable, dieontouch, knockback,
// respawn delay}.
struct DesignType {
  // The sheet is given by name, not by slot, because the same sheet can sit in different slots.
  // BonesAmmo is slot 2 in both later sets, but Skullball is slot 12 in the second set and slot 5
  // in the third.
  int32_t type, kind, animkind, points;
  const char* sheet;
  int32_t harms, kickable, dieontouch, knockback, delay;
};
struct DesignSet {
  std::vector<const char*> sheets;  // by slot
  std::vector<DesignType> types;
};
// Index 0 holds level set 1. Type numbers are local to a set and need not be consecutive: the
// third set goes from 10 to 12 and then to 15. The same kind can also have different type numbers
// and delays, as kind 13 does with type 14 and 4000 in the second set, but type 0 and 4200 in the
// third.
const std::vector<DesignSet>& designSets() {
  static const std::vector<DesignSet> sets = {
      {{"Reaper", "FloatSkull", "Egore", "Whirlwind", "Cook", "FlyingHead", "Fireball", "CannonLeft",
        "CannonRight"},
       {{0, 0, 1, 15, "Egore", 1, 1, 0, 1, 30000},
        {1, 1, 2, 12, "FloatSkull", 1, 1, 0, 1, 15000},
        {2, 2, 2, 12, "FloatSkull", 1, 1, 0, 1, 15000},
        {3, 2, 4, 10, "Whirlwind", 1, 1, 0, 1, 18000},
        {4, 2, 5, 20, "Reaper", 1, 1, 0, 1, 30000},
        {5, 4, 6, 16, "Cook", 1, 1, 0, 1, 30000},
        {6, 5, 7, 18, "FlyingHead", 1, 1, 0, 1, 30000},
        {7, 6, 0, 10, "CannonLeft", 0, 1, 0, 1, 30000},
        {8, 8, 8, 0, "Fireball", 1, 0, 1, 1, 30000},
        {9, 7, 0, 10, "CannonRight", 0, 1, 0, 1, 30000}}},
      {{"Reaper", "FloatSkull", "Egore", "Whirlwind", "Cook", "FlyingHead", "Fireball", "CannonLeft",
        "CannonRight", "SmallGhost", "PlantLeft", "PlantRight", "Skullball", "FireJumpball", "DualArm"},
       {{0, 0, 1, 15, "Egore", 1, 1, 0, 1, 30000},
        {1, 1, 2, 12, "FloatSkull", 1, 1, 0, 1, 15000},
        {2, 2, 2, 12, "FloatSkull", 1, 1, 0, 1, 15000},
        {3, 2, 4, 10, "Whirlwind", 1, 1, 0, 1, 18000},
        {4, 2, 5, 20, "Reaper", 1, 1, 0, 1, 20000},
        {5, 4, 6, 16, "Cook", 1, 1, 0, 1, 20000},
        {6, 5, 7, 18, "FlyingHead", 1, 1, 0, 1, 15000},
        {7, 6, 0, 10, "CannonLeft", 0, 1, 0, 1, 2000},
        {8, 8, 8, 0, "Fireball", 1, 0, 1, 1, 10000},
        {9, 7, 0, 10, "CannonRight", 0, 1, 0, 1, 2000},
        {10, 9, 9, 10, "SmallGhost", 1, 1, 0, 1, 3000},
        {11, 10, 0, 15, "PlantLeft", 0, 1, 0, 1, 24000},
        {12, 11, 10, 0, "Skullball", 1, 0, 1, 1, 10000},
        {13, 12, 0, 15, "PlantRight", 0, 1, 0, 1, 24000},
        {14, 13, 0, 0, "FireJumpball", 0, 0, 0, 1, 4000},
        {15, 14, 11, 0, "FireJumpball", 1, 0, 1, 0, 10000},
        {16, 15, 0, 12, "DualArm", 1, 1, 0, 1, 16000}}},
      {{"FireJumpball", "Bones", "BonesAmmo", "Bat", "DragonRight", "Skullball", "Mummy", "Spider", "UpSpike",
        "Rock", "SnakeHead"},
       {{0, 13, 0, 0, "FireJumpball", 0, 0, 0, 1, 4200},
        {1, 16, 13, 20, "Bones", 1, 1, 0, 1, 8000},
        {2, 17, 14, 0, "BonesAmmo", 1, 1, 1, 1, 8000},
        {3, 18, 15, 15, "Bat", 1, 1, 0, 1, 10000},
        {4, 19, 16, 30, "DragonRight", 1, 1, 0, 1, 15000},
        {5, 20, 17, 6, "Mummy", 1, 1, 0, 1, 2000},
        {6, 21, 18, 6, "Spider", 1, 1, 0, 1, 8000},
        {7, 22, 19, 0, "UpSpike", 1, 0, 0, 1, 2000},
        {8, 23, 20, 0, "Rock", 1, 0, 1, 1, 10000},
        {9, 24, 21, 12, "SnakeHead", 0, 1, 0, 1, 10000},
        {10, 25, 22, 0, "BonesAmmo", 1, 1, 1, 1, 8000},
        {12, 11, 10, 0, "Skullball", 1, 0, 1, 1, 10000},
        {15, 14, 11, 0, "FireJumpball", 1, 1, 1, 0, 10000}}},
      {{"Copper", "Bullet", "BonesAmmo", "Dog", "Driller", "Bolt", "Bin", "Plane", "Bomb", "SpaceShip",
        "PlantLeft", "PlantRight", "Skullball", "Plasma", "SnakeHead", "Stomper", "Alien"},
       {{0, 26, 23, 20, "Copper", 1, 1, 0, 1, 5250},
        {1, 27, 24, 0, "Bullet", 1, 0, 1, 1, 5250},
        {2, 28, 25, 0, "Stomper", 1, 0, 0, 1, 8192},
        {3, 29, 0, 14, "Dog", 1, 1, 0, 1, 8192},
        {4, 30, 0, 12, "Driller", 1, 1, 0, 1, 9000},
        {5, 31, 0, 0, "Bolt", 1, 0, 1, 1, 9000},
        {6, 32, 0, 10, "Bin", 1, 1, 0, 1, 8000},
        {7, 33, 0, 45, "Plane", 1, 1, 0, 1, 60000},
        {8, 34, 0, 0, "Bomb", 1, 0, 1, 1, 10000},
        {9, 24, 21, 12, "SnakeHead", 0, 1, 0, 1, 10000},
        {10, 25, 22, 0, "BonesAmmo", 1, 1, 1, 1, 8000},
        {11, 10, 0, 16, "PlantLeft", 0, 1, 0, 1, 8000},
        {12, 11, 10, 0, "Skullball", 1, 0, 1, 1, 10000},
        {13, 12, 0, 15, "PlantRight", 0, 1, 0, 1, 8000},
        {14, 35, 0, 38, "SpaceShip", 1, 1, 0, 1, 10000},
        {15, 36, 0, 0, "Plasma", 1, 0, 1, 1, 10000},
        {16, 37, 0, 8, "Alien", 1, 1, 0, 1, 15000}}},
  };
  return sets;
}

TEST(game_EnemyData, EachLevelSetsBlockReadsBackAsTheDesignedTables) {
  // The loop index picks both the data block and the design table, so the two lists must keep the
  // same order of sets.
  for (int set = 0; set < 4; ++set) {
    SCOPED_TRACE("level set " + std::to_string(set + 1));
    const Block b = readBlock(set);
    const DesignSet& want = designSets()[size_t(set)];
    // The sizes must agree before the loop, because want.sheets is indexed by the positions of the
    // block read. The same holds for the types further down.
    ASSERT_EQ(b.sheets.size(), want.sheets.size());
    // Collects the sheet name for each slot, so that a type's slot number can later be turned back
    // into a name.
    std::map<int32_t, std::string> sheetOfSlot;
    for (size_t i = 0; i < b.sheets.size(); ++i) {
      const SheetRow& s = b.sheets[i];
      const std::string name = want.sheets[i];
      SCOPED_TRACE(name);
      EXPECT_EQ(s.slot, int32_t(i));
      EXPECT_EQ(s.file, "Data\\Sprites\\" + name + ".png");
      const Geometry& g = enemyGeometry().at(name);
      EXPECT_EQ((std::vector<int32_t>{s.w, s.h, s.first, s.count, s.hx, s.hy}),
                (std::vector<int32_t>{g.w, g.h, 0, g.frames, g.hx, g.hy}));
      // Unpacks the colour key for comparison with the stored parts: 0xFF00FF becomes 255, 0, 255
      // and 0x00FF00 becomes 0, 255, 0.
      EXPECT_EQ((std::vector<int32_t>{s.r, s.g, s.b}),
                (std::vector<int32_t>{(g.mask >> 16) & 255, (g.mask >> 8) & 255, g.mask & 255}));
      sheetOfSlot[s.slot] = name;
    }
    ASSERT_EQ(b.types.size(), want.types.size());
    for (size_t i = 0; i < b.types.size(); ++i) {
      const TypeRow& t = b.types[i];
      const DesignType& d = want.types[i];
      SCOPED_TRACE("type " + std::to_string(d.type));
      // Rows are compared by position, so the block must list its types in the order of the design
      // table. Delay is named last on both sides, which hides the different member order of the
      // two structs.
      EXPECT_EQ((std::vector<int32_t>{t.type, t.kind, t.animkind, t.points, t.harms, t.kickable, t.dieontouch,
                                      t.knockback, t.delay}),
                (std::vector<int32_t>{d.type, d.kind, d.animkind, d.points, d.harms, d.kickable, d.dieontouch,
                                      d.knockback, d.delay}));
      // Resolves the type's slot through the sheets read above. In the first set, type 0 must
      // carry slot 2, since that is where Egore stands. A slot without a sheet gives an empty name
      // here and fails the comparison.
      EXPECT_EQ(sheetOfSlot[t.sheet], d.sheet);
    }
  }
}

// ----------------------------------------------------------- flatten ---
TEST(game_Flatten, SplitsEveryByteIntoWalkingGroundAndHazard) {
  std::vector<int32_t> walk, hazard;
  // The start value tells the outcomes apart: -1 means the run did not get this far, -2 that the
  // hazard bank was replaced, and any other value is the collision byte found after the second
  // call.
  int32_t again = -1;
  ASSERT_EQ(gametest::run(
                [&] {
                  declareglobals();
                  tlvl->collisionbank = vx_CreateBank(256);
                  // Stores at each offset the offset itself, so that one bank covers the 256
                  // possible bytes and a result can be looked up by its input value.
                  for (int32_t v = 0; v < 256; ++v) vx_PokeByte(tlvl->collisionbank, v, v);
                  flattendetectiondata();
                  for (int32_t v = 0; v < 256; ++v) {
                    walk.push_back(vx_PeekByte(tlvl->collisionbank, v));
                    hazard.push_back(vx_PeekByte(tlvl->hazardbank, v));
                  }
                  // With a hazard bank in place nothing is flattened again.
                  const int32_t bank = tlvl->hazardbank;
                  // Plants a byte that flattening would change: a 3 becomes 0 in the collision
                  // bank. If the second call leaves the bank alone the 3 is still there, which is
                  // what the last check of this test expects.
                  vx_PokeByte(tlvl->collisionbank, 0, 3);
                  flattendetectiondata();
                  again = tlvl->hazardbank == bank ? vx_PeekByte(tlvl->collisionbank, 0) : -2;
                },
                levelModules())
                .error,
            "");
  ASSERT_EQ(walk.size(), 256u);
  // The values 0, 1 and 2 pass through to both banks. The value 3 is where they part: it becomes 0
  // in the walking data and stays 3 in the hazard data. From 4 upwards both hold 255.
  EXPECT_EQ((std::vector<int32_t>(walk.begin(), walk.begin() + 5)), (std::vector<int32_t>{0, 1, 2, 0, 255}));
  EXPECT_EQ((std::vector<int32_t>(hazard.begin(), hazard.begin() + 5)), (std::vector<int32_t>{0, 1, 2, 3, 255}));
  for (int v = 4; v < 256; ++v) {
    EXPECT_EQ(walk[size_t(v)], 255) << v;
    EXPECT_EQ(hazard[size_t(v)], 255) << v;
  }
  EXPECT_EQ(again, 3);
}

// ------------------------------------------------------ whole levels ---
class game_LevelLoad : public gametest::Game {};

// What the level files themselves say, read without the game's loader, so that the loaded state
// has something independent to be compared with.
struct Header {
  int32_t width, height, backWidth, backHeight, transparencyCount, entityCount;
  std::vector<int32_t> solid;
  std::vector<uint8_t> collision;
};

// Reads the fields at fixed byte offsets. Both map files hold width at 12 and height at 16, the
// transparency count is at 8, the entity count at 4, and the collision cells start after 16 bytes.
// intAt does not look at the length, so the files must be whole.
Header readHeader(int level) {
  Header h;
  const auto map = vxtest::readBytes(levelPath(level, "Level.map"));
  h.width = intAt(map, 12), h.height = intAt(map, 16);
  const auto back = vxtest::readBytes(levelPath(level, "Back.map"));
  h.backWidth = intAt(back, 12), h.backHeight = intAt(back, 16);
  const auto tr = vxtest::readBytes(levelPath(level, "Transparancy.dat"));
  h.transparencyCount = intAt(tr, 8);
  // Entries are four bytes long and start at byte 12, and the first byte of an entry decides: zero
  // gives 0, anything else gives -1, the value the loader stores in its bank.
  for (int32_t i = 0; i < h.transparencyCount; ++i) h.solid.push_back(tr[12 + 4 * size_t(i)] ? -1 : 0);
  const auto coll = vxtest::readBytes(levelPath(level, "Collision.dat"));
  h.collision.assign(coll.begin() + 16, coll.end());
  h.entityCount = intAt(vxtest::readBytes(levelPath(level, "Entity.dat")), 4);
  return h;
}

TEST_F(game_LevelLoad, EveryGeneratedLevelLoadsWholeAndFreesEverything) {
  // Menu and Sprites serve the eight levels and are copied once. The folder of a level is added
  // inside the loop, just before that level is read.
  gametest::copyGameData(here.path(), {"Menu", "Sprites"});
  // Gradient colours per level: top start, top end, bottom start, bottom end.
  const int32_t gradients[8][12] = {
      {10, 40, 120, 64, 32, 0, 100, 50, 100, 10, 32, 10},  {16, 8, 0, 10, 40, 120, 10, 8, 10, 100, 50, 100},
      {130, 60, 20, 0, 0, 0, 50, 0, 128, 0, 70, 130},      {200, 100, 20, 0, 80, 0, 0, 200, 128, 0, 70, 130},
      {150, 16, 150, 0, 90, 0, 0, 0, 32, 125, 0, 0},       {0, 16, 150, 0, 0, 0, 0, 0, 32, 125, 0, 0},
      {70, 16, 20, 0, 0, 100, 0, 70, 0, 20, 100, 0},       {0, 36, 170, 50, 20, 0, 0, 70, 0, 0, 100, 200},
  };
  for (int level = 1; level <= 8; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    gametest::copyGameData(here.path(), {"Level" + std::to_string(level)});
    const Header h = readHeader(level);
    // This table is indexed by the level number itself, not by level - 1. Its value is an index
    // into kLevelSets and is used that way for the respawn delays.
    const int set = vxdata::kLevelSetOfLevel[level];
    // Carries results out of the run. The level is freed again before the run ends, so banks and
    // records must be copied while they exist, and the comparisons follow afterwards. The braces
    // at the end zero the counters that are incremented below.
    struct Seen {
      int32_t width, height, layerbytes, mapbytes, mapSize, backWidth, backHeight, backSize, trSize, bands;
      std::vector<int32_t> solid, colours;
      std::vector<uint8_t> walk, hazard;
      int32_t entitycount, enemies, wrongImage, wrongDelay, undefined, unloaded, steps;
      int32_t afterFields, afterImages, afterDefined, afterRecords, reloadedHazard;
    } s{};
    ASSERT_EQ(run(
                  [&] {
                    prepareLevel(level);
                    loadlevel();
                    // prepareLevel sets the position to 1 of 50 steps, so this shows how far the
                    // loading bar moved during the load alone.
                    s.steps = iloadingpos;
                    s.width = tlvl->width, s.height = tlvl->height;
                    s.layerbytes = tlvl->layerbytes, s.mapbytes = tlvl->mapbytes;
                    s.mapSize = vx_BankSize(tlvl->mapbank);
                    s.backWidth = tlvl->backwidth, s.backHeight = tlvl->backheight;
                    s.backSize = vx_BankSize(tlvl->backbank);
                    s.trSize = vx_BankSize(tlvl->transparencybank);
                    for (int32_t i = 0; i * 4 < s.trSize; ++i)
                      s.solid.push_back(vx_PeekInt(tlvl->transparencybank, i * 4));
                    for (int32_t i = 0; i < vx_BankSize(tlvl->collisionbank); ++i) {
                      s.walk.push_back(uint8_t(vx_PeekByte(tlvl->collisionbank, i)));
                      s.hazard.push_back(uint8_t(vx_PeekByte(tlvl->hazardbank, i)));
                    }
                    s.bands = tlvl->colourbands;
                    // Walks the twelve colour fields from the first to the last, both included. A
                    // field takes 8 bytes and the int lies at its start, so the pointer moves by
                    // two ints at a time. This relies on the twelve fields staying adjacent and in
                    // the order of the gradient table.
                    for (int32_t* c = &tlvl->topstartred; c <= &tlvl->bottomendblue; c += 2) s.colours.push_back(*c);
                    s.entitycount = tlvl->entitycount;
                    // Follows the runtime's list of enemy records, one for each entity the load
                    // kept. Faults are counted rather than asserted here, and the counts are
                    // compared with zero after the run.
                    for (ScriptObject* o = vxObjFirst(vxType(type_tenemyinfo)); o; o = vxObjNext(o)) {
                      const tenemyinfo_rec* e = vxFields<tenemyinfo_rec>(o);
                      ++s.enemies;
                      const tenemygenerationinfo_rec* g =
                          vxFields<tenemygenerationinfo_rec>(arr1(genenemytypes, e->type).o);
                      if (g->defined != 1) ++s.undefined;
                      // The enemy must use the picture loaded into the slot its type names. The
                      // test for 0 is needed as well, because an enemy without a picture would
                      // otherwise match a slot that was not loaded.
                      if (e->image == 0 || e->image != tgame->enemyimages[g->sheet].i) ++s.wrongImage;
                      // Starts at -1 so that a type absent from the level set's table cannot match
                      // a delay from that table and is counted as wrong.
                      int32_t delay = -1;
                      const vxdata::LevelSet& ls = vxdata::kLevelSets[set];
                      for (int t = 0; t < ls.typeCount; ++t)
                        if (ls.types[t].type == e->type) delay = ls.types[t].respawnDelay;
                      if (e->respawndelay != delay || e->respawns != 1) ++s.wrongDelay;
                    }
                    // Lists pointers to the fields so that one loop covers pictures kept in two
                    // different records. A handle of 0 means the picture was not loaded.
                    for (int32_t* f : {&tgame->heroimage, &tgame->footimage, &tgame->attackcoinimage,
                                       &tgame->goldcoinimage, &tgame->silvercoinimage, &tgame->respawnimage,
                                       &tgame->keysimage, &tgame->doorsimage, &tgame->mapobjectimage,
                                       &tgame->arrowimage, &tgame->pickupsimage, &tgame->floorpuffimage,
                                       &tgame->hitpuffimage, &tgame->coinpuffimage, &tgame->explosionimage,
                                       &tgame->explosion2image, &tgame->rubbleimage, &tgame->exitimage,
                                       &tlvl->tilesimage, &tlvl->staticimage, &tlvl->backtilesimage,
                                       &tlvl->worldimage})
                      if (*f == 0) ++s.unloaded;

                    terminatelevel();
                    // After freeing, the fields themselves must be 0. For the hazard bank this
                    // matters beyond tidiness: flattening is skipped while that field is set, so a
                    // stale handle would leave the next level's collision bytes unsplit.
                    for (int32_t* f : {&tlvl->mapbank, &tlvl->backbank, &tlvl->transparencybank,
                                       &tlvl->collisionbank, &tlvl->hazardbank, &tlvl->tilesimage,
                                       &tlvl->staticimage, &tlvl->backtilesimage, &tlvl->worldimage,
                                       &tgame->heroimage, &tgame->footimage, &tgame->exitimage,
                                       &tgame->keysimage, &tgame->doorsimage, &tgame->pickupsimage})
                      s.afterFields += *f != 0;
                    for (int32_t i = 0; i < kEnemyImageSlots; ++i) s.afterImages += tgame->enemyimages[i].i != 0;
                    // The sum over the type slots must be 0. A flag left set would make a type of
                    // this level count as defined in a later level whose set does not have it.
                    for (int32_t t = 0; t < kGenEnemyTypes; ++t)
                      s.afterDefined += vxFields<tenemygenerationinfo_rec>(arr1(genenemytypes, t).o)->defined;
                    s.afterRecords = vxObjFirst(vxType(type_tenemyinfo)) != nullptr;
                    // The next level is flattened again.
                    loadlevel();
                    // Read after the second load of the same level. It shows that the level was
                    // flattened again, since the first hazard bank was released by the
                    // terminatelevel call before it.
                    s.reloadedHazard = tlvl->hazardbank != 0;
                    terminatelevel();
                  },
                  levelModules()),
              "");
    EXPECT_EQ(s.width, h.width);
    EXPECT_EQ(s.height, h.height);
    // A map cell takes 4 bytes in a layer and the map has four layers. A map of 100 by 20 cells
    // would give 8000 bytes for a layer and 32000 in total.
    EXPECT_EQ(s.layerbytes, h.width * h.height * 4);
    EXPECT_EQ(s.mapbytes, s.layerbytes * 4);
    EXPECT_EQ(s.mapSize, s.mapbytes);
    EXPECT_EQ(s.backWidth, h.backWidth);
    EXPECT_EQ(s.backHeight, h.backHeight);
    EXPECT_EQ(s.backSize, h.backWidth * h.backHeight * 4);
    EXPECT_EQ(s.trSize, h.transparencyCount * 4);
    EXPECT_EQ(s.solid, h.solid);
    ASSERT_EQ(s.walk.size(), h.collision.size());
    for (size_t i = 0; i < h.collision.size(); ++i) {
      const uint8_t v = h.collision[i];
      // Applies the splitting rule to the raw file byte. For the walking data 3 gives 0, larger
      // values give 255 and 0 to 2 stay; the hazard check below differs in keeping the 3.
      ASSERT_EQ(s.walk[i], v == 3 ? 0 : v > 3 ? 255 : v) << i;
      ASSERT_EQ(s.hazard[i], v > 3 ? 255 : v) << i;
    }
    EXPECT_EQ(s.entitycount, h.entityCount);
    EXPECT_EQ(s.enemies, h.entityCount) << "the generator places only types its level set defines";
    EXPECT_EQ(s.undefined, 0);
    EXPECT_EQ(s.wrongImage, 0);
    EXPECT_EQ(s.wrongDelay, 0);
    EXPECT_EQ(s.unloaded, 0);
    EXPECT_EQ(s.bands, 20);
    // The row for a level is level - 1, and its twelve numbers are in the order in which the
    // colour fields were collected above.
    EXPECT_EQ(s.colours, std::vector<int32_t>(gradients[level - 1], gradients[level - 1] + 12));
    EXPECT_GT(s.steps, 1);
    EXPECT_LT(s.steps, 50) << "the loading bar keeps room for the level set-up";
    EXPECT_EQ(s.afterFields, 0);
    EXPECT_EQ(s.afterImages, 0);
    EXPECT_EQ(s.afterDefined, 0);
    EXPECT_EQ(s.afterRecords, 0);
    EXPECT_EQ(s.reloadedHazard, 1);
  }
}

TEST_F(game_LevelLoad, DoorSoundLoadsAtItsVolumeAndRateWhenEffectsAreOn) {
  gametest::copyGameData(here.path(), {"Menu", "Sprites", "Level2"});
  gametest::SoundRecorder sound;
  ASSERT_EQ(run(
                [] {
                  prepareLevel(2);
                  // prepareLevel switches effects off, so this has to come after it and before the
                  // load. With the flag still set, the calls expected below would not be made.
                  tpreference->soundoff = 0;
                  loadlevel();
                },
                levelModules()),
            "");
  // The whole list of recorded calls is compared, so a further sound loaded by loadlevel would
  // fail the test too. The handle 1 returned by the first call is the one the volume and rate
  // calls must use.
  EXPECT_EQ(sound.calls(), (std::vector<std::string>{"LoadSound(Data\\Level2\\Door.wav)=1", "SoundVolume(1,0.8)",
                                                      "SoundPitch(1,21000)"}));
}

// ---------------------------------------------------------- messages ---
// A change to one file of a copied level, and the message the load must
// end with.
struct Case {
  // The change is stored as a function and not made at once, because the list of cases is built
  // when the tests are registered, before a working directory with a copied level exists. The
  // message leaves out the name of the broken file, unless the game's text already contains it.
  const char* name;
  std::function<void()> spoil;
  const char* message;
};
// GoogleTest finds this function by argument lookup and uses it to print the parameter, so a
// failing case shows its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The file the last spoil changed, as the game names it ("Data\\Level4\\Level.map").
std::string spoiled;
// Turns the path used by the test into the spelling the game prints: "Data/Level4/Level.map"
// becomes "Data\Level4\Level.map". Each helper that changes a file goes through here, since the
// message check reads the result.
void noteSpoiled(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  spoiled = path;
}

void removeFile(const std::string& path) {
  noteSpoiled(path);
  // remove returns false when there was no such file, so a mistyped path in the case table fails
  // instead of leaving the level intact.
  ASSERT_TRUE(fs::remove(path)) << path;
}

// Reads the whole file, lets the callback change the bytes or their number, and writes the result
// back in its place.
void editFile(const std::string& path, const std::function<void(std::vector<uint8_t>&)>& edit) {
  noteSpoiled(path);
  std::vector<uint8_t> b = vxtest::readBytes(path);
  edit(b);
  vxtest::writeFile(path, b);
}

// The path is captured by copy here and in the helpers below. The string passed in belongs to
// brokenLevelFiles and is gone by the time a test calls the function.
std::function<void()> missing(const std::string& path) {
  return [path] { removeFile(path); };
}
std::function<void()> wrongMagic(const std::string& path) {
  // Flipping bit 0x20 of the fourth byte changes the case of a letter: the entity magic DKEI
  // becomes DKEi. The length and the fields after it stay as they were, so the magic alone is
  // wrong.
  return [path] { editFile(path, [](std::vector<uint8_t>& b) { b[3] ^= 0x20; }); };
}
// Overwrites one header field and leaves the data as it is, so that the header claims something
// the file does not hold.
std::function<void()> intAtOffset(const std::string& path, size_t at, int32_t v) {
  return [path, at, v] { editFile(path, [at, v](std::vector<uint8_t>& b) { putIntAt(b, at, v); }); };
}
std::function<void()> cutTo(const std::string& path, size_t n) {
  return [path, n] { editFile(path, [n](std::vector<uint8_t>& b) { b.resize(n); }); };
}
// Takes n bytes off the end without touching the header, so the sizes still describe the full
// file. n must not be larger than the file.
std::function<void()> shortBy(const std::string& path, size_t n) {
  return [path, n] { editFile(path, [n](std::vector<uint8_t>& b) { b.resize(b.size() - n); }); };
}

// Every failure of a level load: files missing, magics wrong, and sizes the
// file cannot back.
std::vector<Case> brokenLevelFiles() {
  // The cases use level 4, the level that the parameterised test copies and loads. DualArm.png can
  // stand for the enemy sheets because that level's set includes it.
  const std::string L = "Data/Level4/", S = "Data/Sprites/";
  const std::string map = L + "Level.map", back = L + "Back.map", tr = L + "Transparancy.dat";
  const std::string coll = L + "Collision.dat", ent = L + "Entity.dat";
  // Several files share a message: the two explosion sheets do, and so do the missing map and
  // entity files, so the appended file name is what tells them apart. The size cases include
  // products that wrap: a back map height of 0x40000000 at 4 bytes a cell gives a multiple of
  // 2^32, which is 0 in 32 bits, so a plain comparison of the product with the file size would not
  // catch it.
  return {
      {"world missing", missing(L + "World.png"), "unable to load world view"},
      {"static missing", missing(L + "Static.png"), "Unable to load back image"},
      {"tiles missing", missing(L + "Level.png"), "Unable to load tiles image"},
      {"map missing", missing(map), "Unable to load map file"},
      {"map magic", wrongMagic(map), "Map file not of correct type"},
      {"map width 0", intAtOffset(map, 12, 0), "Map file not of correct type"},
      {"map height negative", intAtOffset(map, 16, -3), "Map file not of correct type"},
      {"map size overflows", intAtOffset(map, 12, 0x10000), "Map file not of correct type"},
      {"map wider than its cells", intAtOffset(map, 12, 1000), "Map file not of correct type"},
      {"map one cell short", shortBy(map, 4), "Map file not of correct type"},
      {"map header only", cutTo(map, 24), "Map file not of correct type"},
      {"back tiles missing", missing(L + "Back.png"), "Unable to load back tiles image"},
      {"transparency missing", missing(tr), "Unable to load transparancy data"},
      {"transparency magic", wrongMagic(tr), "File is not transparancy data"},
      {"back map missing", missing(back), "Unable to load back map file"},
      {"back map magic", wrongMagic(back), "Back map file not of correct type"},
      {"back map width 0", intAtOffset(back, 12, 0), "Back map file not of correct type"},
      {"back map size overflows", intAtOffset(back, 16, 0x40000000), "Back map file not of correct type"},
      {"back map one cell short", shortBy(back, 1), "Back map file not of correct type"},
      {"collision missing", missing(coll), "Unable to load collision file"},
      {"collision magic", wrongMagic(coll), "Collision file not of correct type"},
      {"collision empty", intAtOffset(coll, 8, 0), "Collision file not of correct type"},
      {"collision negative", intAtOffset(coll, 12, -4), "Collision file not of correct type"},
      {"collision overflows", intAtOffset(coll, 8, 0x10000000), "Collision file not of correct type"},
      {"collision one byte short", shortBy(coll, 1), "Collision file not of correct type"},
      {"hero sheet missing", missing(S + "Tobble.png"), "Unable to load Tobble sprite"},
      {"attack coin missing", missing(S + "CoinSpecial.png"), "Unable to load attack coin"},
      {"silver coin missing", missing(S + "CoinSilver.png"), "Unable to load silver coin"},
      {"gold coin missing", missing(S + "CoinGold.png"), "Unable to load gold coin"},
      {"respawn missing", missing(S + "Respawn.png"), "Unable to load respawn sprite"},
      {"arrow missing", missing(S + "Arrow.png"), "Unable to load map object sprite"},
      {"floor puff missing", missing(S + "FloorPuff.png"), "Unable to load floor puff sprite"},
      {"hit puff missing", missing(S + "HitPuff.png"), "Unable to load hit puff sprite"},
      {"coin puff missing", missing(S + "CoinPuff.png"), "Unable to load pickuppuff"},
      {"explosion missing", missing(S + "Explosion.png"), "Unable to load explosion"},
      {"explosion 2 missing", missing(S + "Explosion2.png"), "Unable to load explosion"},
      {"rubble missing", missing(S + "Rubble.png"), "Unable to load rubble sprite"},
      {"pickups missing", missing(S + "Pickups.png"), "Unable to load pickup sprite"},
      {"entity missing", missing(ent), "Unable to load map file"},
      {"entity magic", wrongMagic(ent), "Entity file not of correct type"},
      {"enemy sheet missing", missing(S + "DualArm.png"), "Unable to loadData\\Sprites\\DualArm.png"},
      {"exit missing", missing(S + "Exit.png"), "Unable to load exit sprite"},
      {"keys missing", missing(S + "Keys.png"), "Unable to load key sprite"},
      {"doors missing", missing(L + "Doors.png"), "Unable to load door sprite"},
      {"map object missing", missing(S + "MapObject.png"), "Unable to load map object sprite"},
      {"foot missing", missing(S + "TobbleAttackFoot.png"), "Unable to load Tobble attack foot sprite"},
  };
}

class game_LevelMessages : public ::testing::TestWithParam<Case> {};

TEST_P(game_LevelMessages, LoadEndsWithTheMessageOfTheBrokenFile) {
  vxtest::WorkDir here("vxlevel");
  gametest::copyGameData(here.path(), {"Menu", "Sprites", "Level4"});
  // Must follow the copying, because the change is made to the copy in the working directory. It
  // also sets the global name that the expected message is built from.
  GetParam().spoil();
  // Stays 0 if the load ends the run. A load that reported the problem and then returned would set
  // it to 1.
  int32_t finished = 0;
  const gametest::RunResult r = gametest::run(
      [&] {
        prepareLevel(4);
        loadlevel();
        finished = 1;
      },
      levelModules());
  // The message as it stands, then the broken file (unless the message is
  // made of the file already).
  const std::string message = GetParam().message;
  // For a missing Level.png the expected text is "Unable to load tiles image
  // (Data\Level4\Level.png)". The message for DualArm.png contains its path already, so nothing is
  // appended to it.
  EXPECT_EQ(r.error, message.find(spoiled) != std::string::npos ? message : message + " (" + spoiled + ")");
  EXPECT_EQ(finished, 0);
}

INSTANTIATE_TEST_SUITE_P(game_BrokenLevelFiles, game_LevelMessages, ::testing::ValuesIn(brokenLevelFiles()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // other characters are replaced: "map width 0" becomes "map_width_0".
                           // The names must still differ after that, as duplicates are rejected.
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// ------------------------------------------------- bounded, not fatal ---
// An Entity.dat of the given records: {column, row, type, {slot, flag,
// column, row}...}.
struct Placement {
  // Column and row are counted in cells. Just the slots that a test cares about are listed; the
  // slot number comes first and decides where the other three values are written.
  int32_t column, row, type;
  std::vector<std::array<int32_t, 4>> slots;
};
// The count is written as given and not taken from the list, so that a test can make the header
// disagree with the records that follow.
std::vector<uint8_t> entityFile(int32_t count, const std::vector<Placement>& ps) {
  std::vector<uint8_t> b = {'D', 'K', 'E', 'I'};
  appendInt(b, count);
  for (const Placement& p : ps) {
    const size_t at = b.size();
    // The new record is filled with zeros, so a slot that is not listed has flag 0 and does not
    // become a waypoint.
    b.resize(at + vxdata::kEntityRecordBytes);
    putIntAt(b, at, p.column);
    putIntAt(b, at + 4, p.row);
    putIntAt(b, at + 8, p.type);
    for (const auto& s : p.slots) {
      // Column, row and type take the first 12 bytes of a record and a slot takes 12 more. In the
      // first record, which starts at byte 8, slot 3 begins at 8 + 12 + 36 = 56.
      const size_t w = at + 12 + 12 * size_t(s[0]);
      putIntAt(b, w, s[1]);
      putIntAt(b, w + 4, s[2]);
      putIntAt(b, w + 8, s[3]);
    }
  }
  return b;
}

// A plain copy of the fields the tests look at, because the game's records cannot be used once the
// run is over.
struct Enemy {
  int32_t type;
  float x, y;
  std::vector<std::pair<int32_t, int32_t>> waypoints;  // 0 .. waypointcount
};

// Loads level 4 (level set 2, types 0-16) with Entity.dat replaced.
std::vector<Enemy> loadEntities(const std::vector<uint8_t>& file, int32_t* entitycount, std::string* error,
                                std::pair<int32_t, int32_t>* mapSize = nullptr) {
  // Each call gets a working directory of its own, so a test can call this in a loop without one
  // Entity.dat affecting the next. The file is written after the level is copied and replaces the
  // generated one.
  vxtest::WorkDir here("vxentity");
  gametest::copyGameData(here.path(), {"Menu", "Sprites", "Level4"});
  vxtest::writeFile("Data/Level4/Entity.dat", file);
  std::vector<Enemy> out;
  *error = gametest::run(
               [&] {
                 // The outputs are filled after a complete load. If the load ends the run,
                 // entitycount and mapSize keep the caller's values and the list stays empty, so
                 // callers check the error first.
                 prepareLevel(4);
                 loadlevel();
                 *entitycount = tlvl->entitycount;
                 if (mapSize) *mapSize = {tlvl->width, tlvl->height};
                 for (ScriptObject* o = vxObjFirst(vxType(type_tenemyinfo)); o; o = vxObjNext(o)) {
                   const tenemyinfo_rec* e = vxFields<tenemyinfo_rec>(o);
                   Enemy en{e->type, e->x, e->y, {}};
                   // The bound is inclusive because entry 0 is the enemy's own starting cell and
                   // waypointcount counts the entries after it. An enemy without waypoints still
                   // yields one pair.
                   for (int32_t w = 0; w <= e->waypointcount; ++w)
                     en.waypoints.push_back({e->waypointx[w].i, e->waypointy[w].i});
                   out.push_back(en);
                 }
               },
               levelModules())
               .error;
  return out;
}

TEST(game_LevelEntities, FlaggedSlotsBecomeWaypointsInSlotOrder) {
  int32_t count = 0;
  std::string error;
  const auto enemies = loadEntities(
      entityFile(1, {{7, 9, 16, {{0, 0, 1, 1}, {3, 1, 5, 6}, {7, 2, 40, 40}, {12, -1, 3, 3}, {21, 1, 8, 2}}}}),
      &count, &error);
  // Of the flags 0, 1, 2, -1 and 1, just the value 1 makes a waypoint. Slots 3 and 21 are
  // therefore packed into entries 1 and 2, behind the starting cell. The position is in pixels at
  // 16 to a cell, so cell (7, 9) becomes (112, 144).
  ASSERT_EQ(error, "");
  ASSERT_EQ(enemies.size(), 1u);
  EXPECT_EQ(enemies[0].type, 16);
  EXPECT_EQ(enemies[0].x, 112.0f);
  EXPECT_EQ(enemies[0].y, 144.0f);
  EXPECT_EQ(enemies[0].waypoints, (std::vector<std::pair<int32_t, int32_t>>{{7, 9}, {5, 6}, {8, 2}}));
}

// Cells outside the map, up to the int limits, are taken to its nearest
// edge, so that no path sum in pixels can overflow.
TEST(game_LevelEntities, WaypointCellsAreClampedIntoTheMap) {
  const int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  int32_t count = 0;
  std::string error;
  std::pair<int32_t, int32_t> size;
  // The starting column is chosen so that 0x10000000 * 16 is 2^32, which would wrap to 0 in 32
  // bits. The slots combine limits of opposite sign, so that a column and a row clamped to the
  // wrong edge would show.
  const auto enemies = loadEntities(entityFile(1, {{0x10000000, -3, 16,
                                                    {{0, 1, kMax, kMin},
                                                     {1, 1, -1, 0x10000000},
                                                     {2, 1, 4, 5},
                                                     {3, 1, kMin, kMax}}}}),
                                    &count, &error, &size);
  ASSERT_EQ(error, "");
  ASSERT_EQ(enemies.size(), 1u);
  const auto [w, h] = size;
  // The map must be large enough for cell (4, 5) to lie inside it, because that slot checks that a
  // valid cell is left unchanged.
  ASSERT_GT(w, 5);
  ASSERT_GT(h, 5);
  // The starting cell is clamped as well: column 0x10000000 goes to w - 1 and row -3 to 0. The
  // pixel position is worked out from the clamped cell, as the two checks after this show.
  EXPECT_EQ(enemies[0].waypoints,
            (std::vector<std::pair<int32_t, int32_t>>{{w - 1, 0}, {w - 1, 0}, {0, h - 1}, {4, 5}, {0, h - 1}}));
  EXPECT_EQ(enemies[0].x, float(w - 1) * 16.0f);
  EXPECT_EQ(enemies[0].y, 0.0f);
}

TEST(game_LevelEntities, CountIsBoundedByTheFileAndUnknownTypesAreDropped) {
  // Level 4 defines types 0 to 16, so the first and last records are kept and the four between
  // them are dropped. The valid type at the end shows that dropping a record does not stop the
  // reading.
  const std::vector<Placement> ps = {{1, 1, 0, {}},  {2, 2, 63, {}},   {3, 3, -1, {}},
                                     {4, 4, 64, {}}, {5, 5, 100000, {}}, {6, 6, 16, {}}};
  struct Run {
    const char* name;
    int32_t count;
    int32_t entitycount;
    std::vector<int32_t> kept;
  } runs[] = {
      {"count as written", 6, 6, {0, 16}},
      {"count beyond the file", 1000000, 6, {0, 16}},
      {"count of two", 2, 2, {0}},
      {"count 0", 0, 0, {}},
      {"count negative", -7, 0, {}},
  };
  // The entity count covers the records read, including those whose type is dropped: six records
  // give a count of 6 but two enemies. With a count of two, types 0 and 63 are read and 0 remains.
  // A negative count is taken as 0.
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    int32_t count = -1;
    std::string error;
    const auto enemies = loadEntities(entityFile(r.count, ps), &count, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(count, r.entitycount);
    std::vector<int32_t> kept;
    for (const Enemy& e : enemies) kept.push_back(e.type);
    EXPECT_EQ(kept, r.kept);
  }
  // A record cut short by the end of the file is not read.
  std::vector<uint8_t> cut = entityFile(2, {ps[0], ps[5]});
  // Removes a single byte from the second record. The header still says 2, but one whole record is
  // left, so both the count and the number of enemies must be 1.
  cut.resize(cut.size() - 1);
  int32_t count = -1;
  std::string error;
  const auto enemies = loadEntities(cut, &count, &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(enemies.size(), 1u);
}

TEST(game_LevelTransparency, EntryCountIsBoundedByTheFile) {
  // The count goes into the header and entries is what is really written, so the two can disagree.
  // The bank must have the smaller number of entries, and none for a negative count. The large
  // counts would not fit in 32 bits as byte sizes: 0x20000000 * 4 is 2^31.
  struct Run {
    const char* name;
    int32_t count;
    size_t entries;  // written after the header
    std::vector<int32_t> bank;
  } runs[] = {
      {"as written", 4, 4, {0, -1, -1, 0}},
      {"count beyond the file", 0x20000000, 4, {0, -1, -1, 0}},
      {"count beyond a part entry", 0x7fffffff, 3, {0, -1, -1}},
      {"fewer than written", 2, 4, {0, -1}},
      {"negative", -1, 4, {}},
  };
  // The values 255 and 1 must both give -1, which shows that any non-zero first byte counts. The
  // third byte of an entry is set to 255 throughout and must make no difference.
  const uint8_t firstBytes[4] = {0, 255, 1, 0};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    vxtest::WorkDir here("vxtransparency");
    gametest::copyGameData(here.path(), {"Menu", "Sprites", "Level4"});
    std::vector<uint8_t> b = {'T', '2', 'T', 'D'};
    appendInt(b, 0);
    appendInt(b, r.count);
    for (size_t i = 0; i < r.entries; ++i) b.insert(b.end(), {firstBytes[i], 0, 255, 0});
    // Leaves a body whose length is not a multiple of four. With 3 entries it is 13 bytes, which
    // holds 3 whole entries, so the last byte must not turn into a fourth.
    b.push_back(9);  // part of an entry
    vxtest::writeFile("Data/Level4/Transparancy.dat", b);
    std::vector<int32_t> bank;
    ASSERT_EQ(gametest::run(
                  [&] {
                    prepareLevel(4);
                    loadlevel();
                    for (int32_t i = 0; i * 4 < vx_BankSize(tlvl->transparencybank); ++i)
                      bank.push_back(vx_PeekInt(tlvl->transparencybank, i * 4));
                  },
                  levelModules())
                  .error,
              "");
    EXPECT_EQ(bank, r.bank);
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------- level sets ---
TEST(game_LevelSets, LevelsShareTheirSetsBlockAndOtherNumbersEndTheProgram) {
  vxtest::WorkDir here("vxsets");
  // Sprites are enough here, since loadenemys is called directly and no map or menu picture is
  // loaded.
  gametest::copyGameData(here.path(), {"Sprites"});
  struct Loaded {
    std::vector<int32_t> defined;
    int32_t sheets = 0;
  };
  // Types defined and sheets loaded by level 1-8.
  std::vector<Loaded> byLevel;
  ASSERT_EQ(gametest::run(
                [&] {
                  declareglobals();
                  vx_Graphics(640, 480, 16, 1);
                  for (int32_t level = 1; level <= 8; ++level) {
                    tgame->level = level;
                    // Depends on the level number alone, which is why prepareLevel and loadlevel
                    // are not needed.
                    loadenemys();
                    Loaded l;
                    for (int32_t t = 0; t < kGenEnemyTypes; ++t)
                      if (vxFields<tenemygenerationinfo_rec>(arr1(genenemytypes, t).o)->defined) l.defined.push_back(t);
                    for (int32_t s = 0; s < kEnemyImageSlots; ++s) l.sheets += tgame->enemyimages[s].i != 0;
                    byLevel.push_back(l);
                    // Clears the types and sheets before the next level. Without it level 6 would
                    // still show types 11, 13, 14 and 16, which level 5 defines and the third set
                    // does not.
                    terminatelevel();
                  }
                },
                levelModules())
                .error,
            "");
  ASSERT_EQ(byLevel.size(), 8u);
  // The bound is included, so upTo(9) gives the ten types 0 to 9.
  auto upTo = [](int32_t n) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i <= n; ++i) v.push_back(i);
    return v;
  };
  const std::vector<int32_t> set3 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15};
  // Levels 1 and 2 share the first set, 3 to 5 the second, 6 and 7 the third, and level 8 has the
  // fourth to itself. The numbers of types and sheets differ, because types can share a sheet: the
  // first set has ten types on 9 sheets.
  const struct {
    std::vector<int32_t> defined;
    int32_t sheets;
  } want[8] = {{upTo(9), 9},  {upTo(9), 9},  {upTo(16), 15}, {upTo(16), 15},
               {upTo(16), 15}, {set3, 11},   {set3, 11},    {upTo(16), 17}};
  for (int level = 1; level <= 8; ++level) {
    EXPECT_EQ(byLevel[size_t(level - 1)].defined, want[level - 1].defined) << "level " << level;
    EXPECT_EQ(byLevel[size_t(level - 1)].sheets, want[level - 1].sheets) << "level " << level;
  }

  // Any other level number ends the program, quietly; its gradient is level 1's.
  for (int32_t level : {0, 9, -3}) {
    int32_t finished = 0, topred = 0, bottomendblue = 0;
    EXPECT_EQ(gametest::run(
                  [&] {
                    declareglobals();
                    tgame->level = level;
                    // The gradient has to be loaded and copied out first, because loadenemys ends
                    // the program for these levels and nothing after it would run.
                    loadbackgroundcolours();
                    topred = tlvl->topstartred;
                    bottomendblue = tlvl->bottomendblue;
                    loadenemys();
                    finished = 1;
                  },
                  levelModules())
                  .error,
              "")
        << level;
    // An empty error alone would also fit a normal return, so this check is what proves that the
    // program ended inside loadenemys. The two colours are the first and last of level 1's
    // gradient, both 10.
    EXPECT_EQ(finished, 0) << level;
    EXPECT_EQ(topred, 10) << level;
    EXPECT_EQ(bottomendblue, 10) << level;
  }
}

}  // namespace
