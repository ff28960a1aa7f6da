// Pictures for the data set: an RGB raster with an optional colour key,
// drawn with Cairo and flattened so that no drawn pixel can be mistaken for
// the key once the game quantises the display to 5-6-5.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vexil_game_data.h"

namespace datagen {

struct Rgb {
  double r, g, b;  // 0..1
};
Rgb rgb(int hex);  // 0xRRGGBB
Rgb mix(Rgb a, Rgb b, double t);
Rgb shade(Rgb a, double f);  // f < 1 darker, > 1 lighter

// A finished picture: 0xRRGGBB per pixel, top row first.
struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// True when c lands on the key after 5-6-5 quantisation.
bool collidesWithMask(uint32_t c, int mask);

// A Cairo ARGB surface; transparent pixels become the key when flattened.
class Canvas {
 public:
  Canvas(int w, int h);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  cairo_t* cr() { return cr_; }
  int width() const { return w_; }
  int height() const { return h_; }
  // Pixels with alpha below half become `mask` (or `background` when the
  // picture has no key); the rest are made opaque, snapped to the 5-6-5 grid
  // and moved one step off the key if they landed on it.
  Image flatten(int mask, int background = 0x000000) const;

 private:
  int w_, h_;
  cairo_surface_t* surf_;
  cairo_t* cr_;
};

// Draws every frame of a sheet into its cell (origin at the cell's top-left,
// clipped to it) and flattens the result.
using FrameFn = std::function<void(cairo_t*, int frame)>;
Image drawSheet(const vxdata::Sheet& s, const FrameFn& fn);
int sheetWidth(const vxdata::Sheet& s);
int sheetHeight(const vxdata::Sheet& s);

// Drawing helpers: everything gets a dark 1-px outline.
void setColor(cairo_t* cr, Rgb c, double a = 1.0);
void fillOutlined(cairo_t* cr, Rgb fill, double lw = 1.4, Rgb outline = {0.08, 0.06, 0.1});
void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry);
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r);
void limb(cairo_t* cr, double x0, double y0, double x1, double y1, double width, Rgb c);
void star(cairo_t* cr, double cx, double cy, double r0, double r1, int points, double rot);

// Text through FreeType (DejaVu Sans Bold, found with fontconfig).
class TextFace {
 public:
  TextFace();
  ~TextFace();
  // Sets a font of `px` pixels on cr; the face stays owned by this object.
  void use(cairo_t* cr, double px);
  // Draws text with its left edge at x and baseline at y, filled and outlined.
  void draw(cairo_t* cr, double x, double y, const std::string& text, Rgb fill, Rgb outline,
            double outlineWidth);
  double advance(cairo_t* cr, const std::string& text);
  // Text centred on cx.
  void drawCentred(cairo_t* cr, double cx, double y, const std::string& text, Rgb fill,
                   Rgb outline, double outlineWidth);

 private:
  void* ftLib_;
  void* ftFace_;
  cairo_font_face_t* face_;
};
std::string findFontFile();

// Deterministic pseudo-random numbers (the same stream on every machine).
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return uint32_t(s_ >> 11);
  }
  int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }  // inclusive
  double real() { return (next() & 0xFFFFFF) / double(0x1000000); }
  double real(double lo, double hi) { return lo + (hi - lo) * real(); }

 private:
  uint64_t s_;
};

}  // namespace datagen
