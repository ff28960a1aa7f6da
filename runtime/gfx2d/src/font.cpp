// Bitmap fonts from FreeType glyphs found through fontconfig, measured and
// drawn the way the script's text model expects: a cell height (ascent plus
// descent) as the size, unsmoothed glyphs, character set 0 (Windows-1252) and
// a glyph sheet from which text is blitted.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "vexil/graphics_device.h"

namespace vx {

namespace {

// Unicode of the Windows-1252 codes 0x80-0x9F; 0 marks the holes.
constexpr uint16_t kCp1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The character range a TrueType face reports through the text metrics, and
// the character drawn for anything outside it (.notdef).
constexpr int kFirst = 30, kLast = 255, kDefault = 31;

uint32_t unicodeOf(int c) {
  if (c >= 0x80 && c < 0xA0) return kCp1252[c - 0x80];
  return uint32_t(c);
}

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

bool fcReady() {
  static const bool ok = FcInit() == FcTrue;
  return ok;
}

bool sameFamily(const char* a, const std::string& b) {
  return a && strcasecmp(a, b.c_str()) == 0;
}

struct Choice {
  std::string file;
  int index = 0;
  bool realBold = false, realItalic = false;
};

// The families of a font file as fontconfig reads them.
bool fileHasFamily(const std::string& path, const std::string& face, Choice& out, bool bold,
                   bool italic) {
  int count = 0;
  bool found = false;
  int bestScore = -1;
  for (int i = 0; i < std::max(count, 1); ++i) {
    FcPattern* p = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), i, nullptr,
                                   &count);
    if (!p) break;
    FcChar8* fam = nullptr;
    for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &fam) == FcResultMatch; ++k) {
      if (!sameFamily(reinterpret_cast<const char*>(fam), face)) continue;
      int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(p, FC_SLANT, 0, &slant);
      const bool isBold = weight >= FC_WEIGHT_DEMIBOLD, isItalic = slant != FC_SLANT_ROMAN;
      const int score = (isBold == bold) * 2 + (isItalic == italic);
      if (score > bestScore) {
        bestScore = score;
        out.file = path;
        out.index = i;
        out.realBold = isBold;
        out.realItalic = isItalic;
        found = true;
      }
      break;
    }
    FcPatternDestroy(p);
  }
  return found;
}

bool matchFace(const std::string& face, bool bold, bool italic, Choice& out) {
  if (!fcReady()) return false;
  FcPattern* pat = FcPatternCreate();
  if (!pat) return false;
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  if (!m) return false;
  FcChar8* file = nullptr;
  bool ok = FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    out.file = reinterpret_cast<const char*>(file);
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(m, FC_INDEX, 0, &index);
    FcPatternGetInteger(m, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(m, FC_SLANT, 0, &slant);
    out.index = index;
    out.realBold = weight >= FC_WEIGHT_DEMIBOLD;
    out.realItalic = slant != FC_SLANT_ROMAN;
  }
  FcPatternDestroy(m);
  return ok;
}

struct FaceOwner {
  FT_Face face = nullptr;
  ~FaceOwner() {
    if (face) FT_Done_Face(face);
  }
};

int32_t roundTo(double v) { return int32_t(std::lround(v)); }

}  // namespace

bool addAppFontFile(const std::string& path) {
  if (!fcReady()) return false;
  // Only real font files count as added.
  int count = 0;
  FcPattern* p = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr,
                                 &count);
  if (!p) return false;
  FcPatternDestroy(p);
  return FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())) ==
         FcTrue;
}

void clearAppFonts() {
  if (fcReady()) FcConfigAppFontClear(nullptr);
}

// ---------------------------------------------------------------------------

class FontBuilder {
 public:
  static Font* build(GraphicsDevice& device, const std::string& face, int32_t height,
                     uint32_t flags, const std::string& preferFile);
};

Font* buildFont(GraphicsDevice& device, const std::string& face, int32_t height, uint32_t flags,
                const std::string& preferFile) {
  return FontBuilder::build(device, face, height, flags, preferFile);
}

Font* FontBuilder::build(GraphicsDevice& device, const std::string& faceName, int32_t height,
                         uint32_t flags, const std::string& preferFile) {
  const bool bold = flags & fontflags::Bold, italic = flags & fontflags::Italic;
  const bool underline = flags & fontflags::Underline;
  FT_Library lib = library();
  if (!lib) return nullptr;

  // An added font file whose family is the face wins; otherwise fontconfig's
  // best match stands in, as the system substitutes a missing face.
  Choice choice;
  bool chosen = !preferFile.empty() && fileHasFamily(preferFile, faceName, choice, bold, italic);
  if (!chosen) chosen = matchFace(faceName, bold, italic, choice);
  if (!chosen) return nullptr;

  FaceOwner fo;
  if (FT_New_Face(lib, choice.file.c_str(), choice.index, &fo.face) != 0) return nullptr;
  FT_Face face = fo.face;
  if (!FT_IS_SCALABLE(face)) return nullptr;
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);

  // Sizes: the height asked for is the cell (ascent + descent); a negative
  // one is the em size; 0 is the default size.
  const double upem = face->units_per_EM ? face->units_per_EM : 2048;
  double winAscent = face->ascender, winDescent = -face->descender;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    winAscent = os2->usWinAscent;
    winDescent = os2->usWinDescent;
  }
  if (winAscent + winDescent <= 0) winAscent = upem, winDescent = 0;
  int32_t cell;
  int32_t ppem;
  if (height == 0) height = 12;
  if (height > 0) {
    cell = height;
    ppem = std::max(1, roundTo(double(height) * upem / (winAscent + winDescent)));
  } else {
    ppem = std::min<int64_t>(-int64_t(height), 4096);
    cell = std::max(1, roundTo((winAscent + winDescent) * ppem / upem));
  }
  if (cell > 4096 || ppem > 4096) return nullptr;
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)) != 0) return nullptr;
  const double scale = double(ppem) / upem;
  const int32_t ascent = std::clamp(roundTo(winAscent * scale), 0, cell);

  const bool fakeBold = bold && !choice.realBold;
  const bool fakeItalic = italic && !choice.realItalic;

  // One rendered glyph per character code of the range.
  struct Glyph {
    int32_t advance = 0;
    int32_t left = 0, top = 0, w = 0, rows = 0, pitch = 0;
    std::vector<uint8_t> bits;
  };
  std::vector<Glyph> glyphs(kLast + 1);
  for (int c = kFirst; c <= kLast; ++c) {
    Glyph& g = glyphs[c];
    const uint32_t u = unicodeOf(c);
    const FT_UInt gi = (c < 32 || u == 0) ? 0 : FT_Get_Char_Index(face, u);
    if (FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) continue;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (fakeBold) FT_Outline_Embolden(&slot->outline, 64);
      if (fakeItalic) {
        FT_Matrix shear{0x10000, FT_Fixed(0.2 * 0x10000), 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
      }
    }
    g.advance = int32_t((slot->advance.x + 32) >> 6) + (fakeBold ? 1 : 0);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) continue;
    const FT_Bitmap& bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.w = int32_t(bm.width);
    g.rows = int32_t(bm.rows);
    g.pitch = std::abs(bm.pitch);
    if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.buffer && g.pitch > 0) {
      g.bits.resize(size_t(g.pitch) * g.rows);
      for (int r = 0; r < g.rows; ++r)
        std::memcpy(g.bits.data() + size_t(r) * g.pitch,
                    bm.buffer + (bm.pitch >= 0 ? r : g.rows - 1 - r) * std::ptrdiff_t(g.pitch),
                    size_t(g.pitch));
    } else {
      g.w = g.rows = 0;
    }
  }

  std::unique_ptr<Font> font(new Font());
  font->device_ = &device;
  font->height_ = cell;
  font->ascent_ = ascent;
  font->first_ = kFirst;
  font->last_ = kLast + 1;
  font->default_ = kDefault;
  font->faceFile_ = choice.file;
  font->widths_.assign(256, 0);
  font->offsets_.assign(256, 0);
  for (int c = kFirst; c <= kLast; ++c) {
    font->widths_[c] = glyphs[c].advance;
    font->maxWidth_ = std::max(font->maxWidth_, glyphs[c].advance);
  }

  // Sheet layout: rows wrap at the display's width; a glyph wider than the
  // display stays alone on its row.
  const int32_t displayWidth = device.width();
  int32_t x = 0, y = 0, sheetW = 0;
  for (int c = kFirst; c <= kLast; ++c) {
    const int32_t w = font->widths_[c];
    if (x != 0 && x + w > displayWidth) {
      x = 0;
      y += cell;
    }
    font->offsets_[c] = (uint32_t(x) << 16) | uint32_t(y);
    x += w;
    sheetW = std::max(sheetW, x);
  }
  const int32_t sheetH = y + cell;
  auto sheetSurface = createSurface(std::max(sheetW, 1), sheetH, 0, device.formats());
  if (!sheetSurface) return nullptr;
  font->sheet_ = std::make_unique<Canvas>(&device, std::move(sheetSurface), 0);
  Canvas& sheet = *font->sheet_;

  // Underline rows inside the cell.
  int32_t ulTop = 0, ulRows = 0;
  if (underline) {
    ulRows = std::max(1, roundTo(face->underline_thickness * scale));
    ulTop = ascent - roundTo(face->underline_position * scale) - ulRows / 2;
    ulTop = std::clamp(ulTop, 0, cell - 1);
    ulRows = std::min(ulRows, cell - ulTop);
  }

  // Each cell black, then its glyph's bits white. A glyph's ink is clipped to
  // its own cell: hinting lifts the marks of accented capitals a row above
  // the ascent, and a bearing can reach past the advance, and anything outside
  // the cell would land in a neighbouring cell of the sheet (the one above,
  // below or beside) and be drawn with that character as a stray dot.
  sheet.lock();
  const uint32_t white = 0xFFFFFFu;
  for (int c = kFirst; c <= kLast; ++c) {
    const int32_t ox = int32_t(font->offsets_[c] >> 16), oy = int32_t(font->offsets_[c] & 0xFFFF);
    const Glyph& g = glyphs[c];
    sheet.setColor(0);
    sheet.rect(ox, oy, g.advance, cell, true);
    // Bitmap rows and columns that fall inside the cell.
    const int32_t r0 = std::max(0, g.top - ascent), r1 = std::min(g.rows, cell + g.top - ascent);
    const int32_t c0 = std::max(0, -g.left), c1 = std::min(g.w, g.advance - g.left);
    for (int32_t r = r0; r < r1; ++r) {
      const int32_t py = oy + ascent - g.top + r;
      for (int32_t col = c0; col < c1; ++col) {
        if (!(g.bits[size_t(r) * g.pitch + size_t(col) / 8] & (0x80 >> (col % 8)))) continue;
        sheet.writePixelFast(ox + g.left + col, py, white);
      }
    }
    if (underline) {
      sheet.setColor(white);
      sheet.rect(ox, oy + ulTop, g.advance, ulRows, true);
    }
  }
  sheet.unlock();
  sheet.setColor(white);
  sheet.setMaskColor(white);

  auto scratch = createSurface(std::max(displayWidth, 1), cell, 0, device.formats());
  if (!scratch) return nullptr;
  font->scratch_ = std::make_unique<Canvas>(&device, std::move(scratch), 0);
  return font.release();
}

// ---------------------------------------------------------------------------

Font::~Font() = default;

int32_t Font::charWidth(uint8_t c) const {
  return isPrintable(c) ? widths_[c] : widths_[default_];
}

uint32_t Font::offsetOf(uint8_t c) const {
  return isPrintable(c) ? offsets_[c] : offsets_[default_];
}

int32_t Font::textWidth(std::string_view s) const {
  int64_t w = 0;
  for (char ch : s) w += charWidth(uint8_t(ch));
  return int32_t(std::min<int64_t>(w, INT32_MAX));
}

void Font::render(Canvas& target, uint32_t argb, int32_t x, int32_t y, std::string_view text) {
  if (text.empty() || !scratch_) return;
  const int32_t tw = textWidth(text);
  if (tw > scratch_->getWidth()) {
    // A wider scratch, as far as a surface may go; longer texts go in parts.
    const int32_t want = std::min(tw, Surface::kMaxSide);
    if (auto s = createSurface(want, height_, 0, device_->formats()))
      scratch_ = std::make_unique<Canvas>(device_, std::move(s), 0);
  }
  Canvas& sc = *scratch_;
  sc.setColor(argb);
  // Black is the scratch's transparent colour: pure black text is drawn in
  // the nearest blue instead.
  if ((sc.getColor() & 0xFFFFFFu) == 0) sc.setColor(0x000010u);
  int64_t penX = x;
  size_t i = 0;
  while (i < text.size()) {
    // As many characters as the scratch holds.
    int32_t partW = 0;
    size_t j = i;
    while (j < text.size()) {
      const int32_t cw = charWidth(uint8_t(text[j]));
      if (partW + cw > sc.getWidth() && j > i) break;
      partW += cw;
      ++j;
    }
    partW = std::min(partW, sc.getWidth());
    sc.rect(0, 0, partW, height_, true);
    int32_t runX = 0;
    for (size_t k = i; k < j; ++k) {
      const uint8_t c = uint8_t(text[k]);
      const uint32_t off = offsetOf(c);
      const int32_t cw = charWidth(c);
      sc.blit(runX, 0, *sheet_, int32_t(off >> 16), int32_t(off & 0xFFFF), cw, height_, false);
      runX += cw;
    }
    target.blit(int32_t(std::clamp<int64_t>(penX, INT32_MIN, INT32_MAX)), y, sc, 0, 0, partW,
                height_, false);
    penX += partW;
    i = j;
  }
}

}  // namespace vx
