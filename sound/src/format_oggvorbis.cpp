// Ogg Vorbis through vorbisfile's callback interface, on the library's own
// file handle: whole samples and the stream reader.  Decoded data is
// little-endian signed 16-bit, one or two channels.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "internal/audsys_readers.h"

namespace {

size_t oggRead(void* ptr, size_t size, size_t count, void* source) {
  if (size == 0) return 0;
  return fileRead(ptr, 1, size * count, static_cast<SysFile*>(source)) / size;
}

int oggSeek(void* source, ogg_int64_t offset, int whence) {
  return fileSeek(static_cast<SysFile*>(source), offset, whence) < 0 ? -1 : 0;
}

long oggTell(void* source) { return long(fileTell(static_cast<SysFile*>(source))); }

struct OggDecoder {
  OggVorbis_File vf{};
  bool open = false;
  SysFile* file = nullptr;
  int32_t frameBytes = 4;
  ~OggDecoder() {
    if (open) {
      // The file belongs to the caller: no close callback may reach it.
      vf.datasource = nullptr;
      ov_clear(&vf);
    }
  }
};

// Opens the decoder and reports the format.  Null (error 10) for anything
// that is not one or two channels of Ogg Vorbis.
std::unique_ptr<OggDecoder> oggOpen(SysFile* f, uint32_t mode, SoundFormat& fmt) {
  fmt = SoundFormat{};
  auto d = std::make_unique<OggDecoder>();
  d->file = f;
  // Measure the file, as vorbisfile's seekable open expects.
  fileSeek(f, 0, 2);
  fileTell(f);
  fileSeek(f, 0, 0);
  ov_callbacks cb{oggRead, oggSeek, nullptr, oggTell};
  if (ov_open_callbacks(f, &d->vf, nullptr, 0, cb) != 0) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return nullptr;
  }
  d->open = true;
  vorbis_info* info = ov_info(&d->vf, -1);
  if (!info || (info->channels != 1 && info->channels != 2) || info->rate < 1) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return nullptr;
  }
  const ogg_int64_t frames = ov_pcm_total(&d->vf, -1);
  if (frames <= 0) {
    audsysSetError(AUDSYS_ERR_FORMAT);
    return nullptr;
  }
  mode &= 0xFFFFFF17u;  // width, channel and sign bits come from the file
  mode |= AUDSYS_16BITS | AUDSYS_SIGNED | (info->channels == 1 ? AUDSYS_MONO : AUDSYS_STEREO);
  d->frameBytes = 2 * info->channels;
  fmt.mode = mode;
  fmt.frequency = int32_t(info->rate);
  fmt.channels = info->channels;
  fmt.bits = 16;
  fmt.blockAlign = d->frameBytes;
  fmt.dataStart = 0;
  fmt.codedLength = fileLength(f);
  fmt.decodedLength = int64_t(frames) * d->frameBytes;
  double seconds = ov_time_total(&d->vf, -1);
  fmt.lengthMs = seconds > 0 ? int32_t(seconds * 1000.0) : 0;
  return d;
}

// ov_read until `bytes` are delivered or the decoder stops; answers the count.
int64_t oggDecode(OggDecoder* d, uint8_t* dst, int64_t bytes) {
  int64_t done = 0;
  int section = 0;
  while (done < bytes) {
    int want = int(std::min<int64_t>(bytes - done, 1 << 16));
    long n = ov_read(&d->vf, reinterpret_cast<char*>(dst + done), want, 0, 2, 1, &section);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

ReadResult oggLoadSample(SysFile* f, int32_t slot, uint32_t mode, const char* name, AudioSample** out) {
  SoundFormat fmt;
  std::unique_ptr<OggDecoder> d = oggOpen(f, mode, fmt);
  if (!d) return readNotMine();
  return readerFillSample(slot, fmt, name, mode,
                          [&](uint8_t* dst, int64_t room) { return oggDecode(d.get(), dst, room); }, out);
}

// ---- stream reader --------------------------------------------------------------

namespace {

ReadResult oggStreamOpen(const StreamSource& src, SoundFormat& fmt, void** decoder) {
  if (!src.file) return readNotMine();
  std::unique_ptr<OggDecoder> d = oggOpen(src.file, src.mode, fmt);
  if (!d) return readNotMine();
  *decoder = d.release();
  return readOk();
}

int32_t oggStreamRead(void* decoder, void* dst, int32_t bytes) {
  auto* d = static_cast<OggDecoder*>(decoder);
  if (bytes <= 0) return 0;
  int section = 0;
  long n = ov_read(&d->vf, static_cast<char*>(dst), bytes, 0, 2, 1, &section);
  if (n == OV_HOLE) n = ov_read(&d->vf, static_cast<char*>(dst), bytes, 0, 2, 1, &section);
  return n < 0 ? -1 : int32_t(n);
}

bool oggStreamSeek(void* decoder, int64_t offset) {
  auto* d = static_cast<OggDecoder*>(decoder);
  return ov_pcm_seek(&d->vf, offset / d->frameBytes) == 0;
}

void oggStreamClose(void* decoder) { delete static_cast<OggDecoder*>(decoder); }

const StreamReader kOggReader = {"ogg", oggStreamOpen, oggStreamRead, oggStreamSeek, oggStreamClose};

}  // namespace

const StreamReader* streamReaderOgg() { return &kOggReader; }
