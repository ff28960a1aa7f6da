// Damaged files are read conservatively: a chunk whose length is negative
// or runs past its parent ends that chunk level; an entry that straddles
// its chunk's end is not read; ids and indices outside their tables are
// passed over; only a string without its terminator fails the whole load.
#include "v3d_loader.h"

#include <cstring>
#include <memory>

#include "vexil/byte_reader.h"
#include "e3d_kinds.h"
#include "mesh_builder.h"
#include "mesh_model.h"
#include "model_texture.h"

namespace vx::e3d {

namespace {

// The root is at depth 0 and a child is read only while its depth stays below this, so the deepest
// level is 255. Deeper nodes are skipped with their subtrees, which bounds the recursion.
constexpr int kMaxNodeDepth = 256;

// Puts the first character in the lowest byte, so "VX3D" gives 0x44335856. Going through uint8_t
// keeps a negative char from spreading its sign into the higher bytes.
uint32_t tagOf(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

struct Failed {};  // a string without its terminator: the load fails

// Reads textures, brushes and nodes from nested chunks. Textures are named by index in brushes,
// and brushes by index in meshes, so each table must be filled before it is used. readNode
// recurses through the hierarchy while a mesh's build stays open, which lets the bones among its
// descendants write their weights into its vertices. A missing string terminator is thrown as
// Failed and turned into a null result in read.
class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, const std::string& file) : r_(bytes), file_(file) {}

  MeshModel* read() {
    uint32_t tag = 0;
    size_t end = 0;
    if (!chunk(r_.size(), tag, end) || tag != tagOf("VX3D")) return nullptr;
    int32_t version = 0;
    if (!r_.i32(version) || version >= 2) return nullptr;
    std::unique_ptr<Object> root;
    try {
      size_t cend = 0;
      while (chunk(end, tag, cend)) {
        if (tag == tagOf("TEXS"))
          readTexs(cend);
        else if (tag == tagOf("BRUS"))
          readBrus(cend);
        else if (tag == tagOf("NODE")) {
          // A later top-level node replaces an earlier one, which is freed.
          root.reset(readNode(cend, nullptr, 0));
          // Bones that no mesh took up must not be handed to a mesh of the next top-level node.
          bones_.clear();
        }
        // Moving to the chunk's end makes unknown chunks and partly read ones harmless to the
        // chunks after them.
        r_.seek(cend);
      }
    } catch (const Failed&) {
      return nullptr;  // `root` and the node being read are freed on the way out
    }
    if (!root) return nullptr;
    // When the root already is a mesh model, m is the same object, so ownership passes to the
    // caller through m.
    if (MeshModel* m = root->getModel() ? root->getModel()->getMeshModel() : nullptr) {
      root.release();
      return m;
    }
    // A bone as the root: kept inside an empty mesh.
    auto m = new MeshModel;
    root.release()->setParent(m);
    return m;
  }

 private:
  // The next chunk header inside `parentEnd`; false ends the level.
  bool chunk(size_t parentEnd, uint32_t& tag, size_t& end) {
    // The position is tested first because the unsigned subtraction would wrap past the end. The
    // length excludes the 8-byte header: a header at 100 with length 20 ends its chunk at 128.
    if (r_.pos() >= parentEnd || parentEnd - r_.pos() < 8) return false;
    int32_t len = 0;
    if (!r_.u32(tag) || !r_.i32(len)) return false;
    if (len < 0 || size_t(len) > parentEnd - r_.pos()) return false;
    end = r_.pos() + size_t(len);
    return true;
  }

  std::string str(size_t end) {
    std::string s;
    if (!r_.cstr(s, end)) throw Failed{};
    return s;
  }

  // Expects the position to be at or before end, otherwise the unsigned difference wraps. It reads
  // all n values or none.
  bool floats(float* out, int n, size_t end) {
    if (end - r_.pos() < size_t(n) * 4) return false;
    for (int i = 0; i < n; ++i) r_.f32(out[i]);
    return true;
  }

  void readTexs(size_t end) {
    while (r_.pos() < end) {
      const std::string name = str(end);
      int32_t flags = 0, blend = 0;
      float f[5] = {};
      // The fixed part of an entry is 28 bytes: two integers and five floats.
      if (end - r_.pos() < 28 || !r_.i32(flags) || !r_.i32(blend) || !floats(f, 5, end)) return;
      Texture t = modelTexture(file_, name, uint32_t(flags) & 0xFFFF);
      if (!t.isNull()) {
        t.setBlend(blend);
        if (flags & 0x10000) t.setCoords(1);
        if (f[0] != 0 || f[1] != 0) t.setPosition(f[0], f[1]);
        if (f[2] != 1 || f[3] != 1) t.setScale(f[2], f[3]);
        if (f[4] != 0) t.setRotation(f[4]);
      }
      // A null texture is stored as well, so the indices used by the brushes still match the file.
      texs_.push_back(t);
    }
  }

  // n is the number of texture layers, given once and shared by every brush in the chunk.
  void readBrus(size_t end) {
    int32_t n = 0;
    if (end - r_.pos() < 4 || !r_.i32(n) || n < 0) return;
    while (r_.pos() < end) {
      str(end);  // the brush's name is not used
      float c[5] = {};
      int32_t blend = 0, fx = 0;
      if (!floats(c, 5, end) || end - r_.pos() < 8) return;
      r_.i32(blend);
      r_.i32(fx);
      // Dividing the space left avoids an overflow in n * 4 and stops a huge count before the
      // loop. With 8 bytes left and n of 3, 2 is below 3 and reading ends.
      if ((end - r_.pos()) / 4 < size_t(n)) return;
      Brush b;
      b.setColor(c[0], c[1], c[2]);
      b.setAlpha(c[3]);
      b.setShininess(c[4]);
      b.setBlend(blend);
      b.setFX(fx);
      for (int32_t i = 0; i < n; ++i) {
        int32_t id = -1;
        // An id outside the texture table, such as -1, leaves that layer unset.
        r_.i32(id);
        // Layers past the eighth are read and skipped.
        if (i < 8 && id >= 0 && size_t(id) < texs_.size()) b.setTexture(i, texs_[size_t(id)], 0);
      }
      brushes_.push_back(b);
    }
  }

  // The open mesh of a node: its build and one weight per vertex.
  struct MeshState {
    MeshModel* mesh = nullptr;
    int32_t brush = -1;
    int32_t vrtsFlags = 0;
    // The strongest bone weight met so far for each vertex, kept in step with the vertices of the
    // open build.
    std::vector<float> weights;
  };

  void readMesh(size_t end, MeshState& ms) {
    if (end - r_.pos() < 4) return;
    r_.i32(ms.brush);
    uint32_t tag = 0;
    size_t cend = 0;
    while (chunk(end, tag, cend)) {
      if (tag == tagOf("VRTS"))
        readVrts(cend, ms);
      else if (tag == tagOf("TRIS"))
        readTris(cend);
      r_.seek(cend);
    }
  }

  void readVrts(size_t end, MeshState& ms) {
    int32_t flags = 0, sets = 0, per = 0;
    if (end - r_.pos() < 12) return;
    r_.i32(flags);
    r_.i32(sets);
    r_.i32(per);
    ms.vrtsFlags = flags;
    if (sets < 0 || per < 0) return;
    // With flags 3 this is 12 + 12 + 16 = 40 bytes. One set of two texture values adds 8, so each
    // vertex takes 48.
    const size_t perEntry = 12 + (flags & 1 ? 12 : 0) + (flags & 2 ? 16 : 0);
    const size_t texBytes = size_t(sets) * size_t(per) * 4;  // below 2^64: both below 2^31
    // perEntry is compared before it is subtracted, so the last difference cannot wrap. An entry
    // is at least 12 bytes, so each pass moves forward.
    while (r_.pos() < end && end - r_.pos() >= perEntry && end - r_.pos() - perEntry >= texBytes) {
      Vertex v;
      floats(v.coords, 3, end);
      if (flags & 1) floats(v.normal, 3, end);
      if (flags & 2) {
        floats(v.color, 3, end);
        r_.skip(4);
      }
      // (Sets of no values are no sets: a count of them is not walked.)
      for (int32_t s = 0; s < sets && per > 0; ++s) {
        for (int32_t k = 0; k < per; ++k) {
          float f;
          r_.f32(f);
          // A Vertex takes two sets of two values; further ones are read only to reach the next
          // entry.
          if (s < 2 && k < 2) v.tex[s][k] = f;
        }
      }
      meshbuilder::addVertex(v);
      ms.weights.push_back(0);
    }
  }

  // The whole chunk shares one brush, and an id outside the table gives a default one.
  void readTris(size_t end) {
    int32_t id = -1;
    if (end - r_.pos() < 4) return;
    r_.i32(id);
    const Brush b = id >= 0 && size_t(id) < brushes_.size() ? brushes_[size_t(id)] : Brush();
    while (end - r_.pos() >= 12) {
      int32_t i[3] = {0, 0, 0};
      r_.i32(i[0]), r_.i32(i[1]), r_.i32(i[2]);
      // Indices outside the mesh are dropped when the build finishes.
      meshbuilder::addTriangle(i[0], i[1], i[2], b);
    }
  }

  void readKeys(size_t end, Animation& keys) {
    int32_t flags = 0;
    if (end - r_.pos() < 4) return;
    r_.i32(flags);
    // Flags 5, position and rotation, give 4 + 12 + 16 = 32 bytes per key. The frame's 4 bytes are
    // always present, so the loop ends even with flags 0.
    const size_t entry = 4 + (flags & 1 ? 12 : 0) + (flags & 2 ? 12 : 0) + (flags & 4 ? 16 : 0);
    while (end - r_.pos() >= entry) {
      int32_t frame = 0;
      float p[3] = {}, s[3] = {}, q[4] = {};
      r_.i32(frame);
      if (flags & 1) floats(p, 3, end);
      if (flags & 2) floats(s, 3, end);
      if (flags & 4) floats(q, 4, end);
      if (flags & 1) keys.setPositionKey(frame, {p[0], p[1], p[2]});
      if (flags & 2) keys.setScaleKey(frame, {s[0], s[1], s[2]});
      if (flags & 4) keys.setRotationKey(frame, Quat(q[0], q[1], q[2], q[3]));
    }
  }

  // Gives the bone the next number, starting at 1, and offers its weights to the innermost open
  // mesh. Each vertex keeps only its strongest bone: after 0.3 from bone 1, a 0.7 from bone 2
  // wins, while an equal weight keeps the earlier bone.
  void readBone(size_t end, Object* bone) {
    bones_.push_back(bone);
    MeshState* ms = meshes_.empty() ? nullptr : meshes_.back();
    while (end - r_.pos() >= 8) {
      int32_t v = -1;
      float w = 0;
      r_.i32(v);
      r_.f32(w);
      if (!ms || v < 0 || size_t(v) >= ms->weights.size()) continue;
      if (w > ms->weights[size_t(v)]) {
        ms->weights[size_t(v)] = w;
        meshbuilder::vertex(v).bone = int32_t(bones_.size());
      }
    }
  }

  // Builds one node and its subtree, and returns null if the transform is cut short. The first
  // MESH, BONE or child NODE chunk decides what the node is; later MESH and BONE chunks are then
  // skipped. A node with none of them becomes an empty MeshModel.
  Object* readNode(size_t end, Object* parent, int depth) {
    std::string name = str(end);
    float f[10] = {};
    if (!floats(f, 10, end)) return nullptr;
    Animation keys;
    std::unique_ptr<Object> entity;
    MeshState ms;
    int32_t frames = 0;
    bool pushed = false;
    struct Closer {  // an open build is discarded when the node is left early
      bool* pushed;
      std::vector<MeshState*>* meshes;
      ~Closer() {
        if (*pushed) {
          meshbuilder::finish(nullptr);
          meshes->pop_back();
        }
      }
    } closer{&pushed, &meshes_};
    uint32_t tag = 0;
    size_t cend = 0;
    while (chunk(end, tag, cend)) {
      if (tag == tagOf("MESH") && !entity) {
        ms.mesh = new MeshModel;
        entity.reset(ms.mesh);
        meshbuilder::begin();
        pushed = true;
        meshes_.push_back(&ms);
        readMesh(cend, ms);
      } else if (tag == tagOf("KEYS")) {
        readKeys(cend, keys);
      } else if (tag == tagOf("ANIM")) {
        int32_t flags = 0;
        if (cend - r_.pos() >= 8) {
          r_.i32(flags);
          r_.i32(frames);
        }
      } else if (tag == tagOf("BONE") && !entity) {
        entity.reset(new Pivot);
        readBone(cend, entity.get());
      } else if (tag == tagOf("NODE") && depth + 1 < kMaxNodeDepth) {
        if (!entity) entity.reset(new MeshModel);
        // The result is not needed, because the child attaches itself to the parent before it
        // returns.
        readNode(cend, entity.get(), depth + 1);
      }
      r_.seek(cend);
    }
    if (!entity) entity.reset(new MeshModel);
    Object* e = entity.get();
    e->setName(std::move(name));
    e->setLocalPosition({f[0], f[1], f[2]});
    e->setLocalScale({f[3], f[4], f[5]});
    e->setLocalRotation(Quat(f[6], f[7], f[8], f[9]));
    e->animation() = keys;
    if (ms.mesh) {
      // Cleared before the normal finish, so that Closer does not close the build and pop the
      // stack a second time.
      pushed = false;
      meshes_.pop_back();
      // Done only after the children are read, since their bones change vertices in the open
      // build.
      meshbuilder::finish(ms.mesh);
      if (!(ms.vrtsFlags & 1)) ms.mesh->updateNormals();
      if (ms.brush >= 0 && size_t(ms.brush) < brushes_.size())
        ms.mesh->setBrush(brushes_[size_t(ms.brush)]);
      if (!bones_.empty()) {
        // The mesh takes entry 0 and the bones follow in reading order, so a vertex's bone number
        // is also its index in this list.
        std::vector<Object*> list{ms.mesh};
        list.insert(list.end(), bones_.begin(), bones_.end());
        ms.mesh->setAnimator(std::make_unique<Animator>(list, frames));
        ms.mesh->createBones();
        // These bones now belong to this mesh, and an enclosing mesh must not take them again.
        bones_.clear();
      } else if (frames != 0) {
        e->setAnimator(std::make_unique<Animator>(e, frames));
      }
    } else if (frames != 0) {
      e->setAnimator(std::make_unique<Animator>(e, frames));
    }
    if (parent) e->setParent(parent);
    return entity.release();
  }

  ByteReader r_;
  std::string file_;
  std::vector<Texture> texs_;
  std::vector<Brush> brushes_;
  std::vector<Object*> bones_;
  // Innermost mesh last. The entries point at locals of the readNode calls still running, so each
  // must be popped before its call returns.
  std::vector<MeshState*> meshes_;
};

}  // namespace

MeshModel* V3DMeshLoader::loadBytes(std::span<const uint8_t> bytes, const std::string& file,
                                    const Transform&, int32_t) {
  Reader reader(bytes, file);
  return reader.read();
}

}  // namespace vx::e3d
