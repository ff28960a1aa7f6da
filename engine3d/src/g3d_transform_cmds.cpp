// Moving, turning, scaling and aiming entities; how models look; positions,
// angles and transformed points read back.  Angles cross the script boundary
// in degrees.
#include <cmath>

#include "e3d_brush.h"
#include "e3d_model.h"
#include "g3d_module.h"
#include "vexil/core.h"

namespace vx::g3d {

using namespace e3d;

namespace {

// Each command resolves its handle first, then reads the entity's local or world transform, works
// out a new one in radians and writes it back through the matching setter. Where there is a
// `global` argument it picks world space, and 0 means the parent's space. The TForm commands leave
// their result in state().tformed for TFormedX(), TFormedY() and TFormedZ() to read, so the next
// conversion overwrites it. Appearance commands insist on a model, since other entities have no
// brush to change.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = kPi * 2;

Quat degreesQuat(float pitch, float yaw, float roll) {
  return rotationQuat(pitch * kDegToRad, yaw * kDegToRad, roll * kDegToRad);
}

// --- transform commands -------------------------------------------------------

void MoveEntity(int32_t entity, float x, float y, float z) {
  Entity* e = requireEntity(entity);
  // The offset is turned by the entity's own rotation first, so (0, 0, 2) goes two units along its
  // own z axis wherever it faces. Its scale is not applied.
  e->setLocalPosition(e->getLocalPosition() + e->getLocalRotation().rotate({x, y, z}));
}

void TurnEntity(int32_t entity, float pitch, float yaw, float roll, int32_t global) {
  Entity* e = requireEntity(entity);
  const Quat q = degreesQuat(pitch, yaw, roll);
  // Quaternion products depend on their order: with q on the left the turn is about the world
  // axes, with q on the right about the entity's own axes.
  if (global)
    e->setWorldRotation(q * e->getWorldRotation());
  else
    e->setLocalRotation(e->getLocalRotation() * q);
}

// Unlike MoveEntity(), the offset is not turned by the entity's rotation; it runs along the
// parent's axes, or the world's when global.
void TranslateEntity(int32_t entity, float x, float y, float z, int32_t global) {
  Entity* e = requireEntity(entity);
  if (global)
    e->setWorldPosition(e->getWorldPosition() + Vector(x, y, z));
  else
    e->setLocalPosition(e->getLocalPosition() + Vector(x, y, z));
}

void PositionEntity(int32_t entity, float x, float y, float z, int32_t global) {
  Entity* e = requireEntity(entity);
  if (global)
    e->setWorldPosition({x, y, z});
  else
    e->setLocalPosition({x, y, z});
}

void ScaleEntity(int32_t entity, float x, float y, float z, int32_t global) {
  Entity* e = requireEntity(entity);
  if (global)
    e->setWorldScale({x, y, z});
  else
    e->setLocalScale({x, y, z});
}

// Replaces the rotation, where TurnEntity() adds to it.
void RotateEntity(int32_t entity, float pitch, float yaw, float roll, int32_t global) {
  Entity* e = requireEntity(entity);
  const Quat q = degreesQuat(pitch, yaw, roll);
  if (global)
    e->setWorldRotation(q);
  else
    e->setLocalRotation(q);
}

void PointEntity(int32_t entity, int32_t target, float roll) {
  Entity* e = requireEntity(entity);
  Entity* t = requireEntity(target);
  // Both positions and the rotation set below are in world space, so the two entities may have
  // different parents.
  const Vector d = t->getWorldPosition() - e->getWorldPosition();
  // pitch() and yaw() of a vector are already in radians; only the script's roll needs converting.
  e->setWorldRotation(rotationQuat(d.pitch(), d.yaw(), roll * kDegToRad));
}

void AlignToVector(int32_t entity, float x, float y, float z, int32_t axis, float rate) {
  // The handle is checked although aiming has no check of its own: a stale
  // one must never be followed.
  Entity* e = requireEntity(entity);
  Vector v(x, y, z);
  const float len = v.length();
  // A vector this short has no usable direction, and dividing by its length would give infinities
  // or NaN.
  if (len <= 0.000001f) return;
  v = v / len;
  const Quat q = e->getWorldRotation();
  const Vector a = axis == 1 ? q.iAxis() : axis == 2 ? q.jAxis() : q.kAxis();
  const float d = dot(v, a);
  // d is the cosine between the two unit vectors. Near 1 the axis is already aligned, and the
  // cross product would be too small to normalise.
  if (d >= 1 - 0.000001f) return;
  float h;
  Vector turn;
  // Pointing the opposite way also makes the cross product vanish, so another of the entity's own
  // axes, at right angles to the aimed one, serves for the half turn.
  if (d <= 0.000001f - 1) {
    h = kPi * rate * 0.5f;
    turn = axis == 1 ? q.jAxis() : axis == 2 ? q.kAxis() : q.iAxis();
  } else {
    // A quaternion is built from half the turning angle, hence the 0.5. At right angles d is 0,
    // acos gives 1.5708, and a rate of 0.5 makes h 0.3927, a turn of 45 degrees.
    h = std::acos(d) * rate * 0.5f;
    // The operand order sets the direction of the turn; swapping them would turn the axis away
    // from the vector.
    turn = cross(v, a).normalized();
  }
  const Quat r(std::cos(h), turn * std::sin(h));
  // The turn was worked out in world space, so it goes on the left, as in a global TurnEntity().
  e->setWorldRotation(r * q);
}

// --- appearance -------------------------------------------------------------------

void PaintEntity(int32_t entity, int32_t brush) {
  Model* m = requireModel(entity);
  m->setBrush(requireBrush(brush)->brush);
}

void EntityColor(int32_t entity, float r, float g, float b) {
  // Scaled from 0 to 255 down to 0 to 1.
  requireModel(entity)->setColor(r * kColorScale, g * kColorScale, b * kColorScale);
}

void EntityAlpha(int32_t entity, float alpha) { requireModel(entity)->setAlpha(alpha); }

void EntityShininess(int32_t entity, float s) { requireModel(entity)->setShininess(s); }

void EntityTexture(int32_t entity, int32_t texture, int32_t frame, int32_t index) {
  // Both handles are checked before the layer, so a wrong handle raises an error while a wrong
  // layer is ignored.
  Model* m = requireModel(entity);
  const Texture& t = requireTexture(texture)->texture;
  if (index < 0 || index > 7) return;  // there are eight layers
  m->setTexture(t, frame, index);
}

void EntityBlend(int32_t entity, int32_t blend) { requireModel(entity)->setBlend(blend); }

void EntityFX(int32_t entity, int32_t fx) { requireModel(entity)->setFX(fx); }

void EntityAutoFade(int32_t entity, float nr, float fr) { requireModel(entity)->setAutoFade(nr, fr); }

void EntityOrder(int32_t entity, int32_t order) { requireModel(entity)->setOrder(order); }

// --- queries ------------------------------------------------------------------------

const Vector& positionOf(int32_t entity, int32_t global) {
  Entity* e = requireEntity(entity);
  // A reference to the entity's own vector is returned; callers take one component from it at
  // once.
  return global ? e->getWorldPosition() : e->getLocalPosition();
}
float EntityX(int32_t entity, int32_t global) { return positionOf(entity, global).x; }
float EntityY(int32_t entity, int32_t global) { return positionOf(entity, global).y; }
float EntityZ(int32_t entity, int32_t global) { return positionOf(entity, global).z; }

Quat rotationOf(int32_t entity, int32_t global) {
  Entity* e = requireEntity(entity);
  return global ? e->getWorldRotation() : e->getLocalRotation();
}
// Pitch and yaw come from the direction of the z axis. They describe the present orientation, so
// they may differ from the numbers last given to RotateEntity().
float EntityPitch(int32_t entity, int32_t global) {
  return rotationOf(entity, global).kAxis().pitch() * kRadToDeg;
}
float EntityYaw(int32_t entity, int32_t global) {
  return rotationOf(entity, global).kAxis().yaw() * kRadToDeg;
}
float EntityRoll(int32_t entity, int32_t global) {
  // A roll about the z axis does not move that axis, so the whole matrix is needed here.
  return rollOf(rotationOf(entity, global).matrix()) * kRadToDeg;
}

float GetMatElement(int32_t entity, int32_t row, int32_t column) {
  const Transform& t = requireEntity(entity)->getWorldTform();
  if (row < 0 || column < 0 || column > 2) return 0;
  // Rows 0 to 2 are the matrix axes and a higher row is the position, so row 3, column 1 is the
  // world y.
  const Vector& v = row == 0 ? t.m.i : row == 1 ? t.m.j : row == 2 ? t.m.k : t.p;
  return column == 0 ? v.x : column == 1 ? v.y : v.z;
}

// An entity of 0 stands for world space.
Entity* spaceOf(int32_t entity) { return entity ? requireEntity(entity) : nullptr; }

// Goes from the source's space to the world and from there into the destination's. With no turn or
// scale, x = 1 under a source at 10 is 11 in the world and 7 under a destination at 4.
void TFormPoint(float x, float y, float z, int32_t src, int32_t dst) {
  Entity* s = spaceOf(src);
  Entity* d = spaceOf(dst);
  Vector v(x, y, z);
  if (s) v = s->getWorldTform() * v;
  if (d) v = d->getWorldTform().inverse() * v;
  state().tformed = v;
}

void TFormVector(float x, float y, float z, int32_t src, int32_t dst) {
  Entity* s = spaceOf(src);
  Entity* d = spaceOf(dst);
  Vector v(x, y, z);
  // Only the matrix is used: a vector has direction and length but no place, so positions do not
  // count while rotation and scale do.
  if (s) v = s->getWorldTform().m * v;
  if (d) v = d->getWorldTform().m.inverse() * v;
  state().tformed = v;
}

void TFormNormal(float x, float y, float z, int32_t src, int32_t dst) {
  Entity* s = spaceOf(src);
  Entity* d = spaceOf(dst);
  Vector v(x, y, z);
  // Under uneven scale a normal must go through the cofactor matrix to stay at right angles to its
  // surface. Scaling x by 2 turns the slope (1, -1, 0) into (2, -1, 0), and the normal (1, 1, 0)
  // takes the direction (1, 2, 0), whose dot product with it is 0.
  if (s) v = s->getWorldTform().m.cofactor() * v;
  // The way into the destination is the inverse matrix, so the cofactor is taken of that inverse.
  if (d) v = d->getWorldTform().m.inverse().cofactor() * v;
  // A zero normal stays zero rather than turning into NaN.
  const float len = v.length();
  state().tformed = len > 0 ? v / len : v;
}

float TFormedX() { return state().tformed.x; }
float TFormedY() { return state().tformed.y; }
float TFormedZ() { return state().tformed.z; }

float VectorYaw(float x, float y, float z) { return Vector(x, y, z).yaw() * kRadToDeg; }
float VectorPitch(float x, float y, float z) { return Vector(x, y, z).pitch() * kRadToDeg; }

// Takes radians and answers degrees from -180 up to but not including 180. One correction is
// enough for the difference of two angles that each lie within half a turn of zero: 170 less -170
// is 340, which becomes -20.
float wrapAngle(float delta) {
  if (delta < -kPi)
    delta += kTwoPi;
  else if (delta >= kPi)
    delta -= kTwoPi;
  return delta * kRadToDeg;
}

float DeltaYaw(int32_t src, int32_t dst) {
  Entity* s = requireEntity(src);
  Entity* d = requireEntity(dst);
  const Vector v = d->getWorldPosition() - s->getWorldPosition();
  // The heading to the target less the heading of the source's z axis, so 0 means the source
  // already faces it in yaw.
  return wrapAngle(v.yaw() - s->getWorldTform().m.k.yaw());
}

float DeltaPitch(int32_t src, int32_t dst) {
  Entity* s = requireEntity(src);
  Entity* d = requireEntity(dst);
  const Vector v = d->getWorldPosition() - s->getWorldPosition();
  // The same difference as in DeltaYaw(), taken on pitch.
  return wrapAngle(v.pitch() - s->getWorldTform().m.k.pitch());
}

float EntityDistance(int32_t src, int32_t dst) {
  Entity* s = requireEntity(src);
  Entity* d = requireEntity(dst);
  // Measured between world positions, so the parents of the two do not matter.
  return s->getWorldPosition().distance(d->getWorldPosition());
}

}  // namespace

// Leaving out `global` gives 0, so both the setters and the queries work in the parent's space
// unless told otherwise.
void registerG3DTransforms(RegisterFn cb) {
  cb("MoveEntity%entity#x#y#z", cmd<&MoveEntity>());
  cb("TurnEntity%entity#pitch#yaw#roll%global=0", cmd<&TurnEntity>());
  cb("TranslateEntity%entity#x#y#z%global=0", cmd<&TranslateEntity>());
  cb("PositionEntity%entity#x#y#z%global=0", cmd<&PositionEntity>());
  cb("ScaleEntity%entity#x_scale#y_scale#z_scale%global=0", cmd<&ScaleEntity>());
  cb("RotateEntity%entity#pitch#yaw#roll%global=0", cmd<&RotateEntity>());
  cb("PointEntity%entity%target#roll=0", cmd<&PointEntity>());
  // The axis has no default and must be given; the rate defaults to the full turn.
  cb("AlignToVector%entity#vector_x#vector_y#vector_z%axis#rate=1", cmd<&AlignToVector>());
  cb("PaintEntity%entity%brush", cmd<&PaintEntity>());
  cb("EntityColor%entity#red#green#blue", cmd<&EntityColor>());
  cb("EntityAlpha%entity#alpha", cmd<&EntityAlpha>());
  cb("EntityShininess%entity#shininess", cmd<&EntityShininess>());
  cb("EntityTexture%entity%texture%frame=0%index=0", cmd<&EntityTexture>());
  cb("EntityBlend%entity%blend", cmd<&EntityBlend>());
  cb("EntityFX%entity%fx", cmd<&EntityFX>());
  cb("EntityAutoFade%entity#near#far", cmd<&EntityAutoFade>());
  cb("EntityOrder%entity%order", cmd<&EntityOrder>());
  cb("#EntityX%entity%global=0", cmd<&EntityX>());
  cb("#EntityY%entity%global=0", cmd<&EntityY>());
  cb("#EntityZ%entity%global=0", cmd<&EntityZ>());
  cb("#EntityPitch%entity%global=0", cmd<&EntityPitch>());
  cb("#EntityYaw%entity%global=0", cmd<&EntityYaw>());
  cb("#EntityRoll%entity%global=0", cmd<&EntityRoll>());
  cb("#GetMatElement%entity%row%column", cmd<&GetMatElement>());
  // Source and destination have no defaults, so a script passes 0 for world space. These three
  // return nothing; their answer is read through the TFormed commands.
  cb("TFormPoint#x#y#z%source_entity%dest_entity", cmd<&TFormPoint>());
  cb("TFormVector#x#y#z%source_entity%dest_entity", cmd<&TFormVector>());
  cb("TFormNormal#x#y#z%source_entity%dest_entity", cmd<&TFormNormal>());
  cb("#TFormedX", cmd<&TFormedX>());
  cb("#TFormedY", cmd<&TFormedY>());
  cb("#TFormedZ", cmd<&TFormedZ>());
  cb("#VectorYaw#x#y#z", cmd<&VectorYaw>());
  cb("#VectorPitch#x#y#z", cmd<&VectorPitch>());
  cb("#DeltaYaw%src_entity%dest_entity", cmd<&DeltaYaw>());
  cb("#DeltaPitch%src_entity%dest_entity", cmd<&DeltaPitch>());
  cb("#EntityDistance%source_entity%destination_entity", cmd<&EntityDistance>());
}

}  // namespace vx::g3d
