#include "model_texture.h"

#include <algorithm>

#include "vexil/paths.h"

namespace vx::e3d {

namespace {
bool g_enabled = true;
}

void setModelTexturesEnabled(bool on) { g_enabled = on; }
bool modelTexturesEnabled() { return g_enabled; }

Texture modelTexture(const std::string& modelFile, std::string name, uint32_t flags) {
  if (!g_enabled || name.empty()) return Texture();
  std::replace(name.begin(), name.end(), '\\', '/');
  // Relative names are relative to the model's folder; the resolver then
  // matches each component ignoring case.
  std::string path = name;
  if (name[0] != '/') {
    std::string dir = modelFile;
    std::replace(dir.begin(), dir.end(), '\\', '/');
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "" : dir.substr(0, slash + 1);
    path = dir + name;
  }
  return Texture(PathResolver::resolve(path), flags);
}

}  // namespace vx::e3d
