// The game's record type descriptors and its Data table.
#include "records.h"

#include "enemy_data.h"

// ------------------------------------------------------ type descriptors ---
#define I &vxIntType
#define F &vxFltType
#define S &vxStrType

// Fixed-length vectors held inside a record are fields with a type of their own, so these stand
// ahead of the object types that name them. The lengths are shared constants: the enemy code
// passes the same kEnemyImageSlots to vecAt and sizes enemyimageframes with it, so a length
// changed here alone would disagree with those uses.
static const VectorType vec_enemyimages = {VX_VECTOR, kEnemyImageSlots, &vxIntType};
static const VectorType vec_hudimages = {VX_VECTOR, kHudImageSlots, &vxIntType};
static const VectorType vec_mappiece = {VX_VECTOR, kMapPieceSlots, &vxIntType};

// In each descriptor the number is the count of fields and the list gives their types in order;
// here six fields, of which the fourth and fifth are floats. A field added to a record needs both
// its type at the right place and a higher count.
VX_OBJECT_TYPE(type_ttimeinfo, 6, I, I, I, F, F, I);
VX_OBJECT_TYPE(type_tcontrolinfo, 5, I, I, I, I, I);
VX_OBJECT_TYPE(type_tpreferencesinfo, 18, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I);
VX_OBJECT_TYPE(type_tsysteminfo, 1, I);
// A vector counts as one field however many slots it has: sixteen plain fields, the two image
// vectors and twelve integers make the 30.
VX_OBJECT_TYPE(type_tgameinfo, 30, I, S, I, I, F, F, F, F, I, I, I, I, I, I, I, I, &vec_enemyimages,
               &vec_hudimages, I, I, I, I, I, I, I, I, I, I, I, I);
VX_OBJECT_TYPE(type_tplayerinfo, 36, I, I, I, I, F, F, F, F, I, I, F, F, I, I, I, I, I, I, I, I, I, I, I,
               I, I, I, I, I, I, I, I, I, I, &vec_mappiece, &vec_mappiece, &vec_mappiece);
// spawnnewenemy reads objects of this kind through tenemygenerationinfo_rec to fill in a new
// enemy, so the order here has to agree with that struct.
VX_OBJECT_TYPE(type_tenemygenerationinfo, 10, I, I, I, I, I, I, I, I, I, I);
// The descriptor refers to itself: four of the fields hold other menu items.
VX_OBJECT_TYPE(type_tmenuiteminfo, 11, I, I, I, &type_tmenuiteminfo, &type_tmenuiteminfo, &type_tmenuiteminfo,
               &type_tmenuiteminfo, I, I, I, I);
VX_OBJECT_TYPE(type_tcoginfo, 3, I, I, I);
VX_OBJECT_TYPE(type_key_info, 3, I, I, I);
// The elements are key_info objects rather than integers, which fixes the order of these three
// declarations: element type, vector, then the record holding the vector.
static const VectorType vec_keys = {VX_VECTOR, kKeySlots, &type_key_info};
VX_OBJECT_TYPE(type_key_global, 5, &vec_keys, I, I, I, &type_key_info);
VX_OBJECT_TYPE(type_tsoundinfo, 2, I, I);
VX_OBJECT_TYPE(type_tpartical, 5, F, F, I, F, F);

#undef I
#undef F
#undef S

// ------------------------------------------------------------ Data table ---
// The module's Data statements: one constant table, read with vxRestore at a
// block label and vxReadInt/vxReadStr item by item.
namespace gamedata {

// A text with its number, written to the table as two items, text first. Scores and scan codes
// share this shape.
struct Named {
  const char* text;
  int32_t value;
};

// The high-score table of a fresh install, best first.
constexpr Named kDefaultScores[10] = {
    {"Tobble", 25000}, {"Sprocket", 20000}, {"Cogwheel", 15000}, {"Rivet", 10000}, {"Gearbox", 8000},
    {"Spanner", 6000}, {"Flywheel", 5000},  {"Washer", 4000},    {"Grommet", 2500}, {"Ratchet", 1000},
};

// Names of the scan codes shown on the redefine screen, ended by the marker.
constexpr Named kScanNames[] = {
    {"Escape", 1}, {"1", 2}, {"2", 3}, {"3", 4}, {"4", 5}, {"5", 6}, {"6", 7}, {"7", 8}, {"8", 9}, {"9", 10},
    {"0", 11}, {"Minus", 12}, {"Equals", 13}, {"Backspace", 14}, {"Tab", 15}, {"Q", 16}, {"W", 17},
    {"E", 18}, {"R", 19}, {"T", 20}, {"Y", 21}, {"U", 22}, {"I", 23}, {"O", 24}, {"P", 25},
    {"Left bracket", 26}, {"Right bracket", 27}, {"Enter", 28}, {"Left ctrl", 29}, {"A", 30}, {"S", 31},
    {"D", 32}, {"F", 33}, {"G", 34}, {"H", 35}, {"J", 36}, {"K", 37}, {"L", 38}, {"Semi-colon", 39},
    {"Apostrophe", 40}, {"Grave", 41}, {"Left shift", 42}, {"\\", 43}, {"Z", 44}, {"X", 45}, {"C", 46},
    {"V", 47}, {"B", 48}, {"N", 49}, {"M", 50}, {"Comma", 51}, {"Period", 52}, {"/", 53},
    {"Right shift", 54}, {"keypad multiply", 55}, {"left alt", 56}, {"space bar", 57}, {"capslock", 58},
    {"F1", 59}, {"F2", 60}, {"F3", 61}, {"F4", 62}, {"F5", 63}, {"F6", 64}, {"F7", 65}, {"F8", 66},
    {"F9", 67}, {"F10", 68}, {"pause", 69}, {"scrolllock", 70}, {"keypad 7", 71}, {"keypad 8", 72},
    {"keypad 9", 73}, {"keypad subtract", 74}, {"keypad 4", 75}, {"keypad 5", 76}, {"keypad 6", 77},
    {"keypad plus", 78}, {"keypad 1", 79}, {"keypad 2", 80}, {"keypad 3", 81}, {"keypad 0", 82},
    {"keypad decimal", 83}, {"OEM 102", 86}, {"F11", 87}, {"F12", 88}, {"F13", 100}, {"F14", 101},
    {"F15", 102}, {"kana", 112}, {"ABNT C1", 115}, {"convert", 121}, {"noconvert", 123}, {"yen", 125},
    {"keypad ABNT C2", 126}, {"keypad equals", 141}, {"prevtrack", 144}, {"AT", 145}, {"colon", 146},
    {"underline", 147}, {"kanji", 148}, {"stop", 149}, {"AX", 150}, {"unlabeled", 151},
    {"nexttrack", 153}, {"keypad enter", 156}, {"right ctrl", 157}, {"mute", 160}, {"calculuator", 161},
    {"playpause", 162}, {"mediastop", 164}, {"volumedown", 174}, {"volumeup", 176}, {"webhome", 178},
    {"keypad comma", 179}, {"keypad divide", 181}, {"sysreq", 183}, {"right alt", 184},
    {"numlock", 197}, {"home", 199}, {"up", 200}, {"page up", 201}, {"left", 203}, {"right", 205},
    {"end", 207}, {"down", 208}, {"page down", 209}, {"insert", 210}, {"delete", 211},
    {"left win", 219}, {"right win", 220}, {"apps", 221}, {"power", 222}, {"sleep", 223}, {"wake", 227},
    {"wsearch", 229}, {"wfavorites", 230}, {"wrefresh", 231}, {"wstop", 232}, {"wfoward", 233},
    {"wback", 234}, {"mycomputer", 235}, {"mail", 236}, {"mediaselect", 237},
    {"QuorrelGames", 0},
};
// Counted from the array, so a new row enlarges the table by itself. The end marker is included in
// the count.
constexpr int32_t kScanNameCount = sizeof(kScanNames) / sizeof(kScanNames[0]);

// The credits: three pages of sixteen lines, each {font (0 small, else big),
// dark box behind it (1), text}.
struct CreditLine {
  int32_t size;
  int32_t box;
  const char* text;
};
// The size is fixed, so the blank rows matter: they pad each page to sixteen lines. Leaving one
// out would pull the later pages up by a line and leave a last row with a null text.
constexpr CreditLine kCredits[3 * 16] = {
    // page 0
    {1, 1, "TOBBLE'S ADVENTURE"}, {0, 0, ""}, {1, 0, "GAME DESIGN"}, {0, 0, "THE COGWORKS DESIGN DESK"},
    {0, 0, ""}, {1, 0, "PROGRAMMING"}, {0, 0, "THE RUNTIME WORKSHOP"}, {0, 0, "THE GAME LOGIC BENCH"},
    {0, 0, ""}, {1, 0, "GRAPHICS"}, {0, 0, "THE PIXEL FOUNDRY"}, {0, 0, ""}, {1, 0, "LEVEL DESIGN"},
    {0, 0, "THE MAP MAKERS' GUILD"}, {0, 0, ""}, {0, 0, ""},
    // page 1
    {1, 1, "SOUND AND MUSIC"}, {0, 0, ""}, {1, 0, "MUSIC"}, {0, 0, "THE TIN WHISTLE BAND"}, {0, 0, ""},
    {1, 0, "SOUND EFFECTS"}, {0, 0, "THE CLANK AND RATTLE ROOM"}, {0, 0, ""}, {1, 0, "TESTING"},
    {0, 0, "THE NIGHT SHIFT AT THE GEARWORKS"}, {0, 0, "EVERY PLAYER WHO FELL IN A PIT"}, {0, 0, ""},
    {1, 0, "TOOLS"}, {0, 0, "THE TILE MAP EDITOR CREW"}, {0, 0, ""}, {0, 0, ""},
    // page 2
    {1, 1, "SPECIAL THANKS"}, {0, 0, ""}, {0, 0, "TO EVERY COG THAT KEPT ON TURNING"},
    {0, 0, "TO THE NUTS AND BOLTS"}, {0, 0, "TO THE DANCING HERO"}, {0, 0, ""}, {1, 0, "AND TO YOU"},
    {0, 0, "FOR PLAYING"}, {0, 0, ""}, {0, 0, ""}, {1, 0, "TOBBLE WILL RETURN"}, {0, 0, ""}, {0, 0, ""},
    {0, 0, ""}, {0, 0, "PRESS FIRE FOR THE MAIN MENU"}, {0, 0, ""},
};

// Two fonts of 256 characters, two items each: 1024 items.
constexpr int32_t kFontItems = 2 * 256 * 2;
constexpr int32_t kScoreItems = 2 * 10;
constexpr int32_t kScanItems = 2 * kScanNameCount;
// Three items a line, three pages, sixteen lines: 144 items.
constexpr int32_t kCreditItems = 3 * 3 * 16;

// The order of the members is the order of the blocks in memory. Items carry no block name, so a
// reader has to take exactly as many as its block holds, or stop at a marker, before it runs into
// the next block.
struct Table {
  DataItem fontwidths[kFontItems];
  DataItem defaultscores[kScoreItems];
  DataItem scannames[kScanItems];
  enemydata::Blocks enemies;  // the four level sets' enemy tables
  DataItem credits[kCreditItems];
  DataItem end;
};

// The font widths come from the manifest the data generator draws the fonts
// from, so the widths the game advances by are the glyphs' own.
constexpr void fontBlock(DataItem* out, const int (&widths)[256]) {
  // Each character gives a pair, its code and then its width: code 65 lands in items 130 and 131,
  // and code 255 fills the last two of the 512.
  for (int32_t c = 0; c < 256; ++c) {
    out[2 * c] = vxDataInt(c);
    out[2 * c + 1] = vxDataInt(widths[c]);
  }
}

constexpr Table makeTable() {
  // Value-initialised, so no item is left indeterminate, which a constant table could not contain.
  Table t{};
  // The big font comes first and the small one starts at item 512. This is the reverse of the
  // credits' numbering, where 0 means small.
  fontBlock(t.fontwidths, vxdata::kBigCharWidths);
  fontBlock(t.fontwidths + 2 * 256, vxdata::kSmallCharWidths);
  for (int32_t i = 0; i < 10; ++i) {
    t.defaultscores[2 * i] = vxDataText(kDefaultScores[i].text);
    t.defaultscores[2 * i + 1] = vxDataInt(kDefaultScores[i].value);
  }
  // The marker row is copied like the others, so its text followed by 0 ends the block.
  for (int32_t i = 0; i < kScanNameCount; ++i) {
    t.scannames[2 * i] = vxDataText(kScanNames[i].text);
    t.scannames[2 * i + 1] = vxDataInt(kScanNames[i].value);
  }
  // Line n of page p is row 16 * p + n. Row 18, the third line of page 1, goes to items 54 to 56
  // as 1, 0 and "MUSIC".
  for (int32_t i = 0; i < 3 * 16; ++i) {
    t.credits[3 * i] = vxDataInt(kCredits[i].size);
    t.credits[3 * i + 1] = vxDataInt(kCredits[i].box);
    t.credits[3 * i + 2] = vxDataText(kCredits[i].text);
  }
  t.enemies = enemydata::makeBlocks();
  t.end = vxDataEnd();
  return t;
}

}  // namespace gamedata

// The asm label gives the table the exact linker symbol __DATA, and extern "C" keeps that symbol
// external although the object is const. With constinit the build fails if makeTable stops being a
// constant expression, so the table can't quietly turn into one filled at start-up.
extern "C" constinit const gamedata::Table vxGameData asm("__DATA") = gamedata::makeTable();

// Block labels: each points at the first item of its block, and being constant-initialised they
// are valid before any dynamic initialiser runs.
constinit const DataItem* const data_fontwidths = vxGameData.fontwidths;
constinit const DataItem* const data_defaultscores = vxGameData.defaultscores;
constinit const DataItem* const data_scannames = vxGameData.scannames;
constinit const DataItem* const data_credits = vxGameData.credits;
// Indexed from 0 while the sets are named from 1: entry 0 is set1 and entry 3 is set4.
constinit const DataItem* const data_enemies[4] = {vxGameData.enemies.set1.items, vxGameData.enemies.set2.items,
                                                   vxGameData.enemies.set3.items, vxGameData.enemies.set4.items};
