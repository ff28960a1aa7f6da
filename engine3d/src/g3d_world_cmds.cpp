// Scene settings and world commands: device switches, collision pairs, the
// world update, capture and render, statistics, clearing, conversions.
#include "g3d_module.h"
#include "vexil/lang_strings.h"

namespace vx::g3d {

namespace {

e3d::Scene& scene() {
  require3D();
  return *state().scene;
}

// The nine numbers fill the matrix row by row: x axis, y axis, z axis. No 3D mode is needed, but
// graphics3d_open refills the table, so an entry made before the mode is set is lost.
void LoaderMatrix(ScriptString* ext, float xx, float xy, float xz, float yx, float yy, float yz,
                  float zx, float zy, float zz) {
  // The key is kept as written; file names are lowered before they are
  // matched, so a key with capitals is never used.
  const std::string key = takeString(ext);
  e3d::Transform t;
  t.m = e3d::Matrix({xx, xy, xz}, {yx, yy, yz}, {zx, zy, zz});
  // emplace leaves an existing key as it is, so the old entry goes first; otherwise a second call
  // for one extension would change nothing.
  state().loaderMatrices.erase(key);
  state().loaderMatrices.emplace(key, t);
}

void HWMultiTex(int32_t enable) { scene().resetStages(enable != 0); }
void WBuffer(int32_t enable) { scene().setWBuffer(enable != 0); }
void Dither(int32_t enable) { scene().setDither(enable != 0); }
void AntiAlias(int32_t enable) { scene().setAntiAlias(enable != 0); }
void WireFrame(int32_t enable) { scene().setWireFrame(enable != 0); }
void AmbientLight(float r, float g, float b) {
  scene().setAmbient(r * kColorScale, g * kColorScale, b * kColorScale);
}

void ClearCollisions() {
  require3D();
  state().world->clearCollisions();
}

void Collisions(int32_t src, int32_t dst, int32_t method, int32_t response) {
  require3D();
  state().world->addCollisionPair(src, dst, method, response);
}

void UpdateWorld(float elapsed) {
  require3D();
  state().world->update(elapsed);
}

void CaptureWorld() {
  require3D();
  state().world->capture();
}

void RenderWorld(float tween) {
  e3d::Scene& s = scene();
  // The scene's counter runs on between renders, so it is read on both sides of the render. From
  // 4294967290 to 10 the unsigned difference is 16.
  const uint32_t before = s.getTrisRendered();
  state().world->render(tween);
  // The counter wraps at 32 bits: the difference is taken unsigned.
  state().trisRendered = s.getTrisRendered() - before;
}

int32_t TrisRendered() { return int32_t(state().trisRendered); }

// Unlike most commands here this one raises no error: a type outside 0..2, or no world, gives 0.
float Stats3D(int32_t type) {
  if (type < 0 || type > 2 || !state().world) return 0;
  return state().world->stats[type];
}

void ClearWorld(int32_t entities, int32_t brushes, int32_t textures) {
  clearWorld(entities != 0, brushes != 0, textures != 0);
}

int32_t ActiveTextures() { return e3d::activeTextureRecords(); }

}  // namespace

// In each string a mark gives the type of what follows: % integer, # float, $ string. A mark
// before the name is the return type, and = gives a default. The parameters must match the bound
// function's in order and type.
void registerG3DWorld(RegisterFn cb) {
  cb("LoaderMatrix$file_ext#xx#xy#xz#yx#yy#yz#zx#zy#zz", cmd<&LoaderMatrix>());
  cb("HWMultiTex%enable", cmd<&HWMultiTex>());
  cb("WBuffer%enable", cmd<&WBuffer>());
  cb("Dither%enable", cmd<&Dither>());
  cb("AntiAlias%enable", cmd<&AntiAlias>());
  cb("WireFrame%enable", cmd<&WireFrame>());
  cb("AmbientLight#red#green#blue", cmd<&AmbientLight>());
  cb("ClearCollisions", cmd<&ClearCollisions>());
  cb("Collisions%source_type%destination_type%method%response", cmd<&Collisions>());
  cb("UpdateWorld#elapsed_time=1", cmd<&UpdateWorld>());
  cb("CaptureWorld", cmd<&CaptureWorld>());
  cb("RenderWorld#tween=1", cmd<&RenderWorld>());
  cb("%TrisRendered", cmd<&TrisRendered>());
  cb("#Stats3D%type", cmd<&Stats3D>());
  cb("ClearWorld%entities=1%brushes=1%textures=1", cmd<&ClearWorld>());
  cb("%ActiveTextures", cmd<&ActiveTextures>());
}

}  // namespace vx::g3d
