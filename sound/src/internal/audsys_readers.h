// The sample and stream file readers: WAV, AIFF, MPEG audio, Ogg Vorbis and
// the media reader (anything libavformat can open), plus the decoding of
// compressed WAV data.  Internal to the sound library.
//
// Each reader registers in the format table (internal/audsys_formats.h):
// samples and streams reach the readers only through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/audsys_formats.h"
#include "internal/audsys_internal.h"

// ---- cue points ----------------------------------------------------------------
struct CuePoint {
  int32_t position;  // frames
  char name[256];
};
static_assert(sizeof(CuePoint) == 260);

struct CueList {
  std::vector<CuePoint> points;
};
// Ascending by position; points at the same position keep their order.
void cueSort(CueList& cues);

// ---- what a reader found -----------------------------------------------------------
struct SoundFormat {
  uint32_t mode = 0;         // the caller's mode with the width/channel/sign bits of the data
  int32_t frequency = 0;
  int32_t channels = 0;      // 1 or 2
  int32_t bits = 0;          // 8 or 16 (decoded)
  int64_t dataStart = 0;     // byte offset of the sound data in the file
  int64_t codedLength = 0;   // bytes of sound data in the file
  int64_t decodedLength = 0; // bytes once decoded (8/16-bit PCM)
  int32_t blockAlign = 0;    // bytes per frame of the decoded data
  int32_t lengthMs = 0;      // 0 = unknown
  int32_t loopStart = 0, loopEnd = 0;  // frames; both 0 = none
  // The decoded length counts frames that may not all decode (MPEG): a
  // sample that fills short is cut to what was decoded.
  bool lengthMayOverstate = false;
  CueList cues;
};

// ---- WAV -----------------------------------------------------------------------------
struct WavChunks {
  std::vector<uint8_t> fmt;  // the "fmt " chunk as stored, at least 40 bytes
  int64_t dataOffset = -1;
  int64_t dataLength = 0;
  uint32_t fact = 0;
  int32_t loopStart = 0, loopEnd = 0;
};
// Walks the RIFF chunks.  False with error 10 for a file that is not RIFF or
// has no "fmt " or no "data".  `cues` may be null.
bool wavParseChunks(SysFile* file, WavChunks& out, CueList* cues);
ReadResult wavLoadSample(SysFile* file, int32_t slot, uint32_t mode, const char* name, AudioSample** out);

// ---- AIFF ----------------------------------------------------------------------------
double readExtended80(const uint8_t bytes[10]);
bool aiffParseChunks(SysFile* file, SoundFormat& fmt);
bool aiffReadHeader(SysFile* file, uint32_t mode, SoundFormat& fmt);
ReadResult aiffLoadSample(SysFile* file, int32_t slot, uint32_t mode, const char* name, AudioSample** out);

// ---- Ogg Vorbis ----------------------------------------------------------------------
ReadResult oggLoadSample(SysFile* file, int32_t slot, uint32_t mode, const char* name, AudioSample** out);

// ---- shared sample filling (formats.cpp) -----------------------------------------------
// Writes at most `room` decoded bytes at `dst`; answers the bytes written.
using SampleDecode = std::function<int64_t(uint8_t* dst, int64_t room)>;
// The one way a reader makes its sample: creates it from the format (frames
// from the decoded length, volume 255, pan 128 for mono or -1 for stereo,
// priority 255, named), locks its whole data, lets `decode` fill it, unlocks
// it, and sets the loop points: the format's own loop (both 0: none), made a
// forward loop unless the caller asked for loop off.  For a format whose
// length may overstate what decodes, a fill that falls short gives a sample
// of the length decoded (not mine when nothing decoded).  Failed with the
// library's code when the sample cannot be made (11 for no frames at all);
// nothing is left behind then.
ReadResult readerFillSample(int32_t slot, const SoundFormat& fmt, const char* name, uint32_t callerMode,
                            const SampleDecode& decode, AudioSample** out);

// ---- compressed WAV data, decoded with libavcodec ----------------------------------------
// Decodes `data` of the WAVE format tag in `fmt` (the whole "fmt " chunk) into
// interleaved signed 16-bit samples.  Not mine for a tag without a decoder or
// an unusable format block; failed (11, or 12 without memory) when decoding
// fails.
ReadResult acmDecode(const std::vector<uint8_t>& fmt, const uint8_t* data, size_t bytes,
               std::vector<int16_t>& out, int32_t& channels, int32_t& rate);
// True when a decoder exists for the tag.
bool acmKnowsTag(uint16_t tag);

// ---- stream readers --------------------------------------------------------------------------
const StreamReader* streamReaderWav();
const StreamReader* streamReaderAiff();
const StreamReader* streamReaderOgg();
const StreamReader* streamReaderMpeg();  // MPEG audio, layers II and III
// The media reader (last resort for streams; never for memory images).  It
// takes one of the extra channel records (failed, 8, when none is free) for
// the life of the decoder; libav failures, and media libraries that cannot be
// loaded, give 18.
const StreamReader* streamReaderMedia();

// The media reader's channel: the extra record it holds, and its volume and
// pan rules (gain 10^(centibels / 2000) from the volume table).
int32_t mediaChannelIndex(void* decoder);
float mediaVolumeGain(int32_t volume);
// Left and right gains for a pan of 0-255 (-1 or 128: centre).
void mediaPanGains(int32_t pan, float* left, float* right);
