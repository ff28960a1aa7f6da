// Sound control.  Stand-in until the sound routines land: nothing plays.
#include "records.h"

int32_t pmusictracktune = 0;
int32_t pmusictrackchannel = 0;
int32_t imusiclength = 0;
int32_t imusicstartedwhen = 0;
int32_t pmusictitletracktune = 0;
int32_t pmusicgameovertracktune = 0;
int32_t pmusiccompletetracktune = 0;
int32_t pmusictitletrackchannel = 0;

void initilizesoundengine() {}
void terminatesoundengine() {}
void musictoloadforlevel() {}
void refreshmusic() {}
void loadtitletune() {}
void loadgameovertune() {}
void loadcompletetune() {}
void cleartitletune() {}
void cleargameovertune() {}
void clearcompletetune() {}
void playsoundeffect(int32_t) {}
