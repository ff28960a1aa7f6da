// Built with -ffreestanding and without the C++ library headers: the game
// module includes the manifest in the same conditions.
#include "vexil_game_data.h"

static_assert(vxdata::kSheets[vxdata::kSheetTobble].frames == 64);
static_assert(vxdata::kEntityRecordBytes == 276);
static_assert(sizeof(vxdata::kBigCharWidths) / sizeof(int) == 256);

extern "C" int datagen_manifest_sheet_count() {
  return int(vxdata::kSheetCount) + int(vxdata::kEnemySheetCount);
}
