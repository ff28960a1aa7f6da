// Decoding speed of MPEG audio: 20 s of 44.1 kHz music-like sound (sweeps
// and pink noise from a fixed random seed, so every run decodes the same
// file) as layer II and layer III, at 128 and 320 kbit/s (192 for mono
// layer II, its highest rate), stereo and mono, made by sox.  Every row
// decodes the whole file to 16-bit interleaved PCM: ours, libmpg123 with its
// default decoder and with its plain-C one forced, and libavcodec's
// fixed-point decoders asked for interleaved 16-bit output.  Also the header
// scan that sizes a sample before it is decoded.
//
// Arguments: layer, kbit/s, channels.  The "x_realtime" counter is seconds
// of sound per second of CPU; our rows report "vs_mpg123", "vs_mpg123_c" and
// "vs_avcodec": our CPU time over the anchor's for the same file, measured
// earlier in the same run (the anchors are registered first).
extern "C" {
#include <libavcodec/avcodec.h>
}
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <time.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "internal/audsys_mpeg.h"
#include "vexil/testing/files.h"

namespace {

constexpr double kSeconds = 20.0;

using Key = std::tuple<int, int, int>;  // layer, kbit/s, channels

Key keyOf(const benchmark::State& state) {
  return {int(state.range(0)), int(state.range(1)), int(state.range(2))};
}

std::vector<uint8_t> makeFile(const Key& k) {
  const auto [layer, rate, channels] = k;
  vxtest::TempDir dir("audsys_mpeg_bench");
  const std::string out = dir / (std::string("x.") + (layer == 2 ? "mp2" : "mp3"));
  const std::string cmd = std::string(AUDSYS_SOX) + " -R -n -r 44100 -c " + std::to_string(channels) + " -C " +
                          std::to_string(rate) + " " + out +
                          " synth 20 sine 220-880 sine 330-1320 pinknoise gain -6 >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return vxtest::readBytes(out);
}

const std::vector<uint8_t>& file(const Key& k) {
  static std::map<Key, std::vector<uint8_t>> files;
  auto it = files.find(k);
  if (it == files.end()) it = files.emplace(k, makeFile(k)).first;
  return it->second;
}

// CPU time per iteration of each anchor, by file.
std::map<Key, double>& anchorTimes(const char* anchor) {
  static std::map<std::string, std::map<Key, double>> times;
  return times[anchor];
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void finish(benchmark::State& state, double cpu, const char* anchor) {
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
  if (anchor && state.iterations() > 0) anchorTimes(anchor)[keyOf(state)] = cpu / double(state.iterations());
}

void ours(benchmark::State& state) {
  const std::vector<uint8_t>& f = file(keyOf(state));
  if (f.empty()) {
    state.SkipWithError("sox could not make the file");
    return;
  }
  MpegDecoder* d = mpegCreate();
  std::vector<int16_t> pcm(2304);
  int64_t bytes = 0;
  const double t0 = cpuSeconds();
  for (auto _ : state) {
    mpegReset(d);
    size_t pos = 0;
    while (pos + 4 <= f.size()) {
      const int32_t size = mpegParseHeader(d, f.data() + pos, nullptr, nullptr);
      if (!size) {
        ++pos;
        continue;
      }
      int32_t written = 0;
      mpegDecodeFrame(d, f.data() + pos, int32_t(std::min<size_t>(f.size() - pos, 2884)), pcm.data(), &written);
      bytes += written;
      pos += size_t(size) + 4;
    }
    benchmark::DoNotOptimize(pcm.data());
  }
  const double cpu = cpuSeconds() - t0;
  mpegDestroy(d);
  finish(state, cpu, nullptr);
  state.SetBytesProcessed(bytes);
  if (state.iterations() == 0) return;
  const double mine = cpu / double(state.iterations());
  for (const auto& [anchor, counter] : {std::pair{"mpg123", "vs_mpg123"}, std::pair{"mpg123_c", "vs_mpg123_c"},
                                        std::pair{"avcodec", "vs_avcodec"}}) {
    const auto& times = anchorTimes(anchor);
    const auto it = times.find(keyOf(state));
    if (it != times.end() && it->second > 0) state.counters[counter] = mine / it->second;
  }
}

// Counting a file's frames by their headers alone, as a sample load does
// before decoding to make the sample exactly as long as its frames.
void headerScan(benchmark::State& state) {
  const std::vector<uint8_t>& f = file(keyOf(state));
  if (f.empty()) {
    state.SkipWithError("sox could not make the file");
    return;
  }
  SysFile* sf = fileOpenEx(f.data(), true, int64_t(f.size()));
  MpegDecoder* d = mpegCreate();
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = mpegScan(sf, 0, int64_t(f.size()), d, nullptr);
    benchmark::DoNotOptimize(bytes);
  }
  mpegDestroy(d);
  fileCloseEx(sf);
  finish(state, 0, nullptr);
}

// libmpg123 fed the whole file, decoding frame by frame to signed 16-bit
// output in its own buffer.  `decoder` null: the one it picks for this CPU.
void mpg123Row(benchmark::State& state, const char* decoder, const char* anchor) {
  const std::vector<uint8_t>& f = file(keyOf(state));
  if (f.empty()) {
    state.SkipWithError("sox could not make the file");
    return;
  }
  mpg123_init();
  int err = 0;
  mpg123_handle* h = mpg123_new(decoder, &err);
  if (!h) {
    state.SkipWithError("libmpg123 has no such decoder");
    return;
  }
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(h);
  mpg123_format(h, 44100, int(state.range(2)) == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
  int64_t bytes = 0;
  const double t0 = cpuSeconds();
  for (auto _ : state) {
    mpg123_open_feed(h);
    mpg123_feed(h, f.data(), f.size());
    for (;;) {
      off_t num = 0;
      unsigned char* audio = nullptr;
      size_t got = 0;
      const int r = mpg123_decode_frame(h, &num, &audio, &got);
      bytes += int64_t(got);
      benchmark::DoNotOptimize(audio);
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(h);
  }
  const double cpu = cpuSeconds() - t0;
  state.SetLabel(mpg123_current_decoder(h) ? mpg123_current_decoder(h) : "?");
  mpg123_delete(h);
  finish(state, cpu, anchor);
  state.SetBytesProcessed(bytes);
}

void mpg123Default(benchmark::State& state) { mpg123Row(state, nullptr, "mpg123"); }
void mpg123Generic(benchmark::State& state) { mpg123Row(state, "generic", "mpg123_c"); }

// libavcodec's fixed-point decoders, asked for interleaved 16-bit output;
// the parser is flushed at the end so that the last frame counts too.
void libavcodec(benchmark::State& state) {
  const std::vector<uint8_t>& f = file(keyOf(state));
  if (f.empty()) {
    state.SkipWithError("sox could not make the file");
    return;
  }
  const AVCodec* codec = avcodec_find_decoder_by_name(state.range(0) == 2 ? "mp2" : "mp3");
  std::vector<uint8_t> padded(f);
  padded.resize(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t bytes = 0;
  bool interleaved = true;
  const double t0 = cpuSeconds();
  for (auto _ : state) {
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    cc->request_sample_fmt = AV_SAMPLE_FMT_S16;
    avcodec_open2(cc, codec, nullptr);
    AVCodecParserContext* parser = av_parser_init(codec->id);
    const uint8_t* p = padded.data();
    int left = int(f.size());
    auto drain = [&] {
      while (avcodec_receive_frame(cc, frame) == 0) {
        interleaved = interleaved && frame->format == AV_SAMPLE_FMT_S16;
        bytes += int64_t(frame->nb_samples) * 2 * state.range(2);
        benchmark::DoNotOptimize(frame->data[0]);
      }
    };
    for (;;) {
      uint8_t* data = nullptr;
      int size = 0;
      // With the input used up, an empty call flushes the parser's last frame.
      const int used = av_parser_parse2(parser, cc, &data, &size, left ? p : nullptr, left, AV_NOPTS_VALUE,
                                        AV_NOPTS_VALUE, 0);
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
  }
  const double cpu = cpuSeconds() - t0;
  av_frame_free(&frame);
  av_packet_free(&pkt);
  if (!interleaved) state.SkipWithError("libavcodec gave no interleaved 16-bit output");
  finish(state, cpu, "avcodec");
  state.SetBytesProcessed(bytes);
}

void files(benchmark::internal::Benchmark* b) {
  b->ArgNames({"layer", "kbps", "ch"});
  for (const int layer : {3, 2})
    for (const int channels : {2, 1})
      for (const int rate : {128, layer == 2 && channels == 1 ? 192 : 320}) b->Args({layer, rate, channels});
  b->Unit(benchmark::kMillisecond);
}

// The anchors run first: our rows compare against their times.
BENCHMARK(mpg123Default)->Apply(files);
BENCHMARK(mpg123Generic)->Apply(files);
BENCHMARK(libavcodec)->Apply(files);
BENCHMARK(ours)->Apply(files);
BENCHMARK(headerScan)->Args({3, 128, 2})->Args({2, 128, 2})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
