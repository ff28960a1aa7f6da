// The entity tree (copying, freeing, hiding, re-parenting, walking), names,
// and the key-frame animation commands.
#include <string>

#include "g3d_module.h"
#include "vexil/core.h"
#include "vexil/lang_strings.h"

namespace vx::g3d {

using namespace e3d;

namespace {

// Returns 0 when the entity is not an Object or its copy() yields nothing. Both handles are
// checked before copying, so an error leaves no stray copy.
int32_t CopyEntity(int32_t entity, int32_t parent) {
  Entity* e = requireEntity(entity);
  Entity* p = requireParent(parent);
  Object* o = e->getObject();
  Object* copy = o ? o->copy() : nullptr;
  return copy ? finishEntity(copy, p) : 0;
}

void FreeEntity(int32_t entity) { freeEntity(requireEntity(entity)); }

void HideEntity(int32_t entity) { leaveWorld(requireEntity(entity)); }

void ShowEntity(int32_t entity) { enterWorld(requireEntity(entity)); }

// Climbs from e to the top of its tree. An entity counts as part of its own subtree, and a null e
// gives false.
bool isInSubtree(const Entity* e, const Entity* root) {
  for (; e; e = e->getParent())
    if (e == root) return true;
  return false;
}

void EntityParent(int32_t entity, int32_t parent, int32_t global) {
  Entity* e = requireEntity(entity);
  Entity* p = requireParent(parent);
  // Nothing to do when the parent is unchanged, including when both are null. Returning here also
  // skips the reset below.
  if (p == e->getParent()) return;
  // Under itself or a descendant the tree would become a cycle that no
  // transform walk leaves.
  if (p && isInSubtree(p, e)) return;
  if (global) {
    // The world transform has to be read before setParent changes what it depends on. For
    // unrotated, unscaled parents, an entity at world x 15 that moves to a parent at x 12 stays at
    // 15 and gets local x 3. Without global it would keep its local position and jump.
    const Transform t = e->getWorldTform();
    e->setParent(p);
    e->setWorldTform(t);
    return;
  }
  e->setParent(p);
  // The jump with the new parent is not a move the next update sweeps.
  if (Object* o = e->getObject()) o->reset();
}

int32_t CountChildren(int32_t entity) {
  return int32_t(requireEntity(entity)->children().size());
}

int32_t GetChild(int32_t entity, int32_t index) { return requireChild(entity, index)->handle(); }

// Returns the first match in the order subtreeOf visits. Names are compared exactly, case
// included, so of several entities with one name only that first can be found.
Entity* findNamed(Entity* root, const std::string& name) {
  for (Entity* e : e3d::subtreeOf(root))
    if (e->getName() == name) return e;
  return nullptr;
}

int32_t FindChild(int32_t entity, ScriptString* name) {
  const std::string text = takeString(name);
  Entity* f = findNamed(requireEntity(entity), text);
  return f ? f->handle() : 0;
}

// An entity at the top of the tree has no parent and gives 0, the value other commands take as
// their default parent.
int32_t GetParent(int32_t entity) {
  Entity* p = requireEntity(entity)->getParent();
  return p ? p->handle() : 0;
}

void NameEntity(int32_t entity, ScriptString* name) {
  std::string text = takeString(name);
  requireEntity(entity)->setName(std::move(text));
}

ScriptString* EntityName(int32_t entity) { return newString(requireEntity(entity)->getName()); }

// --- animation ----------------------------------------------------------------------

int32_t LoadAnimSeq(int32_t entity, ScriptString* file) {
  Object* o = requireObject(entity);
  Animator* a = o->getAnimator();
  // Without an animator there is nothing to append to. loadModelFile is not reached on this path,
  // so the script string is freed here.
  if (!a) {
    freeString(file);
    return -1;
  }
  // The file is loaded only for its sequences. The temporary model is deleted once they have been
  // appended to the entity.
  if (MeshModel* root = loadModelFile(file, 2)) {
    const AnimHooks& hooks = animHooks();
    if (root->getAnimator() && hooks.appendSequences) hooks.appendSequences(*o, *root);
    delete root;
  }
  // The index of the last sequence: with two present and one appended, the count is 3 and the
  // result 2. If nothing was appended, this is the index of the sequence that was already last.
  return a->sequenceCount() - 1;
}

void Animate(int32_t entity, int32_t mode, float speed, int32_t seq, float transition) {
  Animator* a = requireObject(entity)->getAnimator();
  // Starting an animation without an animator is an error, while the query commands below answer
  // -1 or 0 instead.
  if (!a) runtimeError("Entity has no animation");
  a->animate(mode, speed, seq, transition);
}

void SetAnimKey(int32_t entity, int32_t frame, int32_t pos, int32_t rot, int32_t scale) {
  Object* o = requireObject(entity);
  // The handle is checked first, and then the key is set only if a hook is installed. Any non-zero
  // flag selects its part.
  if (const auto hook = animHooks().setAnimKey) hook(*o, frame, pos != 0, rot != 0, scale != 0);
}

int32_t ExtractAnimSeq(int32_t entity, int32_t first, int32_t last, int32_t seq) {
  Animator* a = requireObject(entity)->getAnimator();
  if (!a) return -1;
  a->extractSequence(first, last, seq);
  // Taken after the extraction, so a newly added sequence is counted.
  return a->sequenceCount() - 1;
}

int32_t AddAnimSeq(int32_t entity, int32_t length) {
  Object* o = requireObject(entity);
  const auto hook = animHooks().addAnimSeq;
  // Returns -1 when no hook is installed.
  return hook ? hook(*o, length) : -1;
}

int32_t AnimSeq(int32_t entity) {
  const Animator* a = requireObject(entity)->getAnimator();
  return a ? a->currentSequence() : -1;
}

float AnimTime(int32_t entity) {
  const Animator* a = requireObject(entity)->getAnimator();
  return a ? a->currentTime() : -1.f;
}

int32_t AnimLength(int32_t entity) {
  const Animator* a = requireObject(entity)->getAnimator();
  return a ? a->currentLength() : -1;
}

int32_t Animating(int32_t entity) {
  const Animator* a = requireObject(entity)->getAnimator();
  // An entity without an animator gives 0, the same as one whose animation has stopped.
  return a && a->animating() ? 1 : 0;
}

}  // namespace

// The defaults live in these strings, not in the C++ functions: EntityParent keeps the world
// position unless global is passed as 0, and SetAnimKey sets all three parts unless told
// otherwise.
void registerG3DEntities(RegisterFn cb) {
  cb("%CopyEntity%entity%parent=0", cmd<&CopyEntity>());
  cb("FreeEntity%entity", cmd<&FreeEntity>());
  cb("HideEntity%entity", cmd<&HideEntity>());
  cb("ShowEntity%entity", cmd<&ShowEntity>());
  cb("EntityParent%entity%parent%global=1", cmd<&EntityParent>());
  cb("%CountChildren%entity", cmd<&CountChildren>());
  cb("%GetChild%entity%index", cmd<&GetChild>());
  cb("%FindChild%entity$name", cmd<&FindChild>());
  cb("%GetParent%entity", cmd<&GetParent>());
  cb("NameEntity%entity$name", cmd<&NameEntity>());
  cb("$EntityName%entity", cmd<&EntityName>());
  cb("%LoadAnimSeq%entity$file", cmd<&LoadAnimSeq>());
  cb("Animate%entity%mode=1#speed=1%sequence=0#transition=0", cmd<&Animate>());
  cb("SetAnimKey%entity%frame%pos_key=1%rot_key=1%scale_key=1", cmd<&SetAnimKey>());
  cb("%ExtractAnimSeq%entity%first_frame%last_frame%anim_seq=0", cmd<&ExtractAnimSeq>());
  cb("%AddAnimSeq%entity%length", cmd<&AddAnimSeq>());
  cb("%AnimSeq%entity", cmd<&AnimSeq>());
  cb("#AnimTime%entity", cmd<&AnimTime>());
  cb("%AnimLength%entity", cmd<&AnimLength>());
  cb("%Animating%entity", cmd<&Animating>());
}

}  // namespace vx::g3d
