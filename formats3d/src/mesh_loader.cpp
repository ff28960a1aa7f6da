/*
 * Reads a model file into memory in one piece and passes the bytes to the reader's loadBytes(),
 * then closes builds the reader left open. A separate helper compares a transform with the
 * identity.
 */
#include "mesh_loader.h"

#include <cmath>
#include <cstdio>

#include "mesh_builder.h"
#include "vexil/paths.h"

namespace vx::e3d {

bool readWholeFile(const std::string& file, std::vector<uint8_t>& out) {
  out.clear();
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  ok = ok && size >= 0 && size_t(size) <= kMaxModelFile && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(size_t(size));
    ok = out.empty() || std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  if (!ok) out.clear();
  return ok;
}

MeshModel* MeshLoader::load(const std::string& file, const Transform& conversion, int32_t flags) {
  std::vector<uint8_t> bytes;
  // Script names ignore case and may use '\\'.
  if (!readWholeFile(PathResolver::resolve(file), bytes)) return nullptr;
  // Builds the caller already had open lie below this depth and are kept.
  const int32_t depth = meshbuilder::depth();
  MeshModel* m = loadBytes(bytes, file, conversion, flags);
  // A reader that stopped midway leaves no build open behind it.
  while (meshbuilder::depth() > depth) meshbuilder::finish(nullptr);
  return m;
}

// The comparisons are written so that a NaN in any component gives false.
bool isIdentity(const Transform& t) {
  const Transform id;
  for (int n = 0; n < 9; ++n)
    if (!(std::fabs(t.m[n] - id.m[n]) <= 1e-6f)) return false;
  return std::fabs(t.p.x) <= 1e-6f && std::fabs(t.p.y) <= 1e-6f && std::fabs(t.p.z) <= 1e-6f;
}

}  // namespace vx::e3d
