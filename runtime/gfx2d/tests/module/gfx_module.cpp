// A module that draws a small frame the way game code does: opens a window,
// draws primitives, text and images into the back buffer and saves it.  The
// test checks the saved file; `results` carries a few answers.
#include "vexil.h"

namespace {
ScriptString* str(const char* text) { return vxStrConst(text); }
}  // namespace

extern "C" const DataItem vxData[] asm("__DATA");
extern "C" const DataItem vxData[] = {vxDataEnd()};

extern "C" {
int32_t results[8];
}

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  vx_Graphics(64, 48, 0, 2);
  vx_SetBuffer(vx_BackBuffer());
  vx_ClsColor(0, 0, 64);
  vx_Cls();
  vx_Color(255, 0, 0);
  vx_Rect(2, 2, 10, 6, 1);
  vx_Color(0, 255, 0);
  vx_Line(0, 47, 63, 47);
  vx_Color(255, 255, 0);
  vx_Plot(60, 2);
  vx_Rect(40, 30, 6, 5, 0);
  vx_Color(255, 255, 255);
  vx_Text(4, 14, str("Hi!"), 0, 0);

  // A loaded sprite with a magenta mask, and a made image drawn solid.
  const int32_t sprite = vx_LoadImage(str("sprite.bmp"));
  vx_MaskImage(sprite, 255, 0, 255);
  vx_DrawImage(sprite, 50, 10, 0);
  const int32_t block = vx_CreateImage(3, 3, 1);
  vx_SetBuffer(vx_ImageBuffer(block, 0));
  vx_ClsColor(0, 255, 255);
  vx_Cls();
  vx_SetBuffer(vx_BackBuffer());
  vx_DrawBlock(block, 50, 30, 0);

  results[0] = vx_SaveBuffer(vx_BackBuffer(), str("frame.bmp"));
  results[1] = vx_ImageWidth(sprite);
  results[2] = vx_ImagesCollide(sprite, 0, 0, 0, block, 2, 2, 0);
  results[5] = vx_ImagesCollide(sprite, 0, 0, 0, block, 3, 3, 0);
  results[3] = vx_GraphicsWidth();
  results[4] = 1;
}
