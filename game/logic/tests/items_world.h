// A small level for the item and HUD tests: the real sprite sheets of the
// generated Data folder (pick-ups compare pixels), an empty map, a
// dimensioned power-up grid, and a recorder of DrawImage calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_native.h"
#include "hero_world.h"
#include "records.h"
#include "test_support.h"

namespace itemtest {

using herotest::kSoundBase;

// Hero frame with the body drawn (standing, facing right).
constexpr int32_t kHeroFrame = vxdata::kHeroStandRight;

// The Data parts the tests copy into their working folder.
inline void copyData(const std::string& folder) { gametest::copyGameData(folder, {"Sprites", "HUD", "Level1"}); }

// A sheet of the manifest, keyed and handled as the game loads it.
inline int32_t loadSheet(const vxdata::Sheet& s, const char* folder = "") {
  ScriptString* path = vxStrConcat(vxStrConst(folder), vxStrConst(s.path));
  const int32_t image = s.frames > 1 ? vx_LoadAnimImage(path, s.cellW, s.cellH, 0, s.frames) : vx_LoadImage(path);
  if (s.mask >= 0) vx_MaskImage(image, (s.mask >> 16) & 255, (s.mask >> 8) & 255, s.mask & 255);
  if (s.handleKind == vxdata::kHandleAt) vx_HandleImage(image, s.handleX, s.handleY);
  if (s.handleKind == vxdata::kHandleMid) vx_MidHandle(image);
  return image;
}
inline int32_t loadSheet(vxdata::SheetId id) { return loadSheet(vxdata::kSheets[id]); }

// The grid re-dimensioned to (w, h); a grid of an earlier run is forgotten,
// never freed (its run's memory is gone).
inline void dimPowerups(int32_t w, int32_t h) {
  powerups.data = nullptr;
  powerups.elemKind = VX_OBJECT;
  powerups.ndims = 2;
  powerups.dims[0] = w;
  powerups.dims[1] = h;
  vxDimArray(vxArray(powerups));
}

inline ScriptObject* place(int32_t column, int32_t row, int32_t kind, int32_t start = 0, int32_t piece = 0) {
  ScriptObject* o = vxObjNew(vxType(type_tpowerupinfo));
  tpowerupinfo_rec* p = vxFields<tpowerupinfo_rec>(o);
  p->kind = kind;
  p->starttime = start;
  p->pieceindex = piece;
  vxObjStore(&arr2(powerups, column, row).o, o);
  return o;
}

// Inside a run, in a folder holding copyData(): a w x h level of empty
// cells (front layer empty), the display, the sheets the items and the HUD
// draw, effects audible as kSoundBase + n, the camera at the top left and
// the hero standing (frame kHeroFrame) at the map pixel (x, y).
inline void buildLevel(int32_t w, int32_t h, float x, float y) {
  herotest::Map map;
  map.rows.assign(size_t(h), std::string(size_t(w), '.'));
  herotest::buildWorld(map);
  vx_Graphics(640, 480, 0, 2);
  vx_SetBuffer(vx_BackBuffer());
  tgame->heroimage = loadSheet(vxdata::kSheetTobble);
  tgame->attackcoinimage = loadSheet(vxdata::kSheetCoinSpecial);
  tgame->silvercoinimage = loadSheet(vxdata::kSheetCoinSilver);
  tgame->goldcoinimage = loadSheet(vxdata::kSheetCoinGold);
  tgame->respawnimage = loadSheet(vxdata::kSheetRespawn);
  tgame->keysimage = loadSheet(vxdata::kSheetKeys);
  tgame->mapobjectimage = loadSheet(vxdata::kSheetMapObject);
  tgame->pickupsimage = loadSheet(vxdata::kSheetPickups);
  tgame->hitpuffimage = loadSheet(vxdata::kSheetHitPuff);
  tgame->floorpuffimage = loadSheet(vxdata::kSheetFloorPuff);
  tgame->coinpuffimage = loadSheet(vxdata::kSheetCoinPuff);
  tgame->explosionimage = loadSheet(vxdata::kSheetExplosion);
  tgame->explosion2image = loadSheet(vxdata::kSheetExplosion2);
  tgame->rubbleimage = loadSheet(vxdata::kSheetRubble);
  tgame->exitimage = loadSheet(vxdata::kSheetExit);
  tgame->doorsimage = loadSheet(vxdata::kLevelDoors, "Data\\Level1\\");
  tlvl->worldimage = vx_LoadImage(vxStrConst("Data\\Level1\\World.png"));
  // What a door journey's render needs: the tiles, the static picture and
  // the scroll buffer (the layers stay empty).
  tlvl->tilesimage = loadSheet(vxdata::kLevelTiles, "Data\\Level1\\");
  tlvl->staticimage = vx_LoadImage(vxStrConst("Data\\Level1\\Static.png"));
  tscroll->buffer = vx_CreateImage(656, 496, 1);
  tscroll->lasttilex = tscroll->lasttiley = -1024;
  pdeadbolt = loadSheet(vxdata::kSheetDeadBolt);
  pdeadnut = loadSheet(vxdata::kSheetDeadNut);
  dimPowerups(w, h);
  tgame->camerax = 0.0f;
  tgame->cameray = 0.0f;
  tgame->cameramaxx = float((w - 40) * 16);
  tgame->cameramaxy = float((h - 30) * 16);
  tscroll->scrollx = 0;
  tscroll->scrolly = 0;
  tplayer->x = x;
  tplayer->y = y;
  tplayer->frame = kHeroFrame;
  tplayer->lives = 3;
  iplayerdelaycontrols = 0;
}

// The camera as the play loop sets it: centred on the hero, kept inside
// the level.
inline void followHero() {
  float cx = tplayer->x - 320.0f, cy = tplayer->y - 240.0f;
  if (cx < 0) cx = 0;
  if (cx > tgame->cameramaxx) cx = tgame->cameramaxx;
  if (cy < 0) cy = 0;
  if (cy > tgame->cameramaxy) cy = tgame->cameramaxy;
  tgame->camerax = cx;
  tgame->cameray = cy;
  tscroll->scrollx = vx_ftoi(cx);
  tscroll->scrolly = vx_ftoi(cy);
}

// The effect numbers played, in order (sound handles kSoundBase + n).
inline std::vector<int32_t> effectsPlayed(const gametest::SoundRecorder& rec) {
  std::vector<int32_t> out;
  for (const std::string& s : rec.calls("PlaySound(")) {
    const int32_t handle = std::stoi(s.substr(10));
    if (handle >= kSoundBase) out.push_back(handle - kSoundBase);
  }
  return out;
}

struct Draw {
  int32_t image, x, y, frame;
  bool operator==(const Draw&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Draw& d) {
  return os << "{" << d.image << " " << d.x << "," << d.y << " #" << d.frame << "}";
}

// Records every DrawImage (then draws it, so a bad frame still fails).
class DrawLog {
 public:
  DrawLog() {
    current_ = this;
    previous_ = swapGameCommand("_fdrawimage", reinterpret_cast<void*>(&DrawLog::draw));
  }
  ~DrawLog() {
    swapGameCommand("_fdrawimage", previous_);
    current_ = nullptr;
  }
  DrawLog(const DrawLog&) = delete;
  DrawLog& operator=(const DrawLog&) = delete;

  std::vector<Draw> draws;
  // The draws of one image.
  std::vector<Draw> of(int32_t image) const {
    std::vector<Draw> out;
    for (const Draw& d : draws)
      if (d.image == image) out.push_back(d);
    return out;
  }

 private:
  using Fn = void (*)(int32_t, int32_t, int32_t, int32_t);
  static void draw(int32_t image, int32_t x, int32_t y, int32_t frame) {
    current_->draws.push_back({image, x, y, frame});
    reinterpret_cast<Fn>(current_->previous_)(image, x, y, frame);
  }
  static inline DrawLog* current_ = nullptr;
  void* previous_ = nullptr;
};

}  // namespace itemtest
