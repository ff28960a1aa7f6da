// Mesh, surface and vertex commands through the registered functions, and
// the model file loading steps around a reader.
#include "generators.h"
#include "vexil/testing/g3d_commands.h"

namespace vx {
namespace {

using namespace g3dtest;
using e3d::Entity;
using e3d::MeshModel;
using g3d::state;

// Goes through the handle to the C++ mesh for checks that no command offers. Nothing here tests
// for null, so the id must name a live mesh.
MeshModel* meshOf(int32_t id) { return Entity::fromHandle(id)->getModel()->getMeshModel(); }
// Surface numbers start at 1, unlike vertex and triangle indices, which start at 0. The default
// asks for the first surface.
int32_t surf(int32_t mesh, int32_t n = 1) {
  return call<int32_t>("%GetSurface%mesh%surface_index", mesh, n);
}
int32_t countV(int32_t s) { return call<int32_t>("%CountVertices%surface", s); }
int32_t countT(int32_t s) { return call<int32_t>("%CountTriangles%surface", s); }
// call() builds the function type from its argument types, so the optional w has to be passed too,
// and as 1.f. A missing argument or an int in its place would call the command through the wrong
// signature.
int32_t addV(int32_t s, float x, float y, float z, float u = 0, float v = 0) {
  return call<int32_t>("%AddVertex%surface#x#y#z#u=0#v=0#w=1", s, x, y, z, u, v, 1.f);
}
int32_t addT(int32_t s, int32_t a, int32_t b, int32_t c) {
  return call<int32_t>("%AddTriangle%surface%v0%v1%v2", s, a, b, c);
}
// For vertex readers that take just a surface and an index. The texture coordinate readers take a
// coordinate set as well and go through call() directly.
float vx(const char* sig, int32_t s, int32_t i) { return call<float>(sig, s, i); }

// The counts are those of the first surface. A cube has 6 faces of 4 vertices and 2 triangles,
// giving 24 and 12. Both sphere rows fit 4s(s-1) triangles and (2s+1)(s-1)+4s vertices: s=2 gives
// 8 and 13, s=8 gives 224 and 151. With 3 segments the cylinder side has 2*(3+1)=8 vertices and
// 2*3=6 triangles; solid=1 adds a second surface.
TEST(engine3d_G3DMeshes, CreatorsMakeTheirShapesAndCheckSegments) {
  struct Case {
    std::function<int32_t()> make;
    int32_t surfaces, vertices, triangles;
  };
  with3D([] {
    const Case cases[] = {
        {[] { return call<int32_t>("%CreateCube%parent=0", 0); }, 1, 24, 12},
        {[] { return call<int32_t>("%CreateSphere%segments=8%parent=0", 2, 0); }, 1, 13, 8},
        {[] { return call<int32_t>("%CreateSphere%segments=8%parent=0", 8, 0); }, 1, 151, 224},
        {[] { return call<int32_t>("%CreateCylinder%segments=8%solid=1%parent=0", 3, 1, 0); },
         2, 8, 6},
        {[] { return call<int32_t>("%CreateCylinder%segments=8%solid=1%parent=0", 3, 0, 0); },
         1, 8, 6},
        {[] { return call<int32_t>("%CreateCone%segments=8%solid=1%parent=0", 3, 1, 0); }, 2, 7,
         3},
        {[] { return call<int32_t>("%CreateMesh%parent=0", 0); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
      const int32_t m = c.make();
      // A creator has to enter its mesh in two places, the table of live entities and the world.
      EXPECT_TRUE(state().liveEntities.count(m));
      EXPECT_TRUE(state().world->contains(Entity::fromHandle(m)));
      ASSERT_EQ(call<int32_t>("%CountSurfaces%mesh", m), c.surfaces);
      // An empty mesh has no surface 1 whose vertices could be counted.
      if (!c.surfaces) continue;
      EXPECT_EQ(countV(surf(m)), c.vertices);
      EXPECT_EQ(countT(surf(m)), c.triangles);
    }
    // The ends of the accepted ranges.
    EXPECT_NE(call<int32_t>("%CreateSphere%segments=8%parent=0", 100, 0), 0);
    // 100 is the highest count accepted; 101 is refused below. The lowest is 2 for a sphere and 3
    // for a cylinder or cone.
    EXPECT_NE(call<int32_t>("%CreateCone%segments=8%solid=1%parent=0", 100, 1, 0), 0);
  });
  struct Bad {
    const char* sig;
    int32_t segments;
  };
  // An illegal count ends the run, so each case needs a run of its own. These are not debug runs,
  // which shows that the check does not depend on the debugger.
  for (const Bad& b : {Bad{"%CreateSphere%segments=8%parent=0", 101},
                       Bad{"%CreateCylinder%segments=8%solid=1%parent=0", 2},
                       Bad{"%CreateCylinder%segments=8%solid=1%parent=0", 101},
                       Bad{"%CreateCone%segments=8%solid=1%parent=0", 2}})
    EXPECT_EQ(run3D(
                  [&] {
                    // The display is opened by hand because with3D() would fail the test on the
                    // very error expected here.
                    graphics3D();
                    // Character 7 follows "%Create", so 'S' picks out the sphere. It takes two
                    // arguments, while the cylinder and cone also take solid, and the call must
                    // match the registered function's parameters.
                    if (b.sig[7] == 'S')
                      call<int32_t>(b.sig, b.segments, 0);
                    else
                      call<int32_t>(b.sig, b.segments, 1, 0);
                  },
                  false),
              "Illegal number of segments")
        << b.sig << " " << b.segments;
}

TEST(engine3d_G3DMeshes, AChildIsFinishedUnderItsParent) {
  with3D([] {
    const int32_t p = call<int32_t>("%CreateMesh%parent=0", 0);
    // Moving the parent away from the origin first makes the child's world position differ from
    // its local one. With the parent at 0 the check below would pass whatever the order of reset
    // and parenting.
    Entity::fromHandle(p)->setLocalPosition({0, 10, 0});
    const int32_t c = call<int32_t>("%CreateCube%parent=0", p);
    Entity* child = Entity::fromHandle(c);
    EXPECT_EQ(child->getParent(), Entity::fromHandle(p));
    // Reset after parenting: the next sweep starts where it is placed.
    EXPECT_EQ(child->getObject()->getPrevTform().p, (e3d::Vector{0, 10, 0}));
  });
}

TEST(engine3d_G3DMeshes, SurfacesAndVerticesThroughTheCommands) {
  with3D([] {
    const int32_t m = call<int32_t>("%CreateMesh%parent=0", 0);
    const int32_t brush = call<int32_t>("%CreateBrush#red=255#green=255#blue=255", 255.f, 0.f,
                                        0.f);
    // Brush 0 stands for no brush given. The red surface is made second, so that a search
    // returning the first surface would be noticed.
    const int32_t s = call<int32_t>("%CreateSurface%mesh%brush=0", m, 0);
    const int32_t red = call<int32_t>("%CreateSurface%mesh%brush=0", m, brush);
    EXPECT_EQ(call<int32_t>("%FindSurface%mesh%brush", m, brush), red);
    const int32_t blue = call<int32_t>("%CreateBrush#red=255#green=255#blue=255", 0.f, 0.f,
                                       255.f);
    // A brush that no surface carries gives 0, not an error, even in a debug run.
    EXPECT_EQ(call<int32_t>("%FindSurface%mesh%brush", m, blue), 0);
    EXPECT_EQ(surf(m, 2), red);

    EXPECT_EQ(addV(s, 1, 2, 3, 0.25f, 0.75f), 0);
    EXPECT_EQ(addV(s, 4, 5, 6), 1);
    EXPECT_EQ(addV(s, 7, 8, 9), 2);
    EXPECT_EQ(addT(s, 0, 1, 2), 0);
    EXPECT_EQ(addT(s, 2, 1, 65536 + 1), 1);  // stored as 16 bits
    // 65537 is 0x10001, and its low 16 bits are 1. The triangle therefore becomes (2, 1, 1), which
    // is accepted although two corners are the same.
    EXPECT_EQ(call<int32_t>("%TriangleVertex%surface%index%vertex", s, 1, 2), 1);
    // Two triangles exist, so index 2 is one past the end, and corners run from 0 to 2. Corner 3
    // of triangle 0 must not run on into triangle 1, whose first corner is 2.
    for (auto [index, corner] : {std::pair{2, 0}, {-1, 0}, {0, 3}, {0, -1}})
      EXPECT_EQ(call<int32_t>("%TriangleVertex%surface%index%vertex", s, index, corner), 0);

    EXPECT_EQ(vx("#VertexY%surface%index", s, 0), 2);
    EXPECT_EQ(vx("#VertexNZ%surface%index", s, 0), 0);  // normal starts at 0
    EXPECT_EQ(vx("#VertexRed%surface%index", s, 0), 0);
    // AddVertex writes its texture coordinates to both sets.
    for (int32_t set : {0, 1}) {
      EXPECT_EQ(call<float>("#VertexU%surface%index%coord_set=0", s, 0, set), 0.25f);
      EXPECT_EQ(call<float>("#VertexV%surface%index%coord_set=0", s, 0, set), 0.75f);
      EXPECT_EQ(call<float>("#VertexW%surface%index%coord_set=0", s, 0, set), 1.0f);
    }
    call("VertexCoords%surface%index#x#y#z", s, 1, -1.f, -2.f, -3.f);
    call("VertexNormal%surface%index#nx#ny#nz", s, 1, 0.f, 1.f, 0.f);
    call("VertexColor%surface%index#red#green#blue", s, 1, 255.f, 127.f, 0.f);
    // This writes set 1 alone. The checks below read 0.5 from set 1 and still find in set 0 the 0
    // that addV() stored.
    call("VertexTexCoords%surface%index#u#v#w=1%coord_set=0", s, 1, 0.5f, 0.25f, 1.f, 1);
    EXPECT_EQ(vx("#VertexX%surface%index", s, 1), -1);
    EXPECT_EQ(vx("#VertexZ%surface%index", s, 1), -3);
    EXPECT_EQ(vx("#VertexNY%surface%index", s, 1), 1);
    EXPECT_NEAR(vx("#VertexRed%surface%index", s, 1), 255, 1e-3);
    EXPECT_NEAR(vx("#VertexGreen%surface%index", s, 1), 127, 1e-3);
    EXPECT_EQ(vx("#VertexBlue%surface%index", s, 1), 0);
    EXPECT_EQ(call<float>("#VertexU%surface%index%coord_set=0", s, 1, 1), 0.5f);
    EXPECT_EQ(call<float>("#VertexU%surface%index%coord_set=0", s, 1, 0), 0);
    // Vertex 1 has moved from (4, 5, 6) to (-1, -2, -3), so x runs from -1 to 7 and y from -2 to
    // 8. A box left over from before the move would give 6 and 6.
    EXPECT_FLOAT_EQ(call<float>("#MeshWidth%mesh", m), 8);
    EXPECT_FLOAT_EQ(call<float>("#MeshHeight%mesh", m), 10);

    call("PaintSurface%surface%brush", s, blue);
    // Brush colours are 0 to 255 in the commands but 0 to 1 in the engine, so 255 reads back as 1.
    EXPECT_FLOAT_EQ(e3d::Surface::fromHandle(s)->getBrush().getBlue(), 1);
    EXPECT_EQ(call<int32_t>("%FindSurface%mesh%brush", m, blue), s);
    // The two flags work separately: this call drops the triangles and keeps the 3 vertices, and
    // the next one clears the vertices.
    call("ClearSurface%surface%clear_vertices=1%clear_triangles=1", s, 0, 1);
    EXPECT_EQ(countV(s), 3);
    EXPECT_EQ(countT(s), 0);
    call("ClearSurface%surface%clear_vertices=1%clear_triangles=1", s, 1, 0);
    EXPECT_EQ(countV(s), 0);
  });
}

// A surface id that names nothing (freed, or never a surface) has no
// effect and reads as 0.
TEST(engine3d_G3DMeshes, StaleSurfaceIdsDoNothing) {
  with3D([] {
    const int32_t m = call<int32_t>("%CreateCube%parent=0", 0);
    // The id has to be taken while the mesh is alive, because surf() looks it up through the mesh.
    const int32_t freed = surf(m);
    g3d::freeEntity(Entity::fromHandle(m));
    const int32_t brush = call<int32_t>("%CreateBrush#red=255#green=255#blue=255", 1.f, 1.f, 1.f);
    // The ids are a freed surface, a live object of another kind, zero and a number never handed
    // out. with3D() makes a debug run, so this also shows that stale ids raise no error there.
    for (int32_t s : {freed, brush, 0, 99999}) {
      call("ClearSurface%surface%clear_vertices=1%clear_triangles=1", s, 1, 1);
      call("PaintSurface%surface%brush", s, brush);
      call("VertexCoords%surface%index#x#y#z", s, 0, 1.f, 1.f, 1.f);
      call("VertexNormal%surface%index#nx#ny#nz", s, 0, 1.f, 1.f, 1.f);
      call("VertexColor%surface%index#red#green#blue", s, 0, 1.f, 1.f, 1.f);
      call("VertexTexCoords%surface%index#u#v#w=1%coord_set=0", s, 0, 1.f, 1.f, 1.f, 0);
      // 0 is also the index of the first vertex or triangle added to a real surface, so the result
      // alone does not tell failure from success.
      EXPECT_EQ(addV(s, 1, 1, 1), 0);
      EXPECT_EQ(addT(s, 0, 0, 0), 0);
      EXPECT_EQ(countV(s), 0);
      EXPECT_EQ(countT(s), 0);
      EXPECT_EQ(vx("#VertexX%surface%index", s, 0), 0);
      EXPECT_EQ(vx("#VertexRed%surface%index", s, 0), 0);
      EXPECT_EQ(call<float>("#VertexW%surface%index%coord_set=0", s, 0, 0), 0);
      EXPECT_EQ(call<int32_t>("%TriangleVertex%surface%index%vertex", s, 0, 0), 0);
    }
  });
}

// Triangle corners are stored in 16 bits, which can name vertices 0 to 65535. The 65536th vertex
// still fits and the next one ends the run, with or without the debugger.
TEST(engine3d_G3DMeshes, AddVertexStopsAtTheIndexLimit) {
  for (bool debug : {true, false})
    EXPECT_EQ(run3D(
                  [] {
                    graphics3D();
                    const int32_t m = call<int32_t>("%CreateMesh%parent=0", 0);
                    const int32_t s = call<int32_t>("%CreateSurface%mesh%brush=0", m, 0);
                    for (int32_t i = 0; i < e3d::Surface::kMaxVertices; ++i) addV(s, 0, 0, 0);
                    EXPECT_EQ(countV(s), 65536);
                    addV(s, 0, 0, 0);
                  },
                  debug),
              "Too many vertices in surface");
}

TEST(engine3d_G3DMeshes, ReshapingCommands) {
  with3D([] {
    const int32_t m = call<int32_t>("%CreateCube%parent=0", 0);
    // The cube spans -1 to 1 on each axis, so it becomes 4 x 2 x 1. These commands change the
    // vertices themselves, and the mesh sizes and box follow.
    call("ScaleMesh%mesh#x_scale#y_scale#z_scale", m, 2.f, 1.f, 0.5f);
    EXPECT_FLOAT_EQ(call<float>("#MeshWidth%mesh", m), 4);
    EXPECT_FLOAT_EQ(call<float>("#MeshDepth%mesh", m), 1);
    call("PositionMesh%mesh#x#y#z", m, 10.f, 0.f, 0.f);
    // Half the width of 4 is 2, so a mesh centred on x = 10 begins at 8.
    EXPECT_FLOAT_EQ(meshOf(m)->getBox().min.x, 8);
    call("RotateMesh%mesh#pitch#yaw#roll", m, 0.f, 90.f, 0.f);
    // A quarter turn about y swaps width and depth, 4 x 1 becoming 1 x 4. The tolerance allows for
    // rounding in the rotation.
    EXPECT_NEAR(call<float>("#MeshDepth%mesh", m), 4, 1e-5);
    EXPECT_NEAR(call<float>("#MeshWidth%mesh", m), 1, 1e-5);
    // Fit into a 2 x 6 x 2 box at (1, 1, 1): per axis, then uniform.
    call("FitMesh%mesh#x#y#z#width#height#depth%uniform=0", m, 1.f, 1.f, 1.f, 2.f, 6.f, 2.f, 0);
    const e3d::Box& b = meshOf(m)->getBox();
    EXPECT_NEAR(b.min.x, 1, 1e-5);
    EXPECT_NEAR(b.max.y, 7, 1e-5);
    EXPECT_NEAR(b.max.z, 3, 1e-5);
    // The mesh is now 2 x 6 x 2. Fitting it into a cube of side 2 gives the factors 1, 1/3 and 1,
    // and the uniform fit applies the smallest to each axis: the height becomes 2 and the width
    // 2/3.
    call("FitMesh%mesh#x#y#z#width#height#depth%uniform=0", m, 0.f, 0.f, 0.f, 2.f, 2.f, 2.f, 1);
    EXPECT_NEAR(call<float>("#MeshHeight%mesh", m), 2, 1e-5);
    EXPECT_NEAR(call<float>("#MeshWidth%mesh", m), 2.f / 3, 1e-5);
    EXPECT_NEAR(meshOf(m)->getBox().centre().y, 1, 1e-5);
    // A flat mesh keeps its scale on the flat axis.
    const int32_t flat = call<int32_t>("%CreateMesh%parent=0", 0);
    const int32_t s = call<int32_t>("%CreateSurface%mesh%brush=0", flat, 0);
    addV(s, 0, 0, 0);
    addV(s, 1, 0, 1);
    call("FitMesh%mesh#x#y#z#width#height#depth%uniform=0", flat, 0.f, 0.f, 0.f, 4.f, 4.f, 4.f,
         0);
    EXPECT_FLOAT_EQ(call<float>("#MeshWidth%mesh", flat), 4);
    // The height is 0, so a factor of 4 / 0 would turn the vertices into NaN. The flat axis is
    // centred in the box instead, halfway between 0 and 4.
    EXPECT_FLOAT_EQ(call<float>("#VertexY%surface%index", s, 0), 2);
    EXPECT_FALSE(std::isnan(call<float>("#VertexY%surface%index", s, 1)));

    // Flipping and renewing the normals have no check of their own here; with3D() fails if either
    // ends the run with an error.
    call("FlipMesh%mesh", m);
    call("UpdateNormals%mesh", m);
    call("LightMesh%mesh#red#green#blue#range=0#x=0#y=0#z=0", m, 255.f, 0.f, 0.f, 0.f, 0.f, 0.f,
         0.f);
    EXPECT_NEAR(vx("#VertexRed%surface%index", surf(m), 5), 255, 1e-3);
  });
}

TEST(engine3d_G3DMeshes, CopyAddAndIntersect) {
  with3D([] {
    const int32_t a = call<int32_t>("%CreateCube%parent=0", 0);
    const int32_t copy = call<int32_t>("%CopyMesh%mesh%parent=0", a, 0);
    // The copy must own its vertex data. Moving a vertex of the original next would otherwise move
    // it in the copy as well.
    EXPECT_NE(&meshOf(copy)->rep(), &meshOf(a)->rep());
    call("VertexCoords%surface%index#x#y#z", surf(a), 0, 9.f, 9.f, 9.f);
    EXPECT_EQ(vx("#VertexX%surface%index", surf(copy), 0), -1);
    EXPECT_EQ(call<int32_t>("%MeshesIntersect%mesh_a%mesh_b", a, copy), 1);
    // The copy now spans x from 19 to 21, clear of the original even with its vertex pulled out to
    // 9.
    call("PositionMesh%mesh#x#y#z", copy, 20.f, 0.f, 0.f);
    EXPECT_EQ(call<int32_t>("%MeshesIntersect%mesh_a%mesh_b", a, copy), 0);
    // Equal brushes merge: indices offset by the vertices already there.
    call("AddMesh%source_mesh%dest_mesh", copy, a);
    EXPECT_EQ(call<int32_t>("%CountSurfaces%mesh", a), 1);
    EXPECT_EQ(countV(surf(a)), 48);
    // Triangles 0 to 11 are the mesh's own, so 12 is the first one added. Its corners are raised
    // by the 24 vertices that were there before.
    EXPECT_EQ(call<int32_t>("%TriangleVertex%surface%index%vertex", surf(a), 12, 0),
              24 + call<int32_t>("%TriangleVertex%surface%index%vertex", surf(copy), 0, 0));
    const int32_t red = call<int32_t>("%CreateBrush#red=255#green=255#blue=255", 255.f, 0.f, 0.f);
    // With another brush the source surface no longer matches the one in the destination, so
    // adding it makes a second surface.
    call("PaintMesh%mesh%brush", copy, red);
    call("AddMesh%source_mesh%dest_mesh", copy, a);
    EXPECT_EQ(call<int32_t>("%CountSurfaces%mesh", a), 2);
  });
}

// A reader that records what it was asked and answers a small tree: a
// root mesh with one child mesh placed at (0, 5, 0).
struct NullAnimator final : e3d::Animator {
  // Does nothing when advanced. It is there so that a loaded root has an animator for LoadAnimMesh
  // to start.
  void advance(float) override {}
  std::unique_ptr<e3d::Animator> clone(e3d::Object&) const override { return nullptr; }
};

struct FakeLoader final : g3d::MeshLoader {
  std::string file, texturePath;
  e3d::Transform conversion;
  int32_t hint = -1, calls = 0;
  MeshModel* load(const std::string& f, const e3d::Transform& conv, int32_t h) override {
    ++calls;
    // The texture path has to be noted during the load, since it is empty again once the command
    // returns.
    file = f, conversion = conv, hint = h, texturePath = e3d::texturePath();
    auto* root = e3d::createCube(e3d::Brush());
    auto* child = e3d::createCube(e3d::Brush());
    child->setParent(root);
    child->setLocalPosition({0, 5, 0});
    // Hint 0 comes from LoadAnimMesh and 1 from LoadMesh, so just the animated load gets an
    // animator.
    if (h == 0) root->setAnimator(std::make_unique<NullAnimator>());
    return root;
  }
};

TEST(engine3d_G3DMeshes, ModelFilesGoThroughTheReaderOfTheirExtension) {
  FakeLoader x;
  // The loader is registered by address and lives on this function's stack, so it must be taken
  // out again before the test returns.
  g3d::setMeshLoader("x", &x);
  with3D([&] {
    // In the last name the dot belongs to the directory. Taking "x/model" or "x" as the extension
    // would be wrong, and the call count below shows the reader was not asked.
    for (const char* name : {"noextension", "model.obj", "dir.x/model"})
      EXPECT_EQ(call<int32_t>("%LoadMesh$file%parent=0", str(name), 0), 0) << name;
    EXPECT_EQ(x.calls, 0);
    // An extension without a reader does not load and enters no conversion.
    EXPECT_EQ(call<int32_t>("%LoadMesh$file%parent=0", str("a.3ds"), 0), 0);
    EXPECT_EQ(call<int32_t>("%LoadAnimMesh$file%parent=0", str("a.v3d"), 0), 0);
    EXPECT_EQ(e3d::texturePath(), "");
    EXPECT_EQ(state().loaderMatrices.count("v3d"), 0u);

    const size_t live = state().liveEntities.size();
    const int32_t m = call<int32_t>("%LoadMesh$file%parent=0", str("Models/Ship.X"), 0);
    ASSERT_NE(m, 0);
    // The name is lowered before the reader sees it, which is also how ".X" finds the reader
    // installed as "x".
    EXPECT_EQ(x.file, "models/ship.x");
    EXPECT_EQ(x.hint, 1);
    EXPECT_NE(x.texturePath.find("models/"), std::string::npos);
    EXPECT_EQ(e3d::texturePath(), "");
    // Collapsed: one live mesh holding both cubes, the child where it was.
    EXPECT_EQ(state().liveEntities.size(), live + 1);
    EXPECT_TRUE(Entity::fromHandle(m)->children().empty());
    EXPECT_EQ(countV(surf(m)), 48);
    // The root spans y from -1 to 1 and the child, placed at 5, from 4 to 6. The merged mesh is 6
    // - (-1) = 7 high, so the child's offset was applied to its vertices.
    EXPECT_FLOAT_EQ(call<float>("#MeshHeight%mesh", m), 7);

    // A conversion entered for a new extension is used; a missing one is
    // entered as the identity.
    state().loaderMatrices.erase("x");
    call("LoaderMatrix$file_ext#xx#xy#xz#yx#yy#yz#zx#zy#zz", str("x"), 2.f, 0.f, 0.f, 0.f, 2.f,
         0.f, 0.f, 0.f, 2.f);
    // Being static, this can be written by the hook's lambda, which captures nothing.
    static std::string started;
    g3d::AnimHooks hooks;
    hooks.animate = [](e3d::Object& o, int32_t mode, float speed, int32_t seq, int32_t tr) {
      started = std::to_string(o.handle()) + ":" + std::to_string(mode) + "," +
                std::to_string(speed) + "," + std::to_string(seq) + "," + std::to_string(tr);
    };
    g3d::setAnimHooks(hooks);
    const int32_t root = call<int32_t>("%LoadAnimMesh$file%parent=0", str("a.x"), 0);
    // Cleared at once, so that later loads do not reach this hook.
    g3d::setAnimHooks({});
    // The animation is started on the root with mode 1 and speed 0. std::to_string prints a float
    // with six decimals, hence 0.000000.
    EXPECT_EQ(started, std::to_string(root) + ":1,0.000000,0,0");
    EXPECT_EQ(x.hint, 0);
    EXPECT_EQ(x.conversion.m.i.x, 2);
    // Keys are not lowered, names are: a key with capitals is never used.
    call("LoaderMatrix$file_ext#xx#xy#xz#yx#yy#yz#zx#zy#zz", str("X"), 5.f, 0.f, 0.f, 0.f, 5.f,
         0.f, 0.f, 0.f, 5.f);
    call<int32_t>("%LoadMesh$file%parent=0", str("B.X"), 0);
    // "B.X" is lowered and looks up "x", which still holds the factor 2, not the 5 entered under
    // "X".
    EXPECT_EQ(x.conversion.m.i.x, 2);
    ASSERT_NE(root, 0);
    // LoadAnimMesh keeps the tree where LoadMesh collapses it, so the child needs its own entries
    // in the live table and the world.
    ASSERT_EQ(Entity::fromHandle(root)->children().size(), 1u);
    const int32_t child = Entity::fromHandle(root)->children()[0]->handle();
    EXPECT_TRUE(state().liveEntities.count(child));
    EXPECT_TRUE(state().world->contains(Entity::fromHandle(child)));
  });
  g3d::setMeshLoader("x", nullptr);
}

TEST(engine3d_G3DMeshes, AReaderOfAnyExtensionIsUsedWithItsConversion) {
  // The module keeps no list of formats of its own: whatever is installed
  // is used, and its conversion is where each new 3D mode starts.
  FakeLoader obj;
  e3d::Transform doubled;
  doubled.m = e3d::Matrix({2, 0, 0}, {0, 2, 0}, {0, 0, 2});
  // Extensions are lowered on installing, so "OBJ" is found as "obj". The keys of LoaderMatrix are
  // not treated this way.
  g3d::setMeshLoader("OBJ", &obj, doubled);
  EXPECT_EQ(g3d::meshLoader("obj"), &obj);
  with3D([&] {
    // Checked with count() first, because operator[] on the next line would insert a missing
    // entry.
    ASSERT_EQ(state().loaderMatrices.count("obj"), 1u);
    EXPECT_EQ(state().loaderMatrices["obj"].m, doubled.m);
    EXPECT_NE(call<int32_t>("%LoadMesh$file%parent=0", str("Ship.Obj"), 0), 0);
    EXPECT_EQ(obj.calls, 1);
    EXPECT_EQ(obj.file, "ship.obj");
    EXPECT_EQ(obj.conversion.m, doubled.m);
  });
  g3d::setMeshLoader("obj", nullptr);
  EXPECT_EQ(g3d::meshLoader("obj"), nullptr);
  // A second run is needed because the conversions are filled in when a 3D mode starts. Removing
  // the reader has to remove its conversion from that start as well.
  with3D([] {
    EXPECT_EQ(call<int32_t>("%LoadMesh$file%parent=0", str("ship.obj"), 0), 0);
    EXPECT_EQ(state().loaderMatrices.count("obj"), 0u);
  });
}

}  // namespace
}  // namespace vx
