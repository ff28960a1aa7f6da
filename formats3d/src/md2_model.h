// Vertex-animated models read from MD2 files.  One MD2Rep per loaded file
// holds the decoded frames and texture coordinates and is shared, counted,
// by every copy of the entity; each MD2Model runs its own frame animation
// (modes, speed, frame range, transitions) and, when drawn, writes one
// interpolated frame into the rep's mesh buffer and queues it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "e3d_model.h"

namespace vx {
class MeshBuffer;
}

namespace vx::e3d {

// The 162 unit normals of the format, in engine axes (file (x, y, z)
// becomes (y, z, x)).
const Vector* md2Normals();

class MD2Rep {
 public:
  // An empty rep (frame count 0) when the bytes are not a sound MD2 file.
  explicit MD2Rep(std::span<const uint8_t> bytes);
  ~MD2Rep();
  MD2Rep(const MD2Rep&) = delete;
  MD2Rep& operator=(const MD2Rep&) = delete;

  int32_t frameCount() const { return frames_; }
  int32_t vertexCount() const { return vertexCount_; }
  int32_t triangleCount() const { return int32_t(indices_.size() / 3); }
  const Box& box() const { return box_; }
  // Three rep vertex numbers per triangle, winding reversed (0, 2, 1).
  const std::vector<uint16_t>& indices() const { return indices_; }
  const float* texCoords(int32_t v) const { return &uv_[size_t(v) * 2]; }
  // Position and normal of rep vertex v in frame f.
  void decode(int32_t f, int32_t v, Vector& pos, Vector& normal) const;
  // The raw compressed vertex of rep vertex v in frame f (x, y, z in engine
  // axes, then the normal index).
  void packed(int32_t f, int32_t v, uint8_t out[4]) const;
  // Every rep vertex between frames a and b by `fraction`, written in the
  // device's vertex layout (colour white, texture set 1 zero).
  void interpolate(int32_t a, int32_t b, float fraction, uint8_t* out) const;
  // The device buffer of the current scene (made on first use), or null.
  MeshBuffer* meshBuffer();
  // Test hook: positions decoded for the bounds by loads so far in this
  // process.
  static uint64_t boundsDecodes();

  int32_t references = 1;

 private:
  struct Frame {
    Vector scale, translate;  // engine axes
    size_t offset = 0;        // of this frame's file vertices in verts_
  };
  int32_t frames_ = 0, vertexCount_ = 0, numXyz_ = 0;
  Box box_;
  std::vector<Frame> frameInfo_;
  std::vector<uint8_t> verts_;    // the file's compressed vertices, all frames
  std::vector<uint16_t> repXyz_;  // file vertex of each rep vertex
  std::vector<float> uv_;
  std::vector<uint16_t> indices_;
  MeshBuffer* mesh_ = nullptr;
  uint64_t serial_ = 0;
};

class MD2Model final : public Model {
 public:
  static constexpr int32_t kTransition = 0x8000;

  explicit MD2Model(const std::string& file);
  explicit MD2Model(std::span<const uint8_t> bytes);
  // Shares the rep; the animation starts reset.
  MD2Model(const MD2Model& m);
  ~MD2Model() override;

  Entity* clone() override { return new MD2Model(*this); }
  MD2Model* getMD2Model() override { return this; }
  void animate(float elapsed) override;
  void render(const RenderView& view) override;

  bool loaded() const { return rep_->frameCount() > 0; }
  // Plays frames first..last (swapped when reversed, clamped to the file's
  // frames) in `mode` (low bits 0 stop, 1 loop, 2 ping-pong, else one-shot)
  // at `speed` frames per elapsed unit, blending into it over `transition`
  // updates when that is above 0.
  void animate(int32_t first, int32_t last, int32_t mode, float speed, float transition);
  int32_t animLength() const { return rep_->frameCount(); }
  float animTime() const { return time_; }
  bool animating() const { return mode_ != 0; }

  // The frame on screen: frames A and B and the blend between them.
  int32_t frameA() const { return a_; }
  int32_t frameB() const { return b_; }
  float fraction() const { return fraction_; }
  int32_t mode() const { return mode_; }
  const MD2Rep& rep() const { return *rep_; }
  // Writes every rep vertex as drawn now, in the device's vertex layout.
  void fill(uint8_t* out) const;

 private:
  void blendInto(std::vector<float>& out) const;
  // Vertex v as on screen now: the transition base `from` (position and
  // normal) blended toward frame f, or without one frames A and B blended.
  void vertexNow(int32_t v, int32_t f, const float* from, Vector& p, Vector& n) const;

  MD2Rep* rep_;
  int32_t mode_ = 0;
  float time_ = 0, speed_ = 0;
  int32_t first_ = 0, last_ = 0, length_ = 0;
  float fraction_ = 0;
  int32_t a_ = 0, b_ = 0;
  float t_ = 0, step_ = 0;
  std::vector<float> trans_;  // 6 floats per rep vertex: position, normal
};

}  // namespace vx::e3d
