// The 2D graphics device for tests (the graphics module's own and those of
// the libraries drawing through it, such as the 3D engine): runs with the
// graphics module started, its commands reached through their registered
// addresses (so the boundary thunks run too), a fixed font configuration and
// BMP files written pixel by pixel.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/graphics_module.h"
#include "vexil/handles.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/testing/debugger.h"
#include "vexil/testing/files.h"
#include "vexil/testing/runtime_run.h"

namespace vx::gfxtest {

// fontconfig reads only the DejaVu folder, so that every machine matches the
// same faces.  Set before the first font is made.
inline const bool kFontsFixed = [] {
  const char* path = "/tmp/vexil-gfx2d-fonts.conf";
  if (FILE* f = std::fopen(path, "w")) {
    std::fputs(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
        "  <cachedir>/tmp/vexil-gfx2d-fontcache</cachedir>\n"
        "  <alias><family>courier</family><prefer><family>DejaVu Sans Mono</family></prefer>"
        "</alias>\n</fontconfig>\n",
        f);
    std::fclose(f);
  }
  setenv("FONTCONFIG_FILE", path, 1);
  return true;
}();

inline const vxtest::CommandTable& table() {
  static const vxtest::CommandTable t = vxtest::linkedCommands({graphics_link});
  return t;
}

// The command registered under `signature`.
template <class F>
F linked(const char* signature) {
  return vxtest::linkedCommand<F>(table(), signature);
}

using S = ScriptString*;
inline S str(const std::string& s) { return newString(s); }
inline std::string take(S s) { return takeString(s); }

using vxtest::readFile;
using vxtest::TempDir;

// Runs `body` with the graphics module started (a debug run when `debug`);
// answers the runtime error that ended it, or "".
inline std::string runGfx(const std::function<void()>& body, bool debug = true) {
  return vxtest::runProgram(vxtest::modules({"basic", "graphics"}), body, {.debug = debug}).error;
}

// Expects `body` (inside a run) to raise exactly `message`.
inline void expectError(const std::string& message, const std::function<void()>& body,
                        bool debug = true) {
  EXPECT_EQ(runGfx(body, debug), message);
}

// A 24-bit BMP of ARGB pixels (row-major, top row first).
inline void writeTestBmp(const std::string& path, int w, int h,
                         const std::vector<uint32_t>& pixels) {
  const uint32_t rowBytes = (3u * uint32_t(w) + 3u) & ~3u;
  std::string b(54 + rowBytes * uint32_t(h), '\0');
  auto p32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  p32(2, uint32_t(b.size()));
  p32(10, 54);
  p32(14, 40);
  p32(18, uint32_t(w));
  p32(22, uint32_t(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pixels[size_t(y) * w + x];
      const size_t at = 54 + size_t(h - 1 - y) * rowBytes + size_t(x) * 3;
      b[at] = char(v), b[at + 1] = char(v >> 8), b[at + 2] = char(v >> 16);
    }
  vxtest::writeFile(path, b);
}

}  // namespace vx::gfxtest
