// The model readers behind the loading commands, and the animation hooks
// the 3D command module calls: real files and a written .v3d file loaded
// through LoadMesh and LoadAnimMesh, then played.
#include <gtest/gtest.h>

#include "damage.h"
#include "mesh_model.h"
#include "model_formats.h"
#include "v3d_loader.h"
#include "real_files.h"
#include "vexil/formats3d.h"
#include "vexil/testing/g3d_commands.h"
#include "vexil/testing/threeds_writer.h"
#include "vexil/testing/v3d_writer.h"

namespace vx {
namespace {

using namespace g3dtest;

// The 3D module alone, as these runs start it, has no readers: the module
// chain puts them in place, here the test does.
[[maybe_unused]] const bool kInstalled = (installModelFormats(), true);

int32_t triangles(e3d::Entity* e) {
  int32_t n = 0;
  if (e3d::MeshModel* m = e->getModel() ? e->getModel()->getMeshModel() : nullptr)
    for (const auto& s : m->surfaces()) n += s->triangleCount();
  for (e3d::Entity* c : e->children()) n += triangles(c);
  return n;
}

e3d::Entity* entity(int32_t h) { return e3d::Entity::fromHandle(h); }

TEST(formats3d_Commands, LoadingCommandsReadEveryFormat) {
  // A .v3d file: a root with an animated child, written to disk.
  const testing3d::V3DWriter w = testing3d::armModel(10, 0, 0);
  testing3d::ScratchFile v3d(".V3D");
  v3d.write(w.bytes);

  with3D([&] {
    // Mixed case in the script's name: the resolver finds the file.
    std::string upper = v3d.path();
    upper.replace(upper.size() - 4, 4, ".v3d");
    const int32_t root = call<int32_t>("%LoadAnimMesh$file%parent=0", str(upper), 0);
    ASSERT_NE(root, 0);
    e3d::Object* r = entity(root)->getObject();
    ASSERT_NE(r->getAnimator(), nullptr);
    EXPECT_EQ(r->getAnimator()->sequenceCount(), 1);
    // Played through the hooks the commands use.
    const g3d::AnimHooks& hooks = g3d::animHooks();
    ASSERT_NE(hooks.animate, nullptr);
    hooks.animate(*r, 1, 1, 0, 0);
    r->animate(4);
    EXPECT_FLOAT_EQ(entity(root)->children()[0]->getLocalPosition().x, 4);
    // A second sequence from keys set on the objects.
    e3d::Object* arm = entity(root)->children()[0]->getObject();
    arm->setLocalPosition({0, 5, 0});
    hooks.setAnimKey(*arm, 0, true, false, false);
    EXPECT_EQ(hooks.addAnimSeq(*r, 3), 1);
    // Sequences of another load matched by name.
    const int32_t other = call<int32_t>("%LoadAnimMesh$file%parent=0", str(v3d.path()), 0);
    hooks.appendSequences(*r, *entity(other)->getObject());
    EXPECT_EQ(r->getAnimator()->sequenceCount(), 3);
    hooks.animate(*r, 3, 1, 1, 0);
    EXPECT_FLOAT_EQ(arm->getLocalPosition().y, 5);

    struct Case {
      const char* file;
      int32_t triangles;
      bool animator;  // a .3ds file without a keyframer has none
    } cases[] = {{"X/test_cube_binary.x", 12, true},
                 {"3DS/test1.3ds", 108, true},
                 {"3DS/fels.3ds", 768, false}};
    for (const Case& c : cases) {
      const std::string path = testing3d::realFile(c.file);
      if (path.empty()) continue;
      const int32_t m = call<int32_t>("%LoadMesh$file%parent=0", str(path), 0);
      ASSERT_NE(m, 0) << c.file;
      EXPECT_TRUE(entity(m)->children().empty()) << c.file;  // collapsed
      EXPECT_EQ(triangles(entity(m)), c.triangles) << c.file;
      const int32_t a = call<int32_t>("%LoadAnimMesh$file%parent=0", str(path), 0);
      ASSERT_NE(a, 0) << c.file;
      EXPECT_EQ(triangles(entity(a)), c.triangles) << c.file;
      EXPECT_EQ(entity(a)->getObject()->getAnimator() != nullptr, c.animator) << c.file;
    }
    // A file that is not a model of its extension: 0.
    testing3d::ScratchFile bad(".x");
    bad.write(std::vector<uint8_t>{'n', 'o'});
    EXPECT_EQ(call<int32_t>("%LoadMesh$file%parent=0", str(bad.path()), 0), 0);
  });
}

TEST(formats3d_Commands, EveryRowOfTheFormatTableIsInstalledWithItsConversion) {
  // A row planted beside the table: the .v3d reader under another name,
  // with a conversion of its own.
  static const e3d::ModelFormat kPlanted[] = {
      {"vobj",
       []() -> e3d::MeshLoader& {
         static e3d::V3DMeshLoader r;
         return r;
       },
       e3d::Transform(e3d::Matrix({3, 0, 0}, {0, 3, 0}, {0, 0, 3}), {})},
  };
  e3d::installModelFormats(kPlanted);
  const testing3d::V3DWriter w = testing3d::armModel(10, 0, 0);
  testing3d::ScratchFile planted(".VObj");
  planted.write(w.bytes);
  with3D([&] {
    for (const e3d::ModelFormat& f : e3d::modelFormats()) {
      EXPECT_NE(g3d::meshLoader(f.ext), nullptr) << f.ext;
      EXPECT_EQ(g3d::state().loaderMatrices.count(std::string(f.ext)), f.conversion ? 1u : 0u)
          << f.ext;
    }
    EXPECT_EQ(g3d::state().loaderMatrices["x"].m, e3d::Matrix());
    EXPECT_EQ(g3d::state().loaderMatrices["3ds"].m, e3d::Matrix({1, 0, 0}, {0, 0, 1}, {0, 1, 0}));
    EXPECT_EQ(g3d::state().loaderMatrices["vobj"].m.i.x, 3);
    const int32_t root = call<int32_t>("%LoadAnimMesh$file%parent=0", str(planted.path()), 0);
    ASSERT_NE(root, 0);
    EXPECT_EQ(entity(root)->children().size(), 1u);
  });
  g3d::setMeshLoader("vobj", nullptr);
}

// A .3ds file whose keyframer chains `n` dummies ("d0" ... ) with a
// one-triangle object "a" under the last.
std::vector<uint8_t> chained3DS(int n) {
  testing3d::ThreeDSWriter w;
  w.begin(0x4D4D);
  w.begin(0x3D3D);
  w.object("a", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  w.end();
  w.begin(0xB000);
  for (int i = 0; i <= n; ++i) {
    w.begin(0xB002);
    w.nodeHeader(i < n ? "$$$DUMMY" : "a", i == 0 ? 0xFFFF : uint16_t(i - 1));
    w.begin(0xB011);
    w.str("d" + std::to_string(i));
    w.end();
    w.nodeId(uint16_t(i));
    w.end();
  }
  w.end();
  w.end();
  return w.bytes;
}

TEST(formats3d_Commands, DeepModelTreesGoThroughEveryTreeCommand) {
  testing3d::ScratchFile file(".3ds");
  file.write(chained3DS(5000));
  with3D([&] {
    const int32_t flat = call<int32_t>("%LoadMesh$file%parent=0", str(file.path()), 0);
    ASSERT_NE(flat, 0);
    EXPECT_TRUE(entity(flat)->children().empty());
    EXPECT_EQ(triangles(entity(flat)), 1);
    const int32_t tree = call<int32_t>("%LoadAnimMesh$file%parent=0", str(file.path()), 0);
    ASSERT_NE(tree, 0);
    EXPECT_NE(call<int32_t>("%FindChild%entity$name", tree, str("d4999")), 0);
    call("EntityType%entity%collision_type%recursive=0", tree, 3, 1);
    const int32_t copy = call<int32_t>("%CopyEntity%entity%parent=0", tree, 0);
    ASSERT_NE(copy, 0);
    const int32_t deep = call<int32_t>("%FindChild%entity$name", copy, str("d4999"));
    ASSERT_NE(deep, 0);
    EXPECT_EQ(entity(deep)->getObject()->getCollisionType(), 3);
    call("FreeEntity%entity", tree);
    call("FreeEntity%entity", copy);
    EXPECT_EQ(entity(deep), nullptr);
  });
}

TEST(formats3d_Commands, MD2CommandsLoadAndPlayAModel) {
  VX_REAL_FILE(file, "MD2/faerie.md2");
  const std::string missing = file + ".missing";
  with3D([&] {
    EXPECT_EQ(call<int32_t>("%LoadMD2$file%parent=0", str(missing), 0), 0);
    const int32_t md2 = call<int32_t>("%LoadMD2$file%parent=0", str(file), 0);
    ASSERT_NE(md2, 0);
    EXPECT_EQ(call<int32_t>("%MD2AnimLength%md2", md2), 198);
    EXPECT_EQ(call<int32_t>("%MD2Animating%md2", md2), 0);
    call("AnimateMD2%md2%mode=1#speed=1%first_frame=0%last_frame=9999#transition=0", md2, 1, 0.5f, 0,
         9999, 0.f);
    EXPECT_EQ(call<int32_t>("%MD2Animating%md2", md2), 1);
    call("UpdateWorld#elapsed_time=1", 1.f);
    call("UpdateWorld#elapsed_time=1", 1.f);
    EXPECT_GT(call<float>("#MD2AnimTime%md2", md2), 0.f);
  });
  EXPECT_EQ(run3D([] {
              graphics3D();
              const int32_t c = call<int32_t>("%CreateCube%parent=0", 0);
              call<float>("#MD2AnimTime%md2", c);
            },
            false),
            "Entity is not an MD2 Model");
}

}  // namespace
}  // namespace vx
