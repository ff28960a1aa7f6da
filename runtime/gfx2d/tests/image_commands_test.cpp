// Image commands: frame cutting, handles, tiling, transforms, collisions
// against brute force, BMP writing, and the errors of bad handles, frames and
// sizes.

#include <cmath>
#include <random>

#include "vexil/testing/gfx2d.h"

namespace vx {
namespace {

using namespace gfxtest;

using I0 = int32_t (*)();
using I1 = int32_t (*)(int32_t);
using V1 = void (*)(int32_t);

// Sheet of `cols` x `rows` cells of 4 x 3 pixels; cell k is filled with the
// colour 0x10 * (k + 1) in blue (so every cell differs).
std::string makeSheet(const TempDir& dir, int cols, int rows) {
  // The colour follows from the cell that holds the pixel. With 2 columns, pixel (5, 4) is in row
  // 1, column 1, so k is 3 and the colour is 0x40. The value stays within the blue byte up to 15
  // cells; a sixteenth would give 0x100 and spill into green.
  const int w = cols * 4, h = rows * 3;
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = uint32_t(0x10 * ((y / 3) * cols + x / 4 + 1));
  const std::string path = dir / "sheet.bmp";
  writeTestBmp(path, w, h, px);
  return path;
}

TEST(gfx2d_Images, LoadAnimImageCutsCellsInRowOrderFromTheFirstFrame) {
  TempDir dir;
  const std::string sheet = makeSheet(dir, 2, 3);  // 6 cells, 2 per row
  EXPECT_EQ(runGfx([&] {
              auto LoadAnim = linked<int32_t (*)(S, int32_t, int32_t, int32_t, int32_t)>(
                  "%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count");
              auto Buffer = linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0");
              auto W = linked<I1>("%ImageWidth%image");
              // Cells are counted from 0 along the rows, two to a row. Starting at 3 with a count
              // of 3 takes the last cell of the second row and both cells of the third, so the cut
              // has to wrap to a new row.
              const int32_t img = LoadAnim(str(sheet), 4, 3, 3, 3);
              ASSERT_NE(img, 0);
              EXPECT_EQ(W(img), 4);
              for (int32_t f = 0; f < 3; ++f) {
                // The buffer number is turned into its canvas through the handle table, which is
                // asked for the canvas kind. The pixels can then be read without the drawing
                // commands.
                auto* c = handles().get<Canvas>(Buffer(img, f), kCanvas);
                ASSERT_NE(c, nullptr);
                // Frame f is cell 3 + f: the second row's second cell first.
                EXPECT_EQ(c->readPixelFast(0, 0) & 0xFF, uint32_t(0x10 * (3 + f + 1))) << f;
                // Two opposite corners of the 4 x 3 frame are read. A cut that is one pixel off
                // would pick up a neighbouring cell, and with it another blue value, in at least
                // one of them.
                EXPECT_EQ(c->readPixelFast(3, 2) & 0xFF, uint32_t(0x10 * (3 + f + 1))) << f;
                EXPECT_EQ(c->getMaskColor() & 0xFFFFFF, 0u);
              }
              // Exactly all cells: fine.
              EXPECT_NE(LoadAnim(str(sheet), 4, 3, 0, 6), 0);
            }),
            "");
  // One more than the sheet holds fails in every run, debug or not.
  for (bool debug : {true, false}) {
    // First 1 plus count 6 asks for cells 1 to 6, but the last one is 5. The count alone would
    // fit, so the check has to use the sum.
    expectError("Not enough frames in bitmap (" + sheet + ")", [&] {
      linked<int32_t (*)(S, int32_t, int32_t, int32_t, int32_t)>(
          "%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count")(str(sheet), 4, 3, 1, 6);
    }, debug);
  }
  // One argument is wrong in each row while the others would load, so the message can be tied to
  // that argument. The sheet exists and is readable, which keeps a failed load from hiding the
  // check.
  struct Case {
    int32_t cw, ch, first, count;
    const char* message;
  } cases[] = {{4, 3, 0, 0, "Illegal frame count"},
               {4, 3, -1, 1, "Illegal first frame"},
               {0, 3, 0, 1, "Illegal cell size"},
               {4, -2, 0, 1, "Illegal cell size"}};
  for (const Case& c : cases)
    expectError(c.message, [&] {
      // The false at the end of this call means these argument checks are tested outside a debug
      // run.
      linked<int32_t (*)(S, int32_t, int32_t, int32_t, int32_t)>(
          "%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count")(str(sheet), c.cw, c.ch,
                                                                     c.first, c.count);
    }, false);
  // A missing file is 0, not an error.
  EXPECT_EQ(runGfx([&] {
              // The load must answer 0 and let the program go on, so the result is checked inside
              // the run and runGfx must still report no error.
              EXPECT_EQ(linked<int32_t (*)(S, int32_t, int32_t, int32_t, int32_t)>(
                            "%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count")(
                            str(dir / "none.bmp"), 4, 3, 0, 1),
                        0);
              EXPECT_EQ(linked<int32_t (*)(S)>("%LoadImage$bmpfile")(str(dir / "none.bmp")),
                        0);
            }),
            "");
}

// The 0 a failed load gives names the last file that would not load when a
// command is handed it; with no failed load the message is bare.
TEST(gfx2d_Images, ImageZeroNamesTheLastFileThatDidNotLoad) {
  TempDir dir;
  const std::string sheet = makeSheet(dir, 2, 1);
  const std::vector<uint8_t> whole = vxtest::readBytes(sheet);
  const std::string cutName = dir / "cut.bmp";
  // The BMP headers take 54 bytes together, as the layout test at the end spells out, so 30 bytes
  // stop inside the second one. The file exists and begins correctly, but cannot be loaded.
  vxtest::writeFile(cutName, std::vector<uint8_t>(whole.begin(), whole.begin() + 30));  // half a header
  // The command is looked up when Width is called, which happens inside the running program, and
  // not here where no program has started.
  auto Width = [] { return linked<I1>("%ImageWidth%image"); };
  for (bool debug : {false, true}) {
    expectError("Image does not exist (" + cutName + " did not load)", [&] {
      EXPECT_EQ(linked<int32_t (*)(S, int32_t, int32_t, int32_t, int32_t)>(
                    "%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count")(str(cutName), 4, 3, 0, 1),
                0);
      // A good load after the failed one must not wipe the remembered name: the error raised by
      // the next call still has to mention the cut file.
      EXPECT_NE(linked<int32_t (*)(S)>("%LoadImage$bmpfile")(str(sheet)), 0);
      Width()(0);
    }, debug);
    // This is a new run straight after one with a failed load. The bare message shows that the
    // remembered name does not carry over from one program to the next.
    expectError("Image does not exist", [&] { Width()(0); }, debug);
  }
}

TEST(gfx2d_Images, BadHandlesAndFramesAreErrorsInEveryRun) {
  for (bool debug : {true, false}) {
    expectError("Image does not exist", [] { linked<I1>("%ImageWidth%image")(12345); }, debug);
    expectError("Image frame out of range", [] {
      // Two frames are numbered 0 and 1, so 2 is the first number out of range.
      const int32_t img = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
          "%CreateImage%width%height%frames=1")(8, 8, 2);
      linked<void (*)(int32_t, int32_t, int32_t, int32_t)>("DrawImage%image%x%y%frame=0")(img, 0,
                                                                                          0, 2);
    }, debug);
    // An image without frames fails the frame-0 check.
    expectError("Image frame out of range", [] {
      // A count of 0 frames still gives an image handle, unlike a bad width or height, for which
      // CreateImage answers 0. The handle is therefore found, and the error speaks of the frame.
      const int32_t img = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
          "%CreateImage%width%height%frames=1")(8, 8, 0);
      linked<I1>("%ImageHeight%image")(img);
    }, debug);
    // A freed image is gone; freeing it again is silent.
    expectError("Image does not exist", [] {
      const int32_t img = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
          "%CreateImage%width%height%frames=1")(8, 8, 1);
      // The second FreeImage meets a dead handle and has to pass in silence. The run then gets as
      // far as MidHandle, which does insist on a live image.
      linked<V1>("FreeImage%image")(img);
      linked<V1>("FreeImage%image")(img);
      linked<V1>("MidHandle%image")(img);
    }, debug);
    // A buffer handle is not an image.
    expectError("Image does not exist", [] {
      // The front buffer's handle is alive but of another kind, so the lookup must compare the
      // kind as well as the number.
      linked<V1>("MidHandle%image")(linked<I0>("%FrontBuffer")());
    }, debug);
  }
  EXPECT_EQ(runGfx([] {
              auto Create = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1");
              // A size of zero or less is answered with handle 0 and no error, so the program runs
              // on.
              EXPECT_EQ(Create(0, 5, 1), 0);
              EXPECT_EQ(Create(5, -1, 1), 0);
            }),
            "");
}

TEST(gfx2d_Images, FreeImageOfTheCurrentBufferMakesTheFrontBufferCurrent) {
  EXPECT_EQ(runGfx([] {
              const int32_t img = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1")(8, 8, 1);
              // The image's own canvas is made current first, so the FreeImage that follows
              // removes the very buffer that drawing goes to.
              linked<V1>("SetBuffer%buffer")(
                  linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0")(img, 0));
              linked<V1>("FreeImage%image")(img);
              EXPECT_EQ(linked<I0>("%GraphicsBuffer")(), linked<I0>("%FrontBuffer")());
              // If the current buffer still pointed at the freed canvas, this Plot would write
              // into memory that is gone. The test needs the call to end without an error; it does
              // not read the pixel back.
              linked<void (*)(int32_t, int32_t)>("Plot%x%y")(1, 1);  // draws on the front
            }),
            "");
}

TEST(gfx2d_Images, TilingStartsFromTheViewportCornerModuloTheImageSize) {
  EXPECT_EQ(runGfx([] {
              auto Create = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1");
              auto Buffer = linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0");
              const int32_t tile = Create(16, 16, 1);
              auto* t = handles().get<Canvas>(Buffer(tile, 0), kCanvas);
              // A single red pixel in the tile's corner marks the phase of the grid; the other 255
              // are green, so the marks show where each tile starts.
              for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) t->writePixelFast(x, y, (x == 0 && y == 0) ? 0xFF0000 : 0x00FF00);
              const int32_t target = Create(100, 60, 1);
              linked<V1>("SetBuffer%buffer")(Buffer(target, 0));
              Canvas* b = currentBuffer();
              // Viewport, origin and handle are all non-zero and differ between x and y where they
              // can, so leaving one out or swapping the axes of the first two moves the red marks.
              linked<void (*)(int32_t, int32_t, int32_t, int32_t)>("Viewport%x%y%width%height")(
                  10, 5, 70, 40);
              linked<void (*)(int32_t, int32_t)>("Origin%x%y")(3, 2);
              linked<void (*)(int32_t, int32_t, int32_t)>("HandleImage%image%x%y")(tile, 1, 1);
              // ax = 10 - 3 + 1 = 8; x = ax - 1 moves the tiles right by 15.
              linked<void (*)(int32_t, int32_t, int32_t, int32_t)>("TileImage%image%x=0%y=0%frame=0")(
                  tile, 7, 4 + 0, 0);
              // Brute force: a tile corner (red) lands at surface x with
              // (x - origin - (ax + 15) + handle) % 16 == 0 ...
              const int64_t ax = 8, ay = 5 - 2 + 1, offX = 15, offY = (4 >= ay) ? (4 - ay) % 16 : 16 - ((ay - 4) % 16);
              // The formula puts red corners at x = 25, 41, 57 and 73 and at y = 5, 21 and 37. The
              // scan covers the whole 100 x 60 target and not just the viewport.
              for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 100; ++x) {
                  // The viewport covers x from 10 to 79 and y from 5 to 44. Pixels outside must
                  // stay black, so tiles cut by its edge may not spill over.
                  const bool inside = x >= 10 && x < 80 && y >= 5 && y < 45;
                  uint32_t want = 0;
                  if (inside) {
                    // drawing co-ordinate of the pixel, less the tile grid start
                    const int64_t dx = (x - 3 + 1) - (ax + offX), dy = (y - 2 + 1) - (ay + offY);
                    // The remainder keeps the sign of the left side in C++, so it is shifted into
                    // 0 to 15 before the test. For x = 10, dx is -15, the remainder is -15 and the
                    // result is 1, not a corner.
                    const bool corner = ((dx % 16) + 16) % 16 == 0 && ((dy % 16) + 16) % 16 == 0;
                    want = corner ? 0xFF0000u : 0x00FF00u;
                  }
                  // ASSERT leaves the lambda at the first wrong pixel, so a shifted grid gives one
                  // message instead of hundreds.
                  ASSERT_EQ(b->readPixelFast(x, y) & 0xFFFFFF, want) << x << "," << y;
                }
            }),
            "");
}

TEST(gfx2d_Images, ScaleAndRotateKnownAnswers) {
  EXPECT_EQ(runGfx([] {
              auto Create = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1");
              auto Buffer = linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0");
              auto W = linked<I1>("%ImageWidth%image");
              auto H = linked<I1>("%ImageHeight%image");
              auto HX = linked<I1>("%ImageXHandle%image");
              auto HY = linked<I1>("%ImageYHandle%image");
              // With the filter off a transformed pixel is an exact copy of a source pixel, so the
              // results can be compared for equality.
              linked<V1>("TFormFilter%enable")(0);
              // ScaleImage 2, 2 of 3 x 3: 6 x 6 of 2 x 2 blocks.
              const int32_t img = Create(3, 3, 1);
              auto* c = handles().get<Canvas>(Buffer(img, 0), kCanvas);
              // The nine pixels get nine different greys, 0x101010 to 0x909090, so a swapped or
              // repeated pixel shows.
              for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) c->writePixelFast(x, y, uint32_t(0x101010 * (y * 3 + x + 1)));
              linked<void (*)(int32_t, float, float)>("ScaleImage%image#xscale#yscale")(img, 2, 2);
              EXPECT_EQ(W(img), 6);
              EXPECT_EQ(H(img), 6);
              // Scaling puts a new canvas behind the frame. The old pointer is compared but must
              // not be read through any more, so c is fetched again before the pixels are looked
              // at.
              EXPECT_EQ(handles().get<Canvas>(Buffer(img, 0), kCanvas) == c, false);
              c = handles().get<Canvas>(Buffer(img, 0), kCanvas);
              // Halving the position gives the source pixel. At (5, 2) that is column 2 of row 1,
              // number 3 + 2 + 1 = 6, so the colour is 0x606060.
              for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x)
                  ASSERT_EQ(c->readPixelFast(x, y) & 0xFFFFFF, uint32_t(0x101010 * ((y / 2) * 3 + x / 2 + 1)));

              // RotateImage keeps the handle point: a 10 x 4 image with its
              // handle at (2, 1), turned 90 degrees.
              const int32_t r = Create(10, 4, 1);
              auto* rc = handles().get<Canvas>(Buffer(r, 0), kCanvas);
              rc->writePixelFast(2, 1, 0xFF0000);  // the handle pixel
              rc->writePixelFast(9, 1, 0x0000FF);  // 7 to the right of it
              // The handle has to be set before the turn, because it is the point the picture
              // turns about.
              linked<void (*)(int32_t, int32_t, int32_t)>("HandleImage%image%x%y")(r, 2, 1);
              linked<void (*)(int32_t, float)>("RotateImage%image#angle")(r, 90);
              // The turned picture has a new canvas, as after scaling, so the pointer is taken
              // again.
              rc = handles().get<Canvas>(Buffer(r, 0), kCanvas);
              // x' = cos·x + sin·y, y' = -sin·x + cos·y: the cell [0,1)x[0,1)
              // right of and below the handle goes to [0,1)x[-1,0), and the
              // cell 7 further right to [0,1)x[-8,-7).
              const int32_t hx = HX(r), hy = HY(r);
              EXPECT_EQ(rc->readPixelFast(hx, hy - 1) & 0xFFFFFF, 0xFF0000u);
              EXPECT_EQ(rc->readPixelFast(hx, hy - 8) & 0xFFFFFF, 0x0000FFu);
              // A 10 x 4 picture turned by 90 degrees needs at least 4 columns and 10 rows. The
              // test allows more, since the bounds may be rounded outwards.
              EXPECT_GE(W(r), 4);
              EXPECT_GE(H(r), 10);
            }),
            "");
  // Transforms that cannot be done leave the image as it was.
  for (float det0 : {0.0f, NAN, INFINITY}) {
    expectError("Illegal image transform", [&] {
      const int32_t img = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
          "%CreateImage%width%height%frames=1")(5, 5, 1);
      // The matrix is (det0, 0, 0, 1), so its determinant is det0 itself. Zero cannot be inverted,
      // and the other two values are not finite. A plain comparison with zero would let NaN
      // through, because NaN is not equal to anything.
      linked<void (*)(int32_t, float, float, float, float)>("TFormImage%image#a#b#c#d")(img, det0, 0, 0, 1);
    }, false);
  }
  expectError("Illegal image transform", [&] {
    const int32_t img = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
        "%CreateImage%width%height%frames=1")(5, 5, 1);
    // The factors are finite and the matrix can be inverted, so the size has to be the reason.
    // Each side would be 50000 pixels, together 2.5 billion, which is more than a signed 32-bit
    // number holds.
    linked<void (*)(int32_t, float, float)>("ScaleImage%image#xscale#yscale")(img, 10000, 10000);
  }, false);
}

TEST(gfx2d_Images, FilteredScaleBlendsNeighbours) {
  EXPECT_EQ(runGfx([] {
              auto Create = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1");
              auto Buffer = linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0");
              // A two pixel row, black and 0xC8 grey, makes each blend simple to work out. The
              // filter is not switched on here, so the test relies on it being on when a program
              // starts.
              const int32_t img = Create(2, 1, 1);
              auto* c = handles().get<Canvas>(Buffer(img, 0), kCanvas);
              c->writePixelFast(0, 0, 0x000000);
              c->writePixelFast(1, 0, 0xC8C8C8);
              linked<void (*)(int32_t, float, float)>("ScaleImage%image#xscale#yscale")(img, 2, 1);
              // The canvas is fetched again because ScaleImage replaces the one c points to.
              c = handles().get<Canvas>(Buffer(img, 0), kCanvas);
              ASSERT_EQ(c->getWidth(), 4);
              // Sample points 0.25, 0.75, 1.25, 1.75 of the source: the outer
              // ones mix with the mask colour (black) beyond the edge.
              const uint32_t want[4] = {0, 0x323232, 0x969696, 0x969696};
              // The source pixels have their centres at 0.5 and 1.5, and the grey is 200. At 0.75
              // a quarter of it counts, giving 50 or 0x32. At 1.25 three quarters count, giving
              // 150 or 0x96. At 1.75 a quarter comes from the black beyond the edge, so it is 150
              // again.
              for (int x = 0; x < 4; ++x) EXPECT_EQ(c->readPixelFast(x, 0) & 0xFFFFFF, want[x]) << x;
            }),
            "");
}

TEST(gfx2d_Images, CollisionsAgreeWithBruteForce) {
  EXPECT_EQ(runGfx([] {
              auto Create = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1");
              auto Buffer = linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0");
              auto Overlap = linked<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>(
                  "%ImagesOverlap%image1%x1%y1%image2%x2%y2");
              auto Collide = linked<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                                int32_t, int32_t)>(
                  "%ImagesCollide%image1%x1%y1%frame1%image2%x2%y2%frame2");
              auto RectCollide = linked<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t,
                                                    int32_t, int32_t, int32_t)>(
                  "%ImageRectCollide%image%x%y%frame%rect_x%rect_y%rect_width%rect_height");
              auto RectOverlap = linked<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t,
                                                    int32_t, int32_t)>(
                  "%ImageRectOverlap%image%x%y%rect_x%rect_y%rect_width%rect_height");
              // The fixed seed gives the same pictures and positions in each run, so the index
              // printed with a failure can be reproduced.
              std::mt19937 rng(7);
              const int32_t a = Create(37, 11, 1), b = Create(9, 23, 1);
              Canvas* ca = handles().get<Canvas>(Buffer(a, 0), kCanvas);
              Canvas* cb = handles().get<Canvas>(Buffer(b, 0), kCanvas);
              // About one pixel in six is made solid; the rest hold black, the mask colour. With
              // so few solid pixels, boxes can overlap without a collision.
              for (Canvas* c : {ca, cb})
                for (int y = 0; y < c->getHeight(); ++y)
                  for (int x = 0; x < c->getWidth(); ++x)
                    c->writePixelFast(x, y, rng() % 6 == 0 ? 0xFFFFFF : 0);
              // Only b gets a handle. It is 9 x 23, so drawn at (x2, y2) it covers x2 - 4 up to
              // but not including x2 + 5, and y2 - 7 up to but not including y2 + 16.
              linked<void (*)(int32_t, int32_t, int32_t)>("HandleImage%image%x%y")(b, 4, 7);
              // Positions outside the canvas count as not solid. The loops below can therefore
              // pass any co-ordinate without reading out of range.
              auto solid = [](Canvas* c, int x, int y) {
                return x >= 0 && y >= 0 && x < c->getWidth() && y < c->getHeight() &&
                       (c->readPixelFast(x, y) & 0xFFFFFF) != 0;
              };
              for (int i = 0; i < 400; ++i) {
                // The remainder is cast to int before the subtraction, because the generator's
                // result is unsigned and would wrap instead of going below zero.
                const int x1 = int(rng() % 60) - 10, y1 = int(rng() % 40) - 10;
                const int x2 = int(rng() % 60) - 10, y2 = int(rng() % 40) - 10;
                bool want = false, box = false;
                // The scan has to contain any place where the two can meet. Picture b lies between
                // x = -14 and 53 and between y = -17 and 44, well inside. Picture a may reach x =
                // 85, but nothing can overlap it there. Wider positions above would need a wider
                // scan.
                for (int y = -20; y < 60; ++y)
                  for (int x = -20; x < 80; ++x) {
                    const bool inA = x >= x1 && x < x1 + 37 && y >= y1 && y < y1 + 11;
                    const bool inB = x >= x2 - 4 && x < x2 + 5 && y >= y2 - 7 && y < y2 + 16;
                    box |= inA && inB;
                    // The screen position is turned back into a pixel of each picture. For b the
                    // handle is added again, since its left edge is at x2 - 4 and its top at y2 -
                    // 7.
                    want |= solid(ca, x - x1, y - y1) && solid(cb, x - x2 + 4, y - y2 + 7);
                  }
                ASSERT_EQ(Collide(a, x1, y1, 0, b, x2, y2, 0), want ? 1 : 0) << i;
                ASSERT_EQ(Overlap(a, x1, y1, b, x2, y2), box ? 1 : 0) << i;
                // A rectangle against image a.
                const int rx = int(rng() % 50) - 5, ry = int(rng() % 20) - 5;
                // Width and height can come out as 0, so empty rectangles are part of the random
                // cases.
                const int rw = int(rng() % 12), rh = int(rng() % 8);
                bool rwant = false;
                // For an empty rectangle these loops do not run and rwant stays false: it cannot
                // collide, whatever the box test says.
                for (int y = ry; y < ry + rh; ++y)
                  for (int x = rx; x < rx + rw; ++x) rwant |= solid(ca, x - x1, y - y1);
                // The box test is the open-interval one, so an empty
                // rectangle strictly inside the image still overlaps it.
                const bool rbox = !(x1 + 37 <= rx || x1 >= rx + rw || y1 + 11 <= ry || y1 >= ry + rh);
                ASSERT_EQ(RectCollide(a, x1, y1, 0, rx, ry, rw, rh), rwant ? 1 : 0) << i;
                // The two queries can disagree on purpose. With the image at (0, 0) and an empty
                // rectangle at (5, 5), none of the four conditions for being apart holds, so the
                // boxes overlap while the pixel test above gives 0.
                ASSERT_EQ(RectOverlap(a, x1, y1, rx, ry, rw, rh), rbox ? 1 : 0) << i;
              }
              // Boxes that overlap only in mask-colour pixels: overlap, no collision.
              const int32_t e1 = Create(4, 4, 1), e2 = Create(4, 4, 1);
              // Both images are as created, black throughout, which is the mask colour. Their
              // boxes share 2 x 2 pixels, but there is nothing solid in them to collide.
              EXPECT_EQ(Overlap(e1, 0, 0, e2, 2, 2), 1);
              EXPECT_EQ(Collide(e1, 0, 0, 0, e2, 2, 2, 0), 0);
              auto Rects = linked<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                              int32_t, int32_t)>(
                  "%RectsOverlap%x1%y1%width1%height1%x2%y2%width2%height2");
              // The first rectangle covers x from 0 to 9, so one starting at 10 only touches it.
              // Starting at (9, 9), the next one shares exactly one pixel.
              EXPECT_EQ(Rects(0, 0, 10, 10, 10, 0, 5, 5), 0);  // touching
              EXPECT_EQ(Rects(0, 0, 10, 10, 9, 9, 5, 5), 1);
              // The right edge of the first rectangle would be INT32_MAX + 9, which does not fit
              // in 32 bits. It must not come out next to INT32_MIN, where the second rectangle
              // lies.
              EXPECT_EQ(Rects(INT32_MAX - 1, 0, 10, 10, INT32_MIN, 0, 5, 5), 0);  // no wrap
            }),
            "");
}

TEST(gfx2d_Images, GrabCopyAndLoadBufferMoveThePixelsTheyShould) {
  TempDir dir;
  // The pixels are given row by row from the top: red and green above, blue and white below. Four
  // colours let the scaled copy show any flip or swapped channel.
  writeTestBmp(dir / "quad.bmp", 2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  EXPECT_EQ(runGfx([&] {
              auto Create = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1");
              auto Buffer = linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0");
              // Looks the canvas up again on each use, so no pointer is kept across commands that
              // might replace it.
              auto frame = [&](int32_t img) { return handles().get<Canvas>(Buffer(img, 0), kCanvas); };
              Canvas* front = currentBuffer();
              // The two marks are the opposite corners of the 4 x 4 area that will be grabbed,
              // (29, 24) and (32, 27). They are written before the origin moves, at positions on
              // the surface itself.
              front->writePixelFast(29, 24, 0x123456);
              front->writePixelFast(32, 27, 0x654321);
              linked<void (*)(int32_t, int32_t)>("Origin%x%y")(10, 5);
              const int32_t img = Create(4, 4, 1);
              linked<void (*)(int32_t, int32_t, int32_t)>("HandleImage%image%x%y")(img, 1, 1);
              // From (20 + origin - handle) = (29, 24) of the buffer.
              linked<void (*)(int32_t, int32_t, int32_t, int32_t)>("GrabImage%image%x%y%frame=0")(img, 20, 20, 0);
              EXPECT_EQ(frame(img)->readPixelFast(0, 0) & 0xFFFFFF, 0x123456u);
              // Reading the far corner as well shows that the whole 4 x 4 area was copied from the
              // right place, not just its first pixel.
              EXPECT_EQ(frame(img)->readPixelFast(3, 3) & 0xFFFFFF, 0x654321u);

              // The mask colour is changed before copying, and the handle was set earlier, so the
              // copy has something other than the defaults to take over.
              linked<void (*)(int32_t, int32_t, int32_t, int32_t)>("MaskImage%image%red%green%blue")(img, 1, 2, 3);
              const int32_t copy = linked<int32_t (*)(int32_t)>("%CopyImage%image")(img);
              ASSERT_NE(copy, 0);
              EXPECT_EQ(frame(copy)->readPixelFast(0, 0) & 0xFFFFFF, 0x123456u);
              EXPECT_EQ(frame(copy)->handleX(), 1);
              EXPECT_EQ(frame(copy)->getMaskColor() & 0xFFFFFF, 0x010203u);
              // The source is overwritten after the copy. The copy still holding the old colour
              // shows that it has pixels of its own and does not share them.
              frame(img)->writePixelFast(0, 0, 0);
              EXPECT_EQ(frame(copy)->readPixelFast(0, 0) & 0xFFFFFF, 0x123456u);

              // LoadBuffer scales the picture to the buffer (nearest without
              // the filter) whatever the buffer's origin.
              linked<void (*)(int32_t)>("TFormFilter%enable")(0);
              const int32_t target = Create(4, 4, 1);
              // If loading followed this origin, the picture would start at (3, 3) and reach a
              // single pixel of the 4 x 4 buffer. The origin must be ignored while loading and
              // still be 3 afterwards.
              frame(target)->setOrigin(3, 3);
              EXPECT_EQ(linked<int32_t (*)(int32_t, S)>("%LoadBuffer%buffer$bmpfile")(
                            Buffer(target, 0), str(dir / "quad.bmp")),
                        1);
              EXPECT_EQ(frame(target)->originX(), 3);
              const uint32_t want[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
              // Each source pixel becomes a 2 x 2 block. Pixel (3, 0) halves to (1, 0), which is
              // entry 1, green.
              for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                  EXPECT_EQ(frame(target)->readPixelFast(x, y) & 0xFFFFFF, want[(y / 2) * 2 + x / 2]);
              // A missing file gives 0 without an error, as it does for LoadImage.
              EXPECT_EQ(linked<int32_t (*)(int32_t, S)>("%LoadBuffer%buffer$bmpfile")(
                            Buffer(target, 0), str(dir / "none.bmp")),
                        0);
            }),
            "");
}

TEST(gfx2d_Images, SaveImageWritesTheBmpLayoutByteForByte) {
  TempDir dir;
  const std::string file = dir / "five.bmp";
  EXPECT_EQ(runGfx([&] {
              const int32_t img = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1")(5, 2, 1);
              auto* c = handles().get<Canvas>(
                  linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0")(img, 0), kCanvas);
              // The two rows differ in all three channels and the blue value grows with x, so the
              // bytes in the file show row order, channel order and column order.
              for (int x = 0; x < 5; ++x) {
                c->writePixelFast(x, 0, 0x102030u + uint32_t(x));
                c->writePixelFast(x, 1, 0xA0B0C0u + uint32_t(x));
              }
              EXPECT_EQ(linked<int32_t (*)(int32_t, S, int32_t)>("%SaveImage%image$bmpfile%frame=0")(
                            img, str(file), 0),
                        1);
              // The directory does not exist, so the file cannot be created. SaveImage must report
              // that as 0 and not stop the program.
              EXPECT_EQ(linked<int32_t (*)(int32_t, S, int32_t)>("%SaveImage%image$bmpfile%frame=0")(
                            img, str(dir / "no/such/dir/x.bmp"), 0),
                        0);
            }),
            "");
  const std::string b = readFile(file);
  // Five pixels of 3 bytes make 15, and BMP rows are padded to a multiple of 4, so a row takes 16.
  // Two rows and the 54 bytes of headers give 86, the value in the size field of the expected
  // header.
  ASSERT_EQ(b.size(), 54u + 2 * 16);
  const unsigned char header[54] = {'B', 'M', 86, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                                    40,  0,   0,  0, 5, 0, 0, 0, 2, 0, 0,  0, 1, 0,
                                    24,  0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,
                                    0,   0,   0,  0, 0, 0, 0, 0, 0, 0};
  // The length is passed explicitly because the header is full of zero bytes, and a string built
  // from the pointer alone would end at the first one.
  EXPECT_EQ(b.substr(0, 54), std::string(reinterpret_cast<const char*>(header), 54));
  // Bottom row first, blue-green-red, one zero byte of padding.
  for (int x = 0; x < 5; ++x) {
    // The cast is needed because char may be signed, and then 0xC0 would read as a negative
    // number. The row stored first, at 54, is y = 1 of the image.
    EXPECT_EQ(uint8_t(b[54 + 3 * x]), 0xC0 + x);
    EXPECT_EQ(uint8_t(b[54 + 3 * x + 1]), 0xB0);
    EXPECT_EQ(uint8_t(b[54 + 3 * x + 2]), 0xA0);
    // The second stored row starts at 54 + 16 = 70 and is the top row of the image, so its blue
    // bytes run from 0x30 to 0x34.
    EXPECT_EQ(uint8_t(b[70 + 3 * x]), 0x30 + x);
  }
  // The 15 colour bytes of a row are followed by its padding, at 69 for the first stored row and
  // at 85, the last byte of the file, for the second.
  EXPECT_EQ(b[54 + 15], 0);
  EXPECT_EQ(b[70 + 15], 0);
}

}  // namespace
}  // namespace vx
