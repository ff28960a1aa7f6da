// The format table: every sound format the library reads, one record each,
// and the one routine that fills a sample from a reader's decoder.
//
// Adding a format means adding its record here: a name, a sample loader
// and/or a stream reader, and the format's place in each trial order it takes
// part in.  Nothing else in the library lists formats.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "internal/audsys_mpeg.h"
#include "internal/audsys_readers.h"
#include "internal/audtrk_internal.h"

namespace {

// Trial orders.  Samples try MPEG, Ogg Vorbis, AIFF, WAV; streams try Ogg
// Vorbis, MPEG, WAV, AIFF, and last the media reader, which takes whatever
// libavformat can open (files and "http://" addresses, never memory images).
// MPEG comes before WAV for samples and after Ogg for streams; its frame
// search leaves RIFF files to the WAV reader unless they hold MPEG data.  The
// places are spaced so that a new format can go between two others.
//
// Songs try MOD, S3M, XM, IT, each only while the one before said "not
// mine", and MIDI last.
const std::array<FormatRecord, 10>& builtIn() {
  static const std::array<FormatRecord, 10> table = {{
      //  name   sample trial  loader    stream trial  reader   song trial  loader
      {"mpeg", 10, mpegLoadSample, 20, streamReaderMpeg()},
      {"ogg", 20, oggLoadSample, 10, streamReaderOgg()},
      {"aiff", 30, aiffLoadSample, 40, streamReaderAiff()},
      {"wav", 40, wavLoadSample, 30, streamReaderWav()},
      {"media", 0, nullptr, 90, streamReaderMedia()},
      {"mod", 0, nullptr, 0, nullptr, 10, modLoadSong},
      {"s3m", 0, nullptr, 0, nullptr, 20, s3mLoadSong},
      {"xm", 0, nullptr, 0, nullptr, 30, xmLoadSong},
      {"it", 0, nullptr, 0, nullptr, 40, itLoadSong},
      {"midi", 0, nullptr, 0, nullptr, 50, midiLoadSong},
  }};
  return table;
}

struct Table {
  std::span<const FormatRecord> records;
  std::vector<const FormatRecord*> samples, streams, songs;

  void use(std::span<const FormatRecord> r) {
    records = r;
    samples.clear();
    streams.clear();
    songs.clear();
    for (const FormatRecord& f : records) {
      if (f.loadSample) samples.push_back(&f);
      if (f.stream) streams.push_back(&f);
      if (f.loadSong) songs.push_back(&f);
    }
    std::stable_sort(songs.begin(), songs.end(),
                     [](const FormatRecord* a, const FormatRecord* b) { return a->songTrial < b->songTrial; });
    std::stable_sort(samples.begin(), samples.end(),
                     [](const FormatRecord* a, const FormatRecord* b) { return a->sampleTrial < b->sampleTrial; });
    std::stable_sort(streams.begin(), streams.end(),
                     [](const FormatRecord* a, const FormatRecord* b) { return a->streamTrial < b->streamTrial; });
  }
};

Table& table() {
  static Table t = [] {
    Table made;
    made.use(builtIn());
    // The song formats' players hook into the mixer.
    audtrkInstall();
    return made;
  }();
  return t;
}

AudioSample* makeSample(int32_t slot, const SoundFormat& fmt, const char* name, ReadResult& result) {
  const int64_t frames = fmt.decodedLength / std::max(1, fmt.blockAlign);
  if (frames < 1 || frames > INT32_MAX / 4) {
    result = readFailed(frames < 1 ? AUDSYS_ERR_FILE_BAD : AUDSYS_ERR_MEMORY);
    return nullptr;
  }
  uint32_t mode = fmt.mode;
  // Stereo data that will be mixed down to mono is not a hardware 3D sample
  // until it is mono.
  if ((mode & AUDSYS_MONO_MIXDOWN) && (mode & AUDSYS_STEREO)) mode &= ~AUDSYS_HW3D;
  AudioSample* smp = AUDSYS_Sample_Alloc(slot, int32_t(frames), mode, fmt.frequency, 255,
                                         (mode & AUDSYS_STEREO) ? -1 : 128, 255);
  if (!smp) {
    result = readFailed(AUDSYS_GetLastError());
    return nullptr;
  }
  std::strncpy(smp->name, name ? name : "", sizeof smp->name - 1);
  smp->name[sizeof smp->name - 1] = 0;
  return smp;
}

void applyLoop(AudioSample* smp, const SoundFormat& fmt, uint32_t callerMode) {
  if (fmt.loopStart == 0 && fmt.loopEnd == 0) return;
  const int32_t start = fmt.loopStart, end = std::min(fmt.loopEnd, smp->length - 1);
  // A loop that does not fit the data is ignored: the sample plays whole.
  if (start < 0 || start >= end) return;
  if (!AUDSYS_Sample_SetLoopPoints(smp, start, end)) return;
  if (!(callerMode & AUDSYS_LOOP_OFF)) AUDSYS_Sample_SetFlags(smp, AUDSYS_LOOP_NORMAL);
}

}  // namespace

std::span<const FormatRecord> formatTable() { return table().records; }

std::span<const FormatRecord* const> sampleTrialOrder() { return table().samples; }

std::span<const FormatRecord* const> streamTrialOrder() { return table().streams; }

std::span<const FormatRecord* const> songTrialOrder() { return table().songs; }

void formatTableReplace(std::span<const FormatRecord> records) {
  table().use(records.empty() ? std::span<const FormatRecord>(builtIn()) : records);
}

ReadResult readerFillSample(int32_t slot, const SoundFormat& fmt, const char* name, uint32_t callerMode,
                            const SampleDecode& decode, AudioSample** out) {
  *out = nullptr;
  ReadResult result;
  AudioSample* smp = makeSample(slot, fmt, name, result);
  if (!smp) return result;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t l1 = 0, l2 = 0;
  const int32_t bytes = sampleBytes(smp);
  if (!AUDSYS_Sample_Lock(smp, 0, bytes, &p1, &p2, &l1, &l2) || !p1) {
    AUDSYS_Sample_Release(smp);
    return readFailed(AUDSYS_ERR_MEMORY);
  }
  const int64_t filled = std::clamp<int64_t>(decode(static_cast<uint8_t*>(p1), std::min<int64_t>(l1, bytes)), 0, bytes);
  const int64_t frames = filled / std::max(1, fmt.blockAlign);
  if (!fmt.lengthMayOverstate || filled >= bytes) {
    AUDSYS_Sample_Unlock(smp, p1, p2, l1, l2);
    applyLoop(smp, fmt, callerMode);
    *out = smp;
    return readOk();
  }
  // Fewer frames decoded than were counted: the sample is made again at the
  // length decoded, so that it holds the sound and nothing after it.
  std::vector<uint8_t> kept;
  try {
    kept.assign(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + frames * std::max(1, fmt.blockAlign));
  } catch (const std::bad_alloc&) {
    AUDSYS_Sample_Unlock(smp, p1, p2, l1, l2);
    AUDSYS_Sample_Release(smp);
    return readFailed(AUDSYS_ERR_MEMORY);
  }
  AUDSYS_Sample_Unlock(smp, p1, p2, l1, l2);
  AUDSYS_Sample_Release(smp);
  // Nothing decoded at all: not a sound of this format after all.
  if (frames < 1) return readNotMine();
  SoundFormat exact = fmt;
  exact.decodedLength = int64_t(kept.size());
  exact.lengthMayOverstate = false;
  return readerFillSample(slot, exact, name, callerMode, [&](uint8_t* dst, int64_t room) {
    const int64_t n = std::min<int64_t>(room, int64_t(kept.size()));
    std::memcpy(dst, kept.data(), size_t(n));
    return n;
  }, out);
}
