// Main-thread CPU of the shipped game program on two screens that wait for
// the player: the intro's title picture and the main menu.  The program runs
// on an X server as a player runs it (SDL_VIDEODRIVER=x11; Xvfb through
// cmake/run_on_xvfb.sh does); a key skips the first chase of the intro, the
// title is watched for 10 s, another key leaves it for the main menu, which
// is watched for 10 s once its pointer has come to rest.  The CPU time is the
// main thread's utime + stime from /proc/<pid>/task/<pid>/stat.  Each screen
// is looked at before and after its stretch; a stretch the screen did not
// fill (a busy machine that let the title end first) is an error, not a
// figure.  Counters: "title_pct" and "menu_pct" (percent of one core) and
// their ratio; the manual time is the title's CPU seconds per second.
// Skipped without an X display and xdotool.
//   SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy cmake/run_on_xvfb.sh
//       build/game/logic/tests/bench_game_idle [program]
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "vexil/testing/bench_stats.h"
#include "vexil/testing/files.h"
#include "vexil/testing/wait.h"

namespace {

using namespace std::chrono_literals;

// The program measured: the build's unless the command line names another.
std::string g_program = VX_RUNTIME_PROGRAM;

constexpr auto kStretch = 10s;
constexpr std::chrono::milliseconds kSlow = 60s;
// How long a press may go unanswered before it is made again.
constexpr std::chrono::milliseconds kRetry = 5s;
constexpr auto kPoll = std::chrono::milliseconds(20);

class Program : e2e::Glyphs {
 public:
  explicit Program(const std::string& data) : dir_("vxbench_idle") {
    gametest::copyGameData(dir_.path());
    loadFrom(data);
    title_ = e2e::load(data + "/Intro/Title.png");
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts the program in its folder; false when no window comes.
  bool start() {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(127);
      execl(g_program.c_str(), g_program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0 || !vxtest::waitUntil([&] { return e2e::windowShown() || !running(); }, kSlow, kPoll)) return false;
    // With no window manager the keyboard goes to the window under the pointer.
    return running() && std::system("xdotool mousemove 320 240") == 0;
  }

  bool running() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  pid_t pid() const { return pid_; }

  // The title picture fills the screen above its line of text.
  bool onTitle() const {
    const e2e::Picture p = e2e::screen();
    if (p.w != 640 || title_.w != 640) return false;
    int same = 0, looked = 0;
    for (int y = 4; y < 370; y += 12)
      for (int x = 4; x < 640; x += 12, ++looked) same += e2e::close(p.at(x, y), title_.at(x, y));
    return same * 20 >= looked * 19;
  }
  // A chase: the line under it without the title picture.
  bool onChase() const {
    const e2e::Picture p = e2e::screen();
    return smallCentred(p, "PRESS FIRE TO SKIP", 380) && !onTitle();
  }
  bool onMainMenu() const { return bigCentred(e2e::screen(), "MAIN MENU", 340); }

  template <typename Shown>
  bool waitFor(Shown shown, std::chrono::milliseconds limit = kSlow) {
    return vxtest::waitUntil([&] { return running() && shown(); }, limit, kPoll);
  }

  // Presses a key until `after` shows; again only while `before` still
  // shows a while after a press (the game saw no frame with the key down).
  template <typename After, typename Before>
  bool pressUntil(After after, Before before) {
    const auto end = std::chrono::steady_clock::now() + kSlow;
    while (std::chrono::steady_clock::now() < end && running()) {
      if (std::system(("xdotool " + e2e::tapArgs("shift")).c_str()) != 0) return false;
      if (waitFor(after, kRetry)) return true;
      if (!before()) return false;
    }
    return false;
  }

  // The main thread's share of a core over the stretch, or -1 when the
  // screen did not stay for all of it.
  template <typename Shown>
  double share(Shown shown) {
    const double from = vxtest::cpuSeconds(pid_, pid_);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kStretch);
    const double to = vxtest::cpuSeconds(pid_, pid_);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (from < 0 || to < 0 || !shown()) return -1;
    return (to - from) / wall * 100.0;
  }

 private:
  vxtest::TempDir dir_;
  e2e::Picture title_;
  pid_t pid_ = -1;
};

void BM_IdleScreens(benchmark::State& state) {
  if (!e2e::canDrive()) {
    state.SkipWithError("needs SDL_VIDEODRIVER=x11, an X display and xdotool (cmake/run_on_xvfb.sh gives one)");
    return;
  }
  double title = 0, menu = 0;
  for (auto _ : state) {
    Program game(VX_GAME_DATA_DIR);
    if (!game.start()) {
      state.SkipWithError("no window");
      return;
    }
    // The notice screen, then the first chase: a key skips to the title.
    if (!game.waitFor([&] { return game.onChase(); })) {
      state.SkipWithError("no chase");
      return;
    }
    if (!game.pressUntil([&] { return game.onTitle(); }, [&] { return game.onChase(); })) {
      state.SkipWithError("no title");
      return;
    }
    title = game.share([&] { return game.onTitle(); });
    if (title < 0) {
      state.SkipWithError("the title did not stay for the whole stretch");
      return;
    }
    // A key on the title skips it and the last chase.
    if (!game.pressUntil([&] { return game.onMainMenu(); }, [&] { return game.onTitle(); })) {
      state.SkipWithError("no main menu");
      return;
    }
    // The menu pointer glides in over 300 ms.
    std::this_thread::sleep_for(1s);
    menu = game.share([&] { return game.onMainMenu(); });
    if (menu < 0) {
      state.SkipWithError("the main menu did not stay for the whole stretch");
      return;
    }
    state.SetIterationTime(title / 100.0);
  }
  state.counters["title_pct"] = title;
  state.counters["menu_pct"] = menu;
  state.counters["title_over_menu"] = menu > 0 ? title / menu : 0;
}

BENCHMARK(BM_IdleScreens)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// One argument after the benchmark's own: another build of the program to
// measure (a copy kept from before a change, say).
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] [program]\n", argv[0]);
    return 1;
  }
  if (argc == 2) g_program = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
