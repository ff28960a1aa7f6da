// Textures: shared, reference-counted records of frame canvases with flags,
// blend mode, coordinate set and an optional 2D transform of the texture
// coordinates.  The frame canvases come from frame sets, which load image
// files (whole or cut into cells) or make blank canvases, and share loads of
// the same file with the same flags and cell layout through a cache.
//
// Texture flags: 1 colour, 2 alpha, 4 masked, 8 mip-mapped, 16 clamp U,
// 32 clamp V, 64 sphere map; 0x1000 is added for every texture canvas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {
class Canvas;
}

namespace vx::e3d {

namespace texflags {
constexpr uint32_t kColor = 1, kAlpha = 2, kMasked = 4, kMipmap = 8, kClampU = 16,
                   kClampV = 32, kSphereMap = 64, kTextureCanvas = 0x1000,
                   kSystemMemory = 0x2000;
}

// A handle to one frame set.  Copies share it.
class TextureFrames {
 public:
  TextureFrames() = default;
  // `count` blank canvases of the graphics device; creation stops at the
  // first one that cannot be made.  Never cached.
  TextureFrames(int32_t width, int32_t height, uint32_t flags, int32_t count);
  // The cached load.  Frame width 0 loads the file as one frame; otherwise
  // the image is cut into w × h cells from cell `first` on, `count` of them.
  // A file that does not load (or cells past the last) gives no frames.
  TextureFrames(std::string_view file, uint32_t flags, int32_t w, int32_t h, int32_t first,
                int32_t count);
  TextureFrames(const TextureFrames& o);
  TextureFrames& operator=(const TextureFrames& o);
  ~TextureFrames();

  const std::vector<Canvas*>& frames() const;
  // The name the set was cached under ("" for blank sets).
  const std::string& name() const;
  bool operator==(const TextureFrames& o) const { return rec_ == o.rec_; }

  struct Record;

 private:
  explicit TextureFrames(Record* r) : rec_(r) {}
  void release();
  Record* rec_ = nullptr;
};

// Texture files named inside a model are looked for here first (lower-
// cased; empty: not at all).
void setTexturePath(std::string_view path);
const std::string& texturePath();
// Frame set records alive.
int32_t activeTextureRecords();

// Flags added to every texture loaded from a file whose lower-cased name
// contains the (lower-cased) text; an empty text matches every name.
void clearTextureFilters();
void addTextureFilter(std::string_view text, uint32_t flags);

class Texture {
 public:
  Texture() = default;  // null
  Texture(std::string_view file, uint32_t flags);
  Texture(std::string_view file, uint32_t flags, int32_t frameWidth, int32_t frameHeight,
          int32_t first, int32_t count);
  Texture(int32_t width, int32_t height, uint32_t flags, int32_t count);
  Texture(const Texture& o);
  Texture& operator=(const Texture& o);
  ~Texture();

  bool isNull() const { return rec_ == nullptr; }
  bool operator==(const Texture& o) const { return rec_ == o.rec_; }

  // The commands pass 1/scale, the negated offsets and minus the angle.
  void setScale(float u, float v);
  void setPosition(float u, float v);
  void setRotation(float radians);
  void setBlend(int32_t mode);
  void setCoords(int32_t set);
  // The stored (already inverted) scale; 1 without a record.
  float getScaleU() const;
  float getScaleV() const;
  int32_t getBlend() const;
  int32_t getCoords() const;
  bool isTransparent() const;
  // Null outside 0 .. frame count − 1.
  Canvas* getCanvas(int32_t frame) const;
  int32_t frameCount() const;
  // The flags the frame canvases were made with (0 without frames).
  uint32_t getFlags() const;
  // Null without a transform; else 4 rows of 3: (cos r·su, −sin r·sv),
  // (sin r·su, cos r·sv), (u offset, v offset) - the translation in row 2
  // because the device transforms (u, v, 1).
  const float* getMatrix() const;
  const TextureFrames& frameSet() const;

  struct Record;

 private:
  void init(const TextureFrames& frames, uint32_t flags);
  void release();
  Record* rec_ = nullptr;
};

}  // namespace vx::e3d
