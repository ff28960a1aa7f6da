// MPEG audio: frame headers of every version and layer, layer II files made
// by sox decoded against libavcodec's decoder, tags and RIFF wrapping, the
// stream reader, and damaged input.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <mpg123.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "internal/audsys_mpeg.h"
#include "mpg123_reference.h"
#include "readers_test_util.h"

using namespace readers_test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kExact = 0x20000;

// Makes a layer II file with sox: `synth` is sox's synth effect arguments.
Bytes soxMp2(const TempDir& dir, int rate, int channels, const std::string& synth, const std::string& extra = "") {
  const std::string out = dir / "x.mp2";
  std::string cmd = std::string(AUDSYS_SOX) + " -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                    " " + extra + " " + out + " synth " + synth;
  EXPECT_TRUE(run(cmd)) << cmd;
  return readBytes(out);
}

// Appends every frame the decoder has ready (planar float) to `out` as
// interleaved signed 16-bit.
void drainFrames(AVCodecContext* cc, AVFrame* frame, std::vector<int16_t>& out, int* channels) {
  while (avcodec_receive_frame(cc, frame) == 0) {
    const int nch = frame->ch_layout.nb_channels;
    *channels = nch;
    for (int i = 0; i < frame->nb_samples; ++i)
      for (int c = 0; c < nch; ++c) {
        float v = reinterpret_cast<float*>(frame->data[c])[i] * 32768.0f;
        out.push_back(int16_t(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f)));
      }
  }
}

// libavcodec's decode of the same file, as interleaved signed 16-bit.
std::vector<int16_t> libavDecode(const Bytes& file, int* channels) {
  TempDir dir;
  const std::string path = dir / "ref.mp2";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  std::vector<int16_t> out;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(fc, nullptr);
  const AVCodec* codec = avcodec_find_decoder_by_name("mp2float");
  AVCodecContext* cc = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(cc, fc->streams[0]->codecpar);
  avcodec_open2(cc, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] { drainFrames(cc, frame, out, channels); };
  while (av_read_frame(fc, pkt) >= 0) {
    avcodec_send_packet(cc, pkt);
    av_packet_unref(pkt);
    drain();
  }
  avcodec_send_packet(cc, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&cc);
  avformat_close_input(&fc);
  return out;
}

// libavcodec's decode of raw frames (no container: nothing trimmed).
std::vector<int16_t> libavDecodeRaw(const Bytes& file, const char* decoder, int* channels) {
  std::vector<int16_t> out;
  const AVCodec* codec = avcodec_find_decoder_by_name(decoder);
  AVCodecContext* cc = avcodec_alloc_context3(codec);
  avcodec_open2(cc, codec, nullptr);
  AVCodecParserContext* parser = av_parser_init(codec->id);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] { drainFrames(cc, frame, out, channels); };
  Bytes padded(file);
  padded.resize(file.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const uint8_t* p = padded.data();
  int left = int(file.size());
  while (left >= 0) {
    uint8_t* data = nullptr;
    int size = 0;
    int used = av_parser_parse2(parser, cc, &data, &size, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    p += used;
    left -= used;
    if (size) {
      pkt->data = data;
      pkt->size = size;
      avcodec_send_packet(cc, pkt);
      drain();
    }
    if (left == 0) {
      if (!size) break;
    }
  }
  avcodec_send_packet(cc, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  av_parser_close(parser);
  avcodec_free_context(&cc);
  return out;
}

int maxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

double rmsDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double sum = 0;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

Bytes header(uint32_t h) { return {uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)}; }

// A header from its fields: version bits (3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5),
// layer bits (1 = III, 2 = II, 3 = I), bit-rate index, sampling bits, padding, mode.
uint32_t makeHeader(int version, int layerBits, int rate, int freq, int pad = 0, int mode = 0) {
  return 0xFFE00000u | uint32_t(version) << 19 | uint32_t(layerBits) << 17 | 1u << 16 | uint32_t(rate) << 12 |
         uint32_t(freq) << 10 | uint32_t(pad) << 9 | uint32_t(mode) << 6;
}

// The synthesis as the standard writes it, in double precision: the 64
// matrixed values shifted into a 1,024-value FIFO, 512 of them picked and
// windowed, 16 sums per output.
struct ReferenceSynthesis {
  std::vector<double> v = std::vector<double>(1024, 0.0);
  void step(const float* s, const float* window, double* out) {
    std::copy_backward(v.begin(), v.end() - 64, v.end());
    for (int i = 0; i < 64; ++i) {
      double sum = 0.0;
      for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * M_PI / 64.0) * s[k];
      v[size_t(i)] = sum;
    }
    double u[512];
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 32; ++j) {
        u[64 * i + j] = v[size_t(128 * i + j)];
        u[64 * i + 32 + j] = v[size_t(128 * i + 96 + j)];
      }
    for (int j = 0; j < 32; ++j) {
      double sum = 0.0;
      for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * window[j + 32 * i];
      out[j] = sum;
    }
  }
};

TEST(audsys_MpegTransforms, SynthesisMatchesTheStraightforwardFilterWithinOneStep) {
  MpegDecoder* d = mpegCreate();
  MpegDecoder* both = mpegCreate();  // the two channels at once, or two steps of one
  ASSERT_TRUE(d && both);
  std::mt19937 rng(2024);
  // Mostly inside full scale, some steps loud enough to clip.
  std::uniform_real_distribution<float> quiet(-0.1f, 0.1f), loud(-2.0f, 2.0f);
  for (const int channels : {1, 2}) {
    mpegReset(d);
    mpegReset(both);
    ReferenceSynthesis ref[2];
    int worst = 0, clipped = 0, differ = 0;
    float before[32] = {};
    int16_t outBefore[32] = {};
    for (int step = 0; step < 200; ++step) {
      int16_t out[64], together[64];
      float s[2][32];
      for (int ch = 0; ch < channels; ++ch) {
        for (float& x : s[ch]) x = step % 10 == 9 ? loud(rng) : quiet(rng);
        mpegSynthesise(d, ch, s[ch], out + ch, channels);
        double want[32];
        ref[ch].step(s[ch], mpegSynthesisWindow(), want);
        for (int j = 0; j < 32; ++j) {
          const double w = std::clamp(want[j] * 32767.0, -32768.0, 32767.0);
          clipped += w == 32767.0 || w == -32768.0;
          worst = std::max(worst, int(std::ceil(std::abs(out[j * channels + ch] - w))));
        }
      }
      if (channels == 2) {
        mpegSynthesiseStereo(both, s[0], s[1], together);
        differ += std::memcmp(out, together, sizeof out) != 0;
      } else if (step % 2 == 1) {
        mpegSynthesiseTwo(both, before, s[0], together);
        differ += std::memcmp(outBefore, together, sizeof outBefore) != 0;
        differ += std::memcmp(out, together + 32, 32 * sizeof(int16_t)) != 0;
      } else {
        std::memcpy(before, s[0], sizeof before);
        std::memcpy(outBefore, out, sizeof outBefore);
      }
    }
    EXPECT_LE(worst, 1) << channels << " channel(s)";
    EXPECT_GT(clipped, 0);
    EXPECT_EQ(differ, 0) << channels << " channel(s): side by side gives the samples of one at a time to the bit";
  }
  mpegDestroy(d);
  mpegDestroy(both);
}

TEST(audsys_MpegTransforms, InverseTransformsMatchTheDirectFormula) {
  mpegLayer3Tables();
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  auto sin36 = [](int i) { return std::sin(M_PI / 36.0 * (i + 0.5)); };
  auto sin12 = [](int i) { return std::sin(M_PI / 12.0 * (i + 0.5)); };
  // The four long-block windows of the standard.
  auto window = [&](int type, int i) -> double {
    switch (type) {
      case 1: return i < 18 ? sin36(i) : i < 24 ? 1.0 : i < 30 ? sin12(i - 18) : 0.0;
      case 3: return i < 6 ? 0.0 : i < 12 ? sin12(i - 6) : i < 18 ? 1.0 : sin36(i);
      default: return sin36(i);
    }
  };
  for (int trial = 0; trial < 50; ++trial) {
    float x[18];
    for (float& f : x) f = value(rng);
    for (const int type : {0, 1, 3, 2}) {
      double want[36] = {};
      if (type == 2) {
        for (int w = 0; w < 3; ++w)
          for (int i = 0; i < 12; ++i) {
            double sum = 0.0;
            for (int k = 0; k < 6; ++k) sum += x[3 * k + w] * std::cos(M_PI / 24.0 * (2 * i + 1 + 6) * (2 * k + 1));
            want[6 + 6 * w + i] += sum * sin12(i);
          }
      } else {
        for (int i = 0; i < 36; ++i) {
          double sum = 0.0;
          for (int k = 0; k < 18; ++k) sum += x[k] * std::cos(M_PI / 72.0 * (2 * i + 1 + 18) * (2 * k + 1));
          want[i] = sum * window(type, i);
        }
      }
      float got[36];
      if (type == 2) mpegImdctShort(x, got);
      else mpegImdctLong(type, x, got);
      double scale = 0.0;
      for (double w : want) scale = std::max(scale, std::abs(w));
      for (int i = 0; i < 36; ++i) ASSERT_NEAR(got[i], want[i], 1e-5 * scale) << "type " << type << " output " << i;
    }
  }
}

TEST(audsys_MpegHeader, VersionsLayersAndRefusals) {
  struct Case {
    const char* what;
    uint32_t h;
    int32_t size, frequency, channels, pcmBytes;
  } cases[] = {
      {"MPEG-1 III 128k 44.1k", makeHeader(3, 1, 9, 0), 413, 44100, 2, 4608},
      {"MPEG-1 III padded", makeHeader(3, 1, 9, 0, 1), 414, 44100, 2, 4608},
      {"MPEG-1 III 32k 48k mono", makeHeader(3, 1, 1, 1, 0, 3), 92, 48000, 1, 2304},
      {"MPEG-1 II 192k 48k", makeHeader(3, 2, 10, 1), 572, 48000, 2, 4608},
      {"MPEG-1 II 384k 32k", makeHeader(3, 2, 14, 2), 1724, 32000, 2, 4608},
      {"MPEG-2 III 64k 22.05k", makeHeader(2, 1, 8, 0), 204, 22050, 2, 2304},
      {"MPEG-2 III 8k 24k mono", makeHeader(2, 1, 1, 1, 0, 3), 20, 24000, 1, 1152},
      {"MPEG-2 II 64k 24k", makeHeader(2, 2, 8, 1), 380, 24000, 2, 4608},
      {"MPEG-2.5 III 32k 8k", makeHeader(0, 1, 4, 2), 284, 8000, 2, 2304},
      {"MPEG-2.5 III 8k 11.025k", makeHeader(0, 1, 1, 0), 48, 11025, 2, 2304},
      {"MPEG-2.5 II 8k 12k mono", makeHeader(0, 2, 1, 1, 0, 3), 92, 12000, 1, 2304},
      {"layer I", makeHeader(3, 3, 9, 0), 0, 0, 0, 0},
      {"layer bits 0", makeHeader(3, 0, 9, 0), 0, 0, 0, 0},
      {"free format", makeHeader(3, 1, 0, 0), 0, 0, 0, 0},
      {"bit-rate index 15", makeHeader(3, 1, 15, 0), 0, 0, 0, 0},
      {"reserved frequency", makeHeader(3, 1, 9, 3), 0, 0, 0, 0},
      {"reserved version", makeHeader(1, 1, 9, 0), 0, 0, 0, 0},
      {"no sync", makeHeader(3, 1, 9, 0) & ~0x00200000u, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    MpegDecoder* d = mpegCreate();
    int32_t freq = -1, ch = -1;
    const Bytes b = header(c.h);
    EXPECT_EQ(mpegParseHeader(d, b.data(), &freq, &ch), c.size) << c.what;
    if (c.size) {
      EXPECT_EQ(freq, c.frequency) << c.what;
      EXPECT_EQ(ch, c.channels) << c.what;
      EXPECT_EQ(mpegPcmBytes(mpegHeader(d)), c.pcmBytes) << c.what;
    }
    mpegDestroy(d);
  }

  // A stream keeps the layer it started with.
  MpegDecoder* d = mpegCreate();
  const Bytes l3 = header(makeHeader(3, 1, 9, 0)), l2 = header(makeHeader(3, 2, 9, 0));
  EXPECT_GT(mpegParseHeader(d, l3.data(), nullptr, nullptr), 0);
  EXPECT_EQ(mpegParseHeader(d, l2.data(), nullptr, nullptr), 0);
  EXPECT_GT(mpegParseHeader(d, l3.data(), nullptr, nullptr), 0);
  // Joint stereo sets the layer II bound from the mode extension.
  MpegDecoder* j = mpegCreate();
  const Bytes js = header(makeHeader(3, 2, 10, 0, 0, 1) | 2u << 4);
  EXPECT_GT(mpegParseHeader(j, js.data(), nullptr, nullptr), 0);
  EXPECT_EQ(mpegHeader(j).bound, 12);
  EXPECT_EQ(mpegHeader(j).sblimit, 30);
  mpegDestroy(j);
  mpegDestroy(d);
}

bool haveSox() { return std::string(AUDSYS_SOX).size() > 0; }

// Layer II decodes to within 2 of libavcodec's float decoder rounded to
// 16 bits (the output scales differ by one part in 32,768).
TEST(audsys_MpegLayer2, MatchesLibavcodec) {
  if (!haveSox()) GTEST_SKIP() << "sox not found";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  struct Case {
    const char* what;
    int rate, channels;
    std::string synth, extra;
  } cases[] = {
      {"MPEG-1 44.1k stereo", 44100, 2, "0.7 sine 440 sine 1250", ""},
      {"MPEG-1 48k joint stereo, noise", 48000, 2, "0.5 pinknoise", "-C 128"},
      {"MPEG-1 32k mono, low rate", 32000, 1, "0.5 sine 300-3000", "-C 48"},
      {"MPEG-2 22.05k mono", 22050, 1, "0.6 sine 600", ""},
      {"MPEG-2 16k stereo", 16000, 2, "0.6 square 200 sine 900", ""},
  };
  for (const Case& c : cases) {
    const Bytes file = soxMp2(dir, c.rate, c.channels, c.synth, c.extra);
    ASSERT_GT(file.size(), 1000u) << c.what;
    int refChannels = 0;
    const std::vector<int16_t> ref = libavDecode(file, &refChannels);
    ASSERT_FALSE(ref.empty()) << c.what;
    ASSERT_EQ(refChannels, c.channels) << c.what;

    AudioSample* s = importMemory(file, 0x2130 | kExact);
    ASSERT_NE(s, nullptr) << c.what << " error " << AUDSYS_GetLastError();
    EXPECT_EQ(s->frequency, c.rate) << c.what;
    EXPECT_EQ(!!(s->mode & AUDSYS_STEREO), c.channels == 2) << c.what;
    EXPECT_EQ(s->mode & (AUDSYS_16BITS | AUDSYS_SIGNED), AUDSYS_16BITS | AUDSYS_SIGNED) << c.what;
    EXPECT_EQ(s->pan, c.channels == 2 ? -1 : 128) << c.what;
    const std::vector<int16_t> ours = data16(s);
    EXPECT_EQ(ours.size(), ref.size()) << c.what;
    EXPECT_LE(maxDifference(ours, ref), 2) << c.what;
    const int32_t exactFrames = s->length;
    AUDSYS_Sample_Release(s);

    // Without the exact-length bit the length is estimated from the first
    // frame; the decoded sound is the same as far as both go.
    s = importMemory(file);
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_NEAR(s->length, exactFrames, 1152) << c.what;
    std::vector<int16_t> estimated = data16(s);
    estimated.resize(std::min(estimated.size(), ours.size()));
    EXPECT_EQ(estimated, std::vector<int16_t>(ours.begin(), ours.begin() + long(estimated.size()))) << c.what;
    AUDSYS_Sample_Release(s);
  }
}

struct BitWriter {
  Bytes b;
  int n = 0;
  void put(uint32_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i, ++n) {
      if (n % 8 == 0) b.push_back(0);
      if ((v >> i) & 1) b.back() |= uint8_t(0x80 >> (n % 8));
    }
  }
};

// MPEG-1 layer II, 48 kHz mono at 64 kbit/s (192-byte frames): subband 0
// alone, at the largest scale factor, every sample the code `code` of 65,535.
Bytes loudFrame(uint32_t code) {
  BitWriter w;
  w.put(makeHeader(3, 2, 4, 1, 0, 3), 32);
  w.put(15, 4);  // subband 0: 65,535 levels
  for (int sb = 1; sb < 27; ++sb) w.put(0, sb < 11 ? 4 : sb < 23 ? 3 : 2);
  w.put(2, 2);  // one scale factor for the frame
  w.put(0, 6);  // the largest
  for (int i = 0; i < 36; ++i) w.put(code, 16);
  w.b.resize(192, 0);
  return w.b;
}

TEST(audsys_MpegLayer2, FullScaleClipsInsteadOfWrapping) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  Bytes file;
  for (int i = 0; i < 24; ++i) {
    const Bytes f = loudFrame(i % 4 < 2 ? 65534 : 0);
    file.insert(file.end(), f.begin(), f.end());
  }
  AudioSample* s = importMemory(file, 0x2130 | kExact);
  ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
  const std::vector<int16_t> v = data16(s);
  EXPECT_EQ(v.size(), 24u * 1152);
  int top = 0, bottom = 0;
  for (int16_t x : v) {
    top += x == 32767;
    bottom += x == -32768;
  }
  EXPECT_GT(top, 1000);
  EXPECT_GT(bottom, 1000);
  // A wrapped sample would stand tens of thousands away from the reference.
  int refChannels = 0;
  const std::vector<int16_t> ref = libavDecode(file, &refChannels);
  EXPECT_EQ(ref.size(), v.size());
  EXPECT_LE(maxDifference(v, ref), 2);
  AUDSYS_Sample_Release(s);
}

Bytes soxMp3(const TempDir& dir, int rate, int channels, const std::string& synth, const std::string& extra = "") {
  const std::string out = dir / "x.mp3";
  std::string cmd = std::string(AUDSYS_SOX) + " -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                    " " + extra + " " + out + " synth " + synth;
  EXPECT_TRUE(run(cmd)) << cmd;
  return readBytes(out);
}

// Layer III decoders differ in the order of their float sums: within 3 of
// libavcodec's float decoder and of libmpg123 (both rounded to 16 bits), and
// under 1 on average.  On MPEG-2 stereo files libavcodec departs from both
// libmpg123 and us by up to ~150 (a handling of its own in those frames);
// there the lengths are compared with it and the sound with libmpg123.
TEST(audsys_MpegLayer3, MatchesLibavcodecAndLibmpg123) {
  if (!haveSox()) GTEST_SKIP() << "sox not found";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  struct Case {
    const char* what;
    int rate, channels;
    std::string synth, extra;
    int pcmPerFrame;
    bool avcodecDeparts;
  } cases[] = {
      {"MPEG-1 44.1k joint stereo", 44100, 2, "0.8 sine 440 sine 1250", "", 1152, false},
      {"MPEG-1 48k stereo noise, 256k", 48000, 2, "0.5 pinknoise", "-C 256", 1152, false},
      {"MPEG-1 32k mono sweep, 48k", 32000, 1, "0.6 sine 100-9000", "-C 48", 1152, false},
      {"MPEG-2 22.05k mono", 22050, 1, "0.7 square 300", "", 576, false},
      {"MPEG-2 24k stereo", 24000, 2, "0.7 sine 500 pinknoise", "", 576, true},
      {"MPEG-2 16k stereo sweep", 16000, 2, "0.7 sine 500 sine 3100-200", "", 576, true},
      {"MPEG-2.5 8k, short blocks", 8000, 1, "0.7 sine 440", "", 576, false},
      {"MPEG-2.5 11.025k stereo", 11025, 2, "0.7 sine 200-3000 sine 700", "", 576, false},
  };
  for (const Case& c : cases) {
    const Bytes file = soxMp3(dir, c.rate, c.channels, c.synth, c.extra);
    ASSERT_GT(file.size(), 500u) << c.what;
    int refChannels = 0;
    const std::vector<int16_t> av = libavDecodeRaw(file, "mp3float", &refChannels);
    const std::vector<int16_t> m123 = mpg123Samples(file);
    ASSERT_FALSE(av.empty()) << c.what;
    ASSERT_EQ(m123.size(), av.size()) << c.what;
    AudioSample* s = importMemory(file, 0x2130 | kExact);
    ASSERT_NE(s, nullptr) << c.what << " error " << AUDSYS_GetLastError();
    EXPECT_EQ(s->frequency, c.rate) << c.what;
    EXPECT_EQ(s->length % c.pcmPerFrame, 0) << c.what;
    const std::vector<int16_t> ours = data16(s);
    EXPECT_EQ(ours.size(), av.size()) << c.what;
    EXPECT_LE(maxDifference(ours, m123), 3) << c.what;
    EXPECT_LT(rmsDifference(ours, m123), 1.0) << c.what;
    if (!c.avcodecDeparts) {
      EXPECT_LE(maxDifference(ours, av), 3) << c.what;
      EXPECT_LT(rmsDifference(ours, av), 1.0) << c.what;
    }
    AUDSYS_Sample_Release(s);
  }
}

// One MPEG-1 layer III frame, 44.1 kHz mono at 128 kbit/s (417 bytes), no
// reservoir.  Granule `g` gets big_values bv[g], part2_3_length len[g] and,
// with `switched`, window switching of block type `blockType`.  Granule 0's
// main data codes the pair (1, 1) of table 1 at unit gain.
Bytes layer3Frame(const int bv[2], const int len[2], bool switched = false, int blockType = 0) {
  BitWriter w;
  w.put(makeHeader(3, 1, 9, 0, 0, 3), 32);
  w.put(0, 9);  // main_data_begin
  w.put(0, 5);  // private bits
  w.put(0, 4);  // scfsi
  for (int g = 0; g < 2; ++g) {
    w.put(uint32_t(len[g]), 12);
    w.put(uint32_t(bv[g]), 9);
    w.put(210, 8);  // global gain: unit
    w.put(0, 4);    // no scale-factor bits
    w.put(switched ? 1 : 0, 1);
    if (switched) {
      w.put(uint32_t(blockType), 2);
      w.put(0, 1);
      w.put(1, 5);
      w.put(1, 5);
      w.put(0, 9);
    } else {
      w.put(1, 5);
      w.put(1, 5);
      w.put(1, 5);
      w.put(0, 4);
      w.put(0, 3);
    }
    w.put(0, 3);  // preflag, scalefac_scale, count1 table
  }
  w.put(0, 5);  // (1, 1) in table 1 is 000, then two plus signs
  w.b.resize(417, 0);
  return w.b;
}

// Side information out of range makes the frame give nothing; Huffman data
// that runs past a granule's length ends the frame after the granules
// already decoded.
TEST(audsys_MpegLayer3, DamagedSideInformationAndHuffmanOverrun) {
  std::vector<int16_t> pcm(2304, 7);
  struct Case {
    const char* what;
    Bytes frame;
    bool decodes;
    bool secondSilent;  // else it carries the first one's ringing
  } cases[] = {
      {"sound", layer3Frame((const int[]){1, 0}, (const int[]){5, 0}), true, false},
      {"big_values 289", layer3Frame((const int[]){1, 289}, (const int[]){5, 0}), false, false},
      {"switched block of type 0", layer3Frame((const int[]){1, 0}, (const int[]){5, 0}, true, 0), false, false},
      {"second granule overruns", layer3Frame((const int[]){1, 100}, (const int[]){5, 3}), true, true},
      {"first granule overruns", layer3Frame((const int[]){100, 0}, (const int[]){5, 0}), false, false},
  };
  for (const Case& c : cases) {
    MpegDecoder* d = mpegCreate();
    int32_t written = -1;
    std::fill(pcm.begin(), pcm.end(), int16_t(7));
    EXPECT_EQ(mpegDecodeFrame(d, c.frame.data(), int32_t(c.frame.size()), pcm.data(), &written), c.decodes) << c.what;
    EXPECT_EQ(written, c.decodes ? 2304 : 0) << c.what;
    if (c.decodes) {
      EXPECT_TRUE(std::any_of(pcm.begin(), pcm.begin() + 576, [](int16_t v) { return v != 0; })) << c.what;
      EXPECT_EQ(std::all_of(pcm.begin() + 576, pcm.begin() + 1152, [](int16_t v) { return v == 0; }), c.secondSilent)
          << c.what;
    }
    mpegDestroy(d);
  }
}

// Damaged layer III data (bytes overwritten anywhere, the file cut short)
// decodes to something or is refused, never reading outside its buffers.
TEST(audsys_MpegLayer3, DamagedFilesStayInsideTheirBuffers) {
  if (!haveSox()) GTEST_SKIP() << "sox not found";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  const Bytes file = soxMp3(dir, 44100, 2, "0.5 sine 440 pinknoise");
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    Bytes bad = file;
    for (int i = 0; i < 60; ++i) bad[rng() % bad.size()] = uint8_t(rng());
    bad.resize(bad.size() - rng() % 2000);
    AudioSample* s = importMemory(bad, 0x2130 | (round % 2 ? kExact : 0));
    if (s) {
      EXPECT_GT(s->length, 0);
      AUDSYS_Sample_Release(s);
    } else {
      EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT) << round;
    }
  }
}

Bytes id3(size_t body, uint8_t fill) {
  Bytes t = {'I', 'D', '3', 4, 0, 0};
  t.push_back(uint8_t((body >> 21) & 0x7F));
  t.push_back(uint8_t((body >> 14) & 0x7F));
  t.push_back(uint8_t((body >> 7) & 0x7F));
  t.push_back(uint8_t(body & 0x7F));
  t.insert(t.end(), body, fill);
  return t;
}

TEST(audsys_MpegFile, TagsAndRiffWrappingFindTheFirstFrame) {
  if (!haveSox()) GTEST_SKIP() << "sox not found";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  const Bytes plain = soxMp2(dir, 44100, 2, "0.3 sine 500");
  AudioSample* s = importMemory(plain, 0x2130 | kExact);
  ASSERT_NE(s, nullptr);
  const std::vector<int16_t> want = data16(s);
  AUDSYS_Sample_Release(s);

  // Tag bodies full of sync bytes would be taken for frames if not skipped.
  Bytes twoTags = id3(5000, 0xFF), second = id3(300, 0xFF);
  twoTags.insert(twoTags.end(), second.begin(), second.end());
  twoTags.insert(twoTags.end(), plain.begin(), plain.end());
  Bytes tag128 = {'T', 'A', 'G'};
  tag128.resize(128, 0xFF);
  tag128.insert(tag128.end(), plain.begin(), plain.end());
  Bytes riff = ChunkFile().chunk("fmt ", wavFmt(0x50, 2, 44100, 0)).chunk("data", plain).chunk("junk", Bytes(700, 0xFF)).done();
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {{"two ID3v2 tags", twoTags}, {"TAG block", tag128}, {"RIFF data chunk", riff}};
  for (const Case& c : cases) {
    s = importMemory(c.file, 0x2130 | kExact);
    ASSERT_NE(s, nullptr) << c.what << " error " << AUDSYS_GetLastError();
    EXPECT_EQ(data16(s), want) << c.what;
    AUDSYS_Sample_Release(s);
  }

  // A PCM WAV file is not searched for frames, even when its samples spell
  // them: the WAV reader gets it.
  const Bytes pcmWav = ChunkFile().chunk("fmt ", wavFmt(1, 2, 44100, 16)).chunk("data", plain).done();
  MemFile f(pcmWav);
  MpegDecoder* d = mpegCreate();
  MpegFileInfo info;
  EXPECT_FALSE(mpegOpen(f.f, 0x2130, d, info));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
  mpegDestroy(d);
  s = importMemory(pcmWav);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, int32_t(plain.size() / 4));
  AUDSYS_Sample_Release(s);
}

TEST(audsys_MpegFile, LayerOneAndGarbageAreRefused) {
  Session lib;
  ASSERT_TRUE(lib.ok);
  // Layer I frames at their proper spacing: 44.1 kHz, 128 kbit/s, 416 bytes.
  Bytes layer1;
  for (int i = 0; i < 20; ++i) {
    Bytes h = header(makeHeader(3, 3, 4, 0));
    h.resize(416, 0);
    layer1.insert(layer1.end(), h.begin(), h.end());
  }
  std::mt19937 rng(7);
  Bytes garbage(20000);
  for (auto& b : garbage) b = uint8_t(rng());
  Bytes syncs(9000, 0xFF);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {{"layer I", layer1}, {"random bytes", garbage}, {"all 0xFF", syncs}, {"empty", {}}};
  MpegDecoder* d = mpegCreate();
  for (const Case& c : cases) {
    MemFile f(c.file);
    MpegFileInfo info;
    EXPECT_FALSE(mpegOpen(f.f, 0x2130, d, info)) << c.what;
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT) << c.what;
    if (!c.file.empty()) {
      EXPECT_EQ(importMemory(c.file), nullptr) << c.what;
      EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT) << c.what;
    }
  }
  mpegDestroy(d);
}

// Cut anywhere, a file loads what its whole frames hold or is refused with
// error 10; the decoder never reads past what it was given.
TEST(audsys_MpegFile, TruncatedFilesLoadTheirWholeFrames) {
  if (!haveSox()) GTEST_SKIP() << "sox not found";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  const Bytes file = soxMp2(dir, 22050, 2, "0.5 sine 700");
  AudioSample* s = importMemory(file, 0x2130 | kExact);
  ASSERT_NE(s, nullptr);
  const std::vector<int16_t> whole = data16(s);
  AUDSYS_Sample_Release(s);
  for (size_t cut : {size_t(3), size_t(100), size_t(700), file.size() / 3, file.size() / 2 + 17, file.size() - 1}) {
    const Bytes part(file.begin(), file.begin() + long(cut));
    // The frame in the copy must end exactly at the cut for the bounds check
    // to bite: give the decoder a buffer of just that size.
    s = importMemory(part, 0x2130 | kExact);
    if (!s) {
      EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT) << cut;
      continue;
    }
    const std::vector<int16_t> got = data16(s);
    EXPECT_LE(got.size(), whole.size()) << cut;
    EXPECT_EQ(got, std::vector<int16_t>(whole.begin(), whole.begin() + long(got.size()))) << cut;
    AUDSYS_Sample_Release(s);
  }
  // A frame handed over shorter than its header says is not decoded.
  MpegDecoder* d = mpegCreate();
  std::vector<int16_t> pcm(2304);
  int32_t written = -1;
  EXPECT_FALSE(mpegDecodeFrame(d, file.data(), 200, pcm.data(), &written));
  EXPECT_EQ(written, 0);
  mpegDestroy(d);
}

bool found(const std::string& tool) { return !tool.empty() && tool.find("NOTFOUND") == std::string::npos; }
bool haveEncoders() { return haveSox() && found(AUDSYS_LAME) && found(AUDSYS_TWOLAME); }

// Sound for the encoders: a tone over noise (so that variable bit rates
// vary), of a length that is no whole number of frames.
std::string encoderInput(const TempDir& dir, int rate, int channels) {
  const std::string out = dir / ("in" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav");
  const std::string cmd = std::string(AUDSYS_SOX) + " -R -n -r " + std::to_string(rate) + " -c " +
                          std::to_string(channels) + " -b 16 " + out +
                          " synth 1.37 sine 330-2200 pinknoise gain -8 fade 0.05 1.37 0.3";
  EXPECT_TRUE(run(cmd)) << cmd;
  return out;
}

// Everything the stream reader delivers, from the start.
std::vector<int16_t> streamAll(const Bytes& file, SoundFormat* fmtOut = nullptr) {
  MemFile f(file);
  StreamSource src;
  src.file = f.f;
  src.mode = 0x2130;
  SoundFormat fmt;
  void* dec = nullptr;
  const StreamReader* r = streamReaderMpeg();
  std::vector<int16_t> got;
  if (!r->open(src, fmt, &dec)) return got;
  std::vector<int16_t> block(1000);
  for (int32_t n; (n = r->read(dec, block.data(), 2000)) > 0;) got.insert(got.end(), block.begin(), block.begin() + n / 2);
  r->close(dec);
  if (fmtOut) *fmtOut = fmt;
  return got;
}

// Files as current encoders write them: the sample holds exactly the frames
// the reference decoder gives (no estimate padding or cutting them, no
// header frame played as silence), from the first frame on.
TEST(audsys_MpegFile, EncodedFilesHoldExactlyTheirFrames) {
  if (!haveEncoders()) GTEST_SKIP() << "sox, lame or twolame not installed";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  struct Case {
    const char* what;
    bool lame;  // else twolame (layer II)
    int rate, channels;
    std::string args;
    bool headerFrame;
  } cases[] = {
      {"III CBR 128k 44.1k stereo", true, 44100, 2, "-b 128", true},
      {"III CBR 128k 44.1k stereo, no tag", true, 44100, 2, "-t -b 128", false},
      {"III VBR 44.1k stereo", true, 44100, 2, "-V 4", true},
      {"III VBR 44.1k mono, no tag", true, 44100, 1, "-t -V 2", false},
      {"III VBR 48k mono", true, 48000, 1, "-V 2", true},
      {"III CBR 96k 48k stereo, no tag", true, 48000, 2, "-t -b 96", false},
      // Frames too small for the tag: the encoder writes none.
      {"III CBR 32k 22.05k mono", true, 22050, 1, "-b 32", false},
      {"III VBR 22.05k stereo", true, 22050, 2, "-V 5", true},
      {"II 96k 44.1k mono, padded", false, 44100, 1, "-b 96", false},
      {"II 192k 48k stereo", false, 48000, 2, "-b 192", false},
      {"II 64k 22.05k stereo", false, 22050, 2, "-b 64", false},
      {"II 160k 44.1k joint stereo", false, 44100, 2, "-m j -b 160", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = encoderInput(dir, c.rate, c.channels), out = dir / "enc.mpa";
    const std::string cmd = c.lame ? std::string(AUDSYS_LAME) + " --quiet " + c.args + " " + in + " " + out
                                   : std::string(AUDSYS_TWOLAME) + " --quiet " + c.args + " " + in + " " + out;
    ASSERT_TRUE(run(cmd)) << cmd;
    const Bytes file = readBytes(out);
    const std::vector<int16_t> ref = mpg123Samples(file);
    ASSERT_FALSE(ref.empty());
    const int64_t refFrames = int64_t(ref.size()) / c.channels;

    // The header frame is found, and its count is the length before any
    // decoding; without one the estimate stands until the frames are counted.
    MemFile f(file);
    MpegDecoder* d = mpegCreate();
    MpegFileInfo info;
    ASSERT_TRUE(mpegOpen(f.f, 0x2130, d, info));
    mpegDestroy(d);
    EXPECT_EQ(info.firstFrame > 0, c.headerFrame);
    EXPECT_EQ(info.lengthExact, c.headerFrame);
    if (c.headerFrame) {
      EXPECT_EQ(info.length, int64_t(ref.size()) * 2);
    }

    for (uint32_t exact : {0u, kExact}) {
      AudioSample* s = importMemory(file, 0x2130 | exact);
      ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
      EXPECT_EQ(s->length, refFrames) << "exact bit " << exact;
      EXPECT_EQ(s->loopStart, 0);
      EXPECT_EQ(s->loopLength, s->length);
      const std::vector<int16_t> ours = data16(s);
      EXPECT_LE(maxDifference(ours, ref), c.lame ? 3 : 2);
      EXPECT_LT(rmsDifference(ours, ref), 1.0);
      AUDSYS_Sample_Release(s);
      if (exact) continue;
      SoundFormat fmt;
      EXPECT_EQ(streamAll(file, &fmt), ours);
      if (c.headerFrame) {
        EXPECT_EQ(fmt.decodedLength, int64_t(ours.size()) * 2);
      }
    }
  }
}

// A "VBRI" header frame (32 bytes after the header) is passed over too, and
// its count gives the length; a header frame alone is no sound.
TEST(audsys_MpegFile, VbriHeaderFrameIsNoSound) {
  if (!haveEncoders()) GTEST_SKIP() << "sox, lame or twolame not installed";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  const std::string in = encoderInput(dir, 44100, 2), out = dir / "plain.mp3";
  ASSERT_TRUE(run(std::string(AUDSYS_LAME) + " --quiet -t -b 128 " + in + " " + out));
  const Bytes plain = readBytes(out);
  AudioSample* s = importMemory(plain);
  ASSERT_NE(s, nullptr);
  const std::vector<int16_t> want = data16(s);
  const int32_t frames = s->length / 1152;
  AUDSYS_Sample_Release(s);

  // The tag frame: the first frame's header over an empty body.
  MpegDecoder* d = mpegCreate();
  const int32_t size = mpegParseHeader(d, plain.data(), nullptr, nullptr);
  mpegDestroy(d);
  Bytes tag(plain.begin(), plain.begin() + 4);
  tag.resize(size_t(size) + 4, 0);
  const uint8_t vbri[] = {'V', 'B', 'R', 'I', 0, 1, 0x04, 0x40, 0, 80, 0, 0, 0x80, 0, 0, 0,
                          uint8_t(frames >> 8), uint8_t(frames)};
  std::copy(std::begin(vbri), std::end(vbri), tag.begin() + 36);
  Bytes tagged = tag;
  tagged.insert(tagged.end(), plain.begin(), plain.end());

  MemFile f(tagged);
  d = mpegCreate();
  MpegFileInfo info;
  ASSERT_TRUE(mpegOpen(f.f, 0x2130, d, info));
  EXPECT_EQ(info.firstFrame, int64_t(tag.size()));
  EXPECT_TRUE(info.lengthExact);
  EXPECT_EQ(info.length, int64_t(frames) * 4608);
  mpegDestroy(d);
  s = importMemory(tagged);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(data16(s), want);
  AUDSYS_Sample_Release(s);

  // Only the tag frame and one more frame: the sound is that one frame.
  Bytes two = tag;
  MpegDecoder* p = mpegCreate();
  const int32_t first = 4 + mpegParseHeader(p, plain.data(), nullptr, nullptr);
  mpegDestroy(p);
  two.insert(two.end(), plain.begin(), plain.begin() + first);
  s = importMemory(two);
  ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
  EXPECT_EQ(s->length, 1152);
  AUDSYS_Sample_Release(s);
}

// A file cut where a frame takes its first bytes from the frames before it
// (the layer III bit reservoir): that frame gives no sound, and the sample
// is one frame shorter than the frames counted, its loop over what it holds.
TEST(audsys_MpegFile, FramesThatGiveNoSoundShortenTheSample) {
  if (!haveEncoders()) GTEST_SKIP() << "sox, lame or twolame not installed";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  const std::string in = encoderInput(dir, 44100, 2), out = dir / "cbr.mp3";
  ASSERT_TRUE(run(std::string(AUDSYS_LAME) + " --quiet -t -b 128 " + in + " " + out));
  const Bytes file = readBytes(out);
  MemFile f(file);
  MpegDecoder* d = mpegCreate();
  std::vector<int64_t> offsets;
  mpegScan(f.f, 0, int64_t(file.size()), d, &offsets);
  mpegDestroy(d);
  // The first frame past the second whose main data begins in earlier frames
  // (main_data_begin: the 9 bits after a header without a check word).
  size_t k = 2;
  while (k < offsets.size() && ((file[size_t(offsets[k]) + 4] << 1) | (file[size_t(offsets[k]) + 5] >> 7)) == 0) ++k;
  ASSERT_LT(k + 3, offsets.size());
  const Bytes cut(file.begin() + offsets[k], file.end());
  const int32_t counted = int32_t(offsets.size() - k);

  AudioSample* s = importMemory(cut);
  ASSERT_NE(s, nullptr) << AUDSYS_GetLastError();
  EXPECT_EQ(s->length, (counted - 1) * 1152);
  EXPECT_EQ(s->loopStart, 0);
  EXPECT_EQ(s->loopLength, s->length);
  // Sound to the end: no frame of silence left where the lost one was counted.
  const std::vector<int16_t> v = data16(s);
  EXPECT_TRUE(std::any_of(v.end() - 2304, v.end(), [](int16_t x) { return x != 0; }));
  AUDSYS_Sample_Release(s);
}

TEST(audsys_MpegStream, ReadsAndSeeksLikeTheSample) {
  if (!haveSox()) GTEST_SKIP() << "sox not found";
  Session lib;
  ASSERT_TRUE(lib.ok);
  TempDir dir;
  struct Case {
    const char* what;
    Bytes file;
    int rate, frameBytes;
  } cases[] = {
      {"layer II", soxMp2(dir, 32000, 2, "0.6 sine 440 sine 880"), 32000, 4608},
      {"layer III", soxMp3(dir, 44100, 2, "0.6 sine 440 pinknoise"), 44100, 4608},
      {"layer III, small frames", soxMp3(dir, 8000, 1, "1.5 sine 300-2000", "-C 8"), 8000, 1152},
      {"layer II, junk between frames", soxMp2(dir, 32000, 1, "0.6 sine 440"), 32000, 2304},
  };
  {
    // 37 bytes that hold a lone sync after the second frame: the stream
    // finds its way back to the frames.
    Bytes& f = cases[3].file;
    MpegDecoder* d = mpegCreate();
    const size_t second = 4 + size_t(mpegParseHeader(d, f.data(), nullptr, nullptr));
    const size_t third = second + 4 + size_t(mpegParseHeader(d, f.data() + second, nullptr, nullptr));
    mpegDestroy(d);
    Bytes junk(37, 0x11);
    junk[5] = 0xFF;
    junk[6] = 0xFD;
    f.insert(f.begin() + long(third), junk.begin(), junk.end());
  }
  for (const Case& c : cases) {
    AudioSample* s = importMemory(c.file, 0x2130 | kExact);
    ASSERT_NE(s, nullptr) << c.what;
    const std::vector<int16_t> want = data16(s);
    AUDSYS_Sample_Release(s);

    MemFile f(c.file);
    StreamSource src;
    src.file = f.f;
    src.mode = 0x2130;
    SoundFormat fmt;
    void* dec = nullptr;
    const StreamReader* r = streamReaderMpeg();
    ASSERT_TRUE(r->open(src, fmt, &dec)) << c.what;
    EXPECT_EQ(fmt.frequency, c.rate) << c.what;
    EXPECT_GT(fmt.lengthMs, 400) << c.what;
    std::vector<int16_t> got;
    std::vector<int16_t> block(777);
    for (int32_t n; (n = r->read(dec, block.data(), 1554)) > 0;) got.insert(got.end(), block.begin(), block.begin() + n / 2);
    EXPECT_EQ(got, want) << c.what;

    // Seek into the middle of a frame, at a frame start and past the end.
    const int64_t fb = c.frameBytes;
    for (int64_t at : {fb * 9 + 1000, fb * 5, fb * 2, int64_t(want.size() * 2 + 10)}) {
      ASSERT_TRUE(r->seek(dec, at));
      std::vector<int16_t> rest(want.size());
      int32_t n = r->read(dec, rest.data(), int32_t(rest.size() * 2));
      const size_t from = std::min(size_t(at / 2), want.size());
      ASSERT_EQ(size_t(n / 2), want.size() - from) << c.what << " " << at;
      EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + n / 2, want.begin() + long(from))) << c.what << " " << at;
    }
    r->close(dec);
  }
}

}  // namespace
