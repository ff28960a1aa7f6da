// A module that walks through levels and over a terrain the way game code
// does: LoadBSP of the synthetic room (written beside it by the test) and
// of a real level when one is there, a frame of each from inside, a sphere
// dropped onto each floor by the world update, then a terrain shaped with
// ModifyTerrain, drawn refined and landed on.  `results` and `answers`
// carry what the module saw.
#include "vexil.h"

namespace {
ScriptString* str(const char* text) { return vxStrConst(text); }

// A sphere of radius 5 dropped from (x, y, z) by `fall` onto type 2: its
// collisions and where it rests.
int32_t drop(float x, float y, float z, float fall, float* rest) {
  const int32_t ball = vx_CreatePivot(0);
  vx_EntityRadius(ball, 5);
  vx_PositionEntity(ball, x, y, z, 0);
  vx_EntityType(ball, 1, 0);
  vx_PositionEntity(ball, x, y - fall, z, 0);
  vx_UpdateWorld(1);
  *rest = vx_EntityY(ball, 1);
  const int32_t n = vx_CountCollisions(ball);
  vx_FreeEntity(ball);
  return n;
}
}  // namespace

extern "C" const DataItem vxData[] asm("__DATA");
extern "C" const DataItem vxData[] = {vxDataEnd()};

extern "C" {
int32_t results[8];
float answers[8];
}

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  vx_Graphics3D(320, 240, 32, 2);
  vx_Collisions(1, 2, 2, 2);
  const int32_t camera = vx_CreateCamera(0);

  // The room: the camera in its first leaf, the floor at height 0.
  const int32_t room = vx_LoadBSP(str("room.bsp"), 0, 0);
  results[0] = room;
  vx_EntityType(room, 2, 0);
  vx_PositionEntity(camera, 0, 50, 25, 0);
  vx_RenderWorld(1);
  results[1] = vx_TrisRendered();
  results[2] = drop(0, 80, 75, 90, &answers[0]);
  vx_FreeEntity(room);

  // A real level, when the test copied one here (ps37ctf.bsp): from the
  // middle of one of its leaves that has faces to draw.
  const int32_t real = vx_LoadBSP(str("real.bsp"), 0, 0);
  results[3] = real;
  if (real) {
    const float x = -1104, y = 544, z = 1424;
    vx_EntityType(real, 2, 0);
    vx_PositionEntity(camera, x, y, z, 0);
    vx_RenderWorld(1);
    results[4] = vx_TrisRendered();
    results[5] = drop(x, y, z, 5000, &answers[1]);
    vx_FreeEntity(real);
  }

  // A terrain with a ridge along x = 32, landed on beside and on it.
  const int32_t terrain = vx_CreateTerrain(64, 0);
  vx_EntityType(terrain, 2, 0);
  vx_ScaleEntity(terrain, 1, 20, 1, 0);
  for (int32_t z = 0; z <= 64; ++z) vx_ModifyTerrain(terrain, 32, z, 0.5f, 1);
  vx_TerrainDetail(terrain, 500, 1);
  vx_TerrainShading(terrain, 1);
  vx_PositionEntity(camera, 32, 30, -30, 0);
  vx_RotateEntity(camera, 30, 0, 0, 0);
  vx_RenderWorld(1);
  results[6] = vx_TrisRendered();
  drop(32, 40, 20, 60, &answers[2]);
  drop(10, 40, 20, 60, &answers[3]);
  results[7] = 1;
}
