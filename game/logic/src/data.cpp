// The game's record type descriptors and its Data table.
#include "records.h"

// ------------------------------------------------------ type descriptors ---
#define I &vxIntType
#define F &vxFltType
#define S &vxStrType

static const VectorType vec_enemyimages = {VX_VECTOR, kEnemyImageSlots, &vxIntType};
static const VectorType vec_hudimages = {VX_VECTOR, kHudImageSlots, &vxIntType};
static const VectorType vec_mappiece = {VX_VECTOR, kMapPieceSlots, &vxIntType};

VX_OBJECT_TYPE(type_ttimeinfo, 6, I, I, I, F, F, I);
VX_OBJECT_TYPE(type_tcontrolinfo, 5, I, I, I, I, I);
VX_OBJECT_TYPE(type_tpreferencesinfo, 18, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I);
VX_OBJECT_TYPE(type_tsysteminfo, 1, I);
VX_OBJECT_TYPE(type_tgameinfo, 30, I, S, I, I, F, F, F, F, I, I, I, I, I, I, I, I, &vec_enemyimages,
               &vec_hudimages, I, I, I, I, I, I, I, I, I, I, I, I);
VX_OBJECT_TYPE(type_tplayerinfo, 36, I, I, I, I, F, F, F, F, I, I, F, F, I, I, I, I, I, I, I, I, I, I, I,
               I, I, I, I, I, I, I, I, I, I, &vec_mappiece, &vec_mappiece, &vec_mappiece);
VX_OBJECT_TYPE(type_tenemygenerationinfo, 10, I, I, I, I, I, I, I, I, I, I);
VX_OBJECT_TYPE(type_tmenuiteminfo, 11, I, I, I, &type_tmenuiteminfo, &type_tmenuiteminfo, &type_tmenuiteminfo,
               &type_tmenuiteminfo, I, I, I, I);
VX_OBJECT_TYPE(type_tcoginfo, 3, I, I, I);
VX_OBJECT_TYPE(type_key_info, 3, I, I, I);
static const VectorType vec_keys = {VX_VECTOR, kKeySlots, &type_key_info};
VX_OBJECT_TYPE(type_key_global, 5, &vec_keys, I, I, I, &type_key_info);
VX_OBJECT_TYPE(type_tsoundinfo, 2, I, I);
VX_OBJECT_TYPE(type_tpartical, 5, F, F, I, F, F);

#undef I
#undef F
#undef S

// ------------------------------------------------------------ Data table ---
// (the __DATA table and its block labels follow here)
