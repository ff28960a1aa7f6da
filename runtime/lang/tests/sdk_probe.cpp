// Built like module code against the module SDK alone: a record type, a
// dimensioned array and a data table exactly as a module defines them, and
// the SDK's view of the shared layouts.
#include "vexil.h"

namespace {
struct Mirror {
  alignas(8) int32_t score;
  alignas(8) float speed;
  alignas(8) ScriptString* name;
  alignas(8) VxSlot* pieces;
};
static_assert(offsetof(Mirror, speed) == 8 && offsetof(Mirror, name) == 16 && offsetof(Mirror, pieces) == 24);
}  // namespace

VectorType probePieces = {VX_VECTOR, 4, &vxIntType};
VX_OBJECT_TYPE(probeType, 4, &vxIntType, &vxFltType, &vxStrType, &probePieces);
DimArrayOf<2> probeArray = {nullptr, VX_STRING, 2, {3, 4}};
extern "C" const DataItem probeData[] = {vxDataInt(42), vxDataFloat(2.5f), vxDataText("QuorrelGames"), vxDataEnd()};

// The SDK's sizes and offsets, in the order the runtime test lists its own.
extern "C" const size_t probeLayout[] = {
    sizeof(VxSlot),
    sizeof(ScriptObject),        offsetof(ScriptObject, next), offsetof(ScriptObject, prev),
    offsetof(ScriptObject, type), offsetof(ScriptObject, refs),
    sizeof(ObjectType),          offsetof(ObjectType, used),   offsetof(ObjectType, spare),
    offsetof(ObjectType, nfields), offsetof(ObjectTypeOf<4>, fieldTypes),
    sizeof(VectorType),          offsetof(VectorType, count),  offsetof(VectorType, elemType),
    sizeof(DimArray),            offsetof(DimArray, elemKind), offsetof(DimArray, ndims),
    offsetof(DimArrayOf<2>, dims),
    sizeof(DataItem),            offsetof(DataItem, i),        offsetof(DataItem, f),
    offsetof(DataItem, s),
    sizeof(Mirror),
};
extern "C" const size_t probeLayoutCount = sizeof probeLayout / sizeof probeLayout[0];

extern "C" void* probeObjectType() { return vxType(probeType); }
extern "C" void* probeDimArray() { return vxArray(probeArray); }
extern "C" int32_t probeScore(void* o) { return vxFields<Mirror>(static_cast<ScriptObject*>(o))->score; }
