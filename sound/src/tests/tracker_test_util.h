// Shared helpers of the tracker tests: loading generated songs, a tick
// observer that records the rows a song visits, and the state of voices.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audsys_test_util.h"
#include "internal/audtrk_internal.h"
#include "vexil/testing/tracker_writer.h"

namespace tracker_test {

using audsys_test::OfflineSession;

inline TrackerSong* load(const Bytes& file) { return AUDTRK_Song_ImportMemory(file.data(), int32_t(file.size())); }

// What the tick observer saw: one entry per row tick, and the ticks and
// frames each row lasted.
struct RowVisit {
  int32_t order, row, speed, tempo, ticks;
  int64_t frames;
  bool operator==(const RowVisit& o) const { return order == o.order && row == o.row; }
};
struct Probe {
  TrackerSong* song = nullptr;
  int32_t prevTick = 0;
  int64_t lastFrame = 0;
  bool ended = false;
  std::vector<RowVisit> rows;
  std::function<void(TrackerSong*)> perTick;  // after every tick routine
  static void observe(TrackerSong* song, int64_t frame, void* user) {
    auto* p = static_cast<Probe*>(user);
    if (song != p->song) return;
    if (!p->rows.empty()) p->rows.back().frames += frame - p->lastFrame;
    p->lastFrame = frame;
    if (p->perTick) p->perTick(song);
    if (p->ended) return;
    if (p->prevTick == 0) p->rows.push_back({song->order, song->row, song->speed, song->tempo, 0, 0});
    if (!p->rows.empty()) p->rows.back().ticks += 1;
    // The first pass ends with the row that found the end.
    if (song->finished) p->ended = true;
    p->prevTick = song->tick;
  }
};

struct ProbeScope {
  explicit ProbeScope(Probe& p) { audtrkSetTickObserver(Probe::observe, &p); }
  ~ProbeScope() { audtrkSetTickObserver(nullptr, nullptr); }
};

// Starts the song and renders until the observer saw its first pass end
// (or `limit` frames).
inline void playFirstPass(OfflineSession& lib, TrackerSong* song, Probe& probe, int32_t limit = 44100 * 120) {
  probe.song = song;
  ProbeScope scope(probe);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  for (int32_t done = 0; done < limit && !probe.ended; done += 4410) lib.advance(4410);
}

inline std::vector<RowVisit> span(int32_t order, int32_t from, int32_t to) {
  std::vector<RowVisit> v;
  for (int32_t r = from; r <= to; ++r) v.push_back({order, r, 0, 0, 0, 0});
  return v;
}
inline std::vector<RowVisit> operator+(std::vector<RowVisit> a, const std::vector<RowVisit>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::string describe(const std::vector<RowVisit>& v) {
  std::string s;
  for (const RowVisit& r : v) s += "(" + std::to_string(r.order) + "," + std::to_string(r.row) + ")";
  return s;
}

// A song of `channels` channels with one looping sine sample.
inline SongSpec oneSample(int32_t channels = 4, int32_t patterns = 1) {
  SongSpec s;
  s.channels = channels;
  s.samples.push_back(SampleSpec{});
  s.patterns.resize(size_t(patterns));
  s.orders.clear();
  for (int32_t i = 0; i < patterns; ++i) s.orders.push_back(uint8_t(i));
  return s;
}

// A song of 16-bit samples (the formats that have them).
inline SongSpec wideSample(int32_t channels = 4, int32_t patterns = 1) {
  SongSpec s = oneSample(channels, patterns);
  s.samples[0].wide = true;
  return s;
}

// A writer's options with some fields changed.
template <class Options>
Options options(const std::function<void(Options&)>& set) {
  Options o;
  set(o);
  return o;
}

inline TrackerVoice* voiceOf(TrackerSong* song, int32_t channel) {
  return audtrkVoiceOf(&song->channels[size_t(channel)]);
}

// What a song channel's library channel was last sent ({-1, -1, -1}: it
// has none).
struct Sent {
  int32_t frequency, volume, pan;
  bool operator==(const Sent& o) const = default;
};
inline Sent sentOf(TrackerSong* song, int32_t channel) {
  const MixChannel* c = voiceOf(song, channel)->channel;
  return c ? Sent{c->frequency, c->volume, c->pan} : Sent{-1, -1, -1};
}

// Plays the song and keeps `each(song)` after every tick routine, for its
// first `ticks` ticks (default values for the ticks it did not reach).
template <class T>
std::vector<T> perTick(OfflineSession& lib, const Bytes& file, size_t ticks, const std::function<T(TrackerSong*)>& each) {
  TrackerSong* song = load(file);
  EXPECT_NE(song, nullptr) << AUDSYS_GetLastError();
  if (!song) return {};
  std::vector<T> out;
  Probe probe;
  probe.song = song;
  probe.perTick = [&](TrackerSong* s) {
    if (out.size() < ticks) out.push_back(each(s));
  };
  {
    ProbeScope scope(probe);
    AUDTRK_Song_Start(song);
    for (int i = 0; i < 10000 && out.size() < ticks && song->playing; ++i) lib.advance(441);
  }
  AUDTRK_Song_Release(song);
  out.resize(ticks);
  return out;
}

// Channel 0's voice period and volume, deltas included.
struct TickState {
  int32_t period, volume;
};
inline std::vector<TickState> tickStates(OfflineSession& lib, const Bytes& file, size_t ticks) {
  return perTick<TickState>(lib, file, ticks, [](TrackerSong* s) {
    const TrackerVoice* v = voiceOf(s, 0);
    return TickState{v->period + v->periodDelta, v->volume + v->volumeDelta};
  });
}

inline void renderWhileLoaded(OfflineSession& lib, TrackerSong* song) {
  AUDTRK_Song_Start(song);
  for (int i = 0; i < 20; ++i) lib.advance(4410);
  AUDTRK_Song_Release(song);
}

inline bool anyMusicChannel() {
  SoundSystem& s = audsys();
  for (int32_t i = 0; i < s.channelCount; ++i)
    if (s.channels[i].flags & (CHAN_MUSIC | CHAN_RESERVED)) return true;
  return false;
}

inline double rms(const std::vector<int16_t>& pcm) {
  double sum = 0;
  for (int16_t v : pcm) sum += double(v) * v;
  return pcm.empty() ? 0 : std::sqrt(sum / double(pcm.size()));
}

// The damaged-file loop: the file sounds whole, then 3,000 rounds of 1-6
// random bytes (half of them within the first `headerBytes`, where the
// decisions are) and a truncation in four; every song that loads plays for
// 2 s.  Most rounds must still load, and no voice may stay taken.
inline void mutatedFilesPlay(OfflineSession& lib, const Bytes& base, uint32_t seed, size_t headerBytes) {
  {
    TrackerSong* song = load(base);
    ASSERT_NE(song, nullptr) << AUDSYS_GetLastError();
    AUDTRK_Song_Start(song);
    EXPECT_GT(rms(lib.render(44100)), 10.0);
    AUDTRK_Song_Release(song);
  }
  std::mt19937 rng(seed);
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes f = base;
    const int flips = 1 + int(rng() % 6);
    for (int i = 0; i < flips; ++i) {
      const size_t span = rng() % 2 ? std::min(f.size(), headerBytes) : f.size();
      f[rng() % span] = uint8_t(rng());
    }
    if (rng() % 4 == 0) f.resize(rng() % f.size() + 1);
    TrackerSong* song = load(f);
    if (!song) continue;
    ++loaded;
    AUDTRK_Song_Start(song);
    lib.advance(44100 * 2);
    AUDTRK_Song_Release(song);
  }
  EXPECT_GT(loaded, 1000);
  EXPECT_FALSE(anyMusicChannel());
}

}  // namespace tracker_test
