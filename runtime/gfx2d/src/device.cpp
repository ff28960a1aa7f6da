/*
 * Owns what belongs to one display: the front and back canvases, and the further canvases, fonts,
 * movies, meshes and scene made through it. Objects are kept in sets, and the verify and free
 * calls look a pointer up there before they use it, so an unknown or already freed one is turned
 * away untouched. Drawing goes to the back canvas, swapBuffers() exchanges the pixels, and
 * present() converts the front canvas into the SDL window. In a window front and back are the same
 * canvas, so code that visits both has to allow for that.
 */
#include <SDL.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx_internal.h"
#include "vexil/graphics_device.h"
#include "vexil/handles.h"
#include "vexil/lang_strings.h"
#include "vexil/paths.h"

namespace vx {

namespace {

// Both hooks are shared by all devices. While no factory is set, createScene() answers null.
SceneFactory g_sceneFactory = nullptr;
GraphicsDevice::PresentSink g_presentSink = nullptr;

// What the display offers scripts as video memory: a card of the period,
// less what our canvases take.
constexpr int64_t kVideoMemory = 64 * 1024 * 1024;

// Any depth other than 16 or 24 falls back to 32 bits.
PixelFormat layoutOfDepth(int32_t depth) {
  switch (depth) {
    case 16:
      return PixelFormat::rgb565();
    case 24:
      return PixelFormat::bgr24();
    default:
      return PixelFormat::xrgb8888();
  }
}

// Null counts as zero bytes, and the product is made in 64 bits.
int64_t bytesOf(const Canvas* c) {
  return c ? int64_t(c->pitch()) * c->getHeight() : 0;
}

}  // namespace

void setSceneFactory(SceneFactory factory) { g_sceneFactory = factory; }
void GraphicsDevice::setPresentSink(PresentSink sink) { g_presentSink = sink; }

// ---------------------------------------------------------------------------

MeshBuffer::MeshBuffer(GraphicsDevice* device, int32_t maxVertices, int32_t maxTriangles)
    : device_(device),
      maxVertices_(maxVertices),
      maxTriangles_(maxTriangles),
      vertices_(size_t(maxVertices) * kVertexBytes),
      indices_(size_t(maxTriangles) * 3) {}

MeshBuffer::~MeshBuffer() = default;

// ---------------------------------------------------------------------------

GraphicsDevice::GraphicsDevice(Runtime& rt, const DisplaySetup& setup)
    : rt_(rt), setup_(setup), formats_(layoutOfDepth(setup.depth)) {
  // The 3D side's textures are 32-bit, with and without alpha; z is 24 bits.
  const PixelFormat argb = PixelFormat::argb8888(), xrgb = PixelFormat::xrgb8888();
  for (int m = 0; m < 2; ++m) {
    formats_.texture[SurfaceFormats::Colour][m] = xrgb;
    formats_.texture[SurfaceFormats::AlphaOnly][m] = argb;
    formats_.texture[SurfaceFormats::ColourAlpha][m] = argb;
    formats_.texture[SurfaceFormats::MaskedTex][m] = argb;
  }
  formats_.caps.known = true;
  formats_.caps.powerOfTwo = true;
  formats_.caps.maxWidth = formats_.caps.maxHeight = 2048;
  // 24 bits of depth in a 32-bit pixel. Canvas::attachZBuffer() takes nothing but the pixel size
  // from this layout.
  zFormat_ = PixelFormat::fromMasks(32, 0, 0, 0, 0x00FFFFFF);
}

GraphicsDevice* GraphicsDevice::open(Runtime& rt, const DisplaySetup& setup) {
  std::unique_ptr<GraphicsDevice> dev(new GraphicsDevice(rt, setup));
  const bool fullScreen = setup.mode == kFullScreen;
  // Both surfaces are made before any canvas or handle exists, so a failure returns null with
  // nothing registered.
  auto frontSurface = Surface::create(setup.width, setup.height, dev->formats_.display);
  if (!frontSurface) return nullptr;
  std::unique_ptr<Surface> backSurface;
  if (fullScreen) {
    backSurface = Surface::create(setup.width, setup.height, dev->formats_.display);
    if (!backSurface) return nullptr;
  }
  // Front and back are not entered in canvases_. freeCanvas() therefore ignores them, and the
  // destructor deletes them itself.
  dev->front_ = new Canvas(dev.get(), std::move(frontSurface), 0);
  dev->front_->setId(handles().add(kCanvas, dev->front_));
  // In a window, front and back are one picture: one canvas.
  if (fullScreen) {
    dev->back_ = new Canvas(dev.get(), std::move(backSurface), 0);
    dev->back_->setId(handles().add(kCanvas, dev->back_));
  } else {
    dev->back_ = dev->front_;
  }
  dev->front_->cls();
  dev->back_->cls();
  // The font comes after the display canvases, which were made without one and receive it below.
  // It is put into fonts_ so that the destructor frees it. If it cannot be built, the device still
  // opens, and Canvas::text() draws nothing without a font.
  dev->defaultFont_ = buildFont(*dev, "courier", 12, 0, {});
  if (dev->defaultFont_) dev->fonts_.insert(dev->defaultFont_);
  dev->front_->setFont(dev->defaultFont_);
  dev->back_->setFont(dev->defaultFont_);
  return dev.release();
}

// Takes things down in order of dependence: scenes before the back canvas they draw on, fonts
// before the font files they were built from, and the display canvases near the end. The closing
// notice goes out first, while everything still exists.
GraphicsDevice::~GraphicsDevice() {
  graphicsDeviceClosing(this);
  while (!scenes_.empty()) freeScene(*scenes_.begin());
  while (!meshes_.empty()) freeMesh(*meshes_.begin());
  while (!movies_.empty()) freeMovie(*movies_.begin());
  // The set is emptied after the loop, not during it, because erasing the current element would
  // break the iteration.
  for (Font* f : fonts_) {
    if (f->id()) handles().remove(f->id());
    delete f;
  }
  fonts_.clear();
  defaultFont_ = nullptr;
  while (!canvases_.empty()) freeCanvas(*canvases_.begin());
  if (!fontFiles_.empty()) clearAppFonts();
  fontFiles_.clear();
  // In a window both pointers name one canvas, which must be deleted once.
  if (back_ != front_) {
    unregister(back_);
    delete back_;
  }
  unregister(front_);
  delete front_;
  if (staging_) SDL_FreeSurface(staging_);
}

// Clearing the id makes a second call harmless; an id of 0 means that there is no handle to
// remove.
void GraphicsDevice::unregister(Canvas* c) {
  if (c && c->id()) {
    handles().remove(c->id());
    c->setId(0);
  }
}

// ---------------------------------------------------------------------------
// Canvases.

Canvas* GraphicsDevice::adopt(std::unique_ptr<Surface> surface, uint32_t flags) {
  // Passes a failed creation or load through as null, so the callers can hand over the result of
  // the surface call unchecked.
  if (!surface) return nullptr;
  auto* c = new Canvas(this, std::move(surface), flags, defaultFont_);
  canvases_.insert(c);
  c->setId(handles().add(kCanvas, c));
  return c;
}

Canvas* GraphicsDevice::createCanvas(int32_t width, int32_t height, uint32_t flags) {
  Canvas* c = adopt(createSurface(width, height, flags, formats_), flags);
  // New canvases start in the clear colour. loadCanvas() must not do this, as it would wipe out
  // the picture.
  if (c) c->cls();
  return c;
}

Canvas* GraphicsDevice::loadCanvas(const std::string& fileName, uint32_t flags) {
  const std::string path = PathResolver::resolve(fileName);
  if (path.empty()) return nullptr;
  return adopt(loadImageSurface(path.c_str(), flags, formats_), flags);
}

// Null, the display canvases and canvases already freed are not in the set and are ignored. The
// notice goes out before the canvas is erased and deleted, so its receiver can still look at it.
void GraphicsDevice::freeCanvas(Canvas* canvas) {
  auto it = canvases_.find(canvas);
  if (it == canvases_.end()) return;
  graphicsCanvasFreed(canvas);
  canvases_.erase(it);
  unregister(canvas);
  delete canvas;
}

// Compares the pointer without following it, so a stale one gives null and is not dereferenced.
Canvas* GraphicsDevice::verifyCanvas(Canvas* canvas) const {
  if (canvas && (canvas == front_ || canvas == back_ || canvases_.count(canvas))) return canvas;
  return nullptr;
}

// Works on the surfaces directly, in pixels without origin or viewport. The target has to be told
// through damage(), or its mask, runs and texture levels would keep describing the old pixels. A
// negative size counts as zero there.
void GraphicsDevice::copyCanvasRect(Canvas& dest, int32_t x, int32_t y, int32_t w, int32_t h,
                                    Canvas& source, int32_t sx, int32_t sy, int32_t sw,
                                    int32_t sh) {
  copySurfaceRect(*dest.getSurface(), x, y, w, h, *source.getSurface(), sx, sy, sw, sh);
  dest.damage({x, y, int32_t(int64_t(x) + std::max(w, 0)), int32_t(int64_t(y) + std::max(h, 0))});
}

// ---------------------------------------------------------------------------
// Display.

void GraphicsDevice::vwait() { rt_.vwait(); }
void GraphicsDevice::flip(bool vwait) { rt_.flip(vwait); }

int32_t GraphicsDevice::scanLine() {
  // The virtual beam: 5% of each period is blanking, during which the query
  // fails and answers 0.
  if (rt_.inVBlank()) return 0;
  return int32_t(std::floor(rt_.refreshFraction() * height() * 1.05));
}

int32_t GraphicsDevice::totalVidMem() const { return int32_t(kVideoMemory); }

int32_t GraphicsDevice::availVidMem() const {
  // A deterministic run must not depend on what the program has loaded
  // before: it sees the memory of a display with nothing but its buffers.
  if (rt_.deterministic())
    return int32_t(std::max<int64_t>(0, kVideoMemory - bytesOf(front_) - (back_ != front_ ? bytesOf(back_) : 0)));
  // A shared front and back is counted once. In full screen, two buffers of 1280 bytes by 480 rows
  // take 1,228,800 bytes and leave 65,880,064 before canvases and fonts are counted.
  int64_t used = bytesOf(front_) + (back_ != front_ ? bytesOf(back_) : 0);
  for (const Canvas* c : canvases_) used += bytesOf(c);
  for (const Font* f : fonts_) used += bytesOf(&f->sheet());
  return int32_t(std::max<int64_t>(0, kVideoMemory - used));
}

void GraphicsDevice::suspend() {
  for (Canvas* c : canvases_) c->backup();
  for (MeshBuffer* m : meshes_) m->backup();
  if (back_ != front_) back_->backup();
  front_->backup();
}

// Goes through the objects in the reverse order of suspend(), so the display buffers come back
// first.
void GraphicsDevice::resume() {
  front_->restore();
  if (back_ != front_) back_->restore();
  for (MeshBuffer* m : meshes_) m->restore();
  for (Canvas* c : canvases_) c->restore();
}

void GraphicsDevice::swapBuffers() {
  // With a single picture there is nothing to exchange.
  if (back_ == front_) return;
  // Page flipping: the pictures change places, the canvases (and their
  // change counters) stay; the runtime presents the front after the swap.
  front_->swapPixels(*back_);
}

namespace {

// Shows the canvas's pixels in a 32-bit XRGB window layout, widening short
// channels by repeating their top bits, so that full intensity stays full
// (5-6-5 white is shown as white, not as 248/252/248).
bool isXrgb32(const SDL_PixelFormat* f) {
  // convertRowXrgb() writes words of the form 0x00RRGGBB, so red, green and blue have to sit
  // exactly there. An alpha mask makes no difference to the test.
  return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000u && f->Gmask == 0xFF00u &&
         f->Bmask == 0xFFu;
}

void convertRowXrgb(const PixelFormat& sf, const uint8_t* s, uint32_t* d, int n) {
  switch (sf.kind) {
    case PxKind::RGB565: {
      // 16-bit displays are the common case of a full-screen game: eight
      // pixels a step, each channel widened in its 16-bit lane, then blue and
      // green interleaved with red into XRGB.
      int i = 0;
      const __m128i five = _mm_set1_epi16(31), six = _mm_set1_epi16(63);
      for (; i + 8 <= n; i += 8) {
        // The unaligned load and store let a row start at any address.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
        const __m128i r = _mm_srli_epi16(v, 11);
        const __m128i g = _mm_and_si128(_mm_srli_epi16(v, 5), six);
        const __m128i b = _mm_and_si128(v, five);
        // Shifts the 5 bits to the top and fills the gap with their own upper bits: 31 becomes 255
        // and 16 becomes 132. Green does the same with 6 bits, so 63 becomes 255.
        const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
        const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
        const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
        const __m128i gb = _mm_or_si128(_mm_slli_epi16(g8, 8), b8);
        // Pairing each green-blue word with its red word yields 0x00RRGGBB in little-endian order.
        // The low half holds pixels 0 to 3, the high half 4 to 7.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi16(gb, r8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 4), _mm_unpackhi_epi16(gb, r8));
      }
      // Finishes the pixels that do not fill a step of eight, with the same widening, so the right
      // end of a row looks no different. A row of 20 leaves 4 for this loop.
      for (; i < n; ++i) {
        uint16_t v;
        std::memcpy(&v, s + 2 * i, 2);
        const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        d[i] = (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
      }
      break;
    }
    case PxKind::BGR24:
      for (int i = 0; i < n; ++i)
        d[i] = uint32_t(s[3 * i]) | (uint32_t(s[3 * i + 1]) << 8) | (uint32_t(s[3 * i + 2]) << 16);
      break;
    case PxKind::XRGB8888:
    case PxKind::ARGB8888:
      // The colour bytes already sit where the window wants them, so the row is copied whole, top
      // byte included.
      std::memcpy(d, s, size_t(n) * 4);
      break;
    default:
      for (int i = 0; i < n; ++i)
        d[i] = sf.readPixel(s + size_t(i) * sf.bytesPerPixel) & 0xFFFFFFu;
      break;
  }
}

}  // namespace

// Answers false when SDL fails, and true when there is simply nothing to show. The sink runs
// first, so it receives the front canvas even without a window.
bool GraphicsDevice::present() {
  if (g_presentSink) g_presentSink(*front_);
  SDL_Window* window = setup_.window;
  if (!window) return true;
  // Fetched anew for each picture, because SDL invalidates the old window surface when the window
  // is resized.
  SDL_Surface* ws = SDL_GetWindowSurface(window);
  if (!ws) return false;
  const PresentRect r = rt_.presentRect();
  if (r.w <= 0 || r.h <= 0) return true;  // minimised: nothing to show
  const Surface& s = *front_->getSurface();
  if ((r.x > 0 || r.y > 0 || r.w < ws->w || r.h < ws->h) &&
      (setup_.mode == kFullScreen || setup_.mode == kScaledWindow)) {
    // Black around the picture: only the strips it leaves, not the whole
    // window under it (a full-screen window is often far larger).
    const int top = std::clamp(r.y, 0, ws->h), bottom = std::clamp(r.y + r.h, top, ws->h);
    const SDL_Rect strips[4] = {{0, 0, ws->w, top},
                                {0, bottom, ws->w, ws->h - bottom},
                                {0, top, std::clamp(r.x, 0, ws->w), bottom - top},
                                {r.x + r.w, top, ws->w - (r.x + r.w), bottom - top}};
    for (const SDL_Rect& strip : strips)
      if (strip.w > 0 && strip.h > 0) SDL_FillRect(ws, &strip, 0);
  }
  bool ok = true;
  const bool unscaled = r.w == s.width() && r.h == s.height();
  if (isXrgb32(ws->format)) {
    // Our kernel straight into the window when unscaled, else into a staging
    // surface of the window's layout that SDL then stretches within it.
    SDL_Surface* target = ws;
    int tx = r.x, ty = r.y;
    if (!unscaled) {
      // The staging surface is kept from picture to picture and remade when the canvas size or the
      // window's pixel format differs. If making it fails, the pointer stays null and the next
      // call tries again.
      if (!staging_ || staging_->w != s.width() || staging_->h != s.height() ||
          staging_->format->format != ws->format->format) {
        if (staging_) SDL_FreeSurface(staging_);
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, s.width(), s.height(), 32, ws->format->format);
        // Without this the stretch could blend by the top byte, where a plain copy is wanted.
        if (staging_) SDL_SetSurfaceBlendMode(staging_, SDL_BLENDMODE_NONE);
      }
      if (!staging_) return false;
      target = staging_;
      tx = ty = 0;
    }
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    // Clips the picture to the target, since an unscaled one may start left of or above the
    // window. With tx = -10, x0 is 0 and reading starts at source column 10.
    const int x0 = std::max(0, tx), y0 = std::max(0, ty);
    const int x1 = std::min(target->w, tx + s.width()), y1 = std::min(target->h, ty + s.height());
    for (int y = y0; y < y1; ++y)
      convertRowXrgb(s.format(), s.at(x0 - tx, y - ty),
                     reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target->pixels) +
                                                 intptr_t(y) * target->pitch) + x0,
                     x1 - x0);
    // Has to come before the stretch, as SDL does not blit surfaces that are locked.
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (!unscaled) {
      SDL_Rect dst{r.x, r.y, r.w, r.h};
      const bool inside = dst.x >= 0 && dst.y >= 0 && dst.x + dst.w <= ws->w && dst.y + dst.h <= ws->h;
      // SDL_SoftStretch() rejects a rectangle that leaves the target, while SDL_BlitScaled() clips
      // it.
      ok = (inside ? SDL_SoftStretch(staging_, nullptr, ws, &dst)
                   : SDL_BlitScaled(staging_, nullptr, ws, &dst)) == 0;
    }
  } else {
    // Any other window layout: SDL converts.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
        s.pixels(), s.width(), s.height(), int(s.format().depth), s.pitch(), s.sdlPixelFormat());
    // The SDL surface merely wraps the canvas's pixels. Freeing it below leaves them in place.
    if (!src) return false;
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    ok = (unscaled ? SDL_BlitSurface(src, nullptr, ws, &dst)
                   : SDL_BlitScaled(src, nullptr, ws, &dst)) == 0;
    SDL_FreeSurface(src);
  }
  // The window is updated even if the copy failed; the result reports either failure.
  if (SDL_UpdateWindowSurface(window) != 0) ok = false;
  return ok;
}

// ---------------------------------------------------------------------------
// Fonts and movies.

Font* GraphicsDevice::loadFont(std::string_view name, int32_t height, uint32_t flags) {
  std::string face(name);
  std::string file;
  // A name with a "." in it is taken as a font file, anything else as the name of an installed
  // face. For "data/fonts/demo.ttf" the face becomes "demo".
  if (name.find('.') != std::string_view::npos) {
    const std::string resolved = PathResolver::resolve(name);
    file = resolved.empty() ? std::string() : fullPathOf(resolved);
    // fontFiles_ remembers what has been added, so loading more sizes from one file registers it
    // just once.
    if (!file.empty() && !fontFiles_.count(file) && addAppFontFile(file)) fontFiles_.insert(file);
    // The face is the file's name up to its first "." (folders dropped).
    std::string_view stem = name.substr(0, name.find('.'));
    const size_t slash = stem.find_last_of("/\\");
    if (slash != std::string_view::npos) stem = stem.substr(slash + 1);
    face = std::string(stem);
  }
  // The file is passed on only if it was really added. Otherwise the font is looked for by its
  // face name alone.
  Font* f = buildFont(*this, face, height, flags, fontFiles_.count(file) ? file : std::string());
  if (!f) return nullptr;
  fonts_.insert(f);
  f->setId(handles().add(kFont, f));
  return f;
}

Font* GraphicsDevice::verifyFont(Font* font) const {
  return font && fonts_.count(font) ? font : nullptr;
}

void GraphicsDevice::freeFont(Font* font) {
  // The default font cannot be freed, because canvases fall back on it below and new ones start
  // with it.
  if (!font || font == defaultFont_) return;
  auto it = fonts_.find(font);
  if (it == fonts_.end()) return;
  // No canvas may keep drawing with it.
  auto fallBack = [&](Canvas* c) {
    if (c && c->font() == font) c->setFont(defaultFont_);
  };
  // Has to happen before the delete, since canvases hold a plain pointer to their font. In a
  // window the second call finds the font already replaced.
  fallBack(front_);
  fallBack(back_);
  for (Canvas* c : canvases_) fallBack(c);
  fonts_.erase(it);
  if (font->id()) handles().remove(font->id());
  delete font;
}

Movie* GraphicsDevice::openMovie(const std::string& fileName) {
  const std::string path = PathResolver::resolve(fileName);
  if (path.empty()) return nullptr;
  // The movie joins the set and gets its handle only once it has opened, so a failure leaves
  // nothing to undo.
  Movie* m = Movie::open(*this, path);
  if (!m) return nullptr;
  movies_.insert(m);
  m->setId(handles().add(kMovie, m));
  return m;
}

void GraphicsDevice::freeMovie(Movie* movie) {
  auto it = movies_.find(movie);
  if (it == movies_.end()) return;
  movies_.erase(it);
  if (movie->id()) handles().remove(movie->id());
  delete movie;
}

Movie* GraphicsDevice::verifyMovie(Movie* movie) const {
  return movie && movies_.count(movie) ? movie : nullptr;
}

// ---------------------------------------------------------------------------
// 3D.

DeviceScene* GraphicsDevice::createScene() {
  // One scene at a time: a second request fails until the first scene has been freed.
  if (!scenes_.empty() || !g_sceneFactory) return nullptr;
  // The depth buffer must be on the back canvas before the factory runs, and it is taken off again
  // if the factory gives no scene.
  if (!back_->attachZBuffer(zFormat_)) return nullptr;
  DeviceScene* scene = g_sceneFactory(*this, *back_);
  if (!scene) {
    back_->detachZBuffer();
    return nullptr;
  }
  scenes_.insert(scene);
  return scene;
}

// Freeing the scene also frees all meshes of the device, so mesh pointers held elsewhere are stale
// afterwards.
void GraphicsDevice::freeScene(DeviceScene* scene) {
  auto it = scenes_.find(scene);
  if (it == scenes_.end()) return;
  while (!meshes_.empty()) freeMesh(*meshes_.begin());
  back_->detachZBuffer();
  scenes_.erase(it);
  delete scene;
}

MeshBuffer* GraphicsDevice::createMesh(int32_t maxVertices, int32_t maxTriangles, int32_t) {
  // Sizes are checked before anything is allocated; zero is accepted. The product needs 64 bits:
  // 1,000,000,000 triangles make 3,000,000,000 indices, more than 32 signed bits can hold.
  if (maxVertices < 0 || maxTriangles < 0 || maxVertices > 65536 ||
      int64_t(maxTriangles) * 3 > (int64_t(1) << 28))
    return nullptr;
  auto* m = new (std::nothrow) MeshBuffer(this, maxVertices, maxTriangles);
  if (m) meshes_.insert(m);
  return m;
}

// Meshes have no handle to remove, so leaving the set and being deleted is all there is to it.
void GraphicsDevice::freeMesh(MeshBuffer* mesh) {
  auto it = meshes_.find(mesh);
  if (it == meshes_.end()) return;
  meshes_.erase(it);
  delete mesh;
}

}  // namespace vx
