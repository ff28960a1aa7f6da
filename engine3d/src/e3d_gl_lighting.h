// The lighting the fixed-function pipeline does, computed per vertex in the
// device's own terms, for the draws OpenGL's lights cannot light (a spot
// light's inner cone).  No OpenGL here: the device hands over its state and
// draws the colours.
#pragma once

#include <cstdint>
#include <vector>

#include "e3d_device.h"

namespace vx::e3d {

// Which of the material's colours a vertex's own colour stands for.
enum class VertexColour { None, AmbientAndDiffuse, Emissive };

// The device state the lighting reads: the eight light slots (a light counts
// when set and switched on), the material, and the scene's ambient colour
// (xRGB).
struct VertexLighting {
  const DeviceMatrix& world;
  const DeviceMatrix& view;
  const DeviceLight* lights;
  const bool* lightSet;
  const bool* lightOn;
  const DeviceMaterial& material;
  VertexColour vertexColour;
  bool specular;
  uint32_t sceneAmbient;
};

// Lights `count` device vertices from `base` into `lit`: RGBA of the lit
// colour for each vertex, then RGB of its specular part.
void lightVertices(const VertexLighting& in, const uint8_t* base, int32_t count,
                   std::vector<float>& lit);

}  // namespace vx::e3d
