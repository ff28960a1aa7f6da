#include "cell_pass.h"

#include "records.h"

namespace herosim {

LevelCells cellpass() {
  LevelCells cells;
  const int32_t w = tlvl->width, h = tlvl->height;
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y) {
      int32_t t = getmapdataslow(x, y, vxdata::kLayerCollision);
      if (t < 0) t = getmapdataslow(x, y, vxdata::kLayerBack);
      if (t < 0) t = 0;
      vx_PokeInt(tlvl->mapbank, tlvl->layerbytes * vxdata::kLayerCollision + (w * y + x) * 4, t);

      const int32_t code = getmapdataslow(x, y, vxdata::kLayerItems);
      const Cell c{x, y};
      if (code == vxdata::kItemHeroStart) {
        cells.start = c;
      } else if (code == vxdata::kItemRespawnPost) {
        cells.posts.push_back(c);
      } else if (code >= vxdata::kItemKey1 && code <= vxdata::kItemKey4) {
        cells.keys[code - vxdata::kItemKey1].push_back(c);
      } else if (code >= vxdata::kItemDoorPair0 && code <= vxdata::kItemDoorPair3) {
        DoorPair& d = cells.doors[code - vxdata::kItemDoorPair0];
        if (d.a.x < 0)
          d.a = c;
        else
          d.b = c;
      } else if (code == vxdata::kItemExit) {
        cells.exit = c;
      } else if (code == vxdata::kItemMapPiece) {
        cells.pieces.push_back(c);
      }
    }
  return cells;
}

}  // namespace herosim
