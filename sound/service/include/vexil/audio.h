// The audio service: the one `Audio` object of a run, the sounds it loads and
// the channel objects that stand for playing sounds.  The sound commands sit
// on it, and the 3D engine uses it for positional sounds and the listener.
//
// Script handles: a sound or channel reaches the script as an id of the
// runtime's handle registry (kinds kSound and kChannel).  A channel object
// keeps its id for the whole run; once its sound has ended it may stand for a
// later sound, so an old channel handle then acts on the newer one.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vexil/runtime.h"

struct AudioSample;
struct AudioStream;
struct TrackerSong;

namespace vx {

class Audio;

// Script units to library units, truncating toward zero, unclamped (the
// library clamps): volume x 255.0, (pan + 1.0) x 127.5.
int32_t volumeTo255(float volume);
int32_t panTo255(float pan);

// A playing sound (sample, stream, tracker music or CD track).
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void stop() = 0;
  virtual void setPaused(bool paused) = 0;
  virtual void setPitch(int32_t hertz) = 0;
  virtual void setVolume(float volume) = 0;  // 0.0 - 1.0
  virtual void setPan(float pan) = 0;        // -1.0 left - +1.0 right
  // Moves a 3D channel (three floats each); nothing on other channels.
  virtual void set3DAttributes(const float* position, const float* velocity) = 0;
  virtual bool isPlaying() = 0;
  // Streams and music: start again from the beginning.
  virtual void play() {}
  // The script's handle of this channel.
  int32_t handle() const { return handle_; }

 private:
  friend class Audio;
  int32_t handle_ = 0;
};

// A channel playing a sample on one library channel.
class SampleChannel final : public Channel {
 public:
  void stop() override;
  void setPaused(bool paused) override;
  void setPitch(int32_t hertz) override;
  void setVolume(float volume) override;
  void setPan(float pan) override;
  void set3DAttributes(const float* position, const float* velocity) override;
  bool isPlaying() override;
  int32_t libraryChannel() const { return channel_; }

 private:
  friend class Audio;
  int32_t channel_ = -1;
};

// A channel playing a music stream; it owns the stream.
class StreamChannel final : public Channel {
 public:
  explicit StreamChannel(AudioStream* stream) : stream_(stream) {}
  ~StreamChannel() override;
  StreamChannel(const StreamChannel&) = delete;
  StreamChannel& operator=(const StreamChannel&) = delete;
  void stop() override;
  void setPaused(bool paused) override;
  void setPitch(int32_t hertz) override;
  void setVolume(float volume) override;
  void setPan(float pan) override;
  void set3DAttributes(const float*, const float*) override {}
  bool isPlaying() override;
  void play() override;

  AudioStream* stream() const { return stream_; }
  int32_t libraryChannel() const { return channel_; }

 private:
  friend class Audio;
  AudioStream* stream_;
  int32_t channel_ = -1;
};

// A channel playing a tracker song (MOD, S3M, XM, IT); it owns the song.
// Pitch, pan and 3D placement do nothing; it is playing until the song has
// passed its end (a song that loops plays on but then reports not playing).
class MusicChannel final : public Channel {
 public:
  explicit MusicChannel(TrackerSong* song) : song_(song) {}
  ~MusicChannel() override;
  MusicChannel(const MusicChannel&) = delete;
  MusicChannel& operator=(const MusicChannel&) = delete;
  void stop() override;
  void setPaused(bool paused) override;
  void setPitch(int32_t) override {}
  void setVolume(float volume) override;
  void setPan(float) override {}
  void set3DAttributes(const float*, const float*) override {}
  bool isPlaying() override;
  void play() override;

  TrackerSong* song() const { return song_; }

 private:
  TrackerSong* song_;
};

// The default CD drive's channel: one for the service's life, the first it
// makes.  It reads as playing always (the drive plays on by itself); stop,
// pause and volume reach the drive, pitch, pan and 3D do nothing.
class CDChannel final : public Channel {
 public:
  void stop() override;
  void setPaused(bool paused) override;
  void setPitch(int32_t) override {}
  void setVolume(float volume) override;
  void setPan(float) override {}
  void set3DAttributes(const float*, const float*) override {}
  bool isPlaying() override { return true; }
  // Plays `track` in a script mode: 2 repeats it, 3 goes on with the
  // tracks after it, any other plays it once.  False when the drive cannot.
  bool playTrack(int32_t track, int32_t mode);
};

// A loaded sound and the defaults it plays with.  Setters take effect at the
// next play; looping takes effect at once.
class Sound {
 public:
  Sound(Audio* owner, AudioSample* sample);
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  void setPitch(int32_t hertz);
  void setVolume(float volume);
  void setPan(float pan);
  void setLoop(bool loop);
  // Null when no channel could be had.
  Channel* play();
  // Starts paused, is placed, then unpaused: it never sounds at the wrong
  // place.
  Channel* play3D(const float* position, const float* velocity);

  int32_t handle() const { return handle_; }
  AudioSample* sample() const { return sample_; }
  int32_t pitch() const { return pitch_; }
  int32_t volume() const { return volume_; }
  int32_t pan() const { return pan_; }
  int32_t priority() const { return priority_; }

 private:
  friend class Audio;
  void applyDefaults();
  Audio* owner_;
  bool defaultsApplied_ = true;
  int32_t pitch_ = 0, volume_ = 0, pan_ = 0, priority_ = 0;
  AudioSample* sample_;
  int32_t handle_ = 0;
};

class Audio final : public AudioService {
 public:
  // Starts the sound library (44,100 Hz, 32 channels) for a runtime and
  // makes the service; null when the library cannot start or the runtime
  // has an audio service already.  The runtime owns the result.
  static Audio* open(Runtime* rt);
  // Closes the service when it is the runtime's current one.
  static void close(Runtime* rt, Audio* audio);

  explicit Audio(Runtime* rt);
  ~Audio() override;

  // Loads a sound; null when the file cannot be loaded.
  Sound* loadSound(const std::string& name, bool is3D);
  Sound* verifySound(Sound* sound) const;
  // Frees a live sound; anything else is ignored.
  void freeSound(Sound* sound);
  Channel* playSound(AudioSample* sample);
  Channel* play3DSound(AudioSample* sample, const float* position, const float* velocity);
  // Music by file name: a name with a stream extension (".wav", ".ogg", ...,
  // exact case) plays as a stream, any other as a tracker song; the same
  // name again starts the same channel over.  Null when the file does not
  // load.
  Channel* playMusic(const std::string& name, int32_t mode);
  // A track of the default CD drive; the CD channel every time, also when
  // the drive could not play it (no drive, no disc, no such track).
  Channel* playCDTrack(int32_t track, int32_t mode);
  CDChannel* cdChannel() const { return cd_; }

  // The device output held while the program is suspended (nothing on the
  // offline device, which renders only as the steps ask).
  void holdOutput(bool held) override;

  // The 3D listener.
  void set3DFactors(float rolloff, float doppler, float distance);
  void setListener(const float* position, const float* velocity, const float* forward, const float* up);

  Runtime* runtime() const { return runtime_; }
  size_t sampleTableSize() const { return sampleTable_.size(); }
  size_t channelCount() const { return channels_.size(); }
  size_t soundCount() const { return sounds_.size(); }

 private:
  SampleChannel* allocChannel(int32_t libraryChannel);
  SampleChannel* newSampleChannel();
  // Deterministic runs: the offline device renders, at each step, exactly
  // the frames of the virtual time passed since sound started.
  void followSteps();
  void renderUntil(int64_t ns);

  Runtime* runtime_;
  bool offline_ = false;
  int32_t stepListener_ = 0;
  int64_t startNs_ = 0;
  int64_t rendered_ = 0;
  std::vector<SampleChannel*> sampleTable_;
  uint32_t cursor_ = 0;
  std::vector<std::unique_ptr<Channel>> channels_;  // every channel made, oldest first
  CDChannel* cd_ = nullptr;
  std::map<std::string, Channel*> music_;
  std::set<Sound*> sounds_;
};

// The running program's audio service (null when sound could not start or
// no program runs).
Audio* audioService();
// The sound or channel under a script handle, or null.
Sound* soundFromHandle(int32_t handle);
Channel* channelFromHandle(int32_t handle);

}  // namespace vx
