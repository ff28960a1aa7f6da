// The pictures of the data set, drawn procedurally.
#pragma once
#include <string>
#include <vector>

#include "image.h"

namespace datagen {

Image drawHeroSheet();
Image drawHeroFoot();
Image drawLoadingHero();
// Shared sprite sheets (items, effects, HUD, menu pieces) by SheetId.
Image drawSharedSheet(int sheetId);
Image drawEnemySheet(int enemySheetId);
Image drawFont(bool big);

// 640 x 480 pictures.
Image drawMenuBack(int set, bool windowLayer);
Image drawIntroPicture(int which);  // 0-3 as in vxdata::kIntroPictures
Image drawCompletedScreen();

// Level pictures: level set 0-3 picks the look.
Image drawLevelTiles(int levelSet);
Image drawBackTiles(int levelSet);
Image drawStatic(int level);
Image drawDoors(int levelSet);

// Tile numbers in Level.png (the same in every level set; only the look differs).
namespace tile {
constexpr int kEmpty = 0;
constexpr int kGroundTop = 1;     // solid with a lip on top
constexpr int kGroundFill = 2;    // solid inside
constexpr int kGroundLeft = 3;    // top-left corner
constexpr int kGroundRight = 4;   // top-right corner
constexpr int kPlatform = 5;      // one-way ledge
constexpr int kHazard = 6;        // spikes or fire
constexpr int kWall = 7;          // solid block for rooms
constexpr int kBackWall = 8;      // dark wall behind rooms (not solid)
constexpr int kDoorFirst = 10;    // 12 tiles, 3 x 4, row-major: the shut door
constexpr int kDecoFirst = 24;    // 8 decorative background tiles
constexpr int kFrontFirst = 32;   // 4 foreground tiles drawn over sprites
constexpr int kPlatformLeft = 36;
constexpr int kPlatformRight = 37;
constexpr int kHazardBase = 38;   // solid under the hazard
constexpr int kUsed = 40;
}  // namespace tile

}  // namespace datagen
