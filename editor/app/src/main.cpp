// Tessaplot: the map editor.  Usage: Tessaplot [--tile WxH]

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "tessaplot/app/editor.h"
#include "tessaplot/tk/qt_toolkit.h"

namespace {

// The folder of the program, where its pictures lie.
std::string programDir(const char* argv0) {
  char buf[PATH_MAX];
  // readlink does not end the text with a zero byte, so its count sets the length. If it fails,
  // argv[0] is used instead.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, size_t(n)) : std::string(argv0);
  const auto slash = path.rfind('/');
  // "/opt/plot/app" gives "/opt/plot"; a name without a slash stands for the current folder.
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  tessaplot::app::Options options;
  std::string error;
  // Made before the arguments are parsed, so that a bad one can also be shown in a message box.
  auto toolkit = tessaplot::tk::createQtToolkit(argc, argv);
  if (!tessaplot::app::parseCommandLine(argc, argv, options, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    toolkit->messageBox("Tessaplot2d error", error, tessaplot::tk::kBoxExclamation);
    return 2;
  }
  options.resourceDir = programDir(argv[0]);
  tessaplot::app::Editor editor(*toolkit, options);
  return editor.run();
}
