// The entity, transform, collision, pick and per-kind commands, called as a
// module calls them, in a real 3D display under the dummy video driver.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e3d_kinds.h"
#include "e3d_scene.h"
#include "e3d_terrain.h"
#include "e3d_texture.h"
#include "g3d_module.h"
#include "vexil/testing/e3d_values.h"
#include "vexil/testing/files.h"
#include "vexil/testing/g3d_commands.h"
#include "vexil/testing/gfx2d.h"

namespace vx {
namespace {

using namespace g3dtest;
using e3d::test::Rng;

using I = int32_t;

// The checks run without a debugger as well: these runs have none.
std::string runBare(const std::function<void()>& body) { return run3D(body, false); }
using F = float;

// Commands hand entities around as integer handles. Parent 0 means no parent, so the default makes
// a root entity.
I cube(I parent = 0) { return call<I>("CreateCube", parent); }
I pivot(I parent = 0) { return call<I>("CreatePivot", parent); }

// With the default `global` of 0 the position is read in the parent's space, which for a root
// entity is the same as world space. Pass 1 to put an entity that has a parent at a world
// position.
void place(I e, F x, F y, F z, I global = 0) { call("PositionEntity", e, x, y, z, global); }

// Reads back with the global flag set, so this is always the world position. For a child entity it
// therefore differs from what `place` was given, unless `place` got `global` 1.
e3d::Vector posOf(I e) {
  return {call<F>("EntityX", e, I(1)), call<F>("EntityY", e, I(1)), call<F>("EntityZ", e, I(1))};
}

// --- checks -------------------------------------------------------------------------------

TEST(engine3d_SceneCommandChecks, EveryCheckRaisesItsMessageWithoutADebugger) {
  // One failing call and the exact text it must raise. The body gets the handles of a camera, a
  // pivot and a light made in the same run, so a case can pass an entity of the wrong kind without
  // building it first.
  struct Case {
    const char* message;
    std::function<void(I cam, I piv, I light)> body;
  };
  // The rows sit on the edges of the accepted ranges. Planes take 1 to 20 segments, so 0 and 21
  // fail. Child and collision indices count from 1, so 0 fails even with nothing to look up. Among
  // the terrain sizes 48 is not a power of two, while 8192 is one and is refused for being too
  // large.
  const std::vector<Case> cases = {
      {"Entity does not exist", [](I, I, I) { call("MoveEntity", I(12345), F(1), F(0), F(0)); }},
      {"Entity does not exist", [](I, I, I) { call<F>("EntityX", I(0), I(0)); }},
      {"Entity does not exist", [](I, I, I) { call("AlignToVector", I(777), F(0), F(1), F(0), I(3), F(1)); }},
      {"Entity does not exist", [](I, I p, I) {
         // The handle was valid a moment ago, so this shows that the check looks at what is alive
         // now and not just at whether the number was ever given out.
         call("FreeEntity", p);
         call("TurnEntity", p, F(1), F(0), F(0), I(0));  // a freed handle
       }},
      {"Parent entity does not exist", [](I, I, I) { pivot(4242); }},
      {"Entity is not a camera", [](I, I p, I) { call("CameraZoom", p, F(2)); }},
      {"Entity is not a camera", [](I, I p, I) { call<I>("CameraPick", p, F(1), F(1)); }},
      {"Entity is not a light", [](I c, I, I) { call("LightRange", c, F(2)); }},
      {"Entity is not a model", [](I c, I, I) { call("EntityAlpha", c, F(0.5f)); }},
      {"Entity is not a model", [](I, I, I l) { call("EntityColor", l, F(1), F(1), F(1)); }},
      {"Entity is not a sprite", [](I, I, I) { call("RotateSprite", cube(), F(10)); }},
      {"Entity is not an MD2 Model", [](I, I, I) { call<I>("MD2Animating", cube()); }},
      {"Entity is not a BSP Model", [](I, I, I) { call("BSPLighting", cube(), I(1)); }},
      {"Entity is not a terrain", [](I, I, I) { call<I>("TerrainSize", cube()); }},
      {"Brush does not exist", [](I, I, I) { call("PaintEntity", cube(), I(999)); }},
      {"Texture does not exist", [](I, I, I) { call("EntityTexture", cube(), I(999), I(0), I(0)); }},
      {"Illegal entity child index", [](I, I p, I) { call<I>("GetChild", p, I(0)); }},
      {"Illegal entity child index", [](I, I p, I) {
         // The pivot now has exactly one child, so index 1 would pass and 2 is the first one
         // beyond the end.
         pivot(p);
         call<I>("GetChild", p, I(2));
       }},
      {"Collision index out of range", [](I, I p, I) { call<F>("CollisionX", p, I(0)); }},
      {"Collision index out of range", [](I, I p, I) { call<I>("CollisionTriangle", p, I(1)); }},
      {"Illegal number of segments", [](I, I, I) { call<I>("CreatePlane", I(0), I(0)); }},
      {"Illegal number of segments", [](I, I, I) { call<I>("CreatePlane", I(21), I(0)); }},
      {"Listener already created", [](I, I, I) {
         // The first call has to succeed and only the second raises. The next row expects no
         // listener at all, so a listener must not survive from one run to the next.
         call<I>("CreateListener", I(0), F(1), F(1), F(1));
         call<I>("CreateListener", I(0), F(1), F(1), F(1));
       }},
      {"No Listener created", [](I, I p, I) { call<I>("EmitSound", I(0), p); }},
      {"Entity has no animation", [](I, I p, I) {
         // Starting an animation without an animator is an error, unlike the query commands, which
         // answer -1 or 0 for the same entity.
         call("Animate", p, I(1), F(1), I(0), F(0));
       }},
      {"Illegal terrain size", [](I, I, I) { call<I>("CreateTerrain", I(48), I(0)); }},
      {"Illegal terrain size", [](I, I, I) { call<I>("CreateTerrain", I(0), I(0)); }},
      {"Illegal terrain size", [](I, I, I) { call<I>("CreateTerrain", I(1 << 16), I(0)); }},
      {"Illegal terrain size", [](I, I, I) { call<I>("CreateTerrain", I(8192), I(0)); }},
      {"Unable to load heightmap image",
       [](I, I, I) { call<I>("LoadTerrain", str("/nonexistent/height.bmp"), I(0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Every case gets a run of its own, because a raised message ends the body and because handles
    // and the listener belong to one run. The returned text is compared whole, so a different
    // check firing first also fails the case.
    EXPECT_EQ(runBare([&] {
                // The 3D mode has to come first: without it the three creating calls below would
                // raise the mode's message instead of the one under test.
                graphics3D();
                const I cam = call<I>("CreateCamera", I(0));
                const I piv = pivot();
                const I light = call<I>("CreateLight", I(1), I(0));
                c.body(cam, piv, light);
              }),
              c.message);
  }
  // Without a 3D mode the parent check and the pick raise the mode's message.
  for (const char* cmd : {"CreatePivot", "CreateCamera", "CreateSprite", "CreateMirror"})
    EXPECT_EQ(runBare([&] { call<I>(cmd, I(0)); }), "3D Graphics mode not set") << cmd;
  // LinePick takes a start point, a direction with its length, and a radius. There is no entity
  // handle among them, so no handle check can hide the missing mode.
  EXPECT_EQ(runBare([] { call<I>("LinePick", F(0), F(0), F(0), F(0), F(0), F(1), F(0)); }),
            "3D Graphics mode not set");
}

// --- the entity tree ----------------------------------------------------------------------

TEST(engine3d_EntityCommands, TreeWalkNamesAndFreeing) {
  with3D([] {
    const I root = pivot();
    // The order of creation matters: children are numbered in the order they were attached, which
    // the GetChild and FindChild checks below rely on.
    const I a = pivot(root), b = pivot(root), bb = pivot(b);
    // Only direct children count. `bb` hangs below `b`, so the answer is 2 and not 3.
    EXPECT_EQ(call<I>("CountChildren", root), 2);
    EXPECT_EQ(call<I>("GetChild", root, I(1)), a);
    EXPECT_EQ(call<I>("GetChild", root, I(2)), b);
    EXPECT_EQ(call<I>("GetParent", bb), b);
    EXPECT_EQ(call<I>("GetParent", root), 0);

    call("NameEntity", root, str("x"));
    // Two entities share this name at different depths, so the search result reveals the order in
    // which the tree is walked.
    call("NameEntity", a, str("leaf"));
    call("NameEntity", bb, str("leaf"));
    EXPECT_EQ(call<I>("FindChild", root, str("x")), root);      // itself first
    EXPECT_EQ(call<I>("FindChild", root, str("leaf")), a);      // depth first, in order
    EXPECT_EQ(call<I>("FindChild", root, str("Leaf")), 0);      // exact compare
    EXPECT_EQ(call<I>("FindChild", b, str("leaf")), bb);
    EXPECT_EQ(takeString(call<ScriptString*>("EntityName", a)), "leaf");

    // A cycle is refused; the same parent again changes nothing.
    call("EntityParent", root, bb, I(1));
    // An entity as its own parent is the shortest cycle and is ignored in the same way, without
    // raising anything.
    call("EntityParent", b, b, I(1));
    EXPECT_EQ(call<I>("GetParent", root), 0);
    EXPECT_EQ(call<I>("GetParent", b), root);
    // The moved entity goes to the end of the new parent's list, behind `bb`, and so becomes child
    // 2. It also leaves `root` with `b` as its only child, which is why freeing `b` brings the
    // count to 0.
    call("EntityParent", a, b, I(1));
    EXPECT_EQ(call<I>("GetChild", b, I(2)), a);

    // Freeing a subtree takes every member out of the live set.
    call("FreeEntity", b);
    EXPECT_EQ(call<I>("CountChildren", root), 0);
    // The freed handles serve only as keys for the lookup here; they must not be turned back into
    // entities.
    for (I gone : {a, b, bb}) EXPECT_EQ(g3d::state().liveEntities.count(gone), 0u);
  });
}

// Two pivots start at the same place and get the same parent, one with the global flag and one
// without, so the flag alone accounts for the different outcome.
TEST(engine3d_EntityCommands, ReparentingKeepsOrMovesTheWorldPlacement) {
  with3D([] {
    const I p = pivot();
    place(p, 10, 0, 0);
    call("TurnEntity", p, F(0), F(90), F(0), I(0));
    const I g = pivot(), l = pivot();
    place(g, 1, 2, 3);
    place(l, 1, 2, 3);
    call("EntityParent", g, p, I(1));  // global: stays where it was
    EXPECT_TRUE(e3d::test::near(posOf(g), {1, 2, 3}, 1e-4f));
    call("EntityParent", l, p, I(0));  // local: moves with the parent
    // The local position is still what it was before the change of parent; only its meaning in the
    // world has changed.
    EXPECT_NEAR(call<F>("EntityX", l, I(0)), 1, 1e-6);
    EXPECT_FALSE(e3d::test::near(posOf(l), {1, 2, 3}, 1e-2f));
    // A yaw of 90 turns the parent's z axis to world -x and its x axis to world +z. Local (1, 2,
    // 3) therefore becomes (-3, 2, 1), and the parent's position adds 10 to x, giving (7, 2, 1).
    EXPECT_TRUE(e3d::test::near(posOf(l), {10 - 3, 2, 1}, 1e-4f));
  });
}

// Collisions are found by sweeping an entity from its last settled position to its present one. A
// local reparent can move it far in one step, and that jump must not count as movement.
TEST(engine3d_EntityCommands, ALocalReparentIsNotSweptByTheNextUpdate) {
  with3D([] {
    const I wall = cube();
    call("EntityType", wall, I(2), I(0));
    // The cube spans -1 to 1 on each axis, so the wall is 2 units thick in x and reaches 10 units
    // each way in y and z. A straight path along x through the origin cannot miss it.
    call("ScaleEntity", wall, F(1), F(10), F(10), I(0));
    const I far = pivot();
    place(far, 40, 0, 0);
    const I mover = pivot();
    place(mover, -20, 0, 0);
    call("EntityType", mover, I(1), I(0));
    call("EntityRadius", mover, F(0.5f));
    // Source type 1 is tested against target type 2, so the mover is the one that gets swept and
    // stopped, and the wall stays put.
    call("Collisions", I(1), I(2), I(2), I(1));
    // This update settles the mover at x -20. The jump that follows then has a real starting point
    // on the far side of the wall.
    call("UpdateWorld", F(1));
    // Local (−20, 0, 0) under the far pivot: the jump from x −20 to x 20
    // crosses the wall.
    call("EntityParent", mover, far, I(0));
    call("UpdateWorld", F(1));
    EXPECT_EQ(call<I>("CountCollisions", mover), 0);
    EXPECT_NEAR(call<F>("EntityX", mover, I(1)), 20, 1e-5);
    // A plain move across it is swept and stopped.
    place(mover, -20, 0, 0, 1);
    // Makes x -20 the start of the next sweep. Without it the last settled position would still be
    // 20, the same as the new target, and there would be no path across the wall to test.
    call("ResetEntity", mover);
    place(mover, 20, 0, 0, 1);
    call("UpdateWorld", F(1));
    EXPECT_EQ(call<I>("CountCollisions", mover), 1);
    EXPECT_EQ(call<I>("CollisionEntity", mover, I(1)), wall);
    // EntityCollided asks by type: it answers the entity that was hit if that has the given type,
    // and 0 if no hit of that type took place, as with type 3 below.
    EXPECT_EQ(call<I>("EntityCollided", mover, I(2)), wall);
    EXPECT_EQ(call<I>("EntityCollided", mover, I(3)), 0);
    // With a radius of 0.5 the centre has to stop short of the wall's near side at x -1.
    EXPECT_LT(call<F>("EntityX", mover, I(1)), -1);
  });
}

TEST(engine3d_EntityCommands, CopiesAreLiveAndAnimationQueriesAnswerWithoutAnimator) {
  with3D([] {
    const I root = cube();
    // Gives the original a child, so that the checks below can tell a copy of the whole subtree
    // from a copy of the root alone.
    pivot(root);
    const I copy = call<I>("CopyEntity", root, I(0));
    ASSERT_NE(copy, 0);
    EXPECT_NE(copy, root);
    EXPECT_EQ(call<I>("CountChildren", copy), 1);
    EXPECT_NE(call<I>("GetChild", copy, I(1)), 0);
    // Without animator: the documented answers.
    EXPECT_EQ(call<I>("AnimSeq", copy), -1);
    // The sentinel is -1 here as for the sequence and the length, while Animating answers 0, its
    // ordinary "no".
    EXPECT_EQ(call<F>("AnimTime", copy), -1.f);
    EXPECT_EQ(call<I>("AnimLength", copy), -1);
    EXPECT_EQ(call<I>("Animating", copy), 0);
    EXPECT_EQ(call<I>("ExtractAnimSeq", copy, I(0), I(10), I(0)), -1);
    // LoadAnimSeq answers the index of the last sequence. With no animator there is none, so the
    // answer is -1 and nothing is raised.
    EXPECT_EQ(call<I>("LoadAnimSeq", copy, str("walk.x")), -1);
    // AddAnimSeq gives the object an animator with that first sequence; a
    // file that does not load then adds nothing to it.
    EXPECT_EQ(call<I>("AddAnimSeq", copy, I(10)), 0);
    call("SetAnimKey", copy, I(0), I(1), I(1), I(1));
    // The object now holds one sequence, so the index of the last one is 0 although the file added
    // nothing. A result of 0 is thus not a sign of failure here.
    EXPECT_EQ(call<I>("LoadAnimSeq", copy, str("walk.x")), 0);
  });
}

// --- transforms ----------------------------------------------------------------------------

TEST(engine3d_TransformCommands, MovesTurnsAndQueries) {
  with3D([] {
    const I p = pivot();
    const I e = pivot(p);
    // The parent is moved, scaled and turned before the child is placed. The child's position is
    // local, so it is carried through all three.
    place(p, 5, 0, 0);
    call("ScaleEntity", p, F(2), F(2), F(2), I(0));
    call("TurnEntity", p, F(0), F(90), F(0), I(0));
    place(e, 0, 0, 1);
    // Local (0,0,1) under a parent turned 90° about y and scaled by 2.
    EXPECT_TRUE(e3d::test::near(posOf(e), {5 - 2, 0, 0}, 1e-4f));
    // Handle 0 stands for world space on either side. The entity's own origin taken to the world
    // must give its world position.
    call("TFormPoint", F(0), F(0), F(0), e, I(0));
    EXPECT_NEAR(call<F>("TFormedX"), call<F>("EntityX", e, I(1)), 1e-5);
    EXPECT_NEAR(call<F>("TFormedZ"), call<F>("EntityZ", e, I(1)), 1e-5);
    // World to the entity and back.
    call("TFormPoint", F(1), F(2), F(3), I(0), e);
    // The TFormed values are shared by the TForm commands and hold only the latest result, so they
    // are copied out before the next transform replaces them.
    const e3d::Vector local{call<F>("TFormedX"), call<F>("TFormedY"), call<F>("TFormedZ")};
    call("TFormPoint", local.x, local.y, local.z, e, I(0));
    EXPECT_TRUE(e3d::test::near({call<F>("TFormedX"), call<F>("TFormedY"), call<F>("TFormedZ")},
                                {1, 2, 3}, 1e-4f));
    // Vectors ignore the position; normals of a scaled space stay unit.
    call("TFormVector", F(0), F(0), F(1), p, I(0));
    // The scale of 2 and the turn do apply: (0, 0, 1) becomes (0, 0, 2) and then (-2, 0, 0). The
    // parent's x of 5 does not show up.
    EXPECT_TRUE(e3d::test::near({call<F>("TFormedX"), call<F>("TFormedY"), call<F>("TFormedZ")},
                                {-2, 0, 0}, 1e-4f));
    // An uneven scale is what makes the next check worthwhile: the transformed normal changes
    // length and has to be brought back to 1.
    call("ScaleEntity", e, F(1), F(3), F(0.5f), I(0));
    call("TFormNormal", F(1), F(1), F(0), e, I(0));
    EXPECT_NEAR(e3d::Vector(call<F>("TFormedX"), call<F>("TFormedY"), call<F>("TFormedZ")).length(),
                1, 1e-5);
    call("TFormNormal", F(0), F(0), F(0), e, p);  // no direction: zero, not NaN
    EXPECT_EQ(e3d::Vector(call<F>("TFormedX"), call<F>("TFormedY"), call<F>("TFormedZ")),
              e3d::Vector(0, 0, 0));
    // MoveEntity goes along the entity's own axes, TranslateEntity does not.
    const I m = pivot();
    call("RotateEntity", m, F(0), F(90), F(0), I(0));
    call("MoveEntity", m, F(0), F(0), F(1));
    EXPECT_TRUE(e3d::test::near(posOf(m), {-1, 0, 0}, 1e-5f));
    call("TranslateEntity", m, F(0), F(0), F(1), I(0));
    EXPECT_TRUE(e3d::test::near(posOf(m), {-1, 0, 1}, 1e-5f));
    EXPECT_NEAR(call<F>("EntityYaw", m, I(0)), 90, 1e-3);
    // Row 3 of the matrix is the position and rows 0 to 2 are the entity's axes; the column picks
    // x, y or z. Rows outside 0 to 3 and columns outside 0 to 2 read 0 and raise nothing.
    EXPECT_NEAR(call<F>("GetMatElement", m, I(3), I(2)), 1, 1e-6);   // position z
    EXPECT_NEAR(call<F>("GetMatElement", m, I(2), I(0)), -1, 1e-6);  // k axis x
    EXPECT_EQ(call<F>("GetMatElement", m, I(-1), I(0)), 0);
    EXPECT_EQ(call<F>("GetMatElement", m, I(0), I(3)), 0);
    // The offset from (5, 0, 0) to (-1, 0, 1) is 6 in x and 1 in z, so the distance is the root of
    // 37.
    EXPECT_NEAR(call<F>("EntityDistance", m, p), std::sqrt(36.f + 1.f), 1e-4);
  });
}

TEST(engine3d_TransformCommands, AimingAnglesAndTheirRanges) {
  with3D([] {
    // Pointing straight up gives pitch −90.
    const I e = pivot(), up = pivot();
    place(up, 0, 10, 0);
    call("PointEntity", e, up, F(0));
    EXPECT_NEAR(call<F>("EntityPitch", e, I(1)), -90, 1e-3);
    EXPECT_NEAR(call<F>("VectorPitch", F(0), F(1), F(0)), -90, 1e-3);
    // The signs follow from the turning direction: a positive yaw swings the view from +z towards
    // -x, and looking up is a negative pitch.
    EXPECT_NEAR(call<F>("VectorYaw", F(-1), F(0), F(0)), 90, 1e-3);
    call("RotateEntity", e, F(0), F(0), F(30), I(1));
    EXPECT_NEAR(call<F>("EntityRoll", e, I(1)), 30, 1e-3);

    // Exactly half a turn apart: the lower end of the range.
    const I src = pivot(), dst = pivot();
    // A yaw of -90 looks along +x while the target lies along -x at yaw 90. The difference of 180
    // must wrap to exactly -180, because the range includes its lower end and leaves out the upper
    // one.
    call("RotateEntity", src, F(0), F(-90), F(0), I(0));
    place(dst, -1, 0, 0);
    EXPECT_EQ(call<F>("DeltaYaw", src, dst), -180.f);
    call("RotateEntity", src, F(0), F(0), F(0), I(0));
    place(dst, 0, 0, -1);
    EXPECT_EQ(call<F>("DeltaYaw", src, dst), -180.f);

    // The fixed seed gives the same positions on every run, so a failure can be repeated.
    Rng rng(7);
    for (int i = 0; i < 200; ++i) {
      const e3d::Vector a = rng.vec(-10, 10), b = rng.vec(-10, 10);
      place(src, a.x, a.y, a.z);
      place(dst, b.x, b.y, b.z);
      // The pitch stays clear of 90 either way, because an entity looking straight up or down has
      // no well-defined yaw.
      call("RotateEntity", src, rng.uniform(-89, 89), rng.uniform(-180, 180), F(0), I(0));
      // Both angles depend on how `src` is turned, so they are read before the turn below changes
      // it.
      const F dy = call<F>("DeltaYaw", src, dst), dp = call<F>("DeltaPitch", src, dst);
      EXPECT_GE(dy, -180.f);
      EXPECT_LT(dy, 180.f);
      EXPECT_GE(dp, -180.f);
      EXPECT_LT(dp, 180.f);
      // Turning by the delta yaw faces the target's direction in yaw.
      call("TurnEntity", src, F(0), dy, F(0), I(1));
      const F yawTo = call<F>("VectorYaw", b.x - a.x, b.y - a.y, b.z - a.z);
      // Yaws just either side of half a turn are nearly the same direction but differ by almost
      // 360 as numbers. The remainder folds that away: a difference of 359.99 becomes -0.01.
      EXPECT_NEAR(std::remainder(call<F>("EntityYaw", src, I(1)) - yawTo, 360.f), 0, 1e-2);
    }

    // AlignToVector with rate 1 lays the chosen axis along the vector, also
    // when it starts opposite; half a rate turns part of the way.
    struct Aim {
      I axis;
      e3d::Vector v;
    };
    // The last two cases start exactly opposite to the target. There the cross product of the two
    // directions is zero and gives no axis to turn about, so this needs its own handling.
    for (const Aim& a : {Aim{3, {1, 2, 3}}, Aim{1, {0, 1, 0}}, Aim{2, {0, 0, -1}},
                         Aim{3, {0, 0, -1}}, Aim{1, {-1, 0, 0}}}) {
      const I t = pivot();
      call("AlignToVector", t, a.v.x, a.v.y, a.v.z, a.axis, F(1));
      // Axes are numbered 1 to 3 in the command, while the matrix keeps them in rows 0 to 2.
      const I row = a.axis == 1 ? 0 : a.axis == 2 ? 1 : 2;
      const e3d::Vector axis{call<F>("GetMatElement", t, row, I(0)),
                             call<F>("GetMatElement", t, row, I(1)),
                             call<F>("GetMatElement", t, row, I(2))};
      // Both vectors have length 1, so their dot product is the cosine of the angle between them.
      // This bound allows about a quarter of a degree.
      EXPECT_GT(dot(axis, a.v.normalized()), 1 - 1e-5f) << a.axis;
    }
    const I half = pivot();
    call("AlignToVector", half, F(1), F(0), F(0), I(3), F(0.5f));
    // Laying the z axis along +x takes a yaw of -90, and a rate of 0.5 covers half of that.
    EXPECT_NEAR(call<F>("EntityYaw", half, I(1)), -45, 1e-3);
    call("AlignToVector", half, F(0), F(0), F(0), I(3), F(1));  // no vector: nothing
    EXPECT_NEAR(call<F>("EntityYaw", half, I(1)), -45, 1e-3);
  });
}

TEST(engine3d_TransformCommands, AppearanceReachesTheModel) {
  with3D([] {
    const I c = cube();
    // The model belongs to its entity; this pointer is only for looking inside and is good while
    // the cube lives.
    auto* m = e3d::Entity::fromHandle(c)->getModel();
    // Colour parts run from 0 to 255 in the command and from 0 to 1 in the brush, so 127.5 is
    // stored as 0.5.
    call("EntityColor", c, F(255), F(0), F(127.5f));
    call("EntityAlpha", c, F(0.25f));
    call("EntityShininess", c, F(0.5f));
    call("EntityBlend", c, I(3));
    call("EntityFX", c, I(1));
    call("EntityOrder", c, I(-1));
    EXPECT_NEAR(m->getBrush().getRed(), 1, 1e-6);
    EXPECT_NEAR(m->getBrush().getBlue(), 0.5f, 1e-6);
    EXPECT_EQ(m->getBrush().getAlpha(), 0.25f);
    EXPECT_EQ(m->getBrush().getShininess(), 0.5f);
    EXPECT_EQ(m->getBrush().getBlend(), 3);
    EXPECT_EQ(m->getBrush().getFX(), 1);
    EXPECT_EQ(m->getOrder(), -1);
    const I b = call<I>("CreateBrush", F(0), F(255), F(0));
    call("PaintEntity", c, b);
    EXPECT_NEAR(m->getBrush().getGreen(), 1, 1e-6);
    // Red was 1 from EntityColor, so a 0 here shows that painting replaces the colour and does not
    // blend with it.
    EXPECT_EQ(m->getBrush().getRed(), 0);
    // Layers outside 0-7 are left alone.
    const I t = call<I>("CreateTexture", I(4), I(4), I(0), I(1));
    call("EntityTexture", c, t, I(0), I(8));
    call("EntityTexture", c, t, I(0), I(-1));
    // Walks all eight layers, since an index of 8 or -1 that was clamped or wrapped would have put
    // the texture on a valid one.
    for (int layer = 0; layer < 8; ++layer) EXPECT_TRUE(m->getBrush().getTexture(layer).isNull());
    call("EntityTexture", c, t, I(0), I(7));
    EXPECT_FALSE(m->getBrush().getTexture(7).isNull());
  });
}

// A player that records what the commands ask of it.
struct ScriptedAnimator : e3d::Animator {
  // The answers differ from each other and from the -1 and 0 given without an animator, so a
  // command that asks for the wrong value is noticed.
  int32_t sequences = 3, seq = 1, length = 40, calls = 0;
  float time = 12.5f;
  bool running = true;
  // What the last `animate` call passed in. Each call overwrites these values, and `calls` tells
  // how many there were.
  int32_t mode = 0, asked = 0;
  float speed = 0, transition = 0;
  // Does nothing, so the time stays at 12.5 for as long as the test needs it.
  void advance(float) override {}
  std::unique_ptr<e3d::Animator> clone(e3d::Object&) const override {
    return std::make_unique<ScriptedAnimator>(*this);
  }
  void animate(int32_t m, float sp, int32_t s, float tr) override {
    mode = m, speed = sp, asked = s, transition = tr, ++calls;
  }
  int32_t sequenceCount() const override { return sequences; }
  int32_t currentSequence() const override { return seq; }
  float currentTime() const override { return time; }
  int32_t currentLength() const override { return length; }
  bool animating() const override { return running; }
  // Only the count grows. The command answers the index of the newest sequence, which is the count
  // less one.
  void extractSequence(int32_t, int32_t, int32_t) override { ++sequences; }
};

TEST(engine3d_EntityCommands, AnimationCommandsAskTheObjectsPlayer) {
  with3D([] {
    const I e = pivot();
    auto owned = std::make_unique<ScriptedAnimator>();
    // Ownership moves to the object on the next line. The raw pointer is taken before that and
    // stays good while the object keeps this animator.
    ScriptedAnimator* a = owned.get();
    e3d::Entity::fromHandle(e)->getObject()->setAnimator(std::move(owned));
    call("Animate", e, I(2), F(0.5f), I(1), F(4));
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(a->mode, 2);
    EXPECT_EQ(a->speed, 0.5f);
    EXPECT_EQ(a->asked, 1);
    EXPECT_EQ(a->transition, 4);
    EXPECT_EQ(call<I>("AnimSeq", e), 1);
    EXPECT_EQ(call<F>("AnimTime", e), 12.5f);
    EXPECT_EQ(call<I>("AnimLength", e), 40);
    EXPECT_EQ(call<I>("Animating", e), 1);
    a->running = false;
    EXPECT_EQ(call<I>("Animating", e), 0);
    EXPECT_EQ(call<I>("ExtractAnimSeq", e, I(0), I(5), I(0)), 3);  // the new, fourth one
    // No reader for the file: nothing merges, the count stays.
    EXPECT_EQ(call<I>("LoadAnimSeq", e, str("more.x")), 3);
    // A name with no extension gives no format to look for and is treated in the same way.
    EXPECT_EQ(call<I>("LoadAnimSeq", e, str("noextension")), 3);

    // Key sets and new sequences go through the hooks the model formats
    // install.
    static int32_t keyFrame;
    // Static storage lets the hooks below, which capture nothing, still write their arguments
    // where the test can read them.
    static bool keyParts[3];
    g3d::AnimHooks hooks;
    // The tenfold answer shows both directions at once: 7 reaches the hook and 70 comes back
    // through the command unchanged.
    hooks.addAnimSeq = [](e3d::Object&, int32_t length) { return length * 10; };
    hooks.setAnimKey = [](e3d::Object&, int32_t frame, bool p, bool r, bool s) {
      keyFrame = frame, keyParts[0] = p, keyParts[1] = r, keyParts[2] = s;
    };
    g3d::setAnimHooks(hooks);
    EXPECT_EQ(call<I>("AddAnimSeq", e, I(7)), 70);
    // Any non-zero number switches a key part on, so 5 has to arrive as true just like 1.
    call("SetAnimKey", e, I(9), I(1), I(0), I(5));
    // The hooks are global, so the recording ones are taken out again. With empty hooks AddAnimSeq
    // answers -1 even though this object has an animator.
    g3d::setAnimHooks(g3d::AnimHooks{});
    EXPECT_EQ(keyFrame, 9);
    EXPECT_TRUE(keyParts[0]);
    EXPECT_FALSE(keyParts[1]);
    EXPECT_TRUE(keyParts[2]);
    EXPECT_EQ(call<I>("AddAnimSeq", e, I(7)), -1);
  });
}

// --- collisions, picks, projection -----------------------------------------------------------

TEST(engine3d_CollisionCommands, LinePickOnTheCubeHitsTheNearFace) {
  with3D([] {
    const I c = cube();
    // The line runs from z -10 to z 10 straight through the cube, so only the pick mode can be why
    // nothing is hit.
    EXPECT_EQ(call<I>("LinePick", F(0.5f), F(0.5f), F(-10), F(0), F(0), F(20), F(0)), 0);
    EXPECT_EQ(call<F>("PickedTime"), 1);  // pick mode 0: not pickable
    call("EntityPickMode", c, I(2), I(1));
    EXPECT_EQ(call<I>("LinePick", F(0.5f), F(0.5f), F(-10), F(0), F(0), F(20), F(0)), c);
    // The near face lies at z -1, which is 9 units along a line of 20: 9 / 20 = 0.45. Picked times
    // are fractions of the line and not distances.
    EXPECT_NEAR(call<F>("PickedTime"), 0.45f, 1e-6);
    EXPECT_NEAR(call<F>("PickedX"), 0.5f, 1e-5);
    EXPECT_NEAR(call<F>("PickedZ"), -1, 1e-5);
    EXPECT_NEAR(call<F>("PickedNZ"), -1, 1e-6);
    EXPECT_EQ(call<I>("PickedEntity"), c);
    EXPECT_EQ(call<I>("PickedSurface"), call<I>("GetSurface", c, I(1)));
    EXPECT_EQ(call<I>("PickedTriangle"), 0);
    // The near face is made of two triangles split along a diagonal. This point lies across the
    // diagonal from the first one and so lands on the other triangle.
    call<I>("LinePick", F(-0.5f), F(-0.5f), F(-10), F(0), F(0), F(20), F(0));
    EXPECT_EQ(call<I>("PickedTriangle"), 1);
    // A miss resets the time only.
    EXPECT_EQ(call<I>("LinePick", F(5), F(5), F(-10), F(0), F(0), F(20), F(0)), 0);
    EXPECT_EQ(call<F>("PickedTime"), 1);
    // Hidden entities are not picked; shown again they are.
    call("HideEntity", c);
    EXPECT_EQ(call<I>("LinePick", F(0), F(0), F(-10), F(0), F(0), F(20), F(0)), 0);
    call("ShowEntity", c);
    // The pick mode was not set again, so hiding and showing must have left it as it was.
    EXPECT_EQ(call<I>("LinePick", F(0), F(0), F(-10), F(0), F(0), F(20), F(0)), c);
    // EntityPick: along the entity's k axis, its scale included.
    const I eye = pivot();
    place(eye, 0, 0, -10);
    call("ScaleEntity", eye, F(1), F(1), F(2), I(0));
    EXPECT_EQ(call<I>("EntityPick", eye, F(4)), 0);  // 8 units: short of z −1
    // The z scale of 2 turns a range of 5 into 10 units, from z -10 to 0. The face at z -1 is 9
    // units away, hence the time of 0.9.
    EXPECT_EQ(call<I>("EntityPick", eye, F(5)), c);
    EXPECT_NEAR(call<F>("PickedTime"), 0.9f, 1e-5);
  });
}

TEST(engine3d_CollisionCommands, ProjectionAndCameraPickRoundTrip) {
  with3D([] {
    const I cam = call<I>("CreateCamera", I(0));
    call("CameraProject", cam, F(0), F(0), F(10));
    EXPECT_NEAR(call<F>("ProjectedX"), 160, 1e-3);
    EXPECT_NEAR(call<F>("ProjectedY"), 120, 1e-3);
    EXPECT_NEAR(call<F>("ProjectedZ"), 1, 1e-6);
    // Behind the camera, level with it, and far ahead of it: each has to clear all three results,
    // including those the earlier projection left behind.
    for (F z : {F(-1), F(0), F(2000)}) {
      call("CameraProject", cam, F(1), F(1), z);
      EXPECT_EQ(call<F>("ProjectedX"), 0) << z;
      EXPECT_EQ(call<F>("ProjectedY"), 0);
      EXPECT_EQ(call<F>("ProjectedZ"), 0);
    }
    // The cube at z 5 fills x 120-200, y 80-160 of 320 × 240.
    call("CameraProject", cam, F(-1), F(1), F(4));
    // At zoom 1 a point lands half the width times x / z from the centre: 160 - 160 / 4 = 120. The
    // vertical direction uses the same factor and runs downwards, so y is 120 - 160 / 4 = 80.
    EXPECT_NEAR(call<F>("ProjectedX"), 120, 1e-3);
    EXPECT_NEAR(call<F>("ProjectedY"), 80, 1e-3);

    const I c = cube();
    place(c, 0, 0, 5);
    // Turning the cube and the camera and moving the camera off centre keeps a wrong axis or sign
    // from cancelling out by symmetry.
    call("TurnEntity", c, F(10), F(20), F(0), I(0));
    call("EntityPickMode", c, I(2), I(1));
    place(cam, 0.5f, 0.2f, -1);
    call("TurnEntity", cam, F(3), F(-4), F(0), I(0));
    call("CameraZoom", cam, F(1.5f));
    // Project the point that a line from the camera hits, pick at that pixel.
    for (I mode : {I(1), I(2)}) {
      call("CameraProjMode", cam, mode);
      const e3d::Vector from = posOf(cam);
      // The line ends at (0.1, 0.3, 5), which is inside the cube, so it has to pass through the
      // surface on the way.
      ASSERT_EQ(call<I>("LinePick", from.x, from.y, from.z, 0.1f - from.x, 0.3f - from.y,
                        5 - from.z, F(0)),
                c);
      // Kept in a local because CameraPick replaces the picked values.
      const e3d::Vector hit{call<F>("PickedX"), call<F>("PickedY"), call<F>("PickedZ")};
      call("CameraProject", cam, hit.x, hit.y, hit.z);
      const F px = call<F>("ProjectedX"), py = call<F>("ProjectedY");
      ASSERT_EQ(call<I>("CameraPick", cam, px, py), c) << mode;
      if (mode == 1) {  // the same ray back; orthographic ones run along k
        EXPECT_TRUE(e3d::test::near({call<F>("PickedX"), call<F>("PickedY"), call<F>("PickedZ")},
                                    hit, 1e-3f));
      }
      // Holds for both projections: wherever along the ray the pick landed, that point must
      // project back to the pixel it was picked from.
      call("CameraProject", cam, call<F>("PickedX"), call<F>("PickedY"), call<F>("PickedZ"));
      EXPECT_NEAR(call<F>("ProjectedX"), px, 1e-2) << mode;
      EXPECT_NEAR(call<F>("ProjectedY"), py, 1e-2) << mode;
    }
  });
}

TEST(engine3d_CollisionCommands, TypesPickModesAndVisibility) {
  with3D([] {
    const I root = pivot();
    const I child = pivot(root);
    call("EntityType", root, I(3), I(1));
    EXPECT_EQ(call<I>("GetEntityType", child), 3);
    // Without the recursive flag only the root changes, so the child keeps the 3 it got from the
    // call before.
    call("EntityType", root, I(4), I(0));
    EXPECT_EQ(call<I>("GetEntityType", root), 4);
    EXPECT_EQ(call<I>("GetEntityType", child), 3);
    // A hidden entity takes its type and stays out of the world.
    call("HideEntity", child);
    call("EntityType", child, I(2), I(0));
    EXPECT_EQ(call<I>("GetEntityType", child), 2);
    auto* world = g3d::state().world.get();
    EXPECT_FALSE(world->contains(e3d::Entity::fromHandle(child)));
    // The world keeps its objects in sets indexed by collision type, so a change of type has to
    // put the object into the set of the new one.
    EXPECT_TRUE(world->typeSets().at(4).count(e3d::Entity::fromHandle(root)->getObject()));

    // A wall between two pivots hides one from the other once it obscures.
    const I a = pivot(), b = pivot(), wall = cube();
    place(a, 0, 0, -5);
    place(b, 0, 0, 5);
    // The cube at the origin stands right between the two pivots, but it has no pick mode yet and
    // so does not block the view.
    EXPECT_EQ(call<I>("EntityVisible", a, b), 1);
    call("EntityPickMode", wall, I(3), I(1));
    EXPECT_EQ(call<I>("EntityVisible", a, b), 0);
    // The last argument decides whether the entity obscures. With 0 it keeps its pick mode but no
    // longer counts as a screen.
    call("EntityPickMode", wall, I(3), I(0));
    EXPECT_EQ(call<I>("EntityVisible", a, b), 1);

    // In view: by the mesh's box corners, else by the position.
    const I cam = call<I>("CreateCamera", I(0));
    const I big = cube();
    // At zoom 1 a point is within the sides of the view while x is at most z. The centre fails
    // with 3.2 against 1.5, but the corner at x 2.2 and z 2.5 passes.
    place(big, 3.2f, 0, 1.5f);  // centre outside the view, a corner inside
    EXPECT_NE(call<I>("EntityInView", big, cam), 0);
    const I p = pivot();
    place(p, 3.2f, 0, 1.5f);
    EXPECT_EQ(call<I>("EntityInView", p, cam), 0);
    place(p, 0, 0, 10);
    EXPECT_NE(call<I>("EntityInView", p, cam), 0);
    place(p, 0, 0, -10);
    EXPECT_EQ(call<I>("EntityInView", p, cam), 0);

    // The collision box grows from the corner given by its size.
    call("EntityBox", a, F(1), F(2), F(3), F(-2), F(4), F(1));
    const e3d::Box& box = e3d::Entity::fromHandle(a)->getObject()->getBox();
    // The width of -2 grows the box from x 1 down to -1, and the ends are put in order so that
    // `min` stays below `max`. The pivot's own position of z -5 plays no part, so the box is in
    // the entity's space.
    EXPECT_TRUE(e3d::test::near(box.min, {-1, 2, 3}));
    EXPECT_TRUE(e3d::test::near(box.max, {1, 6, 4}));
  });
}

TEST(engine3d_CollisionCommands, ASphereDroppedOnTheCubeRestsOnItsTop) {
  with3D([] {
    const I c = cube();
    call("EntityType", c, I(2), I(0));
    const I s = call<I>("CreateSphere", I(8), I(0));
    call("EntityType", s, I(1), I(0));
    place(s, 0, 5, 0);
    // Starts the sweep at y 5. Otherwise the path would begin at the place the sphere had when it
    // got its type, which is inside the cube.
    call("ResetEntity", s);
    call("Collisions", I(1), I(2), I(2), I(2));
    // The target is below the cube, so the straight path passes right through it and the collision
    // has to stop the sphere on the way.
    place(s, 0, -5, 0);
    call("UpdateWorld", F(1));
    ASSERT_EQ(call<I>("CountCollisions", s), 1);
    EXPECT_NEAR(call<F>("CollisionY", s, I(1)), 1, 1e-4);
    EXPECT_NEAR(call<F>("CollisionNY", s, I(1)), 1, 1e-5);
    // The cube's top at 1 plus the sphere's radius of 1, and a gap of 0.001 that keeps the two
    // from touching when the next sweep starts.
    EXPECT_NEAR(call<F>("EntityY", s, I(1)), 2.001f, 1e-4);
    EXPECT_EQ(call<I>("CollisionEntity", s, I(1)), c);
    const I surf = call<I>("CollisionSurface", s, I(1));
    EXPECT_EQ(surf, call<I>("GetSurface", c, I(1)));
    // A cube has six faces of two triangles each, so valid indices stay below 12.
    EXPECT_LT(call<I>("CollisionTriangle", s, I(1)), 12);
    EXPECT_GT(call<F>("CollisionTime", s, I(1)), 0);
    EXPECT_LT(call<F>("CollisionTime", s, I(1)), 1);
    EXPECT_GT(call<F>("Stats3D", I(0)), 0);
    // A collision with no triangle reads 65535.
    const I ball = pivot();
    place(ball, 0, 20, 0);
    call("EntityType", ball, I(2), I(0));  // typed in place: swept against there
    place(s, 0, 25, 0, 1);
    call("ResetEntity", s);
    call("Collisions", I(1), I(2), I(1), I(1));
    // The path from y 25 to y 15 passes the ball at 20 but stays far above the cube, which has the
    // same type, so the single hit must be the ball.
    place(s, 0, 15, 0, 1);
    call("UpdateWorld", F(1));
    ASSERT_EQ(call<I>("CountCollisions", s), 1);
    EXPECT_EQ(call<I>("CollisionTriangle", s, I(1)), 65535);
    EXPECT_EQ(call<I>("CollisionSurface", s, I(1)), 0);
  });
}

// --- per-kind commands ------------------------------------------------------------------------

TEST(engine3d_CameraCommands, KindsTakeTheirSettings) {
  with3D([] {
    const I cam = call<I>("CreateCamera", I(0));
    auto* c = e3d::Entity::fromHandle(cam)->getCamera();
    I x, y, w, h;
    c->getViewport(x, y, w, h);
    // A new camera covers the whole display of 320 by 240.
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    call("CameraViewport", cam, I(10), I(20), I(100), I(50));
    call("CameraRange", cam, F(0.5f), F(50));
    call("CameraZoom", cam, F(2));
    call("CameraProjMode", cam, I(2));
    c->getViewport(x, y, w, h);
    // One sum stands for all four numbers: 10 + 20 + 100 + 50 = 180.
    EXPECT_EQ(x + y + w + h, 180);
    EXPECT_EQ(c->getNear(), 0.5f);
    EXPECT_EQ(c->getFar(), 50);
    EXPECT_EQ(c->getZoom(), 2);
    EXPECT_EQ(c->getProjMode(), 2);

    // Cone angles: inner within 0..π, outer within inner..π.
    const I light = call<I>("CreateLight", I(3), I(0));
    auto* l = static_cast<e3d::LightObject*>(e3d::Entity::fromHandle(light)->getLight());
    // Angles in degrees: what the command is given, and what must be left after limiting.
    struct Cone {
      F inner, outer, wantInner, wantOuter;
    };
    const float pi = 3.1415927f;
    // An outer angle of 30 is raised to the inner 50. The pair -10 and 400 is cut to 0 and 180. An
    // inner 200 becomes 180 and pulls the outer one up with it. The last pair is in order and
    // passes unchanged.
    for (const Cone& k : {Cone{50, 30, 50, 50}, Cone{-10, 400, 0, 180}, Cone{200, 10, 180, 180},
                          Cone{20, 60, 20, 60}}) {
      call("LightConeAngles", light, k.inner, k.outer);
      ASSERT_NE(l->sceneLight(), nullptr);
      // The light stores radians. The rounded factor times 180 may come out slightly above pi, so
      // the expected value is capped there.
      EXPECT_NEAR(l->sceneLight()->light.theta, std::min(k.wantInner * 0.017453292f, pi), 1e-6);
      EXPECT_NEAR(l->sceneLight()->light.phi, std::min(k.wantOuter * 0.017453292f, pi), 1e-6);
    }

    // Planes: 17-20 segments make a 16-segment plane.
    auto segments = [](I n) {
      // Each call leaves its plane alive; the entities go with the run, and only the number of
      // segments the model settled on is returned.
      const I p = call<I>("CreatePlane", n, I(0));
      return e3d::Entity::fromHandle(p)->getModel()->getPlaneModel()->segments();
    };
    EXPECT_EQ(segments(1), 1);
    EXPECT_EQ(segments(16), 16);
    EXPECT_EQ(segments(20), 16);

    // Sprites start with fx 1 and take their settings.
    const I sp = call<I>("CreateSprite", I(0));
    auto* s = e3d::Entity::fromHandle(sp)->getModel();
    EXPECT_EQ(s->getBrush().getFX(), 1);
    call("RotateSprite", sp, F(90));
    call("ScaleSprite", sp, F(2), F(3));
    call("HandleSprite", sp, F(0.5f), F(-0.5f));
    call("SpriteViewMode", sp, I(2));

    // One listener at a time; freeing it allows the next.
    const I ear = call<I>("CreateListener", I(0), F(1), F(1), F(1));
    // This has to come while the listener exists, since EmitSound raises a message without one.
    EXPECT_EQ(call<I>("EmitSound", I(0), sp), 0);  // no sound: no channel
    call("FreeEntity", ear);
    // The new listener hangs below the camera, which sets up the next check: freeing the camera
    // must also clear the record of the listener.
    EXPECT_NE(call<I>("CreateListener", cam, F(1), F(1), F(1)), 0);
    // Freeing the listener's parent drops it too.
    call("FreeEntity", cam);
    EXPECT_NE(call<I>("CreateListener", I(0), F(1), F(1), F(1)), 0);
  });
}

TEST(engine3d_CameraCommands, LoadSpriteChoosesTheBlendByTransparency) {
  // Declared outside the 3D run so that the files are still there while the commands read them.
  vxtest::TempDir dir;
  const std::string bmp = dir.path() + "/plain.bmp";
  gfxtest::writeTestBmp(bmp, 4, 4, std::vector<uint32_t>(16, 0xFF336699u));
  with3D([&] {
    // A file that is not there answers 0 and raises nothing, so callers have to test the handle.
    EXPECT_EQ(call<I>("LoadSprite", str(dir.path() + "/missing.bmp"), I(1), I(0)), 0);
    const I plain = call<I>("LoadSprite", str(bmp), I(1), I(0));
    ASSERT_NE(plain, 0);
    auto* m = e3d::Entity::fromHandle(plain)->getModel();
    EXPECT_EQ(m->getBrush().getBlend(), 3);
    EXPECT_EQ(m->getBrush().getFX(), 1);
    // The same image with other texture flags: only the flag can have changed the blend from 3 to
    // 1, the picture itself being the same.
    const I masked = call<I>("LoadSprite", str(bmp), I(4), I(0));
    EXPECT_EQ(e3d::Entity::fromHandle(masked)->getModel()->getBrush().getBlend(), 1);
  });
}

TEST(engine3d_CameraCommands, ModelFormatsWithoutReadersAnswerNothing) {
  with3D([] {
    EXPECT_EQ(call<I>("LoadMD2", str("knight.md2"), I(0)), 0);
    EXPECT_EQ(call<I>("LoadBSP", str("Maps/Level.bsp"), F(0), I(0)), 0);
    EXPECT_EQ(e3d::texturePath(), "");
    // A load that fails must not leave a half-made entity in the live set.
    EXPECT_EQ(g3d::state().liveEntities.size(), 0u);
  });
  // A pivot is not a model at all, so the broader check answers first. The sprite and the cubes
  // below are models and get as far as the check for the particular format.
  for (const char* cmd : {"MD2AnimLength", "MD2Animating"})
    EXPECT_EQ(runBare([&] {
                graphics3D();
                call<I>(cmd, pivot());
              }),
              "Entity is not a model");
  EXPECT_EQ(runBare([] {
              graphics3D();
              call<F>("MD2AnimTime", call<I>("CreateSprite", I(0)));
            }),
            "Entity is not an MD2 Model");
  EXPECT_EQ(runBare([] {
              graphics3D();
              call("AnimateMD2", cube(), I(1), F(1), I(0), I(9999), F(0));
            }),
            "Entity is not an MD2 Model");
  EXPECT_EQ(runBare([] {
              graphics3D();
              call("BSPAmbientLight", cube(), F(1), F(1), F(1));
            }),
            "Entity is not a BSP Model");
}

TEST(engine3d_TerrainCommands, HeightStoreSizesAndInterpolation) {
  with3D([] {
    // The smallest terrain allowed: 1 is a power of two as well.
    EXPECT_EQ(call<I>("TerrainSize", call<I>("CreateTerrain", I(1), I(0))), 1);
    const I t = call<I>("CreateTerrain", I(4), I(0));
    EXPECT_EQ(call<I>("TerrainSize", t), 4);
    call("ModifyTerrain", t, I(1), I(1), F(1), I(0));
    call("ModifyTerrain", t, I(2), I(1), F(0.5f), I(1));
    EXPECT_EQ(call<F>("TerrainHeight", t, I(1), I(1)), 1);
    // Heights are kept as bytes: 0.5 × 255 = 127.5 loses its fraction and reads back as 127 / 255.
    EXPECT_EQ(call<F>("TerrainHeight", t, I(2), I(1)), 127 / 255.f);  // truncated
    // size wraps to 0 on both sides; outside 0..size reads 0 and writes nothing.
    call("ModifyTerrain", t, I(4), I(0), F(0.2f), I(0));
    // Written at x 4 and read at x 0, because the index equal to the size is the same sample. 0.2
    // × 255 is 51, so this height survives storage exactly.
    EXPECT_EQ(call<F>("TerrainHeight", t, I(0), I(0)), 51 / 255.f);
    EXPECT_EQ(call<F>("TerrainHeight", t, I(4), I(0)), 51 / 255.f);
    call("ModifyTerrain", t, I(5), I(0), F(1), I(0));
    call("ModifyTerrain", t, I(-1), I(0), F(1), I(0));
    // If x 5 and x -1 were wrapped like x 4, they would land on samples 1 and 3. Both must
    // therefore still be 0 after the two writes.
    EXPECT_EQ(call<F>("TerrainHeight", t, I(1), I(0)), 0);
    EXPECT_EQ(call<F>("TerrainHeight", t, I(3), I(0)), 0);
    EXPECT_EQ(call<F>("TerrainHeight", t, I(-1), I(0)), 0);
    EXPECT_EQ(call<F>("TerrainHeight", t, I(5), I(0)), 0);
    call("TerrainDetail", t, I(500), I(1));
    call("TerrainShading", t, I(1));
    auto& rep = static_cast<e3d::Terrain*>(e3d::Entity::fromHandle(t)->getModel()->getTerrain())->rep();
    EXPECT_EQ(rep.detail, 500);
    EXPECT_TRUE(rep.morph);
    EXPECT_TRUE(rep.shading);

    // Bilinear between the samples, in the terrain's world placement.
    call("ScaleEntity", t, F(10), F(20), F(10), I(0));
    // A world position is turned into a sample position by taking off 100 and dividing by 10, so
    // world x 110 and z 10 name sample (1, 1). The height found there is then scaled by 20.
    place(t, 100, 0, 0);
    EXPECT_NEAR(call<F>("TerrainY", t, F(110), F(7), F(10)), 20, 1e-4);       // sample (1,1)
    // Halfway between samples 1 and 2 in x: the mean of 1 and 127 / 255, times 20, is about 14.98.
    // The y of 7 passed in has no effect on the height.
    EXPECT_NEAR(call<F>("TerrainY", t, F(115), F(7), F(10)), 10 + 20 * 127 / 255.f / 2, 1e-3);
    // Halfway in z between sample (1, 0) with height 0 and sample (1, 1) with height 1, so 0.5 ×
    // 20 = 10.
    EXPECT_NEAR(call<F>("TerrainY", t, F(110), F(7), F(5)), 10, 1e-4);
    EXPECT_NEAR(call<F>("TerrainX", t, F(115), F(7), F(10)), 115, 1e-4);
    EXPECT_NEAR(call<F>("TerrainZ", t, F(115), F(7), F(10)), 10, 1e-4);
    EXPECT_EQ(call<F>("Stats3D", I(1)), 0);
    EXPECT_EQ(call<F>("Stats3D", I(2)), 0);
    // A copy is a plain object: no model, so no terrain.
    const I copy = call<I>("CopyEntity", t, I(0));
    ASSERT_NE(copy, 0);
    EXPECT_EQ(e3d::Entity::fromHandle(copy)->getModel(), nullptr);
  });
}

TEST(engine3d_TerrainCommands, HeightMapsLoadTheirBrightestChannel) {
  vxtest::TempDir dir;
  std::vector<uint32_t> px(16, 0);
  px[0] = 0x0A00C81Eu;   // (0, 200, 30) at the top-left: the far edge
  px[15] = 0x00FF0000u;  // bottom-right: row 0 of the terrain
  // Index 5 is column 1 of image row 1. Image rows count from the top and terrain rows from the
  // bottom, so it ends up at terrain (1, 2) with 3, the largest of its channels.
  px[5] = 0x00010203u;
  gfxtest::writeTestBmp(dir.path() + "/hm.bmp", 4, 4, px);
  gfxtest::writeTestBmp(dir.path() + "/wide.bmp", 4, 2, std::vector<uint32_t>(8, 0));
  gfxtest::writeTestBmp(dir.path() + "/three.bmp", 3, 3, std::vector<uint32_t>(9, 0));
  with3D([&] {
    // The file was written in lower case, so this also shows that the name is found whatever its
    // case.
    const I t = call<I>("LoadTerrain", str(dir.path() + "/HM.BMP"), I(0));
    EXPECT_EQ(call<I>("TerrainSize", t), 4);
    // The top byte of that pixel is not zero but must be left out of the comparison; the green 200
    // is the largest of the three colours.
    EXPECT_NEAR(call<F>("TerrainHeight", t, I(0), I(3)), 200 * 0.003921569f, 1e-6);
    EXPECT_EQ(call<F>("TerrainHeight", t, I(3), I(0)), 1);
    EXPECT_NEAR(call<F>("TerrainHeight", t, I(1), I(2)), 3 / 255.f, 1e-6);
    EXPECT_EQ(call<F>("TerrainHeight", t, I(0), I(0)), 0);
  });
  // Each image breaks one rule only. The first is 4 wide, a valid size, but just 2 high; the
  // second is square, but 3 is not a power of two.
  const std::string wide = dir.path() + "/wide.bmp", three = dir.path() + "/three.bmp";
  EXPECT_EQ(runBare([&] {
              graphics3D();
              call<I>("LoadTerrain", str(wide), I(0));
            }),
            "Terrain must be square");
  EXPECT_EQ(runBare([&] {
              graphics3D();
              call<I>("LoadTerrain", str(three), I(0));
            }),
            "Illegal terrain size");
}

}  // namespace
}  // namespace vx
