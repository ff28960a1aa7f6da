// The sample and stream file readers: WAV, AIFF, Ogg Vorbis and the media
// reader (anything libavformat can open), plus the decoding of compressed WAV
// data.  Internal to the sound library.
//
// Samples reach the readers through audsysHooks().readers (installed by
// audsysInstallReaders).  Streams use the StreamReader records below: each
// reader accepts or refuses a source, reports its format, and then hands out
// decoded bytes on request, repositions, and frees its decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audsys/audsys_internal.h"

// Fills the library's sample-reader hooks (MPEG, Ogg Vorbis, AIFF, WAV).
// Idempotent.
void audsysInstallReaders();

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
// The format the sound data decodes to; sets up the decoding of compressed
// or unusual data (`decoded` receives the whole decoded data then).  False
// with error 10 (unknown format, no decoder, unusable channel count) or 11.
bool wavReadHeader(SysFile* file, uint32_t mode, SoundFormat& fmt, std::vector<uint8_t>* decoded,
                   bool* converted);
AudioSample* wavLoadSample(SysFile* file, int32_t slot, uint32_t mode, const char* name);

// ---- AIFF ----------------------------------------------------------------------------
double readExtended80(const uint8_t bytes[10]);
bool aiffParseChunks(SysFile* file, SoundFormat& fmt);
bool aiffReadHeader(SysFile* file, uint32_t mode, SoundFormat& fmt);
AudioSample* aiffLoadSample(SysFile* file, int32_t slot, uint32_t mode, const char* name);

// ---- Ogg Vorbis ----------------------------------------------------------------------
AudioSample* oggLoadSample(SysFile* file, int32_t slot, uint32_t mode, const char* name);

// ---- shared sample making ----------------------------------------------------------------
// Makes the sample a reader fills: frames from the decoded length, volume 255,
// pan 128 (mono) or -1 (stereo), priority 255, named.  Null on failure (the
// library's error stands).
AudioSample* readerMakeSample(int32_t slot, const SoundFormat& fmt, const char* name);
// Applies a reader's loop points (both 0: none) and, unless the caller asked
// for loop off, a forward loop.
void readerApplyLoop(AudioSample* smp, const SoundFormat& fmt, uint32_t callerMode);

// ---- compressed WAV data, decoded with libavcodec ----------------------------------------
// Decodes `data` of the WAVE format tag in `fmt` (the whole "fmt " chunk) into
// interleaved signed 16-bit samples.  Error 10 for a tag without a decoder,
// 11 when decoding fails.
bool acmDecode(const std::vector<uint8_t>& fmt, const uint8_t* data, size_t bytes,
               std::vector<int16_t>& out, int32_t& channels, int32_t& rate);
// True when a decoder exists for the tag.
bool acmKnowsTag(uint16_t tag);

// ---- stream readers --------------------------------------------------------------------------
// The source a stream reads from.  `file` is null for the media reader,
// which opens `name` itself (files and "http://" addresses).
struct StreamSource {
  SysFile* file = nullptr;
  std::string name;
  uint32_t mode = 0;
};
struct StreamReader {
  const char* name;
  // Accepts the source (fills `fmt` and the decoder) or refuses it: error 10
  // when it is not this reader's format; other errors for a broken file.
  bool (*open)(const StreamSource& src, SoundFormat& fmt, void** decoder);
  // Up to `bytes` decoded bytes into dst (little-endian, signed 16-bit or
  // unsigned 8-bit as the format's mode says); the count delivered, 0 at the
  // end, -1 on a failure.
  int32_t (*read)(void* decoder, void* dst, int32_t bytes);
  // Repositions to a decoded byte offset from the start of the data.
  bool (*seek)(void* decoder, int64_t offset);
  void (*close)(void* decoder);
};
const StreamReader* streamReaderWav();
const StreamReader* streamReaderAiff();
const StreamReader* streamReaderOgg();
const StreamReader* streamReaderMpeg();  // MPEG audio, layers II and III
// The media reader (last resort for streams; never for memory images).  It
// takes one of the extra channel records (error 8 when none is free) for the
// life of the decoder; libav failures give error 18.
const StreamReader* streamReaderMedia();

// The media reader's channel: the extra record it holds, and its volume and
// pan rules (gain 10^(centibels / 2000) from the volume table).
int32_t mediaChannelIndex(void* decoder);
float mediaVolumeGain(int32_t volume);
// Left and right gains for a pan of 0-255 (-1 or 128: centre).
void mediaPanGains(int32_t pan, float* left, float* right);
