// Every offset and count of the header is checked against the file before
// anything is read or allocated; a file whose indices leave their tables,
// whose frames are smaller than their vertices, or that needs more rep
// vertices than a 16-bit index reaches is rejected (frame count 0).  The
// decoded frames are kept as the file stores them, so memory stays bounded
// by the file's size.
#include "md2_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "vexil/byte_reader.h"
#include "e3d_camera.h"
#include "e3d_scene.h"
#include "mesh_loader.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"

namespace vx::e3d {

namespace {

// The published table, three letters an entry (x, y, z in file axes):
// each letter a magnitude, upper case negative, '0' zero.
constexpr const char* kNormalCodes =
    "J0pHcqE0sFioBdr00t0pjAnlanl0jpfioj0pe0shcqbdrLanOfiKgmPj0QhcNlaMkgIofCqhGmkNlAIoFJp00pJCqH0sED"
    "rB"
    "0t00seDrbcqhdrbiofcqHdrBioFpj0nlanlAjp0gmkqhcmkgofilankgmse0t00rbdpJ0sE0qHcrBdoFilAnp0jqhCofIr"
    "bD"
    "j0PlaNlANp0JoFIqHCrBDanLfiOgmKhcQkgMmkGAnLFiO0jPJ0PHcQE0SBdR00Te0SbdRHCQFIOBDR0PJANLaNL0JPfIOh"
    "CQ"
    "bDRcQHiOFgMKnLAmKGkGM0SE0T0dRB0Pj0SecQhdRbiOfnLajP0CQHIOFDRBPJ0NLANLaJP0IOfCQhDRbQHcOFiMKgLAnH"
    "Cq"
    "KGmFIoANlGMkBDrhCqbDrfIoaNl0JpgMkkGmmKgSe0RbdT00P0jSE0RBdQhCRbDOfIQHCRBDOFILaNLANP0JMkGKgMGmKG"
    "MK"
    "KGMMKG";

float magnitude(char c) {
  static const float m[] = {0.147621f, 0.162460f, 0.238856f, 0.262866f, 0.295242f,
                            0.309017f, 0.425325f, 0.442863f, 0.500000f, 0.525731f,
                            0.587785f, 0.681718f, 0.688191f, 0.716567f, 0.809017f,
                            0.850651f, 0.864188f, 0.951056f, 0.955423f, 1.000000f};
  if (c == '0') return 0;
  if (c >= 'a' && c <= 't') return m[c - 'a'];
  return -m[c - 'A'];
}

// Process-wide and never reset. It grows by one for each vertex a load decodes for its bounds.
uint64_t g_boundsDecodes = 0;

// 0 stands for "no scene"; meshBuffer() and the rep's destructor both rely on that.
uint64_t currentSerial() {
  Scene* s = Scene::current();
  return s ? s->serial() : 0;
}

}  // namespace

// Built on the first call and kept for the rest of the run, so the pointer stays valid. The first
// code, "J0p", is file (-0.525731, 0, 0.850651) and becomes engine (0, 0.850651, -0.525731).
const Vector* md2Normals() {
  static const auto table = [] {
    std::vector<Vector> t(162);
    for (size_t n = 0; n < 162; ++n) {
      const char* c = kNormalCodes + n * 3;
      t[n] = Vector(magnitude(c[1]), magnitude(c[2]), magnitude(c[0]));  // (y, z, x)
    }
    return t;
  }();
  return table.data();
}

// frames_ and vertexCount_ are set only once the checks before them have passed, so an early
// return leaves both at 0 and the model counts as not loaded, even if repXyz_ and uv_ are already
// partly filled.
MD2Rep::MD2Rep(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  int32_t h[17];
  for (int32_t& v : h)
    if (!r.i32(v)) return;
  const int32_t ident = h[0], version = h[1], skinW = h[2], skinH = h[3], frameSize = h[4],
                numXyz = h[6], numSt = h[7], numTris = h[8], numFrames = h[10], ofsSt = h[12],
                ofsTris = h[13], ofsFrames = h[14];
  if (ident != 0x32504449 || version != 8) return;
  const int64_t size = int64_t(bytes.size());
  // Works in 64 bits, where the product of two 32-bit values cannot overflow, and compares with
  // size - ofs only after ofs <= size is known.
  auto fits = [&](int64_t ofs, int64_t count, int64_t each) {
    return ofs >= 0 && count >= 0 && ofs <= size && count * each <= size - ofs;
  };
  // A frame takes 24 bytes of scale and translation, 16 of name and 4 a vertex, so 100 vertices
  // need a frameSize of at least 440. Larger frames are accepted. Because these ranges are checked
  // here, the seeks and reads below ignore their results.
  if (numXyz < 0 || numXyz > 65536 || !fits(ofsSt, numSt, 4) || !fits(ofsTris, numTris, 12) ||
      int64_t(frameSize) < 40 + 4 * int64_t(numXyz) || !fits(ofsFrames, numFrames, frameSize))
    return;

  // Texture coordinates and triangles.
  std::vector<int16_t> st(size_t(numSt) * 2);
  r.seek(size_t(ofsSt));
  for (int16_t& v : st) r.i16(v);
  r.seek(size_t(ofsTris));
  // Maps a pair of file vertex and texture coordinate to its rep vertex. A file vertex used with
  // two texture coordinates becomes two rep vertices.
  std::unordered_map<uint32_t, uint16_t> keys;
  std::vector<uint16_t> corners(size_t(numTris) * 3);
  for (int32_t t = 0; t < numTris; ++t) {
    uint16_t xyz[3], uv[3];
    for (uint16_t& v : xyz) r.u16(v);
    for (uint16_t& v : uv) r.u16(v);
    for (int c = 0; c < 3; ++c) {
      if (xyz[c] >= numXyz || uv[c] >= numSt) return;
      // Both numbers are 16 bits wide, so each pair has a key of its own: vertex 5 with coordinate
      // 3 gives 0x00030005.
      const uint32_t key = uint32_t(uv[c]) << 16 | xyz[c];
      auto it = keys.find(key);
      if (it == keys.end()) {
        if (keys.size() >= 65535) return;
        // The size is taken before the insertion, so rep vertices are numbered 0, 1, 2 and so on,
        // in step with the entries pushed to repXyz_ and uv_.
        it = keys.emplace(key, uint16_t(keys.size())).first;
        repXyz_.push_back(xyz[c]);
        const float s = st[size_t(uv[c]) * 2], tt = st[size_t(uv[c]) * 2 + 1];
        // Texel positions become fractions of the skin: s = 64 on a skin 256 wide gives 0.25. A
        // skin size of zero or less gives 0 instead of a division by it.
        uv_.push_back(skinW > 0 ? s / float(skinW) : 0.0f);
        uv_.push_back(skinH > 0 ? tt / float(skinH) : 0.0f);
      }
      corners[size_t(t) * 3 + size_t(c)] = it->second;
    }
  }
  vertexCount_ = int32_t(keys.size());
  numXyz_ = numXyz;

  // Frames: scale and translate into engine axes, vertices kept packed.
  verts_.resize(size_t(numFrames) * size_t(numXyz) * 4);
  frameInfo_.resize(size_t(numFrames));
  for (int32_t f = 0; f < numFrames; ++f) {
    // Seeking for each frame passes over extra bytes when frameSize is larger than the vertices
    // need.
    r.seek(size_t(ofsFrames) + size_t(f) * size_t(frameSize));
    float v[6];
    for (float& x : v) r.f32(x);
    Frame& fr = frameInfo_[size_t(f)];
    // Scale and translation get the same axis shift as the vertex bytes, so each component still
    // meets the byte it belongs to.
    fr.scale = Vector(v[1], v[2], v[0]);
    fr.translate = Vector(v[4], v[5], v[3]);
    fr.offset = size_t(f) * size_t(numXyz) * 4;
    r.skip(16);  // the frame's name
    r.bytes(verts_.data() + fr.offset, size_t(numXyz) * 4);
  }
  frames_ = numFrames;
  // The bounds of every frame: each file vertex that a rep vertex uses,
  // once a frame however many texture coordinates share it, so the work is
  // what the frames' bytes are.
  std::vector<uint8_t> seen(size_t(numXyz), 0);
  std::vector<uint16_t> used;
  for (uint16_t x : repXyz_)
    if (!seen[x]) {
      seen[x] = 1;
      used.push_back(x);
    }
  for (const Frame& fr : frameInfo_)
    for (uint16_t x : used) {
      const uint8_t* p = &verts_[fr.offset + size_t(x) * 4];
      // File bytes (x, y, z) are engine (z, x, y).
      box_.update(Vector(p[1] * fr.scale.x + fr.translate.x, p[2] * fr.scale.y + fr.translate.y,
                         p[0] * fr.scale.z + fr.translate.z));
      ++g_boundsDecodes;
    }
  indices_.resize(corners.size());
  for (size_t t = 0; t < corners.size(); t += 3) {
    // The axis change is a cyclic shift and keeps orientation, so it is this swap that reverses
    // the winding: corners 7, 8, 9 are stored as 7, 9, 8.
    indices_[t] = corners[t];
    indices_[t + 1] = corners[t + 2];
    indices_[t + 2] = corners[t + 1];
  }
  // A file with no frames passes the checks above; clearing these makes it look the same as a
  // rejected one.
  if (frames_ == 0) {
    vertexCount_ = 0;
    indices_.clear();
  }
}

uint64_t MD2Rep::boundsDecodes() { return g_boundsDecodes; }

// The buffer is freed only while the scene it was made in is still current; after a scene change
// the pointer is stale and must not be used.
MD2Rep::~MD2Rep() {
  if (mesh_ && serial_ != 0 && serial_ == currentSerial())
    if (GraphicsDevice* gd = graphicsDevice()) gd->freeMesh(mesh_);
}

// Goes from rep vertex to file vertex to its four bytes. Neither f nor v is checked, so callers
// keep them in range.
void MD2Rep::packed(int32_t f, int32_t v, uint8_t out[4]) const {
  const uint8_t* p = &verts_[frameInfo_[size_t(f)].offset + size_t(repXyz_[size_t(v)]) * 4];
  out[0] = p[1], out[1] = p[2], out[2] = p[0], out[3] = p[3];
}

// Each coordinate is byte * scale + translate: byte 10 with scale 0.5 and translate -3 gives 2.
void MD2Rep::decode(int32_t f, int32_t v, Vector& pos, Vector& normal) const {
  const Frame& fr = frameInfo_[size_t(f)];
  uint8_t b[4];
  packed(f, v, b);
  pos = Vector(b[0] * fr.scale.x + fr.translate.x, b[1] * fr.scale.y + fr.translate.y,
               b[2] * fr.scale.z + fr.translate.z);
  // The normal number comes from the file unchecked; one past the table, such as 200, uses the
  // last entry.
  normal = md2Normals()[b[3] < 162 ? b[3] : 161];
}

// Does the same arithmetic as decode() but looks up the two frames once for the whole run. `out`
// must have room for vertexCount() vertices of kVertexBytes each. MD2Model::fill writes the same
// layout during a transition, so the two must change together.
void MD2Rep::interpolate(int32_t a, int32_t b, float fraction, uint8_t* out) const {
  const Frame& fa = frameInfo_[size_t(a)];
  const Frame& fb = frameInfo_[size_t(b)];
  const uint8_t* va = verts_.data() + fa.offset;
  const uint8_t* vb = verts_.data() + fb.offset;
  const Vector* normals = md2Normals();
  const uint32_t white = 0xFFFFFFFFu;
  const float zero[2] = {0, 0};
  for (int32_t v = 0; v < vertexCount_; ++v) {
    const size_t x = size_t(repXyz_[size_t(v)]) * 4;
    const uint8_t* p = va + x;
    const uint8_t* q = vb + x;
    // File bytes (x, y, z) are engine (z, x, y).
    const Vector pa(p[1] * fa.scale.x + fa.translate.x, p[2] * fa.scale.y + fa.translate.y,
                    p[0] * fa.scale.z + fa.translate.z);
    const Vector pb(q[1] * fb.scale.x + fb.translate.x, q[2] * fb.scale.y + fb.translate.y,
                    q[0] * fb.scale.z + fb.translate.z);
    const Vector& na = normals[p[3] < 162 ? p[3] : 161];
    const Vector& nb = normals[q[3] < 162 ? q[3] : 161];
    // The blended normal is not brought back to unit length.
    const Vector pos = pa + (pb - pa) * fraction, n = na + (nb - na) * fraction;
    const float pn[6] = {pos.x, pos.y, pos.z, n.x, n.y, n.z};
    uint8_t* d = out + size_t(v) * MeshBuffer::kVertexBytes;
    std::memcpy(d, pn, 24);
    std::memcpy(d + 24, &white, 4);
    std::memcpy(d + 28, &uv_[size_t(v) * 2], 8);
    std::memcpy(d + 36, zero, 8);
  }
}

MeshBuffer* MD2Rep::meshBuffer() {
  const uint64_t serial = currentSerial();
  // The buffer is reused as long as the scene's serial is the one it was made under.
  if (mesh_ && serial_ == serial) return mesh_;
  mesh_ = nullptr;  // a buffer of an older scene went with it
  GraphicsDevice* gd = graphicsDevice();
  if (!gd || !serial || vertexCount_ == 0) return nullptr;
  mesh_ = gd->createMesh(vertexCount_, triangleCount(), 0);
  serial_ = serial;
  if (mesh_) {
    mesh_->lock();
    // The indices are the same for every frame, so they are written once here; render() rewrites
    // only the vertices.
    std::memcpy(mesh_->indices(), indices_.data(), indices_.size() * 2);
    mesh_->unlock();
  }
  return mesh_;
}

// ---------------------------------------------------------------------------

namespace {
// A failed read leaves `bytes` empty, and the rep then fails on its first header field. The result
// is therefore never null, only a rep with no frames.
MD2Rep* repFromFile(const std::string& file) {
  std::vector<uint8_t> bytes;
  readWholeFile(file, bytes);
  return new MD2Rep(bytes);
}
}  // namespace

MD2Model::MD2Model(const std::string& file) : rep_(repFromFile(file)) {}

MD2Model::MD2Model(std::span<const uint8_t> bytes) : rep_(new MD2Rep(bytes)) {}

// The count is a plain integer, so models sharing a rep must be copied and destroyed without
// overlapping on several threads.
MD2Model::MD2Model(const MD2Model& m) : Model(m), rep_(m.rep_) { ++rep_->references; }

MD2Model::~MD2Model() {
  if (--rep_->references == 0) delete rep_;
}

// `out` may be trans_ itself, as in animate(): each vertex is computed into p and n before its six
// floats are overwritten. It must already hold six floats a rep vertex.
void MD2Model::blendInto(std::vector<float>& out) const {
  // What is on screen now: the transition buffer blended toward the frame
  // of the current time, or frames A and B by the fraction.
  const int32_t nv = rep_->vertexCount();
  const bool inTransition = (mode_ & kTransition) && !trans_.empty();
  const int32_t f = std::min(int32_t(time_), rep_->frameCount() - 1);
  for (int32_t v = 0; v < nv; ++v) {
    float* o = &out[size_t(v) * 6];
    Vector p, n;
    vertexNow(v, f, inTransition ? o : nullptr, p, n);
    o[0] = p.x, o[1] = p.y, o[2] = p.z, o[3] = n.x, o[4] = n.y, o[5] = n.z;
  }
}

// Both branches blend linearly: with t_ at 0.25, a base of 2 and a target of 6 give 3.
void MD2Model::vertexNow(int32_t v, int32_t f, const float* from, Vector& p, Vector& n) const {
  if (from) {
    Vector pf, nf;
    rep_->decode(f, v, pf, nf);
    const Vector bp(from[0], from[1], from[2]), bn(from[3], from[4], from[5]);
    p = bp + (pf - bp) * t_;
    n = bn + (nf - bn) * t_;
  } else {
    Vector pa, na, pb, nb;
    rep_->decode(a_, v, pa, na);
    rep_->decode(b_, v, pb, nb);
    p = pa + (pb - pa) * fraction_;
    n = na + (nb - na) * fraction_;
  }
}

void MD2Model::animate(int32_t first, int32_t last, int32_t mode, float speed, float transition) {
  if (!loaded()) return;
  if (first > last) std::swap(first, last);
  const int32_t top = rep_->frameCount() - 1;
  first = std::clamp(first, 0, top);
  last = std::clamp(last, 0, top);
  if (transition > 0) {
    if (trans_.empty()) trans_.assign(size_t(rep_->vertexCount()) * 6, 0.0f);
    // Must run before t_, mode_, time_ and the range change, because it captures the current pose
    // from them. A transition started during another one thus begins from the half-blended pose.
    blendInto(trans_);
    t_ = 0;
    // The step is per update and ignores elapsed time: a transition of 4 adds 0.25 an update and
    // ends on the fourth.
    step_ = 1 / transition;
    mode |= kTransition;
  }
  speed_ = speed;
  first_ = first, last_ = last, length_ = last - first;
  mode_ = mode;
  // A loop starts at the first frame whatever the sign of the speed; the other modes start at the
  // last frame when the speed is negative.
  time_ = ((mode & 0x7FFF) == 1 || speed >= 0) ? float(first) : float(last);
  // Nothing will move, so one frame is held and only the transition bit is kept; once the blend
  // ends, mode_ is 0.
  if (speed == 0 || length_ == 0) {
    a_ = b_ = int32_t(time_);
    fraction_ = 0;
    mode_ = mode & kTransition;
  }
}

void MD2Model::animate(float elapsed) {
  Model::animate(elapsed);
  if (mode_ == 0) return;
  if (mode_ & kTransition) {
    t_ += step_;
    // Frame time stands still during the blend. The update that completes it falls through and
    // advances the animation as well.
    if (t_ < 1) return;
    mode_ &= ~kTransition;
    if (mode_ == 0) return;
  }
  const int32_t kind = mode_ & 0x7FFF;
  time_ += elapsed * speed_;
  const float first = float(first_), last = float(last_);
  if (time_ < first) {
    if (kind == 1) {
      // Wraps by the range length, keeping the overshoot: in 0..10, a time of -0.5 becomes 9.5.
      time_ += float(length_);
    } else if (kind == 2) {
      time_ = first + (first - time_);
      speed_ = -speed_;
    } else {
      time_ = first;
      mode_ = 0;
    }
  } else if (time_ >= last) {
    if (kind == 1) {
      time_ -= float(length_);
    } else if (kind == 2) {
      // Reflects the overshoot and turns round: in 0..10, a time of 10.5 becomes 9.5 with the
      // speed negated.
      time_ = last - (time_ - last);
      speed_ = -speed_;
    } else {
      time_ = last;
      // The one-shot is over, but the code below still runs once to set the frames for the final
      // pose.
      mode_ = 0;
    }
  }
  // A large step may leave the range even after the turn: keep inside.
  time_ = std::clamp(time_, first, last);
  a_ = int32_t(std::floor(time_));
  b_ = a_ + 1;
  // A loop treats its last frame as standing where the first does: in 0..10, time 9.5 blends frame
  // 9 halfway toward frame 0.
  if (kind == 1 && b_ == last_) b_ = first_;
  fraction_ = time_ - float(a_);
  if (b_ > last_ || b_ >= rep_->frameCount()) {
    // Stopped on the last frame: it is drawn alone.
    b_ = a_;
    fraction_ = 0;
  }
}

void MD2Model::fill(uint8_t* out) const {
  const int32_t nv = rep_->vertexCount();
  const bool inTransition = (mode_ & kTransition) && !trans_.empty();
  if (!inTransition) return rep_->interpolate(a_, b_, fraction_, out);
  const int32_t f = std::min(int32_t(time_), rep_->frameCount() - 1);
  const uint32_t white = 0xFFFFFFFFu;
  const float zero[2] = {0, 0};
  for (int32_t v = 0; v < nv; ++v) {
    Vector p, n;
    vertexNow(v, f, &trans_[size_t(v) * 6], p, n);
    const float pn[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
    uint8_t* d = out + size_t(v) * MeshBuffer::kVertexBytes;
    std::memcpy(d, pn, 24);
    std::memcpy(d + 24, &white, 4);
    std::memcpy(d + 28, rep_->texCoords(v), 8);
    std::memcpy(d + 36, zero, 8);
  }
}

void MD2Model::render(const RenderView& view) {
  if (!loaded()) return;
  // One model-space frustum for the whole process.
  static Frustum local;
  // The frustum is moved into model space, so the rep's box is tested as it is. That box covers
  // every frame, so the test does not depend on the animation.
  local = Frustum(view.world, getRenderTform().inverse());
  if (!local.cull(rep_->box())) return;
  MeshBuffer* mb = rep_->meshBuffer();
  if (!mb) return;
  // Copies sharing the rep share this buffer too, so the vertices are written again for each draw.
  mb->lock();
  fill(mb->vertices());
  mb->unlock();
  enqueue(mb, 0, rep_->vertexCount(), 0, rep_->triangleCount());
}

}  // namespace vx::e3d
