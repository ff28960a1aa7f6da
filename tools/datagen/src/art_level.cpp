// Level pictures: tile sheets, parallax tiles, static backdrops and doors,
// one look per level set.
#include <cmath>

#include "art.h"

namespace datagen {
namespace {

using namespace vxdata;

// Draws the scenery of a level with cairo, taking most colours from a palette chosen by level set.
// The tile, backdrop and door functions fetch that palette once and give drawSheet a callback that
// paints one frame by its number. Pictures larger than a tile, the shut door and the panorama, are
// first painted on their own canvas and then copied out piece by piece. drawStatic works per level
// instead: it looks up the level's set and paints one full 640 by 480 picture. Random details come
// from generators with fixed seeds.
struct Theme {
  // theme() fills these fields by position, so their order here must match each of its lists. Two
  // swapped colours would still compile and only show in the pictures.
  Rgb top, fill, fillDark, platform, wall, backWall, hazard, hazardTip, door, doorFrame;
  Rgb far, farDark;
  int hazardKind;  // 0 spikes, 1 lava
};

Theme theme(int set) {
  switch (set) {
    case 0:  // meadow
      return {rgb(0x48B030), rgb(0x8A5A30), rgb(0x6A4020), rgb(0xC89050), rgb(0x7A7068),
              rgb(0x3A3430), rgb(0xB0B8C0), rgb(0xF0F0F8), rgb(0x8A5020), rgb(0x50403A),
              rgb(0x5080A0), rgb(0x386078), 0};
    case 1:  // castle
      return {rgb(0x9098A0), rgb(0x686870), rgb(0x505058), rgb(0xA07840), rgb(0x787088),
              rgb(0x302838), rgb(0xC0C8D0), rgb(0xF8F8F8), rgb(0x6A3A20), rgb(0x484850),
              rgb(0x504870), rgb(0x383058), 0};
    case 2:  // tomb caves
      return {rgb(0xD8B060), rgb(0xA07838), rgb(0x805828), rgb(0xC8A070), rgb(0x907048),
              rgb(0x3A2818), rgb(0xE85010), rgb(0xF8D040), rgb(0x704818), rgb(0x604020),
              rgb(0x705030), rgb(0x503820), 1};
    // Set 3 lands here, and so does a number outside 0 to 3.
    default:  // city
      return {rgb(0x60B8C8), rgb(0x506070), rgb(0x3A4858), rgb(0xD0C040), rgb(0x707C88),
              rgb(0x202830), rgb(0x60E0F8), rgb(0xF8F8F8), rgb(0x485868), rgb(0x303840),
              rgb(0x304060), rgb(0x202840), 0};
  }
}

void fillTexture(cairo_t* cr, const Theme& t, int seed, double x0, double y0) {
  cairo_rectangle(cr, x0, y0, 16, 16);
  setColor(cr, t.fill);
  cairo_fill(cr);
  // A new generator for each call makes the specks depend on the seed alone, not on which tiles
  // were drawn before. Callers pass the tile number.
  Rng r(seed);
  for (int i = 0; i < 5; ++i) {
    ellipse(cr, x0 + r.range(2, 13), y0 + r.range(2, 13), r.real(1, 2.4), r.real(0.8, 1.8));
    setColor(cr, t.fillDark);
    cairo_fill(cr);
  }
}

void doorPicture(cairo_t* cr, const Theme& t, double open) {
  // 48 x 64: a frame with a door panel; open 0..1 swings the panel away.
  cairo_rectangle(cr, 2, 2, 44, 62);
  fillOutlined(cr, t.doorFrame, 1.6);
  roundRect(cr, 6, 6, 36, 58, 12);
  fillOutlined(cr, rgb(0x100810), 1.4);
  if (open < 1) {
    double w = 36 * (1 - open);
    // The panel keeps its left edge at x 6 and narrows as it opens: 36 wide when shut, 24 at one
    // third, 12 at two thirds. Slats and knob are spaced from w, so they move with it, and they
    // are left out from half open on.
    roundRect(cr, 6, 6, std::max(w, 3.0), 58, open > 0 ? 3 : 12);
    fillOutlined(cr, t.door, 1.4);
    if (open < 0.5) {
      for (int i = 0; i < 3; ++i) {
        cairo_move_to(cr, 6 + w * (i + 1) / 4, 10);
        cairo_line_to(cr, 6 + w * (i + 1) / 4, 62);
      }
      setColor(cr, shade(t.door, 0.7));
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
      ellipse(cr, 6 + w - 6, 36, 2.5, 2.5);
      fillOutlined(cr, rgb(0xF0D040), 1);
    }
  } else {
    ellipse(cr, 24, 34, 10, 16);
    setColor(cr, rgb(0x6040A0), 0.9);
    cairo_fill(cr);
  }
}

void exitPicture(cairo_t* cr, bool open) {
  cairo_rectangle(cr, 1, 1, 46, 63);
  fillOutlined(cr, rgb(0x208040), 2);
  roundRect(cr, 6, 8, 36, 56, 14);
  if (open) {
    cairo_pattern_t* g = cairo_pattern_create_radial(24, 36, 2, 24, 36, 30);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 0.85);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.3, 0.8, 0.9);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    // The context holds its own reference to the gradient after cairo_set_source, so ours can be
    // dropped before the stroke. The fill kept the path for that outline.
    cairo_pattern_destroy(g);
    setColor(cr, rgb(0x104020));
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
  } else {
    fillOutlined(cr, rgb(0x283028), 1.4);
    for (int i = 0; i < 5; ++i) {
      cairo_rectangle(cr, 9 + i * 6.5, 12, 3, 52);
      fillOutlined(cr, rgb(0x909890), 1);
    }
  }
}

}  // namespace

Image drawDoors(int set) {
  Theme t = theme(set);
  return drawSheet(kLevelDoors, [&](cairo_t* cr, int f) {
    // Frames 0 to 3 open the door in thirds and frame 4 repeats the fully open one. Frame 5 is the
    // shut exit, frame 6 the open one.
    if (f <= 4) doorPicture(cr, t, std::min(f, 3) / 3.0);
    else exitPicture(cr, f == 6);
  });
}

Image drawLevelTiles(int set) {
  Theme t = theme(set);
  // The shut door picture, cut into 12 tiles further down.
  Canvas door(48, 64);
  doorPicture(door.cr(), t, 0);
  cairo_surface_t* doorSurf = cairo_get_target(door.cr());
  // Drawing must be flushed before the surface serves as a source. cairo_get_target hands out a
  // borrowed pointer, so the door canvas has to live until drawSheet returns.
  cairo_surface_flush(doorSurf);

  return drawSheet(kLevelTiles, [&](cairo_t* cr, int f) {
    using namespace tile;
    if (f == kEmpty || f >= kUsed) return;
    auto topLip = [&](double x0, double x1) {
      cairo_rectangle(cr, x0, 0, x1 - x0, 5);
      setColor(cr, t.top);
      cairo_fill(cr);
      // Teeth 4 wide hang from the lip down to y 7.5. Over a full tile they start at x 1, 5, 9 and
      // 13.
      for (double x = x0 + 1; x < x1; x += 4) {
        cairo_move_to(cr, x, 5);
        cairo_line_to(cr, x + 2, 7.5);
        cairo_line_to(cr, x + 4, 5);
      }
      setColor(cr, t.top);
      cairo_fill(cr);
      cairo_move_to(cr, x0, 0.5);
      cairo_line_to(cr, x1, 0.5);
      setColor(cr, shade(t.top, 1.4));
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    };
    switch (f) {
      case kGroundTop:
        fillTexture(cr, t, f, 0, 0);
        topLip(0, 16);
        break;
      case kGroundFill:
      case kHazardBase:
        fillTexture(cr, t, f, 0, 0);
        break;
      case kGroundLeft:
      case kGroundRight:
        fillTexture(cr, t, f, 0, 0);
        topLip(0, 16);
        cairo_rectangle(cr, f == kGroundLeft ? 0 : 14, 0, 2, 16);
        setColor(cr, shade(t.fillDark, 0.7));
        cairo_fill(cr);
        break;
      case kPlatform:
      case kPlatformLeft:
      case kPlatformRight: {
        // a thin ledge on the top 4 rows: one-way ground
        double x0 = f == kPlatformLeft ? 2 : 0, x1 = f == kPlatformRight ? 14 : 16;
        // The end pieces stop 2 short on their outer side: the left one spans 2 to 16, the right
        // one 0 to 14, the middle one the full 16.
        cairo_rectangle(cr, x0, 0, x1 - x0, 5);
        fillOutlined(cr, t.platform, 1.2);
        cairo_move_to(cr, 8, 5);
        cairo_line_to(cr, 8, 12);
        setColor(cr, shade(t.platform, 0.6));
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        break;
      }
      case kHazard:
        if (t.hazardKind == 0) {
          for (int i = 0; i < 3; ++i) {
            cairo_move_to(cr, 1 + i * 5, 16);
            cairo_line_to(cr, 3.5 + i * 5, 4);
            cairo_line_to(cr, 6 + i * 5, 16);
            cairo_close_path(cr);
          }
          fillOutlined(cr, t.hazard, 1.0);
          for (int i = 0; i < 3; ++i) {
            ellipse(cr, 3.5 + i * 5, 5, 1, 1);
            setColor(cr, t.hazardTip);
            cairo_fill(cr);
          }
        } else {
          cairo_new_path(cr);
          cairo_move_to(cr, 0, 16);
          // The surface stays between y 5 and 9. It starts at 7 and ends at about 7.46, so
          // neighbouring lava tiles meet within half a pixel.
          for (int x = 0; x <= 16; x += 2) cairo_line_to(cr, x, 7 + 2 * std::sin(x * 0.8));
          cairo_line_to(cr, 16, 16);
          cairo_close_path(cr);
          setColor(cr, t.hazard);
          cairo_fill(cr);
          for (int i = 0; i < 2; ++i) {
            ellipse(cr, 4 + i * 8, 11, 2, 1.5);
            setColor(cr, t.hazardTip);
            cairo_fill(cr);
          }
        }
        break;
      case kWall:
        cairo_rectangle(cr, 0, 0, 16, 16);
        setColor(cr, t.wall);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1);
        setColor(cr, shade(t.wall, 0.6));
        // Lines at half coordinates with width 1 cover exactly one pixel row or column. The
        // upright joint sits at 7.5 in the upper course and 0.5 in the lower, which staggers the
        // bricks when tiles repeat.
        cairo_move_to(cr, 0, 7.5);
        cairo_line_to(cr, 16, 7.5);
        cairo_move_to(cr, 0, 15.5);
        cairo_line_to(cr, 16, 15.5);
        cairo_move_to(cr, 7.5, 0);
        cairo_line_to(cr, 7.5, 7.5);
        cairo_move_to(cr, 0.5, 7.5);
        cairo_line_to(cr, 0.5, 15.5);
        cairo_stroke(cr);
        break;
      case kBackWall:
        cairo_rectangle(cr, 0, 0, 16, 16);
        setColor(cr, t.backWall);
        cairo_fill(cr);
        cairo_rectangle(cr, 1, 1, 14, 14);
        setColor(cr, shade(t.backWall, 1.2));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        break;
      default:
        if (f >= kDoorFirst && f < kDoorFirst + 12) {
          int i = f - kDoorFirst;
          // The door is 3 tiles wide and 4 high, numbered row by row. Tile i = 7 is column 1, row
          // 2, so the picture is shifted by -16, -32 to bring that piece into the cell.
          cairo_set_source_surface(cr, doorSurf, -(i % 3) * 16, -(i / 3) * 16);
          cairo_paint(cr);
        } else if (f >= kDecoFirst && f < kDecoFirst + 8) {
          int d = f - kDecoFirst;
          if (d == 0 || d == 1) {  // bush / crystal on the ground
            ellipse(cr, 8, 12, 7, 5 + d);
            fillOutlined(cr, d ? shade(t.top, 0.8) : t.top, 1.2);
          } else if (d == 2) {  // flower
            limb(cr, 8, 16, 8, 8, 1.2, rgb(0x30A030));
            star(cr, 8, 7, 4, 2, 5, 0);
            fillOutlined(cr, rgb(0xF8D040), 1);
          } else if (d == 3) {  // pebble
            ellipse(cr, 8, 13, 5, 3);
            fillOutlined(cr, shade(t.wall, 1.1), 1.2);
          } else if (d == 4) {  // torch / lamp on walls
            cairo_rectangle(cr, 6.5, 7, 3, 8);
            fillOutlined(cr, rgb(0x6A4020), 1);
            star(cr, 8, 5, 4, 2, 5, -M_PI / 2);
            fillOutlined(cr, rgb(0xF8A020), 1);
          } else if (d == 5) {  // window
            roundRect(cr, 3, 2, 10, 13, 4);
            fillOutlined(cr, rgb(0x182040), 1.2, shade(t.wall, 0.6));
          } else if (d == 6) {  // chain
            for (int i = 0; i < 4; ++i) {
              ellipse(cr, 8, 2 + i * 4, 2, 2.5);
              setColor(cr, rgb(0x909098));
              cairo_set_line_width(cr, 1.2);
              cairo_stroke(cr);
            }
          } else {  // signpost arrow
            limb(cr, 8, 16, 8, 6, 2, rgb(0x7A5028));
            cairo_rectangle(cr, 2, 3, 12, 5);
            fillOutlined(cr, rgb(0xC89050), 1);
          }
        } else if (f >= kFrontFirst && f < kFrontFirst + 4) {
          // foreground grass and leaves, drawn in front of sprites
          int d = f - kFrontFirst;
          for (int i = 0; i < 5; ++i) {
            double x = 1 + i * 3.4;
            cairo_move_to(cr, x, 16);
            // A higher d makes the blades taller and more slanted. Tips alternate between y 6 and
            // 10 for d 0, and between 3 and 7 for d 3.
            cairo_line_to(cr, x + 1.5 + d * 0.5, 6 + (i % 2) * 4 - d);
            cairo_line_to(cr, x + 3, 16);
          }
          fillOutlined(cr, shade(t.top, 0.85), 1);
        }
        break;
    }
  });
}

Image drawBackTiles(int set) {
  Theme t = theme(set);
  // A 640 x 256 panorama that repeats every 640 px, cut into tiles 1-40,
  // then tile 41 solid far colour.
  Canvas pano(640, 256);
  cairo_t* pc = pano.cr();
  // Both sine waves run a whole number of cycles over 640 (k and 2k + 1, so 2 and 5 for k 2),
  // which makes the right edge meet the left. Keep k whole or a seam appears. The weights add up
  // to 1, so the ridge stays within amp of base.
  auto ridge = [&](double base, double amp, int k, Rgb c) {
    cairo_new_path(pc);
    cairo_move_to(pc, 0, 256);
    for (int x = 0; x <= 640; x += 4) {
      double y = base - amp * (0.6 * std::sin(x * 2 * M_PI * k / 640.0) +
                               0.4 * std::sin(x * 2 * M_PI * (k * 2 + 1) / 640.0 + 1));
      cairo_line_to(pc, x, y);
    }
    cairo_line_to(pc, 640, 256);
    cairo_close_path(pc);
    setColor(pc, c);
    cairo_fill(pc);
  };
  if (set == 3) {
    Rng r(31);
    // Each building fills 36 of its 40 columns with a gap of 2 on either side, so none crosses the
    // repeat seam.
    for (int x = 0; x < 640; x += 40) {
      int h = r.range(80, 220);
      cairo_rectangle(pc, x + 2, 256 - h, 36, h);
      setColor(pc, t.farDark);
      cairo_fill(pc);
      for (int wy = 256 - h + 8; wy < 250; wy += 14)
        for (int wx = x + 8; wx < x + 34; wx += 10) {
          cairo_rectangle(pc, wx, wy, 5, 6);
          // Windows and building heights draw from the same generator, so changing the window
          // loops also changes the heights of later buildings.
          setColor(pc, r.range(0, 3) ? rgb(0xD8C860) : shade(t.farDark, 1.3));
          cairo_fill(pc);
        }
    }
  } else if (set == 2) {
    ridge(150, 50, 3, t.far);
    // The nearer, darker ridge is painted second so that it covers the foot of the far one.
    ridge(210, 30, 5, t.farDark);
  } else {
    ridge(120, 60, 2, t.far);
    ridge(190, 40, 4, t.farDark);
  }
  cairo_surface_t* ps = cairo_get_target(pc);
  cairo_surface_flush(ps);
  return drawSheet(kLevelBackTiles, [&](cairo_t* cr, int f) {
    if (f == 0) return;
    if (f <= 40) {
      int i = f - 1;
      // Tiles run 10 to a row. Frame 14 gives i = 13, column 3 and row 1, so the panorama shifts
      // by -192, -64.
      cairo_set_source_surface(cr, ps, -(i % 10) * 64, -(i / 10) * 64);
      cairo_paint(cr);
    } else if (f == 41) {
      cairo_rectangle(cr, 0, 0, 64, 64);
      setColor(cr, t.farDark);
      cairo_fill(cr);
    }
  });
}

Image drawStatic(int level) {
  // The level is used as an index without a check, so it must be one the table covers.
  int set = kLevelSetOfLevel[level];
  Canvas c(640, 480);
  cairo_t* cr = c.cr();
  Rng r(500 + level);
  // Green (transparent) everywhere except a few far-away things; the game's
  // gradient shows through.
  if (set == 0 || set == 3) {
    for (int i = 0; i < 40; ++i) {
      star(cr, r.range(0, 639), r.range(0, 260), 2, 0.8, 4, 0);
      setColor(cr, rgb(0xF8F8E0));
      cairo_fill(cr);
    }
    // The disc moves 40 to the right with each level number: x 120 for level 0, 200 for level 2.
    ellipse(cr, 120 + level * 40, 90, 34, 34);
    fillOutlined(cr, set == 0 ? rgb(0xF8F0C8) : rgb(0xE8E8F0), 2, rgb(0xB0A880));
  }
  if (set == 1) {
    ellipse(cr, 500, 110, 44, 44);
    fillOutlined(cr, rgb(0xF8C060), 2, rgb(0xC06020));
  }
  if (set == 2) {
    for (int x = 0; x < 640; x += 32) {
      double h = 20 + r.range(0, 60);
      cairo_move_to(cr, x, 0);
      cairo_line_to(cr, x + 16, h);
      cairo_line_to(cr, x + 32, 0);
      cairo_close_path(cr);
      fillOutlined(cr, rgb(0x504030), 1.5);
    }
  }
  for (int i = 0; i < 5; ++i) {  // clouds
    // Caves get rock teeth from the top edge instead of clouds.
    if (set == 2) break;
    double x = r.range(0, 600), y = r.range(150, 300);
    // Four overlapping puffs, 18 apart and alternately 5 lower, are gathered first and filled once
    // as a single cloud.
    for (int k = 0; k < 4; ++k) ellipse(cr, x + k * 18, y + (k % 2) * 5, 22, 12);
    setColor(cr, rgb(0xE8E8F0), 0.9);
    cairo_fill(cr);
  }
  return c.flatten(kMaskGreen);
}

}  // namespace datagen
