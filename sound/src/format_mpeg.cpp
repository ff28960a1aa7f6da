// MPEG audio files (".mp2", ".mp3" and any file whose frames can be found):
// frame headers of MPEG-1, MPEG-2 and MPEG-2.5 (layers II and III), the
// frame dispatch to the layer decoders (format_mpeg_layer2.cpp,
// format_mpeg_layer3.cpp, both on format_mpeg_synthesis.cpp), the file
// opener (tags, RIFF wrapping, frame sync, length) and the sample and
// stream readers built on them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "internal/audsys_readers.h"
#include "internal/audsys_mpeg.h"

namespace {

// Bit rates in kbit/s by [low sampling frequency][layer II, layer III][index].
const int16_t kBitRates[2][2][15] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

const int32_t kFrequencies[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

}  // namespace

MpegDecoder* mpegCreate() {
  mpegSynthesisWindow();
  mpegLayer2Tables();
  mpegLayer3Tables();
  auto* d = new (std::nothrow) MpegDecoder();
  if (d) mpegReset(d);
  return d;
}

void mpegDestroy(MpegDecoder* d) { delete d; }

void mpegReset(MpegDecoder* d) {
  std::memset(d->v, 0, sizeof d->v);
  d->vpos[0] = d->vpos[1] = 0;
  std::memset(d->vStereo, 0, sizeof d->vStereo);
  d->vposStereo = 0;
  std::memset(d->overlap, 0, sizeof d->overlap);
  d->reservoirBytes = 0;
  d->reservoirShort = false;
  d->frameSize = 0;
  d->prevSize = -1;
}

int32_t mpegParseHeader(MpegDecoder* d, const uint8_t* b, int32_t* frequency, int32_t* channels) {
  const uint32_t h = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  if ((h & 0xFFE00000u) != 0xFFE00000u) return 0;
  MpegHeader x;
  x.mpeg25 = !(h & (1u << 20));
  x.lsf = x.mpeg25 || !(h & (1u << 19));
  if ((h & (1u << 20)) == 0 && (h & (1u << 19))) return 0;  // reserved version
  x.layer = 4 - int32_t((h >> 17) & 3);
  if (x.layer != 2 && x.layer != 3) return 0;
  if (d->firstLayer && d->firstLayer != x.layer) return 0;
  const int32_t sf = int32_t((h >> 10) & 3);
  if (sf == 3) return 0;
  x.frequencyIndex = sf + (x.mpeg25 ? 6 : 3 * x.lsf);
  x.bitrateIndex = int32_t((h >> 12) & 15);
  x.protection = !(h & (1u << 16));
  x.padding = int32_t((h >> 9) & 1);
  x.privateBit = int32_t((h >> 8) & 1);
  x.mode = int32_t((h >> 6) & 3);
  x.modeExtension = int32_t((h >> 4) & 3);
  x.copyright = int32_t((h >> 3) & 1);
  x.original = int32_t((h >> 2) & 1);
  x.emphasis = int32_t(h & 3);
  x.channels = x.mode == 3 ? 1 : 2;
  if (x.bitrateIndex == 0 || x.bitrateIndex == 15) return 0;
  const int32_t rate = kBitRates[x.lsf][x.layer - 2][x.bitrateIndex];
  const int32_t freq = kFrequencies[x.frequencyIndex];
  int32_t size = x.layer == 2 ? rate * 144000 / freq : rate * 144000 / (freq << x.lsf);
  size += x.padding - 4;
  if (size < 16) return 0;
  if (x.layer == 2) mpegLayer2Allocation(x, rate, freq);
  if (!d->firstLayer) d->firstLayer = x.layer;
  d->h = x;
  d->frameSize = size;
  if (frequency) *frequency = freq;
  if (channels) *channels = x.channels;
  return size;
}

const MpegHeader& mpegHeader(const MpegDecoder* d) { return d->h; }

int32_t mpegFirstLayer(const MpegDecoder* d) { return d->firstLayer; }

void mpegForgetLayer(MpegDecoder* d) { d->firstLayer = 0; }

// Layer II frames always hold 1,152 samples; layer III frames at the low
// sampling frequencies hold one granule, 576.
int32_t mpegPcmBytes(const MpegHeader& h) { return (h.layer == 3 && h.lsf ? 576 : 1152) * 2 * h.channels; }

bool mpegDecodeFrame(MpegDecoder* d, const uint8_t* frame, int32_t bytes, int16_t* pcm, int32_t* written) {
  if (written) *written = 0;
  if (bytes < 4) return false;
  if (!d->frameSize && !mpegParseHeader(d, frame, nullptr, nullptr)) return false;
  const int32_t size = d->frameSize;
  d->frameSize = 0;
  if (bytes < size + 4) return false;
  bool ok = false;
  d->reservoirShort = false;
  if (d->h.layer == 2) ok = mpegDecodeLayer2(d, frame, size + 4, pcm);
  else ok = mpegDecodeLayer3(d, frame, size + 4, pcm);
  d->prevSize = size;
  if (ok && written) *written = mpegPcmBytes(d->h);
  return ok;
}

bool mpegIsHeaderFrame(const MpegDecoder* d, const uint8_t* frame, int32_t bytes, int64_t* frames) {
  if (frames) *frames = 0;
  const MpegHeader& h = d->h;
  if (h.layer != 3) return false;
  auto be32 = [&](int32_t at) {
    return uint32_t(frame[at]) << 24 | uint32_t(frame[at + 1]) << 16 | uint32_t(frame[at + 2]) << 8 | frame[at + 3];
  };
  auto tagAt = [&](int32_t at, const char* tag) { return at + 4 <= bytes && std::memcmp(frame + at, tag, 4) == 0; };
  // The tag follows the side information (and the check word when there is one).
  const int32_t side = h.lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32);
  const int32_t xing = 4 + (h.protection ? 2 : 0) + side;
  if (tagAt(xing, "Xing") || tagAt(xing, "Info")) {
    if (xing + 12 <= bytes && (be32(xing + 4) & 1u) && frames) *frames = be32(xing + 8);
    return true;
  }
  // Version word, delay, quality and byte count come before the frame count.
  constexpr int32_t vbri = 4 + 32;
  if (tagAt(vbri, "VBRI")) {
    if (vbri + 18 <= bytes && frames) *frames = be32(vbri + 14);
    return true;
  }
  return false;
}

// ---- files ------------------------------------------------------------------------

namespace {

constexpr int32_t kSyncTries = 4096;
constexpr int32_t kMaxFrame = 2884;  // the largest frame with its header
constexpr int32_t kMaxPcm = 4608;
constexpr uint32_t kExactLength = 0x20000;

int64_t readAt(SysFile* f, int64_t pos, void* dst, int64_t bytes) {
  if (bytes <= 0 || fileSeek(f, pos, 0) < 0) return 0;
  return int64_t(fileRead(dst, 1, size_t(bytes), f));
}

int32_t syncSafe(const uint8_t* b) {
  return (b[0] & 0x7F) << 21 | (b[1] & 0x7F) << 14 | (b[2] & 0x7F) << 7 | (b[3] & 0x7F);
}

// Where the frames start and end: past leading tags, inside a RIFF "data"
// chunk when the file is wrapped in one.
// False for a RIFF file whose sound is not MPEG (a PCM WAV file must not be
// searched for frames that its samples happen to spell).
bool findData(SysFile* f, int64_t& start, int64_t& end) {
  const int64_t length = fileLength(f);
  start = 0;
  end = length;
  uint8_t b[10] = {};
  if (readAt(f, 0, b, 10) >= 3 && std::memcmp(b, "TAG", 3) == 0) start = 128;
  // Every ID3v2 tag in a row is skipped whole: header, body and footer.
  for (;;) {
    uint8_t t[10] = {};
    if (readAt(f, start, t, 10) < 10 || std::memcmp(t, "ID3", 3) != 0) break;
    start += 10 + int64_t(syncSafe(t + 6)) + ((t[5] & 0x10) ? 10 : 0);
  }
  if (readAt(f, 0, b, 4) == 4 && std::memcmp(b, "RIFF", 4) == 0) {
    WavChunks chunks;
    if (wavParseChunks(f, chunks, nullptr) && chunks.dataOffset >= 0) {
      const uint16_t tag = uint16_t(chunks.fmt[0] | chunks.fmt[1] << 8);
      if (tag != 0x50 && tag != 0x55) return false;
      start = chunks.dataOffset;
      end = std::min(length, chunks.dataOffset + chunks.dataLength);
    }
  }
  start = std::min(start, length);
  return true;
}

// The frame at `pos` of `buf` parses, and so does the one after it.
int32_t frameThenFrame(MpegDecoder* d, const uint8_t* buf, int64_t have, int64_t pos) {
  if (pos + 4 > have) return 0;
  mpegForgetLayer(d);
  const int32_t size = mpegParseHeader(d, buf + pos, nullptr, nullptr);
  const int64_t next = pos + 4 + size;
  if (size && next + 4 <= have && mpegParseHeader(d, buf + next, nullptr, nullptr)) return size;
  mpegForgetLayer(d);
  return 0;
}

// After lost sync a header counts only when another sync follows its frame
// (or the frame ends the data): a lone pattern in damaged data is no frame.
bool syncFollows(const uint8_t* next, int64_t left) {
  return left == 0 || (left >= 2 && next[0] == 0xFF && (next[1] & 0xE0) == 0xE0);
}

// The frame at `pos` of `data`: its size after the header, or 0.
int32_t frameAt(MpegDecoder* d, const uint8_t* data, int64_t have, int64_t pos, bool missed) {
  int32_t size = mpegParseHeader(d, data + pos, nullptr, nullptr);
  if (size && missed) {
    const int64_t next = pos + 4 + size;
    if (next > have || !syncFollows(data + next, have - next)) size = 0;
  }
  if (!size) d->frameSize = 0;
  return size;
}

}  // namespace

namespace {

// The frames of `data` in a row, as the decoders find them: the decoded
// bytes in total; `offsets` (may be null) receives each frame's offset in
// `data`.
int64_t scanFrames(MpegDecoder* d, const uint8_t* data, int64_t have, std::vector<int64_t>* offsets) {
  int64_t total = 0, pos = 0;
  bool missed = false;
  while (pos + 4 <= have) {
    const int32_t size = frameAt(d, data, have, pos, missed);
    d->frameSize = 0;
    if (!size) {
      missed = true;
      ++pos;
      continue;
    }
    missed = false;
    if (pos + 4 + size > have) break;  // a frame cut off by the end of the data gives nothing
    total += mpegPcmBytes(d->h);
    if (offsets) offsets->push_back(pos);
    pos += 4 + size;
  }
  return total;
}

}  // namespace

int64_t mpegScan(SysFile* f, int64_t start, int64_t end, MpegDecoder* d, std::vector<int64_t>* offsets) {
  if (end <= start) return 0;
  std::vector<uint8_t> data;
  try {
    data.resize(size_t(end - start));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const int64_t have = readAt(f, start, data.data(), end - start);
  const size_t before = offsets ? offsets->size() : 0;
  const int64_t total = scanFrames(d, data.data(), have, offsets);
  if (offsets)
    for (size_t i = before; i < offsets->size(); ++i) (*offsets)[i] += start;
  return total;
}

bool mpegOpen(SysFile* f, uint32_t mode, MpegDecoder* d, MpegFileInfo& info) {
  info = MpegFileInfo{};
  if (!findData(f, info.dataStart, info.dataEnd)) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  std::vector<uint8_t> head(size_t(kSyncTries + 2 * kMaxFrame));
  const int64_t have = readAt(f, info.dataStart, head.data(),
                              std::min<int64_t>(int64_t(head.size()), info.dataEnd - info.dataStart));
  int64_t pos = 0;
  int32_t size = 0;
  for (; pos < kSyncTries && !size; ++pos) size = frameThenFrame(d, head.data(), have, pos);
  if (!size) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  --pos;
  mpegReset(d);
  mpegForgetLayer(d);
  mpegParseHeader(d, head.data() + pos, &info.frequency, &info.channels);
  // An encoder's header frame holds no sound: the sound starts with the
  // frame after it (which the sync check above has seen).
  int64_t counted = 0;
  if (mpegIsHeaderFrame(d, head.data() + pos, int32_t(std::min<int64_t>(have - pos, size + 4)), &counted)) {
    pos += 4 + size;
    mpegReset(d);
    size = mpegParseHeader(d, head.data() + pos, &info.frequency, &info.channels);
    if (!size) {
      audsysSetError(AUDSYS_ERR_FORMAT);
      return false;
    }
  }
  info.firstFrame = info.dataStart + pos;

  int16_t pcm[kMaxPcm / 2];
  int32_t written = 0;
  if (!mpegDecodeFrame(d, head.data() + pos, int32_t(have - pos), pcm, &written) || written <= 0) {
    // A layer III stream that starts inside the bit reservoir is not
    // broken: its frames decode once the reservoir has filled.
    if (!d->reservoirShort) {
      audsysSetError(AUDSYS_ERR_FORMAT);
      return false;
    }
    written = mpegPcmBytes(d->h);
  }
  info.pcmBytesPerFrame = written;
  if (mode & kExactLength) {
    info.length = mpegScan(f, info.firstFrame, info.dataEnd, d, nullptr);
    info.lengthExact = true;
  } else if (counted > 0 && counted <= (info.dataEnd - info.firstFrame) / 16) {
    // A count that the data could hold (no frame is under 16 bytes).
    info.length = counted * written;
    info.lengthExact = true;
  } else {
    const int64_t frameBytes = (size + 4 + 1) & ~int64_t(1);
    info.length = int64_t(written) * (info.dataEnd - info.firstFrame) / frameBytes;
    info.length -= info.length % (2 * info.channels);
  }
  if (info.length <= 0) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  const int64_t samples = info.length / (2 * info.channels);
  info.lengthMs = int32_t(double(samples) / info.frequency * 1000.0);
  mpegReset(d);
  return true;
}

namespace {

struct DecoderFree {
  void operator()(MpegDecoder* d) const { mpegDestroy(d); }
};
using DecoderPtr = std::unique_ptr<MpegDecoder, DecoderFree>;

uint32_t sampleMode(uint32_t mode, int32_t channels) {
  mode &= 0xFFFFFF17u;  // width, channel and sign bits come from the file
  return mode | AUDSYS_16BITS | AUDSYS_SIGNED | (channels == 1 ? AUDSYS_MONO : AUDSYS_STEREO);
}

SoundFormat formatOf(const MpegFileInfo& info, uint32_t mode) {
  SoundFormat fmt;
  fmt.mode = sampleMode(mode, info.channels);
  fmt.frequency = info.frequency;
  fmt.channels = info.channels;
  fmt.bits = 16;
  fmt.blockAlign = 2 * info.channels;
  fmt.dataStart = info.firstFrame;
  fmt.codedLength = info.dataEnd - info.firstFrame;
  fmt.decodedLength = info.length;
  fmt.lengthMs = info.lengthMs;
  // Frames that do not decode give nothing: the length is at most what plays.
  fmt.lengthMayOverstate = true;
  return fmt;
}

}  // namespace

ReadResult mpegLoadSample(SysFile* f, int32_t slot, uint32_t mode, const char* name, AudioSample** out) {
  *out = nullptr;
  DecoderPtr d(mpegCreate());
  if (!d) return readFailed(AUDSYS_ERR_MEMORY);
  MpegFileInfo info;
  if (!mpegOpen(f, mode, d.get(), info)) return readNotMine();
  std::vector<uint8_t> data;
  try {
    data.resize(size_t(info.dataEnd - info.firstFrame));
  } catch (const std::bad_alloc&) {
    return readFailed(AUDSYS_ERR_MEMORY);
  }
  const int64_t have = readAt(f, info.firstFrame, data.data(), int64_t(data.size()));
  // The sample is made as long as its frames, found by their headers (far
  // cheaper than decoding them); frames that then do not decode shorten it.
  SoundFormat fmt = formatOf(info, mode);
  fmt.decodedLength = scanFrames(d.get(), data.data(), have, nullptr);
  mpegReset(d.get());

  return readerFillSample(slot, fmt, name, mode, [&](uint8_t* dst, int64_t room) {
    int64_t filled = 0, pos = 0;
    int16_t pcm[kMaxPcm / 2];
    bool missed = false;
    while (filled < room && pos + 4 <= have) {
      const int32_t size = frameAt(d.get(), data.data(), have, pos, missed);
      if (!size) {
        missed = true;
        ++pos;
        continue;
      }
      missed = false;
      // Straight into the sample while a whole frame's sound fits there.
      int16_t* to = pcm;
      if (room - filled >= int64_t(sizeof pcm) && reinterpret_cast<uintptr_t>(dst + filled) % alignof(int16_t) == 0)
        to = reinterpret_cast<int16_t*>(dst + filled);
      int32_t written = 0;
      if (!mpegDecodeFrame(d.get(), data.data() + pos, int32_t(std::min<int64_t>(have - pos, kMaxFrame)), to,
                           &written)) {
        if (pos + 4 + size > have) break;  // the data ends inside this frame
        pos += 4 + size;
        continue;
      }
      const int64_t n = std::min<int64_t>(written, room - filled);
      if (to == pcm) std::memcpy(dst + filled, pcm, size_t(n));
      filled += n;
      pos += 4 + size;
    }
    return filled;
  }, out);
}

// ---- stream reader --------------------------------------------------------------

namespace {

struct MpegStream {
  DecoderPtr d;
  SysFile* file = nullptr;
  MpegFileInfo info;
  int64_t pos = 0;  // file offset of the next frame
  uint8_t frame[kMaxFrame + 4];
  int16_t pcm[kMaxPcm / 2];
  int32_t pcmHave = 0, pcmUsed = 0;
  std::vector<int64_t> offsets;  // made on the first seek
  bool scanned = false;
};

// Decodes the next frame into the stream's PCM buffer; false at the end of
// the data.
bool nextFrame(MpegStream* s) {
  bool missed = false;
  while (s->pos + 4 <= s->info.dataEnd) {
    uint8_t h[4];
    if (readAt(s->file, s->pos, h, 4) < 4) return false;
    int32_t size = mpegParseHeader(s->d.get(), h, nullptr, nullptr);
    if (size && missed) {
      uint8_t n[2] = {};
      const int64_t next = s->pos + 4 + size;
      const int64_t left = std::max<int64_t>(0, s->info.dataEnd - next);
      if (next > s->info.dataEnd || readAt(s->file, next, n, std::min<int64_t>(left, 2)) < std::min<int64_t>(left, 2) ||
          !syncFollows(n, left))
        size = 0;
    }
    if (!size) {
      s->d->frameSize = 0;
      missed = true;
      ++s->pos;
      continue;
    }
    std::memcpy(s->frame, h, 4);
    if (s->pos + 4 + size > s->info.dataEnd || readAt(s->file, s->pos + 4, s->frame + 4, size) < size) return false;
    s->pos += 4 + size;
    int32_t written = 0;
    if (!mpegDecodeFrame(s->d.get(), s->frame, size + 4, s->pcm, &written)) continue;
    s->pcmHave = written;
    s->pcmUsed = 0;
    return true;
  }
  return false;
}

ReadResult mpegStreamOpen(const StreamSource& src, SoundFormat& fmt, void** decoder) {
  if (!src.file) return readNotMine();
  std::unique_ptr<MpegStream> s(new (std::nothrow) MpegStream());
  if (s) s->d.reset(mpegCreate());
  if (!s || !s->d) return readFailed(AUDSYS_ERR_MEMORY);
  s->file = src.file;
  if (!mpegOpen(src.file, src.mode, s->d.get(), s->info)) return readNotMine();
  s->pos = s->info.firstFrame;
  fmt = formatOf(s->info, src.mode);
  *decoder = s.release();
  return readOk();
}

int32_t mpegStreamRead(void* decoder, void* dst, int32_t bytes) {
  auto* s = static_cast<MpegStream*>(decoder);
  int32_t done = 0;
  auto* out = static_cast<uint8_t*>(dst);
  while (done < bytes) {
    if (s->pcmUsed >= s->pcmHave && !nextFrame(s)) break;
    const int32_t n = std::min(bytes - done, s->pcmHave - s->pcmUsed);
    std::memcpy(out + done, reinterpret_cast<uint8_t*>(s->pcm) + s->pcmUsed, size_t(n));
    s->pcmUsed += n;
    done += n;
  }
  return done;
}

bool mpegStreamSeek(void* decoder, int64_t offset) {
  auto* s = static_cast<MpegStream*>(decoder);
  if (offset < 0) return false;
  if (!s->scanned) {
    MpegDecoder* d = s->d.get();
    mpegScan(s->file, s->info.firstFrame, s->info.dataEnd, d, &s->offsets);
    s->scanned = true;
  }
  const int64_t per = s->info.pcmBytesPerFrame;
  const int64_t index = offset / per;
  mpegReset(s->d.get());
  s->pcmHave = s->pcmUsed = 0;
  if (index >= int64_t(s->offsets.size())) {
    s->pos = s->info.dataEnd;
    return true;
  }
  // Frames before the target are decoded and dropped, so that the synthesis
  // filter, the overlap and the bit reservoir hold what they would have held
  // playing through: one frame for layer II, enough for the largest
  // reservoir look-back (511 bytes) and one more for layer III.
  int64_t prime = index;
  if (index > 0) {
    prime = index - 1;
    if (s->d->h.layer == 3)
      while (prime > 0 && s->offsets[size_t(index - 1)] - s->offsets[size_t(prime)] < 512) --prime;
  }
  for (int64_t i = prime; i < index; ++i) {
    const int64_t at = s->offsets[size_t(i)];
    const int64_t bytes = std::min<int64_t>(s->offsets[size_t(i + 1)] - at, kMaxFrame);
    int32_t written = 0;
    if (readAt(s->file, at, s->frame, bytes) == bytes) mpegDecodeFrame(s->d.get(), s->frame, int32_t(bytes), s->pcm, &written);
  }
  s->pos = s->offsets[size_t(index)];
  s->pcmHave = s->pcmUsed = 0;
  const int32_t skip = int32_t(offset - index * per) & ~1;
  if (skip && nextFrame(s)) s->pcmUsed = std::min(skip, s->pcmHave);
  return true;
}

void mpegStreamClose(void* decoder) { delete static_cast<MpegStream*>(decoder); }

const StreamReader kMpegReader = {"mpeg", mpegStreamOpen, mpegStreamRead, mpegStreamSeek, mpegStreamClose};

}  // namespace

const StreamReader* streamReaderMpeg() { return &kMpegReader; }
