// Damaged files end cleanly: a chunk whose length is below its 6-byte
// header or runs past its parent ends that level (the cursor is compared
// with the parent's end by "at or past", never by equality), strings and
// own fields are read only inside their chunk, and a read that fails ends
// the load with what was read so far.  Face indices and group face numbers
// outside their lists are passed over, and a texture-coordinate count above
// the vertex count is clipped.
#include "threeds_loader.h"

#include <cmath>
#include <map>
#include <memory>

#include "vexil/byte_reader.h"
#include "mesh_builder.h"
#include "mesh_model.h"
#include "model_texture.h"

namespace vx::e3d {

namespace {

// The keyframer's hierarchy stops at this many levels below the root, as the
// other model readers' do; a node that would go deeper hangs at the deepest
// level beside its parent, so the model keeps every node.
constexpr int kMaxNodeDepth = 256;

// Walks the chunk tree with one byte reader and a stack of chunk ends. Every level follows the
// same pattern: enter, call nextChunk until it gives 0, then leave. Objects go into objects_ and
// materials into materials_ as they are met, and the keyframer then looks objects up by name and
// moves them from the root to their place in the hierarchy. Order in the file therefore matters: a
// face group copies its Brush at once, and a node finds only objects and parents that were read
// before it.
class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, const std::string& file, const Transform& conv,
         int32_t flags)
      : r_(bytes), file_(file), conv_(conv) {
    notIdentity_ = !isIdentity(conv);
    // A negative determinant means the conversion swaps handedness, as a z scale of -1 does. Face
    // order and rotation angles are then reversed to match.
    mirrored_ = notIdentity_ && conv.m.determinant() < 0;
    collapse_ = flags & loadflags::kCollapse;
    animOnly_ = flags & loadflags::kAnimationOnly;
  }

  MeshModel* readMain() {
    uint16_t id = 0;
    uint32_t len = 0;
    if (!r_.u16(id) || !r_.u32(len) || id != 0x4D4D) return nullptr;
    // The root may claim more than the file holds: its level ends at the
    // file's end.
    cursor_ = std::min<size_t>(len < 6 ? 6 : len, r_.size());
    // The root chunk's end becomes the first level limit, and cursor_ drops back to just after the
    // 6-byte header, where the first sub-chunk starts.
    enter();
    auto root = std::make_unique<MeshModel>();
    root_ = root.get();
    // 0 marks the end of a level, so a chunk whose id is 0 also ends the level it stands in.
    while (uint16_t c = nextChunk()) {
      if (c == 0x3D3D) {
        enter();
        while (uint16_t e = nextChunk()) {
          if (e == 0x4000)
            readObject();
          else if (e == 0xAFFF && !animOnly_)
            readMaterial();
        }
        leave();
      } else if (c == 0xB000) {
        readKeyframer();
      }
    }
    leave();
    return root.release();
  }

 private:
  // --- the level walk ---------------------------------------------------
  void enter() {
    ends_.push_back(cursor_);
    // Own fields that ran past the chunk leave it no sub-chunks.
    cursor_ = std::min(r_.pos(), cursor_);
  }
  // Puts cursor_ back at the end of the chunk that was entered, so the next nextChunk continues
  // with its sibling however much of it was read. Each enter needs exactly one leave.
  void leave() {
    cursor_ = ends_.back();
    ends_.pop_back();
  }
  // Steps to the next chunk of the current level and leaves r_ just after its header. The length
  // includes the header: a chunk at 100 with length 20 has its data at 106 and moves cursor_ to
  // 120, so left() starts at 14.
  uint16_t nextChunk() {
    const size_t top = ends_.back();
    // bad_ is never cleared, so after one failed read every open level ends at its next call and
    // the load unwinds with what it has.
    if (bad_ || cursor_ >= top || top - cursor_ < 6) return 0;
    r_.seek(cursor_);
    uint16_t id = 0;
    uint32_t len = 0;
    r_.u16(id);
    r_.u32(len);
    if (len < 6 || len > top - cursor_) {
      cursor_ = top;
      return 0;
    }
    cursor_ += len;
    return id;
  }
  // The bytes of the current chunk's own data still unread.
  size_t left() const { return cursor_ > r_.pos() ? cursor_ - r_.pos() : 0; }

  bool str(std::string& s) {
    if (!r_.cstr(s, cursor_)) {
      bad_ = true;
      return false;
    }
    return true;
  }
  bool u16(uint16_t& v) {
    // The comma expression sets bad_ and then returns false.
    if (left() < 2) return bad_ = true, false;
    return r_.u16(v);
  }
  bool u32(uint32_t& v) {
    if (left() < 4) return bad_ = true, false;
    return r_.u32(v);
  }
  // The size is checked for the whole group first, so a short chunk yields no partly filled group:
  // 12 floats need 48 bytes.
  bool f32s(float* v, int n) {
    if (left() < size_t(n) * 4) return bad_ = true, false;
    for (int i = 0; i < n; ++i) r_.f32(v[i]);
    return true;
  }

  Vector convert(const Vector& p) const { return notIdentity_ ? conv_ * p : p; }

  // --- editor part --------------------------------------------------------
  struct Face {
    int32_t v[3];
    Brush brush;
  };

  void readObject() {
    std::string name;
    if (!str(name)) return;
    enter();
    while (uint16_t c = nextChunk()) {
      if (c != 0x4100) continue;
      auto* node = new MeshModel;
      node->setName(name);
      node->setParent(root_);
      // The keyframer finds the mesh by this name. When a name repeats, the later mesh takes the
      // entry and the earlier one stays under the root.
      objects_[name] = node;
      enter();
      Transform L;
      faces_.clear();
      // Opens the build that the vertex and texture-coordinate readers write into. It must be
      // closed by finish on both paths below, with nullptr to discard it.
      meshbuilder::begin();
      // Faces are only collected in faces_ here and added after the loop, so they may precede the
      // vertices. Texture coordinates may not, because they are written into vertices already in
      // the build.
      while (uint16_t m = nextChunk()) {
        if (m == 0x4110 && !animOnly_)
          readVertices();
        else if (m == 0x4120 && !animOnly_)
          readFaces();
        else if (m == 0x4140 && !animOnly_)
          readTexCoords();
        else if (m == 0x4160) {
          float f[12];
          if (f32s(f, 12)) {
            L = Transform(Matrix({f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}),
                          {f[9], f[10], f[11]});
            // The vertices are converted as they are read, so the matrix has to be expressed in
            // the converted space too. Its inverse then takes a converted vertex to the converted
            // local position.
            if (notIdentity_) L = conv_ * L * conv_.inverse();
          }
        }
      }
      leave();
      node->setWorldTform(L);
      if (animOnly_) {
        meshbuilder::finish(nullptr);
        continue;
      }
      // Vertices are stored in world space and are brought into the node's own space here. With a
      // matrix that only moves by 10 on x, a vertex at x 15 becomes 5, and the node's transform
      // puts it back at 15.
      const Transform inv = L.inverse();
      for (int32_t i = 0; i < meshbuilder::vertexCount(); ++i) {
        Vertex& v = meshbuilder::vertex(i);
        const Vector p = inv * v.position();
        v.coords[0] = p.x, v.coords[1] = p.y, v.coords[2] = p.z;
      }
      // Indices outside the vertex list are dropped by the builder.
      for (const Face& f : faces_) meshbuilder::addTriangle(f.v[0], f.v[1], f.v[2], f.brush);
      meshbuilder::finish(node);
      node->updateNormals();
      faces_.clear();
    }
    leave();
  }

  void readVertices() {
    uint16_t n = 0;
    if (!u16(n)) return;
    for (uint16_t i = 0; i < n; ++i) {
      float f[3];
      if (!f32s(f, 3)) return;
      const Vector p = convert({f[0], f[1], f[2]});
      Vertex v;
      v.coords[0] = p.x, v.coords[1] = p.y, v.coords[2] = p.z;
      meshbuilder::addVertex(v);
    }
  }

  void readFaces() {
    uint16_t n = 0;
    if (!u16(n)) return;
    // Group face numbers count from the start of their own face chunk. If 12 faces were already
    // collected, number 3 means faces_[15].
    const size_t first = faces_.size();
    for (uint16_t i = 0; i < n; ++i) {
      uint16_t a, b, c, flags;
      if (!u16(a) || !u16(b) || !u16(c) || !u16(flags)) return;
      // Swapping two corners turns the winding round, which keeps the front side in front after a
      // mirroring conversion.
      faces_.push_back(mirrored_ ? Face{{a, c, b}, Brush()} : Face{{a, b, c}, Brush()});
    }
    enter();
    while (uint16_t g = nextChunk()) {
      if (g != 0x4130) continue;
      std::string name;
      uint16_t count = 0;
      if (!str(name) || !u16(count)) continue;
      auto it = materials_.find(name);
      // A name with no material so far gets a default Brush, which a later material of that name
      // replaces in the table but not in faces already assigned.
      if (it == materials_.end()) it = materials_.emplace(name, Brush()).first;
      for (uint16_t k = 0; k < count; ++k) {
        uint16_t f;
        if (!u16(f)) break;
        if (first + f < faces_.size()) faces_[first + f].brush = it->second;
      }
    }
    leave();
  }

  void readTexCoords() {
    uint16_t n = 0;
    if (!u16(n)) return;
    const int32_t count = std::min<int32_t>(n, meshbuilder::vertexCount());
    for (int32_t i = 0; i < count; ++i) {
      float uv[2];
      if (!f32s(uv, 2)) return;
      Vertex& v = meshbuilder::vertex(i);
      v.tex[0][0] = v.tex[1][0] = uv[0];
      // The vertical coordinate is flipped, so 0.25 becomes 0.75. Both coordinate sets receive the
      // same values.
      v.tex[0][1] = v.tex[1][1] = 1 - uv[1];
    }
  }

  // Name, colour and texture may come in any order, so the Brush is finished and stored only after
  // the whole chunk is read. A material without a name is dropped.
  void readMaterial() {
    Brush brush;
    std::string name, texture;
    enter();
    while (uint16_t c = nextChunk()) {
      if (c == 0xA000) {
        str(name);
      } else if (c == 0xA020) {
        float rgb[3] = {0, 0, 0};
        enter();
        while (uint16_t k = nextChunk()) {
          if (k == 0x0010) {
            f32s(rgb, 3);
          } else if (k == 0x0011 && left() >= 3) {
            uint8_t b[3];
            r_.bytes(b, 3);
            // Scales a byte to 0..1: 255 gives 1 and 128 gives about 0.502.
            for (int i = 0; i < 3; ++i) rgb[i] = float(b[i]) * 0.003921569f;
          }
        }
        leave();
        brush.setColor(rgb[0], rgb[1], rgb[2]);
      } else if (c == 0xA200) {
        enter();
        while (uint16_t k = nextChunk())
          if (k == 0xA300) str(texture);
        leave();
      }
    }
    leave();
    if (!texture.empty()) {
      brush.setTexture(0, modelTexture(file_, texture, 0), 0);
      brush.setColor(1, 1, 1);
    }
    if (!name.empty()) materials_[name] = brush;
  }

  // --- keyframer ----------------------------------------------------------
  void readKeyframer() {
    enter();
    while (uint16_t c = nextChunk()) {
      if (c == 0xB00A) {
        uint16_t revision = 0, length = 0;
        std::string name;
        // readTrack compares key frames with this length, so it has to be known before the nodes
        // whose keys it limits.
        if (u16(revision) && str(name) && u16(length)) length_ = length;
      } else if (c == 0xB002) {
        readNode();
      }
    }
    leave();
    // Made after the nodes have been moved to their final parents. A file without a keyframer
    // chunk gets no Animator.
    if (!collapse_) root_->setAnimator(std::make_unique<Animator>(root_, int32_t(length_)));
  }

  // Gathers all fields of the node first and places it afterwards, since the sub-chunks may come
  // in any order. 0xFFFF stands for no parent and for no id.
  void readNode() {
    std::string object, instance;
    Vector pivot;
    uint16_t nodeId = 0xFFFF, parentId = 0xFFFF;
    Animation keys;
    enter();
    while (uint16_t c = nextChunk()) {
      if (c == 0xB010) {
        uint16_t f1, f2;
        if (str(object) && u16(f1) && u16(f2)) u16(parentId);
      } else if (c == 0xB011) {
        str(instance);
      } else if (c == 0xB013) {
        float f[3];
        if (f32s(f, 3)) pivot = convert({f[0], f[1], f[2]});
      } else if ((c == 0xB020 || c == 0xB021 || c == 0xB022) && !collapse_) {
        readTrack(c, keys);
      } else if (c == 0xB030) {
        u16(nodeId);
      }
    }
    leave();
    MeshModel* parent = root_;
    int depth = 1;
    if (parentId != 0xFFFF) {
      auto it = nodes_.find(parentId);
      // The object then stays directly under the root, where readObject put it, and gets no keys.
      if (it == nodes_.end()) return;
      parent = it->second.node;
      depth = it->second.depth + 1;
      // A child of a node at level 256 would be at 257, so it goes under that node's own parent
      // and is recorded at 256.
      if (depth > kMaxNodeDepth) {
        parent = it->second.parent;
        depth = kMaxNodeDepth;
      }
    }
    MeshModel* node;
    if (object == "$$$DUMMY") {
      node = new MeshModel;
      node->setName(instance);
      node->setParent(parent);
    } else {
      auto it = objects_.find(object);
      if (it == objects_.end()) return;
      node = it->second;
      // Each mesh is placed once; a second node naming the same object finds no entry and is
      // passed over.
      objects_.erase(it);
      // A node cannot hang under itself or its own subtree.
      for (Entity* e = parent; e; e = e->getParent())
        if (e == node) return;
      if (std::fabs(pivot.x) > 1e-6f || std::fabs(pivot.y) > 1e-6f || std::fabs(pivot.z) > 1e-6f)
        node->transform(Transform(Matrix(), -pivot));
      // The world transform is saved and set again around the change of parent, so the mesh stays
      // where it was while its local transform becomes relative to the new parent.
      const Transform w = node->getWorldTform();
      node->setParent(parent);
      node->setWorldTform(w);
    }
    node->animation() = keys;
    if (nodeId != 0xFFFF) nodes_[nodeId] = {node, parent, depth};
  }

  // Reads one track into keys; returning early keeps the keys set so far. Only the low half of the
  // key count is used.
  void readTrack(uint16_t kind, Animation& keys) {
    uint16_t flags = 0, count = 0, high = 0;
    if (!u16(flags) || left() < 8) return;
    r_.skip(8);
    if (!u16(count) || !u16(high)) return;
    // Rotation keys are steps relative to the key before, so q carries the accumulated rotation
    // through the track.
    Quat q(1, 0, 0, 0);
    for (uint16_t k = 0; k < count; ++k) {
      uint32_t frameBits = 0;
      uint16_t keyFlags = 0;
      if (!u32(frameBits) || !u16(keyFlags)) return;
      const int32_t frame = int32_t(frameBits);
      // Each of the five low flag bits announces one extra float before the key's value. Flags of
      // 5 mean two floats, 8 bytes, which must be consumed to reach the value.
      for (int b = 0; b < 5; ++b) {
        float unused;
        if ((keyFlags & (1 << b)) && !f32s(&unused, 1)) return;
      }
      // Keys past the end are still read in full, because the following keys start after them and
      // later rotations build on them.
      const bool keep = frame <= int32_t(length_);
      if (kind == 0xB020) {
        float f[3];
        if (!f32s(f, 3)) return;
        if (keep) keys.setPositionKey(frame, convert({f[0], f[1], f[2]}));
      } else if (kind == 0xB021) {
        float f[4];
        if (!f32s(f, 4)) return;
        float a = f[0];
        Vector v(f[1], f[2], f[3]);
        // A key with no usable axis adds no turn, so it repeats the rotation accumulated so far.
        if (v.length() > 1e-6f) {
          if (mirrored_) a = -a;
          if (notIdentity_) v = conv_.m * v;
          // A quaternion holds half the angle: a turn of 90 degrees gives a w of cos 45, about
          // 0.707.
          const Quat d(std::cos(a / 2), v.normalized() * std::sin(a / 2));
          q = d * q;
          q = q / q.length();
        }
        if (keep) keys.setRotationKey(frame, q);
      } else {
        float f[3];
        if (!f32s(f, 3)) return;
        Vector s(f[0], f[1], f[2]);
        if (notIdentity_) s = conv_.m * s;
        if (keep) keys.setScaleKey(frame, s);
      }
    }
  }

  ByteReader r_;
  std::string file_;
  Transform conv_;
  bool notIdentity_ = false, mirrored_ = false, collapse_ = false, animOnly_ = false;
  bool bad_ = false;
  // End of the current chunk, and so the place where its next sibling starts.
  size_t cursor_ = 0;
  std::vector<size_t> ends_;
  MeshModel* root_ = nullptr;
  std::map<std::string, Brush> materials_;
  std::map<std::string, MeshModel*> objects_;
  struct Placed {
    MeshModel* node;
    // Where the node really hangs; readNode uses it when the depth limit is reached.
    MeshModel* parent;
    int depth;  // levels below the root
  };
  std::map<uint16_t, Placed> nodes_;
  std::vector<Face> faces_;
  uint16_t length_ = 0;  // the animation length: 0 until the keyframer says
};

}  // namespace

MeshModel* ThreeDSMeshLoader::loadBytes(std::span<const uint8_t> bytes, const std::string& file,
                                        const Transform& conversion, int32_t flags) {
  Reader reader(bytes, file, conversion, flags);
  return reader.readMain();
}

}  // namespace vx::e3d
