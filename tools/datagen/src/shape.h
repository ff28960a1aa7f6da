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
constexpr int kMinHeights = 6;
constexpr double kMinTierShare = 0.35;
constexpr int kMaxPlainRun = 16;
constexpr int kMinRouteSpan = 20;
bool meetsShapeTargets(const ShapeFigures& f);

// From the written map and the generator's main route (lv.route): what the
// hero can stand on is searched from the hero start, so the bonus rooms
// behind their doors take no part.
ShapeFigures measureShape(const Level& lv);
std::string describeShape(int level, const ShapeFigures& f);

}  // namespace datagen
