// WAV and AIFF readers on hand-built files: chunk order and padding, loops,
// cue points and labels, markers, the 80-bit rate, wide PCM, and files that
// lie about their sizes.
#include <limits>
#include <random>

#include "libav_api.h"
#include "readers_test_util.h"

using namespace readers_test;

namespace {

// Damaged copies of a file (a few bytes changed, sometimes cut short) either
// load as a playable sample or are refused; some must still load.
void expectMutationsLoadSafely(const Bytes& base, uint32_t seed) {
  // Every random choice comes straight from this one generator, whose sequence the C++ standard
  // fixes. The same seed therefore gives the same 3000 damaged files in every run, and a failure
  // can be repeated.
  std::mt19937 rng(seed);
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes f = base;
    // One to six writes are made, but two may land on the same byte or store the value already
    // there, so a copy can differ in fewer places or not at all.
    int flips = 1 + int(rng() % 6);
    for (int i = 0; i < flips; ++i) f[rng() % f.size()] = uint8_t(rng());
    // About a quarter of the copies are cut. The added 1 keeps the new size between 1 and the full
    // length, so an empty file is not part of this test.
    if (rng() % 4 == 0) f.resize(rng() % f.size() + 1);
    AudioSample* s = importMemory(f);
    if (s) {
      ++loaded;
      // A file that loads must give at least one frame. A damaged file without sound has to be
      // refused rather than returned as an empty sample.
      EXPECT_GE(s->length, 1);
      AUDSYS_Sample_Release(s);
    }
  }
  // Without this check a reader that refused everything would pass the whole loop.
  EXPECT_GT(loaded, 0);
}

// The same 301 frames are wrapped in five layouts, and each must load with identical length, rate,
// mode and data.
TEST(audsys_ReadersWav, ChunkOrderAndPaddingDoNotChangeTheSound) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  const std::vector<int16_t> pcm = ramp(301);
  const Bytes fmt = wavFmt(1, 1, 22050, 16);
  // Three bytes is an odd length, so the chunk after it is found only if the reader also steps
  // over the pad byte. The one-byte "zzzz" chunk tests the same just before "data".
  Bytes odd = {1, 2, 3};
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"usual order", ChunkFile().chunk("fmt ", fmt).chunk("data", pcm16(pcm)).done()},
      {"data before fmt", ChunkFile().chunk("data", pcm16(pcm)).chunk("fmt ", fmt).done()},
      {"odd chunks padded", ChunkFile().chunk("junk", odd).chunk("fmt ", fmt).chunk("zzzz", {9}).chunk("data", pcm16(pcm)).done()},
      {"fact and LIST", ChunkFile().chunk("fmt ", fmt).chunk("fact", {1, 0, 0, 0}).chunk("LIST", {'I', 'N', 'F', 'O'}).chunk("data", pcm16(pcm)).done()},
      {"RIFF size too large", ChunkFile().chunk("fmt ", fmt).chunk("data", pcm16(pcm)).done(0x7FFFFFF0)},
  };
  for (const Case& c : cases) {
    AudioSample* s = importMemory(c.file);
    ASSERT_NE(s, nullptr) << c.what << " error " << AUDSYS_GetLastError();
    EXPECT_EQ(s->length, 301) << c.what;
    EXPECT_EQ(s->frequency, 22050) << c.what;
    EXPECT_EQ(s->mode & 0x1FF, AUDSYS_16BITS | AUDSYS_SIGNED | AUDSYS_MONO | AUDSYS_LOOP_OFF) << c.what;
    EXPECT_EQ(s->volume, 255);
    EXPECT_EQ(s->pan, 128);
    // With no sampler chunk in the file, the loop range defaults to the whole sound, even though
    // the mode says loop off.
    EXPECT_EQ(s->loopStart, 0);
    EXPECT_EQ(s->loopLength, 301);
    EXPECT_EQ(data16(s), pcm) << c.what;
    EXPECT_STREQ(s->name, "Memory file");
    AUDSYS_Sample_Release(s);
  }
}

TEST(audsys_ReadersWav, EightBitIsFlippedToSignedAndStereoKeepsBothSides) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  // Unsigned 8-bit sound has its zero level at 128, so each byte loses 128: 0 becomes -128, 127
  // becomes -1, 128 becomes 0 and 255 becomes 127. The six bytes make three stereo frames.
  Bytes u8 = {0, 1, 127, 128, 129, 255};
  AudioSample* s = importMemory(ChunkFile().chunk("fmt ", wavFmt(1, 2, 11025, 8)).chunk("data", u8).done());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, 3);
  // The mode is still expected to carry AUDSYS_UNSIGNED although the values compared below are
  // signed, so that flag does not tell the sign of the loaded data.
  EXPECT_EQ(s->mode & (AUDSYS_8BITS | AUDSYS_STEREO | AUDSYS_UNSIGNED), AUDSYS_8BITS | AUDSYS_STEREO | AUDSYS_UNSIGNED);
  EXPECT_EQ(s->pan, -1) << "stereo data";
  EXPECT_EQ(data8(s), (std::vector<int8_t>{-128, -127, -1, 0, 1, 127}));
  AUDSYS_Sample_Release(s);

  // Stereo asked to be mono comes back mono (the mean of both sides).
  std::vector<int16_t> lr = {100, 300, -1000, -2000, 7, 9};
  s = importMemory(ChunkFile().chunk("fmt ", wavFmt(1, 2, 44100, 16)).chunk("data", pcm16(lr)).done(),
                   0x2130 | AUDSYS_MONO_MIXDOWN);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->mode & AUDSYS_MONO);
  EXPECT_EQ(s->length, 3);
  AUDSYS_Sample_Release(s);

  // 8-bit stereo mixed down: the mean of the signed sides.
  s = importMemory(ChunkFile().chunk("fmt ", wavFmt(1, 2, 11025, 8)).chunk("data", u8).done(),
                   0x2130 | AUDSYS_MONO_MIXDOWN);
  ASSERT_NE(s, nullptr);
  // Halves round down, not toward zero: (-128 - 127) / 2 = -127.5 gives -128 and (-1 + 0) / 2 =
  // -0.5 gives -1, while (1 + 127) / 2 is exactly 64.
  EXPECT_EQ(data8(s), (std::vector<int8_t>{-128, -1, 64}));
  AUDSYS_Sample_Release(s);
}

TEST(audsys_ReadersWav, WidePcmAndFloatBecomeRounded16Bit) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  // 24-bit: 0x123480 rounds up to 0x1235, 0x7FFFFF saturates, -1 rounds to 0.
  Bytes d24 = {0x80, 0x34, 0x12, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80};
  AudioSample* s = importMemory(ChunkFile().chunk("fmt ", wavFmt(1, 1, 8000, 24)).chunk("data", d24).done());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mode & AUDSYS_16BITS, AUDSYS_16BITS);
  // The results match adding 0x80 and then dropping the low byte. 0x123480 becomes 0x123500, so
  // 0x1235; -1 becomes 0x7F, so 0. 0x7FFFFF would pass the top of the range and is held at 0x7FFF.
  // The last two inputs, 0x008000 and 0x800000, need no rounding.
  EXPECT_EQ(data16(s), (std::vector<int16_t>{0x1234 + 1, 0x7FFF, 0, 0x0080, -32768}));
  AUDSYS_Sample_Release(s);

  Bytes f32;
  for (float f : {0.5f, -1.0f, 1.5f, 0.0f, -0.25f}) {
    uint32_t u;
    // Copying the bytes gives the float's bit pattern without breaking the aliasing rules, and
    // put32le then fixes the byte order whatever the host's is.
    std::memcpy(&u, &f, 4);
    put32le(f32, u);
  }
  s = importMemory(ChunkFile().chunk("fmt ", wavFmt(3, 1, 8000, 32)).chunk("data", f32).done());
  ASSERT_NE(s, nullptr);
  // Full scale is 32768, so 0.5 gives 16384 and -0.25 gives -8192. -1.0 just fits as -32768, while
  // 1.5 is clamped to 32767 instead of wrapping round.
  EXPECT_EQ(data16(s), (std::vector<int16_t>{16384, -32768, 32767, 0, -8192}));
  AUDSYS_Sample_Release(s);

  // The extensible format with a float sub-format.
  Bytes ext = wavFmt(0xFFFE, 1, 8000, 32);
  // The extension is 22 bytes long: 2 for the valid bits, 4 for the speaker mask and 16 for the
  // sub-format identifier, whose first two bytes hold the actual format tag.
  put16le(ext, 22);
  put16le(ext, 32);
  put32le(ext, 4);
  put16le(ext, 3);  // sub-format: float
  // The other 14 bytes of the identifier stay zero, so the load succeeds only if the reader goes
  // by the leading tag and does not compare the whole identifier.
  ext.resize(ext.size() + 14, 0);
  s = importMemory(ChunkFile().chunk("fmt ", ext).chunk("data", f32).done());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(data16(s)[0], 16384);
  AUDSYS_Sample_Release(s);
}

TEST(audsys_ReadersWav, SamplerLoopMakesAForwardLoopUnlessLoopOffIsAsked) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  // A sampler chunk has a 36-byte header with the loop count at offset 28, followed by 24 bytes
  // for each loop. The first loop's start is thus at 36 + 8 = 44 and its end at 48, and one loop
  // makes 60 bytes.
  Bytes smpl(60, 0);
  smpl[28] = 1;   // one loop
  smpl[44] = 10;  // start
  smpl[48] = 90;  // end
  const Bytes file = ChunkFile().chunk("fmt ", wavFmt(1, 1, 44100, 16)).chunk("smpl", smpl).chunk("data", pcm16(ramp(200))).done();
  AudioSample* s = importMemory(file);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->loopStart, 10);
  // The end in the file is the last frame played, not the one after it: 90 - 10 + 1 = 81.
  EXPECT_EQ(s->loopLength, 81);
  EXPECT_EQ(s->mode & 7, AUDSYS_LOOP_NORMAL);
  AUDSYS_Sample_Release(s);

  s = importMemory(file, 0x2130 | AUDSYS_LOOP_OFF);
  ASSERT_NE(s, nullptr);
  // Asking for loop off changes only the mode; the loop points from the file are still stored in
  // the sample.
  EXPECT_EQ(s->loopStart, 10);
  EXPECT_EQ(s->mode & 7, AUDSYS_LOOP_OFF);
  AUDSYS_Sample_Release(s);

  // A short "smpl" is not read past its end; a loop beyond the data is cut
  // to it; an empty loop is ignored.
  Bytes shortSmpl(36, 0xEE);
  // The chunk stops after its header, yet the 0xEE filler makes the loop count in it huge. No loop
  // record follows, so the sample must fall back to its full 50 frames with no loop.
  s = importMemory(ChunkFile().chunk("fmt ", wavFmt(1, 1, 44100, 16)).chunk("smpl", shortSmpl).chunk("data", pcm16(ramp(50))).done());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->loopLength, 50);
  EXPECT_EQ(s->mode & 7, AUDSYS_LOOP_OFF);
  AUDSYS_Sample_Release(s);
  // The loop now claims to end at frame 250 of a 100-frame sound. It is cut to frames 10 to 99,
  // which leaves 90.
  smpl[48] = 250;
  s = importMemory(ChunkFile().chunk("fmt ", wavFmt(1, 1, 44100, 16)).chunk("smpl", smpl).chunk("data", pcm16(ramp(100))).done());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->loopStart, 10);
  EXPECT_EQ(s->loopLength, 90);
  AUDSYS_Sample_Release(s);
}

// Builds the body of a "cue " chunk: a count, then one 24-byte record for each position, with ids
// numbered from 1 in the order given. The position goes into both fields that can hold it, so the
// tests do not depend on which one is read. A countField of 0 or more replaces the true count; it
// is 64 bits wide so that -1 stays distinct from every 32-bit count.
Bytes cueChunk(std::initializer_list<uint32_t> positions, int64_t countField = -1) {
  Bytes c;
  put32le(c, countField < 0 ? uint32_t(positions.size()) : uint32_t(countField));
  uint32_t id = 1;
  for (uint32_t p : positions) {
    put32le(c, id++);
    put32le(c, p);
    putText(c, "data");
    put32le(c, 0);
    put32le(c, 0);
    put32le(c, p);
  }
  return c;
}

// Builds one label entry. Its size field counts the id, the text and the closing zero, but not the
// pad byte: "late" gives 4 + 4 + 1 = 9, followed by one pad byte. A sizeField of 0 or more is
// written in place of the true size.
Bytes labl(uint32_t id, const std::string& text, int64_t sizeField = -1) {
  Bytes l;
  putText(l, "labl");
  put32le(l, sizeField < 0 ? uint32_t(4 + text.size() + 1) : uint32_t(sizeField));
  put32le(l, id);
  putText(l, text.c_str());
  l.push_back(0);
  if (l.size() & 1) l.push_back(0);
  return l;
}

TEST(audsys_ReadersWav, CuePointsAreSortedAndNamedByTheirLabels) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  Bytes list;
  putText(list, "adtl");
  // Labels find their cue by id, not by order. Ids 1, 2 and 3 belong to positions 500, 100 and
  // 300, so "late" goes to 500, "early" to 100 and the 400-character text to 300. No cue has id 0
  // or 9, and those labels must be dropped.
  for (const Bytes& l : {labl(1, "late"), labl(2, "early"), labl(0, "none"), labl(9, "beyond"), labl(3, std::string(400, 'x'))})
    list.insert(list.end(), l.begin(), l.end());
  const Bytes file = ChunkFile()
                         .chunk("fmt ", wavFmt(1, 1, 44100, 16))
                         .chunk("cue ", cueChunk({500, 100, 300}))
                         .chunk("LIST", list)
                         .chunk("data", pcm16(ramp(10)))
                         .done();
  MemFile mf(file);
  WavChunks ch;
  CueList cues;
  ASSERT_TRUE(wavParseChunks(mf.f, ch, &cues));
  ASSERT_EQ(cues.points.size(), 3u);
  EXPECT_EQ(cues.points[0].position, 100);
  EXPECT_STREQ(cues.points[0].name, "early");
  EXPECT_EQ(cues.points[1].position, 300);
  EXPECT_EQ(std::string(cues.points[1].name), std::string(255, 'x')) << "label text cut to 255";
  EXPECT_EQ(cues.points[2].position, 500);
  EXPECT_STREQ(cues.points[2].name, "late");
  // The data length is counted in bytes: ten 16-bit frames make 20.
  EXPECT_EQ(ch.dataLength, 20);

  // A cue count far beyond the chunk is bounded by it.
  const Bytes lying = ChunkFile().chunk("fmt ", wavFmt(1, 1, 44100, 16)).chunk("cue ", cueChunk({7, 3}, 0x40000000)).chunk("data", pcm16(ramp(10))).done();
  MemFile lf(lying);
  // The list still holds the three points of the first file. Finding exactly two afterwards shows
  // that parsing replaces the old points and does not add to them.
  ASSERT_TRUE(wavParseChunks(lf.f, ch, &cues));
  ASSERT_EQ(cues.points.size(), 2u);
  EXPECT_EQ(cues.points[0].position, 3);
}

TEST(audsys_ReadersWav, RefusedAndBrokenFilesGiveCleanErrors) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  const Bytes fmt = wavFmt(1, 1, 44100, 16);
  const Bytes pcm = pcm16(ramp(64));
  // Two errors are told apart. A missing or unusable header or chunk is AUDSYS_ERR_FORMAT, while a
  // well-formed file whose data chunk is empty is AUDSYS_ERR_FILE_BAD. The size 0x80000000 is
  // negative when taken as a signed 32-bit number, and the valid chunks behind it must not rescue
  // the file.
  struct Case {
    const char* what;
    Bytes file;
    int32_t error;
  } cases[] = {
      {"no fmt", ChunkFile().chunk("data", pcm).done(), AUDSYS_ERR_FORMAT},
      {"no data", ChunkFile().chunk("fmt ", fmt).done(), AUDSYS_ERR_FORMAT},
      {"three channels", ChunkFile().chunk("fmt ", wavFmt(1, 3, 44100, 16)).chunk("data", pcm).done(), AUDSYS_ERR_FORMAT},
      {"unknown compression", ChunkFile().chunk("fmt ", wavFmt(0x1234, 1, 44100, 4)).chunk("data", pcm).done(), AUDSYS_ERR_FORMAT},
      {"rate 0", ChunkFile().chunk("fmt ", wavFmt(1, 1, 0, 16)).chunk("data", pcm).done(), AUDSYS_ERR_FORMAT},
      {"empty data", ChunkFile().chunk("fmt ", fmt).chunk("data", {}).done(), AUDSYS_ERR_FILE_BAD},
      {"short fmt", ChunkFile().chunk("fmt ", Bytes(fmt.begin(), fmt.begin() + 8)).chunk("data", pcm).done(), AUDSYS_ERR_FORMAT},
      {"negative size before fmt", ChunkFile().chunk("junk", {1, 2}, 0x80000000u).chunk("fmt ", fmt).chunk("data", pcm).done(), AUDSYS_ERR_FORMAT},
      {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, AUDSYS_ERR_FORMAT},
      {"four bytes", Bytes{'R', 'I', 'F', 'F'}, AUDSYS_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(importMemory(c.file), nullptr) << c.what;
    // The error is read straight after the failed import, before another library call can replace
    // it.
    EXPECT_EQ(AUDSYS_GetLastError(), c.error) << c.what;
  }
}

TEST(audsys_ReadersWav, SizesBeyondTheFileAreCutToIt) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  // The data chunk claims 1 MB; the file holds 40 bytes of it.
  ChunkFile cf;
  cf.chunk("fmt ", wavFmt(1, 1, 44100, 16));
  Bytes pcm = pcm16(ramp(20));
  // The third argument of chunk() is written as the size field in place of the real one, so the
  // header claims 1 << 20 bytes.
  Bytes file = cf.chunk("data", pcm, 1 << 20).done();
  AudioSample* s = importMemory(file);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, 20);
  EXPECT_EQ(data16(s), ramp(20));
  AUDSYS_Sample_Release(s);

  // A "fmt " that claims 2 GB and a LIST whose label claims more than the list.
  Bytes bigFmt = wavFmt(1, 1, 44100, 16);
  Bytes list;
  putText(list, "adtl");
  Bytes l = labl(1, "abc", 0x7FFFFFF0);
  list.insert(list.end(), l.begin(), l.end());
  // The oversized "fmt " comes last on purpose: anything after it would lie inside the range it
  // claims. Being last, it also shows that cues and labels are collected before the format is
  // known.
  file = ChunkFile().chunk("cue ", cueChunk({4})).chunk("LIST", list).chunk("data", pcm).chunk("fmt ", bigFmt, 0x7FFFFFF0).done();
  MemFile mf(file);
  WavChunks ch;
  CueList cues;
  ASSERT_TRUE(wavParseChunks(mf.f, ch, &cues));
  // The stored format block may not be larger than the file, so a claim of 2 GB must not turn into
  // a 2 GB buffer.
  EXPECT_LE(ch.fmt.size(), file.size());
  ASSERT_EQ(cues.points.size(), 1u);
  EXPECT_STREQ(cues.points[0].name, "abc") << "label bounded by its list";
}

TEST(audsys_ReadersWav, MutatedFilesNeverCrash) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  Bytes smpl(60, 0);
  smpl[44] = 2;
  smpl[48] = 30;
  Bytes list;
  putText(list, "adtl");
  Bytes l = labl(1, "name");
  list.insert(list.end(), l.begin(), l.end());
  // The sound itself is only 160 bytes, so a large share of the random writes hits chunk headers,
  // sizes, cue records and label text, where a bad value matters most.
  const Bytes base = ChunkFile()
                         .chunk("fmt ", wavFmt(1, 2, 44100, 16))
                         .chunk("cue ", cueChunk({5, 1}))
                         .chunk("LIST", list)
                         .chunk("smpl", smpl)
                         .chunk("data", pcm16(ramp(80)))
                         .done();
  expectMutationsLoadSafely(base, 12345);
}

// ---- AIFF ------------------------------------------------------------------------------

Bytes ext80(double rate) {
  // Normalised 80-bit extended: integer rates only.
  Bytes b(10, 0);
  // Zero has no set bit, so the shifting loop below would never end for it. Ten zero bytes are its
  // encoding.
  if (rate == 0) return b;
  uint64_t m = uint64_t(rate);
  int e = 63;
  // Shifts the highest set bit up to bit 63, since this format stores the leading one, and counts
  // the power of two down in step. For 44100 (0xAC44) that takes 48 shifts and leaves e = 15, so
  // the exponent is 16398 and the bytes begin 40 0E AC 44.
  while (!(m & (uint64_t(1) << 63))) {
    m <<= 1;
    --e;
  }
  int exponent = e + 16383;
  b[0] = uint8_t(exponent >> 8);
  b[1] = uint8_t(exponent);
  for (int i = 0; i < 8; ++i) b[2 + size_t(i)] = uint8_t(m >> (56 - 8 * i));
  return b;
}

// The round trip alone could hide an error shared by ext80 and readExtended80, so hand-written
// byte patterns are checked as well.
TEST(audsys_ReadersAiff, Extended80) {
  for (double r : {44100.0, 22050.0, 8000.0, 48000.0, 11025.0, 96000.0, 1.0})
    EXPECT_EQ(readExtended80(ext80(r).data()), r);
  const uint8_t zero[10] = {};
  EXPECT_EQ(readExtended80(zero), 0.0);
  // An exponent of all ones means infinity. It reads as 0, so a caller does not get an infinite
  // rate.
  const uint8_t inf[10] = {0x7F, 0xFF, 0x80};
  EXPECT_EQ(readExtended80(inf), 0.0);
  // The top bit is the sign, and the rest of the exponent is 0x4000, which is 16384 - 16383 = 1.
  // That makes -(1.0 * 2).
  const uint8_t neg[10] = {0xC0, 0x00, 0x80};  // -2.0
  EXPECT_EQ(readExtended80(neg), -2.0);
  const uint8_t half[10] = {0x3F, 0xFE, 0x80};  // 0.5
  EXPECT_EQ(readExtended80(half), 0.5);
}

// Builds the 18-byte "COMM" body. The frame count is independent of the data in "SSND", which lets
// a test claim more frames than the file has.
Bytes comm(uint16_t channels, uint32_t frames, uint16_t bits, double rate) {
  Bytes c;
  put16be(c, channels);
  put32be(c, frames);
  put16be(c, bits);
  Bytes r = ext80(rate);
  c.insert(c.end(), r.begin(), r.end());
  return c;
}

// The body starts with the offset and a block size of 0. The offset counts filler bytes between
// these fields and the sound; they are 0xAA, so a reader that ignores the offset gets wrong
// samples instead of silence.
Bytes ssnd(const Bytes& data, uint32_t offset = 0) {
  Bytes s;
  put32be(s, offset);
  put32be(s, 0);
  s.resize(s.size() + offset, 0xAA);
  s.insert(s.end(), data.begin(), data.end());
  return s;
}

Bytes be16data(const std::vector<int16_t>& v) {
  Bytes b;
  for (int16_t s : v) put16be(b, uint16_t(s));
  return b;
}

// Each marker name is a length byte followed by text, padded so that the two together take an even
// number of bytes. "end" takes 4 and needs no padding; "loop end" takes 9 and gets one zero. The
// length byte limits a name to 255 characters.
Bytes mark(std::initializer_list<std::tuple<uint16_t, uint32_t, const char*>> markers) {
  Bytes m;
  put16be(m, uint16_t(markers.size()));
  for (auto [id, pos, name] : markers) {
    put16be(m, id);
    put32be(m, pos);
    m.push_back(uint8_t(std::strlen(name)));
    putText(m, name);
    if ((std::strlen(name) + 1) & 1) m.push_back(0);
  }
  return m;
}

// Only the sustain loop is filled in: its play mode at offset 8, then the ids of the begin and end
// markers. These are ids to look up in "MARK", not frame positions.
Bytes inst(uint16_t beginId, uint16_t endId) {
  Bytes i(20, 0);
  i[8] = 0;
  i[9] = 1;  // forward sustain loop
  i[10] = uint8_t(beginId >> 8);
  i[11] = uint8_t(beginId);
  i[12] = uint8_t(endId >> 8);
  i[13] = uint8_t(endId);
  return i;
}

TEST(audsys_ReadersAiff, SwapsWordsAndTakesTheSustainLoopFromMarkers) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  const std::vector<int16_t> pcm = ramp(120, -5000, 91);
  // "MARK" comes before "COMM" and "INST" after the sound, so the loop can be worked out only once
  // all the chunks have been seen. The markers are also listed in falling order of position, and
  // the loop begins at id 2 and ends at id 1.
  const Bytes file = ChunkFile(true)
                         .chunk("MARK", mark({{1, 70, "end"}, {2, 20, "begin"}, {3, 5, "x"}}))
                         .chunk("COMM", comm(1, 120, 16, 44100))
                         .chunk("junk", {1, 2, 3})
                         .chunk("SSND", ssnd(be16data(pcm), 4))
                         .chunk("INST", inst(2, 1))
                         .done();
  AudioSample* s = importMemory(file);
  ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
  EXPECT_EQ(s->frequency, 44100);
  EXPECT_EQ(s->length, 120);
  EXPECT_EQ(s->loopStart, 20);
  // The end marker's frame is part of the loop, as with the WAV sampler chunk: 70 - 20 + 1 = 51.
  EXPECT_EQ(s->loopLength, 51);
  EXPECT_EQ(s->mode & 7, AUDSYS_LOOP_NORMAL);
  // Loop off puts back the frames the loop guard covered.
  AUDSYS_Sample_SetFlags(s, AUDSYS_LOOP_OFF);
  EXPECT_EQ(data16(s), pcm);
  AUDSYS_Sample_Release(s);

  MemFile mf(file);
  SoundFormat fmt;
  ASSERT_TRUE(aiffParseChunks(mf.f, fmt));
  ASSERT_EQ(fmt.cues.points.size(), 3u);
  // Markers come out sorted by position, 5, 20 and 70, the reverse of their order in the file.
  EXPECT_EQ(fmt.cues.points[0].position, 5);
  EXPECT_STREQ(fmt.cues.points[0].name, "x");
  EXPECT_STREQ(fmt.cues.points[1].name, "begin");
  EXPECT_STREQ(fmt.cues.points[2].name, "end");
}

TEST(audsys_ReadersAiff, EightBitDataIsSignedAlready) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  // AIFF bytes are already two's complement, so 0x80 stays -128 and 0xFF stays -1. Applying the
  // WAV shift of 128 here would turn silence into full negative level.
  Bytes d = {0x80, 0xFF, 0x00, 0x01, 0x7F, 0x10};
  AudioSample* s = importMemory(ChunkFile(true).chunk("COMM", comm(2, 3, 8, 22050)).chunk("SSND", ssnd(d)).done());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, 3);
  EXPECT_EQ(s->mode & (AUDSYS_8BITS | AUDSYS_STEREO | AUDSYS_SIGNED | AUDSYS_UNSIGNED), AUDSYS_8BITS | AUDSYS_STEREO | AUDSYS_SIGNED);
  EXPECT_EQ(data8(s), (std::vector<int8_t>{-128, -1, 0, 1, 127, 16}));
  AUDSYS_Sample_Release(s);
}

TEST(audsys_ReadersAiff, RefusedAndBrokenFiles) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  const Bytes data = be16data(ramp(10));
  // The last two fields split the cases. With 0 frames the file must be refused with the given
  // error; otherwise it must load with that many frames and the error is not looked at. A claim of
  // 1000000 frames is cut to the 10 present, and a marker count of 0xFFFF in a 4-byte chunk does
  // not stop the load. An "SSND" size of 8 covers just its two header fields, so no sound is left.
  struct Case {
    const char* what;
    Bytes file;
    int32_t error;
    int32_t frames;  // 0: refused
  } cases[] = {
      {"no SSND", ChunkFile(true).chunk("COMM", comm(1, 10, 16, 8000)).done(), AUDSYS_ERR_FORMAT, 0},
      {"24-bit", ChunkFile(true).chunk("COMM", comm(1, 10, 24, 8000)).chunk("SSND", ssnd(data)).done(), AUDSYS_ERR_FORMAT, 0},
      {"3 channels", ChunkFile(true).chunk("COMM", comm(3, 10, 16, 8000)).chunk("SSND", ssnd(data)).done(), AUDSYS_ERR_FORMAT, 0},
      {"no COMM", ChunkFile(true).chunk("SSND", ssnd(data)).done(), AUDSYS_ERR_FORMAT, 0},
      {"frames beyond the file", ChunkFile(true).chunk("COMM", comm(1, 1000000, 16, 8000)).chunk("SSND", ssnd(data)).done(), 0, 10},
      {"SSND offset beyond the chunk", ChunkFile(true).chunk("COMM", comm(1, 10, 16, 8000)).chunk("SSND", ssnd(data), 8).done(), AUDSYS_ERR_FILE_BAD, 0},
      {"MARK count beyond the chunk", ChunkFile(true).chunk("COMM", comm(1, 10, 16, 8000)).chunk("MARK", {0xFF, 0xFF, 0, 1}).chunk("SSND", ssnd(data)).done(), 0, 10},
  };
  for (const Case& c : cases) {
    AudioSample* s = importMemory(c.file);
    if (c.frames == 0) {
      EXPECT_EQ(s, nullptr) << c.what;
      EXPECT_EQ(AUDSYS_GetLastError(), c.error) << c.what;
    } else {
      ASSERT_NE(s, nullptr) << c.what;
      EXPECT_EQ(s->length, c.frames) << c.what;
      AUDSYS_Sample_Release(s);
    }
  }
}

TEST(audsys_ReadersAiff, MutatedFilesNeverCrash) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  // The undamaged file has 40 stereo frames and a loop from frame 3 to 30, so the damage can also
  // strike marker ids, positions and the padded name that the loop depends on.
  const Bytes base = ChunkFile(true)
                         .chunk("COMM", comm(2, 40, 16, 22050))
                         .chunk("MARK", mark({{1, 3, "a"}, {2, 30, "loop end"}}))
                         .chunk("INST", inst(1, 2))
                         .chunk("SSND", ssnd(be16data(ramp(80))))
                         .done();
  expectMutationsLoadSafely(base, 777);
}

// ---- stream readers on memory images ---------------------------------------------------

std::vector<uint8_t> readAll(const StreamReader* r, void* dec, int32_t chunk) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(static_cast<size_t>(chunk));
  // The limit on reads keeps a decoder that never reports its end from hanging the test.
  for (int guard = 0; guard < 100000; ++guard) {
    int32_t n = r->read(dec, buf.data(), chunk);
    // An error and the normal end both stop the loop, so callers must check the amount or content
    // of what was collected to tell them apart.
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

TEST(audsys_ReadersStream, WavAndAiffDeliverWhatTheSampleHolds) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  const std::vector<int16_t> pcm = ramp(999, -9000, 17);
  const Bytes wav = ChunkFile().chunk("fmt ", wavFmt(1, 1, 32000, 16)).chunk("data", pcm16(pcm)).done();
  const Bytes aiff = ChunkFile(true).chunk("COMM", comm(1, 999, 16, 32000)).chunk("SSND", ssnd(be16data(pcm))).done();
  // Both files hold the same frames, so the big-endian AIFF words must come out as the same
  // little-endian bytes that the WAV reader gives.
  for (auto [reader, bytes] : {std::pair{streamReaderWav(), &wav}, std::pair{streamReaderAiff(), &aiff}}) {
    MemFile mf(*bytes);
    StreamSource src{mf.f, "Memory file", 0x2130};
    SoundFormat fmt;
    void* dec = nullptr;
    ASSERT_TRUE(reader->open(src, fmt, &dec)) << reader->name;
    EXPECT_EQ(fmt.frequency, 32000);
    EXPECT_EQ(fmt.decodedLength, 1998);
    // Whole milliseconds, rounded down: 999000 / 32000 = 31.2 gives 31.
    EXPECT_EQ(fmt.lengthMs, 999 * 1000 / 32000);
    // 250 does not divide 1998, so after seven full reads the eighth returns only 248 bytes, which
    // tests the short last read.
    std::vector<uint8_t> got = readAll(reader, dec, 250);
    EXPECT_EQ(got, pcm16(pcm)) << reader->name;
    // The seek position is in decoded bytes, so 1000 is frame 500 and 998 bytes remain. It is made
    // after the stream has run to its end, so it must also bring a finished decoder back to life.
    ASSERT_TRUE(reader->seek(dec, 1000));
    got = readAll(reader, dec, 64);
    const Bytes whole = pcm16(pcm);
    EXPECT_EQ(got, Bytes(whole.begin() + 1000, whole.end())) << reader->name;
    reader->close(dec);
  }
  // Each refuses the other's files.
  MemFile mf(aiff);
  SoundFormat fmt;
  void* dec = nullptr;
  EXPECT_FALSE(streamReaderWav()->open(StreamSource{mf.f, "", 0}, fmt, &dec));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
}

// Compressed WAV data: MPEG frames keep their own rate whatever the format
// block says (a lying block's 100 MHz must not become the output rate that
// every frame is resampled to), and data that decodes to nothing is no sample
// and an empty stream.
TEST(audsys_ReadersWav, CompressedDataKeepsItsFramesRateAndMayDecodeToNothing) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  // Ten silent layer III frames (8 kbit/s, 8 kHz, mono, 72 bytes each), with
  // junk between them.
  Bytes frames;
  for (int i = 0; i < 10; ++i) {
    const Bytes frame = {0xFF, 0xE3, 0x18, 0xC4};
    frames.insert(frames.end(), frame.begin(), frame.end());
    // 68 zero bytes complete the 72-byte frame and 40 more are the junk. The decoder has to find
    // the next frame header by itself each time.
    frames.resize(frames.size() + 68 + 40, 0);
  }
  const Bytes lying = ChunkFile().chunk("fmt ", wavFmt(0x50, 1, 100000000, 0)).chunk("data", frames).done();
  AudioSample* s = importMemory(lying);
  ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
  EXPECT_EQ(s->frequency, 8000);
  // A layer III frame at this low rate holds 576 samples, so ten frames give 5760, with none lost
  // to the junk and none trimmed.
  EXPECT_EQ(s->length, 10 * 576);
  AUDSYS_Sample_Release(s);
  {
    MemFile mf(lying);
    SoundFormat fmt;
    void* dec = nullptr;
    ASSERT_TRUE(streamReaderWav()->open(StreamSource{mf.f, "Memory file", 0x2130}, fmt, &dec));
    EXPECT_EQ(fmt.frequency, 8000);
    EXPECT_EQ(readAll(streamReaderWav(), dec, 1000).size(), size_t(10 * 576 * 2));
    streamReaderWav()->close(dec);
  }

  // MP3 data without a frame in it: no sample, and a stream with no sound.
  const Bytes silent = ChunkFile().chunk("fmt ", wavFmt(0x55, 1, 8000, 0)).chunk("data", Bytes(64, 0)).done();
  // The two paths differ here: importing a sample fails when nothing decodes, while opening a
  // stream succeeds and its first read ends it.
  EXPECT_EQ(importMemory(silent), nullptr);
  MemFile mf(silent);
  SoundFormat fmt;
  void* dec = nullptr;
  ASSERT_TRUE(streamReaderWav()->open(StreamSource{mf.f, "Memory file", 0x2130}, fmt, &dec));
  EXPECT_EQ(fmt.decodedLength, 0);
  EXPECT_TRUE(readAll(streamReaderWav(), dec, 64).empty());
  streamReaderWav()->close(dec);

  // Without the media libraries no compressed tag has a decoder: refused as
  // an unknown compression is, sample and stream alike.
  vx::libavHideForTesting(true);
  // Only EXPECT checks are used while the libraries are hidden. A failed ASSERT would leave the
  // test at once and skip the call that brings them back.
  EXPECT_EQ(importMemory(lying), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
  MemFile hidden(lying);
  EXPECT_FALSE(streamReaderWav()->open(StreamSource{hidden.f, "Memory file", 0x2130}, fmt, &dec));
  vx::libavHideForTesting(false);
}

// A NaN float sample has no level: it becomes silence, in a sample and in a
// stream alike, and its neighbours keep their values.
TEST(audsys_ReadersWav, NanFloatSamplesAreSilence) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  const double nan64 = std::numeric_limits<double>::quiet_NaN();
  Bytes f64;
  for (double d : {0.5, nan64, -0.25}) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    // The low half goes first, which gives the little-endian order of a 64-bit value in a WAV
    // file.
    put32le(f64, uint32_t(u));
    put32le(f64, uint32_t(u >> 32));
  }
  const struct {
    const char* what;
    Bytes file;
    std::vector<int16_t> expect;
  } cases[] = {
      // 48 bytes: mono 32-bit float whose one sample is FF FF FF FF.
      {"32-bit", ChunkFile().chunk("fmt ", wavFmt(3, 1, 8000, 32)).chunk("data", {0xFF, 0xFF, 0xFF, 0xFF}).done(), {0}},
      {"64-bit", ChunkFile().chunk("fmt ", wavFmt(3, 1, 8000, 64)).chunk("data", f64).done(), {16384, 0, -8192}},
  };
  // 12 bytes of RIFF header, 24 for "fmt " and 12 for "data" with its single sample make 48.
  ASSERT_EQ(cases[0].file.size(), 48u);
  for (const auto& c : cases) {
    AudioSample* s = importMemory(c.file);
    ASSERT_NE(s, nullptr) << c.what;
    // Comparisons with NaN are false, so a plain range clamp can let it through, and converting it
    // to an integer is undefined in C++. It therefore needs handling of its own, and the values on
    // either side show that only the NaN is changed.
    EXPECT_EQ(data16(s), c.expect) << c.what;
    AUDSYS_Sample_Release(s);

    MemFile mf(c.file);
    SoundFormat fmt;
    void* dec = nullptr;
    ASSERT_TRUE(streamReaderWav()->open(StreamSource{mf.f, "Memory file", 0x2130}, fmt, &dec)) << c.what;
    EXPECT_EQ(readAll(streamReaderWav(), dec, 64), pcm16(c.expect)) << c.what;
    streamReaderWav()->close(dec);
  }
}

}  // namespace
