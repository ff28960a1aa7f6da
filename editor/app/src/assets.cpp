// The program's pictures, drawn in code: the gadget sheet ("Gadgets.bmp",
// cut at fixed places, pure green shows the button face) and the icon.

#include <cmath>
#include <cstdlib>

#include "tessaplot/app/editor.h"

namespace tessaplot::app {

namespace {

using tk::rgb;
using tk::Surface32;

// The sheet starts out filled with this colour, so a picture only paints its own pixels. Painting
// it again later rubs out a part, as the open padlock does.
const uint32_t kKey = rgb(0, 255, 0);
const uint32_t kInk = rgb(0, 0, 0);
const uint32_t kPaper = rgb(255, 255, 255);
const uint32_t kBlue = rgb(40, 80, 200);
const uint32_t kRed = rgb(200, 30, 30);
const uint32_t kGrey = rgb(128, 128, 128);
const uint32_t kYellow = rgb(230, 200, 40);

// One-pixel outline lying wholly inside the w x h box, hence the - 1 on the far edges: a 10 x 10
// frame at x = 3 covers columns 3 to 12.
void frame(Surface32& s, int x, int y, int w, int h, uint32_t c) {
  s.fillRect(x, y, w, 1, c);
  s.fillRect(x, y + h - 1, w, 1, c);
  s.fillRect(x, y, 1, h, c);
  s.fillRect(x + w - 1, y, 1, h, c);
}

// Tests every offset in the square around the centre. The limit r * r + r is close to (r + 0.5)
// squared, which rounds the edge; for r = 6 the disc takes d up to 42 and the ring 30 to 42. The
// ring is thus the disc's own rim, and drawing it afterwards outlines the disc without enlarging
// it. Both are 2 * r + 1 pixels across.
void circle(Surface32& s, int cx, int cy, int r, uint32_t c, bool filled) {
  for (int y = -r; y <= r; ++y)
    for (int x = -r; x <= r; ++x) {
      const int d = x * x + y * y;
      if (filled ? d <= r * r + r : (d <= r * r + r && d >= r * r - r)) s.setPixel(cx + x, cy + y, c);
    }
}

void triangle(Surface32& s, int x, int y, bool up, uint32_t c) {
  // An 8 x 8 arrow head.
  for (int row = 0; row < 4; ++row) {
    // The widths are 2, 4, 6 and 8 from the tip to the base. Pointing up, the tip is at y + 2;
    // pointing down, at y + 5, so both fill the same four rows.
    const int yy = up ? y + 2 + row : y + 5 - row;
    s.fillRect(x + 3 - row, yy, 2 + 2 * row, 1, c);
  }
}

void arrowH(Surface32& s, int x, int y, bool left, uint32_t c) {
  for (int col = 0; col < 4; ++col) {
    const int xx = left ? x + 2 + col : x + 5 - col;
    s.fillRect(xx, y + 3 - col, 1, 2 + 2 * col, c);
  }
}

void padlock(Surface32& s, int x, int y, bool open) {
  s.fillRect(x + 3, y + 14, 10, 9, kYellow);
  frame(s, x + 3, y + 14, 10, 9, kInk);
  frame(s, x + 5, y + 8, 6, 7, kInk);
  // Column x + 10 is the right leg of the shackle. Key colour over its lower four pixels cuts it
  // open, which only works after both frames are drawn.
  if (open) s.fillRect(x + 10, y + 11, 1, 4, kKey);
  s.setPixel(x + 8, y + 17, kInk);
  s.setPixel(x + 8, y + 18, kInk);
}

}  // namespace

Surface32 drawGadgetSheet() {
  // Two columns of 16 pixels. Each picture must stay inside the cell its sheetX and sheetY name in
  // kTools or kModeButtons, such as (0, 80) for the delete tool.
  Surface32 s(32, 288, kKey);
  // 2, 3: grid and single cell.
  frame(s, 1, 1, 14, 14, kInk);
  s.fillRect(1, 7, 14, 1, kInk);
  s.fillRect(7, 1, 1, 14, kInk);
  frame(s, 3, 19, 10, 10, kInk);
  // 4-7: up, down, left, right.
  triangle(s, 0, 32, true, kInk);
  triangle(s, 8, 32, false, kInk);
  arrowH(s, 0, 40, true, kInk);
  arrowH(s, 8, 40, false, kInk);
  // 10: a die (random).
  s.fillRect(17, 1, 14, 14, kPaper);
  frame(s, 17, 1, 14, 14, kInk);
  // The first pair is spelled out so that the list's element type can be deduced. The values are
  // dot centres within the die: (4, 4) fills columns 20 to 21 and rows 4 to 5.
  for (auto [dx, dy] : {std::pair{4, 4}, {10, 4}, {7, 7}, {4, 10}, {10, 10}})
    s.fillRect(17 + dx - 1, 1 + dy - 1, 2, 2, kInk);
  // 11: delete (a red cross).
  for (int i = 2; i < 14; ++i) {
    s.fillRect(i, 80 + i, 2, 1, kRed);
    s.fillRect(14 - i, 80 + i, 2, 1, kRed);
  }
  // 12: single tile.
  s.fillRect(4, 100, 8, 8, kBlue);
  frame(s, 4, 100, 8, 8, kInk);
  // 13: range (several tiles).
  for (auto [dx, dy, c] : {std::tuple{2, 2, kBlue}, {8, 2, kRed}, {2, 8, kYellow}, {8, 8, kGrey}}) {
    s.fillRect(dx, 112 + dy, 6, 6, c);
    frame(s, dx, 112 + dy, 6, 6, kInk);
  }
  // 14: brush.
  s.fillRect(10, 129, 3, 7, rgb(140, 90, 40));
  s.fillRect(8, 136, 7, 2, kGrey);
  s.fillRect(7, 138, 8, 4, kBlue);
  s.fillRect(6, 142, 6, 1, kBlue);
  // 15-22: the drawing modes.
  int y = 144;
  for (int x = 2; x < 14; ++x)
    s.setPixel(x, y + 8 + int(std::lround(3 * std::sin(x * 0.9))), kInk);  // freehand
  // Each step of 16 moves to the next mode's cell, so the drawing order here must follow the
  // sheetY values of kModeButtons, 144 to 256.
  y += 16;
  s.line(2, y + 13, 13, y + 2, kInk);  // line
  y += 16;
  frame(s, 2, y + 3, 12, 10, kInk);  // rectangle line
  y += 16;
  s.fillRect(2, y + 3, 12, 10, kBlue);  // filled rectangle
  frame(s, 2, y + 3, 12, 10, kInk);
  y += 16;
  for (int x = 2; x < 14; ++x) {  // curve
    // t runs from 0 to 1 over columns 2 to 13, giving a parabola that starts and ends at y + 13
    // and peaks at y + 2.
    const double t = (x - 2) / 11.0;
    s.setPixel(x, y + 13 - int(std::lround(11 * (1 - (2 * t - 1) * (2 * t - 1)))), kInk);
  }
  y += 16;
  circle(s, 7, y + 7, 6, kInk, false);  // line circle
  y += 16;
  circle(s, 7, y + 7, 6, kBlue, true);  // filled circle
  circle(s, 7, y + 7, 6, kInk, false);
  y += 16;
  s.fillRect(3, y + 6, 10, 8, kBlue);  // flood fill: a pool and a drop
  frame(s, 3, y + 6, 10, 8, kInk);
  s.fillRect(7, y + 1, 2, 4, kBlue);
  // 23-25: unlock, roof and ground (16 x 32).
  padlock(s, 16, 16, true);
  padlock(s, 16, 48, false);
  // The two closed padlocks are identical; only this bar tells them apart, at the top of the roof
  // cell and, at row 109, near the bottom of the ground cell.
  s.fillRect(17, 49, 14, 2, kInk);
  padlock(s, 16, 80, false);
  s.fillRect(17, 109, 14, 2, kInk);
  // 26: load (folder), 27: save (disk).
  s.fillRect(18, 116, 12, 9, kYellow);
  frame(s, 18, 116, 12, 9, kInk);
  s.fillRect(18, 114, 5, 2, kInk);
  s.fillRect(18, 129, 12, 13, kBlue);
  s.fillRect(21, 130, 6, 4, kPaper);
  s.fillRect(20, 136, 8, 5, kGrey);
  // 29: size (a grid with an arrow).
  frame(s, 1, 273, 14, 14, kInk);
  s.line(4, 283, 12, 275, kRed);
  s.fillRect(9, 275, 4, 1, kRed);
  s.fillRect(12, 275, 1, 4, kRed);
  // 31: solid (16, 208), 30: pick (16, 224), 32: key (16, 240).
  s.fillRect(19, 211, 10, 10, kInk);
  s.line(19, 237, 27, 229, kInk);
  s.fillRect(26, 226, 4, 4, kInk);
  // Halving both offsets gives checks of 2 x 2 pixels. The frame drawn next covers the outer ring,
  // leaving 8 x 8 of the pattern.
  for (int yy = 0; yy < 10; ++yy)
    for (int xx = 0; xx < 10; ++xx)
      s.setPixel(19 + xx, 243 + yy, ((xx / 2 + yy / 2) % 2) ? kPaper : kGrey);
  frame(s, 19, 243, 10, 10, kInk);
  // 35: global alter (a globe).
  circle(s, 24, 152, 6, kBlue, true);
  s.fillRect(18, 152, 13, 1, kPaper);
  s.fillRect(24, 146, 1, 13, kPaper);
  return s;
}

Surface32 drawIcon() {
  Surface32 s(32, 32, rgb(230, 230, 230));
  const uint32_t tiles[4] = {rgb(60, 140, 60), rgb(150, 100, 50), rgb(60, 110, 200), rgb(200, 180, 60)};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      // Stepping the colour by 3 across and 1 down, modulo 4, puts all four colours in every row
      // and column, so tiles sharing an edge differ.
      s.fillRect(i * 8, j * 8, 8, 8, tiles[(i * 3 + j) % 4]);
      frame(s, i * 8, j * 8, 8, 8, rgb(40, 40, 40));
    }
  // Three parallel diagonals one pixel apart: the yellow stroke gets a dark edge on both sides.
  s.line(6, 26, 25, 7, kInk);
  s.line(7, 26, 26, 7, kYellow);
  s.line(7, 27, 26, 8, kInk);
  return s;
}

}  // namespace tessaplot::app
