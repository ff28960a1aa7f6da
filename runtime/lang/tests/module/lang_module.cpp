// A module that uses the language-support library the way game code does:
// string building and comparison, a record list walked with For Each while
// records are deleted and added, handles, a dimensioned array of records, a
// vector field and data statements.  Each check leaves its answer in
// `results`; the test reads them after the run.
#include "vexil.h"

namespace {

struct TEnemy {
  alignas(8) int32_t x;
  alignas(8) float speed;
  alignas(8) ScriptString* name;
  alignas(8) VxSlot* waypoints;  // vector of 4 integers
};

ScriptString* str(const char* text) { return vxStrConst(text); }
// Compares and consumes a; the literal is a new string each time.
int32_t same(ScriptString* a, const char* text) { return vxStrCompare(a, str(text)) == 0; }

}  // namespace

VectorType waypointVector = {VX_VECTOR, 4, &vxIntType};
VX_OBJECT_TYPE(tenemy, 4, &vxIntType, &vxFltType, &vxStrType, &waypointVector);
DimArrayOf<2> powerups = {nullptr, VX_OBJECT, 2, {3, 4}};

extern "C" const DataItem vxData[] asm("__DATA");
extern "C" const DataItem vxData[] = {
    vxDataText("Tobble"), vxDataInt(3), vxDataFloat(2.75f), vxDataText("-17 apples"),
    vxDataFloat(123456789.0f), vxDataEnd(),
};

extern "C" {
int32_t results[16];
ScriptString* kept;  // a string variable still set when the stats are taken
}

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  // "Data\Level" + 3 + "\" and friends.
  ScriptString* path = vxStrConcat(vxStrConcat(str("Data\\Level"), vxStrFromInt(3)), str("\\"));
  results[0] = same(vxStrLoad(&path), "Data\\Level3\\") + 2 * (vxStrCompare(vxStrLoad(&path), str("Data\\Level4\\")) < 0);
  vxStrStore(&path, nullptr);
  results[1] = vxStrToInt(str("  42 lives")) + vxStrToInt(str("x"));
  results[2] = same(vxStrFromFloat(123456789.0f), "1.23457e+008") + 2 * same(vxStrFromFloat(0.00001f), "1.e-005");

  // A record list: delete the current record and append while walking it.
  for (int32_t i = 1; i <= 4; ++i) {
    ScriptObject* e = vxObjNew(vxType(tenemy));
    vxFields<TEnemy>(e)->x = i;
    vxFields<TEnemy>(e)->name = vxStrFromInt(i * 100);
    vxFields<TEnemy>(e)->waypoints[3].i = i;
  }
  ScriptObject* each = nullptr;
  int32_t walk = 0;
  for (int32_t more = vxObjEachFirst(&each, vxType(tenemy)); more; more = vxObjEachNext(&each)) {
    TEnemy* f = vxFields<TEnemy>(each);
    walk = walk * 10 + f->x;
    if (f->x == 2) {
      vxObjDelete(each);
      ScriptObject* late = vxObjNew(vxType(tenemy));
      vxFields<TEnemy>(late)->x = 9;
    }
  }
  results[3] = walk;  // 12349: the appended record is met in the same pass

  ScriptObject* first = vxObjFirst(vxType(tenemy));
  const int32_t handle = vxObjToHandle(first);
  results[4] = handle * 10 + (vxObjToHandle(first) == handle) +
               2 * (vxObjCompare(vxObjFromHandle(handle, vxType(tenemy)), first) == 0);
  results[5] = same(vxObjToStr(first), "[1,0.0,\"100\",???]");
  vxObjDelete(first);
  results[6] = (vxObjFromHandle(handle, vxType(tenemy)) == nullptr) + 2 * (vxObjCompare(first, nullptr) == 0);

  // An array of records, dimensioned (3, 4) -> 20 slots.
  vxDimArray(vxArray(powerups));
  results[7] = powerups.dims[1];
  ScriptObject* last = vxObjLast(vxType(tenemy));
  vxObjStore(&powerups.data[19].o, last);
  vxUndimArray(vxArray(powerups));
  results[8] = powerups.data == nullptr;

  // Data statements of every tag.
  vxRestore(vxData);
  ScriptString* name = vxReadStr();
  const int32_t count = vxReadInt();
  const float speed = vxReadFloat();
  const int32_t apples = vxReadInt();
  results[9] = same(name, "Tobble") + 2 * (count == 3) + 4 * (speed == 2.75f) + 8 * (apples == -17);
  results[10] = same(vxReadStr(), "1.23457e+008");

  results[11] = vxMod(-7, 3) * 10 + vxAbs(-4);
  results[12] = vx_ftoi(vxFMod(-450.0f, 400.0f));

  vxObjDeleteEach(vxType(tenemy));
  kept = str("kept");
  vx_RuntimeStats();
  results[13] = 1;  // reached the end
  vxReadInt();      // past the end: "Out of data" ends the run
  results[14] = 1;  // never reached
}
