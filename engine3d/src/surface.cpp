/*
 * Holds vertices and triangles in memory and copies them to a device buffer only when one is asked
 * for. Two marks say how far the buffer is current: entries below a mark are written, those from
 * it on are not. Setters pull a mark down, appends leave it, and an upload writes from the mark to
 * the end. Making a new buffer resets both marks, so ensureBuffer has to run before they are used.
 * Edits also raise the owner's counters, by which the models notice stale derived data.
 */
#include "surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "e3d_scene.h"
#include "mesh_model.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"
#include "vexil/handles.h"

namespace vx::e3d {
namespace {

// A buffer belongs to the scene it was made under; freeing the scene frees
// it, so a buffer of an older scene is forgotten, never touched.
uint64_t currentSerial() {
  Scene* s = Scene::current();
  // Serial 0 stands for no scene: nothing is created or freed under it.
  return s ? s->serial() : 0;
}

// Positions within 1e-6 on every axis are one key.
struct NearLess {
  bool operator()(const Vector& a, const Vector& b) const {
    constexpr float e = 0.000001f;
    if (std::fabs(a.x - b.x) > e) return a.x < b.x;
    if (std::fabs(a.y - b.y) > e) return a.y < b.y;
    if (std::fabs(a.z - b.z) > e) return a.z < b.z;
    return false;
  }
};

// Packs 24 bytes of position and normal, 4 of colour and 16 of texture coordinates. Position and
// normal come separately from v so that skinning can pass posed ones. Alpha is always full: colour
// (1, 0.5, 0) becomes 0xFFFF7F00.
void writeDeviceVertex(uint8_t* out, const Vector& p, const Vector& n, const Vertex& v) {
  const float pn[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
  std::memcpy(out, pn, 24);
  const uint32_t argb = 0xFF000000u | (Surface::colorByte(v.color[0]) << 16) |
                        (Surface::colorByte(v.color[1]) << 8) | Surface::colorByte(v.color[2]);
  std::memcpy(out + 24, &argb, 4);
  std::memcpy(out + 28, v.tex, 16);
}

}  // namespace

uint32_t Surface::colorByte(float q) {
  // Clamping comes first because converting a float outside the integer's range is undefined. The
  // rest truncates: 0.5 gives 127.
  if (q <= 0) return 0;
  if (q >= 1) return 255;
  return uint32_t(q * 255);
}

// The handle is what the collider stores for each triangle, so a hit carries a number and not a
// pointer.
Surface::Surface(MeshRep* owner) : handle_(handles().add(kSurface, this)), owner_(owner) {}

Surface::~Surface() {
  handles().remove(handle_);
  dropBuffer();
}

Surface* Surface::fromHandle(int32_t id) { return handles().get<Surface>(id, kSurface); }

// The capacities are left alone on purpose: ensureBuffer still reads the old ones after this call
// to size the larger buffer.
void Surface::dropBuffer() {
  if (mesh_ && serial_ != 0 && serial_ == currentSerial())
    if (GraphicsDevice* gd = graphicsDevice()) gd->freeMesh(mesh_);
  mesh_ = nullptr;
}

void Surface::paint(const Brush& b) {
  brush_ = b;
  // Only the brush counter moves, so box, normals and collider stay valid.
  ++owner_->brushCounter;
}

void Surface::clear(bool vertices, bool triangles) {
  if (vertices) {
    vertices_.clear();
    vertMark_ = 0;
    // Kept triangles now index vertices that are gone: they go to the
    // device again, as nothing until their vertices return.
    triMark_ = 0;
  }
  if (triangles) {
    triangles_.clear();
    triMark_ = 0;
  }
  ++owner_->geometryCounter;
}

void Surface::addVertex(const Vertex& v) {
  // The mark needs no change, as the new vertex lies at or beyond it: with 4 vertices uploaded,
  // the next upload writes just vertex 4.
  vertices_.push_back(v);
  ++owner_->geometryCounter;
}

void Surface::addTriangle(const Triangle& t) {
  triangles_.push_back(t);
  ++owner_->geometryCounter;
}

void Surface::setTriangle(int32_t i, const Triangle& t) {
  triangles_[size_t(i)] = t;
  // The mark keeps the lowest edited place: from 100, an edit of triangle 7 brings it to 7 and a
  // later one of 20 leaves it there, so 7 to the end are written again.
  triMark_ = std::min(triMark_, i);
  ++owner_->geometryCounter;
}

void Surface::setVertexCoords(int32_t i, const Vector& p) {
  Vertex& v = vertices_[size_t(i)];
  v.coords[0] = p.x, v.coords[1] = p.y, v.coords[2] = p.z;
  vertMark_ = std::min(vertMark_, i);
  ++owner_->geometryCounter;
}

// The geometry counter stays put, since box and collider do not depend on normals; a normal set by
// hand thus lasts through MeshModel::updateNormals until the geometry changes.
void Surface::setVertexNormal(int32_t i, const Vector& n) {
  Vertex& v = vertices_[size_t(i)];
  v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
  vertMark_ = std::min(vertMark_, i);
}

void Surface::setVertexColor(int32_t i, float r, float g, float b) {
  Vertex& v = vertices_[size_t(i)];
  v.color[0] = r, v.color[1] = g, v.color[2] = b;
  vertMark_ = std::min(vertMark_, i);
}

void Surface::setVertexTexCoords(int32_t i, float u, float v, int32_t set) {
  Vertex& vx = vertices_[size_t(i)];
  vx.tex[set][0] = u, vx.tex[set][1] = v;
  vertMark_ = std::min(vertMark_, i);
}

void Surface::updateNormals() {
  // Keyed by position, not by vertex number, so vertices doubled along a texture or colour seam
  // get one common normal and shade smoothly.
  std::map<Vector, Vector, NearLess> sums;
  const int32_t nv = vertexCount();
  for (const Triangle& t : triangles_) {
    if (t.verts[0] >= nv || t.verts[1] >= nv || t.verts[2] >= nv) continue;
    const Vector p0 = vertices_[t.verts[0]].position(), p1 = vertices_[t.verts[1]].position(),
                 p2 = vertices_[t.verts[2]].position();
    Vector n = (p1 - p0).cross(p2 - p0);
    const float len = n.length();
    if (len <= 0.000001f) continue;
    // Unit length gives each triangle the same weight whatever its size: one facing +x and one
    // facing +y sum to (1, 1, 0), which ends as about (0.707, 0.707, 0).
    n /= len;
    sums[p0] += n;
    sums[p1] += n;
    sums[p2] += n;
  }
  for (Vertex& v : vertices_) {
    auto it = sums.find(v.position());
    // A vertex that no counted triangle touches ends with a zero normal, replacing what it had.
    Vector n;
    if (it != sums.end()) {
      const float len = it->second.length();
      if (len > 0) n = it->second / len;  // a zero sum stays zero, never NaN
    }
    v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
  }
  // New normals reach the device at the next upload.
  vertMark_ = 0;
}

bool Surface::ensureBuffer(bool exact) {
  const uint64_t serial = currentSerial();
  if (mesh_ && serial_ != serial) {
    // The scene that held the buffer is gone, and the buffer with it.
    mesh_ = nullptr;
    vertCap_ = triCap_ = 0;
  }
  const int32_t nv = vertexCount(), nt = triangleCount();
  // A buffer that is large enough is kept even when an exact one is asked for.
  if (mesh_ && vertCap_ >= nv && triCap_ >= nt) return true;
  if (exact) {
    dropBuffer();
    vertCap_ = nv, triCap_ = nt;
  } else if (mesh_) {
    dropBuffer();
    // Half the old capacity is added as slack so that steady appending does not reallocate each
    // time: a capacity of 100 outgrown by 101 vertices becomes 151.
    vertCap_ = vertCap_ / 2 + nv;
    triCap_ = triCap_ / 2 + nt;
  } else {
    vertCap_ = nv, triCap_ = nt;
  }
  GraphicsDevice* gd = graphicsDevice();
  mesh_ = gd && serial ? gd->createMesh(vertCap_, triCap_, 0) : nullptr;
  serial_ = serial;
  // The new buffer holds nothing yet, so all geometry counts as unwritten.
  vertMark_ = triMark_ = 0;
  if (!mesh_) {
    vertCap_ = triCap_ = 0;
    return false;
  }
  return true;
}

// Needs the buffer locked and large enough for all triangles.
void Surface::writeTriangles() {
  const int32_t nv = vertexCount(), nt = triangleCount();
  int32_t dangling = -1;
  uint16_t* out = mesh_->indices();
  for (int32_t i = triMark_; i < nt; ++i) {
    const Triangle& t = triangles_[size_t(i)];
    uint16_t* d = out + size_t(i) * 3;
    if (t.verts[0] >= nv || t.verts[1] >= nv || t.verts[2] >= nv) {
      // Corners that do not exist yet: drawn as nothing, and written again
      // once the vertices arrive.
      d[0] = d[1] = d[2] = 0;
      if (dangling < 0) dangling = i;
    } else {
      std::memcpy(d, t.verts, 6);
    }
  }
  // Stopping at the first dangling triangle makes the next call try again: if triangle 6 of 10
  // lacks a vertex, the mark stays 6, and 6 to 9 are rewritten.
  triMark_ = dangling < 0 ? nt : dangling;
}

MeshBuffer* Surface::meshBuffer() {
  const int32_t nv = vertexCount(), nt = triangleCount();
  // Nothing to write and the buffer, if there is one, belongs to the current scene. An empty
  // surface that never had a buffer returns null here without making one.
  if (vertMark_ == nv && triMark_ == nt && (!mesh_ || serial_ == currentSerial())) return mesh_;
  if (!ensureBuffer(false)) return nullptr;
  mesh_->lock();
  for (int32_t i = vertMark_; i < nv; ++i) {
    const Vertex& v = vertices_[size_t(i)];
    writeDeviceVertex(mesh_->vertices() + size_t(i) * MeshBuffer::kVertexBytes, v.position(),
                      v.getNormal(), v);
  }
  vertMark_ = nv;
  writeTriangles();
  mesh_->unlock();
  return mesh_;
}

MeshBuffer* Surface::skinnedMeshBuffer(const std::vector<Bone>& bones) {
  // The pose may differ on each call, so all vertices are written every time.
  vertMark_ = 0;
  if (!ensureBuffer(true)) return nullptr;
  mesh_->lock();
  const int32_t nv = vertexCount();
  for (int32_t i = 0; i < nv; ++i) {
    const Vertex& v = vertices_[size_t(i)];
    Vector p = v.position(), n = v.getNormal();
    // A vertex with no bone, or one beyond the list, is drawn as stored.
    if (v.bone >= 0 && size_t(v.bone) < bones.size()) {
      const Bone& b = bones[size_t(v.bone)];
      // Only the local copy is posed; the stored vertex keeps its bind position, so poses do not
      // pile up from frame to frame.
      p = b.tform * p;
      n = b.normalMatrix * n;
    }
    writeDeviceVertex(mesh_->vertices() + size_t(i) * MeshBuffer::kVertexBytes, p, n, v);
  }
  vertMark_ = nv;
  // Indices do not depend on the pose, so only those from the mark on are written.
  writeTriangles();
  mesh_->unlock();
  return mesh_;
}

}  // namespace vx::e3d
