// The game's data manifest: every file the game reads from its Data folder,
// with the geometry the game loads it with.  The data generator writes the
// files from these tables and the game module reads the same tables, so the
// two cannot disagree.
//
// Freestanding on purpose: only ints, const char* and constexpr arrays, no
// standard library, so the game module can include it as it is.
//
// Paths are in the game's own form ("Data\Sprites\Tobble.png", backslashes,
// exact case); the runtime's path helper turns the separators into '/'.
#ifndef VEXIL_GAME_DATA_H
#define VEXIL_GAME_DATA_H

namespace vxdata {

// ---------------------------------------------------------------- masks ---
// Colour keys as 0xRRGGBB.
constexpr int kMaskGreen = 0x00FF00;
constexpr int kMaskMagenta = 0xFF00FF;
constexpr int kMaskBlue = 0x0000FF;
constexpr int kMaskNone = -1;  // drawn with DrawBlock, never keyed

// Handle kinds for a sheet.
constexpr int kHandleTopLeft = 0;  // no HandleImage call
constexpr int kHandleAt = 1;       // HandleImage(handleX, handleY)
constexpr int kHandleMid = 2;      // MidHandle

// One picture or animation strip.  frames == 1 and cellW/cellH == the whole
// picture for single images.  perRow: cells per row in the file (the loader
// cuts left to right, top to bottom).
struct Sheet {
  const char* path;
  int cellW, cellH, frames;
  int mask;  // 0xRRGGBB or kMaskNone
  int handleKind, handleX, handleY;
  int perRow;
  int bmp;  // 1: written as 24-bit BMP instead of PNG
};

// ------------------------------------------------------- shared sprites ---
// Hero sheet frames (80 x 80, feet at 40,79).  Facing left / right pairs.
//  0-4   run left (cycle 0,1,2,3,4,3,2,1)   8-12 run right
//  5 / 13 crouch (down held)                 6 / 14 stand
//  7 / 15 skid or push                       16, 23 dance poses
//  18 / 21 jump rising                       19 / 20 stand, drifting
//  24-28 dance cycle                         31 / 39 door travel
//  32-36 dance idle cycle                    40 / 41 bonus count poses
//  42 / 43 dance wave                        44-47 kick (44/45 right, 46/47 left)
//  48 level-start pose                       50-51 fall right, 52-53 fall left
//  the other frames are spares in the same style.
enum HeroFrame : int {
  kHeroRunLeft0 = 0, kHeroCrouchLeft = 5, kHeroStandLeft = 6, kHeroSkidLeft = 7,
  kHeroRunRight0 = 8, kHeroCrouchRight = 13, kHeroStandRight = 14, kHeroSkidRight = 15,
  kHeroJumpLeft = 18, kHeroDriftLeft = 19, kHeroDriftRight = 20, kHeroJumpRight = 21,
  kHeroTravelLeft = 31, kHeroTravelRight = 39, kHeroCheer0 = 40, kHeroCheer1 = 41,
  kHeroKickRight0 = 44, kHeroKickRight1 = 45, kHeroKickLeft0 = 46, kHeroKickLeft1 = 47,
  kHeroStart = 48, kHeroFallRight0 = 50, kHeroFallLeft0 = 52,
};

enum SheetId : int {
  kSheetLoadingTobble, kSheetBigFont, kSheetSmallFont, kSheetCogs, kSheetDrKovelin,
  kSheetMenuArrow, kSheetCompletedA, kSheetCompletedB, kSheetDeadBolt, kSheetDeadNut,
  kSheetTobble, kSheetTobbleAttackFoot, kSheetCoinSpecial, kSheetCoinSilver,
  kSheetCoinGold, kSheetRespawn, kSheetArrow, kSheetFloorPuff, kSheetHitPuff,
  kSheetCoinPuff, kSheetExplosion, kSheetExplosion2, kSheetRubble, kSheetPickups,
  kSheetExit, kSheetKeys, kSheetMapObject,
  kSheetHudNumbers, kSheetHudIcons, kSheetHudHealthBar, kSheetHudKeys, kSheetHudArrows,
  kSheetHudGotoExit, kSheetHudMapBits, kSheetHudPaused,
  kSheetIntroShadow,
  kSheetCount
};

constexpr Sheet kSheets[kSheetCount] = {
    {"Data\\Menu\\LoadingTobble.png", 80, 64, 2, kMaskMagenta, kHandleMid, 40, 32, 2, 0},
    {"Data\\Menu\\BigFont.png", 32, 32, 256, kMaskBlue, kHandleTopLeft, 0, 0, 16, 0},
    {"Data\\Menu\\SmallFont.png", 32, 32, 256, kMaskBlue, kHandleTopLeft, 0, 0, 16, 0},
    {"Data\\Menu\\Cogs.png", 160, 160, 15, kMaskGreen, kHandleMid, 80, 80, 5, 0},
    {"Data\\Menu\\DrKovelin.png", 360, 72, 1, kMaskBlue, kHandleMid, 180, 36, 1, 0},
    {"Data\\Menu\\Arrow.png", 32, 32, 2, kMaskBlue, kHandleAt, 16, 16, 2, 0},  // 0 still, 1 moving
    {"Data\\Menu\\CompletedA.png", 16, 16, 1, kMaskBlue, kHandleMid, 8, 8, 1, 0},  // rocket
    {"Data\\Menu\\CompletedB.png", 8, 8, 1, kMaskBlue, kHandleMid, 4, 4, 1, 0},    // spark
    {"Data\\Sprites\\DeadBolt.bmp", 16, 16, 4, kMaskGreen, kHandleTopLeft, 0, 0, 4, 1},
    {"Data\\Sprites\\DeadNut.bmp", 16, 16, 4, kMaskGreen, kHandleTopLeft, 0, 0, 4, 1},
    {"Data\\Sprites\\Tobble.png", 80, 80, 64, kMaskMagenta, kHandleAt, 40, 79, 8, 0},
    // 0 right kick, 1 left kick; the foot reaches about 38 px at y - 30.
    {"Data\\Sprites\\TobbleAttackFoot.png", 80, 80, 2, kMaskMagenta, kHandleAt, 40, 79, 2, 0},
    {"Data\\Sprites\\CoinSpecial.png", 32, 32, 32, kMaskGreen, kHandleTopLeft, 0, 0, 8, 0},
    {"Data\\Sprites\\CoinSilver.png", 16, 16, 32, kMaskGreen, kHandleTopLeft, 0, 0, 16, 0},
    {"Data\\Sprites\\CoinGold.png", 16, 16, 32, kMaskGreen, kHandleTopLeft, 0, 0, 16, 0},
    // 4-6 active post, 7 idle post, 0-6 flicker while touched.
    {"Data\\Sprites\\Respawn.png", 40, 40, 8, kMaskGreen, kHandleAt, 20, 40, 8, 0},
    {"Data\\Sprites\\Arrow.png", 16, 16, 8, kMaskGreen, kHandleTopLeft, 0, 0, 8, 0},
    // 0-7 drift left, 8-15 drift right.
    {"Data\\Sprites\\FloorPuff.png", 32, 16, 16, kMaskBlue, kHandleAt, 16, 15, 8, 0},
    {"Data\\Sprites\\HitPuff.png", 32, 32, 8, kMaskBlue, kHandleAt, 16, 16, 8, 0},
    {"Data\\Sprites\\CoinPuff.png", 32, 32, 6, kMaskBlue, kHandleAt, 16, 16, 6, 0},
    {"Data\\Sprites\\Explosion.png", 64, 64, 5, kMaskGreen, kHandleAt, 32, 32, 5, 0},
    {"Data\\Sprites\\Explosion2.png", 32, 32, 5, kMaskGreen, kHandleAt, 16, 16, 5, 0},
    {"Data\\Sprites\\Rubble.png", 16, 16, 1, kMaskGreen, kHandleAt, 8, 8, 1, 0},
    // 0/5 health, 1/6 full health, 2/7 bomb, 3/8 extra time, 4/9 extra life.
    {"Data\\Sprites\\Pickups.png", 16, 16, 10, kMaskGreen, kHandleTopLeft, 0, 0, 10, 0},
    {"Data\\Sprites\\Exit.png", 32, 32, 4, kMaskGreen, kHandleAt, 16, 16, 4, 0},
    // key k (1-4) spins through frames 32 (k - 1) .. 32 (k - 1) + 31.
    {"Data\\Sprites\\Keys.png", 32, 32, 128, kMaskGreen, kHandleTopLeft, 0, 0, 16, 0},
    // 0-3 map pieces, 4-7 the same pieces greyed (missing).
    {"Data\\Sprites\\MapObject.png", 32, 32, 8, kMaskGreen, kHandleTopLeft, 0, 0, 8, 0},
    {"Data\\HUD\\Numbers.png", 16, 16, 11, kMaskMagenta, kHandleTopLeft, 0, 0, 11, 0},  // 10 = gap
    {"Data\\HUD\\Icons.png", 32, 32, 4, kMaskMagenta, kHandleTopLeft, 0, 0, 4, 0},  // lives, clock, kicks
    {"Data\\HUD\\HealthBar.png", 32, 16, 6, kMaskMagenta, kHandleTopLeft, 0, 0, 6, 0},  // 0 full .. 5 empty
    {"Data\\HUD\\Keys.png", 16, 16, 5, kMaskMagenta, kHandleTopLeft, 0, 0, 5, 0},  // 0 empty, 1-4
    // frame f points (16 - f) * 22.5 degrees counter-clockwise from the right.
    {"Data\\HUD\\Arrows.png", 16, 16, 16, kMaskGreen, kHandleAt, 8, 8, 16, 0},
    {"Data\\HUD\\GotoExit.png", 64, 48, 1, kMaskGreen, kHandleTopLeft, 0, 0, 1, 0},
    // 0-3 keys, 4 hero, 5 missing piece, 6-9 door pairs, 10 exit, 11 spare.
    {"Data\\HUD\\MapBits.png", 32, 32, 12, kMaskMagenta, kHandleAt, 16, 16, 12, 0},
    {"Data\\HUD\\Paused.png", 256, 64, 1, kMaskBlue, kHandleMid, 128, 32, 1, 0},
    // drawn unmasked at y 276 on the intro's grey 72,72,72
    {"Data\\Intro\\Shadow.png", 64, 12, 1, kMaskNone, kHandleTopLeft, 0, 0, 1, 0},
};

// ------------------------------------------------------- enemy sheets ---
enum EnemySheetId : int {
  kEnemyReaper, kEnemyFloatSkull, kEnemyEgore, kEnemyWhirlwind, kEnemyCook,
  kEnemyFlyingHead, kEnemyFireball, kEnemyCannonLeft, kEnemyCannonRight,
  kEnemySmallGhost, kEnemyPlantLeft, kEnemyPlantRight, kEnemySkullball,
  kEnemyFireJumpball, kEnemyDualArm, kEnemyBones, kEnemyBonesAmmo, kEnemyBat,
  kEnemyDragonRight, kEnemyMummy, kEnemySpider, kEnemyUpSpike, kEnemyRock,
  kEnemySnakeHead, kEnemyCopper, kEnemyBullet, kEnemyDog, kEnemyDriller,
  kEnemyBolt, kEnemyBin, kEnemyPlane, kEnemyBomb, kEnemySpaceShip, kEnemyPlasma,
  kEnemyStomper, kEnemyAlien,
  kEnemySheetCount
};

// Frame meaning ("+n by direction": the second half faces the other way):
//  Reaper 0-2 float right, 3-5 left.  FloatSkull 0-1 chatter, 2-3 the other way.
//  Egore 0-3 walk right, 4-7 walk left (1 / 6 stand).  Cook 0-3 right, 4-7 left.
//  Whirlwind 0-1 spin.  FlyingHead 0-2 flap, 3-5 the other way.
//  Fireball / Skullball / FireJumpball 0-2 flying right, 3-5 flying left.
//  Cannon 0-3 recoil.  SmallGhost 0-2 / 3-5 drift, 6 hidden.  Plants 0-4 spit.
//  DualArm 0 rest, 1-4 swing.  Bones 0-2 / 3-5 walk.  BonesAmmo 0-3 spin.
//  Bat 0-3 / 4-7 flap.  DragonRight 0 watch, 1 breathe.  Mummy 0-5 / 6-11 walk.
//  Spider 0-1 crawl.  SnakeHead 0-7 rise facing right, 8-15 facing left.
//  Copper 0-4 aim right, 5-9 aim left, 10 stand right, 11-14 walk right,
//  15-18 walk left, 19 stand left.  Bullet 0-9 the ten flight directions.
//  Dog 0 idle left, 1-3 run left, 4 idle right, 5-7 run right, 8 / 9 bark.
//  Driller 0-1 drill, 2 aim left, 3 aim right.  Bolt 0 right, 1 left.
//  Bin 0-4 facing left (stand, look, crouch, fly, land), 5-9 facing right.
//  Plane 0-1 flying left, 2-3 flying right.  Stomper 0-8 drop depth.
//  Alien 0-4 facing left (idle, look, fidget x3), 5-9 facing right.
constexpr Sheet kEnemySheets[] = {
    {"Data\\Sprites\\Reaper.png", 128, 128, 6, kMaskGreen, kHandleAt, 64, 64, 6, 0},
    {"Data\\Sprites\\FloatSkull.png", 32, 48, 4, kMaskGreen, kHandleAt, 16, 24, 4, 0},
    {"Data\\Sprites\\Egore.png", 64, 96, 8, kMaskGreen, kHandleAt, 32, 80, 8, 0},
    {"Data\\Sprites\\Whirlwind.png", 64, 64, 2, kMaskMagenta, kHandleAt, 16, 48, 2, 0},
    {"Data\\Sprites\\Cook.png", 64, 96, 8, kMaskGreen, kHandleAt, 32, 80, 8, 0},
    {"Data\\Sprites\\FlyingHead.png", 64, 64, 6, kMaskGreen, kHandleAt, 32, 32, 6, 0},
    {"Data\\Sprites\\Fireball.png", 48, 32, 6, kMaskGreen, kHandleAt, 24, 16, 6, 0},
    {"Data\\Sprites\\CannonLeft.png", 64, 32, 4, kMaskGreen, kHandleAt, 32, 16, 4, 0},
    {"Data\\Sprites\\CannonRight.png", 64, 32, 4, kMaskGreen, kHandleAt, 32, 16, 4, 0},
    {"Data\\Sprites\\SmallGhost.png", 48, 48, 7, kMaskGreen, kHandleAt, 24, 24, 7, 0},
    {"Data\\Sprites\\PlantLeft.png", 112, 80, 5, kMaskBlue, kHandleAt, 56, 54, 5, 0},
    {"Data\\Sprites\\PlantRight.png", 112, 80, 5, kMaskBlue, kHandleAt, 56, 54, 5, 0},
    {"Data\\Sprites\\Skullball.png", 48, 32, 6, kMaskGreen, kHandleAt, 24, 16, 6, 0},
    {"Data\\Sprites\\FireJumpball.png", 32, 48, 6, kMaskGreen, kHandleAt, 16, 34, 6, 0},
    {"Data\\Sprites\\DualArm.png", 96, 64, 5, kMaskBlue, kHandleAt, 48, 48, 5, 0},
    {"Data\\Sprites\\Bones.png", 64, 96, 6, kMaskGreen, kHandleAt, 32, 80, 6, 0},
    {"Data\\Sprites\\BonesAmmo.png", 16, 16, 4, kMaskGreen, kHandleAt, 8, 8, 4, 0},
    {"Data\\Sprites\\Bat.png", 32, 64, 8, kMaskGreen, kHandleAt, 16, 48, 8, 0},
    {"Data\\Sprites\\DragonRight.png", 128, 256, 2, kMaskGreen, kHandleAt, 64, 256, 2, 0},
    {"Data\\Sprites\\Mummy.png", 64, 64, 12, kMaskGreen, kHandleAt, 32, 47, 12, 0},
    {"Data\\Sprites\\Spider.png", 32, 48, 2, kMaskGreen, kHandleAt, 8, 24, 2, 0},
    {"Data\\Sprites\\UpSpike.png", 32, 128, 1, kMaskGreen, kHandleAt, 16, 112, 1, 0},
    {"Data\\Sprites\\Rock.png", 32, 32, 1, kMaskGreen, kHandleAt, 16, 17, 1, 0},
    {"Data\\Sprites\\SnakeHead.png", 64, 64, 16, kMaskGreen, kHandleAt, 32, 64, 8, 0},
    {"Data\\Sprites\\Copper.png", 96, 64, 20, kMaskGreen, kHandleAt, 48, 45, 10, 0},
    {"Data\\Sprites\\Bullet.png", 16, 16, 10, kMaskGreen, kHandleAt, 8, 8, 10, 0},
    {"Data\\Sprites\\Dog.png", 48, 48, 10, kMaskGreen, kHandleAt, 24, 32, 10, 0},
    {"Data\\Sprites\\Driller.png", 48, 64, 4, kMaskGreen, kHandleAt, 24, 48, 4, 0},
    {"Data\\Sprites\\Bolt.png", 16, 16, 2, kMaskGreen, kHandleAt, 8, 8, 2, 0},
    {"Data\\Sprites\\Bin.png", 32, 48, 10, kMaskGreen, kHandleAt, 16, 32, 10, 0},
    {"Data\\Sprites\\Plane.png", 80, 32, 4, kMaskGreen, kHandleAt, 40, 10, 4, 0},
    {"Data\\Sprites\\Bomb.png", 16, 32, 1, kMaskGreen, kHandleAt, 8, 30, 1, 0},
    {"Data\\Sprites\\SpaceShip.png", 48, 32, 1, kMaskGreen, kHandleAt, 24, 16, 1, 0},
    {"Data\\Sprites\\Plasma.png", 16, 16, 4, kMaskGreen, kHandleAt, 8, 8, 4, 0},
    {"Data\\Sprites\\Stomper.png", 48, 144, 9, kMaskGreen, kHandleAt, 24, 0, 9, 0},
    {"Data\\Sprites\\Alien.png", 128, 48, 10, kMaskGreen, kHandleAt, 64, 24, 5, 0},
};
// One row per EnemySheetId, each a real sheet: a row left out would be read
// past the table (or, sized by the count, zero-filled).
static_assert(sizeof(kEnemySheets) / sizeof(kEnemySheets[0]) == kEnemySheetCount,
              "kEnemySheets needs one row for every EnemySheetId, in its order");
constexpr bool everyEnemySheetIsDrawn() {
  for (const Sheet& s : kEnemySheets)
    if (!s.path || s.cellW <= 0 || s.cellH <= 0 || s.frames <= 0 || s.perRow <= 0) return false;
  return true;
}
static_assert(everyEnemySheetIsDrawn(),
              "a kEnemySheets row has no path or no cell size, frame count or frames per row");

// ---------------------------------------------------------- level sets ---
// Sheet rows of a level set's enemy block: slot in the game's enemy image
// table and the sheet loaded into it (first frame always 0).
struct EnemySlot {
  int slot, sheet;
};
// Where the levels put an enemy type: the data generator has one placement
// for each (tools/datagen/src/levels_enemies.cpp), and its build fails on a style
// it lacks.
enum EnemyPlacement : int {
  kPlaceNone,      // never in a level: a projectile, which only the game spawns
  kPlaceWalker,    // paces a stretch of floor from end to end
  kPlaceFlier,     // circles over a stretch with open air above it
  kPlaceCircuit,   // flies a wide loop high over a stretch
  kPlaceThread,    // climbs up and down a thread from a roof of rock
  kPlaceLeftEnd,   // sits on the floor at a stretch's left end
  kPlaceRightEnd,  // sits on the floor at a stretch's right end
  kPlacePit,       // waits in a pit, over the deadly ground
  kPlaceRiser,     // rises out of the floor of a long stretch under open sky
  kPlaceSpike,     // waits in the floor, its triggers beside it
  kPlaceDropper,   // a rock under a roof of rock, its triggers ahead of it
  kPlaceEmerger,   // rests in the floor and comes up at a few cells of it
  kPlaceStomper,   // hangs from a roof of rock and drops onto the floor
  kPlaceBurrower,  // waits in the floor near a stretch's right end
  kPlaceJumper,    // jumps between the two ends of a stretch
  kPlaceDiver,     // dives at a few columns of a stretch
  kPlacementCount
};

// Behaviour numbers: a type row's `kind`, the routine that moves an enemy
// of the type (enemyai_<name>_routine in game/logic/src/enemy_kinds.cpp).
// Levels and the game's records store the numbers, so each keeps its value.
namespace behaviour {
constexpr int egorewalknpause = 0;     // walks its path, pausing at each waypoint
constexpr int skullfloatpingpong = 1;  // floats its path to the end and back
constexpr int skullfloatrandom = 2;    // floats its path, turning at random
constexpr int whirlwind = 3;           // drifts along its path
constexpr int cook = 4;                // walks its path without pausing
constexpr int wingedhead = 5;          // flies its path, resting at waypoints
constexpr int cannonleft = 6;          // fires cannonballs to the right
constexpr int cannonright = 7;         // fires cannonballs to the left
constexpr int cannonball = 8;          // flies straight on
constexpr int smallghost = 9;          // flies its path, vanishing and showing up again
constexpr int plantleft = 10;          // spits skull balls to the right
constexpr int skullball = 11;          // falls slowly as it flies
constexpr int plantright = 12;         // spits skull balls to the left
constexpr int lavaspitter = 13;        // throws lava balls up out of a pit
constexpr int lavaball = 14;           // falls back into the lava
constexpr int arm = 15;                // walks fast, pausing at each waypoint
constexpr int bones = 16;              // walks its path throwing bones
constexpr int bonesammo = 17;          // a thrown bone: bounces once
constexpr int bat = 18;                // flies its path
constexpr int dragonright = 19;        // rises out of the ground and breathes skull balls
constexpr int mummy = 20;              // walks its path along the floor
constexpr int spider = 21;             // climbs its thread up and down
constexpr int upspike = 22;            // shoots up out of the floor at a trigger
constexpr int stonedrop = 23;          // drops from a roof of rock onto the hero
constexpr int snakehead = 24;          // comes up out of the floor and spits
constexpr int snakesammo = 25;         // what the snake head spits
constexpr int copper = 26;             // patrols, aims and shoots
constexpr int bullet = 27;             // flies as the copper aimed it
constexpr int stomper = 28;            // drops from a roof of rock and bounces
constexpr int dog = 29;                // guards its waypoints, running to the hero's
constexpr int driller = 30;            // drills, and fires bolts at a trigger
constexpr int bolt = 31;               // flies straight for a while
constexpr int bin = 32;                // jumps at the hero between two columns
constexpr int plane = 33;              // circles high and drops bombs
constexpr int bomb = 34;               // falls ever faster
constexpr int spaceship = 35;          // dives at a column firing plasma
constexpr int plasma = 36;             // flies straight at the hero
constexpr int alien = 37;              // jumps between two columns
}  // namespace behaviour

// Look numbers: a type row's `animkind`, the routine that picks an enemy's
// frame (enemyanim_<name>_draw in game/logic/src/enemy_anims.cpp) and, with
// it, how the enemy dies and comes back.  Stored like the behaviours.
namespace look {
constexpr int none = 0;  // no routine: the behaviour sets the frames
constexpr int egore = 1;
constexpr int yappinskull = 2;
constexpr int yappinskull2 = 3;  // the same look again; no type row uses it
constexpr int whirlwind = 4;
constexpr int reaper = 5;
constexpr int cook = 6;
constexpr int wingedhead = 7;
constexpr int cannonball = 8;
constexpr int smallghost = 9;
constexpr int skullball = 10;
constexpr int lavaball = 11;
constexpr int bones = 13;
constexpr int bonesammo = 14;
constexpr int bat = 15;
constexpr int dragonright = 16;
constexpr int mummy = 17;
constexpr int spider = 18;
constexpr int upspike = 19;
constexpr int stonedrop = 20;
constexpr int snakehead = 21;
constexpr int snakesammo = 22;
constexpr int copper = 23;
constexpr int bullet = 24;
constexpr int stomper = 25;
}  // namespace look

// Type rows: the game's genenemytypes entries.  kind (a behaviour above) and
// animkind (a look above) together name a row of the game's enemy table
// (game/logic/src/enemy_table.cpp), whose build fails on a pair it lacks.
// sheetSlot indexes the set's slot table.  Flags are 0/1; respawnDelay in
// ms.  The game reads the fields from type to knockback; the rest are the
// levels': placement says where levels put the type in Entity.dat
// (kPlaceNone for projectiles, which only the game spawns).
struct EnemyType {
  int type, kind, animkind, points, sheetSlot;
  int harms, kickable, dieontouch, respawnDelay, knockback;
  EnemyPlacement placement;

  // Levels may put the type in Entity.dat.
  constexpr bool placeable() const { return placement != kPlaceNone; }
  // It hangs from a roof of rock or drops from one, so its placement finds
  // one over it.
  constexpr bool needsCeiling() const {
    return placement == kPlaceThread || placement == kPlaceDropper || placement == kPlaceStomper;
  }
};

constexpr EnemySlot kSet1Slots[] = {
    {0, kEnemyReaper}, {1, kEnemyFloatSkull}, {2, kEnemyEgore}, {3, kEnemyWhirlwind},
    {4, kEnemyCook}, {5, kEnemyFlyingHead}, {6, kEnemyFireball}, {7, kEnemyCannonLeft},
    {8, kEnemyCannonRight}};
constexpr EnemyType kSet1Types[] = {
    {.type = 0, .kind = behaviour::egorewalknpause, .animkind = look::egore,
     .points = 15, .sheetSlot = 2, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 30000, .knockback = 1, .placement = kPlaceWalker},
    {.type = 1, .kind = behaviour::skullfloatpingpong, .animkind = look::yappinskull,
     .points = 12, .sheetSlot = 1, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 15000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 2, .kind = behaviour::skullfloatrandom, .animkind = look::yappinskull,
     .points = 12, .sheetSlot = 1, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 15000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 3, .kind = behaviour::skullfloatrandom, .animkind = look::whirlwind,
     .points = 10, .sheetSlot = 3, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 18000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 4, .kind = behaviour::skullfloatrandom, .animkind = look::reaper,
     .points = 20, .sheetSlot = 0, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 30000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 5, .kind = behaviour::cook, .animkind = look::cook,
     .points = 16, .sheetSlot = 4, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 30000, .knockback = 1, .placement = kPlaceWalker},
    {.type = 6, .kind = behaviour::wingedhead, .animkind = look::wingedhead,
     .points = 18, .sheetSlot = 5, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 30000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 7, .kind = behaviour::cannonleft, .animkind = look::none,
     .points = 10, .sheetSlot = 7, .harms = 0, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 30000, .knockback = 1, .placement = kPlaceLeftEnd},
    {.type = 8, .kind = behaviour::cannonball, .animkind = look::cannonball,
     .points = 0, .sheetSlot = 6, .harms = 1, .kickable = 0, .dieontouch = 1,
     .respawnDelay = 30000, .knockback = 1, .placement = kPlaceNone},
    {.type = 9, .kind = behaviour::cannonright, .animkind = look::none,
     .points = 10, .sheetSlot = 8, .harms = 0, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 30000, .knockback = 1, .placement = kPlaceRightEnd}};

constexpr EnemySlot kSet2Slots[] = {
    {0, kEnemyReaper}, {1, kEnemyFloatSkull}, {2, kEnemyEgore}, {3, kEnemyWhirlwind},
    {4, kEnemyCook}, {5, kEnemyFlyingHead}, {6, kEnemyFireball}, {7, kEnemyCannonLeft},
    {8, kEnemyCannonRight}, {9, kEnemySmallGhost}, {10, kEnemyPlantLeft},
    {11, kEnemyPlantRight}, {12, kEnemySkullball}, {13, kEnemyFireJumpball},
    {14, kEnemyDualArm}};
constexpr EnemyType kSet2Types[] = {
    {.type = 0, .kind = behaviour::egorewalknpause, .animkind = look::egore,
     .points = 15, .sheetSlot = 2, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 30000, .knockback = 1, .placement = kPlaceWalker},
    {.type = 1, .kind = behaviour::skullfloatpingpong, .animkind = look::yappinskull,
     .points = 12, .sheetSlot = 1, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 15000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 2, .kind = behaviour::skullfloatrandom, .animkind = look::yappinskull,
     .points = 12, .sheetSlot = 1, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 15000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 3, .kind = behaviour::skullfloatrandom, .animkind = look::whirlwind,
     .points = 10, .sheetSlot = 3, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 18000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 4, .kind = behaviour::skullfloatrandom, .animkind = look::reaper,
     .points = 20, .sheetSlot = 0, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 20000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 5, .kind = behaviour::cook, .animkind = look::cook,
     .points = 16, .sheetSlot = 4, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 20000, .knockback = 1, .placement = kPlaceWalker},
    {.type = 6, .kind = behaviour::wingedhead, .animkind = look::wingedhead,
     .points = 18, .sheetSlot = 5, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 15000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 7, .kind = behaviour::cannonleft, .animkind = look::none,
     .points = 10, .sheetSlot = 7, .harms = 0, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 2000, .knockback = 1, .placement = kPlaceLeftEnd},
    {.type = 8, .kind = behaviour::cannonball, .animkind = look::cannonball,
     .points = 0, .sheetSlot = 6, .harms = 1, .kickable = 0, .dieontouch = 1,
     .respawnDelay = 10000, .knockback = 1, .placement = kPlaceNone},
    {.type = 9, .kind = behaviour::cannonright, .animkind = look::none,
     .points = 10, .sheetSlot = 8, .harms = 0, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 2000, .knockback = 1, .placement = kPlaceRightEnd},
    {.type = 10, .kind = behaviour::smallghost, .animkind = look::smallghost,
     .points = 10, .sheetSlot = 9, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 3000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 11, .kind = behaviour::plantleft, .animkind = look::none,
     .points = 15, .sheetSlot = 10, .harms = 0, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 24000, .knockback = 1, .placement = kPlaceLeftEnd},
    {.type = 12, .kind = behaviour::skullball, .animkind = look::skullball,
     .points = 0, .sheetSlot = 12, .harms = 1, .kickable = 0, .dieontouch = 1,
     .respawnDelay = 10000, .knockback = 1, .placement = kPlaceNone},
    {.type = 13, .kind = behaviour::plantright, .animkind = look::none,
     .points = 15, .sheetSlot = 11, .harms = 0, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 24000, .knockback = 1, .placement = kPlaceRightEnd},
    {.type = 14, .kind = behaviour::lavaspitter, .animkind = look::none,
     .points = 0, .sheetSlot = 13, .harms = 0, .kickable = 0, .dieontouch = 0,
     .respawnDelay = 4000, .knockback = 1, .placement = kPlacePit},
    {.type = 15, .kind = behaviour::lavaball, .animkind = look::lavaball,
     .points = 0, .sheetSlot = 13, .harms = 1, .kickable = 0, .dieontouch = 1,
     .respawnDelay = 10000, .knockback = 0, .placement = kPlaceNone},
    {.type = 16, .kind = behaviour::arm, .animkind = look::none,
     .points = 12, .sheetSlot = 14, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 16000, .knockback = 1, .placement = kPlaceWalker}};

constexpr EnemySlot kSet3Slots[] = {
    {0, kEnemyFireJumpball}, {1, kEnemyBones}, {2, kEnemyBonesAmmo}, {3, kEnemyBat},
    {4, kEnemyDragonRight}, {5, kEnemySkullball}, {6, kEnemyMummy}, {7, kEnemySpider},
    {8, kEnemyUpSpike}, {9, kEnemyRock}, {10, kEnemySnakeHead}};
constexpr EnemyType kSet3Types[] = {
    {.type = 0, .kind = behaviour::lavaspitter, .animkind = look::none,
     .points = 0, .sheetSlot = 0, .harms = 0, .kickable = 0, .dieontouch = 0,
     .respawnDelay = 4200, .knockback = 1, .placement = kPlacePit},
    {.type = 1, .kind = behaviour::bones, .animkind = look::bones,
     .points = 20, .sheetSlot = 1, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 8000, .knockback = 1, .placement = kPlaceWalker},
    {.type = 2, .kind = behaviour::bonesammo, .animkind = look::bonesammo,
     .points = 0, .sheetSlot = 2, .harms = 1, .kickable = 1, .dieontouch = 1,
     .respawnDelay = 8000, .knockback = 1, .placement = kPlaceNone},
    {.type = 3, .kind = behaviour::bat, .animkind = look::bat,
     .points = 15, .sheetSlot = 3, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 10000, .knockback = 1, .placement = kPlaceFlier},
    {.type = 4, .kind = behaviour::dragonright, .animkind = look::dragonright,
     .points = 30, .sheetSlot = 4, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 15000, .knockback = 1, .placement = kPlaceRiser},
    {.type = 5, .kind = behaviour::mummy, .animkind = look::mummy,
     .points = 6, .sheetSlot = 6, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 2000, .knockback = 1, .placement = kPlaceWalker},
    {.type = 6, .kind = behaviour::spider, .animkind = look::spider,
     .points = 6, .sheetSlot = 7, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 8000, .knockback = 1, .placement = kPlaceThread},
    {.type = 7, .kind = behaviour::upspike, .animkind = look::upspike,
     .points = 0, .sheetSlot = 8, .harms = 1, .kickable = 0, .dieontouch = 0,
     .respawnDelay = 2000, .knockback = 1, .placement = kPlaceSpike},
    {.type = 8, .kind = behaviour::stonedrop, .animkind = look::stonedrop,
     .points = 0, .sheetSlot = 9, .harms = 1, .kickable = 0, .dieontouch = 1,
     .respawnDelay = 10000, .knockback = 1, .placement = kPlaceDropper},
    {.type = 9, .kind = behaviour::snakehead, .animkind = look::snakehead,
     .points = 12, .sheetSlot = 10, .harms = 0, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 10000, .knockback = 1, .placement = kPlaceEmerger},
    {.type = 10, .kind = behaviour::snakesammo, .animkind = look::snakesammo,
     .points = 0, .sheetSlot = 2, .harms = 1, .kickable = 1, .dieontouch = 1,
     .respawnDelay = 8000, .knockback = 1, .placement = kPlaceNone},
    {.type = 12, .kind = behaviour::skullball, .animkind = look::skullball,
     .points = 0, .sheetSlot = 5, .harms = 1, .kickable = 0, .dieontouch = 1,
     .respawnDelay = 10000, .knockback = 1, .placement = kPlaceNone},
    {.type = 15, .kind = behaviour::lavaball, .animkind = look::lavaball,
     .points = 0, .sheetSlot = 0, .harms = 1, .kickable = 1, .dieontouch = 1,
     .respawnDelay = 10000, .knockback = 0, .placement = kPlaceNone}};

constexpr EnemySlot kSet4Slots[] = {
    {0, kEnemyCopper}, {1, kEnemyBullet}, {2, kEnemyBonesAmmo}, {3, kEnemyDog},
    {4, kEnemyDriller}, {5, kEnemyBolt}, {6, kEnemyBin}, {7, kEnemyPlane},
    {8, kEnemyBomb}, {9, kEnemySpaceShip}, {10, kEnemyPlantLeft}, {11, kEnemyPlantRight},
    {12, kEnemySkullball}, {13, kEnemyPlasma}, {14, kEnemySnakeHead}, {15, kEnemyStomper},
    {16, kEnemyAlien}};
constexpr EnemyType kSet4Types[] = {
    {.type = 0, .kind = behaviour::copper, .animkind = look::copper,
     .points = 20, .sheetSlot = 0, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 5250, .knockback = 1, .placement = kPlaceWalker},
    {.type = 1, .kind = behaviour::bullet, .animkind = look::bullet,
     .points = 0, .sheetSlot = 1, .harms = 1, .kickable = 0, .dieontouch = 1,
     .respawnDelay = 5250, .knockback = 1, .placement = kPlaceNone},
    {.type = 2, .kind = behaviour::stomper, .animkind = look::stomper,
     .points = 0, .sheetSlot = 15, .harms = 1, .kickable = 0, .dieontouch = 0,
     .respawnDelay = 8192, .knockback = 1, .placement = kPlaceStomper},
    {.type = 3, .kind = behaviour::dog, .animkind = look::none,
     .points = 14, .sheetSlot = 3, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 8192, .knockback = 1, .placement = kPlaceWalker},
    {.type = 4, .kind = behaviour::driller, .animkind = look::none,
     .points = 12, .sheetSlot = 4, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 9000, .knockback = 1, .placement = kPlaceBurrower},
    {.type = 5, .kind = behaviour::bolt, .animkind = look::none,
     .points = 0, .sheetSlot = 5, .harms = 1, .kickable = 0, .dieontouch = 1,
     .respawnDelay = 9000, .knockback = 1, .placement = kPlaceNone},
    {.type = 6, .kind = behaviour::bin, .animkind = look::none,
     .points = 10, .sheetSlot = 6, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 8000, .knockback = 1, .placement = kPlaceJumper},
    {.type = 7, .kind = behaviour::plane, .animkind = look::none,
     .points = 45, .sheetSlot = 7, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 60000, .knockback = 1, .placement = kPlaceCircuit},
    {.type = 8, .kind = behaviour::bomb, .animkind = look::none,
     .points = 0, .sheetSlot = 8, .harms = 1, .kickable = 0, .dieontouch = 1,
     .respawnDelay = 10000, .knockback = 1, .placement = kPlaceNone},
    {.type = 9, .kind = behaviour::snakehead, .animkind = look::snakehead,
     .points = 12, .sheetSlot = 14, .harms = 0, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 10000, .knockback = 1, .placement = kPlaceEmerger},
    {.type = 10, .kind = behaviour::snakesammo, .animkind = look::snakesammo,
     .points = 0, .sheetSlot = 2, .harms = 1, .kickable = 1, .dieontouch = 1,
     .respawnDelay = 8000, .knockback = 1, .placement = kPlaceNone},
    {.type = 11, .kind = behaviour::plantleft, .animkind = look::none,
     .points = 16, .sheetSlot = 10, .harms = 0, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 8000, .knockback = 1, .placement = kPlaceLeftEnd},
    {.type = 12, .kind = behaviour::skullball, .animkind = look::skullball,
     .points = 0, .sheetSlot = 12, .harms = 1, .kickable = 0, .dieontouch = 1,
     .respawnDelay = 10000, .knockback = 1, .placement = kPlaceNone},
    {.type = 13, .kind = behaviour::plantright, .animkind = look::none,
     .points = 15, .sheetSlot = 11, .harms = 0, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 8000, .knockback = 1, .placement = kPlaceRightEnd},
    {.type = 14, .kind = behaviour::spaceship, .animkind = look::none,
     .points = 38, .sheetSlot = 9, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 10000, .knockback = 1, .placement = kPlaceDiver},
    {.type = 15, .kind = behaviour::plasma, .animkind = look::none,
     .points = 0, .sheetSlot = 13, .harms = 1, .kickable = 0, .dieontouch = 1,
     .respawnDelay = 10000, .knockback = 1, .placement = kPlaceNone},
    {.type = 16, .kind = behaviour::alien, .animkind = look::none,
     .points = 8, .sheetSlot = 16, .harms = 1, .kickable = 1, .dieontouch = 0,
     .respawnDelay = 15000, .knockback = 1, .placement = kPlaceJumper}};

struct LevelSet {
  const EnemySlot* slots;
  int slotCount;
  const EnemyType* types;
  int typeCount;
};
constexpr LevelSet kLevelSets[4] = {
    {kSet1Slots, sizeof(kSet1Slots) / sizeof(kSet1Slots[0]), kSet1Types,
     sizeof(kSet1Types) / sizeof(kSet1Types[0])},
    {kSet2Slots, sizeof(kSet2Slots) / sizeof(kSet2Slots[0]), kSet2Types,
     sizeof(kSet2Types) / sizeof(kSet2Types[0])},
    {kSet3Slots, sizeof(kSet3Slots) / sizeof(kSet3Slots[0]), kSet3Types,
     sizeof(kSet3Types) / sizeof(kSet3Types[0])},
    {kSet4Slots, sizeof(kSet4Slots) / sizeof(kSet4Slots[0]), kSet4Types,
     sizeof(kSet4Types) / sizeof(kSet4Types[0])},
};

// --------------------------------------------------------------- levels ---
constexpr int kLevelCount = 8;
// Level folder: "Data\Level" + n + "\" for n = 1..8.
constexpr const char* kLevelFolderPrefix = "Data\\Level";
// Level set (index into kLevelSets) of levels 1..8 (index 0 unused).
constexpr int kLevelSetOfLevel[kLevelCount + 1] = {-1, 0, 0, 1, 1, 1, 2, 2, 3};
// Time allowed for levels 1..8, ms (index 0 unused).
constexpr int kLevelTimeMs[kLevelCount + 1] = {0,      1200000, 180500, 1200000, 240500,
                                              300000, 1200000, 300000, 1200000};

// Files inside a level folder.
constexpr const char* kLevelDoorSound = "Door.wav";  // played at 21000 Hz, volume 0.8
constexpr int kLevelDoorSoundRate = 21000;
constexpr const char* kLevelWorld = "World.png";     // 1 px per cell, mask green
constexpr const char* kLevelStatic = "Static.png";   // 640 x 480, mask green
constexpr const char* kLevelMapFile = "Level.map";   // map buffer, 4 layers
constexpr const char* kLevelBackMapFile = "Back.map";  // map buffer, 1 layer
constexpr const char* kLevelTransparency = "Transparancy.dat";
constexpr const char* kLevelCollision = "Collision.dat";
constexpr const char* kLevelEntity = "Entity.dat";
constexpr Sheet kLevelTiles = {"Level.png", 16, 16, 2000, kMaskGreen, kHandleTopLeft, 0, 0, 40, 0};
constexpr Sheet kLevelBackTiles = {"Back.png", 64, 64, 50, kMaskGreen, kHandleTopLeft, 0, 0, 10, 0};
// 0 shut (never drawn: the tile layers show it), 1-3 opening / open,
// 4 spare, 5 exit shut, 6 exit open.
constexpr Sheet kLevelDoors = {"Doors.png", 48, 64, 7, kMaskGreen, kHandleTopLeft, 0, 0, 7, 0};

// Map layers and item codes (layer 2).
enum MapLayer : int { kLayerBack = 0, kLayerFront = 1, kLayerItems = 2, kLayerCollision = 3 };
enum ItemCode : int {
  kItemNone = -1, kItemHeroStart = 0, kItemRespawnPost = 1, kItemSpecialCoin = 2,
  kItemSilverCoin = 3, kItemGoldCoin = 4, kItemKey1 = 5, kItemKey2 = 6, kItemKey3 = 7,
  kItemKey4 = 8, kItemDoorPair0 = 9, kItemDoorPair1 = 10, kItemDoorPair2 = 11,
  kItemDoorPair3 = 12, kItemExit = 13, kItemMapPiece = 14, kItemHealth = 15,
  kItemExtraLife = 16, kItemExtraTime = 17, kItemBomb = 18, kItemFullHealth = 19,
};
// Ground bytes of Collision.dat.
enum GroundType : int { kGroundEmpty = 0, kGroundSolid = 1, kGroundOneWay = 2, kGroundDeadly = 3 };
// Map-buffer, transparency, collision and entity file magics.
constexpr const char* kMagicMap = "T2BD";
constexpr const char* kMagicTransparency = "T2TD";
constexpr const char* kMagicCollision = "QGDD";
constexpr const char* kMagicEntity = "DKEI";
constexpr int kEntityWaypointSlots = 22;
constexpr int kEntityRecordBytes = 12 + kEntityWaypointSlots * 12;  // 276

// --------------------------------------------------------------- menus ---
// Menu backdrop sets: "Data\Menu\" + n + "BackA.png" / "BackB.png".
constexpr int kMenuBackSets[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
constexpr int kMenuBackSetCount = sizeof(kMenuBackSets) / sizeof(kMenuBackSets[0]);
constexpr const char* kMenuFolder = "Data\\Menu\\";
constexpr const char* kMenuCogLayouts[2] = {"Data\\Menu\\Cog0.dat", "Data\\Menu\\Cog1.dat"};
constexpr const char* kScreenCompleted = "Data\\Screens\\Completed.dat";  // a PNG
constexpr const char* kIntroPictures[4] = {"Data\\Intro\\QuorrelGames.png",
                                           "Data\\Intro\\Mabrisol.png",
                                           "Data\\Intro\\Corvane.png", "Data\\Intro\\Title.png"};
// Files the game writes itself; never generated.
constexpr const char* kControlsFile = "Data\\Controls.dat";
constexpr const char* kHiScoresFile = "Data\\HiScores.dat";

// --------------------------------------------------------------- sound ---
// Effect slots: "Data\Sounds\Tobble\" + name + ".wav"; volume in hundredths,
// pitch = playback rate in Hz.
struct SoundEffect {
  const char* name;
  int volumeHundredths;
  int pitch;
};
constexpr const char* kSoundFolder = "Data\\Sounds\\Tobble\\";
constexpr int kSoundEffectCount = 24;
constexpr SoundEffect kSoundEffects[kSoundEffectCount] = {
    {"CollectCoin", 85, 36000},  {"CollectMap", 95, 44000},   {"CollectKey", 85, 44000},
    {"RespawnPost", 65, 36000},  {"Bang", 65, 44000},         {"WallBump", 90, 48000},
    {"LevelDone", 90, 48000},    {"WallBump", 90, 48000},     {"PlayerSkid", 75, 34000},
    {"TakeDamage", 75, 44000},   {"LoseLife", 75, 44000},     {"RespawnEnemy", 75, 31000},
    {"CollectItem", 75, 31000},  {"CollectAttack", 75, 31000}, {"PlayerKick", 75, 44000},
    {"PlayerWarp", 75, 44000},   {"TakeDamage2", 75, 44000},  {"TakeDamage3", 95, 44000},
    {"TakeDamage4", 95, 44000},  {"TimeClick", 99, 44000},    {"TimeClock", 99, 44000},
    {"BonusAdd", 55, 24000},     {"BonusAdd", 99, 44000},     {"OutOfKicks", 75, 44000},
};
// Tunes: "Data\Sounds\Music\" + file.
constexpr const char* kMusicFolder = "Data\\Sounds\\Music\\";
constexpr const char* kTunes[7] = {"Level1.ogg", "Level2.ogg",   "Level3.ogg",  "Level4.ogg",
                                   "TitleTune.ogg", "GameOver.ogg", "Complete.ogg"};
// Tune index and restart length (ms) of levels 1..8 (index 0 unused).
constexpr int kLevelTune[kLevelCount + 1] = {-1, 0, 0, 1, 1, 1, 2, 2, 3};
constexpr int kLevelTuneLengthMs[kLevelCount + 1] = {0,      270000, 270000, 250000, 250000,
                                                    250000, 250000, 250000, 250000};

// --------------------------------------------------------------- fonts ---
// Advance of each character code in the two bitmap fonts (frame = code).
// Glyphs sit in rows 6-20 (small, line pitch 20) and 8-28 (big, pitch 22).
constexpr int kBigCharWidths[256] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0-15
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 16-31
    6,  8,  9,  15, 13, 18, 16, 6,  8,  8,  9,  15, 7,  7,  7,  7,   // 32-47
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 7,  7,  15, 15, 15, 10,  // 48-63
    18, 15, 14, 13, 15, 12, 12, 15, 15, 7,  7,  14, 11, 18, 15, 15,  // 64-79
    13, 15, 14, 13, 12, 15, 14, 19, 14, 13, 13, 8,  7,  8,  15, 9,   // 80-95
    9,  12, 13, 11, 13, 12, 8,  13, 13, 6,  6,  12, 6,  19, 13, 12,  // 96-111
    13, 13, 9,  11, 9,  13, 12, 17, 12, 12, 10, 13, 7,  13, 15, 0,   // 112-127
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 128-143
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 144-159
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 160-175
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 176-191
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 192-207
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 208-223
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 224-239
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 240-255
};
constexpr int kSmallCharWidths[256] = {
    0, 0, 0, 0,  0, 0,  0,  0, 0, 0, 0, 0,  0,  0,  0,  0,  // 0-15
    0, 0, 0, 0,  0, 0,  0,  0, 0, 0, 0, 0,  0,  0,  0,  0,  // 16-31
    3, 5, 6, 10, 8, 12, 10, 4, 5, 5, 6, 10, 5,  5,  5,  4,  // 32-47
    9, 6, 9, 9,  8, 9,  9,  7, 9, 9, 5, 5,  10, 10, 10, 7,  // 48-63
    12, 9, 9, 9, 10, 8, 8, 10, 10, 4, 4, 9, 8, 12, 10, 10,  // 64-79
    9, 10, 9, 9, 8, 10, 9, 13, 9, 9, 9, 5, 4,  5,  10, 6,   // 80-95
    6, 8, 9, 7,  9, 8,  5,  9, 9, 5, 4, 8,  4,  13, 9,  8,  // 96-111
    9, 9, 6, 7,  6, 9,  8,  11, 8, 8, 7, 9, 4,  9,  10, 0,  // 112-127
    0, 0, 0, 0,  0, 0,  0,  0, 0, 0, 0, 0,  0,  0,  0,  0,  // 128-143
    0, 0, 0, 0,  0, 0,  0,  0, 0, 0, 0, 0,  0,  0,  0,  0,  // 144-159
    0, 0, 0, 0,  0, 0,  0,  0, 0, 0, 0, 0,  0,  0,  0,  0,  // 160-175
    0, 0, 0, 0,  0, 0,  0,  0, 0, 0, 0, 0,  0,  0,  0,  0,  // 176-191
    0, 0, 0, 0,  0, 0,  0,  0, 0, 0, 0, 0,  0,  0,  0,  0,  // 192-207
    0, 0, 0, 0,  0, 0,  0,  0, 0, 0, 0, 0,  0,  0,  0,  0,  // 208-223
    0, 0, 0, 0,  0, 0,  0,  0, 0, 0, 0, 0,  0,  0,  0,  0,  // 224-239
    0, 0, 0, 0,  0, 0,  0,  0, 0, 0, 0, 0,  0,  0,  0,  0,  // 240-255
};

}  // namespace vxdata

#endif  // VEXIL_GAME_DATA_H
