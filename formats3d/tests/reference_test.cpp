// Our readers against an independent reader of the same files (used by the
// tests only): triangle counts, and for .x files the triangle corner
// positions in world space, within 1e-4.  The reference reader turns .x
// scenes into a right-handed space by negating z, so its (x, y, -z) is our
// (x, y, z).  It splits quads along the other diagonal after reversing
// them, so corners are compared as sets of positions, not multisets.  For
// .3ds it rotates z-up into y-up and places nodes by their first key
// frames: there the triangle counts are compared.
#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>

#include "mesh_model.h"
#include "model_texture.h"
#include "real_files.h"
#include "threeds_loader.h"
#include "x_loader.h"

namespace vx::e3d {
namespace {

using Corner = std::array<float, 3>;

void ourCorners(Entity* e, std::vector<Corner>& out) {
  if (MeshModel* m = e->getModel() ? e->getModel()->getMeshModel() : nullptr) {
    const Transform t = m->getWorldTform();
    for (const auto& s : m->surfaces())
      for (int32_t i = 0; i < s->triangleCount(); ++i)
        for (uint16_t v : s->triangle(i).verts) {
          const Vector p = t * s->vertex(v).position();
          out.push_back({p.x, p.y, p.z});
        }
  }
  for (Entity* c : e->children()) ourCorners(c, out);
}

void theirCorners(const aiScene* sc, const aiNode* n, const aiMatrix4x4& parent, float zSign,
                  std::vector<Corner>& out) {
  const aiMatrix4x4 t = parent * n->mTransformation;
  for (unsigned k = 0; k < n->mNumMeshes; ++k) {
    const aiMesh* m = sc->mMeshes[n->mMeshes[k]];
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
      if (m->mFaces[f].mNumIndices != 3) continue;
      for (unsigned c = 0; c < 3; ++c) {
        const aiVector3D p = t * m->mVertices[m->mFaces[f].mIndices[c]];
        out.push_back({p.x, p.y, p.z * zSign});
      }
    }
  }
  for (unsigned c = 0; c < n->mNumChildren; ++c) theirCorners(sc, n->mChildren[c], t, zSign, out);
}

// Every corner of `a` lies within `tol` of some corner of `b` (a grid of
// cells of the tolerance's size, neighbours searched).
size_t unmatched(const std::vector<Corner>& a, const std::vector<Corner>& b, float tol) {
  auto cell = [&](float v) { return long(std::floor(v / tol)); };
  std::map<std::array<long, 3>, std::vector<size_t>> grid;
  for (size_t i = 0; i < b.size(); ++i)
    grid[{cell(b[i][0]), cell(b[i][1]), cell(b[i][2])}].push_back(i);
  size_t missing = 0;
  for (const Corner& p : a) {
    bool found = false;
    const long cx = cell(p[0]), cy = cell(p[1]), cz = cell(p[2]);
    for (long dx = -1; dx <= 1 && !found; ++dx)
      for (long dy = -1; dy <= 1 && !found; ++dy)
        for (long dz = -1; dz <= 1 && !found; ++dz) {
          auto it = grid.find({cx + dx, cy + dy, cz + dz});
          if (it == grid.end()) continue;
          for (size_t i : it->second)
            if (std::fabs(b[i][0] - p[0]) <= tol && std::fabs(b[i][1] - p[1]) <= tol &&
                std::fabs(b[i][2] - p[2]) <= tol) {
              found = true;
              break;
            }
        }
    missing += !found;
  }
  return missing;
}

TEST(formats3d_Reference, TrianglesAgreeWithAnIndependentReader) {
  setModelTexturesEnabled(false);
  struct Case {
    const char* file;
    bool x;
  } cases[] = {{"X/test_cube_text.x", true},       {"X/test_cube_binary.x", true},
               {"X/test_cube_compressed.x", true}, {"X/Testwuson.X", true},
               {"3DS/test1.3ds", false},           {"3DS/fels.3ds", false},
               {"3DS/RotatingCube.3DS", false}};
  for (const Case& c : cases) {
    VX_REAL_FILE(path, c.file);
    std::unique_ptr<MeshModel> ours(
        c.x ? XMeshLoader().load(path, Transform(), loadflags::kCollapse)
            : ThreeDSMeshLoader().load(path, Transform(), loadflags::kCollapse));
    ASSERT_NE(ours, nullptr) << c.file;
    const aiScene* sc = aiImportFile(path.c_str(), aiProcess_Triangulate);
    ASSERT_NE(sc, nullptr) << c.file;
    std::vector<Corner> a, b;
    ourCorners(ours.get(), a);
    theirCorners(sc, sc->mRootNode, aiMatrix4x4(), c.x ? -1.f : 1.f, b);
    aiReleaseImport(sc);
    EXPECT_EQ(a.size(), b.size()) << c.file;  // the same number of triangles
    if (!c.x) continue;  // the other reader places .3ds nodes by their key frames
    // Quads may be split along the other diagonal: the corners agree as
    // sets of positions.
    EXPECT_EQ(unmatched(a, b, 1e-4f), 0u) << c.file;
    EXPECT_EQ(unmatched(b, a, 1e-4f), 0u) << c.file;
  }
  setModelTexturesEnabled(true);
}

}  // namespace
}  // namespace vx::e3d
