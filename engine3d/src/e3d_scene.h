// The scene: the one object through which the engine talks to the 3D
// device.  It caches every render and stage state it has sent (a state goes
// to the device only when its value changes), holds the material, matrices,
// viewport, fog and ambient settings, the texture layers of the current
// brush and the device lights, and draws ranges of mesh buffers, with extra
// passes when a brush has more layers than the stages in use.
//
// It also keeps the device's picture and the back canvas in step: the
// canvas is authoritative; before a camera that does not clear the colour
// the canvas goes up into the device's frame when 2D drawing changed it,
// and at the end of a frame the rectangles rendered come back down.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "e3d_brush.h"
#include "e3d_device.h"
#include "vexil/canvas.h"
#include "vexil/graphics_device.h"

namespace vx::e3d {

class Scene;

// One device light, owned by the scene.
class SceneLight {
 public:
  SceneLight(Scene& scene, int32_t type, uint64_t order);

  void enable(bool on);
  // Attenuation 1 = 1 / range; the range field keeps its maximum.
  void setRange(float range);
  void setPosition(const Vector& v) { light.position = v; }
  void setDirection(const Vector& v) { light.direction = v; }
  void setCone(float inner, float outer) {
    light.theta = inner;
    light.phi = outer;
  }
  uint64_t order() const { return order_; }

  DeviceLight light;

 private:
  Scene* scene_;
  uint64_t order_;
};

struct ByCreation {
  bool operator()(const SceneLight* a, const SceneLight* b) const {
    return a->order() < b->order();
  }
};

class Scene final : public DeviceScene {
 public:
  Scene(GraphicsDevice* graphics, Canvas& target, std::unique_ptr<Device3D> device);
  ~Scene() override;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The scene of the open 3D display, or null.
  static Scene* current();

  Device3D& device() { return *dev_; }
  // Differs for every scene of the run: things made through one scene know
  // by it whether that scene still lives.
  uint64_t serial() const { return serial_; }
  Canvas& target() { return *target_; }

  void setDeviceState(uint32_t state, uint32_t value);
  void setStageState(uint32_t stage, uint32_t type, uint32_t value);

  void resetStages(bool multitexture);
  void setWBuffer(bool on);
  void setDither(bool on);
  void setAntiAlias(bool on);
  void setWireFrame(bool on);
  void setFlippedCull(bool on);
  void setAmbient(float r, float g, float b);
  void setAmbient2(float r, float g, float b);
  void setFogColor(float r, float g, float b);
  void setFogRange(float nr, float fr);
  void setFogMode(int32_t mode);
  void setZMode(int32_t mode);

  void setViewport(int32_t x, int32_t y, int32_t w, int32_t h);
  void setOrthoProj(float nr, float fr, float w, float h);
  void setPerspProj(float nr, float fr, float w, float h);
  // Null: identity.
  void setViewMatrix(const Transform* t);
  void setWorldMatrix(const Transform* t);

  void setRenderState(const RenderState& rs);

  // Frames always render for the target canvas given at construction.
  void begin();
  void clear(float r, float g, float b, float alpha, float z, bool clearColour, bool clearZ);
  void render(MeshBuffer& mb, int32_t firstVertex, int32_t vertexCount, int32_t firstTriangle,
              int32_t triangleCount);
  void end();

  SceneLight* createLight(int32_t type);
  void enableLight(SceneLight* light, bool on);
  void freeLight(SceneLight* light);

  uint32_t getTrisRendered() const { return tris_; }
  int32_t stagesInUse() const { return stagesInUse_; }
  int32_t maxStages() const { return maxStages_; }

 private:
  struct Layer {
    Canvas* canvas = nullptr;
    int32_t blend = 0, coords = 0;
    DeviceMatrix matrix;
    bool hasMatrix = false;
  };

  void applyCulling();
  void applyAmbient();
  void applyFog();
  void applyZMode();
  void applyLightEnabling();
  void setProjection(bool ortho, float nr, float fr, float w, float h);
  void setupStage(int32_t stage, const Layer& layer, bool withOps);
  void disableStage(int32_t stage);

  GraphicsDevice* graphics_;
  std::unique_ptr<Device3D> dev_;
  uint64_t serial_;
  Canvas* target_;
  bool wBuffer_ = false, dither_ = false, antiAlias_ = false, wireFrame_ = false;
  bool flippedCull_ = false;
  uint32_t ambient_ = 0, ambient2_ = 0, fogColor_ = 0;
  int32_t fogMode_ = 0, zMode_ = 0;
  float fogStart_ = 0, fogEnd_ = 0;
  DeviceViewport viewport_;
  bool projOrtho_ = false, projSet_ = false;
  float projArgs_[4] = {0, 0, 0, 0};
  DeviceMatrix proj_, view_, world_;
  DeviceMaterial material_;
  float shininess_ = 1;
  int32_t blend_ = -1, fx_ = -1;
  Layer layers_[tss::kStages];
  std::set<SceneLight*, ByCreation> enabled_, disabled_;
  SceneLight* slots_[8] = {nullptr};
  int32_t lightSlots_ = 0;
  int32_t requestedLayers_ = 0;
  uint32_t tris_ = 0;
  uint64_t lightsMade_ = 0;

  uint32_t rsCache_[rs::kCount] = {0};
  bool rsValid_[rs::kCount] = {false};
  uint32_t tssCache_[tss::kStages][tss::kTypes] = {{0}};
  bool tssValid_[tss::kStages][tss::kTypes] = {{false}};

  int32_t maxStages_ = 1, stagesInUse_ = 1;
  bool wBufferAvailable_ = false;
  DeviceMatrix identity_ = DeviceMatrix::identity(), sphereMap_;

  // Frame sharing with the target canvas.
  Rect frame_;
  uint32_t syncedChanges_ = 0;
  bool synced_ = false;
};

// What makes the scene's device (the OpenGL device unless a test installs
// another; null restores it), and the scene factory the graphics device
// calls: null when no device can be had.
using DeviceMaker = std::unique_ptr<Device3D> (*)(int32_t width, int32_t height, std::string* why);
void setDeviceMaker(DeviceMaker maker);
DeviceScene* makeScene(GraphicsDevice& graphics, Canvas& back);

}  // namespace vx::e3d
