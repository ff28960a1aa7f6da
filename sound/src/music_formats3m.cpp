// S3M songs: the loader (channel mapping, pan table, unsigned 8/16-bit
// samples, packed patterns) and the row and tick routines of the S3M
// effect set.
#include <algorithm>
#include <vector>

#include "internal/audtrk_effects.h"

namespace {

// Turns an S3M file into a TrackerSong and plays it tick by tick. The loader fills in the channel
// map, order list, patterns and samples, then hands the song its tick routine, which passes a row
// routine and a tick routine to the shared tick helper. The row routine starts notes and stores
// effect parameters in the channel; the tick routine reads them back, which is how a zero
// parameter carries on with an earlier value. Voices hold a base volume and period plus temporary
// deltas, and flush combines these with the song's volumes for output.
constexpr int32_t kAmigaClock = 14317056;

// Effects by letter: A = 1 ... Z = 26.
constexpr int32_t fx(char letter) { return letter - 'A' + 1; }

// Full volume 64 with global volume 64 and master volume 256 multiplies to 1048576, which the
// shift by 13 turns into 128. A tremolo delta can push the sum below zero, and the clamp then
// gives silence.
int32_t s3mVolumeOut(TrackerSong* song, const TrackerVoice* v) {
  return std::clamp((v->volume + v->volumeDelta) * song->globalVolume * song->masterVolume >> 13, 0, 255);
}

// Converts the period to a frequency by dividing the clock: period 1712 gives 8362 Hz. The lower
// bound of 1 prevents a division by zero when slides or deltas bring the sum to zero or less.
void flush(TrackerSong* song, TrackerVoice* v) {
  audtrkVoiceFlush(song, v, s3mVolumeOut(song, v), v->pan,
                   kAmigaClock / std::max(1, v->period + v->periodDelta));
}

// A sample with C-4 rate 0 keeps the table's period.
int32_t notePeriod(int32_t note, const AudioSample* s) {
  // The table's periods suit a C-4 rate of 8363, so other rates scale them inversely: a sample at
  // 16726 gets half the period and sounds an octave higher. The product is formed in 64 bits so
  // that it can't overflow.
  if (s->middleC == 0) return periodAt(note);
  return int32_t(int64_t(periodAt(note)) * 8363 / s->middleC);
}

const uint8_t kEmptyRow[kTrkMaxChannels * kTrkCellBytes] = {};

// Never returns null: when the song has no cells for this position, callers get zeros wide enough
// for the maximum channel count and can loop over the channels without a check.
const uint8_t* rowCells(TrackerSong* song) {
  const uint8_t* cells = audtrkRowCells(song, song->order, song->row);
  return cells ? cells : kEmptyRow;
}

bool fastSlides(const TrackerSong* song) { return (song->formatFlags & 1) != 0; }

// D's slide on a tick (and, with fast slides, on the row too).
void tickSlide(TrackChannel& tc, TrackerVoice* v) {
  v->volume = audtrkVolumeSlide(v->volume, tc.volSlideMemory, false);
  v->flags |= VF_VOLUME;
}

// A zero parameter repeats the remembered slide. The fine slide is tried on the row, and songs
// with fast slides also take one ordinary slide step here, in addition to those of the ticks.
void rowSlide(TrackerSong* song, TrackChannel& tc, TrackerVoice* v, int32_t param) {
  if (param) tc.volSlideMemory = uint8_t(param);
  v->volume = audtrkFineVolumeSlide(v->volume, tc.volSlideMemory);
  if (fastSlides(song)) tickSlide(tc, v);
  v->flags |= VF_VOLUME;
}

void s3mRow(TrackerSong* song) {
  const uint8_t* row = rowCells(song);
  for (int32_t ch = 0; ch < song->channelCount; ++ch) {
    const uint8_t* cell = row + size_t(ch) * kTrkCellBytes;
    const int32_t note = cell[0], instrument = cell[1], volume = cell[2], effect = cell[3], param = cell[4];
    const int32_t x = param >> 4, y = param & 15;
    TrackChannel& tc = song->channels[size_t(ch)];
    TrackerVoice* v = audtrkVoiceOf(&tc);
    // Cells count instruments from 1, the sample list from 0. The number stays in the channel, so
    // a later note without an instrument uses the same sample.
    if (instrument) tc.instrument = uint8_t(instrument - 1);
    // When a tremolo ends, its last delta becomes part of the volume: volume 40 with delta -12
    // goes on at 28. This must happen before the delta is cleared below.
    if (tc.lastEffect == fx('R') && effect != fx('R')) v->volume = std::clamp(v->volume + v->volumeDelta, 0, 64);
    // A tremolo row keeps the last tick's delta: only the period delta is
    // cleared on the row.
    if (effect != fx('R')) v->volumeDelta = 0;
    AudioSample* smp = audtrkSample(song, tc.instrument);
    const bool hasNote = note >= 1 && note <= 254;
    if (audtrkNoteDelayTick(effect, param, fx('S'), false) != 0) {
      // Nothing is sent on the row: the note waits for its tick.
      if (hasNote) {
        tc.note = uint8_t(note - 1);
        tc.notePeriod = notePeriod(note - 1, smp);
      }
      tc.lastEffect = uint8_t(effect);
      v->flags = 0;
      continue;
    }
    // With G or L a note only sets the target of the slide. The sounding sample and its period
    // stay as they are, and no start is flagged.
    const bool porta = effect == fx('G') || effect == fx('L');
    if (hasNote) {
      v = audtrkVoiceTake(song, &tc);
      tc.note = uint8_t(note - 1);
      tc.notePeriod = notePeriod(note - 1, smp);
      v->pan = tc.pan;
      if (!porta) {
        v->period = tc.notePeriod;
        v->sample = smp;
        // Assigned rather than added, which drops flags left over from the previous tick.
        v->flags = VF_START;
      }
    }
    if (instrument) {
      // Later settings win: the sample's own volume comes first, then the volume column, then a
      // note-off, which silences the voice by setting its volume to 0.
      v->volume = std::clamp(smp->volume, 0, 64);
      audtrkResetWaves(tc);
    }
    v->periodDelta = 0;
    v->flags |= VF_FREQUENCY | VF_VOLUME | VF_PAN;
    // Column volumes are stored one higher so that 0 can mean an empty column: 1 sets volume 0 and
    // 65 sets volume 64.
    if (volume) v->volume = std::min(64, volume - 1);
    if (note == kTrkNoteOff) v->volume = 0;
    switch (effect) {
      case fx('A'): audtrkSpeed(song, param, false); break;
      case fx('B'):
        audtrkJumpToOrder(song, param);
        break;
      case fx('C'): audtrkPatternBreak(song, audtrkDecimalBreakRow(x, y)); break;
      case fx('D'): rowSlide(song, tc, v, param); break;
      case fx('E'):
      case fx('F'): {
        // E and F share one memory. On the row only values from 0xE0 up act: 0xF3 moves the period
        // by 12, 0xE3 by 3. Smaller values are left to the ticks, so one value never slides in
        // both places.
        if (param) tc.portaMemory = uint8_t(param);
        const int32_t m = tc.portaMemory, sign = effect == fx('E') ? 1 : -1;
        if ((m >> 4) == 0xF) v->period += sign * (m & 15) * 4;
        if ((m >> 4) == 0xE) v->period += sign * (m & 15);
        break;
      }
      case fx('G'):
        if (param) tc.portaSpeed = uint8_t(param);
        // Without a note the old target stays, so a further G row continues the same slide.
        if (hasNote) tc.portaTarget = tc.notePeriod;
        break;
      case fx('H'):
      case fx('U'):
        if (x) tc.vibSpeed = uint8_t(x);
        if (y) tc.vibDepth = uint8_t(y);
        break;
      case fx('I'):
        audtrkTremorParam(tc, param);
        audtrkTremor(tc, v);
        break;
      case fx('J'):
        if (param) tc.arpMemory = uint8_t(param);
        break;
      case fx('K'):
        if (param) tc.volSlideMemory = uint8_t(param);
        break;
      case fx('L'):
        if (param) tc.volSlideMemory = uint8_t(param);
        if (hasNote) tc.portaTarget = tc.notePeriod;
        break;
      case fx('O'): audtrkSampleOffset(v, int64_t(param) * 256, false); break;
      case fx('Q'):
        // Both nibbles are replaced together, unlike the vibrato's: 0x05 sets interval 5 and also
        // kind 0, while 0 keeps both.
        if (param) {
          tc.retrigKind = uint8_t(x);
          tc.retrigInterval = uint8_t(y);
        }
        break;
      case fx('R'):
        if (x) tc.tremSpeed = uint8_t(x);
        if (y) tc.tremDepth = uint8_t(y);
        break;
      case fx('S'):
        switch (x) {
          case 2:
            // Changes the sample itself, so other channels that play it are affected too. This
            // row's period is already computed, so the new rate counts from the next note. The
            // test protects the placeholder that empty instruments share.
            if (smp != audtrkInvalidSample()) smp->middleC = kModFinetuneRate[y];
            break;
          case 3: tc.waveform = uint8_t((tc.waveform & 0xF0) | (y & 7)); break;
          case 4: tc.waveform = uint8_t((tc.waveform & 0x0F) | ((y & 7) << 4)); break;
          case 8: tc.pan = v->pan = y * 16; break;
          // Swaps the two halves of the range: 0 becomes 128, 8 becomes 0 and 15 becomes 112. The
          // pan also goes into the channel because each new note copies it from there.
          case 10: tc.pan = v->pan = (y < 8 ? y + 8 : y - 8) * 16; break;
          case 11:
            audtrkPatternLoop(song, tc, y);
            break;
          case 14: audtrkPatternDelay(song, y); break;
          default: break;
        }
        break;
      case fx('T'): audtrkTempo(song, param, true, false); break;
      // Channels earlier in this loop have already been flushed with the old global volume.
      case fx('V'): song->globalVolume = std::min(param, 64); break;
      case fx('X'): tc.pan = v->pan = std::min(255, param * 2); break;
      case fx('Z'): audtrkLogEvent(song, 2, uint8_t(param)); break;
      default: break;
    }
    tc.lastEffect = uint8_t(effect);
    flush(song, v);
  }
}

// Once the helper reports that a repeat is due, the voice goes back to the channel's pan and the
// note's own period, which undoes slides made since the note.
void retrigger(TrackerSong* song, TrackChannel& tc, TrackerVoice* v) {
  if (!audtrkRetrigger(song, tc, tc.retrigInterval, tc.retrigKind, v->volume, 0)) return;
  v->pan = tc.pan;
  v->period = tc.notePeriod;
  v->flags |= VF_START | VF_VOLUME | VF_PAN | VF_FREQUENCY;
}

void s3mTickEffects(TrackerSong* song) {
  const uint8_t* row = rowCells(song);
  for (int32_t ch = 0; ch < song->channelCount; ++ch) {
    const uint8_t* cell = row + size_t(ch) * kTrkCellBytes;
    const int32_t effect = cell[3], param = cell[4], x = param >> 4, y = param & 15;
    TrackChannel& tc = song->channels[size_t(ch)];
    TrackerVoice* v = audtrkVoiceOf(&tc);
    // Flags and period delta start afresh on each tick, so vibrato and arpeggio offsets don't add
    // up over time.
    v->flags = 0;
    v->periodDelta = 0;
    if (effect != fx('R')) v->volumeDelta = 0;
    switch (effect) {
      case fx('D'): tickSlide(tc, v); break;
      case fx('E'):
      case fx('F'):
        if (tc.portaMemory < 0xE0) {
          v->period += (effect == fx('E') ? 4 : -4) * tc.portaMemory;
          v->period = std::min(v->period, 1 << 20);
          // A period that slides below 1 stops the voice instead of being sent as a frequency.
          if (v->period < 1)
            v->flags |= VF_STOP;
          else
            v->flags |= VF_FREQUENCY;
        }
        break;
      case fx('G'): audtrkTonePortamento(tc, v, tc.portaSpeed * 4); break;
      case fx('H'): audtrkVibrato(song, tc, v, 5); break;
      case fx('U'): audtrkVibrato(song, tc, v, 7); break;
      case fx('I'): audtrkTremor(tc, v); break;
      case fx('J'): {
        // Cycles through base note, high nibble and low nibble: 0x37 adds 3 semitones on tick 1, 7
        // on tick 2 and none on tick 3. The frequency is flagged even when nothing is added, to
        // bring the pitch back to the base.
        const int32_t m = song->tick % 3, p = tc.arpMemory;
        const int32_t add = m == 1 ? (p >> 4) : (m == 2 ? (p & 15) : 0);
        if (add) v->periodDelta = periodAt(tc.note + add) - periodAt(tc.note);
        v->flags |= VF_FREQUENCY;
        break;
      }
      case fx('K'):
        audtrkVibrato(song, tc, v, 5);
        tickSlide(tc, v);
        break;
      case fx('L'):
        audtrkTonePortamento(tc, v, tc.portaSpeed * 4);
        tickSlide(tc, v);
        break;
      case fx('Q'): retrigger(song, tc, v); break;
      case fx('R'): audtrkTremolo(song, tc, v); break;
      case fx('S'):
        if (x == 0xC) audtrkNoteCut(song, v, y);
        // May hand back a different voice, and the flush below must use that one.
        v = audtrkDelayedNote(song, tc, v, cell, fx('S'), true);
        break;
      default: break;
    }
    flush(song, v);
  }
}

void s3mTick(TrackerSong* song) { audtrkSharedTick(song, s3mRow, s3mTickEffects); }

// A pattern at a file offset: 64 packed rows, ending early at the end of
// the file (the rest stays empty).
void unpackPattern(TrackerSong* song, const ByteView& f, size_t at, const int32_t* channelOf,
                   TrackerPattern& pat) {
  const size_t n = size_t(song->channelCount);
  pat.rows = 64;
  pat.cells.assign(64 * n * kTrkCellBytes, 0);
  // Cells of unused channels are decoded into this buffer, so that the read position still moves
  // past their bytes.
  uint8_t scratch[kTrkCellBytes];
  size_t p = at;
  for (int32_t r = 0; r < 64 && p < f.b.size();) {
    const uint32_t b = f.u8(p++);
    if (b == 0) {
      ++r;
      continue;
    }
    const int32_t mapped = channelOf[b & 31];
    uint8_t* cell = mapped >= 0 ? &pat.cells[(size_t(r) * n + size_t(mapped)) * kTrkCellBytes] : scratch;
    if (b & 32) {
      const uint32_t note = f.u8(p), ins = f.u8(p + 1);
      p += 2;
      if (note == 254)
        cell[0] = kTrkNoteOff;
      else if (note == 255 || (note & 15) > 11)
        cell[0] = 0;  // no note (a semitone above 11 is none either)
      else
        cell[0] = uint8_t((note >> 4) * 12 + (note & 15) + 1);
      cell[1] = uint8_t(ins);
    }
    // The limit of 254 keeps the added 1 from wrapping to 0, which would read as an empty column.
    if (b & 64) cell[2] = uint8_t(std::min<uint32_t>(f.u8(p++), 254) + 1);
    if (b & 128) {
      cell[3] = uint8_t(f.u8(p));
      cell[4] = uint8_t(f.u8(p + 1));
      p += 2;
    }
  }
}

}  // namespace

// Files without the tag are reported as not S3M, which differs from the failure given for a
// damaged one. The tick routine is set last, once everything it plays from is in place.
ReadResult s3mLoadSong(TrackerSong* song, std::span<const uint8_t> file) {
  const ByteView f{file};
  if (!f.tag(44, "SCRM")) return readNotMine();
  song->kind = TRK_S3M;
  song->masterVolume = 256;
  song->initialGlobalVolume = 64;  // the header's value is replaced at start
  song->initialSpeed = 6;
  song->initialTempo = 125;
  song->restartOrder = 0;
  for (int i = 0; i < 28; ++i) song->title[i] = char(f.u8(size_t(i)));
  const uint32_t orderCount = f.u16le(32), instruments = f.u16le(34), patterns = f.u16le(36);
  const uint32_t flags = f.u16le(38), version = f.u16le(40);
  if (flags & 64 || version == 0x1300) song->formatFlags |= 1;
  if (f.u8(49)) song->initialSpeed = int32_t(f.u8(49));
  if (f.u8(50)) song->initialTempo = int32_t(f.u8(50));
  const bool stereo = (f.u8(51) & 0x80) != 0;
  const bool panTable = f.u8(53) == 252;

  // The tables after the order list must be in the file.
  const size_t instrumentTable = 96 + orderCount, patternTable = instrumentTable + 2 * size_t(instruments);
  const size_t panAt = patternTable + 2 * size_t(patterns);
  if (!f.has(0, panAt) || !f.tag(44, "SCRM")) return readFailed(AUDSYS_ERR_FILE_BAD);

  int32_t channelOf[32];
  int32_t channels = 0;
  for (int i = 0; i < 32; ++i) {
    const uint32_t setting = f.u8(size_t(64 + i));
    if (setting < 16) {
      // Used channels are numbered without gaps: settings 0, 255 and 8 map to channels 0, -1 and
      // 1.
      channelOf[i] = channels;
      song->channelPan[channels] = setting < 8 ? 0 : 255;
      ++channels;
    } else {
      channelOf[i] = -1;
    }
  }
  song->channelCount = channels;
  if (panTable && f.has(panAt, 32))
    for (int i = 0; i < 32; ++i) {
      const uint32_t b = f.u8(panAt + size_t(i));
      if ((b & 0x10) && channelOf[i] >= 0) song->channelPan[channelOf[i]] = uint8_t((b * 16) & 255);
    }
  // Comes after the pan table so that a mono song overrides it and centres each channel.
  if (!stereo)
    for (int i = 0; i < channels; ++i) song->channelPan[i] = 128;

  int32_t length = 0;
  for (uint32_t i = 0; i < orderCount && length < 256; ++i) {
    const uint32_t o = f.u8(96 + i);
    // These entries are dropped, not played: 0, 254, 1, 255 becomes the orders 0, 1 with length 2.
    if (o == 254 || o == 255) continue;
    song->orders[length++] = uint8_t(o);
  }
  if (length == 0 || channels == 0) return readFailed(AUDSYS_ERR_FILE_BAD);
  song->songLength = length;
  audtrkSizePatterns(song, int32_t(std::min<uint32_t>(patterns, 256)));

  for (size_t p = 0; p < song->patterns.size() && p < patterns; ++p) {
    const size_t at = size_t(f.u16le(patternTable + 2 * p)) * 16;
    if (at == 0 || !f.has(at + 2, 1)) continue;  // none, or past the file: an empty pattern
    unpackPattern(song, f, at + 2, channelOf, song->patterns[p]);
  }

  const uint32_t sampleCount = std::min<uint32_t>(instruments, 255);
  // Instruments skipped below keep this placeholder, so the list index always matches the
  // instrument number less one.
  song->samples.assign(sampleCount, audtrkInvalidSample());
  std::vector<uint8_t> data;
  for (uint32_t i = 0; i < sampleCount; ++i) {
    const size_t h = size_t(f.u16le(instrumentTable + 2 * i)) * 16;
    // Only PCM instruments have sample data; the others are empty.
    if (h == 0 || !f.has(h, 0x50) || f.u8(h) != 1) continue;
    const size_t dataAt = size_t(f.u16le(h + 14)) * 16;
    const uint32_t sflags = f.u8(h + 31);
    const bool wide = (sflags & 4) != 0;
    const size_t width = wide ? 2 : 1;
    int64_t frames = f.u32le(h + 16);
    // No more frames than the file holds.
    const int64_t available = dataAt < file.size() ? int64_t((file.size() - dataAt) / width) : 0;
    frames = std::min(frames, available);
    if (frames < 1) continue;
    AudioSample* s = audtrkNewSample(song, int32_t(frames), wide);
    if (!s) return readFailed(AUDSYS_GetLastError());
    song->samples[i] = s;
    for (int k = 0; k < 28; ++k) s->name[k] = char(f.u8(h + 0x30 + size_t(k)));
    s->name[28] = 0;
    s->volume = std::min<int32_t>(int32_t(f.u8(h + 28)), 64);
    s->middleC = int32_t(f.u16le(h + 32));
    data.assign(size_t(frames) * width, 0);
    std::copy_n(file.begin() + int64_t(dataAt), data.size(), data.begin());
    AUDSYS_Sample_Upload(s, data.data(), (wide ? AUDSYS_16BITS : AUDSYS_8BITS) | AUDSYS_MONO | AUDSYS_UNSIGNED);
    const int64_t loopBegin = f.u32le(h + 20), loopEnd = f.u32le(h + 24);
    // The end is exclusive and is cut to the loaded frames: a loop from 100 to 900 in 500 frames
    // gets length 400. The 64-bit values let an end before the start come out negative and be
    // refused.
    if ((sflags & 1) && loopEnd - loopBegin >= 3 && loopBegin < frames)
      audtrkSetLoop(s, int32_t(loopBegin), int32_t(std::min<int64_t>(loopEnd, frames) - loopBegin), false);
  }
  song->tickRoutine = s3mTick;
  return readOk();
}
