// The tracker effects shared by the MOD, S3M, XM and IT players: row timing
// (pattern loop and delay, speed and tempo), position jump, pattern break
// and sample offset, volume slides, tone portamento, vibrato and tremolo,
// note cut and delay, tremor, retrigger.  The players keep what only their
// format does and pass its quirks in.
#include "internal/audtrk_effects.h"

#include <algorithm>
#include <cstdlib>

// ---- row timing ------------------------------------------------------------------------

void audtrkPatternLoop(TrackerSong* song, TrackChannel& tc, int32_t count) {
  // Count 0 only marks the current row as the loop's start; any other count asks for a jump back
  // to that mark.
  if (count == 0) {
    tc.loopRow = song->row;
  } else {
    // A zero loopCount means no loop is running, so the count is loaded; otherwise one repeat is
    // used up. With count 2 the counter goes 2, 1, 0 and jumps on the first two, so the rows play
    // three times.
    tc.loopCount = tc.loopCount == 0 ? count : tc.loopCount - 1;
    if (tc.loopCount != 0) song->nextRow = tc.loopRow;
  }
}

// The delay is fixed with the speed at the time of the call: speed 6 and 2 rows store 12, and a
// later speed change does not rescale it.
void audtrkPatternDelay(TrackerSong* song, int32_t rows) { song->patternDelay = song->speed * rows; }

void audtrkSpeedOrTempo(TrackerSong* song, int32_t param) {
  if (param < 32)
    song->speed = param;
  else
    audtrkSetTempo(song, param);
}

void audtrkSpeed(TrackerSong* song, int32_t param, bool zeroIgnored) {
  if (param || !zeroIgnored) song->speed = param;
}

void audtrkTempo(TrackerSong* song, int32_t param, bool row, bool slides) {
  // The plain tempo belongs to the row call and ignores values under 32, which are left to the
  // slides below.
  if (row && param >= 32) audtrkSetTempo(song, param);
  if (!slides) return;
  // Sliding down stops at 32: tempo 34 with param 5 gives 32, not 29.
  if (param < 16) audtrkSetTempo(song, std::max(32, song->tempo - param));
  if (param == 0x11) audtrkSetTempo(song, std::min(255, song->tempo + 1));
}

// ---- order and position ----------------------------------------------------------------

void audtrkJumpToOrder(TrackerSong* song, int32_t order) {
  song->nextRow = 0;
  song->nextOrder = order;
  // A jump past the last order wraps to the first one and also marks the song as finished.
  if (order >= song->songLength) {
    song->nextOrder = 0;
    song->finished = 1;
  }
  song->jumpSeen = true;
}

void audtrkPatternBreak(TrackerSong* song, int32_t row) {
  song->nextRow = row;
  // A jump already seen on this row keeps its order, and the break changes only the row. Jump to
  // order 5, then break to row 16, lands on order 5, row 16; in the reverse sequence the jump
  // resets the row to 0.
  if (!song->jumpSeen) song->nextOrder = song->order + 1;
  song->breakSeen = true;
}

int32_t audtrkDecimalBreakRow(int32_t x, int32_t y) {
  // The two nibbles are decimal digits: 1 and 2 give row 12, while 6 and 4 give 64, which is past
  // row 63 and becomes 0.
  const int32_t r = x * 10 + y;
  return r > 63 ? 0 : r;
}

void audtrkSampleOffset(TrackerVoice* v, int64_t offset, bool clampsToEnd) {
  // The offset matters only to a note that is about to start; a voice already sounding is left
  // alone.
  if (!(v->flags & VF_START)) return;
  const AudioSample* s = v->sample;
  // The limit is the end of the loop, summed in 64 bits so that the two fields cannot overflow.
  const int64_t end = int64_t(s->loopStart) + s->loopLength;
  if (offset >= end) {
    if (!clampsToEnd) {
      // Plain assignment, not |=, so the pending VF_START is dropped along with the other flags.
      v->flags = VF_STOP;
      return;
    }
    // An empty sample has end 0, and the max keeps the start from becoming -1.
    offset = std::max<int64_t>(0, end - 1);
  }
  if (v->channel) v->channel->startPos = int32_t(offset);
}

// ---- volume slides ---------------------------------------------------------------------

int32_t audtrkVolumeSlide(int32_t volume, int32_t param, bool upFirst, int32_t top) {
  // With upFirst a non-zero high nibble wins; without it, two non-zero nibbles cancel out. Param
  // 0x42 at volume 20 gives 24 in the first case and 20 in the second.
  const int32_t x = param >> 4, y = param & 15;
  if (upFirst ? x != 0 : y == 0)
    volume += x;
  else if (upFirst || x == 0)
    volume -= y;
  return std::clamp(volume, 0, top);
}

int32_t audtrkFineVolumeSlide(int32_t volume, int32_t param, int32_t top) {
  const int32_t x = param >> 4, y = param & 15;
  // The nibble 15 marks the direction: 0x3F adds 3 and 0xF3 subtracts 3. 0xFF meets the first test
  // and adds 15.
  if (y == 15 && x != 0)
    volume += x;
  else if (x == 15 && y != 0)
    volume -= y;
  return std::clamp(volume, 0, top);
}

int32_t audtrkVolumeStep(int32_t volume, int32_t delta, int32_t top) { return std::clamp(volume + delta, 0, top); }

// ---- pitch and volume waves -----------------------------------------------------------

void audtrkTonePortamento(TrackChannel& tc, TrackerVoice* v, int32_t step) {
  if (v->period < tc.portaTarget)
    v->period = std::min(tc.portaTarget, v->period + step);
  else if (v->period > tc.portaTarget)
    v->period = std::max(tc.portaTarget, v->period - step);
  v->flags |= VF_FREQUENCY;
}

void audtrkVibrato(TrackerSong* song, TrackChannel& tc, TrackerVoice* v, int32_t shift) {
  const int32_t wave = audtrkWave(song, tc.waveform & 3, tc.vibPos, true);
  // The magnitude is shifted and the sign put back afterwards, so both halves of the wave round
  // alike. Depth 4 and a wave of 200 at shift 7 give 800 >> 7 = 6.
  int32_t size = (tc.vibDepth * std::abs(wave)) >> shift;
  if (shift == 5) size &= ~3;
  v->periodDelta = wave < 0 ? -size : size;
  // The position moves on after use, so the first call takes the wave at its starting point. The
  // period itself stays untouched; only periodDelta swings.
  audtrkAdvancePosition(tc.vibPos, tc.vibSpeed);
  v->flags |= VF_FREQUENCY;
}

void audtrkTremolo(TrackerSong* song, TrackChannel& tc, TrackerVoice* v) {
  const int32_t wave = audtrkWave(song, (tc.waveform >> 4) & 3, tc.tremPos, false);
  const int32_t size = (tc.tremDepth * std::abs(wave)) >> 6;
  // The delta is limited so that volume plus delta stays within 0 to 64: at volume 60 a size of 10
  // adds only 4.
  v->volumeDelta = wave < 0 ? -std::min(size, v->volume) : std::min(size, 64 - v->volume);
  audtrkAdvancePosition(tc.tremPos, tc.tremSpeed);
  v->flags |= VF_VOLUME;
}

// ---- note cut and delay ----------------------------------------------------------------

int32_t audtrkNoteDelayTick(int32_t effect, int32_t param, int32_t extended, bool zeroIsOne) {
  // 0 stands for no delay. Only the extended command with high nibble 0xD carries one, so 0xD3
  // gives 3.
  if (effect != extended || (param >> 4) != 0xD) return 0;
  const int32_t ticks = param & 15;
  return ticks == 0 && zeroIsOne ? 1 : ticks;
}

bool audtrkNoteCutNow(const TrackerSong* song, int32_t ticks, bool zeroIsOne) {
  return song->tick == (ticks == 0 && zeroIsOne ? 1 : ticks);
}

void audtrkResetWaves(TrackChannel& tc) {
  // Bit 2 of each waveform nibble lets that wave run on across notes; the tremor count restarts
  // regardless.
  if (!(tc.waveform & 4)) tc.vibPos = 0;
  if (!(tc.waveform & 0x40)) tc.tremPos = 0;
  tc.tremorCount = 0;
}

void audtrkNoteCut(TrackerSong* song, TrackerVoice* v, int32_t ticks) {
  if (!audtrkNoteCutNow(song, ticks, false)) return;
  v->volume = 0;
  v->flags |= VF_VOLUME;
}

TrackerVoice* audtrkDelayedNote(TrackerSong* song, TrackChannel& tc, TrackerVoice* v, const uint8_t* cell,
                                int32_t extended, bool resetWaves) {
  // A cell without a delay yields 0 here and therefore matches tick 0.
  if (song->tick != audtrkNoteDelayTick(cell[3], cell[4], extended, false)) return v;
  v = audtrkVoiceTake(song, &tc);
  AudioSample* smp = audtrkSample(song, tc.instrument);
  if (cell[1]) {
    v->volume = std::min(64, smp->volume);
    if (resetWaves) audtrkResetWaves(tc);
  }
  v->pan = tc.pan;
  v->period = tc.notePeriod;
  v->sample = smp;
  // Clears what an earlier vibrato left, so that the note starts at its own pitch.
  v->periodDelta = 0;
  // MOD cells carry no volume column: theirs is always 0.
  if (cell[2]) v->volume = std::min(64, cell[2] - 1);
  v->flags |= VF_START | VF_FREQUENCY | VF_VOLUME | VF_PAN;
  return audtrkVoiceOf(&tc);
}

// ---- tremor ----------------------------------------------------------------------------

void audtrkTremorParam(TrackChannel& tc, int32_t param) {
  // Zero keeps the earlier lengths. Otherwise each nibble counts one more than its value: 0x31
  // gives 4 ticks on and 2 off.
  if (!param) return;
  tc.tremorOn = uint8_t((param >> 4) + 1);
  tc.tremorOff = uint8_t((param & 15) + 1);
}

bool audtrkTremorSilent(TrackChannel& tc) {
  // Judged before the count advances: with 4 on and 2 off, counts 0 to 3 sound, 4 and 5 are
  // silent, then it wraps.
  const bool silent = tc.tremorCount >= tc.tremorOn;
  if (++tc.tremorCount >= tc.tremorOn + tc.tremorOff) tc.tremorCount = 0;
  return silent;
}

void audtrkTremor(TrackChannel& tc, TrackerVoice* v) {
  // Cancelling through the delta keeps v->volume intact for the ticks that sound again.
  if (audtrkTremorSilent(tc)) v->volumeDelta = -v->volume;
  v->flags |= VF_VOLUME;
}

// ---- retrigger -------------------------------------------------------------------------

int32_t audtrkRetrigVolume(int32_t kind, int32_t vol, bool thirds) {
  // The result is not limited here: kind 5 at volume 10 gives -6, and audtrkRetrigger clamps it.
  // Kinds 0 and 8 leave the volume as it is.
  switch (kind) {
    case 1: return vol - 1;
    case 2: return vol - 2;
    case 3: return vol - 4;
    case 4: return vol - 8;
    case 5: return vol - 16;
    case 6: return thirds ? vol * 2 / 3 : 0;
    case 7: return vol / 2;
    case 9: return vol + 1;
    case 10: return vol + 2;
    case 11: return vol + 4;
    case 12: return vol + 8;
    case 13: return vol + 16;
    case 14: return thirds ? vol * 3 / 2 : vol;
    case 15: return vol * 2;
    default: return vol;
  }
}

bool audtrkRetrigger(TrackerSong* song, TrackChannel& tc, int32_t interval, int32_t kind, int32_t& volume,
                     uint8_t quirks) {
  // Also keeps the modulo below from dividing by zero.
  if (interval == 0) return false;
  if (quirks & RETRIG_COUNTED) {
    // From a count of 0, interval 3 fires on the fourth call; restarting at 1 then makes it fire
    // every third call. The uncounted way follows the song's tick instead, firing at 0, 3, 6.
    if (++tc.retrigCount <= interval) return false;
    tc.retrigCount = 1;
  } else if (song->tick % interval != 0) {
    return false;
  }
  // The volume changes only when the retrigger is due; restarting the note is left to the caller.
  volume = std::clamp(audtrkRetrigVolume(kind, volume, (quirks & RETRIG_THIRDS) != 0), 0, 64);
  return true;
}
