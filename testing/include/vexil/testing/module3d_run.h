// A converted 3D test module run under the runtime with the basic, graphics
// and 3D command modules of the program's chain (the model formats in
// place) on the software renderer, and the two arrays such modules leave
// their findings in: "results" (integers) and "answers" (floats).
//
//   const vxtest::Module3DRun m = vxtest::run3DModule(VX_MODULE_CONTAINER);
//   ASSERT_TRUE(vxtest::ranToItsEnd(m, 7));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "vexil/testing/module_run.h"

namespace vxtest {

struct Module3DRun {
  ModuleRun run;
  const int32_t* results = nullptr;
  const float* answers = nullptr;
};

inline Module3DRun run3DModule(const std::string& container) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  Module3DRun m{runModule(container, modules({"basic", "graphics", "vexil3d"}, vx::defaultModules()))};
  m.results = m.run.definition<const int32_t>("results");
  m.answers = m.run.definition<const float>("answers");
  return m;
}

// Linked, ended without an error, both arrays there, and results[end] set to
// 1 by the module's last statement.
inline testing::AssertionResult ranToItsEnd(const Module3DRun& m, int end) {
  if (!m.run.linked) return testing::AssertionFailure() << "not linked: " << m.run.error;
  if (!m.run.error.empty()) return testing::AssertionFailure() << "ended by: " << m.run.error;
  if (!m.results || !m.answers) return testing::AssertionFailure() << "no results or answers";
  if (m.results[end] != 1) return testing::AssertionFailure() << "the module stopped early";
  return testing::AssertionSuccess();
}

}  // namespace vxtest
