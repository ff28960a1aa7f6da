// MOD songs: the loader (4/6/8/nn-channel files with 31 samples) and the
// row and tick routines of the ProTracker effect set.
#include <algorithm>
#include <vector>

#include "internal/audtrk_effects.h"

namespace {

constexpr int32_t kAmigaClock = 14317056;

// The tremolo offset is added only here, so the voice's own volume stays as it was. Full volume 64
// at master 256 gives 64 * 256 >> 7 = 128; the clamp catches sums that the offset takes below 0.
int32_t modVolumeOut(TrackerSong* song, const TrackerVoice* v) {
  return std::clamp((v->volume + v->volumeDelta) * song->masterVolume >> 7, 0, 255);
}

// A period of 1712 gives 8362 Hz. The floor of 1 keeps a period that has been cancelled out by its
// delta from dividing by zero.
int32_t amigaHertz(const TrackerVoice* v) { return kAmigaClock / std::max(1, v->period + v->periodDelta); }

void flush(TrackerSong* song, TrackerVoice* v) {
  audtrkVoiceFlush(song, v, modVolumeOut(song, v), v->pan, amigaHertz(v));
}

// The period of 0-based note `note` for a sample's C-4 rate.
int32_t notePeriod(int32_t note, const AudioSample* s) {
  // A sample with twice the rate of 8363 gets half the period, an octave up: a table period of
  // 1712 becomes 856 at 16726. The product is taken in 64 bits so that it cannot overflow.
  return int32_t(int64_t(periodAt(note)) * 8363 / std::max(1, s->middleC));
}

// As wide as the largest channel count that modChannels accepts, so the loops over a row need no
// null check or bound of their own.
const uint8_t kEmptyRow[kTrkMaxChannels * kTrkCellBytes] = {};

const uint8_t* rowCells(TrackerSong* song) {
  const uint8_t* cells = audtrkRowCells(song, song->order, song->row);
  return cells ? cells : kEmptyRow;
}

void volumeSlide(TrackerVoice* v, int32_t param) {
  v->volume = audtrkVolumeSlide(v->volume, param, true);
  v->flags |= VF_VOLUME;
}

// Cells hold the note and the instrument counted from 1, with 0 for none, then the effect and its
// parameter in bytes 3 and 4. For each channel the order is instrument, note, volume, effect,
// flush, so an effect such as 12 overrides the volume that the instrument number has just loaded.
void modRow(TrackerSong* song) {
  const uint8_t* row = rowCells(song);
  for (int32_t ch = 0; ch < song->channelCount; ++ch) {
    const uint8_t* cell = row + size_t(ch) * kTrkCellBytes;
    const int32_t note = cell[0], instrument = cell[1], effect = cell[3], param = cell[4];
    TrackChannel& tc = song->channels[size_t(ch)];
    TrackerVoice* v = audtrkVoiceOf(&tc);
    if (instrument) tc.instrument = uint8_t(instrument - 1);
    // When a tremolo ends, its last offset becomes part of the volume: 40 with an offset of -12
    // goes on as 28. This has to come before the offset is cleared below.
    if (tc.lastEffect == 7 && effect != 7) v->volume = std::clamp(v->volume + v->volumeDelta, 0, 64);
    if (effect != 7) v->volumeDelta = 0;
    const bool delayed = audtrkNoteDelayTick(effect, param, 14, false) != 0;
    AudioSample* smp = audtrkSample(song, tc.instrument);
    if (delayed) {
      // Nothing is sent on the row: the note waits for its tick.
      if (note && note != kTrkNoteOff) {
        // Only the note and its period are noted; modTickEffects later passes the cell to
        // audtrkDelayedNote. The early continue skips the end of the loop, so lastEffect is set
        // here as well.
        tc.note = uint8_t(note - 1);
        tc.notePeriod = notePeriod(note - 1, smp);
      }
      tc.lastEffect = uint8_t(effect);
      v->flags = 0;
      continue;
    }
    if (note && note != kTrkNoteOff) {
      // From here on the writes must go to the voice returned, not to the one looked up above.
      v = audtrkVoiceTake(song, &tc);
      tc.note = uint8_t(note - 1);
      tc.notePeriod = notePeriod(note - 1, smp);
      v->pan = tc.pan;
      // The low half of waveform belongs to vibrato and the high half to tremolo. Bit 4 in either
      // half lets the wave run on across notes: after effect 14 with parameter 0x45 the vibrato
      // position is kept.
      if (!(tc.waveform & 4)) tc.vibPos = 0;
      if (!(tc.waveform & 0x40)) tc.tremPos = 0;
      // With a tone portamento the voice keeps its period and sample, and the note only sets the
      // target further down.
      if (effect != 3 && effect != 5) {
        v->period = tc.notePeriod;
        v->sample = smp;
        v->flags = VF_START;
      }
    }
    // An instrument number without a note reloads the sample's volume but does not restart the
    // sample.
    if (instrument) v->volume = std::clamp(smp->volume, 0, 64);
    v->periodDelta = 0;
    v->flags |= VF_FREQUENCY | VF_VOLUME | VF_PAN;
    const int32_t x = param >> 4, y = param & 15;
    switch (effect) {
      case 3:
        // A parameter of 0 keeps the earlier speed. Effect 5 shares the target step but not this
        // line, because its parameter is a volume slide.
        if (param) tc.portaSpeed = uint8_t(param);
        [[fallthrough]];
      case 5:
        if (note && note != kTrkNoteOff) tc.portaTarget = tc.notePeriod;
        break;
      case 4:
        // Speed and depth are remembered apart: parameter 0x40 sets the speed to 4 and leaves the
        // depth alone.
        if (x) tc.vibSpeed = uint8_t(x);
        if (y) tc.vibDepth = uint8_t(y);
        break;
      case 7:
        if (x) tc.tremSpeed = uint8_t(x);
        if (y) tc.tremDepth = uint8_t(y);
        // The row itself does not flag the volume; the tremolo is worked out on the ticks.
        v->flags &= ~VF_VOLUME;
        break;
      case 8: tc.pan = v->pan = std::min(255, param * 2); break;
      case 9: {
        // A parameter of 0 repeats the last offset; 0x10 starts 16 * 256 = 4096 into the sample.
        if (param) tc.offsetMemory = uint32_t(param);
        audtrkSampleOffset(v, int64_t(tc.offsetMemory) * 256, false);
        break;
      }
      case 11:
        audtrkJumpToOrder(song, param);
        break;
      case 12: v->volume = std::min(param, 64); break;
      case 13: audtrkPatternBreak(song, audtrkDecimalBreakRow(x, y)); break;
      case 14:
        switch (x) {
          // Slides are scaled by 4 as in modTickEffects, but these are applied once, on the row. A
          // smaller period is a higher pitch, so 56 is the upper limit of pitch.
          case 1: v->period = std::max(56, v->period - y * 4); break;
          case 2: v->period += y * 4; break;
          case 4: tc.waveform = uint8_t((tc.waveform & 0xF0) | (y & 7)); break;
          // This changes the sample itself, so it holds for later notes on any channel, while this
          // row's note already has its period. The rate behind audtrkInvalidSample() is left alone
          // because many slots share it.
          case 5: smp->middleC = smp == audtrkInvalidSample() ? smp->middleC : kModFinetuneRate[y]; break;
          case 6:
            audtrkPatternLoop(song, tc, y);
            break;
          case 7: tc.waveform = uint8_t((tc.waveform & 0x0F) | ((y & 7) << 4)); break;
          case 8: tc.pan = v->pan = y * 16; break;
          case 10: v->volume = audtrkVolumeStep(v->volume, y); break;
          case 11: v->volume = audtrkVolumeStep(v->volume, -y); break;
          case 14: audtrkPatternDelay(song, y); break;
          default: break;
        }
        break;
      case 15: audtrkSpeedOrTempo(song, param); break;
      default: break;
    }
    tc.lastEffect = uint8_t(effect);
    flush(song, v);
  }
}

// Flags and the period offset start from zero on each tick, so only what the effect changes is
// marked, and an arpeggio or vibrato offset does not build up from tick to tick.
void modTickEffects(TrackerSong* song) {
  const uint8_t* row = rowCells(song);
  for (int32_t ch = 0; ch < song->channelCount; ++ch) {
    const uint8_t* cell = row + size_t(ch) * kTrkCellBytes;
    const int32_t effect = cell[3], param = cell[4], x = param >> 4, y = param & 15;
    TrackChannel& tc = song->channels[size_t(ch)];
    TrackerVoice* v = audtrkVoiceOf(&tc);
    v->flags = 0;
    v->periodDelta = 0;
    if (effect != 7) v->volumeDelta = 0;
    switch (effect) {
      case 0:
        if (param) {
          // Parameter 0x47 adds 0, 4 and 7 semitones in turn. The shift goes into periodDelta, so
          // the base period survives, and the frequency is flagged on the unshifted tick too,
          // which brings the base pitch back.
          const int32_t m = song->tick % 3;
          const int32_t add = m == 1 ? x : (m == 2 ? y : 0);
          const AudioSample* s = audtrkSample(song, tc.instrument);
          if (add) v->periodDelta = notePeriod(tc.note + add, s) - notePeriod(tc.note, s);
          v->flags |= VF_FREQUENCY;
        }
        break;
      case 1:
        v->period = std::max(56, v->period - param * 4);
        v->flags |= VF_FREQUENCY;
        break;
      case 2:
        // The cap keeps a long slide down from growing the period without limit.
        v->period = std::min(1 << 20, v->period + param * 4);
        v->flags |= VF_FREQUENCY;
        break;
      case 3: audtrkTonePortamento(tc, v, tc.portaSpeed * 4); break;
      case 4: audtrkVibrato(song, tc, v, 5); break;
      case 5:
        audtrkTonePortamento(tc, v, tc.portaSpeed * 4);
        volumeSlide(v, param);
        break;
      case 6:
        audtrkVibrato(song, tc, v, 5);
        volumeSlide(v, param);
        break;
      case 7: audtrkTremolo(song, tc, v); break;
      case 10: volumeSlide(v, param); break;
      case 14:
        if (x == 9 && audtrkRetrigger(song, tc, y, 0, v->volume, 0)) v->flags |= VF_START;
        if (x == 12) audtrkNoteCut(song, v, y);
        // The 14 and false must match those in modRow's delay test, or the two would disagree
        // about which notes wait. The returned voice is the one to flush.
        v = audtrkDelayedNote(song, tc, v, cell, 14, false);
        break;
      default: break;
    }
    flush(song, v);
  }
}

void modTick(TrackerSong* song) { audtrkSharedTick(song, modRow, modTickEffects); }

// Channels from the signature at 1080, or 0 when it is none of MOD's.
int32_t modChannels(const ByteView& f) {
  if (!f.has(1080, 4)) return 0;
  if (f.tag(1080, "M.K.") || f.tag(1080, "M!K!") || f.tag(1080, "FLT4")) return 4;
  if (f.tag(1080, "6CHN")) return 6;
  if (f.tag(1080, "8CHN")) return 8;
  const uint32_t a = f.u8(1080), b = f.u8(1081);
  // Two digits before "CH" give the count: "12CH" is 12 channels, while "00CH" and "99CH" are
  // refused.
  if (f.u8(1082) == 'C' && f.u8(1083) == 'H' && a >= '0' && a <= '9' && b >= '0' && b <= '9') {
    const int32_t n = int32_t(a - '0') * 10 + int32_t(b - '0');
    // The song's channel tables hold 64.
    if (n >= 1 && n <= kTrkMaxChannels) return n;
  }
  return 0;
}

}  // namespace

ReadResult modLoadSong(TrackerSong* song, std::span<const uint8_t> file) {
  const ByteView f{file};
  const int32_t channels = modChannels(f);
  if (!channels) return readNotMine();
  song->kind = TRK_MOD;
  song->masterVolume = 256;
  song->initialSpeed = 6;
  song->initialTempo = 125;
  song->initialGlobalVolume = 0;
  song->restartOrder = 0;
  song->channelCount = channels;
  for (int i = 0; i < 20; ++i) song->title[i] = char(f.u8(size_t(i)));

  song->songLength = std::clamp<int32_t>(int32_t(f.u8(950)), 1, 128);
  int32_t highest = 0;
  for (int i = 0; i < 128; ++i) {
    song->orders[i] = uint8_t(f.u8(size_t(952 + i)));
    highest = std::max<int32_t>(highest, song->orders[i]);
  }
  // Every stored entry counts for the pattern count, played or not.
  const int32_t patterns = highest + 1;
  song->patternCount = patterns;
  song->patterns.assign(size_t(patterns), TrackerPattern{});
  // The sides run left, right, right, left and repeat: channels 0 and 3 get 0, channels 1 and 2
  // get 255.
  for (int32_t c = 0; c < channels; ++c) song->channelPan[c] = (((c + 1) >> 1) & 1) ? 255 : 0;

  const size_t rowBytes = size_t(channels) * 4;
  const size_t patternBytes = rowBytes * 64;
  for (int32_t p = 0; p < patterns; ++p) {
    const size_t at = 1084 + size_t(p) * patternBytes;
    if (!f.has(at, 1)) continue;  // not in the file: an empty pattern
    TrackerPattern& pat = song->patterns[size_t(p)];
    pat.rows = 64;
    pat.cells.assign(size_t(64) * size_t(channels) * kTrkCellBytes, 0);
    for (int32_t r = 0; r < 64; ++r) {
      for (int32_t c = 0; c < channels; ++c) {
        const size_t src = at + size_t(r) * rowBytes + size_t(c) * 4;
        const uint32_t b0 = f.u8(src), b1 = f.u8(src + 1), b2 = f.u8(src + 2), b3 = f.u8(src + 3);
        const int32_t period = int32_t(((b0 & 15) << 8) | b1);
        uint8_t* cell = &pat.cells[(size_t(r) * size_t(channels) + size_t(c)) * kTrkCellBytes];
        int32_t note = 0;
        // The first entry at or below the period wins, and index 24 becomes note 1. A period below
        // all 108 entries searched leaves 0, no note.
        for (int32_t i = 24; i < 132; ++i) {
          if (kPeriodTable[i] <= period) {
            note = i - 24 + 1;
            break;
          }
        }
        cell[0] = uint8_t(note);
        // The sample number is split over two bytes: with b0 = 0x01, b1 = 0xAC and b2 = 0x1C the
        // period is 428, the instrument 1 and the effect 12.
        cell[1] = uint8_t((b0 & 0xF0) | (b2 >> 4));
        cell[2] = 0;
        cell[3] = uint8_t(b2 & 15);
        cell[4] = uint8_t(b3);
      }
    }
  }

  // Sample data follows the patterns, unless the file's size says it sits
  // at its end (files with bytes between the two).
  int64_t total = 0;
  for (int i = 0; i < 31; ++i) total += int64_t(f.u16be(size_t(20 + i * 30 + 22))) * 2;
  int64_t dataAt = int64_t(file.size()) - total;
  // If the lengths add up to more than the file can hold after its header, counting from the end
  // is no use. Four channels and 10 patterns then put the data at 1084 + 10240 = 11324.
  if (dataAt <= 1080) dataAt = 1084 + int64_t(patterns) * int64_t(patternBytes);

  song->samples.assign(31, audtrkInvalidSample());
  std::vector<uint8_t> data;
  for (int i = 0; i < 31; ++i) {
    const size_t h = size_t(20 + i * 30);
    const int32_t length = int32_t(f.u16be(h + 22)) * 2;
    const int32_t finetune = int32_t(f.u8(h + 24) & 15);
    const int32_t volume = std::min<int32_t>(int32_t(f.u8(h + 25)), 64);
    const int32_t loopStart = int32_t(f.u16be(h + 26)) * 2;
    int32_t loopLength = int32_t(f.u16be(h + 28)) * 2;
    const int64_t from = dataAt;
    // The samples lie back to back, so the position moves on by the declared length even when the
    // file ends early.
    dataAt += length;
    if (length < 1) continue;
    AudioSample* s = audtrkNewSample(song, length, false);
    if (!s) return readFailed(AUDSYS_GetLastError());
    song->samples[size_t(i)] = s;
    for (int k = 0; k < 22; ++k) {
      const uint32_t ch = f.u8(h + size_t(k));
      s->name[k] = char(ch < 32 ? 0 : ch);
    }
    s->name[22] = 0;
    s->middleC = kModFinetuneRate[finetune];
    s->volume = volume;
    // The buffer has the full declared length in zeros, which is silence in signed 8-bit data, so
    // a sample cut off by the file's end fades into silence instead of stray bytes.
    data.assign(size_t(length), 0);
    if (from >= 0 && from < int64_t(file.size())) {
      const size_t n = size_t(std::min<int64_t>(length, int64_t(file.size()) - from));
      std::copy_n(file.begin() + from, n, data.begin());
    }
    AUDSYS_Sample_Upload(s, data.data(), AUDSYS_8BITS | AUDSYS_MONO);
    // With a length of 1000, a loop of 400 from 800 is cut to 200. A start past the end makes this
    // negative, which the test below takes as no loop.
    loopLength = std::min(loopLength, length - loopStart);
    // A loop shorter than 3 bytes is no loop; with none the loop covers
    // the whole sample from 0, so a start offset never lies past it.
    if (loopLength >= 3) audtrkSetLoop(s, loopStart, loopLength, false);
  }
  song->tickRoutine = modTick;
  return readOk();
}
