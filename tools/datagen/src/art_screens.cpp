// Fonts, menu backdrops, intro pictures and the completion screen.
#include <cmath>
#include <string>

#include "art.h"

namespace datagen {

using namespace vxdata;

// Draws a font sheet whose frame number is the character code itself: the callback uses it both to
// look up the width and as the letter to draw. The outline of the letter is built once as a path,
// then stroked and filled.
Image drawFont(bool big) {
  const Sheet& s = kSheets[big ? kSheetBigFont : kSheetSmallFont];
  const int* widths = big ? kBigCharWidths : kSmallCharWidths;
  TextFace tf;
  // Big glyphs sit in rows 8-28, small ones in rows 6-20.
  const double px = big ? 21 : 14, baseline = big ? 25 : 17.5;
  return drawSheet(s, [&](cairo_t* cr, int code) {
    int w = widths[code];
    // Space, control codes, codes from 127 up and characters with no table width leave their cell
    // undrawn. The code goes into one char below, so this test also keeps it within printable
    // ASCII.
    if (code <= 32 || code >= 127 || w <= 0) return;
    std::string ch(1, char(code));
    tf.use(cr, px);
    // With a table width of 12 and a natural advance of 16 the squeeze is 11 / 16 = 0.6875. The
    // cap of 1.15 stops a narrow letter from being stretched to fill a wide slot, and a zero
    // advance falls back to 1.
    double adv = tf.advance(cr, ch);
    // Squeeze the glyph into its table width so the text spacing holds.
    double sx = adv > 0 ? std::min(1.15, (w - 1.0) / adv) : 1.0;
    cairo_save(cr);
    cairo_translate(cr, 0.8, 0);
    cairo_scale(cr, sx, 1);
    cairo_new_path(cr);
    cairo_move_to(cr, 0, baseline);
    cairo_text_path(cr, ch.c_str());
    // Cairo keeps the path through a restore, so the squeezed letter stays while the scale is
    // dropped. Restoring before the stroke gives the outline the same thickness on both axes,
    // however hard the letter was squeezed.
    cairo_restore(cr);
    cairo_set_line_width(cr, big ? 3 : 2.2);
    setColor(cr, rgb(0x100810));
    // The stroke comes first and keeps the path, so the fill then covers the inner half of the
    // line. A width of 3 leaves about 1.5 pixels of dark edge outside the letter.
    cairo_stroke_preserve(cr);
    if (big) {
      // These coordinates count in the cell again, as the scale is gone, so tall and short letters
      // share one yellow-to-orange ramp and a line of text looks evenly lit.
      cairo_pattern_t* g = cairo_pattern_create_linear(0, 8, 0, 28);
      cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.95, 0.55);
      cairo_pattern_add_color_stop_rgb(g, 1, 0.95, 0.5, 0.1);
      cairo_set_source(cr, g);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
    } else {
      setColor(cr, rgb(0xF0F0F0));
      cairo_fill(cr);
    }
  });
}

namespace {

Rgb setHue(int set) {
  static const int hues[15] = {0x3050A0, 0xA03060, 0x307850, 0x806020, 0x5A3090,
                               0x207890, 0x904020, 0x406010, 0x602848, 0x285878,
                               0x7A6A20, 0x482880, 0x208060, 0x803030, 0x305080};
  // Sets beyond the table reuse its colours, so set 15 looks like set 0. The set must not be
  // negative, because % would then give a negative index.
  return rgb(hues[set % 15]);
}

}  // namespace

// Draws one of the two layers of a menu backdrop. Both take their colours from the same hue, so
// the frame and the sky behind it match for a given set number.
Image drawMenuBack(int set, bool windowLayer) {
  Canvas c(640, 480);
  cairo_t* cr = c.cr();
  Rgb hue = setHue(set);
  // Seeded by the set number and not by the clock, so another run scatters the same stars.
  Rng rng(1000 + set);
  if (windowLayer) {
    // A: a riveted frame; the pure-blue windows let B show through.
    cairo_rectangle(cr, 0, 0, 640, 480);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 480);
    Rgb a = shade(hue, 0.55), b = shade(hue, 0.3);
    cairo_pattern_add_color_stop_rgb(g, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(g, 1, b.r, b.g, b.b);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // Rivet centres run from 12 to 612 across and from 12 to 452 down. They are drawn before the
    // windows are cut, so a rivet that falls inside a window is erased with the frame.
    for (int y = 12; y < 480; y += 40)
      for (int x = 12; x < 640; x += 40) {
        ellipse(cr, x, y, 3, 3);
        fillOutlined(cr, shade(hue, 0.8), 1, shade(hue, 0.2));
      }
    // windows are left transparent, so flattening paints them in the key
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    // The window layout cycles with the set: one wide pane, three tall panes or an oval. Set 4
    // gives kind 1, with panes 180 wide starting at x = 30, 230 and 430.
    int kind = set % 3;
    if (kind == 0) {
      roundRect(cr, 40, 130, 560, 320, 30);
    } else if (kind == 1) {
      for (int i = 0; i < 3; ++i) roundRect(cr, 30 + i * 200, 140, 180, 300, 20);
    } else {
      ellipse(cr, 320, 300, 290, 160);
    }
    cairo_fill(cr);
    // CLEAR would stay in force on this context and erase whatever is painted next, so the normal
    // operator is put back.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    return c.flatten(kMaskBlue);
  }
  // B: a sky with hills and stars that shows through the windows.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 480);
  Rgb top = shade(hue, 0.35), bottom = shade(hue, 1.5);
  cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
  cairo_rectangle(cr, 0, 0, 640, 480);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // Star centres go no lower than y = 300, while the highest hill crest is at 360 - 40 = 320, so
  // the stars stay in the open sky.
  for (int i = 0; i < 60; ++i) {
    star(cr, rng.range(0, 639), rng.range(0, 300), 2.5, 1, 4, 0);
    setColor(cr, rgb(0xF8F8D0));
    cairo_fill(cr);
  }
  // The second ridge is painted over the first and sits lower (410 against 360), is flatter (30
  // against 40) and lighter (0.40 against 0.25), which gives depth. Adding set to the sine
  // argument shifts the ridges from one set to the next.
  for (int layer = 0; layer < 2; ++layer) {
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 480);
    double base = 360 + layer * 50, amp = 40 - layer * 10;
    // A step of 8 lands exactly on 640, so the ridge reaches the right edge before the path drops
    // to the bottom corner.
    for (int x = 0; x <= 640; x += 8)
      cairo_line_to(cr, x, base - amp * std::sin(x / (70.0 + layer * 30) + set + layer));
    cairo_line_to(cr, 640, 480);
    cairo_close_path(cr);
    setColor(cr, shade(hue, 0.25 + layer * 0.15));
    cairo_fill(cr);
  }
  return c.flatten(kMaskNone, 0);
}

// Draws one of four full-screen pictures. The number must be 0 to 3, since it indexes the
// background table before the branches are reached; 3 is the title picture.
Image drawIntroPicture(int which) {
  Canvas c(640, 480);
  cairo_t* cr = c.cr();
  TextFace tf;
  static const int bg[4] = {0x101828, 0x281018, 0x102818, 0x183060};
  cairo_rectangle(cr, 0, 0, 640, 480);
  setColor(cr, rgb(bg[which]));
  cairo_fill(cr);
  if (which == 0) {
    // Three stars are stacked from large to small, with radii 90/70, 65/45 and 40/20. Each is
    // turned 0.2 radians further and is paler than the one under it, so the order of drawing
    // matters.
    for (int i = 0; i < 3; ++i) {
      star(cr, 320, 190, 90 - i * 25, 70 - i * 25, 10, i * 0.2);
      fillOutlined(cr, mix(rgb(0xF0B030), rgb(0xF8F0C0), i / 2.0), 3);
    }
    tf.use(cr, 52);
    tf.drawCentred(cr, 320, 350, "QUORREL GAMES", rgb(0xF8D050), rgb(0x402000), 5);
  } else if (which == 1) {
    // Seven discs sit 0.9 radians apart on an oval, the last at 5.4 and so short of a full turn of
    // about 6.28. The slight transparency lets the overlaps show.
    for (int i = 0; i < 7; ++i) {
      ellipse(cr, 320 + std::cos(i * 0.9) * 80, 190 + std::sin(i * 0.9) * 50, 40, 40);
      setColor(cr, mix(rgb(0xE04060), rgb(0xF8A040), i / 6.0), 0.9);
      cairo_fill(cr);
    }
    tf.use(cr, 60);
    tf.drawCentred(cr, 320, 360, "MABRISOL", rgb(0xF8F0F0), rgb(0x601020), 5);
  } else if (which == 2) {
    cairo_move_to(cr, 220, 270);
    cairo_line_to(cr, 320, 90);
    cairo_line_to(cr, 420, 270);
    cairo_close_path(cr);
    fillOutlined(cr, rgb(0x40B070), 4);
    cairo_move_to(cr, 270, 270);
    cairo_line_to(cr, 320, 180);
    cairo_line_to(cr, 370, 270);
    cairo_close_path(cr);
    fillOutlined(cr, rgb(0x90E0A0), 3);
    tf.use(cr, 60);
    tf.drawCentred(cr, 320, 360, "CORVANE", rgb(0xE8F8E8), rgb(0x104020), 5);
  } else {
    // title: sky, hills, the hero's name in the logo style
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 480);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.1, 0.2, 0.5);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.9, 0.6, 0.3);
    cairo_rectangle(cr, 0, 0, 640, 480);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 480);
    for (int x = 0; x <= 640; x += 8) cairo_line_to(cr, x, 330 - 30 * std::sin(x / 90.0));
    cairo_line_to(cr, 640, 480);
    cairo_close_path(cr);
    setColor(cr, rgb(0x306828));
    cairo_fill(cr);
    roundRect(cr, 80, 80, 480, 120, 24);
    fillOutlined(cr, rgb(0x283060), 5, rgb(0xF0C040));
    tf.use(cr, 62);
    tf.drawCentred(cr, 320, 162, "DR KOVELIN", rgb(0xF8D848), rgb(0x581808), 7);
    tf.use(cr, 24);
    tf.drawCentred(cr, 320, 240, "A TOBBLE ADVENTURE", rgb(0xF8F8F8), rgb(0x101010), 4);
  }
  return c.flatten(kMaskNone, 0);
}

// Builds the picture from back to front: radial glow, rays, stars, then text, so the words stay
// readable on top.
Image drawCompletedScreen() {
  Canvas c(640, 480);
  cairo_t* cr = c.cr();
  TextFace tf;
  cairo_pattern_t* g = cairo_pattern_create_radial(320, 200, 20, 320, 200, 420);
  cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.9, 0.5);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.2, 0.1, 0.4);
  cairo_rectangle(cr, 0, 0, 640, 480);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // Each ray is half as wide as the spacing between rays, so lit and unlit wedges are equal. The
  // length of 500 passes the farthest corner, which is about 425 from the centre, so the ray ends
  // stay off screen.
  for (int i = 0; i < 16; ++i) {
    cairo_move_to(cr, 320, 200);
    cairo_arc(cr, 320, 200, 500, i * M_PI / 8, i * M_PI / 8 + M_PI / 16);
    cairo_close_path(cr);
    setColor(cr, rgb(0xF8F0C0), 0.25);
    cairo_fill(cr);
  }
  Rng rng(77);
  for (int i = 0; i < 30; ++i) {
    star(cr, rng.range(20, 620), rng.range(20, 340), 6, 2.5, 5, rng.real() * 3);
    setColor(cr, rgb(0xF8F8E0));
    cairo_fill(cr);
  }
  tf.use(cr, 54);
  tf.drawCentred(cr, 320, 150, "CONGRATULATIONS!", rgb(0xF8E050), rgb(0x402000), 6);
  tf.use(cr, 26);
  tf.drawCentred(cr, 320, 220, "THE MAP IS WHOLE AGAIN", rgb(0xF8F8F8), rgb(0x101010), 4);
  tf.drawCentred(cr, 320, 260, "AND TOBBLE IS HOME", rgb(0xF8F8F8), rgb(0x101010), 4);
  return c.flatten(kMaskNone, 0);
}

}  // namespace datagen
