// Shared helpers of the tracker tests: loading generated songs, a tick
// observer that records the rows a song visits, and the state of voices.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "audsys_test_util.h"
#include "internal/audtrk_internal.h"
#include "tracker_writer.h"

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
  for (int32_t done = 0; done < limit && !probe.ended; done += 4410) lib.render(4410);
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

inline TrackerVoice* voiceOf(TrackerSong* song, int32_t channel) {
  return audtrkVoiceOf(&song->channels[size_t(channel)]);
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

}  // namespace tracker_test
