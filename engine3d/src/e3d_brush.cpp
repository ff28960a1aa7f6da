/*
 * Keeps surface settings (colour, shininess, blend, effects, textures) in reference-counted
 * records that brushes share until one writes. Records come from a pool grown in blocks, and own()
 * hands each setter a private one. Changes that affect blending mark the record dirty, and
 * refresh() later works out the final blend mode and alpha-test bit from the alpha and the
 * textures. getRenderState() runs that and copies the texture settings in, so the state should be
 * read through it.
 */
#include "e3d_brush.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "vexil/canvas.h"

namespace vx::e3d {

struct Brush::Record {
  int32_t refs = 0;
  RenderState rs;
  // One more than the highest layer with a canvas, so gaps count: a canvas on layer 2 alone gives
  // 3.
  int32_t layerCount = 0;
  bool dirty = false;
  Texture textures[RenderState::kLayers];
  Record* nextFree = nullptr;
};

namespace {

constexpr int kBlock = 64;
Brush::Record* g_free = nullptr;
int32_t g_pooled = 0;
int32_t g_freeCount = 0;

Brush::Record* acquire() {
  if (!g_free) {
    // Blocks live for the whole run.
    auto* block = new Brush::Record[kBlock];
    for (int n = kBlock - 1; n >= 0; --n) {
      block[n].nextFree = g_free;
      g_free = &block[n];
    }
    g_pooled += kBlock;
    g_freeCount += kBlock;
  }
  Brush::Record* r = g_free;
  g_free = r->nextFree;
  --g_freeCount;
  r->nextFree = nullptr;
  // The other fields already hold their defaults: a free record is either new or was reset by
  // releaseRecord().
  r->refs = 1;
  return r;
}

void releaseRecord(Brush::Record* r) {
  if (--r->refs > 0) return;
  const Brush::Record fresh;
  r->rs = fresh.rs;
  r->layerCount = 0;
  r->dirty = false;
  for (Texture& t : r->textures) t = Texture();
  r->nextFree = g_free;
  g_free = r;
  ++g_freeCount;
}

// The record of every brush not written since it was made: a scene of many
// plain entities holds one record, not one each.  Never released (it holds
// a reference of its own) and outside the pool.
Brush::Record* plainRecord() {
  static Brush::Record* const r = [] {
    static Brush::Record plain;
    // With this extra reference the count is at least 2 while a brush holds the record, so own()
    // copies it before a write.
    plain.refs = 1;
    return &plain;
  }();
  return r;
}

}  // namespace

int32_t Brush::pooledRecords() { return g_pooled; }
int32_t Brush::freeRecords() { return g_freeCount; }

Brush::Brush() : rec_(plainRecord()) { ++rec_->refs; }

// Lays b over a: colours and alpha multiply (alpha 0.5 and 0.5 give 0.25), shininess adds, effect
// bits join, and b's texture wins on each layer where it has a canvas.
Brush::Brush(const Brush& a, const Brush& b) : rec_(acquire()) {
  const Record& ra = *a.rec_;
  const Record& rb = *b.rec_;
  Record& r = *rec_;
  r.rs = ra.rs;
  r.layerCount = ra.layerCount;
  for (int n = 0; n < RenderState::kLayers; ++n) r.textures[n] = ra.textures[n];
  r.rs.red = ra.rs.red * rb.rs.red;
  r.rs.green = ra.rs.green * rb.rs.green;
  r.rs.blue = ra.rs.blue * rb.rs.blue;
  r.rs.alpha = ra.rs.alpha * rb.rs.alpha;
  r.rs.shininess = ra.rs.shininess + rb.rs.shininess;
  // 0 and 1 are the modes refresh() switches between itself, so b's mode overrides a's only when
  // it is another one.
  if (rb.rs.blend != 0 && rb.rs.blend != 1) r.rs.blend = rb.rs.blend;
  r.rs.fx = ra.rs.fx | rb.rs.fx;
  r.layerCount = std::max(ra.layerCount, rb.layerCount);
  for (int n = 0; n < r.layerCount; ++n)
    if (rb.rs.layers[n].canvas) {
      r.rs.layers[n].canvas = rb.rs.layers[n].canvas;
      r.textures[n] = rb.textures[n];
    }
  r.dirty = true;
}

Brush::Brush(const Brush& o) : rec_(o.rec_) { ++rec_->refs; }

Brush& Brush::operator=(const Brush& o) {
  // Counted first: assigning a brush to itself must not send its record to the pool.
  ++o.rec_->refs;
  releaseRecord(rec_);
  rec_ = o.rec_;
  return *this;
}

Brush::~Brush() { releaseRecord(rec_); }

Brush::Record* Brush::own() {
  if (rec_->refs >= 2) {
    Record* r = acquire();
    r->rs = rec_->rs;
    r->layerCount = rec_->layerCount;
    r->dirty = rec_->dirty;
    for (int n = 0; n < RenderState::kLayers; ++n) r->textures[n] = rec_->textures[n];
    // No release is needed: the count was at least 2, so another holder remains.
    --rec_->refs;
    rec_ = r;
  }
  return rec_;
}

void Brush::setColor(float r, float g, float b) {
  Record& o = *own();
  o.rs.red = r, o.rs.green = g, o.rs.blue = b;
}

void Brush::setShininess(float s) { own()->rs.shininess = s; }
void Brush::setFX(int32_t f) { own()->rs.fx = f; }

void Brush::setAlpha(float a) {
  Record& o = *own();
  // Only crossing 1.0 can change the blend decision.
  if ((o.rs.alpha < 1) != (a < 1)) o.dirty = true;
  o.rs.alpha = a;
}

void Brush::setBlend(int32_t mode) {
  Record& o = *own();
  o.rs.blend = mode;
  o.dirty = true;
}

void Brush::setTexture(int layer, const Texture& texture, int32_t frame) {
  if (layer < 0 || layer >= RenderState::kLayers) return;
  Record& o = *own();
  o.textures[layer] = texture;
  o.rs.layers[layer].canvas = texture.getCanvas(frame);
  // Recounted from scratch since clearing a layer can lower it: with canvases on 0 and 2, emptying
  // 2 gives 1, not 2.
  o.layerCount = 0;
  for (int n = 0; n < RenderState::kLayers; ++n)
    if (o.rs.layers[n].canvas) o.layerCount = n + 1;
  o.dirty = true;
}

float Brush::getAlpha() const { return rec_->rs.alpha; }
float Brush::getRed() const { return rec_->rs.red; }
float Brush::getGreen() const { return rec_->rs.green; }
float Brush::getBlue() const { return rec_->rs.blue; }
float Brush::getShininess() const { return rec_->rs.shininess; }
int32_t Brush::getBlend() const { return rec_->rs.blend; }
int32_t Brush::getFX() const { return rec_->rs.fx; }
int32_t Brush::layerCount() const { return rec_->layerCount; }
const Texture& Brush::getTexture(int layer) const { return rec_->textures[layer]; }

void Brush::syncLayers() const {
  // Derived from the shared texture handles alone, so every holder of the
  // record would write the same values: no private copy is needed.
  Record& r = *rec_;
  for (int n = 0; n < r.layerCount; ++n) {
    const Texture& t = r.textures[n];
    RenderLayer& l = r.rs.layers[n];
    l.matrix = t.getMatrix();
    l.blend = t.getBlend();
    l.coords = t.getCoords();
  }
}

int32_t Brush::refresh() const {
  Record& r = *rec_;
  if (!r.dirty) return r.rs.blend;
  // The decision depends only on the record, so its result is the same for
  // every holder and is written in place.
  syncLayers();
  RenderState& rs = r.rs;
  // The alpha test is decided anew below, so the bit is cleared first, even one set through
  // setFX().
  rs.fx &= ~fx::kAlphaTest;
  r.dirty = false;
  // Counts leading layers with a canvas and a non-zero blend; a gap ends the count. Two or more
  // force mode 0.
  int used = 0;
  while (used < RenderState::kLayers && rs.layers[used].canvas && rs.layers[used].blend != 0)
    ++used;
  if (used > 1) {
    rs.blend = 0;
    return 0;
  }
  const uint32_t first = r.textures[0].getFlags();
  const bool masked = (first & texflags::kMasked) != 0;
  const bool alpha = (first & texflags::kAlpha) != 0;
  // Alpha under 1, or an unmasked first texture with alpha, turns mode 0 into 1; an opaque brush
  // whose first texture is masked or lacks alpha turns 1 into 0. Other modes stay. Alpha 0.5 in
  // mode 0 thus gives 1.
  if (rs.alpha < 1) {
    if (masked) rs.fx |= fx::kAlphaTest;
  } else if (masked) {
    if (rs.blend == 1) rs.blend = 0;
    rs.fx |= fx::kAlphaTest;
    return rs.blend;
  } else if (!alpha) {
    if (rs.blend == 1) rs.blend = 0;
    return rs.blend;
  }
  if (rs.blend == 0) rs.blend = 1;
  return rs.blend;
}

const RenderState& Brush::getRenderState() const {
  refresh();
  // refresh() skips this when the record is clean, yet a texture's matrix, blend or coords may
  // have changed since.
  syncLayers();
  return rec_->rs;
}

namespace {
// -1, 0, 1 by bit pattern: a total order in which equal means identical.
int cmpBits(float a, float b) {
  // Raw bits order NaN too and tell 0.0 from -0.0; negatives sort after positives (1.0 is
  // 0x3F800000, -1.0 is 0xBF800000).
  const uint32_t x = std::bit_cast<uint32_t>(a), y = std::bit_cast<uint32_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
int cmpInt(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

int compare(const RenderState& a, const RenderState& b) {
  if (int c = cmpBits(a.red, b.red)) return c;
  if (int c = cmpBits(a.green, b.green)) return c;
  if (int c = cmpBits(a.blue, b.blue)) return c;
  if (int c = cmpBits(a.shininess, b.shininess)) return c;
  if (int c = cmpBits(a.alpha, b.alpha)) return c;
  if (int c = cmpInt(a.blend, b.blend)) return c;
  if (int c = cmpInt(a.fx, b.fx)) return c;
  for (int n = 0; n < RenderState::kLayers; ++n) {
    const RenderLayer& la = a.layers[n];
    const RenderLayer& lb = b.layers[n];
    if (int c = cmpInt(la.canvas ? la.canvas->id() : 0, lb.canvas ? lb.canvas->id() : 0)) return c;
    if (!la.matrix != !lb.matrix) return la.matrix ? 1 : -1;  // none first
    if (la.matrix)
      for (int e = 0; e < 12; ++e)
        if (int c = cmpBits(la.matrix[e], lb.matrix[e])) return c;
    if (int c = cmpInt(la.blend, lb.blend)) return c;
    if (int c = cmpInt(la.coords, lb.coords)) return c;
  }
  return 0;
}
}  // namespace

// Brushes with the same state compare equal even with different records, and comparing may refresh
// both.
bool Brush::operator<(const Brush& o) const {
  return compare(getRenderState(), o.getRenderState()) < 0;
}

}  // namespace vx::e3d
