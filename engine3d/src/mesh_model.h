// MeshModel: the model that draws a mesh, a list of surfaces each drawn
// with one brush.  The geometry lives in a MeshRep that copies of the
// entity share, so a vertex edit through one copy shows in all of them;
// copying the mesh itself makes a new rep.  The rep caches what it derives
// from the geometry (box, normals, collider) and refreshes each lazily
// when its geometry counter has moved.  A mesh gets its rep when something
// first writes geometry or asks for the rep: the empty nodes of a loaded
// hierarchy never do.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "e3d_model.h"
#include "mesh_collider.h"
#include "surface.h"

namespace vx::e3d {

class MeshRep {
 public:
  MeshRep() = default;
  ~MeshRep();
  MeshRep(const MeshRep&) = delete;
  MeshRep& operator=(const MeshRep&) = delete;

  int32_t brushCounter = 0;
  int32_t geometryCounter = 0;
  int32_t references = 1;
  Box box;
  std::unique_ptr<MeshCollider> collider;
  int32_t boxStamp = -1, colliderStamp = -1, normalsStamp = -1;
  std::vector<std::unique_ptr<Surface>> surfaces;
  std::vector<Transform> bones;
};

class MeshModel : public Model {
 public:
  MeshModel();
  // Shares the source's rep.
  MeshModel(const MeshModel& m);
  ~MeshModel() override;

  Entity* clone() override { return new MeshModel(*this); }
  MeshModel* getMeshModel() override { return this; }
  bool collide(const Ray& ray, float radius, Collision& c, const Transform& t) override;
  void setRenderBrush(const Brush& b) override;
  void render(const RenderView& view) override;

  // Made on first use.
  MeshRep& rep() const;
  Surface* createSurface(const Brush& b);
  const std::vector<std::unique_ptr<Surface>>& surfaces() const;
  // The first surface whose brush neither orders before nor after b.
  Surface* findSurface(const Brush& b) const;
  void paint(const Brush& b);
  // The other's surfaces appended, merged into surfaces of equal brushes.
  void add(const MeshModel& other);
  // Positions by M·p + t, normals by the cofactor of M (not renormalised).
  void transform(const Transform& t);
  void flip();
  void updateNormals();
  const Box& getBox();
  MeshCollider* collider();
  bool intersects(MeshModel& other);
  // Bind poses from the animator's objects as they stand now; the mesh is
  // then drawn in world space, its vertices carried by the bones.
  void createBones();
  // The per-surface brushes of the last render: for tests.
  const std::vector<Brush>& surfaceBrushes() const { return surfaceBrushes_; }

 private:
  void renderSkinned();
  // The rep, or an empty one when there is none yet; never makes one.
  const MeshRep& geometry() const;

  mutable MeshRep* rep_;
  int32_t brushStamp_ = 0;
  Brush renderBrush_;
  std::vector<Brush> surfaceBrushes_;
};

}  // namespace vx::e3d
