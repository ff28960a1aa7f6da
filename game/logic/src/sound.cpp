// Sound control: the effect slots loaded for each game, the level tune with
// its restart rule, the three screen tunes sharing one channel, and the two
// switches of the options menu (effects play while soundoff is 0; music of
// any kind only while both switches are 0).
#include "records.h"

int32_t pmusictracktune = 0;
int32_t pmusictrackchannel = 0;
int32_t imusiclength = 0;
int32_t imusicstartedwhen = 0;
int32_t pmusictitletracktune = 0;
int32_t pmusicgameovertracktune = 0;
int32_t pmusiccompletetracktune = 0;
int32_t pmusictitletrackchannel = 0;

namespace {

bool musicmayplay() { return tpreference->soundoff == 0 && tpreference->musicoff == 0; }

tsoundinfo_rec* effect(int32_t n) { return rec<tsoundinfo_rec>(arr1(soundeffect, n).o); }

// "Data\Sounds\Music\" + file.
ScriptString* musicpath(const char* file) {
  return vxStrConcat(vxStrConst(vxdata::kMusicFolder), vxStrConst(file));
}

// Loads a screen tune the first time it is wanted.  The slower tunes put a
// notice on the screen first, drawn straight onto the front buffer.
void loadscreentune(int32_t* tune, int32_t which, bool notice) {
  if (*tune != 0) return;
  if (notice) {
    const int32_t current = vx_GraphicsBuffer();
    vx_SetBuffer(vx_FrontBuffer());
    const int32_t w = calcbigtextwidth(vxStrConst("LOADING, PLEASE WAIT!"));
    drawbigtext(320 - w / 2, 210, vxStrConst("LOADING, PLEASE WAIT!"));
    vx_SetBuffer(current);
  }
  *tune = vx_LoadSound(musicpath(vxdata::kTunes[which]));
}

void playscreentune(int32_t* tune, int32_t which, bool notice) {
  if (!musicmayplay()) return;
  loadscreentune(tune, which, notice);
  pmusictitletrackchannel = vx_PlaySound(*tune);
}

void clearscreentune(int32_t tune) {
  if (!musicmayplay() || tune == 0 || pmusictitletrackchannel == 0) return;
  if (vx_ChannelPlaying(pmusictitletrackchannel)) vx_StopChannel(pmusictitletrackchannel);
  pmusictitletrackchannel = 0;
}

constexpr int32_t kTitleTune = 4;
constexpr int32_t kGameOverTune = 5;
constexpr int32_t kCompleteTune = 6;

}  // namespace

void initilizesoundengine() {
  for (int32_t i = 0; i < vxdata::kSoundEffectCount; ++i) {
    const vxdata::SoundEffect& e = vxdata::kSoundEffects[i];
    ScriptString* file = vxStrConcat(vxStrConst(vxdata::kSoundFolder), vxStrConst(e.name));
    const int32_t sound = vx_LoadSound(vxStrConcat(file, vxStrConst(".wav")));
    effect(i)->sound = sound;
    vx_SoundVolume(sound, static_cast<float>(e.volumeHundredths) / 100.0f);
    vx_SoundPitch(sound, e.pitch);
  }
}

void terminatesoundengine() {
  for (int32_t i = 0; i < vxdata::kSoundEffectCount; ++i) {
    vx_FreeSound(effect(i)->sound);
    effect(i)->sound = 0;
  }
}

void playsoundeffect(int32_t n) {
  if (tpreference->soundoff != 0) return;
  tsoundinfo_rec* e = effect(n);
  e->channel = vx_PlaySound(e->sound);
}

void musictoloadforlevel() {
  const int32_t level = tgame->level;
  // Levels past the tune table (the ninth) play no tune.
  if (musicmayplay() && level >= 1 && level <= vxdata::kLevelCount) {
    pmusictracktune = vx_LoadSound(musicpath(vxdata::kTunes[vxdata::kLevelTune[level]]));
    pmusictrackchannel = 0;
    imusiclength = vxdata::kLevelTuneLengthMs[level];
    vx_SoundVolume(pmusictracktune, 0.55f);
  }
  iloadingpos += 1;
  ditoloadingscreen();
}

// The level tune starts again from the top once its length has run, even
// while it still plays, and at once whenever it has stopped.
void refreshmusic() {
  if (!musicmayplay() || pmusictracktune == 0) return;
  const int32_t now = vx_MilliSecs();
  if (!vx_ChannelPlaying(pmusictrackchannel)) {
    pmusictrackchannel = vx_PlaySound(pmusictracktune);
    imusicstartedwhen = now;
  } else if (now > imusicstartedwhen + imusiclength) {
    vx_StopChannel(pmusictrackchannel);
    pmusictrackchannel = vx_PlaySound(pmusictracktune);
    imusicstartedwhen = now;
  }
}

void loadtitletune() { playscreentune(&pmusictitletracktune, kTitleTune, false); }
void loadgameovertune() { playscreentune(&pmusicgameovertracktune, kGameOverTune, true); }
void loadcompletetune() { playscreentune(&pmusiccompletetracktune, kCompleteTune, true); }
void cleartitletune() { clearscreentune(pmusictitletracktune); }
void cleargameovertune() { clearscreentune(pmusicgameovertracktune); }
void clearcompletetune() { clearscreentune(pmusiccompletetracktune); }
