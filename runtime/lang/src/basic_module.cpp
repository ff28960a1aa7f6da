// The "basic" command module: the run-time library of compiled modules.
// Strings (see strings.cpp), record objects and their type lists, object
// handles, dimensioned arrays, fixed vectors, data statements and a few
// arithmetic routines.  First in the create chain, last in the destroy chain.
#include <xmmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "lang_internal.h"
#include "vexil/core.h"
#include "vexil/host.h"
#include "vexil/lang_abi.h"
#include "vexil/modules.h"

namespace vx::lang {

// The simple types' descriptors: a module points field types at these words.
int32_t intType = kIntType, fltType = kFltType, strType = kStrType, cstrType = kCStrType;

namespace {

// Records are carved from blocks of this many. With three fields a record takes 40 + 3 * 8 = 64
// bytes, so a block is 32768 bytes.
constexpr int kObjectsPerBlock = 512;

// One instance, reached through st(), is shared by every routine here. There is no locking around
// it.
struct State {
  // Every block from allocBlock that has not been freed yet.
  std::unordered_set<void*> blocks;
  // handleOf and objectOf mirror each other and hold live records only; objToHandle fills both and
  // objDelete clears both.
  std::unordered_map<ScriptObject*, int32_t> handleOf;
  std::unordered_map<int32_t, ScriptObject*> objectOf;
  // Handles are issued from 1 upwards, which leaves 0 free to mean "no object".
  int32_t lastHandle = 0;
  // Records made and not yet deleted.
  int32_t activeObjects = 0;
  // Records not yet back on a spare list. This includes deleted ones that something still refers
  // to, so it can exceed activeObjects.
  int32_t unreleased = 0;
  // Types that own records from our blocks: emptied when the blocks go, so a
  // module image that runs again never walks freed memory.
  std::unordered_set<ObjectType*> types;
  // Read pointer of the data statements; null until restore sets it, and reading then reports "Out
  // of data".
  const DataItem* data = nullptr;
  // The record objToStr was called on, set only while the text is being built.
  ScriptObject* toStrRoot = nullptr;
};

State& st() {
  static State s;
  return s;
}

// ---------------------------------------------------------------------------
// Intrusive list helpers (same shape for records and sentinels).
inline void unlink(ScriptObject* o) {
  // The record's own links stay as they were, so it must go into a list again before anything
  // walks from it.
  o->prev->next = o->next;
  o->next->prev = o->prev;
}
// The lists are rings, so passing the sentinel as pos appends at the tail.
inline void insertBefore(ScriptObject* pos, ScriptObject* o) {
  o->prev = pos->prev;
  o->next = pos;
  pos->prev->next = o;
  pos->prev = o;
}
inline void insertAfter(ScriptObject* pos, ScriptObject* o) { insertBefore(pos->next, o); }

// An empty ring points at itself. The null type ends list walks, and the negative count makes
// objRelease ignore a sentinel.
inline void initSentinel(ScriptObject* s) {
  s->fields = nullptr;
  s->next = s->prev = s;
  s->type = nullptr;
  s->refs = -1;
}

// A module initialises its sentinels to point at themselves; a descriptor
// left all zero (in .bss) is made valid here instead of being followed.
inline void prepare(ObjectType* t) {
  if (!t->used.next) initSentinel(&t->used);
  if (!t->spare.next) initSentinel(&t->spare);
}

// Every descriptor starts with its kind word, so one read serves them all. A null descriptor gives
// 0, which matches no TypeId.
inline int32_t kindOf(const void* typeDesc) {
  return typeDesc ? *static_cast<const int32_t*>(typeDesc) : 0;
}

// Releases what a run of slots owns, by element kind.
void releaseSlots(Slot* slots, int64_t count, int32_t kind) {
  // Only strings and object references own anything; slots of other kinds are left as they are.
  if (kind == kStrType) {
    for (int64_t i = 0; i < count; ++i) freeString(slots[i].s), slots[i].s = nullptr;
  } else if (kind == kObjType) {
    for (int64_t i = 0; i < count; ++i) objRelease(slots[i].o), slots[i].o = nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Blocks.

void* allocBlock(size_t bytes, const char* what) {
  // Zeroed memory matters: fresh slots must read as 0, the empty string or a null object. A
  // request for 0 bytes still gets one byte, so the result is a distinct non-null block.
  void* p = std::calloc(1, bytes ? bytes : 1);
  if (!p) runtimeError(what);
  try {
    // The insertion can itself run out of memory; the block is then freed first, as nothing would
    // be tracking it.
    st().blocks.insert(p);
  } catch (...) {
    std::free(p);
    runtimeError(what);
  }
  return p;
}

void freeBlock(void* block) {
  if (!block) return;
  // Only blocks we handed out are freed; anything else is left alone.
  if (st().blocks.erase(block)) std::free(block);
}

void freeAllBlocks() {
  // The blocks go whole, without releasing what their slots refer to.
  for (void* b : st().blocks) std::free(b);
  st().blocks.clear();
}

// ---------------------------------------------------------------------------
// Strings.

ScriptString* strLoad(ScriptString* const* var) {
  // Hands out a copy, because the routine receiving it consumes it while the variable keeps its
  // own string.
  ScriptString* s = var ? *var : nullptr;
  return newString(s ? std::string_view(s->text) : std::string_view());
}

void strRelease(ScriptString* s) { freeString(s); }

void strStore(ScriptString** var, ScriptString* s) {
  // The variable takes over s without copying. s must not be the string already held there, since
  // that one is freed first.
  freeString(*var);
  *var = s;
}

int32_t strCompare(ScriptString* a, ScriptString* b) {
  std::string_view x = a ? std::string_view(a->text) : std::string_view();
  std::string_view y = b ? std::string_view(b->text) : std::string_view();
  // The common length is compared first, then the shorter string sorts lower: "ab" against "abc"
  // ties over 2 bytes and gives -1.
  const size_t n = std::min(x.size(), y.size());
  int r = n ? std::memcmp(x.data(), y.data(), n) : 0;  // memcmp compares unsigned bytes
  if (r == 0) r = x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
  // Both arguments are consumed, but only now, because x and y point into their text.
  freeString(a);
  freeString(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

ScriptString* strConcat(ScriptString* a, ScriptString* b) {
  // A null operand counts as empty, so the other is passed through as the result. With two
  // strings, a's record is extended and returned while b is freed.
  if (!a) return b ? b : newString();
  if (b) {
    a->text += b->text;
    freeString(b);
  }
  return a;
}

// takeString frees the argument; a null one gives 0 without any parsing.
int32_t strToInt(ScriptString* s) { return s ? stringToInt(takeString(s)) : 0; }
ScriptString* strFromInt(int32_t v) { return newString(intToString(v)); }
float strToFloat(ScriptString* s) { return s ? stringToFloat(takeString(s)) : 0.0f; }
ScriptString* strFromFloat(float v) { return newString(floatToString(v)); }
ScriptString* strConst(const char* text) { return newString(text ? std::string_view(text) : std::string_view()); }

// ---------------------------------------------------------------------------
// Arrays and vectors.

void dimArray(DimArray* a) {
  // Any earlier block must have gone through undimArray already, since data is overwritten below.
  int32_t* d = a->dims();
  // Checked in 64 bits before anything is written: a negative bound or an
  // element count past int32 would otherwise give an undersized block.
  int64_t total = 1;
  for (int32_t i = 0; i < a->ndims; ++i) {
    if (d[i] < 0) runtimeError("Illegal array size");
    // total is at most INT32_MAX before each step and the factor at most 2^31, so the product
    // cannot overflow 64 bits.
    total *= int64_t(d[i]) + 1;
    if (total > INT32_MAX) runtimeError("Illegal array size");
  }
  int64_t running = 1;
  for (int32_t i = 0; i < a->ndims; ++i) {
    running *= int64_t(d[i]) + 1;
    // Bounds 3 and 4 become 4 and 4 * 5 = 20. The bounds themselves are lost, so they must be
    // written again before the array is dimensioned anew.
    d[i] = static_cast<int32_t>(running);
  }
  a->data = static_cast<Slot*>(allocBlock(size_t(total) * sizeof(Slot), "Out of memory for array"));
}

void undimArray(DimArray* a) {
  if (!a->data) return;
  // After dimArray the last word is the element count.
  const int64_t count = a->ndims > 0 ? a->dims()[a->ndims - 1] : 0;
  releaseSlots(a->data, count, a->elemKind);
  freeBlock(a->data);
  // Makes a second call do nothing.
  a->data = nullptr;
}

void arrayBoundsEx() { runtimeError("Array index out of bounds"); }

Slot* vecAlloc(const VectorType* t) {
  // A count of zero or less still gives a non-null block, through allocBlock's one-byte minimum.
  const size_t n = t->count > 0 ? size_t(t->count) : 0;
  return static_cast<Slot*>(allocBlock(n * sizeof(Slot), "Out of memory for vector"));
}

void vecFree(Slot* storage, const VectorType* t) {
  if (!storage) return;
  // The contents are released while the storage still exists; t must be the descriptor the vector
  // was allocated with.
  releaseSlots(storage, t->count, kindOf(t->elemType));
  freeBlock(storage);
}

void vecBoundsEx() { runtimeError("Vexil array index out of bounds"); }

// ---------------------------------------------------------------------------
// Objects.

ScriptObject* objNew(ObjectType* t) {
  State& s = st();
  prepare(t);
  const int32_t n = t->nfields > 0 ? t->nfields : 0;
  // Header and slots are both multiples of 8 bytes, so records packed one after another stay
  // aligned.
  const size_t recSize = sizeof(ScriptObject) + size_t(n) * sizeof(Slot);
  // The spare ring is empty, so a whole block is added to it. Records are taken from the front and
  // returned at the back.
  if (t->spare.next == &t->spare) {
    auto* block = static_cast<unsigned char*>(allocBlock(recSize * kObjectsPerBlock, "Out of memory for objects"));
    for (int i = 0; i < kObjectsPerBlock; ++i)
      insertBefore(&t->spare, reinterpret_cast<ScriptObject*>(block + i * recSize));
    // Lets basic_destroy reset this type's lists when the blocks are freed.
    s.types.insert(t);
  }
  ScriptObject* o = t->spare.next;
  unlink(o);
  o->type = t;
  // This first reference stands for the record's existence. objDelete gives it up; variables and
  // fields add their own through objStore.
  o->refs = 1;
  o->fields = o->slots();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t* ft = t->fieldType(i);
    // A reused record may still hold old bits, for example after a failed construction.
    o->fields[i].raw = 0;
    if (kindOf(ft) == kVecType) {
      try {
        o->fields[i].p = vecAlloc(reinterpret_cast<const VectorType*>(ft));
      } catch (...) {
        // Give the half-built record back before the error goes on.
        for (int32_t j = 0; j < i; ++j)
          if (kindOf(t->fieldType(j)) == kVecType) freeBlock(o->fields[j].p);
        // The counters have not been raised yet, so the record goes straight back to the spare
        // list rather than through objRelease, which would lower them.
        o->fields = nullptr;
        insertBefore(&t->spare, o);
        throw;
      }
    }
  }
  ++s.unreleased;
  ++s.activeObjects;
  // Appending at the tail makes a walk follow creation order until records are moved.
  insertBefore(&t->used, o);
  return o;
}

void objRelease(ScriptObject* o) {
  // Null, a sentinel (-1) and a record already on the spare list (0) are all ignored.
  if (!o || o->refs <= 0) return;
  if (--o->refs > 0) return;
  unlink(o);
  --st().unreleased;
  // With balanced counts this point is reached only after objDelete, so the fields are already
  // released.
  insertBefore(&o->type->spare, o);
}

void objDelete(ScriptObject* o) {
  // Deleting null or an already deleted record does nothing.
  if (!o || !o->fields) return;
  State& s = st();
  ObjectType* t = o->type;
  // Kept locally, because o->fields is cleared before the slots are released.
  Slot* f = o->fields;
  // Dead first: a field that (through a cycle) leads back here sees it gone.
  o->fields = nullptr;
  for (int32_t i = 0; i < t->nfields; ++i) {
    const int32_t* ft = t->fieldType(i);
    switch (kindOf(ft)) {
      case kStrType:
        freeString(f[i].s);
        break;
      case kObjType:
        objRelease(f[i].o);
        break;
      case kVecType:
        vecFree(static_cast<Slot*>(f[i].p), reinterpret_cast<const VectorType*>(ft));
        break;
      default:
        break;
    }
    f[i].raw = 0;
  }
  // The handle goes with the record. Otherwise a later record at the same address would inherit
  // it, and objFromHandle could return a dead one.
  auto h = s.handleOf.find(o);
  if (h != s.handleOf.end()) {
    s.objectOf.erase(h->second);
    s.handleOf.erase(h);
  }
  --s.activeObjects;
  // If references remain, the record stays in the used list with null fields, and walks step over
  // it.
  objRelease(o);
}

void objDeleteEach(ObjectType* t) {
  prepare(t);
  // The next record is held while the current one goes, so that the walk
  // survives records that the deletions return to the free list.
  ScriptObject* o = objFirst(t);
  while (o) {
    // Holds the current record: objDelete takes a count of 2 down to 1 instead of 0, so it stays
    // in the used list and its next link remains usable.
    ++o->refs;
    objDelete(o);
    // Must come before the release, which may move o to the spare list, where next leads
    // elsewhere.
    ScriptObject* next = objNext(o);
    objRelease(o);
    o = next;
  }
}

void objStore(ScriptObject** var, ScriptObject* o) {
  // Counting up before releasing the old value keeps a record alive when it is stored over itself:
  // 1, 2, then 1 again.
  if (o) ++o->refs;
  ScriptObject* old = *var;
  *var = o;
  objRelease(old);
}

int32_t objCompare(ScriptObject* a, ScriptObject* b) {
  // A deleted record has null fields and so equals null, as well as any other deleted record. 0
  // means equal.
  const void* fa = a ? a->fields : nullptr;
  const void* fb = b ? b->fields : nullptr;
  return fa != fb ? 1 : 0;
}

namespace {
// Steps over deleted records that are still referenced; reaching the sentinel gives null.
ScriptObject* liveForward(ScriptObject* o) {
  while (o->type && !o->fields) o = o->next;
  return o->type ? o : nullptr;
}
ScriptObject* liveBackward(ScriptObject* o) {
  while (o->type && !o->fields) o = o->prev;
  return o->type ? o : nullptr;
}
}  // namespace

// Also works from a deleted record that is still referenced, because it keeps its place in the
// used list.
ScriptObject* objNext(ScriptObject* o) { return o ? liveForward(o->next) : nullptr; }
ScriptObject* objPrev(ScriptObject* o) { return o ? liveBackward(o->prev) : nullptr; }
ScriptObject* objFirst(ObjectType* t) {
  prepare(t);
  return liveForward(t->used.next);
}
ScriptObject* objLast(ObjectType* t) {
  prepare(t);
  return liveBackward(t->used.prev);
}

ScriptObject* objInsBefore(ScriptObject* a, ScriptObject* b) {
  // A null argument, two different types or a record placed next to itself leaves the order alone.
  // Inserting a record before itself would break the ring, and a foreign type would mix two lists.
  if (a && b && a != b && a->type && a->type == b->type) {
    unlink(a);
    insertBefore(b, a);
  }
  return a;
}

ScriptObject* objInsAfter(ScriptObject* a, ScriptObject* b) {
  if (a && b && a != b && a->type && a->type == b->type) {
    unlink(a);
    insertAfter(b, a);
  }
  return a;
}

namespace {
// The loop variable holds a counted reference, so the body may delete the current record and the
// walk can still go on from it. At the end it becomes null and the result is 0.
int32_t storeEach(ScriptObject** var, ScriptObject* next) {
  objStore(var, next);
  return next ? 1 : 0;
}
}  // namespace

int32_t objEachFirst(ScriptObject** var, ObjectType* t) { return storeEach(var, objFirst(t)); }
// The next record is found before objStore drops the reference to the current one.
int32_t objEachNext(ScriptObject** var) { return storeEach(var, objNext(*var)); }

namespace {
void toStr(std::string& out, ScriptObject* o, int depth) {
  State& s = st();
  if (!o || !o->fields) {
    out += "[NULL]";
    return;
  }
  // Stops a cycle that leads back to the starting record; at depth 0 the record is the root itself
  // and must be printed.
  if (depth > 0 && o == s.toStrRoot) {
    out += "[ROOT]";
    return;
  }
  // Bounds deep chains and cycles that never pass through the root.
  if (depth >= 8) {
    out += "....";
    return;
  }
  // A record holding 5, the string "ab" and a null object gives [5,"ab",[NULL]]. Quotes inside a
  // string are not escaped.
  out += '[';
  const ObjectType* t = o->type;
  for (int32_t i = 0; i < t->nfields; ++i) {
    if (i) out += ',';
    const Slot& f = o->fields[i];
    switch (kindOf(t->fieldType(i))) {
      case kIntType:
        out += intToString(f.i);
        break;
      case kFltType:
        out += floatToString(f.f);
        break;
      case kStrType:
        out += '"';
        if (f.s) out += f.s->text;
        out += '"';
        break;
      case kObjType:
        toStr(out, f.o, depth + 1);
        break;
      // Vector fields end up here; their elements are not printed.
      default:
        out += "???";
        break;
    }
  }
  out += ']';
}
}  // namespace

ScriptString* objToStr(ScriptObject* o) {
  State& s = st();
  s.toStrRoot = o;
  std::string out;
  toStr(out, o, 0);
  s.toStrRoot = nullptr;
  return newString(out);
}

int32_t objToHandle(ScriptObject* o) {
  if (!o || !o->fields) return 0;
  State& s = st();
  auto it = s.handleOf.find(o);
  // Asking again for the same live record gives the same handle.
  if (it != s.handleOf.end()) return it->second;
  if (s.lastHandle == INT32_MAX) return 0;  // every handle issued: none rather than a reused one
  const int32_t h = ++s.lastHandle;
  s.handleOf.emplace(o, h);
  s.objectOf.emplace(h, o);
  return h;
}

ScriptObject* objFromHandle(int32_t handle, ObjectType* t) {
  State& s = st();
  auto it = s.objectOf.find(handle);
  // Deleted records are no longer in the map, so reading the type is valid. A record of another
  // type gives null, as does an unknown handle.
  if (it == s.objectOf.end() || it->second->type != t) return nullptr;
  return it->second;
}

void nullObjEx() { runtimeError("Object does not exist"); }

// ---------------------------------------------------------------------------
// Data statements.

void restore(const DataItem* item) { st().data = item; }

namespace {
// The item under the read pointer, which then moves on.
const DataItem& nextItem() {
  State& s = st();
  const DataItem* d = s.data;
  // The pointer does not move on an error, so another read without a restore fails the same way.
  if (!d || d->tag == kDataEnd) runtimeError("Out of data");
  if (d->tag != kDataInt && d->tag != kDataFloat && d->tag != kDataText) runtimeError("Bad data type");
  // The returned reference stays valid, since only the pointer moves and not the module's table.
  s.data = d + 1;
  return *d;
}

// Truncation towards zero; out of range or NaN gives INT32_MIN as the
// processor's conversion does, rather than undefined behaviour.
inline int32_t truncToInt(float f) { return _mm_cvtt_ss2si(_mm_set_ss(f)); }
// A null text reads as the empty string, hence as 0 for the numeric reads.
inline const char* textOf(const DataItem& d) { return d.s ? d.s : ""; }
}  // namespace

int32_t readInt() {
  const DataItem& d = nextItem();
  switch (d.tag) {
    case kDataInt:
      return d.i;
    case kDataFloat:
      // 2.9 gives 2 and -2.9 gives -2.
      return truncToInt(d.f);
    // Only text is left here, because nextItem rejects unknown tags.
    default:
      return stringToInt(textOf(d));
  }
}

float readFloat() {
  const DataItem& d = nextItem();
  switch (d.tag) {
    case kDataInt:
      // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
      return static_cast<float>(d.i);
    case kDataFloat:
      return d.f;
    default:
      return stringToFloat(textOf(d));
  }
}

ScriptString* readStr() {
  const DataItem& d = nextItem();
  switch (d.tag) {
    case kDataInt:
      return newString(intToString(d.i));
    case kDataFloat:
      return newString(floatToString(d.f));
    default:
      return newString(textOf(d));
  }
}

// ---------------------------------------------------------------------------
// Arithmetic.

int32_t iAbs(int32_t v) { return v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v; }
int32_t iSgn(int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
int32_t iMod(int32_t a, int32_t b) {
  if (b == 0) runtimeError("Integer divide by zero");
  if (b == -1) return 0;  // INT_MIN % -1 would fault; the true remainder is 0
  // The result takes the sign of a: -7 and 3 give -1.
  return a % b;
}
float fAbs(float v) { return std::fabs(v); }
// NaN fails both comparisons and gives 0.
float fSgn(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }
// The sign follows a, so -7.5 and 2 give -1.5. Unlike iMod, a zero divisor raises no error here
// but yields NaN.
float fMod(float a, float b) { return std::fmod(a, b); }
float fPow(float a, float b) { return std::pow(a, b); }

// ---------------------------------------------------------------------------
// Statistics.

int32_t activeObjects() { return st().activeObjects; }
int32_t unreleasedObjects() { return st().unreleased; }

void runtimeStats() {
  Host* host = currentHost();
  // Without a host there is nowhere to write, so the call does nothing.
  if (!host) return;
  host->debugLog(("Active strings :" + intToString(liveStrings())).c_str());
  host->debugLog(("Active objects :" + intToString(activeObjects())).c_str());
  host->debugLog(("Unreleased objs:" + intToString(unreleasedObjects())).c_str());
}

}  // namespace vx::lang

// ---------------------------------------------------------------------------
// Module functions.
namespace vx {

bool basic_create() {
  using namespace lang;
  // Modules are given the addresses of these words, so their values are set afresh on each create.
  intType = kIntType;
  fltType = kFltType;
  strType = kStrType;
  cstrType = kCStrType;
  State& s = st();
  s.handleOf.clear();
  s.objectOf.clear();
  // Numbering restarts at 1, so handles from an earlier run must not be kept.
  s.lastHandle = 0;
  s.activeObjects = 0;
  s.unreleased = 0;
  s.data = nullptr;
  s.toStrRoot = nullptr;
  return true;
}

bool basic_destroy() {
  using namespace lang;
  State& s = st();
  resetStringPool();
  // This writes into the modules' own descriptors, so their memory must still be valid when the
  // destroy chain gets here.
  for (ObjectType* t : s.types) {
    initSentinel(&t->used);
    initSentinel(&t->spare);
  }
  s.types.clear();
  // Arrays, vectors and records all come from allocBlock, so this one call frees them together;
  // pointers to them are dead afterwards.
  freeAllBlocks();
  s.handleOf.clear();
  s.objectOf.clear();
  s.data = nullptr;
  return true;
}

void basic_link(RegisterFn cb) {
  using namespace lang;
  // Data symbols: the address of the word itself.
  cb("_vxIntType", &intType);
  cb("_vxFltType", &fltType);
  cb("_vxStrType", &strType);
  cb("_vxCStrType", &cstrType);

  // Routines are registered through cmd, which supplies the boundary thunk module code calls, not
  // the plain C++ function.
  cb("_vxStrLoad", cmd<&strLoad>());
  cb("_vxStrRelease", cmd<&strRelease>());
  cb("_vxStrStore", cmd<&strStore>());
  cb("_vxStrCompare", cmd<&strCompare>());
  cb("_vxStrConcat", cmd<&strConcat>());
  cb("_vxStrToInt", cmd<&strToInt>());
  cb("_vxStrFromInt", cmd<&strFromInt>());
  cb("_vxStrToFloat", cmd<&strToFloat>());
  cb("_vxStrFromFloat", cmd<&strFromFloat>());
  cb("_vxStrConst", cmd<&strConst>());
  cb("_vxDimArray", cmd<&dimArray>());
  cb("_vxUndimArray", cmd<&undimArray>());
  cb("_vxArrayBoundsEx", cmd<&arrayBoundsEx>());
  cb("_vxVecAlloc", cmd<&vecAlloc>());
  cb("_vxVecFree", cmd<&vecFree>());
  cb("_vxVecBoundsEx", cmd<&vecBoundsEx>());
  cb("_vxObjNew", cmd<&objNew>());
  cb("_vxObjDelete", cmd<&objDelete>());
  cb("_vxObjDeleteEach", cmd<&objDeleteEach>());
  cb("_vxObjRelease", cmd<&objRelease>());
  cb("_vxObjStore", cmd<&objStore>());
  cb("_vxObjCompare", cmd<&objCompare>());
  cb("_vxObjNext", cmd<&objNext>());
  cb("_vxObjPrev", cmd<&objPrev>());
  cb("_vxObjFirst", cmd<&objFirst>());
  cb("_vxObjLast", cmd<&objLast>());
  cb("_vxObjInsBefore", cmd<&objInsBefore>());
  cb("_vxObjInsAfter", cmd<&objInsAfter>());
  cb("_vxObjEachFirst", cmd<&objEachFirst>());
  cb("_vxObjEachNext", cmd<&objEachNext>());
  cb("_vxObjToStr", cmd<&objToStr>());
  cb("_vxObjToHandle", cmd<&objToHandle>());
  cb("_vxObjFromHandle", cmd<&objFromHandle>());
  cb("_vxNullObjEx", cmd<&nullObjEx>());
  cb("_vxRestore", cmd<&restore>());
  cb("_vxReadInt", cmd<&readInt>());
  cb("_vxReadFloat", cmd<&readFloat>());
  cb("_vxReadStr", cmd<&readStr>());
  cb("_vxAbs", cmd<&iAbs>());
  cb("_vxSgn", cmd<&iSgn>());
  cb("_vxMod", cmd<&iMod>());
  cb("_vxFAbs", cmd<&fAbs>());
  cb("_vxFSgn", cmd<&fSgn>());
  cb("_vxFMod", cmd<&fMod>());
  cb("_vxFPow", cmd<&fPow>());
  cb("RuntimeStats", cmd<&runtimeStats>());
}

}  // namespace vx
