#include "image.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace datagen {

Rgb rgb(int hex) {
  return {((hex >> 16) & 255) / 255.0, ((hex >> 8) & 255) / 255.0, (hex & 255) / 255.0};
}
Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb shade(Rgb a, double f) {
  auto c = [f](double v) { return std::clamp(f <= 1 ? v * f : v + (1 - v) * (f - 1), 0.0, 1.0); };
  return {c(a.r), c(a.g), c(a.b)};
}

static uint32_t quantise(uint32_t c) {
  uint32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  return ((r & 0xF8) << 16) | ((g & 0xFC) << 8) | (b & 0xF8);
}

bool collidesWithMask(uint32_t c, int mask) {
  if (mask < 0) return false;
  return quantise(c) == quantise(uint32_t(mask));
}

Canvas::Canvas(int w, int h) : w_(w), h_(h) {
  surf_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cr_ = cairo_create(surf_);
}
Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surf_);
}

Image Canvas::flatten(int mask, int background) const {
  cairo_surface_flush(surf_);
  Image img;
  img.w = w_;
  img.h = h_;
  img.px.resize(size_t(w_) * h_);
  const unsigned char* data = cairo_image_surface_get_data(surf_);
  int stride = cairo_image_surface_get_stride(surf_);
  uint32_t key = mask >= 0 ? uint32_t(mask) : uint32_t(background);
  for (int y = 0; y < h_; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    for (int x = 0; x < w_; ++x) {
      uint32_t p = row[x];
      uint32_t a = p >> 24;
      uint32_t out;
      if (a < 128) {
        out = key;
      } else {
        // Un-premultiply, then snap to the display's grid.
        uint32_t r = ((p >> 16) & 255) * 255 / a, g = ((p >> 8) & 255) * 255 / a,
                 b = (p & 255) * 255 / a;
        out = quantise((std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u));
        if (mask >= 0 && collidesWithMask(out, mask)) {
          // One 5-6-5 step away from the key, towards the middle.
          uint32_t gq = (out >> 8) & 255;
          gq = gq >= 128 ? gq - 8 : gq + 8;
          out = (out & 0xFF00FF) | (gq << 8);
        }
      }
      img.px[size_t(y) * w_ + x] = out;
    }
  }
  return img;
}

int sheetWidth(const vxdata::Sheet& s) {
  int cols = std::min(s.frames, s.perRow);
  return cols * s.cellW;
}
int sheetHeight(const vxdata::Sheet& s) {
  int rows = (s.frames + s.perRow - 1) / s.perRow;
  return rows * s.cellH;
}

Image drawSheet(const vxdata::Sheet& s, const FrameFn& fn) {
  Canvas c(sheetWidth(s), sheetHeight(s));
  cairo_t* cr = c.cr();
  for (int f = 0; f < s.frames; ++f) {
    cairo_save(cr);
    cairo_translate(cr, (f % s.perRow) * s.cellW, (f / s.perRow) * s.cellH);
    cairo_rectangle(cr, 0, 0, s.cellW, s.cellH);
    cairo_clip(cr);
    cairo_new_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    fn(cr, f);
    cairo_restore(cr);
  }
  return c.flatten(s.mask, 0x484848);
}

void setColor(cairo_t* cr, Rgb c, double a) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

void fillOutlined(cairo_t* cr, Rgb fill, double lw, Rgb outline) {
  setColor(cr, fill);
  cairo_fill_preserve(cr);
  setColor(cr, outline);
  cairo_set_line_width(cr, lw);
  cairo_stroke(cr);
}

void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, std::max(rx, 0.01), std::max(ry, 0.01));
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
}

void limb(cairo_t* cr, double x0, double y0, double x1, double y1, double width, Rgb c) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  setColor(cr, {0.08, 0.06, 0.1});
  cairo_set_line_width(cr, width + 2.4);
  cairo_stroke_preserve(cr);
  setColor(cr, c);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void star(cairo_t* cr, double cx, double cy, double r0, double r1, int points, double rot) {
  cairo_new_sub_path(cr);
  for (int i = 0; i < points * 2; ++i) {
    double a = rot + i * M_PI / points;
    double r = (i % 2) ? r1 : r0;
    double x = cx + std::cos(a) * r, y = cy + std::sin(a) * r;
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

std::string findFontFile() {
  static std::once_flag once;
  static std::string path;
  std::call_once(once, [] {
    FcInit();
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:bold"));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    if (m) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) path = (const char*)file;
      FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    if (path.empty()) path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  });
  return path;
}

TextFace::TextFace() {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) throw std::runtime_error("FreeType did not start");
  FT_Face face;
  if (FT_New_Face(lib, findFontFile().c_str(), 0, &face))
    throw std::runtime_error("cannot open font " + findFontFile());
  ftLib_ = lib;
  ftFace_ = face;
  face_ = cairo_ft_font_face_create_for_ft_face(face, 0);
}
TextFace::~TextFace() {
  cairo_font_face_destroy(face_);
  FT_Done_Face(static_cast<FT_Face>(ftFace_));
  FT_Done_FreeType(static_cast<FT_Library>(ftLib_));
}
void TextFace::use(cairo_t* cr, double px) {
  cairo_set_font_face(cr, face_);
  cairo_set_font_size(cr, px);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}
void TextFace::draw(cairo_t* cr, double x, double y, const std::string& text, Rgb fill,
                    Rgb outline, double outlineWidth) {
  cairo_new_path(cr);
  cairo_move_to(cr, x, y);
  cairo_text_path(cr, text.c_str());
  if (outlineWidth > 0) {
    setColor(cr, outline);
    cairo_set_line_width(cr, outlineWidth);
    cairo_stroke_preserve(cr);
  }
  setColor(cr, fill);
  cairo_fill(cr);
}
double TextFace::advance(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}
void TextFace::drawCentred(cairo_t* cr, double cx, double y, const std::string& text, Rgb fill,
                           Rgb outline, double outlineWidth) {
  draw(cr, cx - advance(cr, text) / 2, y, text, fill, outline, outlineWidth);
}

}  // namespace datagen
