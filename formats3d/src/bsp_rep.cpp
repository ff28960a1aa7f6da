#include "bsp_rep.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <utility>

#include "e3d_scene.h"
#include "vexil/byte_reader.h"
#include "vexil/canvas.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"

namespace vx::e3d {

namespace {

constexpr int kLumps = 17;
constexpr int kHeaderBytes = 8 + kLumps * 8;
enum Lump { kTextures = 1, kPlanes = 2, kNodes = 3, kLeaves = 4, kLeafFaces = 5, kVertices = 10,
            kMeshVerts = 11, kFaces = 13, kLightMaps = 14, kVisibility = 16 };
constexpr size_t kTextureBytes = 72, kPlaneBytes = 16, kNodeBytes = 36, kLeafBytes = 48,
                 kVertexBytes = 44, kFaceBytes = 104, kLightMapBytes = 128 * 128 * 3;
// Mesh buffers index their vertices with 16 bits.
constexpr int32_t kGroupVertexLimit = 65535;
// Work a load may do: leaf-face entries listed, mesh vertices checked and
// triangles made.  Valid levels use a small part of it; a hostile file
// whose records all point at the same large ranges would otherwise take
// time and memory growing with the square of its size.  Past it, faces
// are ignored.
constexpr int64_t kWorkBudget = int64_t(1) << 22;

// A record of the file, its fields read by their offset from its start.
// The header's checks keep every record read inside the file.
struct Record {
  const ByteView* file;
  size_t at;
  int32_t i32(size_t field = 0) const { return int32_t(file->u32le(at + field)); }
  float f32(size_t field = 0) const { return std::bit_cast<float>(file->u32le(at + field)); }
  uint8_t u8(size_t field) const { return uint8_t(file->u8(at + field)); }
  const uint8_t* bytes() const { return file->b.data() + at; }
};

// File space (x, y, z) to engine space (−y, z, x).
Vector convert(float x, float y, float z) { return {-y, z, x}; }
// The box whose corners stand as six integers from `field`.
Box convertBox(const Record& r, size_t field) {
  Box b;
  b.update(convert(float(r.i32(field)), float(r.i32(field + 4)), float(r.i32(field + 8))));
  b.update(convert(float(r.i32(field + 12)), float(r.i32(field + 16)), float(r.i32(field + 20))));
  return b;
}

// A vertex as the file has it, every field subdivided alike.
struct PatchVertex {
  float pos[3], st[2], lm[2], normal[3];
  uint8_t rgba[4];
};

PatchVertex mid(const PatchVertex& a, const PatchVertex& b) {
  PatchVertex m;
  for (int n = 0; n < 3; ++n) m.pos[n] = (a.pos[n] + b.pos[n]) * .5f;
  for (int n = 0; n < 2; ++n) m.st[n] = (a.st[n] + b.st[n]) * .5f;
  for (int n = 0; n < 2; ++n) m.lm[n] = (a.lm[n] + b.lm[n]) * .5f;
  for (int n = 0; n < 3; ++n) m.normal[n] = (a.normal[n] + b.normal[n]) * .5f;
  for (int n = 0; n < 4; ++n) m.rgba[n] = uint8_t((a.rgba[n] + b.rgba[n] + 1) / 2);
  return m;
}

// One midpoint subdivision of the quadratic segment p[0], p[s], p[2s]
// written at stride s/2 into a grid: the points between are filled and the
// middle one moves onto the curve.
void subdivide(PatchVertex* p, int s) {
  const int h = s / 2;
  const PatchVertex a = mid(p[0], p[s]), b = mid(p[s], p[2 * s]);
  p[h] = a;
  p[s + h] = b;
  p[s] = mid(a, b);
}

// The middle of p[0], p[s], p[2s] moved onto the curve.
void onCurve(PatchVertex* p, int s) { p[s] = mid(mid(p[0], p[s]), mid(p[s], p[2 * s])); }

uint64_t sceneSerial() {
  Scene* s = Scene::current();
  return s ? s->serial() : 0;
}

}  // namespace

void BSPRep::gammaTable(float gammaAdj, uint8_t table[256]) {
  const float e = 1.f - gammaAdj;
  for (int v = 0; v < 256; ++v) {
    const float t = std::pow(float(v) / 255.f, e) * 255.f;
    // pow(0, negative) is infinite: clamp, never convert an infinity.
    table[v] = !(t >= 0) ? 0 : t >= 255 ? 255 : uint8_t(t);
  }
}

struct BSPRep::Loader {
  Loader(BSPRep& r, const uint8_t* d, size_t n) : rep(r), file{std::span<const uint8_t>(d, n)} {}
  BSPRep& rep;
  ByteView file;
  size_t lump[kLumps] = {0};   // offsets; 0 when the lump is absent
  size_t count[kLumps] = {0};  // whole records

  // Scratch of the build.
  std::vector<int32_t> faceRecord;  // file face -> index in faces_, -1 none
  std::vector<PatchVertex> patchVerts;
  std::vector<std::vector<int32_t>> groupVerts;   // ≥ 0 file vertex, < 0 patch vertex −1 − i
  std::vector<std::vector<uint16_t>> groupCorners;
  std::map<std::pair<int32_t, int32_t>, BSPGroup*> groupOf;
  std::vector<Vector> collisionPoints;  // patch control grids, converted
  std::vector<ColliderTriangle> collisionTris;
  // A face's own index of each file vertex it uses: file vertices in
  // range keep it in `localSlot` (valid while its stamp is the face's),
  // others in `localOf`.
  std::map<int32_t, int32_t> localOf;
  std::vector<std::pair<uint32_t, int32_t>> localSlot;  // stamp, index
  uint32_t localStamp = 0;
  int64_t work = kWorkBudget;
  static constexpr int32_t kRejected = -2;  // looked at and ignored

  Record rec(int l, size_t i, size_t bytes) const { return {&file, lump[l] + i * bytes}; }
  Record header() const { return {&file, 0}; }

  PatchVertex vertex(size_t i) const {
    const Record p = rec(kVertices, i, kVertexBytes);
    PatchVertex v;
    for (int n = 0; n < 3; ++n) v.pos[n] = p.f32(4 * size_t(n));
    for (int n = 0; n < 2; ++n) v.st[n] = p.f32(12 + 4 * size_t(n));
    for (int n = 0; n < 2; ++n) v.lm[n] = p.f32(20 + 4 * size_t(n));
    for (int n = 0; n < 3; ++n) v.normal[n] = p.f32(28 + 4 * size_t(n));
    for (int n = 0; n < 4; ++n) v.rgba[n] = p.u8(40 + size_t(n));
    return v;
  }

  bool readHeader() {
    if (!file.has(0, size_t(kHeaderBytes)) || !file.tag(0, "IBSP") || header().i32(4) != 46) return false;
    static const size_t bytes[kLumps] = {1, kTextureBytes, kPlaneBytes, kNodeBytes, kLeafBytes, 4,
                                         1, 1, 1, 1, kVertexBytes, 4, 1, kFaceBytes,
                                         kLightMapBytes, 1, 1};
    for (int l = 0; l < kLumps; ++l) {
      const int64_t off = header().i32(8 + size_t(l) * 8), len = header().i32(12 + size_t(l) * 8);
      if (off == 0 || len == 0) continue;  // absent
      if (off < 0 || len < 0 || uint64_t(off + len) > file.b.size()) return false;
      lump[l] = size_t(off);
      count[l] = size_t(len) / bytes[l];
    }
    return count[kNodes] != 0 && count[kLeaves] != 0 && count[kPlanes] != 0;
  }

  BSPGroup* groupFor(int32_t texture, int32_t lightMap, int32_t extraVertices) {
    auto it = groupOf.find({texture, lightMap});
    if (it != groupOf.end() && it->second->vertexCount + extraVertices <= kGroupVertexLimit)
      return it->second;
    // New key, or the key's group would pass what 16-bit indices reach:
    // the key goes on in a new group made here.
    rep.groups_.push_back(std::make_unique<BSPGroup>());
    BSPGroup* g = rep.groups_.back().get();
    g->texture = texture, g->lightMap = lightMap;
    groupVerts.emplace_back();
    groupCorners.emplace_back();
    groupOf[{texture, lightMap}] = g;
    return g;
  }
  size_t groupIndex(const BSPGroup* g) const {
    for (size_t n = rep.groups_.size(); n-- > 0;)
      if (rep.groups_[n].get() == g) return n;
    return 0;
  }

  // Takes what checking and building the face may cost from the budget;
  // false when it is spent.
  bool charge(const Record& f) {
    const int32_t type = f.i32(8);
    int64_t cost = 1;
    if (type == 1 || type == 3) cost += std::max<int64_t>(f.i32(24), 0);
    if (type == 2) {
      // Drawn at twice the control points a side, collided at them.
      const int64_t w = std::clamp<int64_t>(f.i32(96), 0, 65);
      const int64_t h = std::clamp<int64_t>(f.i32(100), 0, 65);
      cost += 8 * w * h + 2 * w * h;
    }
    if (cost > work) {
      work = 0;
      return false;
    }
    work -= cost;
    return true;
  }

  // Checks a face's fields against the lumps; false: ignore the face.
  bool faceUsable(const Record& f, int32_t& lightMap) const {
    const int32_t texture = f.i32(), type = f.i32(8);
    const int64_t firstVertex = f.i32(12), vertices = f.i32(16);
    const int64_t firstMesh = f.i32(20), meshVerts = f.i32(24);
    lightMap = f.i32(28);
    if (texture < -1 || (texture >= 0 && size_t(texture) >= count[kTextures])) return false;
    if (lightMap < -1 || (lightMap >= 0 && size_t(lightMap) >= count[kLightMaps])) lightMap = -1;
    if (firstVertex < 0 || vertices < 0 || uint64_t(firstVertex + vertices) > count[kVertices])
      return false;
    if (type == 1 || type == 3) {
      if (meshVerts <= 0 || meshVerts % 3 != 0) return false;
      if (firstMesh < 0 || uint64_t(firstMesh + meshVerts) > count[kMeshVerts]) return false;
      for (int64_t m = 0; m < meshVerts; ++m) {
        const int64_t off = rec(kMeshVerts, size_t(firstMesh + m), 4).i32();
        if (off < 0 || off >= vertices) return false;
      }
      // Local vertex numbers of one face are 16-bit.
      return vertices <= kGroupVertexLimit;
    }
    if (type == 2) {
      const int32_t w = f.i32(96), h = f.i32(100);
      if (w < 3 || h < 3 || w > 65 || h > 65 || w % 2 == 0 || h % 2 == 0) return false;
      return int64_t(w) * h <= vertices;
    }
    return false;
  }

  void addFace(BSPLeaf& leaf, int32_t faceIndex) {
    if (faceRecord[size_t(faceIndex)] == kRejected) return;
    if (faceRecord[size_t(faceIndex)] >= 0) {
      BSPFace* known = rep.faces_[size_t(faceRecord[size_t(faceIndex)])].get();
      if (known->group) leaf.faces.push_back(known);
      return;
    }
    const Record f = rec(kFaces, size_t(faceIndex), kFaceBytes);
    int32_t lightMap = -1;
    // A face that is ignored is ignored wherever it is listed.
    if (!charge(f) || !faceUsable(f, lightMap)) {
      faceRecord[size_t(faceIndex)] = kRejected;
      return;
    }
    const int32_t texture = f.i32(), type = f.i32(8);
    bool drawn = true;
    if (texture >= 0) {
      const Record t = rec(kTextures, size_t(texture), kTextureBytes);
      if (!(t.i32(68) & 1)) {  // not solid: water, fog
        faceRecord[size_t(faceIndex)] = kRejected;
        return;
      }
      if (t.i32(64) & 0x84) drawn = false;  // sky, no-draw: collision only
    }
    const int32_t firstVertex = f.i32(12);
    // Every accepted face gets a record, so that a face listed by several
    // leaves is built (and collided with) once.  A collision-only record
    // has no group and joins no leaf's list.
    rep.faces_.push_back(std::make_unique<BSPFace>());
    faceRecord[size_t(faceIndex)] = int32_t(rep.faces_.size() - 1);
    BSPFace* face = nullptr;
    BSPGroup* group = nullptr;
    size_t gi = 0;
    if (drawn) {
      int32_t extra = f.i32(16);
      if (type == 2) extra = (2 * f.i32(96) - 1) * (2 * f.i32(100) - 1);
      group = groupFor(texture, lightMap, extra);
      gi = groupIndex(group);
      face = rep.faces_.back().get();
      face->group = group;
      face->firstVertex = int32_t(groupVerts[gi].size());
      face->firstTriangle = int32_t(groupCorners[gi].size());
      leaf.faces.push_back(face);
    }
    if (type == 2) {
      addPatch(f, firstVertex, face, gi);
    } else {
      const int32_t firstMesh = f.i32(20), meshVerts = f.i32(24);
      localOf.clear();
      if (face) {
        if (localSlot.empty()) localSlot.assign(count[kVertices], {0, 0});
        ++localStamp;
      }
      for (int32_t m = 0; m < meshVerts; m += 3) {
        ColliderTriangle tri;
        for (int c = 0; c < 3; ++c) {
          const int32_t v = firstVertex + rec(kMeshVerts, size_t(firstMesh + m + c), 4).i32();
          tri.verts[c] = v;
          if (!face) continue;
          int32_t local;
          bool fresh;
          if (v >= 0 && size_t(v) < localSlot.size()) {
            auto& slot = localSlot[size_t(v)];
            fresh = slot.first != localStamp;
            if (fresh) slot = {localStamp, face->vertexCount};
            local = slot.second;
          } else {
            auto [it, added] = localOf.emplace(v, face->vertexCount);
            fresh = added;
            local = it->second;
          }
          if (fresh) {
            groupVerts[gi].push_back(v);
            ++face->vertexCount;
          }
          groupCorners[gi].push_back(uint16_t(local));
          ++face->triangleCount;  // corners until the groups are written
        }
        collisionTris.push_back(tri);
      }
    }
    if (group) group->vertexCount = int32_t(groupVerts[gi].size());
  }

  void addPatch(const Record& f, int32_t firstVertex, BSPFace* face, size_t gi) {
    const int32_t w = f.i32(96), h = f.i32(100);
    if (face) {
      // Drawn at one subdivision: the control points at even places of the
      // widened grid, rows holding control points first, then every column.
      const int32_t W = 2 * w - 1, H = 2 * h - 1;
      std::vector<PatchVertex> g(size_t(W) * size_t(H));
      for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c)
          g[size_t(2 * r * W + 2 * c)] = vertex(size_t(firstVertex + r * w + c));
      for (int32_t r = 0; r < H; r += 2)
        for (int32_t c = 0; c + 4 <= W - 1; c += 4) subdivide(&g[size_t(r * W + c)], 2);
      for (int32_t c = 0; c < W; ++c)
        for (int32_t r = 0; r + 4 <= H - 1; r += 4) subdivide(&g[size_t(r * W + c)], 2 * W);
      for (const PatchVertex& p : g) {
        patchVerts.push_back(p);
        groupVerts[gi].push_back(-int32_t(patchVerts.size()));
      }
      face->vertexCount += W * H;
      for (int32_t r = 0; r + 1 < H; ++r)
        for (int32_t c = 0; c + 1 < W; ++c) {
          const int32_t i = r * W + c;
          const uint16_t tri[6] = {uint16_t(i),         uint16_t(i + W), uint16_t(i + 1),
                                   uint16_t(i + W + 1), uint16_t(i + 1), uint16_t(i + W)};
          groupCorners[gi].insert(groupCorners[gi].end(), tri, tri + 6);
        }
      face->triangleCount += (W * 6 - 6) * (H - 1);
    }
    // Collided as the control grid with its middle points on the curve.
    std::vector<PatchVertex> g(size_t(w) * size_t(h));
    for (int32_t n = 0; n < w * h; ++n) g[size_t(n)] = vertex(size_t(firstVertex + n));
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c + 2 < w; c += 2) onCurve(&g[size_t(r * w + c)], 1);
    for (int32_t c = 0; c < w; ++c)
      for (int32_t r = 0; r + 2 < h; r += 2) onCurve(&g[size_t(r * w + c)], w);
    const int32_t base = int32_t(count[kVertices] + collisionPoints.size());
    for (const PatchVertex& p : g) collisionPoints.push_back(convert(p.pos[0], p.pos[1], p.pos[2]));
    for (int32_t r = 0; r + 1 < h; ++r)
      for (int32_t c = 0; c + 1 < w; ++c) {
        const int32_t i = base + r * w + c;
        ColliderTriangle a, b;
        a.verts[0] = i, a.verts[1] = i + w, a.verts[2] = i + 1;
        b.verts[0] = i + w + 1, b.verts[1] = i + 1, b.verts[2] = i + w;
        collisionTris.push_back(a);
        collisionTris.push_back(b);
      }
  }

  BSPLeaf makeLeaf(size_t index) {
    const Record l = rec(kLeaves, index, kLeafBytes);
    BSPLeaf leaf;
    leaf.cluster = l.i32();
    leaf.box = convertBox(l, 8);
    const int64_t first = l.i32(32), n = l.i32(36);
    if (first < 0 || n < 0 || uint64_t(first + n) > count[kLeafFaces]) return leaf;
    if (n > work) return leaf;
    work -= n;
    for (int64_t k = 0; k < n; ++k) {
      const int32_t face = rec(kLeafFaces, size_t(first + k), 4).i32();
      if (face >= 0 && size_t(face) < count[kFaces]) addFace(leaf, face);
    }
    return leaf;
  }

  // Depth first from node 0 (node, side 0, side 1) with a stack of its own,
  // so a deep or damaged tree cannot exhaust the call stack.  A node met
  // twice (a cycle or a shared subtree) rejects the file.
  bool buildTree() {
    std::vector<uint8_t> seen(count[kNodes], 0);
    struct Step {
      int32_t fileChild;
      int32_t parent;
      int side;
    };
    std::vector<Step> stack{{0, -1, 0}};
    while (!stack.empty()) {
      const Step s = stack.back();
      stack.pop_back();
      int32_t made;
      if (s.fileChild >= 0) {
        if (size_t(s.fileChild) >= count[kNodes] || seen[size_t(s.fileChild)]) return false;
        seen[size_t(s.fileChild)] = 1;
        const Record n = rec(kNodes, size_t(s.fileChild), kNodeBytes);
        const int32_t plane = n.i32();
        if (plane < 0 || size_t(plane) >= count[kPlanes]) return false;
        const Record p = rec(kPlanes, size_t(plane), kPlaneBytes);
        BSPNode node;
        node.box = convertBox(n, 12);
        node.plane = Plane(convert(p.f32(), p.f32(4), p.f32(8)), -p.f32(12));
        made = int32_t(rep.nodes_.size());
        rep.nodes_.push_back(node);
        stack.push_back({n.i32(8), made, 1});
        stack.push_back({n.i32(4), made, 0});
      } else {
        const int64_t leaf = -1 - int64_t(s.fileChild);
        if (uint64_t(leaf) >= count[kLeaves]) return false;
        rep.leaves_.push_back(makeLeaf(size_t(leaf)));
        made = -int32_t(rep.leaves_.size());
      }
      if (s.parent >= 0) rep.nodes_[size_t(s.parent)].child[s.side] = made;
    }
    return true;
  }

  void buildCollider() {
    std::vector<Vector> verts;
    verts.reserve(count[kVertices] + collisionPoints.size());
    for (size_t v = 0; v < count[kVertices]; ++v) {
      const Record p = rec(kVertices, v, kVertexBytes);
      verts.push_back(convert(p.f32(), p.f32(4), p.f32(8)));
    }
    verts.insert(verts.end(), collisionPoints.begin(), collisionPoints.end());
    rep.colliderVertices_ = int32_t(verts.size());
    rep.colliderTriangles_ = int32_t(collisionTris.size());
    rep.collider_ = std::make_unique<MeshCollider>(verts, collisionTris);
  }

  void loadTextures() {
    for (size_t t = 0; t < count[kTextures]; ++t) {
      const char* name = reinterpret_cast<const char*>(rec(kTextures, t, kTextureBytes).bytes());
      const std::string base(name, strnlen(name, 64));
      Texture tex(base + ".tga", texflags::kColor);
      if (tex.frameCount() == 0) tex = Texture(base + ".jpg", texflags::kColor);
      // Kept without an image too, so that indices stay aligned.
      tex.setCoords(1);
      rep.textures_.push_back(tex);
    }
  }

  void loadLightMaps(float gammaAdj) {
    uint8_t table[256];
    gammaTable(gammaAdj, table);
    for (size_t m = 0; m < count[kLightMaps]; ++m) {
      Texture tex(128, 128, 0x39, 1);
      tex.setBlend(3);
      if (Canvas* c = tex.getCanvas(0)) {
        const Record p = rec(kLightMaps, m, kLightMapBytes);
        size_t at = 0;
        uint32_t row[128];
        c->lock();
        for (int32_t y = 0; y < 128; ++y) {
          for (int32_t x = 0; x < 128; ++x, at += 3)
            row[x] = 0xFF000000u | uint32_t(table[p.u8(at)]) << 16 | uint32_t(table[p.u8(at + 1)]) << 8 |
                     table[p.u8(at + 2)];
          c->writeRowFast(0, y, row, 128);
        }
        c->unlock();
      }
      rep.lightMaps_.push_back(tex);
    }
  }

  void writeGroups() {
    GraphicsDevice* gd = graphicsDevice();
    const uint64_t serial = sceneSerial();
    for (size_t gi = 0; gi < rep.groups_.size(); ++gi) {
      BSPGroup& g = *rep.groups_[gi];
      const auto& verts = groupVerts[gi];
      const auto& corners = groupCorners[gi];
      g.vertexCount = int32_t(verts.size());
      g.triangleCount = int32_t(corners.size() / 3);
      if (gd && serial) {
        g.mesh = gd->createMesh(g.vertexCount, g.triangleCount, 0);
        g.meshScene = serial;
      }
      if (!g.mesh) continue;
      g.mesh->lock();
      uint8_t* out = g.mesh->vertices();
      for (int32_t ref : verts) {
        const PatchVertex v = ref >= 0 ? vertex(size_t(ref)) : patchVerts[size_t(-1 - ref)];
        const Vector pos = convert(v.pos[0], v.pos[1], v.pos[2]);
        const Vector n = convert(v.normal[0], v.normal[1], v.normal[2]);
        const uint32_t argb = 0xFF000000u | uint32_t(v.rgba[0]) << 16 | uint32_t(v.rgba[1]) << 8 |
                              v.rgba[2];
        const float f[6] = {pos.x, pos.y, pos.z, n.x, n.y, n.z};
        const float uv[4] = {v.lm[0], v.lm[1], v.st[0], v.st[1]};
        std::memcpy(out, f, 24);
        std::memcpy(out + 24, &argb, 4);
        std::memcpy(out + 28, uv, 16);
        out += MeshBuffer::kVertexBytes;
      }
      std::memcpy(g.mesh->indices(), corners.data(), corners.size() * sizeof(uint16_t));
      g.mesh->unlock();
    }
    for (auto& f : rep.faces_) f->firstTriangle /= 3, f->triangleCount /= 3;
  }

  void readVisibility() {
    if (!lump[kVisibility]) return;
    const size_t len = size_t(header().i32(12 + kVisibility * 8));
    if (len < 8) return;
    const Record vis = rec(kVisibility, 0, 0);
    const int64_t n = vis.i32(), bpc = vis.i32(4);
    // Rows that do not fit, or are too short for the clusters: no rows.
    if (n < 0 || bpc < 0 || bpc < (n + 7) / 8 || uint64_t(n * bpc) > len - 8) return;
    rep.clusters_ = int32_t(n);
    rep.bytesPerCluster_ = int32_t(bpc);
    rep.vis_.assign(vis.bytes() + 8, vis.bytes() + 8 + n * bpc);
  }

  void run(float gammaAdj) {
    if (!readHeader()) return;
    faceRecord.assign(count[kFaces], -1);
    if (!buildTree()) {
      rep.nodes_.clear();
      rep.leaves_.clear();
      rep.faces_.clear();
      rep.groups_.clear();
      return;
    }
    buildCollider();
    loadTextures();
    loadLightMaps(gammaAdj);
    writeGroups();
    readVisibility();
    rep.lighting_ = false;
    rep.setLighting(true);
  }
};

BSPRep::BSPRep(const std::string& file, float gammaAdj) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return;
    load(bytes.data(), bytes.size(), gammaAdj);
  }
}

BSPRep::BSPRep(const uint8_t* data, size_t size, float gammaAdj) { load(data, size, gammaAdj); }

void BSPRep::load(const uint8_t* data, size_t size, float gammaAdj) {
  Loader loader(*this, data, size);
  loader.run(gammaAdj);
}

BSPRep::~BSPRep() {
  const uint64_t serial = sceneSerial();
  for (auto& g : groups_)
    if (g->mesh && g->meshScene == serial)
      if (GraphicsDevice* gd = graphicsDevice()) gd->freeMesh(g->mesh);
}

void BSPRep::setLighting(bool on) {
  if (on == lighting_) return;
  lighting_ = on;
  static const Texture none;
  for (auto& g : groups_) {
    const Texture& surface = g->texture >= 0 ? textures_[size_t(g->texture)] : none;
    if (on && g->lightMap >= 0) {
      g->brush.setFX(fx::kSecondAmbient);
      g->brush.setTexture(0, lightMaps_[size_t(g->lightMap)], 0);
      if (g->texture >= 0) g->brush.setTexture(1, surface, 0);
    } else {
      g->brush.setFX(fx::kSecondAmbient | fx::kEmissiveVertexColor);
      if (g->texture >= 0 || !on) g->brush.setTexture(0, surface, 0);
      if (!on) g->brush.setTexture(1, none, 0);
    }
  }
}

}  // namespace vx::e3d
