// Texture and brush commands.  A handle holds its own reference: freeing it
// never takes the texture or brush from what was painted with it.
#include "g3d_module.h"
#include "vexil/canvas.h"
#include "vexil/lang_strings.h"

namespace vx::g3d {

namespace {

// Gives the script textures and brushes as checked handles and passes its arguments on to the e3d
// objects behind them. Commands that make one need 3D to be open and enter the result with
// addTexture() or addBrush(), whose id is the handle. Later commands reach the object through
// tex() or brush(), which raise an error for a dead id and return a reference, so setters change
// the held object in place. registerG3DTextures() binds the commands to their signatures.
e3d::Texture& tex(int32_t id) { return requireTexture(id)->texture; }
e3d::Brush& brush(int32_t id) { return requireBrush(id)->brush; }

// A handle only for a texture that has a first frame.
int32_t enterLoaded(const e3d::Texture& t) { return t.getCanvas(0) ? addTexture(t) : 0; }

int32_t LoadTexture(ScriptString* file, int32_t flags) {
  // Taken ahead of the mode check, so the string is dealt with even when 3D is not open.
  const std::string name = takeString(file);
  require3D();
  return enterLoaded(e3d::Texture(name, uint32_t(flags)));
}

int32_t LoadAnimTexture(ScriptString* file, int32_t flags, int32_t w, int32_t h, int32_t first,
                        int32_t count) {
  const std::string name = takeString(file);
  require3D();
  return enterLoaded(e3d::Texture(name, uint32_t(flags), w, h, first, count));
}

int32_t CreateTexture(int32_t w, int32_t h, int32_t flags, int32_t frames) {
  require3D();
  // There is no file that could fail to load, so the handle is entered without the first-frame
  // test of enterLoaded().
  return addTexture(e3d::Texture(w, h, uint32_t(flags), frames));
}

void FreeTexture(int32_t id) {
  // freeTexture() ignores an id that is not live, so this check is what makes freeing a texture
  // twice an error.
  requireTexture(id);
  freeTexture(id);
}

void TextureBlend(int32_t id, int32_t blend) { tex(id).setBlend(blend); }
void TextureCoords(int32_t id, int32_t coords) { tex(id).setCoords(coords); }

// The stored scale acts on the texture coordinates, so it is the inverse of the size the script
// asks for: 2 is stored as 0.5 and the image looks twice as large.
void ScaleTexture(int32_t id, float u, float v) {
  e3d::Texture& t = tex(id);
  // A 0 component would store an infinite scale: that component stays.
  t.setScale(u != 0 ? 1 / u : t.getScaleU(), v != 0 ? 1 / v : t.getScaleV());
}

// The sign is flipped for the same reason: turning the coordinates one way turns the image the
// other. An angle of 90 is stored as about -1.5708 radians.
void RotateTexture(int32_t id, float angle) { tex(id).setRotation(-angle * kDegToRad); }
void PositionTexture(int32_t id, float u, float v) { tex(id).setPosition(-u, -v); }

int32_t TextureWidth(int32_t id) {
  // The size is that of frame 0; a texture without that frame answers 0.
  Canvas* c = tex(id).getCanvas(0);
  return c ? c->getWidth() : 0;
}
int32_t TextureHeight(int32_t id) {
  Canvas* c = tex(id).getCanvas(0);
  return c ? c->getHeight() : 0;
}
int32_t TextureBuffer(int32_t id, int32_t frame) {
  Canvas* c = tex(id).getCanvas(frame);
  // Answers the canvas id of the chosen frame, or 0 when there is no such canvas.
  return c ? c->id() : 0;
}

void ClearTextureFilters() {
  require3D();
  e3d::clearTextureFilters();
}

void TextureFilter(ScriptString* match, int32_t flags) {
  const std::string text = takeString(match);
  require3D();
  e3d::addTextureFilter(text, uint32_t(flags));
}

int32_t CreateBrush(float r, float g, float b) {
  require3D();
  e3d::Brush br;
  br.setColor(r * kColorScale, g * kColorScale, b * kColorScale);
  return addBrush(br);
}

int32_t LoadBrush(ScriptString* file, int32_t flags, float u, float v) {
  const std::string name = takeString(file);
  require3D();
  e3d::Texture t(name, uint32_t(flags));
  // A failed load ends here, before a brush is made.
  if (!t.getCanvas(0)) return 0;
  // Inverted as in ScaleTexture(); the default scale of 1 needs no call.
  if (u != 1 || v != 1) t.setScale(1 / u, 1 / v);
  e3d::Brush br;
  // Full white, with 255 scaled to 1.
  br.setColor(255 * kColorScale, 255 * kColorScale, 255 * kColorScale);
  br.setTexture(0, t, 0);
  return addBrush(br);
}

void FreeBrush(int32_t id) {
  // As with textures, freeing alone would ignore a dead id; this raises the error.
  requireBrush(id);
  freeBrush(id);
}

void BrushColor(int32_t id, float r, float g, float b) {
  brush(id).setColor(r * kColorScale, g * kColorScale, b * kColorScale);
}
void BrushAlpha(int32_t id, float a) { brush(id).setAlpha(a); }
void BrushShininess(int32_t id, float s) { brush(id).setShininess(s); }
void BrushTexture(int32_t id, int32_t texture, int32_t frame, int32_t index) {
  e3d::Brush& b = brush(id);
  const e3d::Texture& t = tex(texture);
  // Both handles have been checked by now, so a wrong one raises an error while a layer outside 0
  // to kLayers - 1 merely has no effect.
  if (index < 0 || index >= e3d::RenderState::kLayers) return;
  b.setTexture(index, t, frame);
}
void BrushBlend(int32_t id, int32_t blend) { brush(id).setBlend(blend); }
void BrushFX(int32_t id, int32_t fx) { brush(id).setFX(fx); }

}  // namespace

void registerG3DTextures(RegisterFn cb) {
  cb("%LoadTexture$file%flags=1", cmd<&LoadTexture>());
  cb("%LoadAnimTexture$file%flags%width%height%first%count", cmd<&LoadAnimTexture>());
  cb("%CreateTexture%width%height%flags=0%frames=1", cmd<&CreateTexture>());
  cb("FreeTexture%texture", cmd<&FreeTexture>());
  cb("TextureBlend%texture%blend", cmd<&TextureBlend>());
  cb("TextureCoords%texture%coords", cmd<&TextureCoords>());
  cb("ScaleTexture%texture#u_scale#v_scale", cmd<&ScaleTexture>());
  cb("RotateTexture%texture#angle", cmd<&RotateTexture>());
  cb("PositionTexture%texture#u_offset#v_offset", cmd<&PositionTexture>());
  cb("%TextureWidth%texture", cmd<&TextureWidth>());
  cb("%TextureHeight%texture", cmd<&TextureHeight>());
  cb("%TextureBuffer%texture%frame=0", cmd<&TextureBuffer>());
  cb("ClearTextureFilters", cmd<&ClearTextureFilters>());
  cb("TextureFilter$match_text%texture_flags=0", cmd<&TextureFilter>());
  // Without arguments the brush is white.
  cb("%CreateBrush#red=255#green=255#blue=255", cmd<&CreateBrush>());
  cb("%LoadBrush$file%texture_flags=1#u_scale=1#v_scale=1", cmd<&LoadBrush>());
  cb("FreeBrush%brush", cmd<&FreeBrush>());
  cb("BrushColor%brush#red#green#blue", cmd<&BrushColor>());
  cb("BrushAlpha%brush#alpha", cmd<&BrushAlpha>());
  cb("BrushShininess%brush#shininess", cmd<&BrushShininess>());
  cb("BrushTexture%brush%texture%frame=0%index=0", cmd<&BrushTexture>());
  cb("BrushBlend%brush%blend", cmd<&BrushBlend>());
  cb("BrushFX%brush%fx", cmd<&BrushFX>());
}

}  // namespace vx::g3d
