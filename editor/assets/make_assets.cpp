// Writes Gadgets.bmp and Tessaplot.ico into the given folder.

#include <cstdio>
#include <string>

#include "tessaplot/app/editor.h"
#include "tessaplot/files.h"

// Draws the gadget sheet and the icon in memory, encodes them and writes both files. A failed
// first write skips the second; the exit code is 2 for wrong arguments, 1 for failed writes.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaplot_assets OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  using namespace tessaplot;
  if (!writeFileReplacing(dir + "/Gadgets.bmp", tk::encodeBmp24(app::drawGadgetSheet())) ||
      !writeFileReplacing(dir + "/Tessaplot.ico", tk::encodeIco32(app::drawIcon()))) {
    std::fprintf(stderr, "tessaplot_assets: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
