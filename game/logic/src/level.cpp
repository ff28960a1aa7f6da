// Level loading: the level folder's pictures, maps, transparency, collision
// and entity files, the shared sprite sheets, the level set's enemy tables
// and the gradient colours; and freeing all of it again.
//
// Every load failure ends the program with a fixed message.  The level files
// are read from disk, so their sizes are checked against what each file
// holds before anything is allocated or read: a file that promises more
// than it has is "not of correct type", never a bank of zeros (a zero in the
// item layer would be a second hero start).
#include "records.h"

// ------------------------------------------------------ type descriptors ---
#define I &vxIntType
#define F &vxFltType

static const VectorType vec_special = {VX_VECTOR, kSpecialSlots, &vxIntType};
static const VectorType vec_door = {VX_VECTOR, kDoorSlots, &vxIntType};
static const VectorType vec_waypoint = {VX_VECTOR, kWaypointSlots, &vxIntType};

VX_OBJECT_TYPE(type_tlvlinfo, 46, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, &vec_special,
               &vec_special, &vec_special, I, I, &vec_door, &vec_door, &vec_door, &vec_door, &vec_door,
               &vec_door, &vec_door, I, I, I, I, I, I, I, I, I, I, I, I, I, I);
VX_OBJECT_TYPE(type_tenemyinfo, 34, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, F, F, I, I, I, F, F, I,
               I, &vec_waypoint, &vec_waypoint, I, I, I, I, I, I);
VX_OBJECT_TYPE(type_trespawnenemyinfo, 27, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, F, F, I, I, I, F, F,
               I, I, &vec_waypoint, &vec_waypoint, I);

#undef I
#undef F

// ---------------------------------------------------------------- globals ---
ScriptObject* tlvl_obj = nullptr;
tlvlinfo_rec* tlvl = nullptr;
ScriptObject* tenemy = nullptr;
ScriptObject* trespawnenemy = nullptr;

namespace {

constexpr int32_t kMaxInt = 0x7fffffff;
constexpr int32_t kMapHeaderBytes = 24;
constexpr int32_t kTransparencyHeaderBytes = 12;
constexpr int32_t kCollisionHeaderBytes = 16;
constexpr int32_t kEntityHeaderBytes = 8;
constexpr int32_t kMapLayers = 4;

// A new string: the current level's folder followed by `name`.
ScriptString* levelfile(const char* name) {
  return vxStrConcat(vxStrLoad(&tgame->levelfolder), vxStrConst(name));
}

// Ends the load with `message` as it stands, followed by the file it is
// about as the game names it (consumed), so that a player can tell which of
// the data files is broken.
void fail(const char* message, ScriptString* name) {
  ScriptString* named = vxStrConcat(vxStrConcat(vxStrConst(" ("), name), vxStrConst(")"));
  vx_RuntimeError(vxStrConcat(vxStrConst(message), named));
}

void failandend(const char* message, ScriptString* name) {
  fail(message, name);
  vx_End();
}

void closeandend(int32_t file, const char* message, ScriptString* name) {
  vx_CloseFile(file);
  failandend(message, name);
}

// Reads all four magic bytes, then compares: 1 when they spell `magic`.
int32_t readmagic(int32_t file, const char* magic) {
  int32_t same = 1;
  for (int32_t i = 0; i < 4; ++i)
    if (vx_ReadByte(file) != (static_cast<int32_t>(magic[i]) & 255)) same = 0;
  return same;
}

// One step of the loading bar.
void loadingstep() {
  iloadingpos += 1;
  ditoloadingscreen();
}

void maskwith(int32_t image, int32_t rgb) {
  vx_MaskImage(image, (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
}

// A sheet of the manifest from `path` (consumed) with its colour key and
// handle; a failed load raises `message`.
int32_t loadsheet(ScriptString* path, const vxdata::Sheet& sheet, const char* message) {
  const int32_t image = vx_LoadAnimImage(vxStrLoad(&path), sheet.cellW, sheet.cellH, 0, sheet.frames);
  if (image == 0) fail(message, path);
  vxStrRelease(path);
  if (sheet.handleKind == vxdata::kHandleAt) vx_HandleImage(image, sheet.handleX, sheet.handleY);
  if (sheet.mask >= 0) maskwith(image, sheet.mask);
  return image;
}

int32_t loadspritesheet(vxdata::SheetId id, const char* message) {
  const vxdata::Sheet& sheet = vxdata::kSheets[id];
  return loadsheet(vxStrConst(sheet.path), sheet, message);
}

// The messages of one map-buffer file.
struct MapFileText {
  const char* missing;
  const char* wrongtype;
  const char* nomemory;
};
constexpr MapFileText kLevelMapText = {"Unable to load map file", "Map file not of correct type",
                                       "Unable to grab map memory"};
constexpr MapFileText kBackMapText = {"Unable to load back map file", "Back map file not of correct type",
                                      "Unable to grab back memory"};

// Reads a map-buffer file of `layers` layers into a new bank: magic, two
// ignored words, width, height, the ignored layer word, then the cells.  A
// size of 0 or less, a cell count that overflows, or a file too short for
// its cells is not a map of the right type.
int32_t readmapbuffer(const char* name, int32_t layers, const MapFileText& text, int32_t* width,
                      int32_t* height) {
  const int32_t filesize = vx_FileSize(levelfile(name));
  const int32_t file = vx_ReadFile(levelfile(name));
  if (file == 0) failandend(text.missing, levelfile(name));
  if (readmagic(file, vxdata::kMagicMap) == 0) closeandend(file, text.wrongtype, levelfile(name));
  vx_ReadInt(file);
  vx_ReadInt(file);
  *width = vx_ReadInt(file);
  *height = vx_ReadInt(file);
  vx_ReadInt(file);
  if (*width <= 0 || *height <= 0) closeandend(file, text.wrongtype, levelfile(name));
  const int64_t cells = static_cast<int64_t>(*width) * *height;
  if (cells > kMaxInt / (4 * layers)) closeandend(file, text.wrongtype, levelfile(name));
  const int32_t bytes = static_cast<int32_t>(cells) * 4 * layers;
  if (static_cast<int64_t>(filesize) < kMapHeaderBytes + static_cast<int64_t>(bytes))
    closeandend(file, text.wrongtype, levelfile(name));
  const int32_t bank = vx_CreateBank(bytes);
  if (bank == 0) closeandend(file, text.nomemory, levelfile(name));
  if (vx_ReadBytes(bank, file, 0, bytes) < bytes) {
    vx_FreeBank(bank);
    closeandend(file, text.wrongtype, levelfile(name));
  }
  vx_CloseFile(file);
  return bank;
}

}  // namespace

void loadtransparency() {
  const int32_t filesize = vx_FileSize(levelfile(vxdata::kLevelTransparency));
  const int32_t file = vx_ReadFile(levelfile(vxdata::kLevelTransparency));
  if (file == 0) failandend("Unable to load transparancy data", levelfile(vxdata::kLevelTransparency));
  if (readmagic(file, vxdata::kMagicTransparency) == 0)
    closeandend(file, "File is not transparancy data", levelfile(vxdata::kLevelTransparency));
  vx_ReadInt(file);
  int32_t count = vx_ReadInt(file);
  // No more entries than the file holds.
  const int32_t held = filesize > kTransparencyHeaderBytes ? (filesize - kTransparencyHeaderBytes) / 4 : 0;
  if (count > held) count = held;
  if (count < 0) count = 0;
  tlvl->transparencybank = vx_CreateBank(count * 4);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t solid = vx_ReadByte(file);
    vx_PokeInt(tlvl->transparencybank, i * 4, solid == 0 ? 0 : -1);
    vx_ReadByte(file);
    vx_ReadByte(file);
    vx_ReadByte(file);
  }
  vx_CloseFile(file);
}

void loadcollision() {
  const int32_t filesize = vx_FileSize(levelfile(vxdata::kLevelCollision));
  const int32_t file = vx_ReadFile(levelfile(vxdata::kLevelCollision));
  constexpr const char* kWrongType = "Collision file not of correct type";
  if (file == 0) failandend("Unable to load collision file", levelfile(vxdata::kLevelCollision));
  if (readmagic(file, vxdata::kMagicCollision) == 0) closeandend(file, kWrongType, levelfile(vxdata::kLevelCollision));
  vx_ReadInt(file);
  const int32_t a = vx_ReadInt(file);
  const int32_t b = vx_ReadInt(file);
  const int64_t bytes = static_cast<int64_t>(a) * b;
  if (bytes <= 0 || bytes > kMaxInt || kCollisionHeaderBytes + bytes > static_cast<int64_t>(filesize))
    closeandend(file, kWrongType, levelfile(vxdata::kLevelCollision));
  const int32_t size = static_cast<int32_t>(bytes);
  tlvl->collisionbank = vx_CreateBank(size);
  if (tlvl->collisionbank == 0)
    closeandend(file, "Unable to grab collision memory", levelfile(vxdata::kLevelCollision));
  if (vx_ReadBytes(tlvl->collisionbank, file, 0, size) < size)
    closeandend(file, kWrongType, levelfile(vxdata::kLevelCollision));
  vx_CloseFile(file);
  flattendetectiondata();
}

void loadlevelmap() {
  tlvl->mapbank = readmapbuffer(vxdata::kLevelMapFile, kMapLayers, kLevelMapText, &tlvl->width, &tlvl->height);
  tlvl->layerbytes = tlvl->width * tlvl->height * 4;
  tlvl->mapbytes = tlvl->layerbytes * 4;
}

void loadbackmap() {
  tlvl->backbank =
      readmapbuffer(vxdata::kLevelBackMapFile, 1, kBackMapText, &tlvl->backwidth, &tlvl->backheight);
}

namespace {

// The shared sprite sheets loaded after the level files, in load order.
struct GameSheet {
  vxdata::SheetId id;
  int32_t tgameinfo_rec::*field;
  const char* message;
};
constexpr GameSheet kPlaySheets[] = {
    {vxdata::kSheetTobble, &tgameinfo_rec::heroimage, "Unable to load Tobble sprite"},
    {vxdata::kSheetCoinSpecial, &tgameinfo_rec::attackcoinimage, "Unable to load attack coin"},
    {vxdata::kSheetCoinSilver, &tgameinfo_rec::silvercoinimage, "Unable to load silver coin"},
    {vxdata::kSheetCoinGold, &tgameinfo_rec::goldcoinimage, "Unable to load gold coin"},
    {vxdata::kSheetRespawn, &tgameinfo_rec::respawnimage, "Unable to load respawn sprite"},
    {vxdata::kSheetArrow, &tgameinfo_rec::arrowimage, "Unable to load map object sprite"},
    {vxdata::kSheetFloorPuff, &tgameinfo_rec::floorpuffimage, "Unable to load floor puff sprite"},
    {vxdata::kSheetHitPuff, &tgameinfo_rec::hitpuffimage, "Unable to load hit puff sprite"},
    {vxdata::kSheetCoinPuff, &tgameinfo_rec::coinpuffimage, "Unable to load pickuppuff"},
    {vxdata::kSheetExplosion, &tgameinfo_rec::explosionimage, "Unable to load explosion"},
    {vxdata::kSheetExplosion2, &tgameinfo_rec::explosion2image, "Unable to load explosion"},
    {vxdata::kSheetRubble, &tgameinfo_rec::rubbleimage, "Unable to load rubble sprite"},
    {vxdata::kSheetPickups, &tgameinfo_rec::pickupsimage, "Unable to load pickup sprite"},
};

// Gradient colours per level (index 0 serves any level outside 1-8): top
// at the start, top at the end, bottom at the start, bottom at the end.
constexpr int32_t kGradients[vxdata::kLevelCount + 1][12] = {
    {10, 40, 120, 64, 32, 0, 100, 50, 100, 10, 32, 10},    {10, 40, 120, 64, 32, 0, 100, 50, 100, 10, 32, 10},
    {16, 8, 0, 10, 40, 120, 10, 8, 10, 100, 50, 100},      {130, 60, 20, 0, 0, 0, 50, 0, 128, 0, 70, 130},
    {200, 100, 20, 0, 80, 0, 0, 200, 128, 0, 70, 130},     {150, 16, 150, 0, 90, 0, 0, 0, 32, 125, 0, 0},
    {0, 16, 150, 0, 0, 0, 0, 0, 32, 125, 0, 0},            {70, 16, 20, 0, 0, 100, 0, 70, 0, 20, 100, 0},
    {0, 36, 170, 50, 20, 0, 0, 70, 0, 0, 100, 200},
};
constexpr int32_t kColourBands = 20;

tenemygenerationinfo_rec* gentype(int32_t type) { return rec<tenemygenerationinfo_rec>(arr1(genenemytypes, type).o); }

VxSlot& enemyimage(int32_t slot) { return vecAt(tgame->enemyimages, kEnemyImageSlots, slot); }

void freeimage(int32_t* image) {
  if (*image != 0) vx_FreeImage(*image);
  *image = 0;
}

void freebank(int32_t* bank) {
  if (*bank != 0) vx_FreeBank(*bank);
  *bank = 0;
}

}  // namespace

// ------------------------------------------------------------- loadlevel ---
void loadlevel() {
  loadingstep();
  if (tpreference->soundoff == 0) {
    tlvl->doorsound = vx_LoadSound(levelfile(vxdata::kLevelDoorSound));
    vx_SoundVolume(tlvl->doorsound, 0.8f);
    vx_SoundPitch(tlvl->doorsound, vxdata::kLevelDoorSoundRate);
  }

  loadingstep();
  tlvl->worldimage = vx_LoadImage(levelfile(vxdata::kLevelWorld));
  if (tlvl->worldimage == 0) fail("unable to load world view", levelfile(vxdata::kLevelWorld));
  maskwith(tlvl->worldimage, vxdata::kMaskGreen);

  loadingstep();
  tlvl->staticimage = vx_LoadImage(levelfile(vxdata::kLevelStatic));
  if (tlvl->staticimage == 0) fail("Unable to load back image", levelfile(vxdata::kLevelStatic));
  maskwith(tlvl->staticimage, vxdata::kMaskGreen);

  loadingstep();
  tlvl->tilesimage =
      loadsheet(levelfile(vxdata::kLevelTiles.path), vxdata::kLevelTiles, "Unable to load tiles image");

  loadingstep();
  loadlevelmap();

  loadingstep();
  tlvl->backtilesimage = loadsheet(levelfile(vxdata::kLevelBackTiles.path), vxdata::kLevelBackTiles,
                                   "Unable to load back tiles image");

  loadingstep();
  loadtransparency();

  loadingstep();
  loadbackmap();

  loadingstep();
  loadcollision();

  for (const GameSheet& sheet : kPlaySheets) {
    loadingstep();
    tgame->*sheet.field = loadspritesheet(sheet.id, sheet.message);
  }

  loadingstep();
  loadenemycontroldata();
  loadingstep();
  loadenemys();
  loadingstep();
  loadbackgroundcolours();

  loadingstep();
  tgame->exitimage = loadspritesheet(vxdata::kSheetExit, "Unable to load exit sprite");
  loadingstep();
  tgame->keysimage = loadspritesheet(vxdata::kSheetKeys, "Unable to load key sprite");
  loadingstep();
  tgame->doorsimage =
      loadsheet(levelfile(vxdata::kLevelDoors.path), vxdata::kLevelDoors, "Unable to load door sprite");
  loadingstep();
  tgame->mapobjectimage = loadspritesheet(vxdata::kSheetMapObject, "Unable to load map object sprite");
  loadingstep();
  tgame->footimage = loadspritesheet(vxdata::kSheetTobbleAttackFoot, "Unable to load Tobble attack foot sprite");
}

// Splits the collision bytes into the ground the hero walks on and the
// hazards: deadly ground is empty for walking and found only in hazardbank.
void flattendetectiondata() {
  if (tlvl->hazardbank != 0) return;
  const int32_t size = vx_BankSize(tlvl->collisionbank);
  tlvl->hazardbank = vx_CreateBank(size);
  for (int32_t i = 0; i < size; ++i) {
    const int32_t v = vx_PeekByte(tlvl->collisionbank, i);
    int32_t walk = -1, hazard = -1;
    if (v == vxdata::kGroundEmpty || v == vxdata::kGroundSolid || v == vxdata::kGroundOneWay) {
      walk = v;
      hazard = v;
    } else if (v == vxdata::kGroundDeadly) {
      walk = vxdata::kGroundEmpty;
      hazard = vxdata::kGroundDeadly;
    }
    vx_PokeByte(tlvl->collisionbank, i, walk);
    vx_PokeByte(tlvl->hazardbank, i, hazard);
  }
}

// Waypoint cells are taken into the level's map (the start cell too): the
// enemy kinds turn them into pixels (* 16) and add sprite sizes, which must
// stay well inside an int whatever the file says.
constexpr int32_t kMaxWaypointCell = (kMaxInt - 1024) / 16;
static int32_t intomap(int32_t cell, int32_t size) {
  const int32_t last = (size < kMaxWaypointCell ? size : kMaxWaypointCell) - 1;
  return cell < 0 ? 0 : cell > last ? last : cell;
}

// The respawn delay of each generation type of the level set: read with the
// type table, kept beside it for the records placed.
static int32_t enemyrespawndelays[kGenEnemyTypes] = {};

ScriptObject* placelevelenemy(int32_t type, const EnemyCell* cells, int32_t count) {
  if (count > kWaypointSlots) count = kWaypointSlots;
  ScriptObject* o = vxObjNew(vxType(type_tenemyinfo));
  tenemyinfo_rec* e = vxFields<tenemyinfo_rec>(o);
  e->respawns = 1;
  e->lifetime = 0;
  e->type = type;
  e->waypointcount = count - 1;
  for (int32_t i = 0; i < count; ++i) {
    vecAt(e->waypointx, kWaypointSlots, i).i = cells[i].column;
    vecAt(e->waypointy, kWaypointSlots, i).i = cells[i].row;
  }
  e->x = static_cast<float>(cells[0].column) * 16.0f;
  e->y = static_cast<float>(cells[0].row) * 16.0f;
  e->xspeed = 0.0f;
  e->yspeed = 0.0f;
  e->dead = 0;
  return o;
}

void applyenemytype(tenemyinfo_rec* e) {
  const tenemygenerationinfo_rec* g = gentype(e->type);
  e->kind = g->kind;
  e->animkind = g->animkind;
  e->points = g->points;
  e->harms = g->harms;
  e->kickable = g->kickable;
  e->dieontouch = g->dieontouch;
  e->image = enemyimage(g->sheet).i;
  // Types past the table are dropped once the level set is read.
  e->respawndelay = e->type >= 0 && e->type < kGenEnemyTypes ? enemyrespawndelays[e->type] : 0;
  e->knockback = g->knockback;
}

// Entity.dat: one enemy record per placement, its start cell as waypoint 0
// and each flagged slot as the next waypoint.
void loadenemycontroldata() {
  tlvl->entitycount = 0;
  const int32_t filesize = vx_FileSize(levelfile(vxdata::kLevelEntity));
  const int32_t file = vx_ReadFile(levelfile(vxdata::kLevelEntity));
  if (file == 0) failandend("Unable to load map file", levelfile(vxdata::kLevelEntity));
  if (readmagic(file, vxdata::kMagicEntity) == 0)
    closeandend(file, "Entity file not of correct type", levelfile(vxdata::kLevelEntity));
  int32_t count = vx_ReadInt(file);
  // Only as many records as the file holds.
  const int32_t held =
      filesize > kEntityHeaderBytes ? (filesize - kEntityHeaderBytes) / vxdata::kEntityRecordBytes : 0;
  if (count > held) count = held;
  static_assert(vxdata::kEntityWaypointSlots < kWaypointSlots, "every waypoint slot of a placement must fit");
  EnemyCell cells[vxdata::kEntityWaypointSlots + 1];
  for (int32_t k = 0; k < count; ++k) {
    tlvl->entitycount += 1;
    cells[0].column = intomap(vx_ReadInt(file), tlvl->width);
    cells[0].row = intomap(vx_ReadInt(file), tlvl->height);
    const int32_t type = vx_ReadInt(file);
    int32_t used = 1;
    for (int32_t s = 0; s < vxdata::kEntityWaypointSlots; ++s) {
      const int32_t flag = vx_ReadInt(file);
      const int32_t wx = intomap(vx_ReadInt(file), tlvl->width);
      const int32_t wy = intomap(vx_ReadInt(file), tlvl->height);
      if (flag != 1) continue;
      cells[used++] = {wx, wy};
    }
    placelevelenemy(type, cells, used);
  }
  vx_CloseFile(file);
}

// The level set's sprite sheets and type table from its Data block, applied
// to the type table and to every placed enemy; placements of a type the set
// does not define are dropped.
void loadenemys() {
  const int32_t level = tgame->level;
  if (level < 1 || level > vxdata::kLevelCount) {
    vx_End();
    return;
  }
  vxRestore(data_enemies[vxdata::kLevelSetOfLevel[level]]);

  const int32_t sheets = vxReadInt();
  for (int32_t i = 0; i < sheets; ++i) {
    const int32_t slot = vxReadInt();
    ScriptString* file = vxReadStr();
    const int32_t red = vxReadInt(), green = vxReadInt(), blue = vxReadInt();
    const int32_t cellw = vxReadInt(), cellh = vxReadInt();
    const int32_t first = vxReadInt(), count = vxReadInt();
    const int32_t handlex = vxReadInt(), handley = vxReadInt();
    VxSlot& image = enemyimage(slot);
    if (image.i != 0) vx_FreeImage(image.i);
    image.i = vx_LoadAnimImage(vxStrLoad(&file), cellw, cellh, first, count);
    if (image.i == 0) {
      vx_RuntimeError(vxStrConcat(vxStrConst("Unable to load"), file));
      file = nullptr;
    }
    vxStrRelease(file);
    enemyimageframes[slot] = count;
    vx_HandleImage(image.i, handlex, handley);
    vx_MaskImage(image.i, red, green, blue);
  }

  for (int32_t& delay : enemyrespawndelays) delay = 0;
  const int32_t types = vxReadInt();
  for (int32_t i = 0; i < types; ++i) {
    const int32_t type = vxReadInt();
    const int32_t kind = vxReadInt(), animkind = vxReadInt(), points = vxReadInt(), sheet = vxReadInt();
    const int32_t harms = vxReadInt(), kickable = vxReadInt(), dieontouch = vxReadInt();
    const int32_t respawndelay = vxReadInt(), knockback = vxReadInt();
    tenemygenerationinfo_rec* g = gentype(type);
    g->defined = 1;
    g->type = type;
    g->kind = kind;
    g->animkind = animkind;
    g->points = points;
    g->sheet = sheet;
    g->harms = harms;
    g->kickable = kickable;
    g->dieontouch = dieontouch;
    g->knockback = knockback;
    if (type >= 0 && type < kGenEnemyTypes) enemyrespawndelays[type] = respawndelay;
    for (int32_t more = vxObjEachFirst(&tenemy, vxType(type_tenemyinfo)); more; more = vxObjEachNext(&tenemy)) {
      tenemyinfo_rec* e = vxFields<tenemyinfo_rec>(tenemy);
      if (e->type == type) applyenemytype(e);
    }
  }

  // A placement of an unknown type would have no sheet and no behaviour.
  for (int32_t more = vxObjEachFirst(&tenemy, vxType(type_tenemyinfo)); more; more = vxObjEachNext(&tenemy)) {
    const int32_t type = vxFields<tenemyinfo_rec>(tenemy)->type;
    if (type < 0 || type >= kGenEnemyTypes || gentype(type)->defined == 0) vxObjDelete(tenemy);
  }
}

void loadbackgroundcolours() {
  int32_t level = tgame->level;
  if (level < 1 || level > vxdata::kLevelCount) level = 0;
  const int32_t* c = kGradients[level];
  tlvl->colourbands = kColourBands;
  tlvl->topstartred = c[0];
  tlvl->topstartgreen = c[1];
  tlvl->topstartblue = c[2];
  tlvl->topendred = c[3];
  tlvl->topendgreen = c[4];
  tlvl->topendblue = c[5];
  tlvl->bottomstartred = c[6];
  tlvl->bottomstartgreen = c[7];
  tlvl->bottomstartblue = c[8];
  tlvl->bottomendred = c[9];
  tlvl->bottomendgreen = c[10];
  tlvl->bottomendblue = c[11];
}

void terminatelevel() {
  freebank(&tlvl->hazardbank);
  freeimage(&tgame->keysimage);
  freeimage(&tgame->doorsimage);
  freeimage(&tgame->mapobjectimage);
  freeimage(&tgame->footimage);
  freeimage(&tgame->exitimage);
  for (int32_t t = 0; t < kGenEnemyTypes; ++t) gentype(t)->defined = 0;
  for (int32_t slot = 0; slot < kEnemyImageSlots; ++slot) {
    freeimage(&enemyimage(slot).i);
    enemyimageframes[slot] = 0;
  }
  vxObjDeleteEach(vxType(type_trespawnenemyinfo));
  vxObjDeleteEach(vxType(type_tenemyinfo));
  freeimage(&tgame->silvercoinimage);
  freeimage(&tgame->goldcoinimage);
  freeimage(&tgame->respawnimage);
  freeimage(&tgame->arrowimage);
  freeimage(&tgame->floorpuffimage);
  freeimage(&tgame->hitpuffimage);
  freeimage(&tgame->coinpuffimage);
  freeimage(&tgame->explosionimage);
  freeimage(&tgame->explosion2image);
  freeimage(&tgame->rubbleimage);
  freeimage(&tgame->pickupsimage);
  freeimage(&tgame->attackcoinimage);
  freeimage(&tgame->heroimage);
  freebank(&tlvl->collisionbank);
  freebank(&tlvl->backbank);
  freebank(&tlvl->transparencybank);
  freeimage(&tlvl->backtilesimage);
  freebank(&tlvl->mapbank);
  freeimage(&tlvl->tilesimage);
  freeimage(&tlvl->staticimage);
  freeimage(&tlvl->worldimage);
  if (tlvl->doorsound != 0) vx_FreeSound(tlvl->doorsound);
  tlvl->doorsound = 0;
}
