// Sound control against a recorder standing in for the sound commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records.h"
#include "test_support.h"

namespace {

using gametest::FakeClock;
using gametest::SoundRecorder;

// Fresh globals with both switches as given.
void prepare(int32_t soundoff, int32_t musicoff) {
  // The switches are written last so that they override whatever setuppreference puts there. A
  // value of 1 turns the sound or music off.
  declareglobals();
  setuppreference();
  tpreference->soundoff = soundoff;
  tpreference->musicoff = musicoff;
}

// The recorder numbers loaded sounds from 1, so slot i holds handle i + 1. The slots are read once
// after loading and once after shutdown, when each must be back to 0.
TEST(game_Sound, EffectsLoadInSlotOrderEachWithItsVolumeAndPitch) {
  SoundRecorder sound;
  std::vector<int32_t> slots, after;
  ASSERT_EQ(gametest::run([&] {
              prepare(0, 0);
              initilizesoundengine();
              for (int32_t i = 0; i < 24; ++i) slots.push_back(rec<tsoundinfo_rec>(arr1(soundeffect, i).o)->sound);
              terminatesoundengine();
              for (int32_t i = 0; i < 24; ++i) after.push_back(rec<tsoundinfo_rec>(arr1(soundeffect, i).o)->sound);
            }).error,
            "");
  const std::vector<std::string>& calls = sound.calls();
  // Load, volume and pitch for each of 24 slots, then 24 frees. This must hold before the indexing
  // below: slot i's load is call 3 * i, and its free is call 72 + i.
  ASSERT_EQ(calls.size(), 24u * 3 + 24);
  for (int32_t i = 0; i < 24; ++i) {
    const vxdata::SoundEffect& e = vxdata::kSoundEffects[i];
    const std::string h = std::to_string(i + 1);
    EXPECT_EQ(calls[3 * i], "LoadSound(Data\\Sounds\\Tobble\\" + std::string(e.name) + ".wav)=" + h);
    EXPECT_EQ(calls[3 * i + 2], "SoundPitch(" + h + "," + std::to_string(e.pitch) + ")");
    EXPECT_EQ(slots[i], i + 1);
    EXPECT_EQ(calls[72 + i], "FreeSound(" + h + ")");
    EXPECT_EQ(after[i], 0);
  }
  // Slots the effects are known by: two volumes of the same bump, and the
  // bonus sound twice at different pitches.
  EXPECT_EQ(calls[0 * 3 + 1], "SoundVolume(1,0.85)");
  EXPECT_EQ(calls[5 * 3], "LoadSound(Data\\Sounds\\Tobble\\WallBump.wav)=6");
  EXPECT_EQ(calls[7 * 3], "LoadSound(Data\\Sounds\\Tobble\\WallBump.wav)=8");
  EXPECT_EQ(calls[19 * 3 + 1], "SoundVolume(20,0.99)");
  EXPECT_EQ(calls[21 * 3], "LoadSound(Data\\Sounds\\Tobble\\BonusAdd.wav)=22");
  EXPECT_EQ(calls[21 * 3 + 1], "SoundVolume(22,0.55)");
  EXPECT_EQ(calls[21 * 3 + 2], "SoundPitch(22,24000)");
  EXPECT_EQ(calls[22 * 3 + 2], "SoundPitch(23,44000)");
  EXPECT_EQ(calls[23 * 3], "LoadSound(Data\\Sounds\\Tobble\\OutOfKicks.wav)=24");
}

// Effects follow the effects switch alone; every kind of music needs both
// switches off.
TEST(game_Sound, EffectsNeedEffectsOnAndMusicNeedsBothSwitchesOn) {
  // The last two members are what should be heard: an effect, and both the title and the level
  // tune.
  struct Case {
    int32_t soundoff, musicoff;
    bool effect, music;
  } cases[] = {{0, 0, true, true}, {0, 1, true, false}, {1, 0, false, false}, {1, 1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "soundoff " << c.soundoff << " musicoff " << c.musicoff);
    SoundRecorder sound;
    FakeClock clock(1000);
    int32_t channel = -1;
    ASSERT_EQ(gametest::run([&] {
                // Loading runs with both switches on in each case, so the handles are the same:
                // effects 1-24, the level tune 25 and the title tune 26 if it loads. The case's
                // switches are set afterwards and affect playback and the title tune's loading.
                prepare(0, 0);
                initilizesoundengine();
                pmusictracktune = vx_LoadSound(vxStrConst("level.ogg"));
                tpreference->soundoff = c.soundoff;
                tpreference->musicoff = c.musicoff;
                // Drops the calls recorded while loading, so the counts below cover this case's
                // playback. Handle numbering carries on.
                sound.clear();
                playsoundeffect(3);
                channel = rec<tsoundinfo_rec>(arr1(soundeffect, 3).o)->channel;
                loadtitletune();
                refreshmusic();
              }).error,
              "");
    EXPECT_EQ(sound.calls("PlaySound(4)").size(), c.effect ? 1u : 0u);
    // The first sound played gets channel 1, and a muted effect leaves the slot's channel at 0.
    // The initial -1 would mean the value was never read.
    EXPECT_EQ(channel, c.effect ? 1 : 0);
    const bool titleLoaded = !sound.calls("LoadSound(Data\\Sounds\\Music\\TitleTune.ogg)").empty();
    EXPECT_EQ(titleLoaded, c.music);
    EXPECT_EQ(sound.calls("PlaySound(26)").size(), c.music ? 1u : 0u) << "the title tune";
    EXPECT_EQ(sound.calls("PlaySound(25)").size(), c.music ? 1u : 0u) << "the level tune";
  }
}

TEST(game_Sound, LevelTuneRestartsAfterItsLengthAndAtOnceWhenItStopped) {
  SoundRecorder sound;
  FakeClock clock(1000);
  std::vector<std::string> steps;
  // Refreshes the music once, then notes how many plays and stops there have been so far. The
  // counts add up over the steps, so "past it:2,1" means one new play and one stop since the step
  // before.
  auto step = [&](const char* what) {
    refreshmusic();
    steps.push_back(std::string(what) + ":" + std::to_string(sound.calls("PlaySound").size()) + "," +
                    std::to_string(sound.calls("StopChannel").size()));
  };
  int32_t length = 0;
  ASSERT_EQ(gametest::run([&] {
              prepare(0, 0);
              gametest::openScreen();
              tgame->level = 1;
              musictoloadforlevel();
              length = imusiclength;
              step("start");
              // The tune started at 1000, so this is exactly its length later and must not restart
              // it. One tick more does, and the old channel is stopped first.
              clock.set(1000 + 270000);
              step("at the length");
              clock.advance(1);
              step("past it");
              // The channel falls silent long before the length is up. The next refresh plays the
              // tune again at once, and the stop count stays at 1 because there is nothing left to
              // stop.
              sound.setPlaying(pmusictrackchannel, false);
              clock.advance(5);
              step("stopped");
            }).error,
            "");
  EXPECT_EQ(length, 270000);
  EXPECT_EQ(sound.calls("LoadSound")[0], "LoadSound(Data\\Sounds\\Music\\Level1.ogg)=1");
  EXPECT_EQ(sound.calls("SoundVolume")[0], "SoundVolume(1,0.55)");
  EXPECT_EQ(steps, (std::vector<std::string>{"start:1,0", "at the length:1,0", "past it:2,1", "stopped:3,1"}));
  EXPECT_EQ(sound.calls("StopChannel"), std::vector<std::string>{"StopChannel(1)"});
}

TEST(game_Sound, EachLevelLoadsItsTuneAndLevelsPastTheTableNone) {
  struct Case {
    int32_t level;
    std::string load;
    int32_t length;
  } cases[] = {{2, "Level1.ogg", 270000}, {3, "Level2.ogg", 250000}, {5, "Level2.ogg", 250000},
               {6, "Level3.ogg", 250000}, {8, "Level4.ogg", 250000}, {9, "", 90000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    SoundRecorder sound;
    int32_t length = 0, pos = 0;
    ASSERT_EQ(gametest::run([&] {
                prepare(0, 0);
                gametest::openScreen();
                tgame->level = c.level;
                // Loading progress starts at 7 of 50 and must reach 8 even for level 9, which has
                // no tune. That level still gets a length of 90000.
                iloadingsteps = 50;
                iloadingpos = 7;
                musictoloadforlevel();
                length = imusiclength;
                pos = iloadingpos;
              }).error,
              "");
    const std::vector<std::string> loads = sound.calls("LoadSound");
    if (c.load.empty())
      EXPECT_TRUE(loads.empty());
    else
      EXPECT_EQ(loads, std::vector<std::string>{"LoadSound(Data\\Sounds\\Music\\" + c.load + ")=1"});
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(pos, 8) << "one loading step either way";
  }
}

// The title and game-over tunes use the same channel variable, so clearing either sets it back to
// 0. Channel numbers count plays: 1 for the title, 2 for game over and 3 for the title again.
TEST(game_Sound, ScreenTunesLoadOnceShareAChannelAndClearOnlyWhatPlays) {
  SoundRecorder sound;
  std::vector<int32_t> channels;
  ASSERT_EQ(gametest::run([&] {
              prepare(0, 0);
              gametest::openScreen();
              loadtitletune();
              channels.push_back(pmusictitletrackchannel);
              cleartitletune();
              channels.push_back(pmusictitletrackchannel);
              cleartitletune();  // no channel: nothing to stop
              loadgameovertune();
              // Makes the tune look finished, so the clear that follows must reset the channel
              // without a stop call.
              sound.setPlaying(pmusictitletrackchannel, false);
              cleargameovertune();  // stopped by itself: not stopped again
              channels.push_back(pmusictitletrackchannel);
              loadtitletune();  // back to the menus: played again, not loaded
              channels.push_back(pmusictitletrackchannel);
            }).error,
            "");
  EXPECT_EQ(channels, (std::vector<int32_t>{1, 0, 0, 3}));
  EXPECT_EQ(sound.calls("LoadSound"), (std::vector<std::string>{"LoadSound(Data\\Sounds\\Music\\TitleTune.ogg)=1",
                                                                 "LoadSound(Data\\Sounds\\Music\\GameOver.ogg)=2"}));
  // Three clears but a single stop: the second had no channel and the third a channel that was no
  // longer playing.
  EXPECT_EQ(sound.calls("StopChannel"), std::vector<std::string>{"StopChannel(1)"});
  EXPECT_EQ(sound.calls("PlaySound"),
            (std::vector<std::string>{"PlaySound(1)=1", "PlaySound(2)=2", "PlaySound(1)=3"}));
}

}  // namespace
