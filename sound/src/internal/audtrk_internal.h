// The tracker song model shared by the format players (MOD, S3M, XM, IT),
// the song engine's calls they use, and the probes the tests use.  Internal
// to the sound library.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "audsys/audtrk.h"
#include "vexil/byte_reader.h"
#include "internal/audsys_formats.h"
#include "internal/audsys_internal.h"

// ---- format kinds, change flags ------------------------------------------------------
enum : uint8_t { TRK_MOD = 1, TRK_S3M = 2, TRK_XM = 3, TRK_IT = 4, TRK_MIDI = 5 };

// What a voice's flush sends to its library channel, in this order: cull,
// start (8), volume (2), pan (4), frequency (1), stop (32).
enum : uint8_t {
  VF_FREQUENCY = 1,
  VF_VOLUME = 2,
  VF_PAN = 4,
  VF_START = 8,
  VF_SURROUND_ON = 16,
  VF_STOP = 32,
  VF_SURROUND_OFF = 64,
};

constexpr int32_t kTrkMaxChannels = 64;
constexpr int32_t kTrkCellBytes = 5;  // note, instrument, volume column, effect, parameter
constexpr int32_t kTrkNoteOff = 255;  // cell note: key off or note cut

// ---- tables ------------------------------------------------------------------------
extern const std::array<int32_t, 132> kPeriodTable;   // quarter MOD periods, 11 octaves
extern const std::array<int32_t, 144> kItPeriodTable;  // the same, one octave up
extern const int32_t kModFinetuneRate[16];  // C-4 rate by finetune nibble
extern const uint8_t kVibratoTable[32];     // half sine 0..255
extern const std::array<int8_t, 256> kAutoVibratoTable;  // round(64 sin(2 pi i / 256))

// Lookups clamp their index into the table.
inline int32_t periodAt(int32_t i) { return kPeriodTable[size_t(i < 0 ? 0 : (i > 131 ? 131 : i))]; }
inline int32_t itPeriodAt(int32_t i) { return kItPeriodTable[size_t(i < 0 ? 0 : (i > 143 ? 143 : i))]; }

// ---- records -------------------------------------------------------------------------
struct TrackerEnvelopeState {
  int32_t tick, point, value16, value, step16;
  uint8_t ended;
};

// One per library channel (global, indexed by channel number), so that a
// voice is found from the channel it owns.  The placeholder voice has no
// channel: a row processed on it sounds nowhere.
struct TrackerVoice {
  ListNode link;  // in its track channel's voice list
  MixChannel* channel;
  AudioSample* sample;
  int32_t handle;
  uint8_t instrument, note, sampleNumber, background;
  uint8_t flags, nna, envFlags;
  int32_t period, volume, pan;
  int32_t volumeDelta, periodDelta, panDelta;
  int32_t sampleGlobalVolume;
  TrackerEnvelopeState volEnv, panEnv, pitchEnv;
  uint8_t fading;
  int32_t fade;
  int32_t autoVibPos, autoVibSweep;
  uint8_t keyOff;
};

struct TrackChannel {
  ListNode voices;  // circular list of TrackerVoice::link
  uint8_t instrument, note, realNote, itSample;
  int32_t notePeriod;
  uint8_t lastEffect;
  int32_t noteVolume, pan, volumeDelta;
  uint32_t offsetMemory;
  int32_t channelVolume;
  uint8_t portaMemory, portaDownMemory, fineUpMemory, fineDownMemory;
  uint8_t volSlideMemory, panSlideMemory;
  uint8_t retrigKind, retrigInterval, retrigCount;
  int32_t portaTarget;
  uint8_t portaSpeed, portaDone;
  int8_t vibPos;
  uint8_t vibSpeed, vibDepth, vibKind;
  int8_t tremPos;
  uint8_t tremSpeed, tremDepth;
  int32_t panbrelloPos;
  uint8_t panbrelloSpeed, panbrelloDepth;
  uint8_t tremorCount, tremorOn, tremorOff;
  uint8_t arpMemory;
  int32_t loopRow, loopCount;
  uint8_t chanVolSlideMemory, sMemory;
  uint8_t waveform;  // bits 0-1 vibrato, 2 no vibrato retrigger, 4-5 tremolo, 6 no tremolo retrigger
  uint8_t fineVolMemory, fineUpXm, fineDownXm;
  uint8_t highOffset, volColumnMemory;
  // A delayed note (EDx/SDx) keeps what the row found until its tick.
  int32_t heldPeriod, heldVolume;
};

// An envelope of an instrument: points (tick, value), with sustain and loop
// (XM: one sustain point; IT: a sustain loop from `sustain` to `sustainEnd`).
enum : uint8_t { ENV_ON = 1, ENV_SUSTAIN = 2, ENV_LOOP = 4, ENV_CARRY = 8, ENV_FILTER = 16 };
struct TrackerEnvelope {
  uint8_t flags = 0;
  uint8_t count = 0;
  uint8_t sustain = 0, sustainEnd = 0, loopStart = 0, loopEnd = 0;
  uint16_t ticks[25] = {};
  int8_t values[25] = {};
};

// Extra per-sample values of the formats with instruments.
struct TrackerSampleInfo {
  int8_t finetune = 0;
  int8_t relativeNote = 0;
  uint8_t pan = 128;  // XM default pan 0-255; IT: 0-64 with bit 7 = use it
  uint8_t globalVolume = 64;  // IT 0-64
  uint8_t vibSpeed = 0, vibDepth = 0, vibRate = 0, vibType = 0;  // IT auto-vibrato
};

struct TrackerInstrument {
  char name[32] = {};
  // IT: new-note action, duplicate check type and action, pitch-pan
  // separation and centre, global volume 0-128, default pan (bit 7: none),
  // and the keyboard (note, sample) by note.
  uint8_t nna = 0, dupType = 0, dupAction = 0;
  int8_t pitchPanSep = 0;
  uint8_t pitchPanCentre = 60, globalVolume = 128, defaultPan = 128;
  uint8_t keyNote[120] = {}, keySample[120] = {};
  int32_t sampleBase = 0;   // index of its first sample in the song's list
  int32_t sampleCount = 0;
  uint8_t noteMap[96] = {};  // sample within the instrument, by note (XM)
  TrackerEnvelope volEnv, panEnv, pitchEnv;
  uint8_t vibType = 0, vibSweep = 0, vibDepth = 0, vibRate = 0;
  int32_t fadeout = 0;
};

struct TrackerPattern {
  int32_t rows = 64;
  std::vector<uint8_t> cells;  // rows x channels x 5 bytes; empty = an empty pattern
};

// Timed entries the players write (orders, rows, a third kind, and one log
// per song channel); the music unit hands the due ones to their routines.
struct TrackerSong;
// `log`: 0 orders, 1 rows, 2 the third kind, 3 + n song channel n.
using TrackerLogRoutine = void (*)(TrackerSong* song, int32_t log, uint8_t value, void* user);
struct TrackerLogEntry {
  int64_t time;  // ms x 256, -1 when empty or fired
  uint8_t value;
  TrackerLogRoutine routine;
  void* user;
};
struct TrackerLog {
  TrackerLogEntry entries[256];
  int32_t write, read;
  bool enabled;
  int32_t interval;
  TrackerLogRoutine routine;  // given to each entry written
  void* user;
};

namespace midisynth {
struct Player;
}
using TrackerTickRoutine = void (*)(TrackerSong*);
using TrackerStartHook = bool (*)(TrackerSong*);

struct TrackerSong {
  ListNode playLink;  // first: in the list of playing songs
  ListNode voices;    // the library channels this song's voices own (MixChannel::link)
  uint8_t kind = 0;
  uint16_t compatVersion = 0;
  char title[32] = {};
  std::vector<TrackerPattern> patterns;
  std::vector<AudioSample*> samples;  // null-free: "Invalid Sample" marks an empty slot
  std::vector<TrackChannel> channels;
  std::vector<TrackerInstrument> instruments;
  std::vector<TrackerSampleInfo> sampleInfo;  // parallel to `samples` (XM, IT)
  int32_t songLength = 0, patternCount = 0, instrumentCount = 0, sampleCount = 0, channelCount = 0;
  int32_t initialSpeed = 6, initialTempo = 125;
  uint8_t channelPan[kTrkMaxChannels] = {};
  uint8_t channelVolume[kTrkMaxChannels] = {};
  uint8_t initialGlobalVolume = 64;
  int32_t masterVolume = 256;
  float panSeparation = 1.0f;
  float speedScale = 1.0f;
  int32_t globalVolume = 64;
  uint8_t globalSlideMemory = 0;
  uint8_t orders[256] = {};
  int32_t restartOrder = 0;
  uint16_t formatFlags = 0;
  uint8_t paused = 0, playing = 0, finished = 1, looping = 1;
  bool volumeDirty = false;  // the master volume changed: every voice resends its volume
  int32_t tick = 0, speed = 6, row = 0, order = 0;
  int32_t patternDelay = 0, rowDelay = 0;
  int32_t nextRow = 0, nextOrder = 0;
  bool breakSeen = false, jumpSeen = false;  // B and D within the current row
  int32_t tempo = 125;
  int32_t samplesPerTick = 0, samplesLeft = 0;
  int32_t voiceLimit = 0, cullThreshold = 0;
  TrackerStartHook startHook = nullptr;
  TrackerTickRoutine tickRoutine = nullptr;
  // Clock: ms x 256 since start; frames mixed since start.
  int64_t clock = 0;
  int64_t framesOut = 0;
  TrackerLog logs[3] = {};
  // IT: the row decoder over the packed pattern and the current row's cells.
  struct ItDecoder {
    const uint8_t* data = nullptr;
    size_t length = 0, pos = 0;
    int32_t pattern = -1, rowsDecoded = 0;
    uint8_t lastMask[64] = {}, lastNote[64] = {}, lastIns[64] = {}, lastVol[64] = {}, lastEff[64] = {},
            lastParam[64] = {};
  } it;
  uint8_t itCells[64 * kTrkCellBytes] = {};
  std::vector<TrackerLog> channelLogs;  // up to 256, made on demand
  uint32_t randomState = 1;             // waveform 3's private generator
  // MIDI songs: the standard MIDI file's bytes, the ticks where its events
  // lie (track ends too, ascending) and its ticks per quarter note, the
  // synthesiser's player while the song plays, and the player's tick after
  // the last render.
  std::vector<uint8_t> midiBytes;
  std::vector<uint64_t> midiStops;
  uint32_t midiDivision = 0;
  midisynth::Player* midiPlayer = nullptr;
  int32_t midiLastTick = 0;
};

// ---- the engine's calls for the players ------------------------------------------
// The placeholder sample: an empty record the flush never starts.
AudioSample* audtrkInvalidSample();
inline bool audtrkSampleUsable(const AudioSample* s) {
  return s && s != audtrkInvalidSample() && s->data && s->length > 0;
}
// The song's sample `index` (0-based), or the placeholder.
AudioSample* audtrkSample(TrackerSong* song, int32_t index);

void audtrkSetTempo(TrackerSong* song, int32_t bpm);
// Samples per tick for a tempo at a mix rate (the tick clock's rule).
int32_t audtrkTickFrames(int32_t mixRate, int32_t bpm, float speedScale);
// The channel's current voice, taking one when it has none or when its
// library channel was taken back (halted); the placeholder when no library
// channel is free.
TrackerVoice* audtrkVoiceTake(TrackerSong* song, TrackChannel* tc);
// The channel's current voice without taking one (the placeholder if none).
TrackerVoice* audtrkVoiceOf(TrackChannel* tc);
void audtrkVoiceFree(TrackerVoice* v);
// A further voice for the channel, appended to its list (IT new-note
// actions); the placeholder when no library channel is free.
TrackerVoice* audtrkVoiceTakeNew(TrackerSong* song, TrackChannel* tc);
TrackerVoice* audtrkPlaceholderVoice();
// Resets a voice's note state (volume 64, pan 128, envelopes, fade).
void audtrkVoiceReset(TrackerVoice* v);
// Sends the voice's change flags to its library channel in the fixed order.
// `volume` (0-255) and `hertz` come from the format's formulas.
void audtrkVoiceFlush(TrackerSong* song, TrackerVoice* v, int32_t volume, int32_t pan, int32_t hertz);

// Logs an event: kind 0 order, 1 row, 2 other, 3 per channel (value's low
// byte; the players log a channel's number when its voice starts a sample).
// The entry's time is when the block reaches the listener.
void audtrkLogEvent(TrackerSong* song, int32_t kind, uint8_t value);
// Enables or disables a log (as `TrackerLogRoutine` numbers them; the order
// log keeps every `interval`-th tick's entries).  The routine runs on the
// mixer thread with the library lock held, when the music unit reaches the
// entry's time.  False for a bad song or log number.
bool audtrkSetEventLog(TrackerSong* song, int32_t log, bool enabled, int32_t interval, TrackerLogRoutine routine,
                       void* user);

// The shared tick routine of MOD, S3M and XM: row on tick 0, `tickEffects`
// on the others, then the row and order advance.
void audtrkSharedTick(TrackerSong* song, void (*rowRoutine)(TrackerSong*),
                      void (*tickEffects)(TrackerSong*));
// The song passed its last order: finished, halted when not looping, and the
// next order is the restart order.
void audtrkPassedEnd(TrackerSong* song);

// Waveforms 0-3 (sine, ramp, square, random) at a signed position; the
// result is -255..255.  `randomAllowed` false makes waveform 3 a sine.
int32_t audtrkWave(TrackerSong* song, int32_t waveform, int8_t position, bool randomAllowed);
inline void audtrkAdvancePosition(int8_t& pos, int32_t speed) {
  int32_t p = pos + speed;
  while (p > 31) p -= 64;
  pos = int8_t(p);
}

// A 16.16 envelope value held within 32 bits.
inline int32_t audtrkSaturate(int64_t value16) {
  return int32_t(std::clamp<int64_t>(value16, INT32_MIN, INT32_MAX));
}

// One step of an envelope (once per tick): the value, 0-64.  `keyOff`
// releases a sustain.
int32_t audtrkEnvelopeStep(const TrackerEnvelope& env, TrackerEnvelopeState& st, bool keyOff, int32_t low = 0,
                           int32_t high = 64);
void audtrkEnvelopeReset(TrackerEnvelopeState& st, int32_t value);

// Cells of a row, or null past the pattern (or for a missing one).
const uint8_t* audtrkRowCells(TrackerSong* song, int32_t order, int32_t row);
int32_t audtrkPatternRows(TrackerSong* song, int32_t order);
// Pattern slots for the orders played and the file's own count.
void audtrkSizePatterns(TrackerSong* song, int32_t filePatterns);

// ---- loaders -----------------------------------------------------------------------
ReadResult modLoadSong(TrackerSong* song, std::span<const uint8_t> file);
ReadResult s3mLoadSong(TrackerSong* song, std::span<const uint8_t> file);
ReadResult xmLoadSong(TrackerSong* song, std::span<const uint8_t> file);
ReadResult itLoadSong(TrackerSong* song, std::span<const uint8_t> file);
// The IT player's tick routine and start hook, which its loader installs.
void itTick(TrackerSong* song);
bool itStart(TrackerSong* song);
ReadResult midiLoadSong(TrackerSong* song, std::span<const uint8_t> file);

// ---- MIDI songs --------------------------------------------------------------------
// Starting, halting and pausing the synthesiser's player of a MIDI song; the
// music unit renders it with `midiRender`, false when the song has ended.
bool midiStart(TrackerSong* song);
void midiStop(TrackerSong* song);
void midiPause(TrackerSong* song, bool paused);
void midiSetLooping(TrackerSong* song);
bool midiRender(TrackerSong* song, void* buffer, int32_t frames);
// Frees the synthesiser (library shutdown).
void midiClose();
// The master volume (0-256) in hundredths of a decibel, and as a gain.
int32_t midiVolumeCentibels(int32_t volume);
float midiVolumeGain(int32_t volume);
// The soundfont used with start-up flag bit 0 or when no other loads; null
// restores the system's General MIDI soundfont (tests).
void midiSetDefaultSoundfont(const char* path);

// IT sample decompression: `count` samples from `srcBytes` of blocks (each a
// u16 byte count and its bits).  False on a width error (what was decoded
// stays, the rest is zero); running out of blocks leaves the rest zero.
bool itDecode8(const uint8_t* src, size_t srcBytes, int8_t* dst, uint32_t count, bool it215);
bool itDecode16(const uint8_t* src, size_t srcBytes, int16_t* dst, uint32_t count, bool it215);
// The most samples the blocks in `srcBytes` can yield.
int64_t itCompressedFrames(const uint8_t* src, size_t srcBytes, bool wide);
// Installs the decoders as the upload's decompressor.
void itInstallDecompressor();

// A song sample made by a loader (slot outside the table), 8- or 16-bit.
// Null with the error set when it cannot be had; `frames` < 1 gives the
// placeholder.
AudioSample* audtrkNewSample(TrackerSong* song, int32_t frames, bool wide);
// Normal loop over [start, start + length); anything that does not fit is
// no loop.
void audtrkSetLoop(AudioSample* s, int32_t start, int32_t length, bool pingPong);

// Bounded little- and big-endian reads of a file image: 0 past the end.
using vx::ByteView;

// ---- install, probes ---------------------------------------------------------------
// Fills the library's music hooks (idempotent).
void audtrkInstall();
// Called after each tick routine with the song's output frame (frames mixed
// since its start).  Null removes it.
using TrackerTickObserver = void (*)(TrackerSong* song, int64_t frame, void* user);
void audtrkSetTickObserver(TrackerTickObserver observer, void* user);
void audtrkSetLooping(TrackerSong* song, bool looping);
