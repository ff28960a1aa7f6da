// The scene's device state, checked call for call on the recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e3d_device.h"
#include "e3d_scene.h"
#include "vexil/testing/e3d_render.h"

namespace vx::e3d {
namespace {

using test::withDevice;

// Formats a log line the way the recording device writes it, in decimal. `c` may stay unused: a
// format with two fields ignores the extra argument. The text is cut at 63 characters, so longer
// lines would not compare equal.
std::string line(const char* fmt, uint32_t a, uint32_t b, uint32_t c = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

// Float settings travel as the raw bits of the float, so the expected text needs the same integer:
// 1.0f is 0x3F800000, logged as 1065353216. A plain cast would give 1.
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A scene over a recording device on a 320 × 240 canvas; the log starts
// empty after construction unless `keepLog`.
struct Recorded {
  // Borrowed: the scene owns the device, so this pointer is good only while `scene` lives.
  RecordingDevice* dev = nullptr;
  std::unique_ptr<Scene> scene;
  Canvas* canvas = nullptr;

  explicit Recorded(bool keepLog = false, DeviceCaps caps = {8, false, true, true}) {
    canvas = graphicsDevice()->createCanvas(320, 240, 0);
    auto d = std::make_unique<RecordingDevice>(caps);
    // Taken before the move below, which leaves `d` null.
    dev = d.get();
    scene = std::make_unique<Scene>(graphicsDevice(), *canvas, std::move(d));
    // Only the log is emptied. The scene still remembers the states its constructor sent, so later
    // tests see just the differences from those.
    if (!keepLog) dev->log().clear();
  }
  std::vector<std::string>& log() { return dev->log(); }
};

// The list is compared as a whole, so a state that is added, dropped or moved in the constructor
// fails here. The other tests build on these starting values.
TEST(engine3d_Scene, ConstructionSendsStatesInOrder) {
  withDevice([] {
    Recorded r(true);
    std::vector<std::string> want = {"rs 143 1", "rs 141 0", "rs 145 1", "rs 147 1",
                                     "rs 148 0", "rs 146 0", "rs 15 0",  "rs 25 5",
                                     "rs 24 128", "rs 19 5", "rs 20 6",  "caps",
                                     "rs 140 0", "rs 35 3"};
    // Seven defaults for each of the eight stages, one stage after the other: 56 lines before the
    // next loop starts.
    for (uint32_t s = 0; s < 8; ++s)
      for (auto [type, value] : {std::pair{2u, 2u}, {3u, 1u}, {5u, 2u}, {6u, 1u}, {17u, 2u},
                                 {16u, 2u}, {18u, 3u}})
        want.push_back(line("tss %u %u %u", s, type, value));
    // A second pass over the stages sends the same three lines that later switch a stage off when
    // its layer is dropped, so the scene starts with no stage in use.
    for (uint32_t s = 0; s < 8; ++s) {
      want.push_back(line("tss %u %u %u", s, 1, 1));
      want.push_back(line("tss %u %u %u", s, 4, 1));
      want.push_back(line("tex %u %u", s, 0));
    }
    for (const char* l :
         {"lighton 0 1", "lighton 0 0", "rs 26 1", "rs 2 0", "rs 8 3", "rs 22 3"})
      want.push_back(l);
    want.push_back(line("rs %u %u", 139, 0x7F7F7F));
    want.push_back("rs 34 0");
    // States 36 and 37 hold the fog range as float bits. 1 and 1000 are the starting range, which
    // is why setFogRange(1, 1000) is later expected to send nothing.
    want.push_back(line("rs %u %u", 36, bits(1)));
    want.push_back(line("rs %u %u", 37, bits(1000)));
    for (const char* l : {"rs 28 0", "rs 7 1", "rs 14 1", "xf 3", "vp 0 0 320 240", "xf 2",
                          "xf 1", "rs 29 0", "rs 27 0", "rs 9 2", "mat 1 1 1 1 spec 0 power 0"})
      want.push_back(l);
    EXPECT_EQ(r.log(), want);
    // Perspective 1, 1000, 1, 1.
    const DeviceMatrix& p = r.dev->transforms()[0];
    // Near 1, far 1000, width and height 1 give 2 · near / width = 2. Depth z becomes (z ·
    // 1000/999 − 1000/999) / z, the divisor coming from element (3, 4): z 1 maps to 0 and z 1000
    // to 1.
    EXPECT_FLOAT_EQ(p.at(1, 1), 2);
    EXPECT_FLOAT_EQ(p.at(2, 2), 2);
    EXPECT_FLOAT_EQ(p.at(3, 3), 1000.f / 999);
    EXPECT_FLOAT_EQ(p.at(3, 4), 1);
    EXPECT_FLOAT_EQ(p.at(4, 3), -1000.f / 999);
    EXPECT_FLOAT_EQ(p.at(4, 4), 0);
  });
}

TEST(engine3d_Scene, CapsFailureKeepsOneStageAndNoFogMode) {
  withDevice([] {
    Canvas* c = graphicsDevice()->createCanvas(8, 8, 0);
    // The second argument makes the capability query fail. The caps passed here are the same as in
    // the other tests, so the single stage below comes from the failure and not from the numbers.
    auto d = std::make_unique<RecordingDevice>(DeviceCaps{8, false, true, true}, false);
    RecordingDevice* dev = d.get();
    Scene s(graphicsDevice(), *c, std::move(d));
    EXPECT_EQ(s.maxStages(), 1);
    EXPECT_TRUE(dev->lines("rs 35").empty());
    EXPECT_TRUE(dev->lines("rs 140").empty());
    // Stage defaults go to the one stage only.
    EXPECT_EQ(dev->lines("tss 0 2 ").size(), 1u);
    EXPECT_TRUE(dev->lines("tss 1 2 ").empty());
  });
}

TEST(engine3d_Scene, RepeatedStatesSendNothing) {
  withDevice([] {
    Recorded r;
    Texture t(4, 4, texflags::kColor, 1);
    RenderState rs;
    // Fields away from their defaults, so the first call has states to send and the second one
    // tests the remembered values.
    rs.red = .5f, rs.alpha = .5f, rs.shininess = .25f, rs.blend = 1, rs.fx = fx::kFullBright | fx::kNoCull;
    // The matrix has to be null here: a layer with one is sent again on every call, and the second
    // log would not be empty.
    rs.layers[0] = {t.getCanvas(0), nullptr, 2, 0};
    r.scene->setRenderState(rs);
    EXPECT_FALSE(r.log().empty());
    r.log().clear();
    r.scene->setRenderState(rs);
    EXPECT_TRUE(r.log().empty());
    // Settings that did not change send nothing either.
    r.scene->setFogRange(1, 1000);
    r.scene->setFogColor(0, 0, 0);
    r.scene->setViewport(0, 0, 320, 240);
    r.scene->setPerspProj(1, 1000, 1, 1);
    r.scene->setWBuffer(true);  // no W-buffering on this device
    r.scene->setDither(true);
    r.scene->setWireFrame(false);
    EXPECT_TRUE(r.log().empty());
    // A real value equal to the old cache fill is still sent.
    r.scene->setDeviceState(rs::kFogStart, 0x55555555u);
    EXPECT_EQ(r.log(), std::vector<std::string>{line("rs %u %u", 36, 0x55555555u)});
  });
}

TEST(engine3d_Scene, ViewportAndProjectionOnlyOnChange) {
  withDevice([] {
    Recorded r;
    r.scene->setViewport(10, 20, 100, 50);
    r.scene->setViewport(10, 20, 100, 50);
    r.scene->setPerspProj(1, 100, 2, 1);
    r.scene->setPerspProj(1, 100, 2, 1);
    r.scene->setOrthoProj(1, 100, 2, 1);  // same numbers, other kind
    EXPECT_EQ(r.log(), (std::vector<std::string>{"vp 10 20 100 50", "xf 3", "xf 3"}));
    const DeviceMatrix& o = r.dev->transforms().back();
    // Width 2 and height 1 give 2 / 2 = 1 and 2 / 1 = 2. Depth is (z − 1) / 99, so z 1 maps to 0
    // and z 100 to 1. Element (3, 4) is 0: there is no divide by depth.
    EXPECT_FLOAT_EQ(o.at(1, 1), 1);
    EXPECT_FLOAT_EQ(o.at(2, 2), 2);
    EXPECT_FLOAT_EQ(o.at(3, 3), 1.f / 99);
    EXPECT_FLOAT_EQ(o.at(3, 4), 0);
    EXPECT_FLOAT_EQ(o.at(4, 3), -1.f / 99);
    EXPECT_FLOAT_EQ(o.at(4, 4), 1);
  });
}

TEST(engine3d_Scene, ClearSendsOnlyWhatIsAsked) {
  withDevice([] {
    Recorded r;
    r.scene->begin();
    r.scene->clear(0, 0, 0, 1, 1, true, false);  // synchronises nothing: the colour is cleared
    r.log().clear();
    // Neither colour nor depth is asked for, so no clear may reach the device at all.
    r.scene->clear(1, .5f, 0, 1, 1, false, false);
    EXPECT_TRUE(r.dev->lines("clear").empty());
    r.scene->clear(1, .5f, 0, 1, 1, true, true);
    r.scene->clear(0, 0, 1, 1, .5f, false, true);
    // The first number adds 1 for colour and 2 for depth. Green .5 is 127.5 of 255 and is cut to
    // 7f. The second clear still carries its packed colour although only depth is cleared.
    EXPECT_EQ(r.dev->lines("clear"),
              (std::vector<std::string>{"clear 3 ffff7f00 1", "clear 2 ff0000ff 0.5"}));
  });
}

TEST(engine3d_Scene, NineLightsFillEightSlotsInCreationOrder) {
  withDevice([] {
    Recorded r;
    std::vector<SceneLight*> lights;
    for (int n = 0; n < 9; ++n) {
      lights.push_back(r.scene->createLight(n == 4 ? 2 : 1));
      // The red value numbers each light, so the slots can be read back to see which light they
      // hold. Light 4 is the only point light; the others are directional.
      lights.back()->light.diffuse.r = float(n);
    }
    // Re-enabling moves a light between the sets; its slot stays by creation.
    r.scene->enableLight(lights[0], false);
    r.scene->enableLight(lights[0], true);
    r.scene->begin();
    ASSERT_EQ(r.dev->lights().size(), 8u);
    // Light 8 is the one left over, since slots go to the oldest lights first.
    for (int n = 0; n < 8; ++n) EXPECT_EQ(r.dev->lights()[n].diffuse.r, float(n));
    EXPECT_EQ(r.dev->lights()[4].type, kLightPoint);
    EXPECT_EQ(r.dev->lines("lighton").size(), 8u);  // the eight slots switched on
    // Full-bright switches every filled slot off; the second ambient keeps
    // only the non-directional ones.
    r.log().clear();
    RenderState rs;
    rs.fx = fx::kFullBright;
    r.scene->setRenderState(rs);
    // The last line for the slot decides whether it ends up on or off.
    EXPECT_EQ(r.dev->lines("lighton 4").back(), "lighton 4 0");
    rs.fx = fx::kSecondAmbient;
    r.log().clear();
    r.scene->setRenderState(rs);
    EXPECT_EQ(r.dev->lines("lighton 4"), std::vector<std::string>{"lighton 4 1"});
    // Slot 3 was already off under full-bright, yet the line is expected again: a change of
    // lighting mode sends the switches without comparing them with the last ones.
    EXPECT_EQ(r.dev->lines("lighton 3"), std::vector<std::string>{"lighton 3 0"});
    // A freed light leaves its slot.
    r.scene->freeLight(lights[1]);
    r.log().clear();
    r.scene->begin();
    // The device keeps every light it was sent, so the second begin() adds entries 8 to 15. Entry
    // 9 is slot 1, which passes from the freed light 1 to light 2, and light 8 now gets the last
    // slot.
    EXPECT_EQ(r.dev->lights().size(), 16u);
    EXPECT_EQ(r.dev->lights()[9].diffuse.r, 2.f);
    EXPECT_EQ(r.dev->lights()[15].diffuse.r, 8.f);
  });
}

TEST(engine3d_Scene, SceneLightDefaults) {
  withDevice([] {
    Recorded r;
    // Type 7 stands for an unknown number, which falls back to directional just as 0 does.
    for (auto [type, want] : {std::pair{0, kLightDirectional}, {1, kLightDirectional},
                              {2, kLightPoint}, {3, kLightSpot}, {7, kLightDirectional}}) {
      SceneLight* l = r.scene->createLight(type);
      EXPECT_EQ(l->light.type, want) << type;
      r.scene->freeLight(l);
    }
    SceneLight* l = r.scene->createLight(2);
    l->setRange(10);
    // The range becomes a falloff of 1 / 10 per unit of distance. It is no cut-off: the device's
    // own range stays at its huge default, so the light still reaches past 10.
    EXPECT_FLOAT_EQ(l->light.attenuation1, .1f);
    EXPECT_FLOAT_EQ(l->light.range, std::sqrt(FLT_MAX));
    EXPECT_EQ(l->light.direction, Vector(0, 0, 1));
    EXPECT_FLOAT_EQ(l->light.phi, 3.14159265f / 2);
  });
}

TEST(engine3d_Scene, StageSetUpByBlendAndTextureFlags) {
  withDevice([] {
    Recorded r;
    Texture clampU(4, 4, texflags::kColor | texflags::kClampU, 1);
    Texture clampV(4, 4, texflags::kAlpha | texflags::kClampV, 1);
    Texture sphere(4, 4, texflags::kColor | texflags::kSphereMap, 1);
    // Four rows of three: a scale of 2, then the offset .5, .25 in the third row. The checks after
    // the loop look for them in the same rows of the device matrix.
    const float matrix[12] = {2, 0, 0, 0, 2, 0, .5f, .25f, 1, 0, 0, 0};
    struct Case {
      const char* what;
      Texture* tex;
      const float* matrix;
      int32_t blend, coords;
      std::vector<std::string> want;
    };
    // The cases share one scene and depend on their order. Types 13 and 14 are u and v, 3 when
    // clamped and 1 when wrapped: the sphere map sends no 13 because the case before left it at 1.
    // Type 4 gets 4 for the texture with alpha and 3 for those without.
    const std::vector<Case> cases = {
        {"alpha, clamp u, coordinate set 1", &clampU, nullptr, 1, 1,
         {"tex 0 *", "tss 0 13 3", "tss 0 14 1", "tss 0 11 1", "tss 0 24 0", "tss 0 1 13",
          "tss 0 4 3"}},
        {"multiply, alpha texture, clamp v", &clampV, nullptr, 2, 0,
         {"tex 0 *", "tss 0 13 1", "tss 0 14 3", "tss 0 11 0", "tss 0 1 4", "tss 0 4 4"}},
        // From here on, states equal to the previous case's are not sent.
        {"add, sphere map", &sphere, nullptr, 3, 0,
         {"tex 0 *", "tss 0 14 1", "tss 0 11 65536", "tss 0 24 2", "xf 16", "tss 0 1 7",
          "tss 0 4 3"}},
        {"multiply with a matrix", &clampU, matrix, 2, 0,
         {"tex 0 *", "tss 0 13 3", "tss 0 11 0", "xf 16", "tss 0 1 4", "tss 0 4 3"}},
    };
    for (const Case& c : cases) {
      // Puts the stage's operations back to off. That is why the last case sends "tss 0 4 3" again
      // although the sphere map case ended on the same value.
      r.scene->resetStages(true);
      r.log().clear();
      RenderState rs;
      rs.layers[0] = {c.tex->getCanvas(0), c.matrix, c.blend, c.coords};
      r.scene->setRenderState(rs);
      std::vector<std::string> want = c.want;
      // The canvas id is known only at run time, so it replaces the "*" entry, which must stay
      // first in each list.
      want[0] = "tex 0 " + std::to_string(c.tex->getCanvas(0)->id());
      EXPECT_EQ(r.log(), want) << c.what;
    }
    // The layer matrix in device form: rows of the 2D transform, then the
    // fourth row.
    const DeviceMatrix& m = r.dev->transforms().back();
    EXPECT_EQ(m.at(1, 1), 2);
    EXPECT_EQ(m.at(3, 1), .5f);
    EXPECT_EQ(m.at(3, 2), .25f);
    EXPECT_EQ(m.at(4, 4), 1);
    // A layer with a matrix counts as changed every time.
    r.log().clear();
    RenderState rs;
    rs.layers[0] = {clampU.getCanvas(0), matrix, 2, 0};
    r.scene->setRenderState(rs);
    EXPECT_EQ(r.dev->lines("xf 16").size(), 1u);
    // Without the matrix it changes once more, then no more.
    rs.layers[0].matrix = nullptr;
    r.log().clear();
    r.scene->setRenderState(rs);
    EXPECT_EQ(r.dev->lines("tss 0 24"), std::vector<std::string>{"tss 0 24 0"});
    r.log().clear();
    r.scene->setRenderState(rs);
    EXPECT_TRUE(r.log().empty());
  });
}

TEST(engine3d_Scene, SkippedLayerTakesNoStage) {
  withDevice([] {
    Recorded r;
    Texture a(4, 4, texflags::kColor, 1), b(4, 4, texflags::kColor, 1);
    RenderState rs;
    rs.layers[0] = {a.getCanvas(0), nullptr, 0, 0};  // blend 0: not used
    rs.layers[1] = {b.getCanvas(0), nullptr, 2, 0};
    r.scene->setRenderState(rs);
    // Stages are filled without gaps: the texture of layer 1 lands on stage 0.
    EXPECT_EQ(r.dev->lines("tex"),
              std::vector<std::string>{"tex 0 " + std::to_string(b.getCanvas(0)->id())});
    // Dropping the layer switches its stage off.
    r.log().clear();
    r.scene->setRenderState(RenderState{});
    EXPECT_EQ(r.log(), (std::vector<std::string>{"tss 0 1 1", "tss 0 4 1", "tex 0 0"}));
  });
}

TEST(engine3d_Scene, SingleStageDrawsExtraLayerPasses) {
  withDevice([] {
    Recorded r;
    // With one stage left the second layer cannot share a draw with the first, so render() has to
    // draw the triangles once more for it.
    r.scene->resetStages(false);
    EXPECT_EQ(r.scene->stagesInUse(), 1);
    Texture a(4, 4, texflags::kColor, 1), b(4, 4, texflags::kColor, 1);
    RenderState rs;
    rs.layers[0] = {a.getCanvas(0), nullptr, 2, 0};
    rs.layers[1] = {b.getCanvas(0), nullptr, 3, 0};
    r.scene->setRenderState(rs);
    MeshBuffer* mb = graphicsDevice()->createMesh(8, 4, 0);
    const uint32_t before = r.scene->getTrisRendered();
    r.log().clear();
    r.scene->render(*mb, 0, 8, 1, 3);
    const std::string idA = std::to_string(a.getCanvas(0)->id());
    const std::string idB = std::to_string(b.getCanvas(0)->id());
    // The first draw uses layer a. The second puts b on the same stage with blending (state 27)
    // on, then 27, 137, the texture and the stage operations return to what a needs, so the next
    // draw starts from the state the scene remembers.
    EXPECT_EQ(r.log(), (std::vector<std::string>{
                           "draw 0 8 1 3", "tss 0 1 2", "tss 0 4 2", "rs 137 0", "rs 27 1",
                           "rs 19 2", "rs 20 2", "tex 0 " + idB, "draw 0 8 1 3", "rs 27 0",
                           "rs 137 1", "tex 0 " + idA, "tss 0 1 4", "tss 0 4 3"}));
    // Both passes count: 3 triangles drawn twice.
    EXPECT_EQ(r.scene->getTrisRendered() - before, 6u);
  });
}

TEST(engine3d_Scene, BrushStatesByBlendAndEffects) {
  withDevice([] {
    Recorded r;
    struct Case {
      int32_t blend;
      std::vector<std::string> want;
    };
    // Each case lists only what differs from the one before. State 27 is already on for blends 2
    // and 3, and blend 0 turns it off without touching 19 and 20.
    for (const Case& c : std::vector<Case>{{1, {"rs 27 1"}},  // 19 5 and 20 6 are cached
                                           {2, {"rs 19 9", "rs 20 1"}},
                                           {3, {"rs 19 5", "rs 20 2"}},
                                           {0, {"rs 27 0"}}}) {
      r.log().clear();
      RenderState rs;
      rs.blend = c.blend;
      r.scene->setRenderState(rs);
      EXPECT_EQ(r.log(), c.want) << c.blend;
    }
    // Effects and material.
    r.log().clear();
    RenderState rs;
    rs.alpha = .5f;
    rs.shininess = 2;
    rs.fx = fx::kVertexColor | fx::kFlat | fx::kNoCull | fx::kAlphaTest;
    r.scene->setFogMode(1);
    r.scene->setRenderState(rs);
    // State 24 follows the brush alpha: the starting 128 times .5 is 64. Shininess 2 arrives as
    // specular 1 and power 256.
    EXPECT_EQ(r.log(), (std::vector<std::string>{"rs 28 1", "rs 24 64", "rs 29 1", "rs 141 1",
                                                 "rs 9 1", "rs 22 1", "rs 15 1",
                                                 "mat 1 1 1 0.5 spec 1 power 256"}));
    r.log().clear();
    rs.fx = fx::kNoFog | fx::kEmissiveVertexColor;
    r.scene->setFlippedCull(true);
    r.scene->setRenderState(rs);
    // State 141 appears twice because it goes off with the dropped vertex colour flag and on again
    // for the emissive one. Fog goes off although the fog mode is still 1, and the flipped cull
    // gives 2 where the constructor sent 3. The material has not changed, so it is not sent.
    EXPECT_EQ(r.log(), (std::vector<std::string>{"rs 141 0", "rs 9 2", "rs 28 0", "rs 22 2",
                                                 "rs 145 0", "rs 147 0", "rs 148 1",
                                                 "rs 141 1", "rs 15 0"}));
  });
}

TEST(engine3d_Scene, ZModes) {
  withDevice([] {
    Recorded r;
    r.scene->setZMode(1);
    r.scene->setZMode(2);
    r.scene->setZMode(0);
    // States 7 and 14 both start at 1 and end there. Each changes twice over the three calls, and
    // a value sent without a change would show as a fifth line.
    EXPECT_EQ(r.log(), (std::vector<std::string>{"rs 7 0", "rs 14 0", "rs 7 1", "rs 14 1"}));
  });
}

}  // namespace
}  // namespace vx::e3d
