// The render pipeline's logic: frusta, cameras, models and their queues,
// sprites, planes, lights, and the renderer's passes as the recording
// device sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "e3d_scene.h"
#include "vexil/testing/e3d_cube.h"
#include "vexil/testing/e3d_render.h"
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

using test::CubeModel;
using test::near;
using test::Stage;
using test::withDevice;

using test::Recording;

// ---- frustum and camera -----------------------------------------------------------------

TEST(engine3d_Frustum, PlanesHaveTheInsidePositive) {
  const Frustum f(1, 10, 2, 1.5f);
  const Vector inside(0, 0, 5);
  for (int n = 0; n < 6; ++n) EXPECT_GT(f.plane(n).distance(inside), 0) << n;
  // One point beyond each plane in turn.
  const Vector outside[6] = {{0, 0, .5f}, {0, 0, 11}, {-6, 0, 5}, {6, 0, 5}, {0, 5, 5}, {0, -5, 5}};
  for (int n = 0; n < 6; ++n) {
    EXPECT_LT(f.plane(n).distance(outside[n]), 0) << n;
    EXPECT_FALSE(f.testPoints(&outside[n], 1)) << n;
  }
  // A box touching the near plane from inside passes; one just beyond fails.
  EXPECT_TRUE(f.cull(Box({-.1f, -.1f, 0}, {.1f, .1f, 1})));
  EXPECT_FALSE(f.cull(Box({-.1f, -.1f, 0}, {.1f, .1f, .999f})));
  // A box around the whole volume passes though all its corners are out.
  EXPECT_TRUE(f.cull(Box({-50, -50, -50}, {50, 50, 50})));
}

TEST(engine3d_Frustum, ReflectionKeepsTheInsideInside) {
  const Frustum f(1, 10, 2, 1.5f);
  const Transform reflect(Matrix({1, 0, 0}, {0, -1, 0}, {0, 0, 1}), Vector(0, -6, 3));
  const Frustum r(f, reflect);
  const Vector inside = reflect * Vector(0, .5f, 5);
  for (int n = 0; n < 6; ++n) EXPECT_GT(r.plane(n).distance(inside), 0) << n;
  const Vector behind = reflect * Vector(0, 0, -1);
  EXPECT_FALSE(r.testPoints(&behind, 1));
  // A plain turn keeps the planes as built.
  const Frustum t(f, Transform(yawMatrix(1), Vector(1, 2, 3)));
  EXPECT_GT(t.plane(0).distance(Transform(yawMatrix(1), Vector(1, 2, 3)) * Vector(0, 0, 5)), 0);
}

TEST(engine3d_Camera, FrustumSizeAndStaleness) {
  Camera c;
  c.setViewport(0, 0, 320, 240);
  c.setZoom(2);
  c.setRange(3, 100);
  EXPECT_FLOAT_EQ(c.getFrustumWidth(), 3);
  EXPECT_FLOAT_EQ(c.getFrustumHeight(), 2.25f);
  const int32_t builds = c.frustumBuilds();
  c.setFogRange(1, 5);
  c.setClsColor(1, 0, 0);
  c.getFrustum();
  EXPECT_EQ(c.frustumBuilds(), builds);
  c.setViewport(0, 0, 100, 100);
  c.getFrustum();
  EXPECT_EQ(c.frustumBuilds(), builds + 1);
  // A camera's copy is a plain object.
  std::unique_ptr<Entity> copy(c.clone());
  EXPECT_EQ(copy->getCamera(), nullptr);
  EXPECT_NE(copy->getObject(), nullptr);
}

// ---- the renderer's passes ----------------------------------------------------------------

TEST(engine3d_Renderer, PassDepthModesMirrorCullingAndTriangles) {
  withDevice([] {
    Recording r;
    Stage s;
    s.camera(320, 240);
    s.add(new CubeModel)->setLocalPosition({0, 0, 5});
    s.world.render(1);
    // Passes 1 to 4: z modes 1, 0, 2, 1 (each state sent only when it changes).
    auto z = r.dev->log();
    z.erase(std::remove_if(z.begin(), z.end(),
                           [](const std::string& l) {
                             return l.rfind("rs 7 ", 0) != 0 && l.rfind("rs 14 ", 0) != 0;
                           }),
            z.end());
    EXPECT_EQ(z, (std::vector<std::string>{"rs 7 0", "rs 14 0", "rs 7 1", "rs 14 1", "rs 14 0",
                                           "rs 7 0"}));
    EXPECT_EQ(r.lines("draw"), std::vector<std::string>{"draw 0 24 0 12"});
    // The frame comes back into the canvas once, damaging the viewport.
    EXPECT_EQ(r.lines("store"), std::vector<std::string>{"store 0 0 320 240"});

    // A mirror: the reflected pass with clockwise culling, then the plain one
    // with the culling back; no clear between them.
    s.add(new Mirror)->setLocalPosition({0, -3, 0});
    r.dev->log().clear();
    const uint32_t before = r.scene->getTrisRendered();
    s.world.render(1);
    EXPECT_EQ(r.lines("rs 22"), (std::vector<std::string>{"rs 22 2", "rs 22 3"}));
    EXPECT_EQ(r.lines("clear").size(), 1u);
    EXPECT_EQ(r.lines("draw").size(), 2u);
    EXPECT_EQ(r.scene->getTrisRendered() - before, 24u);
  });
}

TEST(engine3d_Renderer, CameraWithoutProjectionSendsNothing) {
  withDevice([] {
    Recording r;
    Stage s;
    s.add(new CubeModel)->setLocalPosition({0, 0, 5});
    s.world.render(1);
    const std::vector<std::string> noCamera = r.dev->log();
    r.dev->log().clear();
    Camera* c = s.camera(320, 240);
    c->setProjMode(0);
    s.add(new Mirror);
    s.world.render(1);
    EXPECT_EQ(r.dev->log(), noCamera);
    // A viewport that leaves nothing of the canvas skips the camera too.
    c->setProjMode(1);
    for (auto [x, y, w, h] : {std::tuple{0, 0, 0, 240}, {0, 0, 320, 0}, {320, 0, 50, 50},
                              {-50, 0, 50, 240}}) {
      c->setViewport(x, y, w, h);
      r.dev->log().clear();
      s.world.render(1);
      EXPECT_EQ(r.dev->log(), noCamera) << x << " " << y << " " << w << " " << h;
    }
  });
}

TEST(engine3d_Renderer, TwoCamerasDamageBothViewports) {
  withDevice([] {
    Recording r;
    Stage s;
    s.camera(320, 240)->setViewport(0, 0, 100, 50);
    s.camera(320, 240)->setViewport(200, 150, 300, 300);  // clipped to the canvas
    s.world.render(1);
    EXPECT_EQ(r.lines("store"), std::vector<std::string>{"store 0 0 320 240"});
    EXPECT_EQ(r.lines("vp"), (std::vector<std::string>{"vp 0 0 100 50", "vp 200 150 300 300"}));
  });
}

// The canvas stays authoritative: it goes up into the device's frame only
// before a camera that keeps the colour, and only when 2D drawing changed
// it; what the frame rendered so far comes down first.
TEST(engine3d_Renderer, FrameSharingWithTheCanvas) {
  withDevice([] {
    Recording r;
    Canvas& c = r.scene->target();
    Stage s;
    Camera* cam = s.camera(320, 240);
    cam->setViewport(10, 10, 100, 100);
    auto frame = [&] {
      r.dev->log().clear();
      s.world.render(1);
      auto l = r.dev->log();
      l.erase(std::remove_if(l.begin(), l.end(),
                             [](const std::string& x) {
                               return x.rfind("load", 0) != 0 && x.rfind("store", 0) != 0 &&
                                      x.rfind("clear", 0) != 0;
                             }),
              l.end());
      return l;
    };
    EXPECT_EQ(frame(), (std::vector<std::string>{"clear 3 ff000000 1", "store 10 10 110 110"}));
    // Keeping the colour: the device's frame is stale outside the viewport
    // until the canvas has gone up once.
    cam->setClsMode(false, true);
    EXPECT_EQ(frame(), (std::vector<std::string>{"load 0 0 320 240", "clear 2 ff000000 1",
                                                 "store 10 10 110 110"}));
    EXPECT_EQ(frame(), (std::vector<std::string>{"clear 2 ff000000 1", "store 10 10 110 110"}));
    c.writePixelFast(200, 200, 0xFFFFFFFFu);
    EXPECT_EQ(frame(), (std::vector<std::string>{"load 0 0 320 240", "clear 2 ff000000 1",
                                                 "store 10 10 110 110"}));
    // A clearing camera first, then one keeping the colour after 2D drawing.
    Camera* first = new Camera;
    first->setViewport(150, 100, 50, 50);
    s.owned.insert(s.owned.begin(), first);
    s.world.remove(cam);
    s.world.insert(first);
    s.world.insert(cam);
    c.writePixelFast(300, 5, 0xFFFFFFFFu);
    EXPECT_EQ(frame(), (std::vector<std::string>{"clear 3 ff000000 1", "store 150 100 200 150",
                                                 "load 0 0 320 240", "clear 2 ff000000 1",
                                                 "store 10 10 200 150"}));
  });
}

TEST(engine3d_Renderer, TransparentModelsFarthestFirst) {
  withDevice([] {
    Recording r;
    Stage s;
    s.camera(320, 240);
    CubeModel* a = s.add(new CubeModel);
    CubeModel* b = s.add(new CubeModel);
    a->setLocalPosition({0, 0, 5});
    b->setLocalPosition({0, 0, 9});
    a->setAlpha(.5f);
    b->setAlpha(.5f);
    s.world.render(1);
    // World matrices: a's position row last means it was drawn last.
    const auto& xf = r.dev->transforms();
    ASSERT_GE(xf.size(), 2u);
    EXPECT_EQ(xf[xf.size() - 2].at(4, 3), 9);
    EXPECT_EQ(xf.back().at(4, 3), 5);
  });
}

// ---- models ---------------------------------------------------------------------------------

TEST(engine3d_Model, QueueDrawsInReverseAndPoolNeverShrinks) {
  withDevice([] {
    Recording r;
    Model m;
    MeshBuffer* mb = graphicsDevice()->createMesh(1000, 1000, 0);
    m.updateAutoFade({0, 0, 0});
    const size_t pooled = Model::pooledItems();
    for (int n = 0; n < 300; ++n) m.enqueue(mb, n, 1, n, 1);
    EXPECT_EQ(Model::pooledItems() % 256, 0u);
    EXPECT_GE(Model::pooledItems(), pooled);
    EXPECT_GE(Model::pooledItems(), 300u);
    m.drawQueue(0);
    const auto draws = r.lines("draw");
    ASSERT_EQ(draws.size(), 300u);
    EXPECT_EQ(draws.front(), "draw 299 1 299 1");
    EXPECT_EQ(draws.back(), "draw 0 1 0 1");
    EXPECT_FALSE(m.queued(0));
    EXPECT_EQ(Model::freeItems(), Model::pooledItems());
    const size_t after = Model::pooledItems();
    for (int n = 0; n < 300; ++n) m.enqueue(mb, 0, 1, 0, 1);
    m.drawQueue(0);
    EXPECT_EQ(Model::pooledItems(), after);
  });
}

TEST(engine3d_Model, AutoFadeAndAlphaTween) {
  withDevice([] {
    struct Counting : Model {
      int calls = 0;
      void setRenderBrush(const Brush&) override { ++calls; }
    } m;
    m.setAutoFade(2, 10);
    m.setLocalPosition({0, 0, 6});
    m.beginRender(1);
    EXPECT_TRUE(m.updateAutoFade({0, 0, 0}));
    EXPECT_FLOAT_EQ(m.getRenderBrush().getAlpha(), .5f);
    EXPECT_EQ(m.calls, 1);
    EXPECT_TRUE(m.updateAutoFade({0, 0, 0}));  // nothing changed
    EXPECT_EQ(m.calls, 1);
    // At the far distance and beyond: skipped, render brush untouched.
    EXPECT_FALSE(m.updateAutoFade({0, 0, -4}));
    EXPECT_FALSE(m.updateAutoFade({0, 0, -40}));
    EXPECT_FLOAT_EQ(m.getRenderBrush().getAlpha(), .5f);
    EXPECT_EQ(m.calls, 1);
    // Alpha tweens from the captured value only once captured.
    Model fresh;
    fresh.setAlpha(.2f);
    EXPECT_TRUE(fresh.beginRender(.5f));
    EXPECT_FLOAT_EQ(fresh.getRenderAlpha(), .2f);
    fresh.capture();
    fresh.setAlpha(.6f);
    fresh.beginRender(.5f);
    EXPECT_FLOAT_EQ(fresh.getRenderAlpha(), .4f);
    fresh.setAlpha(0);
    EXPECT_FALSE(fresh.beginRender(1));
    // A copy shares the brush and starts with its brush changed.
    Model copy(fresh);
    EXPECT_TRUE(copy.getBrush().sharesWith(fresh.getBrush()));
  });
}

// ---- sprites ------------------------------------------------------------------------------

TEST(engine3d_Sprite, CornersAndSharedSlots) {
  withDevice([] {
    Recording r;
    {
      Sprite s;
      s.setHandle(1, 1);
      Vector c[4];
      s.corners(c);
      EXPECT_EQ(c[0], Vector(-2, 0, 0));
      EXPECT_EQ(c[1], Vector(0, 0, 0));
      EXPECT_EQ(c[2], Vector(0, -2, 0));
      EXPECT_EQ(c[3], Vector(-2, -2, 0));
    }
    EXPECT_EQ(Sprite::sharedMesh(), nullptr);
    std::vector<std::unique_ptr<Sprite>> sprites;
    for (int n = 0; n < 256; ++n) sprites.push_back(std::make_unique<Sprite>());
    EXPECT_EQ(Sprite::slotCount(), 256);
    MeshBuffer* first = Sprite::sharedMesh();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->maxVertices(), 1024);
    sprites.push_back(std::make_unique<Sprite>());
    EXPECT_EQ(Sprite::slotCount(), 512);
    EXPECT_EQ(Sprite::sharedMesh()->maxVertices(), 2048);
    EXPECT_EQ(Sprite::sharedMesh()->maxTriangles(), 1024);
    EXPECT_EQ(sprites.back()->slot(), 256);
    sprites.clear();
    EXPECT_EQ(Sprite::sharedMesh(), nullptr);
    EXPECT_EQ(Sprite::slotCount(), 0);
  });
}

TEST(engine3d_Sprite, WritesOnlyWhenVisibleAndMirrorsTheWinding) {
  withDevice([] {
    Recording r;
    Sprite sp;
    sp.setLocalPosition({0, 0, 5});
    sp.beginRender(1);
    sp.updateAutoFade({0, 0, 0});
    Camera cam;
    cam.setViewport(0, 0, 320, 240);
    RenderView v;
    v.camera = cam.getFrustum();
    v.world = Frustum(v.camera, v.eye);
    sp.render(v);
    ASSERT_TRUE(sp.queued(0));
    const uint16_t* t = Sprite::sharedMesh()->indices() + 6 * sp.slot();
    EXPECT_EQ(std::vector<uint16_t>(t, t + 6), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    sp.drawQueue(0);
    v.mirrored = true;
    sp.render(v);
    EXPECT_EQ(std::vector<uint16_t>(t, t + 6), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    sp.drawQueue(0);
    // Behind the camera: nothing written, nothing queued.
    sp.setLocalPosition({0, 0, -5});
    sp.beginRender(1);
    sp.render(v);
    EXPECT_FALSE(sp.queued(0));
  });
}

TEST(engine3d_Sprite, TweenAndViewModes) {
  withDevice([] {
    Recording r;
    Sprite sp;
    sp.capture();
    sp.setRotation(1);
    sp.setScale(3, 1);
    sp.beginRender(.5f);
    EXPECT_FLOAT_EQ(sp.renderRotation(), .5f);
    sp.beginRender(.5f);  // a quarter of the way left
    EXPECT_FLOAT_EQ(sp.renderRotation(), .75f);
    EXPECT_FLOAT_EQ(sp.renderScaleX(), 2.5f);
    sp.beginRender(1);
    EXPECT_FLOAT_EQ(sp.renderRotation(), 1);
    // Facing: mode 1 takes the eye's turn, mode 2 keeps the sprite's own,
    // mode 4 turns about the vertical only.  Corner 1 of an unturned,
    // unscaled sprite at the origin is (1, 1, 0) before orientation.
    sp.setRotation(0);
    sp.setScale(1, 1);
    sp.setLocalPosition({0, 0, 5});
    sp.beginRender(1);
    sp.updateAutoFade({0, 0, 0});
    Camera cam;
    cam.setViewport(0, 0, 320, 240);
    RenderView v;
    v.eye = Transform(yawMatrix(.3f) * pitchMatrix(.2f), Vector());
    v.camera = cam.getFrustum();
    v.world = Frustum(v.camera, v.eye);
    auto corner1 = [&](int mode) {
      sp.setViewMode(mode);
      sp.render(v);
      sp.drawQueue(0);
      Vector p;
      std::memcpy(&p, Sprite::sharedMesh()->vertices() + (4 * sp.slot() + 1) * 44, 12);
      return p - Vector(0, 0, 5);
    };
    EXPECT_TRUE(near(corner1(1), v.eye.m * Vector(1, 1, 0)));
    EXPECT_TRUE(near(corner1(2), Vector(1, 1, 0)));
    EXPECT_TRUE(near(corner1(7), Vector(1, 1, 0)));
    const Vector m4 = corner1(4);
    EXPECT_NEAR(m4.y, 1, 1e-5f);
    EXPECT_NEAR(Vector(m4.x, 0, m4.z).length(), 1, 1e-5f);
    EXPECT_NEAR(m4.x * v.eye.m.k.x + m4.z * v.eye.m.k.z, 0, 1e-5f);
  });
}

// Freeing the scene frees every mesh buffer; sprites and planes that
// outlive it get new buffers under the next scene and never touch the old.
TEST(engine3d_Sprite, BuffersOutliveNoScene) {
  withDevice([] {
    auto r = std::make_unique<Recording>();
    Sprite sp;
    PlaneModel plane(2);
    ASSERT_NE(Sprite::sharedMesh(), nullptr);
    ASSERT_NE(plane.mesh(), nullptr);
    r.reset();
    EXPECT_EQ(Sprite::sharedMesh(), nullptr);
    EXPECT_EQ(plane.mesh(), nullptr);
    r = std::make_unique<Recording>();
    sp.setLocalPosition({0, 0, 5});
    sp.beginRender(1);
    sp.updateAutoFade({0, 0, 0});
    plane.setLocalPosition({0, -1, 0});
    plane.beginRender(1);
    plane.updateAutoFade({0, 0, 0});
    Camera cam;
    cam.setViewport(0, 0, 320, 240);
    RenderView v;
    v.camera = cam.getFrustum();
    v.world = Frustum(v.camera, v.eye);
    sp.render(v);
    plane.render(v);
    ASSERT_NE(Sprite::sharedMesh(), nullptr);
    EXPECT_EQ(Sprite::sharedMesh()->maxVertices(), 4 * Sprite::slotCount());
    EXPECT_NE(plane.mesh(), nullptr);
    EXPECT_TRUE(sp.queued(0));
    EXPECT_TRUE(plane.queued(0));
    sp.drawQueue(0);
    plane.drawQueue(0);
    EXPECT_EQ(r->lines("draw").size(), 2u);
  });
}

// ---- planes ---------------------------------------------------------------------------------

TEST(engine3d_Plane, GridAndEyeBelow) {
  withDevice([] {
    Recording r;
    for (auto [asked, drawn] : {std::pair{1, 1}, {4, 4}, {16, 16}, {17, 16}, {20, 16}}) {
      PlaneModel p(asked);
      EXPECT_EQ(p.segments(), drawn);
      EXPECT_EQ(p.mesh()->maxVertices(), drawn * drawn * 5);
      EXPECT_EQ(p.mesh()->maxTriangles(), drawn * drawn * 3);
    }
    PlaneModel p(4);
    p.beginRender(1);
    p.updateAutoFade({0, 0, 0});
    Camera cam;
    cam.setViewport(0, 0, 320, 240);
    auto view = [&](const Transform& eye) {
      RenderView v;
      v.eye = eye;
      v.camera = cam.getFrustum();
      v.world = Frustum(v.camera, eye);
      return v;
    };
    // Looking straight down from y 10: the far rectangle lies wholly below
    // the plane, so every cell is a quad.
    const Transform down(pitchMatrix(3.14159265f / 2), Vector(0, 10, 0));
    EXPECT_EQ(down.m.k.y < 0, true);
    p.render(view(down));
    EXPECT_EQ(p.vertexCount(), 4 * 4 * 4);
    EXPECT_EQ(p.triangleCount(), 4 * 4 * 2);
    EXPECT_TRUE(p.queued(0));
    p.drawQueue(0);
    // Level at y 1: the horizon cuts the grid; clipped polygons have 3..5
    // points.
    p.render(view(Transform(Matrix(), Vector(0, 1, 0))));
    EXPECT_GT(p.vertexCount(), 2);
    EXPECT_LE(p.vertexCount(), 4 * 4 * 5);
    EXPECT_EQ(p.triangleCount() * 3 <= p.vertexCount() * 3, true);
    p.drawQueue(0);
    // On the plane or below it: nothing.
    for (float y : {0.f, -1.f}) {
      p.render(view(Transform(Matrix(), Vector(0, y, 0))));
      EXPECT_EQ(p.vertexCount(), 0);
      EXPECT_FALSE(p.queued(0));
    }
    // A copy shares the buffer; freeing it keeps the buffer for the first.
    {
      std::unique_ptr<Entity> copy(p.clone());
      EXPECT_EQ(copy->getModel()->getPlaneModel()->mesh(), p.mesh());
    }
    EXPECT_EQ(p.mesh()->maxVertices(), 80);
  });
}

TEST(engine3d_Plane, SphereStopsAboveAndRisesThrough) {
  withDevice([] {
    Recording r;
    for (auto [from, to, want] : {std::tuple{5.f, -5.f, 1.001f}, {-5.f, 5.f, 5.f}}) {
      World w;
      PlaneModel plane(1);
      plane.setCollisionType(2);
      Object ball;
      ball.setCollisionType(1);
      ball.setRadius(1);
      ball.setLocalPosition({0, from, 0});
      ball.reset();
      w.insert(&plane);
      w.insert(&ball);
      w.addCollisionPair(1, 2, Object::kPolygons, 2);
      ball.setWorldPosition({0, to, 0});
      w.update(1);
      EXPECT_NEAR(ball.getWorldPosition().y, want, 1e-4f) << from;
      w.remove(&ball);
      w.remove(&plane);
    }
    // The normal follows the plane's rotation.
    PlaneModel plane(1);
    Collision c;
    const Transform tilted(rollMatrix(3.14159265f / 2), Vector());
    EXPECT_TRUE(plane.collide(Ray({-5, 0, 0}, {10, 0, 0}), 1, c, tilted));
    EXPECT_TRUE(near(c.normal, tilted.m.j.normalized()));
  });
}

// ---- lights ---------------------------------------------------------------------------------

TEST(engine3d_Light, FollowsItsTransformAndCopiesLightNothing) {
  withDevice([] {
    Recording r;
    Pivot parent;
    LightObject* light = new LightObject(3);
    light->setParent(&parent);
    parent.setLocalRotation(rotationQuat(0, 3.14159265f / 2, 0));
    parent.setLocalPosition({1, 2, 3});
    light->setRange(10);
    light->setColor(.5f, .25f, 1);
    light->setConeAngles(.1f, .5f);
    light->beginRender(1);
    SceneLight* sl = light->sceneLight();
    ASSERT_NE(sl, nullptr);
    EXPECT_TRUE(near(sl->light.position, {1, 2, 3}));
    EXPECT_TRUE(near(sl->light.direction, parent.getWorldTform().m.k));
    EXPECT_FLOAT_EQ(sl->light.attenuation1, .1f);
    EXPECT_EQ(sl->light.diffuse.g, .25f);
    EXPECT_EQ(sl->light.phi, .5f);
    std::unique_ptr<Entity> copy(light->clone());
    EXPECT_EQ(copy->getLight(), nullptr);
    // The scene lights what was made through it: one light.
    r.scene->begin();
    EXPECT_EQ(r.lines("light ").size(), 1u);
    // A light outliving its scene does nothing, and is freed safely.
    r.scene.reset();
    EXPECT_EQ(light->sceneLight(), nullptr);
    light->enable(false);
    light->setParent(nullptr);
    delete light;
  });
}

TEST(engine3d_Listener, ExistsWithoutAudio) {
  withDevice([] {
    Listener l(1, 1, 1);
    l.update();
    std::unique_ptr<Entity> copy(l.clone());
    EXPECT_NE(copy->getListener(), nullptr);
  });
}

}  // namespace
}  // namespace vx::e3d
