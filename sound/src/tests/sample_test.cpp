// Samples: defaults, loop points and their guard frames, the slot table,
// release, import dispatch and the raw and memory-image paths.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "audsys_test_util.h"
#include "internal/audsys_formats.h"

using namespace audsys_test;

namespace {

// Checks the sample calls from the outside, by return value and AUDSYS_GetLastError, and from the
// inside, by reading AudioSample fields, raw data bytes and the shared audsys() state. Tests that
// call the library open an OfflineSession first, and the slot and capacity numbers they expect
// count from that fresh state. The ramp from counting makes a frame's value tell its original
// index, so at16 shows which frame a guard was copied from. The reader-order test swaps the global
// format table for fakes that log to g_readerCalls, and restores it on leaving the scope.
std::vector<int16_t> counting(int32_t n, int16_t base = 100) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[size_t(i)] = int16_t(base + i);
  return v;
}

// Takes two bytes per frame, so it fits 16-bit mono data only. There is no bounds check: the guard
// tests use it on purpose to read frames past the sample's length.
int16_t at16(AudioSample* s, int32_t frame) {
  int16_t v;
  std::memcpy(&v, s->data + frame * 2, 2);
  return v;
}

TEST(audsys_Sample, DefaultsAreStoredOnlyWhenPositive) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  AudioSample* s = AUDSYS_Sample_Alloc(-1, 10, AUDSYS_16BITS, 22050, 200, 60, 90);
  ASSERT_NE(s, nullptr);
  int32_t f, v, p, pr;
  // None of the four values is positive, so the call succeeds and changes nothing: 22050, 200, 60
  // and 90 from the allocation must still be there.
  ASSERT_TRUE(AUDSYS_Sample_StoreDefaults(s, 0, 0, -1, 0));
  ASSERT_TRUE(AUDSYS_Sample_ReadDefaults(s, &f, &v, &p, &pr));
  EXPECT_EQ(f, 22050);
  EXPECT_EQ(v, 200) << "volume 0 does not silence a sound";
  EXPECT_EQ(p, 60);
  EXPECT_EQ(pr, 90);
  AUDSYS_Sample_StoreDefaults(s, 11025, 10, 20, 30);
  AUDSYS_Sample_ReadDefaults(s, &f, &v, &p, &pr);
  EXPECT_EQ(f, 11025);
  EXPECT_EQ(v, 10);
  EXPECT_EQ(p, 20);
  EXPECT_EQ(pr, 30);
  // The allocation named only the sample width; the mono and loop-off bits were filled in by the
  // library.
  EXPECT_EQ(s->mode & (AUDSYS_MONO | AUDSYS_LOOP_OFF), AUDSYS_MONO | AUDSYS_LOOP_OFF) << "normalised";
  EXPECT_EQ(s->middleC, 8363);
  EXPECT_FALSE(AUDSYS_Sample_StoreDefaults(nullptr, 1, 1, 1, 1));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
}

TEST(audsys_Sample, AbsurdAllocationsAreRefused) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  struct Case {
    int32_t slot, length, frequency;
  };
  // Covers both sides of each range: empty, negative and huge lengths, zero and negative rates, a
  // slot below the special values -1 and -2, and a slot far too high.
  for (Case c : {Case{-1, 0, 44100}, Case{-1, -5, 44100}, Case{-1, 1 << 29, 44100}, Case{-1, 10, 0},
                 Case{-1, 10, -44100}, Case{-3, 10, 44100}, Case{1 << 24, 10, 44100}}) {
    EXPECT_EQ(AUDSYS_Sample_Alloc(c.slot, c.length, AUDSYS_16BITS, c.frequency, 255, 128, 255), nullptr);
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  }
  // The refused slot 1 << 24 must not have grown the table on its way to the error.
  EXPECT_EQ(audsys().slotCapacity, 256);
}

TEST(audsys_Sample, SlotTableGrowsInSteps) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  AudioSample* a = AUDSYS_Sample_Alloc(300, 10, 0, 44100, 255, 128, 255);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(audsys().slotCapacity, 512);
  EXPECT_EQ(audsys().slots[300], a);
  // The same slot again releases the old sample: nothing more is held.
  int64_t blocks = audsys().pool.blocksInUse.load();
  // The pointer in `a` dangles from here on, as the sample it named was released to make room for
  // this one.
  AudioSample* b = AUDSYS_Sample_Alloc(300, 10, 0, 44100, 255, 128, 255);
  EXPECT_EQ(audsys().pool.blocksInUse.load(), blocks);
  EXPECT_EQ(audsys().slots[300], b);
  // Slot -1 asks for a free slot; 0 is found although 300 is taken.
  AudioSample* c = AUDSYS_Sample_Alloc(-1, 10, 0, 44100, 255, 128, 255);
  EXPECT_EQ(c->slot, 0);
  // Slot -2 keeps the sample out of the table, so the test releases it through its pointer.
  AudioSample* outside = AUDSYS_Sample_Alloc(-2, 10, 0, 44100, 255, 128, 255);
  EXPECT_EQ(outside->slot, -2);
  EXPECT_TRUE(AUDSYS_Sample_Release(outside));
}

TEST(audsys_Sample, LoopPointsAndGuards) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  AudioSample* s = makeSample16(counting(10), false);
  ASSERT_NE(s, nullptr);
  struct Bad {
    int32_t start, end;
  };
  // The end is inclusive and must lie above the start: with 10 frames the last valid end is 9, so
  // {3, 10} fails by one.
  for (Bad b : {Bad{5, 5}, Bad{6, 5}, Bad{-1, 4}, Bad{3, 10}}) {
    EXPECT_FALSE(AUDSYS_Sample_SetLoopPoints(s, b.start, b.end));
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  }
  // Both ends count, so 2 to 5 gives a length of 5 - 2 + 1 = 4.
  ASSERT_TRUE(AUDSYS_Sample_SetLoopPoints(s, 2, 5));
  EXPECT_EQ(s->loopStart, 2);
  EXPECT_EQ(s->loopLength, 4);
  // Loop off: the frames after the loop end are the sample's own.
  EXPECT_EQ(at16(s, 6), 106);
  ASSERT_TRUE(AUDSYS_Sample_SetFlags(s, AUDSYS_LOOP_NORMAL));
  EXPECT_EQ(s->mode & 7, AUDSYS_LOOP_NORMAL);
  // The two frames after the loop end now repeat the loop's start: frames 2 and 3, holding 102 and
  // 103.
  EXPECT_EQ(at16(s, 6), 102);
  EXPECT_EQ(at16(s, 7), 103);
  ASSERT_TRUE(AUDSYS_Sample_SetFlags(s, AUDSYS_LOOP_BIDI));
  // A ping-pong loop turns back at its end, so the guards mirror the last frames: 5, then 4.
  EXPECT_EQ(at16(s, 6), 105);
  EXPECT_EQ(at16(s, 7), 104);
  ASSERT_TRUE(AUDSYS_Sample_SetFlags(s, AUDSYS_LOOP_OFF));
  EXPECT_EQ(at16(s, 6), 106) << "saved frames put back";
  EXPECT_EQ(at16(s, 7), 107);
  // Normal wins over ping-pong.
  AUDSYS_Sample_SetFlags(s, AUDSYS_LOOP_NORMAL | AUDSYS_LOOP_BIDI);
  EXPECT_EQ(s->mode & 7, AUDSYS_LOOP_NORMAL);
  // A lock hands out the real data; the unlock writes the guards again.
  void *p1, *p2;
  uint32_t l1, l2;
  // Offsets and lengths are in bytes: 20 covers all ten 16-bit frames.
  ASSERT_TRUE(AUDSYS_Sample_Lock(s, 0, 20, &p1, &p2, &l1, &l2));
  EXPECT_EQ(at16(s, 6), 106);
  AUDSYS_Sample_Unlock(s, p1, p2, l1, l2);
  EXPECT_EQ(at16(s, 6), 102);
  // The whole-sample loop of a fresh sample guards with its first frames.
  AudioSample* w = makeSample16(counting(4), false, AUDSYS_LOOP_NORMAL);
  // Frames 4 and 5 lie past the four real ones, so the data block needs room for two frames more
  // than the length.
  EXPECT_EQ(at16(w, 4), 100);
  EXPECT_EQ(at16(w, 5), 101);
}

TEST(audsys_Sample, LockGivesTwoPartsPastTheEnd) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  AudioSample* s = makeSample16(counting(10), false);
  void *p1, *p2;
  uint32_t l1, l2;
  // The block is 20 bytes. Starting at 16 leaves 4 before the end, and the other 6 of the 10 wrap
  // round to the start.
  ASSERT_TRUE(AUDSYS_Sample_Lock(s, 16, 10, &p1, &p2, &l1, &l2));
  EXPECT_EQ(l1, 4u);
  EXPECT_EQ(l2, 6u);
  EXPECT_EQ(p1, s->data + 16);
  EXPECT_EQ(p2, s->data);
  AUDSYS_Sample_Unlock(s, p1, p2, l1, l2);
  EXPECT_FALSE(AUDSYS_Sample_Lock(s, 21, 2, &p1, &p2, &l1, &l2));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  // A failed lock clears its outputs, so the pointers and lengths of the lock before it do not
  // linger.
  EXPECT_EQ(p1, nullptr);
  EXPECT_EQ(l1 + l2, 0u);
  EXPECT_FALSE(AUDSYS_Sample_Lock(s, -1, 2, &p1, &p2, &l1, &l2));
}

TEST(audsys_Sample, UploadConvertsUnsignedAndDelta) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  AudioSample* s = AUDSYS_Sample_Alloc(-1, 4, AUDSYS_8BITS, 44100, 255, 128, 255);
  const uint8_t raw[4] = {0x80, 0xFF, 0x00, 0x81};
  // Unsigned data is centred on 0x80, so converting subtracts 128: 0xFF becomes 127 and 0x00
  // becomes -128.
  ASSERT_TRUE(AUDSYS_Sample_Upload(s, raw, AUDSYS_8BITS | AUDSYS_UNSIGNED));
  EXPECT_EQ(int8_t(s->data[0]), 0);
  EXPECT_EQ(int8_t(s->data[1]), 127);
  EXPECT_EQ(int8_t(s->data[2]), -128);
  EXPECT_EQ(int8_t(s->data[3]), 1);
  const int8_t delta[4] = {10, 5, -20, 1};
  // Each delta byte adds to a running sum that starts at 0: 10, 10 + 5 = 15, 15 - 20 = -5, -5 + 1
  // = -4.
  ASSERT_TRUE(AUDSYS_Sample_Upload(s, delta, AUDSYS_8BITS | AUDSYS_DELTA));
  EXPECT_EQ(int8_t(s->data[0]), 10);
  EXPECT_EQ(int8_t(s->data[1]), 15);
  EXPECT_EQ(int8_t(s->data[2]), -5);
  EXPECT_EQ(int8_t(s->data[3]), -4);
  AudioSample* w = AUDSYS_Sample_Alloc(-1, 3, AUDSYS_16BITS, 44100, 255, 128, 255);
  const uint16_t uw[3] = {0x8000, 0xFFFF, 0x0000};
  ASSERT_TRUE(AUDSYS_Sample_Upload(w, uw, AUDSYS_16BITS | AUDSYS_UNSIGNED));
  EXPECT_EQ(at16(w, 0), 0);
  EXPECT_EQ(at16(w, 1), 32767);
  EXPECT_EQ(at16(w, 2), -32768);
  EXPECT_FALSE(AUDSYS_Sample_Upload(w, nullptr, AUDSYS_16BITS));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  EXPECT_FALSE(AUDSYS_Sample_Upload(s, raw, AUDSYS_IT214)) << "no tracker decompressor here";
}

TEST(audsys_Sample, ReleaseStopsEveryChannelPlayingIt) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  AudioSample* s = makeSample16(counting(1000), false, AUDSYS_LOOP_NORMAL);
  int32_t h[3];
  // The sample loops, so no channel can end by itself and the count can only fall to 0 through the
  // release.
  for (int32_t& x : h) x = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  EXPECT_EQ(AUDSYS_Query_PlayingCount(), 3);
  ASSERT_TRUE(AUDSYS_Sample_Release(s));
  EXPECT_EQ(AUDSYS_Query_PlayingCount(), 0);
  for (int32_t x : h) EXPECT_EQ(AUDSYS_Channel_CurrentSample(x), nullptr);
  lib.render(3000);  // nothing left that points at the freed data
  EXPECT_FALSE(AUDSYS_Sample_Release(s)) << "a released sample is unknown";
}

TEST(audsys_Sample, RawImportFromMemoryAndDisk) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  std::vector<int16_t> pcm = counting(8);  // 4 stereo frames
  // The last argument counts bytes: 16 bytes at 4 per stereo 16-bit frame make 4 frames.
  AudioSample* s = AUDSYS_Sample_Import(-1, pcm.data(), AUDSYS_LOADMEMORY | AUDSYS_LOADRAW | AUDSYS_16BITS | AUDSYS_STEREO,
                                        int32_t(pcm.size() * 2));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, 4);
  EXPECT_STREQ(s->name, "Memory file");
  EXPECT_EQ(s->pan, -1);
  EXPECT_EQ(s->frequency, 44100);
  EXPECT_EQ(s->loopLength, 4);
  EXPECT_EQ(std::memcmp(s->data, pcm.data(), 16), 0);

  // A bare pointer carries no size, so length 0 is an error here, while the file import below
  // takes it and uses the file's own size.
  EXPECT_EQ(AUDSYS_Sample_Import(-1, pcm.data(), AUDSYS_LOADMEMORY | AUDSYS_LOADRAW, 0), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  EXPECT_EQ(AUDSYS_Sample_Import(-1, "/no/such/file.raw", AUDSYS_LOADRAW, 0), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FILE_OPEN);

  vxtest::TempDir dir("audsys_raw");
  std::filesystem::create_directories(dir / "Sub");
  vxtest::writeFile(dir / "Sub/Beep.RAW", "\x01\x02\x03");
  vxtest::writeFile(dir / "Sub/empty.raw", "");
  // The path differs from the file on disk in its separators and its case, and must still be
  // found.
  std::string name = dir.path() + "\\sub\\beep.raw";
  AudioSample* d = AUDSYS_Sample_Import(-1, name.c_str(), AUDSYS_LOADRAW, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->length, 3);
  EXPECT_EQ(d->pan, 128);
  // The name is kept as the caller spelled it, not as it was found on disk.
  EXPECT_STREQ(d->name, name.c_str());
  // The file opens but holds nothing, so the error is a bad file and not a failed open.
  EXPECT_EQ(AUDSYS_Sample_Import(-1, (dir / "Sub/empty.raw").c_str(), AUDSYS_LOADRAW, 0), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FILE_BAD);
}

TEST(audsys_Sample, StereoDataWith3DModeComesBackMono) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  // Each pair is averaged, rounding down: (-100 - 301) / 2 = -200.5 gives -201. The last pair sums
  // to 65534, which would overflow if added in 16 bits.
  const int16_t pcm[6] = {100, 300, -100, -301, 32767, 32767};
  AudioSample* s = AUDSYS_Sample_Import(7, pcm, AUDSYS_LOADMEMORY | AUDSYS_LOADRAW | AUDSYS_16BITS | AUDSYS_STEREO | AUDSYS_HW3D,
                                        sizeof pcm);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mode & (AUDSYS_MONO | AUDSYS_STEREO), AUDSYS_MONO);
  EXPECT_EQ(s->length, 3);
  EXPECT_EQ(at16(s, 0), 200);
  EXPECT_EQ(at16(s, 1), -201);
  EXPECT_EQ(at16(s, 2), 32767);
  EXPECT_EQ(audsys().slots[7], s);
}

// The sample readers as the format table lists them, by name.
std::vector<std::string> names(std::span<const FormatRecord* const> order) {
  std::vector<std::string> out;
  for (const FormatRecord* f : order) out.push_back(f->name);
  return out;
}

TEST(audsys_Sample, FormatTableStatesBothTrialOrders) {
  EXPECT_EQ(names(sampleTrialOrder()), (std::vector<std::string>{"mpeg", "ogg", "aiff", "wav"}));
  EXPECT_EQ(names(streamTrialOrder()), (std::vector<std::string>{"ogg", "mpeg", "wav", "aiff", "media"}));
}

// The fakes are plain functions with no state of their own, so they log here. Clear it before each
// import that is checked.
std::vector<std::string> g_readerCalls;
// Each index makes a separate function that finds its name at that position in the table, so a
// fake must be installed at its own index. Its result steers the trial: not mine moves on to the
// next reader, while success or failure ends it.
template <size_t Index>
ReadResult fakeReader(SysFile* f, int32_t slot, uint32_t, const char*, AudioSample** out) {
  const std::string name = formatTable()[Index].name;
  g_readerCalls.push_back(name);
  uint8_t b = 0;
  // Reading moves the file on by a byte. The aiff fake runs third and still has to see the leading
  // 'A', so the import must rewind before each reader.
  fileRead(&b, 1, 1, f);
  if (name == "ogg" && b == 'O') return readFailed(AUDSYS_ERR_FILE_BAD);  // its format, broken
  if (name == "aiff") {
    if (b == 'A') {
      *out = AUDSYS_Sample_Alloc(slot, 2, AUDSYS_16BITS, 8000, 255, 128, 255);
      return readOk();
    }
  }
  return readNotMine();
}

TEST(audsys_Sample, ImportTriesTheReadersInOrder) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  const char notAudio[] = "xyz";
  EXPECT_EQ(AUDSYS_Sample_Import(-1, notAudio, AUDSYS_LOADMEMORY, 3), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT) << "no reader accepts it";

  // The library's records with every sample loader replaced by a fake that
  // logs its call.
  std::vector<FormatRecord> fakes(formatTable().begin(), formatTable().end());
  const SampleLoader loaders[] = {fakeReader<0>, fakeReader<1>, fakeReader<2>, fakeReader<3>,
                                  fakeReader<4>, fakeReader<5>, fakeReader<6>, fakeReader<7>};
  // Records without a sample loader stay without one; giving them a fake would add readers to the
  // trial.
  for (size_t i = 0; i < fakes.size(); ++i)
    if (fakes[i].loadSample) {
      ASSERT_LT(i, std::size(loaders)) << "a fake per sample loader";
      fakes[i].loadSample = loaders[i];
    }
  // The destructor restores the table even when an ASSERT leaves the test early. Being declared
  // after `fakes` and `lib`, it runs before either is destroyed.
  struct Restore {
    ~Restore() { formatTableReplace({}); }
  } restore;
  formatTableReplace(fakes);
  g_readerCalls.clear();
  EXPECT_EQ(AUDSYS_Sample_Import(-1, notAudio, AUDSYS_LOADMEMORY, 3), nullptr);
  EXPECT_EQ(g_readerCalls, (std::vector<std::string>{"mpeg", "ogg", "aiff", "wav"}));
  g_readerCalls.clear();
  const char aiff[] = "AIFF";
  AudioSample* s = AUDSYS_Sample_Import(-1, aiff, AUDSYS_LOADMEMORY, 4);
  EXPECT_NE(s, nullptr);
  // A successful import also clears the error left by the failed one before it.
  EXPECT_EQ(AUDSYS_GetLastError(), 0);
  EXPECT_EQ(g_readerCalls, (std::vector<std::string>{"mpeg", "ogg", "aiff"}));
  // A reader that knows the format and fails ends the trial with its error.
  g_readerCalls.clear();
  const char ogg[] = "OggS";
  EXPECT_EQ(AUDSYS_Sample_Import(-1, ogg, AUDSYS_LOADMEMORY, 4), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FILE_BAD);
  EXPECT_EQ(g_readerCalls, (std::vector<std::string>{"mpeg", "ogg"}));
}

}  // namespace
