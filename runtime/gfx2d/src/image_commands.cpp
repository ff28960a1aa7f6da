// Image commands: images as lists of frame canvases, loaded, made, cut,
// drawn, tiled, masked, handled, transformed, saved, freed and tested for
// overlap and pixel-exact collision.
#include <algorithm>
#include <cmath>
#include <string>

#include "graphics_state.h"
#include "vexil/handles.h"
#include "vexil/lang_strings.h"
#include "vexil/paths.h"

namespace vx {

// ---------------------------------------------------------------------------
// Shared with the graphics commands.

std::string withFailedLoad(const char* message, const std::string& file) {
  return file.empty() ? std::string(message) : std::string(message) + " (" + file + " did not load)";
}

// Handle 0 is tested first because only it can come from a failed load, so only it gets the
// message with the file name. Any other bad handle gets the plain text from require.
vxImage* imageArg(int32_t handle) {
  if (handle == 0) runtimeError(withFailedLoad("Image does not exist", gstate().failedImageLoad).c_str());
  return require<vxImage>(handle, kImage, "Image does not exist");
}

// An image with no frames fails here even for frame 0. Commands that work on the whole image rely
// on that: they call frameArg(image, 0) and drop the result, just to raise the usual error for a
// bad handle or an empty image before they start.
Canvas* frameArg(int32_t handle, int32_t frame) {
  vxImage* img = imageArg(handle);
  // Checked in every run: a bad frame must never reach past the list.
  if (frame < 0 || size_t(frame) >= img->frames.size()) runtimeError("Image frame out of range");
  return img->frames[size_t(frame)];
}

// From here on the images list owns the record, and freeImage deletes it. The id is kept in the
// record so that freeImage can take the handle out again from the pointer alone.
int32_t addImage(vxImage* image) {
  image->id = handles().add(kImage, image);
  gstate().images.push_back(image);
  return image->id;
}

void freeImage(vxImage* image) {
  GraphicsState& st = gstate();
  auto it = std::find(st.images.begin(), st.images.end(), image);
  // An image that is not in the list was never added or is already freed, so its record must not
  // be read. The search compares pointers only.
  if (it == st.images.end()) return;
  st.images.erase(it);
  handles().remove(image->id);
  // With no device open there is nothing to free the canvases through, so only the record and its
  // handle go. That is why this asks graphicsDevice() and not device(), which would raise an
  // error.
  GraphicsDevice* d = graphicsDevice();
  if (d) {
    // The drawing target is moved before the first canvas is freed; otherwise currentBuffer would
    // be left pointing at a freed frame.
    for (Canvas* f : image->frames)
      if (f == st.currentBuffer) setCurrentBuffer(d->frontCanvas());
    for (Canvas* f : image->frames) d->freeCanvas(f);
  }
  delete image;
}

// The loop ends because freeImage erases the entry it is given, and each pointer comes from the
// list itself. Newest images go first.
void freeAllImages() {
  GraphicsState& st = gstate();
  while (!st.images.empty()) freeImage(st.images.back());
}

namespace {

GraphicsState& st() { return gstate(); }

Canvas& cur() {
  Canvas* c = currentBuffer();
  if (!c) runtimeError("Buffer does not exist");
  return *c;
}

// Does not look at the current buffer, so a caller must make sure that none of these canvases is
// the drawing target. Canvases just made cannot be; TFormImage moves the target away before it
// frees old frames.
void freeFrames(std::vector<Canvas*>& frames) {
  GraphicsDevice& d = device();
  for (Canvas* f : frames) d.freeCanvas(f);
  frames.clear();
}

int32_t LoadImage(ScriptString* file) {
  const std::string name = takeString(file);
  Canvas* c = device().loadCanvas(name, 0);
  if (!c) {
    st().failedImageLoad = name;
    return 0;
  }
  if (st().autoMidHandle) c->setHandle(c->getWidth() / 2, c->getHeight() / 2);
  auto* img = new vxImage;
  img->frames.push_back(c);
  return addImage(img);
}

int32_t CopyImage(int32_t image) {
  // Raises the error for an image without frames, which the loop below would otherwise turn into
  // an empty copy.
  frameArg(image, 0);
  vxImage* src = imageArg(image);
  GraphicsDevice& d = device();
  std::vector<Canvas*> copies;
  for (Canvas* f : src->frames) {
    Canvas* c = d.createCanvas(f->getWidth(), f->getHeight(), 0);
    if (!c) {
      freeFrames(copies);
      return 0;
    }
    // The source's handle would shift the blit, so it is cleared for the copy and put back right
    // after. The copy then gets the same handle and mask colour, whatever the auto mid-handle
    // setting is.
    const int32_t hx = f->handleX(), hy = f->handleY();
    f->setHandle(0, 0);
    c->blit(0, 0, *f, 0, 0, f->getWidth(), f->getHeight(), true);
    f->setHandle(hx, hy);
    c->setHandle(hx, hy);
    c->setMaskColor(f->getMaskColor());
    copies.push_back(c);
  }
  auto* img = new vxImage;
  img->frames = std::move(copies);
  return addImage(img);
}

// With a frame count below 1 the loop makes nothing and the result is an image with an empty list:
// its handle is valid, but frameArg raises an error for every frame of it.
int32_t CreateImage(int32_t w, int32_t h, int32_t frames) {
  // A size the canvas cannot take is the documented failure: 0.
  if (w <= 0 || h <= 0) return 0;
  GraphicsDevice& d = device();
  std::vector<Canvas*> made;
  for (int32_t i = 0; i < frames; ++i) {
    Canvas* c = d.createCanvas(w, h, 0);
    if (!c) {
      // All or nothing: frames made before the failure are given back, so no half-filled image is
      // registered.
      freeFrames(made);
      return 0;
    }
    if (st().autoMidHandle) c->setHandle(w / 2, h / 2);
    made.push_back(c);
  }
  auto* img = new vxImage;
  img->frames = std::move(made);
  return addImage(img);
}

int32_t LoadAnimImage(ScriptString* file, int32_t cellW, int32_t cellH, int32_t first,
                      int32_t count) {
  const std::string name = takeString(file);
  if (count < 1) runtimeError("Illegal frame count");
  if (first < 0) runtimeError("Illegal first frame");
  if (cellW < 1 || cellH < 1) runtimeError("Illegal cell size");
  GraphicsDevice& d = device();
  Canvas* sheet = d.loadCanvas(name, canvasflags::SystemMemory);
  if (!sheet) {
    st().failedImageLoad = name;
    return 0;
  }
  const int32_t sw = sheet->getWidth(), sh = sheet->getHeight();
  // Only whole cells count. A 100x64 sheet with 32x32 cells gives 3 per row and 2 rows, 6 cells;
  // the last 4 columns of pixels are ignored.
  const int32_t perRow = sw / cellW, rows = sh / cellH;
  if (int64_t(perRow) * rows < int64_t(first) + count) {
    // The sheet is freed before the error is raised, since control does not come back here. This
    // test also guards the division below: a cell larger than the sheet gives 0 cells, and count
    // is at least 1, so perRow is not 0 past this point.
    d.freeCanvas(sheet);
    runtimeError(("Not enough frames in bitmap (" + name + ")").c_str());
  }
  sheet->setHandle(0, 0);
  // Cells are numbered from 0, left to right and then down. With 3 per row and 32x32 cells, first
  // = 4 starts at x = 32, y = 32.
  int32_t x = (first % perRow) * cellW, y = (first / perRow) * cellH;
  std::vector<Canvas*> made;
  for (int32_t i = 0; i < count; ++i) {
    Canvas* c = d.createCanvas(cellW, cellH, 0);
    if (!c) {
      freeFrames(made);
      d.freeCanvas(sheet);
      return 0;
    }
    c->blit(0, 0, *sheet, x, y, cellW, cellH, true);
    if (st().autoMidHandle) c->setHandle(cellW / 2, cellH / 2);
    made.push_back(c);
    x += cellW;
    // Moves to the next row once a whole cell no longer fits. On a sheet 100 wide, x = 96 would
    // need 128 pixels, so x returns to 0.
    if (int64_t(x) + cellW > sw) {
      x = 0;
      y += cellH;
    }
  }
  d.freeCanvas(sheet);
  auto* img = new vxImage;
  img->frames = std::move(made);
  return addImage(img);
}

void FreeImage(int32_t image) {
  // Unlike the other image commands, freeing a handle that is no image (0, an
  // image freed already, another kind of object) is no error: it does nothing.
  // Freeing twice is therefore harmless, and since ids are not reused a stale
  // handle can never free some newer image.
  if (auto* img = handles().get<vxImage>(image, kImage)) freeImage(img);
}

int32_t SaveImage(int32_t image, ScriptString* file, int32_t frame) {
  const std::string name = takeString(file);
  Canvas* f = frameArg(image, frame);
  return writeBmp(*f, PathResolver::resolve(name)) ? 1 : 0;
}

void GrabImage(int32_t image, int32_t x, int32_t y, int32_t frame) {
  Canvas* f = frameArg(image, frame);
  Canvas& b = cur();
  // Opens the whole frame for writing, so a smaller viewport set on it earlier does not clip the
  // copy.
  f->setViewport(0, 0, f->getWidth(), f->getHeight());
  // The place DrawImage would cover at x, y, in the buffer's own pixels: with x = 100, an origin
  // of 20 and a handle of 16 the copy starts at 104. It must be worked out before the origin and
  // handle are cleared below, because the frame may itself be the current buffer.
  const int64_t sx = int64_t(x) + b.originX() - f->handleX();
  const int64_t sy = int64_t(y) + b.originY() - f->handleY();
  if (sx < INT32_MIN || sx > INT32_MAX || sy < INT32_MIN || sy > INT32_MAX) return;
  // A plain copy: neither the frame's origin nor the buffer's handle moves it.
  const int32_t ox = f->originX(), oy = f->originY();
  const int32_t bhx = b.handleX(), bhy = b.handleY();
  f->setOrigin(0, 0);
  b.setHandle(0, 0);
  f->blit(0, 0, b, int32_t(sx), int32_t(sy), f->getWidth(), f->getHeight(), true);
  b.setHandle(bhx, bhy);
  f->setOrigin(ox, oy);
}

int32_t ImageBuffer(int32_t image, int32_t frame) { return frameArg(image, frame)->id(); }

void DrawImage(int32_t image, int32_t x, int32_t y, int32_t frame) {
  Canvas* f = frameArg(image, frame);
  cur().blit(x, y, *f, 0, 0, f->getWidth(), f->getHeight(), false);
}

// Differs from DrawImage only in the last argument of blit, which asks for a solid copy instead of
// one that honours the mask colour.
void DrawBlock(int32_t image, int32_t x, int32_t y, int32_t frame) {
  Canvas* f = frameArg(image, frame);
  cur().blit(x, y, *f, 0, 0, f->getWidth(), f->getHeight(), true);
}

// Covers the buffer's viewport with copies of the frame, laid out so that one of them would fall
// on x, y. The 64-bit sums keep far-off positions from wrapping.
void tile(int32_t image, int32_t x, int32_t y, int32_t frame, bool solid) {
  Canvas* f = frameArg(image, frame);
  Canvas& b = cur();
  int32_t vx, vy, vw, vh;
  b.getViewport(vx, vy, vw, vh);
  const int64_t w = f->getWidth(), h = f->getHeight();
  // The viewport's corner in drawing co-ordinates.
  const int64_t ax = int64_t(vx) - b.originX() + f->handleX();
  const int64_t ay = int64_t(vy) - b.originY() + f->handleY();
  // How far the first tile edge lies past the viewport's corner, from 0 to w. With ax = 0 and w =
  // 32, x = 70 gives 6 and x = -10 gives 32 - 10 = 22. An exact multiple on the negative side
  // gives w, not 0, which the extra tile before the corner makes good.
  const int64_t offX = x >= ax ? (x - ax) % w : w - ((ax - x) % w);
  const int64_t offY = y >= ay ? (y - ay) % h : h - ((ay - y) % h);
  // Starts one tile early to fill the strip before the first edge: an offset of 22 with w = 32
  // puts the first column at -10.
  for (int64_t r = -h; r < vh; r += h)
    for (int64_t c = -w; c < vw; c += w) {
      const int64_t px = ax + offX + c, py = ay + offY + r;
      if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) continue;
      b.blit(int32_t(px), int32_t(py), *f, 0, 0, int32_t(w), int32_t(h), solid);
    }
}

void TileImage(int32_t image, int32_t x, int32_t y, int32_t frame) {
  tile(image, x, y, frame, false);
}
void TileBlock(int32_t image, int32_t x, int32_t y, int32_t frame) {
  tile(image, x, y, frame, true);
}

void DrawImageRect(int32_t image, int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw,
                   int32_t rh, int32_t frame) {
  Canvas* f = frameArg(image, frame);
  cur().blit(x, y, *f, rx, ry, rw, rh, false);
}

void DrawBlockRect(int32_t image, int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw,
                   int32_t rh, int32_t frame) {
  Canvas* f = frameArg(image, frame);
  cur().blit(x, y, *f, rx, ry, rw, rh, true);
}

void MaskImage(int32_t image, int32_t r, int32_t g, int32_t b) {
  frameArg(image, 0);
  // Packed as 0xRRGGBB: 255, 128, 0 becomes 0xFF8000.
  const uint32_t rgb = (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
  for (Canvas* f : imageArg(image)->frames) f->setMaskColor(rgb);
}

void HandleImage(int32_t image, int32_t x, int32_t y) {
  frameArg(image, 0);
  for (Canvas* f : imageArg(image)->frames) f->setHandle(x, y);
}

void MidHandle(int32_t image) {
  frameArg(image, 0);
  // Halves are whole numbers, so a frame 33 wide gets handle 16.
  for (Canvas* f : imageArg(image)->frames) f->setHandle(f->getWidth() / 2, f->getHeight() / 2);
}

// Read when an image is loaded or created; images that exist already keep their handles.
void AutoMidHandle(int32_t enable) { st().autoMidHandle = enable != 0; }

// Frame 0 answers for the whole image, as all frames share one size.
int32_t ImageWidth(int32_t image) { return frameArg(image, 0)->getWidth(); }
int32_t ImageHeight(int32_t image) { return frameArg(image, 0)->getHeight(); }
int32_t ImageXHandle(int32_t image) { return frameArg(image, 0)->handleX(); }
int32_t ImageYHandle(int32_t image) { return frameArg(image, 0)->handleY(); }

// Replaces the frames but keeps the record, so the script's handle stays valid. Each call starts
// from the present frames, not from the picture first loaded: two turns of 10 degrees add up to
// 20, with the pixels resampled twice.
void TFormImage(int32_t image, float a, float b, float c, float d) {
  frameArg(image, 0);
  vxImage* img = imageArg(image);
  // The old frames are freed at the end, so the drawing target must leave them first. It stays on
  // the front buffer even when a transform fails.
  GraphicsDevice& dev = device();
  for (Canvas* f : img->frames)
    if (f == st().currentBuffer) setCurrentBuffer(dev.frontCanvas());
  // Every frame is transformed before any is replaced, so a failure leaves
  // the image as it was.
  std::vector<Canvas*> made;
  for (Canvas* f : img->frames) {
    bool illegal = false;
    Canvas* t = transformCanvas(dev, *f, a, b, c, d, st().tformFilter, &illegal);
    if (!t) {
      freeFrames(made);
      runtimeError(illegal ? "Illegal image transform" : "Out of memory");
    }
    made.push_back(t);
  }
  // After the swap, made holds the old frames, and these are what is freed.
  std::swap(img->frames, made);
  freeFrames(made);
}

void ScaleImage(int32_t image, float xs, float ys) { TFormImage(image, xs, 0, 0, ys); }

void ResizeImage(int32_t image, float w, float h) {
  Canvas* f = frameArg(image, 0);
  // The factors come from frame 0 and apply to all frames: 64x32 resized to 128x16 scales by 2 and
  // 0.5.
  TFormImage(image, w / float(f->getWidth()), 0, 0, h / float(f->getHeight()));
}

void RotateImage(int32_t image, float angle) {
  // Degrees to radians: 90 becomes about 1.5708, which gives a matrix close to 0, 1, -1, 0.
  const float t = angle * 0.0174532924f;
  const float cs = std::cos(t), sn = std::sin(t);
  TFormImage(image, cs, sn, -sn, cs);
}

void TFormFilter(int32_t enable) { st().tformFilter = enable != 0; }

// Compares frame 0 of both images by their rectangles alone; ImagesCollide passes false to have
// the pixels tested, on frames of the caller's choice.
int32_t ImagesOverlap(int32_t i1, int32_t x1, int32_t y1, int32_t i2, int32_t x2, int32_t y2) {
  Canvas* a = frameArg(i1, 0);
  Canvas* b = frameArg(i2, 0);
  return a->collide(x1, y1, *b, x2, y2, true) ? 1 : 0;
}

int32_t ImagesCollide(int32_t i1, int32_t x1, int32_t y1, int32_t f1, int32_t i2, int32_t x2,
                      int32_t y2, int32_t f2) {
  Canvas* a = frameArg(i1, f1);
  Canvas* b = frameArg(i2, f2);
  return a->collide(x1, y1, *b, x2, y2, false) ? 1 : 0;
}

int32_t RectsOverlap(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2,
                     int32_t w2, int32_t h2) {
  // Right and bottom edges are exclusive, so rectangles that only touch do not overlap: x1 = 0, w1
  // = 10 against x2 = 10 gives 0. The 64-bit sums keep an edge beyond the 32-bit range from
  // wrapping round to a negative one.
  if (int64_t(x1) + w1 <= x2 || x1 >= int64_t(x2) + w2 || int64_t(y1) + h1 <= y2 ||
      y1 >= int64_t(y2) + h2)
    return 0;
  return 1;
}

int32_t ImageRectOverlap(int32_t image, int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw,
                         int32_t rh) {
  return frameArg(image, 0)->rectCollide(x, y, rx, ry, rw, rh, true) ? 1 : 0;
}

int32_t ImageRectCollide(int32_t image, int32_t x, int32_t y, int32_t frame, int32_t rx,
                         int32_t ry, int32_t rw, int32_t rh) {
  return frameArg(image, frame)->rectCollide(x, y, rx, ry, rw, rh, false) ? 1 : 0;
}

}  // namespace

// Each string is the command's script signature and must match its function in order and type: %
// marks an integer, # a float and $ a string, a leading % means an integer result, and =0 gives
// the default for an argument left out. So "%SaveImage%image$bmpfile%frame=0" returns an integer
// and saves frame 0 unless told otherwise.
void imageCommandsLink(RegisterFn cb) {
  cb("%LoadImage$bmpfile", cmd<&LoadImage>());
  cb("%CopyImage%image", cmd<&CopyImage>());
  cb("%CreateImage%width%height%frames=1", cmd<&CreateImage>());
  cb("%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count", cmd<&LoadAnimImage>());
  cb("FreeImage%image", cmd<&FreeImage>());
  cb("%SaveImage%image$bmpfile%frame=0", cmd<&SaveImage>());
  cb("GrabImage%image%x%y%frame=0", cmd<&GrabImage>());
  cb("%ImageBuffer%image%frame=0", cmd<&ImageBuffer>());
  cb("DrawImage%image%x%y%frame=0", cmd<&DrawImage>());
  cb("DrawBlock%image%x%y%frame=0", cmd<&DrawBlock>());
  cb("TileImage%image%x=0%y=0%frame=0", cmd<&TileImage>());
  cb("TileBlock%image%x=0%y=0%frame=0", cmd<&TileBlock>());
  cb("DrawImageRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0",
     cmd<&DrawImageRect>());
  cb("DrawBlockRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0",
     cmd<&DrawBlockRect>());
  cb("MaskImage%image%red%green%blue", cmd<&MaskImage>());
  cb("HandleImage%image%x%y", cmd<&HandleImage>());
  cb("MidHandle%image", cmd<&MidHandle>());
  cb("AutoMidHandle%enable", cmd<&AutoMidHandle>());
  cb("%ImageWidth%image", cmd<&ImageWidth>());
  cb("%ImageHeight%image", cmd<&ImageHeight>());
  cb("%ImageXHandle%image", cmd<&ImageXHandle>());
  cb("%ImageYHandle%image", cmd<&ImageYHandle>());
  cb("ScaleImage%image#xscale#yscale", cmd<&ScaleImage>());
  cb("ResizeImage%image#width#height", cmd<&ResizeImage>());
  cb("RotateImage%image#angle", cmd<&RotateImage>());
  cb("TFormImage%image#a#b#c#d", cmd<&TFormImage>());
  cb("TFormFilter%enable", cmd<&TFormFilter>());
  cb("%ImagesOverlap%image1%x1%y1%image2%x2%y2", cmd<&ImagesOverlap>());
  cb("%ImagesCollide%image1%x1%y1%frame1%image2%x2%y2%frame2", cmd<&ImagesCollide>());
  cb("%RectsOverlap%x1%y1%width1%height1%x2%y2%width2%height2", cmd<&RectsOverlap>());
  cb("%ImageRectOverlap%image%x%y%rect_x%rect_y%rect_width%rect_height", cmd<&ImageRectOverlap>());
  // Here the frame comes before the rectangle and has no default, unlike in the drawing commands,
  // where it is last.
  cb("%ImageRectCollide%image%x%y%frame%rect_x%rect_y%rect_width%rect_height",
     cmd<&ImageRectCollide>());
}

}  // namespace vx
