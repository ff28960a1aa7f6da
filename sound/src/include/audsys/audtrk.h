// Tracker music: MOD, S3M, XM and IT songs loaded whole and played one tick at
// a time by the library's own mixer, beside the sound effects.  Every call
// takes the library lock; the mixer thread plays the songs while the caller
// uses these calls.  Failing calls return false or null and leave a code in
// the library's last error (AUDSYS_GetLastError).
#pragma once

#include <cstdint>

struct TrackerSong;

// Loads a song file (runtime-style names such as "Data\Music\Title.xm"
// resolve as for sounds).  The formats are tried in turn; a file that none
// takes fails with AUDSYS_ERR_FORMAT and leaves nothing allocated.  Other
// failures: AUDSYS_ERR_UNINITIALISED, AUDSYS_ERR_FILE_OPEN, AUDSYS_ERR_FILE_BAD
// (a damaged file of a known format), AUDSYS_ERR_MEMORY, AUDSYS_ERR_VERSION
// (no sample slot left).  A loaded song reports ended until it is started.
TrackerSong* AUDTRK_Song_Import(const char* name);
// The same from a memory image of `length` bytes (copied while loading).
TrackerSong* AUDTRK_Song_ImportMemory(const void* data, int32_t length);
// Halts the song and frees it with its samples.  Works after the library
// has been shut down too.
bool AUDTRK_Song_Release(TrackerSong* song);
// Starts the song from its first order (a playing song starts over).
bool AUDTRK_Song_Start(TrackerSong* song);
// Stops it and gives its voices back; it then reports ended.
bool AUDTRK_Song_Halt(TrackerSong* song);
void AUDTRK_Song_HaltAll();
// Pauses or resumes both the sound and the position, from the next tick.
bool AUDTRK_Song_Pause(TrackerSong* song, bool paused);
// Master volume 0-256 (clamped), from the next tick.
bool AUDTRK_Song_SetLevel(TrackerSong* song, int32_t volume);
// True after loading, after a halt, and once the song has passed its end
// (a looping song goes on playing from its restart order).
bool AUDTRK_Song_HasEnded(TrackerSong* song);
