#include "model_texture.h"

#include "vexil/lang_strings.h"

namespace vx::e3d {

namespace {
bool g_enabled = true;
}

void setModelTexturesEnabled(bool on) { g_enabled = on; }
bool modelTexturesEnabled() { return g_enabled; }

Texture modelTexture(const std::string& modelFile, std::string name, uint32_t flags) {
  if (!g_enabled || name.empty()) return Texture();
  // The texture loader looks in its texture path first (the file part of
  // the name), then for the name as given from the working folder: a game
  // keeps its textures beside the model or in a folder of its own.  The
  // path is the model's folder even when a reader runs without the loading
  // command that normally sets it.
  const std::string saved = texturePath();
  setTexturePath(filePathOf(modelFile));
  Texture t(name, flags);
  setTexturePath(saved);
  return t;
}

}  // namespace vx::e3d
