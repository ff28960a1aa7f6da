// datagen: writes the game's Data tree, checks it, or draws a contact sheet.
//   datagen generate DIR      writes DIR/Data (and the map editor's sheets,
//                             DIR/LevelTiles)
//   datagen verify DIR        checks DIR/Data; non-zero exit on any problem
//   datagen contact DIR OUT   draws every sprite sheet into OUT (PNG)
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "generate.h"

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (argc < 3 || (mode != "generate" && mode != "verify" && mode != "contact") ||
      (mode == "contact" && argc < 4)) {
    std::fprintf(stderr,
                 "usage: datagen generate DIR | verify DIR | contact DIR OUT.png\n"
                 "  DIR is the folder that holds (or will hold) Data and LevelTiles\n");
    return 2;
  }
  std::string dir = argv[2];
  try {
    if (mode == "generate") {
      unsigned hw = std::thread::hardware_concurrency();
      datagen::generateAll(dir, hw ? int(hw) : 4);
    } else if (mode == "verify") {
      auto problems = datagen::verifyAll(dir);
      for (const auto& p : problems) std::fprintf(stderr, "verify: %s\n", p.c_str());
      if (!problems.empty()) {
        std::fprintf(stderr, "verify: %zu problem(s) in %s/Data\n", problems.size(), dir.c_str());
        return 1;
      }
      std::printf("verify: %s/Data is complete and loadable\n", dir.c_str());
    } else {
      datagen::writeContactSheet(dir, argv[3]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "datagen: %s\n", e.what());
    return 1;
  }
  return 0;
}
