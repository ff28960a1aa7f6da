// IT songs' loader: the header, orders, instruments with their three
// envelopes, samples (plain or IT-compressed data) and the packed patterns,
// kept as read for the player's row decoder (music_formatit.cpp).
#include <algorithm>
#include <vector>

#include "internal/audtrk_internal.h"

namespace {

// The block is six header bytes and then 25 nodes of three bytes, a signed value and a 16-bit
// tick, all read whatever the count says. The flags are first carried over from the file's bits
// and then struck out where the numbers do not support them, so a set ENV_LOOP or ENV_SUSTAIN
// means that both its nodes lie below the count and in order.
void readEnvelope(const ByteView& f, size_t at, TrackerEnvelope& env, bool pitch) {
  const uint32_t flags = f.u8(at);
  env.count = uint8_t(std::min<uint32_t>(f.u8(at + 1), 25));
  env.loopStart = uint8_t(f.u8(at + 2));
  env.loopEnd = uint8_t(f.u8(at + 3));
  env.sustain = uint8_t(f.u8(at + 4));
  env.sustainEnd = uint8_t(f.u8(at + 5));
  for (int i = 0; i < 25; ++i) {
    env.values[i] = int8_t(f.u8(at + 6 + size_t(i) * 3));
    env.ticks[i] = uint16_t(f.u16le(at + 7 + size_t(i) * 3));
  }
  env.flags = 0;
  if (flags & 1) env.flags |= ENV_ON;
  if (flags & 4) env.flags |= ENV_SUSTAIN;
  if (flags & 2) env.flags |= ENV_LOOP;
  if (flags & 8) env.flags |= ENV_CARRY;
  if (pitch && (flags & 0x80)) env.flags &= ~ENV_ON;  // filter envelopes are not played
  // A single node gives no segment to move along, so such an envelope is off.
  if (env.count < 2) env.flags &= ~ENV_ON;
  // Nodes count from 0: with a count of 5, a loop from 2 to 5 is dropped and one from 2 to 4
  // stays. Equal ends are kept as a loop on one node.
  if (env.loopStart >= env.count || env.loopEnd >= env.count || env.loopStart > env.loopEnd) env.flags &= ~ENV_LOOP;
  if (env.sustain >= env.count || env.sustainEnd >= env.count || env.sustain > env.sustainEnd)
    env.flags &= ~ENV_SUSTAIN;
}

}  // namespace

// Another format's file is turned away before anything is written to the song; the later failures
// leave it partly filled.
ReadResult itLoadSong(TrackerSong* song, std::span<const uint8_t> file) {
  const ByteView f{file};
  if (!f.tag(0, "IMPM")) return readNotMine();
  if (!f.has(0, 192)) return readFailed(AUDSYS_ERR_FILE_BAD);
  song->kind = TRK_IT;
  song->channelCount = 64;
  song->tickRoutine = itTick;
  song->startHook = itStart;
  for (int i = 0; i < 26; ++i) song->title[i] = char(f.u8(4 + size_t(i)));
  const uint32_t orderCount = f.u16le(32), insCount = f.u16le(34), smpCount = f.u16le(36), patCount = f.u16le(38);
  song->compatVersion = uint16_t(f.u16le(42));
  song->formatFlags = uint16_t(f.u16le(44));
  song->initialGlobalVolume = uint8_t(std::min<uint32_t>(f.u8(48), 128));
  // The file's 0 to 128 becomes 0 to 256: 48 is kept as 96, and 200 is capped at 256.
  song->masterVolume = int32_t(std::min<uint32_t>(f.u8(49) * 2, 256));
  song->initialSpeed = int32_t(std::max<uint32_t>(f.u8(50), 1));
  song->initialTempo = int32_t(f.u8(51));
  for (int c = 0; c < 64; ++c) {
    song->channelPan[c] = uint8_t(f.u8(64 + size_t(c)));
    song->channelVolume[c] = uint8_t(std::min<uint32_t>(f.u8(128 + size_t(c)), 64));
  }
  const uint32_t orders = std::min<uint32_t>(orderCount, 256);
  int32_t length = 0;
  // With orders 3, 254, 5, 255, 255 the last entry that counts is at index 2, so the length is 3
  // after this loop and 4 after the step below. A list of nothing but 255 stays at length 0.
  for (uint32_t i = 0; i < orders; ++i) {
    song->orders[i] = uint8_t(f.u8(192 + i));
    if (song->orders[i] <= 254) length = int32_t(i) + 1;
  }
  // Trailing 255 entries drop but the first, which ends the list.
  if (length > 0 && uint32_t(length) < orders) ++length;
  song->songLength = length;
  // The declared counts move the position, although at most 256 entries of each table are kept.
  // With 300 orders the instrument offsets start at 492; stepping by the clamped count would read
  // order bytes as offsets.
  size_t at = 192 + orderCount;
  const uint32_t nIns = std::min<uint32_t>(insCount, 256), nSmp = std::min<uint32_t>(smpCount, 256),
                 nPat = std::min<uint32_t>(patCount, 256);
  std::vector<uint32_t> insAt(nIns), smpAt(nSmp), patAt(nPat);
  for (uint32_t i = 0; i < nIns; ++i) insAt[i] = f.u32le(at + 4 * i);
  at += 4 * size_t(insCount);
  for (uint32_t i = 0; i < nSmp; ++i) smpAt[i] = f.u32le(at + 4 * i);
  at += 4 * size_t(smpCount);
  for (uint32_t i = 0; i < nPat; ++i) patAt[i] = f.u32le(at + 4 * i);

  // Patterns: orders of 254 and above do not count.
  int32_t highest = -1;
  for (int32_t i = 0; i < length; ++i)
    if (song->orders[i] < 254) highest = std::max<int32_t>(highest, song->orders[i]);
  song->patternCount = highest + 1;
  // With 4 stored patterns and an order naming pattern 9 there are 10 entries, the last six of
  // them empty, so an order below 254 has a pattern to point at.
  song->patterns.assign(size_t(std::max<int32_t>(song->patternCount, int32_t(nPat))), TrackerPattern{});
  for (size_t p = 0; p < song->patterns.size(); ++p) {
    TrackerPattern& pat = song->patterns[p];
    pat.rows = 64;
    const size_t o = p < nPat ? patAt[p] : 0;
    if (o == 0 || !f.has(o, 8)) {
      // A zero byte ends a row in the packed form, so one byte a row is enough.
      pat.cells.assign(64, 0);  // 64 empty rows
      continue;
    }
    const uint32_t packed = f.u16le(o);
    uint32_t rows = f.u16le(o + 2);
    pat.rows = int32_t(rows == 0 ? 64 : std::min<uint32_t>(rows, 256));
    // The packed size is cut to what the file still holds after the 8-byte pattern header.
    const size_t from = o + 8, n = std::min<size_t>(packed, file.size() - std::min(file.size(), from));
    pat.cells.assign(file.begin() + int64_t(std::min(from, file.size())),
                     file.begin() + int64_t(std::min(from, file.size()) + n));
  }

  song->instruments.assign(nIns, TrackerInstrument{});
  for (uint32_t i = 0; i < nIns; ++i) {
    const size_t o = insAt[i];
    TrackerInstrument& in = song->instruments[i];
    if (!f.tag(o, "IMPI")) return readFailed(AUDSYS_ERR_FORMAT);
    in.nna = uint8_t(f.u8(o + 17) & 3);
    in.dupType = uint8_t(f.u8(o + 18) & 3);
    in.dupAction = uint8_t(std::min<uint32_t>(f.u8(o + 19), 2));
    in.fadeout = int32_t(f.u16le(o + 20));
    in.pitchPanSep = int8_t(f.u8(o + 22));
    in.pitchPanCentre = uint8_t(f.u8(o + 23));
    in.globalVolume = uint8_t(std::min<uint32_t>(f.u8(o + 24), 128));
    in.defaultPan = uint8_t(f.u8(o + 25));
    for (int k = 0; k < 26; ++k) in.name[k] = char(f.u8(o + 32 + size_t(k)));
    // The 120 pairs fill bytes 64 to 303 of the instrument; the envelopes follow from 304 in steps
    // of 82 bytes.
    for (int n = 0; n < 120; ++n) {
      in.keyNote[n] = uint8_t(f.u8(o + 64 + size_t(n) * 2));
      in.keySample[n] = uint8_t(f.u8(o + 65 + size_t(n) * 2));
    }
    readEnvelope(f, o + 304, in.volEnv, false);
    readEnvelope(f, o + 386, in.panEnv, false);
    readEnvelope(f, o + 468, in.pitchEnv, true);
  }
  song->instrumentCount = int32_t(nIns);

  // Compressed data runs to the next higher data offset of any sample.
  std::vector<uint32_t> offsets;
  // Every sample header is checked here, before the loop below creates the first sample. Samples
  // without data add their offsets too.
  for (uint32_t i = 0; i < nSmp; ++i) {
    if (!f.tag(smpAt[i], "IMPS")) return readFailed(AUDSYS_ERR_FORMAT);
    offsets.push_back(f.u32le(smpAt[i] + 72));
  }
  std::sort(offsets.begin(), offsets.end());
  song->samples.assign(nSmp, audtrkInvalidSample());
  song->sampleInfo.assign(nSmp, TrackerSampleInfo{});
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < nSmp; ++i) {
    const size_t o = smpAt[i];
    // This is filled before the skips below, so a sample without data still has its volume, pan
    // and vibrato settings.
    TrackerSampleInfo& info = song->sampleInfo[i];
    info.globalVolume = uint8_t(std::min<uint32_t>(f.u8(o + 17), 64));
    const uint32_t flags = f.u8(o + 18);
    const int32_t volume = int32_t(std::min<uint32_t>(f.u8(o + 19), 64));
    const bool isSigned = (f.u8(o + 46) & 1) != 0;
    info.pan = uint8_t(f.u8(o + 47));
    const int64_t declared = f.u32le(o + 48);
    const int64_t loopBegin = f.u32le(o + 52), loopEnd = f.u32le(o + 56);
    int32_t c5 = int32_t(std::min<uint32_t>(f.u32le(o + 60), 9999999));
    if (c5 == 0) c5 = 8363;
    const size_t data = f.u32le(o + 72);
    info.vibSpeed = uint8_t(f.u8(o + 76));
    info.vibDepth = uint8_t(f.u8(o + 77));
    info.vibRate = uint8_t(f.u8(o + 78));
    info.vibType = uint8_t(f.u8(o + 79));
    const bool wide = (flags & 2) != 0, compressed = (flags & 8) != 0;
    if (!(flags & 1) || declared < 1 || data >= file.size()) continue;
    const size_t width = wide ? 2 : 1;
    int64_t frames;
    size_t available;
    if (compressed) {
      // upper_bound steps past equal offsets, so samples sharing their data do not end up with an
      // empty range: with offsets 1000, 1000 and 5000, both samples at 1000 get 4000 bytes. The
      // highest offset runs to the file's end.
      const auto next = std::upper_bound(offsets.begin(), offsets.end(), uint32_t(data));
      const size_t end = next == offsets.end() ? file.size() : std::min<size_t>(*next, file.size());
      available = end - data;
      frames = std::min(declared, itCompressedFrames(file.data() + data, available, wide));
    } else {
      available = file.size() - data;
      // A 16-bit sample that declares 1000 frames with 1500 bytes left is cut to 750.
      frames = std::min<int64_t>(declared, int64_t(available / width));
    }
    if (frames < 1) continue;
    AudioSample* s = audtrkNewSample(song, int32_t(frames), wide);
    if (!s) return readFailed(AUDSYS_GetLastError() == AUDSYS_ERR_MEMORY ? AUDSYS_ERR_MEMORY : AUDSYS_ERR_VERSION);
    song->samples[i] = s;
    for (int k = 0; k < 26; ++k) s->name[k] = char(f.u8(o + 20 + size_t(k)));
    s->name[26] = 0;
    s->volume = volume;
    s->middleC = c5;
    const uint32_t mode = (wide ? AUDSYS_16BITS : AUDSYS_8BITS) | AUDSYS_MONO | (isSigned ? 0u : AUDSYS_UNSIGNED);
    if (compressed) {
      const uint32_t variant = song->compatVersion == 0x0215 ? AUDSYS_IT215 : AUDSYS_IT214;
      s->ops.upload(s, file.data() + data, 0, uint32_t(available), (mode & ~AUDSYS_UNSIGNED) | variant);
    } else {
      bytes.assign(file.begin() + int64_t(data), file.begin() + int64_t(data + size_t(frames) * width));
      AUDSYS_Sample_Upload(s, bytes.data(), mode);
    }
    // The end is cut to the frames really there: with 1000 frames, a loop from 400 to 1200 becomes
    // 600 frames from 400. A loop that starts past the data is dropped.
    if ((flags & 16) && loopEnd > loopBegin && loopBegin < frames)
      audtrkSetLoop(s, int32_t(loopBegin), int32_t(std::min<int64_t>(loopEnd, frames) - loopBegin), (flags & 64) != 0);
  }
  song->sampleCount = int32_t(nSmp);
  return readOk();
}
