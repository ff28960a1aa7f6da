/*
 * Keeps a terrain's samples and settings in a store and leaves drawing and collision to an
 * optional detailer built over that store. Changes are written to the store first and then
 * announced, so the detailer reads the new values when told. The detailer is made once, in the
 * constructor, by a process-wide maker, so installing a maker later does not affect existing
 * terrains.
 */
#include "e3d_terrain.h"

namespace vx::e3d {

TerrainRep::TerrainRep(int32_t n_)
    : n(n_), size(1 << n_), mask(size - 1), heights(size_t(size) * size_t(size), 0) {}

void TerrainRep::setHeight(int32_t x, int32_t z, float h) {
  // Heights outside 0..1 wrap instead of clamping: 0.5 stores 127, 1.0 stores 255, and 1.01 gives
  // 257, which stores 1.
  sample(x, z) = uint8_t(int32_t(h * 255.f) & 0xFF);
}

namespace {
TerrainDetailerMaker g_detailerMaker = nullptr;
float* g_statistics = nullptr;
}

void Terrain::setStatistics(float* counters) { g_statistics = counters; }
float* Terrain::statistics() { return g_statistics; }

void setTerrainDetailerMaker(TerrainDetailerMaker maker) { g_detailerMaker = maker; }

Terrain::Terrain(int32_t n) : rep_(std::make_unique<TerrainRep>(n)) {
  if (g_detailerMaker) detailer_ = g_detailerMaker(*rep_);
}

// The detailer goes before the store it reads.
Terrain::~Terrain() { detailer_.reset(); }

void Terrain::render(const RenderView& view) {
  if (!detailer_) return;
  // The queues may already hold entries from other models, so only those past these marks are
  // counted.
  const size_t before[2] = {queue(0).size(), queue(1).size()};
  detailer_->render(*this, view);
  if (!g_statistics) return;
  for (int which : {0, 1})
    for (size_t k = before[which]; k < queue(which).size(); ++k) {
      g_statistics[0] += float(queue(which)[k]->triangleCount);
      g_statistics[1] += 1;
    }
}

bool Terrain::collide(const Ray& ray, float radius, Collision& c, const Transform& t) {
  return detailer_ && detailer_->collide(ray, radius, c, t);
}

void Terrain::setDetail(int32_t detail, bool morph) {
  rep_->detail = detail < 0 ? 0 : detail > kMaxDetail ? kMaxDetail : detail;
  rep_->morph = morph;
  if (detailer_) detailer_->detailChanged();
}

void Terrain::modify(int32_t x, int32_t z, float height, bool realtime) {
  if (x < 0 || z < 0 || x > size() || z > size()) return;
  rep_->setHeight(x, z, height);
  if (detailer_) detailer_->heightChanged(x, z, realtime);
}

float Terrain::height(int32_t x, int32_t z) const {
  if (x < 0 || z < 0 || x > size() || z > size()) return 0;
  return rep_->height(x, z);
}

}  // namespace vx::e3d
