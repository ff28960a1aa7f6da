// The open display: front and back canvases, every canvas, font, movie and 3D
// resource made while it is open, and the presenter that shows the front
// canvas in the runtime window.  The runtime opens and closes it (through the
// opener that the graphics module registers) and owns it while it is open.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vexil/canvas.h"
#include "vexil/runtime.h"
#include "vexil/surface.h"

struct SDL_Surface;

namespace vx {

class GraphicsDevice;
class Font;
class Movie;

// Font style flags of loadFont.
namespace fontflags {
constexpr uint32_t Bold = 1;
constexpr uint32_t Italic = 2;
constexpr uint32_t Underline = 4;
}  // namespace fontflags

// ---------------------------------------------------------------------------
// 3D resources.  The 3D engine derives its scene from DeviceScene and makes it
// through the factory it registers; mesh buffers are plain memory the
// renderer reads (44-byte vertices: position, normal, diffuse, two texture
// co-ordinate sets; three 16-bit indices per triangle).
class DeviceScene {
 public:
  virtual ~DeviceScene() = default;
};

class MeshBuffer {
 public:
  static constexpr int kVertexBytes = 44;
  MeshBuffer(GraphicsDevice* device, int32_t maxVertices, int32_t maxTriangles);
  ~MeshBuffer();
  MeshBuffer(const MeshBuffer&) = delete;
  MeshBuffer& operator=(const MeshBuffer&) = delete;

  GraphicsDevice* device() const { return device_; }
  int32_t maxVertices() const { return maxVertices_; }
  int32_t maxTriangles() const { return maxTriangles_; }
  uint8_t* vertices() { return vertices_.data(); }
  uint16_t* indices() { return indices_.data(); }
  void lock() { locked_ = true; }
  void unlock() { locked_ = false; }
  bool locked() const { return locked_; }
  // Display loss: the memory is never lost, so there is nothing to keep.
  void backup() { unlock(); }
  void restore() {}

 private:
  GraphicsDevice* device_;
  int32_t maxVertices_, maxTriangles_;
  std::vector<uint8_t> vertices_;
  std::vector<uint16_t> indices_;
  bool locked_ = false;
};

bool writePng(Canvas& canvas, const std::string& path);

// Made by the 3D engine once the device has its z-buffer and formats; null
// when the scene cannot be made.
using SceneFactory = DeviceScene* (*)(GraphicsDevice& device, Canvas& back);
void setSceneFactory(SceneFactory factory);

// ---------------------------------------------------------------------------
class GraphicsDevice final : public DisplayDevice {
 public:
  // Made by the display opener; null when the display's canvases cannot be
  // had.
  static GraphicsDevice* open(Runtime& rt, const DisplaySetup& setup);
  ~GraphicsDevice() override;

  Runtime& runtime() const { return rt_; }
  const DisplaySetup& setup() const { return setup_; }
  Canvas* frontCanvas() const { return front_; }
  Canvas* backCanvas() const { return back_; }
  Font* defaultFont() const { return defaultFont_; }
  int32_t width() const { return front_->getWidth(); }
  int32_t height() const { return front_->getHeight(); }
  int32_t depth() const { return front_->getDepth(); }
  const SurfaceFormats& formats() const { return formats_; }
  const PixelFormat& displayFormat() const { return formats_.display; }

  // --- canvases --------------------------------------------------------------
  // Every canvas of the set is registered as a script handle (Canvas::id()).
  Canvas* createCanvas(int32_t width, int32_t height, uint32_t flags);  // cleared
  Canvas* loadCanvas(const std::string& fileName, uint32_t flags);    // not cleared
  void freeCanvas(Canvas* canvas);                                    // not in the set: nothing
  // The canvas when it is in the set or is the front or back canvas.
  Canvas* verifyCanvas(Canvas* canvas) const;
  const std::set<Canvas*>& canvases() const { return canvases_; }
  // Scaled converting copy, then damage of the destination rectangle.
  void copyCanvasRect(Canvas& dest, int32_t x, int32_t y, int32_t w, int32_t h, Canvas& source,
                      int32_t sx, int32_t sy, int32_t sw, int32_t sh);

  // --- display -----------------------------------------------------------------
  void vwait();
  void flip(bool vwait);
  int32_t scanLine();
  int32_t totalVidMem() const;
  int32_t availVidMem() const;
  void suspend();
  void resume();

  // --- fonts and movies ----------------------------------------------------------
  Font* loadFont(std::string_view name, int32_t height, uint32_t flags);
  Font* verifyFont(Font* font) const;
  // Canvases that used the font fall back to the default font; the default
  // font itself is never freed here.
  void freeFont(Font* font);
  const std::set<Font*>& fonts() const { return fonts_; }
  const std::set<std::string>& fontFiles() const { return fontFiles_; }
  Movie* openMovie(const std::string& fileName);
  void freeMovie(Movie* movie);
  Movie* verifyMovie(Movie* movie) const;

  // --- 3D ------------------------------------------------------------------------
  DeviceScene* createScene();  // at most one at a time
  void freeScene(DeviceScene* scene);
  DeviceScene* scene() const { return scenes_.empty() ? nullptr : *scenes_.begin(); }
  MeshBuffer* createMesh(int32_t maxVertices, int32_t maxTriangles, int32_t unused);
  void freeMesh(MeshBuffer* mesh);
  const PixelFormat& zBufferFormat() const { return zFormat_; }

  // --- DisplayDevice -------------------------------------------------------------
  uint32_t frontChanges() override { return front_->getChangeCounter(); }
  void takeBackPicture() override { front_->setChangeCounter(back_->getChangeCounter()); }
  void swapBuffers() override;
  bool present() override;
  void backup() override { suspend(); }
  void restore() override { resume(); }
  bool savePicture(const std::string& pngPath) override { return writePng(*front_, pngPath); }

  // Frames shown by present(), for tests: called with the front canvas each
  // time it is presented.
  using PresentSink = void (*)(const Canvas& front);
  static void setPresentSink(PresentSink sink);

 private:
  GraphicsDevice(Runtime& rt, const DisplaySetup& setup);
  Canvas* adopt(std::unique_ptr<Surface> surface, uint32_t flags);
  void unregister(Canvas* c);

  Runtime& rt_;
  DisplaySetup setup_;
  SurfaceFormats formats_;
  PixelFormat zFormat_;
  Canvas* front_ = nullptr;
  Canvas* back_ = nullptr;
  Font* defaultFont_ = nullptr;
  std::set<Font*> fonts_;
  std::set<Canvas*> canvases_;
  std::set<MeshBuffer*> meshes_;
  std::set<DeviceScene*> scenes_;
  std::set<Movie*> movies_;
  std::set<std::string> fontFiles_;
  // Presenter state: the canvas wrapped for SDL, and a staging surface in the
  // window's layout for scaled presents.
  SDL_Surface* staging_ = nullptr;
};

// ---------------------------------------------------------------------------
// A bitmap font: every character drawn once into a glyph sheet, white on
// black, from which text is blitted.
class Font final : public CanvasFont {
 public:
  ~Font() override;
  int32_t height() const override { return height_; }
  int32_t charWidth(uint8_t c) const override;
  void render(Canvas& target, uint32_t argb, int32_t x, int32_t y,
              std::string_view text) override;

  int32_t textWidth(std::string_view s) const;
  bool isPrintable(uint8_t c) const { return c >= first_ && c < last_; }
  int32_t maxWidth() const { return maxWidth_; }
  int32_t firstChar() const { return first_; }
  int32_t lastChar() const { return last_ - 1; }
  int32_t ascent() const { return ascent_; }
  const Canvas& sheet() const { return *sheet_; }
  // Packed (x << 16) | y of a character's cell on the sheet.
  uint32_t offsetOf(uint8_t c) const;
  int32_t id() const { return id_; }
  void setId(int32_t id) { id_ = id; }
  // The file the glyphs came from (after fontconfig's choice).
  const std::string& faceFile() const { return faceFile_; }

 private:
  friend class FontBuilder;
  Font() = default;
  GraphicsDevice* device_ = nullptr;
  std::unique_ptr<Canvas> sheet_;
  std::unique_ptr<Canvas> scratch_;
  int32_t maxWidth_ = 0, height_ = 0, ascent_ = 0;
  int32_t first_ = 0, last_ = 0, default_ = 0;
  std::vector<uint32_t> offsets_;
  std::vector<int32_t> widths_;
  std::string faceFile_;
  int32_t id_ = 0;
};

// Builds a font for a device (FreeType glyphs found through fontconfig);
// null when no face can be had.
Font* buildFont(GraphicsDevice& device, const std::string& face, int32_t height, uint32_t flags,
                const std::string& preferFile);

// Registers a font file with fontconfig for this process; false when it is
// not a usable font file.  clearAppFonts forgets every file added.
bool addAppFontFile(const std::string& path);
void clearAppFonts();

// ---------------------------------------------------------------------------
// A movie decoding into its frame canvas; its sound goes to an audio device
// of its own.
class Movie {
 public:
  ~Movie();
  // Decodes the next frame when its time has come (waiting for it) and
  // stretches it into {x, y, x + w, y + h} of `target` (no origin, no
  // viewport); false once the movie has ended.
  bool draw(Canvas& target, int32_t x, int32_t y, int32_t w, int32_t h);
  bool playing() const { return playing_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  Canvas* frame() const { return frame_; }
  int32_t id() const { return id_; }
  void setId(int32_t id) { id_ = id; }

  // Null when the file cannot be decoded.
  static Movie* open(GraphicsDevice& device, const std::string& path);

 private:
  struct Impl;
  Movie() = default;
  std::unique_ptr<Impl> impl_;
  bool playing_ = true;
  int32_t width_ = 0, height_ = 0;
  GraphicsDevice* device_ = nullptr;
  Canvas* frame_ = nullptr;
  int32_t id_ = 0;
};

// ---------------------------------------------------------------------------
// BMP writing (24 bits, bottom-up rows); false when the file could not be
// written.
bool writeBmp(Canvas& canvas, const std::string& path);
// The same picture as a 24-bit PNG file.
bool writePng(Canvas& canvas, const std::string& path);

// The canvas transformed by {a, b, c, d} about its handle (x' = a·x + b·y,
// y' = c·x + d·y), sampled nearest or bilinear, in a new canvas of the
// device; null when it cannot be made.  `illegal` tells a matrix that cannot
// be used (not invertible, not finite, or a result of more than 32767 pixels
// a side or 2^28 in all) from a canvas that could not be had.
Canvas* transformCanvas(GraphicsDevice& device, Canvas& source, float a, float b, float c,
                        float d, bool filter, bool* illegal = nullptr);

}  // namespace vx
