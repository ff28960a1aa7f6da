// CD audio inside the library: the drive back end, the poll that runs the
// track-end work, and what tests look at.  Internal to the sound library and
// its tests.
#pragma once

#include <cstdint>

#include "platform/disc_device.h"

// Start-up resets the 27 drive records; close halts the open drives, stops
// the CD timer thread and closes the devices.  Called by AUDSYS_Startup and
// AUDSYS_Shutdown without the library lock held.
void audsysDiscStartup();
void audsysDiscShutdown();

// The drives' back end from the next drive opened on (an empty opener: the
// kernel's drives again).
void audsysDiscUseDevice(disc::Opener opener);
// Runs the track-end work that is due on the library clock, on the caller's
// thread (posted to the owner when the host installed postToOwner).  The
// offline output starts no CD timer: its users call this after each render.
// With `lateMs` only the work due at least that long ago runs, as a timer
// that runs late would run it.
void audsysDiscPoll(int64_t lateMs = 0);
// Shuffle orders from a generator seeded with `seed` from now on (0: seeded
// from the time at each order again).
void audsysDiscSetShuffleSeed(uint32_t seed);
// True while the CD timer thread runs.
bool audsysDiscTimerRunning();

struct DiscStatus {
  bool open = false;     // the drive's device is open
  bool playing = false;  // its stream plays (paused or not)
  bool paused = false;
  int32_t track = 0;       // current track
  int32_t trackCount = 0;
  int32_t msInTrack = 0;   // position in the current track
  int32_t remainingMs = 0; // to the current track's end
  int32_t channel = -1;    // the library channel of its stream, -1 when none
  int64_t unreadable = 0;  // sectors that played as silence
};
// False (error 14) for a drive argument that names no drive.
bool audsysDiscStatus(int32_t drive, DiscStatus* out);
