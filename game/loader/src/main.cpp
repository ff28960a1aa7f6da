// Entry of a runtime program; the build links in the resource table that
// carries the program's game module.
#include "vexil/loader.h"

extern "C" const vx::loader::EmbeddedResource vxResourceTable[];

int main(int argc, char** argv) {
  return vx::loader::vxWinMain(vx::loader::buildCommandLine(argc, argv), vxResourceTable);
}
