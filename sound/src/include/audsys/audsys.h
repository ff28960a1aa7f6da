// The sound library's flat interface: start-up and close, channels, samples
// and software 3D.  Volumes and pans are 0-255 (pan 128 centre, -1 = both
// speakers at full level); every call that can fail returns false, 0 or -1
// and leaves a code in the last error (AUDSYS_GetLastError).
#pragma once

#include <cstdint>
#include <string>

struct AudioSample;
struct DspUnit;
struct AudioStream;

// Last-error codes.
enum : int32_t {
  AUDSYS_OK = 0,
  AUDSYS_ERR_INITIALISED = 1,
  AUDSYS_ERR_UNINITIALISED = 2,
  AUDSYS_ERR_OUTPUT = 3,
  AUDSYS_ERR_OUTPUT_IN_USE = 4,
  AUDSYS_ERR_PLAY = 5,
  AUDSYS_ERR_FORMAT_SET = 6,
  AUDSYS_ERR_COOPERATIVE = 7,
  AUDSYS_ERR_BUFFER = 8,
  AUDSYS_ERR_FILE_OPEN = 9,
  AUDSYS_ERR_FORMAT = 10,
  AUDSYS_ERR_FILE_BAD = 11,
  AUDSYS_ERR_MEMORY = 12,
  AUDSYS_ERR_VERSION = 13,
  AUDSYS_ERR_ARGUMENT = 14,
  AUDSYS_ERR_REVERB = 15,
  AUDSYS_ERR_NO_CHANNEL = 16,
  AUDSYS_ERR_RECORD = 17,
  AUDSYS_ERR_MEDIA = 18,
  AUDSYS_ERR_CDROM = 19,
};

// Sample and stream mode bits.
enum : uint32_t {
  AUDSYS_LOOP_OFF = 0x1,
  AUDSYS_LOOP_NORMAL = 0x2,
  AUDSYS_LOOP_BIDI = 0x4,
  AUDSYS_8BITS = 0x8,
  AUDSYS_16BITS = 0x10,
  AUDSYS_MONO = 0x20,
  AUDSYS_STEREO = 0x40,
  AUDSYS_UNSIGNED = 0x80,
  AUDSYS_SIGNED = 0x100,
  AUDSYS_DELTA = 0x200,
  AUDSYS_IT214 = 0x400,
  AUDSYS_IT215 = 0x800,
  AUDSYS_HW3D = 0x1000,
  AUDSYS_2D = 0x2000,
  AUDSYS_UNIQUE = 0x4000,
  AUDSYS_LOADMEMORY = 0x8000,
  AUDSYS_LOADRAW = 0x10000,
  AUDSYS_MONO_MIXDOWN = 0x40000,
  AUDSYS_HW2D = 0x80000,
  AUDSYS_ENABLEFX = 0x100000,
  AUDSYS_NONBLOCKING = 0x1000000,
  AUDSYS_FORCE_HW2D = 0x80000000u,
};

// Output types.  The offline device renders on demand, without a thread, for
// tests and tools.
enum : int32_t {
  AUDSYS_OUTPUT_AUTO = -1,
  AUDSYS_OUTPUT_NOSOUND = 0,
  AUDSYS_OUTPUT_WINMM = 1,
  AUDSYS_OUTPUT_DSOUND = 2,
  AUDSYS_OUTPUT_ASIO = 7,
  AUDSYS_OUTPUT_OFFLINE = 99,
};

// Special channel numbers.
enum : int32_t {
  AUDSYS_FREE = -1,
  AUDSYS_ALL = -3,
  AUDSYS_PRIMARY = -1000,
};

// Start-up flags.
enum : int32_t {
  AUDSYS_INIT_USEDEFAULTMIDISYNTH = 1,
  AUDSYS_INIT_GLOBALFOCUS = 2,
  AUDSYS_INIT_ENABLEOUTPUTFX = 4,
  AUDSYS_INIT_LEVELMETERS = 8,
};

// ---- core ------------------------------------------------------------------
int32_t AUDSYS_GetLastError();
bool AUDSYS_SelectOutputDriver(int32_t type);
bool AUDSYS_SetOwnerWindow(void* window);
bool AUDSYS_ListOutputDrivers();
bool AUDSYS_Startup(int32_t mixRate, int32_t maxSoftwareChannels, int32_t flags);
void AUDSYS_Shutdown();
int32_t AUDSYS_Query_MixerType();
int32_t AUDSYS_Query_ChannelCount();
int32_t AUDSYS_Query_PlayingCount();
// Holds the device output (true) or lets it play again (false).  While it is
// held the play cursor stands still, so nothing is mixed on: every channel,
// stream and song goes on from where it stopped.  The hold lasts until it is
// let go or the library shuts down; nothing on the offline device or without
// sound.
void AUDSYS_Output_Pause(bool paused);

// ---- file names ------------------------------------------------------------
// Turns a file name as the program wrote it into the path to open.  The
// library's own resolver takes "\" as a separator and looks a name up
// ignoring case when it does not exist as written; a host with rules of its
// own installs them here, before start-up.  Null restores the library's own.
using AudsysPathResolver = std::string (*)(const char* name);
void AUDSYS_SetPathResolver(AudsysPathResolver resolver);

// ---- the owner thread ------------------------------------------------------
// Work the library has for the host's owner thread (a CD track's end) is
// handed to `post`, which runs fn(arg) later on that thread and may be
// called from any thread; false when it cannot, and the library then runs
// the work on its own thread.  Null (the default): always on its own thread.
using AudsysOwnerPost = bool (*)(void (*fn)(void*), void* arg);
void AUDSYS_SetOwnerPost(AudsysOwnerPost post);

// ---- channels --------------------------------------------------------------
int32_t AUDSYS_Channel_Start(int32_t channel, AudioSample* sample);
int32_t AUDSYS_Channel_StartWithOptions(int32_t channel, AudioSample* sample, DspUnit* unit,
                                        bool startPaused);
bool AUDSYS_Channel_Halt(int32_t channel);
bool AUDSYS_Channel_SetRate(int32_t channel, int32_t hertz);
int32_t AUDSYS_Channel_GetRate(int32_t channel);
bool AUDSYS_Channel_SetLevel(int32_t channel, int32_t volume);
bool AUDSYS_Channel_SetLevelAbsolute(int32_t channel, int32_t volume);
bool AUDSYS_Channel_SetBalance(int32_t channel, int32_t pan);
bool AUDSYS_Channel_SetBalanceDirect(int32_t channel, int32_t pan);
bool AUDSYS_Channel_SetSurround(int32_t channel, bool on);
bool AUDSYS_Channel_IsMuted(int32_t channel);
bool AUDSYS_Channel_Pause(int32_t channel, bool paused);
bool AUDSYS_Channel_IsPaused(int32_t channel);
bool AUDSYS_Channel_Reserve(int32_t channel, bool reserved);
bool AUDSYS_Channel_SetPosition(int32_t channel, int32_t frame);
int32_t AUDSYS_Channel_GetPosition(int32_t channel);
AudioSample* AUDSYS_Channel_CurrentSample(int32_t channel);
bool AUDSYS_Channel_IsActive(int32_t channel);
bool AUDSYS_Channel_PlaceInSpace(int32_t channel, const float* position, const float* velocity);

// ---- software 3D -----------------------------------------------------------
bool AUDSYS_Spatial_PlaceListener(const float* position, const float* velocity, float fx, float fy,
                                  float fz, float ux, float uy, float uz);
bool AUDSYS_Spatial_Commit();
bool AUDSYS_Spatial_SetDopplerScale(float scale);
bool AUDSYS_Spatial_SetUnitScale(float scale);
bool AUDSYS_Spatial_SetRolloffScale(float scale);

// ---- samples ---------------------------------------------------------------
AudioSample* AUDSYS_Sample_Reserve(int32_t slot, uint32_t mode);
AudioSample* AUDSYS_Sample_Alloc(int32_t slot, int32_t length, uint32_t mode, int32_t frequency,
                                 int32_t volume, int32_t pan, int32_t priority);
bool AUDSYS_Sample_Release(AudioSample* sample);
// `source` is a file name, or a memory image when mode has AUDSYS_LOADMEMORY.
AudioSample* AUDSYS_Sample_Import(int32_t slot, const void* source, uint32_t mode, int32_t length);
bool AUDSYS_Sample_Upload(AudioSample* sample, const void* data, uint32_t mode);
bool AUDSYS_Sample_Lock(AudioSample* sample, int32_t offset, int32_t length, void** part1,
                        void** part2, uint32_t* length1, uint32_t* length2);
bool AUDSYS_Sample_Unlock(AudioSample* sample, void* part1, void* part2, uint32_t length1,
                          uint32_t length2);
bool AUDSYS_Sample_SetFlags(AudioSample* sample, uint32_t mode);
bool AUDSYS_Sample_SetLoopPoints(AudioSample* sample, int32_t start, int32_t end);
bool AUDSYS_Sample_StoreDefaults(AudioSample* sample, int32_t frequency, int32_t volume,
                                 int32_t pan, int32_t priority);
bool AUDSYS_Sample_ReadDefaults(AudioSample* sample, int32_t* frequency, int32_t* volume,
                                int32_t* pan, int32_t* priority);

// ---- streams ---------------------------------------------------------------
// `source` is a file name ("file://" prefix allowed), an "http://" address, or
// a memory image of `length` bytes when mode has AUDSYS_LOADMEMORY.  With
// AUDSYS_NONBLOCKING the record comes back at once and is opened in the
// background; it cannot start until then.
AudioStream* AUDSYS_Stream_Prepare(const void* source, uint32_t mode, int32_t length);
int32_t AUDSYS_Stream_Start(int32_t channel, AudioStream* stream);
int32_t AUDSYS_Stream_StartWithOptions(int32_t channel, AudioStream* stream, DspUnit* unit,
                                       bool startPaused);
bool AUDSYS_Stream_Halt(AudioStream* stream);
// `offset` is a byte offset into the decoded data.
bool AUDSYS_Stream_SetPosition(AudioStream* stream, uint32_t offset);
// A new unit (inactive) in the stream's own chain, run over each refilled part.
DspUnit* AUDSYS_Stream_AddDSP(AudioStream* stream,
                              void* (*callback)(void* blockStart, void* buffer, int32_t frames,
                                                void* user),
                              int32_t priority, void* user);
bool AUDSYS_Stream_Destroy(AudioStream* stream);

// ---- CD audio --------------------------------------------------------------
// `drive` is 0 for the default drive or a letter 'A'-'Z' / 'a'-'z' (else
// error 14).  Playing goes from the track's start on through the disc's
// audio; the repeat mode decides what happens at the track's end: 0 go on
// with the next track (stop after the last), 1 stop, 2 repeat the track,
// 3 the next track of a shuffled order.  A drive that cannot be opened, a
// disc without audio or a track it does not have: error 19.
bool AUDSYS_Disc_PlayTrack(int32_t drive, int32_t track);
bool AUDSYS_Disc_Halt(int32_t drive);
bool AUDSYS_Disc_Pause(int32_t drive, bool paused);
bool AUDSYS_Disc_SetRepeatMode(int32_t drive, int32_t mode);
// 0-255 (clamped), for this and every later play.
bool AUDSYS_Disc_SetLevel(int32_t drive, int32_t level);
// Runs the track-end work that is due.  A CD timer does this on its own for
// a sound device; the offline device has none, and its user calls this
// after rendering.
void AUDSYS_Disc_Poll();

// ---- offline device (output type AUDSYS_OUTPUT_OFFLINE) ---------------------
// Mixes as many blocks as needed and hands out `frames` 16-bit stereo frames
// (left, right interleaved).  False when the library is not running on the
// offline device.
bool AUDSYS_Offline_Render(int16_t* out, int32_t frames);
