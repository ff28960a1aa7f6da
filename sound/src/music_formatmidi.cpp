// MIDI songs: standard MIDI files (bare, or wrapped in a RIFF "RMID" form)
// played as songs of format kind 5 by the General MIDI synthesiser, whose
// output the music unit adds into the mix like any song's voices.  One MIDI
// song sounds at a time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "internal/audtrk_internal.h"
#include "platform/midi_synth.h"

namespace {

constexpr const char* kSystemSoundfont = "/usr/share/sounds/sf2/default-GM.sf2";

struct MidiState {
  std::string defaultSoundfont = kSystemSoundfont;
  std::vector<float> render;  // one mixer block of stereo frames
};

MidiState& midi() {
  static MidiState s;
  return s;
}

// The soundfont: the system's General MIDI one with start-up flag bit 0;
// otherwise the user's choice in VEXIL_SOUNDFONT when it loads, else the
// default again.
bool setUp() {
  if (midisynth::isOpen()) return true;
  SoundSystem& sys = audsys();
  MidiState& m = midi();
  std::string chosen = m.defaultSoundfont;
  if (!(sys.flags & AUDSYS_INIT_USEDEFAULTMIDISYNTH)) {
    const char* user = std::getenv("VEXIL_SOUNDFONT");
    if (user && midisynth::isSoundfont(user)) chosen = user;
  }
  if (!midisynth::open(sys.mixRate, chosen.c_str())) return false;
  m.render.assign(size_t(std::max(sys.blockFrames, 64)) * 2, 0.0f);
  return true;
}

// The "data" chunk of an RMID form, cut to the file; empty when it has none.
// The walk ends at the RIFF size, the file's end or a size that overflows.
std::span<const uint8_t> rmidData(std::span<const uint8_t> file) {
  const uint64_t riffEnd = std::min<uint64_t>(uint64_t(ByteView{file}.u32le(4)) + 8, file.size());
  uint64_t at = 12;
  while (at + 8 <= riffEnd) {
    const uint64_t size = ByteView{file}.u32le(size_t(at) + 4);
    const uint64_t body = at + 8;
    if (std::memcmp(file.data() + at, "data", 4) == 0)
      return file.subspan(size_t(body), size_t(std::min<uint64_t>(size, file.size() - body)));
    at = body + size + (size & 1);
  }
  return {};
}

// Where the synthesiser's sequencer will spend work: each event's tick, and
// the tempo changes (microseconds per quarter note) from every track; and
// where each track ends.
struct Timeline {
  std::vector<uint64_t> events;
  std::vector<std::pair<uint64_t, uint32_t>> tempos;
  std::vector<uint64_t> ends;
};

// A track's events, read strictly: variable-length numbers of at most four
// bytes, channel messages (with running status) whose data bytes are below
// 128, SysEx and meta events within the chunk, no other system status, no
// tempo of 0, and an end-of-track event.  Nothing the synthesiser's own
// reader would refuse may pass: a looping player over a file it cannot read
// tries again and again inside one render, for ever.  `ticks` gets the track's length;
// the events go into `line`.
bool trackPlayable(std::span<const uint8_t> t, uint64_t& ticks, Timeline& line) {
  size_t pos = 0;
  auto varlen = [&](uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos >= t.size()) return false;
      const uint8_t b = t[pos++];
      v = v << 7 | (b & 127);
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  uint8_t status = 0;
  ticks = 0;
  while (pos < t.size()) {
    uint32_t delta = 0, length = 0;
    if (!varlen(delta) || pos >= t.size()) return false;
    ticks += delta;
    const uint8_t b = t[pos];
    if (b == 0xFF) {
      if (++pos >= t.size()) return false;
      const uint8_t type = t[pos++];
      if (!varlen(length) || length > t.size() - pos) return false;
      // The synthesiser's reader refuses these meta events at other lengths.
      const int32_t fixedLength = type == 0x2F   ? 0
                                  : type == 0x51 ? 3
                                  : type == 0x54 ? 5
                                  : type == 0x58 ? 4
                                  : type == 0x59 ? 2
                                                 : -1;
      if (fixedLength >= 0 && length != uint32_t(fixedLength)) return false;
      if (type == 0x51 && (t[pos] | t[pos + 1] | t[pos + 2]) == 0) return false;
      if (type == 0x51) line.tempos.emplace_back(ticks, uint32_t(t[pos]) << 16 | uint32_t(t[pos + 1]) << 8 | t[pos + 2]);
      if (type != 0x2F) line.events.push_back(ticks);
      pos += length;
      status = 0;
      if (type == 0x2F) return true;
      continue;
    }
    line.events.push_back(ticks);
    // A SysEx continuation (F7) is nothing the synthesiser's reader takes.
    if (b == 0xF0) {
      ++pos;
      if (!varlen(length) || length > t.size() - pos) return false;
      pos += length;
      status = 0;
      continue;
    }
    if (b > 0xF0) return false;
    if (b & 0x80) {
      status = b;
      ++pos;
    }
    if (!status) return false;
    const size_t data = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    if (data > t.size() - pos) return false;
    for (size_t i = 0; i < data; ++i)
      if (t[pos + i] & 0x80) return false;
    pos += data;
  }
  return false;
}

// The sequencer's cost bounds.  Each pass of a looping song reads the whole
// file again and resets the synthesiser, so passes must not come faster
// than every 20 ms, nor a large file faster than 4 MB a second; and the
// events of any 100 ms of music, passes repeated, are at most 2,000 (a dense
// sixteen-channel song has a few hundred).  A file beyond them (a tempo of
// a microsecond, thousands of notes in one instant) would keep the mixer
// inside the synthesiser for seconds per second of sound.
constexpr double kMinPassMicros = 20000.0;
constexpr double kPassBytesPerSecond = 4.0 * 1024 * 1024;
constexpr double kWindowMicros = 100000.0;
constexpr size_t kWindowEvents = 2000;

// Microseconds from the song's start to each event, on the tempo map that
// every track's tempo events make together (500,000 until the first).
std::vector<double> eventTimes(Timeline& line, uint32_t division, uint64_t passTicks, double& passMicros) {
  std::stable_sort(line.tempos.begin(), line.tempos.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::sort(line.events.begin(), line.events.end());
  std::vector<double> times;
  times.reserve(line.events.size());
  size_t next = 0;
  uint64_t atTick = 0;
  double atMicros = 0.0, perTick = 500000.0 / division;
  auto reach = [&](uint64_t tick) {
    while (next < line.tempos.size() && line.tempos[next].first <= tick) {
      atMicros += double(line.tempos[next].first - atTick) * perTick;
      atTick = line.tempos[next].first;
      perTick = double(line.tempos[next].second) / division;
      ++next;
    }
    return atMicros + double(tick - atTick) * perTick;
  };
  for (uint64_t tick : line.events) times.push_back(reach(tick));
  passMicros = reach(passTicks);
  return times;
}

// True when the song, looping, stays within the sequencer's cost bounds.
bool sequencerCostBounded(Timeline& line, uint32_t division, uint64_t passTicks, size_t fileBytes) {
  double pass = 0.0;
  const std::vector<double> times = eventTimes(line, division, passTicks, pass);
  if (pass < std::max(kMinPassMicros, double(fileBytes) / kPassBytesPerSecond * 1e6)) return false;
  // Sliding window over the passes laid end to end: the window may span
  // several short passes, so event j stands for event j mod n of pass j / n.
  const size_t n = times.size();
  if (n == 0) return true;
  const size_t span = n * (size_t(kWindowMicros / pass) + 2);
  auto at = [&](size_t j) { return double(j / n) * pass + times[j % n]; };
  for (size_t first = 0, last = 0; first < n; ++first) {
    while (last < span && at(last) < at(first) + kWindowMicros) ++last;
    if (last - first > kWindowEvents) return false;
  }
  return true;
}

// What the synthesiser's reader needs before it will play a file: the
// header with ticks per quarter note (time-code division is not played),
// each declared track chunk whole within the bytes and well formed, and a
// length above 0 (a looping song of no length would start over for ever
// within one render) that keeps the sequencer's work bounded.  `stops` gets
// the ticks where the sequencer acts (every event and each track's end),
// ascending, and `division` the ticks per quarter note.
bool smfPlayable(std::span<const uint8_t> smf, std::vector<uint64_t>& stops, uint32_t& division) {
  if (smf.size() < 14 || std::memcmp(smf.data(), "MThd", 4) != 0) return false;
  const uint64_t headerLength = ByteView{smf}.u32be(4);
  const uint32_t tracks = ByteView{smf}.u16be(10);
  division = ByteView{smf}.u16be(12);
  const uint32_t format = ByteView{smf}.u16be(8);
  if (headerLength != 6 || format > 2 || tracks == 0 || division == 0 || (division & 0x8000)) return false;
  uint64_t at = 8 + headerLength;
  uint64_t longest = 0;
  Timeline line;
  // Each declared track is the next chunk, an "MTrk" one: the synthesiser's
  // reader does not get past a chunk of another name.
  for (uint32_t t = 0; t < tracks; ++t) {
    if (at + 8 > smf.size() || std::memcmp(smf.data() + at, "MTrk", 4) != 0) return false;
    const uint64_t length = ByteView{smf}.u32be(size_t(at) + 4);
    if (length > smf.size() - at - 8) return false;
    uint64_t ticks = 0;
    if (!trackPlayable(smf.subspan(size_t(at) + 8, size_t(length)), ticks, line)) return false;
    longest = std::max(longest, ticks);
    line.ends.push_back(ticks);
    at += 8 + length;
  }
  if (longest == 0 || !sequencerCostBounded(line, division, longest, smf.size())) return false;
  stops = std::move(line.events);
  stops.insert(stops.end(), line.ends.begin(), line.ends.end());
  std::sort(stops.begin(), stops.end());
  stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
  return true;
}

bool haveSynth() {
  if (setUp()) return true;
  audsysSetError(AUDSYS_ERR_UNINITIALISED);
  return false;
}

// The master volume table: hundredths of a decibel, with the telling
// entries exact and the others on 1,000 x log2(volume / 255).
std::array<int16_t, 257> makeVolumeTable() {
  std::array<int16_t, 257> t{};
  for (int v = 1; v <= 256; ++v) t[size_t(v)] = int16_t(std::lround(1000.0 * std::log2(std::min(v, 255) / 255.0)));
  const std::pair<int, int> telling[] = {{0, -10000}, {1, -7678}, {2, -6830}, {16, -3977}, {64, -1994},
                                         {128, -997}, {192, -413}, {254, -5}, {255, 0},     {256, 0}};
  for (auto [v, cb] : telling) t[size_t(v)] = int16_t(cb);
  return t;
}

}  // namespace

int32_t midiVolumeCentibels(int32_t volume) {
  static const std::array<int16_t, 257> table = makeVolumeTable();
  return table[size_t(std::clamp(volume, 0, 256))];
}

float midiVolumeGain(int32_t volume) {
  if (volume <= 0) return 0.0f;
  return float(std::pow(10.0, midiVolumeCentibels(volume) / 2000.0));
}

void midiSetDefaultSoundfont(const char* path) { midi().defaultSoundfont = path ? path : kSystemSoundfont; }

ReadResult midiLoadSong(TrackerSong* song, std::span<const uint8_t> file) {
  ByteView v{file};
  std::span<const uint8_t> smf;
  if (v.tag(0, "MThd")) {
    smf = file;
  } else if (v.tag(0, "RIFF")) {
    // Sound files and videos are not songs; other RIFF forms (segments,
    // instrument collections) are nothing the synthesiser plays.
    if (file.size() < 12 || v.tag(8, "WAVEfmt") || v.tag(8, "AVI LIST") || !v.tag(8, "RMID"))
      return readFailed(AUDSYS_ERR_FORMAT);
    smf = rmidData(file);
  } else {
    return readNotMine();
  }
  if (!haveSynth()) return readFailed(AUDSYS_ERR_UNINITIALISED);
  // Our own strict reading bounds the sequencer's work; the synthesiser's
  // reader then has the last word, on a player that does not loop.
  std::vector<uint64_t> stops;
  uint32_t division = 0;
  try {
    if (!smfPlayable(smf, stops, division) || !midisynth::readable(smf.data(), smf.size()))
      return readFailed(AUDSYS_ERR_FORMAT);
    song->midiBytes.assign(smf.begin(), smf.end());
  } catch (const std::bad_alloc&) {
    return readFailed(AUDSYS_ERR_MEMORY);
  }
  song->midiStops = std::move(stops);
  song->midiDivision = division;
  song->kind = TRK_MIDI;
  song->initialTempo = song->tempo = 125;
  song->startHook = midiStart;
  song->looping = 1;
  return {};
}

bool midiStart(TrackerSong* song) {
  midiStop(song);
  if (!haveSynth()) return false;
  // Each start is a fresh performance: a new player over the kept bytes on
  // a synthesiser back in its first state.
  midisynth::reset();
  song->midiPlayer = midisynth::playerStart(song->midiBytes.data(), song->midiBytes.size(), song->looping != 0,
                                           song->midiStops, song->midiDivision);
  if (!song->midiPlayer) {
    audsysSetError(AUDSYS_ERR_PLAY);
    return false;
  }
  song->midiLastTick = 0;
  return true;
}

void midiStop(TrackerSong* song) {
  if (!song->midiPlayer) return;
  midisynth::playerFree(song->midiPlayer);
  song->midiPlayer = nullptr;
  midisynth::silence();
  song->midiLastTick = 0;
  song->framesOut = 0;
  song->clock = 0;
}

void midiPause(TrackerSong* song, bool paused) {
  if (!song->playing || !song->midiPlayer) return;
  if (paused && !song->paused) midisynth::silence();
  song->paused = paused ? 1 : 0;
}

void midiSetLooping(TrackerSong* song) { midisynth::playerSetLoop(song->midiPlayer, song->looping != 0); }

bool midiRender(TrackerSong* song, void* buffer, int32_t frames) {
  if (!song->midiPlayer) return false;
  SoundSystem& sys = audsys();
  MidiState& m = midi();
  const int32_t capacity = int32_t(m.render.size() / 2);
  const float gain = midiVolumeGain(song->masterVolume) * 32768.0f;
  const bool floatKind = sys.kind->bits == 32;
  int32_t done = 0;
  while (done < frames) {
    const int32_t n = std::min(capacity, frames - done);
    if (!midisynth::render(m.render.data(), n)) return false;
    if (floatKind) {
      float* out = static_cast<float*>(buffer) + size_t(done) * 2;
      for (int32_t i = 0; i < 2 * n; ++i) out[i] += m.render[size_t(i)] * gain;
    } else {
      int16_t* out = static_cast<int16_t*>(buffer) + size_t(done) * 2;
      for (int32_t i = 0; i < 2 * n; ++i) {
        const long add = std::clamp<long>(lrintf(m.render[size_t(i)] * gain), -32768, 32767);
        out[i] = int16_t(std::clamp<long>(long(out[i]) + add, -32768, 32767));
      }
    }
    done += n;
  }
  song->framesOut += frames;
  song->clock = song->framesOut * 256000 / std::max(1, sys.mixRate);
  // A pass that starts over shows as the tick going down.
  const int32_t tick = midisynth::playerTick(song->midiPlayer);
  if (tick < song->midiLastTick) song->finished = 1;
  song->midiLastTick = tick;
  return !midisynth::playerDone(song->midiPlayer);
}

void midiClose() {
  midisynth::close();
  midi().render = {};
}
