// CD audio on a disc described in memory, rendered on the offline device
// with the library clock tied to the rendered frames and the stream thread
// stepped: the track-end work runs from audsysDiscPoll after each block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "audsys/audsys.h"
#include "internal/audsys_disc.h"
#include "internal/audsys_internal.h"
#include "internal/audsys_stream.h"
#include "vexil/testing/wait.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kSector = disc::kSectorFrames;

int64_t g_frames = 0;  // frames rendered: the library clock
int64_t clockMicros() { return 1000000 + g_frames * 1000000 / kRate; }

// Tracks of 2, 1.5, 1 (data) and 3 s.
disc::FakeDisc standardDisc() { return disc::FakeDisc::make({150, 113, 75, 225}, {3}); }

struct CdSession {
  bool ok = false;
  std::shared_ptr<disc::FakeDisc> disc;
  explicit CdSession(disc::FakeDisc d = standardDisc(), int32_t kind = 5)
      : disc(std::make_shared<disc::FakeDisc>(std::move(d))) {
    g_frames = 0;
    sysSetTimeSource(clockMicros);
    std::shared_ptr<disc::FakeDisc> held = disc;
    audsysDiscUseDevice([held](int32_t drive) { return drive == 0 ? disc::openFake(held) : nullptr; });
    audsysSetMixerType(kind);
    AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
    ok = AUDSYS_Startup(kRate, 32, 0);
    audsysStreamStepped(true);
  }
  ~CdSession() {
    audsysStreamStepped(false);
    AUDSYS_Shutdown();
    audsysDiscUseDevice({});
    audsysDiscSetShuffleSeed(0);
    sysSetTimeSource(nullptr);
  }
  CdSession(const CdSession&) = delete;
  CdSession& operator=(const CdSession&) = delete;

  static int32_t block() { return audsys().blockFrames; }
  // How late the CD timer runs the track-end work.
  int64_t timerLateMs = 0;
  // Whole blocks covering `frames`; after each, the stream passes and the
  // due track-end work; `each` sees the drive after every block.
  std::vector<int16_t> render(int32_t frames, const std::function<void(const DiscStatus&)>& each = {}) {
    const int32_t b = block();
    frames = (frames + b - 1) / b * b;
    std::vector<int16_t> out(size_t(frames) * 2);
    for (int32_t done = 0; done < frames; done += b) {
      EXPECT_TRUE(AUDSYS_Offline_Render(out.data() + size_t(done) * 2, b));
      g_frames += b;
      EXPECT_TRUE(audsysStreamWaitPass(2000));
      audsysDiscPoll(timerLateMs);
      if (each) each(status());
    }
    return out;
  }
  DiscStatus status() const {
    DiscStatus s;
    EXPECT_TRUE(audsysDiscStatus(0, &s));
    return s;
  }
  int64_t trackStart(int32_t track) const { return int64_t(disc->tracks[size_t(track - 1)].firstSector) * kSector; }
  int64_t trackFrames(int32_t track) const { return int64_t(disc->tracks[size_t(track - 1)].sectors) * kSector; }
};

bool silent(const std::vector<int16_t>& v, size_t fromFrame = 0, size_t toFrame = SIZE_MAX) {
  for (size_t i = fromFrame * 2; i < std::min(v.size(), toFrame * 2); ++i)
    if (v[i] != 0) return false;
  return true;
}

// The last frame that sounds, -1 when none.
int64_t lastSound(const std::vector<int16_t>& v) {
  for (size_t f = v.size() / 2; f-- > 0;)
    if (v[2 * f] || v[2 * f + 1]) return int64_t(f);
  return -1;
}

// Frames of `got` from `at` that differ from the disc's from `sector`.
int64_t differences(const std::vector<int16_t>& got, size_t at, const disc::FakeDisc& d, int64_t discFrame,
                    int32_t frames) {
  const int32_t sector = int32_t(discFrame / kSector);
  const int32_t skip = int32_t(discFrame % kSector);
  const std::vector<int16_t> want = d.pcm(sector, frames + skip);
  int64_t bad = 0;
  for (int32_t f = 0; f < frames && (at + size_t(f)) * 2 + 1 < got.size(); ++f)
    for (int c = 0; c < 2; ++c) bad += got[(at + size_t(f)) * 2 + size_t(c)] != want[size_t(f + skip) * 2 + size_t(c)];
  return bad;
}

TEST(audsys_Cdrom, PlaysTheDiscsSamplesFromTheTracksStart) {
  CdSession cd;
  ASSERT_TRUE(cd.ok);
  ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 2)) << AUDSYS_GetLastError();
  const std::vector<int16_t> out = cd.render(kRate);
  EXPECT_EQ(differences(out, 0, *cd.disc, cd.trackStart(2), kRate), 0);
  const DiscStatus s = cd.status();
  EXPECT_TRUE(s.playing);
  EXPECT_EQ(s.track, 2);
  EXPECT_EQ(s.trackCount, 4);
}

// What each repeat mode does at a track's end.
TEST(audsys_Cdrom, RepeatModesAtTheTracksEnd) {
  const int32_t lead = kRate / 10;  // the work runs 100 ms before the end
  {
    SCOPED_TRACE("mode 1 stops at the end of the track");
    CdSession cd;
    ASSERT_TRUE(cd.ok);
    AUDSYS_Disc_SetRepeatMode(0, 1);
    ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 2));
    const std::vector<int16_t> out = cd.render(int32_t(cd.trackFrames(2)) + kRate);
    const int64_t last = lastSound(out);
    EXPECT_GE(last, cd.trackFrames(2) - lead - CdSession::block());
    EXPECT_LT(last, cd.trackFrames(2));
    EXPECT_EQ(differences(out, 0, *cd.disc, cd.trackStart(2), int32_t(last)), 0);
    EXPECT_FALSE(cd.status().playing);
  }
  {
    SCOPED_TRACE("mode 2 plays the track again");
    CdSession cd;
    ASSERT_TRUE(cd.ok);
    AUDSYS_Disc_SetRepeatMode(0, 2);
    ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 2));
    std::vector<int32_t> tracks;
    int32_t restarts = 0, lastMs = 0;
    const std::vector<int16_t> out = cd.render(int32_t(cd.trackFrames(2)) * 5 / 2, [&](const DiscStatus& s) {
      tracks.push_back(s.track);
      if (s.msInTrack < lastMs) ++restarts;
      lastMs = s.msInTrack;
    });
    EXPECT_EQ(std::set<int32_t>(tracks.begin(), tracks.end()), std::set<int32_t>{2});
    EXPECT_EQ(restarts, 2);
    EXPECT_TRUE(cd.status().playing);
    // The second pass begins with the track's first frames.
    int64_t restart = -1;
    for (int64_t f = cd.trackFrames(2) - lead - CdSession::block(); f < cd.trackFrames(2) && restart < 0; ++f)
      if (differences(out, size_t(f), *cd.disc, cd.trackStart(2), 2000) == 0) restart = f;
    EXPECT_GE(restart, 0);
  }
  {
    SCOPED_TRACE("mode 0 goes on through the disc and stops after the last track");
    CdSession cd;
    ASSERT_TRUE(cd.ok);
    AUDSYS_Disc_SetRepeatMode(0, 0);
    ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 1));
    std::vector<int32_t> order;
    const int64_t total = cd.disc->endSector * int64_t(kSector) - cd.trackStart(1);
    const std::vector<int16_t> out = cd.render(int32_t(total) + kRate, [&](const DiscStatus& s) {
      if (s.playing && (order.empty() || order.back() != s.track)) order.push_back(s.track);
    });
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 4}));
    // The data track is silent; the disc plays on unbroken around it.
    EXPECT_TRUE(silent(out, size_t(cd.trackStart(3) - cd.trackStart(1)), size_t(cd.trackStart(4) - cd.trackStart(1))));
    const int64_t last = lastSound(out);
    EXPECT_GE(last, total - lead - CdSession::block());
    EXPECT_LT(last, total);
    EXPECT_EQ(differences(out, 0, *cd.disc, cd.trackStart(1), int32_t(last)), 0);
    EXPECT_FALSE(cd.status().playing);
  }
  {
    SCOPED_TRACE("mode 3 plays each track once per cycle");
    CdSession cd(disc::FakeDisc::make({40, 40, 40, 40, 40}));
    ASSERT_TRUE(cd.ok);
    audsysDiscSetShuffleSeed(7);
    AUDSYS_Disc_SetRepeatMode(0, 3);
    ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 3));
    std::vector<int32_t> order;
    int32_t lastMs = 0;
    cd.render(int32_t(cd.trackFrames(1)) * 16, [&](const DiscStatus& s) {
      if (s.playing && (order.empty() || order.back() != s.track || s.msInTrack < lastMs)) order.push_back(s.track);
      lastMs = s.msInTrack;
    });
    ASSERT_GE(order.size(), 10u);
    EXPECT_EQ(order[0], 3);
    for (size_t cycle = 0; cycle + 5 <= order.size(); cycle += 5)
      EXPECT_EQ(std::set<int32_t>(order.begin() + long(cycle), order.begin() + long(cycle) + 5),
                (std::set<int32_t>{1, 2, 3, 4, 5}))
          << "cycle " << cycle / 5;
  }
  {
    SCOPED_TRACE("a track end while paused does nothing");
    CdSession cd;
    ASSERT_TRUE(cd.ok);
    AUDSYS_Disc_SetRepeatMode(0, 1);
    ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 2));
    cd.render(int32_t(cd.trackFrames(2)) - kRate / 2);
    ASSERT_TRUE(AUDSYS_Disc_Pause(0, true));
    const int32_t held = cd.status().msInTrack;
    EXPECT_TRUE(silent(cd.render(kRate * 2)));
    EXPECT_TRUE(cd.status().playing);
    EXPECT_EQ(cd.status().msInTrack, held);
    ASSERT_TRUE(AUDSYS_Disc_Pause(0, false));
    cd.render(kRate);
    EXPECT_FALSE(cd.status().playing);
  }
}

// The track-end work runs on a timer, which a busy machine can hold up by
// seconds: every mode plays the same tracks in the same order whether the
// work comes on time or one or five track lengths late (only the pause
// before the next play grows), and the drive never shows a track it was not
// asked to play.
TEST(audsys_Cdrom, RepeatModesAtAnyTimerDelay) {
  struct Case {
    const char* what;
    int32_t mode;
    std::vector<int32_t> plays;  // the tracks begun, in order; empty: as on time
    bool playsOn;                // still playing at the end
  } cases[] = {
      {"once", 1, {2}, false},
      {"repeat", 2, {2, 2, 2, 2, 2, 2}, true},
      {"go on", 0, {2, 3, 4}, false},
      {"shuffle", 3, {}, true},
  };
  const int32_t delays[] = {0, 1, 5};  // in track lengths
  for (const Case& c : cases) {
    std::vector<int32_t> onTime;
    for (const int32_t delay : delays) {
      SCOPED_TRACE(std::string(c.what) + ", the timer " + std::to_string(delay) + " track lengths late");
      CdSession cd(disc::FakeDisc::make({40, 40, 40, 40}));
      ASSERT_TRUE(cd.ok);
      audsysDiscSetShuffleSeed(7);
      const int64_t trackFrames = cd.trackFrames(1);
      cd.timerLateMs = delay * trackFrames * 1000 / kRate;
      AUDSYS_Disc_SetRepeatMode(0, c.mode);
      ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 2));
      std::vector<int32_t> plays{2}, shown;
      bool wasPlaying = true;
      int32_t lastTrack = 2, lastMs = 0;
      cd.render(int32_t(trackFrames * (delay + 1) * 7), [&](const DiscStatus& s) {
        if (s.playing && (!wasPlaying || s.track != lastTrack || s.msInTrack < lastMs)) plays.push_back(s.track);
        if (shown.empty() || shown.back() != s.track) shown.push_back(s.track);
        wasPlaying = s.playing;
        lastTrack = s.track;
        lastMs = s.msInTrack;
      });
      ASSERT_GE(plays.size(), std::max<size_t>(c.plays.size(), 6u * c.playsOn));
      const size_t n = c.playsOn ? 6 : plays.size();
      const std::vector<int32_t> first(plays.begin(), plays.begin() + int64_t(n));
      if (delay == 0) onTime = first;
      EXPECT_EQ(first, c.plays.empty() ? onTime : c.plays);
      EXPECT_EQ(first, onTime);
      // Between plays the drive stands at the end of the track it played.
      std::vector<int32_t> distinctPlays;
      for (const int32_t t : plays)
        if (distinctPlays.empty() || distinctPlays.back() != t) distinctPlays.push_back(t);
      EXPECT_EQ(shown, distinctPlays);
      EXPECT_EQ(cd.status().playing, c.playsOn);
    }
  }
}

TEST(audsys_Cdrom, PauseResumeHaltLevelAndPosition) {
  CdSession cd;
  ASSERT_TRUE(cd.ok);
  const int32_t b = CdSession::block();
  ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 1));
  std::vector<int16_t> out = cd.render(kRate / 2);
  const int64_t played = int64_t(out.size() / 2);
  ASSERT_TRUE(AUDSYS_Disc_Pause(0, true));
  const DiscStatus paused = cd.status();
  EXPECT_TRUE(paused.paused);
  EXPECT_NEAR(paused.msInTrack, played * 1000 / kRate, 1000.0 * b / kRate);
  // The block already mixed may still sound; everything after is silent.
  std::vector<int16_t> quiet = cd.render(kRate / 2);
  EXPECT_TRUE(silent(quiet, size_t(b)));
  EXPECT_EQ(cd.status().msInTrack, paused.msInTrack);
  // Resume: the tone goes on where it stopped, phase and all.
  ASSERT_TRUE(AUDSYS_Disc_Pause(0, false));
  std::vector<int16_t> after = cd.render(kRate / 2);
  int64_t resumedAt = -1;
  for (int64_t f = 0; f <= b && resumedAt < 0; ++f)
    if (differences(after, 0, *cd.disc, cd.trackStart(1) + played + f, 2000) == 0) resumedAt = f;
  EXPECT_GE(resumedAt, 0) << "no continuation of the paused tone";
  // Across a track boundary the position follows the rendered frames.
  std::vector<std::pair<int64_t, DiscStatus>> seen;
  int64_t at = played + resumedAt + int64_t(after.size() / 2);
  cd.render(int32_t(cd.trackFrames(1)), [&](const DiscStatus& s) {
    at += b;
    seen.emplace_back(at, s);
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().second.track, 2);
  for (const auto& [frame, s] : seen) {
    // The drive's place (track start + ms in track) against the disc frame
    // rendered, within a block: a wrong track is seconds off.
    const int64_t wantMs = (cd.trackStart(1) + frame) * 1000 / kRate;
    const int64_t gotMs = cd.trackStart(std::max(s.track, 1)) * 1000 / kRate + s.msInTrack;
    if (std::abs(wantMs - gotMs) > 1000 * b / kRate) {
      ADD_FAILURE() << "at frame " << frame << ": track " << s.track << ", " << s.msInTrack << " ms: " << gotMs
                    << " ms on the disc, want " << wantMs;
      break;
    }
  }
  // Level: 128 scales as the mixer scales a stereo sample at 128, and holds
  // for the next track; 300 gives 255.
  ASSERT_TRUE(AUDSYS_Disc_SetLevel(0, 128));
  cd.render(b);
  const DiscStatus now = cd.status();
  ASSERT_GE(now.channel, 0);
  EXPECT_EQ(AUDSYS_Channel_IsActive(now.channel), true);
  ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 4));
  std::vector<int16_t> soft = cd.render(kRate / 4);
  std::vector<int16_t> full;
  {
    std::vector<int16_t> pcm = cd.disc->pcm(cd.disc->tracks[3].firstSector, kRate / 4);
    AudioSample* smp = AUDSYS_Sample_Alloc(-1, kRate / 4, AUDSYS_16BITS | AUDSYS_STEREO, kRate, 255, -1, 255);
    ASSERT_NE(smp, nullptr);
    AUDSYS_Sample_Upload(smp, pcm.data(), AUDSYS_16BITS | AUDSYS_STEREO);
    AUDSYS_Disc_Halt(0);
    cd.render(b);
    const int32_t ch = AUDSYS_Channel_StartWithOptions(AUDSYS_FREE, smp, nullptr, true);
    ASSERT_GE(ch, 0);
    AUDSYS_Channel_SetLevel(ch, 128);
    AUDSYS_Channel_Pause(ch, false);
    full = cd.render(kRate / 4);
    AUDSYS_Channel_Halt(ch);
    AUDSYS_Sample_Release(smp);
  }
  // The sample holds a quarter of a second; the renders are whole blocks.
  soft.resize(size_t(kRate / 4) * 2);
  full.resize(size_t(kRate / 4) * 2);
  EXPECT_EQ(soft, full);
  ASSERT_TRUE(AUDSYS_Disc_SetLevel(0, 300));
  ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 4));
  const std::vector<int16_t> loud = cd.render(kRate / 4);
  EXPECT_EQ(differences(loud, 0, *cd.disc, cd.trackStart(4), kRate / 4), 0);
  // Halt: silent from the next block on.
  ASSERT_TRUE(AUDSYS_Disc_Halt(0));
  EXPECT_TRUE(silent(cd.render(kRate / 4), size_t(b)));
  EXPECT_FALSE(cd.status().playing);
  // Resumed after the halt: on from the start of the sector it stopped in.
  ASSERT_TRUE(AUDSYS_Disc_Pause(0, false));
  EXPECT_TRUE(cd.status().playing);
  const std::vector<int16_t> again = cd.render(kRate / 4);
  const int64_t stopped = int64_t(loud.size() / 2);
  int64_t from = -1;
  for (int64_t f = stopped / kSector * kSector; f >= stopped - 2 * kSector && from < 0; f -= kSector)
    if (differences(again, 0, *cd.disc, cd.trackStart(4) + f, 2000) == 0) from = f;
  EXPECT_GE(from, 0) << "not on from where the halt left it";
}

TEST(audsys_Cdrom, ErrorsAndChangingMedia) {
  {
    CdSession cd;
    ASSERT_TRUE(cd.ok);
    const struct {
      int32_t drive, track, error;
    } bad[] = {{'1', 1, AUDSYS_ERR_ARGUMENT}, {-5, 1, AUDSYS_ERR_ARGUMENT}, {'E', 1, AUDSYS_ERR_CDROM},
               {0, 5, AUDSYS_ERR_CDROM},      {0, 0, AUDSYS_ERR_CDROM},     {0, -1, AUDSYS_ERR_CDROM}};
    for (const auto& c : bad) {
      EXPECT_FALSE(AUDSYS_Disc_PlayTrack(c.drive, c.track)) << c.drive << " " << c.track;
      EXPECT_EQ(AUDSYS_GetLastError(), c.error) << c.drive << " " << c.track;
    }
    EXPECT_FALSE(AUDSYS_Disc_SetLevel('1', 10));
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
    // A changed disc while playing: the count is read again.
    ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 1));
    cd.render(kRate / 10);
    *cd.disc = disc::FakeDisc::make({100, 100});
    cd.disc->changed = true;
    ASSERT_TRUE(AUDSYS_Disc_Pause(0, true));
    EXPECT_EQ(cd.status().trackCount, 2);
    EXPECT_FALSE(AUDSYS_Disc_PlayTrack(0, 3));
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_CDROM);
  }
  // Discs the drive cannot play, and hostile tables of contents.
  disc::FakeDisc absent = standardDisc();
  absent.present = false;
  disc::FakeDisc many = disc::FakeDisc::make(std::vector<int32_t>(100, 10));
  disc::FakeDisc descending = standardDisc();
  std::swap(descending.tracks[1].firstSector, descending.tracks[2].firstSector);
  disc::FakeDisc zero = standardDisc();
  zero.tracks[1].sectors = 0;
  disc::FakeDisc pastEnd = standardDisc();
  pastEnd.endSector -= 10;
  disc::FakeDisc none = standardDisc();
  none.tracks.clear();
  const struct {
    const char* name;
    disc::FakeDisc disc;
  } discs[] = {{"no disc", absent},
               {"no audio track", disc::FakeDisc::make({100, 100}, {1, 2})},
               {"no tracks", none},
               {"100 tracks", many},
               {"descending sectors", descending},
               {"a track of no length", zero},
               {"a track past the end", pastEnd}};
  for (const auto& c : discs) {
    SCOPED_TRACE(c.name);
    CdSession cd(c.disc);
    ASSERT_TRUE(cd.ok);
    EXPECT_FALSE(AUDSYS_Disc_PlayTrack(0, 1));
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_CDROM);
    EXPECT_FALSE(cd.status().open);
  }
  {
    SCOPED_TRACE("a drive that fails while playing");
    CdSession cd;
    ASSERT_TRUE(cd.ok);
    AUDSYS_Disc_SetRepeatMode(0, 1);
    ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 2));
    cd.render(kRate / 2);
    cd.disc->failFrom = cd.disc->tracks[1].firstSector + 60;
    std::vector<int16_t> rest = cd.render(int32_t(cd.trackFrames(2)) + kRate);
    EXPECT_FALSE(cd.status().playing);
    EXPECT_GT(cd.status().unreadable, 0);
    EXPECT_TRUE(silent(rest, size_t(cd.trackFrames(2) - kRate / 2)));
  }
}

// With a host that runs posted work on its own thread, the track-end work
// waits for it, and a halt in between makes it do nothing.
TEST(audsys_Cdrom, TrackEndRunsOnTheOwnerThread) {
  std::deque<std::pair<void (*)(void*), void*>> queue;
  static std::deque<std::pair<void (*)(void*), void*>>* q;
  q = &queue;
  CdSession cd;
  ASSERT_TRUE(cd.ok);
  audsysHooks().postToOwner = [](void (*fn)(void*), void* arg) {
    q->emplace_back(fn, arg);
    return true;
  };
  auto drain = [&] {
    while (!queue.empty()) {
      auto [fn, arg] = queue.front();
      queue.pop_front();
      fn(arg);
    }
  };
  AUDSYS_Disc_SetRepeatMode(0, 1);
  ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 2));
  // Past the work's due time, short of the track's end (where the stream
  // would stop by itself in this mode).
  cd.render(int32_t(cd.trackFrames(2)) - kRate / 20);
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_TRUE(cd.status().playing) << "ran before the owner drained its queue";
  drain();
  EXPECT_FALSE(cd.status().playing);
  // Posted, then halted and played again before the owner runs it: no-op.
  AUDSYS_Disc_SetRepeatMode(0, 1);
  ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 1));
  cd.render(int32_t(cd.trackFrames(1)));
  ASSERT_EQ(queue.size(), 1u);
  ASSERT_TRUE(AUDSYS_Disc_Halt(0));
  ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 4));
  drain();
  EXPECT_TRUE(cd.status().playing);
  EXPECT_EQ(cd.status().track, 4);
  audsysHooks().postToOwner = nullptr;
}

// On a sound device the library's CD timer thread runs the track-end work:
// itself, or by posting it to the owner.  The clock is the real one here, so
// the test waits (at most seconds) for what a short track's end does.
TEST(audsys_Cdrom, CdTimerOnASoundDevice) {
  static std::mutex m;
  static std::deque<std::pair<void (*)(void*), void*>> queue;
  for (const bool owner : {false, true}) {
    SCOPED_TRACE(owner ? "posted to the owner" : "run by the timer");
    auto fake = std::make_shared<disc::FakeDisc>(disc::FakeDisc::make({30, 30}));  // 0.4 s each
    audsysDiscUseDevice([fake](int32_t) { return disc::openFake(fake); });
    AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_NOSOUND);
    ASSERT_TRUE(AUDSYS_Startup(kRate, 32, 0));
    if (owner)
      AUDSYS_SetOwnerPost([](void (*fn)(void*), void* arg) {
        std::lock_guard<std::mutex> g(m);
        queue.emplace_back(fn, arg);
        return true;
      });
    AUDSYS_Disc_SetRepeatMode(0, 2);
    EXPECT_FALSE(audsysDiscTimerRunning());
    ASSERT_TRUE(AUDSYS_Disc_PlayTrack(0, 1));
    EXPECT_TRUE(audsysDiscTimerRunning());
    // Repeated: the stream is made anew at each end.
    DiscStatus first;
    ASSERT_TRUE(audsysDiscStatus(0, &first));
    int32_t restarts = 0;
    int32_t lastChannel = first.channel;  // of the last stream that played
    bool ended = false;  // seen with no stream since then
    const auto end = std::chrono::steady_clock::now() + vxtest::kPatience;
    while (restarts < 2 && std::chrono::steady_clock::now() < end) {
      usleep(10000);
      if (owner) {
        std::unique_lock<std::mutex> g(m);
        while (!queue.empty()) {
          auto [fn, arg] = queue.front();
          queue.pop_front();
          g.unlock();
          fn(arg);
          g.lock();
        }
      }
      DiscStatus s;
      ASSERT_TRUE(audsysDiscStatus(0, &s));
      // Where the timer runs late the stream has ended at the track's end
      // (no channel) until the work plays it again.
      EXPECT_EQ(s.track, 1);
      // A stream made anew after one seen ended may get the old one's
      // channel back.
      if (s.channel < 0) ended = true;
      if (s.channel >= 0 && (s.channel != lastChannel || ended)) {
        ++restarts;
        lastChannel = s.channel;
        ended = false;
      }
    }
    EXPECT_EQ(restarts, 2);
    AUDSYS_Shutdown();
    EXPECT_FALSE(audsysDiscTimerRunning());
    AUDSYS_SetOwnerPost(nullptr);
    audsysDiscUseDevice({});
  }
}

// The kernel's drives on a machine without one: a clean "no drive".
TEST(audsys_Cdrom, LinuxDriveAbsent) {
  if (access("/dev/cdrom", F_OK) == 0 || access("/dev/sr0", F_OK) == 0) GTEST_SKIP() << "this machine has a drive";
  audsysDiscUseDevice({});
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_NOSOUND);
  ASSERT_TRUE(AUDSYS_Startup(kRate, 32, 0));
  EXPECT_FALSE(AUDSYS_Disc_PlayTrack(0, 1));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_CDROM);
  EXPECT_FALSE(AUDSYS_Disc_PlayTrack('D', 1));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_CDROM);
  EXPECT_FALSE(audsysDiscTimerRunning());
  // The library goes on working.
  AudioSample* s = AUDSYS_Sample_Alloc(-1, 1000, AUDSYS_16BITS | AUDSYS_MONO, kRate, 255, 128, 255);
  ASSERT_NE(s, nullptr);
  EXPECT_GE(AUDSYS_Channel_Start(AUDSYS_FREE, s), 0);
  AUDSYS_Shutdown();
}

}  // namespace
