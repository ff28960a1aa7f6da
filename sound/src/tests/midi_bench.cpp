// 60 s of a dense sixteen-channel General MIDI song at 44.1 kHz: rendered by
// the library (offline device, integer mixer kind, the song in the music
// unit) beside the synthesiser alone with the same settings and soundfont
// writing the same frames into a buffer.  The library's overhead is the
// ratio of the two times.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <fstream>
#include <vector>

#include "audsys/audsys.h"
#include "audsys/audtrk.h"
#include "internal/audsys_internal.h"
#include "smf_writer.h"

namespace {

constexpr const char* kSoundfont = "/usr/share/sounds/sf2/default-GM.sf2";
constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kChunk = 4410;

// Sixteen channels of eighth notes at 120 beats a minute for 60 s.
const smf::Bytes& denseSong() {
  static const smf::Bytes song = [] {
    smf::Song s;
    s.track(0).tempo(0, 500000);
    const int drums[4] = {35, 38, 42, 46};
    for (int ch = 0; ch < 16; ++ch) {
      smf::Track& t = s.track(size_t(ch + 1));
      if (ch != 9) t.program(0, ch, (ch * 9 + 1) % 128);
      for (int i = 0; i < kSeconds * 4; ++i) {
        const uint32_t at = uint32_t(i * 240);
        if (ch == 9)
          t.note(at, ch, drums[i % 4], 100, 60);
        else
          t.note(at, ch, 36 + (ch * 5 + i * 7) % 48, 60 + (i * 13 + ch) % 60, 200);
      }
      t.end(uint32_t(kSeconds * 960));
    }
    return s.bytes();
  }();
  return song;
}

void BM_Library(benchmark::State& state) {
  if (!std::ifstream(kSoundfont).good()) {
    state.SkipWithError("no General MIDI soundfont");
    return;
  }
  audsysSetMixerType(7);
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  if (!AUDSYS_Startup(kRate, 32, AUDSYS_INIT_USEDEFAULTMIDISYNTH)) {
    state.SkipWithError("no library");
    return;
  }
  const smf::Bytes& file = denseSong();
  TrackerSong* song = AUDTRK_Song_ImportMemory(file.data(), int32_t(file.size()));
  std::vector<int16_t> out(size_t(kChunk) * 2);
  for (auto _ : state) {
    AUDTRK_Song_Start(song);
    for (int done = 0; done < kRate * kSeconds; done += kChunk) AUDSYS_Offline_Render(out.data(), kChunk);
    benchmark::DoNotOptimize(out.data());
  }
  AUDTRK_Song_Release(song);
  AUDSYS_Shutdown();
  state.counters["x_realtime"] =
      benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Library)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SynthesiserAlone(benchmark::State& state) {
  if (!std::ifstream(kSoundfont).good()) {
    state.SkipWithError("no General MIDI soundfont");
    return;
  }
  for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", kRate);
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_synth_t* synth = new_fluid_synth(settings);
  fluid_synth_sfload(synth, kSoundfont, 1);
  const smf::Bytes& file = denseSong();
  std::vector<float> out(size_t(kChunk) * 2);
  for (auto _ : state) {
    fluid_synth_system_reset(synth);
    fluid_player_t* player = new_fluid_player(synth);
    fluid_player_add_mem(player, file.data(), file.size());
    fluid_player_play(player);
    for (int done = 0; done < kRate * kSeconds; done += kChunk)
      fluid_synth_write_float(synth, kChunk, out.data(), 0, 2, out.data(), 1, 2);
    benchmark::DoNotOptimize(out.data());
    fluid_player_stop(player);
    delete_fluid_player(player);
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  state.counters["x_realtime"] =
      benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SynthesiserAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
