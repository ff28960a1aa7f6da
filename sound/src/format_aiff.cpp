// AIFF files: the FORM chunk walk (COMM, SSND, INST, MARK), the 80-bit
// extended rate, whole samples and the stream reader.  Everything in the file
// is big-endian; 16-bit data is swapped on the way in.  8-bit AIFF data is
// signed already and is taken as it is.
#include <algorithm>
#include <cmath>
#include <memory>

#include "internal/audsys_readers.h"
#include "vexil/byte_reader.h"

namespace {

// A short read counts as failure. On success the file stands just after the bytes read, which the
// chunk walk relies on to read a body straight after its header.
bool readAt(SysFile* f, int64_t offset, void* dst, size_t bytes) {
  if (fileSeek(f, offset, 0) < 0) return false;
  return fileRead(dst, 1, bytes, f) == bytes;
}

// An odd last byte has no partner and stays as it is.
void swap16(uint8_t* p, size_t bytes) {
  for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(p[i], p[i + 1]);
}

// position counts bytes from dataStart, not from the start of the file. The file is borrowed:
// closing the decoder does not close it.
struct AiffDecoder {
  SysFile* file = nullptr;
  int64_t dataStart = 0, dataLength = 0, position = 0;
  int32_t bits = 16;
};

}  // namespace

double readExtended80(const uint8_t b[10]) {
  const vx::ByteView e{std::span<const uint8_t>(b, 10)};
  const bool negative = (b[0] & 0x80) != 0;
  const int32_t exponent = int32_t(e.u16be(0) & 0x7FFF);
  const uint32_t hi = e.u32be(2), lo = e.u32be(6);
  double v;
  // Infinity and NaN (exponent 0x7FFF) become zero, which aiffParseChunks then refuses as a rate
  // below 1.
  if ((exponent == 0 && hi == 0 && lo == 0) || exponent == 0x7FFF) {
    v = 0.0;
  } else {
    // The mantissa has an explicit integer bit, so bit 31 of hi weighs 2^(exponent - 16383). For
    // 44100 the exponent is 16398 and hi is 0xAC440000: 44100 * 65536 scaled by 2^-16.
    v = std::ldexp(double(hi), exponent - 16383 - 31) + std::ldexp(double(lo), exponent - 16383 - 63);
  }
  return negative ? -v : v;
}

bool aiffParseChunks(SysFile* f, SoundFormat& fmt) {
  fmt = SoundFormat{};
  uint8_t form[12];
  const vx::ByteView formView{form};
  if (!readAt(f, 0, form, 12) || !formView.tag(0, "FORM") || !formView.tag(8, "AIFF")) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  const int64_t fileEnd = fileLength(f);
  // The FORM size leaves out its own 8-byte header; a size beyond the real file is cut to it.
  const int64_t end = std::min<int64_t>(int64_t(formView.u32be(4)) + 8, fileEnd);
  int32_t channels = 0, bits = 0;
  uint32_t frames = 0;
  double rate = 0;
  int64_t ssndStart = -1, ssndAvail = 0;
  // Marker ids are 16 bits unsigned, so -1 matches none and a file without INST gets no loop.
  int32_t loopBeginId = -1, loopEndId = -1;
  struct Marker {
    int32_t id;
    int32_t position;
  };
  std::vector<Marker> markers;

  for (int64_t offset = 12; offset + 8 <= end;) {
    uint8_t hdr[8];
    if (!readAt(f, offset, hdr, 8)) break;
    const vx::ByteView h{hdr};
    const int32_t size = int32_t(h.u32be(4));
    // A size of 2 GB or more turns negative and would walk backwards. The walk ends, but the
    // chunks found so far still count.
    if (size < 0) break;
    const int64_t body = offset + 8;
    // Only the part of the body that the file really holds; the step to the next chunk still uses
    // the declared size.
    const int64_t avail = std::max<int64_t>(0, std::min<int64_t>(size, fileEnd - body));

    // Bodies start zeroed, so a read that comes back short leaves zeros.
    if (h.tag(0, "COMM") && avail >= 18) {
      uint8_t c[18] = {};
      fileRead(c, 1, 18, f);
      const vx::ByteView v{c};
      channels = int32_t(v.u16be(0));
      frames = v.u32be(2);
      bits = int32_t(v.u16be(6));
      rate = readExtended80(c + 8);
    } else if (h.tag(0, "SSND") && avail >= 8 && ssndStart < 0) {
      uint8_t s[8] = {};
      fileRead(s, 1, 8, f);
      // The body opens with an offset to the first sample frame and a block size. Only the offset
      // is used, and one beyond the chunk leaves 0 bytes of data.
      const int64_t skip = vx::ByteView{s}.u32be(0);
      ssndStart = body + 8 + skip;
      ssndAvail = std::max<int64_t>(0, avail - 8 - skip);
    } else if (h.tag(0, "INST") && avail >= 20) {
      uint8_t in[20] = {};
      fileRead(in, 1, 20, f);
      const vx::ByteView v{in};
      // These are marker ids, not positions. They are resolved after the walk, because MARK may
      // come before or after INST.
      loopBeginId = int32_t(v.u16be(10));
      loopEndId = int32_t(v.u16be(12));
    } else if (h.tag(0, "MARK") && avail >= 2) {
      uint8_t n[2] = {};
      fileRead(n, 1, 2, f);
      const int64_t markEnd = body + avail;
      int64_t pos = body + 2;
      // The count comes from the file, so the chunk's end limits the loop as well.
      for (int32_t i = 0, count = int32_t(vx::ByteView{n}.u16be(0)); i < count && pos + 7 <= markEnd; ++i) {
        uint8_t m[7];
        if (!readAt(f, pos, m, 7)) break;
        const vx::ByteView v{m};
        CuePoint cp{};
        cp.position = int32_t(v.u32be(2));
        const int32_t len = m[6];
        // A name that runs past the chunk is cut at its end, while pos still advances by the
        // stated length.
        size_t take = size_t(std::min<int64_t>(len, std::min<int64_t>(255, markEnd - (pos + 7))));
        if (take) fileRead(cp.name, 1, take, f);
        cp.name[take] = 0;
        fmt.cues.points.push_back(cp);
        markers.push_back({int32_t(v.u16be(0)), cp.position});
        // id, position, count byte and text, padded to even.
        pos += 6 + ((1 + len + 1) & ~1);
      }
    }
    // Chunks are padded to even: a size of 7 moves on by 8.
    offset = body + int64_t(size) + (size & 1);
  }

  // Checked only after the walk, since chunks can come in any order. The checks also make
  // blockAlign and frequency non-zero for the divisions below and let the rate fit in 32 bits.
  if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2) || ssndStart < 0 || rate < 1.0 ||
      rate > 10000000.0) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  for (const Marker& m : markers) {
    // Where markers share an id, the last one in the file wins.
    if (m.id == loopBeginId) fmt.loopStart = m.position;
    if (m.id == loopEndId) fmt.loopEnd = m.position;
  }
  cueSort(fmt.cues);
  fmt.channels = channels;
  fmt.bits = bits;
  fmt.frequency = int32_t(rate);
  fmt.blockAlign = channels * bits / 8;
  fmt.dataStart = ssndStart;
  // The frame count of COMM, as far as the file holds it.
  fmt.codedLength = std::min<int64_t>(int64_t(frames) * fmt.blockAlign, ssndAvail);
  // Drops a partial last frame: 1002 bytes of 16-bit stereo become 1000.
  fmt.codedLength -= fmt.codedLength % fmt.blockAlign;
  fmt.decodedLength = fmt.codedLength;
  fmt.lengthMs = int32_t(fmt.decodedLength / fmt.blockAlign * 1000 / fmt.frequency);
  return true;
}

bool aiffReadHeader(SysFile* f, uint32_t mode, SoundFormat& fmt) {
  if (!aiffParseChunks(f, fmt)) return false;
  // Clears the caller's format bits first, so that they cannot mix with those of the file.
  mode &= ~0x1F8u;
  mode |= fmt.bits == 8 ? AUDSYS_8BITS : AUDSYS_16BITS;
  mode |= AUDSYS_SIGNED;
  mode |= fmt.channels == 1 ? AUDSYS_MONO : AUDSYS_STEREO;
  fmt.mode = mode;
  return true;
}

ReadResult aiffLoadSample(SysFile* f, int32_t slot, uint32_t mode, const char* name, AudioSample** out) {
  SoundFormat fmt;
  if (!aiffReadHeader(f, mode, fmt)) return readNotMine();
  return readerFillSample(slot, fmt, name, mode, [&](uint8_t* dst, int64_t room) -> int64_t {
    fileSeek(f, fmt.dataStart, 0);
    // A truncated file gives fewer bytes than room; only those are swapped and reported.
    const size_t got = fileRead(dst, 1, size_t(room), f);
    if (fmt.bits == 16) swap16(dst, got);
    return int64_t(got);
  }, out);
}

// ---- stream reader -------------------------------------------------------------

namespace {

ReadResult aiffStreamOpen(const StreamSource& src, SoundFormat& fmt, void** decoder) {
  if (!src.file || !aiffReadHeader(src.file, src.mode, fmt)) return readNotMine();
  auto* d = new AiffDecoder;
  d->file = src.file;
  d->dataStart = fmt.dataStart;
  d->dataLength = fmt.codedLength;
  d->bits = fmt.bits;
  *decoder = d;
  return readOk();
}

int32_t aiffStreamRead(void* decoder, void* dst, int32_t bytes) {
  auto* d = static_cast<AiffDecoder*>(decoder);
  int64_t left = d->dataLength - d->position;
  int32_t n = int32_t(std::min<int64_t>(bytes, std::max<int64_t>(left, 0)));
  // Keeps 16-bit samples whole, otherwise the byte swap would pair halves of different samples.
  if (d->bits == 16) n &= ~1;
  if (n <= 0) return 0;
  // Seeks on every read, so the decoder does not depend on where the file was left.
  fileSeek(d->file, d->dataStart + d->position, 0);
  size_t got = fileRead(dst, 1, size_t(n), d->file);
  if (d->bits == 16) {
    // An odd byte from a short read is not counted, so the next read fetches it again.
    got &= ~size_t(1);
    swap16(static_cast<uint8_t*>(dst), got);
  }
  d->position += int64_t(got);
  return int32_t(got);
}

bool aiffStreamSeek(void* decoder, int64_t offset) {
  auto* d = static_cast<AiffDecoder*>(decoder);
  if (offset < 0) return false;
  // Only stores the position, rounded down to a whole sample (7 becomes 6 at 16 bits). An offset
  // past the end is accepted, and the next read returns 0.
  d->position = offset & ~int64_t(d->bits == 16 ? 1 : 0);
  return true;
}

void aiffStreamClose(void* decoder) { delete static_cast<AiffDecoder*>(decoder); }

const StreamReader kAiffReader = {"aiff", aiffStreamOpen, aiffStreamRead, aiffStreamSeek, aiffStreamClose};

}  // namespace

const StreamReader* streamReaderAiff() { return &kAiffReader; }
