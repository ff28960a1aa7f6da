// The scroll engine and the map look-ups.
//
// The two tile layers live in a buffer one cell larger than the screen each
// way.  When the camera moves by less than a screen the buffer is moved onto
// itself and only the strips that came into view are drawn; the strips are
// drawn by the same rule as a full redraw, so both ways give the same
// pixels.  Behind the buffer lie the gradient, the static picture and the
// parallax layer; foreground tiles that sprites cover are drawn again over
// the sprites from the redraw list.
//
// The look-ups stay inside the level's data whatever the coordinates: a map
// cell outside the map is -1 (the edge acts as a wall), a back-map cell or a
// transparency entry outside is 0, and a collision tile whose bytes lie
// outside the collision bank is -1.
#include "records.h"

// ------------------------------------------------------ type descriptors ---
#define I &vxIntType
#define F &vxFltType
VX_OBJECT_TYPE(type_tscrollengineinfo, 9, I, I, I, I, I, I, I, F, F);
VX_OBJECT_TYPE(type_tfrontredrawtilelistinfo, 4, I, I, I, I);
#undef I
#undef F

// ---------------------------------------------------------------- globals ---
ScriptObject* tscroll_obj = nullptr;
tscrollengineinfo_rec* tscroll = nullptr;
ScriptObject* tfronttileredraw = nullptr;

namespace {

constexpr int32_t kCell = 16;
constexpr int32_t kBufferLastColumn = 40;  // buffer cells 0..40 x 0..30 (656 x 496)
constexpr int32_t kBufferLastRow = 30;
constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;
constexpr int32_t kBackCell = 64;
constexpr int32_t kBackLastColumn = 10;  // 11 x 9 back tiles cover the screen
constexpr int32_t kBackLastRow = 8;
constexpr int32_t kTiles = vxdata::kLevelTiles.frames;
constexpr int32_t kBackTiles = vxdata::kLevelBackTiles.frames;
constexpr int32_t kCollisionTileBytes = 256;  // 16 x 16, column by column

int32_t absint(int32_t v) { return v < 0 ? -v : v; }

// Ground byte of `bank` under pixel (x, y), rounded down to even pixels.
int32_t groundin(int32_t bank, int32_t x, int32_t y) {
  x = (x >> 1) << 1;
  y = (y >> 1) << 1;
  const int32_t cx = x >> 4, cy = y >> 4;
  const int32_t sx = x - cx * kCell, sy = y - cy * kCell;
  const int32_t tile = getmapdataslow(cx, cy, vxdata::kLayerCollision);
  if (tile <= -1 || bank == 0) return -1;
  if ((static_cast<int64_t>(tile) + 1) * kCollisionTileBytes > vx_BankSize(bank)) return -1;
  return vx_PeekByte(bank, tile * kCollisionTileBytes + sx * kCell + sy);
}

// Layer 0 of map cell (mx, my) into buffer cell (i, j).  Every cell is
// drawn, so none keeps pixels from an earlier camera: empty (-1) and
// numbers outside the tile sheet draw tile 0, which is all colour key.
void drawbackcell(int32_t i, int32_t j, int32_t mx, int32_t my) {
  int32_t tile = getmapdataslow(mx, my, vxdata::kLayerBack);
  if (tile < 0 || tile >= kTiles) tile = 0;
  vx_DrawBlock(tlvl->tilesimage, i * kCell, j * kCell, tile);
}

// Layer 1: masked or opaque as its transparency entry says; empty cells
// and numbers outside the tile sheet are not drawn.
void drawfrontcell(int32_t i, int32_t j, int32_t mx, int32_t my) {
  const int32_t tile = getmapdataslow(mx, my, vxdata::kLayerFront);
  if (tile < 0 || tile >= kTiles) return;
  if (gettransparancydataslow(tile) == 0)
    vx_DrawImage(tlvl->tilesimage, i * kCell, j * kCell, tile);
  else
    vx_DrawBlock(tlvl->tilesimage, i * kCell, j * kCell, tile);
}

void fullredraw(int32_t tx, int32_t ty) {
  for (int32_t i = 0; i <= kBufferLastColumn; ++i)
    for (int32_t j = 0; j <= kBufferLastRow; ++j) drawbackcell(i, j, tx + i, ty + j);
  for (int32_t i = 0; i <= kBufferLastColumn; ++i)
    for (int32_t j = 0; j <= kBufferLastRow; ++j) drawfrontcell(i, j, tx + i, ty + j);
}

void edgecell(int32_t i, int32_t j, int32_t tx, int32_t ty) {
  drawbackcell(i, j, tx + i, ty + j);
  drawfrontcell(i, j, tx + i, ty + j);
}

// Moves the kept part of the buffer by (dx, dy) cells and draws the strips
// that came into view.  |dx| <= 40 and |dy| <= 30.
void edgeupdate(int32_t buffer, int32_t tx, int32_t ty, int32_t dx, int32_t dy) {
  const int32_t adx = absint(dx), ady = absint(dy);
  const int32_t keptw = (kBufferLastColumn - adx + 1) * kCell;
  const int32_t kepth = (kBufferLastRow - ady + 1) * kCell;
  vx_CopyRect(dx > 0 ? adx * kCell : 0, dy > 0 ? ady * kCell : 0, keptw, kepth, dx < 0 ? adx * kCell : 0,
              dy < 0 ? ady * kCell : 0, buffer, buffer);
  if (dx != 0) {
    const int32_t first = dx < 0 ? 0 : kBufferLastColumn + 1 - adx;
    for (int32_t i = first; i < first + adx; ++i)
      for (int32_t j = 0; j <= kBufferLastRow; ++j) edgecell(i, j, tx, ty);
  }
  if (dy != 0) {
    const int32_t first = dy < 0 ? 0 : kBufferLastRow + 1 - ady;
    for (int32_t j = first; j < first + ady; ++j)
      for (int32_t i = 0; i <= kBufferLastColumn; ++i) edgecell(i, j, tx, ty);
  }
}

// Back-map cell (c, r); 0 (empty) outside the back map.
int32_t backcell(int32_t c, int32_t r) {
  if (c < 0 || r < 0 || c >= tlvl->backwidth || r >= tlvl->backheight || tlvl->backbank == 0) return 0;
  return vx_PeekInt(tlvl->backbank, (r * tlvl->backwidth + c) * 4);
}

void drawparallaxlayer(int32_t camerax, int32_t cameray) {
  const int32_t px = vx_ftoi(tscroll->parallaxx * static_cast<float>(camerax));
  const int32_t py = vx_ftoi(tscroll->parallaxy * static_cast<float>(cameray));
  const int32_t bx = px >> 6, ox = px - bx * kBackCell;
  const int32_t by = py >> 6, oy = py - by * kBackCell;
  for (int32_t i = 0; i <= kBackLastColumn; ++i)
    for (int32_t j = 0; j <= kBackLastRow; ++j) {
      const int32_t t = backcell(i + bx, j + by);
      if (t > 0 && t < kBackTiles) vx_DrawImage(tlvl->backtilesimage, i * kBackCell - ox, j * kBackCell - oy, t);
    }
}

}  // namespace

// ------------------------------------------------------------- look-ups ---
int32_t getmapdataslow(int32_t x, int32_t y, int32_t layer) {
  if (x < 0 || y < 0 || x >= tlvl->width || y >= tlvl->height || layer < 0 || layer > vxdata::kLayerCollision ||
      tlvl->mapbank == 0)
    return -1;
  return vx_PeekInt(tlvl->mapbank, tlvl->layerbytes * layer + (tlvl->width * y + x) * 4);
}

int32_t gettransparancydataslow(int32_t tile) {
  if (tile < 0 || tlvl->transparencybank == 0) return 0;
  if (static_cast<int64_t>(tile) * 4 + 4 > vx_BankSize(tlvl->transparencybank)) return 0;
  return vx_PeekInt(tlvl->transparencybank, tile * 4);
}

int32_t getgroundtype(int32_t x, int32_t y) { return groundin(tlvl->collisionbank, x, y); }

int32_t getsecondarygroundtype(int32_t x, int32_t y) { return groundin(tlvl->hazardbank, x, y); }

// --------------------------------------------------------------- render ---
void scrollenginerender(int32_t camerax, int32_t cameray) {
  tscroll->scrollx = camerax;
  tscroll->scrolly = cameray;
  const int32_t tx = camerax >> 4, ty = cameray >> 4;
  const int32_t fx = camerax - tx * kCell, fy = cameray - ty * kCell;
  const int64_t dx = static_cast<int64_t>(tx) - tscroll->lasttilex;
  const int64_t dy = static_cast<int64_t>(ty) - tscroll->lasttiley;

  if (dx > kBufferLastColumn || dx < -kBufferLastColumn || dy > kBufferLastRow || dy < -kBufferLastRow) {
    vx_SetBuffer(vx_ImageBuffer(tscroll->buffer, 0));
    fullredraw(tx, ty);
  } else if (dx != 0 || dy != 0) {
    const int32_t buffer = vx_ImageBuffer(tscroll->buffer, 0);
    vx_SetBuffer(buffer);
    edgeupdate(buffer, tx, ty, static_cast<int32_t>(dx), static_cast<int32_t>(dy));
  }

  vx_SetBuffer(vx_BackBuffer());
  drawbackgroundcolour(cameray);
  vx_DrawImage(tlvl->staticimage, 0, 0, 0);
  drawparallaxlayer(camerax, cameray);
  vx_DrawImageRect(tscroll->buffer, 0, 0, fx, fy, kScreenWidth, kScreenHeight, 0);

  tscroll->lasttilex = tx;
  tscroll->lasttiley = ty;
  tscroll->finex = fx;
  tscroll->finey = fy;
}

// The vertical gradient: top and bottom colours slide from their start to
// their end values as the camera goes down the level.  A level no taller
// than the screen keeps the start colours.
void drawbackgroundcolour(int32_t cameray) {
  const int32_t bands = tlvl->colourbands;
  if (bands <= 0) return;
  const int32_t travel = tlvl->height * kCell - kScreenHeight;
  const float t = travel > 0 ? static_cast<float>(cameray) / static_cast<float>(travel) : 0.0f;
  auto slide = [t](int32_t start, int32_t end) {
    return vx_ftoi(static_cast<float>(start) + static_cast<float>(end - start) * t);
  };
  const int32_t topr = slide(tlvl->topstartred, tlvl->topendred);
  const int32_t topg = slide(tlvl->topstartgreen, tlvl->topendgreen);
  const int32_t topb = slide(tlvl->topstartblue, tlvl->topendblue);
  const int32_t botr = slide(tlvl->bottomstartred, tlvl->bottomendred);
  const int32_t botg = slide(tlvl->bottomstartgreen, tlvl->bottomendgreen);
  const int32_t botb = slide(tlvl->bottomstartblue, tlvl->bottomendblue);
  const float stepr = static_cast<float>(botr - topr) / static_cast<float>(bands);
  const float stepg = static_cast<float>(botg - topg) / static_cast<float>(bands);
  const float stepb = static_cast<float>(botb - topb) / static_cast<float>(bands);
  const int32_t h = kScreenHeight / bands;
  for (int32_t i = 0; i < bands; ++i) {
    const float fi = static_cast<float>(i);
    vx_Color(vx_ftoi(stepr * fi + static_cast<float>(topr)), vx_ftoi(stepg * fi + static_cast<float>(topg)),
             vx_ftoi(stepb * fi + static_cast<float>(topb)));
    vx_Rect(0, i * h, kScreenWidth, h + 1, 1);
  }
}

// ---------------------------------------------------------- redraw list ---
void addredrawlistimage(int32_t image, int32_t x, int32_t y) {
  const int32_t left = x - vx_ImageXHandle(image);
  const int32_t top = y - vx_ImageYHandle(image);
  const int32_t c0 = left >> 4, r0 = top >> 4;
  const int32_t columns = (vx_ImageWidth(image) >> 4) + 1;
  const int32_t rows = (vx_ImageHeight(image) >> 4) + 1;
  for (int32_t c = c0; c < c0 + columns; ++c)
    for (int32_t r = r0; r < r0 + rows; ++r) {
      const int32_t tile = getmapdataslow(c, r, vxdata::kLayerFront);
      if (tile > 0) addredrawlisttile(c * kCell - tscroll->scrollx, r * kCell - tscroll->scrolly, tile);
    }
}

void addredrawlisttile(int32_t x, int32_t y, int32_t tile) {
  if (tile <= 0 || tile >= kTiles) return;
  for (ScriptObject* o = vxObjFirst(vxType(type_tfrontredrawtilelistinfo)); o != nullptr; o = vxObjNext(o)) {
    const tfrontredrawtilelistinfo_rec* r = vxFields<tfrontredrawtilelistinfo_rec>(o);
    if (r->screenx == x && r->screeny == y && r->tile == tile) return;
  }
  tfrontredrawtilelistinfo_rec* r =
      vxFields<tfrontredrawtilelistinfo_rec>(vxObjNew(vxType(type_tfrontredrawtilelistinfo)));
  r->screenx = x;
  r->screeny = y;
  r->tile = tile;
  r->opaque = gettransparancydataslow(tile);
}

void handleredrawtilelist() {
  for (int32_t more = vxObjEachFirst(&tfronttileredraw, vxType(type_tfrontredrawtilelistinfo)); more;
       more = vxObjEachNext(&tfronttileredraw)) {
    const tfrontredrawtilelistinfo_rec* r = vxFields<tfrontredrawtilelistinfo_rec>(tfronttileredraw);
    if (r->opaque == 0)
      vx_DrawImage(tlvl->tilesimage, r->screenx, r->screeny, r->tile);
    else
      vx_DrawBlock(tlvl->tilesimage, r->screenx, r->screeny, r->tile);
    vxObjDelete(tfronttileredraw);
  }
}
