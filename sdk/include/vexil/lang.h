// Language support for modules: the records a module shares with the
// runtime's library and every routine of it under its link symbol.
//
// Layouts: words that hold addresses are pointer-sized, integers and floats
// 32-bit.  Record fields, vector elements and array elements are uniform
// 8-byte slots, so a module mirrors a record as a struct whose members are
// all alignas(8) and reads it through vxFields<T>(object).  The runtime
// asserts the same sizes and offsets on its side.
//
// Strings: a string passed in is consumed (the routine frees it); a string
// returned is new and belongs to the caller.  A null ScriptString* reads as
// the empty string.
#pragma once

#include "vexil/freestanding.h"

struct ScriptString;  // opaque: only the runtime looks inside
struct ObjectType;
struct ScriptObject;

// Type ids: the first word of every type descriptor and an array's element
// kind.
enum : int32_t {
  VX_INT = 1,
  VX_FLOAT = 2,
  VX_STRING = 3,
  VX_CSTRING = 4,
  VX_OBJECT = 5,
  VX_VECTOR = 6,
};

// One record field, vector element or array element.
union VxSlot {
  int32_t i;
  float f;
  ScriptString* s;
  ScriptObject* o;
  void* p;
  uint64_t raw;
};

// A record; its field slots follow this header.
struct ScriptObject {
  VxSlot* fields;  // the record's own slots while it exists; null once deleted
  ScriptObject* next;
  ScriptObject* prev;
  ObjectType* type;  // null in a list sentinel
  int32_t refs;
};

// A record type (kind 5); nfields pointers to field type descriptors follow.
// Define one with VX_OBJECT_TYPE, which also links its sentinels to
// themselves.
struct ObjectType {
  int32_t kind;
  ScriptObject used;
  ScriptObject spare;
  int32_t nfields;
};

template <int N>
struct ObjectTypeOf {
  int32_t kind;
  ScriptObject used;
  ScriptObject spare;
  int32_t nfields;
  const void* fieldTypes[N];
};

// A fixed-size vector (kind 6) of `count` slots.
struct VectorType {
  int32_t kind;
  int32_t count;
  const void* elemType;
};

// A dimensioned array; ndims int32 words follow: the declared upper bounds
// before dimensioning, the running products of the element counts after.
struct DimArray {
  VxSlot* data;
  int32_t elemKind;
  int32_t ndims;
};

template <int D>
struct DimArrayOf {
  VxSlot* data;
  int32_t elemKind;
  int32_t ndims;
  int32_t dims[D];
};

// One data-statement item: tag 0 end, 1 integer, 2 float, 4 text.
struct DataItem {
  int32_t tag;
  int32_t pad;
  union {
    int32_t i;
    float f;
    const char* s;
  };
};

static_assert(sizeof(VxSlot) == 8);
static_assert(sizeof(ScriptObject) == 40 && offsetof(ScriptObject, next) == 8 &&
              offsetof(ScriptObject, prev) == 16 && offsetof(ScriptObject, type) == 24 &&
              offsetof(ScriptObject, refs) == 32);
static_assert(sizeof(ObjectType) == 96 && offsetof(ObjectType, used) == 8 &&
              offsetof(ObjectType, spare) == 48 && offsetof(ObjectType, nfields) == 88);
static_assert(offsetof(ObjectTypeOf<3>, fieldTypes) == 96 && sizeof(ObjectTypeOf<3>) == 96 + 3 * 8);
static_assert(sizeof(VectorType) == 16 && offsetof(VectorType, count) == 4 &&
              offsetof(VectorType, elemType) == 8);
static_assert(sizeof(DimArray) == 16 && offsetof(DimArray, elemKind) == 8 &&
              offsetof(DimArray, ndims) == 12 && offsetof(DimArrayOf<2>, dims) == 16);
static_assert(sizeof(DataItem) == 16 && offsetof(DataItem, i) == 8);

extern "C" {
// The simple types' descriptors (words holding 1, 2, 3, 4).
extern const int32_t vxIntType asm("__vxIntType");
extern const int32_t vxFltType asm("__vxFltType");
extern const int32_t vxStrType asm("__vxStrType");
extern const int32_t vxCStrType asm("__vxCStrType");

// Strings.
ScriptString* vxStrLoad(ScriptString* const* var) asm("__vxStrLoad");  // new copy of *var
void vxStrRelease(ScriptString* s) asm("__vxStrRelease");
void vxStrStore(ScriptString** var, ScriptString* s) asm("__vxStrStore");  // frees the old one
int32_t vxStrCompare(ScriptString* a, ScriptString* b) asm("__vxStrCompare");  // consumes both
ScriptString* vxStrConcat(ScriptString* a, ScriptString* b) asm("__vxStrConcat");  // consumes b, returns a
int32_t vxStrToInt(ScriptString* s) asm("__vxStrToInt");
ScriptString* vxStrFromInt(int32_t v) asm("__vxStrFromInt");
float vxStrToFloat(ScriptString* s) asm("__vxStrToFloat");
ScriptString* vxStrFromFloat(float v) asm("__vxStrFromFloat");
ScriptString* vxStrConst(const char* text) asm("__vxStrConst");

// Arrays and vectors.  Index checks are the module's; it calls the two
// Ex routines when one fails.
void vxDimArray(DimArray* a) asm("__vxDimArray");
void vxUndimArray(DimArray* a) asm("__vxUndimArray");
void vxArrayBoundsEx() asm("__vxArrayBoundsEx");
VxSlot* vxVecAlloc(const VectorType* t) asm("__vxVecAlloc");
void vxVecFree(VxSlot* storage, const VectorType* t) asm("__vxVecFree");
void vxVecBoundsEx() asm("__vxVecBoundsEx");

// Records and type lists.
ScriptObject* vxObjNew(ObjectType* t) asm("__vxObjNew");
void vxObjDelete(ScriptObject* o) asm("__vxObjDelete");
void vxObjDeleteEach(ObjectType* t) asm("__vxObjDeleteEach");
void vxObjRelease(ScriptObject* o) asm("__vxObjRelease");
void vxObjStore(ScriptObject** var, ScriptObject* o) asm("__vxObjStore");
int32_t vxObjCompare(ScriptObject* a, ScriptObject* b) asm("__vxObjCompare");  // 1 when different
ScriptObject* vxObjNext(ScriptObject* o) asm("__vxObjNext");
ScriptObject* vxObjPrev(ScriptObject* o) asm("__vxObjPrev");
ScriptObject* vxObjFirst(ObjectType* t) asm("__vxObjFirst");
ScriptObject* vxObjLast(ObjectType* t) asm("__vxObjLast");
ScriptObject* vxObjInsBefore(ScriptObject* a, ScriptObject* b) asm("__vxObjInsBefore");
ScriptObject* vxObjInsAfter(ScriptObject* a, ScriptObject* b) asm("__vxObjInsAfter");
int32_t vxObjEachFirst(ScriptObject** var, ObjectType* t) asm("__vxObjEachFirst");
int32_t vxObjEachNext(ScriptObject** var) asm("__vxObjEachNext");
ScriptString* vxObjToStr(ScriptObject* o) asm("__vxObjToStr");
int32_t vxObjToHandle(ScriptObject* o) asm("__vxObjToHandle");
ScriptObject* vxObjFromHandle(int32_t handle, ObjectType* t) asm("__vxObjFromHandle");
void vxNullObjEx() asm("__vxNullObjEx");

// Data statements.
void vxRestore(const DataItem* item) asm("__vxRestore");
int32_t vxReadInt() asm("__vxReadInt");
float vxReadFloat() asm("__vxReadFloat");
ScriptString* vxReadStr() asm("__vxReadStr");

// Arithmetic.
int32_t vxAbs(int32_t v) asm("__vxAbs");
int32_t vxSgn(int32_t v) asm("__vxSgn");
int32_t vxMod(int32_t a, int32_t b) asm("__vxMod");
float vxFAbs(float v) asm("__vxFAbs");
float vxFSgn(float v) asm("__vxFSgn");
float vxFMod(float a, float b) asm("__vxFMod");
float vxFPow(float a, float b) asm("__vxFPow");

// The RuntimeStats command.
void vx_RuntimeStats() asm("_fruntimestats");
}

// Defines a record type descriptor whose list sentinels point at
// themselves; the field types follow (&vxIntType, another type, a vector).
#define VX_OBJECT_TYPE(name, n, ...)                                             \
  ObjectTypeOf<n> name = {VX_OBJECT, {nullptr, &name.used, &name.used, nullptr, -1}, \
                          {nullptr, &name.spare, &name.spare, nullptr, -1}, n, {__VA_ARGS__}}

template <int N>
inline ObjectType* vxType(ObjectTypeOf<N>& t) {
  return reinterpret_cast<ObjectType*>(&t);
}
template <int D>
inline DimArray* vxArray(DimArrayOf<D>& a) {
  return reinterpret_cast<DimArray*>(&a);
}
// A record's fields as the module's mirror struct.
template <class T>
inline T* vxFields(ScriptObject* o) {
  return reinterpret_cast<T*>(o->fields);
}

// Data items, usable in constant tables.
constexpr DataItem vxDataInt(int32_t v) {
  DataItem d{};
  d.tag = 1;
  d.i = v;
  return d;
}
constexpr DataItem vxDataFloat(float v) {
  DataItem d{};
  d.tag = 2;
  d.f = v;
  return d;
}
constexpr DataItem vxDataText(const char* v) {
  DataItem d{};
  d.tag = 4;
  d.s = v;
  return d;
}
constexpr DataItem vxDataEnd() { return DataItem{}; }
