// The game's own files on outside bytes, read by the game's routines (its
// native build) inside a runtime run: the first byte picks the file (level
// map, back map, transparency, collision, enemy placements, controls, high
// scores), the rest is its content.  A damaged file ends the run with the
// game's message for it, or is passed over; the sanitizers catch anything
// else.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "game_native.h"
#include "records.h"
#include "vexil/core.h"
#include "vexil/loader.h"
#include "vexil/testing/files.h"
#include "vexil/testing/runtime_run.h"

namespace {

void levelFolder() {
  vxStrStore(&tgame->levelfolder, vxStrConst("Data\\Level1\\"));
}

// Enemy placements are taken into the map's size, here that of the game's
// first level.
void readEntities() {
  tlvl->width = 170;
  tlvl->height = 44;
  loadenemycontroldata();
}

struct Kind {
  const char* path;
  void (*read)();
};
const Kind kKinds[] = {
    {"Data/Level1/Level.map", loadlevelmap},       {"Data/Level1/Back.map", loadbackmap},
    {"Data/Level1/Transparancy.dat", loadtransparency}, {"Data/Level1/Collision.dat", loadcollision},
    {"Data/Level1/Entity.dat", readEntities},      {"Data/Controls.dat", loadcontrols},
    {"Data/HiScores.dat", loadscores},
};

const Kind* g_kind = nullptr;

// The game's declarations ask for the video memory, the only thing they need
// a display for; a run without the graphics module is many times quicker.
int32_t availVidMem() { return 64 << 20; }

// The game reads its files from the current folder's Data folder: a scratch
// folder, current only while an input runs (libFuzzer's own paths may be
// relative).
const vxtest::TempDir& scratch() {
  static const vxtest::TempDir dir("vexil_fuzz_game");
  return dir;
}

void body() {
  declareglobals();
  levelFolder();
  g_kind->read();
}

}  // namespace

// The display's font library keeps its configuration until the process
// ends (see testing/sanitizers/lsan.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Headless, as the game's tests run.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::filesystem::create_directories(scratch() / "Data/Level1");
  const std::vector<std::string> missing = bindGameNative(vx::loader::runtimeSymbols(*runtimeGetRuntime()));
  if (!missing.empty()) {
    std::fprintf(stderr, "the runtime lacks %zu SDK symbols, %s first\n", missing.size(), missing[0].c_str());
    std::abort();
  }
  swapGameCommand("_favailvidmem", reinterpret_cast<void*>(&availVidMem));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_kind = &kKinds[data[0] % std::size(kKinds)];
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(scratch().path());
  FILE* f = std::fopen(g_kind->path, "wb");
  if (!f || std::fwrite(data + 1, 1, size - 1, f) != size - 1 || std::fclose(f) != 0) std::abort();
  vxtest::runProgram(vxtest::modules({"basic", "math", "string", "stream", "filesystem", "bank"}), body);
  std::remove(g_kind->path);
  std::filesystem::current_path(back);
  return 0;
}
