// Meshes: shared and copied geometry, merging, transforms, surface brushes.
#include <gtest/gtest.h>

#include <memory>

#include "e3d_kinds.h"
#include "e3d_mesh_test_util.h"
#include "generators.h"
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

using test::near;

// These tests check how mesh geometry is held, changed and drawn. Clones share one
// reference-counted rep, so an edit through one model shows in the other, while geometry brought
// in by add is separate. Surfaces are matched by equal brush fields, and both transforms and
// skinning carry normals by the cofactor matrix. The drawing tests run inside a 3D scene and
// follow one order: beginRender, render, a look at the queue, then drawQueue to empty it.
Brush colored(float r, float g, float b) {
  Brush br;
  br.setColor(r, g, b);
  return br;
}

TEST(engine3d_MeshModel, CopiesShareTheRepMeshCopiesDoNot) {
  std::unique_ptr<MeshModel> a(createCube(Brush()));
  std::unique_ptr<MeshModel> shared(static_cast<MeshModel*>(a->clone()));
  std::unique_ptr<MeshModel> copied(new MeshModel);
  copied->add(*a);
  // Counts a and shared; copied holds a rep of its own.
  EXPECT_EQ(a->rep().references, 2);
  a->surfaces()[0]->setVertexCoords(0, {5, 5, 5});
  EXPECT_EQ(shared->surfaces()[0]->vertex(0).position(), (Vector{5, 5, 5}));
  EXPECT_EQ(copied->surfaces()[0]->vertex(0).position(), (Vector{-1, 1, -1}));
  EXPECT_EQ(shared->getBox().max, (Vector{5, 5, 5}));
  EXPECT_EQ(copied->getBox().max, (Vector{1, 1, 1}));
  a.reset();
  EXPECT_EQ(shared->rep().references, 1);
  EXPECT_EQ(shared->surfaces()[0]->vertexCount(), 24);

  // A mesh that never had geometry (a loaded hierarchy's empty node) and
  // its copy still share what either is given later.
  MeshModel empty;
  EXPECT_TRUE(empty.surfaces().empty());
  // The empty box is inverted, min above max, so it can't be mistaken for a box around a point at
  // the origin.
  EXPECT_GT(empty.getBox().min.x, empty.getBox().max.x);
  std::unique_ptr<MeshModel> twin(static_cast<MeshModel*>(empty.clone()));
  twin->createSurface(Brush())->addVertex(Vertex());
  ASSERT_EQ(empty.surfaces().size(), 1u);
  EXPECT_EQ(empty.surfaces()[0]->vertexCount(), 1);
  // The box was already read while empty, so a remembered result must not survive the new vertex
  // at the origin.
  EXPECT_EQ(empty.getBox().max, Vector());
}

TEST(engine3d_MeshModel, AddMergesEqualBrushes) {
  std::unique_ptr<MeshModel> dst(createCube(colored(1, 0, 0)));
  std::unique_ptr<MeshModel> src(createCube(colored(1, 0, 0)));
  src->createSurface(colored(0, 1, 0))->addVertex(Vertex());
  dst->add(*src);
  ASSERT_EQ(dst->surfaces().size(), 2u);
  const Surface& s = *dst->surfaces()[0];
  EXPECT_EQ(s.vertexCount(), 48);
  EXPECT_EQ(s.triangleCount(), 24);
  // Appended indices are shifted by the 24 vertices already there: source index 0 becomes 24, and
  // 3 becomes 27 in the next triangle.
  EXPECT_EQ(s.triangle(12).verts[0], 24);
  EXPECT_EQ(s.triangle(13).verts[2], 27);
  EXPECT_EQ(dst->surfaces()[1]->vertexCount(), 1);
  EXPECT_EQ(dst->surfaces()[1]->getBrush().getGreen(), 1);
  // A mesh added to a copy of itself doubles once, not forever.
  std::unique_ptr<MeshModel> twin(static_cast<MeshModel*>(dst->clone()));
  // Both models share one rep, so this appends surfaces to themselves; the counts must be fixed
  // before copying, giving 48 + 48 = 96.
  dst->add(*twin);
  EXPECT_EQ(dst->surfaces()[0]->vertexCount(), 96);
}

TEST(engine3d_MeshModel, FindSurfaceByEquivalentBrush) {
  MeshModel m;
  Surface* red = m.createSurface(colored(1, 0, 0));
  Surface* blue = m.createSurface(colored(0, 0, 1));
  EXPECT_EQ(m.findSurface(colored(0, 0, 1)), blue);  // another brush value, equal fields
  EXPECT_EQ(m.findSurface(colored(1, 0, 0)), red);
  // A miss returns null and leaves creating a surface to the caller.
  EXPECT_EQ(m.findSurface(colored(0, 1, 0)), nullptr);
}

TEST(engine3d_MeshModel, TransformCarriesNormalsByTheCofactor) {
  std::unique_ptr<MeshModel> m(createCube(Brush()));
  // Doubles x, then raises y by 1: (-1, 1, -1) becomes (-2, 2, -1). The cofactor of this scale is
  // (1, 2, 2), so a z normal doubles and an x normal keeps its length.
  m->transform({Matrix({2, 0, 0}, {0, 1, 0}, {0, 0, 1}), {0, 1, 0}});
  const Surface& s = *m->surfaces()[0];
  EXPECT_EQ(s.vertex(0).position(), (Vector{-2, 2, -1}));
  EXPECT_EQ(s.vertex(0).getNormal(), (Vector{0, 0, -2}));  // face 0, not renormalised
  EXPECT_EQ(s.vertex(4).getNormal(), (Vector{1, 0, 0}));   // face 1
  EXPECT_EQ(m->getBox().min, (Vector{-2, 0, -1}));
}

TEST(engine3d_MeshModel, EmptyMeshHasTheEmptyBox) {
  MeshModel m;
  EXPECT_EQ(m.getBox(), Box());
  m.createSurface(Brush());
  EXPECT_EQ(m.getBox(), Box());
  Collision c;
  EXPECT_FALSE(m.collide(Ray({0, 5, 0}, {0, -10, 0}), 1, c, Transform()));
}

TEST(engine3d_MeshModel, PaintingASurfaceRebuildsEverySharersBrushes) {
  test::with3DScene([] {
    std::unique_ptr<MeshModel> a(createCube(colored(1, 0, 0)));
    std::unique_ptr<MeshModel> b(static_cast<MeshModel*>(a->clone()));
    RenderView view;
    view.world = Frustum(1, 100, 2, 2);
    for (MeshModel* m : {a.get(), b.get()}) {
      m->setLocalPosition({0, 0, 5});
      m->beginRender(1);
      m->render(view);
      ASSERT_EQ(m->surfaceBrushes().size(), 1u);
      EXPECT_EQ(m->surfaceBrushes()[0].getRed(), 1);
      EXPECT_TRUE(m->queued(0));
      m->drawQueue(0);
    }
    a->surfaces()[0]->paint(colored(0, 0, 1));
    for (MeshModel* m : {a.get(), b.get()}) {
      // No beginRender comes before this second render, so render itself must notice the repaint,
      // even in b, which was not painted directly.
      m->render(view);
      EXPECT_EQ(m->surfaceBrushes()[0].getBlue(), 1);
      EXPECT_EQ(m->surfaceBrushes()[0].getRed(), 0);
      m->drawQueue(0);
    }
    // Behind the eye: culled, nothing queued.
    b->setLocalPosition({0, 0, -5});
    b->beginRender(1);
    b->render(view);
    EXPECT_FALSE(b->queued(0));
  });
}

// An animator that only names the objects bones follow.
struct BoneAnimator final : Animator {
  // The position in this list is the bone number a vertex refers to.
  std::vector<Object*> objs;
  void advance(float) override {}
  std::unique_ptr<Animator> clone(Object&) const override { return nullptr; }
  const std::vector<Object*>& objects() const override { return objs; }
};

TEST(engine3d_MeshModel, SkinnedVerticesFollowTheirBones) {
  test::with3DScene([] {
    // Declared before the mesh so that they outlive its animator, which keeps plain pointers to
    // them.
    Pivot still, moved;
    moved.setLocalPosition({0, 1, 0});
    MeshModel m;
    Surface* s = m.createSurface(Brush());
    auto vertex = [&](Vector p, Vector n, int32_t bone) {
      Vertex v;
      v.coords[0] = p.x, v.coords[1] = p.y, v.coords[2] = p.z;
      v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
      v.bone = bone;
      s->addVertex(v);
    };
    vertex({1, 0, 5}, {0, 1, 0}, 0);
    vertex({1, 1, 5}, {0, 1, 0}, 1);
    vertex({0, 1, 5}, {0, 1, 0}, 1);
    s->addTriangle({{0, 1, 2}});
    auto anim = std::make_unique<BoneAnimator>();
    anim->objs = {&still, &moved};
    m.setAnimator(std::move(anim));
    // The bind pose is taken from where the bones stand now, with moved at y 1, so this must come
    // before they are moved below.
    m.createBones();
    ASSERT_EQ(m.rep().bones.size(), 2u);
    EXPECT_TRUE(m.isWorldSpace());
    // The bind pose undone, then the bone's new placement applied; normals
    // through the cofactor (not the matrix itself).
    moved.setLocalPosition({0, 3, 0});
    moved.setLocalScale({2, 1, 1});
    for (Object* o : {static_cast<Object*>(&still), static_cast<Object*>(&moved)}) o->beginRender(1);
    m.beginRender(1);
    RenderView view;
    view.world = Frustum(1, 100, 2, 2);
    m.render(view);
    ASSERT_TRUE(m.queued(0));
    MeshBuffer* mb = m.queue(0)[0]->mesh;
    mb->lock();
    const auto v0 = test::deviceVertex(*mb, 0), v1 = test::deviceVertex(*mb, 1);
    mb->unlock();
    EXPECT_TRUE(near({v0.pos[0], v0.pos[1], v0.pos[2]}, {1, 0, 5}));
    // Undoing the bind pose takes (1, 1, 5) to (1, 0, 5); doubling x and adding 3 to y gives (2,
    // 3, 5).
    EXPECT_TRUE(near({v1.pos[0], v1.pos[1], v1.pos[2]}, {2, 3, 5}));
    // The cofactor (1, 2, 2) doubles the y normal; the matrix itself would leave it at 1.
    EXPECT_TRUE(near({v1.normal[0], v1.normal[1], v1.normal[2]}, {0, 2, 0}));
    m.drawQueue(0);
    // The rep keeps the source geometry.
    EXPECT_EQ(s->vertex(1).position(), (Vector{1, 1, 5}));
  });
}

}  // namespace
}  // namespace vx::e3d
