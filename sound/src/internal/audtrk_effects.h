// The tracker effects the MOD, S3M, XM and IT players share, written once:
// each player decodes its own effect letters and calls these with its
// format's quirks as arguments.  Internal to the sound library.
#pragma once

#include <cstdint>

#include "internal/audtrk_internal.h"

// ---- row timing ------------------------------------------------------------------------
// Pattern loop (E6x, SBx): 0 marks the channel's loop start at this row;
// x > 0 plays the rows from there x more times.
void audtrkPatternLoop(TrackerSong* song, TrackChannel& tc, int32_t count);
// Pattern delay (EEx, SEx): the row lasts `rows` rows more.
void audtrkPatternDelay(TrackerSong* song, int32_t rows);
// MOD and XM's Fxx: below 32 the speed (0 ends the song), from 32 the tempo.
void audtrkSpeedOrTempo(TrackerSong* song, int32_t param);
// S3M and IT's Axx: the speed; with `zeroIgnored` (IT) A00 changes nothing.
void audtrkSpeed(TrackerSong* song, int32_t param, bool zeroIgnored);
// Txx: from 32 up the tempo, on the row.  With `slides` (IT) T0x lowers it
// by x (not under 32) and T11 raises it by 1 (not over 255), on every tick.
void audtrkTempo(TrackerSong* song, int32_t param, bool row, bool slides);

// ---- order and position ----------------------------------------------------------------
// A position jump (Bxx): the next row is row 0 of order `order`; an order
// past the song's end goes back to order 0 and marks the song finished.
void audtrkJumpToOrder(TrackerSong* song, int32_t order);
// Pattern break (Dxy, Cxx): the next row is `row` of the next order, unless
// a position jump on this row chose the order.
void audtrkPatternBreak(TrackerSong* song, int32_t row);
// The row of a break written as two decimal digits (MOD, S3M and XM's x and
// y); past 63, row 0.
int32_t audtrkDecimalBreakRow(int32_t x, int32_t y);
// Sample offset (9xx, Oxx): a note starting on this row starts `offset`
// frames into its sample.  An offset at or past the sample's end stops the
// voice, or with `clampsToEnd` (IT) starts on its last frame.
void audtrkSampleOffset(TrackerVoice* v, int64_t offset, bool clampsToEnd);

// ---- volume slides ---------------------------------------------------------------------
// A volume slide's step on a tick (Axy, Dxy and the global and channel
// volume slides): x up, y down, kept within 0..top.  With `upFirst` (MOD,
// XM) x wins when both are set; otherwise (S3M, IT) a slide with both set
// is a fine one, which changes nothing on the ticks.
int32_t audtrkVolumeSlide(int32_t volume, int32_t param, bool upFirst, int32_t top = 64);
// The fine slide on the row, as S3M and IT write it: DxF up by x, DFy down
// by y (x and y not 0), kept within 0..top.
int32_t audtrkFineVolumeSlide(int32_t volume, int32_t param, int32_t top = 64);
// A fixed step (EAx, EBx, the volume columns' slides), kept within 0..top.
int32_t audtrkVolumeStep(int32_t volume, int32_t delta, int32_t top = 64);

// ---- pitch and volume waves -----------------------------------------------------------
// Tone portamento (3xx, Gxx) moves the voice's period toward the channel's
// target by `step`, stopping on it.
void audtrkTonePortamento(TrackChannel& tc, TrackerVoice* v, int32_t step);
// Vibrato (MOD's 4xy, S3M's Hxy and Uxy): period delta = +/- ((depth x
// wave) >> shift), rounded down to a whole quarter period for shift 5; the
// position advances by speed.
void audtrkVibrato(TrackerSong* song, TrackChannel& tc, TrackerVoice* v, int32_t shift);
// Tremolo (7xy, Rxy): volume delta = (depth x wave) >> 6, keeping the
// volume in 0-64.
void audtrkTremolo(TrackerSong* song, TrackChannel& tc, TrackerVoice* v);

// ---- note cut and delay ----------------------------------------------------------------
// The tick a note delay (EDx, SDx) holds its cell back to, 0 when the cell
// has none.  `extended` is the format's number for the effect carrying it
// (E or S); with `zeroIsOne` (IT) SD0 waits one tick too.
int32_t audtrkNoteDelayTick(int32_t effect, int32_t param, int32_t extended, bool zeroIsOne);
// A note cut (ECx, SCx) of x ticks falls on the song's current tick; with
// `zeroIsOne` (IT) SC0 cuts on tick 1.
bool audtrkNoteCutNow(const TrackerSong* song, int32_t ticks, bool zeroIsOne);
// Vibrato and tremolo back to their waves' start unless their waveform
// keeps the position; tremor starts over.
void audtrkResetWaves(TrackChannel& tc);
// MOD's, S3M's and XM's note cut on a tick after the row: the voice's
// volume drops to 0 on tick `ticks`.
void audtrkNoteCut(TrackerSong* song, TrackerVoice* v, int32_t ticks);
// MOD's and S3M's delayed note on a tick after the row: on its tick the
// channel's note and instrument start on a new voice, the cell's instrument
// sets the volume (and with `resetWaves`, S3M, the waves) and its volume
// column applies.  `extended` as for `audtrkNoteDelayTick`.  The channel's
// voice after it.
TrackerVoice* audtrkDelayedNote(TrackerSong* song, TrackChannel& tc, TrackerVoice* v, const uint8_t* cell,
                                int32_t extended, bool resetWaves);

// ---- tremor ----------------------------------------------------------------------------
// Ixy (S3M, IT), Txy (XM): x + 1 ticks on, y + 1 off; 0 keeps the last.
void audtrkTremorParam(TrackChannel& tc, int32_t param);
// A tick of tremor: true while in the off ticks; the count moves on.
bool audtrkTremorSilent(TrackChannel& tc);
// The tick on a voice (S3M, XM): silent in the off ticks.
void audtrkTremor(TrackChannel& tc, TrackerVoice* v);

// ---- retrigger -------------------------------------------------------------------------
// How a format counts and scales its retriggers: IT counts the channel's
// ticks across rows (RETRIG_COUNTED), the others the song's tick within the
// row; XM scales kinds 6 and 14 by 2/3 and 3/2 (RETRIG_THIRDS).
enum : uint8_t { RETRIG_THIRDS = 1, RETRIG_COUNTED = 2 };
// The volume after a retrigger of kind 0-15, unclamped.  With `thirds`
// (XM) kinds 6 and 14 scale by 2/3 and 3/2; otherwise kind 6 silences and
// 14 keeps the volume.
int32_t audtrkRetrigVolume(int32_t kind, int32_t volume, bool thirds);
// A retrigger (E9x, Qxy, Rxy) every `interval` ticks, 0 for none: true when
// the note restarts now, `volume` then changed by `kind` (as
// `audtrkRetrigVolume`, 0 keeps it) and kept within 0..64.
bool audtrkRetrigger(TrackerSong* song, TrackChannel& tc, int32_t interval, int32_t kind, int32_t& volume,
                     uint8_t quirks);
