// Decoding speed of MPEG audio: 20 s of 44.1 kHz stereo music-like sound as
// layer II (192 kbit/s) and layer III (128 kbit/s), made by sox, decoded
// whole by our decoder and by libavcodec's float decoders in the same run,
// and the header scan that sizes a sample before it is decoded.
// The "x_realtime" counter is seconds of sound per second of CPU.
extern "C" {
#include <libavcodec/avcodec.h>
}
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "internal/audsys_mpeg.h"
#include "vexil/testing/files.h"

namespace {

constexpr double kSeconds = 20.0;

std::vector<uint8_t> makeFile(const char* ext, const char* rate) {
  vxtest::TempDir dir("audsys_mpeg_bench");
  const std::string out = dir / (std::string("x.") + ext);
  const std::string cmd = std::string(AUDSYS_SOX) + " -n -r 44100 -c 2 -C " + rate + " " + out +
                          " synth 20 sine 220-880 sine 330-1320 pinknoise gain -6 >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return vxtest::readBytes(out);
}

const std::vector<uint8_t>& file(int layer) {
  static const std::vector<uint8_t> mp2 = makeFile("mp2", "192");
  static const std::vector<uint8_t> mp3 = makeFile("mp3", "128");
  return layer == 2 ? mp2 : mp3;
}

void ours(benchmark::State& state) {
  const std::vector<uint8_t>& f = file(int(state.range(0)));
  if (f.empty()) {
    state.SkipWithError("sox could not make the file");
    return;
  }
  MpegDecoder* d = mpegCreate();
  std::vector<int16_t> pcm(2304);
  int64_t bytes = 0;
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
  mpegDestroy(d);
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(bytes);
}

// Counting a file's frames by their headers alone, as a sample load does
// before decoding to make the sample exactly as long as its frames.
void headerScan(benchmark::State& state) {
  const std::vector<uint8_t>& f = file(int(state.range(0)));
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
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void libavcodec(benchmark::State& state) {
  const std::vector<uint8_t>& f = file(int(state.range(0)));
  if (f.empty()) {
    state.SkipWithError("sox could not make the file");
    return;
  }
  const AVCodec* codec = avcodec_find_decoder_by_name(state.range(0) == 2 ? "mp2float" : "mp3float");
  std::vector<uint8_t> padded(f);
  padded.resize(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    avcodec_open2(cc, codec, nullptr);
    AVCodecParserContext* parser = av_parser_init(codec->id);
    const uint8_t* p = padded.data();
    int left = int(f.size());
    for (;;) {
      uint8_t* data = nullptr;
      int size = 0;
      const int used = av_parser_parse2(parser, cc, &data, &size, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      p += used;
      left -= used;
      if (size) {
        pkt->data = data;
        pkt->size = size;
        avcodec_send_packet(cc, pkt);
        while (avcodec_receive_frame(cc, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
      } else if (left == 0) {
        break;
      }
    }
    av_parser_close(parser);
    avcodec_free_context(&cc);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(ours)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(headerScan)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(libavcodec)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
