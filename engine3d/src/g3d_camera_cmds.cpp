// Creating cameras, lights, pivots, mirrors, planes, the listener, sprites,
// MD2 models, BSP levels and terrains, and what belongs to each kind.
//
// MD2 models and BSP levels are read and drawn by the model formats, reached
// through the hooks they install.
#include <algorithm>
#include <cmath>
#include <string>

#include "e3d_camera.h"
#include "e3d_kinds.h"
#include "e3d_terrain.h"
#include "e3d_texture.h"
#include "g3d_module.h"
#include "vexil/audio.h"
#include "vexil/canvas.h"
#include "vexil/core.h"
#include "vexil/graphics_module.h"
#include "vexil/lang_strings.h"
#include "vexil/paths.h"

namespace vx::g3d {

using namespace e3d;

namespace {

constexpr float kPi = 3.1415927f;

// --- cameras --------------------------------------------------------------------------

int32_t CreateCamera(int32_t parent) {
  // The parent is resolved before the camera is allocated, so an error raised there leaves no
  // half-made camera behind. The other creating commands keep the same order.
  Entity* p = requireParent(parent);
  auto* c = new Camera;
  // A new camera covers the viewport of the current buffer. With no current buffer it keeps
  // whatever viewport its constructor gave it.
  if (Canvas* buffer = currentBuffer()) {
    int32_t x, y, w, h;
    buffer->getViewport(x, y, w, h);
    c->setViewport(x, y, w, h);
  }
  return finishEntity(c, p);
}

void CameraZoom(int32_t camera, float zoom) { requireCamera(camera)->setZoom(zoom); }

void CameraRange(int32_t camera, float nr, float fr) { requireCamera(camera)->setRange(nr, fr); }

// Script colours are multiplied by kColorScale before the camera sees them. CameraFogColor and
// LightColor scale theirs the same way, so a change of range has to be made in all three.
void CameraClsColor(int32_t camera, float r, float g, float b) {
  requireCamera(camera)->setClsColor(r * kColorScale, g * kColorScale, b * kColorScale);
}

// Any non-zero value switches a clear on, so a script may pass -1 as well as 1.
void CameraClsMode(int32_t camera, int32_t colour, int32_t z) {
  requireCamera(camera)->setClsMode(colour != 0, z != 0);
}

void CameraProjMode(int32_t camera, int32_t mode) { requireCamera(camera)->setProjMode(mode); }

void CameraViewport(int32_t camera, int32_t x, int32_t y, int32_t w, int32_t h) {
  requireCamera(camera)->setViewport(x, y, w, h);
}

void CameraFogRange(int32_t camera, float nr, float fr) {
  requireCamera(camera)->setFogRange(nr, fr);
}

void CameraFogColor(int32_t camera, float r, float g, float b) {
  requireCamera(camera)->setFogColor(r * kColorScale, g * kColorScale, b * kColorScale);
}

void CameraFogMode(int32_t camera, int32_t mode) { requireCamera(camera)->setFogMode(mode); }

// --- lights, pivots, mirrors, planes, the listener ---------------------------------

int32_t CreateLight(int32_t type, int32_t parent) {
  Entity* p = requireParent(parent);
  return finishEntity(new LightObject(type), p);
}

// Every light the commands make is a LightObject.
LightObject* lightOf(int32_t light) { return static_cast<LightObject*>(requireLight(light)); }

void LightColor(int32_t light, float r, float g, float b) {
  lightOf(light)->setColor(r * kColorScale, g * kColorScale, b * kColorScale);
}

void LightRange(int32_t light, float range) { lightOf(light)->setRange(range); }

// Angles come in as degrees and are kept in radians between 0 and pi, with the outer cone never
// narrower than the inner one. For inner 60 and outer 30, in is about 1.047, and out is raised
// from 0.524 to that same 1.047.
void LightConeAngles(int32_t light, float inner, float outer) {
  LightObject* l = lightOf(light);
  const float in = std::clamp(inner * kDegToRad, 0.f, kPi);
  // The lower bound is the clamped inner angle, not the raw one. std::clamp needs its low bound to
  // be no greater than its high bound, and the line above guarantees that in is at most kPi.
  const float out = std::clamp(outer * kDegToRad, in, kPi);
  l->setConeAngles(in, out);
}

int32_t CreatePivot(int32_t parent) {
  Entity* p = requireParent(parent);
  return finishEntity(new Pivot, p);
}

int32_t CreateMirror(int32_t parent) {
  Entity* p = requireParent(parent);
  return finishEntity(new Mirror, p);
}

int32_t CreatePlane(int32_t segments, int32_t parent) {
  Entity* p = requireParent(parent);
  // Accepts 1 to 20 inclusive. The check comes before the allocation because runtimeError leaves
  // the function by an exception, and there is then nothing to delete.
  if (segments < 1 || segments > 20) runtimeError("Illegal number of segments");
  return finishEntity(new PlaneModel(segments), p);
}

int32_t CreateListener(int32_t parent, float rolloff, float doppler, float distance) {
  Entity* p = requireParent(parent);
  // One listener may exist at a time, and state().currentListener is the record of it. EmitSound
  // depends on the same pointer.
  if (state().currentListener) runtimeError("Listener already created");
  auto* l = new Listener(rolloff, doppler, distance);
  state().currentListener = l;
  return finishEntity(l, p);
}

// Plays a sound from an object and returns the handle of its channel, or 0 when no channel was
// started. The entity is checked first, so a bad entity is reported ahead of an absent listener.
int32_t EmitSound(int32_t sound, int32_t entity) {
  Object* o = requireObject(entity);
  if (!state().currentListener) runtimeError("No Listener created");
  Channel* ch = o->emitSound(soundFromHandle(sound));
  return ch ? ch->handle() : 0;
}

// --- sprites ---------------------------------------------------------------------------

int32_t CreateSprite(int32_t parent) {
  Entity* p = requireParent(parent);
  auto* s = new Sprite;
  // LoadSprite sets the same FX value, so sprites made either way start alike in this respect.
  s->setFX(1);
  return finishEntity(s, p);
}

int32_t LoadSprite(ScriptString* file, int32_t flags, int32_t parent) {
  // The script string is turned into a local std::string before the calls that can raise an error,
  // so the text is released by unwinding if one of them does.
  const std::string name = toLower(takeString(file));
  Entity* p = requireParent(parent);
  const Texture t(name, uint32_t(flags));
  // A texture with no first canvas counts as a failed load. The script gets 0 rather than a
  // runtime error, and no sprite has been allocated yet.
  if (!t.getCanvas(0)) return 0;
  auto* s = new Sprite;
  s->setTexture(t, 0, 0);
  // The blend mode follows the texture that was actually loaded: 1 if it reports itself
  // transparent, otherwise 3.
  s->setBlend(t.isTransparent() ? 1 : 3);
  s->setFX(1);
  return finishEntity(s, p);
}

// Scripts give degrees, while the sprite stores radians.
void RotateSprite(int32_t sprite, float angle) {
  requireSprite(sprite)->setRotation(angle * kDegToRad);
}

void ScaleSprite(int32_t sprite, float x, float y) { requireSprite(sprite)->setScale(x, y); }

void HandleSprite(int32_t sprite, float x, float y) { requireSprite(sprite)->setHandle(x, y); }

void SpriteViewMode(int32_t sprite, int32_t mode) { requireSprite(sprite)->setViewMode(mode); }

// --- MD2 models and BSP levels ------------------------------------------------------------

int32_t LoadMD2(ScriptString* file, int32_t parent) {
  // The name keeps its case here and goes through PathResolver before loading. LoadBSP and
  // LoadSprite lower the case instead and pass the name on unresolved.
  const std::string name = takeString(file);
  Entity* p = requireParent(parent);
  const MD2Hooks& hooks = md2Hooks();
  // With no MD2 loader installed the command returns 0, the same answer as for a model that could
  // not be loaded.
  if (!hooks.load) return 0;
  e3d::Model* model = hooks.load(PathResolver::resolve(name));
  return model ? finishEntity(model, p) : 0;  // a model with no frame is not kept
}

// An MD2 entity exists only when the hooks that made it are in place.
void AnimateMD2(int32_t md2, int32_t mode, float speed, int32_t first, int32_t last, float transition) {
  e3d::MD2Model* model = requireMD2(md2);
  // The hook takes the frame range before mode and speed, unlike the script command, so the
  // arguments are reordered here. The handle was checked first, which reports a bad handle even
  // when no hook is set.
  if (md2Hooks().animate) md2Hooks().animate(*model, first, last, mode, speed, transition);
}

float MD2AnimTime(int32_t md2) {
  e3d::MD2Model* model = requireMD2(md2);
  // Without the hook the time reads as 0, which a script cannot tell from an animation at its
  // start.
  return md2Hooks().animTime ? md2Hooks().animTime(*model) : 0.f;
}

int32_t MD2AnimLength(int32_t md2) {
  e3d::MD2Model* model = requireMD2(md2);
  return md2Hooks().animLength ? md2Hooks().animLength(*model) : 0;
}

int32_t MD2Animating(int32_t md2) {
  e3d::MD2Model* model = requireMD2(md2);
  // The && binds tighter than the conditional, so the result is 1 only when the hook is set and
  // also reports true.
  return md2Hooks().animating && md2Hooks().animating(*model) ? 1 : 0;
}

int32_t LoadBSP(ScriptString* file, float gammaAdj, int32_t parent) {
  const std::string name = toLower(takeString(file));
  Entity* p = requireParent(parent);
  const LevelHooks& hooks = levelHooks();
  // Leaving here, before the texture path is touched, keeps the current path as it was when no
  // loader is installed.
  if (!hooks.load) return 0;
  // Textures named by the level are looked for beside it.
  setTexturePath(filePathOf(name));
  // This call has to stay between the two setTexturePath calls, because the loader looks up the
  // level's textures while it runs.
  e3d::Model* level = hooks.load(name, gammaAdj);
  setTexturePath("");
  return level ? finishEntity(level, p) : 0;  // a level that was not read is not kept
}

void BSPAmbientLight(int32_t bsp, float red, float green, float blue) {
  e3d::BSPModel* level = requireBSP(bsp);
  // The factor is 1/255 rounded, so 255 becomes 1.0 and 128 becomes about 0.502. Without the hook
  // the values are dropped silently.
  if (levelHooks().ambientLight)
    levelHooks().ambientLight(*level, red * 0.003921569f, green * 0.003921569f,
                              blue * 0.003921569f);
}

void BSPLighting(int32_t bsp, int32_t on) {
  e3d::BSPModel* level = requireBSP(bsp);
  if (levelHooks().lighting) levelHooks().lighting(*level, on != 0);
}

// --- terrains ----------------------------------------------------------------------------

// The exponent of a power-of-two side, or "Illegal terrain size".  Sides
// stop at 4,096: the level of detail keeps 2 · side² 16-bit errors (64 MB
// there) and numbers its triangle nodes with 32 bits.
int32_t terrainExponent(int32_t side) {
  // Finds the smallest n whose power of two reaches side. A side of 256 stops at 8 and is
  // accepted; 300 stops at 9, where 512 differs from 300, and is refused. The cap of 13 ends the
  // search early, so the shift cannot overflow for a huge side.
  int32_t n = 0;
  while (n < 13 && (int32_t(1) << n) < side) ++n;
  // The first test refuses 8192, which is a power of two but gives n = 13. The second refuses
  // sides between powers, and also zero and negative sides, for which n stays 0 and 1 is not equal
  // to side. A side of 1 passes with n = 0.
  if (n > 12 || (int32_t(1) << n) != side) runtimeError("Illegal terrain size");
  return n;
}

int32_t CreateTerrain(int32_t grid, int32_t parent) {
  Entity* p = requireParent(parent);
  // The terrain is built from the exponent, not the side: a grid of 256 is passed on as 8.
  return finishEntity(new Terrain(terrainExponent(grid)), p);
}

int32_t LoadTerrain(ScriptString* file, int32_t parent) {
  const std::string name = toLower(takeString(file));
  Entity* p = requireParent(parent);
  GraphicsDevice* d = graphicsDevice();
  // No graphics device is treated like an image that would not load, so both end in the same error
  // below.
  Canvas* c = d ? d->loadCanvas(name, 16384) : nullptr;
  if (!c) runtimeError("Unable to load heightmap image");
  const int32_t w = c->getWidth(), h = c->getHeight();
  if (w != h) {
    // The canvas has to be freed before runtimeError, since control does not come back from it.
    d->freeCanvas(c);
    runtimeError("Terrain must be square");
  }
  int32_t n = 0;
  // terrainExponent knows nothing of the canvas, so its error is caught here just long enough to
  // free the image and is then passed on unchanged.
  try {
    n = terrainExponent(w);
  } catch (...) {
    d->freeCanvas(c);
    throw;
  }
  auto* t = new Terrain(n);
  // The pixel reads below run between lock and unlock, and the canvas is freed only after the
  // unlock.
  c->lock();
  for (int32_t row = 0; row < h; ++row) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t argb = c->readPixelFast(x, row);
      // The height is the brightest of the three colour channels, with alpha ignored. A pixel with
      // channels 32, 64 and 96 gives 96, and a grey image gives its grey level.
      const uint32_t top = std::max({(argb >> 16) & 0xFFu, (argb >> 8) & 0xFFu, argb & 0xFFu});
      // The byte itself: height byte / 255 stored as trunc(height × 255).
      t->rep().sample(x, w - 1 - row) = uint8_t(top);
    }
  }
  c->unlock();
  d->freeCanvas(c);
  // The loop wrote straight into the samples, so the terrain is told of the change once, after the
  // last write and before it becomes an entity.
  t->storeChanged();
  return finishEntity(t, p);
}

void TerrainDetail(int32_t terrain, int32_t detail, int32_t morph) {
  requireTerrain(terrain)->setDetail(detail, morph != 0);
}

void TerrainShading(int32_t terrain, int32_t on) { requireTerrain(terrain)->setShading(on != 0); }

// The point on the surface above or below (x, z) of the terrain's space,
// bilinear between the four samples around it, in world space.
Vector terrainPoint(int32_t terrain, float wx, float wy, float wz) {
  Terrain* t = requireTerrain(terrain);
  const Transform& world = t->getWorldTform();
  // The samples lie on a grid in the terrain's own space, so the world point is brought there
  // first. This accounts for the terrain's position, rotation and scale.
  const Vector p = world.inverse() * Vector(wx, wy, wz);
  TerrainRep& r = t->rep();
  // Flooring, not truncating, keeps dx and dz between 0 and 1 for negative coordinates too: -0.25
  // gives cell -1 and a fraction of 0.75.
  const float fx = std::floor(p.x), fz = std::floor(p.z);
  const auto ix = int32_t(fx), iz = int32_t(fz);
  const float dx = p.x - fx, dz = p.z - fz;
  const float h00 = r.height(ix, iz), h10 = r.height(ix + 1, iz);
  const float h01 = r.height(ix, iz + 1), h11 = r.height(ix + 1, iz + 1);
  // Blends along x on both edges of the cell, then along z between them. With h00 = 0.2, h10 =
  // 0.4, h01 = 0.6, h11 = 0.8, dx = 0.5 and dz = 0.25, a is 0.3, b is 0.7 and the height is 0.4.
  const float a = h00 + (h10 - h00) * dx;
  const float b = h01 + (h11 - h01) * dx;
  // Only the local height is replaced. On a tilted terrain that also shifts world x and z, so
  // TerrainX and TerrainZ can differ from the coordinates passed in.
  return world * Vector(p.x, a + (b - a) * dz, p.z);
}

// These three each redo the whole lookup and keep one coordinate, so nothing is remembered between
// calls.
float TerrainX(int32_t t, float x, float y, float z) { return terrainPoint(t, x, y, z).x; }
float TerrainY(int32_t t, float x, float y, float z) { return terrainPoint(t, x, y, z).y; }
float TerrainZ(int32_t t, float x, float y, float z) { return terrainPoint(t, x, y, z).z; }

int32_t TerrainSize(int32_t terrain) { return requireTerrain(terrain)->size(); }

// Takes whole sample coordinates in the terrain's own grid and returns the stored height without
// blending, unlike TerrainY, which works in world space.
float TerrainHeight(int32_t terrain, int32_t x, int32_t z) {
  return requireTerrain(terrain)->height(x, z);
}

void ModifyTerrain(int32_t terrain, int32_t x, int32_t z, float height, int32_t realtime) {
  requireTerrain(terrain)->modify(x, z, height, realtime != 0);
}

}  // namespace

// Each string declares a command to the script language: an optional result sign, the name, then
// the parameters with their defaults. The signs are % for integer, # for float and $ for string.
// They must agree in type and order with the C++ function beside them, so a changed signature
// means a changed string.
void registerG3DCameras(RegisterFn cb) {
  cb("%CreateCamera%parent=0", cmd<&CreateCamera>());
  cb("CameraZoom%camera#zoom", cmd<&CameraZoom>());
  cb("CameraRange%camera#near#far", cmd<&CameraRange>());
  cb("CameraClsColor%camera#red#green#blue", cmd<&CameraClsColor>());
  cb("CameraClsMode%camera%cls_color%cls_zbuffer", cmd<&CameraClsMode>());
  cb("CameraProjMode%camera%mode", cmd<&CameraProjMode>());
  cb("CameraViewport%camera%x%y%width%height", cmd<&CameraViewport>());
  cb("CameraFogRange%camera#near#far", cmd<&CameraFogRange>());
  cb("CameraFogColor%camera#red#green#blue", cmd<&CameraFogColor>());
  cb("CameraFogMode%camera%mode", cmd<&CameraFogMode>());
  cb("%CreateLight%type=1%parent=0", cmd<&CreateLight>());
  cb("LightColor%light#red#green#blue", cmd<&LightColor>());
  cb("LightRange%light#range", cmd<&LightRange>());
  cb("LightConeAngles%light#inner_angle#outer_angle", cmd<&LightConeAngles>());
  cb("%CreatePivot%parent=0", cmd<&CreatePivot>());
  cb("%CreateMirror%parent=0", cmd<&CreateMirror>());
  cb("%CreatePlane%segments=1%parent=0", cmd<&CreatePlane>());
  // The parent has no default here, unlike in the other creating commands, so a script must always
  // pass one.
  cb("%CreateListener%parent#rolloff_factor=1#doppler_scale=1#distance_scale=1",
     cmd<&CreateListener>());
  cb("%EmitSound%sound%entity", cmd<&EmitSound>());
  cb("%CreateSprite%parent=0", cmd<&CreateSprite>());
  cb("%LoadSprite$file%texture_flags=1%parent=0", cmd<&LoadSprite>());
  cb("RotateSprite%sprite#angle", cmd<&RotateSprite>());
  cb("ScaleSprite%sprite#x_scale#y_scale", cmd<&ScaleSprite>());
  cb("HandleSprite%sprite#x_handle#y_handle", cmd<&HandleSprite>());
  cb("SpriteViewMode%sprite%view_mode", cmd<&SpriteViewMode>());
  cb("%LoadMD2$file%parent=0", cmd<&LoadMD2>());
  cb("AnimateMD2%md2%mode=1#speed=1%first_frame=0%last_frame=9999#transition=0",
     cmd<&AnimateMD2>());
  cb("#MD2AnimTime%md2", cmd<&MD2AnimTime>());
  cb("%MD2AnimLength%md2", cmd<&MD2AnimLength>());
  cb("%MD2Animating%md2", cmd<&MD2Animating>());
  cb("%LoadBSP$file#gamma_adj=0%parent=0", cmd<&LoadBSP>());
  cb("BSPAmbientLight%bsp#red#green#blue", cmd<&BSPAmbientLight>());
  cb("BSPLighting%bsp%use_lightmaps", cmd<&BSPLighting>());
  cb("%CreateTerrain%grid_size%parent=0", cmd<&CreateTerrain>());
  cb("%LoadTerrain$heightmap_file%parent=0", cmd<&LoadTerrain>());
  cb("TerrainDetail%terrain%detail_level%morph=0", cmd<&TerrainDetail>());
  cb("TerrainShading%terrain%enable", cmd<&TerrainShading>());
  cb("#TerrainX%terrain#world_x#world_y#world_z", cmd<&TerrainX>());
  cb("#TerrainY%terrain#world_x#world_y#world_z", cmd<&TerrainY>());
  cb("#TerrainZ%terrain#world_x#world_y#world_z", cmd<&TerrainZ>());
  cb("%TerrainSize%terrain", cmd<&TerrainSize>());
  cb("#TerrainHeight%terrain%terrain_x%terrain_z", cmd<&TerrainHeight>());
  cb("ModifyTerrain%terrain%terrain_x%terrain_z#height%realtime=0", cmd<&ModifyTerrain>());
}

}  // namespace vx::g3d
