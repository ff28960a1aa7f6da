// WAV files: the RIFF chunk walk (format, cue points and their labels,
// sampler loop, data), PCM of any width brought to 8 or 16 bits, compressed
// formats decoded through libavcodec, whole samples and the stream reader.
//
// A file may lie about every size in it.  Every chunk is bounded by the end of
// the file, cue counts by their chunk, label texts by 255 characters, and the
// walk ends at the end of the file whatever the RIFF header claims.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "internal/audsys_mpeg.h"
#include "internal/audsys_readers.h"
#include "vexil/byte_reader.h"

namespace {

constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr size_t kMaxFmt = 1 << 16;  // the extension size field is 16-bit


bool readAt(SysFile* f, int64_t offset, void* dst, size_t bytes) {
  if (fileSeek(f, offset, 0) < 0) return false;
  return fileRead(dst, 1, bytes, f) == bytes;
}

// The data's real layout, from the format block.
struct WavLayout {
  uint16_t tag = 0;       // the effective tag (extensible resolved)
  int32_t channels = 0;
  int32_t rate = 0;
  int32_t blockAlign = 0;
  int32_t bits = 0;
};

WavLayout layoutOf(const std::vector<uint8_t>& fmt) {
  const vx::ByteView f{fmt};
  WavLayout l;
  l.tag = uint16_t(f.u16le(0));
  l.channels = f.u16le(2);
  l.rate = int32_t(f.u32le(4));
  l.blockAlign = f.u16le(12);
  l.bits = f.u16le(14);
  if (l.tag == kTagExtensible) l.tag = uint16_t(f.u16le(24));
  return l;
}

// PCM that needs no conversion: 8 or 16 bits in 1 or 2 bytes.
bool plainPcm(const WavLayout& l) {
  return l.tag == kTagPcm && (l.bits == 8 || l.bits == 16) && l.blockAlign == l.channels * l.bits / 8;
}

// PCM or float data, read from the file as it is played; any other tag is
// compressed and decoded whole when the file is opened.
bool pcmOrFloat(const WavLayout& l) { return l.tag == kTagPcm || l.tag == kTagFloat; }

// Container bytes per sample of PCM and float data.
int32_t containerBytes(const WavLayout& l) {
  if (l.channels > 0 && l.blockAlign >= l.channels && l.blockAlign % l.channels == 0)
    return l.blockAlign / l.channels;
  return (l.bits + 7) / 8;
}

// A 32-bit left-aligned value to 16 bits, rounded to nearest, clipped.
int16_t round32to16(int64_t v) {
  if (v >= 0x7FFF8000LL) return 0x7FFF;
  return int16_t((v + 0x8000) >> 16);
}

// Float samples: 1.0 is full scale, beyond it clips.  NaN has no level at
// all and is silence: neither range test holds for it, and converting it to
// an integer would be undefined.
int16_t floatTo16(double f) {
  if (std::isnan(f)) return 0;
  double d = f * 2147483648.0;
  int64_t v;
  if (d < 0)
    v = d <= -2147483648.5 ? INT32_MIN : int64_t(d - 0.5);
  else
    v = d >= 2147483647.5 ? INT32_MAX : int64_t(d + 0.5);
  return round32to16(v);
}

// PCM of widths other than 8/16 bits and float data, to signed 16-bit.
void convertWide(const WavLayout& l, const uint8_t* src, size_t bytes, int16_t* dst, size_t samples) {
  const int32_t unit = containerBytes(l);
  for (size_t i = 0; i < samples && (i + 1) * size_t(unit) <= bytes; ++i) {
    const uint8_t* p = src + i * size_t(unit);
    if (l.tag == kTagFloat) {
      if (unit == 8) {
        double d;
        std::memcpy(&d, p, 8);
        dst[i] = floatTo16(d);
      } else {
        float f;
        std::memcpy(&f, p, 4);
        dst[i] = floatTo16(f);
      }
      continue;
    }
    // Integer PCM: the value's top four bytes, left-aligned in 32 bits.
    uint32_t v = 0;
    int32_t take = std::min(unit, 4);
    for (int32_t b = 0; b < take; ++b) v |= uint32_t(p[unit - 1 - b]) << (24 - 8 * b);
    if (unit == 1) v ^= 0x80000000u;  // 8-bit WAV data is unsigned
    dst[i] = round32to16(int32_t(v));
  }
}

struct WavDecoder {
  SysFile* file = nullptr;
  WavLayout layout;
  int64_t dataStart = 0, dataLength = 0;
  bool converted = false;          // read from `decoded` instead of the file
  bool wide = false;               // wide PCM or float converted on the fly
  std::vector<uint8_t> decoded;    // whole decoded data (compressed formats)
  int64_t position = 0;            // decoded bytes delivered
  std::vector<uint8_t> scratch;
};

}  // namespace

void cueSort(CueList& cues) {
  std::stable_sort(cues.points.begin(), cues.points.end(),
                   [](const CuePoint& a, const CuePoint& b) { return a.position < b.position; });
}

bool wavParseChunks(SysFile* f, WavChunks& out, CueList* cues) {
  out = WavChunks{};
  uint8_t riff[12];
  if (!readAt(f, 0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  const int64_t fileEnd = fileLength(f);
  const int64_t end = std::min<int64_t>(int64_t(vx::ByteView{riff}.u32le(4)) + 8, fileEnd);
  bool haveFmt = false;
  if (cues) cues->points.clear();

  for (int64_t offset = 12; offset + 8 <= end;) {
    uint8_t hdr[8];
    if (!readAt(f, offset, hdr, 8)) break;
    const int32_t size = int32_t(vx::ByteView{hdr}.u32le(4));
    if (size < 0) break;
    const int64_t body = offset + 8;
    // What the file really holds of this chunk.
    const int64_t avail = std::max<int64_t>(0, std::min<int64_t>(size, fileEnd - body));

    if (std::memcmp(hdr, "fmt ", 4) == 0) {
      size_t keep = size_t(std::min<int64_t>(avail, kMaxFmt));
      out.fmt.assign(std::max<size_t>(keep, 40), 0);
      if (fileRead(out.fmt.data(), 1, keep, f) != keep) out.fmt.assign(40, 0);
      haveFmt = keep >= 16;
    } else if (std::memcmp(hdr, "cue ", 4) == 0 && cues && avail >= 4) {
      uint8_t cnt[4];
      fileRead(cnt, 1, 4, f);
      int64_t count = std::min<int64_t>(vx::ByteView{cnt}.u32le(0), (avail - 4) / 24);
      cues->points.assign(size_t(count), CuePoint{});
      for (int64_t i = 0; i < count; ++i) {
        uint8_t cp[24];
        if (fileRead(cp, 1, 24, f) != 24) break;
        cues->points[size_t(i)].position = int32_t(vx::ByteView{cp}.u32le(20));
      }
    } else if (std::memcmp(hdr, "fact", 4) == 0 && avail >= 4) {
      uint8_t v[4];
      fileRead(v, 1, 4, f);
      out.fact = vx::ByteView{v}.u32le(0);
    } else if (std::memcmp(hdr, "LIST", 4) == 0 && avail >= 4) {
      uint8_t kind[4];
      fileRead(kind, 1, 4, f);
      if (std::memcmp(kind, "adtl", 4) == 0 && cues) {
        const int64_t listEnd = body + avail;
        for (int64_t sub = body + 4; sub + 8 <= listEnd;) {
          uint8_t sh[8];
          if (!readAt(f, sub, sh, 8)) break;
          const int32_t ssize = int32_t(vx::ByteView{sh}.u32le(4));
          if (ssize < 0) break;
          const int64_t savail = std::min<int64_t>(ssize, listEnd - (sub + 8));
          if (std::memcmp(sh, "labl", 4) == 0 && savail >= 4) {
            uint8_t id4[4];
            fileRead(id4, 1, 4, f);
            uint32_t id = vx::ByteView{id4}.u32le(0);
            if (id >= 1 && id <= cues->points.size()) {
              CuePoint& cp = cues->points[id - 1];
              size_t len = size_t(std::min<int64_t>(savail - 4, 255));
              std::memset(cp.name, 0, sizeof cp.name);
              size_t got = fileRead(cp.name, 1, len, f);
              cp.name[std::min(got, size_t(255))] = 0;
            }
          }
          sub += 8 + int64_t(ssize) + (ssize & 1);
        }
      }
    } else if (std::memcmp(hdr, "smpl", 4) == 0 && avail >= 60) {
      uint8_t s[60];
      if (fileRead(s, 1, 60, f) == 60) {
        out.loopStart = int32_t(vx::ByteView{s}.u32le(36 + 8));
        out.loopEnd = int32_t(vx::ByteView{s}.u32le(36 + 12));
      }
    } else if (std::memcmp(hdr, "data", 4) == 0 && out.dataOffset < 0) {
      out.dataOffset = body;
      out.dataLength = avail;
    }
    offset = body + int64_t(size) + (size & 1);
  }

  if (!haveFmt) {
    out.fmt.clear();
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  if (out.dataOffset < 0) {
    out.fmt.clear();
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  if (cues) cueSort(*cues);
  return true;
}

namespace {

// The format the sound data decodes to, and the data's layout as stored
// (all but plain PCM is converted); sets up the decoding of compressed or
// unusual data (`decoded` receives the whole decoded data then).  Not mine
// for a file that is not RIFF WAV or a variant not decoded (unknown format
// tag, no decoder, unusable channel count); failed (11) when the compressed
// data does not decode.
ReadResult wavReadHeader(SysFile* f, uint32_t mode, SoundFormat& fmt, std::vector<uint8_t>& decoded,
                         WavLayout& l) {
  WavChunks ch;
  fmt = SoundFormat{};
  if (!wavParseChunks(f, ch, &fmt.cues)) return readNotMine();
  l = layoutOf(ch.fmt);
  fmt.dataStart = ch.dataOffset;
  fmt.codedLength = ch.dataLength;
  fmt.loopStart = ch.loopStart;
  fmt.loopEnd = ch.loopEnd;

  int32_t outBits = 16, channels = l.channels, rate = l.rate;
  if (pcmOrFloat(l)) {
    const int32_t unit = containerBytes(l);
    if (l.tag == kTagFloat && unit != 4 && unit != 8) return readNotMine();
    if (unit < 1 || l.bits < 1) return readNotMine();
    if (plainPcm(l)) {
      outBits = l.bits;
      fmt.decodedLength = ch.dataLength;
    } else {
      // Wider or unusual PCM and float become 16-bit.
      fmt.decodedLength = ch.dataLength / unit * 2;
    }
  } else {
    if (!acmKnowsTag(l.tag)) return readNotMine();
    // Decode everything now, so that the length is exact.
    std::vector<uint8_t> coded(size_t(ch.dataLength));
    fileSeek(f, ch.dataOffset, 0);
    coded.resize(fileRead(coded.data(), 1, coded.size(), f));
    std::vector<int16_t> pcm;
    if (ReadResult r = acmDecode(ch.fmt, coded.data(), coded.size(), pcm, channels, rate); !r) return r;
    fmt.decodedLength = int64_t(pcm.size()) * 2;
    decoded.resize(pcm.size() * 2);
    if (!pcm.empty()) std::memcpy(decoded.data(), pcm.data(), decoded.size());
  }
  // The mixer plays one or two channels; anything else is refused rather
  // than played as garbage.
  if (channels != 1 && channels != 2) return readNotMine();
  if (rate < 1) return readNotMine();
  mode &= ~0x1F8u;
  mode |= outBits == 8 ? (AUDSYS_8BITS | AUDSYS_UNSIGNED) : (AUDSYS_16BITS | AUDSYS_SIGNED);
  mode |= channels == 1 ? AUDSYS_MONO : AUDSYS_STEREO;
  fmt.mode = mode;
  fmt.frequency = rate;
  fmt.channels = channels;
  fmt.bits = outBits;
  fmt.blockAlign = channels * outBits / 8;
  if (fmt.decodedLength > 0)
    fmt.lengthMs = int32_t(fmt.decodedLength / fmt.blockAlign * 1000 / rate);
  return readOk();
}

}  // namespace

ReadResult wavLoadSample(SysFile* f, int32_t slot, uint32_t mode, const char* name, AudioSample** out) {
  SoundFormat fmt;
  std::vector<uint8_t> decoded;
  WavLayout l;
  if (ReadResult r = wavReadHeader(f, mode, fmt, decoded, l); !r) return r;
  return readerFillSample(slot, fmt, name, mode, [&](uint8_t* dst, int64_t room) -> int64_t {
    const size_t want = size_t(room);
    if (!pcmOrFloat(l)) {
      const size_t n = std::min(want, decoded.size());
      if (n > 0) std::memcpy(dst, decoded.data(), n);
      return int64_t(n);
    }
    if (!plainPcm(l)) {
      const int32_t unit = containerBytes(l);
      const size_t samples = want / 2;
      std::vector<uint8_t> raw(samples * size_t(unit));
      fileSeek(f, fmt.dataStart, 0);
      const size_t got = fileRead(raw.data(), 1, std::min<size_t>(raw.size(), size_t(fmt.codedLength)), f);
      convertWide(l, raw.data(), got, reinterpret_cast<int16_t*>(dst), samples);
      return int64_t(samples * 2);
    }
    fileSeek(f, fmt.dataStart, 0);
    if (fmt.bits == 16) return int64_t(fileRead(dst, 2, want / 2, f));
    const size_t got = fileRead(dst, 1, want, f);
    for (size_t i = 0; i < want; ++i) dst[i] ^= 0x80;
    return int64_t(got);
  }, out);
}

// ---- stream reader -----------------------------------------------------------

namespace {

ReadResult wavStreamOpen(const StreamSource& src, SoundFormat& fmt, void** decoder) {
  if (!src.file) return readNotMine();
  auto d = std::make_unique<WavDecoder>();
  if (ReadResult r = wavReadHeader(src.file, src.mode, fmt, d->decoded, d->layout); !r) return r;
  d->file = src.file;
  d->dataStart = fmt.dataStart;
  d->dataLength = fmt.codedLength;
  // Compressed data is read from what it decoded to, which may be nothing.
  d->converted = !pcmOrFloat(d->layout);
  d->wide = !d->converted && !plainPcm(d->layout);
  fileSeek(src.file, fmt.dataStart, 0);
  *decoder = d.release();
  return readOk();
}

int32_t wavStreamRead(void* decoder, void* dst, int32_t bytes) {
  auto* d = static_cast<WavDecoder*>(decoder);
  if (bytes <= 0) return 0;
  if (d->converted) {
    int64_t left = int64_t(d->decoded.size()) - d->position;
    int32_t n = int32_t(std::min<int64_t>(bytes, std::max<int64_t>(left, 0)));
    if (n > 0) std::memcpy(dst, d->decoded.data() + d->position, size_t(n));
    d->position += n;
    return n;
  }
  if (d->wide) {
    const int32_t unit = containerBytes(d->layout);
    int64_t coded = d->position / 2 * unit;
    int64_t leftSamples = (d->dataLength - coded) / unit;
    int64_t samples = std::min<int64_t>(bytes / 2, std::max<int64_t>(leftSamples, 0));
    if (samples <= 0) return 0;
    d->scratch.resize(size_t(samples * unit));
    fileSeek(d->file, d->dataStart + coded, 0);
    size_t got = fileRead(d->scratch.data(), 1, d->scratch.size(), d->file);
    samples = int64_t(got) / unit;
    convertWide(d->layout, d->scratch.data(), got, static_cast<int16_t*>(dst), size_t(samples));
    d->position += samples * 2;
    return int32_t(samples * 2);
  }
  int64_t left = d->dataLength - d->position;
  int32_t n = int32_t(std::min<int64_t>(bytes, std::max<int64_t>(left, 0)));
  if (n <= 0) return 0;
  fileSeek(d->file, d->dataStart + d->position, 0);
  size_t got = fileRead(dst, 1, size_t(n), d->file);
  d->position += int64_t(got);
  return int32_t(got);
}

bool wavStreamSeek(void* decoder, int64_t offset) {
  auto* d = static_cast<WavDecoder*>(decoder);
  if (offset < 0) return false;
  d->position = offset;
  return true;
}

void wavStreamClose(void* decoder) { delete static_cast<WavDecoder*>(decoder); }

const StreamReader kWavReader = {"wav", wavStreamOpen, wavStreamRead, wavStreamSeek, wavStreamClose};

}  // namespace

const StreamReader* streamReaderWav() { return &kWavReader; }
