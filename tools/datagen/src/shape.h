// Figures that show a level's shape, for the generator's report and for the
// tests that hold the levels to their targets.
#pragma once
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats.h"

namespace datagen {

struct Level;

// Standing cells (the cell the hero's feet are in) reached from (sx, sy)
// with the hero's safe limits: a rise of at most 3 cells and at most 5
// columns across in one jump, a fall of any height; no hazard on the way.
std::set<std::pair<int, int>> standingReach(const MapBuffer& m, int sx, int sy);

struct ShapeFigures {
  int heights = 0;        // distinct standing rows of the main route
  int tierColumns = 0;    // columns with two or more standable tiers
  int columns = 0;        // columns counted (inside the level's walls)
  int longestPlain = 0;   // longest run of columns with nothing new
  int routeTop = 0, routeBottom = 0;  // highest and lowest row of the main route
  double tierShare() const { return columns ? double(tierColumns) / columns : 0.0; }
  int routeSpan() const { return routeBottom - routeTop; }
};

// What every level is held to, on its main route outside the bonus rooms.
constexpr int kMinHeights = 7;
constexpr double kMinTierShare = 0.35;
constexpr int kMaxPlainRun = 16;
constexpr int kMinRouteSpan = 22;
bool meetsShapeTargets(const ShapeFigures& f);

// From the written map and the generator's main route (lv.route): what the
// hero can stand on is searched from the hero start, so the bonus rooms
// behind their doors take no part.
ShapeFigures measureShape(const Level& lv);
std::string describeShape(int level, const ShapeFigures& f);
// The wells, caves and stairs of a level whose cells (the collision layer
// in their box) are those of another of the same kind laid before them,
// one text each.
std::vector<std::string> repeatedFeatures(const Level& lv);

}  // namespace datagen

namespace datagen {

// A picture's place on the map, in pixels.
struct PictureBox {
  int x = 0, y = 0, w = 0, h = 0;
  bool overlaps(const PictureBox& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};
// A map item's picture at its cell as the game draws it (false for codes
// with no picture).
bool itemPicture(int code, int x, int y, PictureBox& b);
// The first frame of an enemy at its start cell.
bool enemyPicture(int levelSet, const EntityRecord& e, PictureBox& b);
// The items nothing may cover: keys, map pieces, doors, the exit and respawn posts.
bool guardedItem(int code);
// An enemy type's name in a level set: its sheet's file name ("Egore").
std::string enemyTypeName(int levelSet, int type);
// An enemy with no waypoints keeps its place.
bool staysPut(const EntityRecord& e);

// How a level reads to the eye, from its map and its enemy records alone:
// things drawn over each other, rock hanging from the top of the map, the
// bonus rooms and the ways up.
struct DesignFigures {
  // Pictures at their places drawn over each other: an enemy over a door,
  // a key, a map piece, a respawn post, the exit or an enemy that stays
  // put; an item over another item.
  std::vector<std::string> overlaps;
  // Enemies that hang or drop with no rock straight above them.
  std::vector<std::string> unhung;
  // Solid masses joined to the top edge of the map and not to the ground
  // (the frame left out), and their cells together.
  int hangingMasses = 0, hangingCells = 0;
  // Solid masses taller than two rows joined neither to the top edge nor to
  // the ground: a box in the sky (flat platforms and planks are furniture).
  std::vector<std::string> floating;
  // One text per bonus room: its size and what it holds, cell by cell.
  std::vector<std::string> roomLayouts;
  // Ways up found in the map, each rising over kClimbSteps steps or more:
  // "ladder" (planks zigzagging up), "planks" (planks stacked straight up),
  // "stairs" (blocks in steps), "pillars" (pillars with gaps to hop).
  std::set<std::string> climbs;
  // The kinds of enemy placed, by name, each with its count ("Egore x2").
  std::vector<std::string> enemyKinds;
};
DesignFigures measureDesign(const MapBuffer& map, const std::vector<EntityRecord>& enemies, int levelSet);
std::string describeDesign(const DesignFigures& d);

// Columns of a level's opening screen, and the share of its cells (the
// collision layer) that differ between two levels.
constexpr int kOpeningColumns = 40;
constexpr double kMinOpeningDifference = 0.15;
double openingDifference(const MapBuffer& a, const MapBuffer& b);

// Bonus room layouts across the game, and kinds of climb across it and in
// each level.
constexpr int kMinRoomLayouts = 4;
constexpr int kMinClimbKinds = 3;
constexpr int kMinClimbKindsPerLevel = 2;
// A climb rises over at least this many steps of two or three rows.
constexpr int kClimbSteps = 3;

}  // namespace datagen
