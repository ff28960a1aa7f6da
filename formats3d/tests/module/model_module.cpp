// A module that loads and plays models the way game code does: a written
// .v3d file with an animated child, a second sequence for it from another
// file, the real .x, .3ds and MD2 files when the test models are installed
// (their folder in VX_TEST_MODELS), and one frame of the lot.  `results`
// and `answers` carry what the module saw.
#include "vexil.h"

namespace {
ScriptString* str(const char* text) { return vxStrConst(text); }

// The test-model folder joined with `rel`.
ScriptString* model(ScriptString* dir, const char* rel) {
  return vxStrConcat(vxStrConcat(vxStrLoad(&dir), str("/")), str(rel));
}

// Triangles of every surface of a mesh entity.
int32_t triangles(int32_t mesh) {
  int32_t n = 0;
  for (int32_t s = 1; s <= vx_CountSurfaces(mesh); ++s) n += vx_CountTriangles(vx_GetSurface(mesh, s));
  return n;
}
}  // namespace

extern "C" const DataItem vxData[] asm("__DATA");
extern "C" const DataItem vxData[] = {vxDataEnd()};

extern "C" {
int32_t results[16];
float answers[8];
}

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  vx_Graphics3D(320, 240, 32, 2);
  const int32_t camera = vx_CreateCamera(0);
  vx_PositionEntity(camera, 0, 0, -50, 0);

  // The written model: its arm slides along x in the first sequence; the
  // second, from another file, lifts it along y.
  const int32_t root = vx_LoadAnimMesh(str("anim.v3d"), 0);
  results[0] = root;
  if (root) {
    const int32_t arm = vx_FindChild(root, str("arm"));
    results[1] = arm != 0;
    results[2] = vx_LoadAnimSeq(root, str("seq.v3d"));
    vx_Animate(root, 1, 1, results[2], 0);
    results[3] = vx_Animating(root);
    answers[0] = vx_EntityY(arm, 0);
    vx_UpdateWorld(1);
    vx_UpdateWorld(1);
    answers[1] = vx_EntityY(arm, 0);
    answers[2] = vx_EntityX(arm, 0);
  }

  ScriptString* dir = vx_GetEnv(str("VX_TEST_MODELS"));
  if (vxStrCompare(vxStrLoad(&dir), str("")) != 0) {
    results[4] = triangles(vx_LoadMesh(model(dir, "X/test_cube_text.x"), 0));
    const int32_t xanim = vx_LoadAnimMesh(model(dir, "X/anim_test.x"), 0);
    results[5] = xanim != 0;
    results[6] = triangles(vx_LoadMesh(model(dir, "3DS/test1.3ds"), 0));
    const int32_t cube = vx_LoadAnimMesh(model(dir, "3DS/RotatingCube.3DS"), 0);
    results[7] = vx_AnimLength(cube);
    // How far its box turns in ten frames of the rotation keys.
    const int32_t box = vx_GetChild(cube, 1);
    const float turn0 = vx_EntityPitch(box, 1) + vx_EntityYaw(box, 1) + vx_EntityRoll(box, 1);
    vx_Animate(cube, 1, 1, 0, 0);
    for (int32_t i = 0; i < 10; ++i) vx_UpdateWorld(1);
    results[8] = vx_Animating(cube);
    answers[4] = vx_EntityPitch(box, 1) + vx_EntityYaw(box, 1) + vx_EntityRoll(box, 1) - turn0;
    results[14] = vx_CountChildren(cube);

    const int32_t md2 = vx_LoadMD2(model(dir, "MD2/faerie.md2"), 0);
    results[9] = md2 != 0;
    results[10] = vx_MD2AnimLength(md2);
    vx_AnimateMD2(md2, 1, 0.5f, 0, 9999, 0);
    results[11] = vx_MD2Animating(md2);
    vx_UpdateWorld(1);
    vx_UpdateWorld(1);
    answers[3] = vx_MD2AnimTime(md2);
    results[12] = 1;
  }
  vxStrRelease(dir);

  vx_RenderWorld(1);
  results[13] = vx_TrisRendered();
  results[15] = 1;
}
