// Frame names of any length are read.  Damaged data is mended where it is
// met: an object whose values run short contributes nothing, a material
// number outside the mesh's Brushes uses the first Brush, faces naming a
// vertex the mesh does not have are dropped, and a vertex colour for a
// vertex the mesh does not have is passed over.
#include "x_loader.h"

#include <cmath>
#include <map>
#include <memory>

#include "mesh_builder.h"
#include "mesh_model.h"
#include "model_texture.h"
#include "xfile/xfile.h"

namespace vx::e3d {

namespace {

using xfile::Cursor;
using xfile::Object;
namespace guids = xfile::guids;

// Frames nested deeper than this are skipped with everything in them, which bounds the recursion
// of readFrame.
constexpr int kMaxFrameDepth = 256;

// Turns the parsed object tree into a model in one pass over the top-level objects. Frames become
// nodes and are remembered by name, meshes are built into the node that holds them, and animation
// sets look up their target frames by that name, so a set reaches only frames read before it. The
// conversion is applied to each kind of value as it is read, and highest_ gathers the last key
// time for the Animator made at the end.
class Reader {
 public:
  Reader(const xfile::File& f, const std::string& file, const Transform& conv, int32_t flags)
      : f_(f), file_(file), conv_(conv) {
    notIdentity_ = !isIdentity(conv);
    mirrored_ = notIdentity_ && conv.m.determinant() < 0;
    collapse_ = flags & loadflags::kCollapse;
    animOnly_ = flags & loadflags::kAnimationOnly;
    convInv_ = conv.inverse();
    // Normals need the cofactor matrix to stay perpendicular under uneven scaling. With x doubled,
    // the normal (1,1,0) becomes (1,2,0) before it is brought to unit length.
    normalMatrix_ = conv.m.cofactor();
  }

  MeshModel* read() {
    auto root = std::make_unique<MeshModel>();
    for (const auto& o : f_.objects()) {
      if (o->typeGuid == guids::kMesh) {
        // A mesh outside any frame is built into the root itself.
        if (!animOnly_) readMesh(*o, *root);
      } else if (o->typeGuid == guids::kFrame) {
        readFrame(*o, 0)->setParent(root.get());
      } else if (o->typeGuid == guids::kAnimationSet) {
        if (!collapse_) readAnimationSet(*o);
      }
    }
    if (!collapse_) root->setAnimator(std::make_unique<Animator>(root.get(), highest_));
    return root.release();
  }

 private:
  MeshModel* readFrame(const Object& o, int depth) {
    auto* node = new MeshModel;
    node->setName(o.name);
    // If a frame name repeats, animations go to the frame read last.
    frames_[o.name] = node;
    for (const xfile::Child& c : o.children) {
      if (!c.object) continue;  // references inside a frame are ignored
      const Object& k = *c.object;
      if (k.typeGuid == guids::kFrameTransformMatrix) {
        Cursor cur(k);
        float m[16] = {};
        for (float& v : m) cur.f32(v);
        // A matrix cut short is skipped and leaves the node's transform as it was.
        if (!cur.ok()) continue;
        // The values come in rows of four; the fourth of each row is not used, and the last row
        // holds the position.
        Transform t(Matrix({m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}),
                    {m[12], m[13], m[14]});
        // Wrapping each local transform this way keeps chains right: between a parent and its
        // child the inverse and the conversion cancel, leaving a single conversion around the
        // whole product.
        if (notIdentity_) t = conv_ * t * convInv_;
        node->setLocalTform(t);
      } else if (k.typeGuid == guids::kMesh) {
        if (!animOnly_) readMesh(k, *node);
      } else if (k.typeGuid == guids::kFrame && depth + 1 < kMaxFrameDepth) {
        readFrame(k, depth + 1)->setParent(node);
      }
    }
    return node;
  }

  Brush readMaterial(const Object& o) {
    Brush b;
    Cursor cur(o);
    float c[4] = {};
    for (float& v : c) cur.f32(v);
    if (!cur.ok()) return b;
    b.setColor(c[0], c[1], c[2]);
    // A stored alpha of 0 is not applied, so the Brush keeps its initial alpha.
    if (c[3] != 0) b.setAlpha(c[3]);
    for (const xfile::Child& ch : o.children) {
      if (!ch.object || ch.object->typeGuid != guids::kTextureFilename) continue;
      Cursor tc(*ch.object);
      std::string name;
      if (!tc.str(name)) continue;
      b.setTexture(0, modelTexture(file_, name, 0), 0);
      b.setColor(1, 1, 1);
    }
    return b;
  }

  void readMesh(const Object& o, MeshModel& node) {
    Cursor cur(o);
    uint32_t nv = 0;
    // The count is checked against the data left before the list is sized. Dividing avoids the
    // overflow that nv * 3 could have.
    if (!cur.u32(nv) || nv > cur.remaining() / 3) return;
    std::vector<Vector> positions(nv);
    for (Vector& p : positions) {
      cur.f32(p.x), cur.f32(p.y), cur.f32(p.z);
      if (notIdentity_) p = conv_ * p;
    }
    uint32_t nf = 0;
    // Each face takes at least one value, its own index count, so more faces than values left
    // cannot be right.
    if (!cur.u32(nf) || nf > cur.remaining()) return;
    // Faces: a count and that many indices each.
    struct Face {
      std::vector<uint32_t> idx;
      uint32_t material = 0;
    };
    std::vector<Face> faces(nf);
    for (Face& f : faces) {
      uint32_t n = 0;
      if (!cur.u32(n) || n > cur.remaining()) return;
      f.idx.resize(n);
      for (uint32_t& i : f.idx) cur.u32(i);
    }
    // All positions and faces are read before begin, so the returns above leave no build open.
    if (!cur.ok()) return;

    meshbuilder::begin();
    for (const Vector& p : positions) {
      Vertex v;
      v.coords[0] = p.x, v.coords[1] = p.y, v.coords[2] = p.z;
      v.color[0] = v.color[1] = v.color[2] = 1;
      meshbuilder::addVertex(v);
    }
    std::vector<Brush> brushes;
    bool normalsGiven = false;
    // Children may come in any order, as triangles are added only after the loop, when the brushes
    // and each face's material number are known.
    for (const xfile::Child& ch : o.children) {
      if (!ch.object) continue;
      const Object& k = *ch.object;
      if (k.typeGuid == guids::kMeshMaterialList) {
        Cursor mc(k);
        uint32_t nMat = 0, nIdx = 0;
        if (!mc.u32(nMat) || !mc.u32(nIdx) || nIdx > mc.remaining()) continue;
        std::vector<uint32_t> mat(nIdx);
        for (uint32_t& m : mat) mc.u32(m);
        // Surplus entries are ignored, and faces without an entry keep material 0.
        for (size_t i = 0; i < mat.size() && i < faces.size(); ++i) faces[i].material = mat[i];
        for (const xfile::Child& mch : k.children) {
          // A material may stand in the list itself or be a reference to one elsewhere in the
          // file; resolve serves both.
          const Object* m = f_.resolve(mch);
          if (m && m->typeGuid == guids::kMaterial) brushes.push_back(readMaterial(*m));
        }
      } else if (k.typeGuid == guids::kMeshTextureCoords) {
        Cursor tc(k);
        uint32_t n = 0;
        // Requiring exactly one entry per vertex keeps every index in the loop inside the build.
        if (!tc.u32(n) || n != nv || n > tc.remaining() / 2) continue;
        for (uint32_t i = 0; i < n; ++i) {
          float u = 0, v = 0;
          tc.f32(u), tc.f32(v);
          Vertex& vx = meshbuilder::vertex(int32_t(i));
          vx.tex[0][0] = vx.tex[1][0] = u;
          vx.tex[0][1] = vx.tex[1][1] = v;
        }
      } else if (k.typeGuid == guids::kMeshVertexColors) {
        Cursor cc(k);
        uint32_t n = 0;
        // Each entry is five values: a vertex index and four colour parts, of which the fourth is
        // read but not used.
        if (!cc.u32(n) || n != nv || n > cc.remaining() / 5) continue;
        for (uint32_t i = 0; i < n; ++i) {
          uint32_t index = 0;
          float c[4] = {};
          cc.u32(index);
          for (float& x : c) cc.f32(x);
          if (index >= nv) continue;
          Vertex& vx = meshbuilder::vertex(int32_t(index));
          vx.color[0] = c[0], vx.color[1] = c[1], vx.color[2] = c[2];
        }
      } else if (k.typeGuid == guids::kMeshNormals) {
        Cursor nc(k);
        uint32_t n = 0;
        if (!nc.u32(n) || n != nv || n > nc.remaining() / 3) continue;
        for (uint32_t i = 0; i < n; ++i) {
          Vector v;
          nc.f32(v.x), nc.f32(v.y), nc.f32(v.z);
          v = normalMatrix_ * v;
          const float len = v.length();
          // A zero normal is left as it is, to avoid dividing by zero.
          if (len > 0) v = v / len;
          Vertex& vx = meshbuilder::vertex(int32_t(i));
          vx.normal[0] = v.x, vx.normal[1] = v.y, vx.normal[2] = v.z;
        }
        normalsGiven = true;
      }
    }
    // Makes brushes[0] exist, which the fallback below relies on.
    if (brushes.empty()) brushes.emplace_back();
    for (const Face& f : faces) {
      const size_t n = f.idx.size();
      if (n < 3) continue;
      bool inside = true;
      for (uint32_t i : f.idx) inside = inside && i < nv;
      if (!inside) continue;
      const Brush& b = f.material < brushes.size() ? brushes[f.material] : brushes[0];
      // Splits the polygon into a fan around its first corner: 0 1 2 3 gives 0 1 2 and 0 2 3. A
      // mirroring conversion swaps the last two corners of each, giving 0 2 1 and 0 3 2.
      for (size_t k = 2; k < n; ++k) {
        const int32_t a0 = int32_t(f.idx[0]), a1 = int32_t(f.idx[k - 1]), a2 = int32_t(f.idx[k]);
        if (mirrored_)
          meshbuilder::addTriangle(a0, a2, a1, b);
        else
          meshbuilder::addTriangle(a0, a1, a2, b);
      }
    }
    meshbuilder::finish(&node);
    if (!normalsGiven) node.updateNormals();
  }

  // Within one animation the reference to the frame has to come before its keys; keys met while
  // there is no target are skipped.
  void readAnimationSet(const Object& set) {
    for (const xfile::Child& c : set.children) {
      if (!c.object || c.object->typeGuid != guids::kAnimation) continue;
      MeshModel* target = nullptr;
      for (const xfile::Child& k : c.object->children) {
        if (k.isReference()) {
          const Object* r = f_.resolve(k);
          if (r && r->typeGuid == guids::kFrame)
            if (auto it = frames_.find(r->name); it != frames_.end()) target = it->second;
        } else if (k.object->typeGuid == guids::kAnimationKey && target) {
          readAnimationKey(*k.object, *target);
        }
      }
    }
  }

  void readAnimationKey(const Object& o, MeshModel& target) {
    Cursor cur(o);
    uint32_t type = 0, n = 0;
    if (!cur.u32(type) || !cur.u32(n) || n > cur.remaining() / 2) return;
    // Starts from a copy of the keys the target already has, so several key objects for one frame
    // add up. The copy is written back only at the end, so a return on short data leaves the
    // target's keys unchanged.
    Animation keys = target.animation();
    for (uint32_t k = 0; k < n; ++k) {
      int32_t time = 0;
      uint32_t count = 0;
      if (!cur.i32(time) || !cur.u32(count) || count > cur.remaining()) return;
      // Counts every key's time, even one whose type or value count is skipped below.
      if (time > highest_) highest_ = time;
      float v[4] = {0, 0, 0, 0};
      if ((type == 0 && count == 4) || ((type == 1 || type == 2) && count == 3)) {
        for (uint32_t i = 0; i < count; ++i) cur.f32(v[i]);
      } else {
        // Stepping over the stated number of values keeps the next key aligned.
        cur.skip(count);
        continue;
      }
      if (type == 0) {
        Quat q(v[0], v[1], v[2], v[3]);
        if (notIdentity_) {
          // With w this close to 1 or -1 there is practically no turn and no dependable axis, so
          // the key becomes the identity.
          if (std::fabs(q.w) >= 1 - 0.000001f) {
            q = Quat(1, 0, 0, 0);
          } else {
            q = q / std::sqrt(q.w * q.w + q.v.x * q.v.x + q.v.y * q.v.y + q.v.z * q.v.z);
            // This is already half the turn, so it goes back into cos and sin undivided: w of
            // 0.7071 gives 45 degrees for a turn of 90.
            float a = std::acos(q.w);
            // Mirroring reverses the sense of a turn, so the angle changes sign while the axis
            // goes through the conversion.
            if (mirrored_) a = -a;
            const Vector axis = (conv_.m * q.v).normalized();
            q = Quat(std::cos(a), axis * std::sin(a));
          }
        }
        keys.setRotationKey(time, q);
      } else if (type == 1) {
        Vector s(v[0], v[1], v[2]);
        if (notIdentity_) s = conv_.m * s;
        // A conversion that flips an axis would make its scale negative. With z reversed, a scale
        // of 2 becomes -2 and is stored as 2.
        keys.setScaleKey(time, {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
      } else {
        Vector p(v[0], v[1], v[2]);
        if (notIdentity_) p = conv_ * p;
        keys.setPositionKey(time, p);
      }
    }
    target.animation() = keys;
  }

  // Held by reference, so the parsed file must outlive the Reader, as it does in loadBytes.
  const xfile::File& f_;
  std::string file_;
  Transform conv_, convInv_;
  Matrix normalMatrix_;
  bool notIdentity_ = false, mirrored_ = false, collapse_ = false, animOnly_ = false;
  std::map<std::string, MeshModel*> frames_;
  int32_t highest_ = 0;
};

}  // namespace

MeshModel* XMeshLoader::loadBytes(std::span<const uint8_t> bytes, const std::string& file,
                                  const Transform& conversion, int32_t flags) {
  xfile::File f;
  if (!f.parse(bytes)) return nullptr;
  Reader r(f, file, conversion, flags);
  return r.read();
}

}  // namespace vx::e3d
