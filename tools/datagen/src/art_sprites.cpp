// Items, effects, HUD pieces and menu sprites.
#include <cmath>
#include <string>

#include "art.h"

namespace datagen {
namespace {

using namespace vxdata;

const Rgb kOutline = {0.08, 0.06, 0.1};
// Shared by the spinning keys, the HUD key slots, the key marks and the door marks on the map.
// Changing the order recolours them together, which keeps a key matched to its door.
const Rgb kKeyColours[4] = {rgb(0xE83828), rgb(0x3068E8), rgb(0x30C048), rgb(0xF0D020)};

// A coin seen at spin angle a: an ellipse squashed by |cos a|.
void coin(cairo_t* cr, double cx, double cy, double r, double a, Rgb face, Rgb rim,
          const char* mark, TextFace* tf) {
  // An edge-on coin has a cosine of 0 and would vanish, so the width never drops below 12 percent.
  // fabs makes the back of the coin look like the front, so the drawing repeats after half a turn.
  double sx = std::max(std::fabs(std::cos(a)), 0.12);
  ellipse(cr, cx, cy, r * sx, r);
  fillOutlined(cr, rim, 1.2);
  // The face is drawn at 72 percent over the full-size rim disc, and the ring left uncovered is
  // the visible rim.
  ellipse(cr, cx, cy, r * sx * 0.72, r * 0.72);
  fillOutlined(cr, face, 0.8, shade(rim, 0.6));
  // The letter shows only while the coin is turned less than 60 degrees from the viewer, as it
  // would be too thin to read beyond that. Coins without a letter pass null for both pointers.
  if (mark && sx > 0.5 && tf) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // The letter gets the same horizontal squash as the coin, so the two appear to turn as one
    // piece.
    cairo_scale(cr, sx, 1);
    tf->use(cr, r * 1.1);
    tf->drawCentred(cr, 0, r * 0.38, mark, shade(rim, 0.55), rim, 0);
    cairo_restore(cr);
  }
  // glint
  ellipse(cr, cx - r * sx * 0.35, cy - r * 0.4, r * sx * 0.15 + 0.3, r * 0.15);
  // The extra 0.3 in the glint's width keeps it from shrinking to nothing when the coin is
  // edge-on.
  setColor(cr, rgb(0xFFFFF0));
  cairo_fill(cr);
}

// Draws the key on a 32-unit grid around the origin and scales it to size, so the HUD slot and the
// large pickup share one shape. The spin squashes it sideways like a coin.
void keyShape(cairo_t* cr, double cx, double cy, double size, double spin, Rgb c) {
  // The lower limit does more than keep a sliver visible: cairo refuses a scale of 0 and puts the
  // context into an error state, which would stop later drawing too.
  double sx = std::max(std::fabs(std::cos(spin)), 0.15);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, sx * size / 32.0, size / 32.0);
  // Points pass through the rotation before the scale, as the last transform set applies first.
  // The key is therefore tilted and then squashed sideways, and seems to spin about an upright
  // axis.
  cairo_rotate(cr, -0.6);
  // bow (ring)
  cairo_new_path(cr);
  cairo_arc(cr, -8, 0, 7, 0, 2 * M_PI);
  // Without a new sub-path cairo would join the end of the outer circle to the start of the inner
  // one with a straight line.
  cairo_new_sub_path(cr);
  cairo_arc_negative(cr, -8, 0, 3, 2 * M_PI, 0);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  fillOutlined(cr, c, 1.6);
  // shaft and bit
  cairo_rectangle(cr, -1.5, -2, 16, 4);
  // Both teeth begin at y = 2, exactly where the shaft ends. The even-odd rule set for the ring is
  // still active until the restore, so an overlap with the shaft would turn into a hole.
  cairo_rectangle(cr, 9, 2, 3, 5);
  cairo_rectangle(cr, 4, 2, 3, 4);
  fillOutlined(cr, c, 1.4);
  cairo_restore(cr);
}

// Only builds the path and leaves filling to the caller, so each pickup can choose its own colour.
// Two mirrored curves run from the bottom tip up to the notch and back again.
void heart(cairo_t* cr, double cx, double cy, double s) {
  cairo_new_path(cr);
  cairo_move_to(cr, cx, cy + s * 0.9);
  cairo_curve_to(cr, cx - s * 1.4, cy - s * 0.1, cx - s * 0.6, cy - s * 1.1, cx, cy - s * 0.35);
  cairo_curve_to(cr, cx + s * 0.6, cy - s * 1.1, cx + s * 1.4, cy - s * 0.1, cx, cy + s * 0.9);
  cairo_close_path(cr);
}

void bombShape(cairo_t* cr, double cx, double cy, double r, bool lit) {
  ellipse(cr, cx, cy, r, r);
  fillOutlined(cr, rgb(0x303040), 1.2);
  ellipse(cr, cx - r * 0.35, cy - r * 0.35, r * 0.25, r * 0.25);
  setColor(cr, rgb(0x8890A8));
  cairo_fill(cr);
  cairo_rectangle(cr, cx + r * 0.3, cy - r * 1.15, r * 0.5, r * 0.45);
  fillOutlined(cr, rgb(0x606070), 1.0);
  // The fuse ends at 1.1 r to the right of and 1.6 r above the centre, and the spark is centred on
  // that same point. Moving one means moving the other.
  cairo_move_to(cr, cx + r * 0.55, cy - r * 1.15);
  cairo_curve_to(cr, cx + r * 0.7, cy - r * 1.6, cx + r, cy - r * 1.3, cx + r * 1.1, cy - r * 1.6);
  setColor(cr, rgb(0xC8A060));
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  if (lit) {
    star(cr, cx + r * 1.1, cy - r * 1.6, r * 0.5, r * 0.2, 5, 0);
    setColor(cr, rgb(0xF8D030));
    cairo_fill(cr);
  }
}

// The hand angle is in radians, clockwise from twelve o'clock: the sine goes to x and the negated
// cosine to y because y grows downwards. The short hand always points to three.
void clockShape(cairo_t* cr, double cx, double cy, double r, double hand) {
  ellipse(cr, cx, cy, r, r);
  fillOutlined(cr, rgb(0xF0F0E8), 1.4, rgb(0x403018));
  cairo_move_to(cr, cx, cy);
  cairo_line_to(cr, cx + std::sin(hand) * r * 0.75, cy - std::cos(hand) * r * 0.75);
  cairo_move_to(cr, cx, cy);
  cairo_line_to(cr, cx + r * 0.45, cy);
  setColor(cr, rgb(0x202020));
  cairo_set_line_width(cr, 1.3);
  cairo_stroke(cr);
}

void puff(cairo_t* cr, double cx, double cy, double r, Rgb c, double alpha = 1) {
  for (int i = 0; i < 5; ++i) {
    double a = i * 2 * M_PI / 5;
    ellipse(cr, cx + std::cos(a) * r * 0.5, cy + std::sin(a) * r * 0.4, r * 0.55, r * 0.5);
  }
  // The outline is stroked before the fill, so the fill hides the lines where the lobes overlap
  // and only the outer edge remains. With an alpha below 1 those inner lines would show through
  // faintly.
  setColor(cr, shade(c, 0.6), alpha);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke_preserve(cr);
  setColor(cr, c, alpha);
  cairo_fill(cr);
}

void explosion(cairo_t* cr, double cx, double cy, double r, double t) {
  // t 0..1 over the life of the blast
  double rr = r * (0.45 + 0.55 * t);
  // The blast starts at 45 percent of its radius and grows to the full r, so r = 30 runs from 13.5
  // to 30. The outer star turns as t rises and cools from yellow to dark red.
  star(cr, cx, cy, rr, rr * 0.55, 9, t * 1.3);
  fillOutlined(cr, mix(rgb(0xF8F070), rgb(0xC83010), t), 1.4);
  star(cr, cx, cy, rr * 0.6, rr * 0.35, 7, 0.4 + t);
  setColor(cr, mix(rgb(0xFFFFF0), rgb(0xF89020), t));
  cairo_fill(cr);
  // Smoke joins in the second half only. It is drawn last, so it covers the middle of the flash.
  if (t > 0.5) puff(cr, cx, cy - rr * 0.2, rr * 0.5, rgb(0x707070), 1);
}

void mapPiece(cairo_t* cr, int piece, bool missing) {
  // A quarter of a treasure map; the four fit together in a 2 x 2.
  Rgb paper = missing ? rgb(0x808078) : rgb(0xE8D8A0);
  // Each piece is pushed towards the corner where the four meet. Piece 0, top left, starts at (6,
  // 6) in its cell, and piece 3, bottom right, at (2, 2), so the paper edges lie close together
  // when the cells are set side by side.
  double ox = (piece % 2) ? 2 : 6, oy = (piece / 2) ? 2 : 6;
  cairo_new_path(cr);
  cairo_move_to(cr, ox, oy);
  cairo_line_to(cr, ox + 24, oy + 1);
  cairo_line_to(cr, ox + 23, oy + 24);
  cairo_line_to(cr, ox + 1, oy + 23);
  cairo_close_path(cr);
  fillOutlined(cr, paper, 1.4, rgb(0x503818));
  Rgb ink = missing ? rgb(0x505050) : rgb(0x804020);
  setColor(cr, ink);
  cairo_set_line_width(cr, 1.2);
  // Dashes of 2.5 with gaps of 2 draw the trail. Cairo copies the array during the call, so the
  // temporary need not live longer.
  cairo_set_dash(cr, (const double[]){2.5, 2}, 2, 0);
  // The piece number moves both ends of the trail: piece 0 runs from height 18 to 6, while piece 3
  // starts and ends at 12.
  cairo_move_to(cr, ox + 3, oy + 18 - piece * 2);
  cairo_curve_to(cr, ox + 10, oy + 4, ox + 14, oy + 20, ox + 21, oy + 6 + piece * 2);
  cairo_stroke(cr);
  // Solid lines must be put back here, or the X below would be dashed as well.
  cairo_set_dash(cr, nullptr, 0, 0);
  // a red X on every piece, the number of dots tells them apart
  setColor(cr, missing ? rgb(0x606060) : rgb(0xD02010));
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, ox + 15, oy + 12);
  cairo_line_to(cr, ox + 20, oy + 17);
  cairo_move_to(cr, ox + 20, oy + 12);
  cairo_line_to(cr, ox + 15, oy + 17);
  cairo_stroke(cr);
  // Piece n carries n + 1 dots, so even piece 0 has one.
  for (int i = 0; i <= piece; ++i) {
    ellipse(cr, ox + 4 + i * 4, oy + 4, 1.3, 1.3);
    setColor(cr, ink);
    cairo_fill(cr);
  }
}

// The outline points right and is centred on its length, with the origin at the base of the head.
// Callers give the angle in degrees counter-clockwise, so 0 is right and 90 is up.
void arrowShape(cairo_t* cr, double cx, double cy, double len, double angleCcwDeg, Rgb c) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  // Y grows downwards, so a positive cairo rotation turns clockwise on screen. The minus sign
  // makes it counter-clockwise.
  cairo_rotate(cr, -angleCcwDeg * M_PI / 180);
  cairo_new_path(cr);
  cairo_move_to(cr, len * 0.5, 0);
  cairo_line_to(cr, 0, -len * 0.4);
  cairo_line_to(cr, 0, -len * 0.15);
  cairo_line_to(cr, -len * 0.5, -len * 0.15);
  cairo_line_to(cr, -len * 0.5, len * 0.15);
  cairo_line_to(cr, 0, len * 0.15);
  cairo_line_to(cr, 0, len * 0.4);
  cairo_close_path(cr);
  fillOutlined(cr, c, 1.2);
  cairo_restore(cr);
}

void gear(cairo_t* cr, double cx, double cy, double r, int teeth, double rot, Rgb c) {
  cairo_new_path(cr);
  // Four points make up one tooth: two on the outer radius, then two at 82 percent of it. With 12
  // teeth that is 48 points, 7.5 degrees apart, and the straight lines between them form the
  // flanks.
  for (int i = 0; i < teeth * 4; ++i) {
    double a = rot + i * 2 * M_PI / (teeth * 4);
    double rr = ((i / 2) % 2) ? r * 0.82 : r;
    double x = cx + std::cos(a) * rr, y = cy + std::sin(a) * rr;
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  cairo_new_sub_path(cr);
  // The centre hole is a second sub-path that the even-odd rule leaves unfilled, so what lies
  // behind the gear shows through.
  cairo_arc_negative(cr, cx, cy, r * 0.3, 2 * M_PI, 0);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  fillOutlined(cr, c, 2);
  // The rule is put back by hand because this function does not save and restore the context.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  // These five spots are painted in a darker shade and are not cut out, unlike the hole in the
  // centre.
  for (int i = 0; i < 5; ++i) {
    double a = rot + i * 2 * M_PI / 5;
    ellipse(cr, cx + std::cos(a) * r * 0.56, cy + std::sin(a) * r * 0.56, r * 0.1, r * 0.1);
  }
  setColor(cr, shade(c, 0.6));
  cairo_fill(cr);
}

void digit(cairo_t* cr, TextFace& tf, double x, double baseline, double px, const std::string& s,
           Rgb fill) {
  tf.use(cr, px);
  tf.draw(cr, x, baseline, s, fill, kOutline, 2.5);
}

}  // namespace

// Picks the drawing for a sheet and returns the finished image. Each case hands drawSheet a
// callback that paints one frame, with f as the frame number. The id indexes kSheets before the
// switch, so it must be a valid sheet even when it ends in the default branch.
Image drawSharedSheet(int id) {
  const Sheet& s = kSheets[id];
  TextFace tf;
  switch (id) {
    case kSheetCogs:
      return drawSheet(s, [](cairo_t* cr, int f) {
        // Each frame turns the gear by a fifteenth of a tooth pitch: 30 / 15 = 2 degrees. After 15
        // frames the toothed edge has moved on by exactly one tooth and looks as it did at the
        // start.
        gear(cr, 80, 80, 74, 12, f * (2 * M_PI / 12) / 15, rgb(0x908878));
      });
    case kSheetDrKovelin:
      return drawSheet(s, [&](cairo_t* cr, int) {
        roundRect(cr, 4, 6, 352, 60, 14);
        fillOutlined(cr, rgb(0x283060), 3, rgb(0xF0C040));
        tf.use(cr, 44);
        tf.drawCentred(cr, 180, 52, "DR KOVELIN", rgb(0xF8D848), rgb(0x581808), 5);
      });
    case kSheetMenuArrow:
      return drawSheet(s, [](cairo_t* cr, int f) {
        arrowShape(cr, 16, 16, 26, 0, f ? rgb(0xF8E878) : rgb(0xF0A020));
      });
    case kSheetCompletedA:
      return drawSheet(s, [](cairo_t* cr, int) {
        cairo_move_to(cr, 8, 1);
        cairo_line_to(cr, 12, 9);
        cairo_line_to(cr, 4, 9);
        cairo_close_path(cr);
        fillOutlined(cr, rgb(0xE84040), 1);
        cairo_rectangle(cr, 6, 9, 4, 6);
        setColor(cr, rgb(0xF8C040));
        cairo_fill(cr);
      });
    case kSheetCompletedB:
      return drawSheet(s, [](cairo_t* cr, int) {
        star(cr, 4, 4, 4, 1.5, 4, 0);
        setColor(cr, rgb(0xF8F0A0));
        cairo_fill(cr);
      });
    case kSheetDeadBolt:
    case kSheetDeadNut:
      return drawSheet(s, [id](cairo_t* cr, int f) {
        // Moving the origin to the middle of the cell first makes the part tumble about its own
        // centre. Each frame adds 45 degrees, so eight frames make a full turn.
        cairo_translate(cr, 8, 8);
        cairo_rotate(cr, f * M_PI / 4);
        if (id == kSheetDeadBolt) {
          cairo_rectangle(cr, -2, -6, 4, 11);
          fillOutlined(cr, rgb(0xA8A8B0), 1);
          cairo_rectangle(cr, -4.5, -7, 9, 3);
          fillOutlined(cr, rgb(0x888890), 1);
        } else {
          cairo_new_path(cr);
          // With no current point cairo treats the first line_to as a move_to, so the hexagon
          // needs no special first corner.
          for (int i = 0; i < 6; ++i)
            cairo_line_to(cr, 5.5 * std::cos(i * M_PI / 3), 5.5 * std::sin(i * M_PI / 3));
          cairo_close_path(cr);
          cairo_new_sub_path(cr);
          cairo_arc_negative(cr, 0, 0, 2, 2 * M_PI, 0);
          cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
          fillOutlined(cr, rgb(0x9898A0), 1);
        }
      });
    case kSheetCoinSpecial:
      return drawSheet(s, [&](cairo_t* cr, int f) {
        // The star behind the coin turns 3.75 degrees per frame. Over 32 frames that is 120
        // degrees, or four of its 30-degree points, so it closes its loop together with the coin.
        star(cr, 16, 16, 15, 11, 12, f * M_PI / 48);
        fillOutlined(cr, rgb(0xC050E0), 1.2);
        // A full turn takes 32 frames of 11.25 degrees. The letter shows up to frame 5 (56.25
        // degrees), is gone at frame 6 (67.5), and at frame 8 the coin is edge-on.
        coin(cr, 16, 16, 10.5, f * 2 * M_PI / 32, rgb(0xF0A8F8), rgb(0x9030B0), "K", &tf);
      });
    case kSheetCoinSilver:
    case kSheetCoinGold:
      return drawSheet(s, [id](cairo_t* cr, int f) {
        bool gold = id == kSheetCoinGold;
        coin(cr, 8, 8, 6.8, f * 2 * M_PI / 32, gold ? rgb(0xF8D848) : rgb(0xE0E0E8),
             gold ? rgb(0xC08010) : rgb(0x8890A0), nullptr, nullptr);
      });
    case kSheetRespawn:
      return drawSheet(s, [](cairo_t* cr, int f) {
        // A post with a lamp: lit frames 4-6, dark 7, flicker 0-6.
        cairo_rectangle(cr, 17, 12, 6, 27);
        fillOutlined(cr, rgb(0x805830), 1.2);
        cairo_rectangle(cr, 11, 35, 18, 5);
        fillOutlined(cr, rgb(0x606068), 1.2);
        bool lit = f != 7;
        // Frames 0 to 3 give 0.6, 0.7, 0.8 and 0.9, frames 4 to 6 give 0.8, 0.87 and 0.94, and
        // frame 7 gives 0. The value sets both the halo size and how white the lamp is.
        double glow = f <= 3 ? 0.6 + 0.1 * f : (f == 7 ? 0 : 0.8 + 0.07 * (f - 4));
        if (lit) {
          ellipse(cr, 20, 9, 9 * glow + 3, 9 * glow + 3);
          setColor(cr, rgb(0xF8F0A0), 0.55);
          cairo_fill(cr);
        }
        ellipse(cr, 20, 9, 6, 6);
        fillOutlined(cr, lit ? mix(rgb(0xF8C030), rgb(0xFFFFD0), glow) : rgb(0x505868), 1.2);
        // a small flag
        cairo_move_to(cr, 23, 14);
        // The tip of the flag moves down by 0, 1 or 2 pixels with the frame, which makes it
        // flutter.
        cairo_line_to(cr, 34, 17 + (f % 3));
        cairo_line_to(cr, 23, 21);
        cairo_close_path(cr);
        fillOutlined(cr, lit ? rgb(0x30B040) : rgb(0x708070), 1);
      });
    case kSheetArrow:
      return drawSheet(s, [](cairo_t* cr, int f) {
        // Frames go counter-clockwise in steps of 45 degrees from the right: 0 is right, 2 is up,
        // 4 is left and 6 is down.
        arrowShape(cr, 8, 8, 13, f * 45, rgb(0xF8D040));
      });
    case kSheetFloorPuff:
      return drawSheet(s, [](cairo_t* cr, int f) {
        // Frames 0 to 7 drift to the left and 8 to 15 to the right, each run taking t from 0 to 1.
        // Frame 15 ends 6 pixels right and 3 up, with the radius down from 7 to 5.5.
        double t = (f % 8) / 7.0;
        double dir = f < 8 ? -1 : 1;
        puff(cr, 16 + dir * t * 6, 11 - t * 3, 4 + 3 * (1 - t * 0.5), rgb(0xD8D0C0));
      });
    case kSheetHitPuff:
      return drawSheet(s, [](cairo_t* cr, int f) {
        double t = f / 7.0;
        star(cr, 16, 16, 6 + 9 * t, 3 + 3 * t, 6, t);
        fillOutlined(cr, mix(rgb(0xFFFFF0), rgb(0xF8A030), t), 1.2);
      });
    case kSheetCoinPuff:
      return drawSheet(s, [](cairo_t* cr, int f) {
        double t = f / 5.0;
        // Six sparks fly out from a distance of 4 to one of 13, swinging round by t and shrinking
        // from 3.5 to 2 on the way.
        for (int i = 0; i < 6; ++i) {
          double a = i * M_PI / 3 + t;
          star(cr, 16 + std::cos(a) * (4 + 9 * t), 16 + std::sin(a) * (4 + 9 * t), 3.5 - t * 1.5,
               1.2, 4, a);
          setColor(cr, mix(rgb(0xFFFFC0), rgb(0xF8C040), t));
          cairo_fill(cr);
        }
      });
    case kSheetExplosion:
      // Frames 0 to 4 span the whole blast. Smoke first appears at frame 3, where t is 0.75,
      // because frame 2 is exactly 0.5 and fails the test.
      return drawSheet(s, [](cairo_t* cr, int f) { explosion(cr, 32, 32, 30, f / 4.0); });
    case kSheetExplosion2:
      return drawSheet(s, [](cairo_t* cr, int f) { explosion(cr, 16, 16, 15, f / 4.0); });
    case kSheetRubble:
      return drawSheet(s, [](cairo_t* cr, int) {
        cairo_move_to(cr, 3, 9);
        cairo_line_to(cr, 7, 3);
        cairo_line_to(cr, 13, 6);
        cairo_line_to(cr, 12, 12);
        cairo_line_to(cr, 5, 13);
        cairo_close_path(cr);
        fillOutlined(cr, rgb(0x887868), 1.2);
      });
    case kSheetPickups:
      return drawSheet(s, [](cairo_t* cr, int f) {
        // The first five frames are the five kinds and the next five repeat them in a second look.
        // Frame 7 is kind 2 again, now a bomb with its fuse lit.
        bool alt = f >= 5;
        switch (f % 5) {
          case 0:  // health
            heart(cr, 8, 8, alt ? 5.5 : 6.2);
            fillOutlined(cr, alt ? rgb(0xF86868) : rgb(0xE02828), 1.2);
            break;
          case 1:  // full health: heart with a plus
            heart(cr, 8, 8, 6.5);
            fillOutlined(cr, alt ? rgb(0xF8A0C0) : rgb(0xF050A0), 1.2);
            cairo_rectangle(cr, 7, 4, 2, 7);
            cairo_rectangle(cr, 4.5, 6.5, 7, 2);
            setColor(cr, rgb(0xFFFFFF));
            cairo_fill(cr);
            break;
          case 2:
            bombShape(cr, 7.5, 9.5, 5, alt);
            break;
          case 3:
            clockShape(cr, 8, 8, 6.5, alt ? 2.5 : 0.8);
            break;
          case 4: {  // extra life: a little cap
            cairo_new_path(cr);
            // With y growing downwards, an arc from pi to 2 pi passes over the top. Closing it
            // adds the flat lower edge of the cap.
            cairo_arc(cr, 8, 10, 6, M_PI, 2 * M_PI);
            cairo_close_path(cr);
            fillOutlined(cr, alt ? rgb(0xF86040) : rgb(0xD83020), 1.2);
            cairo_rectangle(cr, 8, 8, 7, 2.5);
            fillOutlined(cr, rgb(0xA82010), 1);
            cairo_rectangle(cr, 3, 12, 10, 3);
            setColor(cr, rgb(0x30D040));
            cairo_fill(cr);
            break;
          }
        }
      });
    case kSheetExit:
      return drawSheet(s, [&](cairo_t* cr, int f) {
        roundRect(cr, 1, 7, 30, 16, 3);
        // Odd frames use the brighter green, so the sign blinks, while the arrow under it gets one
        // pixel longer with each frame.
        fillOutlined(cr, (f % 2) ? rgb(0x20C040) : rgb(0x109030), 1.4);
        tf.use(cr, 11);
        tf.drawCentred(cr, 16, 19, "EXIT", rgb(0xF8F8F8), kOutline, 0);
        arrowShape(cr, 16, 28, 6 + f, 90, rgb(0xF8E040));
      });
    case kSheetKeys:
      return drawSheet(s, [](cairo_t* cr, int f) {
        // Each colour has a block of 32 spin frames. Frame 70 is colour 2 at step 6, or 67.5
        // degrees; frames past 127 would run off the colour table.
        int k = f / 32;
        keyShape(cr, 16, 16, 30, (f % 32) * 2 * M_PI / 32, kKeyColours[k]);
      });
    case kSheetMapObject:
      // Frames 0 to 3 are the four pieces in colour, and 4 to 7 the same pieces in grey.
      return drawSheet(s, [](cairo_t* cr, int f) { mapPiece(cr, f % 4, f >= 4); });
    case kSheetHudNumbers:
      return drawSheet(s, [&](cairo_t* cr, int f) {
        // The frame number is the digit shown, which lets a score digit be used directly as a
        // frame. Frames from 10 on draw a colon.
        if (f < 10) digit(cr, tf, 2, 14, 15, std::string(1, char('0' + f)), rgb(0xF8F8F8));
        else {
          ellipse(cr, 4, 5, 1.6, 1.6);
          ellipse(cr, 4, 11, 1.6, 1.6);
          fillOutlined(cr, rgb(0xF8F8F8), 1);
        }
      });
    case kSheetHudIcons:
      return drawSheet(s, [&](cairo_t* cr, int f) {
        if (f == 0) {  // lives: the hero's head
          ellipse(cr, 16, 18, 10, 10);
          fillOutlined(cr, rgb(0xF0C090), 1.4);
          cairo_new_path(cr);
          cairo_arc(cr, 16, 15, 10.5, M_PI, 2 * M_PI);
          cairo_close_path(cr);
          fillOutlined(cr, rgb(0xD83020), 1.4);
          ellipse(cr, 20, 18, 1.8, 2.4);
          setColor(cr, rgb(0x101018));
          cairo_fill(cr);
        } else if (f == 1) {
          clockShape(cr, 16, 16, 13, 1.0);
        } else if (f == 2) {  // kicks: a boot
          roundRect(cr, 9, 4, 10, 18, 3);
          fillOutlined(cr, rgb(0x384070), 1.4);
          roundRect(cr, 7, 19, 20, 9, 4);
          fillOutlined(cr, rgb(0x683818), 1.4);
        } else {
          star(cr, 16, 16, 13, 6, 5, -M_PI / 2);
          fillOutlined(cr, rgb(0xF8D040), 1.4);
        }
      });
    case kSheetHudHealthBar:
      return drawSheet(s, [](cairo_t* cr, int f) {
        roundRect(cr, 1, 3, 30, 11, 3);
        fillOutlined(cr, rgb(0x202028), 1.4, rgb(0xC0C0C8));
        // The frame counts lost segments, so frame 0 is a full bar of five and frame 5 an empty
        // one. Segments vanish from the green right-hand end, and the last one left is pure red.
        int full = 5 - f;
        for (int i = 0; i < full; ++i) {
          cairo_rectangle(cr, 3.5 + i * 5.2, 5.5, 4.2, 6);
          setColor(cr, mix(rgb(0xE02020), rgb(0x40E040), i / 4.0));
          cairo_fill(cr);
        }
      });
    case kSheetHudKeys:
      return drawSheet(s, [](cairo_t* cr, int f) {
        roundRect(cr, 1, 1, 14, 14, 3);
        fillOutlined(cr, rgb(0x282830), 1.2, rgb(0x909098));
        // Frame 0 is the empty slot, so the colour index is one less than the frame.
        if (f > 0) keyShape(cr, 8, 8, 15, 0, kKeyColours[f - 1]);
      });
    case kSheetHudArrows:
      return drawSheet(s, [](cairo_t* cr, int f) {
        // These frames run clockwise, the opposite way to kSheetArrow, in steps of 22.5 degrees: 0
        // points right, 4 down, 8 left and 12 up.
        arrowShape(cr, 8, 8, 14, (16 - f) * 22.5, rgb(0xF8D040));
      });
    case kSheetHudGotoExit:
      return drawSheet(s, [&](cairo_t* cr, int) {
        roundRect(cr, 2, 4, 60, 40, 6);
        fillOutlined(cr, rgb(0x109030), 2);
        tf.use(cr, 13);
        tf.drawCentred(cr, 32, 21, "GO TO", rgb(0xF8F8F8), kOutline, 0);
        tf.drawCentred(cr, 32, 37, "EXIT", rgb(0xF8F060), kOutline, 0);
      });
    case kSheetHudMapBits:
      return drawSheet(s, [](cairo_t* cr, int f) {
        // The frame selects the map mark: 0 to 3 are keys, 4 the hero, 5 a missing piece, 6 to 9
        // doors and 10 the exit, with a plain dot for the rest. A door's colour is its frame minus
        // 6, so door 7 matches key 1.
        if (f <= 3) {
          keyShape(cr, 16, 16, 20, 0, kKeyColours[f]);
        } else if (f == 4) {  // the hero
          ellipse(cr, 16, 13, 5, 5);
          fillOutlined(cr, rgb(0xF0C090), 1.2);
          cairo_new_path(cr);
          cairo_arc(cr, 16, 12, 5.4, M_PI, 2 * M_PI);
          cairo_close_path(cr);
          fillOutlined(cr, rgb(0xD83020), 1.2);
          roundRect(cr, 12, 18, 8, 9, 2);
          fillOutlined(cr, rgb(0x3070D0), 1.2);
        } else if (f == 5) {  // missing piece
          cairo_set_line_width(cr, 3);
          setColor(cr, rgb(0xF02010));
          cairo_move_to(cr, 10, 10);
          cairo_line_to(cr, 22, 22);
          cairo_move_to(cr, 22, 10);
          cairo_line_to(cr, 10, 22);
          cairo_stroke(cr);
        } else if (f <= 9) {  // door pairs, in key colours
          roundRect(cr, 10, 7, 12, 18, 5);
          fillOutlined(cr, kKeyColours[f - 6], 1.4);
        } else if (f == 10) {  // exit
          roundRect(cr, 8, 8, 16, 16, 3);
          fillOutlined(cr, rgb(0x20C040), 1.4);
          arrowShape(cr, 16, 16, 10, 90, rgb(0xF8F8F8));
        } else {
          ellipse(cr, 16, 16, 4, 4);
          fillOutlined(cr, rgb(0xF8F8F8), 1);
        }
      });
    case kSheetHudPaused:
      return drawSheet(s, [&](cairo_t* cr, int) {
        roundRect(cr, 4, 4, 248, 56, 12);
        fillOutlined(cr, rgb(0x202848), 3, rgb(0xF0C040));
        tf.use(cr, 38);
        tf.drawCentred(cr, 128, 46, "PAUSED", rgb(0xF8F8F8), rgb(0x101010), 4);
      });
    case kSheetIntroShadow:
      return drawSheet(s, [](cairo_t* cr, int) {
        cairo_rectangle(cr, 0, 0, 64, 12);
        setColor(cr, rgb(0x484848));
        cairo_fill(cr);
        ellipse(cr, 32, 6, 26, 4.5);
        setColor(cr, rgb(0x282828));
        cairo_fill(cr);
      });
    default:
      // An id with no drawing here gives a default-built image and no error, so the caller has to
      // notice it.
      return Image{};
  }
}

}  // namespace datagen
