// Whole frames through the OpenGL device (software rendering): a .3ds
// model loaded with the default, mirroring conversion draws the same with
// back faces culled as without culling (its winding was reversed with the
// mirror), an MD2 model blended halfway between two frames is drawn
// halfway between them, and the textures a model names are found beside
// it or from the working folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "e3d_scene.h"
#include "md2_model.h"
#include "mesh_model.h"
#include "real_files.h"
#include "threeds_loader.h"
#include "vexil/canvas.h"
#include "vexil/testing/e3d_cube.h"
#include "vexil/testing/e3d_render.h"
#include "vexil/testing/files.h"
#include "vexil/testing/md2_writer.h"
#include "vexil/testing/threeds_writer.h"
#include "vexil/testing/x_writer.h"
#include "x_loader.h"

namespace vx::e3d {
namespace {

using test::Stage;

void with3D(const std::function<void(Stage&)>& body) {
  test::withDevice([&] {
    setSceneFactory(&makeScene);
    gfxtest::linked<void (*)(int32_t, int32_t, int32_t, int32_t)>(
        "Graphics3D%width%height%depth=0%mode=0")(160, 120, 0, 2);
    ASSERT_NE(Scene::current(), nullptr);
    Stage stage;
    body(stage);
  });
}

std::vector<uint32_t> frame() {
  Canvas& c = *graphicsDevice()->backCanvas();
  std::vector<uint32_t> px;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) px.push_back(c.readPixelFast(x, y) & 0xFFFFFF);
  return px;
}

TEST(formats3d_Render, MirroredThreeDSModelShowsItsFrontFaces) {
  VX_REAL_FILE(path, "3DS/cube_with_diffuse_texture.3DS");
  with3D([&](Stage& s) {
    s.camera(160, 120);
    const Transform swapYZ(Matrix({1, 0, 0}, {0, 0, 1}, {0, 1, 0}), {0, 0, 0});
    MeshModel* m = ThreeDSMeshLoader().load(path, swapYZ, 1);
    ASSERT_NE(m, nullptr);
    s.add(m);
    for (Entity* c : std::vector<Entity*>(m->children())) s.add(c);
    // Fit the model in front of the camera, turned so three faces show.
    const Box box = [&] {
      Box b;
      for (Entity* c : m->children())
        for (const auto& sf : c->getModel()->getMeshModel()->surfaces())
          for (int32_t i = 0; i < sf->vertexCount(); ++i)
            b.update(c->getWorldTform() * sf->vertex(i).position());
      return b;
    }();
    const float size = std::max({box.width(), box.height(), box.depth()});
    ASSERT_GT(size, 0);
    m->setLocalScale(Vector(3, 3, 3) / size);
    m->setLocalRotation(rotationQuat(0.5f, 0.7f, 0));
    m->setLocalPosition(Vector(0, 0, 5) -
                        rotationQuat(0.5f, 0.7f, 0).rotate(box.centre() * (3 / size)));
    auto paint = [&](int32_t fx) {
      m->setFX(fx);
      for (Entity* c : m->children()) c->getModel()->setFX(fx);
    };
    paint(fx::kFullBright);
    s.world.render(1);
    const std::vector<uint32_t> culled = frame();
    paint(fx::kFullBright | fx::kNoCull);
    s.world.render(1);
    const std::vector<uint32_t> all = frame();
    size_t drawn = 0, differ = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      drawn += all[i] != 0;
      differ += !test::channelsNear(culled[i], all[i], 2);
    }
    EXPECT_GT(drawn, all.size() / 10);
    EXPECT_EQ(differ, 0u) << "of " << drawn << " pixels drawn";
  });
}

TEST(formats3d_MD2Render, HalfwayBlendDrawsBetweenTheFrames) {
  testing3d::MD2Spec spec;
  spec.shift = 20;  // frame 1 stands 20 units further along engine x
  spec.tris = {{0, 1, 2, 0, 1, 2}};
  spec.st = {{0, 0}, {32, 0}, {32, 16}};
  spec.numXyz = 3;
  auto bytes = testing3d::writeMD2(spec).bytes;
  // Every frame the same triangle (0,0,0) (1,2,1) (0,4,2), only shifted:
  // the file's x byte (engine z) kept to n, vertex 2's y byte (engine x) 0.
  for (size_t f = 0; f < 4; ++f) {
    const size_t at = 68 + 3 * 4 + 12 + f * 52 + 40;
    for (size_t n = 0; n < 3; ++n) bytes[at + n * 4] = uint8_t(n);
    bytes[at + 2 * 4 + 1] = 0;
  }
  with3D([&](Stage& s) {
    s.camera(160, 120);
    auto* md2 = s.add(new MD2Model(bytes));
    ASSERT_TRUE(md2->loaded());
    md2->setFX(fx::kFullBright | fx::kNoCull);
    // Frame 0 spans x 0..1, frame 1 x 20..21.
    md2->setLocalPosition({-10.5f, -2, 30});
    auto centreX = [&](int32_t first, float elapsed) {
      md2->animate(first, 3, 1, 1, 0);
      md2->animate(elapsed);
      s.world.render(1);
      const auto px = frame();
      double sum = 0;
      int n = 0;
      for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
          if (px[size_t(y * 160 + x)]) sum += x, ++n;
      EXPECT_GT(n, 0);
      return n ? sum / n : -1.0;
    };
    const double a = centreX(0, 0), b = centreX(1, 0), half = centreX(0, 0.5f);
    EXPECT_LT(a + 20, b);
    EXPECT_NEAR(half, (a + b) / 2, 1.0);
  });
}

// A full-bright quad filling the middle of the picture whose one material
// names `texture`, as a .x or a .3ds file.
std::vector<uint8_t> texturedQuad(bool threeDS, const std::string& texture) {
  if (!threeDS)
    return testing3d::xText(
        "Frame F { Mesh m { 4; -1;-1;0;, 1;-1;0;, 1;1;0;, -1;1;0;; 1; 4;0,1,2,3;;\n"
        " MeshTextureCoords { 4; 0;1;, 1;1;, 1;0;, 0;0;; }\n"
        " MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;\n"
        "  TextureFilename { \"" + texture + "\"; } } } } }\n");
  testing3d::ThreeDSWriter w;
  w.begin(0x4D4D);
  w.begin(0x3D3D);
  w.begin(0xAFFF);
  w.begin(0xA000);
  w.str("skin");
  w.end();
  w.begin(0xA200);
  w.begin(0xA300);
  w.str(texture);
  w.end();
  w.end();
  w.end();
  w.object("q", {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, {0, 1, 2, 0, 2, 3},
           {0, 1, 1, 1, 1, 0, 0, 0}, {}, "skin");
  w.end();
  w.end();
  return w.bytes;
}

TEST(formats3d_Render, ModelTexturesBesideTheModelOrFromTheWorkingFolder) {
  // The working folder holds tex/red.bmp and the model folder models/; the
  // name's file part is looked for beside the model first, the name as
  // written from the working folder next.
  vxtest::WorkDir dir("mtex");
  ASSERT_EQ(mkdir("tex", 0755), 0);
  ASSERT_EQ(mkdir("models", 0755), 0);
  gfxtest::writeTestBmp("tex/red.bmp", 4, 4, std::vector<uint32_t>(16, 0xFF0000));
  gfxtest::writeTestBmp("models/blue.bmp", 4, 4, std::vector<uint32_t>(16, 0x0000FF));
  gfxtest::writeTestBmp("green.bmp", 4, 4, std::vector<uint32_t>(16, 0x00FF00));
  gfxtest::writeTestBmp("models/green.bmp", 4, 4, std::vector<uint32_t>(16, 0xFFFF00));
  struct Case {
    const char* texture;
    uint32_t colour;
  } const cases[] = {
      {"tex\\Red.BMP", 0xFF0000},     // from the working folder
      {"Maps\\BLUE.bmp", 0x0000FF},   // its file part beside the model
      {"green.bmp", 0xFFFF00},          // beside the model wins
      {"tex\\missing.bmp", 0xFFFFFF}, // nowhere: white
  };
  with3D([&](Stage& s) {
    s.camera(160, 120);
    for (bool threeDS : {false, true})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(threeDS ? "3ds " : "x ") + c.texture);
        const std::string file = threeDS ? "models/quad.3ds" : "models/quad.x";
        vxtest::writeFile(file, texturedQuad(threeDS, c.texture));
        std::unique_ptr<MeshModel> m(threeDS ? ThreeDSMeshLoader().load(file, Transform(), 1)
                                             : XMeshLoader().load(file, Transform(), 1));
        ASSERT_NE(m, nullptr);
        std::vector<Entity*> parts{m.get()};
        for (Entity* e : m->children()) parts.push_back(e);
        for (Entity* e : parts) {
          e->getModel()->setFX(fx::kFullBright | fx::kNoCull);
          s.world.insert(e);
        }
        m->setLocalPosition({0, 0, 3});
        s.world.render(1);
        EXPECT_TRUE(test::channelsNear(frame()[60 * 160 + 80], c.colour, 2));
        for (Entity* e : parts) s.world.remove(e);
      }
  });
}

}  // namespace
}  // namespace vx::e3d
