// The 3D module's life and the world commands, through the registered
// functions in a real Graphics3D.
#include "e3d_camera.h"
#include "e3d_scene.h"
#include "vexil/graphics_module.h"
#include "vexil/testing/g3d_commands.h"
#include "vexil/testing/gfx2d.h"

namespace vx {
namespace {

using namespace g3dtest;
using g3d::state;

// Registers d times the identity for the extension, so one number is enough to recognise the entry
// later.
void loaderMatrix(const char* ext, float d) {
  call("LoaderMatrix$file_ext#xx#xy#xz#yx#yy#yz#zx#zy#zz", str(ext), d, 0.f, 0.f, 0.f, d, 0.f,
       0.f, 0.f, d);
}

// A tree as a loader leaves it: an entity that resolves but is not live.
std::unique_ptr<e3d::MeshModel> g_notLive;

// A parent of 0 means none, which makes the cube a root. Any other value has to be a live entity.
int32_t cube(int32_t parent = 0) { return call<int32_t>("%CreateCube%parent=0", parent); }

// A reader that reads nothing: only its slot and conversion matter here.
struct NoReader final : g3d::MeshLoader {
  e3d::MeshModel* load(const std::string&, const e3d::Transform&, int32_t) override {
    return nullptr;
  }
};

// Settings made before or during one 3D mode must not leak into the next. The test opens the mode
// twice, changes the conversions and texture filters in between, and checks that the second
// opening is back at the defaults.
TEST(engine3d_G3DModule, OpenStartsFromTheDefaultFilterAndConversions) {
  vxtest::TempDir dir("g3dfilters");
  const std::string file = dir / "abc.bmp";
  gfxtest::writeTestBmp(file, 2, 2, {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000});
  // The installed readers bring the conversions a 3D mode starts from; one
  // without a conversion enters none.
  NoReader zup, plain;
  // The rows send y to z and z to y, so this matrix cannot be mistaken for the identity or for the
  // scaled ones set through loaderMatrix.
  const e3d::Matrix swapYZ({1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  g3d::setMeshLoader("zup", &zup, e3d::Transform(swapYZ, {}));
  g3d::setMeshLoader("plain", &plain);
  EXPECT_EQ(run3D([&] {
              // Needs no 3D mode, but opening resets the map.
              loaderMatrix("obj", 2);
              // Shows that the entry really was stored, as otherwise its absence after opening
              // would prove nothing.
              EXPECT_EQ(state().loaderMatrices.count("obj"), 1u);
              graphics3D();
              // Only zup is left: obj was dropped by the reset and plain brought no conversion.
              // This is an ASSERT because the operator[] on the next line would create a missing
              // entry.
              ASSERT_EQ(state().loaderMatrices.size(), 1u);
              EXPECT_EQ(state().loaderMatrices["zup"].m, swapYZ);
              loaderMatrix("X", 3);  // kept as written
              EXPECT_EQ(state().loaderMatrices["X"].m.i.x, 3);
              // The filter text is in capitals and the file is abc.bmp, so a match must ignore
              // case. Flag 4 is not passed to the load below, so finding it on the texture proves
              // that the filter added it.
              call("TextureFilter$match_text%texture_flags=0", str("ABC"), int32_t(4));
              const int32_t t = call<int32_t>("%LoadTexture$file%flags=1", str(file), int32_t(1));
              ASSERT_NE(t, 0);
              EXPECT_EQ(state().liveTextures.at(t)->texture.getFlags() & 4, 4u);
              // Ending the graphics also closes the 3D mode, which is why the scene and the live
              // textures are gone right after it.
              call("EndGraphics");
              EXPECT_EQ(state().scene, nullptr);
              EXPECT_TRUE(state().liveTextures.empty());
              graphics3D();
              EXPECT_EQ(state().loaderMatrices.size(), 1u);
              EXPECT_EQ(state().loaderMatrices.count("X"), 0u);
              const int32_t u = call<int32_t>("%LoadTexture$file%flags=1", str(file), int32_t(1));
              // The mask 0xD looks at bits 1, 4 and 8. Bit 1 was asked for, bit 8 comes from the
              // default filter, and bit 4 is missing because the ABC filter went with the first
              // mode.
              EXPECT_EQ(state().liveTextures.at(u)->texture.getFlags() & 0xD, 1u | 8);
              // No pick has run since opening, so these are the values a fresh pick result starts
              // with.
              EXPECT_EQ(state().pickResult.collision.time, 1);
              EXPECT_EQ(state().pickResult.collision.triangle, 0xFFFF);
            }),
            "");
  // Both readers are locals registered by address, so they must be taken out before the function
  // returns or the registry would keep dangling pointers.
  g3d::setMeshLoader("zup", nullptr);
  g3d::setMeshLoader("plain", nullptr);
}

// The child hangs below the root and is also live in its own right, so closing could reach it
// twice. The second close then runs on state that is already empty.
TEST(engine3d_G3DModule, CloseFreesEverythingOnceAndTheHandlesDie) {
  with3D([] {
    const int32_t root = cube();
    const int32_t child = cube(root);
    const int32_t brush = call<int32_t>("%CreateBrush#red=255#green=255#blue=255", 255.f, 255.f,
                                        255.f);
    graphics3d_close();
    EXPECT_EQ(state().scene, nullptr);
    EXPECT_TRUE(state().liveEntities.empty());
    EXPECT_EQ(handles().find(root, kEntity), nullptr);
    EXPECT_EQ(handles().find(child, kEntity), nullptr);
    EXPECT_EQ(handles().find(brush, kBrush), nullptr);
    // Closing empties the conversions altogether; the readers' own ones come back only when a 3D
    // mode opens.
    EXPECT_EQ(state().loaderMatrices.size(), 0u);
    graphics3d_close();  // nothing left to do
    EXPECT_EQ(state().world, nullptr);
  });
}

TEST(engine3d_G3DModule, NoSceneIsAnErrorInEveryRun) {
  // A maker that returns no device makes opening fail. It is a global setting, so it is reset to
  // null below to keep later tests from failing too.
  e3d::setDeviceMaker([](int32_t, int32_t, std::string*) { return std::unique_ptr<e3d::Device3D>(); });
  for (bool debug : {true, false})
    EXPECT_EQ(run3D([] { graphics3D(); }, debug), "Unable to create 3D Scene");
  e3d::setDeviceMaker(nullptr);
}

// Every check of the module raises its message, with or without a debugger.
TEST(engine3d_G3DModule, ChecksRaiseInEveryRun) {
  // One expected message and the code that must raise it. With open left true the 3D mode is
  // opened before body runs; the "mode not set" cases pass false.
  struct Case {
    const char* message;
    std::function<void()> body;
    bool open = true;
  };
  const Case cases[] = {
      {"3D Graphics mode not set", [] { cube(); }, false},
      {"3D Graphics mode not set", [] { call("UpdateWorld#elapsed_time=1", 1.f); }, false},
      {"3D Graphics mode not set",
       [] { call<int32_t>("%CreateTexture%width%height%flags=0%frames=1", 8, 8, 0, 1); }, false},
      {"Parent entity does not exist", [] { cube(12345); }},
      {"Entity does not exist", [] { call<int32_t>("%CountSurfaces%mesh", 12345); }},
      {"Entity does not exist",
       [] {
         // A tree a loader made is never live.
         g_notLive = std::make_unique<e3d::MeshModel>();
         // The handle resolves to a real entity, so the error has to come from the check that the
         // entity is live, not from a failed lookup.
         const int32_t id = g_notLive->handle();
         call<int32_t>("%CountSurfaces%mesh", id);
       }},
      {"Entity is not a model",
       [] {
         // finishEntity puts the camera into the world without a parent and answers its handle.
         // From then on it is freed with the world, so nothing deletes it here.
         auto* c = new e3d::Camera;
         call<int32_t>("%CountSurfaces%mesh", g3d::finishEntity(c, nullptr));
       }},
      {"Entity is not a mesh",
       [] {
         // A sprite gets past the model check but not the mesh check, so it reaches the second
         // message where the camera stops at the first.
         auto* s = new e3d::Sprite;
         call<int32_t>("%CountSurfaces%mesh", g3d::finishEntity(s, nullptr));
       }},
      {"Texture does not exist", [] { call<int32_t>("%TextureWidth%texture", 99999); }},
      {"Brush does not exist", [] { call("BrushAlpha%brush#alpha", 99999, 1.f); }},
      {"Surface Index out of range", [] { call<int32_t>("%GetSurface%mesh%surface_index", cube(), 0); }},
      {"Surface Index out of range", [] { call<int32_t>("%GetSurface%mesh%surface_index", cube(), 2); }},
      {"Vertex index out of range",
       [] {
         // Surfaces count from 1, so 1 is the cube's only one, and 0 and 2 are the nearest bad
         // indices. Vertices count from 0: the cube has 24, which makes 24 the first index
         // outside.
         const int32_t s = call<int32_t>("%GetSurface%mesh%surface_index", cube(), 1);
         call<float>("#VertexX%surface%index", s, 24);
       }},
      {"Vertex index out of range",
       [] {
         const int32_t s = call<int32_t>("%GetSurface%mesh%surface_index", cube(), 1);
         call("VertexCoords%surface%index#x#y#z", s, -1, 0.f, 0.f, 0.f);
       }},
      {"Texture coordinate set out of range",
       [] {
         // A vertex has two coordinate sets, 0 and 1, so 2 is the first one out of range.
         const int32_t s = call<int32_t>("%GetSurface%mesh%surface_index", cube(), 1);
         call<float>("#VertexU%surface%index%coord_set=0", s, 0, 2);
       }},
      {"Illegal number of segments", [] { call<int32_t>("%CreateSphere%segments=8%parent=0", 1, 0); }},
      // The kind checks the other command families share.
      {"Entity is not a camera", [] { g3d::requireCamera(cube()); }},
      {"Entity is not a light", [] { g3d::requireLight(cube()); }},
      {"Entity is not a sprite", [] { g3d::requireSprite(cube()); }},
      {"Entity is not an MD2 Model", [] { g3d::requireMD2(cube()); }},
      {"Entity is not a BSP Model", [] { g3d::requireBSP(cube()); }},
      {"Entity is not a terrain", [] { g3d::requireTerrain(cube()); }},
      {"Illegal entity child index", [] { g3d::requireChild(cube(cube()), 1); }},
      {"Illegal entity child index",
       [] {
         // Child indices count from 1. With a single child, 2 is the first bad index, while the
         // case before asks a cube without children for child 1.
         const int32_t p = cube();
         cube(p);
         g3d::requireChild(p, 2);
       }},
      {"Collision index out of range", [] { g3d::requireCollision(cube(), 1); }},
      {"A mesh cannot be added to itself",
       [] {
         const int32_t m = cube();
         call("AddMesh%source_mesh%dest_mesh", m, m);
       }},
  };
  for (bool debug : {true, false})
    for (const Case& c : cases)
      EXPECT_EQ(run3D(
                    [&] {
                      if (c.open) graphics3D();
                      c.body();
                    },
                    debug),
                c.message)
          << (debug ? "debug run" : "plain run");
  // The object is global so that it outlives the body that made it. The second pass replaces the
  // first one's, and this frees the last.
  g_notLive.reset();
}

TEST(engine3d_G3DWorld, RenderCountsTrianglesAndStatsOutsideTheTableAreZero) {
  with3D([] {
    EXPECT_EQ(call<int32_t>("%TrisRendered"), 0);
    // These types lie on both sides of the table: -1 just below it, 3 just past its end and 1000
    // far beyond. They answer 0 and raise nothing.
    for (int32_t type : {-1, 3, 1000}) EXPECT_EQ(call<float>("#Stats3D%type", type), 0);
    auto* cam = new e3d::Camera;
    cam->setViewport(0, 0, 320, 240);
    g3d::finishEntity(cam, nullptr);
    const int32_t c = cube();
    // The cube reaches 1 unit from its centre, so at z = 5 it lies wholly in front of the camera,
    // which stays at the origin.
    e3d::Entity::fromHandle(c)->setLocalPosition({0, 0, 5});
    call("RenderWorld#tween=1", 1.f);
    // Six faces of two triangles make 12. The whole mesh is counted, including the faces turned
    // away from the camera.
    EXPECT_EQ(call<int32_t>("%TrisRendered"), 12);
    call("RenderWorld#tween=1", 1.f);
    EXPECT_EQ(call<int32_t>("%TrisRendered"), 12);  // this frame's, not the total
  });
}

// The ball is moved from above into the cube, once with a collision rule and once without. Only
// the first update may test triangles, stop the ball and record a collision.
TEST(engine3d_G3DWorld, UpdateCountsColliderTrianglesInStats) {
  with3D([] {
    const int32_t target = cube();
    const int32_t ball = call<int32_t>("%CreateSphere%segments=8%parent=0", 8, 0);
    auto* b = e3d::Entity::fromHandle(ball)->getObject();
    auto* t = e3d::Entity::fromHandle(target)->getObject();
    // Types are indexed on the way into the world.
    for (auto [o, type] : {std::pair{t, 2}, {b, 1}}) {
      // The object has to leave before its type changes. Changed in place, it would still be filed
      // under the old type and the rule below would not find it.
      g3d::leaveWorld(o);
      o->setCollisionType(type);
      // Set before entering the world, so that the ball's movement starts here at y = 5.
      if (o == b) b->setLocalPosition({0, 5, 0});
      g3d::enterWorld(o);
    }
    // The ball has type 1 and is the moving side; the cube has type 2 and is what it may hit.
    call("Collisions%source_type%destination_type%method%response", 1, 2, 2, 2);
    // Moved after entering, so the next update sees a path from y = 5 down to 0, straight through
    // the cube's top.
    b->setLocalPosition({0, 0, 0});
    call("UpdateWorld#elapsed_time=1", 1.f);
    EXPECT_GT(call<float>("#Stats3D%type", 0), 0);
    EXPECT_EQ(b->getCollisions().size(), 1u);
    // The ball rests on the cube: top face at 1, plus the ball's radius of 1, plus a gap of 0.001.
    EXPECT_NEAR(b->getLocalPosition().y, 2.001f, 1e-3f);
    call("ClearCollisions");
    // The same target position again, now without a rule: no triangle is tested and the collision
    // from the last update is dropped as well.
    b->setLocalPosition({0, 0, 0});
    call("UpdateWorld#elapsed_time=1", 1.f);
    EXPECT_EQ(call<float>("#Stats3D%type", 0), 0);
    EXPECT_EQ(b->getCollisions().size(), 0u);
  });
}

TEST(engine3d_G3DWorld, ClearWorldFreesRootsThenBrushesThenTextures) {
  with3D([] {
    const int32_t root = cube();
    const int32_t child = cube(root);
    const int32_t other = cube();
    const int32_t brush = call<int32_t>("%CreateBrush#red=255#green=255#blue=255", 255.f, 0.f,
                                        0.f);
    const int32_t tex = call<int32_t>("%CreateTexture%width%height%flags=0%frames=1", 8, 8, 0, 1);
    // Painting comes before the brush is freed, so that the surface has something to hold on to.
    call("PaintMesh%mesh%brush", other, brush);
    // Each flag works alone: only the brushes go, while the texture and the entities stay live.
    call("ClearWorld%entities=1%brushes=1%textures=1", 0, 1, 0);
    EXPECT_TRUE(state().liveBrushes.empty());
    EXPECT_EQ(handles().find(brush, kBrush), nullptr);
    EXPECT_EQ(state().liveTextures.count(tex), 1u);
    // Root, child and other: a child counts as a live entity of its own, not as part of its
    // parent.
    EXPECT_EQ(state().liveEntities.size(), 3u);
    // The painted surface keeps its own reference to the brush.
    auto* m = e3d::Entity::fromHandle(other)->getModel()->getMeshModel();
    // The brush is pure red, and a white default brush would have green 1, so 0 shows that the
    // freed brush's colour is still in use.
    EXPECT_FLOAT_EQ(m->surfaces()[0]->getBrush().getGreen(), 0);
    // Freeing the root takes its child along, so the clearing must not go on to free that child a
    // second time.
    call("ClearWorld%entities=1%brushes=1%textures=1", 1, 0, 1);
    EXPECT_TRUE(state().liveEntities.empty());
    EXPECT_TRUE(state().liveTextures.empty());
    EXPECT_TRUE(state().world->entities().empty());
    for (int32_t id : {root, child, other}) EXPECT_EQ(handles().find(id, kEntity), nullptr);
  });
}

TEST(engine3d_G3DWorld, SwitchesReachTheScene) {
  with3D([] {
    call("WireFrame%enable", 1);
    call("AmbientLight#red#green#blue", 255.f, 0.f, 0.f);
    call("HWMultiTex%enable", 0);
    // With multitexturing off a single stage is left, and turning it on again gives back the
    // device's full number.
    EXPECT_EQ(state().scene->stagesInUse(), 1);
    call("HWMultiTex%enable", 1);
    EXPECT_EQ(state().scene->stagesInUse(), state().scene->maxStages());
    const int32_t before = call<int32_t>("%ActiveTextures");
    // Two frames but only one more active texture: the count goes by texture, not by frame.
    call<int32_t>("%CreateTexture%width%height%flags=0%frames=1", 8, 8, 0, 2);
    EXPECT_EQ(call<int32_t>("%ActiveTextures"), before + 1);
  });
}

}  // namespace
}  // namespace vx
