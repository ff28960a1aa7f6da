/*
 * Runs the game's own cell pass on the loaded level and turns the state it leaves behind into a
 * LevelCells for a test. levelcellpass() has to come first, since the reads after it take
 * positions from the player and level records, the power-up grid and the candidate objects.
 */
#include "cell_pass.h"

#include "records.h"

namespace herosim {

namespace {

int32_t itemcode(int32_t x, int32_t y) { return getmapdataslow(x, y, vxdata::kLayerItems); }

int32_t door(VxSlot* v, int32_t pair) { return vecAt(v, kDoorSlots, pair).i; }

}  // namespace

LevelCells cellpass() {
  // The game's own cell pass; what it placed is read back from the power-up
  // grid, the candidate records and the level record.
  levelcellpass();
  LevelCells cells;
  const int32_t w = tlvl->width, h = tlvl->height;
  const tplayerinfo_rec& p = *tplayer;
  // The recorded position counts only if the item layer holds the matching code there; otherwise
  // start keeps its default (-1, -1). The exit follows the same rule.
  if (itemcode(p.respawnx, p.respawny) == vxdata::kItemHeroStart) cells.start = {p.respawnx, p.respawny};
  if (itemcode(tlvl->exitx, tlvl->exity) == vxdata::kItemExit) cells.exit = {tlvl->exitx, tlvl->exity};
  // The walk goes column by column, so a post at (1, 9) is listed before one at (2, 0).
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y) {
      ScriptObject* o = powerupat(x, y);
      if (o != nullptr && vxFields<tpowerupinfo_rec>(o)->kind == kPowerupRespawnPost) cells.posts.push_back({x, y});
    }
  for (ScriptObject* o = vxObjFirst(vxType(type_tpossibleplacementinfo)); o != nullptr; o = vxObjNext(o)) {
    const tpossibleplacementinfo_rec* c = vxFields<tpossibleplacementinfo_rec>(o);
    const Cell cell{c->cellx, c->celly};
    switch (c->kind) {
      case kPowerupKey1: cells.keys[0].push_back(cell); break;
      case kPowerupKey2: cells.keys[1].push_back(cell); break;
      case kPowerupKey3: cells.keys[2].push_back(cell); break;
      case kPowerupKey4: cells.keys[3].push_back(cell); break;
      case kPowerupMapPiece: cells.pieces.push_back(cell); break;
      default: break;
    }
  }
  for (int32_t pair = 0; pair < 4; ++pair)
    if (door(tlvl->doorpaired, pair) == 1) {
      cells.doors[pair].a = {door(tlvl->doorax, pair), door(tlvl->dooray, pair)};
      cells.doors[pair].b = {door(tlvl->doorbx, pair), door(tlvl->doorby, pair)};
    }
  return cells;
}

}  // namespace herosim
