// Terrain: a square height field of 2^n × 2^n byte samples, as a model the
// script makes with CreateTerrain or LoadTerrain.  This holds the samples
// and the settings the terrain commands store; drawing the field and
// colliding with it are the level of detail's, which the model formats
// install (without one a terrain draws nothing and collides with nothing).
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

class Terrain;

// What draws a terrain and collides with it, over its height store.
class TerrainDetailer {
 public:
  virtual ~TerrainDetailer() = default;
  // After the store's detail or morph flag changed.
  virtual void detailChanged() = 0;
  // After one sample changed; `realtime` keeps derived data current at
  // once, otherwise it is rebuilt before its next use.
  virtual void heightChanged(int32_t x, int32_t z, bool realtime) = 0;
  virtual void render(Terrain& terrain, const RenderView& view) = 0;
  virtual bool collide(const Ray& ray, float radius, Collision& c, const Transform& t) = 0;
};
// Null: terrains made from now on have no detailer.
using TerrainDetailerMaker = std::unique_ptr<TerrainDetailer> (*)(TerrainRep& rep);
void setTerrainDetailerMaker(TerrainDetailerMaker maker);

class Terrain : public Model {
 public:
  // Vertex numbers of the drawn mesh are 16-bit.
  static constexpr int32_t kMaxDetail = 65000;

  // 2^n × 2^n samples, all 0, detail 2000, morph and shading off.
  explicit Terrain(int32_t n);
  ~Terrain() override;
  // A copy of a terrain is a plain object that draws nothing.
  Entity* clone() override { return new Object(*this); }
  Terrain* getTerrain() override { return this; }
  void render(const RenderView& view) override;
  bool collide(const Ray& ray, float radius, Collision& c, const Transform& t) override;

  TerrainRep& rep() { return *rep_; }
  TerrainDetailer* detailer() const { return detailer_.get(); }
  int32_t size() const { return rep_->size; }
  // A negative detail is 0, one above kMaxDetail is kMaxDetail.
  void setDetail(int32_t detail, bool morph);
  void setShading(bool on) { rep_->shading = on; }
  // Nothing outside 0..size on either axis; size itself wraps to 0.
  void modify(int32_t x, int32_t z, float height, bool realtime = false);
  // 0 outside 0..size.
  float height(int32_t x, int32_t z) const;
  // After samples were written straight into the store.
  void storeChanged() {
    if (detailer_) detailer_->heightChanged(0, 0, false);
  }

  // Two counters that every terrain's render adds to: the triangles it
  // queued and the draws (null: none kept).
  static void setStatistics(float* counters);
  static float* statistics();

 private:
  std::unique_ptr<TerrainRep> rep_;
  std::unique_ptr<TerrainDetailer> detailer_;
};

}  // namespace vx::e3d
