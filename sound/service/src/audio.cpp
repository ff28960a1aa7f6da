// The audio service: sounds, sample channels and the channel pool, the 3D
// listener, and the start and close of the sound library for a run.
#include "vexil/audio.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "audsys/audsys.h"
#include "audsys/audtrk.h"
#include "vexil/clock.h"
#include "vexil/handles.h"
#include "vexil/paths.h"

namespace vx {

namespace {

// Turns sound requests into library calls and hands back channel objects whose handles a script
// can keep. Audio::open starts the library before the service exists. A Sound then stores its
// pending defaults in its sample and asks Audio to play it; the library picks a channel number,
// and allocChannel binds that number to a reusable SampleChannel. Music and CD playback have their
// own channel types. channels_ owns every channel object, while the sample table, the music map
// and cd_ only point into it, so channels live until the service is destroyed, which must happen
// before the library shuts down.
constexpr size_t kInitialSampleChannels = 4096;
// Used both to start the library and to convert elapsed time into frames in renderUntil, so the
// two must stay equal or offline sound drifts from virtual time.
constexpr int32_t kMixRate = 44100;

// The sample layout sounds are imported with: 16-bit signed mono.  Every
// file reader replaces these width, channel and sign bits with the layout the
// file holds, so a stereo or 8-bit file still loads as what it is.
constexpr uint32_t kSoundImportMode = AUDSYS_16BITS | AUDSYS_MONO | AUDSYS_SIGNED;

// What the processor's truncating conversion gives, without the undefined
// behaviour of a C++ cast out of range: the "integer indefinite" value.
int32_t truncate(double v) {
  // The bounds are open and one unit wider than int32_t because truncation brings a fraction back
  // into range: 2147483647.5 still gives 2147483647. The test is negated so that NaN, which fails
  // both comparisons, also returns INT_MIN.
  if (!(v > double(INT_MIN) - 1.0 && v < double(INT_MAX) + 1.0)) return INT_MIN;
  return int32_t(v);
}

// Installed by Audio::open as the library's path resolver, so callers here pass script file names
// unresolved. A null name becomes an empty string first.
std::string resolveForSound(const char* name) { return PathResolver::resolve(name ? name : ""); }

}  // namespace

// For example 0.5 gives 127.5 and so 127, 1.0 gives 255, and 2.0 gives 510, left for the library
// to clamp.
int32_t volumeTo255(float volume) { return truncate(double(volume) * 255.0); }
// Left (-1.0) gives 0, right (1.0) gives 255, and centre (0.0) gives 127.5, truncated to 127.
int32_t panTo255(float pan) { return truncate((double(pan) + 1.0) * 127.5); }

// ---- SampleChannel ---------------------------------------------------------------

void SampleChannel::stop() { AUDSYS_Channel_Halt(channel_); }
void SampleChannel::setPaused(bool paused) { AUDSYS_Channel_Pause(channel_, paused); }
void SampleChannel::setPitch(int32_t hertz) { AUDSYS_Channel_SetRate(channel_, hertz); }
void SampleChannel::setVolume(float volume) { AUDSYS_Channel_SetLevel(channel_, volumeTo255(volume)); }
void SampleChannel::setPan(float pan) { AUDSYS_Channel_SetBalance(channel_, panTo255(pan)); }
void SampleChannel::set3DAttributes(const float* position, const float* velocity) {
  AUDSYS_Channel_PlaceInSpace(channel_, position, velocity);
}
// A library channel taken by a newer sound has a new handle: the old one
// reads as not playing.
bool SampleChannel::isPlaying() { return AUDSYS_Channel_IsActive(channel_); }

// ---- CDChannel ------------------------------------------------------------------------

void CDChannel::stop() { AUDSYS_Disc_Halt(0); }
void CDChannel::setPaused(bool paused) { AUDSYS_Disc_Pause(0, paused); }
void CDChannel::setVolume(float volume) { AUDSYS_Disc_SetLevel(0, volumeTo255(volume)); }

// Whatever the drive was playing is halted first, and the repeat mode is set before the track
// starts. Script mode 2 passes 2 to the library, 3 passes 0, and every other value, 1 included,
// passes 1.
bool CDChannel::playTrack(int32_t track, int32_t mode) {
  stop();
  AUDSYS_Disc_SetRepeatMode(0, mode == 2 ? 2 : mode == 3 ? 0 : 1);
  return AUDSYS_Disc_PlayTrack(0, track);
}

// ---- StreamChannel -------------------------------------------------------------------

StreamChannel::~StreamChannel() { AUDSYS_Stream_Destroy(stream_); }

MusicChannel::~MusicChannel() { AUDTRK_Song_Release(song_); }
void MusicChannel::stop() { AUDTRK_Song_Halt(song_); }
void MusicChannel::setPaused(bool paused) { AUDTRK_Song_Pause(song_, paused); }
void MusicChannel::setVolume(float volume) { AUDTRK_Song_SetLevel(song_, volumeTo255(volume)); }
bool MusicChannel::isPlaying() { return !AUDTRK_Song_HasEnded(song_); }
void MusicChannel::play() { AUDTRK_Song_Start(song_); }
// Halting gives up the library channel, so the stored number is dropped; it could otherwise name a
// channel that another sound has since taken.
void StreamChannel::stop() {
  AUDSYS_Stream_Halt(stream_);
  channel_ = -1;
}
void StreamChannel::setPaused(bool paused) { AUDSYS_Channel_Pause(channel_, paused); }
void StreamChannel::setPitch(int32_t hertz) { AUDSYS_Channel_SetRate(channel_, hertz); }
void StreamChannel::setVolume(float volume) { AUDSYS_Channel_SetLevel(channel_, volumeTo255(volume)); }
void StreamChannel::setPan(float pan) { AUDSYS_Channel_SetBalance(channel_, panTo255(pan)); }
// A stream that ended was halted by the library: its channel reads as idle.
bool StreamChannel::isPlaying() { return AUDSYS_Channel_IsActive(channel_); }
// A restart may land on a different library channel, so the number is stored again. Pitch, volume
// and pan set on the previous channel are not reapplied here.
void StreamChannel::play() {
  stop();
  channel_ = AUDSYS_Stream_Start(AUDSYS_FREE, stream_);
}

// ---- Sound ---------------------------------------------------------------------------

Sound::Sound(Audio* owner, AudioSample* sample) : owner_(owner), sample_(sample) {
  // The sample's own values are read first because applyDefaults writes all four together:
  // changing just the volume must keep the file's pitch, pan and priority.
  AUDSYS_Sample_ReadDefaults(sample_, &pitch_, &volume_, &pan_, &priority_);
}

Sound::~Sound() { AUDSYS_Sample_Release(sample_); }

void Sound::setPitch(int32_t hertz) {
  pitch_ = hertz;
  defaultsApplied_ = false;
}

void Sound::setVolume(float volume) {
  // Kept in library units, the same form the constructor reads and applyDefaults stores.
  volume_ = volumeTo255(volume);
  defaultsApplied_ = false;
}

void Sound::setPan(float pan) {
  pan_ = panTo255(pan);
  defaultsApplied_ = false;
}

// Looping is a flag on the sample and not one of the four stored defaults, so it bypasses
// defaultsApplied_.
void Sound::setLoop(bool loop) { AUDSYS_Sample_SetFlags(sample_, loop ? AUDSYS_LOOP_NORMAL : AUDSYS_LOOP_OFF); }

// Several setter calls between two plays cost one library call. With setVolume(0.5) and
// setPan(0.0), the next play stores 127 for both, and later plays store nothing until a setter
// runs again.
void Sound::applyDefaults() {
  if (!defaultsApplied_) AUDSYS_Sample_StoreDefaults(sample_, pitch_, volume_, pan_, priority_);
  defaultsApplied_ = true;
}

Channel* Sound::play() {
  // Must come before the start, since a new library channel takes its pitch, volume and pan from
  // the sample's defaults.
  applyDefaults();
  return owner_->playSound(sample_);
}

Channel* Sound::play3D(const float* position, const float* velocity) {
  applyDefaults();
  return owner_->play3DSound(sample_, position, velocity);
}

// ---- Audio ----------------------------------------------------------------------------

Audio* Audio::open(Runtime* rt) {
  // Checked before any library call, so a refused open leaves the settings of the service already
  // running untouched.
  if (!rt || rt->audio()) return nullptr;
  AUDSYS_SetPathResolver(resolveForSound);
  AUDSYS_SetOwnerWindow(rt->window());
  // A CD track's end is handled on the main thread, in the pump.
  AUDSYS_SetOwnerPost(Runtime::postCall);
  const bool offline = rt->deterministic();
  // The output driver has to be chosen before the library starts. If the start fails, the choice
  // is undone below so that a later run is not left on the offline device.
  if (offline) AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  if (!AUDSYS_Startup(kMixRate, 32, AUDSYS_INIT_USEDEFAULTMIDISYNTH)) {
    if (offline) AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_AUTO);
    return nullptr;
  }
  auto audio = std::make_unique<Audio>(rt);
  // Taken before the move below empties the unique_ptr; ownership passes to the runtime.
  Audio* raw = audio.get();
  if (offline) raw->followSteps();
  if (!rt->openAudio(std::move(audio))) return nullptr;
  return raw;
}

void Audio::followSteps() {
  offline_ = true;
  startNs_ = clock().now();
  rendered_ = 0;
  // The listener captures this, so the destructor has to remove it before the service goes away.
  stepListener_ = runtime_->addStepListener([this](int64_t ns) { renderUntil(ns); });
}

void Audio::renderUntil(int64_t ns) {
  if (ns <= startNs_) return;
  // The total is computed from the start time and not step by step, so rounding never adds up: ten
  // steps of 1 ms end at 441 frames, where ten separate roundings of 44.1 would give 440.
  const int64_t due = (ns - startNs_) * kMixRate / 1000000000LL;
  static int16_t scratch[2 * 4096];
  while (rendered_ < due) {
    // The scratch buffer holds 4096 frames of two 16-bit values, so longer spans are rendered in
    // pieces: one second is ten full blocks and one of 3140 frames.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(due - rendered_, 4096));
    // rendered_ counts only frames really rendered, so after a failure the next step asks for the
    // missing ones again.
    if (!AUDSYS_Offline_Render(scratch, n)) return;
    rendered_ += n;
  }
  AUDSYS_Disc_Poll();
}

void Audio::holdOutput(bool held) {
  if (!offline_) AUDSYS_Output_Pause(held);
}

void Audio::close(Runtime* rt, Audio* audio) {
  // The comparison keeps a stale pointer from closing a newer service that the runtime has opened
  // since.
  if (rt && audio && rt->audio() == audio) rt->closeAudio();
}

Audio::Audio(Runtime* rt) : runtime_(rt), sampleTable_(kInitialSampleChannels, nullptr) {
  auto cd = std::make_unique<CDChannel>();
  cd_ = cd.get();
  // Registered as a Channel pointer, the type channelFromHandle reads back; the other channel
  // types do the same.
  cd_->handle_ = handles().add(kChannel, static_cast<Channel*>(cd_));
  channels_.push_back(std::move(cd));
}

Audio::~Audio() {
  // Channels from the last made to the first.
  while (!channels_.empty()) {
    // The handle goes before the object, so the registry never holds a pointer to a deleted
    // channel. Channels and sounds both release library objects in their destructors, which is why
    // both loops run before AUDSYS_Shutdown.
    handles().remove(channels_.back()->handle_);
    channels_.pop_back();
  }
  while (!sounds_.empty()) freeSound(*sounds_.begin());
  sampleTable_.clear();
  music_.clear();
  if (stepListener_) runtime_->removeStepListener(stepListener_);
  // The library's close halts and closes the CD drives.
  AUDSYS_Shutdown();
  AUDSYS_SetOwnerPost(nullptr);
  // The next run chooses its output afresh.
  if (offline_) AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_AUTO);
}

Sound* Audio::loadSound(const std::string& name, bool is3D) {
  // A 3D sound is asked for as a mono mixdown, since it is placed at a single point; others are
  // loaded as 2D.
  const uint32_t mode = kSoundImportMode | (is3D ? AUDSYS_MONO_MIXDOWN : AUDSYS_2D);
  AudioSample* sample = AUDSYS_Sample_Import(-1, name.c_str(), mode, 0);
  if (!sample) return nullptr;
  auto* sound = new Sound(this, sample);
  sound->handle_ = handles().add(kSound, sound);
  sounds_.insert(sound);
  return sound;
}

// Only the address is looked up and the pointer is never followed, so null or an already freed
// sound gives null.
Sound* Audio::verifySound(Sound* sound) const { return sounds_.count(sound) ? sound : nullptr; }

void Audio::freeSound(Sound* sound) {
  // Erasing doubles as the check that the sound is live: a second free of the same pointer, or
  // null, stops here before anything is dereferenced.
  if (!sounds_.erase(sound)) return;
  handles().remove(sound->handle_);
  delete sound;
}

SampleChannel* Audio::newSampleChannel() {
  auto channel = std::make_unique<SampleChannel>();
  SampleChannel* raw = channel.get();
  raw->handle_ = handles().add(kChannel, static_cast<Channel*>(raw));
  channels_.push_back(std::move(channel));
  return raw;
}

// Walks the table as a ring from cursor_, making channel objects as empty entries are reached and
// reusing those whose sound has ended. The cursor moves past each entry tried, so a just ended
// channel is not reused at once: with 4096 entries, entry 0 is looked at again only after the
// other 4095. This keeps an old script handle on its own sound for as long as possible.
SampleChannel* Audio::allocChannel(int32_t libraryChannel) {
  const size_t n = sampleTable_.size();
  for (size_t swept = 0; swept < n; ++swept) {
    SampleChannel*& entry = sampleTable_[cursor_];
    SampleChannel* taken = nullptr;
    if (!entry) {
      entry = newSampleChannel();
      taken = entry;
    } else if (!entry->isPlaying()) {
      taken = entry;
    }
    cursor_ = cursor_ + 1 == n ? 0 : cursor_ + 1;
    if (taken) {
      taken->channel_ = libraryChannel;
      return taken;
    }
  }
  // Every entry still plays: the table doubles.
  sampleTable_.resize(2 * n, nullptr);
  // The first new slot is filled directly. Growing from 4096 to 8192 uses entry 4096 and leaves
  // the cursor at 4097, so the next search begins among empty entries.
  SampleChannel* fresh = newSampleChannel();
  sampleTable_[n] = fresh;
  cursor_ = uint32_t(n + 1);
  fresh->channel_ = libraryChannel;
  return fresh;
}

Channel* Audio::playSound(AudioSample* sample) {
  int32_t ch = AUDSYS_Channel_Start(AUDSYS_FREE, sample);
  // Tested before allocChannel, so a failed start uses up no table entry and moves no cursor.
  if (ch < 0) return nullptr;
  return allocChannel(ch);
}

Channel* Audio::play3DSound(AudioSample* sample, const float* position, const float* velocity) {
  // The last argument starts the channel paused, which leaves time to place it before the unpause
  // below.
  int32_t ch = AUDSYS_Channel_StartWithOptions(AUDSYS_FREE, sample, nullptr, true);
  if (ch < 0) return nullptr;
  AUDSYS_Channel_PlaceInSpace(ch, position, velocity);
  AUDSYS_Channel_Pause(ch, false);
  return allocChannel(ch);
}

Channel* Audio::playMusic(const std::string& name, int32_t mode) {
  auto it = music_.find(name);
  if (it != music_.end()) {
    // The map is keyed by the name exactly as spelled. A repeat restarts the existing channel, so
    // its handle stays the same, and the mode passed this time is not used.
    it->second->play();
    return it->second;
  }
  static const char* const kStreamExtensions[] = {".raw", ".wav", ".mp2", ".mp3", ".ogg", ".wma", ".asf"};
  bool isStream = false;
  for (const char* ext : kStreamExtensions)
    if (name.find(ext) != std::string::npos) {
      isStream = true;
      break;
    }
  if (!isStream) {
    TrackerSong* song = AUDTRK_Song_Import(name.c_str());
    // Nothing is recorded for a failed load, so the same name is tried afresh on the next call.
    if (!song) return nullptr;
    auto channel = std::make_unique<MusicChannel>(song);
    MusicChannel* raw = channel.get();
    AUDTRK_Song_Start(song);
    raw->handle_ = handles().add(kChannel, static_cast<Channel*>(raw));
    channels_.push_back(std::move(channel));
    // A plain pointer to a channel that channels_ owns; it stays valid because channels are
    // removed only in the destructor.
    music_[name] = raw;
    return raw;
  }
  AudioStream* stream = AUDSYS_Stream_Prepare(name.c_str(), uint32_t(mode), 0);
  if (!stream) return nullptr;
  auto channel = std::make_unique<StreamChannel>(stream);
  StreamChannel* raw = channel.get();
  raw->channel_ = AUDSYS_Stream_Start(AUDSYS_FREE, stream);
  raw->handle_ = handles().add(kChannel, static_cast<Channel*>(raw));
  channels_.push_back(std::move(channel));
  music_[name] = raw;
  return raw;
}

Channel* Audio::playCDTrack(int32_t track, int32_t mode) {
  cd_->playTrack(track, mode);
  return cd_;
}

void Audio::set3DFactors(float rolloff, float doppler, float distance) {
  AUDSYS_Spatial_SetRolloffScale(rolloff);
  AUDSYS_Spatial_SetDopplerScale(doppler);
  AUDSYS_Spatial_SetUnitScale(distance);
}

void Audio::setListener(const float* position, const float* velocity, const float* forward, const float* up) {
  // Forward and up are read here component by component, so each must point to three floats.
  AUDSYS_Spatial_PlaceListener(position, velocity, forward[0], forward[1], forward[2], up[0], up[1], up[2]);
  AUDSYS_Spatial_Commit();
}

// Handle 0 means none and skips the registry. The kind is passed along with the handle so that a
// channel's handle is not taken for a sound.
Sound* soundFromHandle(int32_t handle) { return handle ? handles().get<Sound>(handle, kSound) : nullptr; }
Channel* channelFromHandle(int32_t handle) { return handle ? handles().get<Channel>(handle, kChannel) : nullptr; }

}  // namespace vx
