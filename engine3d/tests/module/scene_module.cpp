// A module that shows a small 3D scene the way game code does: a 2D
// backdrop, a camera that clears only depth, a light, a full-bright red cube,
// a sphere wearing a texture drawn with 2D commands, a sprite, a sphere
// dropped onto the cube by the world update, a pick, then text over the
// rendered picture, saved to a file.  `results` and `answers` carry what the
// module saw.
#include "vexil.h"

namespace {
ScriptString* str(const char* text) { return vxStrConst(text); }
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
  const int32_t back = vx_BackBuffer();
  vx_SetBuffer(back);
  vx_ClsColor(0, 0, 64);
  vx_Cls();
  vx_Color(0, 128, 0);
  vx_Rect(0, 200, 320, 40, 1);

  // A texture painted through its buffer: yellow with a blue left half.
  const int32_t tex = vx_CreateTexture(64, 64, 0, 1);
  vx_SetBuffer(vx_TextureBuffer(tex, 0));
  vx_Color(255, 255, 0);
  vx_Rect(0, 0, 64, 64, 1);
  vx_Color(0, 0, 255);
  vx_Rect(0, 0, 32, 64, 1);
  vx_SetBuffer(back);

  const int32_t camera = vx_CreateCamera(0);
  vx_CameraClsMode(camera, 0, 1);
  const int32_t light = vx_CreateLight(1, 0);
  vx_RotateEntity(light, 30, 20, 0, 0);

  const int32_t cube = vx_CreateCube(0);
  vx_EntityColor(cube, 255, 0, 0);
  vx_EntityFX(cube, 1);
  vx_PositionEntity(cube, 0, 0, 5, 0);
  vx_EntityType(cube, 2, 0);
  vx_EntityPickMode(cube, 2, 1);

  const int32_t ball = vx_CreateSphere(8, 0);
  vx_EntityTexture(ball, tex, 0, 0);
  vx_PositionEntity(ball, -4, -1, 8, 0);

  const int32_t sprite = vx_CreateSprite(0);
  vx_EntityColor(sprite, 255, 255, 255);
  vx_PositionEntity(sprite, 3.5f, -1.5f, 7, 0);

  // Dropped from above the cube: typed once in place, so the sweep starts
  // there.
  const int32_t drop = vx_CreateSphere(8, 0);
  vx_PositionEntity(drop, 0, 5, 5, 0);
  vx_EntityType(drop, 1, 0);
  vx_Collisions(1, 2, 2, 2);
  vx_PositionEntity(drop, 0, -5, 5, 0);
  vx_UpdateWorld(1);

  results[0] = vx_CountCollisions(drop);
  answers[0] = vx_CollisionY(drop, 1);
  answers[1] = vx_EntityY(drop, 1);
  results[1] = vx_CameraPick(camera, 160, 120) == cube;
  answers[2] = vx_PickedTime();
  answers[3] = vx_PickedZ();

  vx_RenderWorld(1);
  results[2] = vx_TrisRendered();
  results[3] = vx_CountVertices(vx_GetSurface(cube, 1));
  results[4] = vx_CountVertices(vx_GetSurface(ball, 1));

  vx_Color(255, 255, 0);
  vx_Text(10, 10, str("3D!"), 0, 0);
  results[5] = vx_SaveBuffer(back, str("scene.bmp"));
  results[6] = 1;
}
