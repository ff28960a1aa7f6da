// Whole-song renders at 44,100 Hz: a generated 8-channel XM, a generated
// 16-channel IT with instruments and background voices, and installed
// modules when there are any; ours on the offline device (integer kind 7,
// the runtime's, and floating-point kind 5) beside libxmp and libopenmpt
// with linear interpolation.  Every row renders the same length, libxmp's
// first pass of the song: a song that loops back never ends here, and a
// player that stops at its loop would otherwise do less work.  The time
// column thus compares equal work; "x_realtime" is seconds of sound per
// second of CPU.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <filesystem>
#include <fstream>

#include "audsys/audsys.h"
#include "audsys/audtrk.h"
#include "internal/audtrk_internal.h"
#include "vexil/testing/tracker_writer.h"

using namespace tracker_test;

namespace {

constexpr int kRate = 44100;
constexpr int kChunk = 1024;

// A dense song: every channel plays a note every other row, with volume
// slides and vibrato, over four patterns.
SongSpec denseSong(int channels, int noteBase) {
  SongSpec s;
  s.channels = channels;
  s.samples = {SampleSpec{Wave::Sine, 4000, 50, true, Loop::Forward, 0, 0, 56},
               SampleSpec{Wave::Square, 3000, 40, false, Loop::Forward, 500, 1000, 48},
               SampleSpec{Wave::Noise, 2000, 10, false, Loop::None, 0, 0, 40}};
  s.patterns.resize(4);
  s.orders = {0, 1, 2, 3};
  for (int p = 0; p < 4; ++p)
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < channels; ++c) {
        if ((r + c) % 2) continue;
        s.patterns[size_t(p)].at(r, c) = {uint8_t(noteBase + (r * 5 + c * 7 + p * 3) % 36), uint8_t(1 + (r + c) % 3), 0,
                                          uint8_t(r % 4 == 0 ? 4 : 0), uint8_t(r % 4 == 0 ? 0x34 : 0)};
      }
  return s;
}

Bytes xmSong() {
  SongSpec s = denseSong(8, 37);
  s.instruments.resize(3);
  for (int i = 0; i < 3; ++i) {
    s.instruments[size_t(i)].samples = {i};
    s.instruments[size_t(i)].volume = {{{0, 64}, {10, 48}, {40, 20}, {80, 0}}, 1};
    s.instruments[size_t(i)].fadeout = 400;
  }
  return writeXm(s);
}

Bytes itSong() {
  SongSpec s = denseSong(16, 37);
  ItOptions opt;
  opt.instrumentMode = true;
  for (int i = 0; i < 3; ++i) {
    ItInstrumentSpec in;
    in.sample = i + 1;
    in.nna = 3;  // the old note fades out in the background
    in.fadeout = 64;
    in.volume = {{{0, 64}, {20, 40}, {60, 0}}, 1};
    opt.instruments.push_back(in);
  }
  return writeIt(s, opt);
}

struct Module {
  std::string name;
  Bytes bytes;
  int64_t frames = 0;  // libxmp's first pass
};

// The frames of libxmp's first pass, in whole chunks; 0 when it refuses
// the song.
int64_t firstPassFrames(const Bytes& bytes) {
  xmp_context c = xmp_create_context();
  int64_t frames = 0;
  if (xmp_load_module_from_memory(c, bytes.data(), long(bytes.size())) == 0) {
    std::vector<int16_t> out(size_t(kChunk) * 2);
    xmp_start_player(c, kRate, 0);
    while (xmp_play_buffer(c, out.data(), kChunk * 4, 1) == 0) frames += kChunk;
    xmp_end_player(c);
    xmp_release_module(c);
  }
  xmp_free_context(c);
  return frames;
}

const std::vector<Module>& modules() {
  static const std::vector<Module> list = [] {
    std::vector<Module> m = {{"generated_8ch.xm", xmSong()}, {"generated_16ch_instruments.it", itSong()}};
    for (const char* path : {"/usr/share/games/tecnoballz/musics/tecnoballz.mod",
                             "/usr/share/games/heroes/mod/heroes01.xm", "/usr/share/games/pingus/data/music/gd-cancn.it"}) {
      std::ifstream f(path, std::ios::binary);
      if (f) m.push_back({std::filesystem::path(path).filename(), Bytes(std::istreambuf_iterator<char>(f), {})});
    }
    for (Module& x : m) x.frames = firstPassFrames(x.bytes);
    return m;
  }();
  return list;
}

void report(benchmark::State& state, int64_t frames) {
  state.counters["x_realtime"] =
      benchmark::Counter(double(frames) / kRate * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Ours(benchmark::State& state, int kind, size_t index) {
  const Module& m = modules()[index];
  audsysSetMixerType(kind);
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  if (!AUDSYS_Startup(kRate, 64, 1)) {
    state.SkipWithError("start-up failed");
    return;
  }
  TrackerSong* song = AUDTRK_Song_ImportMemory(m.bytes.data(), int32_t(m.bytes.size()));
  if (!song) {
    state.SkipWithError("the song does not load");
    AUDSYS_Shutdown();
    return;
  }
  std::vector<int16_t> out(size_t(kChunk) * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    AUDTRK_Song_Start(song);
    for (frames = 0; frames < m.frames; frames += kChunk) AUDSYS_Offline_Render(out.data(), kChunk);
  }
  report(state, frames);
  state.counters["song_s"] = double(frames) / kRate;
  AUDTRK_Song_Release(song);
  AUDSYS_Shutdown();
}

void BM_Xmp(benchmark::State& state, size_t index) {
  const Module& m = modules()[index];
  xmp_context c = xmp_create_context();
  if (xmp_load_module_from_memory(c, m.bytes.data(), long(m.bytes.size())) != 0) {
    state.SkipWithError("libxmp refuses the song");
    xmp_free_context(c);
    return;
  }
  std::vector<int16_t> out(size_t(kChunk) * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    xmp_start_player(c, kRate, 0);
    xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    for (frames = 0; frames < m.frames; frames += kChunk) xmp_play_buffer(c, out.data(), kChunk * 4, 0);
    xmp_end_player(c);
  }
  report(state, frames);
  state.counters["song_s"] = double(frames) / kRate;
  xmp_release_module(c);
  xmp_free_context(c);
}

void BM_OpenMpt(benchmark::State& state, size_t index) {
  const Module& m = modules()[index];
  openmpt_module* mod = openmpt_module_create_from_memory2(m.bytes.data(), m.bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) {
    state.SkipWithError("libopenmpt refuses the song");
    return;
  }
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  openmpt_module_set_repeat_count(mod, -1);  // on past its loop, as far as the others go
  std::vector<int16_t> out(size_t(kChunk) * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    openmpt_module_set_position_seconds(mod, 0.0);
    for (frames = 0; frames < m.frames; frames += kChunk)
      if (openmpt_module_read_interleaved_stereo(mod, kRate, kChunk, out.data()) == 0) break;
  }
  report(state, frames);
  state.counters["song_s"] = double(frames) / kRate;
  openmpt_module_destroy(mod);
}

const bool registered = [] {
  for (size_t i = 0; i < modules().size(); ++i) {
    const std::string& n = modules()[i].name;
    if (modules()[i].frames <= 0) continue;  // no length to render
    benchmark::RegisterBenchmark(("ours_kind7/" + n).c_str(), BM_Ours, 7, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ours_kind5/" + n).c_str(), BM_Ours, 5, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("libxmp/" + n).c_str(), BM_Xmp, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("libopenmpt/" + n).c_str(), BM_OpenMpt, i)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
