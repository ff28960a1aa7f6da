// Readers against files written by the usual tools, made at test time: WAV
// and AIFF by sox, compared with sox's own conversion to 16 bits; Ogg Vorbis
// by oggenc, compared with oggdec (the same decoding library, so exactly);
// the media reader on files and over HTTP.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "readers_test_util.h"
#include "vexil/testing/wait.h"

using namespace readers_test;
namespace fs = std::filesystem;

namespace {

// Equal, or (tolerance 1) the same sound within a small error: the worst
// sample within 0.4% of full scale, the mean error below 0.05%.
void expectClose(const std::vector<int16_t>& got, const std::vector<int16_t>& expect, int tolerance, const char* what) {
  // A size mismatch is sent to the exact comparison even when a tolerance is given. That
  // comparison must then fail and print both vectors, and the loop below may index both by got's
  // length.
  if (tolerance == 0 || got.size() != expect.size()) {
    EXPECT_EQ(got, expect) << what;
    return;
  }
  int worst = 0;
  double sum = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    int d = std::abs(int(got[i]) - int(expect[i]));
    worst = std::max(worst, d);
    sum += d;
  }
  // On a 32768 full scale, 128 is 0.39% and 16 is 0.049%. Two empty vectors would also fail here:
  // the mean becomes 0 / 0.0, a NaN, and no NaN is less than or equal to 16.
  EXPECT_LE(worst, 128) << what;
  EXPECT_LE(sum / double(got.size()), 16.0) << what;
}

// Loads headerless 16-bit samples by copying the bytes as they lie, so the file must be in the
// host's byte order. An odd last byte is dropped by the halving, and an empty file gives an empty
// vector without reaching memcpy.
std::vector<int16_t> raw16(const std::string& name) {
  Bytes b = readBytes(name);
  std::vector<int16_t> v(b.size() / 2);
  if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * 2);
  return v;
}

// The tool paths are fixed at compile time. An empty one makes the tests that need the tool skip
// instead of fail; the Ogg test needs both the encoder and the decoder, since the decoder supplies
// the reference.
bool haveSox() { return std::string(AUDSYS_SOX).size() > 0; }
bool haveOgg() { return std::string(AUDSYS_OGGENC).size() > 0 && std::string(AUDSYS_OGGDEC).size() > 0; }

// A few seconds' worth of tones and noise, loud enough to use every bit; the
// same noise on every run (-R), so that the lossy codecs' rounding is
// measured on one input and not on a new one each time.
std::string synth(const TempDir& dir, int rate, int channels, const char* name = "src.wav") {
  std::string src = dir / name;
  // The colon ends the first effects chain, so 0.7 s of tones is followed by 0.3 s of noise. The
  // total of exactly 1 s is what the 1000 ms length checks in the Ogg and media tests rely on;
  // change both together.
  std::string cmd = std::string(AUDSYS_SOX) + " -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                    " -b 16 " + src + " synth 0.7 sine 440 sine 1234 : synth 0.3 whitenoise vol 0.9";
  // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and cannot be
  // used in a function that returns one. After a failure the name is still returned.
  EXPECT_TRUE(run(cmd)) << cmd;
  return src;
}

TEST(audsys_ReadersTools, WavEncodingsMatchSoxsSixteenBitConversion) {
  if (!haveSox()) GTEST_SKIP() << "sox not installed";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  struct Case {
    const char* what;
    const char* encoding;
    int rate, channels;
    int tolerance;  // PCM and the G.711 laws are exact; ADPCM decoders round differently
  } cases[] = {
      {"8-bit", "-e unsigned -b 8", 22050, 2, 0},   {"16-bit", "-e signed -b 16", 44100, 1, 0},
      {"24-bit", "-e signed -b 24", 48000, 2, 0},   {"32-bit", "-e signed -b 32", 22050, 1, 0},
      {"float", "-e floating-point -b 32", 44100, 2, 0}, {"double", "-e floating-point -b 64", 8000, 1, 0},
      {"IMA ADPCM", "-e ima-adpcm", 22050, 1, 1},   {"MS ADPCM", "-e ms-adpcm", 22050, 2, 1},
      {"a-law", "-e a-law", 8000, 1, 0},            {"u-law", "-e u-law", 11025, 2, 0},
      {"GSM", "-e gsm-full-rate", 8000, 1, 1},
  };
  for (const Case& c : cases) {
    std::string src = synth(dir, c.rate, c.channels);
    std::string wav = dir / "x.wav", ref = dir / "x.raw";
    ASSERT_TRUE(run(std::string(AUDSYS_SOX) + " " + src + " " + c.encoding + " " + wav)) << c.what;
    // The reference is decoded from the encoded file, not taken from the source, so the loss of
    // encoding is on both sides and only the decoders are compared. -D turns off sox's dither,
    // whose added noise would break the exact cases.
    ASSERT_TRUE(run(std::string(AUDSYS_SOX) + " -D " + wav + " -t raw -e signed -b 16 " + ref)) << c.what;
    const std::vector<int16_t> expect = raw16(ref);

    AudioSample* s = AUDSYS_Sample_Import(-1, wav.c_str(), 0x2130, 0);
    ASSERT_NE(s, nullptr) << c.what << " error " << AUDSYS_GetLastError();
    EXPECT_EQ(s->frequency, c.rate) << c.what;
    EXPECT_EQ((s->mode & AUDSYS_STEREO) != 0, c.channels == 2) << c.what;
    // The sample's length counts frames while the reference counts single values: one second of
    // 22050 Hz stereo is 22050 frames but 44100 values.
    EXPECT_EQ(s->length * c.channels, int32_t(expect.size())) << c.what;
    std::vector<int16_t> got;
    if (s->mode & AUDSYS_8BITS) {
      // Eight-bit samples stay eight bits wide in memory, so they are scaled up to the reference's
      // range: -128 becomes -32768 and 127 becomes 32512.
      for (int8_t v : data8(s)) got.push_back(int16_t(v * 256));
    } else {
      got = data16(s);
    }
    expectClose(got, expect, c.tolerance, c.what);
    AUDSYS_Sample_Release(s);

    // The stream reader delivers the same sound.
    SysFile* f = fileOpenEx(wav.c_str(), false, 0);
    ASSERT_NE(f, nullptr);
    SoundFormat fmt;
    void* dec = nullptr;
    ASSERT_TRUE(streamReaderWav()->open(StreamSource{f, wav, 0x2130}, fmt, &dec)) << c.what;
    Bytes bytes;
    std::vector<uint8_t> buf(3000);
    // The result of read is a byte count, and zero or less ends the loop. A decoder that stops
    // early therefore shows up as a short total in the length check that follows.
    for (int32_t n; (n = streamReaderWav()->read(dec, buf.data(), 3000)) > 0;) bytes.insert(bytes.end(), buf.begin(), buf.begin() + n);
    EXPECT_EQ(int64_t(bytes.size()), fmt.decodedLength) << c.what;
    // Streams that decode to another width are checked by their byte count alone; only 16-bit
    // output can be laid directly against the reference.
    if (fmt.bits == 16) {
      std::vector<int16_t> streamed(bytes.size() / 2);
      std::memcpy(streamed.data(), bytes.data(), bytes.size());
      expectClose(streamed, expect, c.tolerance, c.what);
    }
    // The decoder was opened on f, so it is closed before the file handle.
    streamReaderWav()->close(dec);
    fileCloseEx(f);
  }
}

TEST(audsys_ReadersTools, AiffRatesAndWidths) {
  if (!haveSox()) GTEST_SKIP() << "sox not installed";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  for (int rate : {8000, 22050, 44100, 48000}) {
    for (int bits : {8, 16}) {
      // Eight-bit files are made mono and 16-bit ones stereo, so both layouts are covered at every
      // rate without a third loop.
      std::string src = synth(dir, rate, bits == 8 ? 1 : 2);
      std::string aiff = dir / "x.aiff", ref = dir / "x.raw";
      ASSERT_TRUE(run(std::string(AUDSYS_SOX) + " " + src + " -b " + std::to_string(bits) + " " + aiff));
      ASSERT_TRUE(run(std::string(AUDSYS_SOX) + " -D " + aiff + " -t raw -e signed -b 16 " + ref));
      const std::vector<int16_t> expect = raw16(ref);
      AudioSample* s = AUDSYS_Sample_Import(-1, aiff.c_str(), 0x2130, 0);
      ASSERT_NE(s, nullptr) << rate << "/" << bits << " error " << AUDSYS_GetLastError();
      EXPECT_EQ(s->frequency, rate);
      std::vector<int16_t> got;
      if (bits == 8) {
        for (int8_t v : data8(s)) got.push_back(int16_t(v * 256));
      } else {
        got = data16(s);
      }
      EXPECT_EQ(got, expect) << rate << "/" << bits;
      AUDSYS_Sample_Release(s);
    }
  }
}

TEST(audsys_ReadersTools, OggMatchesOggdecExactly) {
  if (!haveSox() || !haveOgg()) GTEST_SKIP() << "sox or vorbis-tools not installed";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  for (int channels : {1, 2}) {
    std::string src = synth(dir, 44100, channels);
    std::string ogg = dir / "x.ogg", ref = dir / "x.raw";
    ASSERT_TRUE(run(std::string(AUDSYS_OGGENC) + " -Q -q 3 -o " + ogg + " " + src));
    // Raw output without a header, 16-bit, little-endian and signed, which is the layout raw16
    // copies on a little-endian host.
    ASSERT_TRUE(run(std::string(AUDSYS_OGGDEC) + " -Q -R -b 16 -e 0 -s 1 -o " + ref + " " + ogg));
    const std::vector<int16_t> expect = raw16(ref);
    AudioSample* s = AUDSYS_Sample_Import(-1, ogg.c_str(), 0x2130, 0);
    ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
    EXPECT_EQ(s->frequency, 44100);
    EXPECT_EQ(s->mode & (AUDSYS_16BITS | AUDSYS_SIGNED | AUDSYS_MONO | AUDSYS_STEREO),
              AUDSYS_16BITS | AUDSYS_SIGNED | (channels == 1 ? AUDSYS_MONO : AUDSYS_STEREO));
    EXPECT_EQ(s->loopLength, s->length);
    EXPECT_EQ(data16(s), expect) << channels;
    AUDSYS_Sample_Release(s);

    // Streamed, and streamed again after a seek back to the start.
    SysFile* f = fileOpenEx(ogg.c_str(), false, 0);
    SoundFormat fmt;
    void* dec = nullptr;
    ASSERT_TRUE(streamReaderOgg()->open(StreamSource{f, ogg, 0x2130}, fmt, &dec));
    // The decoded length is in bytes, two for each value: one second of 44100 Hz stereo is 88200
    // values, so 176400.
    EXPECT_EQ(fmt.decodedLength, int64_t(expect.size()) * 2);
    EXPECT_NEAR(fmt.lengthMs, 1000, 1);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<int16_t> got;
      std::vector<int16_t> buf(1500);
      for (int32_t n; (n = streamReaderOgg()->read(dec, buf.data(), 3000)) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + n / 2);
      EXPECT_EQ(got, expect) << "pass " << pass;
      // The seek after the first pass sets up the second, which must give the same samples again.
      // The seek after the second pass is checked only for success.
      ASSERT_TRUE(streamReaderOgg()->seek(dec, 0));
    }
    streamReaderOgg()->close(dec);
    fileCloseEx(f);
  }

  // Three channels are refused; so is a file that only starts like Ogg.
  std::string src = synth(dir, 22050, 3), ogg = dir / "three.ogg";
  ASSERT_TRUE(run(std::string(AUDSYS_OGGENC) + " -Q -o " + ogg + " " + src));
  EXPECT_EQ(AUDSYS_Sample_Import(-1, ogg.c_str(), 0x2130, 0), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
  Bytes junk = readBytes(ogg);
  junk.resize(200);
  EXPECT_EQ(importMemory(junk), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
}

// Decodes a whole file or URL through the media reader, which opens by name and gets no file
// handle. The caller's ok is overwritten on every call; on failure the result is empty and there
// is no decoder to close.
std::vector<int16_t> readMedia(const std::string& name, SoundFormat& fmt, bool& ok) {
  void* dec = nullptr;
  std::vector<int16_t> got;
  ok = streamReaderMedia()->open(StreamSource{nullptr, name, 0x2130}, fmt, &dec).ok();
  if (!ok) return got;
  std::vector<int16_t> buf(2048);
  for (int32_t n; (n = streamReaderMedia()->read(dec, buf.data(), 4096)) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + n / 2);
  streamReaderMedia()->close(dec);
  return got;
}

TEST(audsys_ReadersTools, MediaReaderOnFilesAndHttp) {
  if (!haveSox()) GTEST_SKIP() << "sox not installed";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  std::string src = synth(dir, 22050, 2, "tune.wav");
  const Bytes bytes = readBytes(src);
  // Takes the samples directly from the file, counting on the plain 44-byte header of a 16-bit PCM
  // WAV.
  std::vector<int16_t> pcm((bytes.size() - 44) / 2);
  std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);

  SoundFormat fmt;
  bool ok = false;
  // Backslashes are folder separators.
  std::string dosName = src;
  for (char& ch : dosName)
    if (ch == '/') ch = '\\';
  std::vector<int16_t> got = readMedia(dosName, fmt, ok);
  ASSERT_TRUE(ok) << AUDSYS_GetLastError();
  EXPECT_EQ(fmt.frequency, 22050);
  EXPECT_EQ(fmt.channels, 2);
  EXPECT_EQ(fmt.lengthMs, 1000);
  EXPECT_EQ(got, pcm);

  got = readMedia(dir / "missing.wma", fmt, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);

  // One extra channel record per open media decoder: the seventeenth waits
  // in vain.
  std::vector<void*> open;
  for (int i = 0; i < 16; ++i) {
    void* dec = nullptr;
    ASSERT_TRUE(streamReaderMedia()->open(StreamSource{nullptr, src, 0x2130}, fmt, &dec)) << i;
    // The records used by media decoders are numbered from the ordinary channel count upwards, so
    // they never take an index that a normal channel has.
    EXPECT_GE(mediaChannelIndex(dec), AUDSYS_Query_ChannelCount());
    open.push_back(dec);
  }
  void* dec = nullptr;
  EXPECT_FALSE(streamReaderMedia()->open(StreamSource{nullptr, src, 0x2130}, fmt, &dec));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_BUFFER);
  // Closing one decoder must give its record back, so the next open succeeds where the seventeenth
  // had just failed.
  streamReaderMedia()->close(open.back());
  open.pop_back();
  ASSERT_TRUE(streamReaderMedia()->open(StreamSource{nullptr, src, 0x2130}, fmt, &dec));
  open.push_back(dec);
  for (void* d : open) streamReaderMedia()->close(d);

  // Declared after dir, so the server is stopped before the folder it serves goes out of scope.
  // The port falls between 20000 and 39999.
  HttpServer http(dir.path(), 20000);
  std::vector<int16_t> overHttp;
  for (int attempt = 0; attempt < 50 && !ok; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    overHttp = readMedia("http:\\\\127.0.0.1:" + std::to_string(http.port) + "\\tune.wav", fmt, ok);
  }
  ok = false;
  // Each try replaces overHttp, so the comparison below sees the samples of the one successful
  // read.
  ASSERT_TRUE(vxtest::waitUntil(
      [&] {
        overHttp = readMedia("http://127.0.0.1:" + std::to_string(http.port) + "/tune.wav", fmt, ok);
        return ok;
      },
      vxtest::kPatience, std::chrono::milliseconds(100)));
  EXPECT_EQ(overHttp, pcm);
}

// The gain functions are called without a Session. The expected values are table entries in
// hundredths of a decibel, turned into a factor by 10^(x/2000): -997 is -9.97 dB, about 0.317.
TEST(audsys_ReadersTools, MediaVolumeAndPanFollowTheVolumeTable) {
  EXPECT_EQ(mediaVolumeGain(255), 1.0f);
  EXPECT_EQ(mediaVolumeGain(0), 0.0f);
  EXPECT_NEAR(mediaVolumeGain(128), std::pow(10.0, -997 / 2000.0), 1e-6);
  EXPECT_NEAR(mediaVolumeGain(60), std::pow(10.0, -2087 / 2000.0), 1e-6);
  // Starting from zero also demands that volume 1 is audible; from there each step must be
  // strictly louder.
  float last = 0;
  for (int v = 1; v <= 255; ++v) {
    EXPECT_GT(mediaVolumeGain(v), last) << v;
    last = mediaVolumeGain(v);
  }
  float l, r;
  // Both -1 and 128 mean centre, where the two sides keep full gain.
  for (int centre : {-1, 128}) {
    mediaPanGains(centre, &l, &r);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(r, 1.0f);
  }
  mediaPanGains(0, &l, &r);
  EXPECT_EQ(l, 1.0f);
  EXPECT_EQ(r, 0.0f) << "full left silences the right";
  // The two ends differ: full right leaves the left side at about 0.000145, not at zero.
  mediaPanGains(255, &l, &r);
  EXPECT_NEAR(l, std::pow(10.0, -7678 / 2000.0), 1e-6) << "table entry 1";
  EXPECT_EQ(r, 1.0f);
  // Pan 64, halfway to the left, lowers the right side to the same table entry as volume 128.
  mediaPanGains(64, &l, &r);
  EXPECT_NEAR(r, std::pow(10.0, -997 / 2000.0), 1e-6);
}

}  // namespace
