// Shared helpers of the language-support tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "vexil/core.h"
#include "vexil/lang_abi.h"
#include "vexil/modules.h"

namespace vx::testing_lang {

// The message a call raises, or "(none)" when it returns.
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const vxEx& e) {
    return e.msg ? e.msg : "(quiet)";
  }
  return "(none)";
}

// A record type descriptor as a module image holds it: the header, then the
// field type pointers.
template <int N>
struct TypeN {
  ObjectType h;
  const void* fieldTypes[N];

  template <class... T>
  explicit TypeN(T... types) : h{}, fieldTypes{types...} {
    h.kind = kObjType;
    h.nfields = N;
    for (ScriptObject* s : {&h.used, &h.spare}) {
      s->next = s->prev = s;
      s->refs = -1;
    }
  }
  ObjectType* type() { return &h; }
};

// Each test starts with a freshly created library and destroys it after.
class lang_Routines : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(basic_create()); }
  void TearDown() override { basic_destroy(); }
};

inline std::string textOf(ScriptString* s) { return s ? s->text : std::string(); }

}  // namespace vx::testing_lang
