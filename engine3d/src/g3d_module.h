// The 3D command module's shared state and the checks every 3D command
// binding uses.  Internal to engine3d: the command files (g3d_*_cmds.cpp)
// include it, nothing outside the folder does.
//
// Handles.  Entities are their own kEntity ids; an entity handle is valid
// when the id resolves and is in `liveEntities` (a loader's temporary tree
// resolves but is never live).  Textures and brushes reach the script as
// small handle objects registered kTexture / kBrush and kept in
// `liveTextures` / `liveBrushes`, ordered by id (creation order).  Surfaces
// are kSurface ids that no command checks: a stale or foreign surface id has
// no effect and reads as 0 (surfaceOf() gives null).
//
// Every check runs in every run, debugger or not: an unchecked wrong handle
// would be a wild read.
//
// Seams for the model formats (kept small on purpose; the engine names no
// format's code, the formats fill these from the program's module chain):
//   - MeshLoader: one slot per file extension, whatever the formats install
//     with setMeshLoader() (with the conversion a new 3D mode starts from
//     for it); a name whose extension has no reader does not load.
//     loadModelFile() does the name, extension, conversion and texture-path
//     steps around it.
//   - AnimHooks: what AddAnimSeq, SetAnimKey and LoadAnimSeq need of the
//     key sets and the animator, and starting an animator (LoadAnimMesh);
//     the engine's own are put in place when the module is created, unless
//     someone else (a test's stand-in) installed hooks with setAnimHooks().
//   - MD2Hooks and LevelHooks: the MD2 and BSP commands' model makers and
//     what those commands ask of the models they made.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "e3d_kinds.h"
#include "e3d_scene.h"
#include "e3d_world.h"
#include "mesh_model.h"
#include "vexil/core.h"

namespace vx {
struct ScriptString;

// Run by the graphics module right after Graphics3D set the mode, and
// whenever the display's contents close (a second close does nothing).
void graphics3d_open();
void graphics3d_close();
}

namespace vx::g3d {

using e3d::Entity;
using e3d::Object;

// A texture handed to the script.
struct TextureHandle {
  explicit TextureHandle(const e3d::Texture& t);
  ~TextureHandle();
  TextureHandle(const TextureHandle&) = delete;
  TextureHandle& operator=(const TextureHandle&) = delete;
  int32_t id;
  e3d::Texture texture;
};

// A brush handed to the script.
struct BrushHandle {
  explicit BrushHandle(const e3d::Brush& b);
  ~BrushHandle();
  BrushHandle(const BrushHandle&) = delete;
  BrushHandle& operator=(const BrushHandle&) = delete;
  int32_t id;
  e3d::Brush brush;
};

// A model file reader.  `hint`: 1 the result will be collapsed into one
// mesh (LoadMesh), 0 a hierarchy with animation (LoadAnimMesh), 2 the
// animation only (LoadAnimSeq).  Returns the root of a new tree (not live,
// not in the world; the caller owns it) or null when the file cannot be
// opened or is not of the reader's format.
class MeshLoader {
 public:
  virtual ~MeshLoader() = default;
  virtual e3d::MeshModel* load(const std::string& file, const e3d::Transform& conversion,
                               int32_t hint) = 0;
};

// Installs the reader for an extension (matched whatever its case; null
// empties the slot), with the conversion that each new 3D mode enters for
// it, if any.  The module does not own the reader.
void setMeshLoader(std::string_view ext, MeshLoader* loader,
                   std::optional<e3d::Transform> conversion = std::nullopt);
MeshLoader* meshLoader(std::string_view ext);

// Animation key sets and the animator come with the model formats.
struct AnimHooks {
  // With no animator: make one over the object's tree with a first
  // sequence of `length` frames; else append a sequence.  The new
  // sequence's index.
  int32_t (*addAnimSeq)(Object& obj, int32_t length) = nullptr;
  // The object's own key of `frame` set from its local position, rotation
  // and/or scale.
  void (*setAnimKey)(Object& obj, int32_t frame, bool pos, bool rot, bool scale) = nullptr;
  // Appends every sequence of `from`'s animator to `to`'s (objects matched
  // by name); `to` has an animator.
  void (*appendSequences)(Object& to, Object& from) = nullptr;
  // Starts the object's animator (mode, speed, sequence, transition frames);
  // called only for an object that has one.
  void (*animate)(Object& obj, int32_t mode, float speed, int32_t seq, int32_t transition) =
      nullptr;
};
void setAnimHooks(const AnimHooks& hooks);
const AnimHooks& animHooks();

// Compiled levels come with the model formats.  Until they are installed
// LoadBSP answers 0.
struct LevelHooks {
  // A new level entity (not live, not in the world; the caller owns it),
  // or null when the file cannot be read as a level.
  e3d::Model* (*load)(const std::string& file, float gammaAdj) = nullptr;
  // r, g, b in 0..1.
  void (*ambientLight)(e3d::BSPModel& level, float r, float g, float b) = nullptr;
  void (*lighting)(e3d::BSPModel& level, bool on) = nullptr;
};
void setLevelHooks(const LevelHooks& hooks);
const LevelHooks& levelHooks();

// Vertex-animated MD2 models come with the model formats.  Until they are
// installed LoadMD2 answers 0 (and so no entity is an MD2 model).
struct MD2Hooks {
  // A new MD2 entity (not live, not in the world; the caller owns it), or
  // null when the file has no frame.
  e3d::Model* (*load)(const std::string& file) = nullptr;
  void (*animate)(e3d::MD2Model& model, int32_t first, int32_t last, int32_t mode, float speed,
                  float transition) = nullptr;
  float (*animTime)(const e3d::MD2Model& model) = nullptr;
  int32_t (*animLength)(const e3d::MD2Model& model) = nullptr;
  bool (*animating)(const e3d::MD2Model& model) = nullptr;
};
void setMD2Hooks(const MD2Hooks& hooks);
const MD2Hooks& md2Hooks();

struct ModuleState {
  e3d::Scene* scene = nullptr;  // non-null exactly while 3D is open
  std::unique_ptr<e3d::World> world;
  uint32_t trisRendered = 0;
  e3d::PickResult pickResult;
  e3d::Vector projected;
  e3d::Vector tformed;
  std::set<int32_t> liveEntities;
  std::map<int32_t, std::unique_ptr<TextureHandle>> liveTextures;
  std::map<int32_t, std::unique_ptr<BrushHandle>> liveBrushes;
  e3d::Listener* currentListener = nullptr;
  std::map<std::string, e3d::Transform> loaderMatrices;
};
ModuleState& state();

// Unit conversions of the command arguments.
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kColorScale = 0.003921569f;

// --- checks (runtime errors with the scripts' messages) -------------------------

void require3D();                       // "3D Graphics mode not set"
Entity* requireEntity(int32_t id);      // "Entity does not exist"
Entity* requireParent(int32_t id);      // 3D, then null for 0 or "Parent entity does not exist"
Object* requireObject(int32_t id);      // "Entity is not an object"
e3d::Camera* requireCamera(int32_t id);   // "Entity is not a camera"
e3d::Light* requireLight(int32_t id);     // "Entity is not a light"
e3d::Model* requireModel(int32_t id);     // "Entity is not a model"
e3d::MeshModel* requireMesh(int32_t id);  // model, then "Entity is not a mesh"
e3d::Sprite* requireSprite(int32_t id);   // model, then "Entity is not a sprite"
e3d::MD2Model* requireMD2(int32_t id);    // model, then "Entity is not an MD2 Model"
e3d::BSPModel* requireBSP(int32_t id);    // model, then "Entity is not a BSP Model"
e3d::Terrain* requireTerrain(int32_t id); // model, then "Entity is not a terrain"
TextureHandle* requireTexture(int32_t id);  // "Texture does not exist"
BrushHandle* requireBrush(int32_t id);      // "Brush does not exist"
// Mesh check, then 1..surface count: "Surface Index out of range".
e3d::Surface* requireSurfaceIndex(int32_t mesh, int32_t index);
// 3D, then 0..vertex count - 1: "Vertex index out of range".
void requireVertexIndex(const e3d::Surface& s, int32_t index);
// Vertex index, then set 0 or 1: "Texture coordinate set out of range".
void requireCoordSet(const e3d::Surface& s, int32_t index, int32_t set);
// Entity check, then 1..child count: "Illegal entity child index".
Entity* requireChild(int32_t id, int32_t index);
// Object check, then 1..collision count: "Collision index out of range".
const e3d::ObjectCollision& requireCollision(int32_t id, int32_t index);
// The surface under an id, null for a stale or foreign one (no effect, 0).
e3d::Surface* surfaceOf(int32_t id);

// --- the entity life ----------------------------------------------------------

// The entity and its descendants, depth first.
void enterLiveSet(Entity* e);
// Into the world (an object taken resets), then each child.
void enterWorld(Entity* e);
// Children first, then the entity.
void leaveWorld(Entity* e);
// Drops the current listener when it is in the subtree.
void leaveLiveSet(Entity* e);
// A new entity: live set, parent (null: none), world.  Its handle.
int32_t finishEntity(Entity* e, Entity* parent);
// Out of the world, out of the live set, deleted with its subtree.
void freeEntity(Entity* e);

void freeTexture(int32_t id);  // not live: nothing
void freeBrush(int32_t id);
// Entities (roots, lowest id first), then brushes, then textures.
void clearWorld(bool entities, bool brushes, bool textures);

// A new texture / brush handle entered into its live set; its id.
int32_t addTexture(const e3d::Texture& t);
int32_t addBrush(const e3d::Brush& b);

// The model file loading steps: name lowered (the string consumed), the
// reader of the extension, the conversion (a missing one entered as the
// identity), the texture path set around the load.  Null when nothing
// loads.
e3d::MeshModel* loadModelFile(ScriptString* file, int32_t hint);
e3d::MeshModel* loadModelFile(const std::string& file, int32_t hint);

// --- registration, in the command tables' order -------------------------------

void registerG3DWorld(RegisterFn cb);     // g3d_world_cmds.cpp
void registerG3DTextures(RegisterFn cb);  // g3d_texture_cmds.cpp
void registerG3DMeshes(RegisterFn cb);    // g3d_mesh_cmds.cpp
void registerG3DCameras(RegisterFn cb);   // g3d_camera_cmds.cpp
void registerG3DEntities(RegisterFn cb);  // g3d_entity_cmds.cpp
void registerG3DTransforms(RegisterFn cb);  // g3d_transform_cmds.cpp
void registerG3DCollisions(RegisterFn cb);  // g3d_collision_cmds.cpp

}  // namespace vx::g3d
