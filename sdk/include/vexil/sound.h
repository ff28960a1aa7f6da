// Sound commands, as a module links against them.  Each declaration binds to
// the runtime symbol through an asm label; every parameter, defaults
// included, is passed explicitly.  A string passed in belongs to the command.
// Sound and channel handles are 32-bit; 0 means none.  Volumes are 0.0-1.0,
// pans -1.0 (left) to +1.0 (right), pitches playback rates in Hz.
#pragma once

#include "vexil/freestanding.h"

struct ScriptString;

extern "C" {
int32_t vx_LoadSound(ScriptString* filename) asm("_floadsound");
void vx_FreeSound(int32_t sound) asm("_ffreesound");
void vx_LoopSound(int32_t sound) asm("_floopsound");
void vx_SoundPitch(int32_t sound, int32_t pitch) asm("_fsoundpitch");
void vx_SoundVolume(int32_t sound, float volume) asm("_fsoundvolume");
void vx_SoundPan(int32_t sound, float pan) asm("_fsoundpan");
int32_t vx_PlaySound(int32_t sound) asm("_fplaysound");
int32_t vx_PlayMusic(ScriptString* midifile) asm("_fplaymusic");
int32_t vx_PlayCDTrack(int32_t track, int32_t mode /* 1 */) asm("_fplaycdtrack");
void vx_StopChannel(int32_t channel) asm("_fstopchannel");
void vx_PauseChannel(int32_t channel) asm("_fpausechannel");
void vx_ResumeChannel(int32_t channel) asm("_fresumechannel");
void vx_ChannelPitch(int32_t channel, int32_t pitch) asm("_fchannelpitch");
void vx_ChannelVolume(int32_t channel, float volume) asm("_fchannelvolume");
void vx_ChannelPan(int32_t channel, float pan) asm("_fchannelpan");
int32_t vx_ChannelPlaying(int32_t channel) asm("_fchannelplaying");
int32_t vx_Load3DSound(ScriptString* filename) asm("_fload3dsound");
}
