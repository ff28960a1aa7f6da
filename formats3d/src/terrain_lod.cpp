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
constexpr uint8_t kPlaneBits = 63, kFinal = 0x80;

// Grid coordinates are the integral x and z.
struct PoolVertex {
  float x, y, z;
  float base;
};

// Triangle nodes live in one array reused every frame and are named by
// their number in it; number 0 is no node.
struct TriNode {
  int32_t index;  // tree index; 0 once split or culled
  uint8_t flags;  // bits 0-5 the planes still to test, kFinal
  uint8_t spare;
  uint16_t apex, left, right;
  uint32_t rightN;  // across the apex-right edge
  uint32_t leftN;   // across the apex-left edge
  uint32_t base;    // across the hypotenuse
};
static_assert(sizeof(TriNode) == 24);

// A node's place in the split queue, in an array beside the nodes: a
// bucket's search reads eight of these to a cache line.  Priority 0: not
// queued (any more).
struct QueueLink {
  float priority;
  uint32_t next;  // in a split-queue bucket
};

// The split queue, a max-priority queue of triangle nodes.  Priorities are
// positive floats, whose bit patterns order like their values; they lie
// between the minimum priority and 255 / that minimum, 48 octaves.  The
// exponent and top 8 mantissa bits pick a bucket (1/256 of an octave
// wide), a two-level bitmap finds the highest non-empty bucket below a
// known top, and the exact maximum is searched in that bucket's short
// list, which runs through the nodes' queue links.  Pushing is O(1) and
// touches only the node, its bucket head and two bitmap words.  Among
// equal priorities the later node leaves first, as from the plain heap.
// A node split while queued (by a neighbour's forced split) is dropped
// when its bucket is searched.
class SplitQueue {
 public:
  static constexpr uint32_t kSteps = 8;  // mantissa bits in the bucket
  static constexpr uint32_t kOctaves = 48, kLowExponent = 107;  // 2^-20 < 1e-6
  static constexpr uint32_t kBuckets = kOctaves << kSteps;

  void push(QueueLink* links, uint32_t n) {
    const uint32_t b = bucket(links[n].priority);
    // (Setting bits already set costs less than a branch that the
    // refinement's random order would mispredict.)
    bits_[b >> 6] |= uint64_t(1) << (b & 63);
    summary_[b >> 12] |= uint64_t(1) << ((b >> 6) & 63);
    top_ = std::max(top_, b >> 12);
    links[n].next = heads_[b];
    heads_[b] = n;
  }
  // The number of the queued node of highest priority that has not been
  // split since (0 when none is left).
  uint32_t pop(QueueLink* links, const void* nodes, size_t nodeBytes) {
    for (;;) {
      while (top_ != 0 && summary_[top_] == 0) --top_;
      if (summary_[top_] == 0) return 0;
      const uint32_t w = top_ << 6 | uint32_t(63 - std::countl_zero(summary_[top_]));
      const uint32_t b = w << 6 | uint32_t(63 - std::countl_zero(bits_[w]));
      uint32_t* best = nullptr;
      uint64_t bestKey = 0;
      for (uint32_t* p = &heads_[b]; *p != 0;) {
        QueueLink& t = links[*p];
        if (t.priority == 0) {
          *p = t.next;
        } else {
          // This bucket's nodes are split next, their records long out of
          // the cache in a large frame: start fetching them now.
          __builtin_prefetch(static_cast<const char*>(nodes) + size_t(*p) * nodeBytes);
          const uint64_t key = uint64_t(std::bit_cast<uint32_t>(t.priority)) << 32 | *p;
          const bool better = key > bestKey;
          bestKey = better ? key : bestKey;
          best = better ? p : best;
          p = &t.next;
        }
      }
      uint32_t n = 0;
      if (best) {
        n = *best;
        *best = links[n].next;
      }
      // The marks of an emptied bucket are cleared (without branches).
      bits_[w] &= ~(uint64_t(heads_[b] == 0) << (b & 63));
      summary_[w >> 6] &= ~(uint64_t(bits_[w] == 0) << (w & 63));
      if (n != 0) return n;
    }
  }
  // Empty again, for the next frame.
  void clear() {
    for (uint32_t s = 0; s <= top_; ++s) {
      for (uint64_t sm = summary_[s]; sm; sm &= sm - 1) {
        const uint32_t w = s << 6 | uint32_t(std::countr_zero(sm));
        for (uint64_t bm = bits_[w]; bm; bm &= bm - 1)
          heads_[w << 6 | uint32_t(std::countr_zero(bm))] = 0;
        bits_[w] = 0;
      }
      summary_[s] = 0;
    }
    top_ = 0;
  }

 private:
  static uint32_t bucket(float p) {
    const uint32_t k = std::bit_cast<uint32_t>(p) >> (23 - kSteps);
    constexpr uint32_t low = kLowExponent << kSteps;
    return k <= low ? 0 : std::min(k - low, kBuckets - 1);
  }
  uint32_t heads_[kBuckets] = {};  // the newest node of each bucket
  uint64_t bits_[(kBuckets + 63) / 64] = {};
  uint64_t summary_[(kBuckets + 4095) / 4096] = {};
  uint32_t top_ = 0;  // no summary word above it is set
};

// The process-wide state of the terrain being refined.  It is all
// constant-initialised: tests set its switches during static
// initialisation, which dynamic initialisation here would undo.
struct Refiner {
  std::vector<PoolVertex> pool;
  int32_t vertexCount = 0;
  // Nodes are handed out in order and all taken back at the start of the
  // next frame: nothing is freed one by one, and a frame's nodes lie in
  // memory in the order the refinement made them.
  std::vector<TriNode> nodes;
  std::vector<QueueLink> links;
  uint32_t used = 1;
  // The mesh's triangles as they stand, kept packed (apex, right, left in
  // 16 bits each) in slots: a cut node's first child takes its slot, the
  // second a new one, and a culled node's slot takes the last one.  The
  // mesh is written from these without visiting the nodes.
  std::vector<uint64_t> tris;
  std::vector<uint32_t> owner;   // the node in each slot
  std::vector<uint32_t> slotOf;  // each node's slot
  uint32_t trisUsed = 0;
  SplitQueue queue;
  // The plain binary max-heap the bucketed queue is checked against: the
  // priority's bits above the node's number, so that the later node
  // leaves first among equal priorities.
  std::vector<uint64_t> heap;
  bool plainHeap = false;
  // Triangles neither split nor culled: finished ones and queued ones.
  int32_t live = 0, finals = 0, queued = 0;
  Frustum frustum;
  Vector eye;
  bool culling = true;
  bool capture = false;
  TerrainLOD::FrameStats stats;
  int64_t collisionTris = 0, degenerate = 0;
  std::vector<Vector> lastVerts, lastBase;
  std::vector<uint16_t> lastTris;

  void push(uint32_t n) {
    if (plainHeap) {
      heap.push_back(uint64_t(std::bit_cast<uint32_t>(links[n].priority)) << 32 | n);
      std::push_heap(heap.begin(), heap.end());
    } else {
      queue.push(links.data(), n);
    }
  }
  // The highest priority node still to split, or 0.
  uint32_t pop() {
    if (!plainHeap) return queue.pop(links.data(), nodes.data(), sizeof(TriNode));
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end());
      const auto n = uint32_t(heap.back());
      heap.pop_back();
      if (nodes[n].index != 0) return n;
    }
    return 0;
  }
  // Room for `count` node numbers in every array indexed by them.
  void resizeNodes(size_t count) {
    nodes.resize(count), links.resize(count);
    tris.resize(count), owner.resize(count), slotOf.resize(count);
  }
  void clearQueue() {
    queue.clear();
    heap.clear();
  }
};
Refiner g;

// The link of `neighbour` that names `from` names `to` instead.  Two
// triangles share at most one edge, so at most one link names `from`: all
// three are rewritten without branches, which the refinement's random
// order would mispredict.
void relink(TriNode* nodes, uint32_t neighbour, uint32_t from, uint32_t to) {
  if (neighbour == 0) return;
  TriNode& nb = nodes[neighbour];
  nb.base = nb.base == from ? to : nb.base;
  nb.leftN = nb.leftN == from ? to : nb.leftN;
  nb.rightN = nb.rightN == from ? to : nb.rightN;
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
  const uint16_t* errors;
  const uint8_t* heights;
  int64_t limit, cells;
  uint32_t n, mask;
};

Vector vpos(uint16_t v) {
  const PoolVertex& p = g.pool[v];
  return {p.x, p.y, p.z};
}

// (The live count only grows here, and every split ends with more
// triangles live than at any point within it: the refinement loop keeps
// the largest count after each split.)
[[gnu::always_inline]] inline void classify(const Ctx& c, TriNode* nodes, uint32_t n) {
  TriNode& t = nodes[n];
  ++g.live;
  const uint16_t e = t.index < c.limit ? c.errors[t.index] : 0;
  bool culled = false;
  if ((e & 0xFF) != 0) {
    if (t.index < c.cells && (t.flags & kPlaneBits)) {
      const float top = kByteHeights[e >> 8];
      const Vector p[3] = {vpos(t.apex), vpos(t.left), vpos(t.right)};
      // Every plane is tested, without branches on the outcomes: once
      // culled, the bits no longer matter.
      unsigned clear = 0;
      for (unsigned bits = t.flags & kPlaneBits; bits != 0; bits &= bits - 1) {
        const int i = std::countr_zero(bits);
        const Plane& pl = g.frustum.plane(i);
        int inside = 0;
        for (const Vector& v : p) {
          inside += pl.distance({v.x, 0, v.z}) >= 0;
          inside += pl.distance({v.x, top, v.z}) >= 0;
        }
        culled |= inside == 0;
        clear |= unsigned(inside == 6) << i;
      }
      t.flags = uint8_t(t.flags & ~clear);
    }
    if (!culled) {
      if (t.flags & kFinal) {
        ++g.finals;
        return;
      }
      const PoolVertex &l = g.pool[t.left], &r = g.pool[t.right];
      const Vector mid((l.x + r.x) * .5f, (l.y + r.y) * .5f, (l.z + r.z) * .5f);
      const float priority = float(e & 0xFF) / std::max(g.eye.distance(mid), kMinPriority);
      if (priority > kMinPriority) {
        // Its children's errors are read when it is split: start fetching
        // them now, the tree's lower levels being far apart in memory.
        if (2 * int64_t(t.index) < c.limit) __builtin_prefetch(&c.errors[2 * size_t(t.index)]);
        g.links[n].priority = priority;
        g.push(n);
        ++g.queued;
      } else {
        t.flags |= kFinal;
        ++g.finals;
      }
      return;
    }
  } else {
    if (t.flags & kPlaneBits) {
      const Vector p[3] = {vpos(t.apex), vpos(t.left), vpos(t.right)};
      for (unsigned bits = t.flags & kPlaneBits; bits != 0; bits &= bits - 1) {
        const Plane& pl = g.frustum.plane(std::countr_zero(bits));
        // Without branches: the three tests as integers.
        culled |= (int(pl.distance(p[0]) < 0) & int(pl.distance(p[1]) < 0) & int(pl.distance(p[2]) < 0)) != 0;
      }
    }
    if (!culled) {
      t.flags |= kFinal;
      ++g.finals;
      return;
    }
  }
  // Culled: out of the mesh, and no neighbour's any more.
  relink(nodes, t.base, n, 0);
  relink(nodes, t.leftN, n, 0);
  relink(nodes, t.rightN, n, 0);
  t.index = 0;
  const uint32_t s = g.slotOf[n], last = --g.trisUsed;
  g.tris[s] = g.tris[last];
  g.owner[s] = g.owner[last];
  g.slotOf[g.owner[s]] = s;
}

struct Halves {
  uint32_t c0, c1;
};

// T cut at the new vertex into 2i and 2i + 1, linked to T's old neighbours
// and retired.
[[gnu::always_inline]] inline Halves cut(TriNode* nodes, uint32_t n, uint16_t v) {
  TriNode& t = nodes[n];
  const uint32_t c0 = g.used, c1 = g.used + 1;
  g.used += 2;
  nodes[c0] = TriNode{2 * t.index, t.flags, 0, v, t.right, t.apex, c1, 0, t.rightN};
  nodes[c1] = TriNode{2 * t.index + 1, t.flags, 0, v, t.apex, t.left, 0, c0, t.leftN};
  const uint32_t s0 = g.slotOf[n], s1 = g.trisUsed++;
  g.tris[s0] = uint64_t(v) | uint64_t(t.apex) << 16 | uint64_t(t.right) << 32;
  g.tris[s1] = uint64_t(v) | uint64_t(t.left) << 16 | uint64_t(t.apex) << 32;
  g.owner[s0] = c0, g.owner[s1] = c1;
  g.slotOf[c0] = s0, g.slotOf[c1] = s1;
  relink(nodes, t.rightN, n, c0);
  relink(nodes, t.leftN, n, c1);
  t.index = 0;
  g.links[n].priority = 0;
  --g.live;
  const int32_t final = (t.flags & kFinal) != 0;
  g.finals -= final;
  g.queued -= 1 - final;
  return {c0, c1};
}

[[gnu::always_inline]] inline uint16_t newVertex(const Ctx& c, const TriNode& t) {
  if (g.vertexCount >= int32_t(g.pool.size()))
    g.pool.resize(g.pool.size() + 32 + g.pool.size() / 2);
  const PoolVertex &l = g.pool[t.left], &r = g.pool[t.right];
  PoolVertex& v = g.pool[size_t(g.vertexCount)];
  const int32_t gx = (int32_t(l.x) + int32_t(r.x)) / 2, gz = (int32_t(l.z) + int32_t(r.z)) / 2;
  v.x = float(gx), v.z = float(gz);
  v.y = kByteHeights[c.heights[(uint32_t(gz) & c.mask) << c.n | (uint32_t(gx) & c.mask)]];
  v.base = (l.y + r.y) * .5f;
  return uint16_t(g.vertexCount++);
}

// Node numbers one split may take at most: four per level of the tree
// that its chain of forced splits passes through.
uint32_t splitNodes(int32_t n) { return uint32_t(4 * (2 * n + 2) + 8); }

[[gnu::always_inline]] inline void splitOne(const Ctx& c, TriNode* nodes, uint32_t n) {
  // The forced split made T's base neighbour B's child that borders it.
  const uint32_t bn = nodes[n].base;
  const uint16_t v = newVertex(c, nodes[n]);
  const Halves th = cut(nodes, n, v);
  if (bn != 0) {
    const Halves bh = cut(nodes, bn, v);
    nodes[th.c1].rightN = bh.c0;
    nodes[bh.c0].leftN = th.c1;
    nodes[bh.c1].rightN = th.c0;
    nodes[th.c0].leftN = bh.c1;
    classify(c, nodes, bh.c0);
    classify(c, nodes, bh.c1);
  }
  classify(c, nodes, th.c0);
  classify(c, nodes, th.c1);
}

void split(const Ctx& c, TriNode* nodes, uint32_t first) {
  // The chain of forced splits, without recursion: each node's base
  // neighbour that does not face it back is split before it, the last
  // found first.  Each step of a chain climbs a level of the tree (2n + 2
  // levels, n at most 12), which bounds its length.
  uint32_t chain[64];
  int depth = 0;
  uint32_t n = first;
  for (;;) {
    const uint32_t b = nodes[n].base;
    if (b == 0 || nodes[b].base == n) break;
    ++g.stats.forced;
    chain[depth++] = n;
    n = b;
  }
  for (;;) {
    splitOne(c, nodes, n);
    if (depth == 0) return;
    n = chain[--depth];
  }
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
  const uint8_t planes = g.culling ? kPlaneBits : 0;

  // The four corners; all read sample (0, 0).
  if (g.pool.size() < 4) g.pool.resize(36);
  const int32_t s = size_;
  const int32_t corners[4][2] = {{0, 0}, {s, 0}, {s, s}, {0, s}};
  for (int k = 0; k < 4; ++k) {
    PoolVertex& v = g.pool[size_t(k)];
    v.x = float(corners[k][0]), v.z = float(corners[k][1]);
    v.y = v.base = height(corners[k][0], corners[k][1]);
  }
  g.vertexCount = 4;
  g.live = g.finals = g.queued = 0;
  const Ctx c{errors_.data(), store_.heights.data(), limit_, int64_t(size_) * size_,
              uint32_t(n_), mask_};
  const uint32_t perSplit = splitNodes(n_);
  g.resizeNodes(std::max<size_t>(g.nodes.size(), 3 + perSplit));
  TriNode* nodes = g.nodes.data();
  nodes[1] = TriNode{2, planes, 0, 1, 2, 0, 0, 0, 2};
  nodes[2] = TriNode{3, planes, 0, 3, 0, 2, 0, 0, 1};
  g.used = 3;
  g.tris[0] = 1 | uint64_t(0) << 16 | uint64_t(2) << 32;
  g.tris[1] = 3 | uint64_t(2) << 16 | uint64_t(0) << 32;
  g.owner[0] = 1, g.owner[1] = 2;
  g.slotOf[1] = 0, g.slotOf[2] = 1;
  g.trisUsed = 2;
  classify(c, nodes, 1);
  classify(c, nodes, 2);
  g.stats.maxLive = g.live;

  while (g.live < detail_) {
    const uint32_t t = g.pop();
    if (t == 0) break;
    if (g.used + perSplit > g.nodes.size()) {
      g.resizeNodes(g.nodes.size() * 2);
      nodes = g.nodes.data();
    }
    split(c, nodes, t);
    g.stats.maxLive = std::max(g.stats.maxLive, g.live);
  }
  g.clearQueue();

  g.stats.live = g.live;
  g.lastVerts.clear(), g.lastBase.clear(), g.lastTris.clear();
  if (!mesh_ || g.live == 0) return;
  // The queued triangles are the ones that a larger budget would have
  // refined further: the newest vertices, a quarter of their number, are
  // morphed.
  const int32_t k = g.queued, triangles = g.finals + g.queued;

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

  if (g.vertexCount > vertexCap_ || triangles > triangleCap_) {
    vertexCap_ = std::max(vertexCap_, g.vertexCount + 32);
    triangleCap_ = std::max(triangleCap_, triangles + 32);
    makeMesh();
  }
  if (!mesh_) return;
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
  }
  // Every node neither split nor culled is a triangle of the mesh, kept
  // in its slot.
  uint16_t* const first = mesh_->indices();
  uint16_t* idx = first;
  for (uint32_t k = 0; k < g.trisUsed; ++k, idx += 3) {
    const uint64_t t = g.tris[k];
    idx[0] = uint16_t(t), idx[1] = uint16_t(t >> 16), idx[2] = uint16_t(t >> 32);
  }
  if (g.capture) {
    for (int32_t v = 0; v < g.vertexCount; ++v) g.lastVerts.push_back(vpos(uint16_t(v)));
    g.lastTris.assign(first, idx);
  }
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

Box TerrainLOD::nodeBox(int64_t i, Grid a, Grid l, Grid r, bool& rough) const {
  Box box;
  box.update({float(a.x), height(a.x, a.z), float(a.z)});
  box.update({float(l.x), height(l.x, l.z), float(l.z)});
  box.update({float(r.x), height(r.x, r.z), float(r.z)});
  rough = i < limit_ && (errors_[size_t(i)] & 0xFF) != 0;
  if (rough) box.min.y = 0, box.max.y = float(errors_[size_t(i)] >> 8) / 255.f;
  return box;
}

bool TerrainLOD::walkLine(int64_t i, Grid a, Grid l, Grid r, const Vector& p0, const Vector& p1,
                          const Ray& ray, Collision& c, const Transform& t) {
  bool rough;
  const Box box = nodeBox(i, a, l, r, rough);
  if (!segmentMeetsBox(p0, p1, box)) return false;
  if (!rough) return finalTriangle(a, l, r, nullptr, ray, 0, c, t);
  const Grid m{(l.x + r.x) / 2, (l.z + r.z) / 2};
  const bool h1 = walkLine(2 * i + 1, m, a, l, p0, p1, ray, c, t);
  const bool h0 = walkLine(2 * i, m, r, a, p0, p1, ray, c, t);
  return h1 || h0;
}

bool TerrainLOD::walkSphere(int64_t i, Grid a, Grid l, Grid r, const Box& query, const Ray& ray,
                            float radius, Collision& c, const Transform& t) {
  bool rough;
  const Box box = nodeBox(i, a, l, r, rough);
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
