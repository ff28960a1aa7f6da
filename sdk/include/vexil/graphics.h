// Graphics, console and image commands, as a module links against them.
// Each declaration binds to the runtime symbol through an asm label; every
// parameter, defaults included, is passed explicitly.  A string passed in
// belongs to the command (it frees it); a string returned is new and belongs
// to the caller.  Buffers, images, fonts and movies are 32-bit handles; 0
// means none (as a buffer argument: the current buffer).  Colours are
// 0xRRGGBB.
#pragma once

#include "vexil/freestanding.h"

// Lets a module call the drawing commands as plain functions, with no wrapper or type check
// between the call and the linked symbol. The asm label alone picks the routine, and with C
// linkage it carries no parameter types, so a wrong count, order or type here still compiles and
// links but passes bad arguments. The string type stays incomplete because only pointers to it
// cross this boundary. Handles, flags, sizes and coordinates all share int32_t, so the compiler
// cannot tell swapped arguments apart. State such as the current buffer lives behind the calls, so
// the order of calls matters.
struct ScriptString;

extern "C" {
// Drivers and display modes.
int32_t vx_CountGfxDrivers() asm("_fcountgfxdrivers");
// Each call hands over one string, so a loop over drivers must dispose of one per pass. Passing
// the result straight to vx_Print balances this, since that command takes ownership of its
// argument.
ScriptString* vx_GfxDriverName(int32_t driver) asm("_fgfxdrivername");
void vx_SetGfxDriver(int32_t driver) asm("_fsetgfxdriver");
int32_t vx_CountGfxModes() asm("_fcountgfxmodes");
// The answer is an int32_t rather than a bool, so test it against zero.
int32_t vx_GfxModeExists(int32_t width, int32_t height, int32_t depth) asm("_fgfxmodeexists");
int32_t vx_GfxModeWidth(int32_t mode) asm("_fgfxmodewidth");
int32_t vx_GfxModeHeight(int32_t mode) asm("_fgfxmodeheight");
int32_t vx_GfxModeDepth(int32_t mode) asm("_fgfxmodedepth");
int32_t vx_AvailVidMem() asm("_favailvidmem");
int32_t vx_TotalVidMem() asm("_ftotalvidmem");
int32_t vx_GfxDriver3D(int32_t driver) asm("_fgfxdriver3d");
int32_t vx_CountGfxModes3D() asm("_fcountgfxmodes3d");
int32_t vx_GfxMode3DExists(int32_t width, int32_t height, int32_t depth) asm("_fgfxmode3dexists");
int32_t vx_GfxMode3D(int32_t mode) asm("_fgfxmode3d");
int32_t vx_Windowed3D() asm("_fwindowed3d");

// Opening and closing the display; buffers.
void vx_Graphics(int32_t width, int32_t height, int32_t depth /* 0 */, int32_t mode /* 0 */) asm("_fgraphics");
// Same signature as vx_Graphics, with a label that differs only by its 3d ending; mixing the two
// labels up would link without complaint and call the other command.
void vx_Graphics3D(int32_t width, int32_t height, int32_t depth /* 0 */, int32_t mode /* 0 */) asm("_fgraphics3d");
void vx_EndGraphics() asm("_fendgraphics");
int32_t vx_FrontBuffer() asm("_ffrontbuffer");
int32_t vx_BackBuffer() asm("_fbackbuffer");
int32_t vx_ScanLine() asm("_fscanline");
void vx_VWait(int32_t frames /* 1 */) asm("_fvwait");
// The value in the comment is a note, not a C++ default argument: vx_Flip() does not compile, and
// a caller wanting the usual behaviour writes vx_Flip(1).
void vx_Flip(int32_t vwait /* 1 */) asm("_fflip");
int32_t vx_GraphicsWidth() asm("_fgraphicswidth");
int32_t vx_GraphicsHeight() asm("_fgraphicsheight");
int32_t vx_GraphicsDepth() asm("_fgraphicsdepth");
void vx_SetBuffer(int32_t buffer) asm("_fsetbuffer");
int32_t vx_GraphicsBuffer() asm("_fgraphicsbuffer");
int32_t vx_LoadBuffer(int32_t buffer, ScriptString* bmpfile) asm("_floadbuffer");
int32_t vx_SaveBuffer(int32_t buffer, ScriptString* bmpfile) asm("_fsavebuffer");
void vx_LockBuffer(int32_t buffer /* 0 */) asm("_flockbuffer");
void vx_UnlockBuffer(int32_t buffer /* 0 */) asm("_funlockbuffer");
int32_t vx_ReadPixel(int32_t x, int32_t y, int32_t buffer /* 0 */) asm("_freadpixel");
// The colour is one packed number: red 255, green 128, blue 0 gives 0xFF8000, or 16744448. With
// the top byte set as well, 0xFFFF8000 becomes -32768 in an int32_t, so mask with 0xFFFFFF before
// comparing colours.
void vx_WritePixel(int32_t x, int32_t y, int32_t argb, int32_t buffer /* 0 */) asm("_fwritepixel");
int32_t vx_ReadPixelFast(int32_t x, int32_t y, int32_t buffer /* 0 */) asm("_freadpixelfast");
void vx_WritePixelFast(int32_t x, int32_t y, int32_t argb, int32_t buffer /* 0 */) asm("_fwritepixelfast");
// The source buffer sits third, between the two coordinate pairs, and has no noted default; only
// the destination buffer does.
void vx_CopyPixel(int32_t src_x, int32_t src_y, int32_t src_buffer, int32_t dest_x, int32_t dest_y, int32_t dest_buffer /* 0 */) asm("_fcopypixel");
void vx_CopyPixelFast(int32_t src_x, int32_t src_y, int32_t src_buffer, int32_t dest_x, int32_t dest_y, int32_t dest_buffer /* 0 */) asm("_fcopypixelfast");

// Drawing state and drawing on the current buffer.
void vx_Origin(int32_t x, int32_t y) asm("_forigin");
void vx_Viewport(int32_t x, int32_t y, int32_t width, int32_t height) asm("_fviewport");
// Takes three separate components, unlike the pixel commands, which take one packed value.
void vx_Color(int32_t red, int32_t green, int32_t blue) asm("_fcolor");
void vx_GetColor(int32_t x, int32_t y) asm("_fgetcolor");
int32_t vx_ColorRed() asm("_fcolorred");
int32_t vx_ColorGreen() asm("_fcolorgreen");
int32_t vx_ColorBlue() asm("_fcolorblue");
void vx_ClsColor(int32_t red, int32_t green, int32_t blue) asm("_fclscolor");
void vx_SetFont(int32_t font) asm("_fsetfont");
void vx_Cls() asm("_fcls");
void vx_Plot(int32_t x, int32_t y) asm("_fplot");
void vx_Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid /* 1 */) asm("_frect");
void vx_Oval(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid /* 1 */) asm("_foval");
// The last two arguments are a second point, not a size as in vx_Rect: a line from 10, 10 that
// spans 20 each way passes 30, 30.
void vx_Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) asm("_fline");
void vx_Text(int32_t x, int32_t y, ScriptString* text, int32_t centre_x /* 0 */, int32_t centre_y /* 0 */) asm("_ftext");
// Both buffers come last, source before destination, unlike vx_CopyPixel. Copying from buffer b to
// the current one ends in b, 0; swapping them compiles and reverses the copy.
void vx_CopyRect(int32_t source_x, int32_t source_y, int32_t width, int32_t height, int32_t dest_x, int32_t dest_y, int32_t src_buffer /* 0 */, int32_t dest_buffer /* 0 */) asm("_fcopyrect");

// Fonts.
int32_t vx_LoadFont(ScriptString* fontname, int32_t height /* 12 */, int32_t bold /* 0 */, int32_t italic /* 0 */, int32_t underline /* 0 */) asm("_floadfont");
void vx_FreeFont(int32_t font) asm("_ffreefont");
int32_t vx_FontWidth() asm("_ffontwidth");
int32_t vx_FontHeight() asm("_ffontheight");
// Measuring uses the string up like any other command, so text that is measured and then drawn
// needs a second string for vx_Text.
int32_t vx_StringWidth(ScriptString* string) asm("_fstringwidth");
int32_t vx_StringHeight(ScriptString* string) asm("_fstringheight");

// Movies.
int32_t vx_OpenMovie(ScriptString* file) asm("_fopenmovie");
// Here the noted default for the size is -1, not 0, so the usual call at the origin is
// vx_DrawMovie(movie, 0, 0, -1, -1).
int32_t vx_DrawMovie(int32_t movie, int32_t x /* 0 */, int32_t y /* 0 */, int32_t w /* -1 */, int32_t h /* -1 */) asm("_fdrawmovie");
int32_t vx_MovieWidth(int32_t movie) asm("_fmoviewidth");
int32_t vx_MovieHeight(int32_t movie) asm("_fmovieheight");
int32_t vx_MoviePlaying(int32_t movie) asm("_fmovieplaying");
void vx_CloseMovie(int32_t movie) asm("_fclosemovie");

// Images.
int32_t vx_LoadImage(ScriptString* bmpfile) asm("_floadimage");
int32_t vx_CopyImage(int32_t image) asm("_fcopyimage");
int32_t vx_CreateImage(int32_t width, int32_t height, int32_t frames /* 1 */) asm("_fcreateimage");
int32_t vx_LoadAnimImage(ScriptString* bmpfile, int32_t cellwidth, int32_t cellheight, int32_t first, int32_t count) asm("_floadanimimage");
// The handle is passed by value, so the caller's variable keeps the old number afterwards; set it
// to 0 if it may be tested again.
void vx_FreeImage(int32_t image) asm("_ffreeimage");
int32_t vx_SaveImage(int32_t image, ScriptString* bmpfile, int32_t frame /* 0 */) asm("_fsaveimage");
void vx_GrabImage(int32_t image, int32_t x, int32_t y, int32_t frame /* 0 */) asm("_fgrabimage");
// The result is a buffer handle for commands such as vx_SetBuffer, not another image handle,
// though both have the same type.
int32_t vx_ImageBuffer(int32_t image, int32_t frame /* 0 */) asm("_fimagebuffer");
void vx_DrawImage(int32_t image, int32_t x, int32_t y, int32_t frame /* 0 */) asm("_fdrawimage");
void vx_DrawBlock(int32_t image, int32_t x, int32_t y, int32_t frame /* 0 */) asm("_fdrawblock");
void vx_TileImage(int32_t image, int32_t x /* 0 */, int32_t y /* 0 */, int32_t frame /* 0 */) asm("_ftileimage");
void vx_TileBlock(int32_t image, int32_t x /* 0 */, int32_t y /* 0 */, int32_t frame /* 0 */) asm("_ftileblock");
void vx_DrawImageRect(int32_t image, int32_t x, int32_t y, int32_t rect_x, int32_t rect_y, int32_t rect_width, int32_t rect_height, int32_t frame /* 0 */) asm("_fdrawimagerect");
void vx_DrawBlockRect(int32_t image, int32_t x, int32_t y, int32_t rect_x, int32_t rect_y, int32_t rect_width, int32_t rect_height, int32_t frame /* 0 */) asm("_fdrawblockrect");
void vx_MaskImage(int32_t image, int32_t red, int32_t green, int32_t blue) asm("_fmaskimage");
void vx_HandleImage(int32_t image, int32_t x, int32_t y) asm("_fhandleimage");
void vx_MidHandle(int32_t image) asm("_fmidhandle");
void vx_AutoMidHandle(int32_t enable) asm("_fautomidhandle");
int32_t vx_ImageWidth(int32_t image) asm("_fimagewidth");
int32_t vx_ImageHeight(int32_t image) asm("_fimageheight");
int32_t vx_ImageXHandle(int32_t image) asm("_fimagexhandle");
int32_t vx_ImageYHandle(int32_t image) asm("_fimageyhandle");
// The factors are floats, but 1/2 is integer division and arrives as 0; write 0.5f.
void vx_ScaleImage(int32_t image, float xscale, float yscale) asm("_fscaleimage");
void vx_ResizeImage(int32_t image, float width, float height) asm("_fresizeimage");
void vx_RotateImage(int32_t image, float angle) asm("_frotateimage");
void vx_TFormImage(int32_t image, float a, float b, float c, float d) asm("_ftformimage");
void vx_TFormFilter(int32_t enable) asm("_ftformfilter");
int32_t vx_ImagesOverlap(int32_t image1, int32_t x1, int32_t y1, int32_t image2, int32_t x2, int32_t y2) asm("_fimagesoverlap");
// Each image's frame follows its own coordinates, so this is not vx_ImagesOverlap with two frames
// added at the end.
int32_t vx_ImagesCollide(int32_t image1, int32_t x1, int32_t y1, int32_t frame1, int32_t image2, int32_t x2, int32_t y2, int32_t frame2) asm("_fimagescollide");
int32_t vx_RectsOverlap(int32_t x1, int32_t y1, int32_t width1, int32_t height1, int32_t x2, int32_t y2, int32_t width2, int32_t height2) asm("_frectsoverlap");
int32_t vx_ImageRectOverlap(int32_t image, int32_t x, int32_t y, int32_t rect_x, int32_t rect_y, int32_t rect_width, int32_t rect_height) asm("_fimagerectoverlap");
// The frame comes before the rectangle, whereas vx_DrawImageRect has it last. Frame 0 at 10, 20
// against a 32 by 32 rectangle at 5, 5 is passed as image, 10, 20, 0, 5, 5, 32, 32.
int32_t vx_ImageRectCollide(int32_t image, int32_t x, int32_t y, int32_t frame, int32_t rect_x, int32_t rect_y, int32_t rect_width, int32_t rect_height) asm("_fimagerectcollide");

// The text console and the pointer.
void vx_Write(ScriptString* string) asm("_fwrite");
void vx_Print(ScriptString* string /* "" */) asm("_fprint");
// The prompt is given up and the reply is a different string, which the caller must then release
// or pass on.
ScriptString* vx_Input(ScriptString* prompt /* "" */) asm("_finput");
void vx_Locate(int32_t x, int32_t y) asm("_flocate");
void vx_ShowPointer() asm("_fshowpointer");
void vx_HidePointer() asm("_fhidepointer");
}
