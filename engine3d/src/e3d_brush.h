// Brushes: the material of a surface or an entity (colour, alpha,
// shininess, blend, effects and eight texture layers).  A brush is a handle
// to a shared record that is copied on write, so surfaces, models and the
// script hold the same material cheaply.  A brush decides by itself whether
// it must be drawn blended.
#pragma once

#include <cstdint>

#include "e3d_texture.h"

namespace vx {
class Canvas;
}

namespace vx::e3d {

// Brush effects.  0x2000 (alpha test) is the blend decision's; 0x4000 and
// 0x8000 are set by the model formats.
namespace fx {
constexpr int32_t kFullBright = 1, kVertexColor = 2, kFlat = 4, kNoFog = 8, kNoCull = 16,
                  kAlphaTest = 0x2000, kSecondAmbient = 0x4000, kEmissiveVertexColor = 0x8000;
}

// Blend modes: 0 none (a brush's 0: decided by the brush), 1 alpha,
// 2 multiply, 3 add.
struct RenderLayer {
  Canvas* canvas = nullptr;        // null: unused
  const float* matrix = nullptr;  // 4 rows of 3, or null
  int32_t blend = 0;
  int32_t coords = 0;
};

// What the scene applies before drawing.
struct RenderState {
  static constexpr int kLayers = 8;
  float red = 1, green = 1, blue = 1, shininess = 0, alpha = 1;
  int32_t blend = 0;
  int32_t fx = 0;
  RenderLayer layers[kLayers];
};

class Brush {
 public:
  Brush();
  // `b` applied over `a` (an entity's brush over a surface's).
  Brush(const Brush& a, const Brush& b);
  Brush(const Brush& o);
  Brush& operator=(const Brush& o);
  ~Brush();

  void setColor(float r, float g, float b);
  void setShininess(float s);
  void setFX(int32_t fx);
  void setAlpha(float a);
  void setBlend(int32_t mode);
  // Layer 0..7; the frame's canvas (none when the frame is out of range).
  void setTexture(int layer, const Texture& texture, int32_t frame);

  float getAlpha() const;
  float getRed() const;
  float getGreen() const;
  float getBlue() const;
  float getShininess() const;
  int32_t getBlend() const;  // as set, before the decision
  int32_t getFX() const;
  int32_t layerCount() const;
  const Texture& getTexture(int layer) const;
  bool sharesWith(const Brush& o) const { return rec_ == o.rec_; }

  // The blend decision when something it depends on changed; the blend to
  // draw with, non-zero meaning blended.
  int32_t refresh() const;
  // Refreshed, with each used layer's matrix, blend and coordinate set taken
  // from its texture.
  const RenderState& getRenderState() const;
  // A deterministic strict weak order over the refreshed render states,
  // field by field; canvases by their handle.  Keys surface merging.
  bool operator<(const Brush& o) const;

  // Records in the pool (never freed) and on its free list: for tests.
  static int32_t pooledRecords();
  static int32_t freeRecords();

  struct Record;

 private:
  Record* own();
  void syncLayers() const;
  Record* rec_;
};

}  // namespace vx::e3d
