// Terrain: a square height field of 2^n × 2^n byte samples, as a model the
// script makes with CreateTerrain or LoadTerrain.  This holds the samples
// and the settings the terrain commands store; drawing the field and
// colliding with it come with the terrain renderer, which replaces the
// empty render and collide slots.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "e3d_model.h"

namespace vx::e3d {

// The height store.  The sample of (x, z) is at ((z & mask) << n) |
// (x & mask): coordinates wrap, so x = size reads x = 0.
struct TerrainRep {
  explicit TerrainRep(int32_t n);

  int32_t n, size, mask;
  std::vector<uint8_t> heights;
  int32_t detail = 2000;
  bool morph = false, shading = false;

  uint8_t& sample(int32_t x, int32_t z) {
    return heights[size_t(((z & mask) << n) | (x & mask))];
  }
  float height(int32_t x, int32_t z) { return float(sample(x, z)) / 255.f; }
  // The low eight bits of trunc(height × 255).
  void setHeight(int32_t x, int32_t z, float h);
};

class Terrain : public Model {
 public:
  // 2^n × 2^n samples, all 0, detail 2000, morph and shading off.
  explicit Terrain(int32_t n);
  // A copy of a terrain is a plain object that draws nothing.
  Entity* clone() override { return new Object(*this); }
  Terrain* getTerrain() override { return this; }

  TerrainRep& rep() { return *rep_; }
  int32_t size() const { return rep_->size; }
  void setDetail(int32_t detail, bool morph) {
    rep_->detail = detail;
    rep_->morph = morph;
  }
  void setShading(bool on) { rep_->shading = on; }
  // Nothing outside 0..size on either axis; size itself wraps to 0.
  void modify(int32_t x, int32_t z, float height);
  // 0 outside 0..size.
  float height(int32_t x, int32_t z) const;

 private:
  std::unique_ptr<TerrainRep> rep_;
};

}  // namespace vx::e3d
