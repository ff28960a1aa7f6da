// The model readers and the animation hooks, put into the 3D command
// module's seams.
#include "g3d_module.h"
#include "mesh_model.h"
#include "threeds_loader.h"
#include "v3d_loader.h"
#include "vexil/formats3d.h"
#include "x_loader.h"

namespace vx {

namespace {

// One reader per extension for the whole run; the module's slot calls it.
template <class Reader>
class Slot final : public g3d::MeshLoader {
 public:
  e3d::MeshModel* load(const std::string& file, const e3d::Transform& conversion,
                       int32_t hint) override {
    return reader_.load(file, conversion, hint);
  }

 private:
  Reader reader_;
};

int32_t addAnimSeq(e3d::Object& obj, int32_t length) {
  e3d::Animator* a = obj.getAnimator();
  if (!a) {
    obj.setAnimator(std::make_unique<e3d::Animator>(&obj, length));
    return 0;
  }
  a->addSeq(length);
  return a->sequenceCount() - 1;
}

void setAnimKey(e3d::Object& obj, int32_t frame, bool pos, bool rot, bool scale) {
  e3d::Animation& k = obj.animation();
  if (pos) k.setPositionKey(frame, obj.getLocalPosition());
  if (rot) k.setRotationKey(frame, obj.getLocalRotation());
  if (scale) k.setScaleKey(frame, obj.getLocalScale());
}

void appendSequences(e3d::Object& to, e3d::Object& from) {
  e3d::Animator* a = to.getAnimator();
  const e3d::Animator* b = from.getAnimator();
  if (a && b) a->addSeqs(*b);
}

void animate(e3d::Object& obj, int32_t mode, float speed, int32_t seq, int32_t transition) {
  if (e3d::Animator* a = obj.getAnimator()) a->animate(mode, speed, seq, float(transition));
}

}  // namespace

void installModelFormats() {
  static Slot<e3d::XMeshLoader> x;
  static Slot<e3d::ThreeDSMeshLoader> threeDS;
  static Slot<e3d::V3DMeshLoader> v3d;
  // A reader or hooks put in place by someone else (a test's stand-in) stay.
  if (!g3d::meshLoader("x")) g3d::setMeshLoader("x", &x);
  if (!g3d::meshLoader("3ds")) g3d::setMeshLoader("3ds", &threeDS);
  if (!g3d::meshLoader("v3d")) g3d::setMeshLoader("v3d", &v3d);
  const g3d::AnimHooks& current = g3d::animHooks();
  if (current.addAnimSeq || current.setAnimKey || current.appendSequences || current.animate)
    return;
  g3d::AnimHooks hooks;
  hooks.addAnimSeq = &addAnimSeq;
  hooks.setAnimKey = &setAnimKey;
  hooks.appendSequences = &appendSequences;
  hooks.animate = &animate;
  g3d::setAnimHooks(hooks);
}

}  // namespace vx
