// Writing and checking the whole Data tree.
#pragma once
#include <string>
#include <vector>

namespace datagen {

// The level designer's copies of the tile sheets, beside Data: 24-bit BMP
// files the map editor opens (the game never reads them).  `back` names the
// sheet of Back.map, else the sheet of Level.map.
inline constexpr const char* kDesignerFolder = "LevelTiles";
std::string designerSheetPath(int level, bool back);  // game form, "LevelTiles\\Level1.bmp"

// Writes every file under root (root is the folder that will hold "Data",
// or "Data" itself: see main).  Throws on failure.
void generateAll(const std::string& dataParent, int threads);

// Checks every file under dataParent against the game's loading rules.
// Returns the problems found (empty = all good).
std::vector<std::string> verifyAll(const std::string& dataParent);

// A picture of every sprite sheet for a person to look at.
void writeContactSheet(const std::string& dataParent, const std::string& pngPath);
// A picture of columns [firstColumn, firstColumn + columns) of level n.
void writeLevelPreview(const std::string& dataParent, int n, int firstColumn, int columns,
                       const std::string& pngPath);

}  // namespace datagen
