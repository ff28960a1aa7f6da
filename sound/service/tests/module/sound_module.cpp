// A module that plays a sound the way game code does: load, set its pitch,
// volume and pan, play, pause, resume, change the channel, and watch it end.
// Each step leaves its answer in `results`; the test renders the mixer's
// output at the marked points and compares it with the library's own.
#include "vexil.h"

// Supplied by the test: mixes the given number of frames on the offline
// device and keeps them.
extern "C" void vx_TestRender(int32_t frames) asm("_ftestrender");

extern "C" const DataItem vxData[] asm("__DATA");
extern "C" const DataItem vxData[] = {vxDataEnd()};

extern "C" {
int32_t results[8];
}

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  const int32_t tone = vx_LoadSound(vxStrConst("Data\\Tone.wav"));
  results[0] = tone != 0;
  vx_SoundPitch(tone, 33075);
  vx_SoundVolume(tone, 0.75f);
  vx_SoundPan(tone, -0.5f);
  const int32_t channel = vx_PlaySound(tone);
  results[1] = channel != 0;
  results[2] = vx_ChannelPlaying(channel);
  vx_TestRender(1024);
  vx_PauseChannel(channel);
  vx_TestRender(1024);
  results[3] = vx_ChannelPlaying(channel);
  vx_ResumeChannel(channel);
  vx_ChannelVolume(channel, 0.5f);
  vx_ChannelPan(channel, 0.5f);
  vx_ChannelPitch(channel, 44100);
  vx_TestRender(1024);
  vx_TestRender(8192);  // past the end of the tone
  results[4] = vx_ChannelPlaying(channel);
  results[5] = vx_LoadSound(vxStrConst("Data\\Missing.wav"));
  vx_FreeSound(tone);
  results[6] = vx_PlaySound(0);
  results[7] = 1;
}
