// The 3D command module's life, its shared state, the checks the bindings
// use and the registration of the commands in the tables' order.
#include <algorithm>
#include <map>
#include <optional>

#include "e3d_animation.h"
#include "e3d_camera.h"
#include "e3d_object.h"
#include "e3d_texture.h"
#include "g3d_module.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"
#include "vexil/handles.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"

namespace vx {

namespace g3d {

namespace {
// A null scene in here is what marks that no 3D mode is set; require3D tests nothing else.
ModuleState g_state;
AnimHooks g_anim;
// The installed readers by extension (lower case), each with the conversion
// a new 3D mode starts from, if it brings one.
struct LoaderSlot {
  // Held but not owned: replacing or erasing a slot deletes no reader, so a reader must outlive
  // its slot.
  MeshLoader* loader;
  std::optional<e3d::Transform> conversion;
};
// Made on first use: readers may be installed by static initialisers.
std::map<std::string, LoaderSlot, std::less<>>& loaders() {
  // The transparent comparison lets find take a string_view without building a string.
  static std::map<std::string, LoaderSlot, std::less<>> slots;
  return slots;
}

void resetPick() {
  g_state.pickResult = e3d::PickResult{};
  g_state.pickResult.collision.time = 1;
  g_state.pickResult.collision.triangle = e3d::Collision::kNoTriangle;
}

// Starts from an empty table, so conversions a script set in an earlier mode do not carry over.
void defaultConversions() {
  g_state.loaderMatrices.clear();
  for (const auto& [ext, slot] : loaders())
    if (slot.conversion) g_state.loaderMatrices[ext] = *slot.conversion;
}
}  // namespace

ModuleState& state() { return g_state; }

// A null loader removes the extension. A conversion given here reaches the table in use only when
// the next 3D mode opens.
void setMeshLoader(std::string_view ext, MeshLoader* loader,
                   std::optional<e3d::Transform> conversion) {
  const std::string key = toLower(ext);
  if (loader)
    loaders().insert_or_assign(key, LoaderSlot{loader, conversion});
  else
    loaders().erase(key);
}
MeshLoader* meshLoader(std::string_view ext) {
  const auto it = loaders().find(toLower(ext));
  return it != loaders().end() ? it->second.loader : nullptr;
}
void setAnimHooks(const AnimHooks& hooks) { g_anim = hooks; }
const AnimHooks& animHooks() { return g_anim; }
namespace {
LevelHooks g_levels;
MD2Hooks g_md2;
}  // namespace
void setLevelHooks(const LevelHooks& hooks) { g_levels = hooks; }
const LevelHooks& levelHooks() { return g_levels; }
void setMD2Hooks(const MD2Hooks& hooks) { g_md2 = hooks; }
const MD2Hooks& md2Hooks() { return g_md2; }

// --- the engine's own key sets and animator ----------------------------------------

namespace {

// The first call makes the animator, whose opening sequence is number 0; each later call appends
// one, so the second returns 1.
int32_t addAnimSeq(e3d::Object& obj, int32_t length) {
  e3d::Animator* a = obj.getAnimator();
  if (!a) {
    obj.setAnimator(std::make_unique<e3d::Animator>(&obj, length));
    return 0;
  }
  a->addSeq(length);
  return a->sequenceCount() - 1;
}

// Keys record the object's local pose at the moment of the call, so it must be posed for the frame
// beforehand.
void setAnimKey(e3d::Object& obj, int32_t frame, bool pos, bool rot, bool scale) {
  e3d::Animation& k = obj.animation();
  if (pos) k.setPositionKey(frame, obj.getLocalPosition());
  if (rot) k.setRotationKey(frame, obj.getLocalRotation());
  if (scale) k.setScaleKey(frame, obj.getLocalScale());
}

// Does nothing unless both objects already have an animator.
void appendSequences(e3d::Object& to, e3d::Object& from) {
  e3d::Animator* a = to.getAnimator();
  const e3d::Animator* b = from.getAnimator();
  if (a && b) a->addSeqs(*b);
}

void animate(e3d::Object& obj, int32_t mode, float speed, int32_t seq, int32_t transition) {
  if (e3d::Animator* a = obj.getAnimator()) a->animate(mode, speed, seq, float(transition));
}

// Hooks put in place by someone else (a test's stand-in) stay.
void installEngineAnimHooks() {
  // One hook already set is enough to leave all four alone, so a partly filled set is not
  // completed. It also makes a second call change nothing.
  if (g_anim.addAnimSeq || g_anim.setAnimKey || g_anim.appendSequences || g_anim.animate) return;
  g_anim.addAnimSeq = &addAnimSeq;
  g_anim.setAnimKey = &setAnimKey;
  g_anim.appendSequences = &appendSequences;
  g_anim.animate = &animate;
}

}  // namespace

// The handle table keeps this object's address, so it must not move while listed; the live maps
// therefore hold it through a unique_ptr. The destructor takes the id out again.
TextureHandle::TextureHandle(const e3d::Texture& t)
    : id(handles().add(kTexture, this)), texture(t) {}
TextureHandle::~TextureHandle() { handles().remove(id); }
BrushHandle::BrushHandle(const e3d::Brush& b) : id(handles().add(kBrush, this)), brush(b) {}
BrushHandle::~BrushHandle() { handles().remove(id); }

// --- checks ----------------------------------------------------------------------

void require3D() {
  if (!g_state.scene) runtimeError("3D Graphics mode not set");
}

Entity* requireEntity(int32_t id) {
  // The live set is asked first, so a number that is not a live entity is refused before it is
  // looked up as a handle.
  Entity* e = g_state.liveEntities.count(id) ? Entity::fromHandle(id) : nullptr;
  if (!e) runtimeError("Entity does not exist");
  return e;
}

// Id 0 means no parent and gives null; another id must be live. The mode is checked first, so even
// 0 fails without one.
Entity* requireParent(int32_t id) {
  require3D();
  if (!id) return nullptr;
  Entity* e = g_state.liveEntities.count(id) ? Entity::fromHandle(id) : nullptr;
  if (!e) runtimeError("Parent entity does not exist");
  return e;
}

Object* requireObject(int32_t id) {
  Object* o = requireEntity(id)->getObject();
  if (!o) runtimeError("Entity is not an object");
  return o;
}
e3d::Camera* requireCamera(int32_t id) {
  e3d::Camera* c = requireEntity(id)->getCamera();
  if (!c) runtimeError("Entity is not a camera");
  return c;
}
e3d::Light* requireLight(int32_t id) {
  e3d::Light* l = requireEntity(id)->getLight();
  if (!l) runtimeError("Entity is not a light");
  return l;
}
e3d::Model* requireModel(int32_t id) {
  e3d::Model* m = requireEntity(id)->getModel();
  if (!m) runtimeError("Entity is not a model");
  return m;
}
// Narrows in steps, entity to model to mesh, and the first step that fails gives the message: a
// camera's id reports that it is not a model.
e3d::MeshModel* requireMesh(int32_t id) {
  e3d::MeshModel* m = requireModel(id)->getMeshModel();
  if (!m) runtimeError("Entity is not a mesh");
  return m;
}
e3d::Sprite* requireSprite(int32_t id) {
  e3d::Sprite* s = requireModel(id)->getSprite();
  if (!s) runtimeError("Entity is not a sprite");
  return s;
}
e3d::MD2Model* requireMD2(int32_t id) {
  e3d::MD2Model* m = requireModel(id)->getMD2Model();
  if (!m) runtimeError("Entity is not an MD2 Model");
  return m;
}
e3d::BSPModel* requireBSP(int32_t id) {
  e3d::BSPModel* m = requireModel(id)->getBSPModel();
  if (!m) runtimeError("Entity is not a BSP Model");
  return m;
}
e3d::Terrain* requireTerrain(int32_t id) {
  e3d::Terrain* t = requireModel(id)->getTerrain();
  if (!t) runtimeError("Entity is not a terrain");
  return t;
}

// The map keeps ownership; the pointer holds until freeTexture or clearWorld drops the entry.
TextureHandle* requireTexture(int32_t id) {
  auto it = g_state.liveTextures.find(id);
  if (it == g_state.liveTextures.end()) runtimeError("Texture does not exist");
  return it->second.get();
}
BrushHandle* requireBrush(int32_t id) {
  auto it = g_state.liveBrushes.find(id);
  if (it == g_state.liveBrushes.end()) runtimeError("Brush does not exist");
  return it->second.get();
}

// Surfaces count from 1 for callers: index 1 is surfs[0], and 0 is refused.
e3d::Surface* requireSurfaceIndex(int32_t mesh, int32_t index) {
  e3d::MeshModel* m = requireMesh(mesh);
  const auto& surfs = m->surfaces();
  if (index < 1 || size_t(index) > surfs.size()) runtimeError("Surface Index out of range");
  return surfs[size_t(index) - 1].get();
}

// Vertices count from 0, unlike surfaces and children: a cube's 24 vertices are 0..23.
void requireVertexIndex(const e3d::Surface& s, int32_t index) {
  require3D();
  if (index < 0 || index >= s.vertexCount()) runtimeError("Vertex index out of range");
}

void requireCoordSet(const e3d::Surface& s, int32_t index, int32_t set) {
  requireVertexIndex(s, index);
  if (set < 0 || set > 1) runtimeError("Texture coordinate set out of range");
}

Entity* requireChild(int32_t id, int32_t index) {
  Entity* e = requireEntity(id);
  if (index < 1 || size_t(index) > e->children().size())
    runtimeError("Illegal entity child index");
  return e->children()[size_t(index) - 1];
}

const e3d::ObjectCollision& requireCollision(int32_t id, int32_t index) {
  Object* o = requireObject(id);
  if (index < 1 || size_t(index) > o->getCollisions().size())
    runtimeError("Collision index out of range");
  return *o->getCollisions()[size_t(index) - 1];
}

e3d::Surface* surfaceOf(int32_t id) { return e3d::Surface::fromHandle(id); }

// --- entity life -------------------------------------------------------------------

void enterLiveSet(Entity* root) {
  for (Entity* e : e3d::subtreeOf(root)) g_state.liveEntities.insert(e->handle());
}

// Only an entity for which insert returns true is reset, and only if it is an object. Without a
// world this does nothing.
void enterWorld(Entity* root) {
  for (Entity* e : e3d::subtreeOf(root))
    if (g_state.world && g_state.world->insert(e))
      if (Object* o = e->getObject()) o->reset();
}

void leaveWorld(Entity* root) {
  if (!g_state.world) return;
  for (Entity* e : e3d::subtreeChildrenFirst(root)) g_state.world->remove(e);
}

void leaveLiveSet(Entity* root) {
  for (Entity* e : e3d::subtreeChildrenFirst(root)) {
    // The listener must be let go before its entity is deleted, or the state would keep a pointer
    // to a dead one.
    if (g_state.currentListener && e->getListener() == g_state.currentListener)
      g_state.currentListener = nullptr;
    g_state.liveEntities.erase(e->handle());
  }
}

// The last step for a new entity. The parent is set before the world is entered, so the reset
// there finds the object at its final place in the tree.
int32_t finishEntity(Entity* e, Entity* parent) {
  enterLiveSet(e);
  if (parent) e->setParent(parent);
  enterWorld(e);
  return e->handle();
}

// Both sets are left before the delete, because each walks the subtree from the root and reads
// handles from its entities.
void freeEntity(Entity* e) {
  leaveWorld(e);
  leaveLiveSet(e);
  delete e;
}

int32_t addTexture(const e3d::Texture& t) {
  auto h = std::make_unique<TextureHandle>(t);
  // The id is read before the move, which leaves h empty.
  const int32_t id = h->id;
  g_state.liveTextures.emplace(id, std::move(h));
  return id;
}

int32_t addBrush(const e3d::Brush& b) {
  auto h = std::make_unique<BrushHandle>(b);
  const int32_t id = h->id;
  g_state.liveBrushes.emplace(id, std::move(h));
  return id;
}

// Erasing destroys the TextureHandle, whose destructor removes the id from the handle table. An
// unknown id does nothing.
void freeTexture(int32_t id) { g_state.liveTextures.erase(id); }
void freeBrush(int32_t id) { g_state.liveBrushes.erase(id); }

void clearWorld(bool entities, bool brushes, bool textures) {
  if (entities) {
    // Freeing a root takes its subtree out of the set: walk again from the
    // start after each one.
    bool freed = true;
    while (freed) {
      freed = false;
      for (int32_t id : g_state.liveEntities) {
        Entity* e = Entity::fromHandle(id);
        // A child is passed over here, since it goes when its root is freed.
        if (e && e->getParent()) continue;
        if (e) {
          freeEntity(e);
        } else {
          // This handle leads to no entity, so there is nothing to delete and only the number is
          // dropped.
          g_state.liveEntities.erase(id);
        }
        freed = true;
        // The set has changed under the loop, so its iterator can't be used further; the outer
        // loop starts a new walk.
        break;
      }
    }
  }
  if (brushes)
    while (!g_state.liveBrushes.empty()) freeBrush(g_state.liveBrushes.begin()->first);
  if (textures)
    while (!g_state.liveTextures.empty()) freeTexture(g_state.liveTextures.begin()->first);
}

e3d::MeshModel* loadModelFile(ScriptString* file, int32_t hint) {
  return loadModelFile(takeString(file), hint);
}

// The whole name is lowered, path included, and the reader gets it so: "Models/Tree.B3D" is loaded
// as "models/tree.b3d" by the reader for "b3d". Without a dot or a reader for the extension the
// result is null.
e3d::MeshModel* loadModelFile(const std::string& file, int32_t hint) {
  const std::string name = toLower(file);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return nullptr;
  const auto slot = loaders().find(std::string_view(name).substr(dot + 1));
  if (slot == loaders().end()) return nullptr;
  // A missing conversion is entered as the identity and used.
  const e3d::Transform conversion = g_state.loaderMatrices[slot->first];
  // The texture path is the model's own folder for the length of the load, then is emptied whether
  // or not a mesh came back.
  e3d::setTexturePath(filePathOf(name));
  e3d::MeshModel* root = slot->second.loader->load(name, conversion, hint);
  e3d::setTexturePath("");
  return root;
}

}  // namespace g3d

// --- module life -------------------------------------------------------------------

void graphics3d_open() {
  using namespace g3d;
  // A missing device and a device that makes no scene end in the same error, before any state is
  // touched.
  GraphicsDevice* d = graphicsDevice();
  DeviceScene* ds = d ? d->createScene() : nullptr;
  if (!ds) runtimeError("Unable to create 3D Scene");
  ModuleState& s = state();
  // The cast relies on the device's scene being an e3d::Scene, which is why graphics3d_create sets
  // e3d::makeScene as the factory.
  s.scene = static_cast<e3d::Scene*>(ds);
  s.world = std::make_unique<e3d::World>();
  s.projected = e3d::Vector{};
  s.trisRendered = 0;
  resetPick();
  e3d::clearTextureFilters();
  e3d::addTextureFilter("", 9);
  defaultConversions();
  s.currentListener = nullptr;
}

// Returns at once without a scene, so closing twice, or destroying after a close, does nothing
// more.
void graphics3d_close() {
  using namespace g3d;
  ModuleState& s = state();
  if (!s.scene) return;
  // Everything live goes while the world and scene still exist: leaveWorld takes entities out of
  // the world, and the scene is freed after the textures.
  clearWorld(true, true, true);
  e3d::clearTextureFilters();
  s.loaderMatrices.clear();
  s.world.reset();
  if (GraphicsDevice* d = graphicsDevice()) d->freeScene(s.scene);
  s.scene = nullptr;
}

// Opens no mode itself: it puts the factory and the two hooks in place, and graphics3d_open is
// left for the graphics module to call.
bool graphics3d_create() {
  g3d::installEngineAnimHooks();
  g3d::ModuleState& s = g3d::state();
  s.scene = nullptr;
  s.world.reset();
  s.trisRendered = 0;
  setSceneFactory(&e3d::makeScene);
  setGraphics3DHooks(&graphics3d_open, &graphics3d_close);
  return true;
}

bool graphics3d_destroy() {
  // An open mode is closed before the hooks and the factory are taken away.
  graphics3d_close();
  setGraphics3DHooks(nullptr, nullptr);
  setSceneFactory(nullptr);
  return true;
}

// Commands reach the callback group by group, so moving one of these calls shifts the place of the
// commands after it.
void graphics3d_link(RegisterFn cb) {
  using namespace g3d;
  registerG3DWorld(cb);
  registerG3DTextures(cb);
  registerG3DMeshes(cb);
  registerG3DCameras(cb);
  registerG3DEntities(cb);
  registerG3DTransforms(cb);
  registerG3DCollisions(cb);
}

}  // namespace vx
