/*
 * Fills the graphics module's level hooks with callbacks that create and adjust a BSPModel, and
 * registers the maker of terrain detailers.
 */
#include <memory>

#include "bsp_model.h"
#include "e3d_terrain.h"
#include "g3d_module.h"
#include "terrain_lod.h"
#include "vexil/formats3d_bsp.h"
#include "vexil/paths.h"

namespace vx {

void installLevelFormats() {
  g3d::LevelHooks hooks;
  hooks.load = [](const std::string& file, float gammaAdj) -> e3d::Model* {
    // The name comes lowered: the resolver finds the file in its own case.
    auto level = std::make_unique<e3d::BSPModel>(PathResolver::resolve(file), gammaAdj);
    // A level that did not load is destroyed here with its unique_ptr and the caller gets null;
    // otherwise release() gives up ownership to the caller.
    return level->loaded() ? level.release() : nullptr;
  };
  hooks.ambientLight = [](e3d::BSPModel& level, float r, float g, float b) {
    level.ambientLight(r, g, b);
  };
  hooks.lighting = [](e3d::BSPModel& level, bool on) { level.lighting(on); };
  g3d::setLevelHooks(hooks);
  e3d::setTerrainDetailerMaker(
      [](e3d::TerrainRep& store) -> std::unique_ptr<e3d::TerrainDetailer> {
        return std::make_unique<e3d::TerrainLOD>(store);
      });
}

}  // namespace vx
