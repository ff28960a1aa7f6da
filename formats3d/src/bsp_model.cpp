/*
 * Draws a level held in a reference-counted BSPRep and collides with it. render() first puts the
 * eye and view volume into g_view, which boxVisible() reads, then queues faces in the rep's groups
 * and draw list, and empties both as it draws. Copies share those queues and the walk's stack is
 * static, so one render must end before another starts.
 */
#include "bsp_model.h"

#include <vector>

#include "e3d_scene.h"

namespace vx::e3d {

namespace {

// Per-frame state: the eye and the view volume in level space.  Levels are
// drawn one after the other on the script thread.
struct LevelView {
  Vector eye;
  Frustum frustum;
  int32_t cluster = -1;
};
LevelView g_view;

// Planes of `mask` tested against the box's corners: false when it lies
// wholly outside one; the planes it lies wholly inside leave the mask.
bool boxVisible(const Box& box, uint32_t& mask) {
  for (int i = 0; i < 6; ++i) {
    if (!(mask & (1u << i))) continue;
    const Plane& p = g_view.frustum.plane(i);
    int inside = 0;
    for (int c = 0; c < 8; ++c)
      if (p.distance(box.corner(c)) >= 0) ++inside;
    if (inside == 0) return false;
    if (inside == 8) mask &= ~(1u << i);
  }
  return true;
}

}  // namespace

BSPModel::BSPModel(const std::string& file, float gammaAdj) : rep_(new BSPRep(file, gammaAdj)) {}

BSPModel::BSPModel(const uint8_t* data, size_t size, float gammaAdj)
    : rep_(new BSPRep(data, size, gammaAdj)) {}

// The count starts at 1 for the first owner and is a plain integer, so copies must not be made or
// destroyed concurrently.
BSPModel::BSPModel(const BSPModel& m) : Model(m), rep_(m.rep_) { ++rep_->references; }

BSPModel::~BSPModel() {
  if (--rep_->references == 0) delete rep_;
}

int32_t BSPModel::lastCameraCluster() { return g_view.cluster; }

void BSPModel::ambientLight(float r, float g, float b) {
  rep_->ambient[0] = r, rep_->ambient[1] = g, rep_->ambient[2] = b;
}

bool BSPModel::collide(const Ray& ray, float radius, Collision& c, const Transform& t) {
  MeshCollider* mc = rep_->collider();
  return mc && mc->collide(ray, radius, c, t);
}

void BSPModel::render(const RenderView& view) {
  BSPRep& rep = *rep_;
  // The descent below reads node 0 unconditionally, and a level that is not loaded has no nodes.
  if (!rep.loaded()) return;
  const Transform inv = getRenderTform().inverse();
  g_view.eye = inv * view.eye.p;
  g_view.frustum = Frustum(view.world, inv);

  const auto& nodes = rep.nodes();
  const auto& leaves = rep.leaves();
  auto side = [&](const BSPNode& n) { return n.plane.distance(g_view.eye) < 0 ? 1 : 0; };

  // The camera's cluster: down the planes to a leaf.
  int32_t at = 0;
  while (at >= 0) at = nodes[size_t(at)].child[side(nodes[size_t(at)])];
  const int32_t cam = leaves[size_t(-1 - at)].cluster;
  g_view.cluster = cam;

  // Rows go by the leaf's cluster, bits by the camera's: with 4 bytes a row, leaf cluster 3 and
  // camera cluster 10 test byte 3 * 4 + 1 = 13, bit 2.
  const std::vector<uint8_t>& vis = rep.visibility();
  const int32_t clusters = rep.clusters(), bpc = rep.bytesPerCluster();
  struct Step {
    int32_t child;
    uint32_t mask;
  };
  static std::vector<Step> stack;
  stack.clear();
  stack.push_back({0, 63});
  while (!stack.empty()) {
    Step s = stack.back();
    stack.pop_back();
    if (s.child >= 0) {
      const BSPNode& n = nodes[size_t(s.child)];
      // Planes cleared from the mask stay cleared for the whole subtree; at mask 0 its boxes go
      // untested.
      if (s.mask && !boxVisible(n.box, s.mask)) continue;
      const int near = side(n);
      // The far side goes on the stack first, so the near side is popped and walked first.
      stack.push_back({n.child[1 - near], s.mask});
      stack.push_back({n.child[near], s.mask});
      continue;
    }
    const BSPLeaf& leaf = leaves[size_t(-1 - s.child)];
    if (leaf.cluster < 0) continue;
    // A cluster past the rows (or rows missing) is seen from everywhere.
    if (cam >= 0 && cam < clusters && leaf.cluster < clusters &&
        !(vis[size_t(leaf.cluster) * size_t(bpc) + size_t(cam / 8)] & (1u << (cam & 7))))
      continue;
    if (s.mask && !boxVisible(leaf.box, s.mask)) continue;
    for (BSPFace* f : leaf.faces) {
      if (f->queued) continue;
      if (f->group->queued.empty()) rep.drawList.push_back(f->group);
      f->group->queued.push_back(f);
      f->queued = true;
    }
  }
  if (rep.drawList.empty()) return;

  Scene* scene = Scene::current();
  if (scene) {
    scene->setAmbient2(rep.ambient[0], rep.ambient[1], rep.ambient[2]);
    scene->setWorldMatrix(&getRenderTform());
  }
  // Runs without a scene too: a face left marked as queued would be skipped in every later frame.
  for (BSPGroup* g : rep.drawList) {
    if (scene) scene->setRenderState(g->brush.getRenderState());
    for (BSPFace* f : g->queued) {
      if (scene && g->mesh)
        scene->render(*g->mesh, f->firstVertex, f->vertexCount, f->firstTriangle,
                      f->triangleCount);
      f->queued = false;
    }
    g->queued.clear();
  }
  rep.drawList.clear();
}

}  // namespace vx::e3d
