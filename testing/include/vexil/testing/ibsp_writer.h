// Writes compiled level files (IBSP version 46) from records whose every
// field the test sets, and knows where each directory field lies so that
// damage can be aimed at it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vx::e3d::test {

// Collects level records in public vectors and serialises them into one byte image. The test fills
// the vectors, then calls bytes(), which packs each kind of record into its lump and lays the
// lumps end to end behind a header and a 17-entry directory. Indices, counts and ranges go out
// exactly as set, with no cross-checking, so a test can build inconsistent levels too. bytes()
// changes no member, so it can be called again after edits.
struct IbspWriter {
  struct Texture {
    std::string name;
    int32_t surfaceFlags = 0, contents = 1;
  };
  struct Plane {
    float n[3];
    float dist;
  };
  struct Node {
    int32_t plane, child[2], mins[3], maxs[3];
  };
  struct Leaf {
    int32_t cluster, area, mins[3], maxs[3], firstFace, faceCount, firstBrush, brushCount;
  };
  struct Vertex {
    float pos[3], st[2], lm[2], normal[3];
    uint8_t rgba[4];
  };
  // Written as raw memory, so member order is the file layout: 48 bytes up to lmSize, then 12 + 24
  // + 12 for the floats and 8 for size, 104 in all.
  struct Face {
    int32_t texture = 0, effect = -1, type = 1, firstVertex = 0, vertexCount = 0,
            firstMesh = 0, meshCount = 0, lightMap = -1, lmStart[2] = {0, 0},
            lmSize[2] = {0, 0};
    float lmOrigin[3] = {0, 0, 0}, lmVecs[6] = {0, 0, 0, 0, 0, 0}, normal[3] = {0, 0, 1};
    int32_t size[2] = {0, 0};
  };

  std::vector<Texture> textures;
  std::vector<Plane> planes;
  std::vector<Node> nodes;
  std::vector<Leaf> leaves;
  std::vector<int32_t> leafFaces;
  std::vector<Vertex> vertices;
  std::vector<int32_t> meshVerts;
  std::vector<Face> faces;
  std::vector<uint8_t> lightMaps;  // 128 × 128 × 3 bytes each
  bool withVisibility = true;
  int32_t clusters = 0, bytesPerCluster = 0;
  std::vector<uint8_t> visRows;

  // Byte offset of lump l's directory offset field; its length follows.
  static constexpr size_t dirField(int l) { return 8 + size_t(l) * 8; }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> lumps[17];
    for (const Texture& t : textures) {
      char name[64] = {0};
      // A name of 64 bytes or more fills the field and leaves no terminating zero; a shorter one
      // is zero-padded.
      std::memcpy(name, t.name.data(), std::min<size_t>(t.name.size(), 64));
      put(lumps[1], name, 64);
      put(lumps[1], &t.surfaceFlags, 4);
      put(lumps[1], &t.contents, 4);
    }
    for (const Plane& p : planes) put(lumps[2], &p, 16);
    for (const Node& n : nodes) put(lumps[3], &n, 36);
    for (const Leaf& l : leaves) put(lumps[4], &l, 48);
    put(lumps[5], leafFaces.data(), leafFaces.size() * 4);
    for (const Vertex& v : vertices) put(lumps[10], &v, 44);
    put(lumps[11], meshVerts.data(), meshVerts.size() * 4);
    for (const Face& f : faces) put(lumps[13], &f, 104);
    lumps[14] = lightMaps;
    if (withVisibility) {
      put(lumps[16], &clusters, 4);
      put(lumps[16], &bytesPerCluster, 4);
      lumps[16].insert(lumps[16].end(), visRows.begin(), visRows.end());
    }
    std::vector<uint8_t> out(8 + 17 * 8, 0);
    std::memcpy(out.data(), "IBSP", 4);
    const int32_t version = 46;
    std::memcpy(out.data() + 4, &version, 4);
    for (int l = 0; l < 17; ++l) {
      // Offsets count from the start of the file, so the first lump with data lands at 8 + 17 * 8
      // = 144. An empty lump gets offset 0 and length 0.
      const int32_t off = lumps[l].empty() ? 0 : int32_t(out.size()),
                    len = int32_t(lumps[l].size());
      std::memcpy(out.data() + dirField(l), &off, 4);
      std::memcpy(out.data() + dirField(l) + 4, &len, 4);
      out.insert(out.end(), lumps[l].begin(), lumps[l].end());
    }
    return out;
  }

 private:
  static void put(std::vector<uint8_t>& v, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    v.insert(v.end(), b, b + n);
  }
};

// put() copies these structs whole with literal sizes, so padding or an added field would shift
// every later record.
static_assert(sizeof(IbspWriter::Node) == 36 && sizeof(IbspWriter::Leaf) == 48 &&
              sizeof(IbspWriter::Vertex) == 44 && sizeof(IbspWriter::Face) == 104);

}  // namespace vx::e3d::test
