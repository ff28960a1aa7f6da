// Textures named inside model files: looked for by their file part in the
// model's folder, then as named from the working folder ('\' or '/', case
// ignored).
#pragma once

#include <cstdint>
#include <string>

#include "e3d_texture.h"

namespace vx::e3d {

// Whether model readers load the textures they name (benchmarks and
// tests that measure parsing turn it off).
void setModelTexturesEnabled(bool on);
bool modelTexturesEnabled();

// The texture named `name` by the model file `modelFile`; a null Texture
// when textures are off.
Texture modelTexture(const std::string& modelFile, std::string name, uint32_t flags);

}  // namespace vx::e3d
