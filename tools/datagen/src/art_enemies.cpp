// The enemy sprite sheets.  Each drawing works facing right; `mirror` flips
// the cell for the left-facing half of a sheet.
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "art.h"

namespace datagen {
namespace {

using namespace vxdata;

// Draws the enemy sprites frame by frame with cairo paths in cell coordinates. drawEnemySheet
// checks the sheet number, looks up the drawing function at that index in kEnemyArt and hands it
// with the manifest row to drawSheet. A drawing function derives facing and pose from the frame
// number alone, then paints back to front, since later shapes cover earlier ones. The context is
// the shared state: a mirror or translate at the head of a drawing is not undone there, so each
// call expects a fresh transform. Mirroring maps x to w - x, so w must be the cell's full width.
void mirror(cairo_t* cr, double w) {
  cairo_translate(cr, w, 0);
  cairo_scale(cr, -1, 1);
}

// The pupil has half the eye's radius and sits r * lookX to the right, which is forward before
// mirroring. At lookX 0.5 its edge just touches the rim (r 4.5: 2.25 + 2.25), so larger values
// would push it outside the white.
void eye(cairo_t* cr, double x, double y, double r, double lookX = 0.35, Rgb white = {1, 1, 1}) {
  ellipse(cr, x, y, r, r);
  fillOutlined(cr, white, 1.0);
  ellipse(cr, x + r * lookX, y, r * 0.5, r * 0.5);
  setColor(cr, rgb(0x101010));
  cairo_fill(cr);
}

// `jaw` moves only the chin block down, and the sockets and nose stay with the head. With r 11 the
// block starts 6.05 below the centre and the head ends at 9.9, so a jaw of 4 is just enough to
// open a gap between them.
void skull(cairo_t* cr, double cx, double cy, double r, double jaw, Rgb bone = rgb(0xE8E4D0)) {
  ellipse(cr, cx, cy, r, r * 0.9);
  fillOutlined(cr, bone, 1.4);
  roundRect(cr, cx - r * 0.55, cy + r * 0.55 + jaw, r * 1.1, r * 0.5, r * 0.15);
  fillOutlined(cr, bone, 1.2);
  // s runs over -1 and 1, which places one socket on each side of the centre. Other drawings here
  // use the same loop for paired parts.
  for (int s = -1; s <= 1; s += 2) {
    ellipse(cr, cx + s * r * 0.38, cy, r * 0.24, r * 0.28);
    setColor(cr, rgb(0x181010));
    cairo_fill(cr);
  }
  cairo_move_to(cr, cx, cy + r * 0.25);
  cairo_line_to(cr, cx - r * 0.1, cy + r * 0.45);
  cairo_line_to(cr, cx + r * 0.1, cy + r * 0.45);
  cairo_close_path(cr);
  setColor(cr, rgb(0x181010));
  cairo_fill(cr);
}

void flame(cairo_t* cr, double cx, double cy, double len, double r, double wobble, Rgb outer,
           Rgb inner) {
  // a tear-drop pointing left (the tail), head at (cx, cy)
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass repeats the outline at 0.6 of the size around the same head centre, so the
    // inner colour lies inside the outer one.
    double s = pass ? 0.6 : 1.0;
    cairo_new_path(cr);
    // Only the tail point takes the wobble. The head stays put, so the flame flickers without
    // shifting its centre.
    cairo_move_to(cr, cx - len * s, cy + wobble);
    cairo_curve_to(cr, cx - len * 0.4 * s, cy - r * s * 1.2, cx + r * s, cy - r * s, cx + r * s, cy);
    cairo_curve_to(cr, cx + r * s, cy + r * s, cx - len * 0.4 * s, cy + r * s * 1.2,
                   cx - len * s, cy + wobble);
    cairo_close_path(cr);
    if (pass == 0)
      fillOutlined(cr, outer, 1.2);
    else {
      setColor(cr, inner);
      cairo_fill(cr);
    }
  }
}

// (x, y) is the fixed root and `lift` moves the rest. A positive lift raises the tip by 0.6 of its
// value and a negative one drops it, since y grows downwards.
void wing(cairo_t* cr, double x, double y, double span, double lift, Rgb c) {
  cairo_new_path(cr);
  cairo_move_to(cr, x, y);
  cairo_curve_to(cr, x + span * 0.3, y - lift, x + span * 0.8, y - lift, x + span, y - lift * 0.6);
  cairo_line_to(cr, x + span * 0.8, y - lift * 0.1);
  cairo_line_to(cr, x + span * 0.6, y + 3 - lift * 0.2);
  cairo_line_to(cr, x + span * 0.35, y + 2);
  cairo_close_path(cr);
  fillOutlined(cr, c, 1.2);
}

// Two legs under a body: phase in 0..1 over a stride.
void walkLegs(cairo_t* cr, double hipX, double hipY, double footY, double phase, double width,
              Rgb c, Rgb foot) {
  double len = footY - hipY;
  for (int l = 0; l < 2; ++l) {
    // The legs run half a stride apart, so one swings forward while the other swings back, at most
    // 0.5 radians from upright. At phase 0.25 they stand at +0.5 and -0.5, the widest step.
    double a = std::sin((phase + l * 0.5) * 2 * M_PI) * 0.5;
    double fx = hipX + std::sin(a) * len * 0.9, fy = hipY + std::cos(a) * len;
    // The cosine is positive just while the leg swings forward, so the foot leaves the ground then
    // and stays down on the way back. At phase 0 leg 0 is raised by 0.15 of its length and leg 1
    // not at all.
    double lift = std::max(0.0, std::cos((phase + l * 0.5) * 2 * M_PI)) * len * 0.15;
    Rgb col = l ? shade(c, 0.75) : c;
    limb(cr, hipX + (l ? -2 : 2), hipY, fx, fy - lift, width, col);
    // The foot reaches 1.3 widths ahead of the ankle and 0.5 behind, so it points the way the
    // figure faces.
    roundRect(cr, fx - width * 0.5, fy - lift - width * 0.4, width * 1.8, width * 0.8 + 1,
              width * 0.3);
    fillOutlined(cr, foot, 1.2);
  }
}

// Frames 0-2 face right and 3-5 repeat them mirrored. The whole figure shifts by -2, 0.5 and 3
// over the three frames, and nothing else in the drawing moves.
void reaper(cairo_t* cr, int f) {
  if (f >= 3) mirror(cr, 128);
  double bob = (f % 3) * 2.5;
  cairo_translate(cr, 0, bob - 2);
  // scythe behind
  limb(cr, 40, 110, 88, 22, 4, rgb(0x7A5030));
  cairo_new_path(cr);
  cairo_move_to(cr, 86, 20);
  cairo_curve_to(cr, 100, 14, 118, 24, 122, 42);
  cairo_curve_to(cr, 110, 30, 100, 28, 90, 30);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0xC8D0D8), 1.4);
  // cloak
  cairo_new_path(cr);
  cairo_move_to(cr, 64, 20);
  cairo_curve_to(cr, 90, 24, 92, 70, 96, 112);
  // The ragged hem runs from right to left through x 88, 78, 68, 58 and 48, with y alternating
  // between 104 and 114.
  for (int i = 0; i < 5; ++i) cairo_line_to(cr, 88 - i * 10, 104 + (i % 2) * 10);
  cairo_line_to(cr, 34, 108);
  cairo_curve_to(cr, 36, 70, 38, 24, 64, 20);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0x382848), 1.6);
  // hood and skull face
  ellipse(cr, 66, 40, 20, 22);
  fillOutlined(cr, rgb(0x281838), 1.6);
  skull(cr, 70, 42, 12, 0);
  // bony hand on the scythe
  ellipse(cr, 74, 60, 5, 5);
  fillOutlined(cr, rgb(0xE8E4D0), 1.2);
}

// Frames 0 and 1 face right with the jaw shut and open, and 2 and 3 are the same pair mirrored.
void floatSkull(cairo_t* cr, int f) {
  if (f >= 2) mirror(cr, 32);
  double jaw = (f % 2) ? 4 : 0;
  // ghostly trail below
  cairo_new_path(cr);
  cairo_move_to(cr, 8, 26);
  cairo_curve_to(cr, 6, 36, 14, 40, 12, 46);
  cairo_curve_to(cr, 18, 42, 22, 36, 24, 26);
  cairo_close_path(cr);
  setColor(cr, rgb(0x90E0F0), 0.9);
  cairo_fill(cr);
  skull(cr, 16, 18, 11, jaw);
  // This red pupil lies in the right socket, whose centre is at 16 + 11 * 0.38 = 20.18. It has to
  // follow the skull call, or the dark socket would cover it.
  ellipse(cr, 20, 18, 2, 2);
  setColor(cr, rgb(0xF04020));
  cairo_fill(cr);
}

void egore(cairo_t* cr, int f) {
  bool left = f >= 4;
  if (left) mirror(cr, 64);
  // Dividing by 4.0 keeps the fraction: the phases are 0, 0.25, 0.5 and 0.75, and the legs and
  // club arm both use them.
  double ph = (f % 4) / 4.0;
  walkLegs(cr, 32, 60, 80, ph, 8, rgb(0x4E7A30), rgb(0x503820));
  // belly body
  ellipse(cr, 32, 48, 20, 18);
  fillOutlined(cr, rgb(0x68A040), 1.6);
  ellipse(cr, 34, 52, 12, 11);
  setColor(cr, rgb(0x98C070));
  cairo_fill(cr);
  // loincloth
  cairo_rectangle(cr, 18, 58, 28, 7);
  fillOutlined(cr, rgb(0x805028), 1.2);
  // head with horns
  for (int s = -1; s <= 1; s += 2) {
    cairo_move_to(cr, 32 + s * 8, 20);
    cairo_line_to(cr, 32 + s * 14, 8);
    cairo_line_to(cr, 32 + s * 4, 18);
    cairo_close_path(cr);
    fillOutlined(cr, rgb(0xE8E0C8), 1.2);
  }
  ellipse(cr, 34, 26, 12, 11);
  fillOutlined(cr, rgb(0x68A040), 1.6);
  eye(cr, 39, 24, 3.2);
  cairo_move_to(cr, 36, 32);
  cairo_line_to(cr, 44, 31);
  setColor(cr, rgb(0x203010));
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_move_to(cr, 41, 31);
  cairo_line_to(cr, 42, 35);
  cairo_line_to(cr, 43, 31);
  setColor(cr, rgb(0xF8F8F0));
  cairo_fill(cr);
  // club arm
  double sw = std::sin(ph * 2 * M_PI) * 6;
  limb(cr, 44, 40, 54, 50 + sw, 6, rgb(0x68A040));
  limb(cr, 54, 50 + sw, 60, 30 + sw, 7, rgb(0x8A5A30));
}

// Four frames per facing, like egore, with one phase for legs and arm.
void cook(cairo_t* cr, int f) {
  bool left = f >= 4;
  if (left) mirror(cr, 64);
  double ph = (f % 4) / 4.0;
  walkLegs(cr, 32, 62, 80, ph, 7, rgb(0x404048), rgb(0x202020));
  ellipse(cr, 32, 50, 19, 17);
  fillOutlined(cr, rgb(0xF0F0F0), 1.6);
  cairo_rectangle(cr, 20, 44, 24, 20);
  fillOutlined(cr, rgb(0xE8E0D0), 1.2);  // apron
  ellipse(cr, 33, 26, 11, 10);
  fillOutlined(cr, rgb(0xF0B890), 1.6);
  eye(cr, 38, 24, 2.8);
  // moustache
  cairo_new_path(cr);
  cairo_move_to(cr, 32, 30);
  cairo_curve_to(cr, 36, 27, 42, 28, 45, 32);
  cairo_curve_to(cr, 41, 30, 36, 31, 32, 30);
  fillOutlined(cr, rgb(0x402010), 1);
  // chef's hat
  roundRect(cr, 24, 10, 18, 9, 2);
  fillOutlined(cr, rgb(0xF8F8F8), 1.2);
  ellipse(cr, 33, 8, 11, 6);
  fillOutlined(cr, rgb(0xF8F8F8), 1.2);
  // cleaver
  double sw = std::sin(ph * 2 * M_PI) * 5;
  limb(cr, 46, 42, 54, 36 + sw, 5, rgb(0xF0F0F0));
  cairo_rectangle(cr, 52, 22 + sw, 10, 12);
  fillOutlined(cr, rgb(0xC0C8D0), 1.2);
}

// There is no mirrored half: every frame is drawn the same way round, and f only shifts the sway
// of the rings and the streaks.
void whirlwind(cairo_t* cr, int f) {
  // funnel: handle at 16,48, so the tip sits near x 16, y 48..63
  for (int i = 0; i < 7; ++i) {
    double y = 6 + i * 7.5;
    // The width shrinks from 30 at the top ring to 8.4 at the seventh, which gives half-widths of
    // 17 and 6.2 after the added 2.
    double w = 30 - i * 3.6;
    // Each ring lags the one above by 0.9 radians, so the funnel bends like a wave. The frame
    // moves the wave on by 1.7 radians, and the sway stays within 4 pixels.
    double shift = std::sin(i * 0.9 + f * 1.7) * 4;
    ellipse(cr, 26 + shift - i * 1.2, y, w / 2 + 2, 4.2);
    fillOutlined(cr, mix(rgb(0xD0D8E0), rgb(0x8090A0), i / 6.0), 1.2);
  }
  cairo_set_line_width(cr, 1.2);
  setColor(cr, rgb(0xF8F8F8));
  // The three streaks gather in one path and are stroked together below. Each frame moves them 4
  // pixels to the right.
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, 10 + i * 8 + f * 4, 10 + i * 14);
    cairo_line_to(cr, 18 + i * 8 + f * 4, 12 + i * 14);
  }
  cairo_stroke(cr);
}

void flyingHead(cairo_t* cr, int f) {
  if (f >= 3) mirror(cr, 64);
  // The lift is -4, 5 and 14, so the wing tips go from drooping at y 32.4 through 27 up to 21.6.
  double lift = (f % 3) * 9 - 4;
  for (int s = -1; s <= 1; s += 2) {
    // The left wing is the right one mirrored inside the cell. Without the save and restore that
    // flip would stay on, and the second wing and the head would be drawn through it.
    cairo_save(cr);
    if (s < 0) mirror(cr, 64);
    wing(cr, 44, 30, 20, lift, rgb(0x603070));
    cairo_restore(cr);
  }
  ellipse(cr, 32, 32, 14, 15);
  fillOutlined(cr, rgb(0xD8A080), 1.6);
  // wild hair
  for (int i = 0; i < 5; ++i) {
    cairo_move_to(cr, 20 + i * 6, 20);
    cairo_line_to(cr, 18 + i * 6, 11 + (i % 2) * 3);
    cairo_line_to(cr, 24 + i * 6, 18);
  }
  fillOutlined(cr, rgb(0x403020), 1);
  eye(cr, 28, 30, 3.5);
  eye(cr, 38, 30, 3.5);
  ellipse(cr, 34, 40, 5, 3);
  setColor(cr, rgb(0x601010));
  cairo_fill(cr);
}

// Both kinds of ball share shape and motion. skullBall changes the colours and adds the skull on
// top of the flame.
void fireball(cairo_t* cr, int f, bool skullBall) {
  if (f >= 3) mirror(cr, 48);
  // The wobble is -2.5, 0 and 2.5, so the middle frame has a straight tail.
  double wob = (f % 3 - 1) * 2.5;
  // sparks trailing behind show which way it flies
  for (int i = 0; i < 3; ++i) {
    // The sparks grow from radius 1.2 to 2.2 towards the flame, and the middle one wobbles against
    // its neighbours.
    ellipse(cr, 4 + i * 5, 16 + wob * (i % 2 ? 1 : -1) + (i - 1) * 3, 1.2 + i * 0.5, 1.2 + i * 0.5);
    setColor(cr, skullBall ? rgb(0xA0C0F8) : rgb(0xF8B030));
    cairo_fill(cr);
  }
  // Head centre 34, length 26 and radius 10 put the flame between x 8 and x 44.
  flame(cr, 34, 16, 26, 10, wob, skullBall ? rgb(0x6040E0) : rgb(0xE84010),
        skullBall ? rgb(0xA0C0F8) : rgb(0xF8D040));
  if (skullBall) skull(cr, 33, 15, 7, 0);
}

// Go by the flag, not the sheet name: the table gives kEnemyCannonLeft false, so its barrel points
// right, and kEnemyCannonRight true, so it is mirrored to point left.
void cannon(cairo_t* cr, int f, bool firesLeft) {
  if (firesLeft) mirror(cr, 64);
  // The barrel and its muzzle ring slide back by 0, 1.5, 3 and 4.5 pixels, while the wheel stays
  // put.
  double recoil = (f % 4) * 1.5;
  // barrel pointing right
  roundRect(cr, 16 - recoil, 8, 44, 14, 4);
  fillOutlined(cr, rgb(0x404858), 1.6);
  cairo_rectangle(cr, 54 - recoil, 6, 7, 18);
  fillOutlined(cr, rgb(0x303844), 1.4);
  // wheel and base
  ellipse(cr, 22, 22, 9, 9);
  fillOutlined(cr, rgb(0x7A5028), 1.6);
  ellipse(cr, 22, 22, 3, 3);
  fillOutlined(cr, rgb(0x404040), 1.0);
  // The flash belongs to frame 0 alone, where the barrel is fully forward and the muzzle ring ends
  // at x 61, just behind the star.
  if (f == 0) {
    star(cr, 62, 15, 5, 2, 5, 0.2);
    setColor(cr, rgb(0xF8D040));
    cairo_fill(cr);
  }
}

void smallGhost(cairo_t* cr, int f) {
  // This test must come before the mirror test, since 6 would also pass `f >= 3`. The wisp
  // therefore has one picture for both facings.
  if (f == 6) {
    // hidden: a faint wisp
    for (int i = 0; i < 3; ++i) {
      ellipse(cr, 18 + i * 6, 30 - i * 5, 3, 3);
      setColor(cr, rgb(0xC8D8F0));
      cairo_fill(cr);
    }
    return;
  }
  if (f >= 3) mirror(cr, 48);
  // Only the hem takes the sway of -2, 0 or 2. The top of the curve is fixed, so the ghost seems
  // to trail its lower edge.
  double sway = (f % 3) * 2 - 2;
  cairo_new_path(cr);
  cairo_move_to(cr, 10, 26);
  cairo_curve_to(cr, 10, 4, 38, 4, 38, 26);
  cairo_line_to(cr, 38 + sway, 42);
  for (int i = 0; i < 4; ++i)
    cairo_line_to(cr, 34 - i * 7 + sway, (i % 2) ? 42 : 37);
  cairo_line_to(cr, 10 + sway, 42);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0xF0F4F8), 1.6);
  ellipse(cr, 27, 20, 3.2, 4.5);
  ellipse(cr, 35, 20, 3.2, 4.5);
  setColor(cr, rgb(0x202040));
  cairo_fill(cr);
  // No colour is set again for the mouth: a cairo fill uses up the path but keeps the source
  // colour.
  ellipse(cr, 31, 30, 3, 3.5);
  cairo_fill(cr);
}

void plant(cairo_t* cr, int f, bool facesLeft) {
  // PlantLeft fires to the right: the head opens to the right.
  if (facesLeft) mirror(cr, 112);
  // pot (handle 56,54: pot bottom near 78)
  cairo_translate(cr, 0, -9);  // the pot's foot on row 70: the floor under a plant
  cairo_move_to(cr, 38, 60);
  cairo_line_to(cr, 74, 60);
  cairo_line_to(cr, 70, 79);
  cairo_line_to(cr, 42, 79);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0xB86030), 1.6);
  // stem and leaves
  limb(cr, 56, 60, 52, 34, 6, rgb(0x308828));
  cairo_new_path(cr);
  cairo_move_to(cr, 54, 52);
  cairo_curve_to(cr, 40, 40, 30, 48, 28, 56);
  cairo_curve_to(cr, 38, 52, 46, 56, 54, 52);
  fillOutlined(cr, rgb(0x40A030), 1.2);
  // head with a mouth opening over frames 0-4
  double open = f * 0.16;
  // The origin moves to the centre of the head, so that the arc and the teeth can be worked out
  // from angles around (0, 0).
  cairo_save(cr);
  cairo_translate(cr, 58, 28);
  cairo_new_path(cr);
  cairo_arc(cr, 0, 0, 17, open, 2 * M_PI - open);
  cairo_line_to(cr, 0, 0);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0xD02838), 1.6);
  for (int i = 0; i < 5; ++i) {
    ellipse(cr, -10 + i * 4, -9 + (i % 2) * 5, 1.6, 1.6);
    setColor(cr, rgb(0xF8E8E8));
    cairo_fill(cr);
  }
  // A shut mouth has no room for teeth, so frame 0 skips them.
  if (f > 0) {
    for (int s = -1; s <= 1; s += 2) {
      for (int i = 0; i < 3; ++i) {
        // The roots lie 0.05 radians inside the lip at radii 8, 11 and 14, within the head's 17.
        // The sign s picks the lip and also turns the tips, so both rows point into the gap.
        double a = s * (open - 0.05);
        double x = std::cos(a) * (8 + i * 3), y = std::sin(a) * (8 + i * 3);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x - s * 1.5 + 2, y - s * 3);
        cairo_line_to(cr, x + 3, y);
      }
    }
    setColor(cr, rgb(0xF8F8F0));
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void lavaBlob(cairo_t* cr, int f) {
  if (f >= 3) mirror(cr, 32);
  // Just the top point moves, from y 14 up to 11, while the bottom stays at 46.
  double wob = (f % 3) * 1.5;
  // handle 16,34: the blob centre
  cairo_new_path(cr);
  cairo_move_to(cr, 16, 14 - wob);
  cairo_curve_to(cr, 28, 20, 28, 46, 16, 46);
  cairo_curve_to(cr, 4, 46, 4, 20, 16, 14 - wob);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0xE85010), 1.4);
  ellipse(cr, 16, 36, 6, 7);
  setColor(cr, rgb(0xF8D040));
  cairo_fill(cr);
  // This highlight is the one part off the axis at x 16, so it is all that mirroring changes: it
  // moves from x 13 to x 19.
  ellipse(cr, 13, 33, 2, 2);
  setColor(cr, rgb(0xFFFFE0));
  cairo_fill(cr);
}

void dualArm(cairo_t* cr, int f) {
  // treads end on the handle row (48), which is the floor it walks on
  cairo_translate(cr, 0, -8);
  roundRect(cr, 30, 34, 36, 14, 4);
  fillOutlined(cr, rgb(0x707880), 1.6);
  ellipse(cr, 48, 30, 12, 10);
  fillOutlined(cr, rgb(0x8890A0), 1.6);
  // A lookX of 0 centres the pupil, because this machine has no left or right half in its sheet.
  eye(cr, 48, 29, 5, 0, rgb(0xF8E040));
  // The swing is 0, 0.8, 0 and -0.8 for frames 0-3, apart from rounding.
  double a = f == 0 ? 0 : std::sin(f * M_PI / 2) * 0.8;
  for (int s = -1; s <= 1; s += 2) {
    // Multiplying by s sets the arms against each other. With a at 0.8 the right hand drops to y
    // 41.2 while the left rises to 18.8, and each elbow moves opposite to its own hand.
    double ex = 48 + s * 22, ey = 24 - a * 10 * s;
    double hx = 48 + s * 40, hy = 30 + a * 14 * s;
    limb(cr, 48 + s * 8, 30, ex, ey, 5, rgb(0xA0A8B0));
    limb(cr, ex, ey, hx, hy, 4, rgb(0xA0A8B0));
    ellipse(cr, hx, hy, 5, 5);
    fillOutlined(cr, rgb(0xE05030), 1.2);
  }
  // treads
  roundRect(cr, 26, 46, 44, 10, 5);
  fillOutlined(cr, rgb(0x303038), 1.4);
}

void bones(cairo_t* cr, int f) {
  if (f >= 3) mirror(cr, 64);
  // Three frames per facing give the phases 0, 1/3 and 2/3. The 3.0 matters, as whole-number
  // division would leave all of them at 0.
  double ph = (f % 3) / 3.0;
  Rgb bone = rgb(0xE8E4D0);
  walkLegs(cr, 32, 58, 80, ph, 4, bone, bone);
  // ribs and spine
  limb(cr, 32, 58, 32, 34, 4, bone);
  for (int i = 0; i < 4; ++i) {
    // The ribs narrow downwards, with half-widths 10, 9, 8 and 7, over the spine drawn before
    // them.
    ellipse(cr, 32, 38 + i * 5, 10 - i, 2);
    fillOutlined(cr, bone, 1.0);
  }
  // The hands move apart or together around the spine by the same amount: 0, 6.9 and -6.9 pixels.
  // The second arm is shaded to look farther away.
  double sw = std::sin(ph * 2 * M_PI) * 8;
  limb(cr, 32, 36, 42 + sw, 48, 3.5, bone);
  limb(cr, 32, 36, 22 - sw, 48, 3.5, shade(bone, 0.8));
  skull(cr, 34, 24, 10, 1.5, bone);
}

void bonesAmmo(cairo_t* cr, int f) {
  cairo_translate(cr, 8, 8);
  // Each frame turns the bone by 45 degrees about the cell centre set just above. The bone looks
  // the same after half a turn, so four frames make a full cycle.
  cairo_rotate(cr, f * M_PI / 4);
  Rgb bone = rgb(0xE8E4D0);
  limb(cr, -5, 0, 5, 0, 2.5, bone);
  for (int s = -1; s <= 1; s += 2) {
    ellipse(cr, s * 5.5, -1.5, 2, 2);
    ellipse(cr, s * 5.5, 1.5, 2, 2);
    fillOutlined(cr, bone, 0.8);
  }
}

void bat(cairo_t* cr, int f) {
  if (f >= 4) mirror(cr, 32);
  // handle 16,48: body centre near y 40
  double lift = std::sin((f % 4) * M_PI / 2) * 10;
  for (int s = -1; s <= 1; s += 2) {
    // As with flyingHead, the flip for the left wing must end with its turn of the loop, or the
    // body and eyes would be drawn through it.
    cairo_save(cr);
    if (s < 0) mirror(cr, 32);
    cairo_new_path(cr);
    cairo_move_to(cr, 18, 40);
    cairo_curve_to(cr, 24, 34 - lift, 30, 34 - lift, 31, 38 - lift);
    cairo_line_to(cr, 27, 42 - lift * 0.3);
    cairo_line_to(cr, 24, 44 - lift * 0.2);
    cairo_line_to(cr, 18, 44);
    cairo_close_path(cr);
    fillOutlined(cr, rgb(0x483058), 1.2);
    cairo_restore(cr);
  }
  ellipse(cr, 16, 41, 5, 6);
  fillOutlined(cr, rgb(0x584068), 1.2);
  for (int s = -1; s <= 1; s += 2) {
    cairo_move_to(cr, 16 + s * 2, 36);
    cairo_line_to(cr, 16 + s * 4, 31);
    cairo_line_to(cr, 16 + s * 5, 37);
    setColor(cr, rgb(0x584068));
    cairo_fill(cr);
  }
  ellipse(cr, 14.5, 40, 1.2, 1.2);
  ellipse(cr, 18.5, 40, 1.2, 1.2);
  setColor(cr, rgb(0xF83020));
  cairo_fill(cr);
}

// There are two poses and no mirrored half: frame 0 has the mouth nearly shut, and any other frame
// opens it and adds the flame.
void dragon(cairo_t* cr, int f) {
  // a long neck rising from the ground (bottom of the cell), head on top
  cairo_new_path(cr);
  cairo_move_to(cr, 40, 256);
  cairo_curve_to(cr, 36, 180, 76, 120, 58, 60);
  cairo_line_to(cr, 84, 64);
  cairo_curve_to(cr, 100, 124, 64, 180, 88, 256);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0x30A050), 2);
  for (int i = 0; i < 9; ++i) {
    double y = 80 + i * 19;
    // The sine moves the belly plates sideways by up to 8 pixels so that they follow the bend of
    // the neck. They run from y 80 to 232 in steps of 19.
    ellipse(cr, 68 - std::sin(y / 40) * 8, y, 10, 4);
    setColor(cr, rgb(0xC8D870));
    cairo_fill(cr);
  }
  // head facing right, jaw open in frame 1
  double jaw = f ? 14 : 3;
  cairo_new_path(cr);
  cairo_move_to(cr, 50, 40);
  cairo_curve_to(cr, 56, 16, 96, 18, 120, 36);
  cairo_line_to(cr, 118, 46);
  cairo_line_to(cr, 80, 52);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0x38B058), 2);
  cairo_new_path(cr);
  cairo_move_to(cr, 70, 50);
  cairo_line_to(cr, 116, 48 + jaw * 0.3);
  cairo_line_to(cr, 112, 52 + jaw);
  cairo_line_to(cr, 60, 64);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0x289040), 2);
  for (int s = 0; s < 2; ++s) {
    cairo_move_to(cr, 64, 26 - s * 4);
    cairo_line_to(cr, 50 - s * 4, 8 - s * 2);
    cairo_line_to(cr, 72, 24 - s * 4);
    fillOutlined(cr, rgb(0xE8E0C0), 1.2);
  }
  eye(cr, 84, 32, 5, 0.3, rgb(0xF8E040));
  if (f) {
    flame(cr, 126, 50, 10, 6, 0, rgb(0xF86010), rgb(0xF8E060));
  }
}

void mummy(cairo_t* cr, int f) {
  if (f >= 6) mirror(cr, 64);
  // Six frames per facing make one stride in steps of 1/6, and the reaching arm sways 2 pixels on
  // the same phase.
  double ph = (f % 6) / 6.0;
  Rgb wrap = rgb(0xD8D0B0);
  // feet at row 61 (snap puts the floor 15 px below the handle at 47)
  walkLegs(cr, 32, 46, 61, ph, 6, wrap, shade(wrap, 0.8));
  roundRect(cr, 22, 22, 20, 26, 6);
  fillOutlined(cr, wrap, 1.6);
  for (int i = 0; i < 5; ++i) {
    cairo_move_to(cr, 22, 25 + i * 5);
    // Bandages with an even index rise 2 pixels to the right and odd ones drop 1, which makes the
    // wrapping look uneven.
    cairo_line_to(cr, 42, 23 + i * 5 + (i % 2) * 3);
  }
  setColor(cr, rgb(0x908868));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // arms reaching forward
  limb(cr, 36, 28, 52, 30 + std::sin(ph * 2 * M_PI) * 2, 5, wrap);
  ellipse(cr, 33, 13, 9, 9);
  fillOutlined(cr, wrap, 1.6);
  cairo_move_to(cr, 24, 11);
  cairo_line_to(cr, 42, 14);
  cairo_move_to(cr, 24, 17);
  cairo_line_to(cr, 42, 17);
  setColor(cr, rgb(0x908868));
  cairo_stroke(cr);
  ellipse(cr, 37, 13, 2, 2);
  setColor(cr, rgb(0xF8D020));
  cairo_fill(cr);
}

void spider(cairo_t* cr, int f) {
  // handle 8,24
  cairo_move_to(cr, 8, 0);
  cairo_line_to(cr, 8, 18);
  setColor(cr, rgb(0xD8D8D8));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  for (int i = 0; i < 4; ++i) {
    for (int s = -1; s <= 1; s += 2) {
      // The four legs of a side fan out in steps of 0.45 radians. The 0.15 changes sign with both
      // the frame and the leg, so neighbouring legs move opposite ways. The first leg goes from
      // -0.525 in frame 0 to -0.825 in frame 1.
      double a = (i - 1.5) * 0.45 + (f ? 0.15 : -0.15) * (i % 2 ? 1 : -1);
      // The angle does not depend on s, so the left and right legs match, and the knee height
      // alone changes between frames.
      double kx = 8 + s * 9, ky = 24 + std::sin(a) * 10 - 4;
      limb(cr, 8, 24, kx, ky, 1.6, rgb(0x302828));
      limb(cr, kx, ky, 8 + s * 12, ky + 8, 1.4, rgb(0x302828));
    }
  }
  ellipse(cr, 8, 25, 6.5, 7);
  fillOutlined(cr, rgb(0x403838), 1.2);
  ellipse(cr, 6, 22, 1.3, 1.3);
  ellipse(cr, 10, 22, 1.3, 1.3);
  setColor(cr, rgb(0xF83020));
  cairo_fill(cr);
}

// The frame goes unused, yet the parameter must stay for the function to fit Drawer. Any frame
// gets the same picture, as in rock, bomb and spaceShip.
void upSpike(cairo_t* cr, int) {
  // handle 16,112: a long stone spike whose base is at y 112..127
  cairo_new_path(cr);
  cairo_move_to(cr, 16, 2);
  cairo_line_to(cr, 27, 126);
  cairo_line_to(cr, 5, 126);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0x9890A0), 1.6);
  cairo_move_to(cr, 16, 8);
  cairo_line_to(cr, 12, 120);
  setColor(cr, rgb(0xD0C8D8));
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

void rock(cairo_t* cr, int) {
  cairo_new_path(cr);
  cairo_move_to(cr, 6, 14);
  cairo_line_to(cr, 12, 4);
  cairo_line_to(cr, 24, 5);
  cairo_line_to(cr, 29, 16);
  cairo_line_to(cr, 24, 28);
  cairo_line_to(cr, 9, 27);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0x807060), 1.6);
  cairo_move_to(cr, 12, 12);
  cairo_line_to(cr, 18, 16);
  cairo_line_to(cr, 22, 12);
  setColor(cr, rgb(0x504030));
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
}

void snakeHead(cairo_t* cr, int f) {
  if (f >= 8) mirror(cr, 64);
  // handle 32,64: rises out of the ground; frame k shows k/7 of the neck
  double up = (f % 8) / 7.0;
  // The top of the head runs from y 44 in frame 0 to y 6 in frame 7.
  double top = 64 - 20 - up * 38;
  // Start and height cancel out, so the neck ends at y 74 in every frame and only its upper end
  // moves. The head is drawn later and covers that end.
  cairo_rectangle(cr, 24, top + 10, 14, 64 - top);
  fillOutlined(cr, rgb(0x60A030), 1.6);
  // The number of bands grows with the neck: one at y 58 in frame 0, seven from y 20 to 56 in
  // frame 7.
  for (double y = top + 14; y < 62; y += 6) {
    cairo_rectangle(cr, 26, y, 10, 2);
    setColor(cr, rgb(0xC8D860));
    cairo_fill(cr);
  }
  roundRect(cr, 22, top, 26, 16, 7);
  fillOutlined(cr, rgb(0x70B038), 1.6);
  eye(cr, 36, top + 5, 3, 0.3, rgb(0xF8E040));
  // The fork is one unbroken line: out to the upper tip, back to x 53, then out to the lower tip.
  cairo_move_to(cr, 47, top + 11);
  cairo_line_to(cr, 56, top + 10);
  cairo_line_to(cr, 53, top + 12);
  cairo_line_to(cr, 56, top + 14);
  setColor(cr, rgb(0xE02020));
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
}

void copper(cairo_t* cr, int f) {
  // 0-4 aim right, 5-9 aim left, 10 stand right, 11-14 walk right,
  // 15-18 walk left, 19 stand left.  Handle 48,45; feet on row 60.
  bool left = (f >= 5 && f <= 9) || f >= 15;
  if (left) mirror(cr, 96);
  // -1 stands for not aiming. The left frames count backwards, so 5 uses aim 4 and 9 uses aim 0,
  // each being the mirror image of frame 9 - f.
  int aim = -1;
  if (f <= 4) aim = f;
  else if (f <= 9) aim = 9 - f;
  double ph = 0;
  if (f >= 11 && f <= 14) ph = (f - 11) / 4.0;
  // The left walk also runs in reverse: frame f mirrors frame 29 - f, so 15 pairs with 14 and 18
  // with 11. Changing the order on one side would break the pairs.
  if (f >= 15 && f <= 18) ph = (18 - f) / 4.0;
  bool walking = (f >= 11 && f <= 18);
  // A standing figure uses phase 0.25, where the legs are spread widest and neither foot is
  // lifted.
  if (walking)
    walkLegs(cr, 48, 42, 60, ph, 6, rgb(0x202850), rgb(0x101010));
  else
    walkLegs(cr, 48, 42, 60, 0.25, 6, rgb(0x202850), rgb(0x101010));
  roundRect(cr, 38, 22, 20, 22, 5);
  fillOutlined(cr, rgb(0x2840A0), 1.6);
  star(cr, 52, 29, 3, 1.3, 5, -M_PI / 2);
  setColor(cr, rgb(0xF8D040));
  cairo_fill(cr);
  ellipse(cr, 49, 14, 8, 8);
  fillOutlined(cr, rgb(0xF0C090), 1.4);
  eye(cr, 52, 13, 2);
  // police helmet
  cairo_new_path(cr);
  cairo_move_to(cr, 40, 12);
  cairo_curve_to(cr, 40, -2, 58, -2, 58, 12);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0x182060), 1.4);
  ellipse(cr, 49, 4, 2, 2);
  setColor(cr, rgb(0xF8D040));
  cairo_fill(cr);
  // gun arm: towards the muzzle offsets of the aiming frames
  static const double mx[5] = {27, 34, 40, 36, 30}, my[5] = {-44, -32, -16, 2, 14};
  double tx, ty;
  if (aim >= 0) {
    // The offsets count from the handle, with negative y upwards: aim 0 points at (75, 1), aim 2
    // at (88, 29), almost level with the shoulder, and aim 4 at (78, 59).
    tx = 48 + mx[aim];
    ty = 45 + my[aim];
  } else {
    tx = 60;
    ty = 44;
  }
  double sx = 50, sy = 28;
  // The length cannot be 0, because no target lies on the shoulder. The nearest is the resting
  // hand, about 18.9 away, which also leaves room for the 14 pixel sleeve and the gun beyond it.
  double dx = tx - sx, dy = ty - sy, len = std::hypot(dx, dy);
  double ax = sx + dx / len * 14, ay = sy + dy / len * 14;
  limb(cr, sx, sy, ax, ay, 5, rgb(0x2840A0));
  // The gun continues the sleeve on the same line and stops 2 pixels short of the target.
  limb(cr, ax, ay, sx + dx / len * (len - 2), sy + dy / len * (len - 2), 3.5, rgb(0x404048));
}

void bullet(cairo_t* cr, int f) {
  static const double vx[10] = {2.3, 4, 5.3, 4, 2.3, -2.3, -4, -5.3, -4, -2.3};
  static const double vy[10] = {2.5, 1.5, 0, -1.5, -2.5, -2.5, -1.5, 0, 1.5, 2.5};
  // f indexes the tables directly, so it must be 0-9. Just the direction counts here, not the
  // speed: frame 2 gives 0 and frame 7 half a turn. Rotation thus covers the left-going shots
  // without a mirror.
  double a = std::atan2(vy[f], vx[f]);
  cairo_translate(cr, 8, 8);
  cairo_rotate(cr, a);
  roundRect(cr, -5, -2.5, 10, 5, 2.5);
  fillOutlined(cr, rgb(0xF8D848), 1.2);
  // The short streak lies behind the slug in its own rotated axes, so it trails in whichever
  // direction the frame flies.
  cairo_move_to(cr, -6, 0);
  cairo_line_to(cr, -8, 0);
  setColor(cr, rgb(0xF89030));
  cairo_stroke(cr);
}

void dog(cairo_t* cr, int f) {
  // 0 idle left, 1-3 run left, 4 idle right, 5-7 run right, 8 bark left, 9 bark right
  bool left = f <= 3 || f == 8;
  if (left) mirror(cr, 48);
  bool running = (f >= 1 && f <= 3) || (f >= 5 && f <= 7);
  // The remainder gives both halves the same phases: frames 1-3 and 5-7 each yield 0, 1/3 and 2/3.
  double ph = running ? ((f - 1) % 4) / 3.0 : 0;
  bool bark = f >= 8;
  // feet on row 46 (the handle row 32 plus the snap's 15)
  for (int l = 0; l < 4; ++l) {
    double x = l < 2 ? 14 + l * 4 : 30 + (l - 2) * 4;
    // The legs are a quarter stride apart, and the foot swings up to 4 pixels while the top of the
    // leg stays under the body.
    double sw = running ? std::sin((ph + l * 0.25) * 2 * M_PI) * 4 : 0;
    limb(cr, x, 34, x + sw, 45, 3, l % 2 ? rgb(0x805020) : rgb(0x906030));
  }
  ellipse(cr, 24, 30, 13, 7);
  fillOutlined(cr, rgb(0xA06830), 1.4);
  // tail
  limb(cr, 11, 28, 5, 20 + (running ? ph * 4 : 0), 2.5, rgb(0xA06830));
  // head
  ellipse(cr, 37, 22, 7, 6.5);
  fillOutlined(cr, rgb(0xA06830), 1.4);
  // A barking dog has a deeper muzzle, 7 pixels instead of 5, with the top edge unchanged so that
  // it opens downwards.
  roundRect(cr, 38, 22, 9, bark ? 7 : 5, 2);
  fillOutlined(cr, rgb(0xB07840), 1.2);
  ellipse(cr, 46, 23, 1.6, 1.4);
  setColor(cr, rgb(0x101010));
  cairo_fill(cr);
  ellipse(cr, 39, 20, 1.5, 1.5);
  cairo_fill(cr);
  cairo_move_to(cr, 33, 17);
  cairo_line_to(cr, 30, 25);
  cairo_line_to(cr, 35, 22);
  fillOutlined(cr, rgb(0x603818), 1);
  if (bark) {
    cairo_set_line_width(cr, 1.3);
    setColor(cr, rgb(0xF8F8F8));
    for (int i = 0; i < 3; ++i) {
      cairo_move_to(cr, 46 - i, 14 + i * 3);
      cairo_line_to(cr, 48, 13 + i * 4);
    }
    cairo_stroke(cr);
  }
  // spiked collar
  cairo_rectangle(cr, 31, 25, 4, 5);
  fillOutlined(cr, rgb(0xD02020), 1);
}

void driller(cairo_t* cr, int f) {
  // 0-1 drilling, 2 aiming left, 3 aiming right.  Handle 24,48.
  if (f == 2) mirror(cr, 48);
  roundRect(cr, 10, 20, 28, 28, 6);
  fillOutlined(cr, rgb(0xD8A020), 1.6);
  cairo_rectangle(cr, 10, 30, 28, 4);
  setColor(cr, rgb(0x302818));
  cairo_fill(cr);
  eye(cr, 28, 27, 4, 0.3, rgb(0xF8F0E0));
  if (f <= 1) {
    // drill bit down into the ground
    cairo_move_to(cr, 16, 48);
    cairo_line_to(cr, 32, 48);
    cairo_line_to(cr, 24, 63);
    cairo_close_path(cr);
    fillOutlined(cr, rgb(0xA0A8B8), 1.4);
    for (int i = 0; i < 3; ++i) {
      // The grooves narrow from 12 pixels to 4 with the bit. Frame 1 moves them down by 2, which
      // makes the bit seem to turn.
      cairo_move_to(cr, 18 + i * 2, 50 + i * 4 + f * 2);
      cairo_line_to(cr, 30 - i * 2, 52 + i * 4 + f * 2);
    }
    setColor(cr, rgb(0x505868));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    for (int i = 0; i < 3; ++i) {
      ellipse(cr, 10 + i * 14 + f * 3, 58 - (i % 2) * 4, 2, 2);
      setColor(cr, rgb(0x806040));
      cairo_fill(cr);
    }
  } else {
    roundRect(cr, 12, 46, 24, 8, 3);
    fillOutlined(cr, rgb(0x505050), 1.4);
    // gun pointing right
    cairo_rectangle(cr, 36, 30, 12, 5);
    fillOutlined(cr, rgb(0x505868), 1.2);
  }
  // antenna
  limb(cr, 24, 20, 24, 10, 1.5, rgb(0x404040));
  ellipse(cr, 24, 9, 2.5, 2.5);
  fillOutlined(cr, rgb(0xF03020), 1);
}

// Frame 1 is the mirror image, and the outline is a single closed zigzag with no other change
// between frames.
void bolt(cairo_t* cr, int f) {
  if (f == 1) mirror(cr, 16);
  cairo_move_to(cr, 1, 6);
  cairo_line_to(cr, 8, 4);
  cairo_line_to(cr, 7, 7);
  cairo_line_to(cr, 15, 8);
  cairo_line_to(cr, 8, 12);
  cairo_line_to(cr, 9, 9);
  cairo_line_to(cr, 1, 10);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0x60E8F8), 1.1);
}

void bin(cairo_t* cr, int f) {
  // 0-4 facing left, 5-9 facing right: stand, look, crouch, fly, land.
  bool right = f >= 5;
  if (!right) mirror(cr, 32);
  int st = f % 5;
  // Crouching and landing lower the rim by 4 pixels. The foot stays at y 46, so the can gets
  // shorter rather than sinking into the floor.
  double squash = st == 2 || st == 4 ? 4 : 0;
  // The lid rises 6 pixels in flight and 2 while looking. Standing, its lower edge at 14 rests on
  // the rim; in flight it ends at 8 and leaves a gap.
  double lidUp = st == 3 ? 6 : (st == 1 ? 2 : 0);
  // feet at the handle row (32) plus 15 when standing on a floor
  cairo_move_to(cr, 6, 14 + squash);
  cairo_line_to(cr, 26, 14 + squash);
  cairo_line_to(cr, 24, 46);
  cairo_line_to(cr, 8, 46);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0x6878A0), 1.6);
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, 11 + i * 5, 18 + squash);
    // The spacing is 4.5 at the bottom against 5 at the top, so the ribs lean in with the tapering
    // sides.
    cairo_line_to(cr, 11 + i * 4.5, 43);
  }
  setColor(cr, rgb(0x485878));
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  roundRect(cr, 3, 9 + squash - lidUp, 26, 5, 2);
  fillOutlined(cr, rgb(0x8898B8), 1.4);
  // eyes peering from under the lid
  eye(cr, 19, 18 + squash, 2.6, 0.4, rgb(0xF8F8A0));
  eye(cr, 25, 18 + squash, 2.6, 0.4, rgb(0xF8F8A0));
  if (st == 3) {
    for (int i = 0; i < 3; ++i) {
      ellipse(cr, 10 + i * 6, 48 - (i % 2) * 2, 1.5, 1.5);
      setColor(cr, rgb(0xF0F0F0));
      cairo_fill(cr);
    }
  }
}

void plane(cairo_t* cr, int f) {
  // 0-1 flying left, 2-3 flying right.  Handle 40,10.
  bool right = f >= 2;
  if (!right) mirror(cr, 80);
  roundRect(cr, 12, 6, 56, 12, 6);
  fillOutlined(cr, rgb(0xC83830), 1.6);
  cairo_move_to(cr, 14, 8);
  cairo_line_to(cr, 6, 0);
  cairo_line_to(cr, 12, 0);
  cairo_line_to(cr, 22, 8);
  fillOutlined(cr, rgb(0xA82820), 1.2);
  roundRect(cr, 26, 2, 26, 4, 2);
  roundRect(cr, 26, 18, 26, 4, 2);
  fillOutlined(cr, rgb(0xE8D8A0), 1.2);
  ellipse(cr, 48, 7, 5, 3);
  fillOutlined(cr, rgb(0x90D0F0), 1.0);
  // propeller blur
  ellipse(cr, 70, 12, 2.5, (f % 2) ? 10 : 4);
  fillOutlined(cr, rgb(0xD0D0D0), 1.0);
}

void bomb(cairo_t* cr, int) {
  cairo_move_to(cr, 8, 30);
  cairo_curve_to(cr, 1, 22, 2, 10, 8, 8);
  cairo_curve_to(cr, 14, 10, 15, 22, 8, 30);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0x404850), 1.4);
  // The fins come after the body and overlap its upper end. They sit at the top because the bomb
  // falls nose down.
  cairo_move_to(cr, 3, 2);
  cairo_line_to(cr, 13, 2);
  cairo_line_to(cr, 8, 10);
  cairo_close_path(cr);
  fillOutlined(cr, rgb(0x606870), 1.2);
}

void spaceShip(cairo_t* cr, int) {
  // The hull is drawn over the lower part of this dome, and the pilot comes last so that he stays
  // visible.
  ellipse(cr, 24, 14, 10, 9);
  fillOutlined(cr, rgb(0x90E0F8), 1.4);
  ellipse(cr, 24, 19, 22, 7);
  fillOutlined(cr, rgb(0xA0A8B8), 1.6);
  for (int i = 0; i < 4; ++i) {
    ellipse(cr, 10 + i * 9.3, 20, 2, 2);
    setColor(cr, i % 2 ? rgb(0xF8E040) : rgb(0xF84040));
    cairo_fill(cr);
  }
  ellipse(cr, 24, 12, 3.5, 3.5);
  fillOutlined(cr, rgb(0x40C040), 1);
}

void plasma(cairo_t* cr, int f) {
  // The frame enters through this last argument alone, and the bright core is the same in every
  // frame.
  star(cr, 8, 8, 7, 3.5, 6, f * 0.5);
  fillOutlined(cr, rgb(0xC060F8), 1.1);
  ellipse(cr, 8, 8, 3, 3);
  setColor(cr, rgb(0xF8E0F8));
  cairo_fill(cr);
}

void stomper(cairo_t* cr, int f) {
  // frame k: the piston is k * 16 px further down; the crushing block ends at 16k + 16
  double bottom = 16.0 * f + 16;
  double head = 14;
  // The rod fills the space above the block: 2 pixels in frame 0, 18 in frame 1, growing by 16 a
  // frame.
  if (bottom - head > 0) {
    cairo_rectangle(cr, 18, 0, 12, bottom - head);
    fillOutlined(cr, rgb(0x808890), 1.4);
  }
  // The block is 10 pixels high and ends 4 above `bottom`, leaving that strip for the teeth. In
  // frame 0 it covers y 2 to 12 and the teeth reach 15.5.
  cairo_rectangle(cr, 3, bottom - head, 42, head - 4);
  fillOutlined(cr, rgb(0x5A606A), 1.6);
  for (int i = 0; i < 6; ++i) {
    cairo_move_to(cr, 4 + i * 7, bottom - 4);
    cairo_line_to(cr, 7.5 + i * 7, bottom - 0.5);
    cairo_line_to(cr, 11 + i * 7, bottom - 4);
  }
  fillOutlined(cr, rgb(0xC8D0D8), 1);
}

void alien(cairo_t* cr, int f) {
  // 0-4 facing left: idle, look, fidget x3; 5-9 facing right.  Handle 64,24.
  bool right = f >= 5;
  if (!right) mirror(cr, 128);
  cairo_translate(cr, 0, -6);  // tentacle tips on row 40, the floor one row under the start
  int st = f % 5;
  // The sway is -3, 0 and 3 for the three fidget poses and 0 for idle and look, so the middle
  // fidget frame matches the idle one.
  double wob = st >= 2 ? (st - 3) * 3 : 0;
  for (int i = 0; i < 4; ++i) {
    double x = 52 + i * 8;
    cairo_move_to(cr, x, 34);
    cairo_curve_to(cr, x - 4 + wob, 40, x + 4 - wob, 42, x + wob, 46);
    setColor(cr, rgb(0x208020));
    cairo_set_line_width(cr, 4);
    // The path is kept for a second stroke: the wide dark line stays visible for 0.75 pixels on
    // each side of the lighter one, which serves as an outline.
    cairo_stroke_preserve(cr);
    setColor(cr, rgb(0x50C050));
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
  }
  ellipse(cr, 64, 24, 18, 13);
  fillOutlined(cr, rgb(0x58C858), 1.6);
  // Looking moves the pupils to 0.5 of the radius, right up to the rim of the eye.
  double look = st == 1 ? 0.5 : 0.2;
  eye(cr, 60, 20, 4.5, look);
  eye(cr, 71, 20, 4.5, look);
  for (int s = -1; s <= 1; s += 2) {
    limb(cr, 64 + s * 6, 12, 64 + s * 10 + wob, 2, 1.6, rgb(0x58C858));
    ellipse(cr, 64 + s * 10 + wob, 2, 2.2, 2.2);
    fillOutlined(cr, rgb(0xF8E040), 1);
  }
  cairo_move_to(cr, 62, 30);
  cairo_curve_to(cr, 66, 33, 70, 33, 73, 29);
  setColor(cr, rgb(0x103010));
  cairo_set_line_width(cr, 1.3);
  cairo_stroke(cr);
}

// What draws one frame of a sheet, by the sheet's number.  A new sheet is
// one row here beside its row in the manifest; the check below refuses a
// sheet without a drawing, so none is ever written blank.
using Drawer = void (*)(cairo_t*, int frame);
// Drawing goes by a row's position in the table. The sheet number is there for the compile-time
// check, which compares it with that position.
struct EnemyArt {
  EnemySheetId sheet;
  Drawer draw;
};

// clang-format off
constexpr EnemyArt kEnemyArt[] = {
    {kEnemyReaper,       reaper},
    {kEnemyFloatSkull,   floatSkull},
    {kEnemyEgore,        egore},
    {kEnemyWhirlwind,    whirlwind},
    {kEnemyCook,         cook},
    {kEnemyFlyingHead,   flyingHead},
    {kEnemyFireball,     [](cairo_t* cr, int f) { fireball(cr, f, false); }},
    {kEnemyCannonLeft,   [](cairo_t* cr, int f) { cannon(cr, f, false); }},
    {kEnemyCannonRight,  [](cairo_t* cr, int f) { cannon(cr, f, true); }},
    {kEnemySmallGhost,   smallGhost},
    {kEnemyPlantLeft,    [](cairo_t* cr, int f) { plant(cr, f, false); }},
    {kEnemyPlantRight,   [](cairo_t* cr, int f) { plant(cr, f, true); }},
    {kEnemySkullball,    [](cairo_t* cr, int f) { fireball(cr, f, true); }},
    {kEnemyFireJumpball, lavaBlob},
    {kEnemyDualArm,      dualArm},
    {kEnemyBones,        bones},
    {kEnemyBonesAmmo,    bonesAmmo},
    {kEnemyBat,          bat},
    {kEnemyDragonRight,  dragon},
    {kEnemyMummy,        mummy},
    {kEnemySpider,       spider},
    {kEnemyUpSpike,      upSpike},
    {kEnemyRock,         rock},
    {kEnemySnakeHead,    snakeHead},
    {kEnemyCopper,       copper},
    {kEnemyBullet,       bullet},
    {kEnemyDog,          dog},
    {kEnemyDriller,      driller},
    {kEnemyBolt,         bolt},
    {kEnemyBin,          bin},
    {kEnemyPlane,        plane},
    {kEnemyBomb,         bomb},
    {kEnemySpaceShip,    spaceShip},
    {kEnemyPlasma,       plasma},
    {kEnemyStomper,      stomper},
    {kEnemyAlien,        alien},
};
// clang-format on

// One row per sheet, in the manifest's order, each with a drawing.
constexpr bool everySheetIsDrawn() {
  // The counts are compared first, so the loop below cannot run past the end of a table that is
  // too short. A surplus row is refused as well.
  if (sizeof(kEnemyArt) / sizeof(kEnemyArt[0]) != size_t(kEnemySheetCount)) return false;
  for (int id = 0; id < kEnemySheetCount; ++id)
    if (kEnemyArt[id].sheet != id || kEnemyArt[id].draw == nullptr) return false;
  return true;
}
// Since this holds at compile time, drawEnemySheet can index the table without testing for a null
// or misplaced entry.
static_assert(everySheetIsDrawn(), "an enemy sheet of the manifest has no drawing, or the rows are out of order");

}  // namespace

Image drawEnemySheet(int id) {
  // Both tables are indexed with id, so the range is checked first. A negative id or one equal to
  // kEnemySheetCount throws and draws nothing.
  if (id < 0 || id >= kEnemySheetCount) throw std::out_of_range("no enemy sheet " + std::to_string(id));
  return drawSheet(kEnemySheets[id], kEnemyArt[id].draw);
}

}  // namespace datagen
