// Texture and brush commands through the registered functions.
#include "vexil/canvas.h"
#include "vexil/testing/g3d_commands.h"
#include "vexil/testing/gfx2d.h"

namespace vx {
namespace {

using namespace g3dtest;
using g3d::state;

// at() throws for an id that is not live, so a wrong handle fails the test here instead of quietly
// adding a map entry as operator[] would.
e3d::Texture& texOf(int32_t id) { return state().liveTextures.at(id)->texture; }
e3d::Brush& brushOf(int32_t id) { return state().liveBrushes.at(id)->brush; }

// The signature's defaults are spelled out as arguments too, since call receives the full list.
// The 16 by 8 size leaves room for the pixel at (3, 4) that a later test plots.
int32_t createTexture(int32_t frames = 1) {
  return call<int32_t>("%CreateTexture%width%height%flags=0%frames=1", 16, 8, 0, frames);
}

TEST(engine3d_G3DTextures, LoadingAnswersAHandleOnlyForAFirstFrame) {
  vxtest::TempDir dir("g3dtex");
  const std::string file = dir / "strip.bmp";
  gfxtest::writeTestBmp(file, 8, 2, std::vector<uint32_t>(16, 0x00FF00));
  with3D([&] {
    // Taken before the failing loads, so the comparison after them shows that neither left a live
    // texture behind.
    const size_t before = state().liveTextures.size();
    EXPECT_EQ(call<int32_t>("%LoadTexture$file%flags=1", str(dir / "missing.bmp"), 1), 0);
    // An 8 by 2 picture cut into 2 by 2 cells gives four, numbered 0 to 3, so a first cell of 4 is
    // already outside.
    EXPECT_EQ(call<int32_t>("%LoadAnimTexture$file%flags%width%height%first%count", str(file), 1,
                            2, 2, 4, 2),
              0);  // cells past the last
    EXPECT_EQ(state().liveTextures.size(), before);
    // Cells 1, 2 and 3 are the largest run that fits from cell 1: 1 + 3 = 4, exactly the number of
    // cells.
    const int32_t t = call<int32_t>("%LoadAnimTexture$file%flags%width%height%first%count",
                                    str(file), 1, 2, 2, 1, 3);
    ASSERT_NE(t, 0);
    EXPECT_EQ(texOf(t).frameCount(), 3);
    EXPECT_EQ(call<int32_t>("%TextureWidth%texture", t), 2);
    EXPECT_EQ(call<int32_t>("%TextureHeight%texture", t), 2);
    // A brush from a file: white, the texture in layer 0, its scale left
    // alone when both scales are 1.
    const int32_t b = call<int32_t>("%LoadBrush$file%texture_flags=1#u_scale=1#v_scale=1",
                                    str(file), 1, 1.f, 1.f);
    ASSERT_NE(b, 0);
    EXPECT_FLOAT_EQ(brushOf(b).getRed(), 1.0f);
    // A null matrix means that no transform was ever set, which differs from a stored scale of 1.
    EXPECT_EQ(brushOf(b).getTexture(0).getMatrix(), nullptr);
    const int32_t scaled = call<int32_t>("%LoadBrush$file%texture_flags=1#u_scale=1#v_scale=1",
                                         str(file), 1, 2.f, 1.f);
    // A scale of 2 is kept as its inverse, 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(brushOf(scaled).getTexture(0).getScaleU(), 0.5f);
    EXPECT_EQ(call<int32_t>("%LoadBrush$file%texture_flags=1#u_scale=1#v_scale=1",
                            str(dir / "none.bmp"), 1, 1.f, 1.f),
              0);
  });
}

// The commands describe how the picture moves over the surface, while the texture keeps the
// inverse, which is applied to the coordinates: scales become reciprocals, angles and offsets
// change sign.
TEST(engine3d_G3DTextures, TransformsAreStoredInverted) {
  with3D([] {
    const int32_t t = createTexture();
    call("ScaleTexture%texture#u_scale#v_scale", t, 2.f, 4.f);
    EXPECT_FLOAT_EQ(texOf(t).getScaleU(), 0.5f);
    EXPECT_FLOAT_EQ(texOf(t).getScaleV(), 0.25f);
    call("ScaleTexture%texture#u_scale#v_scale", t, 0.f, 8.f);  // 0 keeps that scale
    EXPECT_FLOAT_EQ(texOf(t).getScaleU(), 0.5f);
    // 1 / 8 = 0.125, so v took the new value although u was skipped in the same call.
    EXPECT_FLOAT_EQ(texOf(t).getScaleV(), 0.125f);
    call("RotateTexture%texture#angle", t, 90.f);
    call("PositionTexture%texture#u_offset#v_offset", t, 0.25f, 0.5f);
    // Read after the last transform command, so the matrix checked below combines scale, rotation
    // and position.
    const float* m = texOf(t).getMatrix();
    ASSERT_NE(m, nullptr);
    // Stored angle -90 degrees: rows (cos·su, -sin·sv), (sin·su, cos·sv), offsets.
    EXPECT_NEAR(m[0], 0, 1e-6);
    // With su = 0.5, sv = 0.125 and sin(-90) = -1, this is -(-1) * 0.125 = 0.125.
    EXPECT_NEAR(m[1], 0.125f, 1e-6);
    // sin(-90) * su = -1 * 0.5 = -0.5. The second row starts at index 3 because rows are three
    // floats apart.
    EXPECT_NEAR(m[3], -0.5f, 1e-6);
    // The offsets are only negated. Neither the scale nor the rotation touches them, so 0.25 is
    // kept as -0.25.
    EXPECT_FLOAT_EQ(m[6], -0.25f);
    EXPECT_FLOAT_EQ(m[7], -0.5f);
    call("TextureBlend%texture%blend", t, 3);
    call("TextureCoords%texture%coords", t, 1);
    EXPECT_EQ(texOf(t).getBlend(), 3);
    EXPECT_EQ(texOf(t).getCoords(), 1);
  });
}

TEST(engine3d_G3DTextures, TextureBufferIsA2DBufferOfTheFrame) {
  with3D([] {
    const int32_t t = createTexture(2);
    // Frames count from 0, so 1 is the last of the two, and 2 and -1 below fall just outside and
    // answer 0.
    const int32_t buf = call<int32_t>("%TextureBuffer%texture%frame=0", t, 1);
    ASSERT_NE(buf, 0);
    // The buffer handle resolves to the frame's own canvas, not to a copy, so drawing through it
    // changes the texture.
    EXPECT_EQ(handles().find(buf, kCanvas), texOf(t).getCanvas(1));
    EXPECT_EQ(call<int32_t>("%TextureBuffer%texture%frame=0", t, 2), 0);
    EXPECT_EQ(call<int32_t>("%TextureBuffer%texture%frame=0", t, -1), 0);
    // 2D commands draw into it.
    call("SetBuffer%buffer", buf);
    call("Color%red%green%blue", 0, 0, 255);
    call("Plot%x%y", 3, 4);
    Canvas* c = texOf(t).getCanvas(1);
    // The mask drops the top byte, so only the colour is compared and not the alpha.
    EXPECT_EQ(c->readPixel(3, 4) & 0xFFFFFF, 0x0000FFu);
  });
}

TEST(engine3d_G3DTextures, FreeingAHandleKeepsWhatWasPaintedWithIt) {
  with3D([] {
    const int32_t t = createTexture();
    const int32_t b = call<int32_t>("%CreateBrush#red=255#green=255#blue=255", 255.f, 127.5f, 0.f);
    // Colours arrive as 0 to 255 and are stored multiplied by this factor, about 1 / 255, so 127.5
    // becomes roughly 0.5.
    EXPECT_FLOAT_EQ(brushOf(b).getGreen(), 127.5f * 0.003921569f);
    call("BrushTexture%brush%texture%frame=0%index=0", b, t, 0, 2);
    call("BrushTexture%brush%texture%frame=0%index=0", b, t, 0, 8);   // outside 0-7: nothing
    call("BrushTexture%brush%texture%frame=0%index=0", b, t, 0, -1);
    // The count is the highest layer used plus one: only index 2 was set, which gives 3 with
    // layers 0 and 1 left empty. Had index 8 been accepted, the count would be larger.
    EXPECT_EQ(brushOf(b).layerCount(), 3);
    call("BrushAlpha%brush#alpha", b, 0.5f);
    call("BrushShininess%brush#shininess", b, 0.25f);
    call("BrushBlend%brush%blend", b, 3);
    call("BrushFX%brush%fx", b, 17);
    // This copy must be made before the frees, because it is what holds on to the brush's settings
    // and texture afterwards.
    const e3d::Brush kept = brushOf(b);
    // Fetched while the handle is live; once the texture is freed, texOf would throw.
    Canvas* canvas = texOf(t).getCanvas(0);
    call("FreeBrush%brush", b);
    call("FreeTexture%texture", t);
    EXPECT_EQ(handles().find(t, kTexture), nullptr);
    // The same canvas address shows that the brush shares the texture and keeps it alive, and did
    // not clone it.
    EXPECT_EQ(kept.getTexture(2).getCanvas(0), canvas);
    EXPECT_FLOAT_EQ(kept.getAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(kept.getShininess(), 0.25f);
    EXPECT_EQ(kept.getBlend(), 3);
    EXPECT_EQ(kept.getFX(), 17);
  });
  // A freed handle must raise the same message with and without debugging. run3D does not open the
  // 3D mode by itself, so each body calls graphics3D first.
  for (bool debug : {true, false}) {
    EXPECT_EQ(run3D([] {
                graphics3D();
                const int32_t t = createTexture();
                call("FreeTexture%texture", t);
                call("FreeTexture%texture", t);
              }, debug),
              "Texture does not exist");
    EXPECT_EQ(run3D([] {
                graphics3D();
                const int32_t b = call<int32_t>("%CreateBrush#red=255#green=255#blue=255", 1.f,
                                                1.f, 1.f);
                call("FreeBrush%brush", b);
                call("BrushFX%brush%fx", b, 1);
              }, debug),
              "Brush does not exist");
  }
}

}  // namespace
}  // namespace vx
