// IT songs' player: the row decoder over the packed patterns, the start
// hook, and the tick routine with new-note actions, duplicate checks,
// background voices, three envelopes, channel volume and the IT effect set.
// The loader (music_formatit_load.cpp) installs the tick routine and hook.
#include <algorithm>
#include <cmath>
#include <vector>

#include "internal/audtrk_effects.h"

namespace {

// Dividing this by a period gives the playback rate in Hz outside linear mode: period 1712 gives
// 14317056 / 1712 = 8362.
constexpr int32_t kAmigaClock = 14317056;
// Effect letters are numbered from 1 (A is 1, Z is 26), which leaves 0 in a cell to mean no
// effect.
constexpr int32_t fx(char letter) { return letter - 'A' + 1; }

bool instrumentMode(const TrackerSong* song) { return (song->formatFlags & 4) != 0; }
bool linear(const TrackerSong* song) { return (song->formatFlags & 8) != 0; }
bool oldEffects(const TrackerSong* song) { return (song->formatFlags & 16) != 0; }
bool linkG(const TrackerSong* song) { return (song->formatFlags & 32) != 0; }
// The top bit of the pan byte switches the channel off: its cells are still decoded, but no notes,
// effects or flushes run for it, song-wide effects included.
bool channelOff(const TrackerSong* song, int32_t c) { return (song->channelPan[c] & 0x80) != 0; }

// An index outside the list yields a shared empty instrument, so callers can read fields
// unchecked. The reference otherwise points into the song's vector and holds only while that
// vector is left alone.
const TrackerInstrument& instrumentAt(const TrackerSong* song, int32_t i) {
  static const TrackerInstrument kEmpty{};
  return i >= 0 && i < int32_t(song->instruments.size()) ? song->instruments[size_t(i)] : kEmpty;
}

TrackerSampleInfo infoOf(const TrackerSong* song, int32_t sample) {
  // Callers pass -1 for "no sample", so a number outside the list must give default values here.
  if (sample < 0 || sample >= int32_t(song->sampleInfo.size())) return {};
  return song->sampleInfo[size_t(sample)];
}

// ---- the row decoder ---------------------------------------------------------------------

void decoderAt(TrackerSong* song, int32_t order) {
  auto& d = song->it;
  // Packed rows lean on values remembered per channel, so a new pattern must start with these
  // memories and the read position reset.
  d = TrackerSong::ItDecoder{};
  // An order outside 0 to 255 is treated as entry 255; a number with no pattern behind it leaves
  // the decoder as just reset.
  const int32_t p = order >= 0 && order < 256 ? song->orders[order] : 255;
  d.pattern = p;
  if (p < int32_t(song->patterns.size())) {
    const TrackerPattern& pat = song->patterns[size_t(p)];
    // The decoder only borrows the pattern's bytes, so the pattern must not be resized or freed
    // while it is being read.
    d.data = pat.cells.data();
    d.length = pat.cells.size();
  }
}

// Decodes the next row into the song's row cells; running out of packed
// data ends the row (and leaves later rows empty).
void decodeRow(TrackerSong* song) {
  auto& d = song->it;
  // The packed data names only the channels that have something in this row, so the others must be
  // emptied first.
  std::fill(std::begin(song->itCells), std::end(song->itCells), uint8_t(0));
  ++d.rowsDecoded;
  auto next = [&](uint32_t& v) {
    if (d.pos >= d.length) return false;
    v = d.data[d.pos++];
    return true;
  };
  uint32_t b;
  // A zero byte closes the row; other bytes open an entry for one channel.
  while (next(b) && b != 0) {
    // The low bits hold the channel plus one and the top bit says a mask byte follows: 0x83 is
    // channel 2 with a new mask, 0x03 is channel 2 with its previous mask.
    const int32_t c = int32_t((b - 1) & 63);
    uint8_t* cell = &song->itCells[size_t(c) * kTrkCellBytes];
    uint32_t mask = d.lastMask[c];
    if (b & 128) {
      if (!next(mask)) return;
      d.lastMask[c] = uint8_t(mask);
    }
    uint32_t v;
    if (mask & 1) {
      if (!next(v)) return;
      // Notes are stored one higher so that 0 can mean an empty cell: 60 becomes 61, while 254 and
      // 255 keep their values as special codes.
      d.lastNote[c] = uint8_t(v < 254 ? v + 1 : v);
    }
    if (mask & 2) {
      if (!next(v)) return;
      d.lastIns[c] = uint8_t(v);
    }
    if (mask & 4) {
      if (!next(v)) return;
      // Also stored one higher, with 0 for empty; the cap at 254 stops 255 from wrapping round to
      // 0.
      d.lastVol[c] = uint8_t(std::min<uint32_t>(v, 254) + 1);
    }
    if (mask & 8) {
      uint32_t p;
      // Both bytes are read before either is remembered, so data ending between them leaves the
      // old pair intact. An early return also leaves this channel's cell empty.
      if (!next(v) || !next(p)) return;
      d.lastEff[c] = uint8_t(v);
      d.lastParam[c] = uint8_t(p);
    }
    // A low mask bit means the value was just read, its high partner means repeat the last one;
    // both end up in the memories. Mask 0x21 takes a new note and repeats the instrument.
    if (mask & (1 | 16)) cell[0] = d.lastNote[c];
    if (mask & (2 | 32)) cell[1] = d.lastIns[c];
    if (mask & (4 | 64)) cell[2] = d.lastVol[c];
    if (mask & (8 | 128)) {
      cell[3] = d.lastEff[c];
      cell[4] = d.lastParam[c];
    }
  }
}

// ---- voices --------------------------------------------------------------------------------

TrackerVoice* foreground(TrackChannel& tc) {
  // The search also tidies up, freeing voices whose channel is gone or no longer marked as music.
  // It stops at the first foreground voice, so voices behind that one are not checked.
  for (ListNode* n = tc.voices.next; n != &tc.voices;) {
    ListNode* next = n->next;
    // The cast relies on the list node sitting at the very start of the voice.
    auto* v = reinterpret_cast<TrackerVoice*>(n);
    if (!v->channel || !(v->channel->flags & CHAN_MUSIC))
      audtrkVoiceFree(v);  // taken back from outside
    else if (!v->background)
      return v;
    n = next;
  }
  return nullptr;
}

// The next node is fetched before the call, so the callback may free the voice it is given, as
// flushChannel does, but not the one after it.
template <class F>
void eachVoice(TrackChannel& tc, F f) {
  for (ListNode* n = tc.voices.next; n != &tc.voices;) {
    ListNode* next = n->next;
    f(reinterpret_cast<TrackerVoice*>(n));
    n = next;
  }
}

void keyOff(TrackerSong* song, TrackerVoice* v) {
  // This flag lets the envelopes leave their sustain section, since envelopeStep gets it as
  // "released".
  v->keyOff = 1;
  const TrackerInstrument& ins = instrumentAt(song, v->instrument);
  const bool envelopeRuns = (v->envFlags & ENV_ON) && (ins.volEnv.flags & ENV_ON);
  // A running envelope without a loop plays to its end first, and flushChannel starts the fade
  // then. With no envelope, or one that loops for ever, nothing else would end the note, so the
  // fade starts now.
  if (!envelopeRuns || (ins.volEnv.flags & ENV_LOOP)) v->fading = 1;
}

// A free library channel for a new note; when none is left, the song's
// quietest background voice (by the volume last sent; the first found of
// equals) gives its own up: that is the one a listener misses least.
TrackerVoice* takeNew(TrackerSong* song, TrackChannel& tc) {
  TrackerVoice* v = audtrkVoiceTakeNew(song, &tc);
  // The placeholder, not null, is the sign that no channel was free.
  if (v != audtrkPlaceholderVoice()) return v;
  TrackerVoice* quietest = nullptr;
  for (TrackChannel& other : song->channels) {
    // A channel whose list was never linked has a null next pointer and must be skipped.
    if (!other.voices.next) continue;
    for (ListNode* n = other.voices.next; n != &other.voices; n = n->next) {
      auto* b = reinterpret_cast<TrackerVoice*>(n);
      if (b->background && b->channel && (!quietest || b->channel->volume < quietest->channel->volume)) quietest = b;
    }
  }
  // With nothing to steal the caller still gets the placeholder, which it can write to like a real
  // voice.
  if (!quietest) return v;
  audtrkVoiceFree(quietest);
  return audtrkVoiceTakeNew(song, &tc);
}

int32_t notePeriod(const TrackerSong* song, int32_t note, int32_t c5) {
  // A missing middle-C rate falls back to 8363, which also keeps zero out of the logarithm and the
  // division.
  c5 = c5 > 0 ? c5 : 8363;
  // Linear periods use 64 units a semitone and 768 an octave. Note 60 at 8363 Hz gives 7680 - 3840
  // = 3840; a sample at 16726 Hz gives 3072, which flushChannel turns back into 16726 Hz.
  if (linear(song)) return 7680 - note * 64 - int32_t(768.0 * std::log2(double(c5) / 8363.0));
  return int32_t(int64_t(itPeriodAt(note)) * 8363 / c5);
}

// ---- envelopes -----------------------------------------------------------------------------

// The value at the state's tick, then one tick on with the loops.
int32_t envelopeStep(const TrackerEnvelope& env, TrackerEnvelopeState& st, bool released, int32_t low, int32_t high) {
  const int32_t n = std::min<int32_t>(env.count, 25);
  // An empty or finished envelope keeps returning its last value.
  if (n < 1 || st.ended) return st.value;
  const int32_t t = st.tick;
  // The search ends on the last point at or before the current tick.
  int32_t i = 0;
  while (i + 1 < n && env.ticks[i + 1] <= t) ++i;
  int32_t value;
  // The last point, or one whose successor is not later in time, holds its value; this also keeps
  // a zero span out of the division below.
  if (i + 1 >= n || env.ticks[i + 1] <= env.ticks[i]) {
    value = env.values[i];
  } else {
    const int32_t span = env.ticks[i + 1] - env.ticks[i];
    // Straight line between two points: from 64 at tick 0 to 32 at tick 10, tick 5 gives 64 + (-32
    // * 5) / 10 = 48.
    value = env.values[i] + (env.values[i + 1] - env.values[i]) * (t - env.ticks[i]) / span;
  }
  st.value = std::clamp(value, low, high);
  st.point = i;
  int32_t next = t + 1;
  // While the key is held the sustain section takes precedence over the ordinary loop. With
  // sustain points at ticks 8 and 12, tick 12 is followed by tick 8.
  if ((env.flags & ENV_SUSTAIN) && !released) {
    if (next > env.ticks[env.sustainEnd]) next = env.ticks[env.sustain];
    if (env.sustain == env.sustainEnd) next = std::min(next, int32_t(env.ticks[env.sustain]));
  } else if (env.flags & ENV_LOOP) {
    if (env.loopEnd <= env.loopStart) {
      // A loop without length holds at its start point.
      next = std::min(next, int32_t(env.ticks[env.loopStart]));
    } else if (next > env.ticks[env.loopEnd]) {
      next = env.ticks[env.loopStart];
    }
  } else if (next > env.ticks[n - 1]) {
    // The last tick's value has already been stored, so the end is noticed by the caller only on
    // the following tick.
    st.ended = 1;
    next = env.ticks[n - 1];
  }
  st.tick = next;
  return st.value;
}

void resetEnvelopes(TrackerSong* song, TrackerVoice* v) {
  const TrackerInstrument& ins = instrumentAt(song, v->instrument);
  if (!(ins.volEnv.flags & ENV_CARRY)) audtrkEnvelopeReset(v->volEnv, 64);
  if (!(ins.panEnv.flags & ENV_CARRY)) audtrkEnvelopeReset(v->panEnv, 0);
  if (!(ins.pitchEnv.flags & ENV_CARRY)) audtrkEnvelopeReset(v->pitchEnv, 0);
  // A carried envelope keeps its place, but its end mark must go or envelopeStep would refuse to
  // move it.
  v->volEnv.ended = v->panEnv.ended = v->pitchEnv.ended = 0;
}

// ---- waveforms -----------------------------------------------------------------------------

void vibrato(TrackerSong* song, TrackChannel& tc, TrackerVoice* v) {
  // The fine kind, set by U, uses the position and then advances it; the ordinary kind advances
  // first. Both write only periodDelta, which channelRoutine clears, so the note's own period does
  // not drift.
  const bool fine = tc.vibKind == 1;
  if (!fine) audtrkAdvancePosition(tc.vibPos, tc.vibSpeed);
  const int32_t wave = audtrkWave(song, tc.waveform & 3, tc.vibPos, true);
  // The ordinary kind is kept even. Depth 4 with a wave value of 255 gives 1020 >> 6 = 15, hence
  // 14, while the fine kind gives 1020 >> 7 = 7.
  int32_t size = fine ? (tc.vibDepth * std::abs(wave)) >> 7 : ((tc.vibDepth * std::abs(wave)) >> 6) & ~1;
  if (oldEffects(song)) size *= 2;
  if (fine) {
    v->periodDelta += wave < 0 ? -size : size;
    audtrkAdvancePosition(tc.vibPos, tc.vibSpeed);
  } else {
    v->periodDelta += wave < 0 ? size : -size;
  }
  v->flags |= VF_FREQUENCY;
}

void tremolo(TrackerSong* song, TrackChannel& tc) {
  const int32_t wave = audtrkWave(song, (tc.waveform >> 4) & 3, tc.tremPos, false);
  const int32_t size = (tc.tremDepth * std::abs(wave)) >> 6;
  // The swing is cut so that note volume plus offset stays within 0 to 64: volume 50 with size 20
  // can rise by 14 only, and volume 10 can fall by 10 only.
  tc.volumeDelta = wave < 0 ? -std::min(size, tc.noteVolume) : std::min(size, 64 - tc.noteVolume);
  audtrkAdvancePosition(tc.tremPos, tc.tremSpeed);
}

void panbrello(TrackChannel& tc, TrackerVoice* v) {
  const int32_t q = tc.panbrelloPos & 255;
  int32_t w;
  switch ((tc.waveform >> 2) & 3) {
    case 1: w = (128 - q) >> 1; break;
    case 2: w = q < 128 ? 64 : -64; break;
    default: w = kAutoVibratoTable[size_t(q)]; break;
  }
  // The offset may not push the pan past 64: depth 8 at the crest gives (8 * 64) >> 5 = 16, but a
  // voice at pan 56 gets 8.
  v->panDelta = std::min((tc.panbrelloDepth * w) >> 5, 64 - v->pan);
  tc.panbrelloPos = (q + tc.panbrelloSpeed) & 255;
  v->flags |= VF_PAN;
}

void autoVibrato(TrackerSong* song, TrackerVoice* v) {
  const TrackerSampleInfo info = infoOf(song, v->sampleNumber);
  if (info.vibDepth == 0) return;
  const int32_t q = v->autoVibPos & 255;
  int32_t w;
  switch (info.vibType & 3) {
    // The ramp is shifted by half a cycle so that it starts from 0 and does not jump at the note's
    // start.
    case 1: w = (128 - ((q + 128) % 256)) >> 1; break;
    case 2: w = q < 128 ? 64 : -64; break;
    default: w = kAutoVibratoTable[size_t(q)]; break;
  }
  // The sweep scales the depth and 65536 is full strength: depth 32 at the crest of 64 then moves
  // the period by 16.
  v->periodDelta -= int32_t((int64_t(info.vibDepth) * v->autoVibSweep * w) >> 23);
  // The vibrato fades in from 0 after a note start; a rate of 64 adds 128 a step and needs 512
  // steps to reach full depth.
  v->autoVibSweep = std::min(65536, v->autoVibSweep + info.vibRate * 2);
  v->autoVibPos = (q + info.vibSpeed) & 255;
  v->flags |= VF_FREQUENCY;
}

void tonePortamento(TrackChannel& tc, TrackerVoice* v) {
  // Set on arrival and cleared by rowPart when a new target is given, so a finished slide leaves
  // the period alone.
  if (tc.portaDone) return;
  // Speed 3 moves 12 units a tick. From 3840 to 3776 takes six ticks, the last one cut short by
  // the min or max below so the target is not overshot.
  const int32_t step = tc.portaSpeed * 4;
  if (v->period < tc.portaTarget)
    v->period = std::min(tc.portaTarget, v->period + step);
  else
    v->period = std::max(tc.portaTarget, v->period - step);
  if (v->period == tc.portaTarget) tc.portaDone = 1;
  v->flags |= VF_FREQUENCY;
}

void slideVolume(int32_t& volume, int32_t param, bool row, int32_t top) {
  // The row's first tick handles the fine slides and the later ticks the ordinary ones, so callers
  // pass every tick through here with the same parameter.
  volume = row ? audtrkFineVolumeSlide(volume, param, top) : audtrkVolumeSlide(volume, param, false, top);
}

// ---- the channel routine ------------------------------------------------------------------

void rowPart(TrackerSong* song, TrackChannel& tc, int32_t c, const uint8_t* cell) {
  // The volume column loses its offset again here, with -1 for an empty one.
  const int32_t note = cell[0], ins = cell[1], vol = cell[2] ? cell[2] - 1 : -1, effect = cell[3];
  const bool im = instrumentMode(song);
  if (tc.lastEffect == fx('R') && effect != fx('R')) {
    // When a row without R follows one with it, the tremolo's current offset becomes part of the
    // note volume.
    tc.noteVolume = std::clamp(tc.noteVolume + tc.volumeDelta, 0, 64);
    tc.volumeDelta = 0;
  }
  tc.lastEffect = uint8_t(effect);
  TrackerVoice* fg = foreground(tc);
  if (fg) {
    fg->periodDelta = fg->volumeDelta = fg->panDelta = 0;
    fg->flags = 0;
  }
  bool newNote = false;
  if (note >= 1 && note <= 253) {
    tc.note = uint8_t(note - 1);
    newNote = true;
  }
  if (ins) {
    tc.instrument = uint8_t(ins - 1);
    // An instrument number alone starts the channel's last note again, but only if nothing is
    // sounding in the foreground.
    if (!fg) newNote = true;
  }
  if (im && tc.instrument >= song->instruments.size()) newNote = false;
  if (channelOff(song, c)) newNote = false;
  // A slide needs a voice to slide. Without one, a note beside G or L starts like any other.
  const bool porta = (effect == fx('G') || effect == fx('L') || (vol >= 193 && vol <= 202)) && fg;
  int32_t sample = -1, real = tc.note;
  if (newNote) {
    const TrackerInstrument& in = instrumentAt(song, tc.instrument);
    if (im) {
      if (tc.note < 120) {
        // The key table counts samples from 1, and 0 means the key has none.
        sample = in.keySample[tc.note] ? in.keySample[tc.note] - 1 : -1;
        real = in.keyNote[tc.note];
      } else {
        sample = -1;
      }
      if (real >= 120 || sample >= int32_t(song->samples.size())) sample = -1;
      // The check runs before a voice is taken for the new note, so the new note cannot match
      // itself. Types 1, 2 and 3 compare note, sample and instrument.
      if (in.dupType) {
        eachVoice(tc, [&](TrackerVoice* o) {
          const bool same = (in.dupType == 1 && o->note == real) || (in.dupType == 2 && o->sampleNumber == sample) ||
                            (in.dupType == 3 && o->instrument == tc.instrument);
          // The playing note counts too: repeating it must release it, or a
          // voice held by a sustain loop would ring on in the background.
          if (!same || (porta && o == fg)) return;  // a slide starts no second note
          if (in.dupAction == 0) o->flags |= VF_STOP;
          if (in.dupAction == 1) keyOff(song, o);
          if (in.dupAction == 2) o->fading = 1;
        });
      }
    } else {
      sample = tc.instrument;
    }
    TrackerVoice* v = fg;
    if (!porta) {
      if (!fg) {
        v = takeNew(song, tc);
      } else if (im && fg->nna != 0) {
        // The old voice's own action decides its fate: 1 plays on, 2 releases the key, 3 fades. It
        // joins the background before takeNew, so when channels run out it can itself be the one
        // that is given up.
        fg->background = 1;
        if (fg->nna == 2) keyOff(song, fg);
        if (fg->nna == 3) fg->fading = 1;
        v = takeNew(song, tc);
        v->volume = tc.noteVolume;
      }
      if (im) {
        // The voice gets its own copies so that S7 can change them for this note without touching
        // the instrument.
        v->nna = in.nna;
        v->envFlags = in.volEnv.flags;
      }
      if (v == fg) v->flags &= uint8_t(~VF_STOP);  // reused for the new note
      v->instrument = tc.instrument;
      v->note = uint8_t(std::clamp(real, 0, 255));
      v->sampleNumber = uint8_t(std::clamp(sample, 0, 255));
      v->sample = audtrkSample(song, sample);
      v->background = 0;
    }
    // A slide keeps the playing sample, so the target period must use that sample's tuning.
    const AudioSample* smp = audtrkSample(song, porta && v ? v->sampleNumber : sample);
    const int32_t period = notePeriod(song, real, smp->middleC);
    tc.notePeriod = period;
    if (!porta) {
      tc.vibPos = tc.tremPos = 0;
      tc.panbrelloPos = 0;
      tc.tremorCount = 0;
      tc.retrigCount = 0;
      v->period = period;
      int32_t pan = tc.pan;
      // A channel pan of 100 marks surround, played from the centre position.
      if (tc.pan == 100) {
        pan = 32;
        v->flags |= VF_SURROUND_ON;
      }
      // Later sources override earlier ones: channel, then instrument (below 128), then sample
      // (top bit set). Pitch is added last: note 72 with centre 60 and separation 8 moves the pan
      // by 12.
      if (im && in.defaultPan < 128) pan = in.defaultPan;
      const TrackerSampleInfo info = infoOf(song, sample);
      if (info.pan & 0x80) pan = info.pan & 0x7F;
      if (im) pan += (real - in.pitchPanCentre) * in.pitchPanSep / 8;
      v->pan = std::clamp(pan, 0, 64);
      v->sampleGlobalVolume = im ? info.globalVolume * in.globalVolume >> 7 : info.globalVolume;
      v->flags |= VF_START | VF_PAN;
    } else {
      // A slide leaves the period as it is; tonePortamento moves it on the later ticks.
      tc.portaTarget = period;
      tc.portaDone = 0;
    }
    // A slide restarts the envelopes and the fade only when the linked-G flag is set; a plain note
    // in instrument mode does so regardless. 1024 is the full fade level.
    if (im && v && !(porta && !linkG(song))) {
      v->keyOff = 0;
      resetEnvelopes(song, v);
      v->fading = 0;
      v->fade = 1024;
      v->autoVibPos = v->autoVibSweep = 0;
    }
  }
  // An instrument number restores the sample's default volume even without a new note. This comes
  // before the volume column, which can then override it.
  if (ins) {
    TrackerVoice* v = foreground(tc);
    const AudioSample* smp = newNote && sample >= 0 ? audtrkSample(song, sample) : (v ? v->sample : audtrkInvalidSample());
    tc.noteVolume = std::clamp(smp->volume, 0, 64);
  }
}

void volumeColumn(TrackerSong* song, TrackChannel& tc, TrackerVoice* v, int32_t vol, bool row) {
  if (vol < 0) return;
  // An amount of zero repeats the last one, and the four volume slide ranges share this memory: 68
  // stores 3 and steps by 3, and a following 65 steps by 3 again.
  auto memory = [&](int32_t base) {
    if (vol - base) tc.volColumnMemory = uint8_t(vol - base);
    return int32_t(tc.volColumnMemory);
  };
  if (vol <= 64) {
    if (row) tc.noteVolume = vol;
  } else if (vol <= 74) {
    if (row) tc.noteVolume = audtrkVolumeStep(tc.noteVolume, memory(65));
  } else if (vol <= 84) {
    if (row) tc.noteVolume = audtrkVolumeStep(tc.noteVolume, -memory(75));
  } else if (vol <= 94) {
    // The row's first tick only stores the amount; the sliding happens on the later ticks.
    const int32_t m = row ? memory(85) : tc.volColumnMemory;
    if (!row) tc.noteVolume = audtrkVolumeStep(tc.noteVolume, m);
  } else if (vol <= 104) {
    const int32_t m = row ? memory(95) : tc.volColumnMemory;
    if (!row) tc.noteVolume = audtrkVolumeStep(tc.noteVolume, -m);
  } else if (vol <= 114) {
    // This memory is shared with effects E and F, so a slide there changes what an amount of zero
    // repeats here.
    if (row && vol - 105) tc.portaMemory = uint8_t(vol - 105);
    v->period += tc.portaMemory * 16;
  } else if (vol <= 124) {
    if (row && vol - 115) tc.portaMemory = uint8_t(vol - 115);
    v->period -= tc.portaMemory * 16;
    if (v->period < 1) v->flags |= VF_STOP;
  } else if (vol >= 128 && vol <= 192) {
    if (row) tc.pan = v->pan = vol - 128;
    v->flags |= VF_PAN;
  } else if (vol >= 193 && vol <= 202) {
    if (row) {
      // The column's ten steps are doubled into G's speed: 198 gives (198 - 193) * 2 = 10.
      if (vol - 193) tc.portaSpeed = uint8_t((vol - 193) * 2);
    } else {
      tonePortamento(tc, v);
    }
  } else if (vol >= 203 && vol <= 212) {
    if (row && vol - 203) {
      tc.vibDepth = uint8_t(vol - 203);
      tc.vibKind = 0;
    }
    // With the old-effects flag the vibrato rests on the row's first tick.
    if (!row || !oldEffects(song)) vibrato(song, tc, v);
  }
}

void retrigger(TrackerSong* song, TrackChannel& tc, TrackerVoice* v) {
  // The helper counts the ticks and applies the volume change; only when it reports a hit is the
  // sample restarted, at the channel's pan and the current period.
  if (!audtrkRetrigger(song, tc, tc.retrigInterval, tc.retrigKind, tc.noteVolume, RETRIG_COUNTED)) return;
  v->pan = tc.pan == 100 ? 32 : tc.pan;
  v->flags |= VF_START | VF_PAN;
}

void effect(TrackerSong* song, TrackChannel& tc, TrackerVoice* v, int32_t e, int32_t param, bool row) {
  const int32_t x = param >> 4, y = param & 15;
  const bool im = instrumentMode(song);
  switch (e) {
    case fx('A'):
      if (row) audtrkSpeed(song, param, true);
      break;
    case fx('B'):
      if (!row) break;
      audtrkJumpToOrder(song, param);
      break;
    case fx('C'):
      if (row) audtrkPatternBreak(song, param);
      break;
    case fx('D'):
      if (row && param) tc.volSlideMemory = uint8_t(param);
      // D, K and L share one slide memory, so a zero parameter repeats whichever of them set it
      // last.
      slideVolume(tc.noteVolume, tc.volSlideMemory, row, 64);
      break;
    case fx('E'):
    case fx('F'): {
      if (row && param) tc.portaMemory = uint8_t(param);
      // A larger period is a lower pitch, so E adds and F subtracts. Parameter F2 moves 8 units
      // once, E2 moves 2 units once, and 02 moves 8 units on each later tick.
      const int32_t m = tc.portaMemory, sign = e == fx('E') ? 1 : -1;
      if (row) {
        if ((m >> 4) == 0xF) v->period += sign * (m & 15) * 4;
        if ((m >> 4) == 0xE) v->period += sign * (m & 15);
      } else if (m < 0xE0) {
        v->period = std::min(1 << 20, v->period + sign * m * 4);
      }
      if (v->period < 1) v->flags |= VF_STOP;
      break;
    }
    case fx('G'):
      if (row) {
        if (param) {
          if (linkG(song))
            tc.portaMemory = uint8_t(param);
          else
            tc.portaSpeed = uint8_t(param);
        }
        // With the linked flag, G shares its memory with E and F, so G with zero takes up the
        // speed they last set.
        if (linkG(song)) tc.portaSpeed = tc.portaMemory;
      } else {
        tonePortamento(tc, v);
      }
      break;
    case fx('H'):
    case fx('U'):
      if (row) {
        if (x) tc.vibSpeed = uint8_t(x);
        if (y) tc.vibDepth = uint8_t(y);
        tc.vibKind = e == fx('U') ? 1 : 0;
        if (!oldEffects(song)) vibrato(song, tc, v);
      } else {
        vibrato(song, tc, v);
      }
      break;
    case fx('I'):
      if (row) audtrkTremorParam(tc, param);
      // Silence is made with the offset alone, so the note volume survives and returns when the
      // tremor opens again.
      tc.volumeDelta = audtrkTremorSilent(tc) ? -tc.noteVolume : 0;
      break;
    case fx('J'): {
      if (row && param) tc.arpMemory = uint8_t(param);
      // The pitch cycles over three ticks: the note itself, then the high digit, then the low
      // digit. J37 in linear mode gives 0, -192 and -448.
      const int32_t m = song->tick % 3, a = m == 1 ? tc.arpMemory >> 4 : (m == 2 ? tc.arpMemory & 15 : 0);
      if (a) {
        if (linear(song)) {
          v->periodDelta -= a * 64;
        } else {
          const int32_t c5 = std::max(1, v->sample->middleC);
          // Both periods are scaled by the sample's tuning before subtracting, so the sum lands on
          // the higher note's true period.
          v->periodDelta += int32_t(int64_t(itPeriodAt(v->note + a)) * 8363 / c5 - int64_t(itPeriodAt(v->note)) * 8363 / c5);
        }
      }
      break;
    }
    case fx('K'):
    case fx('L'):
      if (row && param) tc.volSlideMemory = uint8_t(param);
      if (row) {
        slideVolume(tc.noteVolume, tc.volSlideMemory, true, 64);
        if (e == fx('K') && !oldEffects(song)) vibrato(song, tc, v);
      } else {
        if (e == fx('K'))
          vibrato(song, tc, v);
        else
          tonePortamento(tc, v);
        slideVolume(tc.noteVolume, tc.volSlideMemory, false, 64);
      }
      break;
    case fx('M'):
      if (row) tc.channelVolume = std::min(param, 64);
      break;
    case fx('N'):
      if (row && param) tc.chanVolSlideMemory = uint8_t(param);
      slideVolume(tc.channelVolume, tc.chanVolSlideMemory, row, 64);
      break;
    case fx('O'): {
      if (!row) break;
      if (param) tc.offsetMemory = uint32_t(param);
      // The high offset from SA counts in units of 65536 and the parameter in 256: SA1 with O80
      // starts at (256 + 128) * 256 = 98304.
      audtrkSampleOffset(v, (int64_t(tc.highOffset) * 256 + tc.offsetMemory) * 256, true);
      break;
    }
    case fx('Q'):
      if (row && param) {
        tc.retrigKind = uint8_t(x);
        tc.retrigInterval = uint8_t(y);
      }
      retrigger(song, tc, v);
      break;
    case fx('R'):
      if (row) {
        if (x) tc.tremSpeed = uint8_t(x);
        if (y) tc.tremDepth = uint8_t(y);
      }
      tremolo(song, tc);
      break;
    case fx('S'):
      switch (x) {
        case 3:
          // One byte holds three waveforms: vibrato in bits 0 and 1, panbrello in 2 and 3, tremolo
          // in 4 and 5. Each command must therefore clear only its own pair.
          if (row) tc.waveform = uint8_t((tc.waveform & ~3) | (y & 3));
          break;
        case 4:
          if (row) tc.waveform = uint8_t((tc.waveform & ~0x30) | ((y & 3) << 4));
          break;
        case 5:
          if (row) tc.waveform = uint8_t((tc.waveform & ~0x0C) | ((y & 3) << 2));
          break;
        case 6:
          // Delays from several channels add up; advanceTick clears the sum when the row ends.
          if (row) song->rowDelay += y;
          break;
        case 7:
          if (!row || !im) break;
          // 0 to 2 stop, release or fade the background voices, 3 to 6 choose the playing note's
          // new-note action (0 to 3), and 7 and 8 switch its volume envelope off and on.
          if (y <= 2) {
            eachVoice(tc, [&](TrackerVoice* o) {
              if (!o->background) return;
              if (y == 0) o->flags |= VF_STOP;
              if (y == 1) keyOff(song, o);
              if (y == 2) o->fading = 1;
            });
          } else if (y <= 6) {
            v->nna = uint8_t(y - 3);
          } else if (y == 7) {
            v->envFlags &= uint8_t(~ENV_ON);
          } else if (y == 8) {
            v->envFlags |= ENV_ON;
          }
          break;
        case 8:
          if (row) {
            tc.pan = v->pan = y * 4;
            v->flags |= VF_PAN | VF_SURROUND_OFF;
          }
          break;
        case 9:
          if (row && y == 1) v->flags |= VF_SURROUND_ON;
          break;
        case 10:
          if (row) tc.highOffset = uint8_t(y);
          break;
        case 11:
          if (!row) break;
          audtrkPatternLoop(song, tc, y);
          break;
        case 12:
          if (!row && audtrkNoteCutNow(song, y, true)) {
            tc.noteVolume = 0;
            v->flags |= VF_STOP;
          }
          break;
        case 14:
          if (row) audtrkPatternDelay(song, y);
          break;
        default: break;
      }
      break;
    case fx('T'):
      audtrkTempo(song, param, row, true);
      break;
    case fx('V'):
      if (row) song->globalVolume = std::min(param, 128);
      break;
    case fx('W'): {
      if (row && param) song->globalSlideMemory = uint8_t(param);
      slideVolume(song->globalVolume, song->globalSlideMemory, row, 128);
      break;
    }
    case fx('X'):
      if (row) {
        // The parameter's range of 0 to 255 becomes 0 to 63, so 128 lands on the centre, 32.
        tc.pan = v->pan = param >> 2;
        v->flags |= VF_PAN | VF_SURROUND_OFF;
      }
      break;
    case fx('Y'):
      if (row) {
        if (x) tc.panbrelloSpeed = uint8_t(x);
        if (y) tc.panbrelloDepth = uint8_t(y);
      }
      panbrello(tc, v);
      break;
    case fx('Z'):
      if (row) audtrkLogEvent(song, 2, uint8_t(param));
      break;
    default: break;
  }
}

void channelRoutine(TrackerSong* song, int32_t c) {
  if (channelOff(song, c)) return;
  TrackChannel& tc = song->channels[size_t(c)];
  const uint8_t* cell = &song->itCells[size_t(c) * kTrkCellBytes];
  const int32_t e = cell[3], param = cell[4];
  // A note delay holds back the whole cell, not just the note. The tick it names then counts as
  // the channel's row tick.
  const int32_t rowTick = audtrkNoteDelayTick(e, param, fx('S'), true);
  if (song->tick < rowTick) return;
  const bool row = song->tick == rowTick;
  if (row) rowPart(song, tc, c, cell);
  eachVoice(tc, [](TrackerVoice* o) {
    // Vibrato and arpeggio rebuild this offset on the tick they act, so the old one must be
    // dropped before they run.
    o->periodDelta = 0;
    o->flags |= VF_FREQUENCY | VF_VOLUME;
  });
  TrackerVoice* v = foreground(tc);
  // Effects on a silent channel must still update its memories and the song, and the placeholder
  // gives them a voice to write to.
  if (!v) v = audtrkPlaceholderVoice();
  if (e != fx('R') && e != fx('I')) tc.volumeDelta = 0;
  // The order matters: rowPart sets the default volume, the column replaces it, and the effect
  // then works on the result.
  volumeColumn(song, tc, v, cell[2] ? cell[2] - 1 : -1, row);
  if (row && (cell[0] == 254 || cell[0] == 255)) {
    if (instrumentMode(song) && cell[0] == 255)
      keyOff(song, v);
    else
      v->flags |= VF_STOP;
  }
  effect(song, tc, v, e, param, row);
}

// ---- the flush -----------------------------------------------------------------------------

void flushChannel(TrackerSong* song, int32_t c) {
  TrackChannel& tc = song->channels[size_t(c)];
  const bool im = instrumentMode(song);
  // Only the foreground voice follows the channel's note volume; background voices keep the volume
  // they had when they were displaced.
  TrackerVoice* fg = foreground(tc);
  eachVoice(tc, [&](TrackerVoice* v) {
    const TrackerInstrument& ins = instrumentAt(song, v->instrument);
    if (im) {
      if ((v->envFlags & ENV_ON) && (ins.volEnv.flags & ENV_ON)) {
        if (v->volEnv.ended) {
          // The envelope's end starts the fade by itself, and an envelope that ended at zero stops
          // the voice at once.
          v->fading = 1;
          if (v->volEnv.value == 0) v->flags |= VF_STOP;
        } else {
          envelopeStep(ins.volEnv, v->volEnv, v->keyOff != 0, 0, 64);
        }
      }
      if (ins.panEnv.flags & ENV_ON) envelopeStep(ins.panEnv, v->panEnv, v->keyOff != 0, -32, 32);
      if (ins.pitchEnv.flags & ENV_ON) envelopeStep(ins.pitchEnv, v->pitchEnv, v->keyOff != 0, -32, 32);
      if (v->fading) {
        // The fade counts down from 1024, so a fadeout of 128 silences the voice in 8 ticks.
        v->fade = std::max(0, v->fade - ins.fadeout);
        if (v->fade == 0) v->flags |= VF_STOP;
        v->flags |= VF_VOLUME;
      }
      v->flags |= VF_PAN;
    }
    autoVibrato(song, v);
    if (v == fg) {
      v->volume = tc.noteVolume;
      v->volumeDelta = tc.volumeDelta;
    } else {
      v->volumeDelta = 0;
      if (v->volume == 0) v->flags |= VF_STOP;
    }
    const int64_t vol = std::clamp(v->volume + v->volumeDelta, 0, 64);
    int64_t out;
    if (im) {
      // The first factor is 64 bits wide for a reason: with volumes at 64, fade at 1024, and
      // global and master at 128, the product comes close to 2 to the 56th.
      const int64_t env = (v->envFlags & ENV_ON) && (ins.volEnv.flags & ENV_ON) ? v->volEnv.value : 64;
      out = (env * vol * v->fade * v->sampleGlobalVolume * tc.channelVolume * song->globalVolume * song->masterVolume *
             255) >> 49;
    } else {
      out = (vol * v->sampleGlobalVolume * tc.channelVolume * song->globalVolume * song->masterVolume * 255) >> 34;
    }
    const int32_t panEnv = im && (ins.panEnv.flags & ENV_ON) ? v->panEnv.value : 0;
    const int32_t pan = (v->panDelta + panEnv + v->pan) * 4;
    int32_t p = v->period + v->periodDelta;
    if (im && (ins.pitchEnv.flags & ENV_ON)) {
      const int32_t e = v->pitchEnv.value;
      // In linear mode two envelope steps make a semitone (2 * 32 = 64 units). Otherwise the
      // change is taken from the period table in whole semitones, with the note kept within 0 to
      // 143.
      p -= linear(song) ? e * 32 : itPeriodAt(v->note) - itPeriodAt(std::clamp(v->note + e / 2, 0, 143));
    }
    // Slides and offsets can push the period to zero or below, which must not reach the division.
    p = std::max(1, p);
    // The cap at 1e9 keeps the result inside 32 bits when a very small period makes the power
    // huge.
    int32_t hz = linear(song) ? int32_t(std::min(8363.0 * std::exp2(double(3840 - p) / 768.0), 1e9)) : kAmigaClock / p;
    // A negative rate tells the mixer side that the sample is running backwards.
    if (v->channel && v->channel->direction == 2) hz = -hz;
    audtrkVoiceFlush(song, v, int32_t(std::clamp<int64_t>(out, 0, 255)), pan, hz);
    // A background voice whose sample has played out gives its channel back.
    if (v->background && v->channel && !v->channel->sample) audtrkVoiceFree(v);
  });
}

// ---- the tick routine ----------------------------------------------------------------------

void advanceTick(TrackerSong* song) {
  // Speed 6 with a row delay of 2 holds the row for 8 ticks. Both delays belong to one row and are
  // cleared with it.
  if (++song->tick >= song->speed + song->patternDelay + song->rowDelay) {
    song->tick = 0;
    song->patternDelay = song->rowDelay = 0;
  }
}

}  // namespace

void itTick(TrackerSong* song) {
  if (song->tick != 0) {
    for (int32_t c = 0; c < 64; ++c) channelRoutine(song, c);
    // Flushing waits until every channel has run, so a global volume change on a late channel is
    // heard on the earlier ones in the same tick.
    for (int32_t c = 0; c < 64; ++c)
      if (!channelOff(song, c)) flushChannel(song, c);
    advanceTick(song);
    return;
  }
  bool orderChanged = false;
  if (song->nextOrder >= 0) {
    int32_t o = song->nextOrder;
    // 254 entries are skipped; the end of the list and a 255 entry end the
    // pass.
    bool playable = false;
    // The number of tries is limited because a restart position can itself lead straight to the
    // end of the list again.
    for (int guard = 0; guard < 4 && !playable; ++guard) {
      while (o < song->songLength && song->orders[o] == 254) ++o;
      if (o < song->songLength && song->orders[o] != 255) {
        playable = true;
        break;
      }
      song->finished = 1;
      if (!song->looping) break;
      o = song->restartOrder;
    }
    if (!playable) {
      AUDTRK_Song_Halt(song);
      return;
    }
    orderChanged = true;
    song->order = o;
    audtrkLogEvent(song, 0, uint8_t(o));
  }
  // Consecutive rows just read on. Any other move needs a fresh decoder, since packed rows can
  // only be read forwards.
  if ((song->nextRow >= 0 && song->nextRow != song->row + 1) || orderChanged) {
    decoderAt(song, song->order);
    // The skipped rows must really be decoded, both to find where the wanted row begins and to
    // fill the channel memories: a break to row 20 decodes rows 0 to 19 first.
    for (int32_t r = 0; r < song->nextRow && r < 256; ++r) decodeRow(song);
  }
  if (song->nextRow >= 0) {
    song->row = song->nextRow;
    decodeRow(song);
    audtrkLogEvent(song, 1, uint8_t(song->row));
  }
  // Cleared before the effects run, so that whatever is set afterwards comes from this row's
  // jumps, breaks and loops.
  song->nextRow = song->nextOrder = -1;
  song->breakSeen = song->jumpSeen = false;
  for (int32_t c = 0; c < 64; ++c) channelRoutine(song, c);
  for (int32_t c = 0; c < 64; ++c)
    if (!channelOff(song, c)) flushChannel(song, c);
  const int32_t rows = audtrkPatternRows(song, song->order);
  if (song->nextRow >= rows) song->nextRow = 0;  // C at or past the row count
  // No effect chose a destination, so play goes to the next row, or to row 0 of the next order
  // after the last row.
  if (song->nextRow < 0 && song->nextOrder < 0) {
    if (song->row + 1 >= rows) {
      song->nextOrder = song->order + 1;
      song->nextRow = 0;
    } else {
      song->nextRow = song->row + 1;
    }
  }
  // The end of the list, or a 255 entry after the 254s: the pass ends with
  // this row.
  if (song->nextOrder >= 0) {
    int32_t o = song->nextOrder;
    while (o < song->songLength && song->orders[o] == 254) ++o;
    if (o >= song->songLength || song->orders[o] == 255) {
      audtrkPassedEnd(song);
      // Passing the end may have stopped the song, in which case the tick is left where it is.
      if (!song->playing) return;
    }
  }
  advanceTick(song);
}

bool itStart(TrackerSong* song) {
  // Entries 254 and 255 and numbers without a pattern are all passed over; if no order has a
  // pattern, the start fails.
  int32_t o = 0;
  while (o < song->songLength && o < 255 && song->orders[o] >= song->patterns.size()) ++o;
  if (o >= song->songLength || o >= 255) return false;
  song->order = o;
  // A pending order makes the first tick rebuild the decoder, so the row decoded below is not
  // skipped when play begins.
  song->nextOrder = o;
  song->nextRow = 0;
  decoderAt(song, o);
  decodeRow(song);
  song->row = -1;  // the first tick decodes row 0 afresh
  return true;
}
