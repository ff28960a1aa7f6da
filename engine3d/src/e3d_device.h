// The 3D device: the small interface through which the scene drives the
// graphics hardware.  States, stage states, transforms, lights, clears and
// indexed draws of mesh buffers, numbered the way the engine's render state
// tables have always numbered them.  Two back ends: the OpenGL device (the
// product) and a recording device that logs every call, so that the scene's
// state logic can be tested call for call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e3d_math.h"

namespace vx {
class Canvas;
class MeshBuffer;
struct Rect;
}  // namespace vx

namespace vx::e3d {

// Render states.
namespace rs {
constexpr uint32_t kAntiAlias = 2, kZEnable = 7, kFillMode = 8, kShadeMode = 9,
                   kZWriteEnable = 14, kAlphaTestEnable = 15, kSrcBlend = 19, kDestBlend = 20,
                   kCullMode = 22, kZFunc = 23, kAlphaRef = 24, kAlphaFunc = 25,
                   kDitherEnable = 26, kAlphaBlendEnable = 27, kFogEnable = 28,
                   kSpecularEnable = 29, kFogColor = 34, kFogTableMode = 35, kFogStart = 36,
                   kFogEnd = 37, kLighting = 137, kAmbient = 139, kFogVertexMode = 140,
                   kColorVertex = 141, kLocalViewer = 142, kNormalizeNormals = 143,
                   kDiffuseMaterialSource = 145, kSpecularMaterialSource = 146,
                   kAmbientMaterialSource = 147, kEmissiveMaterialSource = 148;
constexpr uint32_t kCount = 160;
}  // namespace rs

// Texture stage state types.
namespace tss {
constexpr uint32_t kColorOp = 1, kColorArg1 = 2, kColorArg2 = 3, kAlphaOp = 4, kAlphaArg1 = 5,
                   kAlphaArg2 = 6, kTexCoordIndex = 11, kAddressU = 13, kAddressV = 14,
                   kMagFilter = 16, kMinFilter = 17, kMipFilter = 18,
                   kTextureTransformFlags = 24;
constexpr uint32_t kTypes = 32, kStages = 8;
// Operations and arguments.
constexpr uint32_t kDisable = 1, kSelectArg1 = 2, kSelectArg2 = 3, kModulate = 4, kAdd = 7,
                   kBlendTextureAlpha = 13;
constexpr uint32_t kArgDiffuse = 0, kArgCurrent = 1, kArgTexture = 2;
constexpr uint32_t kWrap = 1, kClamp = 3;
// Added to a coordinate index: the camera-space normal is the coordinate.
constexpr uint32_t kCameraSpaceNormal = 0x10000;
}  // namespace tss

// Blend factors, comparisons, cull, fill and shade modes, fog modes.
namespace blendf {
constexpr uint32_t kZero = 1, kOne = 2, kSrcAlpha = 5, kInvSrcAlpha = 6, kDestColor = 9;
}
constexpr uint32_t kCmpGreater = 5;
constexpr uint32_t kCullNone = 1, kCullCW = 2, kCullCCW = 3;
constexpr uint32_t kFillWire = 2, kFillSolid = 3;
constexpr uint32_t kShadeFlat = 1, kShadeGouraud = 2;
constexpr uint32_t kFogLinear = 3;

// Transform kinds: texture n is kTexture0 + n.
namespace xform {
constexpr uint32_t kWorld = 1, kView = 2, kProjection = 3, kTexture0 = 16;
}

// Clear flags.
constexpr uint32_t kClearTarget = 1, kClearZ = 2;

// Light types.
constexpr uint32_t kLightPoint = 1, kLightSpot = 2, kLightDirectional = 3;

// A 4 × 4 matrix, row-vector convention (v' = v · M), stored row by row:
// m[0] is _11, m[3] _14, m[12] _41.  Its memory layout is what a
// column-vector API stores for the same transform.
struct DeviceMatrix {
  float m[16] = {0};

  static DeviceMatrix identity() {
    DeviceMatrix r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
  }
  // _rc with r, c in 1..4.
  float& at(int r, int c) { return m[(r - 1) * 4 + (c - 1)]; }
  float at(int r, int c) const { return m[(r - 1) * 4 + (c - 1)]; }
  // this · b: first this, then b.
  DeviceMatrix operator*(const DeviceMatrix& b) const;
  bool operator==(const DeviceMatrix& o) const;
  // The 3×3 rotation in the first rows, the position in row 4.
  static DeviceMatrix fromTransform(const Transform& t);
};

struct Color4 {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color4& o) const {
    return r == o.r && g == o.g && b == o.b && a == o.a;
  }
};

struct DeviceMaterial {
  Color4 diffuse, ambient, specular, emissive;
  float power = 0;
};

struct DeviceLight {
  uint32_t type = kLightDirectional;
  Color4 diffuse, specular, ambient;
  Vector position, direction;
  float range = 0, falloff = 0, attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
  float theta = 0, phi = 0;
};

struct DeviceViewport {
  int32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0, maxZ = 1;
};

struct DeviceCaps {
  uint32_t maxStages = 1;
  bool wBuffer = false;
  bool fogTable = false, wFog = false;
};

class Device3D {
 public:
  virtual ~Device3D() = default;

  virtual void setRenderState(uint32_t state, uint32_t value) = 0;
  virtual void setStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
  // Null: no texture on the stage.
  virtual void setTexture(uint32_t stage, Canvas* canvas) = 0;
  virtual void setTransform(uint32_t kind, const DeviceMatrix& m) = 0;
  virtual void setViewport(const DeviceViewport& v) = 0;
  virtual void setMaterial(const DeviceMaterial& m) = 0;
  virtual void setLight(uint32_t slot, const DeviceLight& light) = 0;
  virtual void lightEnable(uint32_t slot, bool on) = 0;
  // Over the viewport: kClearTarget and/or kClearZ.
  virtual void clear(uint32_t flags, uint32_t argb, float z) = 0;
  // Triangles firstTriangle.. of the buffer's index array, indices relative
  // to firstVertex.  A range outside the buffer is not drawn.
  virtual void drawIndexed(MeshBuffer& mb, int32_t firstVertex, int32_t vertexCount,
                           int32_t firstTriangle, int32_t triangleCount) = 0;
  virtual void beginScene() = 0;
  virtual void endScene() = 0;
  // False when the capabilities cannot be had.
  virtual bool getCaps(DeviceCaps& caps) = 0;

  // The render target's picture and the canvas it is shown in: `load`
  // copies the canvas's rectangle into the target, `store` the target's
  // rectangle into the canvas (rectangles already clipped to both).
  virtual void loadTarget(Canvas& canvas, const Rect& r) = 0;
  virtual void storeTarget(Canvas& canvas, const Rect& r) = 0;
};

// Logs every call as one line of text, in order.  Numbers print with %g.
class RecordingDevice final : public Device3D {
 public:
  explicit RecordingDevice(DeviceCaps caps = {8, false, true, true}, bool capsOk = true)
      : caps_(caps), capsOk_(capsOk) {}

  void setRenderState(uint32_t state, uint32_t value) override;
  void setStageState(uint32_t stage, uint32_t type, uint32_t value) override;
  void setTexture(uint32_t stage, Canvas* canvas) override;
  void setTransform(uint32_t kind, const DeviceMatrix& m) override;
  void setViewport(const DeviceViewport& v) override;
  void setMaterial(const DeviceMaterial& m) override;
  void setLight(uint32_t slot, const DeviceLight& light) override;
  void lightEnable(uint32_t slot, bool on) override;
  void clear(uint32_t flags, uint32_t argb, float z) override;
  void drawIndexed(MeshBuffer& mb, int32_t firstVertex, int32_t vertexCount,
                   int32_t firstTriangle, int32_t triangleCount) override;
  void beginScene() override { log_.push_back("begin"); }
  void endScene() override { log_.push_back("end"); }
  bool getCaps(DeviceCaps& caps) override;
  void loadTarget(Canvas& canvas, const Rect& r) override;
  void storeTarget(Canvas& canvas, const Rect& r) override;

  std::vector<std::string>& log() { return log_; }
  // The lines starting with `prefix`.
  std::vector<std::string> lines(const std::string& prefix) const;
  // The lights handed to setLight, in order.
  const std::vector<DeviceLight>& lights() const { return lights_; }
  const std::vector<DeviceMatrix>& transforms() const { return transforms_; }

 private:
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  DeviceCaps caps_;
  bool capsOk_;
  std::vector<std::string> log_;
  std::vector<DeviceLight> lights_;
  std::vector<DeviceMatrix> transforms_;
};

// The OpenGL device over a context of its own, rendering into an off-screen
// frame of width × height; null when no context can be had.  `why` gets
// the reason.
std::unique_ptr<Device3D> createGLDevice(int32_t width, int32_t height, std::string* why);

}  // namespace vx::e3d
