// A full-screen program whose window loses the focus waits in the pump until
// the window is active again, with its input let go, its sound held and its
// clock standing still; the suspensions that are asked for still end a run
// that has no debugger.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "linked.h"
#include "window_events.h"
#include "vexil/clock.h"
#include "vexil/runtime.h"
#include "vexil/testing/debugger.h"
#include "vexil/testing/runtime_run.h"

// A namespace of its own: the test sources are built as one unit.
namespace vx::away {
namespace {

using test::linked;
using test::pushWindowEvent;

std::vector<std::string> g_events;
void note(const std::string& e) { g_events.push_back(e); }

struct FakeInput final : InputSink {
  void keyPress(int c) override { note("press " + std::to_string(c)); }
  void keyRelease(int c) override { note("release " + std::to_string(c)); }
  void mousePress(int) override {}
  void mouseRelease(int) override {}
  void mouseMove(int, int) override {}
  void mouseWheel(int) override {}
  void resetAll() override { note("reset"); }
};

struct FakeDisplay final : DisplayDevice {
  uint32_t frontChanges() override { return 0; }
  bool present() override { return true; }
  void backup() override { note("backup"); }
  void restore() override { note("restore"); }
  static DisplayDevice* open(Runtime&, const DisplaySetup&) { return new FakeDisplay; }
};

struct FakeAudio final : AudioService {
  void holdOutput(bool held) override { note(held ? "sound held" : "sound on"); }
};

void pushAltTabRelease() {
  SDL_Event ev{};
  ev.type = SDL_KEYUP;
  ev.key.keysym.scancode = SDL_SCANCODE_TAB;
  ev.key.keysym.mod = KMOD_LALT;
  SDL_PushEvent(&ev);
}

// Input, sound and a full-screen display, as a game has them.  The input is
// let go (reset) once more as the run closes.
void openFullScreen() {
  static FakeInput input;
  Runtime& rt = *currentRuntime();
  rt.openInput(&input);
  ASSERT_TRUE(rt.openAudio(std::make_unique<FakeAudio>()));
  ASSERT_NE(rt.openGraphics(640, 480, 0, 0, 0), nullptr);
  g_events.clear();
}

// A run without a debugger, as the game runs: the default debugger, whose
// stop ends the program.
std::string runReleased(const std::function<void()>& body) {
  return vxtest::runProgram(vxtest::modules({}), body, {.debug = false}).error;
}

class system_Away : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    Runtime::setDisplayOpener(&FakeDisplay::open);
  }
  void TearDown() override {
    setClock(nullptr);
    Runtime::setDisplayOpener(nullptr);
  }
};

TEST_F(system_Away, LeavingTheWindowWaitsForItAndComesBackWhereItWas) {
  static const struct Case {
    const char* what;
    std::function<void()> leave;
    Uint8 back;
  } cases[] = {
      {"focus lost", [] { pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST); }, SDL_WINDOWEVENT_FOCUS_GAINED},
      {"minimised", [] { pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED); }, SDL_WINDOWEVENT_RESTORED},
      {"Alt+Tab", pushAltTabRelease, SDL_WINDOWEVENT_FOCUS_GAINED},
  };
  for (const Case& c : cases) {
    static const Case* now;
    now = &c;
    g_events.clear();
    const std::string result = runReleased([] {
      Runtime& rt = *currentRuntime();
      openFullScreen();
      now->leave();
      // What the pump sees while it waits.
      Runtime::postCall([](void* r) { note(static_cast<Runtime*>(r)->suspended() ? "waiting" : "running"); },
                        &rt);
      std::atomic<bool> sentBack{false};
      std::jthread back([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sentBack = true;
        pushWindowEvent(now->back);
      });
      const bool running = rt.idle();
      back.join();
      EXPECT_TRUE(running) << now->what;
      EXPECT_TRUE(sentBack) << now->what << ": the pump returned before the window came back";
      EXPECT_FALSE(rt.suspended()) << now->what;
      note("goes on");
    });
    EXPECT_EQ(result, "") << c.what;
    EXPECT_EQ(g_events, (std::vector<std::string>{"backup", "reset", "sound held", "waiting", "reset", "restore",
                                                  "sound on", "goes on", "reset"}))
        << c.what;
  }
}

TEST_F(system_Away, ClosingOrEndingWhileAwayEndsTheRun) {
  static const struct Case {
    const char* what;
    void (*end)();
  } cases[] = {
      {"end request", [] { runtimeGetRuntime()->requestEnd(); }},
      {"window closed", [] { pushWindowEvent(SDL_WINDOWEVENT_CLOSE); }},
  };
  for (const Case& c : cases) {
    static const Case* now;
    now = &c;
    g_events.clear();
    const std::string result = runReleased([] {
      Runtime& rt = *currentRuntime();
      openFullScreen();
      pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
      std::jthread ender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        now->end();
      });
      const bool running = rt.idle();  // waits until the end comes
      ender.join();
      EXPECT_FALSE(running) << now->what;
      note("ended");
    });
    EXPECT_EQ(result, "") << c.what;
    EXPECT_EQ(g_events, (std::vector<std::string>{"backup", "reset", "sound held", "ended", "reset"})) << c.what;
  }
}

// Stop and a pause request still end a run without a debugger, also in full
// screen, where the suspension follows the window's loss of the focus.
TEST_F(system_Away, AskedSuspensionsStillEndARunWithoutDebugger) {
  static const struct Case {
    const char* what;
    void (*body)();
  } cases[] = {
      {"Stop", [] { linked<void (*)()>("Stop")(); }},
      {"pause request",
       [] {
         Runtime::postPause();
         currentRuntime()->idle();
       }},
      {"Stop in full screen",
       [] {
         openFullScreen();
         linked<void (*)()>("Stop")();
         pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
         currentRuntime()->idle();
       }},
  };
  for (const Case& c : cases) {
    static const Case* now;
    now = &c;
    g_events.clear();
    const std::string result = runReleased([] {
      now->body();
      note("not ended");
    });
    EXPECT_EQ(result, "") << c.what;
    EXPECT_TRUE(std::find(g_events.begin(), g_events.end(), "not ended") == g_events.end()) << c.what;
  }
}

// Five seconds away leave MilliSecs, the frame timers and Delay where they
// were; five seconds in front count in full.
TEST_F(system_Away, TimeAwayIsNotTheProgramsTime) {
  static VirtualClock vc;
  setClock(&vc);
  static bool away;
  for (const bool a : {true, false}) {
    away = a;
    runReleased([] {
      auto MilliSecs = linked<int32_t (*)()>("%MilliSecs");
      auto CreateTimer = linked<int32_t (*)(int32_t)>("%CreateTimer%hertz");
      auto WaitTimer = linked<int32_t (*)(int32_t)>("%WaitTimer%timer");
      auto Delay = linked<void (*)(int32_t)>("Delay%millisecs");
      Runtime& rt = *currentRuntime();
      openFullScreen();
      const auto fiveSeconds = [] {
        if (away) pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        Runtime::postCall([](void*) { vc.advance(5000 * kNsPerMs); }, nullptr);
        if (away) pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
      };
      const int32_t timer = CreateTimer(10);  // 100 ms
      const int32_t before = MilliSecs();
      fiveSeconds();
      ASSERT_TRUE(rt.idle());
      const int32_t passed = MilliSecs() - before;
      if (away) {
        EXPECT_LT(passed, 10);  // a millisecond a reading on this clock
        EXPECT_EQ(WaitTimer(timer), 1);
      } else {
        EXPECT_GE(passed, 5000);
        EXPECT_LT(passed, 5010);
        EXPECT_EQ(WaitTimer(timer), 50);
      }
      // The absence falls inside a Delay (its first pump).
      fiveSeconds();
      const int64_t start = vc.now();
      const int32_t msStart = MilliSecs();
      Delay(100);
      EXPECT_GE(vc.now() - start, (away ? 5100 : 5000) * kNsPerMs);
      if (away) {
        EXPECT_GE(MilliSecs() - msStart, 100);
        EXPECT_LT(MilliSecs() - msStart, 110);
      }
    });
  }
}

}  // namespace
}  // namespace vx::away
