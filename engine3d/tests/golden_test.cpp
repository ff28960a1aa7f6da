// Reference pictures: three small scenes rendered on the OpenGL device and
// compared with reviewed pictures in tests/golden (each channel within
// 3/255; at most 1 % of the pixels, edges mostly, beyond).  With
// VEXIL_UPDATE_GOLDEN=1 the pictures are written anew instead.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "e3d_scene.h"
#include "vexil/testing/e3d_cube.h"
#include "vexil/testing/e3d_render.h"
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

using test::kPi;
using test::CubeModel;
using test::Stage;

// The size is also spelled out in readPng's message and fixed in the stored pictures, so all of
// them have to change together.
constexpr int kW = 160, kH = 120;

std::string goldenPath(const char* name) {
  return std::string(VX_E3D_GOLDEN_DIR) + "/" + name + ".png";
}

// Needs the device alive and the finished picture still in the back canvas. The top byte of each
// word is forced to 0xFF, so the PNG is opaque whatever the canvas holds there.
std::vector<uint32_t> grab() {
  Canvas& c = *graphicsDevice()->backCanvas();
  std::vector<uint32_t> px(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) px[size_t(y) * kW + x] = c.readPixelFast(x, y) | 0xFF000000u;
  return px;
}

// ARGB words are B, G, R, A in memory.
bool writePng(const std::string& path, const std::vector<uint32_t>& px) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = kW;
  img.height = kH;
  img.format = PNG_FORMAT_BGRA;
  // The row stride counts channel components, four a pixel, so it is 640 here.
  return png_image_write_to_file(&img, path.c_str(), 0, px.data(), kW * 4, nullptr) != 0;
}

bool readPng(const std::string& path, std::vector<uint32_t>& px, std::string& why) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    why = img.message;
    return false;
  }
  // Checked before px is sized, so success means exactly kW * kH words. The read is still open at
  // this point and must be freed by hand; png_image_finish_read frees it by itself, even on
  // failure.
  if (img.width != unsigned(kW) || img.height != unsigned(kH)) {
    png_image_free(&img);
    why = "not 160 x 120";
    return false;
  }
  // The header read filled in the file's own format; replacing it makes libpng convert to the word
  // layout grab returns.
  img.format = PNG_FORMAT_BGRA;
  px.assign(size_t(kW) * kH, 0);
  if (!png_image_finish_read(&img, nullptr, px.data(), kW * 4, nullptr)) {
    why = img.message;
    return false;
  }
  return true;
}

void compareWithGolden(const char* name, const std::function<void(Scene&, Stage&)>& scene) {
  test::withDevice([&] {
    setSceneFactory(&makeScene);
    gfxtest::linked<void (*)(int32_t, int32_t, int32_t, int32_t)>(
        "Graphics3D%width%height%depth=0%mode=0")(kW, kH, 0, 2);
    Scene* s = Scene::current();
    ASSERT_NE(s, nullptr);
    std::vector<uint32_t> got;
    {
      // The picture is copied while the stage stands; the block's end destroys the stage, and the
      // comparison needs only the copied words.
      Stage stage;
      scene(*s, stage);
      got = grab();
    }
    const char* update = std::getenv("VEXIL_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites the picture, and such a run returns without comparing
    // anything.
    if (update && std::string(update) == "1") {
      ASSERT_TRUE(writePng(goldenPath(name), got)) << goldenPath(name);
      return;
    }
    std::vector<uint32_t> want;
    std::string why;
    // A failed read leaves the lambda here, so the loop below can index want by got's size.
    ASSERT_TRUE(readPng(goldenPath(name), want, why)) << goldenPath(name) << ": " << why;
    int beyond = 0;
    for (size_t n = 0; n < got.size(); ++n)
      if (!test::channelsNear(got[n], want[n], 3)) ++beyond;
    // 160 * 120 / 100 allows 192 differing pixels; the 193rd fails the test.
    EXPECT_LE(beyond, kW * kH / 100)
        << name << ": " << beyond << " pixels differ (a reviewed change of the picture: run "
        << "with VEXIL_UPDATE_GOLDEN=1 to write it into " << goldenPath(name) << ")";
  });
}

// An n × n checker of two colours in a texture of `size` pixels a side.
Texture checker(int size, int n, uint32_t a, uint32_t b, uint32_t flags) {
  Texture t(size, size, flags, 1);
  Canvas* c = t.getCanvas(0);
  // With size 16 and n 4 a cell is 4 pixels wide: x = 5 falls in column 1, and in row 0 the odd
  // sum picks a. The top left cell gets b.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      c->writePixelFast(x, y, ((x * n / size) + (y * n / size)) % 2 ? a : b);
  return t;
}

TEST(engine3d_Golden, LitTexturedCubeWithSprite) {
  compareWithGolden("lit_cube_sprite", [](Scene& scene, Stage& s) {
    Camera* cam = s.camera(kW, kH);
    cam->setClsColor(.1f, .1f, .2f);
    scene.setAmbient(.2f, .2f, .2f);
    LightObject* light = s.add(new LightObject(1));
    light->setLocalRotation(rotationQuat(kPi / 5, -kPi / 6, 0));
    CubeModel* cube = s.add(new CubeModel);
    cube->setLocalPosition({0, 0, 5});
    cube->setLocalRotation(rotationQuat(kPi / 9, kPi / 6, 0));
    cube->setTexture(checker(16, 4, 0xFFFFFFFFu, 0xFFE08020u, texflags::kColor), 0, 0);
    Sprite* sp = s.add(new Sprite);
    sp->setLocalPosition({-1.6f, 1, 4});
    sp->setScale(.4f, .4f);
    sp->setRotation(kPi / 8);
    sp->setColor(.2f, 1, .3f);
    sp->setFX(fx::kFullBright);
    s.world.render(1);
  });
}

TEST(engine3d_Golden, PlaneWithFog) {
  compareWithGolden("plane_fog", [](Scene&, Stage& s) {
    Camera* cam = s.camera(kW, kH);
    cam->setLocalPosition({0, 2, 0});
    cam->setLocalRotation(rotationQuat(kPi / 18, 0, 0));
    // The same colour as the fog below, so the far end of the plane fades into the background.
    cam->setClsColor(.6f, .7f, .8f);
    cam->setFogMode(1);
    cam->setFogRange(2, 40);
    cam->setFogColor(.6f, .7f, .8f);
    PlaneModel* plane = s.add(new PlaneModel(8));
    Texture t = checker(16, 2, 0xFF208020u, 0xFFD0D0A0u, texflags::kColor);
    t.setScale(.25f, .25f);
    plane->setTexture(t, 0, 0);
    plane->setFX(fx::kFullBright);
    s.world.render(1);
  });
}

TEST(engine3d_Golden, TwoCamerasWithTheirViewports) {
  compareWithGolden("two_cameras", [](Scene& scene, Stage& s) {
    scene.setAmbient(.3f, .3f, .3f);
    s.add(new LightObject(1))->setLocalRotation(rotationQuat(kPi / 6, kPi / 5, 0));
    Camera* left = s.camera(kW, kH);
    left->setViewport(0, 0, kW / 2, kH);
    left->setClsColor(.3f, 0, 0);
    Camera* right = s.camera(kW, kH);
    // Covers x 80 to 159 and y 30 to 89; the strips above and below it lie in neither viewport.
    right->setViewport(kW / 2, kH / 4, kW / 2, kH / 2);
    right->setClsColor(0, 0, .3f);
    right->setZoom(2);
    // The cube at (0, 0, 6) lies along (-3, -2, 6) from here: yaw is atan(3 / 6) = .46 and pitch
    // atan(2 / 6.71) = .29. Moving either object means new angles.
    right->setLocalPosition({3, 2, 0});
    right->setLocalRotation(rotationQuat(.29f, .46f, 0));  // towards the cube
    CubeModel* cube = s.add(new CubeModel);
    cube->setLocalPosition({0, 0, 6});
    cube->setLocalRotation(rotationQuat(0, kPi / 4, 0));
    cube->setColor(1, .8f, .2f);
    s.world.render(1);
  });
}

}  // namespace
}  // namespace vx::e3d
