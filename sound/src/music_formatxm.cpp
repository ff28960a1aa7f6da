// XM songs: the loader (packed patterns, instruments with up to 16
// delta-coded samples, envelopes) and the row and tick routines with the
// volume column, envelopes, fade-out, auto-vibrato and linear or Amiga
// frequencies.
#include <algorithm>
#include <cmath>
#include <vector>

#include "internal/audtrk_effects.h"

namespace {

// Loads XM files and plays them through a row routine and a tick routine driven by the shared tick
// helper. A note passes from the channel's instrument through that instrument's note map to an
// entry in the song's sample list, whose tuning and pan lie in a parallel list. The row routine
// sets up voices and effect memories, and the tick routine moves them on. Both step the envelopes
// before running the effect and add the auto-vibrato after it, and flush then merges base values,
// deltas, envelopes and fade into volume, pan and frequency.
constexpr int32_t kAmigaClock = 14317056;

// Effects past F are letters: G = 16 ... Z = 35.
constexpr int32_t fx(char letter) { return letter - 'A' + 10; }

const uint8_t kEmptyRow[kTrkMaxChannels * kTrkCellBytes] = {};

const uint8_t* rowCells(TrackerSong* song) {
  const uint8_t* cells = audtrkRowCells(song, song->order, song->row);
  return cells ? cells : kEmptyRow;
}

// Bit 0 of the header's flag word selects linear periods. notePeriod, xmHertz and the arpeggio
// must agree on it, since the same number means a different pitch in each system.
bool linear(const TrackerSong* song) { return (song->formatFlags & 1) != 0; }

// An instrument number past the list yields a shared empty instrument, so callers can read
// envelopes and vibrato settings without a check of their own.
const TrackerInstrument& instrumentOf(TrackerSong* song, const TrackChannel& tc) {
  static const TrackerInstrument kEmpty{};
  return tc.instrument < song->instruments.size() ? song->instruments[tc.instrument] : kEmpty;
}

// The sample index (in the song's list) an instrument plays for a note.
int32_t sampleFor(TrackerSong* song, const TrackChannel& tc, int32_t note) {
  if (tc.instrument >= song->instruments.size()) return -1;
  const TrackerInstrument& ins = song->instruments[tc.instrument];
  // The map counts samples within the instrument, and the base turns that into a song-wide index:
  // base 5 with map entry 2 gives 7. A result of -1 means there is no sample for the note.
  const int32_t k = ins.noteMap[std::clamp(note, 0, 95)];
  if (k >= 16 || k >= ins.sampleCount) return -1;
  return ins.sampleBase + k;
}

TrackerSampleInfo infoOf(TrackerSong* song, int32_t sample) {
  if (sample < 0 || sample >= int32_t(song->sampleInfo.size())) return {};
  return song->sampleInfo[size_t(sample)];
}

int32_t notePeriod(TrackerSong* song, int32_t note, int32_t sample) {
  const TrackerSampleInfo info = infoOf(song, sample);
  const int32_t real = std::clamp(note + info.relativeNote, 0, 131);
  const int32_t ft = info.finetune;
  // Linear periods fall by 64 a semitone. Note 48 with no finetune gives 7680 - 3072 = 4608, which
  // xmHertz turns into 8363 Hz. Finetune covers just under a semitone each way, as 127 / 2 takes
  // off 63.
  if (linear(song)) return 7680 - real * 64 - ft / 2;
  const int32_t t = periodAt(real);
  // Amiga periods are not evenly spaced, so finetune interpolates in 128ths towards the
  // neighbouring note. Note 0 uses the upward branch for negative finetune as well, because there
  // is no table entry below it.
  if (ft >= 0 || real == 0) return t + (periodAt(real + 1) - t) * ft / 128;
  return t + (t - periodAt(real - 1)) * ft / 128;
}

int32_t xmHertz(TrackerSong* song, const TrackerVoice* v) {
  const int32_t p = std::max(1, v->period + v->periodDelta);
  int32_t hz;
  if (linear(song))
    hz = int32_t(std::min(8363.0 * std::exp2(double(4608 - p) / 768.0), 1e9));
  else
    hz = kAmigaClock / p;
  // The frequency is negated while the owning channel's direction is 2; a voice without a channel
  // keeps its sign.
  if (v->channel && v->channel->direction == 2) hz = -hz;
  return hz;
}

int32_t xmVolume(TrackerSong* song, const TrackerVoice* v) {
  const int64_t vol = std::clamp(v->volume + v->volumeDelta, 0, 64);
  // The product needs 64 bits. At full level the factors 64, 64, 65536, 64 and 256 make 2 to the
  // power of 42, and times 255 shifted right by 43 that gives 127.
  const int64_t product = vol * v->volEnv.value * int64_t(v->fade) * song->globalVolume * song->masterVolume * 255;
  return int32_t(std::clamp<int64_t>(product >> 43, 0, 255));
}

int32_t xmPan(const TrackerVoice* v) {
  const int32_t p = std::clamp(v->pan, 0, 255), e = v->panEnv.value;
  // Envelope value 32 is neutral. The swing shrinks towards the edges so that the envelope can't
  // push far past them: pan 128 moves 4 units a step and reaches either side, pan 64 moves 2, and
  // pan 0 or 255 doesn't move. Pan 64 with value 48 gives 96.
  return std::clamp(p + ((128 - std::abs(p - 128)) / 32) * (e - 32), 0, 255);
}

void flush(TrackerSong* song, TrackerVoice* v) { audtrkVoiceFlush(song, v, xmVolume(song, v), xmPan(v), xmHertz(song, v)); }

// Runs once for a voice on the row and once on each further tick, so envelope and fade speeds
// depend on the tempo. Without a volume envelope, a released key goes silent at once.
void envelopes(TrackerSong* song, const TrackChannel& tc, TrackerVoice* v) {
  const TrackerInstrument& ins = instrumentOf(song, tc);
  if (ins.volEnv.flags & ENV_ON)
    audtrkEnvelopeStep(ins.volEnv, v->volEnv, v->keyOff != 0);
  else
    v->volEnv.value = v->keyOff ? 0 : 64;
  if (ins.panEnv.flags & ENV_ON)
    audtrkEnvelopeStep(ins.panEnv, v->panEnv, v->keyOff != 0);
  else
    v->panEnv.value = 32;
  if (v->keyOff) {
    // The fade starts at 65536 and falls only after the key is released. The loader doubles the
    // file's value, so 512 in the file takes off 1024 a step and reaches silence after 64 steps.
    v->fade = std::max(0, v->fade - ins.fadeout);
    v->flags |= VF_VOLUME;
  }
  if (ins.volEnv.flags & ENV_ON) v->flags |= VF_VOLUME;
  if (ins.panEnv.flags & ENV_ON) v->flags |= VF_PAN;
}

void autoVibrato(TrackerSong* song, const TrackChannel& tc, TrackerVoice* v) {
  const TrackerInstrument& ins = instrumentOf(song, tc);
  if (ins.vibDepth == 0) return;
  const int32_t q = v->autoVibPos & 255;
  int32_t w;
  switch (ins.vibType & 3) {
    case 0: w = kAutoVibratoTable[size_t(q)]; break;
    case 1: w = q < 128 ? 64 : -64; break;
    // This ramp falls from 0 to -64 over the first half, jumps to 64 and falls back to 0. The
    // default case below is its mirror image, rising to 64 and then from -64 back up.
    case 2: w = (128 - ((q + 128) % 256)) >> 1; break;
    default: w = (128 - ((384 - q) % 256)) >> 1; break;
  }
  int32_t amount = ins.vibDepth * w;
  if (ins.vibSweep) {
    // Fades the vibrato in: with a sweep of 10 the first step has strength 0, the next a tenth,
    // and so on until the full depth is reached. A sweep of 0 starts at full depth.
    amount = amount * v->autoVibSweep / ins.vibSweep;
    if (v->autoVibSweep < ins.vibSweep) ++v->autoVibSweep;
  }
  // Added to the delta, so it combines with vibrato or arpeggio from the same tick. It therefore
  // has to run after the effect and before the flush.
  v->periodDelta += amount >> 6;
  v->autoVibPos = (q + ins.vibRate) & 255;
  v->flags |= VF_FREQUENCY;
}

void volumeSlide(TrackChannel& tc, TrackerVoice* v) {
  v->volume = audtrkVolumeSlide(v->volume, tc.volSlideMemory, true);
  v->flags |= VF_VOLUME;
}

// XM's vibrato runs the other way round: positive positions lower the period.
void vibrato(TrackerSong* song, TrackChannel& tc, TrackerVoice* v, bool advance) {
  const int32_t wave = audtrkWave(song, tc.waveform & 3, tc.vibPos, true);
  // The lowest two bits are cleared, so the offset moves in steps of 4: depth 4 with a wave of 200
  // gives 800 >> 5 = 25, cut to 24. Rows call this without advancing, so the position moves on
  // ticks only.
  const int32_t size = ((tc.vibDepth * std::abs(wave)) >> 5) & ~3;
  v->periodDelta += wave < 0 ? size : -size;
  if (advance) audtrkAdvancePosition(tc.vibPos, tc.vibSpeed);
  v->flags |= VF_FREQUENCY;
}

// What an instrument number does to a voice.
void noteTrigger(TrackerSong* song, TrackChannel& tc, TrackerVoice* v, int32_t sample) {
  // Restores the sample's volume and pan, restarts both envelopes and undoes a key release and its
  // fade. It must come before the volume column, which may then override volume and pan.
  const AudioSample* s = audtrkSample(song, sample);
  v->volume = std::clamp(s->volume, 0, 64);
  v->pan = infoOf(song, sample).pan;
  audtrkEnvelopeReset(v->volEnv, 64);
  audtrkEnvelopeReset(v->panEnv, 32);
  v->fade = 65536;
  v->keyOff = 0;
  v->autoVibPos = v->autoVibSweep = 0;
  audtrkResetWaves(tc);
  v->flags |= VF_VOLUME | VF_PAN;
}

// The high nibble selects the command. Volumes are stored from 0x10 up, so 0x30 sets 32, and
// values above 0x50 stay at 64. Commands 6, 7, 13 and 14 act here and again on the ticks, while 8,
// 9 and 12 act on the row only.
void volumeColumnRow(TrackChannel& tc, TrackerVoice* v, int32_t vol) {
  const int32_t x = vol & 15;
  switch (vol >> 4) {
    case 1: case 2: case 3: case 4: case 5: v->volume = std::min(64, vol - 16); break;
    case 6: v->volume = audtrkVolumeStep(v->volume, -x); break;
    case 7: v->volume = audtrkVolumeStep(v->volume, x); break;
    case 8: v->volume = audtrkVolumeStep(v->volume, -x); break;
    case 9: v->volume = audtrkVolumeStep(v->volume, x); break;
    case 10: tc.vibSpeed = uint8_t(x); break;
    case 11: tc.vibDepth = uint8_t(x); break;
    case 12: v->pan = x * 16; break;
    case 13: v->pan = std::max(0, v->pan - x); break;
    case 14: v->pan = std::min(255, v->pan + x); break;
    case 15:
      // Scaled to the range of the effect's speed, with which it shares a memory: 0xF3 stores 48,
      // and 0xF0 keeps the earlier speed.
      if (x) tc.portaSpeed = uint8_t(x * 16);
      break;
    // An empty column leaves the flags alone.
    default: return;
  }
  v->flags |= VF_VOLUME | VF_PAN;
}

void volumeColumnTick(TrackerSong* song, TrackChannel& tc, TrackerVoice* v, int32_t vol) {
  const int32_t x = vol & 15;
  switch (vol >> 4) {
    case 6: v->volume = audtrkVolumeStep(v->volume, -x); v->flags |= VF_VOLUME; break;
    case 7: v->volume = audtrkVolumeStep(v->volume, x); v->flags |= VF_VOLUME; break;
    case 11:
      tc.vibDepth = uint8_t(x);
      vibrato(song, tc, v, true);
      break;
    case 13: v->pan = std::max(0, v->pan - x); v->flags |= VF_PAN; break;
    case 14: v->pan = std::min(255, v->pan + x); v->flags |= VF_PAN; break;
    case 15: audtrkTonePortamento(tc, v, tc.portaSpeed * 4); break;
    default: break;
  }
}

void xmRow(TrackerSong* song) {
  const uint8_t* row = rowCells(song);
  for (int32_t ch = 0; ch < song->channelCount; ++ch) {
    const uint8_t* cell = row + size_t(ch) * kTrkCellBytes;
    const int32_t note = cell[0], instrument = cell[1], vol = cell[2], effect = cell[3], param = cell[4];
    const int32_t x = param >> 4, y = param & 15;
    TrackChannel& tc = song->channels[size_t(ch)];
    // A slide to a note can come from effect 3, effect 5 or the volume column. In each case the
    // channel keeps its instrument and note number, and the voice goes on with its present sample.
    const bool porta = effect == 3 || effect == 5 || (vol >> 4) == 15;
    const bool hasNote = note >= 1 && note <= 96;
    if (instrument && !porta) tc.instrument = uint8_t(instrument - 1);
    if (hasNote && !porta) tc.note = uint8_t(note - 1);
    TrackerVoice* v = audtrkVoiceOf(&tc);
    // Rows that pick no new sample go on with the one the channel chose last.
    int32_t sample = tc.itSample;
    if (tc.instrument < song->instruments.size() && (hasNote || instrument)) {
      v = audtrkVoiceTake(song, &tc);
      if (!porta) {
        sample = sampleFor(song, tc, tc.note);
        tc.itSample = uint8_t(std::clamp(sample, 0, 255));
        v->sample = audtrkSample(song, sample);
      }
    } else if (tc.instrument >= song->instruments.size() && hasNote && !porta) {
      v = audtrkVoiceTake(song, &tc);
      v->sample = audtrkInvalidSample();
      sample = -1;
    }
    const bool delayed = audtrkNoteDelayTick(effect, param, 14, false) != 0;
    // Saved before the row changes them. A delayed note must not be heard yet, so these values are
    // put back below, although the channel's memories keep what the row has set.
    const int32_t keptVolume = v->volume, keptPeriod = v->period, keptPan = v->pan;
    // Takes over the last tremolo delta once the effect ends, before it is cleared below; a level
    // of 50 with delta 20 is held at 64.
    if (tc.lastEffect == 7 && effect != 7) v->volume = std::clamp(v->volume + v->volumeDelta, 0, 64);
    // A tremolo row keeps the last tick's delta: only the period delta is
    // cleared on the row.
    if (effect != 7) v->volumeDelta = 0;
    if (hasNote) {
      // A slide's target uses the tuning of the sample already playing, not that of the instrument
      // named in the cell.
      const int32_t period = notePeriod(song, note - 1, porta ? tc.itSample : sample);
      tc.notePeriod = period;
      if (porta) {
        tc.portaTarget = period;
      } else {
        v->period = period;
        v->flags = VF_START;
      }
    }
    v->periodDelta = 0;
    v->flags |= VF_FREQUENCY | VF_VOLUME;
    // Depends on the instrument number, not the note: a note alone keeps the volume, the envelope
    // positions and even a released key.
    if (instrument && tc.instrument < song->instruments.size()) noteTrigger(song, tc, v, sample);
    volumeColumnRow(tc, v, vol);
    // Comes after the trigger, which clears the release, so a cell with both an instrument and a
    // note-off ends up released.
    if (note == kTrkNoteOff || effect == fx('K')) v->keyOff = 1;
    envelopes(song, tc, v);
    switch (effect) {
      case 1:
        // Slides up and down remember their parameters separately, so a zero parameter repeats the
        // last slide in the same direction.
        if (param) tc.portaMemory = uint8_t(param);
        break;
      case 2:
        if (param) tc.portaDownMemory = uint8_t(param);
        break;
      case 3:
        if (param) tc.portaSpeed = uint8_t(param);
        break;
      case 4:
        if (x) tc.vibSpeed = uint8_t(x);
        if (y) tc.vibDepth = uint8_t(y);
        vibrato(song, tc, v, false);
        break;
      case 5:
        if (param) tc.volSlideMemory = uint8_t(param);
        break;
      case 6:
        if (param) tc.volSlideMemory = uint8_t(param);
        vibrato(song, tc, v, false);
        break;
      case 7:
        if (x) tc.tremSpeed = uint8_t(x);
        if (y) tc.tremDepth = uint8_t(y);
        break;
      case 8:
        v->pan = param;
        v->flags |= VF_PAN;
        break;
      case 9: {
        if (param) tc.offsetMemory = uint32_t(param);
        // The remembered value is used here, so a zero parameter repeats the last offset: 3 starts
        // at 768, and a following 0 does so again.
        audtrkSampleOffset(v, int64_t(tc.offsetMemory) * 256, false);
        break;
      }
      case 10:
        if (param) tc.volSlideMemory = uint8_t(param);
        break;
      case 11:
        audtrkJumpToOrder(song, param);
        break;
      case 12: v->volume = std::min(param, 64); break;
      case 13: audtrkPatternBreak(song, audtrkDecimalBreakRow(x, y)); break;
      case 14:
        switch (x) {
          case 1:
            if (y) tc.fineUpXm = uint8_t(y);
            // Fine slides move by 4 units a step, so 0x13 lowers the period by 12. The extra fine
            // slide of effect X below moves by single units, and the same 3 there lowers it by 3.
            v->period -= tc.fineUpXm * 4;
            break;
          case 2:
            if (y) tc.fineDownXm = uint8_t(y);
            v->period += tc.fineDownXm * 4;
            break;
          case 4: tc.waveform = uint8_t((tc.waveform & 0xF0) | (y & 7)); break;
          case 5:
            // Written to the song's sample info after this row's period was computed, so it
            // affects later notes, on other channels too.
            if (sample >= 0 && sample < int32_t(song->sampleInfo.size())) song->sampleInfo[size_t(sample)].finetune = int8_t(y);
            break;
          case 6:
            audtrkPatternLoop(song, tc, y);
            break;
          case 7: tc.waveform = uint8_t((tc.waveform & 0x0F) | ((y & 7) << 4)); break;
          case 8:
            v->pan = y * 16;
            v->flags |= VF_PAN;
            break;
          case 10:
            // Fine volume up and down share one memory, so a zero step in one direction can reuse
            // a step given for the other.
            if (y) tc.fineVolMemory = uint8_t(y);
            v->volume = audtrkVolumeStep(v->volume, tc.fineVolMemory);
            break;
          case 11:
            if (y) tc.fineVolMemory = uint8_t(y);
            v->volume = audtrkVolumeStep(v->volume, -tc.fineVolMemory);
            break;
          case 14: audtrkPatternDelay(song, y); break;
          default: break;
        }
        break;
      case 15: audtrkSpeedOrTempo(song, param); break;
      case fx('G'): song->globalVolume = std::min(param, 64); break;
      case fx('H'):
        // This memory belongs to the song, not the channel, so a zero parameter may continue a
        // slide that another channel began.
        if (param) song->globalSlideMemory = uint8_t(param);
        break;
      case fx('L'): {
        const TrackerInstrument& ins = instrumentOf(song, tc);
        const TrackerEnvelope& env = ins.volEnv;
        if (!(env.flags & ENV_ON) || env.count < 1) break;
        const int32_t n = env.count;
        int32_t i = 0;
        while (i < n && env.ticks[i] < param) ++i;
        TrackerEnvelopeState& st = v->volEnv;
        if (i < n - 1) {
          const int32_t span = env.ticks[i + 1] - env.ticks[i];
          st.tick = param;
          // The slope is kept in 16.16 fixed point: going from 64 to 32 in 16 ticks gives -131072,
          // or -2 a tick. Two points on the same tick would divide by zero, so they get a slope of
          // 0.
          st.step16 = span > 0 ? ((env.values[i + 1] - env.values[i]) << 16) / span : 0;
          // Far before a steep segment the line leaves any range: saturated.
          st.value16 = audtrkSaturate((int64_t(env.values[i]) << 16) + int64_t(param - env.ticks[i]) * st.step16);
          st.value = std::clamp(st.value16 >> 16, 0, 64);
          st.point = i + 1;
          st.ended = 0;
        } else {
          st.value = std::clamp<int32_t>(env.values[n - 1], 0, 64);
          st.value16 = st.value << 16;
          st.point = n - 1;
          st.ended = 1;
        }
        v->flags |= VF_VOLUME;
        break;
      }
      case fx('P'):
        if (param) tc.panSlideMemory = uint8_t(param);
        break;
      case fx('R'):
        if (param) {
          tc.retrigKind = uint8_t(x);
          tc.retrigInterval = uint8_t(y);
        }
        break;
      case fx('T'):
        audtrkTremorParam(tc, param);
        audtrkTremor(tc, v);
        break;
      case fx('X'):
        if (x == 1) {
          if (y) tc.fineUpXm = uint8_t(y);
          v->period -= y ? y : 0;
        } else if (x == 2) {
          if (y) tc.fineDownXm = uint8_t(y);
          v->period += y ? y : 0;
        }
        break;
      case fx('Z'): audtrkLogEvent(song, 2, uint8_t(param)); break;
      default: break;
    }
    if (delayed) {
      // Nothing is sent on the row: the note waits for its tick.
      v->volume = keptVolume;
      v->period = keptPeriod;
      v->pan = keptPan;
      // With the flags cleared and the flush skipped, the voice sends nothing until the tick
      // routine reaches the delay tick.
      v->flags = 0;
      tc.lastEffect = uint8_t(effect);
      continue;
    }
    autoVibrato(song, tc, v);
    tc.lastEffect = uint8_t(effect);
    flush(song, v);
  }
}

void retrigger(TrackerSong* song, TrackChannel& tc, TrackerVoice* v) {
  // Unlike effect E9 this uses the stored interval and volume change, and it restarts the sample
  // at its present period without flagging the frequency.
  if (!audtrkRetrigger(song, tc, tc.retrigInterval, tc.retrigKind, v->volume, RETRIG_THIRDS)) return;
  v->flags |= VF_START | VF_VOLUME;
}

void xmTickEffects(TrackerSong* song) {
  const uint8_t* row = rowCells(song);
  for (int32_t ch = 0; ch < song->channelCount; ++ch) {
    const uint8_t* cell = row + size_t(ch) * kTrkCellBytes;
    const int32_t vol = cell[2], effect = cell[3], param = cell[4], x = param >> 4, y = param & 15;
    TrackChannel& tc = song->channels[size_t(ch)];
    TrackerVoice* v = audtrkVoiceOf(&tc);
    v->flags = 0;
    v->periodDelta = 0;
    if (effect != 7) v->volumeDelta = 0;
    // Repeats the row's note setup from what the channel stored: note number, instrument and
    // period. The volume column is applied once more because the row put the old volume and pan
    // back.
    if (song->tick == audtrkNoteDelayTick(effect, param, 14, false)) {
      // The delayed note starts now.
      v = audtrkVoiceTake(song, &tc);
      const int32_t sample = sampleFor(song, tc, tc.note);
      tc.itSample = uint8_t(std::clamp(sample, 0, 255));
      v->sample = audtrkSample(song, sample);
      v->period = tc.notePeriod;
      v->flags |= VF_START | VF_FREQUENCY | VF_VOLUME;
      if (cell[1]) noteTrigger(song, tc, v, sample);
      volumeColumnRow(tc, v, vol);
    }
    // The order matters: the volume column and the effect work on the voice after the envelopes
    // have stepped, and the auto-vibrato comes last so that it adds to their period delta.
    envelopes(song, tc, v);
    volumeColumnTick(song, tc, v, vol);
    switch (effect) {
      case 0:
        if (param) {
          const int32_t m = song->tick % 3;
          const int32_t add = m == 1 ? x : (m == 2 ? y : 0);
          if (add) {
            // A semitone is 64 units in linear mode, so 0x47 lowers the period by 256 on tick 1
            // and by 448 on tick 2. Amiga periods need the difference between two table entries
            // instead.
            if (linear(song))
              v->periodDelta -= add * 64;
            else
              v->periodDelta += periodAt(tc.note + add) - periodAt(tc.note);
          }
          v->flags |= VF_FREQUENCY;
        }
        break;
      case 1:
        // The floor keeps the period positive however long the slide lasts; the downward slide has
        // a ceiling to match.
        v->period = std::max(56, v->period - tc.portaMemory * 4);
        v->flags |= VF_FREQUENCY;
        break;
      case 2:
        v->period = std::min(1 << 20, v->period + tc.portaDownMemory * 4);
        v->flags |= VF_FREQUENCY;
        break;
      case 3: audtrkTonePortamento(tc, v, tc.portaSpeed * 4); break;
      case 4: vibrato(song, tc, v, true); break;
      case 5:
        audtrkTonePortamento(tc, v, tc.portaSpeed * 4);
        volumeSlide(tc, v);
        break;
      case 6:
        vibrato(song, tc, v, true);
        volumeSlide(tc, v);
        break;
      case 7: audtrkTremolo(song, tc, v); break;
      case 10: volumeSlide(tc, v); break;
      case 14:
        if (x == 9 && audtrkRetrigger(song, tc, y, 0, v->volume, 0)) v->flags |= VF_START | VF_FREQUENCY | VF_VOLUME;
        if (x == 12) audtrkNoteCut(song, v, y);
        break;
      case fx('H'): {
        // Runs once for each channel that carries the effect, so two such channels slide twice as
        // fast. Channels flushed earlier in this tick still used the old value.
        song->globalVolume = audtrkVolumeSlide(song->globalVolume, song->globalSlideMemory, true);
        v->flags |= VF_VOLUME;
        break;
      }
      case fx('P'): {
        const int32_t px = tc.panSlideMemory >> 4, py = tc.panSlideMemory & 15;
        // The high nibble wins if both are set: 0x35 moves right by 3, and 0x05 moves left by 5.
        v->pan = px ? std::min(255, v->pan + px) : std::max(0, v->pan - py);
        v->flags |= VF_PAN;
        break;
      }
      case fx('R'): retrigger(song, tc, v); break;
      case fx('T'): audtrkTremor(tc, v); break;
      default: break;
    }
    autoVibrato(song, tc, v);
    flush(song, v);
  }
}

void xmTick(TrackerSong* song) { audtrkSharedTick(song, xmRow, xmTickEffects); }

// Reads an instrument's envelope at `at` (12 points) with its count, sustain
// and loop points and type.
void readEnvelope(const ByteView& f, size_t at, uint32_t count, uint32_t sustain, uint32_t loopStart,
                  uint32_t loopEnd, uint32_t type, TrackerEnvelope& env) {
  // The count is limited to the 12 stored points, and the checks on the sustain and loop points
  // below rely on this limited count.
  env.count = uint8_t(std::min<uint32_t>(count, 12));
  for (int i = 0; i < 12; ++i) {
    env.ticks[i] = uint16_t(f.u16le(at + size_t(i) * 4));
    // Limited before the cast, so that large values can't turn negative in 8 bits.
    env.values[i] = int8_t(std::min<uint32_t>(f.u16le(at + size_t(i) * 4 + 2), 64));
  }
  env.flags = uint8_t(type & (ENV_ON | ENV_SUSTAIN | ENV_LOOP));
  // Points at or past the count switch their feature off.
  env.sustain = uint8_t(sustain);
  if (sustain >= env.count) env.flags &= ~ENV_SUSTAIN;
  env.loopStart = uint8_t(loopStart);
  env.loopEnd = uint8_t(loopEnd);
  if (loopStart >= env.count || loopEnd >= env.count || loopStart > loopEnd) env.flags &= ~ENV_LOOP;
  // A single point has no segment to follow. Effect L relies on this too, as an enabled envelope
  // has at least two points.
  if (env.count < 2) env.flags &= ~ENV_ON;
}

// Unpacks a pattern's packed cells, never past rows x channels nor past
// `end`.
void unpackPattern(const ByteView& f, size_t p, size_t end, int32_t rows, int32_t channels, TrackerPattern& pat) {
  pat.rows = rows;
  const size_t cells = size_t(rows) * size_t(channels);
  pat.cells.assign(cells * kTrkCellBytes, 0);
  // Yields 0 once the packed data ends, so a cell that is cut off is completed with empty fields.
  auto next = [&]() -> uint32_t { return p < end ? f.u8(p++) : 0; };
  for (size_t c = 0; c < cells && p < end; ++c) {
    uint8_t* cell = &pat.cells[c * kTrkCellBytes];
    const uint32_t b = next();
    uint32_t note = 0, ins = 0, vol = 0, eff = 0, par = 0;
    // With the top bit set, the low five bits tell which fields follow, so 0x83, 49, 2 is note 49
    // with instrument 2 and nothing else. Without it the byte is the note itself, and four more
    // bytes follow.
    if (b & 0x80) {
      if (b & 1) note = next();
      if (b & 2) ins = next();
      if (b & 4) vol = next();
      if (b & 8) eff = next();
      if (b & 16) par = next();
    } else {
      note = b;
      ins = next();
      vol = next();
      eff = next();
      par = next();
    }
    // Note 97 is the file's note-off and becomes the shared marker; other values outside 1 to 96
    // count as no note.
    cell[0] = note == 97 ? kTrkNoteOff : (note >= 1 && note <= 96 ? uint8_t(note) : 0);
    cell[1] = ins > 128 ? 0 : uint8_t(ins);
    cell[2] = uint8_t(vol);
    cell[3] = eff <= 35 ? uint8_t(eff) : 0;
    cell[4] = uint8_t(par);
  }
}

}  // namespace

// Patterns and instruments have no offset table, so a running position walks the file and each
// block must move it by its declared size. A file with another signature is reported as not XM,
// while limits that are broken further on make the load fail.
ReadResult xmLoadSong(TrackerSong* song, std::span<const uint8_t> file) {
  const ByteView f{file};
  if (!f.tag(0, "Extended Module: ") || f.u8(37) != 26) return readNotMine();
  song->kind = TRK_XM;
  song->masterVolume = 256;
  song->initialGlobalVolume = 64;
  for (int i = 0; i < 20; ++i) song->title[i] = char(f.u8(size_t(17 + i)));
  const uint32_t headerSize = f.u32le(60);
  const uint32_t length = f.u16le(64), restart = f.u16le(66), channels = f.u16le(68);
  const uint32_t patterns = f.u16le(70), instruments = f.u16le(72);
  // These limits are checked before the fixed-size tables of the song are filled.
  if (!f.has(60, 20 + 256) || channels < 1 || channels > 64 || length < 1 || length > 256 || patterns > 256 ||
      instruments > 128)
    return readFailed(AUDSYS_ERR_FILE_BAD);
  song->formatFlags = uint16_t(f.u16le(74));
  song->initialSpeed = int32_t(f.u16le(76));
  song->initialTempo = int32_t(f.u16le(78));
  song->channelCount = int32_t(channels);
  song->songLength = int32_t(length);
  // A restart position past the end falls back to the first order.
  song->restartOrder = restart < length ? int32_t(restart) : 0;
  for (int i = 0; i < 256; ++i) song->orders[i] = uint8_t(f.u8(80 + size_t(i)));
  for (uint32_t c = 0; c < channels; ++c) song->channelPan[c] = 128;
  audtrkSizePatterns(song, int32_t(patterns));

  size_t at = 60 + size_t(headerSize);
  for (uint32_t p = 0; p < patterns; ++p) {
    if (!f.has(at, 9)) return readFailed(AUDSYS_ERR_FILE_BAD);
    const uint32_t headerLength = f.u32le(at);
    uint32_t rows = f.u16le(at + 5);
    const uint32_t packed = f.u16le(at + 7);
    if (rows > 256) return readFailed(AUDSYS_ERR_FILE_BAD);
    if (rows == 0) rows = 64;
    // A header may be longer than the nine bytes read here, and the extra is skipped. A shorter
    // declared length is raised to nine so that the data can't overlap the fields.
    const size_t data = at + std::max<size_t>(9, headerLength);
    TrackerPattern& pat = song->patterns[p];
    // Set even when there is no packed data, so an empty pattern still lasts for its rows.
    pat.rows = int32_t(rows);
    if (packed > 0 && data < file.size())
      unpackPattern(f, data, std::min(file.size(), data + packed), int32_t(rows), int32_t(channels), pat);
    // Moves by the declared size, not by what was decoded, so a pattern that ends early doesn't
    // shift the ones after it.
    at = data + packed;
  }

  song->instruments.assign(instruments, TrackerInstrument{});
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < instruments; ++i) {
    TrackerInstrument& ins = song->instruments[i];
    // Taken before this instrument's samples are added, so sample k of it ends up at base + k.
    ins.sampleBase = int32_t(song->samples.size());
    if (!f.has(at, 29)) break;  // the file ends: the rest are empty instruments
    const uint32_t size = f.u32le(at);
    for (int k = 0; k < 22; ++k) ins.name[k] = char(f.u8(at + 4 + size_t(k)));
    const uint32_t count = f.u16le(at + 27);
    if (count > 16) return readFailed(AUDSYS_ERR_FILE_BAD);
    if (count > 0) {
      for (int n = 0; n < 96; ++n) ins.noteMap[n] = uint8_t(f.u8(at + 33 + size_t(n)));
      readEnvelope(f, at + 129, f.u8(at + 225), f.u8(at + 227), f.u8(at + 228), f.u8(at + 229), f.u8(at + 233),
                   ins.volEnv);
      readEnvelope(f, at + 177, f.u8(at + 226), f.u8(at + 230), f.u8(at + 231), f.u8(at + 232), f.u8(at + 234),
                   ins.panEnv);
      ins.vibType = uint8_t(f.u8(at + 235));
      ins.vibSweep = uint8_t(f.u8(at + 236));
      ins.vibDepth = uint8_t(f.u8(at + 237));
      ins.vibRate = uint8_t(f.u8(at + 238));
      ins.fadeout = int32_t(f.u16le(at + 239)) * 2;
    }
    // Skips the whole header by its own size, whichever fields were read from it.
    at += size;
    ins.sampleCount = int32_t(count);
    struct Header {
      size_t at;
      uint32_t length, loopStart, loopLength, type;
      int32_t volume, finetune, pan, relative;
    };
    // All sample headers of an instrument come before its first sample data, so they are gathered
    // first and the data is walked in a second pass.
    std::vector<Header> headers(count);
    for (uint32_t k = 0; k < count; ++k, at += 40) {
      Header& h = headers[k];
      h.at = at;
      h.length = f.u32le(at);
      h.loopStart = f.u32le(at + 4);
      h.loopLength = f.u32le(at + 8);
      h.volume = int32_t(f.u8(at + 12));
      h.finetune = int8_t(f.u8(at + 13));
      h.type = f.u8(at + 14);
      h.pan = int32_t(f.u8(at + 15));
      h.relative = int8_t(f.u8(at + 16));
    }
    for (uint32_t k = 0; k < count; ++k) {
      const Header& h = headers[k];
      const bool wide = (h.type & 16) != 0;
      const size_t width = wide ? 2 : 1;
      const size_t from = at;
      // Advances by the full declared length even if the file holds less, which keeps the position
      // in step for the next sample.
      at += h.length;
      // No more frames than the file holds.
      const size_t available = from < file.size() ? (file.size() - from) / width : 0;
      const int64_t frames = std::min<int64_t>(h.length / width, int64_t(available));
      AudioSample* s = audtrkInvalidSample();
      if (frames >= 1) {
        s = audtrkNewSample(song, int32_t(frames), wide);
        if (!s) return readFailed(AUDSYS_GetLastError());
        for (int n = 0; n < 22; ++n) s->name[n] = char(f.u8(h.at + 18 + size_t(n)));
        s->name[22] = 0;
        bytes.assign(size_t(frames) * width, 0);
        std::copy_n(file.begin() + int64_t(from), bytes.size(), bytes.begin());
        AUDSYS_Sample_Upload(s, bytes.data(), (wide ? AUDSYS_16BITS : AUDSYS_8BITS) | AUDSYS_MONO | AUDSYS_DELTA);
        s->volume = std::min(h.volume, 64);
        const uint32_t loop = h.type & 3;
        // Lengths in the header are in bytes, so 16-bit samples halve them to get frames. The loop
        // is cut to the loaded part: start 100 and length 900 in 600 frames leave 500.
        const int64_t ls = h.loopStart / width, ll = h.loopLength / width;
        if (loop && ll > 0 && ls < frames)
          audtrkSetLoop(s, int32_t(ls), int32_t(std::min<int64_t>(ll, frames - ls)), (loop & 2) != 0);
      }
      // Added even when the sample is empty. The sample list and the info list must grow together,
      // or the indexes from sampleFor would point to the wrong entries.
      song->samples.push_back(s);
      TrackerSampleInfo info;
      info.finetune = int8_t(h.finetune);
      info.relativeNote = int8_t(h.relative);
      info.pan = uint8_t(h.pan);
      song->sampleInfo.push_back(info);
    }
  }
  song->instrumentCount = int32_t(instruments);
  song->tickRoutine = xmTick;
  return readOk();
}
