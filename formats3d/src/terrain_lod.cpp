#include "terrain_lod.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cmath>
#include <cstring>
#include <memory>

#include "e3d_model.h"
#include "e3d_scene.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"
#include "vexil/runtime.h"

namespace vx::e3d {

namespace {

constexpr float kMinPriority = 0.000001f;
constexpr uint16_t kPlaneBits = 63, kFinal = 0x80;

struct PoolVertex {
  uint16_t gx, gz;
  float x, y, z;
  float base;
};

struct TriNode {
  int32_t index;
  uint16_t flags;
  uint16_t apex, left, right;
  TriNode* rightN;  // across the apex-right edge
  TriNode* leftN;   // across the apex-left edge
  TriNode* base;    // across the hypotenuse
  float priority;
  TriNode* next;  // in a split-queue bucket
};

// The split queue, a max-priority queue of triangle nodes.  Priorities are
// positive floats, whose bit patterns order like their values; they lie
// between the minimum priority and 255 / that minimum, 48 octaves.  The
// exponent and top 10 mantissa bits pick a bucket (1/1024 of an octave
// wide: finer buckets spread the hot ones over more memory, coarser ones
// make longer lists to search), a two-level bitmap finds the highest non-empty bucket below a
// known top, and the exact maximum is searched in that bucket's short
// list.  Pushing is O(1) and touches only the node, its bucket head and
// two bitmap words, which a binary heap of tens of thousands of entries
// could not offer.  Among equal priorities the one queued last leaves
// first (a heap may pick another of them).
class SplitQueue {
 public:
  static constexpr uint32_t kOctaves = 48, kLowExponent = 107;  // 2^-20 < 1e-6
  static constexpr uint32_t kBuckets = kOctaves << 10;
  void push(TriNode* t) {
    const uint32_t b = bucket(t->priority);
    t->next = heads_[b];
    heads_[b] = t;
    bits_[b >> 6] |= uint64_t(1) << (b & 63);
    summary_[b >> 12] |= uint64_t(1) << ((b >> 6) & 63);
    top_ = std::max(top_, b >> 12);
    ++count_;
  }
  // The queued node of highest priority that has not been split since
  // (null when none is left); split ones met on the way are dropped.
  TriNode* pop() {
    while (count_ != 0) {
      while (summary_[top_] == 0) --top_;
      const uint32_t w = top_ << 6 | uint32_t(63 - std::countl_zero(summary_[top_]));
      const uint32_t b = w << 6 | uint32_t(63 - std::countl_zero(bits_[w]));
      TriNode** best = nullptr;
      for (TriNode** p = &heads_[b]; *p;) {
        if ((*p)->index == 0) {
          *p = (*p)->next;
          --count_;
        } else {
          if (!best || (*p)->priority > (*best)->priority) best = p;
          p = &(*p)->next;
        }
      }
      TriNode* t = nullptr;
      if (best) {
        t = *best;
        *best = t->next;
        --count_;
      }
      if (!heads_[b]) {
        bits_[w] &= ~(uint64_t(1) << (b & 63));
        if (!bits_[w]) summary_[w >> 6] &= ~(uint64_t(1) << (w & 63));
      }
      if (t) return t;
    }
    return nullptr;
  }
  // Every queued node, handed to f; the queue is left empty.
  template <class F>
  void drain(F&& f) {
    for (uint32_t s = 0; s <= top_; ++s) {
      for (uint64_t sm = summary_[s]; sm; sm &= sm - 1) {
        const uint32_t w = s << 6 | uint32_t(std::countr_zero(sm));
        for (uint64_t bm = bits_[w]; bm; bm &= bm - 1) {
          const uint32_t b = w << 6 | uint32_t(std::countr_zero(bm));
          for (TriNode *t = heads_[b], *n; t; t = n) {
            n = t->next;
            f(t);
          }
          heads_[b] = nullptr;
        }
        bits_[w] = 0;
      }
      summary_[s] = 0;
    }
    top_ = 0;
    count_ = 0;
  }

 private:
  static uint32_t bucket(float p) {
    const uint32_t k = std::bit_cast<uint32_t>(p) >> 13;
    return k <= kLowExponent << 10 ? 0 : std::min(k - (kLowExponent << 10), kBuckets - 1);
  }
  TriNode* heads_[kBuckets] = {};
  uint64_t bits_[kBuckets / 64] = {};
  uint64_t summary_[kBuckets / 4096] = {};
  uint32_t top_ = 0;
  size_t count_ = 0;
};

// The process-wide state of the terrain being refined.
struct Refiner {
  std::vector<PoolVertex> pool;
  int32_t vertexCount = 0;
  static constexpr size_t kBlock = 4096;
  std::vector<std::unique_ptr<TriNode[]>> blocks;
  size_t used = 0;
  SplitQueue queue;
  // The plain binary max-heap the bucketed queue is checked against; the
  // priority is kept beside the node so that the heap's comparisons stay
  // in its own memory.
  struct Queued {
    float priority;
    TriNode* node;
    bool operator<(const Queued& o) const { return priority < o.priority; }
  };
  std::vector<Queued> heap;
  bool plainHeap = false;
  std::vector<TriNode*> output;
  int32_t live = 0;
  Frustum frustum;
  Vector eye;
  bool culling = true;
  bool capture = false;
  TerrainLOD::FrameStats stats;
  int64_t collisionTris = 0, degenerate = 0;
  std::vector<Vector> lastVerts, lastBase;
  std::vector<uint16_t> lastTris;

  // Nodes are handed out in order from blocks kept for the whole run and
  // all taken back at the start of the next frame: a frame's nodes lie in
  // memory in the order the refinement made them, and nothing is freed
  // one by one.
  TriNode* take() {
    if (used == blocks.size() * kBlock) blocks.emplace_back(new TriNode[kBlock]);
    TriNode* t = &blocks[used / kBlock][used % kBlock];
    ++used;
    return t;
  }
  void push(TriNode* t) {
    if (plainHeap) {
      heap.push_back({t->priority, t});
      std::push_heap(heap.begin(), heap.end());
    } else {
      queue.push(t);
    }
  }
  // The highest priority node still to split, or null.
  TriNode* pop() {
    if (!plainHeap) return queue.pop();
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end());
      TriNode* t = heap.back().node;
      heap.pop_back();
      if (t->index != 0) return t;
    }
    return nullptr;
  }
  template <class F>
  void drain(F&& f) {
    if (!plainHeap) return queue.drain(f);
    for (const Queued& q : heap) f(q.node);
    heap.clear();
  }
};
Refiner g;


void relink(TriNode* neighbour, TriNode* from, TriNode* to) {
  if (!neighbour) return;
  if (neighbour->base == from) neighbour->base = to;
  else if (neighbour->leftN == from) neighbour->leftN = to;
  else if (neighbour->rightN == from) neighbour->rightN = to;
}

uint8_t heightByte(float h) { return h >= 1 ? 255 : uint8_t(std::ceil(h * 255.f)); }

}  // namespace

// ---- construction and settings ---------------------------------------------------------

TerrainLOD::TerrainLOD(TerrainRep& store)
    : store_(store),
      errors_(size_t(2) << (2 * store.n), 0),
      size_(store.size),
      n_(store.n),
      mask_(uint32_t(store.mask)),
      limit_(int64_t(2) * size_ * size_) {
  // Heights already in the store (a loaded height map) are not yet in the
  // errors.
  rebuildErrors();
  detailChanged();
}

TerrainLOD::~TerrainLOD() {
  Scene* s = Scene::current();
  if (mesh_ && s && s->serial() == meshScene_)
    if (GraphicsDevice* gd = graphicsDevice()) gd->freeMesh(mesh_);
}

void TerrainLOD::makeMesh() {
  Scene* s = Scene::current();
  if (mesh_ && s && s->serial() == meshScene_)
    if (GraphicsDevice* gd = graphicsDevice()) gd->freeMesh(mesh_);
  mesh_ = nullptr;
  GraphicsDevice* gd = graphicsDevice();
  if (gd && s) {
    mesh_ = gd->createMesh(vertexCap_, triangleCap_, 0);
    meshScene_ = s->serial();
  }
}

void TerrainLOD::detailChanged() {
  const int32_t detail = std::clamp(store_.detail, 0, Terrain::kMaxDetail);
  if (detail == detail_) return;
  detail_ = detail;
  if (size_t(detail + 32) > g.pool.size()) g.pool.assign(size_t(detail + 32), PoolVertex{});
  vertexCap_ = triangleCap_ = detail + 32;
  makeMesh();
}

void TerrainLOD::heightChanged(int32_t x, int32_t z, bool realtime) {
  if (!errorsValid_) return;
  if (!realtime) {
    errorsValid_ = false;
    return;
  }
  // A sample on the near edge is also the far edge's (and the corner
  // sample all four corners'): every place it shows in is updated.
  const int32_t sx = int32_t(uint32_t(x) & mask_), sz = int32_t(uint32_t(z) & mask_);
  for (int32_t gx : {sx, sx + size_})
    for (int32_t gz : {sz, sz + size_}) {
      if ((gx == size_ && sx != 0) || (gz == size_ && sz != 0)) continue;
      const Grid p{gx, gz};
      error(2, {size_, 0}, {size_, size_}, {0, 0}, &p);
      error(3, {0, size_}, {0, 0}, {size_, size_}, &p);
    }
}

// ---- errors ----------------------------------------------------------------------------

uint16_t TerrainLOD::error(int64_t i, Grid a, Grid l, Grid r, const Grid* changed) {
  if (changed && i < limit_) {
    const Grid& p = *changed;
    // Points on an edge count as inside.
    if ((p.z - a.z) * (l.x - a.x) + (p.x - a.x) * (a.z - l.z) < 0 ||
        (p.x - l.x) * (l.z - r.z) + (p.z - l.z) * (r.x - l.x) < 0 ||
        (p.z - r.z) * (a.x - r.x) + (p.x - r.x) * (r.z - a.z) < 0)
      return errors_[size_t(i)];
  }
  const float ha = height(a.x, a.z), hl = height(l.x, l.z), hr = height(r.x, r.z);
  uint8_t maxB = heightByte(std::max(ha, std::max(hl, hr)));
  if (i >= limit_) return uint16_t(maxB << 8);
  const Grid m{(l.x + r.x) / 2, (l.z + r.z) / 2};
  const float e = std::fabs(height(m.x, m.z) - (hl + hr) / 2);
  uint8_t errB = e >= 1 ? 255 : uint8_t(std::max(0.f, std::ceil((e - 0.000001f) * 255.f)));
  const uint16_t c0 = error(2 * i, m, r, a, changed), c1 = error(2 * i + 1, m, a, l, changed);
  errB = std::max({errB, uint8_t(c0 & 0xFF), uint8_t(c1 & 0xFF)});
  maxB = std::max({maxB, uint8_t(c0 >> 8), uint8_t(c1 >> 8)});
  return errors_[size_t(i)] = uint16_t(errB | maxB << 8);
}

void TerrainLOD::rebuildErrors() {
  error(2, {size_, 0}, {size_, size_}, {0, 0}, nullptr);
  error(3, {0, size_}, {0, 0}, {size_, size_}, nullptr);
  errorsValid_ = true;
  ++g.stats.errorRebuilds;
}

Vector TerrainLOD::normalAt(int32_t x, int32_t z) const {
  const float fx = float(x), fz = float(z);
  const Vector P(fx, height(x, z), fz), N(fx, height(x, z - 1), fz - 1),
      E(fx + 1, height(x + 1, z), fz), S(fx, height(x, z + 1), fz + 1),
      W(fx - 1, height(x - 1, z), fz);
  auto up = [&P](const Vector& b, const Vector& c) {
    Vector n = (b - P).cross(c - P).normalized();
    return n.y < 0 ? -n : n;
  };
  return (up(N, W) + up(W, S) + up(S, E) + up(E, N)).normalized();
}

// ---- refinement ------------------------------------------------------------------------

namespace {

struct Ctx {
  TerrainLOD* rep;
  const std::vector<uint16_t>* errors;
  int64_t limit, cells;
};

Vector vpos(uint16_t v) {
  const PoolVertex& p = g.pool[v];
  return {p.x, p.y, p.z};
}

void unlink(TriNode* t) {
  for (TriNode* nb : {t->base, t->leftN, t->rightN}) relink(nb, t, nullptr);
}

void classify(const Ctx& c, TriNode* t) {
  ++g.live;
  g.stats.maxLive = std::max(g.stats.maxLive, g.live);
  const uint16_t e = t->index < c.limit ? (*c.errors)[size_t(t->index)] : 0;
  bool culled = false;
  if (t->index < c.limit && (e & 0xFF) != 0) {
    if (t->index < c.cells && (t->flags & kPlaneBits)) {
      const float top = kByteHeights[e >> 8];
      const Vector p[3] = {vpos(t->apex), vpos(t->left), vpos(t->right)};
      for (int i = 0; i < 6 && !culled; ++i) {
        if (!(t->flags & (1u << i))) continue;
        const Plane& pl = g.frustum.plane(i);
        int inside = 0;
        for (const Vector& v : p) {
          inside += pl.distance({v.x, 0, v.z}) >= 0;
          inside += pl.distance({v.x, top, v.z}) >= 0;
        }
        if (inside == 0) culled = true;
        else if (inside == 6) t->flags = uint16_t(t->flags & ~(1u << i));
      }
    }
    if (!culled) {
      if (t->flags & kFinal) {
        g.output.push_back(t);
        return;
      }
      const PoolVertex &l = g.pool[t->left], &r = g.pool[t->right];
      const Vector mid((l.x + r.x) * .5f, (l.y + r.y) * .5f, (l.z + r.z) * .5f);
      t->priority = float(e & 0xFF) / std::max(g.eye.distance(mid), kMinPriority);
      if (t->priority > kMinPriority) {
        // Its children's errors are read when it is split: start fetching
        // them now, the tree's lower levels being far apart in memory.
        if (2 * t->index < c.limit) __builtin_prefetch(&(*c.errors)[size_t(2 * t->index)]);
        g.push(t);
      } else {
        t->flags |= kFinal;
        g.output.push_back(t);
      }
      return;
    }
  } else {
    if (t->flags & kPlaneBits) {
      const Vector p[3] = {vpos(t->apex), vpos(t->left), vpos(t->right)};
      for (int i = 0; i < 6 && !culled; ++i) {
        if (!(t->flags & (1u << i))) continue;
        const Plane& pl = g.frustum.plane(i);
        culled = pl.distance(p[0]) < 0 && pl.distance(p[1]) < 0 && pl.distance(p[2]) < 0;
      }
    }
    if (!culled) {
      t->flags |= kFinal;
      g.output.push_back(t);
      return;
    }
  }
  unlink(t);
}

TriNode* child(const TriNode* t, int32_t index, uint16_t apex, uint16_t left, uint16_t right,
               TriNode* base) {
  TriNode* c = g.take();
  c->index = index;
  c->flags = t->flags;
  c->apex = apex, c->left = left, c->right = right;
  c->base = base, c->leftN = c->rightN = nullptr;
  c->priority = 0;
  return c;
}

struct Halves {
  TriNode *c0, *c1;
};

// T cut at the new vertex into 2i and 2i + 1, linked to T's old neighbours.
Halves cut(TriNode* t, uint16_t v) {
  TriNode* c0 = child(t, 2 * t->index, v, t->right, t->apex, t->rightN);
  TriNode* c1 = child(t, 2 * t->index + 1, v, t->apex, t->left, t->leftN);
  c0->rightN = c1;
  c1->leftN = c0;
  relink(t->rightN, t, c0);
  relink(t->leftN, t, c1);
  return {c0, c1};
}

uint16_t newVertex(const TerrainLOD& rep, const TriNode* t) {
  if (g.vertexCount >= int32_t(g.pool.size()))
    g.pool.resize(g.pool.size() + 32 + g.pool.size() / 2);
  const PoolVertex &l = g.pool[t->left], &r = g.pool[t->right];
  PoolVertex& v = g.pool[size_t(g.vertexCount)];
  v.gx = uint16_t((l.gx + r.gx) / 2), v.gz = uint16_t((l.gz + r.gz) / 2);
  v.x = float(v.gx), v.z = float(v.gz);
  v.y = rep.height(v.gx, v.gz);
  v.base = (l.y + r.y) * .5f;
  return uint16_t(g.vertexCount++);
}

void split(const Ctx& c, TriNode* t) {
  if (t->base && t->base->base != t) {
    ++g.stats.forced;
    split(c, t->base);
  }
  TriNode* b = t->base;
  const uint16_t v = newVertex(*c.rep, t);
  const Halves th = cut(t, v);
  if (b) {
    const Halves bh = cut(b, v);
    th.c1->rightN = bh.c0;
    bh.c0->leftN = th.c1;
    bh.c1->rightN = th.c0;
    th.c0->leftN = bh.c1;
    b->index = 0;
    --g.live;
    classify(c, bh.c0);
    classify(c, bh.c1);
  }
  t->index = 0;
  --g.live;
  classify(c, th.c0);
  classify(c, th.c1);
}

}  // namespace

void TerrainLOD::setCulling(bool on) { g.culling = on; }
void TerrainLOD::setCapture(bool on) { g.capture = on; }
void TerrainLOD::setPlainHeap(bool on) { g.plainHeap = on; }
const TerrainLOD::FrameStats& TerrainLOD::lastFrame() { return g.stats; }
int64_t TerrainLOD::collisionTriangles() { return g.collisionTris; }
int64_t TerrainLOD::degenerateTriangles() { return g.degenerate; }
const std::vector<Vector>& TerrainLOD::lastVertices() { return g.lastVerts; }
const std::vector<Vector>& TerrainLOD::lastBaseVertices() { return g.lastBase; }
const std::vector<uint16_t>& TerrainLOD::lastTriangles() { return g.lastTris; }

void TerrainLOD::render(Model& model, const Frustum& world) {
  const int32_t rebuilds = g.stats.errorRebuilds;
  g.stats = FrameStats{};
  g.stats.errorRebuilds = rebuilds;
  if (!errorsValid_) rebuildErrors();
  g.frustum = Frustum(world, model.getRenderTform().inverse());
  g.eye = g.frustum.point(8);
  const uint16_t planes = g.culling ? kPlaneBits : 0;

  // The four corners; all read sample (0, 0).
  if (g.pool.size() < 4) g.pool.resize(36);
  const int32_t s = size_;
  const int32_t corners[4][2] = {{0, 0}, {s, 0}, {s, s}, {0, s}};
  for (int k = 0; k < 4; ++k) {
    PoolVertex& v = g.pool[size_t(k)];
    v.gx = uint16_t(corners[k][0]), v.gz = uint16_t(corners[k][1]);
    v.x = float(v.gx), v.z = float(v.gz);
    v.y = v.base = height(corners[k][0], corners[k][1]);
  }
  g.vertexCount = 4;
  g.used = 0;
  g.output.clear();
  g.live = 0;
  const Ctx c{this, &errors_, limit_, int64_t(size_) * size_};
  TriNode* r2 = g.take();
  TriNode* r3 = g.take();
  *r2 = TriNode{2, planes, 1, 2, 0, nullptr, nullptr, r3, 0, nullptr};
  *r3 = TriNode{3, planes, 3, 0, 2, nullptr, nullptr, r2, 0, nullptr};
  classify(c, r2);
  classify(c, r3);

  while (g.live < detail_)
    if (TriNode* t = g.pop()) split(c, t);
    else break;

  g.stats.live = g.live;
  if (!mesh_ || g.live == 0) {
    g.drain([](TriNode*) {});
    g.output.clear();
    g.lastVerts.clear(), g.lastBase.clear(), g.lastTris.clear();
    return;
  }
  int32_t k = 0;
  g.drain([&k](TriNode* t) {
    if (t->index != 0) {
      g.output.push_back(t);
      ++k;
    }
  });

  g.lastBase.clear();
  if (g.capture)
    for (int32_t v = 0; v < g.vertexCount; ++v) g.lastBase.push_back(vpos(uint16_t(v)));
  if (store_.morph) {
    int32_t q = k / 4;
    if (q != 0) {
      q = std::min(q, g.vertexCount);
      float f = 0;
      for (int32_t v = g.vertexCount - q; v < g.vertexCount; ++v, f += 1.f / float(q)) {
        PoolVertex& p = g.pool[size_t(v)];
        p.y = p.y + (p.base - p.y) * f;
      }
    }
  }

  int32_t triangles = 0;
  for (TriNode* t : g.output) triangles += t->index != 0;
  if (g.vertexCount > vertexCap_ || triangles > triangleCap_) {
    vertexCap_ = std::max(vertexCap_, g.vertexCount + 32);
    triangleCap_ = std::max(triangleCap_, triangles + 32);
    makeMesh();
  }
  g.lastVerts.clear();
  g.lastTris.clear();
  if (!mesh_) {
    g.output.clear();
    return;
  }
  mesh_->lock();
  uint8_t* out = mesh_->vertices();
  for (int32_t v = 0; v < g.vertexCount; ++v, out += MeshBuffer::kVertexBytes) {
    const PoolVertex& p = g.pool[size_t(v)];
    const Vector n = store_.shading ? normalAt(int32_t(p.x), int32_t(p.z)) : Vector(0, 1, 0);
    const float f[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
    const uint32_t argb = 0xFFFFFFFFu;
    const float u = p.x, w = float(size_) - p.z;
    const float uv[4] = {u, w, u, w};
    std::memcpy(out, f, 24);
    std::memcpy(out + 24, &argb, 4);
    std::memcpy(out + 28, uv, 16);
    if (g.capture) g.lastVerts.push_back({p.x, p.y, p.z});
  }
  uint16_t* idx = mesh_->indices();
  for (TriNode* t : g.output) {
    if (t->index != 0) {
      *idx++ = t->apex, *idx++ = t->right, *idx++ = t->left;
      if (g.capture) g.lastTris.insert(g.lastTris.end(), {t->apex, t->right, t->left});
    }
  }
  g.output.clear();
  mesh_->unlock();
  g.stats.vertices = g.vertexCount;
  g.stats.triangles = triangles;
  model.enqueue(mesh_, 0, g.vertexCount, 0, triangles);
}

// ---- collision -------------------------------------------------------------------------

namespace {

// The segment p0 → p1 clipped against one face (inward normal n, the
// face through point on): false when it lies wholly outside.
bool clip(Vector& p0, Vector& p1, const Vector& n, float at) {
  const float d0 = n.dot(p0) - at, d1 = n.dot(p1) - at;
  if (d0 < 0 && d1 < 0) return false;
  if (d0 < 0) p0 = p0 + (p1 - p0) * (d0 / (d0 - d1));
  else if (d1 < 0) p1 = p1 + (p0 - p1) * (d1 / (d1 - d0));
  return true;
}

bool segmentMeetsBox(Vector p0, Vector p1, const Box& b) {
  return clip(p0, p1, {1, 0, 0}, b.min.x) && clip(p0, p1, {0, 0, 1}, b.min.z) &&
         clip(p0, p1, {0, -1, 0}, -b.max.y) && clip(p0, p1, {-1, 0, 0}, -b.max.x) &&
         clip(p0, p1, {0, 0, -1}, -b.max.z) && clip(p0, p1, {0, 1, 0}, b.min.y);
}

}  // namespace

bool TerrainLOD::finalTriangle(Grid a, Grid l, Grid r, const Box* query, const Ray& ray,
                               float radius, Collision& c, const Transform& t) {
  const Vector va(float(a.x), height(a.x, a.z), float(a.z)),
      vl(float(l.x), height(l.x, l.z), float(l.z)), vr(float(r.x), height(r.x, r.z), float(r.z));
  if (query) {
    auto same = [](const Vector& p, const Vector& q) {
      return std::fabs(p.x - q.x) <= 0.000001f && std::fabs(p.y - q.y) <= 0.000001f &&
             std::fabs(p.z - q.z) <= 0.000001f;
    };
    if (same(va, vl) || same(vl, vr) || same(va, vr)) {
      ++g.degenerate;
      if (Runtime* rt = currentRuntime()) rt->debugLog("OUCH!");
    }
    Box own;
    own.update(va), own.update(vl), own.update(vr);
    if (!own.overlaps(*query)) return false;
  }
  ++g.collisionTris;
  return c.triangleCollide(ray, radius, t * va, t * vr, t * vl);
}

bool TerrainLOD::walkLine(int64_t i, Grid a, Grid l, Grid r, const Vector& p0, const Vector& p1,
                          const Ray& ray, Collision& c, const Transform& t) {
  Box box;
  box.update({float(a.x), height(a.x, a.z), float(a.z)});
  box.update({float(l.x), height(l.x, l.z), float(l.z)});
  box.update({float(r.x), height(r.x, r.z), float(r.z)});
  const bool rough = i < limit_ && (errors_[size_t(i)] & 0xFF) != 0;
  if (rough) box.min.y = 0, box.max.y = float(errors_[size_t(i)] >> 8) / 255.f;
  if (!segmentMeetsBox(p0, p1, box)) return false;
  if (!rough) return finalTriangle(a, l, r, nullptr, ray, 0, c, t);
  const Grid m{(l.x + r.x) / 2, (l.z + r.z) / 2};
  const bool h1 = walkLine(2 * i + 1, m, a, l, p0, p1, ray, c, t);
  const bool h0 = walkLine(2 * i, m, r, a, p0, p1, ray, c, t);
  return h1 || h0;
}

bool TerrainLOD::walkSphere(int64_t i, Grid a, Grid l, Grid r, const Box& query, const Ray& ray,
                            float radius, Collision& c, const Transform& t) {
  Box box;
  box.update({float(a.x), height(a.x, a.z), float(a.z)});
  box.update({float(l.x), height(l.x, l.z), float(l.z)});
  box.update({float(r.x), height(r.x, r.z), float(r.z)});
  const bool rough = i < limit_ && (errors_[size_t(i)] & 0xFF) != 0;
  if (rough) box.min.y = 0, box.max.y = float(errors_[size_t(i)] >> 8) / 255.f;
  if (!box.overlaps(query)) return false;
  if (!rough) return finalTriangle(a, l, r, &query, ray, radius, c, t);
  const Grid m{(l.x + r.x) / 2, (l.z + r.z) / 2};
  const bool h1 = walkSphere(2 * i + 1, m, a, l, query, ray, radius, c, t);
  const bool h0 = walkSphere(2 * i, m, r, a, query, ray, radius, c, t);
  return h1 || h0;
}

bool TerrainLOD::collide(const Ray& ray, float radius, Collision& c, const Transform& t) {
  if (!errorsValid_) rebuildErrors();
  const Transform inv = t.inverse();
  const int32_t s = size_;
  if (radius == 0) {
    const Vector p0 = inv * ray.origin, p1 = inv * (ray.origin + ray.direction);
    const bool a = walkLine(2, {s, 0}, {s, s}, {0, 0}, p0, p1, ray, c, t);
    const bool b = walkLine(3, {0, s}, {0, 0}, {s, s}, p0, p1, ray, c, t);
    return a || b;
  }
  Box world;
  world.update(ray.origin);
  world.update(ray.origin + ray.direction);
  world.min -= Vector(radius, radius, radius);
  world.max += Vector(radius, radius, radius);
  Box query;
  for (int k = 0; k < 8; ++k) query.update(inv * world.corner(k));
  const bool b = walkSphere(3, {0, s}, {0, 0}, {s, s}, query, ray, radius, c, t);
  const bool a = walkSphere(2, {s, 0}, {s, s}, {0, 0}, query, ray, radius, c, t);
  return a || b;
}

}  // namespace vx::e3d
