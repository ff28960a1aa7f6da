// Commands as a module reaches them: through the addresses registered by the
// link functions, so that the tests exercise the boundary thunks too.
#pragma once

#include "vexil/modules.h"
#include "vexil/testing/runtime_run.h"

namespace vx::test {

template <class F>
F linked(const char* signature) {
  static const vxtest::CommandTable table = vxtest::linkedCommands({system_link, math_link, string_link});
  return vxtest::linkedCommand<F>(table, signature);
}

}  // namespace vx::test
