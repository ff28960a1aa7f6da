// The language-support routines that compiled modules call, and the records
// they share with them.  These layouts are fixed by the module image: the
// module SDK header (sdk/include/vexil/lang.h) declares the same records and
// both sides assert the same sizes and offsets.
//
// Every word that holds an address is pointer-sized; integers and floats are
// 32-bit.  Record fields, vector elements and array elements all live in
// uniform 8-byte slots, so a module can mirror a record as a struct whose
// members are all alignas(8).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexil/lang_strings.h"

namespace vx {

// The first word of every type descriptor, and the element kind of arrays.
enum TypeId : int32_t {
  kIntType = 1,
  kFltType = 2,
  kStrType = 3,
  kCStrType = 4,
  kObjType = 5,
  kVecType = 6,
};

// One field, vector element or array element.
union Slot {
  int32_t i;
  float f;
  ScriptString* s;
  struct ScriptObject* o;
  void* p;
  uint64_t raw;
};
static_assert(sizeof(Slot) == 8);

struct ObjectType;

// A record of a script type; its field slots follow the header.  The two
// list sentinels inside an ObjectType have the same header with type null.
struct ScriptObject {
  Slot* fields;  // this record's own slots while it exists; null once deleted
  ScriptObject* next;
  ScriptObject* prev;
  ObjectType* type;  // null marks a list sentinel
  int32_t refs;

  Slot* slots() { return reinterpret_cast<Slot*>(this + 1); }
};

// A record type (kind 5).  nfields pointers to field type descriptors follow
// the header: a type word, another ObjectType or a VectorType.
struct ObjectType {
  int32_t kind;
  ScriptObject used;
  ScriptObject spare;  // records returned to the type, ready for reuse
  int32_t nfields;

  const int32_t* fieldType(int32_t i) const {
    return reinterpret_cast<const int32_t* const*>(this + 1)[i];
  }
};

// A fixed-size vector (kind 6); its storage is `count` slots.
struct VectorType {
  int32_t kind;
  int32_t count;
  const int32_t* elemType;
};

// A dimensioned array; ndims int32 words follow the header: the declared
// upper bounds before dimensioning, the running products of the element
// counts afterwards (the last is the element count).
struct DimArray {
  Slot* data;  // null while not dimensioned
  int32_t elemKind;
  int32_t ndims;

  int32_t* dims() { return reinterpret_cast<int32_t*>(this + 1); }
};

// One entry of a module's data-statement table.
enum DataTag : int32_t { kDataEnd = 0, kDataInt = 1, kDataFloat = 2, kDataText = 4 };
struct DataItem {
  int32_t tag;
  int32_t pad;
  union {
    int32_t i;
    float f;
    const char* s;
  };
};

static_assert(sizeof(ScriptObject) == 40 && offsetof(ScriptObject, next) == 8 &&
              offsetof(ScriptObject, prev) == 16 && offsetof(ScriptObject, type) == 24 &&
              offsetof(ScriptObject, refs) == 32);
static_assert(sizeof(ObjectType) == 96 && offsetof(ObjectType, used) == 8 &&
              offsetof(ObjectType, spare) == 48 && offsetof(ObjectType, nfields) == 88);
static_assert(sizeof(VectorType) == 16 && offsetof(VectorType, count) == 4 &&
              offsetof(VectorType, elemType) == 8);
static_assert(sizeof(DimArray) == 16 && offsetof(DimArray, elemKind) == 8 &&
              offsetof(DimArray, ndims) == 12);
static_assert(sizeof(DataItem) == 16 && offsetof(DataItem, i) == 8);

// The routines, callable from C++ (tests, benchmarks).  Module code reaches
// them only through their registered boundary thunks.
namespace lang {

// The simple types' descriptors, holding 1, 2, 3, 4.  They carry the link
// names a module uses, so code built against the module SDK can also be
// linked straight into a test program.
extern int32_t intType asm("__vxIntType");
extern int32_t fltType asm("__vxFltType");
extern int32_t strType asm("__vxStrType");
extern int32_t cstrType asm("__vxCStrType");

ScriptString* strLoad(ScriptString* const* var);
void strRelease(ScriptString* s);
void strStore(ScriptString** var, ScriptString* s);
int32_t strCompare(ScriptString* a, ScriptString* b);
ScriptString* strConcat(ScriptString* a, ScriptString* b);
int32_t strToInt(ScriptString* s);
ScriptString* strFromInt(int32_t v);
float strToFloat(ScriptString* s);
ScriptString* strFromFloat(float v);
ScriptString* strConst(const char* text);

void dimArray(DimArray* a);
void undimArray(DimArray* a);
[[noreturn]] void arrayBoundsEx();
Slot* vecAlloc(const VectorType* t);
void vecFree(Slot* storage, const VectorType* t);
[[noreturn]] void vecBoundsEx();

ScriptObject* objNew(ObjectType* t);
void objDelete(ScriptObject* o);
void objDeleteEach(ObjectType* t);
void objRelease(ScriptObject* o);
void objStore(ScriptObject** var, ScriptObject* o);
int32_t objCompare(ScriptObject* a, ScriptObject* b);
ScriptObject* objNext(ScriptObject* o);
ScriptObject* objPrev(ScriptObject* o);
ScriptObject* objFirst(ObjectType* t);
ScriptObject* objLast(ObjectType* t);
ScriptObject* objInsBefore(ScriptObject* a, ScriptObject* b);
ScriptObject* objInsAfter(ScriptObject* a, ScriptObject* b);
int32_t objEachFirst(ScriptObject** var, ObjectType* t);
int32_t objEachNext(ScriptObject** var);
ScriptString* objToStr(ScriptObject* o);
int32_t objToHandle(ScriptObject* o);
ScriptObject* objFromHandle(int32_t handle, ObjectType* t);
[[noreturn]] void nullObjEx();

void restore(const DataItem* item);
int32_t readInt();
float readFloat();
ScriptString* readStr();

int32_t iAbs(int32_t v);
int32_t iSgn(int32_t v);
int32_t iMod(int32_t a, int32_t b);
float fAbs(float v);
float fSgn(float v);
float fMod(float a, float b);
float fPow(float a, float b);

void runtimeStats();

// Counters behind RuntimeStats.
int32_t activeObjects();
int32_t unreleasedObjects();

}  // namespace lang
}  // namespace vx
