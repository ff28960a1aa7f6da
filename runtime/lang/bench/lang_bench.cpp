// String and record churn through the routines modules call (their boundary
// thunks included), against std::string and new/delete doing the same work.
#include <benchmark/benchmark.h>

#include <list>
#include <string>

#include "vexil/core.h"
#include "vexil/lang_abi.h"
#include "vexil/modules.h"

namespace {

using namespace vx;

template <auto F>
auto thunk() {
  return reinterpret_cast<decltype(F)>(cmd<F>());
}

// Per iteration: build prefix + n + "\", copy a variable, compare, store:
// the string work of the game's level loading and menus.  Argument 0: the
// game's short prefix "Data\Level" (13 characters in all, which std::string
// keeps in its small-string buffer); 1: a 38-character prefix, so that every
// std::string lives on the heap as every script string does.
const char* prefix(const benchmark::State& state) {
  return state.range(0) == 0 ? "Data\\Level" : "Data\\Campaigns\\The Long Way Home\\Level";
}

void BM_ScriptStringChurn(benchmark::State& state) {
  basic_create();
  auto strConst = thunk<&lang::strConst>();
  auto strConcat = thunk<&lang::strConcat>();
  auto strFromInt = thunk<&lang::strFromInt>();
  auto strLoad = thunk<&lang::strLoad>();
  auto strStore = thunk<&lang::strStore>();
  auto strCompare = thunk<&lang::strCompare>();
  const char* head = prefix(state);
  ScriptString* var = nullptr;
  int32_t n = 0, equal = 0;
  for (auto _ : state) {
    ScriptString* s = strConcat(strConcat(strConst(head), strFromInt(n++ & 15)), strConst("\\"));
    equal += strCompare(strLoad(&var), strLoad(&s)) == 0;
    strStore(&var, s);
  }
  benchmark::DoNotOptimize(equal);
  strStore(&var, nullptr);
  basic_destroy();
}
BENCHMARK(BM_ScriptStringChurn)->ArgName("long")->Arg(0)->Arg(1);

void BM_StdStringChurn(benchmark::State& state) {
  const char* head = prefix(state);
  std::string var;
  int32_t n = 0, equal = 0;
  for (auto _ : state) {
    std::string s = std::string(head) + std::to_string(n++ & 15);
    s += std::string("\\");
    std::string a = var, b = s;
    equal += a.compare(b) == 0;
    var = std::move(s);
  }
  benchmark::DoNotOptimize(equal);
}
BENCHMARK(BM_StdStringChurn)->ArgName("long")->Arg(0)->Arg(1);

// Per iteration: 64 records made, a For Each that deletes every other one,
// a second pass over the rest, then Delete Each.
constexpr int kRecords = 64;

struct Type3 {
  ObjectType h;
  const void* fieldTypes[3];
};

void BM_ScriptObjectChurn(benchmark::State& state) {
  basic_create();
  Type3 t{};
  t.h.kind = kObjType;
  t.h.nfields = 3;
  t.fieldTypes[0] = &lang::intType;
  t.fieldTypes[1] = &lang::fltType;
  t.fieldTypes[2] = &lang::strType;
  auto objNew = thunk<&lang::objNew>();
  auto objDelete = thunk<&lang::objDelete>();
  auto objDeleteEach = thunk<&lang::objDeleteEach>();
  auto eachFirst = thunk<&lang::objEachFirst>();
  auto eachNext = thunk<&lang::objEachNext>();
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) objNew(&t.h)->fields[0].i = i;
    ScriptObject* each = nullptr;
    for (int32_t more = eachFirst(&each, &t.h); more; more = eachNext(&each))
      if (each->fields[0].i & 1) objDelete(each);
    for (int32_t more = eachFirst(&each, &t.h); more; more = eachNext(&each)) sum += each->fields[0].i;
    objDeleteEach(&t.h);
  }
  benchmark::DoNotOptimize(sum);
  basic_destroy();
}
BENCHMARK(BM_ScriptObjectChurn);

struct Rec {
  int32_t i = 0;
  float f = 0;
  std::string* s = nullptr;
};

void BM_NewDeleteListChurn(benchmark::State& state) {
  std::list<Rec*> list;
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      list.push_back(new Rec);
      list.back()->i = i;
    }
    for (auto it = list.begin(); it != list.end();) {
      if ((*it)->i & 1) {
        delete *it;
        it = list.erase(it);
      } else {
        ++it;
      }
    }
    for (Rec* r : list) sum += r->i;
    for (Rec* r : list) delete r;
    list.clear();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_NewDeleteListChurn);

}  // namespace

BENCHMARK_MAIN();
