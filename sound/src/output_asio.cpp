// The ASIO output table: this platform has no ASIO drivers, so enumeration
// finds none and start-up fails with the output error.
#include "internal/audsys_internal.h"

namespace {

bool asioEnumerate() {
  audsys().driverCount = 0;
  return true;
}
bool asioInit(int32_t) {
  asioEnumerate();
  audsysSetError(AUDSYS_ERR_OUTPUT);
  return false;
}

OutputDriverOps makeAsio() {
  OutputDriverOps t = *outputNoSound();
  t.wantsThread = 0;
  t.enumerate = asioEnumerate;
  t.init = asioInit;
  return t;
}

}  // namespace

const OutputDriverOps* outputAsio() {
  static const OutputDriverOps t = makeAsio();
  return &t;
}
