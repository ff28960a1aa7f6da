// Row kernels shared by surfaces and canvases.  Rectangles reaching these
// functions are already clipped to both surfaces.
#pragma once

#include <cstdint>
#include <vector>

#include "vexil/surface.h"

namespace vx::raster {

// Fills w x h pixels at (x, y) with a native value.
void fill(Surface& dst, int x, int y, int w, int h, uint32_t native);

// Copies w x h pixels from src (sx, sy) to dst (dx, dy).  Same layouts copy
// raw values; different layouts convert through ARGB.  With `keyed`, source
// pixels whose RGB equals the key's RGB (key in the source's native layout)
// are skipped.  The two may be the same surface with overlapping rectangles:
// the result is as if the source had been read before any write.
void blit(Surface& dst, int dx, int dy, const Surface& src, int sx, int sy, int w, int h,
          bool keyed, uint32_t keyNative);

// The opaque runs of a keyed picture: for each row, the column ranges
// [start, end) whose pixels' RGB differs from the key's, left to right.
// Made once for a picture that is drawn masked again and again, so a blit
// copies runs instead of testing every pixel.
struct KeySpans {
  struct Run {
    uint16_t start, end;  // sides are at most Surface::kMaxSide
  };
  // Columns are indexed in blocks of kBlock: first[r * blocks + b] is the
  // first run of row r that ends after column b * kBlock, and row r's runs
  // end where row r + 1's begin (first[(r + 1) * blocks]), so a cell of a
  // wide sheet finds its runs without a search.
  static constexpr int kBlock = 32;
  int blocks = 0;
  std::vector<uint32_t> first;
  std::vector<Run> runs;
};

// Fills `out` with the runs of `src` for `keyNative`.  False (and `out`
// emptied) when the runs are so short that testing every pixel is faster.
bool makeKeySpans(const Surface& src, uint32_t keyNative, KeySpans& out);

// The same as blit(dst, dx, dy, src, sx, sy, w, h, true, key) for the key
// the spans were made with, for surfaces of the same layout whose
// rectangles do not overlap in memory.
void blitSpans(Surface& dst, int dx, int dy, const Surface& src, const KeySpans& spans, int sx,
               int sy, int w, int h);

// Converts n pixels of one layout into another through ARGB.
void convertRow(const PixelFormat& sf, const uint8_t* s, const PixelFormat& df, uint8_t* d,
                int n);

// n pixels of a row to ARGB values, and back: what readPixel and writePixel
// give pixel by pixel, with the layout chosen once for the row.
void readRow(const PixelFormat& f, const uint8_t* s, uint32_t* out, int n);
void writeRow(const PixelFormat& f, uint8_t* d, const uint32_t* in, int n);

// Collision bits of n pixels starting at p: bit 31 - i of word i / 32 is set
// when pixel i's RGB differs from the key's RGB.  Writes (n + 31) / 32 words.
void maskBits(const PixelFormat& f, const uint8_t* p, int n, uint32_t keyNative, uint32_t* out);

}  // namespace vx::raster
