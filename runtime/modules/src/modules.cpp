// The default module chain and the master link function: the one place that
// names every command module, so it lives in the library that links them all.
// It is also where the model formats are put into the 3D module's seams: the
// engine knows nothing of them.
#include "vexil/modules.h"

#include "vexil/formats3d.h"
#include "vexil/formats3d_bsp.h"

namespace vx {

namespace {
// The 3D module with what the model formats bring (mesh readers, MD2
// models, levels, terrain level of detail) installed into its commands.
bool graphics3dWithFormatsCreate() {
  installModelFormats();
  installLevelFormats();
  return graphics3d_create();
}
}  // namespace

const ModuleChain& defaultModules() {
  static const ModuleDef kModules[] = {
      {"basic_create failed", basic_create, basic_destroy, basic_link},
      {"math_create failed", math_create, math_destroy, math_link},
      {"string_create failed", string_create, string_destroy, string_link},
      {"stream_create failed", stream_create, stream_destroy, stream_link},
      {"sockets_create failed", sockets_create, sockets_destroy, sockets_link},
      {"filesystem_create failed", filesystem_create, filesystem_destroy, filesystem_link},
      {"bank_create failed", bank_create, bank_destroy, bank_link},
      {"graphics_create failed", graphics_create, graphics_destroy, graphics_link},
      {"input_create failed", input_create, input_destroy, input_link},
      {"audio_create failed", audio_create, audio_destroy, audio_link},
      {"multiplay_create failed", multiplay_create, multiplay_destroy, multiplay_link},
      {"vexil3d_create failed", graphics3dWithFormatsCreate, graphics3d_destroy,
       graphics3d_link},
  };
  static const ModuleChain chain{kModules, static_cast<int>(sizeof kModules / sizeof kModules[0])};
  return chain;
}

void masterLink(RegisterFn cb) {
  system_link(cb);
  const ModuleChain& chain = defaultModules();
  for (int i = 0; i < chain.count; ++i) chain.modules[i].link(cb);
}

}  // namespace vx
