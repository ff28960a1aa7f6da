// Deterministic runs at the window's level: when the frame hook runs, what
// the clock and the window's input do with and without it, and the input
// script's reader.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime_internal.h"
#include "vexil/clock.h"
#include "vexil/frames.h"
#include "vexil/runtime.h"
#include "vexil/testing/debugger.h"
#include "vexil/testing/files.h"
#include "vexil/testing/runtime_run.h"

namespace vx {
namespace {

// Calls on the input sink are appended in arrival order, so one comparison checks both which calls
// came and in what order. The list outlives each test, so SetUp empties it.
std::vector<std::string> g_frameEvents;

// Mouse releases and wheel turns leave no entry here, so a log without them proves nothing about
// those two. The tests using this sink push keys, a button press and window events.
struct Input final : InputSink {
  void keyPress(int c) override { g_frameEvents.push_back("press " + std::to_string(c)); }
  void keyRelease(int c) override { g_frameEvents.push_back("release " + std::to_string(c)); }
  void mousePress(int b) override { g_frameEvents.push_back("mouse " + std::to_string(b)); }
  void mouseRelease(int) override {}
  void mouseMove(int, int) override { g_frameEvents.push_back("move"); }
  void mouseWheel(int) override {}
  void resetAll() override { g_frameEvents.push_back("reset"); }
  // Granting the devices and logging the call makes a direct-input acquisition visible: had the
  // deterministic run asked for them, "acquire" would stand in the list.
  bool acquire() override {
    g_frameEvents.push_back("acquire");
    return true;
  }
};

struct Display final : DisplayDevice {
  uint32_t frontChanges() override { return 1; }
  bool present() override { return true; }
  static DisplayDevice* open(Runtime&, const DisplaySetup&) { return new Display; }
};

// Runs `body` as a program's entry with no command modules, in a debug run.
void runProgram(const std::function<void()>& body) { vxtest::runProgram(vxtest::modules({}), body); }

// The zeroed event leaves the repeat flag at 0, so the key counts as freshly pressed. Pushing only
// queues it; the program sees it at its next pump, such as idle().
void pushFrameKey(SDL_Scancode sc, bool down) {
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.keysym.scancode = sc;
  SDL_PushEvent(&ev);
}

// The window id comes from the current Runtime, so this may be called only inside a runProgram
// body.
void pushFrameWindowEvent(Uint8 what) {
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = what;
  ev.window.windowID = SDL_GetWindowID(currentRuntime()->window());
  SDL_PushEvent(&ev);
}

class system_FrameHook : public ::testing::Test {
 protected:
  void SetUp() override {
    g_frameEvents.clear();
    steps.clear();
    Runtime::setDisplayOpener(&Display::open);
  }
  void TearDown() override {
    // Hooks set by these tests capture the fixture or locals of the test. An empty function
    // removes the hook, so no later run can call into objects that are gone, or turn deterministic
    // by accident.
    setFrameHook({});
    Runtime::setDisplayOpener(nullptr);
  }
  // The hook of these tests: the step and the virtual time it came at.
  void recordSteps() {
    // The time is read with now() because a millisecs() reading moves the virtual clock on by 1 ms
    // and would shift the times being recorded.
    setFrameHook([this](int64_t s) { steps.push_back({s, clock().now()}); });
  }
  struct Step {
    int64_t step, ns;
  };
  std::vector<Step> steps;
};

TEST_F(system_FrameHook, EveryBoundaryAWaitCrossesIsOneStepAtSixtyHertz) {
  recordSteps();
  // The refresh of a deterministic run is 60 Hz whatever the machine says.
  setenv("VEXIL_REFRESH", "75", 1);
  bool virtualTime = false;
  int64_t period = 0, opened = 0;
  runProgram([&] {
    Runtime& rt = *currentRuntime();
    virtualTime = clock().isVirtual();
    period = rt.refreshPeriodNs();
    rt.vwait();  // before the display opens: no step
    EXPECT_TRUE(steps.empty());
    // Step 0 must carry exactly this time, so nothing between this reading and the hook's first
    // call may advance the virtual clock.
    opened = clock().now();
    ASSERT_NE(rt.openGraphics(64, 48, 0, 0, kDisplayWindowed), nullptr);
    rt.vwait();       // step 1
    rt.flip(true);    // step 2
    rt.flip(false);   // no wait, no step
    // Busy for 50 ms, as a game's frame pacing is: the next wait crosses
    // three boundaries, and each is a step of its own.
    for (int i = 0; i < 50; ++i) clock().millisecs();
    rt.vwait();
    EXPECT_TRUE(rt.delay(40));  // a sleep crosses boundaries too
    EXPECT_EQ(rt.step(), steps.back().step);
  });
  // The variable belongs to the whole process, so it is removed before later tests read a refresh
  // rate.
  unsetenv("VEXIL_REFRESH");
  EXPECT_TRUE(virtualTime);
  // Integer division gives 16,666,666 ns. Had the 75 Hz of the environment been taken, the period
  // would be 13,333,333 ns.
  EXPECT_EQ(period, 1000000000LL / 60);
  // Steps 0 to 2 come from the opening, the wait and the flip. The 50 readings move from 33.3 to
  // 83.3 ms after the opening, past boundaries 3, 4 and 5 (50.0, 66.7, 83.3). The 40 ms sleep then
  // crosses at least 6 and 7 (100.0, 116.7), which makes eight.
  ASSERT_GE(steps.size(), 8u);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].step, int64_t(i)) << "steps run in order, none twice, none skipped";
    // A lower bound is enough here: boundaries passed during the busy stretch are delivered late,
    // at the wait that follows it.
    EXPECT_GE(steps[i].ns, opened + steps[i].step * period) << "no step comes before its boundary";
  }
  EXPECT_EQ(steps[0].ns, opened) << "step 0 is the display's opening";
  EXPECT_EQ(steps[2].ns, opened + 2 * period) << "an idle wait lands on its boundary";
}

// A loop that polls the keys without ever waiting (the game waits like this
// for every key to be up) must still reach the step that lets them go.
TEST_F(system_FrameHook, APollingLoopWithoutWaitsStillReachesTheNextSteps) {
  bool released = false;
  setFrameHook([&](int64_t s) { released = s >= 3; });
  int64_t polls = 0;
  runProgram([&] {
    Runtime& rt = *currentRuntime();
    ASSERT_NE(rt.openGraphics(64, 48, 0, 0, kDisplayWindowed), nullptr);
    // Nothing in the loop waits or reads the time, so idle() itself has to bring the run to step
    // 3. The poll limit turns a clock that stands still into a failed check instead of an endless
    // loop.
    while (!released && polls < 1000000) {
      rt.idle();
      ++polls;
    }
  });
  EXPECT_TRUE(released);
  EXPECT_LT(polls, 100000000);
}

TEST_F(system_FrameHook, WindowInputAndActivationNeverReachTheDevices) {
  recordSteps();
  static Input input;
  // Starting at true means the check after the run passes only if the body got as far as reading
  // suspended().
  bool suspended = true;
  runProgram([&] {
    Runtime& rt = *currentRuntime();
    rt.openInput(&input);
    // Full screen is the telling case: there an ordinary run suspends on losing the focus and
    // takes the devices for direct input, while a windowed one merely resets its input.
    ASSERT_NE(rt.openGraphics(64, 48, 16, 0, 0), nullptr);  // full screen
    rt.setDirectInput(true);
    pushFrameKey(SDL_SCANCODE_A, true);
    pushFrameKey(SDL_SCANCODE_A, false);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&button);
    pushFrameWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    // No resume is posted, so if the focus loss did suspend the run, this call would block instead
    // of returning true.
    EXPECT_TRUE(rt.idle());
    suspended = rt.suspended();
    pushFrameWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(rt.idle());
    rt.closeGraphics();
    rt.closeInput();
  });
  EXPECT_FALSE(suspended) << "losing the focus does not suspend a deterministic run";
  EXPECT_EQ(g_frameEvents, std::vector<std::string>{"reset"}) << "only the opening reset reached the input";
}

TEST_F(system_FrameHook, WithoutAHookTheRunIsAsBefore) {
  // A virtual clock forced from outside would break the real-clock check below, so the test steps
  // aside. An empty value counts as not set.
  if (const char* v = std::getenv("VEXIL_VIRTUAL_CLOCK"); v && *v) GTEST_SKIP() << "virtual clock forced";
  int calls = 0;
  // The counting hook is set and then cleared, so the test covers a removed hook as well as one
  // that was never there.
  setFrameHook([&](int64_t) { ++calls; });
  setFrameHook({});  // cleared: no hook
  static Input input;
  bool deterministic = true, virtualTime = true;
  int64_t period = 0;
  runProgram([&] {
    Runtime& rt = *currentRuntime();
    deterministic = rt.deterministic();
    virtualTime = clock().isVirtual();
    period = rt.refreshPeriodNs();
    rt.openInput(&input);
    ASSERT_NE(rt.openGraphics(64, 48, 0, 0, kDisplayWindowed), nullptr);
    rt.vwait();
    rt.flip(true);
    pushFrameKey(SDL_SCANCODE_A, true);
    EXPECT_TRUE(rt.idle());
    rt.closeGraphics();
    rt.closeInput();
  });
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(deterministic);
  EXPECT_FALSE(virtualTime) << "the real clock";
  EXPECT_EQ(period, refreshPeriod());
  // Key A arrives as code 30. The list is searched rather than compared whole, so resets around
  // opening and closing do not matter.
  EXPECT_NE(std::find(g_frameEvents.begin(), g_frameEvents.end(), "press 30"), g_frameEvents.end())
      << "the window's keys reach the input";
}

// ---------------------------------------------------------------------------

TEST(system_InputScript, ReadsKeysShotsEndAndComments) {
  InputScript s;
  std::string error;
  ASSERT_TRUE(parseInputScript("# a comment\n"
                               "0 +45   # hold X\n"
                               "\n"
                               "10 -45 +28 -200\n"
                               "10 shot title\n"
                               "250 +255 +1\n"
                               "300 end\n",
                               "run.txt", s, error))
      << error;
  ASSERT_EQ(s.lines.size(), 5u);
  EXPECT_EQ(s.lines[0].step, 0);
  EXPECT_EQ(s.lines[0].line, 2);
  EXPECT_EQ(s.lines[0].keys, std::vector<int32_t>{45});
  EXPECT_EQ(s.lines[1].keys, (std::vector<int32_t>{-45, 28, -200}));
  EXPECT_EQ(s.lines[2].shot, "title");
  EXPECT_EQ(s.lines[2].line, 5);
  EXPECT_EQ(s.lines[3].keys, (std::vector<int32_t>{255, 1}));
  EXPECT_TRUE(s.lines[4].end);
  EXPECT_EQ(s.lines[4].step, 300);
}

TEST(system_InputScript, MalformedLinesNameFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"5 +30\nfive +30\n", "run.txt:2: a step number expected, found \"five\""},
      {"-1 +30\n", "run.txt:1: a step number expected"},
      {"3 +0\n", "run.txt:1: key code 0 is outside 1-255"},
      {"3 +256\n", "run.txt:1: key code 256 is outside 1-255"},
      {"3 -99999\n", "run.txt:1: key code 99999 is outside 1-255"},
      {"3 30\n", "run.txt:1: a key change (+code or -code) expected, found \"30\""},
      {"3 +3x\n", "run.txt:1: a key change"},
      {"3 +\n", "run.txt:1: a key change"},
      {"1 +30\n\n# x\n9 +31\n8 -31\n", "run.txt:5: step 8 comes after step 9"},
      {"4\n", "run.txt:1: nothing to do at step 4"},
      {"4 shot\n", "run.txt:1: shot takes one name"},
      {"4 shot a b\n", "run.txt:1: shot takes one name"},
      {"4 shot ../a\n", "run.txt:1: a shot name is a plain file name"},
      {"4 end now\n", "run.txt:1: end takes nothing after it"},
      {"4 jump\n", "run.txt:1: a key change (+code or -code) expected, found \"jump\""},
  };
  for (const Case& c : cases) {
    InputScript s;
    std::string error;
    EXPECT_FALSE(parseInputScript(c.text, "run.txt", s, error)) << c.text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test,
    // and a table entry may stop short of the full message.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << "got: " << error << "\nfor: " << c.text;
    EXPECT_TRUE(s.lines.empty()) << "no half script is kept";
  }
}

TEST(system_InputScript, AMissingFileIsAnErrorAndAnUnsetVariableIsNone) {
  vxtest::WorkDir here("vxscript");
  InputScript s;
  std::string error;
  EXPECT_FALSE(loadInputScript("absent.txt", s, error));
  EXPECT_EQ(error.rfind("absent.txt: cannot open the input script", 0), 0u) << error;

  unsetenv("VEXIL_INPUT_SCRIPT");
  error.clear();
  // An unset variable is a success that installs nothing. Callers tell it from a broken script by
  // the return value, not by whether a hook is set.
  EXPECT_TRUE(installInputScriptFromEnvironment(error));
  EXPECT_FALSE(frameHookSet());

  setenv("VEXIL_INPUT_SCRIPT", "absent.txt", 1);
  EXPECT_FALSE(installInputScriptFromEnvironment(error));
  EXPECT_FALSE(frameHookSet());
  vxtest::writeFile("bad.txt", std::string("0 +30\n1 +300\n"));
  setenv("VEXIL_INPUT_SCRIPT", "bad.txt", 1);
  EXPECT_FALSE(installInputScriptFromEnvironment(error));
  // The first line of the file is good and the second is not, so the hook must wait until the
  // whole script has been parsed.
  EXPECT_EQ(error, "bad.txt:2: key code 300 is outside 1-255");
  EXPECT_FALSE(frameHookSet());
  vxtest::writeFile("good.txt", std::string("0 +30\n"));
  setenv("VEXIL_INPUT_SCRIPT", "good.txt", 1);
  EXPECT_TRUE(installInputScriptFromEnvironment(error));
  EXPECT_TRUE(frameHookSet());
  // These script tests have no fixture to clean up after them, so the process-wide hook and the
  // variable are removed by hand.
  setFrameHook({});
  unsetenv("VEXIL_INPUT_SCRIPT");
}

}  // namespace
}  // namespace vx
