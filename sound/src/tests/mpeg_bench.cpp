// Decoding speed of MPEG audio on real music: two minutes of a recording
// from an installed game's data, encoded when the benchmark is built by
// lame (layer III at 128 and 320 kbit/s, stereo and mono) and twolame
// (layer II at 192 and 320 kbit/s, stereo), and two minutes of a second
// recording as layer III at 128 kbit/s stereo (l3_128_stereo_2).  Every decode turns the whole
// file into 16-bit interleaved PCM.
//
// Each row pits ours against one reference on one file, in alternation:
// an iteration is one round that times both (which one goes first changes
// from round to round), and "ratio" is the median over the rounds of our
// CPU time over the reference's (below 1: ours is faster); "ours_ms" and
// "ref_ms" are the medians of the times themselves.  Rows:
// - bare/<reference>: our frame decoder over the file, against libmpg123
//   with its default decoder and with its plain-C one forced, and against
//   libavcodec's fixed-point decoders asked for interleaved 16-bit output;
// - sample_load/mpg123: the whole sample load the runtime does
//   (AUDSYS_Sample_Import of the file in memory, as 16-bit sound), against
//   libmpg123's default decoder.
// Before a file's rows are timed, our frame decoder's samples over the
// whole file must equal libmpg123's (its default decoder, nothing trimmed)
// within 1 LSB, sample for sample, or the rows fail; "max_diff" is the
// largest difference found.  The smoke run makes one round per row; for figures run it with
// --benchmark_min_time=10 or more.  Also timed: the header scan that sizes
// a sample before it is decoded.
extern "C" {
#include <libavcodec/avcodec.h>
}
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audsys/audsys.h"
#include "internal/audsys_mpeg.h"
#include "mpg123_reference.h"
#include "vexil/testing/bench_stats.h"
#include "vexil/testing/files.h"

namespace {

struct Music {
  const char* name;  // the file in AUDSYS_BENCH_MUSIC
  int layer, channels;
};
const Music kMusic[] = {
    {"l3_128_stereo.mp3", 3, 2}, {"l3_320_stereo.mp3", 3, 2}, {"l3_128_mono.mp3", 3, 1},
    {"l3_320_mono.mp3", 3, 1},   {"l2_192_stereo.mp2", 2, 2}, {"l2_320_stereo.mp2", 2, 2},
    {"l3_128_stereo_2.mp3", 3, 2},
};

const std::vector<uint8_t>& bytesOf(const Music& m) {
  static std::vector<std::vector<uint8_t>> files(std::size(kMusic));
  std::vector<uint8_t>& f = files[size_t(&m - kMusic)];
  if (f.empty() && *AUDSYS_BENCH_MUSIC) f = vxtest::readBytes(std::string(AUDSYS_BENCH_MUSIC) + "/" + m.name);
  return f;
}

using vxtest::cpuSeconds;
using vxtest::median;

// One whole decode of the file: the PCM bytes it gave.
using Decode = std::function<int64_t(const std::vector<uint8_t>&)>;

// Ours, frame by frame as the stream and sample readers call it.
Decode oursBare() {
  auto d = std::shared_ptr<MpegDecoder>(mpegCreate(), mpegDestroy);
  auto pcm = std::make_shared<std::vector<int16_t>>(2304);
  return [d, pcm](const std::vector<uint8_t>& f) {
    mpegReset(d.get());
    int64_t bytes = 0;
    size_t pos = 0;
    while (pos + 4 <= f.size()) {
      const int32_t size = mpegParseHeader(d.get(), f.data() + pos, nullptr, nullptr);
      if (!size) {
        ++pos;
        continue;
      }
      int32_t written = 0;
      mpegDecodeFrame(d.get(), f.data() + pos, int32_t(std::min<size_t>(f.size() - pos, 2884)), pcm->data(), &written);
      bytes += written;
      pos += size_t(size) + 4;
    }
    benchmark::DoNotOptimize(pcm->data());
    return bytes;
  };
}

// The runtime's sample load: the library (on the offline device) reads the
// file from memory into a 16-bit sample.
Decode oursSampleLoad() {
  return [](const std::vector<uint8_t>& f) -> int64_t {
    // The mode of the runtime's LoadSound.
    const uint32_t mode = AUDSYS_LOADMEMORY | AUDSYS_16BITS | AUDSYS_MONO | AUDSYS_SIGNED | AUDSYS_2D;
    AudioSample* s = AUDSYS_Sample_Import(-1, f.data(), mode, int32_t(f.size()));
    if (!s) return 0;
    const int64_t frames = s->length;
    AUDSYS_Sample_Release(s);
    return frames;
  };
}

// libmpg123 fed the whole file, decoding frame by frame to signed 16-bit
// output in its own buffer.  `decoder` null: the one it picks for this CPU.
Decode mpg123(const char* decoder, int channels) {
  mpg123_init();
  int err = 0;
  auto h = std::shared_ptr<mpg123_handle>(mpg123_new(decoder, &err), mpg123_delete);
  if (!h) return {};
  mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(h.get());
  mpg123_format(h.get(), 44100, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
  return [h](const std::vector<uint8_t>& f) {
    int64_t bytes = 0;
    mpg123_open_feed(h.get());
    mpg123_feed(h.get(), f.data(), f.size());
    for (;;) {
      off_t num = 0;
      unsigned char* audio = nullptr;
      size_t got = 0;
      const int r = mpg123_decode_frame(h.get(), &num, &audio, &got);
      bytes += int64_t(got);
      benchmark::DoNotOptimize(audio);
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(h.get());
    return bytes;
  };
}

// libavcodec's fixed-point decoder, asked for interleaved 16-bit output;
// the parser is flushed at the end so that the last frame counts too.
// Answers -1 when the output is not interleaved 16-bit.
Decode avcodec(int layer, int channels) {
  const AVCodec* codec = avcodec_find_decoder_by_name(layer == 2 ? "mp2" : "mp3");
  if (!codec) return {};
  return [codec, channels](const std::vector<uint8_t>& f) -> int64_t {
    std::vector<uint8_t> padded(f);
    padded.resize(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    cc->request_sample_fmt = AV_SAMPLE_FMT_S16;
    avcodec_open2(cc, codec, nullptr);
    AVCodecParserContext* parser = av_parser_init(codec->id);
    int64_t bytes = 0;
    bool interleaved = true;
    auto drain = [&] {
      while (avcodec_receive_frame(cc, frame) == 0) {
        interleaved = interleaved && frame->format == AV_SAMPLE_FMT_S16;
        bytes += int64_t(frame->nb_samples) * 2 * channels;
        benchmark::DoNotOptimize(frame->data[0]);
      }
    };
    const uint8_t* p = padded.data();
    int left = int(f.size());
    for (;;) {
      uint8_t* data = nullptr;
      int size = 0;
      // With the input used up, an empty call flushes the parser's last frame.
      const int used =
          av_parser_parse2(parser, cc, &data, &size, left ? p : nullptr, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      p += used;
      left -= used;
      if (size) {
        pkt->data = data;
        pkt->size = size;
        avcodec_send_packet(cc, pkt);
        drain();
      } else if (left == 0) {
        break;
      }
    }
    avcodec_send_packet(cc, nullptr);
    drain();
    av_parser_close(parser);
    avcodec_free_context(&cc);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    return interleaved ? bytes : -1;
  };
}

// Our frame decoder's samples over the whole file, frame by frame as
// `oursBare` decodes it.
std::vector<int16_t> oursSamples(const std::vector<uint8_t>& f) {
  std::vector<int16_t> out;
  MpegDecoder* d = mpegCreate();
  std::vector<int16_t> pcm(2304);
  size_t pos = 0;
  while (pos + 4 <= f.size()) {
    const int32_t size = mpegParseHeader(d, f.data() + pos, nullptr, nullptr);
    if (!size) {
      ++pos;
      continue;
    }
    int32_t written = 0;
    mpegDecodeFrame(d, f.data() + pos, int32_t(std::min<size_t>(f.size() - pos, 2884)), pcm.data(), &written);
    out.insert(out.end(), pcm.begin(), pcm.begin() + written / 2);
    pos += size_t(size) + 4;
  }
  mpegDestroy(d);
  return out;
}

// Whether our samples equal libmpg123's within 1 LSB: an empty answer when
// they do, what differs otherwise.  A leading header frame (the encoder's
// tag) is silence from us and skipped by libmpg123; `worst` receives the
// largest difference.
std::string checkSamples(const Music& m, int& worst) {
  const std::vector<uint8_t>& f = bytesOf(m);
  const std::vector<int16_t> ours = oursSamples(f), ref = mpg123Samples(f, m.channels);
  if (ref.empty()) return "libmpg123 gave no sound";
  if (ours.size() < ref.size()) return "ours is shorter than libmpg123's";
  const size_t skip = ours.size() - ref.size();
  const size_t frame = 1152 * size_t(m.channels);  // layers II and III alike
  if (skip != 0 && skip != frame) return "ours and libmpg123's differ in length by more than one frame";
  for (size_t i = 0; i < skip; ++i)
    if (ours[i] != 0) return "the header frame is not silence";
  worst = 0;
  for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(int(ours[skip + i]) - int(ref[i])));
  if (worst > 1) return "ours differs from libmpg123's by " + std::to_string(worst) + " LSB";
  return "";
}

// Ours against a reference, one round per iteration.
void pair(benchmark::State& state, const Music* m, const std::function<Decode()>& makeOurs,
          const std::function<Decode(const Music&)>& makeReference) {
  const std::vector<uint8_t>& f = bytesOf(*m);
  if (f.empty()) {
    state.SkipWithError("no music file (a recording and lame/twolame at build time)");
    return;
  }
  // Each file once, before any of its rows is timed.
  static std::map<const Music*, std::pair<std::string, int>> checked;
  if (!checked.count(m)) {
    int worst = 0;
    const std::string why = checkSamples(*m, worst);
    checked[m] = {why, worst};
  }
  if (!checked[m].first.empty()) {
    state.SkipWithError(checked[m].first.c_str());
    return;
  }
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  if (!AUDSYS_Startup(44100, 32, 0)) {
    state.SkipWithError("start-up failed");
    return;
  }
  const Decode ours = makeOurs(), reference = makeReference(*m);
  if (!ours || !reference) {
    AUDSYS_Shutdown();
    state.SkipWithError("the reference decoder is missing");
    return;
  }
  std::vector<double> mine, theirs, ratios;
  bool ok = true;
  for (auto _ : state) {
    double t[2];
    const bool oursFirst = mine.size() % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      const bool isOurs = (k == 0) == oursFirst;
      const double t0 = cpuSeconds();
      const int64_t got = (isOurs ? ours : reference)(f);
      t[isOurs ? 0 : 1] = cpuSeconds() - t0;
      ok = ok && got > 0;
    }
    mine.push_back(t[0]);
    theirs.push_back(t[1]);
    ratios.push_back(t[0] / t[1]);
  }
  AUDSYS_Shutdown();
  if (!ok) {
    state.SkipWithError("a decoder gave no sound (or no interleaved 16-bit output)");
    return;
  }
  state.counters["ratio"] = median(ratios);
  state.counters["ours_ms"] = median(mine) * 1000;
  state.counters["ref_ms"] = median(theirs) * 1000;
  state.counters["rounds"] = double(ratios.size());
  state.counters["max_diff"] = checked[m].second;
}

// Counting a file's frames by their headers alone, as a sample load does
// before decoding to make the sample exactly as long as its frames.
void headerScan(benchmark::State& state, const Music* m) {
  const std::vector<uint8_t>& f = bytesOf(*m);
  if (f.empty()) {
    state.SkipWithError("no music file (a recording and lame/twolame at build time)");
    return;
  }
  SysFile* sf = fileOpenEx(f.data(), true, int64_t(f.size()));
  MpegDecoder* d = mpegCreate();
  for (auto _ : state) benchmark::DoNotOptimize(mpegScan(sf, 0, int64_t(f.size()), d, nullptr));
  mpegDestroy(d);
  fileCloseEx(sf);
}

const bool registered = [] {
  for (const Music& m : kMusic) {
    const std::string n = m.name;
    const int layer = m.layer, channels = m.channels;
    auto reg = [&](const std::string& row, const std::function<Decode()>& makeOurs,
                   const std::function<Decode(const Music&)>& makeReference) {
      benchmark::RegisterBenchmark((row + "/" + n).c_str(), pair, &m, makeOurs, makeReference)
          ->Unit(benchmark::kMillisecond);
    };
    reg("bare/mpg123", oursBare, [](const Music& x) { return mpg123(nullptr, x.channels); });
    reg("bare/mpg123_c", oursBare, [](const Music& x) { return mpg123("generic", x.channels); });
    reg("bare/avcodec", oursBare, [layer, channels](const Music&) { return avcodec(layer, channels); });
    reg("sample_load/mpg123", oursSampleLoad, [](const Music& x) { return mpg123(nullptr, x.channels); });
  }
  benchmark::RegisterBenchmark("header_scan/l3_128_stereo.mp3", headerScan, &kMusic[0])->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("header_scan/l2_192_stereo.mp2", headerScan, &kMusic[4])->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
