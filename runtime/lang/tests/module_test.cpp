// The library as modules meet it: its registrations, its routines called
// through their boundary thunks inside a run, and the module SDK's layouts.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lang_test_util.h"
#include "vexil/testing/debugger.h"

// From sdk_probe.cpp, compiled against the module SDK.
extern "C" {
void* probeObjectType();
void* probeDimArray();
int32_t probeScore(void* o);
extern const vx::DataItem probeData[];
// Sizes and offsets as the SDK side sees them, compared by position with the table in
// SdkLayoutsMatchTheRuntimes; both must list the same entries in the same order.
extern const size_t probeLayout[];
extern const size_t probeLayoutCount;
}

namespace vx::testing_lang {
namespace {

// A global because basic_link takes a plain callback without a context argument, so collect has
// nowhere else to put what it receives.
std::vector<std::pair<std::string, void*>> g_regs;

void collect(const char* sig, void* addr) { g_regs.emplace_back(sig, addr); }

// Runs the registration again and indexes the addresses by linker symbol, so "_vxStrConst" is
// looked up as "__vxStrConst". The list is cleared first, as other tests fill it too.
std::map<std::string, void*> linked() {
  g_regs.clear();
  basic_link(collect);
  std::map<std::string, void*> m;
  for (auto& [sig, addr] : g_regs) m[symbolName(sig.c_str())] = addr;
  return m;
}

TEST(lang_Registration, TypeWordsThenTheRoutinesInOrder) {
  g_regs.clear();
  basic_link(collect);
  const char* order[] = {
      "_vxIntType", "_vxFltType", "_vxStrType", "_vxCStrType", "_vxStrLoad", "_vxStrRelease",
      "_vxStrStore", "_vxStrCompare", "_vxStrConcat", "_vxStrToInt", "_vxStrFromInt", "_vxStrToFloat",
      "_vxStrFromFloat", "_vxStrConst", "_vxDimArray", "_vxUndimArray", "_vxArrayBoundsEx", "_vxVecAlloc",
      "_vxVecFree", "_vxVecBoundsEx", "_vxObjNew", "_vxObjDelete", "_vxObjDeleteEach", "_vxObjRelease",
      "_vxObjStore", "_vxObjCompare", "_vxObjNext", "_vxObjPrev", "_vxObjFirst", "_vxObjLast",
      "_vxObjInsBefore", "_vxObjInsAfter", "_vxObjEachFirst", "_vxObjEachNext", "_vxObjToStr",
      "_vxObjToHandle", "_vxObjFromHandle", "_vxNullObjEx", "_vxRestore", "_vxReadInt", "_vxReadFloat",
      "_vxReadStr", "_vxAbs", "_vxSgn", "_vxMod", "_vxFAbs", "_vxFSgn", "_vxFMod", "_vxFPow",
      "RuntimeStats"};
  // Stops the test on a wrong count, since the loop below indexes all 50 entries.
  ASSERT_EQ(g_regs.size(), 50u);
  for (size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(g_regs[i].first, order[i]);
    EXPECT_NE(g_regs[i].second, nullptr);
  }
  // Data symbols are the words themselves, holding the type ids.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*static_cast<int32_t*>(g_regs[i].second), i + 1);
  // The two spellings differ: a name with a leading underscore gains one more and keeps its case,
  // while the command name is lowercased behind "_f".
  EXPECT_EQ(symbolName("_vxObjEachFirst"), "__vxObjEachFirst");
  EXPECT_EQ(symbolName("RuntimeStats"), "_fruntimestats");
}

// ---------------------------------------------------------------------------
// Runs with the basic module alone.

const ModuleChain& basicOnly() {
  // Both objects are static because the caller gets a reference that has to outlive this call.
  static const ModuleDef defs[] = {{"basic_create failed", basic_create, basic_destroy, basic_link}};
  static const ModuleChain chain{defs, 1};
  return chain;
}

// The entry functions given to execute are lambdas without captures, so they can reach the symbols
// only through a global. Each test fills it before its run.
std::map<std::string, void*> g_sym;
ScriptString* g_kept[2];
// Looks up a routine and casts it to the caller's signature. The cast is unchecked, so F must
// match the routine exactly; an unknown name makes at() throw.
template <class F>
F sym(const char* name) {
  return reinterpret_cast<F>(g_sym.at(name));
}

// Two strings are live. Of the two records made, one is deleted, leaving 1 active, but `var` still
// refers to the deleted one, so 2 are unreleased.
TEST(lang_Run, RuntimeStatsLogsTheThreeCounts) {
  g_sym = linked();
  vxtest::RecordingDebugger dbg;
  execute(
      [] {
        // Static because a record is still on this type's list when the entry function returns,
        // and the library is destroyed only afterwards.
        static TypeN<1> t{&lang::intType};
        auto strConst = sym<ScriptString* (*)(const char*)>("__vxStrConst");
        auto objNew = sym<ScriptObject* (*)(ObjectType*)>("__vxObjNew");
        auto objStore = sym<void (*)(ScriptObject**, ScriptObject*)>("__vxObjStore");
        auto objDelete = sym<void (*)(ScriptObject*)>("__vxObjDelete");
        static ScriptObject* var;
        g_kept[0] = strConst("a");  // still live when the stats are taken
        g_kept[1] = strConst("b");
        objNew(t.type());
        ScriptObject* dying = objNew(t.type());
        objStore(&var, dying);
        objDelete(dying);
        sym<void (*)()>("_fruntimestats")();
      },
      "", &dbg, basicOnly());
  EXPECT_EQ(lastRunResult(), nullptr);
  EXPECT_EQ(dbg.logs, (std::vector<std::string>{"Active strings :2", "Active objects :1", "Unreleased objs:2"}));
  EXPECT_TRUE(dbg.errors().empty());
  EXPECT_EQ(liveStrings(), 0);  // destroying the library took the rest
}

// Each routine raises its error inside a run of its own; the error must end that run, become its
// result and reach the debugger exactly once.
TEST(lang_Run, ErrorsFromRoutinesEndTheRunThroughTheBoundary) {
  g_sym = linked();
  struct Case {
    void (*entry)();
    const char* message;
  } cases[] = {
      {[] { sym<int32_t (*)()>("__vxReadInt")(); }, "Out of data"},
      {[] { sym<int32_t (*)(int32_t, int32_t)>("__vxMod")(1, 0); }, "Integer divide by zero"},
      {[] { sym<void (*)()>("__vxNullObjEx")(); }, "Object does not exist"},
      {[] { sym<void (*)()>("__vxArrayBoundsEx")(); }, "Array index out of bounds"},
      {[] { sym<void (*)()>("__vxVecBoundsEx")(); }, "Vexil array index out of bounds"},
  };
  for (const Case& c : cases) {
    // A new recorder for each case, so that earlier errors do not pile up in the comparison.
    vxtest::RecordingDebugger dbg;
    execute(c.entry, "", &dbg, basicOnly());
    ASSERT_NE(lastRunResult(), nullptr);
    EXPECT_STREQ(lastRunResult(), c.message);
    EXPECT_EQ(dbg.errors(), std::vector<std::string>{c.message});
    EXPECT_TRUE(dbg.logs.empty());
  }
}

// ---------------------------------------------------------------------------
// The module SDK's view.

TEST_F(lang_Routines, SdkLayoutsMatchTheRuntimes) {
  // Four fields, each aligned to an 8-byte slot, as a module would declare a record with an
  // integer, a float, a string and a vector.
  struct Mirror {
    alignas(8) int32_t score;
    alignas(8) float speed;
    alignas(8) ScriptString* name;
    alignas(8) Slot* pieces;
  };
  const size_t ours[] = {
      sizeof(Slot),
      sizeof(ScriptObject),        offsetof(ScriptObject, next), offsetof(ScriptObject, prev),
      offsetof(ScriptObject, type), offsetof(ScriptObject, refs),
      sizeof(ObjectType),          offsetof(ObjectType, used),   offsetof(ObjectType, spare),
      offsetof(ObjectType, nfields), sizeof(ObjectType),  // field types follow the header
      sizeof(VectorType),          offsetof(VectorType, count),  offsetof(VectorType, elemType),
      sizeof(DimArray),            offsetof(DimArray, elemKind), offsetof(DimArray, ndims),
      sizeof(DimArray),  // dimension words follow the header
      sizeof(DataItem),            offsetof(DataItem, i),        offsetof(DataItem, f),
      offsetof(DataItem, s),
      sizeof(Mirror),
  };
  // Checked first, because the loop takes its limit from the probe's count and would otherwise
  // read past `ours`.
  ASSERT_EQ(probeLayoutCount, sizeof ours / sizeof ours[0]);
  for (size_t i = 0; i < probeLayoutCount; ++i) EXPECT_EQ(probeLayout[i], ours[i]) << "entry " << i;
}

// Takes a type, an array and data statements defined on the SDK side and runs the library's own
// routines on them, so that both views are used on the same memory.
TEST_F(lang_Routines, SdkDefinedTypesArraysAndDataWorkWithTheRoutines) {
  using namespace lang;
  auto* t = static_cast<ObjectType*>(probeObjectType());
  EXPECT_EQ(objFirst(t), nullptr);
  ScriptObject* o = objNew(t);
  o->fields[0].i = 1200;
  o->fields[1].f = 0.25f;
  o->fields[2].s = newString("Tobble");
  ASSERT_NE(o->fields[3].p, nullptr);  // the vector field got storage
  // The value written through the runtime's slot 0 must come back through the SDK's view of the
  // record.
  EXPECT_EQ(probeScore(o), 1200);
  EXPECT_EQ(takeString(objToStr(o)), "[1200,0.25,\"Tobble\",???]");
  objDeleteEach(t);
  EXPECT_EQ(liveStrings(), 0);

  auto* a = static_cast<DimArray*>(probeDimArray());
  dimArray(a);
  // The bounds 3 and 4 were replaced in place by 4 and 4 * 5 = 20. The probe's array is static
  // storage shared by repeated runs, hence the bounds written back at the end.
  EXPECT_EQ(a->dims()[1], 20);
  a->data[19].s = newString("last");
  undimArray(a);
  EXPECT_EQ(liveStrings(), 0);

  restore(probeData);
  EXPECT_EQ(readInt(), 42);
  EXPECT_EQ(readFloat(), 2.5f);
  EXPECT_EQ(strCompare(readStr(), newString("QuorrelGames")), 0);
  EXPECT_EQ(errorOf(readInt), "Out of data");
  // TearDown destroys the library again, so a second basic_destroy has to be harmless.
  basic_destroy();
  // Restore the probe's array for any later run of this test.
  a->dims()[0] = 3;
  a->dims()[1] = 4;
}

}  // namespace
}  // namespace vx::testing_lang
