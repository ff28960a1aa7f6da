/*
 * Drives a Runtime through its message pump with a fake display, a fake input sink and a recording
 * debugger, then checks what each was told. They share one list, g_events, with the notes the test
 * bodies make, so a single comparison proves the order across parts. A test queues SDL events or
 * posts requests and then calls idle(), which handles them. The fixture installs the display
 * opener before a run; clocks and message boxes are put in by the tests and taken out in TearDown.
 * Timing is checked exactly on a virtual clock and within bounds on the real one.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "linked.h"
#include "window_events.h"
#include "runtime_internal.h"
#include "vexil/clock.h"
#include "vexil/lang_strings.h"
#include "vexil/runtime.h"
#include "vexil/testing/debugger.h"
#include "vexil/testing/files.h"
#include "vexil/testing/runtime_run.h"
#include "vexil/testing/wait.h"

namespace vx {
namespace {

using test::linked;
using test::pushWindowEvent;
using S = ScriptString*;

// The fixture's debugger holds a reference to this list, so tests clear it but never replace it.
// Some clear it midway to drop what opening the input or the display has logged.
std::vector<std::string> g_events;
void note(const std::string& e) { g_events.push_back(e); }

// Tests keep the sink as a static local, so that program bodies without captures can reach it. Its
// state therefore lasts beyond one run.
struct FakeInput final : InputSink {
  void keyPress(int c) override { note("press " + std::to_string(c)); }
  void keyRelease(int c) override { note("release " + std::to_string(c)); }
  void mousePress(int b) override { note("mouse down " + std::to_string(b)); }
  void mouseRelease(int b) override { note("mouse up " + std::to_string(b)); }
  void mouseMove(int x, int y) override {
    note("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void mouseWheel(int d) override { note("wheel " + std::to_string(d)); }
  void resetAll() override { note("reset"); }
  bool acquire() override {
    // The log tells a granted request from a refused one, so the expected list shows both that the
    // Runtime asked and what it was answered.
    note(acquires ? "acquire" : "acquire failed");
    return acquires;
  }
  void unacquire() override { note("unacquire"); }
  bool acquires = true;
};

// The two numbers stand for the pictures in the front and back buffers, and a test "draws" by
// changing one. Both start at 7, so nothing looks new until then. The static members let a test
// reach the device the Runtime opened through the opener, and make opening or presenting fail on
// demand.
struct FakeDisplay final : DisplayDevice {
  static inline FakeDisplay* last = nullptr;
  static inline bool failOpen = false;
  static inline bool failPresent = false;
  DisplaySetup setup;
  uint32_t front = 7, back = 7;
  int presents = 0;
  explicit FakeDisplay(const DisplaySetup& s) : setup(s) { last = this; }
  ~FakeDisplay() override {
    // The pointer is cleared only by the device it names, so an older device destroyed late cannot
    // wipe out a newer one.
    if (last == this) last = nullptr;
  }
  uint32_t frontChanges() override { return front; }
  // Copying leaves the back picture as it was, whereas swapBuffers exchanges the two and logs it.
  // The log thus shows which way a flip was done.
  void takeBackPicture() override { front = back; }
  void swapBuffers() override {
    std::swap(front, back);
    note("swap");
  }
  bool present() override {
    // Failed attempts are counted too, so the count tells how often the Runtime tried to present,
    // not how often it succeeded.
    ++presents;
    return !failPresent;
  }
  void backup() override { note("backup"); }
  void restore() override { note("restore"); }

  static DisplayDevice* open(Runtime&, const DisplaySetup& s) {
    if (failOpen) return nullptr;
    return new FakeDisplay(s);
  }
};

// Runs `body` as a program's entry with no command modules, a debug run
// reporting to `dbg` when it is given; answers the runtime error the run
// ended with, or "".
std::string runProgram(const std::function<void()>& body, vxtest::RecordingDebugger* dbg, const char* args = "") {
  // Whether the run is a debug run follows from the debugger pointer: passing null gives an
  // ordinary run, in which some commands answer bad handles differently.
  return vxtest::runProgram(vxtest::modules({}), body, {.debug = dbg != nullptr, .debugger = dbg, .args = args}).error;
}

// The events up to the run's own "Program has ended" report.
std::vector<std::string> beforeEnd() {
  std::vector<std::string> out;
  for (auto& e : g_events) {
    if (e == "info Program has ended") break;
    out.push_back(e);
  }
  // The "stop" directly before the end report belongs to the ending and is dropped: stop, run,
  // stop, end report becomes stop, run. The size comparison makes sure the end report was found;
  // without it a last "stop" is the test's own and stays.
  if (!out.empty() && out.back() == "stop" && out.size() < g_events.size()) out.pop_back();
  return out;
}

// The modifier state travels in the event itself, so a test can present Alt as held without
// pushing a key event for it.
void pushKey(SDL_Scancode sc, bool down, bool repeat = false, Uint16 mod = 0) {
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.keysym.scancode = sc;
  ev.key.keysym.mod = mod;
  ev.key.repeat = repeat ? 1 : 0;
  SDL_PushEvent(&ev);
}

void pushMotion(int x, int y) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.x = x;
  ev.motion.y = y;
  SDL_PushEvent(&ev);
}

class system_Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    // These switches are static, and a test that turned one on leaves it on, so each test starts
    // by turning both off.
    FakeDisplay::failOpen = false;
    FakeDisplay::failPresent = false;
    Runtime::setDisplayOpener(&FakeDisplay::open);
  }
  void TearDown() override {
    // The virtual clocks are locals of the test bodies and are gone by now, so the global pointer
    // must be dropped before anything reads the time again.
    setClock(nullptr);
    setMessageBoxes(nullptr);
    Runtime::setDisplayOpener(nullptr);
  }
  vxtest::RecordingDebugger dbg{g_events};  // its stop does not end the program
};

// --- Requests and suspension ---------------------------------------------------

TEST_F(system_Runtime, PauseAndResumeRequestsSuspendOnlyWhenTheyChangeSomething) {
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        Runtime::postResume();  // while running: nothing
        EXPECT_TRUE(rt.idle());
        note("--");
        // All three requests are queued before one pump takes them in order: the first suspends,
        // the second changes nothing, the third resumes. No other thread would post the resume, so
        // it must already be queued or idle() would never return.
        Runtime::postPause();
        Runtime::postPause();  // while suspended: nothing
        Runtime::postResume();
        EXPECT_TRUE(rt.idle());  // blocks while suspended until the resume
        EXPECT_FALSE(rt.suspended());
      },
      &dbg);
  // The "--" divides the two halves: no "run" before it shows that the first resume was dropped
  // rather than reported.
  EXPECT_EQ(beforeEnd(), (std::vector<std::string>{"--", "stop", "run"}));
}

TEST_F(system_Runtime, StopSuspendsThenPumpsAndDebugHooksForward) {
  runProgram(
      [] {
        auto Stop = linked<void (*)()>("Stop");
        auto stmt = linked<void (*)(int32_t, int32_t)>("_vxDebugStmt");
        auto enter = linked<void (*)(int32_t, int32_t, int32_t)>("_vxDebugEnter");
        auto leave = linked<void (*)()>("_vxDebugLeave");
        auto log = linked<void (*)(S)>("DebugLog$text");
        // Stop suspends and then pumps on this same thread, so the resume has to be waiting
        // beforehand. It is not lost as a resume while running, because nothing pumps before Stop
        // has suspended the program.
        Runtime::postResume();  // answered by the pump that Stop runs
        Stop();
        stmt(12, -3);
        enter(1, 2, 3);
        leave();
        log(newString("hello"));
      },
      &dbg);
  EXPECT_EQ(beforeEnd(), (std::vector<std::string>{"stop", "run", "stmt 12 -3", "enter 1 2 3",
                                                   "leave", "log hello"}));
}

TEST_F(system_Runtime, AfterTheEndRequestThePumpSaysStopAndReportsReachNoDebugger) {
  std::string result = runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        Runtime::postEnd();
        // The second call checks that the end is lasting: having taken the request, the pump keeps
        // answering false, and delay() does so too.
        EXPECT_FALSE(rt.idle());
        EXPECT_FALSE(rt.idle());
        EXPECT_FALSE(rt.delay(10));
        rt.debugError("late");
        rt.debugLog("late");
        note("done");
      },
      &dbg);
  EXPECT_EQ(result, "");
  // The whole list is compared, not beforeEnd(): after an end request neither the late reports nor
  // the usual end report may reach the debugger.
  EXPECT_EQ(g_events, (std::vector<std::string>{"done"}));
}

// A call posted from another thread runs on the main thread, at the next
// pump and not before.
TEST_F(system_Runtime, PostedCallRunsOnTheMainThreadAtTheNextPump) {
  // These are static because postCall takes a plain function and one pointer, so its callbacks
  // cannot capture. The argument must also outlive the body, since the last call posted runs after
  // the body has returned.
  static std::thread::id ranOn;
  static int runs;
  static int step = 1;
  runs = 0;
  ranOn = {};
  runProgram(
      [] {
        // Joining first makes the zero below meaningful: the call has certainly been posted by
        // then, so it is waiting for the pump and not for the other thread.
        std::thread([] {
          EXPECT_TRUE(Runtime::postCall(
              [](void* arg) {
                ranOn = std::this_thread::get_id();
                runs += *static_cast<int*>(arg);
              },
              &step));
        }).join();
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(currentRuntime()->idle());
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        // Never pumped: it runs as the Runtime closes.
        EXPECT_TRUE(Runtime::postCall([](void* arg) { runs += *static_cast<int*>(arg); }, &step));
      },
      &dbg);
  // One call ran at the pump and one as the Runtime closed. With no Runtime left, posting is
  // refused and the callback is not run.
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(Runtime::postCall([](void*) { ++runs; }, nullptr));  // no Runtime
}

TEST_F(system_Runtime, EndRequestWakesASuspendedPump) {
  runProgram(
      [] {
        Runtime::postPause();
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          // The request comes from another thread while the main thread is blocked inside idle(),
          // so it has to wake that thread as well as record the end.
          runtimeGetRuntime()->requestEnd();
        }).detach();
        EXPECT_FALSE(currentRuntime()->idle());  // blocks while suspended
        note("woken");
      },
      &dbg);
  // No "run" follows the "stop": an end request leaves the suspended state without reporting a
  // resume.
  EXPECT_EQ(g_events, (std::vector<std::string>{"stop", "woken"}));
}

TEST_F(system_Runtime, ErrorReportPostsTheEndSuspendsAndThenReports) {
  // The run ends inside the command without returning here: the message is
  // made first, so no temporary of this frame is left to be destroyed.
  std::string result = runProgram(
      [] {
        S message = newString(std::string(300, 'x'));
        linked<void (*)(S)>("RuntimeError$message")(message);
      },
      &dbg);
  // Of the 300 characters passed in, 255 are kept, and the same cut text must come back as the
  // run's result and in the debugger's report.
  const std::string cut(255, 'x');
  ASSERT_NE(result, "");
  EXPECT_EQ(result, cut);
  // The suspension is reported before the message, so the debugger already knows the program has
  // halted when the error arrives.
  EXPECT_EQ(g_events, (std::vector<std::string>{"stop", "error " + cut}));
}

TEST_F(system_Runtime, EndRequestWhileInDelayEndsTheProgramQuietly) {
  const auto t0 = std::chrono::steady_clock::now();
  std::string result = runProgram(
      [] {
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          runtimeGetRuntime()->requestEnd();
        }).detach();
        // The sleep asked for is 60 s and the end request comes after about 50 ms. The command
        // leaves the run from inside, so the note after it must not appear.
        linked<void (*)(int32_t)>("Delay%millisecs")(60000);
        note("not reached");
      },
      &dbg);
  EXPECT_EQ(result, "");
  EXPECT_TRUE(g_events.empty()) << g_events.front();
  // Twenty seconds leaves ample room for a slow machine and is still far below the 60 s asked for,
  // so passing proves that the sleep was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

TEST_F(system_Runtime, DelayOnTheVirtualClockTakesExactlyItsTime) {
  VirtualClock vc(5 * kNsPerMs);
  setClock(&vc);
  runProgram(
      [&] {
        linked<void (*)(int32_t)>("Delay%millisecs")(250);
        // The clock starts at 5 ms, so 250 ms of delay ends at exactly 255. Reading now() does not
        // move it, unlike MilliSecs below.
        EXPECT_EQ(vc.now(), 255 * kNsPerMs);
        auto MilliSecs = linked<int32_t (*)()>("%MilliSecs");
        const int32_t a = MilliSecs();
        EXPECT_EQ(MilliSecs(), a + 1);  // every reading moves 1 ms on
        // A negative delay takes no time. The next reading is a + 2 only because the reading
        // before it moved the clock on by 1 ms.
        linked<void (*)(int32_t)>("Delay%millisecs")(-5);
        EXPECT_EQ(MilliSecs(), a + 2);
      },
      &dbg);
}

TEST_F(system_Runtime, EndAndExecFileEndTheProgramQuietly) {
  std::string result = runProgram(
      [] {
        linked<void (*)()>("End")();
        note("not reached");
      },
      &dbg);
  EXPECT_EQ(result, "");
  EXPECT_TRUE(g_events.empty());

  // ExecFile starts the program, then pumps: a pending end request ends the
  // run there.  An empty command starts nothing and the run goes on.
  vxtest::TempDir scratch("vexil_execcmd");
  // Static, because the program body below has no captures and still needs the path.
  static std::string dir;
  dir = scratch.path();
  result = runProgram(
      [] {
        auto ExecFile = linked<void (*)(S)>("ExecFile$command");
        ExecFile(newString("   "));
        note("after empty");
        Runtime::postEnd();
        // The run ends in this call; the command is made before it.
        S command = newString("  /usr/bin/touch  " + dir + "/made  ");
        ExecFile(command);
        note("not reached");
      },
      &dbg);
  EXPECT_EQ(result, "");
  EXPECT_EQ(g_events, (std::vector<std::string>{"after empty"}));
  struct stat st;
  // The program started runs on its own and may finish after the run has ended, so its file is
  // waited for instead of being expected at once.
  EXPECT_TRUE(vxtest::waitUntil([&] { return stat((dir + "/made").c_str(), &st) == 0; }));
}

TEST_F(system_Runtime, CommandLineIsTheTrimmedArgumentText) {
  static std::string seen;
  runProgram([] { seen = takeString(linked<S (*)()>("$CommandLine")()); }, &dbg,
             "  -level 3  ");
  // Blanks at both ends go, while the one inside the text stays.
  EXPECT_EQ(seen, "-level 3");
}

// --- Frame timers ---------------------------------------------------------------

TEST_F(system_Runtime, TimerTicksCountExactlyOnTheVirtualClock) {
  VirtualClock vc;
  setClock(&vc);
  runProgram(
      [&] {
        auto Create = linked<int32_t (*)(int32_t)>("%CreateTimer%hertz");
        auto Wait = linked<int32_t (*)(int32_t)>("%WaitTimer%timer");
        auto Free = linked<void (*)(int32_t)>("FreeTimer%timer");
        const int32_t t = Create(50);  // every 20 ms
        ASSERT_NE(t, 0);
        vc.advance(65 * kNsPerMs);
        // At 50 Hz the period is 1000 / 50 = 20 ms, so 65 ms have passed the ticks at 20, 40 and
        // 60. A wait that finds ticks pending returns them all without moving the clock.
        EXPECT_EQ(Wait(t), 3);  // three ticks passed: at once
        EXPECT_EQ(vc.now(), 65 * kNsPerMs);
        EXPECT_EQ(Wait(t), 1);  // waits for the tick at 80 ms
        EXPECT_EQ(vc.now(), 80 * kNsPerMs);
        vc.advance(1000 * kNsPerMs);
        // The clock goes from 80 to 1080 ms, past the ticks at 100, 120 and so on up to 1080,
        // which makes 50. They stay in phase with the timer's creation, not with the last wait.
        EXPECT_EQ(Wait(t), 50);
        // Rates above 1000 Hz still tick every millisecond.
        const int32_t fast = Create(5000);
        vc.advance(10 * kNsPerMs);
        // 1000 / 5000 is 0 in integers, so the period is held at 1 ms at least: 10 ms give 10
        // ticks, not 50.
        EXPECT_EQ(Wait(fast), 10);
        // 7 Hz: 1000 / 7 = 142 ms, integer division.
        const int32_t slow = Create(7);
        EXPECT_EQ(Wait(slow), 1);
        // The earlier steps bring the clock to 1080 + 10 = 1090 ms, where the slow timer is made,
        // so its first tick falls at 1232 ms.
        EXPECT_EQ(vc.now(), (1090 + 142) * kNsPerMs);
        Free(t);
        Free(t);  // unknown now: ignored
        Free(987654);
        // Not a debug run: a freed timer answers 0.
        EXPECT_EQ(Wait(t), 0);
      },
      nullptr);
}

TEST_F(system_Runtime, TimerRatesAndUnknownHandles) {
  static std::string zero, unknown;
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        // A negative rate quietly gives the null handle, while a rate of zero throws the divide
        // error caught below. Callers have to expect both.
        EXPECT_EQ(rt.createTimer(-5), 0);
        try {
          rt.createTimer(0);
        } catch (const vxEx& e) {
          // The message pointer may be null, and building a string from null is undefined, so null
          // is turned into an empty text first.
          zero = e.msg ? e.msg : "";
        }
        // A debug run reports a timer that does not exist.
        try {
          // This throws because the run has a debugger. In a run without one the same wait answers
          // 0, as the previous test checks for a freed timer.
          rt.waitTimer(424242);
        } catch (const vxEx& e) {
          unknown = e.msg ? e.msg : "";
        }
      },
      &dbg);
  EXPECT_EQ(zero, "Integer divide by zero");
  EXPECT_EQ(unknown, "Timer does not exist");
}

TEST_F(system_Runtime, RealTimerCountsTicksOnItsThread) {
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        using Clock = std::chrono::steady_clock;
        const int32_t t = rt.createTimer(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(45));
        // The first wait takes the ticks that passed, at once; it reads the
        // count somewhere between these two moments.
        const Clock::time_point firstCalled = Clock::now();
        // At 100 Hz a tick comes every 10 ms, so about four fall into the 45 ms slept. Asking for
        // three leaves room for the timer's thread starting late.
        EXPECT_GE(rt.waitTimer(t), 3);
        const Clock::time_point firstBack = Clock::now();
        int32_t total = 0;
        Clock::time_point lastCalled;
        for (int i = 0; i < 5; ++i) {
          lastCalled = Clock::now();
          const int32_t n = rt.waitTimer(t);
          EXPECT_GE(n, 1);
          total += n;
        }
        const Clock::time_point lastBack = Clock::now();
        // Counts follow elapsed time: no tick lost, none invented.  The
        // ticks between the first read and the last fall between the
        // shortest and the longest time those reads can lie apart (however
        // late a loaded machine runs either thread), give or take the tick
        // each end may straddle.
        const auto ticks = [](Clock::duration d) {
          // Ten milliseconds make one tick, so 40 ms between the two reads is 4.0 ticks, and after
          // the allowance at least 2.5 must have been counted.
          return std::chrono::duration<double, std::milli>(d).count() / 10.0;
        };
        EXPECT_GE(total, ticks(lastCalled - firstBack) - 1.5);
        EXPECT_LE(total, ticks(lastBack - firstCalled) + 1.5);
        rt.freeTimer(t);
      },
      &dbg);
}

TEST_F(system_Runtime, EndRequestWhileInWaitTimerEndsQuietlyAfterTheTick) {
  std::string result = runProgram(
      [] {
        const int32_t t = linked<int32_t (*)(int32_t)>("%CreateTimer%hertz")(20);
        // The end is queued before the wait begins, so no second thread is needed. The command has
        // to leave the run itself instead of returning the tick count to the body.
        Runtime::postEnd();
        linked<int32_t (*)(int32_t)>("%WaitTimer%timer")(t);
        note("not reached");
      },
      &dbg);
  EXPECT_EQ(result, "");
  EXPECT_TRUE(g_events.empty());
}

// --- The window ------------------------------------------------------------------

struct AnswerBoxes final : MessageBoxes {
  // The test sets the answer beforehand and reads the question afterwards as "caption|text", which
  // checks both parts and their order in one comparison.
  bool answer = false;
  std::string asked;
  bool confirm(const char* caption, const char* text) override {
    asked = std::string(caption) + "|" + text;
    return answer;
  }
  void error(const char*, const char*) override {}
  void information(const char*, const char*) override {}
  void warning(const char*, const char*) override {}
};

TEST_F(system_Runtime, CloseWithPromptAsksAndCancelKeepsRunning) {
  static AnswerBoxes boxes;
  setMessageBoxes(&boxes);
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        // One call gives both the window's title and the closing question, and the title then
        // serves as the caption of the box that asks.
        linked<void (*)(S, S)>("AppTitle$title$close_prompt=\"\"")(newString("Game"),
                                                                  newString("Really quit?"));
        EXPECT_STREQ(SDL_GetWindowTitle(rt.window()), "Game");
        boxes.answer = false;
        pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        // A refused prompt uses up the close event and the pump still answers true. After the
        // second event and a yes it answers false.
        EXPECT_TRUE(rt.idle());
        EXPECT_EQ(boxes.asked, "Game|Really quit?");
        boxes.asked.clear();
        boxes.answer = true;
        pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        EXPECT_FALSE(rt.idle());
        note("ended");
      },
      &dbg);
  EXPECT_EQ(g_events, (std::vector<std::string>{"ended"}));
}

TEST_F(system_Runtime, CloseWithoutPromptEnds) {
  runProgram(
      [] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        // SDL's own quit request takes the same road as closing the window. This run sets no
        // question, so the pump ends at once.
        SDL_PushEvent(&quit);
        EXPECT_FALSE(currentRuntime()->idle());
      },
      &dbg);
}

TEST_F(system_Runtime, KeysBecomeScanCodePressesAndRepeatsAreIgnored) {
  static FakeInput input;
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        rt.openInput(&input);
        pushKey(SDL_SCANCODE_A, true);
        pushKey(SDL_SCANCODE_A, true, true);  // auto-repeat
        pushKey(SDL_SCANCODE_A, false);
        // Right Ctrl and the keypad's Enter share their base codes with left Ctrl (29) and Return
        // (28) and add 128, which gives the 157 and 156 expected below.
        pushKey(SDL_SCANCODE_RCTRL, true);
        pushKey(SDL_SCANCODE_UP, true);
        pushKey(SDL_SCANCODE_KP_ENTER, false);
        pushKey(SDL_SCANCODE_ESCAPE, true);
        pushKey(SDL_SCANCODE_UNKNOWN, true);  // code 0: ignored
        // No release entry is expected for this event: with Alt held the Tab belongs to switching
        // windows, not to the program.
        pushKey(SDL_SCANCODE_TAB, false, false, KMOD_LALT);  // Alt+Tab's release
        EXPECT_TRUE(rt.idle());
        // Suspended programs take no input.
        Runtime::postPause();
        // Queued between the pause and the resume, this press is taken while the program is
        // suspended and is dropped rather than kept for later, so no "press 48" appears.
        pushKey(SDL_SCANCODE_B, true);
        Runtime::postResume();
        EXPECT_TRUE(rt.idle());
        rt.closeInput();
      },
      &dbg);
  EXPECT_EQ(beforeEnd(), (std::vector<std::string>{"reset", "press 30", "release 30", "press 157",
                                                   "press 200", "release 156", "press 1", "reset",
                                                   "stop", "reset", "run", "reset"}));
}

TEST_F(system_Runtime, MouseButtonsWheelAndWindowedActivation) {
  static FakeInput input;
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        rt.openInput(&input);
        ASSERT_NE(rt.openGraphics(320, 240, 0, 0, kDisplayWindowed), nullptr);
        g_events.clear();
        auto button = [](Uint8 b, bool down) {
          SDL_Event ev{};
          ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
          ev.button.button = b;
          SDL_PushEvent(&ev);
        };
        // SDL numbers the middle button 2 and the right one 3, while the program expects right as
        // 2 and middle as 3. The right button going down and up must therefore both report 2.
        button(SDL_BUTTON_LEFT, true);
        button(SDL_BUTTON_RIGHT, true);
        button(SDL_BUTTON_MIDDLE, true);
        button(SDL_BUTTON_X1, true);  // no such button here
        button(SDL_BUTTON_RIGHT, false);
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        // One wheel notch counts 120 units and the sign is kept, so two notches towards the user
        // become -240.
        wheel.wheel.y = -2;
        SDL_PushEvent(&wheel);
        pushMotion(10, 20);  // a fixed window: client position as it is
        // In a window, losing and regaining the focus only resets input.
        pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        EXPECT_TRUE(rt.idle());
        EXPECT_FALSE(rt.suspended());
        rt.closeGraphics();
        rt.closeInput();
      },
      &dbg);
  // Of the three resets at the end, two come from losing and regaining the focus and the last from
  // closing the input. Neither "stop" nor "run" appears among them.
  EXPECT_EQ(beforeEnd(),
            (std::vector<std::string>{"mouse down 1", "mouse down 2", "mouse down 3", "mouse up 2",
                                      "wheel -240", "move 10,20", "reset", "reset", "reset"}));
}

TEST_F(system_Runtime, DirectInputInFullScreenCountsAcquisitionsAndDropsToZero) {
  static FakeInput input;
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        input.acquires = true;
        rt.openInput(&input);
        rt.setDirectInput(true);  // no full screen yet: nothing to acquire
        // The value 1 means wanted but not held. Each successful acquisition then adds one, so
        // opening full screen makes it 2 and taking the devices again makes it 3.
        EXPECT_EQ(rt.directInput(), 1);
        ASSERT_NE(rt.openGraphics(640, 480, 16, 0, 0), nullptr);
        EXPECT_EQ(rt.directInput(), 2);
        g_events.clear();
        // A window message while the devices should be held: take them again.
        pushKey(SDL_SCANCODE_A, true);
        EXPECT_TRUE(rt.idle());
        EXPECT_EQ(rt.directInput(), 3);
        input.acquires = false;
        pushKey(SDL_SCANCODE_A, false);
        EXPECT_TRUE(rt.idle());
        // A refusal drops the count straight to 0 instead of taking one off, and direct input is
        // then off until the program asks for it again.
        EXPECT_EQ(rt.directInput(), 0);
        // From now on messages are input again.
        pushKey(SDL_SCANCODE_B, true);
        EXPECT_TRUE(rt.idle());
        input.acquires = true;
        rt.setDirectInput(true);
        rt.setDirectInput(false);  // lets the devices go
        rt.closeGraphics();
        rt.closeInput();
        // The sink is static, so the flag is left as the next run would expect to find it.
        input.acquires = true;
      },
      &dbg);
  EXPECT_EQ(beforeEnd(), (std::vector<std::string>{"acquire", "acquire failed", "press 48",
                                                   "acquire", "reset", "unacquire", "reset",
                                                   "reset"}));
}

TEST_F(system_Runtime, RealMilliSecsStartsLowAndFollowsTime) {
  RealClock c;
  const int32_t a = c.millisecs();
  EXPECT_GT(a, 0);
  // A first reading of at most about 2^30 leaves another 2^30 ms, some twelve days, before a
  // signed 32-bit count would overflow.
  EXPECT_LE(a, (1 << 30) + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const int32_t b = c.millisecs();
  // The sleep never ends early, so 30 is a firm lower bound. The upper one is loose on purpose,
  // for a machine under load.
  EXPECT_GE(b - a, 30);
  EXPECT_LT(b - a, 5000);
}

TEST_F(system_Runtime, KeyCodeTableCoversTheMainBlocks) {
  // The sample takes keys from the letter, digit, function, keypad and cursor blocks. Codes above
  // 128 belong to keys outside the main block, such as the right Alt (184) and the arrows.
  struct {
    SDL_Scancode sc;
    int code;
  } cases[] = {{SDL_SCANCODE_ESCAPE, 1},   {SDL_SCANCODE_1, 2},         {SDL_SCANCODE_0, 11},
               {SDL_SCANCODE_Q, 16},       {SDL_SCANCODE_RETURN, 28},   {SDL_SCANCODE_LCTRL, 29},
               {SDL_SCANCODE_A, 30},       {SDL_SCANCODE_LSHIFT, 42},   {SDL_SCANCODE_M, 50},
               {SDL_SCANCODE_SPACE, 57},   {SDL_SCANCODE_F1, 59},       {SDL_SCANCODE_F10, 68},
               {SDL_SCANCODE_KP_0, 82},    {SDL_SCANCODE_F11, 87},      {SDL_SCANCODE_F12, 88},
               {SDL_SCANCODE_RALT, 184},   {SDL_SCANCODE_HOME, 199},    {SDL_SCANCODE_PAGEUP, 201},
               {SDL_SCANCODE_LEFT, 203},   {SDL_SCANCODE_RIGHT, 205},   {SDL_SCANCODE_DOWN, 208},
               {SDL_SCANCODE_DELETE, 211}, {SDL_SCANCODE_KP_DIVIDE, 181}};
  for (auto c : cases) EXPECT_EQ(keyCodeOf(c.sc), c.code) << SDL_GetScancodeName(c.sc);
}

// --- Display modes ------------------------------------------------------------------

TEST_F(system_Runtime, ScaledWindowKeepsItsClientSizeAndScalesTheMouse) {
  static FakeInput input;
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        rt.openInput(&input);
        ASSERT_NE(rt.openGraphics(400, 300, 0, 0, kDisplayWindowed), nullptr);
        EXPECT_EQ(rt.displayMode(), kFixedWindow);
        // With no depth given, a window takes the desktop's. Full screen chooses its own default
        // instead, as a later test checks.
        EXPECT_EQ(FakeDisplay::last->setup.depth, rt.desktopDepth());
        EXPECT_EQ(rt.openGraphics(400, 300, 0, 0, kDisplayWindowed), nullptr);  // already open
        // An open display has to be closed first, since opening a second one is refused with null
        // and does not replace the first.
        rt.closeGraphics();
        ASSERT_NE(rt.openGraphics(200, 150, 0, 0, kDisplayWindowed | kDisplayScaled), nullptr);
        EXPECT_EQ(rt.displayMode(), kScaledWindow);
        int32_t cw, ch;
        rt.clientSize(cw, ch);
        EXPECT_EQ(cw, 400);
        EXPECT_EQ(ch, 300);
        g_events.clear();
        // Positions shrink by the ratio of picture to client: 399 * 200 / 400 = 199 and 299 * 150
        // / 300 = 149. Results are then held inside the picture, so 5000 becomes 199 and -20
        // becomes 0.
        pushMotion(399, 299);  // right edge of a client twice the width
        pushMotion(100, 30);
        pushMotion(5000, -20);
        EXPECT_TRUE(rt.idle());
        rt.closeGraphics();
        rt.closeInput();
      },
      &dbg);
  EXPECT_EQ(beforeEnd(), (std::vector<std::string>{"move 199,149", "move 50,15", "move 199,0",
                                                   "reset"}));
}

TEST_F(system_Runtime, WindowedFlipPresentsOnlyChangedPicturesAndLogsFailures) {
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        ASSERT_NE(rt.openGraphics(320, 240, 0, 0, kDisplayWindowed), nullptr);
        FakeDisplay& d = *FakeDisplay::last;
        // Opening the display may present on its own, so counts are taken relative to this point.
        const int base = d.presents;
        rt.flip(false);
        EXPECT_EQ(d.presents, base);  // nothing new
        d.back = 8;
        rt.flip(false);
        EXPECT_EQ(d.presents, base + 1);
        // In a window the flip copies the back picture to the front. No "swap" appears in the
        // expected list.
        EXPECT_EQ(d.front, 8u);
        FakeDisplay::failPresent = true;
        d.back = 9;
        // A failed present is logged through the debugger and the flip returns normally, so the
        // program goes on and can still close its display.
        rt.flip(false);
        rt.closeGraphics();
      },
      &dbg);
  EXPECT_EQ(beforeEnd(), (std::vector<std::string>{"log Flip Failed! Return code:32767"}));
}

TEST_F(system_Runtime, RepaintTickShowsFrontChangesWithoutFlip) {
  VirtualClock vc;
  setClock(&vc);
  runProgram(
      [&] {
        Runtime& rt = *currentRuntime();
        ASSERT_NE(rt.openGraphics(320, 240, 0, 0, kDisplayWindowed), nullptr);
        FakeDisplay& d = *FakeDisplay::last;
        const int base = d.presents;
        // This is drawing on the visible buffer without a flip. Only the pump's periodic check can
        // bring it to the window.
        d.front = 42;
        vc.advance(50 * kNsPerMs);
        rt.idle();
        EXPECT_EQ(d.presents, base);  // not yet 100 ms
        vc.advance(60 * kNsPerMs);
        rt.idle();
        // The clock stands at 110 ms, past the 100 ms tick, and the picture differs from the one
        // last shown. At 310 ms the tick comes again but finds the same picture, so nothing is
        // presented.
        EXPECT_EQ(d.presents, base + 1);
        vc.advance(200 * kNsPerMs);
        rt.idle();
        EXPECT_EQ(d.presents, base + 1);  // unchanged since
        rt.closeGraphics();
      },
      &dbg);
}

TEST_F(system_Runtime, FullScreenSuspendsOnDeactivationAndResumesOnActivation) {
  static FakeInput input;
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        rt.openInput(&input);
        ASSERT_NE(rt.openGraphics(640, 480, 0, 0, 0), nullptr);
        EXPECT_EQ(rt.displayMode(), kFullScreen);
        // Full screen without a depth opens at 16 bits. Asking for 3D raises that to 32, as a
        // later test checks.
        EXPECT_EQ(FakeDisplay::last->setup.depth, 16);
        g_events.clear();
        pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);  // the same loss: once
        // The focus must already be on its way back when the pump starts: losing it suspends the
        // program, and the pump would otherwise block.
        pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        EXPECT_TRUE(rt.idle());
        EXPECT_FALSE(rt.suspended());
        note("--");
        rt.closeGraphics();
        rt.closeInput();
      },
      &dbg);
  // The order matters: the picture is saved before the stop is reported and restored before the
  // program is told to run, so it never draws on buffers that are not yet back.
  EXPECT_EQ(beforeEnd(), (std::vector<std::string>{"backup", "reset", "stop", "reset", "restore",
                                                   "run", "--", "reset"}));
}

TEST_F(system_Runtime, FullScreenFlipKeepsToTheVirtualRefresh) {
  VirtualClock vc;
  setClock(&vc);
  runProgram(
      [&] {
        Runtime& rt = *currentRuntime();
        ASSERT_NE(rt.openGraphics(640, 480, 16, 0, 0), nullptr);
        FakeDisplay& d = *FakeDisplay::last;
        const int64_t p = refreshPeriod();
        EXPECT_TRUE(rt.inVBlank());  // the display opened at a boundary
        g_events.clear();
        d.back = 20;
        const int before = d.presents;
        // The clock is at 0, inside the blank that began with the opening, so a flip content with
        // any blank would return at once. It has to end at exactly one period instead.
        rt.flip(true);  // never inside the blank under way: the next one
        EXPECT_EQ(vc.now(), p);
        EXPECT_EQ(d.front, 20u);
        EXPECT_EQ(d.presents, before + 1);
        vc.advance(p / 2);
        EXPECT_FALSE(rt.inVBlank());
        EXPECT_NEAR(rt.refreshFraction(), 0.5, 0.01);
        rt.flip(false);  // at once
        EXPECT_EQ(vc.now(), p + p / 2);
        rt.vwait();
        // The wait starts at one and a half periods and ends at two: it goes to the next boundary
        // and does not add a whole period to the current time.
        EXPECT_EQ(vc.now(), 2 * p);
        // Drawing on the visible buffer shows at the next refresh.
        d.front = 99;
        rt.vwait();
        // Three presents since the count was taken fit the two swaps and the one change made
        // directly to the visible buffer.
        EXPECT_EQ(d.presents, before + 3);
        rt.closeGraphics();
      },
      &dbg);
  EXPECT_EQ(beforeEnd(), (std::vector<std::string>{"swap", "swap"}));
}

TEST_F(system_Runtime, FullScreenDepthsAndFailedOpenings) {
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        ASSERT_NE(rt.openGraphics(640, 480, 0, 0, kDisplay3D), nullptr);
        EXPECT_EQ(FakeDisplay::last->setup.depth, 32);  // deepest for 3D
        rt.closeGraphics();
        ASSERT_NE(rt.openGraphics(640, 480, 24, 0, 0), nullptr);
        EXPECT_EQ(FakeDisplay::last->setup.depth, 24);
        rt.closeGraphics();
        EXPECT_EQ(rt.openGraphics(640, 480, 8, 0, 0), nullptr);    // no such depth
        EXPECT_EQ(rt.openGraphics(640, 480, 16, 99, 0), nullptr);  // no such driver
        FakeDisplay::failOpen = true;
        EXPECT_EQ(rt.openGraphics(640, 480, 16, 0, 0), nullptr);
        // When the device cannot be opened, all the state has to be rolled back, since the window
        // may already have been changed for full screen. The program can then go on without a
        // display.
        EXPECT_EQ(rt.displayMode(), kNoDisplay);
        EXPECT_EQ(rt.graphics(), nullptr);
        // The window is given back as it was.
        EXPECT_FALSE(SDL_GetWindowFlags(rt.window()) & SDL_WINDOW_FULLSCREEN);
        EXPECT_GE(rt.driverCount(), 1);
        const DriverInfo* d = rt.driverInfo(0);
        ASSERT_NE(d, nullptr);
        for (auto& m : d->modes) EXPECT_TRUE(m.depth == 16 || m.depth == 24 || m.depth == 32);
        // Drivers are numbered from 0, so the count itself is the first index out of range, and it
        // answers null.
        EXPECT_EQ(rt.driverInfo(rt.driverCount()), nullptr);
      },
      &dbg);
}

TEST_F(system_Runtime, FullScreenPictureAtTheLargestIntegerScaleCentred) {
  runProgram(
      [] {
        Runtime& rt = *currentRuntime();
        ASSERT_NE(rt.openGraphics(100, 80, 0, 0, 0), nullptr);
        int32_t cw, ch;
        rt.clientSize(cw, ch);
        ASSERT_GT(cw, 0);
        // Both divisions are whole, and the smaller one wins so that the picture fits both ways. A
        // client of 1024 x 768 gives min(10, 9) = 9, so the picture is 900 x 720 at (62, 24).
        const int32_t s = std::min(cw / 100, ch / 80);
        const PresentRect r = rt.presentRect();
        EXPECT_EQ(r.w, 100 * s);
        EXPECT_EQ(r.h, 80 * s);
        EXPECT_EQ(r.x, (cw - r.w) / 2);
        EXPECT_EQ(r.y, (ch - r.h) / 2);
        rt.closeGraphics();
      },
      &dbg);
}

// The window's framebuffer is plain memory shown by the display server
// unless the user's environment asks SDL for another.
TEST_F(system_Runtime, WindowFramebufferIsUnacceleratedUnlessTheEnvironmentSaysOtherwise) {
  // A null entry means the variable is not set at all, which differs from setting "0" even though
  // both end in the same hint. Every choice gets a run of its own, because the hint is settled as
  // the run starts.
  for (const char* chosen : {static_cast<const char*>(nullptr), "1", "0"}) {
    SCOPED_TRACE(chosen ? chosen : "(unset)");
    if (chosen)
      setenv("SDL_FRAMEBUFFER_ACCELERATION", chosen, 1);
    else
      unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    std::string seen;
    runProgram(
        [&seen] {
          // The hint is read inside the program, when the Runtime has already made its choice, and
          // copied because SDL owns the text.
          const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
          seen = hint ? hint : "(none)";
        },
        &dbg);
    EXPECT_EQ(seen, chosen ? chosen : "0");
  }
  // Later tests open windows too, so the process environment is cleaned of the last value tried.
  unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
}

// --- System properties, environment, starting programs --------------------------------

TEST_F(system_Runtime, SystemPropertiesAndEnvironment) {
  runProgram(
      [] {
        auto prop = [](const char* name) {
          return takeString(linked<S (*)(S)>("$SystemProperty$property")(newString(name)));
        };
        char exe[4096];
        // readlink does not end the text with a zero, so the string is built from the returned
        // length.
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        ASSERT_GT(n, 0);
        std::string dir(exe, static_cast<size_t>(n));
        dir = dir.substr(0, dir.rfind('/') + 1);
        EXPECT_EQ(prop("AppDir"), dir);
        setenv("TMPDIR", "/var/tmp", 1);
        // A slash is added when the variable has none, so programs can append a file name
        // directly. The name of the property is matched without regard to case, as the next lookup
        // shows.
        EXPECT_EQ(prop("tempdir"), "/var/tmp/");
        unsetenv("TMPDIR");
        EXPECT_EQ(prop("TEMPDIR"), "/tmp/");
        EXPECT_EQ(prop("cpu"), "Intel");
        // Known properties without a value here and names that do not exist both give an empty
        // text instead of an error.
        EXPECT_EQ(prop("os"), "");
        EXPECT_EQ(prop("windowsdir"), "");
        EXPECT_EQ(prop("nonsense"), "");

        auto Set = linked<void (*)(S, S)>("SetEnv$env_var$value");
        auto Get = linked<S (*)(S)>("$GetEnv$env_var");
        Set(newString("VEXIL_TEST_VAR"), newString("a b=c"));
        EXPECT_EQ(takeString(Get(newString("VEXIL_TEST_VAR"))), "a b=c");
        // A name containing "=" is no valid variable name. The call must be ignored and not split
        // into BAD and NAME=x, which the lookup of BAD would reveal.
        Set(newString("BAD=NAME"), newString("x"));
        EXPECT_EQ(std::getenv("BAD"), nullptr);
        EXPECT_EQ(takeString(Get(newString("VEXIL_SURELY_UNSET"))), "");
      },
      &dbg);
}

TEST(system_Exec, CommandSplitsIntoFileAndParameters) {
  struct {
    const char* in;
    const char* file;
    const char* params;
  } cases[] = {
      {"notes.txt", "notes.txt", ""},
      {"   game.exe  -a  -b  ", "game.exe", "-a  -b"},
      {"\"My Files\\read me.txt\" x ", "My Files\\read me.txt", "x"},
      {"\"unterminated name", "unterminated name", ""},
      {"", "", ""},
      {"    ", "", ""},
  };
  for (auto c : cases) {
    // Blanks around the parameters go but those between them stay ("-a  -b"), since cutting them
    // into arguments is a separate step. A quote that is never closed takes the rest of the text
    // as the file name.
    const ExecCommand ec = splitExecCommand(c.in);
    EXPECT_EQ(ec.file, c.file) << c.in;
    EXPECT_EQ(ec.params, c.params) << c.in;
  }
  struct {
    const char* in;
    std::vector<std::string> args;
  } params[] = {
      {"a b  c", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\\"b", {"a\"b"}},
      {"\"a\\\\\" b", {"a\\", "b"}},
      {"x\\y \"\"", {"x\\y", ""}},
      {"a;rm -rf $HOME", {"a;rm", "-rf", "$HOME"}},
  };
  // A backslash is special only before a quote: \" gives a plain quote, and two backslashes before
  // a closing quote give one. In x\y it stays as written. An empty pair of quotes is still an
  // argument, and shell signs such as ; and $ are ordinary text.
  for (auto& p : params) EXPECT_EQ(splitParameters(p.in), p.args) << p.in;
}

TEST(system_Exec, ProgramsStartWithArgumentsAndNoShell) {
  vxtest::TempDir scratch("vexil_exec");
  const std::string& dir = scratch.path();
  const std::string params = "\"" + dir + "/a b\" " + dir + "/c;touch " + dir + "/d";
  // The parameters split into three names: "a b", joined by its quotes, then "c;touch", then "d".
  // The call returns without waiting for the program, so its files are polled for below.
  ASSERT_TRUE(launch("/usr/bin/touch", params));
  struct stat st;
  EXPECT_TRUE(vxtest::waitUntil(
      [&] { return stat((dir + "/a b").c_str(), &st) == 0 && stat((dir + "/c;touch").c_str(), &st) == 0; }));
  // A shell would have cut "c;touch" into a file "c" and a second command.
  EXPECT_EQ(stat((dir + "/c").c_str(), &st), -1);
}

}  // namespace
}  // namespace vx
