// Start-up time of the shipped game program: from fork to exit of a run
// whose input script ends it at the step after its first Flip (the notice
// screen), so the notice screen's hold and the intro are not counted.
// Anchor in the same run: the whole run of the hello example program.
// An iteration is one round that runs both, one after the other (which one
// goes first turns from round to round); the game's wall time is the manual
// time.  Counters: the game's median, 95th percentile and child CPU time,
// the hello program's median, and "ratio_to_hello", the median over the
// rounds of the game's wall time over the hello program's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

double nowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Sample {
  double wall = 0, cpu = 0;
  int status = -1;
};

// One run of `program` in `dir` with `env` added; wall time and child CPU.
Sample runOnce(const std::string& program, const std::string& dir, const std::vector<std::string>& env) {
  Sample s;
  const double t0 = nowSeconds();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  s.wall = nowSeconds() - t0;
  s.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return s;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

// The game's folder: a copy of the build's Data and the start-up script.
const std::string& gameFolder() {
  static const std::string dir = [] {
    fs::path d = fs::temp_directory_path() / ("vxbench_startup_" + std::to_string(getpid()));
    fs::create_directories(d);
    fs::copy(VX_GAME_DATA_DIR, d / "Data", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The notice screen's Flip waits for step 1 and shows the picture after
    // it; at step 1 the front is still blank, so the run ends at step 2.
    std::ofstream(d / "startup.txt") << "# the step after the notice screen's first Flip\n2 end\n";
    std::atexit([] { std::error_code ec; fs::remove_all(gameFolder(), ec); });
    return d.string();
  }();
  return dir;
}

// Both programs run on SDL's dummy drivers.
std::vector<std::string> headless() { return {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}; }

double median(const std::vector<double>& v) { return percentile(v, 0.5); }

void BM_GameStartup(benchmark::State& state) {
  const std::string dir = gameFolder();
  std::vector<std::string> env = headless();
  env.push_back("VEXIL_INPUT_SCRIPT=" + dir + "/startup.txt");
  std::vector<Sample> game, hello;
  std::vector<double> ratios;
  for (auto _ : state) {
    const bool gameFirst = game.size() % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == gameFirst)
        game.push_back(runOnce(VX_RUNTIME_PROGRAM, dir, env));
      else
        hello.push_back(runOnce(VX_HELLO_PROGRAM, fs::temp_directory_path().string(), headless()));
    }
    state.SetIterationTime(game.back().wall);
    ratios.push_back(game.back().wall / hello.back().wall);
  }
  bool ok = true;
  for (const std::vector<Sample>* runs : {&game, &hello})
    for (const Sample& s : *runs) ok = ok && s.status == 0;
  if (!ok) {
    state.SkipWithError("a program did not end with status 0");
    return;
  }
  std::vector<double> wall, cpu, helloWall;
  for (const Sample& s : game) {
    wall.push_back(s.wall * 1e3);
    cpu.push_back(s.cpu * 1e3);
  }
  for (const Sample& s : hello) helloWall.push_back(s.wall * 1e3);
  state.counters["median_ms"] = median(wall);
  state.counters["p95_ms"] = percentile(wall, 0.95);
  state.counters["cpu_median_ms"] = median(cpu);
  state.counters["hello_median_ms"] = median(helloWall);
  state.counters["ratio_to_hello"] = median(ratios);
}

BENCHMARK(BM_GameStartup)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
