// The set-up dialog as a second SDL window: drawn in software into the
// window's surface, run modally by a loop that hands every event that is not
// the dialog's to the runtime's pump, so the program's window, its requests
// and its input go on while the dialog is open.
#include "platform/setup_dialog_sdl.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "vexil/runtime.h"

namespace vx::net {

// ---------------------------------------------------------------------------
// Layout.

namespace {

// Turns SDL events into calls on the dialog's model, and the model's state into a picture.
// SetupDialogWindow holds the view's own state, such as the focus, the open drop-down, the held
// button and the scroll position, while items, selections and enabled flags are read from the
// model whenever they are needed. Input and drawing take their rectangles from the one
// dialogLayout(), and DialogFont renders glyphs on first use. open() must succeed before paint()
// can show anything. SdlSetupView::run() then repeats painting, taking one event and checking the
// refresh timer until the model reports that it has ended.
DialogRect fromUnits(int x, int y, int w, int h) {
  auto across = [](int v) { return int(std::lround(v * 1.5)); };
  // lround takes halves away from zero, so a height of 12 units, 19.5 pixels, becomes 20.
  auto down = [](int v) { return int(std::lround(v * 1.625)); };
  return {across(x), down(y), across(w), down(h)};
}

constexpr int kClosedComboHeight = 21;
constexpr int kArrowWidth = 17;

// Classic dialog colours.
constexpr uint32_t kFace = 0xD4D0C8, kLight = 0xFFFFFF, kShadow = 0x808080, kDark = 0x404040,
                   kWindow = 0xFFFFFF, kText = 0x000000, kGrey = 0x808080, kHighlight = 0x0A246A,
                   kHighlightText = 0xFFFFFF;

}  // namespace

DialogRect DialogLayout::dropList(size_t items) const {
  // An empty list still gets the height of one row.
  const int rows = std::max<int>(1, int(items));
  // The 2 is the frame's top and bottom pixel. With the layout's limit of 77, five items give 5 *
  // 13 + 2 = 67, while six would need 80 and are cut to 77.
  const int h = std::min(rows * kItemHeight + 2, dropListHeight);
  return {connectionBox.x, connectionBox.y + connectionBox.h, connectionBox.w, h};
}

// Counts rows from inside a two-pixel border, the one that sunken() draws. With the list at y 86,
// top 3 and py 120, inner is 32, 32 / 13 is 2 and the row is 5. The result can lie past the last
// item, so callers have to compare it with the item count.
int DialogLayout::rowAt(const DialogRect& list, int top, int py) {
  const int inner = py - list.y - 2;
  if (inner < 0 || py >= list.y + list.h - 2) return -1;
  return top + inner / kItemHeight;
}

// Built once, on the first call; every later call returns the same object.
const DialogLayout& dialogLayout() {
  static const DialogLayout l = [] {
    DialogLayout d;
    d.connectionLabel = fromUnits(10, 11, 170, 8);
    // The 60 units of height cover the closed box and its open list together: 98 pixels, of which
    // 21 go to the box and 77 to dropListHeight.
    const DialogRect combo = fromUnits(10, 22, 170, 60);
    d.connectionBox = {combo.x, combo.y, combo.w, kClosedComboHeight};
    d.dropListHeight = combo.h - kClosedComboHeight;
    d.gamesLabel = fromUnits(10, 42, 170, 8);
    d.gameList = fromUnits(10, 53, 170, 82);
    d.nameLabel = fromUnits(10, 144, 170, 8);
    d.nameEdit = fromUnits(10, 155, 170, 12);
    d.createButton = fromUnits(10, 178, 67, 14);
    d.cancelButton = fromUnits(135, 178, 45, 14);
    return d;
  }();
  return l;
}

// ---------------------------------------------------------------------------
// Text.

DialogFont::~DialogFont() {
  // The face goes first, because FT_Done_FreeType also frees the faces of its library and would
  // leave face_ dangling.
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool DialogFont::load(std::string& why) {
  if (face_) return true;
  if (FcInit() != FcTrue) {
    why = "fontconfig cannot start";
    return false;
  }
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:style=Book"));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  // fontconfig expects both substitutions on a pattern before FcFontMatch; they fill in the
  // configured aliases and the defaults for whatever the pattern leaves open.
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  std::string file;
  int index = 0;
  if (match) {
    FcChar8* f = nullptr;
    // The string belongs to the match pattern, so it is copied into file before the pattern is
    // destroyed below.
    if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch && f) file = reinterpret_cast<char*>(f);
    // A font file can hold several faces; index stays 0 when the pattern names none.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
  }
  if (file.empty()) {
    why = "no font for the dialog's text";
    return false;
  }
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    why = "FreeType cannot start";
    return false;
  }
  // Stored before the face is tried, so that the destructor frees the library even when the face
  // cannot be read.
  library_ = lib;
  FT_Face face = nullptr;
  // The size is in 64ths of a point: 8 points at 96 dpi make 8 * 96 / 72, about 10.7 pixels to the
  // em. A width of 0 means the same as the height.
  if (FT_New_Face(lib, file.c_str(), index, &face) != 0 ||
      FT_Set_Char_Size(face, 0, 8 * 64, 96, 96) != 0) {
    if (face) FT_Done_Face(face);
    why = "the font " + file + " cannot be read";
    return false;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  face_ = face;
  // The metrics are in 64ths of a pixel and are rounded up, so that no part of a line is cut: 640
  // gives 10, 641 gives 11.
  ascent_ = int((face->size->metrics.ascender + 63) >> 6);
  height_ = int((face->size->metrics.height + 63) >> 6);
  return true;
}

// Renders a character on its first use and keeps it in glyphs_. load() must have succeeded before,
// as face_ is used unchecked.
DialogFont::Glyph& DialogFont::glyph(uint8_t c) {
  Glyph& g = glyphs_[c];
  if (g.loaded) return g;
  // Set before the rendering, so a character that fails is not tried again; it stays an empty
  // glyph with no advance.
  g.loaded = true;
  auto face = static_cast<FT_Face>(face_);
  // Text is Latin-1: its codes are the first 256 code points.
  if (c < 32 || FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return g;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  // Rounded to the nearest whole pixel: 352 / 64 is 5.5 and becomes 6. width() and draw() both add
  // up these whole advances, so a measured text ends exactly where the drawn one does.
  g.advance = int((slot->advance.x + 32) >> 6);
  // A glyph in another pixel format keeps its advance but has no picture, so it shows as a gap.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return g;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.w = int(bm.width);
  g.h = int(bm.rows);
  g.coverage.resize(size_t(g.w) * size_t(g.h));
  // Copied row by row because pitch, the distance between rows in the bitmap, can be larger than
  // the width; coverage is packed without padding.
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x)
      g.coverage[size_t(y) * size_t(g.w) + size_t(x)] = char(bm.buffer[y * bm.pitch + x]);
  return g;
}

int DialogFont::width(const std::string& text) {
  int w = 0;
  for (unsigned char c : text) w += glyph(c).advance;
  return w;
}

void DialogFont::draw(SDL_Surface* s, const DialogRect& clip, int x, int y, const std::string& text,
                      uint32_t rgb) {
  // The clip is cut down to the surface as well, so the pixel writes below stay inside it even
  // when x or y is negative.
  const int x0 = std::max(clip.x, 0), y0 = std::max(clip.y, 0);
  const int x1 = std::min(clip.x + clip.w, s->w), y1 = std::min(clip.y + clip.h, s->h);
  auto* px = static_cast<uint32_t*>(s->pixels);
  // SDL gives the pitch in bytes; the division makes it a count of 32-bit pixels.
  const int pitch = s->pitch / 4;
  for (unsigned char c : text) {
    const Glyph& g = glyph(c);
    // y is the top of the line. Adding ascent_ leads to the baseline, and the glyph's top is
    // measured upwards from there.
    const int gx = x + g.left, gy = y + ascent_ - g.top;
    for (int v = 0; v < g.h; ++v) {
      const int sy = gy + v;
      if (sy < y0 || sy >= y1) continue;
      for (int u = 0; u < g.w; ++u) {
        const int sx = gx + u;
        const unsigned a = uint8_t(g.coverage[size_t(v) * size_t(g.w) + size_t(u)]);
        if (sx < x0 || sx >= x1 || a == 0) continue;
        uint32_t& d = px[sy * pitch + sx];
        uint32_t out = 0xFF000000;
        for (int sh = 0; sh < 24; sh += 8) {
          const unsigned fg = (rgb >> sh) & 0xFF, bg = (d >> sh) & 0xFF;
          // Blends each colour channel by coverage, with 127 added to round to nearest. Black on
          // white at coverage 128 gives (0 * 128 + 255 * 127 + 127) / 255 = 127; coverage 255
          // gives the text colour itself.
          out |= ((fg * a + bg * (255 - a) + 127) / 255) << sh;
        }
        d = out;
      }
    }
    x += g.advance;
  }
}

// ---------------------------------------------------------------------------
// Drawing helpers.

namespace {

void fill(SDL_Surface* s, const DialogRect& r, uint32_t rgb) {
  SDL_Rect q{r.x, r.y, r.w, r.h};
  // The colour is passed as a ready pixel value, which fits because the canvas is ARGB8888; the
  // added top byte makes it opaque.
  SDL_FillRect(s, &q, 0xFF000000 | rgb);
}

// A frame of one pixel: top and left in one colour, bottom and right in
// another.
void frame(SDL_Surface* s, const DialogRect& r, uint32_t topLeft, uint32_t bottomRight) {
  fill(s, {r.x, r.y, r.w, 1}, topLeft);
  fill(s, {r.x, r.y, 1, r.h}, topLeft);
  // Drawn after the top and left edges, so the top right and bottom left corners take the
  // bottomRight colour.
  fill(s, {r.x, r.y + r.h - 1, r.w, 1}, bottomRight);
  fill(s, {r.x + r.w - 1, r.y, 1, r.h}, bottomRight);
}

DialogRect inset(const DialogRect& r, int by) { return {r.x + by, r.y + by, r.w - 2 * by, r.h - 2 * by}; }

// Two nested frames make a border of two pixels. rowAt(), keepRowShown() and the drawing of the
// game list count on that thickness.
void sunken(SDL_Surface* s, const DialogRect& r, uint32_t inside) {
  frame(s, r, kShadow, kLight);
  frame(s, inset(r, 1), kDark, kFace);
  fill(s, inset(r, 2), inside);
}

void raised(SDL_Surface* s, const DialogRect& r, bool down) {
  if (down) {
    frame(s, r, kDark, kDark);
    frame(s, inset(r, 1), kShadow, kShadow);
    fill(s, inset(r, 2), kFace);
    return;
  }
  frame(s, r, kLight, kDark);
  frame(s, inset(r, 1), kFace, kShadow);
  fill(s, inset(r, 2), kFace);
}

// The dotted frame of the control with the keyboard focus.
void focusFrame(SDL_Surface* s, const DialogRect& r) {
  for (int x = r.x; x < r.x + r.w; x += 2) {
    fill(s, {x, r.y, 1, 1}, kText);
    fill(s, {x, r.y + r.h - 1, 1, 1}, kText);
  }
  for (int y = r.y; y < r.y + r.h; y += 2) {
    fill(s, {r.x, y, 1, 1}, kText);
    fill(s, {r.x + r.w - 1, y, 1, 1}, kText);
  }
}

// Four rows of 7, 5, 3 and 1 pixels, each starting one pixel further right, form a triangle
// pointing down and centred on cx.
void downArrow(SDL_Surface* s, int cx, int cy, uint32_t rgb) {
  for (int i = 0; i < 4; ++i) fill(s, {cx - 3 + i, cy - 1 + i, 7 - 2 * i, 1}, rgb);
}

// The code points below 256 of a piece of UTF-8; others are dropped.
std::string latin1(const char* utf8) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
    uint32_t cp = *p;
    int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    // Keeps the payload bits of the lead byte: five for a sequence of two bytes, four for three,
    // three for four. For C3 A9 that leaves 3, and the next line but one makes 3 << 6 | 0x29 =
    // 0xE9.
    if (extra) cp &= 0x3F >> extra;
    ++p;
    // Stops at the first byte that is not a continuation, the closing zero included, so a cut-off
    // sequence cannot run past the end of the text. It leaves extra above 0, and the sequence is
    // dropped.
    for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p) cp = cp << 6 | (*p & 0x3F);
    // Control codes, 0x00 to 0x1F and 0x7F to 0x9F, are left out too, so typed text cannot put
    // them into the name.
    if (extra == 0 && cp >= 0x20 && cp < 0x100 && !(cp >= 0x7F && cp < 0xA0)) out += char(cp);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The window.

SetupDialogWindow::~SetupDialogWindow() {
  // Both pointers may be null or only one set, as after an open() that failed halfway. The surface
  // from SDL_GetWindowSurface belongs to the window and is not freed here.
  if (canvas_) SDL_FreeSurface(canvas_);
  if (window_) SDL_DestroyWindow(window_);
}

bool SetupDialogWindow::open() {
  // The font comes first: without it neither window nor canvas is made, and paint() then returns
  // before draw() could ask for a glyph.
  if (!font_.load(error_)) return false;
  window_ = SDL_CreateWindow("Start Multiplayer Game", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             DialogLayout::kWidth, DialogLayout::kHeight, SDL_WINDOW_SHOWN);
  // The drawing goes to a canvas of a fixed pixel format, whatever format the window's surface
  // has; the blit in paint() converts.
  canvas_ = SDL_CreateRGBSurfaceWithFormat(0, DialogLayout::kWidth, DialogLayout::kHeight, 32,
                                           SDL_PIXELFORMAT_ARGB8888);
  if (!window_ || !canvas_) {
    error_ = std::string("the dialog's window cannot be opened: ") + SDL_GetError();
    return false;
  }
  SDL_RaiseWindow(window_);
  SDL_SetWindowInputFocus(window_);
  keepFocus();
  paint();
  return true;
}

bool SetupDialogWindow::enabled(int id) const {
  switch (id) {
    case kGameList:
      return model_.gameList().enabled;
    case kNameEdit:
      return model_.nameEnabled();
    case kCreateButton:
      return model_.createEnabled();
    // The connection list and the Cancel button can be used in every state, so the focus always
    // has somewhere to go.
    default:
      return true;
  }
}

// The focus leaves a control that the model has just disabled.
void SetupDialogWindow::keepFocus() {
  if (!enabled(focus_)) focus_ = kConnectionList;
}

// Goes through the controls in a ring, skipping disabled ones; step is 1 or -1. The search ends
// because the connection list and Cancel are never disabled.
void SetupDialogWindow::moveFocus(int step) {
  static constexpr int order[] = {kConnectionList, kGameList, kNameEdit, kCreateButton, kCancelButton};
  int at = 0;
  for (int i = 0; i < 5; ++i)
    if (order[i] == focus_) at = i;
  for (int n = 0; n < 5; ++n) {
    // The added 5 keeps the remainder from going negative: from 0 with step -1 it is 4, the Cancel
    // button.
    at = (at + step + 5) % 5;
    if (enabled(order[at])) break;
  }
  focus_ = order[at];
  dropOpen_ = false;
}

// Closes the drop-down in any case, then passes on a real change only. An index outside the items,
// such as the -1 of rowAt(), is ignored.
void SetupDialogWindow::chooseConnection(int index) {
  dropOpen_ = false;
  const int count = int(model_.connectionList().items.size());
  // Choosing the current entry again must not reach the model, since selectConnection() would
  // close and reopen the connection and search for games anew.
  if (index < 0 || index >= count || index == model_.connectionList().selection) return;
  model_.selectConnection(index);
  // The model has refilled or emptied the game list, so the old scroll position means nothing.
  listTop_ = 0;
}

void SetupDialogWindow::activate(int id) {
  if (id == kCancelButton) model_.cancel();
  if (id == kCreateButton) model_.createPressed();
}

// Scrolls by the least amount that makes the row fully visible. The list is 133 pixels high, so
// (133 - 4) / 13 gives 9 whole rows; with listTop_ 0, row 12 moves it to 4 and rows 4 to 12 show.
void SetupDialogWindow::keepRowShown(int row) {
  const int rows = (dialogLayout().gameList.h - 4) / DialogLayout::kItemHeight;
  if (row < listTop_) listTop_ = row;
  if (row >= listTop_ + rows) listTop_ = row - rows + 1;
}

void SetupDialogWindow::click(int x, int y, int clicks) {
  const DialogLayout& l = dialogLayout();
  // An open drop-down takes every click: one on it chooses, one elsewhere just closes it and does
  // not reach the control under the pointer. A click on the box itself therefore closes the list
  // again.
  if (dropOpen_) {
    const DialogRect list = l.dropList(model_.connectionList().items.size());
    if (list.contains(x, y)) {
      chooseConnection(DialogLayout::rowAt(list, 0, y));
    } else {
      dropOpen_ = false;
    }
    return;
  }
  if (l.connectionBox.contains(x, y)) {
    focus_ = kConnectionList;
    dropOpen_ = true;
    dropHot_ = std::max(model_.connectionList().selection, 0);
  } else if (l.gameList.contains(x, y) && enabled(kGameList)) {
    focus_ = kGameList;
    const int row = DialogLayout::rowAt(l.gameList, listTop_, y);
    // The empty space below the last game still yields a row number; a click there moves the focus
    // but selects nothing.
    if (row < 0 || size_t(row) >= model_.gameList().items.size()) return;
    model_.selectGame(row);
    // The first press of a double click arrives with clicks 1 and selects; the second selects
    // again and then tries to join.
    if (clicks >= 2) model_.doubleClickGame(row);
  } else if (l.nameEdit.contains(x, y) && enabled(kNameEdit)) {
    focus_ = kNameEdit;
  } else if (l.createButton.contains(x, y) && enabled(kCreateButton)) {
    // Pressing only marks the button as held; the action waits for release().
    focus_ = pressed_ = kCreateButton;
  } else if (l.cancelButton.contains(x, y)) {
    focus_ = pressed_ = kCancelButton;
  }
}

// A button acts when the mouse comes up over the same button that it went down on. Letting go
// elsewhere drops the press, since pressed_ is cleared first.
void SetupDialogWindow::release(int x, int y) {
  const int id = pressed_;
  pressed_ = 0;
  const DialogLayout& l = dialogLayout();
  if ((id == kCreateButton && l.createButton.contains(x, y)) ||
      (id == kCancelButton && l.cancelButton.contains(x, y)))
    activate(id);
}

void SetupDialogWindow::key(const SDL_Keysym& k) {
  const int selection = model_.connectionList().selection;
  switch (k.sym) {
    case SDLK_ESCAPE:
      // With the drop-down open, Escape closes just that; it takes a second one to cancel the
      // dialog.
      if (dropOpen_)
        dropOpen_ = false;
      else
        model_.cancel();
      return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (dropOpen_)
        chooseConnection(dropHot_);
      else if (focus_ == kNameEdit)
        model_.createPressed();
      else if (focus_ == kCreateButton || focus_ == kCancelButton)
        activate(focus_);
      return;
    case SDLK_SPACE:
      if (focus_ == kCreateButton || focus_ == kCancelButton) activate(focus_);
      return;
    case SDLK_TAB:
      moveFocus(k.mod & KMOD_SHIFT ? -1 : 1);
      return;
    case SDLK_F4:
      if (focus_ == kConnectionList) {
        dropOpen_ = !dropOpen_;
        dropHot_ = std::max(selection, 0);
      }
      return;
    case SDLK_UP:
    case SDLK_DOWN: {
      const int step = k.sym == SDLK_UP ? -1 : 1;
      if (focus_ == kConnectionList) {
        const int count = int(model_.connectionList().items.size());
        if (k.mod & KMOD_ALT) {
          dropOpen_ = !dropOpen_;
          dropHot_ = std::max(selection, 0);
        } else if (dropOpen_) {
          // The inner max keeps the upper bound at 0 or more, since std::clamp is undefined when
          // it lies below the lower one. Moving in the open list changes the highlight only;
          // Return makes the choice.
          dropHot_ = std::clamp(dropHot_ + step, 0, std::max(count - 1, 0));
        } else {
          // With the list closed each arrow step opens the next connection at once. At either end
          // the clamp gives back the current index, which chooseConnection() ignores.
          chooseConnection(std::clamp(selection + step, 0, std::max(count - 1, 0)));
        }
      } else if (focus_ == kGameList) {
        const int count = int(model_.gameList().items.size());
        // Without a selection the model has -1, so Down as well as Up goes to row 0.
        const int row = std::clamp(model_.gameList().selection + step, 0, std::max(count - 1, 0));
        model_.selectGame(row);
        keepRowShown(row);
      }
      return;
    }
    case SDLK_BACKSPACE:
      if (focus_ == kNameEdit && !model_.name().empty()) {
        std::string n = model_.name();
        // The name is Latin-1, one byte to a character, so removing a byte removes exactly one
        // character.
        n.pop_back();
        model_.setName(n);
      }
      return;
    default:
      return;
  }
}

void SetupDialogWindow::text(const char* utf8) {
  // Text input also arrives while another control has the focus; it is dropped then, so that a
  // space pressing a button does not end up in the name.
  if (focus_ != kNameEdit || !enabled(kNameEdit)) return;
  model_.setName(model_.name() + latin1(utf8));
}

void SetupDialogWindow::handle(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_WINDOWEVENT:
      if (ev.window.event == SDL_WINDOWEVENT_CLOSE) model_.cancel();
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (ev.button.button == SDL_BUTTON_LEFT) click(ev.button.x, ev.button.y, ev.button.clicks);
      break;
    case SDL_MOUSEBUTTONUP:
      if (ev.button.button == SDL_BUTTON_LEFT) release(ev.button.x, ev.button.y);
      break;
    case SDL_MOUSEMOTION:
      if (dropOpen_) {
        const DialogRect list = dialogLayout().dropList(model_.connectionList().items.size());
        const int row = DialogLayout::rowAt(list, 0, ev.motion.y);
        if (list.contains(ev.motion.x, ev.motion.y) && row < int(model_.connectionList().items.size()))
          dropHot_ = row;
      }
      break;
    case SDL_MOUSEWHEEL:
      if (enabled(kGameList)) {
        const int rows = (dialogLayout().gameList.h - 4) / DialogLayout::kItemHeight;
        // The last scroll position that still fills the list: with 20 games and 9 whole rows it is
        // 11, and 0 when they all fit.
        const int most = std::max(0, int(model_.gameList().items.size()) - rows);
        // SDL counts the wheel positive away from the user, which has to scroll towards the top,
        // hence the minus.
        listTop_ = std::clamp(listTop_ - ev.wheel.y, 0, most);
      }
      break;
    case SDL_KEYDOWN:
      key(ev.key.keysym);
      break;
    case SDL_TEXTINPUT:
      text(ev.text.text);
      break;
    default:
      break;
  }
  // Must follow the event, which may have made the model disable the focused control, for example
  // by a failed change of connection.
  keepFocus();
  dirty_ = true;
}

void SetupDialogWindow::draw() {
  SDL_Surface* s = canvas_;
  const DialogLayout& l = dialogLayout();
  const int th = font_.height();
  fill(s, {0, 0, s->w, s->h}, kFace);
  for (auto [r, label] : {std::pair{l.connectionLabel, "Connection"}, std::pair{l.gamesLabel, "Games in progress"},
                          std::pair{l.nameLabel, "Name for new game"}})
    font_.draw(s, r, r.x, r.y, label, kText);

  // 1015: the chosen connection beside its arrow button.
  const auto& conns = model_.connectionList();
  sunken(s, l.connectionBox, kWindow);
  const DialogRect arrow{l.connectionBox.x + l.connectionBox.w - 2 - kArrowWidth, l.connectionBox.y + 2,
                         kArrowWidth, l.connectionBox.h - 4};
  raised(s, arrow, dropOpen_);
  downArrow(s, arrow.x + arrow.w / 2, arrow.y + arrow.h / 2, kText);
  const DialogRect shown{l.connectionBox.x + 3, l.connectionBox.y + 3, arrow.x - l.connectionBox.x - 4,
                         l.connectionBox.h - 6};
  const int sel = conns.selection;
  if (sel >= 0 && size_t(sel) < conns.items.size()) {
    // While the list is open the highlight belongs to its hot row, so the box shows plain text.
    const bool lit = focus_ == kConnectionList && !dropOpen_;
    if (lit) fill(s, shown, kHighlight);
    font_.draw(s, shown, shown.x + 2, shown.y + (shown.h - th) / 2, conns.items[size_t(sel)],
               lit ? kHighlightText : kText);
    if (lit) focusFrame(s, shown);
  }

  // 1014.
  const auto& games = model_.gameList();
  sunken(s, l.gameList, games.enabled ? kWindow : kFace);
  const DialogRect rows = inset(l.gameList, 2);
  for (int i = listTop_; i < int(games.items.size()); ++i) {
    const DialogRect row{rows.x, rows.y + (i - listTop_) * DialogLayout::kItemHeight, rows.w,
                         DialogLayout::kItemHeight};
    // The tenth row has 129 - 9 * 13 = 12 of its 13 pixels inside the list, so it is still drawn.
    // Its text is cut by the clip and its highlight by the min below.
    if (row.y >= rows.y + rows.h) break;
    const bool lit = i == games.selection && games.enabled;
    if (lit) fill(s, {row.x, row.y, row.w, std::min(row.h, rows.y + rows.h - row.y)}, kHighlight);
    font_.draw(s, rows, row.x + 2, row.y + (row.h - th) / 2, games.items[size_t(i)],
               lit ? kHighlightText : games.enabled ? kText : kGrey);
  }
  if (focus_ == kGameList) focusFrame(s, rows);

  // 1013, showing the end of a name too long for it.
  const bool editOn = model_.nameEnabled();
  sunken(s, l.nameEdit, editOn ? kWindow : kFace);
  const DialogRect field = inset(l.nameEdit, 3);
  const int textW = font_.width(model_.name());
  // Shifts a long name left, keeping 2 pixels for the caret. The field is 249 wide, so a text of
  // 300 starts at -53 and its caret stands at 247, still inside.
  const int tx = field.x + std::min(0, field.w - 2 - textW);
  font_.draw(s, field, tx, field.y + (field.h - th) / 2, model_.name(), editOn ? kText : kGrey);
  if (focus_ == kNameEdit && editOn) fill(s, {tx + textW, field.y, 1, field.h}, kText);

  // The buttons.
  for (auto [id, r, label] : {std::tuple{int(kCreateButton), l.createButton, "Create new game"},
                              std::tuple{int(kCancelButton), l.cancelButton, "Cancel"}}) {
    const bool on = enabled(id);
    raised(s, r, pressed_ == id);
    // A held button's label moves one pixel right and down along with the sunken border.
    const int off = pressed_ == id ? 1 : 0;
    const int x = r.x + (r.w - font_.width(label)) / 2 + off, y = r.y + (r.h - th) / 2 + off;
    // A disabled label gets a light copy one pixel off, drawn first so that the grey text lies on
    // top and looks engraved.
    if (!on) font_.draw(s, r, x + 1, y + 1, label, kLight);
    font_.draw(s, r, x, y, label, on ? kText : kGrey);
    if (focus_ == id) focusFrame(s, inset(r, 4));
  }

  // The open list of 1015 lies over everything.
  if (dropOpen_) {
    const DialogRect list = l.dropList(conns.items.size());
    fill(s, list, kWindow);
    frame(s, list, kText, kText);
    for (size_t i = 0; i < conns.items.size(); ++i) {
      const DialogRect row{list.x + 1, list.y + 1 + int(i) * DialogLayout::kItemHeight, list.w - 2,
                           DialogLayout::kItemHeight};
      const bool lit = int(i) == dropHot_;
      if (lit) fill(s, row, kHighlight);
      font_.draw(s, inset(list, 1), row.x + 2, row.y + (row.h - th) / 2, conns.items[i],
                 lit ? kHighlightText : kText);
    }
  }
}

void SetupDialogWindow::paint() {
  // Also covers a window whose open() failed. A canvas exists only after the font was loaded, so
  // draw() can rely on the font.
  if (!window_ || !canvas_) return;
  // Redrawing happens only after a change, but the finished canvas is copied to the window on
  // every call.
  if (dirty_) {
    if (SDL_MUSTLOCK(canvas_)) SDL_LockSurface(canvas_);
    draw();
    if (SDL_MUSTLOCK(canvas_)) SDL_UnlockSurface(canvas_);
    dirty_ = false;
  }
  // The window's surface can be remade by the system at any time; it is
  // asked for on every showing.
  if (SDL_Surface* ws = SDL_GetWindowSurface(window_)) {
    SDL_BlitSurface(canvas_, nullptr, ws, nullptr);
    SDL_UpdateWindowSurface(window_);
  }
}

// ---------------------------------------------------------------------------
// The modal loop.

namespace {

// The longest the modal loop sleeps without looking at its events.
constexpr uint64_t kIdleNapMs = 10;

// The window an event belongs to; 0 for events of none.
uint32_t windowOf(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_WINDOWEVENT:
      return ev.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return ev.key.windowID;
    case SDL_TEXTINPUT:
      return ev.text.windowID;
    case SDL_TEXTEDITING:
      return ev.edit.windowID;
    case SDL_MOUSEMOTION:
      return ev.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return ev.button.windowID;
    case SDL_MOUSEWHEEL:
      return ev.wheel.windowID;
    default:
      return 0;
  }
}

class SdlSetupView final : public SetupDialogView {
 public:
  // Returns whether the dialog could be shown, not what the user chose; a cancelled dialog returns
  // true and the outcome stays in the model.
  bool run(SetupDialogModel& model) override {
    Runtime* rt = Runtime::current();
    // Inside a run the runtime has started video; a program without one
    // (a test's) starts it for the dialog's time.
    const bool ownVideo = SDL_WasInit(SDL_INIT_VIDEO) == 0;
    if (ownVideo && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "StartNetGame: no display for the set-up dialog (%s)\n", SDL_GetError());
      return false;
    }
    bool shown = false;
    {
      // The inner block destroys the window and its canvas before SDL_QuitSubSystem below shuts
      // video down.
      SetupDialogWindow w(model);
      shown = w.open();
      if (!shown) std::fprintf(stderr, "StartNetGame: %s\n", w.error().c_str());
      uint64_t nextTick = SDL_GetTicks64() + kRefreshMs;
      while (shown && !model.ended()) {
        w.paint();
        const uint64_t now = SDL_GetTicks64();
        // While the timer is off the deadline moves along with the clock, so a timer that the
        // model starts waits a full kRefreshMs before its first tick.
        if (!model.timerRunning()) nextTick = now + kRefreshMs;
        SDL_Event ev;
        // Polled with short naps rather than SDL's blocking wait: on X that
        // wait wakes itself through a second display connection aimed at
        // this window, and a request still in flight there when the dialog
        // closes meets a destroyed window, an X error that ends the process.
        const bool got = SDL_PollEvent(&ev) == 1;
        // Sleeps until the tick when that is nearer than the nap: 4 ms before it the delay is 4,
        // 500 ms before it the delay is 10. A tick already due gives 0, as the unsigned difference
        // would wrap.
        if (!got) SDL_Delay(Uint32(std::min<uint64_t>(nextTick > now ? nextTick - now : 0, kIdleNapMs)));
        if (got) {
          if (windowOf(ev) == w.windowId()) {
            w.handle(ev);
          } else if (rt) {
            rt->dispatch(ev);
            // The program is ending (its window was closed, say): the
            // dialog gives way as if cancelled.
            if (!rt->running()) model.cancel();
          }
        }
        // Checked on every round, with or without an event, so a steady stream of mouse movement
        // cannot hold up the refresh. The clock is read again because the nap or the event took
        // time.
        if (model.timerRunning() && SDL_GetTicks64() >= nextTick) {
          nextTick = SDL_GetTicks64() + kRefreshMs;
          model.timer(kRefreshTimer);
          // The timer changes the model without an event, so handle() does not run; this call
          // moves the focus if needed and asks for a redraw.
          w.changed();
        }
      }
    }
    if (ownVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return shown;
  }
};

}  // namespace

std::unique_ptr<SetupDialogView> makeSdlSetupView() { return std::make_unique<SdlSetupView>(); }

}  // namespace vx::net
