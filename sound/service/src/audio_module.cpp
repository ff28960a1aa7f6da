// The audio command module: its create/destroy/link steps and the seventeen
// sound commands.
#include <sys/stat.h>

#include <string>

#include "vexil/audio.h"
#include "vexil/core.h"
#include "vexil/handles.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/paths.h"

namespace vx {

namespace {

// Null when sound could not start: every command that needs the service then
// answers 0.
Audio* g_audio = nullptr;

// The last sound file that is there but would not load, as the program
// named it.  Sound that cannot start is no error, a damaged file is: the
// error a 0 handle raises then names it.
std::string g_brokenSound;

int32_t loadSoundFile(ScriptString* name, bool is3D) {
  const std::string file = takeString(name);
  if (!g_audio) return 0;
  Sound* sound = g_audio->loadSound(file, is3D);
  if (!sound) {
    struct stat st;
    const std::string path = PathResolver::resolve(file);
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) g_brokenSound = file;
  }
  return sound ? sound->handle() : 0;
}

// The sound under a handle.  A stale, freed or foreign handle is an error in
// every run: there is nothing to go on with.  Sound 0 is what LoadSound gives
// when sound cannot start; a program must run on without it, so only a debug
// run objects to it, unless a sound file that is there would not load.
Sound* checkSound(int32_t handle) {
  Sound* sound = soundFromHandle(handle);
  if (sound && g_audio && g_audio->verifySound(sound)) return sound;
  if (handle == 0 && !g_brokenSound.empty())
    runtimeError(("Sound does not exist (" + g_brokenSound + " did not load)").c_str());
  if (handle != 0 || debugRun()) runtimeError("Sound does not exist");
  return nullptr;
}

int32_t LoadSound(ScriptString* filename) { return loadSoundFile(filename, false); }
int32_t Load3DSound(ScriptString* filename) { return loadSoundFile(filename, true); }

void FreeSound(int32_t sound) {
  if (g_audio) g_audio->freeSound(soundFromHandle(sound));
}

void LoopSound(int32_t sound) {
  if (Sound* s = checkSound(sound)) s->setLoop(true);
}

void SoundPitch(int32_t sound, int32_t pitch) {
  if (Sound* s = checkSound(sound)) s->setPitch(pitch);
}

void SoundVolume(int32_t sound, float volume) {
  if (Sound* s = checkSound(sound)) s->setVolume(volume);
}

void SoundPan(int32_t sound, float pan) {
  if (Sound* s = checkSound(sound)) s->setPan(pan);
}

int32_t PlaySound(int32_t sound) {
  if (!sound) return 0;
  Sound* s = checkSound(sound);
  if (!s) return 0;
  Channel* ch = s->play();
  return ch ? ch->handle() : 0;
}

int32_t PlayMusic(ScriptString* midifile) {
  const std::string name = takeString(midifile);
  if (!g_audio) return 0;
  Channel* ch = g_audio->playMusic(name, 0);
  return ch ? ch->handle() : 0;
}

int32_t PlayCDTrack(int32_t track, int32_t mode) {
  if (!g_audio) return 0;
  Channel* ch = g_audio->playCDTrack(track, mode);
  return ch ? ch->handle() : 0;
}

// Channel commands check nothing but 0; a handle that is no channel does
// nothing.
void StopChannel(int32_t channel) {
  if (Channel* c = channelFromHandle(channel)) c->stop();
}

void PauseChannel(int32_t channel) {
  if (Channel* c = channelFromHandle(channel)) c->setPaused(true);
}

void ResumeChannel(int32_t channel) {
  if (Channel* c = channelFromHandle(channel)) c->setPaused(false);
}

void ChannelPitch(int32_t channel, int32_t pitch) {
  if (Channel* c = channelFromHandle(channel)) c->setPitch(pitch);
}

void ChannelVolume(int32_t channel, float volume) {
  if (Channel* c = channelFromHandle(channel)) c->setVolume(volume);
}

void ChannelPan(int32_t channel, float pan) {
  if (Channel* c = channelFromHandle(channel)) c->setPan(pan);
}

int32_t ChannelPlaying(int32_t channel) {
  Channel* c = channelFromHandle(channel);
  return c && c->isPlaying() ? 1 : 0;
}

}  // namespace

Audio* audioService() { return g_audio; }

bool audio_create() {
  g_brokenSound.clear();
  g_audio = Audio::open(currentRuntime());
  return true;  // a program without sound still runs
}

bool audio_destroy() {
  if (g_audio) Audio::close(currentRuntime() ? currentRuntime() : g_audio->runtime(), g_audio);
  g_audio = nullptr;
  return true;
}

void audio_link(RegisterFn cb) {
  cb("%LoadSound$filename", cmd<&LoadSound>());
  cb("FreeSound%sound", cmd<&FreeSound>());
  cb("LoopSound%sound", cmd<&LoopSound>());
  cb("SoundPitch%sound%pitch", cmd<&SoundPitch>());
  cb("SoundVolume%sound#volume", cmd<&SoundVolume>());
  cb("SoundPan%sound#pan", cmd<&SoundPan>());
  cb("%PlaySound%sound", cmd<&PlaySound>());
  cb("%PlayMusic$midifile", cmd<&PlayMusic>());
  cb("%PlayCDTrack%track%mode=1", cmd<&PlayCDTrack>());
  cb("StopChannel%channel", cmd<&StopChannel>());
  cb("PauseChannel%channel", cmd<&PauseChannel>());
  cb("ResumeChannel%channel", cmd<&ResumeChannel>());
  cb("ChannelPitch%channel%pitch", cmd<&ChannelPitch>());
  cb("ChannelVolume%channel#volume", cmd<&ChannelVolume>());
  cb("ChannelPan%channel#pan", cmd<&ChannelPan>());
  cb("%ChannelPlaying%channel", cmd<&ChannelPlaying>());
  cb("%Load3DSound$filename", cmd<&Load3DSound>());
}

}  // namespace vx
