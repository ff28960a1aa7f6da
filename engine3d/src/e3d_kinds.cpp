/*
 * Feeds lights and the audio listener from object transforms, and builds the geometry of sprites
 * and of a plane seen from above on the CPU at each render. Lights and mesh buffers belong to a
 * scene, so each is kept with that scene's serial and tested against the current one before use.
 * All sprites share one buffer, each owning a slot of four vertices and two triangles, while
 * copies of a plane share a counted block holding theirs. For a sprite, capture records the old
 * state, beginRender blends from it, and render reads the blended values, fills the buffer and
 * enqueues it.
 */
#include "e3d_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "e3d_scene.h"
#include "vexil/audio.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"

namespace vx::e3d {

// Fills 44 bytes: position and normal in the first 24, the packed colour at 24, and the same u, t
// pair twice from 28, so both texture coordinate sets match.
void writeVertex(uint8_t* v, const Vector& pos, const Vector& normal, uint32_t argb, float u,
                 float t) {
  const float f[10] = {pos.x, pos.y, pos.z, normal.x, normal.y, normal.z, 0, u, t, 0};
  std::memcpy(v, f, 24);
  std::memcpy(v + 24, &argb, 4);
  const float uv[4] = {u, t, u, t};
  std::memcpy(v + 28, uv, 16);
}

// ---- LightObject ---------------------------------------------------------------------

LightObject::LightObject(int32_t type) {
  if (Scene* s = Scene::current()) {
    light_ = s->createLight(type);
    scene_ = s->serial();
  }
}

LightObject::~LightObject() {
  if (SceneLight* l = sceneLight()) Scene::current()->freeLight(l);
}

// Gives null once the scene that made the light is no longer current, so a stale pointer is never
// followed. A non-null result also proves that Scene::current() is non-null, which the destructor
// relies on.
SceneLight* LightObject::sceneLight() const {
  Scene* s = Scene::current();
  return s && light_ && s->serial() == scene_ ? light_ : nullptr;
}

bool LightObject::beginRender(float tween) {
  Object::beginRender(tween);
  if (SceneLight* l = sceneLight()) {
    l->setPosition(getRenderTform().p);
    l->setDirection(getRenderTform().m.k);
  }
  return true;
}

void LightObject::enable(bool on) {
  if (SceneLight* l = sceneLight()) l->enable(on);
}

void LightObject::setRange(float range) {
  if (SceneLight* l = sceneLight()) l->setRange(range);
}

void LightObject::setColor(float r, float g, float b) {
  if (SceneLight* l = sceneLight()) {
    l->light.diffuse.r = r;
    l->light.diffuse.g = g;
    l->light.diffuse.b = b;
  }
}

void LightObject::setConeAngles(float inner, float outer) {
  if (SceneLight* l = sceneLight()) l->setCone(inner, outer);
}

// ---- Listener ------------------------------------------------------------------------

Listener::Listener(float rolloff, float doppler, float distance) {
  if (Audio* a = audioService()) {
    a->set3DFactors(rolloff, doppler, distance);
    update();
  }
}

Listener::~Listener() {
  if (Audio* a = audioService()) {
    const float zero[3] = {0, 0, 0}, forward[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    a->setListener(zero, zero, forward, up);
  }
}

void Listener::update() {
  Audio* a = audioService();
  if (!a) return;
  const Transform& t = getWorldTform();
  const Vector pos = t.p, vel = getVelocity();
  const Vector forward = t.m.k.normalized(), up = t.m.j.normalized();
  // Each vector is passed by the address of its x, so x, y and z must lie next to each other as
  // three floats.
  a->setListener(&pos.x, &vel.x, &forward.x, &up.x);
}

// ---- shared buffers ------------------------------------------------------------------

namespace {

// Freeing the scene frees every mesh buffer: a buffer is known by the scene
// it was made under, and never touched once that scene is gone.
uint64_t sceneSerial() {
  Scene* s = Scene::current();
  return s ? s->serial() : 0;
}

bool meshAlive(uint64_t serial) { return serial != 0 && serial == sceneSerial(); }

// Writes the current serial even when no buffer can be made; serial 0 means no scene, and
// meshAlive rejects it.
MeshBuffer* makeMesh(int32_t vertices, int32_t triangles, uint64_t& serial) {
  GraphicsDevice* gd = graphicsDevice();
  serial = sceneSerial();
  return gd && serial ? gd->createMesh(vertices, triangles, 0) : nullptr;
}

// The pointer is cleared in every case, but the buffer is freed only while its scene is current.
void dropMesh(MeshBuffer*& mb, uint64_t serial) {
  if (mb && meshAlive(serial))
    if (GraphicsDevice* gd = graphicsDevice()) gd->freeMesh(mb);
  mb = nullptr;
}

}  // namespace

// ---- Sprite --------------------------------------------------------------------------

namespace {
MeshBuffer* g_spriteMesh = nullptr;
uint64_t g_spriteScene = 0;
int32_t g_spriteSlots = 0;
std::vector<int32_t> g_freeSlots;
}  // namespace

MeshBuffer* Sprite::sharedMesh() { return meshAlive(g_spriteScene) ? g_spriteMesh : nullptr; }
int32_t Sprite::slotCount() { return g_spriteSlots; }

Sprite::Sprite() {
  setWorldSpace(true);
  takeSlot();
}

Sprite::Sprite(const Sprite& s)
    : Model(s),
      handleX_(s.handleX_),
      handleY_(s.handleY_),
      rotation_(s.rotation_),
      scaleX_(s.scaleX_),
      scaleY_(s.scaleY_),
      viewMode_(s.viewMode_) {
  takeSlot();
}

// Slots grow by 256 when none are free. Numbers are pushed downwards so the lowest is taken first:
// 255 to 0 gives slot 0, and the next growth gives 256. The larger buffer starts without the old
// contents, which is fine because render rewrites a sprite's slot whenever it draws it.
void Sprite::takeSlot() {
  if (g_freeSlots.empty()) {
    dropMesh(g_spriteMesh, g_spriteScene);
    for (int32_t n = g_spriteSlots + 255; n >= g_spriteSlots; --n) g_freeSlots.push_back(n);
    g_spriteSlots += 256;
    g_spriteMesh = makeMesh(4 * g_spriteSlots, 2 * g_spriteSlots, g_spriteScene);
  }
  slot_ = g_freeSlots.back();
  g_freeSlots.pop_back();
}

Sprite::~Sprite() {
  g_freeSlots.push_back(slot_);
  // With every slot back in the list no sprite is left, so the buffer goes and numbering restarts
  // from 0.
  if (int32_t(g_freeSlots.size()) == g_spriteSlots) {
    dropMesh(g_spriteMesh, g_spriteScene);
    g_spriteSlots = 0;
    g_freeSlots.clear();
  }
}

void Sprite::capture() {
  Model::capture();
  renderRotation_ = rotation_;
  renderScaleX_ = scaleX_;
  renderScaleY_ = scaleY_;
  spriteCaptured_ = true;
}

bool Sprite::beginRender(float tween) {
  Model::beginRender(tween);
  // Blends from the captured value towards the current one: scale 1 captured and 3 now gives 1.5
  // at a tween of 0.25. At a tween of 1, or before any capture, the current values are taken as
  // they are.
  if (tween != 1.0f && spriteCaptured_) {
    renderRotation_ += (rotation_ - renderRotation_) * tween;
    renderScaleX_ += (scaleX_ - renderScaleX_) * tween;
    renderScaleY_ += (scaleY_ - renderScaleY_) * tween;
  } else {
    renderRotation_ = rotation_;
    renderScaleX_ = scaleX_;
    renderScaleY_ = scaleY_;
  }
  return true;
}

// A square from -1 to 1 shifted by the handle, so a handle of -1 in x spans 0 to 2. The order must
// match the uv table in render.
void Sprite::corners(Vector out[4]) const {
  out[0] = {-1 - handleX_, 1 - handleY_, 0};
  out[1] = {1 - handleX_, 1 - handleY_, 0};
  out[2] = {1 - handleX_, -1 - handleY_, 0};
  out[3] = {-1 - handleX_, -1 - handleY_, 0};
}

void Sprite::render(const RenderView& view) {
  const Transform& rt = getRenderTform();
  Matrix orient;
  switch (viewMode_) {
    case 1:
      orient = view.eye.m;
      break;
    case 3: {
      const Vector z = view.eye.m.k;
      // The sprite faces along the view axis but keeps its own j axis as the guide for up, so it
      // leans with the object.
      const Vector x = rt.m.j.cross(z).normalized();
      orient = Matrix(x, z.cross(x), z);
      break;
    }
    case 4: {
      const Vector& f = view.eye.m.k;
      // Takes only the view's heading and ignores its pitch: a view along +x gives b = -pi/2 and a
      // third axis of (1, 0, 0).
      const float b = -std::atan2(f.x, f.z);
      const Matrix turn({std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)});
      orient = turn * rt.m;
      break;
    }
    default:
      orient = rt.m;
      break;
  }
  const float c = std::cos(renderRotation_), s = std::sin(renderRotation_);
  const Matrix spin({c, s, 0}, {-s, c, 0}, {0, 0, 1});
  const Matrix place = orient * spin;
  Vector pts[4];
  corners(pts);
  // Scaling comes before the rotation, so it follows the sprite's own axes; the position is added
  // last.
  for (Vector& p : pts) p = place * Vector(p.x * renderScaleX_, p.y * renderScaleY_, 0) + rt.p;
  // Culling comes before the lock, so an unseen sprite leaves the shared buffer untouched.
  if (!view.world.testPoints(pts, 4)) return;
  // A buffer of a scene since freed is remade for the live sprites' slots.
  if (!meshAlive(g_spriteScene) || !g_spriteMesh)
    g_spriteMesh = makeMesh(4 * g_spriteSlots, 2 * g_spriteSlots, g_spriteScene);
  if (!g_spriteMesh) return;
  MeshBuffer& mb = *g_spriteMesh;
  mb.lock();
  static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int n = 0; n < 4; ++n)
    writeVertex(mb.vertices() + size_t(4 * slot_ + n) * MeshBuffer::kVertexBytes, pts[n],
                Vector(0, 0, 0), 0xFFFFFFFFu, uv[n][0], uv[n][1]);
  uint16_t* idx = mb.indices() + size_t(2 * slot_) * 3;
  // A mirrored view reverses the winding, so the last two corners of each triangle are swapped.
  // Indices stay 0 to 3 because enqueue receives the slot's first vertex separately.
  static const uint16_t plain[6] = {0, 1, 2, 0, 2, 3}, mirrored[6] = {0, 2, 1, 0, 3, 2};
  std::memcpy(idx, view.mirrored ? mirrored : plain, sizeof plain);
  mb.unlock();
  enqueue(&mb, 4 * slot_, 4, 2 * slot_, 2);
}

// ---- PlaneModel ----------------------------------------------------------------------

struct PlaneModel::Shared {
  // One for the creating plane; each copy adds one, and the destructor that reaches zero frees the
  // mesh and this block.
  int32_t refs = 1;
  MeshBuffer* mesh = nullptr;
  uint64_t scene = 0;
  int32_t segments = 1;
};

PlaneModel::PlaneModel(int32_t segments) : shared_(new Shared) {
  // The grid holds 17 × 17 points: at most 16 segments are drawn, and the
  // buffer is sized for what is drawn.
  const int32_t n = std::clamp(segments, 1, 16);
  shared_->segments = n;
  shared_->mesh = makeMesh(n * n * 5, n * n * 3, shared_->scene);
}

PlaneModel::PlaneModel(const PlaneModel& p) : Model(p), shared_(p.shared_) { ++shared_->refs; }

PlaneModel::~PlaneModel() {
  if (--shared_->refs) return;
  dropMesh(shared_->mesh, shared_->scene);
  delete shared_;
}

int32_t PlaneModel::segments() const { return shared_->segments; }
MeshBuffer* PlaneModel::mesh() const {
  return meshAlive(shared_->scene) ? shared_->mesh : nullptr;
}

void PlaneModel::render(const RenderView& view) {
  lastVertices_ = lastTriangles_ = 0;
  // The frustum is brought into the plane's own space, where the plane is y = 0 and clipping needs
  // only the sign of y.
  const Frustum f(view.world, getRenderTform().inverse());
  const Vector eye = f.point(8);
  // The plane shows from above only; this also keeps eye.y positive for the projection below.
  if (eye.y <= 0) return;
  const int32_t n = shared_->segments;
  if (!meshAlive(shared_->scene) || !shared_->mesh)
    shared_->mesh = makeMesh(n * n * 5, n * n * 3, shared_->scene);
  if (!shared_->mesh) return;
  Vector grid[17][17];
  for (int32_t i = 0; i <= n; ++i) {
    const float s = float(i) / float(n);
    const Vector l = f.point(4) + (f.point(5) - f.point(4)) * s;
    const Vector r = f.point(7) + (f.point(6) - f.point(7)) * s;
    for (int32_t j = 0; j <= n; ++j) grid[i][j] = l + (r - l) * (float(j) / float(n));
  }
  MeshBuffer& mb = *shared_->mesh;
  mb.lock();
  int32_t vi = 0, ti = 0;
  // The point where pq crosses y = 0: p.y = 1 and q.y = -3 gives a quarter of the way. It is
  // called only when the ends lie on different sides, so the divisor is never zero.
  auto edge = [](const Vector& p, const Vector& q) { return p + (q - p) * (p.y / (p.y - q.y)); };
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const Vector cell[4] = {grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]};
      Vector poly[8];
      int k = 0;
      for (int c = 0; c < 4; ++c) {
        const Vector& p = cell[(c + 3) & 3];
        const Vector& q = cell[c];
        // A corner at or below the plane is pulled back along its ray from the eye to y = 0; with
        // eye.y = 2 and q.y = -6 that is 2/8 of the way. A corner above has no hit and is dropped,
        // leaving the edge crossings to close the outline.
        if (q.y <= 0) {
          if (p.y > 0) poly[k++] = edge(p, q);
          poly[k++] = eye + (q - eye) * (eye.y / (eye.y - q.y));
        } else if (p.y <= 0) {
          poly[k++] = edge(p, q);
        }
      }
      // Four corners below give 4 points, three give 5, two neighbours 4 and one 3. Anything else
      // is no usable polygon, and more than 5 would overrun the space reserved per cell.
      if (k < 3 || k > 5) continue;
      for (int m = 0; m < k; ++m)
        writeVertex(mb.vertices() + size_t(vi + m) * MeshBuffer::kVertexBytes, poly[m],
                    Vector(0, 1, 0), 0xFFFFFFFFu, poly[m].x, poly[m].z);
      // A fan around the cell's first point: five points give triangles 0-1-2, 0-2-3 and 0-3-4,
      // offset by vi.
      for (int m = 2; m < k; ++m) {
        uint16_t* t = mb.indices() + size_t(ti++) * 3;
        t[0] = uint16_t(vi), t[1] = uint16_t(vi + m - 1), t[2] = uint16_t(vi + m);
      }
      vi += k;
    }
  mb.unlock();
  lastVertices_ = vi, lastTriangles_ = ti;
  if (vi > 2) enqueue(&mb, 0, vi, 0, ti);
}

// Tests a sphere against the endless plane in local space, from above only. With o.y = 5, radius 1
// and d.y = -8 the time is 0.5. A start already within the radius gives a negative time and no
// hit, and a hit later than c.time leaves c unchanged.
bool PlaneModel::collide(const Ray& ray, float radius, Collision& c, const Transform& t) {
  const Transform inv = t.inverse();
  const Vector o = inv * ray.origin, d = inv.m * ray.direction;
  if (d.y >= 0) return false;
  const float time = -(o.y - radius) / d.y;
  if (time < 0 || time > c.time) return false;
  c.time = time;
  // The cofactor matrix keeps the normal perpendicular to the surface under uneven scaling, where
  // t.m itself would tilt it.
  c.normal = (t.m.cofactor() * Vector(0, 1, 0)).normalized();
  return true;
}

}  // namespace vx::e3d
