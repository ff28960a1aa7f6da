// Tracker music: loading with the choice of format, the play-control calls,
// the tick clock, voices, the event logs, and the song engine the format
// players share (tables, waveforms, the shared tick routine, the flush).
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "internal/audtrk_internal.h"

// ==== tables ==================================================================================

namespace {

constexpr std::array<int32_t, 132> makePeriods() {
  std::array<int32_t, 132> t{};
  const int32_t base[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                            428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                            214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  for (int i = 0; i < 36; ++i) t[size_t(60 + i)] = base[i];
  for (int i = 59; i >= 0; --i) t[size_t(i)] = 2 * t[size_t(i + 12)];
  for (int i = 96; i < 132; ++i) t[size_t(i)] = t[size_t(i - 12)] / 2;
  return t;
}
constexpr std::array<int32_t, 132> kPeriods = makePeriods();

constexpr std::array<int32_t, 144> makeItPeriods() {
  std::array<int32_t, 144> t{};
  for (int i = 0; i < 144; ++i) t[size_t(i)] = i >= 12 ? kPeriods[size_t(i - 12)] : 2 * kPeriods[size_t(i)];
  return t;
}
constexpr std::array<int32_t, 144> kItPeriods = makeItPeriods();

std::array<int8_t, 256> makeAutoVibrato() {
  std::array<int8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = int8_t(std::lround(64.0 * std::sin(2.0 * M_PI * i / 256.0)));
  return t;
}

}  // namespace

// Computed at compile time; defined with constant initialisation, so they
// are ready before any static constructor runs.
const std::array<int32_t, 132> kPeriodTable = kPeriods;
const std::array<int32_t, 144> kItPeriodTable = kItPeriods;

const int32_t kModFinetuneRate[16] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                      7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};

const uint8_t kVibratoTable[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                   224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                   212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

const std::array<int8_t, 256> kAutoVibratoTable = makeAutoVibrato();

// ==== state ===================================================================================

namespace {

struct EngineState {
  ListNode playing;  // songs in play (TrackerSong::playLink)
  std::set<TrackerSong*> songs;
  TrackerVoice voices[4096];  // by library channel index
  TrackerVoice placeholder;
  AudioSample invalid;
  TrackerTickObserver observer = nullptr;
  void* observerUser = nullptr;
  EngineState() {
    listInit(&playing);
    std::strcpy(invalid.name, "Invalid Sample");
    invalid.slot = -2;
    invalid.middleC = 8363;
    invalid.frequency = 8363;
    invalid.guardPos[0] = invalid.guardPos[1] = -1;
    // No voice ever points at no sample: effects read the current voice's
    // sample before any note has started one.
    for (TrackerVoice& v : voices) {
      listInit(&v.link);
      v.sample = &invalid;
    }
    listInit(&placeholder.link);
    placeholder.sample = &invalid;
  }
};

EngineState& engine() {
  static EngineState* e = new EngineState;  // lives as long as the program: songs may outlive the library
  return *e;
}

TrackerSong* songOfPlayLink(ListNode* n) { return reinterpret_cast<TrackerSong*>(n); }

bool validSong(TrackerSong* song) { return song && engine().songs.count(song) != 0; }

void haltChannel(MixChannel* c) {
  AudsysGuard g;
  c->ops.stop(c);
  c->sample = nullptr;
  c->priority = 0;
}

void clearLog(TrackerLog& log) {
  for (TrackerLogEntry& e : log.entries) e = {-1, 0, nullptr, nullptr};
  log.write = log.read = 0;
}

void resetLogs(TrackerSong* song) {
  for (TrackerLog& l : song->logs) clearLog(l);
  for (TrackerLog& l : song->channelLogs) clearLog(l);
}

void haltSong(TrackerSong* song) {
  if (song->playLink.next) listUnlink(&song->playLink);
  if (song->kind == TRK_MIDI) midiStop(song);
  song->playing = 0;
  song->finished = 1;
  for (TrackChannel& tc : song->channels) {
    if (!tc.voices.next) continue;
    while (!listEmpty(&tc.voices)) audtrkVoiceFree(reinterpret_cast<TrackerVoice*>(tc.voices.next));
  }
  listInit(&song->voices);
}

void freeSongContents(TrackerSong* song) {
  for (AudioSample*& s : song->samples) {
    if (s && s != audtrkInvalidSample() && s->releaseWithSong && audsysSampleValid(s)) {
      AudioSample* gone = s;
      s = audtrkInvalidSample();
      AUDSYS_Sample_Release(gone);
    }
  }
  song->samples.clear();
  song->patterns.clear();
  song->channels.clear();
}

// Hands the entries whose time has come to their routines, oldest first.
// A routine may halt its song but not release it: the song is in its own
// step.
void fireDue(TrackerSong* song) {
  auto fire = [&](TrackerLog& log, int32_t which) {
    for (int32_t n = 0; n < 256; ++n) {
      TrackerLogEntry& e = log.entries[log.read];
      if (e.time < 0 || e.time > song->clock) break;
      const TrackerLogEntry due = e;
      e.time = -1;
      log.read = (log.read + 1) & 255;
      if (due.routine) due.routine(song, which, due.value, due.user);
    }
  };
  for (int32_t i = 0; i < 3; ++i)
    if (song->logs[i].enabled) fire(song->logs[i], i);
  for (size_t i = 0; i < song->channelLogs.size(); ++i)
    if (song->channelLogs[i].enabled) fire(song->channelLogs[i], int32_t(i) + 3);
}

// The music unit: plays each song over the block in pieces that end at its
// tick boundaries.
void* musicStep(void*, void* buffer, int32_t frames) {
  SoundSystem& sys = audsys();
  if (!sys.kind) return buffer;
  EngineState& e = engine();
  const int32_t frameBytes = sys.kind->bits / 8 * 2;
  for (ListNode* n = e.playing.next; n != &e.playing;) {
    ListNode* next = n->next;  // a song that halts at its end leaves the list during its step
    TrackerSong* song = songOfPlayLink(n);
    n = next;
    // A MIDI song has no ticks: the synthesiser renders it over the block.
    if (song->kind == TRK_MIDI) {
      if (song->playing && !song->paused && !midiRender(song, buffer, frames)) haltSong(song);
      continue;
    }
    if (!song->playing || song->paused || !song->tickRoutine || song->speedScale == 0.0f) continue;
    fireDue(song);
    if (!song->playing) continue;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t left = frames;
    while (left > 0) {
      if (song->samplesLeft <= 0) {
        song->tickRoutine(song);
        song->volumeDirty = false;
        song->samplesLeft = std::max(1, song->samplesPerTick);
        if (e.observer) e.observer(song, song->framesOut, e.observerUser);
        if (!song->playing) break;
      }
      int32_t piece = std::min(song->samplesLeft, left);
      if (!listEmpty(&song->voices)) mixerMixList(out, &song->voices, piece);
      out += size_t(piece) * size_t(frameBytes);
      left -= piece;
      song->samplesLeft -= piece;
      song->framesOut += piece;
    }
    song->clock += sys.blockMs256;
  }
  return buffer;
}

void onStartup() {
  for (ListNode* n = engine().playing.next; n != &engine().playing; n = n->next) {
    TrackerSong* song = songOfPlayLink(n);
    audtrkSetTempo(song, song->tempo);
  }
}

void onSampleRelease(AudioSample* smp) {
  EngineState& e = engine();
  for (TrackerSong* song : e.songs)
    for (AudioSample*& s : song->samples)
      if (s == smp) s = audtrkInvalidSample();
  for (TrackerVoice& v : e.voices)
    if (v.sample == smp) v.sample = audtrkInvalidSample();
  if (e.placeholder.sample == smp) e.placeholder.sample = audtrkInvalidSample();
}

TrackerSong* importFrom(SysFile* f) {
  const int64_t length = fileLength(f);
  // A song file is read whole; nothing that size is a song.
  if (length > (int64_t(1) << 30)) {
    audsysSetError(AUDSYS_ERR_FILE_BAD);
    return nullptr;
  }
  std::vector<uint8_t> image;
  try {
    image.resize(size_t(std::max<int64_t>(length, 0)));
  } catch (const std::bad_alloc&) {
    audsysSetError(AUDSYS_ERR_MEMORY);
    return nullptr;
  }
  fileSeek(f, 0, 0);
  if (!image.empty()) image.resize(fileRead(image.data(), 1, image.size(), f));
  auto* song = new (std::nothrow) TrackerSong;
  if (!song) {
    audsysSetError(AUDSYS_ERR_MEMORY);
    return nullptr;
  }
  auto fresh = [&] {
    *song = TrackerSong{};
    listInit(&song->playLink);
    listInit(&song->voices);
    song->voiceLimit = audsys().channelCount;
  };
  ReadResult r = readNotMine();
  for (const FormatRecord* format : songTrialOrder()) {
    fresh();
    r = format->loadSong(song, image);
    if (r.status != ReadStatus::NotMine) break;
    freeSongContents(song);
  }
  if (!r.ok()) {
    freeSongContents(song);
    delete song;
    audsysSetError(r.error);
    return nullptr;
  }
  for (AudioSample* s : song->samples) {
    if (s == audtrkInvalidSample()) continue;
    s->releaseWithSong = 1;
    s->usedBySong = 1;
  }
  song->sampleCount = int32_t(song->samples.size());
  song->channelCount = std::min<int32_t>(song->channelCount, kTrkMaxChannels);
  song->channels.assign(size_t(song->channelCount), TrackChannel{});
  song->finished = 1;
  {
    AudsysGuard g;
    engine().songs.insert(song);
  }
  audsysClearErrorAnyThread();
  return song;
}

// The song is read and its samples made without holding the library lock
// (each library call takes it for itself): the mixer thread goes on playing
// while a large song loads.  The song joins the library's songs when it is
// whole.
TrackerSong* importCommon(const void* source, bool memory, int32_t length) {
  audtrkInstall();
  {
    AudsysGuard g;
    audsysClearError();
    SoundSystem& s = audsys();
    if (!s.initialised) {
      audsysSetError(AUDSYS_ERR_UNINITIALISED);
      return nullptr;
    }
    if (s.blockFrames < 1) {
      audsysSetError(AUDSYS_ERR_OUTPUT);
      return nullptr;
    }
  }
  if (!source || (memory && length < 1)) {
    audsysSetError(memory ? AUDSYS_ERR_ARGUMENT : AUDSYS_ERR_FILE_OPEN);
    return nullptr;
  }
  SysFile* f = fileOpenEx(source, memory, length);
  if (!f) {
    audsysSetError(AUDSYS_ERR_FILE_OPEN);
    return nullptr;
  }
  TrackerSong* song = importFrom(f);
  fileCloseEx(f);
  // A MIDI file has no title of its own: it is called by its file name.
  if (song && song->kind == TRK_MIDI && !memory) {
    std::string name = static_cast<const char*>(source);
    name = name.substr(name.find_last_of("\\/") + 1);
    std::snprintf(song->title, sizeof song->title, "%s", name.c_str());
  }
  return song;
}

}  // namespace

// ==== engine calls =============================================================================

AudioSample* audtrkInvalidSample() { return &engine().invalid; }

AudioSample* audtrkSample(TrackerSong* song, int32_t index) {
  if (index < 0 || index >= int32_t(song->samples.size()) || !song->samples[size_t(index)])
    return audtrkInvalidSample();
  return song->samples[size_t(index)];
}

int32_t audtrkTickFrames(int32_t mixRate, int32_t bpm, float speedScale) {
  if (bpm < 1) bpm = 1;
  const double x = double(bpm) * double(0.4f) * double(speedScale);
  if (x < 0.01) return 0;
  return int32_t(double(mixRate) / x);
}

void audtrkSetTempo(TrackerSong* song, int32_t bpm) {
  if (bpm < 1) bpm = 1;
  song->tempo = bpm;
  int32_t frames = audtrkTickFrames(audsys().mixRate, bpm, song->speedScale);
  if (frames > 0) song->samplesPerTick = frames;
}

TrackerVoice* audtrkPlaceholderVoice() { return &engine().placeholder; }

void audtrkVoiceReset(TrackerVoice* v) {
  MixChannel* c = v->channel;
  ListNode link = v->link;
  *v = TrackerVoice{};
  v->link = link;
  v->channel = c;
  v->sample = audtrkInvalidSample();
  v->volume = 64;
  v->pan = 128;
  v->volEnv.value = 64;
  v->volEnv.value16 = 64 << 16;
  v->panEnv.value = 32;
  v->panEnv.value16 = 32 << 16;
  v->fade = 1024;
  v->sampleGlobalVolume = 64;
}

TrackerVoice* audtrkVoiceOf(TrackChannel* tc) {
  if (listEmpty(&tc->voices)) return audtrkPlaceholderVoice();
  auto* v = reinterpret_cast<TrackerVoice*>(tc->voices.next);
  if (v->channel && (v->channel->flags & CHAN_MUSIC)) return v;
  // Its library channel was halted from outside (or by the song): the voice
  // has been given back.
  audtrkVoiceFree(v);
  return audtrkPlaceholderVoice();
}

TrackerVoice* audtrkVoiceTake(TrackerSong* song, TrackChannel* tc) {
  TrackerVoice* have = audtrkVoiceOf(tc);
  if (have != audtrkPlaceholderVoice()) return have;
  return audtrkVoiceTakeNew(song, tc);
}

TrackerVoice* audtrkVoiceTakeNew(TrackerSong* song, TrackChannel* tc) {
  SoundSystem& s = audsys();
  MixChannel* c = audsysFindChannel(s.swFirst, s.swLast, 255);
  if (!c || c->index < 0 || c->index >= 4096) {
    audtrkVoiceReset(audtrkPlaceholderVoice());
    return audtrkPlaceholderVoice();
  }
  TrackerVoice* v = &engine().voices[c->index];
  listUnlink(&v->link);
  v->channel = c;
  audtrkVoiceReset(v);
  {
    AudsysGuard g;
    listUnlink(&c->link);
    listAppend(&song->voices, &c->link);
    c->flags |= CHAN_RESERVED | CHAN_MUSIC;
  }
  listAppend(&tc->voices, &v->link);
  return v;
}

void audtrkVoiceFree(TrackerVoice* v) {
  if (v == audtrkPlaceholderVoice()) return;
  if (MixChannel* c = v->channel) {
    AudsysGuard g;
    if (c->flags & CHAN_MUSIC) haltChannel(c);  // back to the free list
    c->flags &= ~(CHAN_RESERVED | CHAN_MUSIC);
  }
  listUnlink(&v->link);
  v->channel = nullptr;
  v->flags = 0;
}

namespace {

// Sends the flagged values to the voice's library channel through the
// channel's own operations, as the channel calls would run them (a voice
// has no sub-channel), and only for values that changed: every tick flags
// most voices.
void sendToChannel(TrackerSong* song, MixChannel* c, uint8_t f, int32_t volume, int32_t pan, int32_t hertz) {
  AudsysGuard g;
  if (f & VF_VOLUME) {
    const int32_t level = std::clamp(volume, 0, 255);
    const int32_t out = (audsys().masterVolume * level / 255) & 0xFF;
    c->flags &= ~CHAN_ABSOLUTE;
    if ((c->volume != level || c->curVolume != out) && !(c->flags & CHAN_MUTED)) {
      c->volume = level;
      c->ops.setVolume(c, out);
    }
    c->volume = level;
  }
  if (f & VF_PAN) {
    int32_t p = std::clamp(pan, 0, 255);
    p = std::clamp(int32_t(float(p - 128) * song->panSeparation + 128.0f), 0, 255);
    if (c->pan != p || c->curPan != p) {
      c->pan = p;
      c->ops.setPan(c, p);
    }
  }
  if ((f & VF_FREQUENCY) && c->frequency != hertz) {
    c->frequency = hertz;
    c->ops.setFrequency(c, hertz);
  }
  if (f & VF_SURROUND_ON) c->flags |= CHAN_SURROUND;
  if (f & VF_SURROUND_OFF) c->flags &= ~CHAN_SURROUND;
}

// The song channel whose voice list holds `v`, or -1.
int32_t trackChannelOf(TrackerSong* song, const TrackerVoice* v) {
  for (size_t i = 0; i < song->channels.size(); ++i) {
    const ListNode* head = &song->channels[i].voices;
    for (const ListNode* n = head->next; n && n != head; n = n->next)
      if (n == &v->link) return int32_t(i);
  }
  return -1;
}

// More library channels sound than the song may use.
bool overVoiceLimit(const TrackerSong* song) {
  SoundSystem& s = audsys();
  int32_t playing = 0;
  for (int32_t i = 0; i < s.channelCount; ++i)
    if (s.channels[i].ops.isPlaying(&s.channels[i]) && ++playing > song->voiceLimit) return true;
  return false;
}

}  // namespace

void audtrkVoiceFlush(TrackerSong* song, TrackerVoice* v, int32_t volume, int32_t pan, int32_t hertz) {
  MixChannel* c = v->channel;
  uint8_t f = v->flags;
  v->flags = 0;
  if (!c || !(c->flags & CHAN_MUSIC)) return;
  if (song->volumeDirty) f |= VF_VOLUME;
  // Culling: a voice quieter than the threshold gives its channel up while
  // the song has more voices sounding than it may.
  if (v->volume + v->volumeDelta < song->cullThreshold && overVoiceLimit(song)) f = VF_STOP;
  if (f & VF_START) {
    if (audtrkSampleUsable(v->sample)) {
      v->handle = AUDSYS_Channel_Start(c->index, v->sample);
      // A start takes the sample's own defaults: the voice's replace them.
      f |= VF_VOLUME | VF_PAN | VF_FREQUENCY;
      // XM and IT sign the frequency by the way the channel was playing
      // before this start (backwards in a ping-pong loop, maybe for an
      // earlier owner); a start plays forwards from the start position.
      hertz = std::abs(hertz);
      if (!song->channelLogs.empty())
        if (const int32_t tc = trackChannelOf(song, v); tc >= 0) audtrkLogEvent(song, 3, uint8_t(tc));
    } else {
      // Nothing to play: the channel falls silent but stays the song's.
      AudsysGuard g;
      c->sample = nullptr;
      c->startPos = 0;
    }
  }
  // A period of 0 has no frequency (checked after the start, which flags it).
  if (v->period + v->periodDelta == 0) f &= ~VF_FREQUENCY;
  sendToChannel(song, c, f, volume, pan, hertz);
  if (f & VF_STOP) audtrkVoiceFree(v);
}

void audtrkLogEvent(TrackerSong* song, int32_t kind, uint8_t value) {
  // Stamped for when the block reaches the listener: the output buffer
  // holds this much before it.
  const SoundSystem& sys = audsys();
  const int64_t time = int64_t(sys.bufferMs) * 256 - sys.blockMs256 + song->clock;
  auto put = [&](TrackerLog& log) {
    if (!log.enabled) return;
    log.entries[log.write] = {std::max<int64_t>(time, 0), value, log.routine, log.user};
    log.write = (log.write + 1) & 255;
  };
  if (kind >= 0 && kind <= 2) {
    TrackerLog& log = song->logs[kind];
    if (kind == 0 && log.interval > 1 && song->tick % log.interval != 0) return;
    put(log);
  } else if (kind == 3 && value < song->channelLogs.size()) {
    put(song->channelLogs[value]);
  }
}

bool audtrkSetEventLog(TrackerSong* song, int32_t log, bool enabled, int32_t interval, TrackerLogRoutine routine,
                       void* user) {
  AudsysGuard g;
  audsysClearError();
  if (!validSong(song) || log < 0 || log >= 3 + 256) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  if (log >= 3 && size_t(log - 3) >= song->channelLogs.size()) {
    if (!enabled) return true;
    const size_t had = song->channelLogs.size();
    song->channelLogs.resize(size_t(log - 3) + 1);
    for (size_t i = had; i < song->channelLogs.size(); ++i) clearLog(song->channelLogs[i]);
  }
  TrackerLog& l = log < 3 ? song->logs[log] : song->channelLogs[size_t(log - 3)];
  l.enabled = enabled;
  l.interval = std::max(interval, 1);
  l.routine = routine;
  l.user = user;
  return true;
}

void audtrkPassedEnd(TrackerSong* song) {
  song->finished = 1;
  song->nextOrder = song->restartOrder >= 0 && song->restartOrder < song->songLength ? song->restartOrder : 0;
  if (!song->looping) haltSong(song);
}

const uint8_t* audtrkRowCells(TrackerSong* song, int32_t order, int32_t row) {
  if (order < 0 || order >= 256) return nullptr;
  const size_t p = song->orders[order];
  if (p >= song->patterns.size()) return nullptr;
  const TrackerPattern& pat = song->patterns[p];
  if (pat.cells.empty() || row < 0 || row >= pat.rows) return nullptr;
  const size_t at = size_t(row) * size_t(song->channelCount) * kTrkCellBytes;
  if (at + size_t(song->channelCount) * kTrkCellBytes > pat.cells.size()) return nullptr;
  return pat.cells.data() + at;
}

int32_t audtrkPatternRows(TrackerSong* song, int32_t order) {
  if (order < 0 || order >= 256) return 64;
  const size_t p = song->orders[order];
  if (p >= song->patterns.size()) return 64;
  return std::max(1, song->patterns[p].rows);
}

void audtrkSizePatterns(TrackerSong* song, int32_t filePatterns) {
  int32_t highest = -1;
  for (int32_t i = 0; i < song->songLength && i < 256; ++i) highest = std::max<int32_t>(highest, song->orders[i]);
  song->patternCount = highest + 1;
  song->patterns.assign(size_t(std::max(song->patternCount, filePatterns)), TrackerPattern{});
}

void audtrkSharedTick(TrackerSong* song, void (*rowRoutine)(TrackerSong*), void (*tickEffects)(TrackerSong*)) {
  if (song->tick == 0) {
    if (song->nextOrder >= 0) {
      song->order = song->nextOrder;
      audtrkLogEvent(song, 0, uint8_t(song->order));
    }
    if (song->nextRow >= 0) {
      song->row = song->nextRow;
      audtrkLogEvent(song, 1, uint8_t(song->row));
    }
    song->nextRow = song->nextOrder = -1;
    song->breakSeen = song->jumpSeen = false;
    rowRoutine(song);
    if (song->nextRow < 0 && song->nextOrder < 0) {
      const int32_t next = song->row + 1;
      if (next >= audtrkPatternRows(song, song->order)) {
        song->nextOrder = song->order + 1;
        song->nextRow = 0;
      } else {
        song->nextRow = next;
      }
    }
    if (song->nextOrder >= song->songLength) audtrkPassedEnd(song);
  } else {
    tickEffects(song);
  }
  if (song->speed != 0) {
    if (++song->tick >= song->speed + song->patternDelay) {
      song->tick = 0;
      song->patternDelay = 0;
    }
  } else if (song->kind == TRK_MOD || song->kind == TRK_XM) {
    song->tick = -1;
    song->finished = 1;
  }
}

int32_t audtrkWave(TrackerSong* song, int32_t waveform, int8_t position, bool randomAllowed) {
  int32_t w = waveform & 3;
  if (w == 3 && !randomAllowed) w = 0;
  const bool negative = position < 0;
  int32_t v;
  switch (w) {
    case 0: v = kVibratoTable[position & 31]; break;
    case 1: {
      v = (position & 31) * 8;
      if (negative) v = 255 - v;
      break;
    }
    case 2: v = 255; break;
    default: {
      // xorshift32: private to the song, so a script's use of the C
      // library's generator neither disturbs nor is disturbed by it.
      uint32_t x = song->randomState ? song->randomState : 0x9E3779B9u;
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      song->randomState = x;
      return int32_t(x % 511) - 255;
    }
  }
  return negative ? -v : v;
}

void audtrkEnvelopeReset(TrackerEnvelopeState& st, int32_t value) {
  st = TrackerEnvelopeState{};
  st.value = value;
  st.value16 = value << 16;
}

int32_t audtrkEnvelopeStep(const TrackerEnvelope& env, TrackerEnvelopeState& st, bool keyOff, int32_t low,
                           int32_t high) {
  const int32_t n = std::min<int32_t>(env.count, 25);
  if (st.ended || n < 1) return st.value;
  int32_t i = std::clamp(st.point, 0, n - 1);
  // Between points: ramp (a tick past the point, as an envelope position can
  // leave it, counts as arrived, so a ramp never runs on for ever).
  if (st.tick != 0 && st.tick < env.ticks[i]) {
    // Saturated: an envelope position jump can leave a ramp far out of range.
    st.value16 = audtrkSaturate(int64_t(st.value16) + st.step16);
    st.tick += 1;
    st.value = std::clamp(st.value16 >> 16, low, high);
    return st.value;
  }
  if ((env.flags & ENV_LOOP) && i == env.loopEnd && env.loopStart < n) {
    i = env.loopStart;
    st.tick = env.ticks[i];
  }
  st.point = i;
  if (i >= n - 1) {
    st.ended = 1;
    st.value = std::clamp<int32_t>(env.values[i], low, high);
    return st.value;
  }
  if ((env.flags & ENV_SUSTAIN) && i == env.sustain && !keyOff) {
    st.value = std::clamp<int32_t>(env.values[i], low, high);
    st.value16 = st.value << 16;
    return st.value;
  }
  const int32_t span = int32_t(env.ticks[i + 1]) - int32_t(env.ticks[i]);
  st.value16 = int32_t(env.values[i]) << 16;
  if (span <= 0) {
    // Ticks that do not increase: the segment ends at once.
    st.step16 = 0;
    st.point = i + 1;
    st.tick = env.ticks[i + 1];
    st.value16 = int32_t(env.values[i + 1]) << 16;
  } else {
    st.step16 = ((int32_t(env.values[i + 1]) - int32_t(env.values[i])) << 16) / span;
    st.point = i + 1;
    st.tick += 1;
  }
  st.value = std::clamp(st.value16 >> 16, low, high);
  return st.value;
}

AudioSample* audtrkNewSample(TrackerSong* song, int32_t frames, bool wide) {
  (void)song;
  if (frames < 1) return audtrkInvalidSample();
  const uint32_t mode = (wide ? AUDSYS_16BITS : AUDSYS_8BITS) | AUDSYS_MONO | AUDSYS_LOOP_OFF | AUDSYS_2D;
  AudioSample* s = AUDSYS_Sample_Alloc(-2, frames, mode, 8363, 64, 128, 255);
  if (!s) {
    int32_t err = AUDSYS_GetLastError();
    audsysSetError(err == AUDSYS_ERR_ARGUMENT || err == AUDSYS_OK ? AUDSYS_ERR_MEMORY : err);
    return nullptr;
  }
  s->middleC = 8363;
  // The song owns it from here, also when the load fails later on.
  s->releaseWithSong = 1;
  s->usedBySong = 1;
  return s;
}

void audtrkSetLoop(AudioSample* s, int32_t start, int32_t length, bool pingPong) {
  if (!audtrkSampleUsable(s)) return;
  if (start < 0 || length < 2 || start >= s->length || length > s->length - start) {
    AUDSYS_Sample_SetFlags(s, AUDSYS_LOOP_OFF);
    return;
  }
  if (AUDSYS_Sample_SetLoopPoints(s, start, start + length - 1))
    AUDSYS_Sample_SetFlags(s, pingPong ? AUDSYS_LOOP_BIDI : AUDSYS_LOOP_NORMAL);
}

// ==== install, probes ==========================================================================

void audtrkInstall() {
  AudsysGuard g;
  AudsysHooks& h = audsysHooks();
  h.musicStep = musicStep;
  h.onStartup = onStartup;
  h.onShutdown = [] {
    AUDTRK_Song_HaltAll();
    midiClose();
  };
  h.onSampleRelease = onSampleRelease;
  itInstallDecompressor();
}

void audtrkSetTickObserver(TrackerTickObserver observer, void* user) {
  AudsysGuard g;
  engine().observer = observer;
  engine().observerUser = user;
}

void audtrkSetLooping(TrackerSong* song, bool looping) {
  AudsysGuard g;
  if (!validSong(song)) return;
  song->looping = looping ? 1 : 0;
  if (song->kind == TRK_MIDI) midiSetLooping(song);
}

// ==== the API ==================================================================================

TrackerSong* AUDTRK_Song_Import(const char* name) { return importCommon(name, false, 0); }

TrackerSong* AUDTRK_Song_ImportMemory(const void* data, int32_t length) {
  return importCommon(data, true, length);
}

bool AUDTRK_Song_Release(TrackerSong* song) {
  AudsysGuard g;
  audsysClearError();
  if (!validSong(song)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  haltSong(song);
  freeSongContents(song);
  engine().songs.erase(song);
  delete song;
  return true;
}

bool AUDTRK_Song_Start(TrackerSong* song) {
  AudsysGuard g;
  audsysClearError();
  if (!validSong(song)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  if (!audsys().initialised) {
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return false;
  }
  haltSong(song);
  // One MIDI song sounds at a time: a new one halts the one playing.
  if (song->kind == TRK_MIDI) {
    EngineState& e = engine();
    for (ListNode* n = e.playing.next; n != &e.playing;) {
      TrackerSong* other = songOfPlayLink(n);
      n = n->next;
      if (other->kind == TRK_MIDI) haltSong(other);
    }
  }
  song->paused = 0;
  song->tick = 0;
  song->row = song->order = 0;
  song->nextRow = song->nextOrder = 0;
  song->patternDelay = song->rowDelay = 0;
  song->speed = song->initialSpeed;
  song->globalVolume = song->initialGlobalVolume;
  song->samplesLeft = 0;
  song->clock = 0;
  song->framesOut = 0;
  song->volumeDirty = false;
  song->randomState = 0x2545F491u;
  resetLogs(song);
  for (size_t i = 0; i < song->channels.size(); ++i) {
    TrackChannel& tc = song->channels[i];
    tc = TrackChannel{};
    listInit(&tc.voices);
    tc.pan = song->channelPan[i];
    tc.channelVolume = song->channelVolume[i];
    tc.loopCount = 0;
  }
  if (song->startHook && !song->startHook(song)) {
    song->finished = 1;
    if (AUDSYS_GetLastError() == AUDSYS_OK) audsysSetError(AUDSYS_ERR_FILE_BAD);
    return false;
  }
  audtrkSetTempo(song, song->initialTempo);
  listInit(&song->voices);
  listAppend(&engine().playing, &song->playLink);
  song->playing = 1;
  song->finished = 0;
  return true;
}

bool AUDTRK_Song_Halt(TrackerSong* song) {
  AudsysGuard g;
  audsysClearError();
  if (!validSong(song)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  haltSong(song);
  return true;
}

void AUDTRK_Song_HaltAll() {
  AudsysGuard g;
  EngineState& e = engine();
  while (!listEmpty(&e.playing)) haltSong(songOfPlayLink(e.playing.next));
}

bool AUDTRK_Song_Pause(TrackerSong* song, bool paused) {
  AudsysGuard g;
  audsysClearError();
  if (!validSong(song)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  if (song->kind == TRK_MIDI)
    midiPause(song, paused);
  else
    song->paused = paused ? 1 : 0;
  return true;
}

bool AUDTRK_Song_SetLevel(TrackerSong* song, int32_t volume) {
  AudsysGuard g;
  audsysClearError();
  if (!validSong(song)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  song->masterVolume = std::clamp(volume, 0, 256);
  song->volumeDirty = true;
  return true;
}

bool AUDTRK_Song_HasEnded(TrackerSong* song) {
  AudsysGuard g;
  audsysClearError();
  if (!validSong(song)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return true;
  }
  return song->finished != 0;
}
