// The module converter on outside bytes (a relocatable object as the
// compiler would hand it over): refused with a reason, or converted into a
// container that the loader's own reader accepts, whose image is no larger
// than the converter allows and whose tables stay within the bound set
// against the object's size.
#include <cstdlib>
#include <span>

#include "vexil/loader.h"
#include "vxmodconv/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vxmodconv::Result r = vxmodconv::convertObject(std::span<const uint8_t>(data, size));
  if (!r.ok) {
    if (r.error.empty()) std::abort();
    return 0;
  }
  const auto c = vx::loader::parseContainer(r.container);
  if (!c) std::abort();
  if (c->image.size() > vxmodconv::kMaxImageBytes) std::abort();
  if (r.container.size() - c->image.size() > 8 * size + 16) std::abort();
  return 0;
}
