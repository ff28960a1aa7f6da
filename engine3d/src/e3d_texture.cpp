/*
 * Loads, cuts and shares canvases for textures through two layers of reference-counted records. A
 * texture made from a file first completes its flags from the filters, then asks a frame set for
 * canvases; the set searches the cache and goes to the graphics device on a miss. The cache holds
 * no reference of its own, so a set leaves it and frees its canvases when the last handle goes.
 * Copied texture handles share one record, so a blend, coordinate set or transform set through one
 * shows in the others. The counts are plain integers without locking.
 */
#include "e3d_texture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vexil/canvas.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"
#include "vexil/lang_strings.h"

namespace vx::e3d {

// ---- frame sets ----------------------------------------------------------------------

struct TextureFrames::Record {
  // Starts at 1 for the handle that receives the new record.
  int32_t refs = 1;
  std::string name;
  uint32_t flags = 0;
  // The values asked for, which with name and flags form the cache key; frames may hold fewer
  // canvases than count.
  int32_t width = 0, height = 0, first = 0, count = 0;
  std::vector<Canvas*> frames;
  // True while g_cache holds the record. destroyRecord erases the result of std::find without
  // testing it, so the two must stay in step.
  bool cached = false;
};

namespace {

std::vector<TextureFrames::Record*> g_cache;  // searched from the start
std::string g_texturePath;
int32_t g_liveRecords = 0;
std::vector<std::pair<std::string, uint32_t>> g_filters;

TextureFrames::Record* newRecord() {
  ++g_liveRecords;
  return new TextureFrames::Record;
}

// Takes the record out of the cache before deleting it, so that lookup cannot return a dead
// pointer.
void destroyRecord(TextureFrames::Record* r) {
  if (r->cached) g_cache.erase(std::find(g_cache.begin(), g_cache.end(), r));
  if (GraphicsDevice* d = graphicsDevice())
    for (Canvas* c : r->frames) d->freeCanvas(c);
  --g_liveRecords;
  delete r;
}

// The count compared is the one asked for, not the frames got: a load that
// came to nothing is found again instead of being tried once more.
TextureFrames::Record* lookup(const std::string& name, uint32_t flags, int32_t w, int32_t h,
                              int32_t first, int32_t count) {
  for (TextureFrames::Record* r : g_cache)
    if (r->name == name && r->flags == flags && r->width == w && r->height == h &&
        r->first == first && r->count == count) {
      // The reference is taken here for the caller, who stores the pointer without counting again.
      ++r->refs;
      return r;
    }
  return nullptr;
}

// Fills frames with cells cut from the image when the size, first and count describe a cell
// layout, otherwise with the whole file as one frame. Any failure to load leaves frames empty,
// which is how the caller recognises it.
void loadFrames(TextureFrames::Record& r) {
  GraphicsDevice* d = graphicsDevice();
  if (!d) return;
  const int32_t w = r.width, h = r.height, first = r.first, count = r.count;
  if (w >= 1 && h >= 1 && first >= 0 && count >= 1) {
    // The sheet is only a source for copying, so it does not get the texture canvas flag; the
    // cells below get the full flags.
    const uint32_t plain = (r.flags & ~texflags::kTextureCanvas) | texflags::kSystemMemory;
    Canvas* image = d->loadCanvas(r.name, plain);
    if (!image) return;
    const int32_t iw = image->getWidth(), ih = image->getHeight();
    // Only whole cells count: an image of 130 × 64 with cells of 32 × 32 has 4 across and 2 down,
    // and the last 2 pixel columns are unused.
    const int64_t across = iw / w, down = ih / h;
    // The 64-bit sum cannot overflow. An image smaller than one cell has 0 cells and fails here,
    // before first % across could divide by zero.
    if (int64_t(first) + count <= across * down) {
      // With 4 cells of 32 × 32 across, cell 5 is in column 1 of row 1, so copying starts at x =
      // 32, y = 32.
      int32_t x = int32_t(first % across) * w, y = int32_t(first / across) * h;
      for (int32_t n = 0; n < count; ++n) {
        Canvas* c = d->createCanvas(w, h, r.flags);
        if (!c) break;
        d->copyCanvasRect(*c, 0, 0, w, h, *image, x, y, w, h);
        r.frames.push_back(c);
        x += w;
        // Starts a new row when another whole cell does not fit: in a width of 130, x = 128 wraps
        // because 160 is past the edge.
        if (x + w > iw) {
          x = 0;
          y += h;
        }
      }
    }
    d->freeCanvas(image);
    return;
  }
  if (Canvas* c = d->loadCanvas(r.name, r.flags)) r.frames.push_back(c);
}

TextureFrames::Record* loadRecord(const std::string& name, uint32_t flags, int32_t w, int32_t h,
                                  int32_t first, int32_t count) {
  TextureFrames::Record* r = newRecord();
  r->name = name;
  r->flags = flags;
  r->width = w, r->height = h, r->first = first, r->count = count;
  loadFrames(*r);
  return r;
}

}  // namespace

TextureFrames::TextureFrames(int32_t width, int32_t height, uint32_t flags, int32_t count)
    : rec_(newRecord()) {
  rec_->flags = flags;
  rec_->width = width, rec_->height = height, rec_->count = count;
  GraphicsDevice* d = graphicsDevice();
  for (int32_t n = 0; d && n < count; ++n) {
    Canvas* c = d->createCanvas(width, height, flags);
    if (!c) break;
    rec_->frames.push_back(c);
  }
}

// Looks for the bare file name under the texture path first, then for the full path. The resolved
// name is the cache key, so equal file names in different places stay separate sets.
TextureFrames::TextureFrames(std::string_view file, uint32_t flags, int32_t w, int32_t h,
                             int32_t first, int32_t count) {
  if (file.size() >= 2 && file[0] == '.' && file[1] == '\\') file.remove_prefix(2);
  if (!g_texturePath.empty()) {
    const std::string name = g_texturePath + toLower(fileNameOf(file));
    if ((rec_ = lookup(name, flags, w, h, first, count))) return;
    Record* r = loadRecord(name, flags, w, h, first, count);
    if (!r->frames.empty()) {
      r->cached = true;
      g_cache.push_back(r);
      rec_ = r;
      return;
    }
    // A miss under the texture path is not cached, so that place is tried again on each request,
    // while the result for the full path is remembered.
    destroyRecord(r);
  }
  const std::string name = toLower(fullPathOf(file));
  if ((rec_ = lookup(name, flags, w, h, first, count))) return;
  // Cached even without frames: asking again for a file that is not there
  // costs nothing.
  rec_ = loadRecord(name, flags, w, h, first, count);
  rec_->cached = true;
  g_cache.push_back(rec_);
}

TextureFrames::TextureFrames(const TextureFrames& o) : rec_(o.rec_) {
  if (rec_) ++rec_->refs;
}

TextureFrames& TextureFrames::operator=(const TextureFrames& o) {
  if (o.rec_) ++o.rec_->refs;
  release();
  rec_ = o.rec_;
  return *this;
}

TextureFrames::~TextureFrames() { release(); }

// The last handle destroys the record. Leaving rec_ null makes a repeated call do nothing.
void TextureFrames::release() {
  if (rec_ && --rec_->refs == 0) destroyRecord(rec_);
  rec_ = nullptr;
}

const std::vector<Canvas*>& TextureFrames::frames() const {
  static const std::vector<Canvas*> none;
  return rec_ ? rec_->frames : none;
}

const std::string& TextureFrames::name() const {
  static const std::string none;
  return rec_ ? rec_->name : none;
}

// Joined to file names as it stands, so it has to end in a separator. Sets already loaded keep
// their old names.
void setTexturePath(std::string_view path) { g_texturePath = toLower(path); }
const std::string& texturePath() { return g_texturePath; }
int32_t activeTextureRecords() { return g_liveRecords; }

void clearTextureFilters() { g_filters.clear(); }
void addTextureFilter(std::string_view text, uint32_t flags) {
  g_filters.emplace_back(toLower(text), flags);
}

// ---- textures ------------------------------------------------------------------------

struct Texture::Record {
  int32_t refs = 1;
  TextureFrames frames;
  // Pointers copied from frames; they stay valid because the frames handle beside them keeps the
  // set alive.
  std::vector<Canvas*> canvases;
  int32_t blend = 2;  // multiply
  int32_t coords = 0;
  bool transparent = false;
  float uScale = 1, vScale = 1, uOffset = 0, vOffset = 0, rotation = 0;
  // Once a setter has run, hasTransform stays true, so even a scale of 1, 1 makes getMatrix return
  // a matrix.
  bool hasTransform = false, matrixValid = false;
  float matrix[12] = {};
};

namespace {
// Masked textures also get colour and alpha, so a request of 4 becomes 0x1007.
uint32_t textureFlags(uint32_t flags) {
  flags |= texflags::kTextureCanvas;
  if (flags & texflags::kMasked) flags |= texflags::kColor | texflags::kAlpha;
  return flags;
}

// The flags of all matching filters add up. They go in before textureFlags, so a filter that adds
// kMasked brings colour and alpha too.
uint32_t filteredFlags(std::string_view file, uint32_t flags) {
  const std::string lower = toLower(file);
  for (const auto& [text, add] : g_filters)
    if (lower.find(text) != std::string::npos) flags |= add;
  return textureFlags(flags);
}
}  // namespace

// Expects the completed flags, so that alpha or masking added by a filter also marks the texture
// transparent.
void Texture::init(const TextureFrames& frames, uint32_t flags) {
  rec_ = new Record;
  rec_->frames = frames;
  rec_->canvases = frames.frames();
  rec_->transparent = (flags & (texflags::kMasked | texflags::kAlpha)) != 0;
}

Texture::Texture(std::string_view file, uint32_t flags) {
  flags = filteredFlags(file, flags);
  init(TextureFrames(file, flags, 0, 0, 0, 1), flags);
}

Texture::Texture(std::string_view file, uint32_t flags, int32_t frameWidth, int32_t frameHeight,
                 int32_t first, int32_t count) {
  flags = filteredFlags(file, flags);
  init(TextureFrames(file, flags, frameWidth, frameHeight, first, count), flags);
}

Texture::Texture(int32_t width, int32_t height, uint32_t flags, int32_t count) {
  flags = textureFlags(flags);
  init(TextureFrames(width, height, flags, count), flags);
}

Texture::Texture(const Texture& o) : rec_(o.rec_) {
  if (rec_) ++rec_->refs;
}

Texture& Texture::operator=(const Texture& o) {
  if (o.rec_) ++o.rec_->refs;
  release();
  rec_ = o.rec_;
  return *this;
}

Texture::~Texture() { release(); }

void Texture::release() {
  if (rec_ && --rec_->refs == 0) delete rec_;
  rec_ = nullptr;
}

float Texture::getScaleU() const { return rec_ ? rec_->uScale : 1; }
float Texture::getScaleV() const { return rec_ ? rec_->vScale : 1; }

void Texture::setScale(float u, float v) {
  if (!rec_) return;
  rec_->uScale = u, rec_->vScale = v;
  // Setters only mark the matrix stale; several changes in a row cost one rebuild, at the next
  // getMatrix.
  rec_->hasTransform = true, rec_->matrixValid = false;
}

void Texture::setPosition(float u, float v) {
  if (!rec_) return;
  rec_->uOffset = u, rec_->vOffset = v;
  rec_->hasTransform = true, rec_->matrixValid = false;
}

void Texture::setRotation(float radians) {
  if (!rec_) return;
  rec_->rotation = radians;
  rec_->hasTransform = true, rec_->matrixValid = false;
}

void Texture::setBlend(int32_t mode) {
  if (rec_) rec_->blend = mode;
}
void Texture::setCoords(int32_t set) {
  if (rec_) rec_->coords = set;
}
// A null texture reports 0, unlike a fresh record, which starts at 2.
int32_t Texture::getBlend() const { return rec_ ? rec_->blend : 0; }
int32_t Texture::getCoords() const { return rec_ ? rec_->coords : 0; }
bool Texture::isTransparent() const { return rec_ && rec_->transparent; }

Canvas* Texture::getCanvas(int32_t frame) const {
  if (!rec_ || frame < 0 || size_t(frame) >= rec_->canvases.size()) return nullptr;
  return rec_->canvases[size_t(frame)];
}

int32_t Texture::frameCount() const { return rec_ ? int32_t(rec_->canvases.size()) : 0; }

uint32_t Texture::getFlags() const {
  return rec_ && !rec_->canvases.empty() ? rec_->canvases[0]->flags() : 0;
}

// Rebuilds the matrix in the shared record when a setter has made it stale. Scale 2, 1 with offset
// 0.5, 0 and no rotation gives rows (2, 0, 0), (0, 1, 0), (0.5, 0, 0); entries not written here
// stay 0. The pointer is good only while some handle keeps the record.
const float* Texture::getMatrix() const {
  if (!rec_ || !rec_->hasTransform) return nullptr;
  if (!rec_->matrixValid) {
    const float c = std::cos(rec_->rotation), s = std::sin(rec_->rotation);
    float* m = rec_->matrix;
    m[0] = c * rec_->uScale;
    m[1] = -s * rec_->vScale;
    m[3] = s * rec_->uScale;
    m[4] = c * rec_->vScale;
    m[6] = rec_->uOffset;
    m[7] = rec_->vOffset;
    rec_->matrixValid = true;
  }
  return rec_->matrix;
}

const TextureFrames& Texture::frameSet() const {
  static const TextureFrames none;
  return rec_ ? rec_->frames : none;
}

}  // namespace vx::e3d
