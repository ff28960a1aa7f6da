// The scene's device state: construction order, the state caches, brush
// application with its texture layers, lights, and the frame's sharing with
// the target canvas.
#include "e3d_scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "vexil/runtime.h"

namespace vx::e3d {
namespace {

// The constructor sets this and the destructor clears it if it still names the dying scene.
Scene* g_current = nullptr;
// Incremented before use, so the first scene gets 1 and no scene has serial 0.
uint64_t g_serials = 0;

// Device states are 32-bit words, so a float travels as its bit pattern: 1.0 goes out as
// 0x3F800000, not as the integer 1.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Truncates rather than rounds: 0.5 gives 127, so mid grey packs to 0x7F7F7F. Components are
// expected in 0..1, as they are not clamped before being shifted together.
uint32_t pack(float r, float g, float b) {
  return (uint32_t(int32_t(r * 255)) << 16) | (uint32_t(int32_t(g * 255)) << 8) |
         uint32_t(int32_t(b * 255));
}

// An empty rectangle adds nothing, so starting from Rect{} does not stretch the union to the
// origin.
Rect unite(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Widens four rows of three floats to a 4x4 matrix. The last source row, m[9] to m[11], lands in
// d.m[12] to d.m[14], the translation row.
DeviceMatrix layerMatrix(const float* m) {
  DeviceMatrix d;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) d.m[r * 4 + c] = m[r * 3 + c];
  d.m[15] = 1;
  return d;
}

}  // namespace

// ---- SceneLight ----------------------------------------------------------------------

SceneLight::SceneLight(Scene& scene, int32_t type, uint64_t order)
    : scene_(&scene), order_(order) {
  // Types other than 2 and 3 become directional.
  light.type = type == 2 ? kLightPoint : type == 3 ? kLightSpot : kLightDirectional;
  light.diffuse = {1, 1, 1, 1};
  light.specular = {1, 1, 1, 0};
  light.direction = {0, 0, 1};
  // About the largest distance whose square still fits in a float. Falloff with distance is left
  // to attenuation1, whose 0.001 equals setRange(1000).
  light.range = std::sqrt(FLT_MAX);
  light.falloff = 1;
  light.attenuation1 = 0.001f;
  light.phi = 3.14159265358979f / 2;
}

// Moves the light between the scene's two sets. The device slots are filled in Scene::begin, so a
// change in mid-frame shows from the next frame.
void SceneLight::enable(bool on) { scene_->enableLight(this, on); }

void SceneLight::setRange(float range) { light.attenuation1 = 1 / range; }

// ---- Scene -------------------------------------------------------------------------

Scene* Scene::current() { return g_current; }

namespace {
DeviceMaker g_deviceMaker = &createGLDevice;
}

// Takes effect for scenes made afterwards; an existing scene keeps its device.
void setDeviceMaker(DeviceMaker maker) { g_deviceMaker = maker ? maker : &createGLDevice; }

// On success the new scene is already the current one and the caller receives the pointer. On
// failure the reason goes to the debug log, if a runtime exists, and the result is null.
DeviceScene* makeScene(GraphicsDevice& graphics, Canvas& back) {
  std::string why;
  std::unique_ptr<Device3D> dev = g_deviceMaker(back.getWidth(), back.getHeight(), &why);
  if (!dev) {
    if (Runtime* r = currentRuntime()) r->debugLog(("3D device: " + why).c_str());
    return nullptr;
  }
  return new Scene(&graphics, back, std::move(dev));
}

// The state caches start out invalid, so the first setting of each state below reaches the device
// even when its value is 0. The steps depend on their order: the capabilities fix maxStages_ and
// wBufferAvailable_, which the stage defaults and the depth mode then use.
Scene::Scene(GraphicsDevice* graphics, Canvas& target, std::unique_ptr<Device3D> device)
    : graphics_(graphics), dev_(std::move(device)), serial_(++g_serials), target_(&target) {
  g_current = this;
  // 2: brush-independent render states.
  setDeviceState(rs::kNormalizeNormals, 1);
  setDeviceState(rs::kColorVertex, 0);
  setDeviceState(rs::kDiffuseMaterialSource, 1);
  setDeviceState(rs::kAmbientMaterialSource, 1);
  setDeviceState(rs::kEmissiveMaterialSource, 0);
  setDeviceState(rs::kSpecularMaterialSource, 0);
  setDeviceState(rs::kAlphaTestEnable, 0);
  setDeviceState(rs::kAlphaFunc, kCmpGreater);
  setDeviceState(rs::kAlphaRef, 128);
  setDeviceState(rs::kSrcBlend, blendf::kSrcAlpha);
  setDeviceState(rs::kDestBlend, blendf::kInvSrcAlpha);
  // 3: capabilities.
  DeviceCaps caps;
  if (dev_->getCaps(caps)) {
    // At least one stage is assumed even if the device reports none, and never more than the layer
    // and state arrays hold.
    maxStages_ = int32_t(std::clamp<uint32_t>(caps.maxStages, 1, tss::kStages));
    wBufferAvailable_ =
        caps.wBuffer && graphics_ && graphics_->zBufferFormat().depth == 16;
    // Fog is computed by table where the device can do so from w, otherwise per vertex; the other
    // mode is set to 0 so that the two are not active together.
    if (caps.fogTable && caps.wFog) {
      setDeviceState(rs::kFogVertexMode, 0);
      setDeviceState(rs::kFogTableMode, kFogLinear);
    } else {
      setDeviceState(rs::kFogTableMode, 0);
      setDeviceState(rs::kFogVertexMode, kFogLinear);
    }
  }
  // 4: stage defaults.
  stagesInUse_ = maxStages_;
  for (int32_t s = 0; s < maxStages_; ++s) {
    setStageState(s, tss::kColorArg1, tss::kArgTexture);
    setStageState(s, tss::kColorArg2, tss::kArgCurrent);
    setStageState(s, tss::kAlphaArg1, tss::kArgTexture);
    setStageState(s, tss::kAlphaArg2, tss::kArgCurrent);
    setStageState(s, tss::kMinFilter, 2);
    setStageState(s, tss::kMagFilter, 2);
    setStageState(s, tss::kMipFilter, 3);
  }
  // 5.
  resetStages(true);
  dev_->lightEnable(0, true);
  dev_->lightEnable(0, false);
  // 6: u = 0.5 x + 0.5, v = −0.5 y + 0.5 of the camera-space normal.
  sphereMap_.at(1, 1) = 0.5f;
  sphereMap_.at(2, 2) = -0.5f;
  sphereMap_.at(3, 3) = 0.5f;
  sphereMap_.at(4, 1) = sphereMap_.at(4, 2) = sphereMap_.at(4, 3) = 0.5f;
  material_ = DeviceMaterial{};
  // 7.
  dither_ = true;
  setDeviceState(rs::kDitherEnable, 1);
  antiAlias_ = false;
  setDeviceState(rs::kAntiAlias, 0);
  wireFrame_ = false;
  setDeviceState(rs::kFillMode, kFillSolid);
  // The apply functions below read fx_, so it must hold plain "no effects" here instead of its
  // initial -1, which has every effect bit set.
  fx_ = 0;
  applyCulling();
  ambient_ = pack(.5f, .5f, .5f);
  applyAmbient();
  ambient2_ = 0;
  fogColor_ = 0;
  setDeviceState(rs::kFogColor, 0);
  fogStart_ = 1, fogEnd_ = 1000;
  setDeviceState(rs::kFogStart, floatBits(fogStart_));
  setDeviceState(rs::kFogEnd, floatBits(fogEnd_));
  fogMode_ = 0;
  applyFog();
  zMode_ = 0;
  wBuffer_ = wBufferAvailable_;
  applyZMode();
  // 8.
  setPerspProj(1, 1000, 1, 1);
  // A size of -1 cannot equal the canvas size, so the setViewport call that follows is not dropped
  // as a repeat.
  viewport_ = {0, 0, -1, -1, 0, 1};
  setViewport(0, 0, target.getWidth(), target.getHeight());
  // 9.
  setViewMatrix(nullptr);
  setWorldMatrix(nullptr);
  // 10.
  shininess_ = 1, blend_ = -1, fx_ = -1;
  setRenderState(RenderState{});
}

// The scene owns its lights whether enabled or not, so a SceneLight pointer must not be used after
// this. The g_current test leaves a newer scene in place when an older one is destroyed later.
Scene::~Scene() {
  for (SceneLight* l : enabled_) delete l;
  for (SceneLight* l : disabled_) delete l;
  if (g_current == this) g_current = nullptr;
}

// All render states must pass through here; one sent straight to the device would leave the cache
// stale and a later change could be skipped. The valid flag tells "sent as 0" from "not sent yet".
// States out of range are ignored.
void Scene::setDeviceState(uint32_t state, uint32_t value) {
  if (state >= rs::kCount) return;
  if (rsValid_[state] && rsCache_[state] == value) return;
  rsValid_[state] = true;
  rsCache_[state] = value;
  dev_->setRenderState(state, value);
}

void Scene::setStageState(uint32_t stage, uint32_t type, uint32_t value) {
  if (stage >= tss::kStages || type >= tss::kTypes) return;
  if (tssValid_[stage][type] && tssCache_[stage][type] == value) return;
  tssValid_[stage][type] = true;
  tssCache_[stage][type] = value;
  dev_->setStageState(stage, type, value);
}

// ---- settings ------------------------------------------------------------------------

void Scene::resetStages(bool multitexture) {
  // Covers all the stages the arrays hold, not just maxStages_. Emptying layers_ along with the
  // textures makes the next brush set its stages up again.
  for (uint32_t s = 0; s < tss::kStages; ++s) {
    setStageState(s, tss::kColorOp, tss::kDisable);
    setStageState(s, tss::kAlphaOp, tss::kDisable);
    dev_->setTexture(s, nullptr);
    layers_[s] = Layer{};
  }
  // With multitexture off a single stage remains in use, and render draws the further layers of a
  // brush as extra passes.
  stagesInUse_ = multitexture ? maxStages_ : 1;
  requestedLayers_ = 0;
}

void Scene::setWBuffer(bool on) {
  // Only a device that can W-buffer changes anything.
  if (!wBufferAvailable_ || on == wBuffer_) return;
  wBuffer_ = on;
  applyZMode();
}

void Scene::setDither(bool on) {
  if (on == dither_) return;
  dither_ = on;
  setDeviceState(rs::kDitherEnable, on ? 1 : 0);
}

void Scene::setAntiAlias(bool on) {
  if (on == antiAlias_) return;
  antiAlias_ = on;
  setDeviceState(rs::kAntiAlias, on ? 2 : 0);
}

void Scene::setWireFrame(bool on) {
  if (on == wireFrame_) return;
  wireFrame_ = on;
  setDeviceState(rs::kFillMode, on ? kFillWire : kFillSolid);
}

// Needs no comparison of its own, since setDeviceState drops repeats.
void Scene::setFlippedCull(bool on) {
  flippedCull_ = on;
  applyCulling();
}

// A two-sided brush wins over the mirror flip, so it shows both faces in mirror views as well.
void Scene::applyCulling() {
  setDeviceState(rs::kCullMode,
                 (fx_ & fx::kNoCull) ? kCullNone : flippedCull_ ? kCullCW : kCullCCW);
}

// Full bright takes precedence over the second ambient. Both colours are stored whichever is in
// force, so a brush change can switch between them without the caller setting them again.
void Scene::applyAmbient() {
  setDeviceState(rs::kAmbient, (fx_ & fx::kFullBright)       ? 0xFFFFFFu
                               : (fx_ & fx::kSecondAmbient) ? ambient2_
                                                            : ambient_);
}

void Scene::applyFog() {
  setDeviceState(rs::kFogEnable, fogMode_ == 1 && !(fx_ & fx::kNoFog) ? 1 : 0);
}

void Scene::applyZMode() {
  // The W-buffer replaces the kind of depth test, not whether there is one: mode 1 neither tests
  // nor writes, mode 2 tests without writing, the rest do both. Mode 2 lets solid surfaces hide
  // transparent ones while those do not hide each other.
  const uint32_t test = wBuffer_ ? 2 : 1;
  switch (zMode_) {
    case 1:
      setDeviceState(rs::kZEnable, 0);
      setDeviceState(rs::kZWriteEnable, 0);
      break;
    case 2:
      setDeviceState(rs::kZEnable, test);
      setDeviceState(rs::kZWriteEnable, 0);
      break;
    default:
      setDeviceState(rs::kZEnable, test);
      setDeviceState(rs::kZWriteEnable, 1);
      break;
  }
}

void Scene::setAmbient(float r, float g, float b) {
  ambient_ = pack(r, g, b);
  applyAmbient();
}

void Scene::setAmbient2(float r, float g, float b) {
  ambient2_ = pack(r, g, b);
  applyAmbient();
}

void Scene::setFogColor(float r, float g, float b) {
  const uint32_t c = pack(r, g, b);
  if (c == fogColor_) return;
  fogColor_ = c;
  setDeviceState(rs::kFogColor, c);
}

void Scene::setFogRange(float nr, float fr) {
  if (nr == fogStart_ && fr == fogEnd_) return;
  fogStart_ = nr, fogEnd_ = fr;
  setDeviceState(rs::kFogStart, floatBits(nr));
  setDeviceState(rs::kFogEnd, floatBits(fr));
}

void Scene::setFogMode(int32_t mode) {
  fogMode_ = mode;
  applyFog();
}

void Scene::setZMode(int32_t mode) {
  zMode_ = mode;
  applyZMode();
}

void Scene::setViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (x == viewport_.x && y == viewport_.y && w == viewport_.width && h == viewport_.height)
    return;
  viewport_ = {x, y, w, h, 0, 1};
  dev_->setViewport(viewport_);
}

// w and h are the size of the view at the near plane in the perspective case and of the whole view
// box in the orthographic one. They must not be 0, and nr must differ from fr.
void Scene::setProjection(bool ortho, float nr, float fr, float w, float h) {
  if (projSet_ && ortho == projOrtho_ && nr == projArgs_[0] && fr == projArgs_[1] &&
      w == projArgs_[2] && h == projArgs_[3])
    return;
  // Until this is set the stored arguments mean nothing, so the first call goes through whatever
  // its values.
  projSet_ = true;
  projOrtho_ = ortho;
  projArgs_[0] = nr, projArgs_[1] = fr, projArgs_[2] = w, projArgs_[3] = h;
  proj_ = DeviceMatrix{};
  if (ortho) {
    proj_.at(1, 1) = 2 / w;
    proj_.at(2, 2) = 2 / h;
    proj_.at(3, 3) = 1 / (fr - nr);
    proj_.at(4, 3) = -nr / (fr - nr);
    proj_.at(4, 4) = 1;
  } else {
    proj_.at(1, 1) = 2 * nr / w;
    proj_.at(2, 2) = 2 * nr / h;
    proj_.at(3, 3) = fr / (fr - nr);
    // Copies z into w for the perspective divide. With nr 1 and fr 1000, z = 1 ends at depth 0 and
    // z = 1000 at depth 1.
    proj_.at(3, 4) = 1;
    proj_.at(4, 3) = -nr * fr / (fr - nr);
  }
  dev_->setTransform(xform::kProjection, proj_);
}

void Scene::setOrthoProj(float nr, float fr, float w, float h) {
  setProjection(true, nr, fr, w, h);
}

void Scene::setPerspProj(float nr, float fr, float w, float h) {
  setProjection(false, nr, fr, w, h);
}

void Scene::setViewMatrix(const Transform* t) {
  view_ = t ? DeviceMatrix::fromTransform(*t) : identity_;
  dev_->setTransform(xform::kView, view_);
}

void Scene::setWorldMatrix(const Transform* t) {
  world_ = t ? DeviceMatrix::fromTransform(*t) : identity_;
  dev_->setTransform(xform::kWorld, world_);
}

// ---- brushes ---------------------------------------------------------------------------

void Scene::setupStage(int32_t stage, const Layer& layer, bool withOps) {
  // Binds a layer's texture, addressing and coordinates to a stage. With withOps false the
  // combining operations stay as they are, which the extra passes of render need because they
  // blend in the frame instead.
  Canvas* c = layer.canvas;
  dev_->setTexture(stage, c);
  const uint32_t flags = c ? c->flags() : 0;
  // Canvas flag 16 clamps u and 32 clamps v; a null canvas has no flags and wraps in both
  // directions.
  setStageState(stage, tss::kAddressU, (flags & 16) ? tss::kClamp : tss::kWrap);
  setStageState(stage, tss::kAddressV, (flags & 32) ? tss::kClamp : tss::kWrap);
  uint32_t index = uint32_t(layer.coords) & 1;
  // Flag 64 takes the coordinates from the camera-space normal through sphereMap_, and the layer's
  // own matrix is then not used.
  if (flags & 64) {
    index += tss::kCameraSpaceNormal;
    setStageState(stage, tss::kTexCoordIndex, index);
    setStageState(stage, tss::kTextureTransformFlags, 2);
    dev_->setTransform(xform::kTexture0 + stage, sphereMap_);
  } else {
    setStageState(stage, tss::kTexCoordIndex, index);
    if (layer.hasMatrix) {
      setStageState(stage, tss::kTextureTransformFlags, 2);
      dev_->setTransform(xform::kTexture0 + stage, layer.matrix);
    } else {
      setStageState(stage, tss::kTextureTransformFlags, 0);
    }
  }
  if (!withOps) return;
  switch (layer.blend) {
    case 1:
      setStageState(stage, tss::kColorOp, tss::kBlendTextureAlpha);
      setStageState(stage, tss::kAlphaOp, tss::kSelectArg2);
      break;
    case 2:
      setStageState(stage, tss::kColorOp, tss::kModulate);
      // Multiplying the colour leaves the alpha of the earlier stages alone unless the canvas has
      // flag 2.
      setStageState(stage, tss::kAlphaOp, (flags & 2) ? tss::kModulate : tss::kSelectArg2);
      break;
    case 3:
      setStageState(stage, tss::kColorOp, tss::kAdd);
      setStageState(stage, tss::kAlphaOp, tss::kSelectArg2);
      break;
    default:
      break;
  }
}

void Scene::disableStage(int32_t stage) {
  setStageState(stage, tss::kColorOp, tss::kDisable);
  setStageState(stage, tss::kAlphaOp, tss::kDisable);
  dev_->setTexture(stage, nullptr);
}

void Scene::setRenderState(const RenderState& rs) {
  // The brush is compared with what the last one left behind, and only differences go out.
  // Material changes are gathered in this flag so the material is sent at most once.
  bool materialChanged = false;
  // 1. Colour.
  if (rs.red != material_.diffuse.r || rs.green != material_.diffuse.g ||
      rs.blue != material_.diffuse.b) {
    material_.diffuse.r = material_.ambient.r = rs.red;
    material_.diffuse.g = material_.ambient.g = rs.green;
    material_.diffuse.b = material_.ambient.b = rs.blue;
    materialChanged = true;
  }
  // 2. Alpha.
  if (rs.alpha != material_.diffuse.a) {
    material_.diffuse.a = rs.alpha;
    // The threshold follows the brush alpha: at 1 it is 128, at 0.5 it is 64, so a fading brush
    // does not drop out of the test all at once.
    if (rs.fx & fx::kAlphaTest) setDeviceState(rs::kAlphaRef, uint32_t(int32_t(rs.alpha * 128)));
    materialChanged = true;
  }
  // 3. Shininess.
  if (rs.shininess != shininess_) {
    shininess_ = rs.shininess;
    // The specular colour is limited to 0..1, while the power uses the shininess as given: 0.5
    // gives a power of 64.
    const float s = rs.shininess <= 0 ? 0.f : rs.shininess >= 1 ? 1.f : rs.shininess;
    material_.specular.r = material_.specular.g = material_.specular.b = s;
    material_.power = rs.shininess * 128;
    setDeviceState(rs::kSpecularEnable, rs.shininess > 0 ? 1 : 0);
    materialChanged = true;
  }
  // 4. Blend.
  if (rs.blend != blend_) {
    blend_ = rs.blend;
    switch (rs.blend) {
      case 1:
        setDeviceState(rs::kAlphaBlendEnable, 1);
        setDeviceState(rs::kSrcBlend, blendf::kSrcAlpha);
        setDeviceState(rs::kDestBlend, blendf::kInvSrcAlpha);
        break;
      case 2:
        setDeviceState(rs::kAlphaBlendEnable, 1);
        // Source times destination plus nothing: the brush multiplies what is already in the
        // frame.
        setDeviceState(rs::kSrcBlend, blendf::kDestColor);
        setDeviceState(rs::kDestBlend, blendf::kZero);
        break;
      case 3:
        setDeviceState(rs::kAlphaBlendEnable, 1);
        setDeviceState(rs::kSrcBlend, blendf::kSrcAlpha);
        setDeviceState(rs::kDestBlend, blendf::kOne);
        break;
      default:
        setDeviceState(rs::kAlphaBlendEnable, 0);
        break;
    }
  }
  // 5. Effects, by the bits that changed.
  if (rs.fx != fx_) {
    // The exclusive or keeps the bits that differ: going from 5 to 6 gives 3, so bit 4 causes no
    // work.
    const int32_t changed = rs.fx ^ fx_;
    // Must be stored before the apply functions run, as they read fx_ and not the brush.
    fx_ = rs.fx;
    if (changed & (fx::kFullBright | fx::kSecondAmbient)) {
      applyLightEnabling();
      applyAmbient();
    }
    if (changed & fx::kVertexColor)
      setDeviceState(rs::kColorVertex, (rs.fx & fx::kVertexColor) ? 1 : 0);
    if (changed & fx::kFlat)
      setDeviceState(rs::kShadeMode, (rs.fx & fx::kFlat) ? kShadeFlat : kShadeGouraud);
    if (changed & fx::kNoFog) applyFog();
    if (changed & fx::kNoCull) applyCulling();
    if (changed & fx::kEmissiveVertexColor) {
      const bool on = (rs.fx & fx::kEmissiveVertexColor) != 0;
      setDeviceState(rs::kDiffuseMaterialSource, on ? 0 : 1);
      setDeviceState(rs::kAmbientMaterialSource, on ? 0 : 1);
      setDeviceState(rs::kEmissiveMaterialSource, on ? 1 : 0);
      setDeviceState(rs::kColorVertex, on ? 1 : 0);
    }
    if (changed & fx::kAlphaTest) {
      // The alpha step above updates the reference only while the test is on, so an alpha that
      // changed with the test off is caught up here.
      if (rs.fx & fx::kAlphaTest) setDeviceState(rs::kAlphaRef, uint32_t(int32_t(rs.alpha * 128)));
      setDeviceState(rs::kAlphaTestEnable, (rs.fx & fx::kAlphaTest) ? 1 : 0);
    }
  }
  // 6.
  if (materialChanged) dev_->setMaterial(material_);
  // 7. Layers, onto stages in the order of use.
  requestedLayers_ = 0;
  for (const RenderLayer& rl : rs.layers) {
    // A skipped layer takes no stage: with the middle one of three skipped, the third goes to
    // stage 1.
    if (!rl.canvas || rl.blend == 0) continue;
    rl.canvas->getTexSurface();
    // Layers beyond the stages in use are still cached, since render draws its extra passes from
    // layers_. Those beyond the array are counted but not kept.
    if (requestedLayers_ < int32_t(tss::kStages)) {
      Layer& cached = layers_[requestedLayers_];
      bool changed = cached.canvas != rl.canvas || cached.blend != rl.blend ||
                     cached.coords != rl.coords;
      cached.canvas = rl.canvas;
      cached.blend = rl.blend;
      cached.coords = rl.coords;
      // The matrix contents are not compared, so a layer with a matrix is set up anew for every
      // brush.
      if (rl.matrix) {
        cached.matrix = layerMatrix(rl.matrix);
        cached.hasMatrix = true;
        changed = true;
      } else if (cached.hasMatrix) {
        cached.hasMatrix = false;
        changed = true;
      }
      if (changed && requestedLayers_ < stagesInUse_)
        setupStage(requestedLayers_, cached, true);
    }
    ++requestedLayers_;
  }
  // 8. The first unused stage is switched off.
  if (requestedLayers_ < stagesInUse_ && layers_[requestedLayers_].canvas) {
    layers_[requestedLayers_] = Layer{};
    disableStage(requestedLayers_);
  }
}

// ---- frames ------------------------------------------------------------------------------

void Scene::applyLightEnabling() {
  // Runs over the slots begin has filled. Full bright turns all of them off; the second ambient
  // leaves point and spot lights on and turns directional ones off.
  for (int32_t s = 0; s < lightSlots_; ++s) {
    bool on = true;
    if (fx_ & fx::kFullBright)
      on = false;
    else if (fx_ & fx::kSecondAmbient)
      on = slots_[s] && slots_[s]->light.type != kLightDirectional;
    dev_->lightEnable(uint32_t(s), on);
  }
}

void Scene::begin() {
  dev_->beginScene();
  frame_ = Rect{};
  // Dropping the cached layers makes the first brush of the frame bind its textures again, even if
  // it equals the last brush of the frame before.
  for (int32_t s = 0; s < stagesInUse_; ++s) {
    layers_[s] = Layer{};
    disableStage(s);
  }
  lightSlots_ = 0;
  // The set is ordered by creation, so with more than eight enabled lights the eight oldest get
  // the slots.
  for (SceneLight* l : enabled_) {
    if (lightSlots_ == 8) break;
    slots_[lightSlots_] = l;
    dev_->setLight(uint32_t(lightSlots_), l->light);
    ++lightSlots_;
  }
  for (int32_t s = lightSlots_; s < 8; ++s) {
    slots_[s] = nullptr;
    dev_->lightEnable(uint32_t(s), false);
  }
  applyLightEnabling();
}

void Scene::clear(float r, float g, float b, float alpha, float z, bool clearColour,
                  bool clearZ) {
  // The viewport on the target, clipped: a camera is about to render it.
  const Rect target{0, 0, target_->getWidth(), target_->getHeight()};
  Rect vp{std::max(viewport_.x, 0), std::max(viewport_.y, 0),
          std::min(viewport_.x + viewport_.width, target.right),
          std::min(viewport_.y + viewport_.height, target.bottom)};
  // A viewport wholly off the canvas leaves frame_ as it was and nothing is uploaded or cleared.
  if (vp.empty()) return;
  // When the colour is cleared the canvas pixels under the viewport would be overwritten anyway,
  // so the upload is left out.
  if (!clearColour && (!synced_ || target_->getChangeCounter() != syncedChanges_)) {
    // 2D drawing changed the canvas: it goes up whole, after what this frame
    // rendered so far came down, so neither side loses pixels.
    if (!frame_.empty()) dev_->storeTarget(*target_, frame_);
    dev_->loadTarget(*target_, target);
    syncedChanges_ = target_->getChangeCounter();
    synced_ = true;
  }
  // Recorded even if nothing is cleared, because end copies back just this area and the camera's
  // drawing must be inside it.
  frame_ = unite(frame_, vp);
  if (!clearColour && !clearZ) return;
  const uint32_t argb = (uint32_t(int32_t(alpha * 255)) << 24) | pack(r, g, b);
  dev_->clear((clearColour ? kClearTarget : 0) | (clearZ ? kClearZ : 0), argb, z);
}

void Scene::render(MeshBuffer& mb, int32_t firstVertex, int32_t vertexCount,
                   int32_t firstTriangle, int32_t triangleCount) {
  mb.unlock();
  dev_->drawIndexed(mb, firstVertex, vertexCount, firstTriangle, triangleCount);
  tris_ += uint32_t(triangleCount);
  // The usual case: every layer fitted on a stage and one draw was enough.
  if (requestedLayers_ <= stagesInUse_) return;
  // Layers beyond the stages in use: one more pass each.
  setStageState(0, tss::kColorOp, tss::kSelectArg1);
  setStageState(0, tss::kAlphaOp, tss::kSelectArg1);
  if (stagesInUse_ > 1) {
    setStageState(1, tss::kColorOp, tss::kDisable);
    setStageState(1, tss::kAlphaOp, tss::kDisable);
  }
  setDeviceState(rs::kLighting, 0);
  setDeviceState(rs::kAlphaBlendEnable, 1);
  // With two stages and four layers this draws layers 2 and 3, so a range of 12 triangles adds 36
  // to tris_ in all.
  for (int32_t n = stagesInUse_; n < requestedLayers_ && n < int32_t(tss::kStages); ++n) {
    const Layer& l = layers_[n];
    switch (l.blend) {
      case 1:
        setDeviceState(rs::kSrcBlend, blendf::kSrcAlpha);
        setDeviceState(rs::kDestBlend, blendf::kInvSrcAlpha);
        break;
      case 2:
        setDeviceState(rs::kSrcBlend, blendf::kDestColor);
        setDeviceState(rs::kDestBlend, blendf::kZero);
        break;
      case 3:
        setDeviceState(rs::kSrcBlend, blendf::kOne);
        setDeviceState(rs::kDestBlend, blendf::kOne);
        break;
      default:
        break;
    }
    setupStage(0, l, false);
    dev_->drawIndexed(mb, firstVertex, vertexCount, firstTriangle, triangleCount);
    tris_ += uint32_t(triangleCount);
  }
  setDeviceState(rs::kAlphaBlendEnable, 0);
  setDeviceState(rs::kLighting, 1);
  // Puts back the layers that layers_ says are bound. Without this the next brush with the same
  // layers would find no change and draw with the textures of the last extra pass.
  if (stagesInUse_ >= 2) setupStage(1, layers_[1], true);
  setupStage(0, layers_[0], true);
}

void Scene::end() {
  dev_->endScene();
  // Nothing was rendered, so the canvas stays untouched and the sync state still holds.
  if (frame_.empty()) return;
  // Taken before the copy back, so that it reflects drawing by others and not what storeTarget and
  // damage may do to the counter.
  const bool wasSynced = synced_ && target_->getChangeCounter() == syncedChanges_;
  dev_->storeTarget(*target_, frame_);
  target_->damage(frame_);
  // Outside the rectangles rendered the device's frame holds what it held:
  // still the canvas only when nothing else drew on it.
  synced_ = wasSynced;
  // Read after the copy back for the same reason: the scene's own store must not look like 2D
  // drawing in the next clear.
  syncedChanges_ = target_->getChangeCounter();
}

// ---- lights ------------------------------------------------------------------------------

SceneLight* Scene::createLight(int32_t type) {
  // The running number must be unique, as the light sets compare by it and would take two lights
  // with equal numbers for the same one.
  auto* l = new SceneLight(*this, type, ++lightsMade_);
  enabled_.insert(l);
  return l;
}

void Scene::enableLight(SceneLight* light, bool on) {
  auto& from = on ? disabled_ : enabled_;
  auto& to = on ? enabled_ : disabled_;
  // Moves the light only if it was in the other set, so repeating a call changes nothing.
  if (from.erase(light)) to.insert(light);
}

void Scene::freeLight(SceneLight* light) {
  if (!light) return;
  // Brings the light into disabled_ whatever its state, so one erase removes it for good.
  enableLight(light, false);
  disabled_.erase(light);
  // applyLightEnabling reads the lights in the slots when a brush changes in mid-frame, so none
  // may point at a freed one. The delete comes last because the erases above read the light's
  // order.
  for (SceneLight*& s : slots_)
    if (s == light) s = nullptr;
  delete light;
}

}  // namespace vx::e3d
