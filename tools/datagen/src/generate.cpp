#include "generate.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "art.h"
#include "audio.h"
#include "formats.h"
#include "levels.h"
#include "shape.h"

namespace datagen {

using namespace vxdata;

namespace {

std::string levelPath(int n, const char* file) {
  return std::string(kLevelFolderPrefix) + std::to_string(n) + "\\" + file;
}

std::vector<Cog> cogLayout(int which) {
  // cogs on a 400 x 400 tile that the menu repeats and drifts
  Rng r(900 + which);
  std::vector<Cog> cogs;
  int count = which ? 5 : 4;
  for (int i = 0; i < count; ++i)
    cogs.push_back({r.range(0, 399), r.range(0, 399), i % 2});
  return cogs;
}

}  // namespace

std::string designerSheetPath(int level, bool back) {
  return std::string(kDesignerFolder) + "\\Level" + std::to_string(level) + (back ? "-back.bmp" : ".bmp");
}

void generateAll(const std::string& root, int threads) {
  std::vector<std::function<void()>> tasks;
  auto put = [&root](const std::string& gamePath, const Bytes& b) {
    writeFile(hostPath(root, gamePath), b);
  };
  // shared sprite sheets
  for (int id = 0; id < kSheetCount; ++id) {
    tasks.push_back([=] {
      Image img;
      if (id == kSheetTobble) img = drawHeroSheet();
      else if (id == kSheetTobbleAttackFoot) img = drawHeroFoot();
      else if (id == kSheetLoadingTobble) img = drawLoadingHero();
      else if (id == kSheetBigFont || id == kSheetSmallFont) img = drawFont(id == kSheetBigFont);
      else img = drawSharedSheet(id);
      put(kSheets[id].path, kSheets[id].bmp ? encodeBmp24(img) : encodePng(img));
    });
  }
  for (int id = 0; id < kEnemySheetCount; ++id)
    tasks.push_back([=] { put(kEnemySheets[id].path, encodePng(drawEnemySheet(id))); });
  // menu, intro and end screens
  for (int i = 0; i < kMenuBackSetCount; ++i) {
    int set = kMenuBackSets[i];
    tasks.push_back([=] {
      std::string base = std::string(kMenuFolder) + std::to_string(set);
      put(base + "BackA.png", encodePng(drawMenuBack(set, true)));
      put(base + "BackB.png", encodePng(drawMenuBack(set, false)));
    });
  }
  tasks.push_back([=] {
    for (int c = 0; c < 2; ++c) put(kMenuCogLayouts[c], encodeCogs(cogLayout(c)));
    for (int i = 0; i < 4; ++i) put(kIntroPictures[i], encodePng(drawIntroPicture(i)));
    put(kScreenCompleted, encodePng(drawCompletedScreen()));
  });
  // sound effects, each at the rate the game plays it back
  tasks.push_back([=] {
    for (int i = 0; i < kSoundEffectCount; ++i) {
      const SoundEffect& e = kSoundEffects[i];
      // BonusAdd is played at 24000 and 44000: it is written for 44000.
      int rate = e.pitch;
      for (int j = 0; j < kSoundEffectCount; ++j)
        if (std::string(kSoundEffects[j].name) == e.name) rate = std::max(rate, kSoundEffects[j].pitch);
      put(std::string(kSoundFolder) + e.name + ".wav", encodeWav(rate, synthEffect(e.name, rate)));
    }
  });
  for (int t = 0; t < 7; ++t)
    tasks.push_back([=] {
      put(std::string(kMusicFolder) + kTunes[t],
          encodeOgg(kTuneRate, composeTune(t), 0x7E5A0000 + t, 0.2f));
    });
  // levels
  std::vector<std::string> shapes(kLevelCount + 1);
  std::vector<MapBuffer> maps(kLevelCount + 1);
  for (int n = 1; n <= kLevelCount; ++n) {
    tasks.push_back([=, &shapes, &maps] {
      Level lv = buildLevel(n);
      shapes[size_t(n)] = describeShape(n, measureShape(lv)) + "\n  " + describeDesign(measureDesign(lv.map, lv.entities, lv.set));
      const std::vector<std::string> repeated = repeatedFeatures(lv);
      shapes[size_t(n)] += "\n  " + std::to_string(lv.features.size()) + " wells, caves and stairs, " +
                           std::to_string(repeated.size()) + " repeated";
      for (const std::string& r : repeated) shapes[size_t(n)] += "\n    " + r;
      maps[size_t(n)] = lv.map;
      int set = lv.set;
      put(levelPath(n, kLevelMapFile), encodeMap(lv.map));
      put(levelPath(n, kLevelBackMapFile), encodeMap(lv.back));
      put(levelPath(n, kLevelTransparency), encodeTransparency(lv.transparency, kMaskGreen));
      put(levelPath(n, kLevelCollision), encodeCollision(256, kCollCount, collisionTiles()));
      put(levelPath(n, kLevelEntity), encodeEntities(lv.entities));
      put(levelPath(n, kLevelWorld), encodePng(worldPicture(lv)));
      put(levelPath(n, kLevelDoorSound), encodeWav(kLevelDoorSoundRate, synthEffect("Door", kLevelDoorSoundRate)));
      put(levelPath(n, kLevelStatic), encodePng(drawStatic(n)));
      // The sheets once more as BMP for the map editor: the same pixels.
      const Image tiles = drawLevelTiles(set), backTiles = drawBackTiles(set);
      put(levelPath(n, kLevelTiles.path), encodePng(tiles));
      put(levelPath(n, kLevelBackTiles.path), encodePng(backTiles));
      put(designerSheetPath(n, false), encodeBmp24(tiles));
      put(designerSheetPath(n, true), encodeBmp24(backTiles));
      put(levelPath(n, kLevelDoors.path), encodePng(drawDoors(set)));
    });
  }

  std::atomic<size_t> next{0};
  std::mutex errMutex;
  std::exception_ptr firstError;
  auto worker = [&] {
    for (size_t i; (i = next++) < tasks.size();) {
      try {
        tasks[i]();
      } catch (...) {
        std::lock_guard<std::mutex> lock(errMutex);
        if (!firstError) firstError = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < std::max(1, threads); ++i) pool.emplace_back(worker);
  for (auto& th : pool) th.join();
  if (firstError) std::rethrow_exception(firstError);
  for (int n = 1; n <= kLevelCount; ++n) {
    double closest = 1;
    int with = 0;
    for (int o = 1; o <= kLevelCount; ++o)
      if (o != n && openingDifference(maps[size_t(n)], maps[size_t(o)]) < closest)
        closest = openingDifference(maps[size_t(n)], maps[size_t(o)]), with = o;
    std::printf("%s\n  opening %.0f%% different from level %d's\n", shapes[size_t(n)].c_str(), 100 * closest, with);
  }
}

}  // namespace datagen
