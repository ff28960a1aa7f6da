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
