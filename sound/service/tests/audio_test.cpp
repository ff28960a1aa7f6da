// The audio service and the sound commands: unit conversions, sounds and
// their defaults, the channel pool, handle checks in debug and normal runs,
// what reaches the mixer, and the module SDK's declarations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "audsys/audsys.h"
#include "audsys/audtrk.h"
#include "internal/audsys_disc.h"
#include "internal/audsys_internal.h"
#include "internal/audsys_readers.h"
#include "internal/audsys_stream.h"
#include "internal/audtrk_internal.h"
#include "vexil/audio.h"
#include "vexil/core.h"
#include "vexil/handles.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/testing/bytes.h"
#include "vexil/testing/files.h"
#include "vexil/testing/runtime_run.h"
#include "vexil/testing/smf_writer.h"
#include "vexil/testing/tracker_writer.h"

namespace vx {
namespace {

// ---- the commands as a module sees them ----------------------------------------------

std::map<std::string, void*> g_cmds;
void collect(const char* sig, void* addr) { g_cmds[symbolName(sig)] = addr; }
template <class F>
F* command(const char* symbol) {
  if (g_cmds.empty()) audio_link(collect);
  return reinterpret_cast<F*>(g_cmds.at(symbol));
}

int32_t LoadSound(const std::string& name) { return command<int32_t(ScriptString*)>("_floadsound")(newString(name)); }
int32_t Load3DSound(const std::string& name) { return command<int32_t(ScriptString*)>("_fload3dsound")(newString(name)); }
void FreeSound(int32_t s) { command<void(int32_t)>("_ffreesound")(s); }
void LoopSound(int32_t s) { command<void(int32_t)>("_floopsound")(s); }
void SoundPitch(int32_t s, int32_t p) { command<void(int32_t, int32_t)>("_fsoundpitch")(s, p); }
void SoundVolume(int32_t s, float v) { command<void(int32_t, float)>("_fsoundvolume")(s, v); }
void SoundPan(int32_t s, float p) { command<void(int32_t, float)>("_fsoundpan")(s, p); }
int32_t PlaySound(int32_t s) { return command<int32_t(int32_t)>("_fplaysound")(s); }
void StopChannel(int32_t c) { command<void(int32_t)>("_fstopchannel")(c); }
void PauseChannel(int32_t c) { command<void(int32_t)>("_fpausechannel")(c); }
void ResumeChannel(int32_t c) { command<void(int32_t)>("_fresumechannel")(c); }
void ChannelPitch(int32_t c, int32_t p) { command<void(int32_t, int32_t)>("_fchannelpitch")(c, p); }
void ChannelVolume(int32_t c, float v) { command<void(int32_t, float)>("_fchannelvolume")(c, v); }
void ChannelPan(int32_t c, float p) { command<void(int32_t, float)>("_fchannelpan")(c, p); }
int32_t ChannelPlaying(int32_t c) { return command<int32_t(int32_t)>("_fchannelplaying")(c); }
int32_t PlayMusic(const std::string& name) { return command<int32_t(ScriptString*)>("_fplaymusic")(newString(name)); }
int32_t PlayCDTrack(int32_t track, int32_t mode) { return command<int32_t(int32_t, int32_t)>("_fplaycdtrack")(track, mode); }

// Runs f as a program with the audio module (on the offline device), in a
// debug run or not; the runtime error it ended with, or "".
std::string inRun(bool debug, const std::function<void()>& f) {
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  return vxtest::runProgram(vxtest::modules({"audio"}), f, {.debug = debug}).error;
}

// A WAV file of 16-bit mono samples in the current folder.
void writeWav(const std::string& name, const std::vector<int16_t>& pcm, int32_t rate) {
  vxtest::writeFile(name, vxtest::pcmWav(pcm, 1, uint32_t(rate)));
}

// Each test runs in a fresh current folder holding Data/Blip.wav.
class audio_Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir("Data", 0755), 0);
    writeWav("Data/Blip.wav", std::vector<int16_t>(4410, 8000), 44100);
  }
  vxtest::WorkDir dir_{"vxaudio"};
};

TEST(audio_Units, VolumeAndPanTruncateTowardZero) {
  struct Case {
    float in;
    int32_t volume, pan;
  } cases[] = {
      {1.0f, 255, 255}, {0.5f, 127, 191},  {0.0f, 0, 127},       {-1.0f, -255, 0},
      {0.55f, 140, 197}, {0.99f, 252, 253}, {2.0f, 510, 382},    {-0.001f, 0, 127},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(volumeTo255(c.in), c.volume) << c.in;
    EXPECT_EQ(panTo255(c.in), c.pan) << c.in;
  }
  EXPECT_EQ(volumeTo255(std::nanf("")), INT_MIN);
  EXPECT_EQ(volumeTo255(1e30f), INT_MIN);
}

TEST_F(audio_Commands, SoundsStoreTheirDefaultsUntilTheyPlay) {
  std::string err = inRun(false, [] {
    ASSERT_NE(audioService(), nullptr);
    EXPECT_EQ(LoadSound("Data\\missing.wav"), 0);
    const int32_t s = LoadSound("DATA\\blip.WAV");  // names follow the runtime's rules
    ASSERT_NE(s, 0);
    Sound* sound = soundFromHandle(s);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->pitch(), 44100);
    EXPECT_EQ(sound->volume(), 255);
    EXPECT_EQ(sound->pan(), 128);
    EXPECT_EQ(sound->sample()->mode & (AUDSYS_2D | AUDSYS_16BITS), AUDSYS_2D | AUDSYS_16BITS);

    SoundPitch(s, 36000);
    SoundVolume(s, 0.85f);
    SoundPan(s, 0.0f);
    EXPECT_EQ(sound->volume(), 216);
    EXPECT_EQ(sound->pan(), 127);
    int32_t f, v, p, pr;
    AUDSYS_Sample_ReadDefaults(sound->sample(), &f, &v, &p, &pr);
    EXPECT_EQ(f, 44100) << "nothing reaches the library before a play";
    const int32_t ch = PlaySound(s);
    ASSERT_NE(ch, 0);
    AUDSYS_Sample_ReadDefaults(sound->sample(), &f, &v, &p, &pr);
    EXPECT_EQ(f, 36000);
    EXPECT_EQ(v, 216);
    EXPECT_EQ(p, 127);
    auto* sc = static_cast<SampleChannel*>(channelFromHandle(ch));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(AUDSYS_Channel_GetRate(sc->libraryChannel()), 36000);

    // Zero is not a default the library takes: the volume stays.
    SoundVolume(s, 0.0f);
    SoundPan(s, -1.0f);
    PlaySound(s);
    AUDSYS_Sample_ReadDefaults(sound->sample(), &f, &v, &p, &pr);
    EXPECT_EQ(v, 216);
    EXPECT_EQ(p, 127);

    LoopSound(s);
    EXPECT_EQ(sound->sample()->mode & 7, AUDSYS_LOOP_NORMAL) << "looping takes effect at once";

    // 3D sounds are positional and mono.
    const int32_t s3 = Load3DSound("Data/Blip.wav");
    ASSERT_NE(s3, 0);
    EXPECT_EQ(soundFromHandle(s3)->sample()->mode & AUDSYS_2D, 0u);
    const float pos[3] = {1, 2, 3}, vel[3] = {0, 0, 0};
    Channel* c3 = soundFromHandle(s3)->play3D(pos, vel);
    ASSERT_NE(c3, nullptr);
    EXPECT_TRUE(c3->isPlaying());
    MixChannel* mc;
    {
      AudsysGuard g;
      mc = audsysChannelAt(static_cast<SampleChannel*>(c3)->libraryChannel());
    }
    ASSERT_NE(mc, nullptr);
    EXPECT_EQ(mc->position3D[2], 3.0f);
    EXPECT_FALSE(mc->flags & CHAN_PAUSED) << "unpaused once placed";

    EXPECT_EQ(audioService()->soundCount(), 2u);
    FreeSound(s);
    FreeSound(s);       // twice: nothing
    FreeSound(123456);  // unknown: nothing
    EXPECT_EQ(soundFromHandle(s), nullptr);
    EXPECT_EQ(audioService()->soundCount(), 1u);
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(audioService(), nullptr) << "closed with the run";
  EXPECT_TRUE(handles().ids(kSound).empty());
  EXPECT_TRUE(handles().ids(kChannel).empty());
}

// A sound file that is there but cannot be read makes sound 0 an error in
// every run, naming the file; a file that is not there stays no error.
TEST_F(audio_Commands, SoundZeroOfADamagedFileIsAnErrorThatNamesIt) {
  const vxtest::Bytes whole = vxtest::readBytes("Data/Blip.wav");
  vxtest::writeFile("Data/Cut.wav", vxtest::Bytes(whole.begin(), whole.begin() + 10));
  for (bool debug : {false, true}) {
    EXPECT_EQ(inRun(debug,
                    [] {
                      EXPECT_EQ(LoadSound("Data\\Cut.wav"), 0);
                      EXPECT_NE(LoadSound("Data\\Blip.wav"), 0);  // a later good load changes nothing
                      SoundVolume(0, 0.5f);
                    }),
              "Sound does not exist (Data\\Cut.wav did not load)")
        << debug;
  }
  EXPECT_EQ(inRun(false,
                  [] {
                    EXPECT_EQ(LoadSound("Data\\missing.wav"), 0);
                    SoundVolume(0, 0.5f);
                  }),
            "");
}

TEST_F(audio_Commands, UnknownSoundsAreErrorsAndSoundZeroOnlyInDebugRuns) {
  struct Case {
    const char* what;
    std::function<void(int32_t)> call;
  } cases[] = {
      {"LoopSound", [](int32_t s) { LoopSound(s); }},
      {"SoundPitch", [](int32_t s) { SoundPitch(s, 100); }},
      {"SoundVolume", [](int32_t s) { SoundVolume(s, 1.0f); }},
      {"SoundPan", [](int32_t s) { SoundPan(s, 1.0f); }},
      {"PlaySound", [](int32_t s) { EXPECT_EQ(PlaySound(s), 0); }},
  };
  for (const Case& c : cases) {
    for (bool debug : {false, true}) {
      for (bool foreign : {false, true}) {
        std::string err = inRun(debug, [&] {
          EXPECT_EQ(PlaySound(0), 0) << "sound 0 is never an error";
          if (!debug) c.call(0);  // no sound (none could be loaded): nothing happens
          const int32_t freed = LoadSound("Data\\Blip.wav");
          FreeSound(freed);
          const int32_t other = handles().add(kChannel, nullptr);  // a live handle of another kind
          c.call(foreign ? other : freed);
        });
        EXPECT_EQ(err, "Sound does not exist") << c.what << (debug ? " debug" : "") << (foreign ? " foreign" : " freed");
      }
    }
    if (std::string(c.what) != "PlaySound") {
      EXPECT_EQ(inRun(true, [&] { c.call(0); }), "Sound does not exist") << c.what << " of sound 0";
    }
  }
  // Channel commands check nothing but 0, and never touch a handle that is no
  // channel.
  std::string err = inRun(true, [] {
    const int32_t s = LoadSound("Data\\Blip.wav");
    for (int32_t h : {0, s, 987654}) {
      StopChannel(h);
      PauseChannel(h);
      ResumeChannel(h);
      ChannelPitch(h, 1000);
      ChannelVolume(h, 0.5f);
      ChannelPan(h, 0.5f);
      EXPECT_EQ(ChannelPlaying(h), 0);
    }
  });
  EXPECT_EQ(err, "");
}

TEST_F(audio_Commands, ChannelObjectsAreReusedRoundRobin) {
  std::string err = inRun(false, [] {
    const int32_t s = LoadSound("Data\\Blip.wav");
    LoopSound(s);
    Audio* audio = audioService();
    std::vector<int32_t> handles;
    // 32 library channels: later plays take the oldest, whose channel objects
    // then read as not playing and come round again.
    for (int i = 0; i < 4097; ++i) handles.push_back(PlaySound(s));
    EXPECT_EQ(audio->sampleTableSize(), 4096u) << "no growth while channels are reused";
    EXPECT_EQ(audio->channelCount(), 1u + 4096u) << "the CD channel and the sample channels";
    EXPECT_EQ(channelFromHandle(audio->cdChannel()->handle()), audio->cdChannel());
    EXPECT_EQ(handles[4096], handles[0]) << "the first object stands for the newest sound";
    EXPECT_EQ(ChannelPlaying(handles[4096]), 1);
    int playing = 0;
    for (size_t i = 0; i < 4096; ++i) playing += ChannelPlaying(handles[i]);
    EXPECT_EQ(playing, 32) << "one channel object per busy library channel";
    StopChannel(handles[4096]);
    EXPECT_EQ(ChannelPlaying(handles[4096]), 0);
  });
  EXPECT_EQ(err, "");
}

TEST_F(audio_Commands, ChannelCommandsReachTheMixer) {
  std::vector<int16_t> pcm(6000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(std::lround(9000 * std::sin(double(i) * 0.05)));
  writeWav("Data/Tone.wav", pcm, 22050);
  std::vector<int16_t> viaCommands, paused;
  int32_t playingAfter = -1, playingPaused = -1;
  std::string err = inRun(false, [&] {
    const int32_t s = LoadSound("Data\\Tone.wav");
    ASSERT_NE(s, 0);
    SoundPitch(s, 33075);
    SoundVolume(s, 0.75f);
    const int32_t ch = PlaySound(s);
    ChannelPan(ch, -0.5f);
    ChannelVolume(ch, 0.6f);
    std::vector<int16_t> buf(2 * 1024);
    AUDSYS_Offline_Render(buf.data(), 1024);
    viaCommands = buf;
    PauseChannel(ch);
    playingPaused = ChannelPlaying(ch);
    AUDSYS_Offline_Render(buf.data(), 1024);
    paused = buf;
    ResumeChannel(ch);
    ChannelPitch(ch, 44100);
    {
      AudsysGuard g;
      MixChannel* mc = audsysChannelAt(static_cast<SampleChannel*>(channelFromHandle(ch))->libraryChannel());
      ASSERT_NE(mc, nullptr);
      EXPECT_EQ(mc->frequency, 44100);
      EXPECT_EQ(mc->volume, 153) << "0.6 x 255";
      EXPECT_EQ(mc->pan, 63) << "(-0.5 + 1) x 127.5";
    }
    AUDSYS_Offline_Render(buf.data(), 1024);
    viaCommands.insert(viaCommands.end(), buf.begin(), buf.end());
    // The rest of the tone, then silence.
    std::vector<int16_t> rest(2 * 44100);
    AUDSYS_Offline_Render(rest.data(), 44100);
    playingAfter = ChannelPlaying(ch);
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(playingPaused, 1) << "a paused channel still plays";
  EXPECT_EQ(playingAfter, 0) << "ended";
  int32_t loud = 0;
  for (int16_t v : viaCommands) loud = std::max(loud, std::abs(int32_t(v)));
  EXPECT_GT(loud, 1000) << "something sounded";
  // Left louder than right with the pan to the left.
  int64_t left = 0, right = 0;
  for (size_t i = 0; i < viaCommands.size(); i += 2) {
    left += std::abs(viaCommands[i]);
    right += std::abs(viaCommands[i + 1]);
  }
  EXPECT_GT(left * 2, right * 3);
  for (size_t i = 256; i < paused.size(); ++i) EXPECT_EQ(paused[i], 0) << i;
}

// ---- music streams ---------------------------------------------------------------------

// Renders whole mix blocks, one stream-thread pass after each, so the stream
// refills keep in step with the offline render.
std::vector<int16_t> renderStepped(int32_t frames) {
  const int32_t block = audsys().blockFrames;
  frames = (frames + block - 1) / block * block;
  std::vector<int16_t> out(size_t(frames) * 2);
  for (int32_t done = 0; done < frames; done += block) {
    EXPECT_TRUE(AUDSYS_Offline_Render(out.data() + size_t(done) * 2, block));
    EXPECT_TRUE(audsysStreamWaitPass(2000));
  }
  return out;
}

bool allSilent(const std::vector<int16_t>& v) {
  for (int16_t x : v)
    if (x) return false;
  return true;
}

TEST_F(audio_Commands, PlayMusicStreamsWavAndOggFiles) {
  std::vector<int16_t> pcm(30000);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = int16_t(std::lround(12000 * std::sin(double(i) * 0.013) + 5000 * std::sin(double(i) * 0.31)));
  writeWav("Data/Tune.wav", pcm, 44100);
  std::vector<std::string> names = {"Data\\Tune.wav"};
  const std::string oggenc = AUDIO_OGGENC;
  if (!oggenc.empty() && system((oggenc + " -Q -o Data/Theme.ogg Data/Tune.wav").c_str()) == 0)
    names.push_back("Data\\Theme.ogg");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string err = inRun(false, [&] {
      // The stream thread runs only the passes the render asks for, so the
      // comparison holds however busy the machine is.
      audsysStreamStepped(true);
      // The same file as a sound, for reference.
      const int32_t snd = LoadSound(name);
      ASSERT_NE(snd, 0);
      const int32_t sch = PlaySound(snd);
      std::vector<int16_t> expect = renderStepped(40000);
      StopChannel(sch);
      FreeSound(snd);

      const int32_t ch = PlayMusic(name);
      ASSERT_NE(ch, 0);
      EXPECT_EQ(ChannelPlaying(ch), 1);
      std::vector<int16_t> got = renderStepped(40000);
      EXPECT_FALSE(allSilent(got));
      EXPECT_EQ(got, expect);

      // The same name again: the same channel, started over.
      renderStepped(10000);
      EXPECT_EQ(PlayMusic(name), ch);
      std::vector<int16_t> again = renderStepped(20000);
      EXPECT_TRUE(std::equal(again.begin(), again.end(), expect.begin()));

      PauseChannel(ch);
      EXPECT_EQ(ChannelPlaying(ch), 1);
      renderStepped(1024);
      std::vector<int16_t> paused = renderStepped(8000);
      EXPECT_TRUE(allSilent(paused));
      ResumeChannel(ch);
      EXPECT_FALSE(allSilent(renderStepped(4000)));
      StopChannel(ch);
      EXPECT_EQ(ChannelPlaying(ch), 0);
      renderStepped(1024);
      EXPECT_TRUE(allSilent(renderStepped(4000)));

      // Played to its end, the stream stops by itself.
      EXPECT_EQ(PlayMusic(name), ch);
      for (int i = 0; i < 200 && ChannelPlaying(ch); ++i) renderStepped(1);
      EXPECT_EQ(ChannelPlaying(ch), 0);
      audsysStreamStepped(false);
    });
    EXPECT_EQ(err, "");
  }
}

TEST_F(audio_Commands, PlayMusicNamesThatAreNotStreamsOrDoNotOpen) {
  writeWav("Data/Tune.wav", std::vector<int16_t>(4000, 3000), 22050);
  std::string err = inRun(false, [] {
    EXPECT_EQ(PlayMusic("Data\\Tune.WAV"), 0) << "capitals: not a stream name; no tracker format takes it";
    EXPECT_EQ(PlayMusic("Data\\Missing.ogg"), 0);
    EXPECT_EQ(PlayMusic("Data\\Blip.mid"), 0);
    const int32_t ch = PlayMusic("Data\\tune.wav");  // found ignoring case, as every file
    EXPECT_NE(ch, 0);
    EXPECT_NE(PlayMusic("Data\\Tune.wav"), ch) << "another name, another channel";
  });
  EXPECT_EQ(err, "");
}

std::vector<int16_t> g_heard;

// Twenty whole mixer blocks of the offline device.
std::vector<int16_t> renderBlocks() {
  constexpr int32_t kFrames = 1102 * 20;
  std::vector<int16_t> out(size_t(kFrames) * 2);
  EXPECT_TRUE(AUDSYS_Offline_Render(out.data(), kFrames));
  return out;
}

double energy(const std::vector<int16_t>& pcm) {
  double sum = 0;
  for (int16_t v : pcm) sum += double(v) * v;
  return sum;
}

// The song a music channel plays (null if the handle is no music channel).
TrackerSong* songOf(int32_t ch) {
  auto* music = dynamic_cast<MusicChannel*>(channelFromHandle(ch));
  return music ? music->song() : nullptr;
}

// A paused music channel's controls reach its song: resume, volume, stop.
void expectSongChannelControls(int32_t ch, TrackerSong* song) {
  EXPECT_TRUE(song->paused);
  ResumeChannel(ch);
  EXPECT_FALSE(song->paused);
  ChannelVolume(ch, 0.5f);
  EXPECT_EQ(song->masterVolume, 127);
  StopChannel(ch);
  EXPECT_EQ(ChannelPlaying(ch), 0);
  EXPECT_FALSE(song->playing);
}

// What a channel played is the song as the library plays it, in a run of
// its own (a synthesiser as fresh as the channel's was: no effect tails).
void expectTheLibraryPlaysItAlike(const char* name, const std::vector<int16_t>& heard) {
  static const std::vector<int16_t>* expected;
  expected = &heard;
  const std::string err = inRun(false, [name] {
    std::vector<int16_t> out(expected->size());
    TrackerSong* direct = AUDTRK_Song_Import(name);
    ASSERT_NE(direct, nullptr);
    ASSERT_TRUE(AUDTRK_Song_Start(direct));
    EXPECT_TRUE(AUDSYS_Offline_Render(out.data(), int32_t(out.size() / 2)));
    EXPECT_EQ(out, *expected) << name;
    AUDTRK_Song_Release(direct);
  });
  EXPECT_EQ(err, "");
}

TEST_F(audio_Commands, PlayMusicPlaysMidiSongs) {
  if (!std::ifstream("/usr/share/sounds/sf2/default-GM.sf2").good()) GTEST_SKIP() << "no General MIDI soundfont";
  smf::Song spec;
  spec.track(0).tempo(0, 400000);
  for (int i = 0; i < 16; ++i) spec.track(1).note(uint32_t(i * 120), 0, 50 + i, 100, 100).note(uint32_t(i * 240), 9, 38, 110, 40);
  vxtest::writeFile("Data/Theme.mid", spec.bytes());
  vxtest::writeFile("Data/Wrapped.rmi", smf::rmid(spec.bytes()));
  for (const char* name : {"Data\\Theme.mid", "Data\\Wrapped.rmi"}) {
    std::string err = inRun(false, [name] {
      const int32_t ch = PlayMusic(name);
      ASSERT_NE(ch, 0) << name;
      TrackerSong* song = songOf(ch);
      ASSERT_NE(song, nullptr);
      EXPECT_EQ(song->kind, TRK_MIDI);
      EXPECT_EQ(ChannelPlaying(ch), 1);
      g_heard = renderBlocks();
      EXPECT_GT(energy(g_heard), 1e6) << name;

      PauseChannel(ch);
      const int64_t held = song->clock;
      renderBlocks();
      EXPECT_EQ(song->clock, held);
      expectSongChannelControls(ch, song);
    });
    EXPECT_EQ(err, "");
    expectTheLibraryPlaysItAlike(name, g_heard);
  }
}

TEST_F(audio_Commands, PlayMusicPlaysTrackerSongs) {
  using namespace tracker_test;
  SongSpec spec;
  spec.samples.push_back(SampleSpec{});
  spec.patterns.resize(1);
  for (int r = 0; r < 64; r += 8)
    for (int c = 0; c < 4; ++c) spec.patterns[0].at(r, c) = {uint8_t(13 + c + r / 8), 1, 0, 0, 0};
  vxtest::writeFile("Data/Title.mod", writeMod(spec));
  for (auto& p : spec.patterns)
    for (auto& row : p.cells)
      for (auto& cell : row)
        if (cell.note) cell.note = uint8_t(cell.note + 36);  // the same notes as S3M, XM and IT numbers
  ItOptions it;
  it.instrumentMode = true;
  it.compress = true;
  vxtest::writeFile("Data/Title.it", writeIt(spec, it));
  vxtest::writeFile("Data/Title.s3m", writeS3m(spec));
  vxtest::writeFile("Data/Title.xm", writeXm(spec));
  for (const char* name : {"Data\\TITLE.mod", "Data\\Title.it", "Data\\Title.s3m", "Data\\title.XM"}) {
    std::string err = inRun(false, [name] {
      const int32_t ch = PlayMusic(name);
      ASSERT_NE(ch, 0) << name;
      TrackerSong* song = songOf(ch);
      ASSERT_NE(song, nullptr);
      EXPECT_EQ(ChannelPlaying(ch), 1);
      g_heard = renderBlocks();
      EXPECT_GT(song->row, 2);
      EXPECT_GT(energy(g_heard), 1e6) << name;

      // The same name again: the same channel, started over.
      EXPECT_EQ(PlayMusic(name), ch);
      EXPECT_EQ(song->framesOut, 0);
      EXPECT_EQ(song->order, 0);

      PauseChannel(ch);
      expectSongChannelControls(ch, song);
    });
    EXPECT_EQ(err, "");
    expectTheLibraryPlaysItAlike(name, g_heard);
  }
}

// A damaged IT file is refused whole: an instrument or a sample header that
// lacks its magic is no empty slot, and the song does not play with a silent
// instrument.
TEST_F(audio_Commands, PlayMusicRefusesAnItFileWithoutItsHeaderMagic) {
  std::ifstream in("/usr/share/games/pingus/data/music/pingus-2.it", std::ios::binary);
  if (!in) GTEST_SKIP() << "no game modules installed";
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(file.size(), 192u);
  auto u16 = [&](size_t at) { return size_t(file[at] | file[at + 1] << 8); };
  auto u32 = [&](size_t at) { return size_t(u16(at) | u16(at + 2) << 16); };
  const size_t instruments = u16(34), samples = u16(36), table = 192 + u16(32);
  ASSERT_GE(instruments, 4u);
  ASSERT_GE(samples, 2u);
  struct Case {
    const char* name;
    size_t header;  // whose magic goes; 0 for the file as it is
  } cases[] = {
      {"Data\\Intact.it", 0},
      {"Data\\Instrument.it", u32(table + 4 * 3)},
      {"Data\\Sample.it", u32(table + 4 * instruments + 4 * (samples - 1))},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = file;
    if (c.header) damaged[c.header] = 'X';
    std::string path = c.name;
    path.replace(path.find('\\'), 1, "/");
    vxtest::writeFile(path, damaged);
    std::string err = inRun(false, [&c] {
      const int32_t ch = PlayMusic(c.name);
      if (!c.header) {
        EXPECT_NE(ch, 0) << c.name;
        return;
      }
      EXPECT_EQ(ch, 0) << c.name;
      EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT) << c.name;
    });
    EXPECT_EQ(err, "");
  }
}

// The CD channel on a disc described in memory: the library clock follows
// the rendered frames, and a track's end runs on the main thread's pump.
int64_t g_cdFrames = 0;
int64_t cdClock() { return 1000000 + g_cdFrames * 1000000 / 44100; }

TEST_F(audio_Commands, PlayCDTrackPlaysTheDefaultDrive) {
  auto disc = std::make_shared<disc::FakeDisc>(disc::FakeDisc::make({75, 75, 75}));  // three 1 s tracks
  audsysDiscUseDevice([disc](int32_t drive) { return drive == 0 ? disc::openFake(disc) : nullptr; });
  g_cdFrames = 0;
  sysSetTimeSource(cdClock);
  std::string err = inRun(false, [] {
    audsysStreamStepped(true);
    // Whole mixer blocks; after each the stream passes, the due CD work and
    // the pump that runs what was posted to the main thread.
    auto render = [](int32_t frames) {
      const int32_t b = audsys().blockFrames;
      for (int32_t done = 0; done < frames; done += b) {
        std::vector<int16_t> out(size_t(b) * 2);
        EXPECT_TRUE(AUDSYS_Offline_Render(out.data(), b));
        g_cdFrames += b;
        EXPECT_TRUE(audsysStreamWaitPass(2000));
        AUDSYS_Disc_Poll();
        Runtime::current()->idle();
      }
    };
    auto drive = [] {
      DiscStatus s;
      EXPECT_TRUE(audsysDiscStatus(0, &s));
      return s;
    };
    const int32_t ch = PlayCDTrack(1, 1);
    ASSERT_NE(ch, 0);
    EXPECT_EQ(PlayCDTrack(9, 1), ch) << "a track the disc does not have";
    EXPECT_EQ(ChannelPlaying(ch), 1);
    const struct {
      int32_t mode;
      bool playing;  // after 1.5 s from track 1
      int32_t track;
    } modes[] = {{1, false, 1}, {0, false, 1}, {2, true, 1}, {3, true, 2}};
    for (const auto& m : modes) {
      SCOPED_TRACE(m.mode);
      EXPECT_EQ(PlayCDTrack(1, m.mode), ch);
      EXPECT_TRUE(drive().playing);
      render(44100 * 3 / 2);
      EXPECT_EQ(drive().playing, m.playing);
      if (m.playing) {
        EXPECT_EQ(drive().track, m.track);
      }
    }
    PauseChannel(ch);
    EXPECT_TRUE(drive().paused);
    ResumeChannel(ch);
    EXPECT_FALSE(drive().paused);
    ChannelVolume(ch, 0.5f);
    ASSERT_GE(drive().channel, 0);
    {
      AudsysGuard g;
      EXPECT_EQ(audsysChannelAt(drive().channel)->volume, 127);
    }
    StopChannel(ch);
    EXPECT_FALSE(drive().playing);
    EXPECT_EQ(ChannelPlaying(ch), 1);
    audsysStreamStepped(false);
  });
  EXPECT_EQ(err, "");
  sysSetTimeSource(nullptr);
  audsysDiscUseDevice({});
}

}  // namespace
}  // namespace vx
