/*
 * Edits, measures and draws a mesh whose geometry sits in a counted rep. Writes go through the
 * surfaces, which raise the rep's geometry or brush counter; box, normals and collider carry
 * stamps and are rebuilt on request when stamp and counter differ. The brushes for drawing are
 * cached in the model instead, since copies of one rep can have different render brushes. Drawing
 * culls by the box, refreshes those brushes, then enqueues the stored vertices or, when the rep
 * has bones, posed ones.
 */
#include "mesh_model.h"

#include <algorithm>

namespace vx::e3d {

MeshRep::~MeshRep() = default;

namespace {
// What a mesh without a rep of its own reads: nothing.
const MeshRep& noGeometry() {
  static const MeshRep none;
  return none;
}
}  // namespace

MeshModel::MeshModel() : rep_(nullptr) {}

// A copy must see later edits of the source and the other way round, so
// both need the one rep, made here when the source had none yet.
MeshModel::MeshModel(const MeshModel& m)
    : Model(m), rep_(&m.rep()), brushStamp_(m.rep_->brushCounter - 1) {
  // The count starts at 1 for the model that made the rep, so each copy only adds itself. The
  // stamp set one below the counter makes the first render build this copy's brushes.
  ++rep_->references;
  if (!rep_->bones.empty()) setWorldSpace(true);
}

MeshModel::~MeshModel() {
  if (rep_ && --rep_->references == 0) delete rep_;
}

MeshRep& MeshModel::rep() const {
  if (!rep_) rep_ = new MeshRep;
  return *rep_;
}

const MeshRep& MeshModel::geometry() const { return rep_ ? *rep_ : noGeometry(); }

const std::vector<std::unique_ptr<Surface>>& MeshModel::surfaces() const {
  return geometry().surfaces;
}

// Painting the new surface raises the brush counter, so models sharing the rep rebuild their brush
// lists and those stay as long as the surface list. The pointer survives later growth of the list,
// which moves only the owning pointers.
Surface* MeshModel::createSurface(const Brush& b) {
  MeshRep& r = rep();
  r.surfaces.push_back(std::make_unique<Surface>(&r));
  Surface* s = r.surfaces.back().get();
  s->paint(b);
  return s;
}

Surface* MeshModel::findSurface(const Brush& b) const {
  for (const auto& s : surfaces())
    if (!(s->getBrush() < b) && !(b < s->getBrush())) return s.get();
  return nullptr;
}

void MeshModel::paint(const Brush& b) {
  for (const auto& s : surfaces()) s->paint(b);
}

void MeshModel::add(const MeshModel& other) {
  // A snapshot: adding a mesh that shares this rep must not chase its own
  // growing surface list.
  std::vector<Surface*> sources;
  for (const auto& s : other.surfaces()) sources.push_back(s.get());
  for (Surface* src : sources) {
    // Both counts are read before anything is appended: when a mesh is added to itself, dst can be
    // src, and live counts would never be reached.
    const int32_t nv = src->vertexCount(), nt = src->triangleCount();
    Surface* dst = findSurface(src->getBrush());
    if (!dst) dst = createSurface(src->getBrush());
    // Triangles go in before their vertices, so the base is where those vertices will land: with
    // 10 vertices in dst, corners 0, 1, 2 become 10, 11, 12.
    const int32_t base = dst->vertexCount();
    for (int32_t i = 0; i < nt; ++i) {
      Triangle t = src->triangle(i);
      for (uint16_t& v : t.verts) v = uint16_t(v + base);
      dst->addTriangle(t);
    }
    for (int32_t i = 0; i < nv; ++i) dst->addVertex(src->vertex(i));
  }
}

void MeshModel::transform(const Transform& t) {
  // The cofactor keeps normals perpendicular to their faces under uneven scaling: a scale of (2,
  // 1, 1) multiplies positions by that but normals by (1, 2, 2).
  const Matrix co = t.m.cofactor();
  for (const auto& s : surfaces())
    for (int32_t i = 0; i < s->vertexCount(); ++i) {
      const Vertex& v = s->vertex(i);
      const Vector p = t * v.position(), n = co * v.getNormal();
      s->setVertexCoords(i, p);
      s->setVertexNormal(i, n);
    }
}

void MeshModel::flip() {
  for (const auto& s : surfaces()) {
    for (int32_t i = 0; i < s->vertexCount(); ++i) s->setVertexNormal(i, -s->vertex(i).getNormal());
    for (int32_t i = 0; i < s->triangleCount(); ++i) {
      Triangle t = s->triangle(i);
      // Swapping two corners reverses the winding, so the cross product that updateNormals and the
      // collider take agrees with the negated normals.
      std::swap(t.verts[1], t.verts[2]);
      s->setTriangle(i, t);
    }
  }
}

void MeshModel::updateNormals() {
  if (!rep_) return;
  // Stamps start at -1 and the counter at 0, so the first call does the work. Writing normals does
  // not raise the counter, so a repeated call returns here.
  if (rep_->normalsStamp == rep_->geometryCounter) return;
  for (const auto& s : rep_->surfaces) s->updateNormals();
  rep_->normalsStamp = rep_->geometryCounter;
}

const Box& MeshModel::getBox() {
  if (!rep_) return noGeometry().box;
  if (rep_->boxStamp != rep_->geometryCounter) {
    // Without vertices the box stays as cleared, which render recognises by a minimum above its
    // maximum.
    rep_->box.clear();
    for (const auto& s : rep_->surfaces)
      for (int32_t i = 0; i < s->vertexCount(); ++i) rep_->box.update(s->vertex(i).position());
    rep_->boxStamp = rep_->geometryCounter;
  }
  return rep_->box;
}

MeshCollider* MeshModel::collider() {
  rep();
  if (rep_->colliderStamp != rep_->geometryCounter || !rep_->collider) {
    std::vector<Vector> verts;
    std::vector<ColliderTriangle> tris;
    for (const auto& s : rep_->surfaces) {
      const int32_t offset = int32_t(verts.size()), nv = s->vertexCount();
      for (int32_t i = 0; i < nv; ++i) verts.push_back(s->vertex(i).position());
      for (int32_t i = 0; i < s->triangleCount(); ++i) {
        const Triangle& t = s->triangle(i);
        // A corner beyond this surface's own vertices would, once offset, name a vertex of the
        // next surface: with 4 vertices, corner 5 would be the next one's vertex 1.
        if (t.verts[0] >= nv || t.verts[1] >= nv || t.verts[2] >= nv) continue;
        const Vector &p0 = verts[size_t(offset + t.verts[0])],
                     &p1 = verts[size_t(offset + t.verts[1])],
                     &p2 = verts[size_t(offset + t.verts[2])];
        // Without area a triangle has no normal to collide with.
        if ((p1 - p0).cross(p2 - p0).length() <= 0) continue;
        ColliderTriangle ct;
        ct.surface = s->handle();
        for (int k = 0; k < 3; ++k) ct.verts[k] = offset + t.verts[k];
        // The place in the surface, not in tris, so a hit still names the right triangle after
        // others were skipped.
        ct.index = uint16_t(i);
        tris.push_back(ct);
      }
    }
    rep_->collider = std::make_unique<MeshCollider>(verts, tris);
    rep_->colliderStamp = rep_->geometryCounter;
  }
  // The rep owns the collider; the pointer is good until a call after a geometry change replaces
  // it.
  return rep_->collider.get();
}

bool MeshModel::collide(const Ray& ray, float radius, Collision& c, const Transform& t) {
  return collider()->collide(ray, radius, c, t);
}

bool MeshModel::intersects(MeshModel& other) {
  // Reads right to left: from this mesh's space to the world, then into the other's space, where
  // the other's tree can be used as it stands.
  const Transform t = other.getWorldTform().inverse() * getWorldTform();
  return collider()->intersects(*other.collider(), t);
}

void MeshModel::setRenderBrush(const Brush& b) {
  renderBrush_ = b;
  // One below the counter forces a rebuild in this model alone; raising the shared counter would
  // make every copy rebuild. Without a rep it gives -1, which differs from a new rep's 0.
  brushStamp_ = geometry().brushCounter - 1;
}

void MeshModel::render(const RenderView& view) {
  const Box& box = getBox();  // empty without a rep
  // A model without a rep leaves here, which is what lets the code below use rep_ unchecked.
  if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) return;
  // The frustum is brought into the mesh's space, so the box is tested without being transformed.
  const Frustum local(view.world, getRenderTform().inverse());
  if (!local.cull(box)) return;
  if (brushStamp_ != rep_->brushCounter) {
    surfaceBrushes_.clear();
    for (const auto& s : rep_->surfaces) surfaceBrushes_.emplace_back(s->getBrush(), renderBrush_);
    brushStamp_ = rep_->brushCounter;
  }
  if (!rep_->bones.empty()) {
    renderSkinned();
    return;
  }
  for (size_t n = 0; n < rep_->surfaces.size(); ++n) {
    Surface* s = rep_->surfaces[n].get();
    if (MeshBuffer* mb = s->meshBuffer())
      enqueue(mb, 0, s->vertexCount(), 0, s->triangleCount(), surfaceBrushes_[n]);
  }
}

void MeshModel::createBones() {
  const Animator* a = getAnimator();
  if (!a) return;
  rep().bones.assign(a->objectCount(), Transform());
  // Slots follow the animator's object numbers; a missing object keeps the identity so that later
  // bones are not shifted.
  for (size_t i = 0; i < rep_->bones.size(); ++i)
    if (Object* o = a->object(i)) rep_->bones[i] = o->getWorldTform().inverse();
  setWorldSpace(true);
}

void MeshModel::renderSkinned() {
  // One scratch of bone records for every skinned mesh; it only grows.
  static std::vector<Bone> scratch;
  const Animator* a = getAnimator();
  // Without an animator this is 0, so the loop never touches a null a.
  const size_t n = std::min(a ? a->objectCount() : 0, rep_->bones.size());
  // The size must be this mesh's own count, since the surfaces take a bone number below it as
  // valid; records left by a larger mesh would otherwise be used.
  scratch.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // The vertices of a bone freed since are drawn as stored.
    Object* o = a->object(i);
    // The bind inverse takes a vertex into the bone's space and the present transform takes it out
    // again: with plain moves, a bone bound at x = 5 and now at 7 draws a vertex stored at 6 at 8.
    scratch[i].tform = o ? o->getRenderTform() * rep_->bones[i] : Transform();
    scratch[i].normalMatrix = scratch[i].tform.m.cofactor();
  }
  for (size_t k = 0; k < rep_->surfaces.size(); ++k) {
    Surface* s = rep_->surfaces[k].get();
    if (MeshBuffer* mb = s->skinnedMeshBuffer(scratch))
      enqueue(mb, 0, s->vertexCount(), 0, s->triangleCount(), surfaceBrushes_[k]);
  }
}

}  // namespace vx::e3d
