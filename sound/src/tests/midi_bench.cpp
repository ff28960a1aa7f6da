// 60 s of a dense sixteen-channel General MIDI song at 44.1 kHz: rendered by
// the library (offline device, integer mixer kind, the song in the music
// unit) beside the synthesiser alone with the same settings and soundfont
// writing the same frames into a buffer.  The library's overhead is the
// ratio of the two times; the paired benchmark measures it in turns.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <vector>

#include "audsys/audsys.h"
#include "audsys/audtrk.h"
#include "internal/audsys_internal.h"
#include "vexil/testing/smf_writer.h"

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

bool haveSoundfont(benchmark::State& state) {
  if (std::ifstream(kSoundfont).good()) return true;
  state.SkipWithError("no General MIDI soundfont");
  return false;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The calling thread's processor time: on a loaded machine it leaves out
// the time spent waiting for a processor, which the wall clock counts.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The library with the song loaded; each pass starts it and renders 60 s.
class Library {
 public:
  Library() {
    audsysSetMixerType(7);
    AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
    if (!AUDSYS_Startup(kRate, 32, AUDSYS_INIT_USEDEFAULTMIDISYNTH)) return;
    const smf::Bytes& file = denseSong();
    song_ = AUDTRK_Song_ImportMemory(file.data(), int32_t(file.size()));
  }
  ~Library() {
    if (song_) AUDTRK_Song_Release(song_);
    AUDSYS_Shutdown();
  }
  bool ok() const { return song_ != nullptr; }
  void pass() {
    AUDTRK_Song_Start(song_);
    for (int done = 0; done < kRate * kSeconds; done += kChunk) AUDSYS_Offline_Render(out_.data(), kChunk);
    benchmark::DoNotOptimize(out_.data());
  }

 private:
  TrackerSong* song_ = nullptr;
  std::vector<int16_t> out_ = std::vector<int16_t>(size_t(kChunk) * 2);
};

// The synthesiser alone with the library's settings: the mix rate, the
// sequencer on the rendered frames, its defaults otherwise (polyphony,
// interpolation, gain, reverb and chorus).
class SynthesiserAlone {
 public:
  SynthesiserAlone() {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
    fluid_settings_setstr(settings_, "player.timing-source", "sample");
    synth_ = new_fluid_synth(settings_);
    ok_ = synth_ && fluid_synth_sfload(synth_, kSoundfont, 1) != FLUID_FAILED;
  }
  ~SynthesiserAlone() {
    if (synth_) delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  bool ok() const { return ok_; }
  void pass() {
    const smf::Bytes& file = denseSong();
    fluid_synth_system_reset(synth_);
    fluid_player_t* player = new_fluid_player(synth_);
    fluid_player_add_mem(player, file.data(), file.size());
    fluid_player_play(player);
    for (int done = 0; done < kRate * kSeconds; done += kChunk)
      fluid_synth_write_float(synth_, kChunk, out_.data(), 0, 2, out_.data(), 1, 2);
    benchmark::DoNotOptimize(out_.data());
    fluid_player_stop(player);
    delete_fluid_player(player);
  }

 private:
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  bool ok_ = false;
  std::vector<float> out_ = std::vector<float>(size_t(kChunk) * 2);
};

void setRealtime(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One of the two alone, passes one after the other.
template <class Renderer>
void BM_Alone(benchmark::State& state) {
  if (!haveSoundfont(state)) return;
  Renderer r;
  if (!r.ok()) {
    state.SkipWithError("the renderer did not start");
    return;
  }
  for (auto _ : state) r.pass();
  setRealtime(state);
}
BENCHMARK_TEMPLATE(BM_Alone, Library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Alone, SynthesiserAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in turns within each iteration (which goes first alternates), so a
// machine whose load changes meets both alike: the counters give each
// one's fastest pass in processor time and their ratio, the library's
// overhead (ratio_wall: the same on the wall clock).  Both render on this
// thread.
void BM_LibraryOverSynthesiser(benchmark::State& state) {
  if (!haveSoundfont(state)) return;
  Library lib;
  SynthesiserAlone alone;
  if (!lib.ok() || !alone.ok()) {
    state.SkipWithError("no library or synthesiser");
    return;
  }
  double libBest = 1e30, aloneBest = 1e30, libWall = 1e30, aloneWall = 1e30;
  bool libFirst = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int turn = 0; turn < 2; ++turn) {
      const auto from = std::chrono::steady_clock::now();
      const double cpu = threadSeconds();
      const bool library = (turn == 0) == libFirst;
      if (library)
        lib.pass();
      else
        alone.pass();
      double& best = library ? libBest : aloneBest;
      double& wall = library ? libWall : aloneWall;
      best = std::min(best, threadSeconds() - cpu);
      wall = std::min(wall, secondsSince(from));
    }
    libFirst = !libFirst;
    state.SetIterationTime(secondsSince(start));
  }
  state.counters["library_ms"] = libBest * 1e3;
  state.counters["alone_ms"] = aloneBest * 1e3;
  state.counters["ratio"] = libBest / aloneBest;
  state.counters["ratio_wall"] = libWall / aloneWall;
}
BENCHMARK(BM_LibraryOverSynthesiser)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
