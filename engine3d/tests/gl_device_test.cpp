// The OpenGL device on its own: context, off-screen frame, one draw and the
// picture read back into a canvas, and the draws it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../platform/gl_context.h"
#include "e3d_device.h"
#include "vexil/testing/e3d_render.h"

namespace vx::e3d {
namespace {

using test::channelsNear;
using test::withDevice;

// Three vertices of a triangle covering the left half of the view, drawn
// with lighting off in the vertex colour.
void writeTriangle(MeshBuffer& mb, uint32_t argb) {
  const float pos[3][3] = {{-1, -1, 0.5f}, {-1, 3, 0.5f}, {0.999f, -1, 0.5f}};
  for (int n = 0; n < 3; ++n) {
    uint8_t* v = mb.vertices() + n * 44;
    std::memset(v, 0, 44);
    std::memcpy(v, pos[n], 12);
    std::memcpy(v + 24, &argb, 4);
  }
  mb.indices()[0] = 0, mb.indices()[1] = 1, mb.indices()[2] = 2;
}

TEST(engine3d_GLDevice, DrawsAndReadsBack) {
  withDevice([] {
    GraphicsDevice& gd = *graphicsDevice();
    Canvas* c = gd.createCanvas(64, 48, 0);
    ASSERT_NE(c, nullptr);
    std::string why;
    auto dev = createGLDevice(64, 48, &why);
    ASSERT_NE(dev, nullptr) << why;
    DeviceCaps caps;
    ASSERT_TRUE(dev->getCaps(caps));
    EXPECT_GE(caps.maxStages, 2u);
    MeshBuffer* mb = gd.createMesh(3, 1, 0);
    writeTriangle(*mb, 0xFF00FF00u);
    dev->beginScene();
    dev->setViewport({0, 0, 64, 48, 0, 1});
    dev->setRenderState(rs::kLighting, 0);
    dev->setRenderState(rs::kCullMode, kCullNone);
    dev->clear(kClearTarget | kClearZ, 0xFF0000FFu, 1);
    dev->drawIndexed(*mb, 0, 3, 0, 1);
    // Out of range: past the buffer, and an index reaching the count.
    dev->drawIndexed(*mb, 1, 3, 0, 1);
    mb->indices()[2] = 3;
    dev->drawIndexed(*mb, 0, 3, 0, 1);
    dev->endScene();
    c->writePixelFast(40, 0, 0xFFFF0000u);
    dev->storeTarget(*c, Rect{0, 1, 64, 48});
    EXPECT_TRUE(channelsNear(c->readPixelFast(10, 24), 0xFF00FF00u, 0));
    EXPECT_TRUE(channelsNear(c->readPixelFast(50, 24), 0xFF0000FFu, 0));
    // The row outside the rectangle stays as it was.
    EXPECT_TRUE(channelsNear(c->readPixelFast(40, 0), 0xFFFF0000u, 0));
    gd.freeMesh(mb);
  });
}

}  // namespace
}  // namespace vx::e3d

namespace vx::e3d {
namespace {

// SDL's dummy driver has no OpenGL: the context is EGL's.  Under the
// offscreen driver (its own CTest case) SDL's hidden window carries it.
TEST(engine3d_GLDevice, ContextFollowsTheVideoDriver) {
  withDevice([] {
    std::string why;
    auto ctx = GLContext::create(&why);
    ASSERT_NE(ctx, nullptr) << why;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool offscreen = driver && std::string(driver) == "offscreen";
    EXPECT_EQ(ctx->kind(), offscreen ? GLContext::Kind::Sdl : GLContext::Kind::Egl) << why;
    EXPECT_NE(ctx->getProcAddress("glGenFramebuffers"), nullptr);
  });
}

}  // namespace
}  // namespace vx::e3d
