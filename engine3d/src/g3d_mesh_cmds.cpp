// Mesh, surface and vertex commands.  Surfaces reach the script as their
// ids; an id that no longer names a surface has no effect and reads as 0.
#include <algorithm>

#include "generators.h"
#include "g3d_module.h"
#include "vexil/lang_strings.h"

namespace vx::g3d {

namespace {

using e3d::MeshModel;
using e3d::Surface;
using e3d::Transform;
using e3d::Vector;

// Turns script calls that build, load, reshape and read meshes into work on MeshModel, Surface and
// Vertex objects. A command that makes a mesh checks the parent, builds the model and hands it to
// finishEntity(), which enters it in the live set, attaches it and returns its handle. Mesh and
// brush handles go through the require functions, which raise a runtime error, whereas a surface
// id goes through surfaceOf(), whose null ends the command quietly. Vertex reads meet in
// vertexOf(), so the range checks sit in one place. registerG3DMeshes() ties each function to its
// script signature.
int32_t finishNew(MeshModel* m, Entity* parent) { return finishEntity(m, parent); }

int32_t CreateMesh(int32_t parent) {
  Entity* p = requireParent(parent);
  return finishNew(new MeshModel, p);
}

// Children first: each mesh of the tree placed by its own world transform
// into `into`, each entity deleted once its children are done (so each is a
// leaf by then).
void collapse(Entity* root, MeshModel& into) {
  // Since children come first, each entity's parents still exist when its world transform is read.
  // The root goes last, so the caller's pointer to it is dead once this returns.
  for (Entity* e : e3d::subtreeChildrenFirst(root)) {
    if (e3d::Model* model = e->getModel())
      if (MeshModel* mesh = model->getMeshModel()) {
        // The placement has to be baked into the geometry before the copy, because the merged mesh
        // keeps no transform per node. With no turn or scale, a vertex at x = 1 in a node placed
        // at x = 5 lands at x = 6.
        mesh->transform(e->getWorldTform());
        into.add(*mesh);
      }
    // Entities that carry no mesh are deleted as well. A plain delete is enough because a loader's
    // tree was never live or in the world.
    delete e;
  }
}

int32_t LoadMesh(ScriptString* file, int32_t parent) {
  // The script string is taken before the checks, so it has been dealt with whichever way the
  // command ends.
  const std::string name = takeString(file);
  Entity* p = requireParent(parent);
  MeshModel* root = loadModelFile(name, 1);
  // No reader or an unreadable file answers 0, before a new mesh has been allocated.
  if (!root) return 0;
  auto* m = new MeshModel;
  // This uses up the loaded tree; from here on only `m` is left to own and to enter into the
  // world.
  collapse(root, *m);
  return finishNew(m, p);
}

int32_t LoadAnimMesh(ScriptString* file, int32_t parent) {
  const std::string name = takeString(file);
  Entity* p = requireParent(parent);
  // Hint 0 asks for the hierarchy with its animation, so the tree itself becomes the entity
  // instead of being collapsed as in LoadMesh().
  MeshModel* root = loadModelFile(name, 0);
  if (!root) return 0;
  // The animate hook may be unset and must only be called for an object with an animator, hence
  // both tests. It starts sequence 0 in mode 1 with speed 0 and no transition frames.
  if (root->getAnimator() && animHooks().animate) animHooks().animate(*root, 1, 0, 0, 0);
  return finishEntity(root, p);
}

int32_t CreateCube(int32_t parent) {
  Entity* p = requireParent(parent);
  return finishNew(e3d::createCube(e3d::Brush()), p);
}

// Both ends are allowed: a sphere takes 2 to 100 segments, a cylinder or cone 3 to 100. Callers
// check the parent first, so a wrong parent is reported ahead of a wrong count.
void checkSegments(int32_t n, int32_t lo) {
  if (n < lo || n > 100) runtimeError("Illegal number of segments");
}

int32_t CreateSphere(int32_t segments, int32_t parent) {
  Entity* p = requireParent(parent);
  checkSegments(segments, 2);
  return finishNew(e3d::createSphere(segments, e3d::Brush()), p);
}

int32_t CreateCylinder(int32_t segments, int32_t solid, int32_t parent) {
  Entity* p = requireParent(parent);
  checkSegments(segments, 3);
  return finishNew(e3d::createCylinder(segments, solid != 0, e3d::Brush()), p);
}

int32_t CreateCone(int32_t segments, int32_t solid, int32_t parent) {
  Entity* p = requireParent(parent);
  checkSegments(segments, 3);
  return finishNew(e3d::createCone(segments, solid != 0, e3d::Brush()), p);
}

// Copies geometry only. The source entity's position, rotation, scale and parent are not read, so
// the copy is placed by its own transform under the given parent.
int32_t CopyMesh(int32_t mesh, int32_t parent) {
  MeshModel* src = requireMesh(mesh);
  Entity* p = requireParent(parent);
  auto* m = new MeshModel;
  m->add(*src);
  return finishNew(m, p);
}

// Scales the geometry itself by a diagonal matrix and leaves the entity's own scale alone, unlike
// ScaleEntity(). Repeated calls therefore multiply: 2 and then 3 makes the mesh six times as
// large.
void ScaleMesh(int32_t mesh, float x, float y, float z) {
  MeshModel* m = requireMesh(mesh);
  Transform t;
  t.m = e3d::Matrix({x, 0, 0}, {0, y, 0}, {0, 0, z});
  m->transform(t);
}

void RotateMesh(int32_t mesh, float pitch, float yaw, float roll) {
  MeshModel* m = requireMesh(mesh);
  Transform t;
  // The script gives degrees and the matrix is built from radians.
  t.m = e3d::rotationMatrix(pitch * kDegToRad, yaw * kDegToRad, roll * kDegToRad);
  m->transform(t);
}

void PositionMesh(int32_t mesh, float x, float y, float z) {
  MeshModel* m = requireMesh(mesh);
  Transform t;
  // Only the offset is set, so the vertices move while the entity's own position stays where it
  // was.
  t.p = {x, y, z};
  m->transform(t);
}

void FitMesh(int32_t mesh, float x, float y, float z, float w, float h, float d,
             int32_t uniform) {
  MeshModel* m = requireMesh(mesh);
  e3d::Box target;
  // The target is grown from two opposite corners, so a negative size still gives an ordered box:
  // x = 5 with w = -2 spans 3 to 5.
  target.update({x, y, z});
  target.update({x + w, y + h, z + d});
  const e3d::Box box = m->getBox();
  // An axis on which the mesh has no extent keeps its scale.
  auto factor = [](float want, float have) { return have > 0 ? want / have : 1.0f; };
  // Each factor is wanted size over present size, so a mesh 2 wide going into a target 4 wide gets
  // 2.
  float sx = factor(target.width(), box.width());
  float sy = factor(target.height(), box.height());
  float sz = factor(target.depth(), box.depth());
  // The smallest factor keeps the proportions without leaving the target on any axis: 2, 3 and 4
  // all become 2.
  if (uniform) sx = sy = sz = std::min({sx, sy, sz});
  Transform t;
  t.m = e3d::Matrix({sx, 0, 0}, {0, sy, 0}, {0, 0, sz});
  // A negative width marks the box of a mesh without vertices, which has no usable centre; the
  // origin stands in for it.
  const Vector centre = box.width() >= 0 ? box.centre() : Vector{};
  // Scaling about the origin moves the centre too, so the offset is worked out from the scaled
  // centre. On one axis, a centre at 3 scaled by 2 lands at 6, and a target centre of 10 needs an
  // offset of 4.
  t.p = target.centre() - t.m * centre;
  m->transform(t);
}

void FlipMesh(int32_t mesh) { requireMesh(mesh)->flip(); }

void PaintMesh(int32_t mesh, int32_t brush) {
  MeshModel* m = requireMesh(mesh);
  m->paint(requireBrush(brush)->brush);
}

void AddMesh(int32_t src, int32_t dst) {
  MeshModel* s = requireMesh(src);
  MeshModel* d = requireMesh(dst);
  // Source and destination must differ, since the model being read would also be the one being
  // extended.
  if (s == d) runtimeError("A mesh cannot be added to itself");
  d->add(*s);
}

void UpdateNormals(int32_t mesh) { requireMesh(mesh)->updateNormals(); }

void LightMesh(int32_t mesh, float r, float g, float b, float range, float x, float y,
               float z) {
  MeshModel* m = requireMesh(mesh);
  // Colours arrive as 0 to 255 and are scaled so that 255 becomes 1.
  e3d::lightMesh(*m, r * kColorScale, g * kColorScale, b * kColorScale, range, {x, y, z});
}

float MeshWidth(int32_t mesh) { return requireMesh(mesh)->getBox().width(); }
float MeshHeight(int32_t mesh) { return requireMesh(mesh)->getBox().height(); }
float MeshDepth(int32_t mesh) { return requireMesh(mesh)->getBox().depth(); }

int32_t MeshesIntersect(int32_t a, int32_t b) {
  MeshModel* ma = requireMesh(a);
  MeshModel* mb = requireMesh(b);
  return ma->intersects(*mb) ? 1 : 0;
}

int32_t CountSurfaces(int32_t mesh) { return int32_t(requireMesh(mesh)->surfaces().size()); }

// Indices run from 1 to CountSurfaces(). An index outside that raises an error, unlike a stale
// surface id.
int32_t GetSurface(int32_t mesh, int32_t index) {
  return requireSurfaceIndex(mesh, index)->handle();
}

int32_t FindSurface(int32_t mesh, int32_t brush) {
  MeshModel* m = requireMesh(mesh);
  Surface* s = m->findSurface(requireBrush(brush)->brush);
  // No surface with a matching brush is an ordinary outcome and answers 0.
  return s ? s->handle() : 0;
}

int32_t CreateSurface(int32_t mesh, int32_t brush) {
  MeshModel* m = requireMesh(mesh);
  // Brush 0 means a default brush; any other value must be a live handle.
  const e3d::Brush b = brush ? requireBrush(brush)->brush : e3d::Brush();
  return m->createSurface(b)->handle();
}

void ClearSurface(int32_t surface, int32_t vertices, int32_t triangles) {
  if (Surface* s = surfaceOf(surface)) s->clear(vertices != 0, triangles != 0);
}

void PaintSurface(int32_t surface, int32_t brush) {
  // The brush is checked before the surface is looked up, so a wrong brush raises an error even
  // when the surface id is stale.
  const e3d::Brush& b = requireBrush(brush)->brush;
  if (Surface* s = surfaceOf(surface)) s->paint(b);
}

// The last argument, w in the signature, is accepted but not stored; VertexW() answers 1 to match.
int32_t AddVertex(int32_t surface, float x, float y, float z, float u, float v, float) {
  Surface* s = surfaceOf(surface);
  if (!s) return 0;
  // Past this a 16-bit triangle index could not reach the vertex.
  if (s->vertexCount() >= Surface::kMaxVertices) runtimeError("Too many vertices in surface");
  e3d::Vertex vx;
  vx.coords[0] = x, vx.coords[1] = y, vx.coords[2] = z;
  // Both coordinate sets start with the same u and v. VertexTexCoords() can then change one set
  // without the other.
  vx.tex[0][0] = vx.tex[1][0] = u;
  vx.tex[0][1] = vx.tex[1][1] = v;
  s->addVertex(vx);
  // Vertices are numbered from 0, so the new one is the count less one. A stale surface also
  // answers 0, the same number as a first vertex.
  return s->vertexCount() - 1;
}

int32_t AddTriangle(int32_t surface, int32_t v0, int32_t v1, int32_t v2) {
  Surface* s = surfaceOf(surface);
  if (!s) return 0;
  e3d::Triangle t;
  t.verts[0] = uint16_t(v0), t.verts[1] = uint16_t(v1), t.verts[2] = uint16_t(v2);
  s->addTriangle(t);
  return s->triangleCount() - 1;
}

// The surface for a write to vertex `index`, or null for a stale id.
Surface* vertexTarget(int32_t surface, int32_t index) {
  Surface* s = surfaceOf(surface);
  // The index is checked only against a surface that exists; with a stale id even a wild index
  // passes without an error.
  if (s) requireVertexIndex(*s, index);
  return s;
}

void VertexCoords(int32_t surface, int32_t index, float x, float y, float z) {
  if (Surface* s = vertexTarget(surface, index)) s->setVertexCoords(index, {x, y, z});
}
void VertexNormal(int32_t surface, int32_t index, float x, float y, float z) {
  if (Surface* s = vertexTarget(surface, index)) s->setVertexNormal(index, {x, y, z});
}
void VertexColor(int32_t surface, int32_t index, float r, float g, float b) {
  if (Surface* s = vertexTarget(surface, index))
    s->setVertexColor(index, r * kColorScale, g * kColorScale, b * kColorScale);
}
void VertexTexCoords(int32_t surface, int32_t index, float u, float v, float, int32_t set) {
  Surface* s = surfaceOf(surface);
  if (!s) return;
  // Checks the vertex index and the set together, which is why this command does not go through
  // vertexTarget().
  requireCoordSet(*s, index, set);
  s->setVertexTexCoords(index, u, v, set);
}

int32_t CountVertices(int32_t surface) {
  Surface* s = surfaceOf(surface);
  return s ? s->vertexCount() : 0;
}
int32_t CountTriangles(int32_t surface) {
  Surface* s = surfaceOf(surface);
  return s ? s->triangleCount() : 0;
}

// A vertex read: the vertex, or null (answer 0) for a stale surface.
const e3d::Vertex* vertexOf(int32_t surface, int32_t index) {
  Surface* s = surfaceOf(surface);
  if (!s) return nullptr;
  requireVertexIndex(*s, index);
  // The pointer refers into the surface, so callers read from it at once and do not keep it.
  return &s->vertex(index);
}
const e3d::Vertex* vertexOf(int32_t surface, int32_t index, int32_t set) {
  Surface* s = surfaceOf(surface);
  if (!s) return nullptr;
  requireCoordSet(*s, index, set);
  return &s->vertex(index);
}

// Field 0 reads the position, 1 the normal and anything else the colour; Axis picks the component.
// Colours are scaled back to the script's range, so VertexGreen(), which is <2, 1>, reads a stored
// 0.5 as 127.5.
template <int Field, int Axis>
float vertexValue(int32_t surface, int32_t index) {
  const e3d::Vertex* v = vertexOf(surface, index);
  if (!v) return 0;
  if constexpr (Field == 0) return v->coords[Axis];
  if constexpr (Field == 1) return v->normal[Axis];
  return v->color[Axis] * 255;
}

float VertexX(int32_t s, int32_t i) { return vertexValue<0, 0>(s, i); }
float VertexY(int32_t s, int32_t i) { return vertexValue<0, 1>(s, i); }
float VertexZ(int32_t s, int32_t i) { return vertexValue<0, 2>(s, i); }
float VertexNX(int32_t s, int32_t i) { return vertexValue<1, 0>(s, i); }
float VertexNY(int32_t s, int32_t i) { return vertexValue<1, 1>(s, i); }
float VertexNZ(int32_t s, int32_t i) { return vertexValue<1, 2>(s, i); }
float VertexRed(int32_t s, int32_t i) { return vertexValue<2, 0>(s, i); }
float VertexGreen(int32_t s, int32_t i) { return vertexValue<2, 1>(s, i); }
float VertexBlue(int32_t s, int32_t i) { return vertexValue<2, 2>(s, i); }

float VertexU(int32_t s, int32_t i, int32_t set) {
  const e3d::Vertex* v = vertexOf(s, i, set);
  // The set was checked to be 0 or 1 inside vertexOf(), so it can index the array here.
  return v ? v->tex[set][0] : 0;
}
float VertexV(int32_t s, int32_t i, int32_t set) {
  const e3d::Vertex* v = vertexOf(s, i, set);
  return v ? v->tex[set][1] : 0;
}
// No w is stored: an existing vertex answers 1 and a stale surface 0. The index and set are still
// checked.
float VertexW(int32_t s, int32_t i, int32_t set) { return vertexOf(s, i, set) ? 1.0f : 0; }

int32_t TriangleVertex(int32_t surface, int32_t index, int32_t corner) {
  Surface* s = surfaceOf(surface);
  // A triangle or corner out of range answers 0 here instead of raising an error, so 0 may also
  // mean vertex 0.
  if (!s || index < 0 || index >= s->triangleCount() || corner < 0 || corner > 2) return 0;
  return s->triangle(index).verts[corner];
}

}  // namespace

// In a signature the leading mark gives the result and the later ones the parameters: % integer, #
// float, $ string, no leading mark for no result. A value after = is the default. Marks and their
// order must agree with the C++ parameter list of the bound function.
void registerG3DMeshes(RegisterFn cb) {
  cb("%CreateMesh%parent=0", cmd<&CreateMesh>());
  cb("%LoadMesh$file%parent=0", cmd<&LoadMesh>());
  cb("%LoadAnimMesh$file%parent=0", cmd<&LoadAnimMesh>());
  cb("%CreateCube%parent=0", cmd<&CreateCube>());
  cb("%CreateSphere%segments=8%parent=0", cmd<&CreateSphere>());
  cb("%CreateCylinder%segments=8%solid=1%parent=0", cmd<&CreateCylinder>());
  cb("%CreateCone%segments=8%solid=1%parent=0", cmd<&CreateCone>());
  cb("%CopyMesh%mesh%parent=0", cmd<&CopyMesh>());
  cb("ScaleMesh%mesh#x_scale#y_scale#z_scale", cmd<&ScaleMesh>());
  cb("RotateMesh%mesh#pitch#yaw#roll", cmd<&RotateMesh>());
  cb("PositionMesh%mesh#x#y#z", cmd<&PositionMesh>());
  cb("FitMesh%mesh#x#y#z#width#height#depth%uniform=0", cmd<&FitMesh>());
  cb("FlipMesh%mesh", cmd<&FlipMesh>());
  cb("PaintMesh%mesh%brush", cmd<&PaintMesh>());
  cb("AddMesh%source_mesh%dest_mesh", cmd<&AddMesh>());
  cb("UpdateNormals%mesh", cmd<&UpdateNormals>());
  cb("LightMesh%mesh#red#green#blue#range=0#x=0#y=0#z=0", cmd<&LightMesh>());
  cb("#MeshWidth%mesh", cmd<&MeshWidth>());
  cb("#MeshHeight%mesh", cmd<&MeshHeight>());
  cb("#MeshDepth%mesh", cmd<&MeshDepth>());
  cb("%MeshesIntersect%mesh_a%mesh_b", cmd<&MeshesIntersect>());
  cb("%CountSurfaces%mesh", cmd<&CountSurfaces>());
  cb("%GetSurface%mesh%surface_index", cmd<&GetSurface>());
  cb("%FindSurface%mesh%brush", cmd<&FindSurface>());
  cb("%CreateSurface%mesh%brush=0", cmd<&CreateSurface>());
  cb("ClearSurface%surface%clear_vertices=1%clear_triangles=1", cmd<&ClearSurface>());
  cb("PaintSurface%surface%brush", cmd<&PaintSurface>());
  cb("%AddVertex%surface#x#y#z#u=0#v=0#w=1", cmd<&AddVertex>());
  cb("%AddTriangle%surface%v0%v1%v2", cmd<&AddTriangle>());
  cb("VertexCoords%surface%index#x#y#z", cmd<&VertexCoords>());
  cb("VertexNormal%surface%index#nx#ny#nz", cmd<&VertexNormal>());
  cb("VertexColor%surface%index#red#green#blue", cmd<&VertexColor>());
  cb("VertexTexCoords%surface%index#u#v#w=1%coord_set=0", cmd<&VertexTexCoords>());
  cb("%CountVertices%surface", cmd<&CountVertices>());
  cb("%CountTriangles%surface", cmd<&CountTriangles>());
  cb("#VertexX%surface%index", cmd<&VertexX>());
  cb("#VertexY%surface%index", cmd<&VertexY>());
  cb("#VertexZ%surface%index", cmd<&VertexZ>());
  cb("#VertexNX%surface%index", cmd<&VertexNX>());
  cb("#VertexNY%surface%index", cmd<&VertexNY>());
  cb("#VertexNZ%surface%index", cmd<&VertexNZ>());
  cb("#VertexRed%surface%index", cmd<&VertexRed>());
  cb("#VertexGreen%surface%index", cmd<&VertexGreen>());
  cb("#VertexBlue%surface%index", cmd<&VertexBlue>());
  cb("#VertexU%surface%index%coord_set=0", cmd<&VertexU>());
  cb("#VertexV%surface%index%coord_set=0", cmd<&VertexV>());
  cb("#VertexW%surface%index%coord_set=0", cmd<&VertexW>());
  cb("%TriangleVertex%surface%index%vertex", cmd<&TriangleVertex>());
}

}  // namespace vx::g3d
