#include "e3d_terrain.h"

namespace vx::e3d {

TerrainRep::TerrainRep(int32_t n_)
    : n(n_), size(1 << n_), mask(size - 1), heights(size_t(size) * size_t(size), 0) {}

void TerrainRep::setHeight(int32_t x, int32_t z, float h) {
  sample(x, z) = uint8_t(int32_t(h * 255.f) & 0xFF);
}

Terrain::Terrain(int32_t n) : rep_(std::make_unique<TerrainRep>(n)) {}

void Terrain::modify(int32_t x, int32_t z, float height) {
  if (x < 0 || z < 0 || x > size() || z > size()) return;
  rep_->setHeight(x, z, height);
}

float Terrain::height(int32_t x, int32_t z) const {
  if (x < 0 || z < 0 || x > size() || z > size()) return 0;
  return rep_->height(x, z);
}

}  // namespace vx::e3d
