// MPEG audio: frame headers (MPEG-1, MPEG-2 and MPEG-2.5, layers II and III)
// and the frame decoder.  Internal to the sound library.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/audsys_internal.h"
#include "internal/audsys_readers.h"

struct MpegHeader {
  int32_t channels = 0;     // 1 or 2
  int32_t lsf = 0;          // MPEG-2 or MPEG-2.5 (low sampling frequencies)
  int32_t mpeg25 = 0;
  int32_t layer = 0;        // 2 or 3
  int32_t bitrateIndex = 0;
  int32_t frequencyIndex = 0;  // 0-8: 44100 48000 32000 22050 24000 16000 11025 12000 8000
  int32_t padding = 0, privateBit = 0, protection = 0;
  int32_t mode = 0, modeExtension = 0;
  int32_t copyright = 0, original = 0, emphasis = 0;
  int32_t bound = 0, sblimit = 0, table = 0;  // layer II
};

// One per open file or stream; decoding allocates nothing.
struct MpegDecoder {
  MpegHeader h;
  int32_t firstLayer = 0;
  int32_t frameSize = 0;   // of the parsed header, 0 when none is pending
  int32_t prevSize = -1;
  bool reservoirShort = false;  // the last frame needed main data from before the stream
  // Synthesis state per channel: 1,024 values used as a ring, stepped back
  // by 64 for every 32 subband samples (each kept twice, 1,024 apart).
  float v[2][2048];
  int32_t vpos[2];
  // The same for a stereo stream decoded two channels at once: the values
  // of both channels interleaved in runs of four (left, then right).
  alignas(32) float vStereo[2 * 2048];
  int32_t vposStereo;
  // Layer III: the main data of the frames before (the bit reservoir,
  // at most 511 bytes are ever referred to) followed by the current frame's.
  uint8_t mainData[512 + 2880];
  int32_t reservoirBytes;
  float overlap[2][576];  // second halves of the last inverse transforms
};

// Null when out of memory.
MpegDecoder* mpegCreate();
void mpegDestroy(MpegDecoder* d);
// Clears the synthesis state and the frame bookkeeping (not the stream's layer).
void mpegReset(MpegDecoder* d);
// Parses the four header bytes: the frame's size after the header, or 0 when
// they are not a usable frame header (free format, layer I, reserved fields,
// a layer other than the stream's first).  Out: frequency and channels.
int32_t mpegParseHeader(MpegDecoder* d, const uint8_t* bytes, int32_t* frequency, int32_t* channels);
const MpegHeader& mpegHeader(const MpegDecoder* d);
int32_t mpegFirstLayer(const MpegDecoder* d);
// Lets the next header choose the stream's layer again.
void mpegForgetLayer(MpegDecoder* d);
// One synthesis step: 32 subband samples of channel `ch` become 32 output
// samples, written `stride` values apart.
void mpegSynthesise(MpegDecoder* d, int ch, const float* subbands, int16_t* out, int stride);
// The same for both channels at once, 32 interleaved frames out: each
// channel's samples equal those of `mpegSynthesise`.
void mpegSynthesiseStereo(MpegDecoder* d, const float* left, const float* right, int16_t* out);
// Two steps of channel 0 in turn, 64 samples out: equal to two calls of
// `mpegSynthesise` (the two transforms run side by side).
void mpegSynthesiseTwo(MpegDecoder* d, const float* first, const float* second, int16_t* out);
// The 512 synthesis window coefficients in the standard's order.
const float* mpegSynthesisWindow();
// Layer II: chooses the allocation table of a parsed header (`rate` in
// kbit/s, `frequency` in Hz) and sets its subband limit and stereo bound.
void mpegLayer2Allocation(MpegHeader& h, int32_t rate, int32_t frequency);
// Decodes a layer II frame (header parsed into d->h, `bytes` >= its size).
bool mpegDecodeLayer2(MpegDecoder* d, const uint8_t* frame, int32_t bytes, int16_t* pcm);
void mpegLayer2Tables();
// Decodes a layer III frame (header parsed into d->h, `bytes` >= its size).
bool mpegDecodeLayer3(MpegDecoder* d, const uint8_t* frame, int32_t bytes, int16_t* pcm);
void mpegLayer3Tables();
// Layer III inverse transforms, windowed (before overlap-add), each on one
// subband's 18 values: the long one for block type 0, 1 or 3 and the three
// short ones (inputs window-interleaved) laid into 36 outputs as a short
// block's are.  mpegLayer3Tables() first.
void mpegImdctLong(int blockType, const float* in18, float* out36);
void mpegImdctShort(const float* in18, float* out36);
// PCM bytes one frame of this header decodes to.
int32_t mpegPcmBytes(const MpegHeader& h);
// Decodes the frame at `frame` (`bytes` available, header included) into at
// most 4,608 bytes of interleaved signed 16-bit PCM.  False (nothing
// written) when the frame is short, damaged or of a kind not decoded.
bool mpegDecodeFrame(MpegDecoder* d, const uint8_t* frame, int32_t bytes, int16_t* pcm, int32_t* written);

// Encoders put a frame without sound first, whose side data holds a tag
// ("Xing" or "Info" after the side information, "VBRI" 32 bytes after the
// header) with the stream's frame count.  True when `frame` (its header
// parsed into d, `bytes` of it at hand) is such a frame; `frames` receives the
// count the tag gives, 0 when it gives none.
bool mpegIsHeaderFrame(const MpegDecoder* d, const uint8_t* frame, int32_t bytes, int64_t* frames);

// The file opener's result.
struct MpegFileInfo {
  int64_t dataStart = 0, dataEnd = 0;  // bytes of the file holding frames
  int64_t firstFrame = 0;              // offset of the first frame of sound
  int32_t frequency = 0, channels = 0;
  int32_t pcmBytesPerFrame = 0;
  int64_t length = 0;                  // decoded bytes (exact or estimated)
  bool lengthExact = false;            // scanned, or counted by the encoder's header frame
  int32_t lengthMs = 0;
};
// Finds the data and its first frame of sound (an encoder's header frame is
// passed over), learns the format and the length: exact with mode bit
// 0x20000 or from the header frame's count, else estimated from the first
// frame's size.  False with error 10 when no frame is found or the first one
// does not decode: not MPEG audio for the format table.
bool mpegOpen(SysFile* file, uint32_t mode, MpegDecoder* d, MpegFileInfo& info);
// Walks every frame from `start` to `end`: the decoded bytes in total;
// `offsets` (may be null) receives each frame's file offset.
int64_t mpegScan(SysFile* file, int64_t start, int64_t end, MpegDecoder* d, std::vector<int64_t>* offsets);

ReadResult mpegLoadSample(SysFile* file, int32_t slot, uint32_t mode, const char* name, AudioSample** out);
