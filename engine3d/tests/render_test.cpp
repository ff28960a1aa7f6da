// Whole frames through the OpenGL device into the back buffer: a 3D
// display opened by Graphics3D, a world of test cubes, RenderWorld, and
// the pixels checked in the back canvas (interior pixels, 1 px edges left
// out; each channel within 2/255 unless said).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "e3d_scene.h"
#include "vexil/testing/e3d_cube.h"
#include "vexil/testing/e3d_render.h"
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

using test::kPi;
using test::channelsNear;
using test::CubeModel;
using test::Stage;


// Opens a 3D display (windowed unless a depth is asked for) and runs `body`
// with its scene and a stage.
void with3D(int32_t w, int32_t h, int32_t depth, const std::function<void(Scene&, Stage&)>& body) {
  test::withDevice([&] {
    setSceneFactory(&makeScene);
    gfxtest::linked<void (*)(int32_t, int32_t, int32_t, int32_t)>(
        "Graphics3D%width%height%depth=0%mode=0")(w, h, depth, depth ? 1 : 2);
    Scene* scene = Scene::current();
    ASSERT_NE(scene, nullptr);
    Stage stage;
    body(*scene, stage);
  });
}

Canvas& back() { return *graphicsDevice()->backCanvas(); }
uint32_t px(int x, int y) { return back().readPixelFast(x, y); }

// Every pixel of the rectangle (right, bottom exclusive) is `argb`.
::testing::AssertionResult filled(int l, int t, int r, int b, uint32_t argb, int tol = 2) {
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x)
      if (auto res = channelsNear(px(x, y), argb, tol); !res)
        return res << " at (" << x << ", " << y << ")";
  return ::testing::AssertionSuccess();
}

CubeModel* brightCube(Stage& s, const Vector& at, float r, float g, float b) {
  CubeModel* c = s.add(new CubeModel);
  c->setLocalPosition(at);
  c->setColor(r, g, b);
  c->setFX(fx::kFullBright);
  return c;
}

TEST(engine3d_Render, FullBrightCubeFillsItsProjection) {
  with3D(320, 240, 0, [](Scene& scene, Stage& s) {
    s.camera(320, 240);
    brightCube(s, {0, 0, 5}, 1, 0, 0);
    const uint32_t before = scene.getTrisRendered();
    s.world.render(1);
    EXPECT_EQ(scene.getTrisRendered() - before, 12u);
    // The near face (z 4): x 120..200, y 80..160.  A wrong cull shows the
    // far face (133..187), a wrong projection moves it.
    EXPECT_TRUE(filled(121, 81, 199, 159, 0xFF0000));
    for (auto [x, y] : {std::pair{118, 120}, {201, 120}, {160, 78}, {160, 161}})
      EXPECT_TRUE(channelsNear(px(x, y), 0x000000, 2)) << x << ", " << y;
  });
}

TEST(engine3d_Render, DirectionalLightFollowsItsRotation) {
  with3D(320, 240, 0, [](Scene& scene, Stage& s) {
    s.camera(320, 240);
    CubeModel* cube = s.add(new CubeModel);
    cube->setLocalPosition({0, 0, 5});
    scene.setAmbient(0, 0, 0);
    LightObject* light = s.add(new LightObject(1));
    s.world.render(1);
    EXPECT_TRUE(filled(125, 85, 195, 155, 0xFFFFFF));
    light->setLocalRotation(rotationQuat(0, kPi / 3, 0));
    s.world.render(1);
    const uint32_t p = px(160, 120);
    EXPECT_GE(p & 0xFF, 127u);
    EXPECT_LE(p & 0xFF, 128u);
    EXPECT_TRUE(filled(125, 85, 195, 155, p & 0xFFFFFF, 0));
  });
}

TEST(engine3d_Render, AlphaAndFog) {
  with3D(320, 240, 0, [](Scene&, Stage& s) {
    Camera* cam = s.camera(320, 240);
    cam->setClsColor(0, 0, 1);
    CubeModel* cube = brightCube(s, {0, 0, 5}, 1, 0, 0);
    cube->setAlpha(.5f);
    s.world.render(1);
    EXPECT_TRUE(filled(125, 85, 195, 155, 0x7F0080, 2));
    // Fog 1..11 on an opaque face at depth 6: half-way to the fog colour.
    cube->setAlpha(1);
    cube->setLocalPosition({0, 0, 7});
    cam->setClsColor(0, 0, 0);
    cam->setFogMode(1);
    cam->setFogRange(1, 11);
    cam->setFogColor(0, 1, 0);
    s.world.render(1);
    EXPECT_TRUE(channelsNear(px(160, 120), 0x7F8000, 2));
  });
}

TEST(engine3d_Render, TextureWrapAndClamp) {
  with3D(320, 240, 0, [](Scene&, Stage& s) {
    s.camera(320, 240);
    for (uint32_t clamp : {0u, texflags::kClampU | texflags::kClampV}) {
      Texture checker(2, 2, texflags::kColor | clamp, 1);
      Canvas* c = checker.getCanvas(0);
      ASSERT_NE(c, nullptr);
      c->writePixelFast(0, 0, 0xFFFF0000u);
      c->writePixelFast(1, 0, 0xFF00FF00u);
      c->writePixelFast(0, 1, 0xFF00FF00u);
      c->writePixelFast(1, 1, 0xFFFF0000u);
      checker.setScale(2, 2);  // coordinates 0..2 across the face
      CubeModel* cube = brightCube(s, {0, 0, 5}, 1, 1, 1);
      cube->setTexture(checker, 0, 0);
      s.world.render(1);
      // Texel centres of the first repetition: u, v = 0.25 and 0.75.  Pixel
      // centres sit off them, so filtering mixes in up to 5 % of the
      // neighbour.
      EXPECT_TRUE(channelsNear(px(130, 90), 0xFF0000, 16));
      EXPECT_TRUE(channelsNear(px(150, 90), 0x00FF00, 16));
      // u = 1.25: wrapped back to texel 0, clamped to texel 1.
      EXPECT_TRUE(channelsNear(px(170, 90), clamp ? 0x00FF00 : 0xFF0000, 16)) << clamp;
      s.world.remove(cube);
      s.owned.pop_back();
      delete cube;
    }
  });
}

TEST(engine3d_Render, EntityOrderDrawsWithoutDepth) {
  with3D(320, 240, 0, [](Scene&, Stage& s) {
    s.camera(320, 240);
    CubeModel* nearCube = brightCube(s, {0, 0, 5}, 1, 0, 0);
    CubeModel* farCube = brightCube(s, {0, 0, 9}, 0, 1, 0);
    s.world.render(1);
    EXPECT_TRUE(channelsNear(px(160, 120), 0xFF0000, 2));
    // Order −1: after everything, over the nearer cube.
    farCube->setOrder(-1);
    s.world.render(1);
    EXPECT_TRUE(channelsNear(px(160, 120), 0x00FF00, 2));
    // Order 1: first, and the farther cube drawn later covers it.
    farCube->setOrder(0);
    nearCube->setOrder(1);
    s.world.render(1);
    EXPECT_TRUE(channelsNear(px(160, 120), 0x00FF00, 2));
    EXPECT_TRUE(channelsNear(px(125, 85), 0xFF0000, 2));
  });
}

TEST(engine3d_Render, MirrorShowsTheReflection) {
  with3D(320, 240, 0, [](Scene&, Stage& s) {
    s.camera(320, 240);
    brightCube(s, {0, 0, 20}, 1, 0, 0);
    Mirror* m = s.add(new Mirror);
    m->setLocalPosition({0, -3, 0});
    s.world.render(1);
    // The cube at (0, 0, 20): near face z 19, y ±1 → rows 111.6..128.4.
    EXPECT_TRUE(channelsNear(px(160, 120), 0xFF0000, 2));
    // Its image at (0, −6, 20): y −7..−5 → rows 162.1..178.9, columns
    // 160 ± 8.4.
    EXPECT_TRUE(filled(153, 164, 167, 177, 0xFF0000));
    EXPECT_TRUE(channelsNear(px(160, 145), 0x000000, 2));
    EXPECT_TRUE(channelsNear(px(160, 181), 0x000000, 2));
  });
}

TEST(engine3d_Render, WireFrameLeavesFacesOpen) {
  with3D(320, 240, 0, [](Scene& scene, Stage& s) {
    s.camera(320, 240);
    brightCube(s, {0, 0, 5}, 1, 0, 0);
    scene.setWireFrame(true);
    s.world.render(1);
    EXPECT_TRUE(channelsNear(px(180, 100), 0x000000, 2));
    int red = 0;
    for (int x = 118; x <= 122; ++x) red += channelsNear(px(x, 120), 0xFF0000, 2) ? 1 : 0;
    EXPECT_GE(red, 1);
  });
}

TEST(engine3d_Render, TwoDUnderAndOverThreeD) {
  with3D(320, 240, 0, [](Scene&, Stage& s) {
    Camera* cam = s.camera(320, 240);
    cam->setViewport(40, 30, 240, 180);
    cam->setClsMode(false, true);
    brightCube(s, {0, 0, 5}, 1, 0, 0);
    Canvas& c = back();
    c.setClsColor(0x0000FF);
    c.cls();
    c.setColor(0x00FF00);
    c.rect(0, 0, 20, 20, true);     // outside the viewport
    c.rect(60, 110, 10, 10, true);  // inside it, beside the cube
    s.world.render(1);
    EXPECT_TRUE(filled(1, 1, 19, 19, 0x00FF00, 0));
    EXPECT_TRUE(filled(61, 111, 69, 119, 0x00FF00, 0));
    EXPECT_TRUE(channelsNear(px(100, 60), 0x0000FF, 0));
    EXPECT_TRUE(channelsNear(px(10, 200), 0x0000FF, 0));
    // Viewport 240 × 180 at (40, 30): the cube's near face spans 90 .. 150
    // across and 60 .. 120 down inside it.
    EXPECT_TRUE(filled(131, 91, 189, 149, 0xFF0000));
    // 2D over the picture, and a second frame keeps it under the 3D.
    c.setColor(0xFFFF00);
    c.rect(150, 110, 20, 20, true);
    EXPECT_TRUE(channelsNear(px(160, 120), 0xFFFF00, 0));
    c.rect(290, 220, 10, 10, true);
    s.world.render(1);
    EXPECT_TRUE(channelsNear(px(160, 120), 0xFF0000, 2));
    EXPECT_TRUE(channelsNear(px(295, 225), 0xFFFF00, 0));
    EXPECT_TRUE(channelsNear(px(100, 60), 0x0000FF, 0));
  });
}

TEST(engine3d_Render, SixteenBitDisplay) {
  with3D(320, 240, 16, [](Scene&, Stage& s) {
    ASSERT_EQ(back().getDepth(), 16);
    Camera* cam = s.camera(320, 240);
    cam->setClsColor(0, 0, 1);
    brightCube(s, {0, 0, 5}, 1, .5f, 0);
    s.world.render(1);
    EXPECT_TRUE(filled(121, 81, 199, 159, 0xFF8000, 8));
    EXPECT_TRUE(channelsNear(px(20, 20), 0x0000FF, 8));
  });
}

// A square of n × n cells in the plane z = 0, two triangles a cell, facing
// -z (clockwise seen from there), white.
class GridModel final : public Model {
 public:
  GridModel(int n, float half) : n_(n) {
    mesh_ = graphicsDevice()->createMesh((n + 1) * (n + 1), 2 * n * n, 0);
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        writeVertex(mesh_->vertices() + size_t(j * (n + 1) + i) * MeshBuffer::kVertexBytes,
                    {-half + 2 * half * float(i) / float(n), half - 2 * half * float(j) / float(n), 0},
                    {0, 0, -1}, 0xFFFFFFFFu, 0, 0);
    uint16_t* t = mesh_->indices();
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1),
                       c = uint16_t(a + n + 2), d = uint16_t(a + n + 1);
        for (uint16_t v : {a, b, c, a, c, d}) *t++ = v;
      }
  }
  ~GridModel() override {
    if (GraphicsDevice* gd = graphicsDevice()) gd->freeMesh(mesh_);
  }
  void render(const RenderView&) override {
    enqueue(mesh_, 0, (n_ + 1) * (n_ + 1), 0, 2 * n_ * n_);
  }

 private:
  int n_;
  MeshBuffer* mesh_;
};

TEST(engine3d_Render, SpotLightHasAFullInnerConeAndFallsOffToTheOuter) {
  // A spot light at the eye looking down +z on a plane at depth 4: theta
  // 20 degrees, phi 40 and the default falloff 1.  Along the row through the
  // centre each pixel is (range / distance) · cos(incidence) · spot, spot
  // being 1 inside theta / 2, 0 outside phi / 2 and linear in the cosine
  // between.  Lit per vertex, so the plane is fine enough that the picture
  // follows the formula.
  with3D(320, 240, 0, [](Scene& scene, Stage& s) {
    s.camera(320, 240);
    scene.setAmbient(0, 0, 0);
    constexpr float kDepth = 4, kRange = 3.2f;
    GridModel* plane = s.add(new GridModel(160, 2));
    plane->setLocalPosition({0, 0, kDepth});
    LightObject* light = s.add(new LightObject(3));
    light->setRange(kRange);
    const float theta = 20 * kPi / 180, phi = 40 * kPi / 180;
    light->setConeAngles(theta, phi);
    s.world.render(1);
    const float cosIn = std::cos(theta / 2), cosOut = std::cos(phi / 2);
    int inner = 0, between = 0, outside = 0;
    for (int x = 160; x < 240; ++x) {
      // The pixel's centre on the plane (40 pixels a unit at depth 4).
      const float X = (float(x) + .5f - 160) / 40, Y = -.5f / 40;
      const float dist = std::sqrt(X * X + Y * Y + kDepth * kDepth);
      const float rho = kDepth / dist;  // also the cosine of incidence
      const float spot = rho >= cosIn    ? 1
                         : rho <= cosOut ? 0
                                         : (rho - cosOut) / (cosIn - cosOut);
      const float v = std::min(1.f, kRange / dist * rho * spot);
      const uint32_t grey = uint32_t(std::lround(v * 255));
      (rho >= cosIn ? inner : rho <= cosOut ? outside : between)++;
      EXPECT_TRUE(channelsNear(px(x, 120), grey * 0x010101u, 3)) << "x " << x;
    }
    // The row crosses all three parts.
    EXPECT_GT(inner, 20);
    EXPECT_GT(between, 20);
    EXPECT_GT(outside, 10);
  });
}

TEST(engine3d_Render, AntiAliasGreysOnlyTheEdges) {
  // A white square turned 30 degrees on black, full-bright: with
  // anti-aliasing the pixels its edges cross are grey, every other pixel
  // black or white; without, only black and white.
  with3D(320, 240, 0, [](Scene& scene, Stage& s) {
    s.camera(320, 240);
    CubeModel* cube = brightCube(s, {0, 0, 5}, 1, 1, 1);
    cube->setLocalRotation(rotationQuat(0, 0, kPi / 6));
    for (bool aa : {true, false, true}) {
      SCOPED_TRACE(aa ? "AntiAlias 1" : "AntiAlias 0");
      scene.setAntiAlias(aa);
      s.world.render(1);
      int greys = 0, strays = 0;
      for (int y = 60; y < 180; ++y)
        for (int x = 100; x < 220; ++x) {
          // Distance inside the near face (40 pixels from centre to edge).
          const float dx = float(x) + .5f - 160, dy = float(y) + .5f - 120;
          const float c = std::cos(kPi / 6), sn = std::sin(kPi / 6);
          const float inside = 40 - std::max(std::abs(c * dx - sn * dy), std::abs(sn * dx + c * dy));
          const uint32_t p = px(x, y) & 0xFFFFFF;
          const bool grey = p != 0 && p != 0xFFFFFF;
          greys += grey;
          if (std::abs(inside) > 1.5f && !channelsNear(p, inside > 0 ? 0xFFFFFF : 0, 0)) ++strays;
          if (grey && std::abs(inside) > 1.5f) ++strays;
        }
      EXPECT_EQ(strays, 0);
      if (aa)
        EXPECT_GT(greys, 100);  // of some 320 pixels the edges cross
      else
        EXPECT_EQ(greys, 0);
    }
  });
}

}  // namespace
}  // namespace vx::e3d
