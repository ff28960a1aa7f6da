// Levels and terrains through the 3D commands, on the OpenGL device: a
// level loaded by LoadBSP draws a picture from inside and stops a falling
// sphere; terrains made by CreateTerrain and LoadTerrain draw refined and
// collide, all through UpdateWorld and RenderWorld.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bsp_model.h"
#include "e3d_terrain.h"
#include "g3d_module.h"
#include "terrain_lod.h"
#include "vexil/canvas.h"
#include "vexil/formats3d_bsp.h"
#include "vexil/modules.h"
#include "vexil/testing/files.h"
#include "vexil/testing/g3d_commands.h"
#include "vexil/testing/gfx2d.h"
#include "vexil/testing/synthetic_level.h"

namespace vx {
namespace {

using namespace g3dtest;
using I = int32_t;
using F = float;

const bool kInstalled = (installLevelFormats(), true);

// Triangles one RenderWorld draws.
uint32_t renderWorld() {
  call("RenderWorld", 1.f);
  return uint32_t(call<int32_t>("TrisRendered"));
}

// Pixels of the last frame that are not the clear colour (black).
int litPixels() {
  Canvas& c = g3d::state().scene->target();
  c.lock();
  int n = 0;
  for (int32_t y = 0; y < c.getHeight(); ++y)
    for (int32_t x = 0; x < c.getWidth(); ++x) n += (c.readPixelFast(x, y) & 0xFFFFFF) != 0;
  c.unlock();
  return n;
}

// A pivot of radius r dropped from `from` by `fall` onto type 2; its height
// after one update.
float drop(const e3d::Vector& from, float r, float fall) {
  const I ball = call<I>("CreatePivot", I(0));
  call("EntityRadius", ball, F(r));
  call("EntityType", ball, I(1), I(0));
  call("Collisions", I(1), I(2), I(2), I(2));
  call("PositionEntity", ball, F(from.x), F(from.y), F(from.z), I(0));
  call("ResetEntity", ball);
  call("PositionEntity", ball, F(from.x), F(from.y - fall), F(from.z), I(0));
  call("UpdateWorld", F(1));
  EXPECT_GE(call<I>("CountCollisions", ball), 1);
  return call<F>("EntityY", ball, I(1));
}

TEST(formats3d_LevelCommands, TheDefaultModuleChainInstallsLevelsAndTerrains) {
  g3d::setLevelHooks({});
  e3d::setTerrainDetailerMaker(nullptr);
  const ModuleChain& chain = defaultModules();
  const ModuleDef* m3d = nullptr;
  for (int i = 0; i < chain.count; ++i)
    if (chain.modules[i].link == &graphics3d_link) m3d = &chain.modules[i];
  ASSERT_NE(m3d, nullptr);
  ASSERT_TRUE(m3d->create());
  EXPECT_NE(g3d::levelHooks().load, nullptr);
  e3d::Terrain t(2);
  EXPECT_NE(t.detailer(), nullptr);
  m3d->destroy();
}

TEST(formats3d_LevelCommands, SyntheticLevelDrawsCollidesAndSwitches) {
  ASSERT_TRUE(kInstalled);
  // LoadBSP lowers the name; the file is still found in its own case.
  const std::string folder = "/tmp/Vx_Level_Cmds_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/Room.BSP";
  const std::vector<uint8_t> b = e3d::test::syntheticLevel().bytes();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  with3D([&path] {
    EXPECT_EQ(call<I>("LoadBSP", str(path + ".missing"), F(0), I(0)), 0);
    const I level = call<I>("LoadBSP", str(path), F(0), I(0));
    ASSERT_NE(level, 0);
    call("EntityType", level, I(2), I(0));
    e3d::BSPModel* m = e3d::Entity::fromHandle(level)->getModel()->getBSPModel();
    ASSERT_NE(m, nullptr);
    call("BSPAmbientLight", level, F(255), F(51), F(0));
    EXPECT_FLOAT_EQ(m->rep().ambient[1], 51 * 0.003921569f);
    call("BSPLighting", level, I(0));
    EXPECT_FALSE(m->rep().lighting());
    call("BSPLighting", level, I(1));

    const I cam = call<I>("CreateCamera", I(0));
    call("PositionEntity", cam, F(0), F(50), F(25), I(0));
    EXPECT_GT(renderWorld(), 0u);
    EXPECT_GT(litPixels(), 0);
    // Dropped onto the floor of A: resting a radius above it.
    EXPECT_NEAR(drop({0, 80, 75}, 5, 90), 5, 1e-2);
  });
  std::filesystem::remove_all(folder);
}

TEST(formats3d_LevelCommands, RealLevelsDrawFromInsideAndStopASphere) {
  for (const char* file : {"ps37ctf.bsp", "oa_ctf2.bsp"}) {
    SCOPED_TRACE(file);
    const std::string path = std::string(VX_LEVELS_DIR) + "/maps/" + file;
    if (!std::ifstream(path).good()) GTEST_SKIP() << file << " is not installed";
    with3D([&path] {
      const I level = call<I>("LoadBSP", str(path), F(0), I(0));
      ASSERT_NE(level, 0);
      call("EntityType", level, I(2), I(0));
      const e3d::BSPRep& rep = e3d::Entity::fromHandle(level)->getModel()->getBSPModel()->rep();
      // The middle of the first leaf in a cluster that has faces to draw.
      e3d::Vector inside;
      for (const e3d::BSPLeaf& l : rep.leaves())
        if (l.cluster >= 0 && l.faces.size() > 3) {
          inside = l.box.centre();
          break;
        }
      const I cam = call<I>("CreateCamera", I(0));
      call("PositionEntity", cam, F(inside.x), F(inside.y), F(inside.z), I(0));
      int32_t total = 0;
      for (const auto& g : rep.groups()) total += g->triangleCount;
      int lit = 0;
      for (int turn = 0; turn < 4; ++turn) {
        call("RotateEntity", cam, F(0), F(90.f * float(turn)), F(0), I(0));
        const uint32_t tris = renderWorld();
        EXPECT_LE(tris, uint32_t(total)) << "a face drawn twice";
        lit = std::max(lit, litPixels());
      }
      EXPECT_GT(lit, 100);
      // A sphere dropped from there comes to rest on something.
      const float y = drop(inside, 8, 5000);
      EXPECT_GT(y, inside.y - 5000 + 8);
    });
  }
}

TEST(formats3d_TerrainCommands, CreatedAndLoadedTerrainsDrawAndCollide) {
  ASSERT_TRUE(kInstalled);
  vxtest::TempDir dir;
  const std::string bmp = dir.path() + "/hills.bmp";
  std::vector<uint32_t> px(64 * 64, 0xFF000000u);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) px[size_t(y * 64 + x)] |= uint32_t((x * 7 + y * 3) % 200) << 8;
  px[0] = 0xFF0AC81Eu;  // (10, 200, 30) at the top left: sample (0, 63)
  gfxtest::writeTestBmp(bmp, 64, 64, px);
  with3D([&bmp] {
    const I flat = call<I>("CreateTerrain", I(64), I(0));
    const I hills = call<I>("LoadTerrain", str(bmp), I(0));
    EXPECT_FLOAT_EQ(call<F>("TerrainHeight", hills, I(0), I(63)), 200 * 0.003921569f);
    call("PositionEntity", flat, F(100), F(0), F(0), I(0));
    call("TerrainDetail", hills, I(800), I(1));
    call("TerrainShading", hills, I(1));
    const I cam = call<I>("CreateCamera", I(0));
    call("PositionEntity", cam, F(32), F(3), F(-20), I(0));
    const uint32_t tris = renderWorld();
    // The loaded terrain refines (its errors were made from the image);
    // the flat one stays two triangles.
    EXPECT_GT(tris, 200u);
    EXPECT_LE(tris, 800u + 64u + 2u);
    EXPECT_GT(litPixels(), 0);
    // The stats command: triangles and draws the terrains queued.
    EXPECT_EQ(call<F>("Stats3D", I(1)), F(tris));
    EXPECT_EQ(call<F>("Stats3D", I(2)), 2);

    call("EntityType", flat, I(2), I(0));
    EXPECT_NEAR(drop({110, 5, 10}, 1, 10), 1, 1e-2);

    // A copy draws nothing.
    call<I>("CopyEntity", hills, I(0));
    call("FreeEntity", hills);
    call("FreeEntity", flat);
    EXPECT_EQ(renderWorld(), 0u);
    EXPECT_EQ(call<F>("Stats3D", I(1)), 0);
    EXPECT_EQ(call<F>("Stats3D", I(2)), 0);
  });
  // ... and is no terrain.
  EXPECT_EQ(run3D([] {
              graphics3D();
              call<I>("TerrainSize",
                      call<I>("CopyEntity", call<I>("CreateTerrain", I(8), I(0)), I(0)));
            }),
            "Entity is not a model");
}

}  // namespace
}  // namespace vx
