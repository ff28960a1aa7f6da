// Writers (and the readers `verify` uses) for every file kind of the data set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace datagen {

using Bytes = std::vector<uint8_t>;

// Game-form path ("Data\Level1\Level.map") under `root`, with '/' separators.
std::string hostPath(const std::string& root, const std::string& gamePath);
void writeFile(const std::string& path, const Bytes& data);  // creates folders
bool readFile(const std::string& path, Bytes& out);

void putInt(Bytes& b, int32_t v);
int32_t getInt(const Bytes& b, size_t off);

Bytes encodePng(const Image& img);
Bytes encodeBmp24(const Image& img);
// 16-bit mono PCM.
Bytes encodeWav(int rate, const std::vector<int16_t>& samples);
// Mono Ogg Vorbis with a fixed stream serial, so the bytes never change.
Bytes encodeOgg(int rate, const std::vector<float>& samples, int serial, float quality);

// Map buffer: cells[layer][y][x] flattened, layer outermost.
struct MapBuffer {
  int width = 0, height = 0, layers = 0;
  int bgRed = 0, bgGreen = 0, bgBlue = 0;
  std::vector<int32_t> cells;
  int32_t& at(int x, int y, int l) { return cells[size_t(l) * width * height + size_t(y) * width + x]; }
  int32_t at(int x, int y, int l) const {
    return cells[size_t(l) * width * height + size_t(y) * width + x];
  }
};
Bytes encodeMap(const MapBuffer& m);
// Decodes the way the editor's reader does; false when the magic, version or
// length is wrong.
bool decodeMap(const Bytes& b, MapBuffer& m, std::string& why);

// Transparency: one solid flag per tile (key colour bytes stored too).
Bytes encodeTransparency(const std::vector<uint8_t>& solid, int keyRgb);
bool decodeTransparency(const Bytes& b, std::vector<uint8_t>& solid, std::string& why);

// Collision: A x B bytes, tile t at t * 256, column-major.
Bytes encodeCollision(int a, int b, const std::vector<uint8_t>& bytes);
bool decodeCollision(const Bytes& b, int& a, int& bb, std::vector<uint8_t>& bytes,
                     std::string& why);

struct Waypoint {
  int flag = 0, column = 0, row = 0;
};
struct EntityRecord {
  int column = 0, row = 0, type = 0;
  Waypoint slots[vxdata::kEntityWaypointSlots];
};
Bytes encodeEntities(const std::vector<EntityRecord>& recs);
bool decodeEntities(const Bytes& b, std::vector<EntityRecord>& recs, std::string& why);

struct Cog {
  int x, y, reverse;
};
Bytes encodeCogs(const std::vector<Cog>& cogs);

}  // namespace datagen
