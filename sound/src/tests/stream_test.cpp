// Streams rendered on the offline device, with the stream thread stepped:
// two passes after each mix block, so the refills and end countdowns keep in
// step with the render whatever the load: a streamed file must sound exactly
// like the same file played as a sample.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audsys/audsys.h"
#include "internal/audsys_internal.h"
#include "internal/audsys_readers.h"
#include "internal/audsys_stream.h"
#include "libav_api.h"
#include "readers_test_util.h"
#include "vexil/testing/wait.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The offline device with the stream thread in step with the render: each
// render below lets exactly two passes run after each block.
struct Session {
  bool ok = false;
  Session() {
    AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
    ok = AUDSYS_Startup(44100, 32, 0);
    audsysStreamStepped(true);
  }
  ~Session() {
    audsysStreamStepped(false);
    AUDSYS_Shutdown();
  }
};

using readers_test::HttpServer;
using readers_test::TempDir;

using vxtest::put16le;
using vxtest::put32le;

// A PCM WAV file image: tones and noise that use every bit.
Bytes makeWav(int rate, int channels, int bits, int frames, uint32_t seed = 1) {
  Bytes data;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      double v = 0.6 * std::sin(i * (0.031 + 0.017 * c)) + 0.3 * ((seed >> 9) / double(1 << 23) - 1.0);
      if (bits == 16)
        put16le(data, uint16_t(int16_t(v * 32000)));
      else
        data.push_back(uint8_t(128 + int(v * 120)));
    }
  return vxtest::pcmWav(data, uint32_t(channels), uint32_t(rate), uint32_t(bits));
}

void writeFile(const std::string& name, const Bytes& b) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

int32_t blockFrames() { return audsys().blockFrames; }

// Renders `frames` stereo frames (rounded up to whole mix blocks, so that
// every render starts at a block), a mix block at a time, letting a whole
// stream pass run after each block.
std::vector<int16_t> render(int32_t frames) {
  frames = (frames + blockFrames() - 1) / blockFrames() * blockFrames();
  std::vector<int16_t> out(size_t(frames) * 2);
  for (int32_t done = 0; done < frames;) {
    int32_t n = std::min(blockFrames(), frames - done);
    EXPECT_TRUE(AUDSYS_Offline_Render(out.data() + size_t(done) * 2, n));
    EXPECT_TRUE(audsysStreamWaitPass(2000));
    done += n;
  }
  return out;
}

// The same file played as a sample, rendered the same way.
std::vector<int16_t> renderSample(const std::string& name, uint32_t loop, int32_t frames) {
  AudioSample* s = AUDSYS_Sample_Import(-1, name.c_str(), AUDSYS_2D | loop, 0);
  EXPECT_NE(s, nullptr) << AUDSYS_GetLastError();
  if (!s) return {};
  int32_t ch = AUDSYS_Channel_Start(-1, s);
  EXPECT_GE(ch, 0);
  std::vector<int16_t> out = render(frames);
  AUDSYS_Channel_Halt(ch);
  AUDSYS_Sample_Release(s);
  return out;
}

bool silent(const std::vector<int16_t>& v, size_t from = 0) {
  for (size_t i = from; i < v.size(); ++i)
    if (v[i] != 0) return false;
  return true;
}

struct EndCount {
  int calls = 0;
  static bool cb(AudioStream*, void* buffer, int32_t length, void* user) {
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0);
    ++static_cast<EndCount*>(user)->calls;
    return true;
  }
};

}  // namespace

TEST(audsys_stream, StreamedWavSoundsLikeTheSample) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  struct Case {
    int rate, channels, bits, frames;
    const char* prefix;
  } cases[] = {
      {44100, 2, 16, 60000, ""},         // several carrier halves, then silence
      {22050, 1, 8, 20000, "file://"},   // unsigned data, resampled, named by URL
      {8000, 1, 16, 3000, ""},           // shorter than one carrier half
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    std::string name = dir / "tone.wav";
    writeFile(name, makeWav(c.rate, c.channels, c.bits, c.frames));
    int32_t frames = int32_t(int64_t(c.frames) * 44100 / c.rate) + 30000;
    std::vector<int16_t> expect = renderSample(name, AUDSYS_LOOP_OFF, frames);

    AudioStream* s = AUDSYS_Stream_Prepare((std::string(c.prefix) + name).c_str(), AUDSYS_2D, 0);
    ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
    EXPECT_STREQ(s->carrier->name, "Streamer Sample");
    EXPECT_EQ(s->halfBytes % 2048, 0);
    EXPECT_EQ(s->lengthMs, c.frames * 1000 / c.rate);
    ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
    std::vector<int16_t> got = render(frames);
    EXPECT_FALSE(silent(got));
    EXPECT_EQ(got, expect);
    EXPECT_TRUE(AUDSYS_Stream_Destroy(s));
  }
}

TEST(audsys_stream, MixedDownStreamSoundsLikeItsMonoMix) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  for (int bits : {16, 8}) {
    SCOPED_TRACE(bits);
    std::string name = dir / "stereo.wav", mono = dir / "mono.wav";
    const int frames = 30000;
    Bytes st = makeWav(44100, 2, bits, frames, 7);
    writeFile(name, st);
    // The reference: each frame's two samples averaged (rounding down) in
    // the file's own encoding, as a mono file.
    Bytes m = makeWav(44100, 1, bits, frames, 7);
    for (int i = 0; i < frames; ++i) {
      if (bits == 16) {
        int16_t l, r;
        std::memcpy(&l, &st[44 + size_t(i) * 4], 2);
        std::memcpy(&r, &st[46 + size_t(i) * 4], 2);
        int16_t v = int16_t((int32_t(l) + r) >> 1);
        std::memcpy(&m[44 + size_t(i) * 2], &v, 2);
      } else {
        m[44 + size_t(i)] = uint8_t((uint32_t(st[44 + size_t(i) * 2]) + st[45 + size_t(i) * 2]) >> 1);
      }
    }
    writeFile(mono, m);
    std::vector<int16_t> expect = renderSample(mono, AUDSYS_LOOP_OFF, 40000);
    AudioStream* s = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_2D | AUDSYS_MONO_MIXDOWN, 0);
    ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
    EXPECT_EQ(s->carrier->mode & (AUDSYS_MONO | AUDSYS_STEREO), AUDSYS_MONO);
    ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
    std::vector<int16_t> got = render(40000);
    EXPECT_FALSE(silent(got));
    EXPECT_EQ(got, expect);
    AUDSYS_Stream_Destroy(s);
  }
}

TEST(audsys_stream, OggStreamEqualsOggdec) {
  if (std::string(AUDSYS_OGGENC).empty() || std::string(AUDSYS_OGGDEC).empty())
    GTEST_SKIP() << "vorbis-tools not installed";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  std::string src = dir / "src.wav", ogg = dir / "tune.ogg", dec = dir / "dec.wav";
  writeFile(src, makeWav(44100, 2, 16, 70000));
  ASSERT_EQ(std::system((std::string(AUDSYS_OGGENC) + " -Q -q 3 -o " + ogg + " " + src).c_str()), 0);
  ASSERT_EQ(std::system((std::string(AUDSYS_OGGDEC) + " -Q -b 16 -o " + dec + " " + ogg).c_str()), 0);
  std::vector<int16_t> expect = renderSample(dec, AUDSYS_LOOP_OFF, 90000);

  AudioStream* s = AUDSYS_Stream_Prepare(ogg.c_str(), AUDSYS_2D, 0);
  ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
  EXPECT_EQ(s->reader, streamReaderOgg());
  ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
  std::vector<int16_t> got = render(90000);
  EXPECT_FALSE(silent(got));
  EXPECT_EQ(got, expect);
  AUDSYS_Stream_Destroy(s);
}

TEST(audsys_stream, MpegStreamSoundsLikeTheSample) {
  if (std::string(AUDSYS_SOX).empty()) GTEST_SKIP() << "sox not installed";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  std::string mp2 = dir / "tune.mp2";
  ASSERT_EQ(std::system((std::string(AUDSYS_SOX) + " -n -r 44100 -c 2 " + mp2 + " synth 1.5 sine 500 sine 730").c_str()), 0);
  std::vector<int16_t> expect = renderSample(mp2, AUDSYS_LOOP_OFF, 80000);
  AudioStream* s = AUDSYS_Stream_Prepare(mp2.c_str(), AUDSYS_2D, 0);
  ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
  EXPECT_EQ(s->reader, streamReaderMpeg());
  ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
  std::vector<int16_t> got = render(80000);
  EXPECT_FALSE(silent(got));
  EXPECT_EQ(got, expect);
  AUDSYS_Stream_Destroy(s);
}

// A padded constant-rate layer II file holds more frames than the first
// frame's size suggests: the stream plays them all, as the sample holds
// them, and takes its length from where the reader ended.
TEST(audsys_stream, MpegStreamLearnsItsLengthAtItsEnd) {
  const std::string sox = AUDSYS_SOX, twolame = AUDSYS_TWOLAME;
  if (sox.empty() || twolame.empty() || twolame.find("NOTFOUND") != std::string::npos)
    GTEST_SKIP() << "sox or twolame not installed";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  const std::string wav = dir / "in.wav", mp2 = dir / "tune.mp2";
  ASSERT_EQ(std::system((sox + " -n -r 44100 -c 1 -b 16 " + wav + " synth 1.37 sine 500 sine 730").c_str()), 0);
  ASSERT_EQ(std::system((twolame + " --quiet -b 96 " + wav + " " + mp2).c_str()), 0);
  AudioSample* smp = AUDSYS_Sample_Import(-1, mp2.c_str(), AUDSYS_2D, 0);
  ASSERT_NE(smp, nullptr);
  const int64_t bytes = int64_t(smp->length) * 2;
  AUDSYS_Sample_Release(smp);
  const int32_t frames = int32_t(bytes / 2) + 30000;
  std::vector<int16_t> expect = renderSample(mp2, AUDSYS_LOOP_OFF, frames);

  AudioStream* s = AUDSYS_Stream_Prepare(mp2.c_str(), AUDSYS_2D, 0);
  ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
  EXPECT_LT(s->dataLength, bytes);  // estimated from the first, unpadded frame
  EXPECT_FALSE(AUDSYS_Stream_SetPosition(s, uint32_t(bytes - 200)));
  ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
  EXPECT_EQ(render(frames), expect);
  EXPECT_EQ(s->dataLength, bytes);
  EXPECT_EQ(s->lengthMs, bytes / 2 * 1000 / 44100);
  EXPECT_TRUE(AUDSYS_Stream_SetPosition(s, uint32_t(bytes - 200)));
  AUDSYS_Stream_Destroy(s);
}

TEST(audsys_stream, HttpSourcePlaysThroughTheMediaReader) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  std::string name = dir / "tune.wav";
  writeFile(name, makeWav(44100, 2, 16, 30000));
  std::vector<int16_t> expect = renderSample(name, AUDSYS_LOOP_OFF, 40000);
  HttpServer http(dir.path(), 40000);
  const std::string url = "http://127.0.0.1:" + std::to_string(http.port) + "/tune.wav";
  // Without the media libraries the media reader fails with the media
  // error, and the address does not open, as one no reader takes.
  vx::libavHideForTesting(true);
  SoundFormat fmt;
  void* dec = nullptr;
  const ReadResult r = streamReaderMedia()->open(StreamSource{nullptr, url, AUDSYS_2D}, fmt, &dec);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, AUDSYS_ERR_MEDIA);
  EXPECT_EQ(AUDSYS_Stream_Prepare(url.c_str(), AUDSYS_2D, 0), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
  vx::libavHideForTesting(false);
  AudioStream* s = nullptr;
  vxtest::waitUntil([&] { return (s = AUDSYS_Stream_Prepare(url.c_str(), AUDSYS_2D, 0)) != nullptr; },
                    vxtest::kPatience, std::chrono::milliseconds(50));
  ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
  EXPECT_EQ(s->reader, streamReaderMedia());
  EXPECT_EQ(s->file, nullptr);
  ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
  EXPECT_EQ(render(40000), expect);
  AUDSYS_Stream_Destroy(s);
}

TEST(audsys_stream, PauseHaltRestartAndSeek) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  std::string name = dir / "tone.wav";
  const int32_t total = 60000;
  writeFile(name, makeWav(44100, 2, 16, total));
  std::vector<int16_t> expect = renderSample(name, AUDSYS_LOOP_OFF, total);

  AudioStream* s = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_2D, 0);
  ASSERT_NE(s, nullptr);
  EndCount ends;
  ASSERT_TRUE(audsysStreamSetEndCallback(s, EndCount::cb, &ends));
  int32_t ch = AUDSYS_Stream_Start(-1, s);
  ASSERT_GE(ch, 0);
  // Starting a playing stream hands back its channel and does not restart it.
  std::vector<int16_t> first = render(20 * blockFrames());
  EXPECT_EQ(AUDSYS_Stream_Start(-1, s), ch);
  std::vector<int16_t> second = render(10 * blockFrames());
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), expect.begin()));

  // Paused: silence, and the played position holds.
  ASSERT_TRUE(AUDSYS_Channel_Pause(ch, true));
  render(blockFrames());
  int64_t held = s->position;
  EXPECT_GT(held, 0);
  EXPECT_TRUE(silent(render(8 * blockFrames())));
  EXPECT_EQ(s->position, held);
  // Resumed: goes on where it stopped.
  ASSERT_TRUE(AUDSYS_Channel_Pause(ch, false));
  EXPECT_FALSE(silent(render(4 * blockFrames())));

  // Halted: silent, the end callback ran once; a new start plays from the top.
  ASSERT_TRUE(AUDSYS_Stream_Halt(s));
  EXPECT_EQ(ends.calls, 1);
  EXPECT_FALSE(AUDSYS_Channel_IsActive(ch));
  EXPECT_TRUE(silent(render(4 * blockFrames())));
  ASSERT_TRUE(AUDSYS_Stream_Halt(s));
  EXPECT_EQ(ends.calls, 1);  // not playing: no second call
  ch = AUDSYS_Stream_Start(-1, s);
  ASSERT_GE(ch, 0);
  std::vector<int16_t> again = render(12 * blockFrames());
  EXPECT_TRUE(std::equal(again.begin(), again.end(), expect.begin()));

  // A seek plays the data from the new offset (rounded down to whole frames).
  ASSERT_TRUE(AUDSYS_Stream_SetPosition(s, 30001 * 4 + 3));
  EXPECT_EQ(s->position, int64_t(30001) * 1000 * 256 / 44100);
  // The expected tail: the same data rendered from that offset as a sample.
  std::string tail = dir / "tail.wav";
  {
    Bytes w = makeWav(44100, 2, 16, total);
    Bytes t(w.begin(), w.begin() + 44);
    t.insert(t.end(), w.begin() + 44 + 30001 * 4, w.end());
    uint32_t dataBytes = uint32_t(t.size() - 44);
    std::memcpy(&t[40], &dataBytes, 4);
    writeFile(tail, t);
  }
  std::vector<int16_t> afterSeek = render(10 * blockFrames());
  AUDSYS_Stream_Halt(s);
  std::vector<int16_t> tailExpect = renderSample(tail, AUDSYS_LOOP_OFF, 10 * blockFrames());
  // The channel's gain ramps back in after the pause around the seek.
  ASSERT_EQ(afterSeek.size(), tailExpect.size());
  EXPECT_TRUE(std::equal(afterSeek.begin() + 2 * 512, afterSeek.end(), tailExpect.begin() + 2 * 512));

  EXPECT_FALSE(AUDSYS_Stream_SetPosition(s, uint32_t(total * 4)));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  EXPECT_TRUE(AUDSYS_Stream_Destroy(s));
}

TEST(audsys_stream, EndsAfterTwoHalvesThenHaltsOnce) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  std::string name = dir / "short.wav";
  writeFile(name, makeWav(44100, 1, 16, 2000));
  AudioStream* s = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_2D, 0);
  ASSERT_NE(s, nullptr);
  EndCount ends;
  audsysStreamSetEndCallback(s, EndCount::cb, &ends);
  int32_t ch = AUDSYS_Stream_Start(-1, s);
  ASSERT_GE(ch, 0);
  // The reader ended while priming: the countdown runs from the first pass
  // that sees it, 2,560 per pass from 400 ms.
  AUDSYS_Offline_Render(nullptr, blockFrames());
  ASSERT_TRUE(audsysStreamWaitPass(2000));
  for (int i = 0; i < 10; ++i) audsysStreamWaitPass(2000);  // 20 to 30 passes: not yet
  EXPECT_TRUE(s->playing);
  EXPECT_EQ(ends.calls, 0);
  for (int i = 0; i < 60 && s->playing; ++i) audsysStreamWaitPass(2000);
  EXPECT_FALSE(s->playing);
  EXPECT_FALSE(AUDSYS_Channel_IsActive(ch));
  EXPECT_EQ(ends.calls, 1);
  for (int i = 0; i < 5; ++i) audsysStreamWaitPass(2000);
  EXPECT_EQ(ends.calls, 1);
  AUDSYS_Stream_Destroy(s);
}

TEST(audsys_stream, LoopingStreamWrapsLikeALoopingSample) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  std::string name = dir / "loop.wav";
  writeFile(name, makeWav(44100, 2, 16, 13000));  // wraps inside carrier halves
  const int32_t frames = 80000;
  std::vector<int16_t> expect = renderSample(name, AUDSYS_LOOP_NORMAL, frames);
  AudioStream* s = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_2D | AUDSYS_LOOP_NORMAL, 0);
  ASSERT_NE(s, nullptr);
  ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
  EXPECT_EQ(render(frames), expect);
  EXPECT_TRUE(s->playing);
  EXPECT_LT(s->position, int64_t(s->lengthMs) * 256);
  AUDSYS_Stream_Destroy(s);
}

TEST(audsys_stream, LoopingStreamFiresItsSyncPointsOnEveryPass) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  // Half a second of mono sound with cue points "B" at 11025 and "A" at 1000
  // (stored out of order).
  Bytes w = makeWav(44100, 1, 16, 22050);
  Bytes cue;
  auto text = [](Bytes& b, const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
  };
  text(cue, "cue ");
  put32le(cue, 4 + 2 * 24);
  put32le(cue, 2);
  const uint32_t points[2] = {11025, 1000};
  for (uint32_t i = 0; i < 2; ++i) {
    put32le(cue, i + 1);
    put32le(cue, points[i]);
    text(cue, "data");
    put32le(cue, 0);
    put32le(cue, 0);
    put32le(cue, points[i]);
  }
  text(cue, "LIST");
  put32le(cue, 4 + 2 * 14);
  text(cue, "adtl");
  for (uint32_t i = 0; i < 2; ++i) {
    text(cue, "labl");
    put32le(cue, 6);
    put32le(cue, i + 1);
    cue.push_back(uint8_t(i == 0 ? 'B' : 'A'));
    cue.push_back(0);
  }
  w.insert(w.end(), cue.begin(), cue.end());
  uint32_t riff = uint32_t(w.size() - 8);
  std::memcpy(&w[4], &riff, 4);
  std::string name = dir / "cues.wav";
  writeFile(name, w);

  AudioStream* s = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_2D | AUDSYS_LOOP_NORMAL, 0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->syncPoints.size(), 2u);
  struct Hit {
    std::string name;
    int32_t offset;
  };
  std::vector<Hit> hits;
  auto onSync = [](AudioStream*, void* name, int32_t offset, void* user) {
    static_cast<std::vector<Hit>*>(user)->push_back({static_cast<const char*>(name), offset});
    return true;
  };
  ASSERT_TRUE(audsysStreamSetSyncCallback(s, onSync, &hits));
  ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
  render(70560);  // 1.6 s: three wraps
  ASSERT_EQ(hits.size(), 7u);
  for (size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].name, i % 2 == 0 ? "A" : "B") << i;
    EXPECT_GE(hits[i].offset, i % 2 == 0 ? 1000 : 11025) << i;
    EXPECT_LT(hits[i].offset, 22050) << i;
  }
  AUDSYS_Stream_Destroy(s);
}

TEST(audsys_stream, BackgroundOpen) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  std::string name = dir / "bg.wav";
  writeFile(name, makeWav(44100, 2, 16, 20000));
  AudioStream* s;
  {
    AudsysGuard hold;  // keeps the worker from taking the record yet
    s = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_NONBLOCKING | AUDSYS_2D, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->ready);
    EXPECT_EQ(AUDSYS_Stream_Start(-1, s), -1);
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
    EXPECT_FALSE(AUDSYS_Stream_Destroy(s));
  }
  ASSERT_TRUE(vxtest::waitUntil([&] { return bool(s->ready); }, vxtest::kPatience, std::chrono::milliseconds(2)));
  EXPECT_GE(AUDSYS_Stream_Start(-1, s), 0);
  EXPECT_FALSE(silent(render(4 * blockFrames())));
  EXPECT_TRUE(AUDSYS_Stream_Destroy(s));

  // A background open that fails can still be freed.
  AudioStream* bad = AUDSYS_Stream_Prepare((dir / "missing.wav").c_str(), AUDSYS_NONBLOCKING, 0);
  ASSERT_NE(bad, nullptr);
  EXPECT_TRUE(vxtest::waitUntil([&] { return bool(bad->failed); }, vxtest::kPatience, std::chrono::milliseconds(2)));
  EXPECT_FALSE(bad->ready);
  EXPECT_TRUE(AUDSYS_Stream_Destroy(bad));
}

TEST(audsys_stream, StreamDspUnitsRunOverEachRefill) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  std::string name = dir / "tone.wav";
  writeFile(name, makeWav(44100, 2, 16, 40000));
  AudioStream* s = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_2D, 0);
  ASSERT_NE(s, nullptr);
  int32_t frames = 0;
  auto silence = [](void*, void* buffer, int32_t n, void* user) -> void* {
    std::memset(buffer, 0, size_t(n) * 4);
    *static_cast<int32_t*>(user) += n;
    return buffer;
  };
  DspUnit* u = AUDSYS_Stream_AddDSP(s, silence, 10, &frames);
  ASSERT_NE(u, nullptr);
  ASSERT_TRUE(dspUnitSetActive(u, true));
  ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
  // Both primed halves were filled before the unit ran: those still sound;
  // every later refill is silenced.
  render(3 * s->carrier->length / 2);
  EXPECT_GT(frames, 0);
  EXPECT_TRUE(silent(render(s->carrier->length / 2)));
  EXPECT_EQ(AUDSYS_Stream_AddDSP(nullptr, silence, 10, nullptr), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  AUDSYS_Stream_Destroy(s);
}

TEST(audsys_stream, BadSourcesFailCleanly) {
  {
    // Library closed.
    EXPECT_EQ(AUDSYS_Stream_Prepare("x.wav", 0, 0), nullptr);
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_UNINITIALISED);
  }
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  EXPECT_EQ(AUDSYS_Stream_Prepare((dir / "none.ogg").c_str(), 0, 0), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FILE_OPEN);
  // An address goes to the media reader alone, and no file is looked for.
  EXPECT_EQ(AUDSYS_Stream_Prepare("http://127.0.0.1:1/none.ogg", 0, 0), nullptr);
  EXPECT_NE(AUDSYS_GetLastError(), AUDSYS_ERR_FILE_OPEN);
  EXPECT_NE(AUDSYS_GetLastError(), 0);

  EXPECT_FALSE(AUDSYS_Stream_Destroy(nullptr));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  EXPECT_EQ(AUDSYS_Stream_Start(-1, nullptr), -1);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  EXPECT_FALSE(AUDSYS_Stream_Halt(reinterpret_cast<AudioStream*>(&lib)));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);

  // Hostile memory images: each is refused or plays to its end inside its
  // own bytes.
  Bytes good = makeWav(22050, 1, 16, 5000);
  Bytes lying = good;
  uint32_t huge = 0x7FFFFF00u;
  std::memcpy(&lying[40], &huge, 4);  // data chunk claims far more than there is
  Bytes odd = makeWav(22050, 2, 16, 100);
  odd.resize(odd.size() - 3);  // a partial frame at the end
  Bytes header(good.begin(), good.begin() + 30);
  Bytes junk(4000, 0xA5);
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {{"lying length", lying}, {"partial frame", odd}, {"cut header", header}, {"junk", junk}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy on the heap of exactly the image's size, so a read past it shows.
    std::vector<uint8_t> image(c.bytes);
    AudioStream* s = AUDSYS_Stream_Prepare(image.data(), AUDSYS_LOADMEMORY | AUDSYS_2D, int32_t(image.size()));
    if (!s) {
      EXPECT_TRUE(AUDSYS_GetLastError() == AUDSYS_ERR_FORMAT || AUDSYS_GetLastError() == AUDSYS_ERR_FILE_BAD)
          << AUDSYS_GetLastError();
      continue;
    }
    ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
    render(2 * s->carrier->length);
    EXPECT_TRUE(AUDSYS_Stream_Destroy(s));
  }
  EXPECT_EQ(AUDSYS_Stream_Prepare(junk.data(), AUDSYS_LOADMEMORY, 0), nullptr);
}

TEST(audsys_stream, StreamsOutlivingTheLibraryCanOnlyBeDestroyed) {
  TempDir dir;
  std::string name = dir / "tone.wav";
  writeFile(name, makeWav(44100, 2, 16, 20000));
  AudioStream* playing;
  AudioStream* idle;
  {
    Session lib;
    ASSERT_TRUE(lib.ok);
    playing = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_2D, 0);
    idle = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_2D, 0);
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(idle, nullptr);
    ASSERT_GE(AUDSYS_Stream_Start(-1, playing), 0);
    render(blockFrames());
  }
  Session again;
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(AUDSYS_Stream_Start(-1, idle), -1);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  EXPECT_FALSE(playing->playing);
  EXPECT_TRUE(AUDSYS_Stream_Destroy(playing));
  EXPECT_TRUE(AUDSYS_Stream_Destroy(idle));
  EXPECT_FALSE(AUDSYS_Stream_Destroy(idle));
}

TEST(audsys_stream, PlaysToItsEndOnARealDevice) {
  TempDir dir;
  std::string name = dir / "tone.wav";
  writeFile(name, makeWav(44100, 2, 16, 22050));  // half a second
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_WINMM);  // SDL's device (the dummy driver in tests)
  if (!AUDSYS_Startup(44100, 32, 0)) GTEST_SKIP() << "no audio device";
  AudioStream* s = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_2D, 0);
  ASSERT_NE(s, nullptr);
  EndCount ends;
  audsysStreamSetEndCallback(s, EndCount::cb, &ends);
  ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
  // About 0.5 s of sound and 0.4 s of ending; allow a slow machine plenty.
  vxtest::waitUntil([&] {
    AudsysGuard g;
    return !s->playing;
  });
  {
    AudsysGuard g;
    EXPECT_FALSE(s->playing);
    EXPECT_EQ(ends.calls, 1);
  }
  EXPECT_TRUE(AUDSYS_Stream_Destroy(s));
  AUDSYS_Shutdown();
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
}

// Every rate the library takes, 8- and 16-bit, mono and stereo: a stream of
// the file renders exactly as the file loaded as a sample, for its whole
// length and the silence after it.  The carrier's halves of a slow source
// are longer than the usual 200 ms.  The file lasts 2.3 halves, so that the
// reader ends during a refill, with 1.3 halves still to play: within the
// end countdown however many stream passes each rendered block sees.
class audsys_StreamRates : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(audsys_StreamRates, StreamRendersAsTheSample) {
  const auto [rate, bits, channels] = GetParam();
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  const std::string name = dir / "tone.wav";
  const uint32_t seed = uint32_t(rate + bits + channels);
  writeFile(name, makeWav(rate, channels, bits, rate, seed));
  AudioStream* probe = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_2D, 0);
  ASSERT_NE(probe, nullptr) << AUDSYS_GetLastError();
  const int frames = probe->carrier->length / 2 * 23 / 10;
  AUDSYS_Stream_Destroy(probe);
  writeFile(name, makeWav(rate, channels, bits, frames, seed));
  const int32_t total = int32_t(int64_t(frames) * 44100 / rate) + 8000;

  AudioSample* smp = AUDSYS_Sample_Import(-1, name.c_str(), AUDSYS_2D | AUDSYS_LOOP_OFF, 0);
  ASSERT_NE(smp, nullptr) << AUDSYS_GetLastError();
  ASSERT_GE(AUDSYS_Channel_Start(-1, smp), 0);
  std::vector<int16_t> expect(size_t(total + blockFrames()) * 2);
  for (int32_t done = 0; done < total; done += blockFrames())
    ASSERT_TRUE(AUDSYS_Offline_Render(expect.data() + size_t(done) * 2, blockFrames()));
  AUDSYS_Sample_Release(smp);

  AudioStream* s = AUDSYS_Stream_Prepare(name.c_str(), AUDSYS_2D, 0);
  ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
  // When the reader ends the carrier may still hold two halves that have not
  // played; the end countdown outlasts them.
  EXPECT_GE(int64_t(s->endDelayMs) * rate, int64_t(s->carrier->length) * 1000);
  ASSERT_GE(AUDSYS_Stream_Start(-1, s), 0);
  std::vector<int16_t> got = render(total);
  expect.resize(got.size());
  EXPECT_FALSE(silent(got));
  size_t first = 0;
  while (first < got.size() && got[first] == expect[first]) ++first;
  EXPECT_EQ(first, got.size()) << "first difference at output frame " << first / 2;
  EXPECT_TRUE(AUDSYS_Stream_Destroy(s));
}

INSTANTIATE_TEST_SUITE_P(All, audsys_StreamRates,
                         ::testing::Combine(::testing::Values(4000, 4143, 8000, 11025, 22050, 44100, 48000, 65535),
                                            ::testing::Values(8, 16), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) + "Hz_" +
                                  std::to_string(std::get<1>(info.param)) + "bit_" +
                                  (std::get<2>(info.param) == 1 ? "mono" : "stereo");
                         });
