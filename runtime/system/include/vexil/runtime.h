// The runtime window object: the one object that stands for a running
// program.  It owns the window, the message pump that every waiting command
// runs, the pause/resume/end protocol, suspension, the debugger hooks, the
// display modes, the frame timers and the services the command modules open
// through it.
//
// Everything here runs on the main thread, except postPause/postResume/
// postEnd, which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/host.h"

struct SDL_Window;
union SDL_Event;

namespace vx {

class Clock;
class Runtime;
struct Timer;

// ---------------------------------------------------------------------------
// What the input module gives the runtime.  The window's key and mouse events
// arrive here (codes: keyboard scan codes 1-255 with 128 added for extended
// keys; mouse buttons 1-3; positions in graphics pixels; wheel in units of 120
// per notch).
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void keyPress(int code) = 0;
  virtual void keyRelease(int code) = 0;
  virtual void mousePress(int button) = 0;
  virtual void mouseRelease(int button) = 0;
  virtual void mouseMove(int x, int y) = 0;
  virtual void mouseWheel(int delta) = 0;
  // Clears every device's state (window activation and deactivation).
  virtual void resetAll() = 0;
  // A key a deterministic run's input script sets down or up: a press when
  // it goes down, a release when it comes up.  A sink that keeps the keys'
  // state sends nothing for a key already so.
  virtual void setKey(int code, bool down) {
    if (down) {
      keyPress(code);
    } else {
      keyRelease(code);
    }
  }
  // Direct device access in full screen with DirectInput enabled.  acquire
  // answers whether both keyboard and mouse were taken.
  virtual bool acquire() { return false; }
  virtual void unacquire() {}
};

// ---------------------------------------------------------------------------
// The audio service as the runtime sees it: while the program is suspended
// its output is held, so that nothing plays on over a program that waits.
class AudioService : public Service {
 public:
  // Held (true): the output stands still and every sound keeps its place;
  // released (false): everything plays on from there.
  virtual void holdOutput(bool held) = 0;
};

// ---------------------------------------------------------------------------
// Display modes.
enum DisplayMode : int32_t {
  kNoDisplay = 0,
  kScaledWindow = 1,
  kFixedWindow = 2,
  kFullScreen = 3,
};

// Flags of openGraphics.
enum DisplayFlags : int32_t {
  kDisplayWindowed = 1,
  kDisplayScaled = 2,
  kDisplay3D = 4,
};

// What a graphics device is asked to open.
struct DisplaySetup {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;   // resolved: 16, 24 or 32 (windowed: the desktop's)
  int32_t driver = 0;  // 0-based driver index
  int32_t flags = 0;   // DisplayFlags
  DisplayMode mode = kNoDisplay;
  SDL_Window* window = nullptr;
};

// The open graphics device, as the runtime sees it.  The graphics module
// makes it through the opener it registers (setDisplayOpener); the runtime
// owns it from then on and deletes it when the display closes.
class DisplayDevice {
 public:
  virtual ~DisplayDevice() = default;
  // Change counter of the front canvas: what a repaint would show.
  virtual uint32_t frontChanges() = 0;
  // Windowed flip: the front canvas takes the back canvas's picture (in a
  // window they share one picture; only the counter follows).
  virtual void takeBackPicture() {}
  // Full-screen flip: front and back exchange their pictures.
  virtual void swapBuffers() {}
  // Shows the front canvas in the window at presentRect(); false when the
  // window could not be updated.
  virtual bool present() = 0;
  // Full-screen display lost (suspension) and regained (resumption).
  virtual void backup() {}
  virtual void restore() {}
  // Writes the front canvas (what the window shows) as a PNG file; false
  // when it cannot be written.
  virtual bool savePicture(const std::string& pngPath) {
    (void)pngPath;
    return false;
  }
};

using DisplayOpener = DisplayDevice* (*)(Runtime& rt, const DisplaySetup& setup);

// Where a canvas of the open display appears in the window.
struct PresentRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// A display driver and its modes (16, 24 and 32 bits only).
struct DisplayModeInfo {
  int32_t width, height, depth;
};
struct DriverInfo {
  std::string name;
  bool has3D = false;
  std::vector<DisplayModeInfo> modes;
};

// ---------------------------------------------------------------------------
// The window is the host of every run (vexil/host.h): it registers itself as
// the host kind execute uses.
class Runtime final : public Host {
 public:
  // Made by execute; null when a Runtime already exists.
  static Runtime* create(void* instance, const char* args, Debugger* debugger);
  // Closes the current Runtime (timers, services, display, window).
  static void close(Runtime* rt);
  static Runtime* current();

  // Requests; safe from any thread.  No Runtime: nothing happens.
  static void postPause();
  static void postResume();
  static void postEnd();
  // Runs fn(arg) on the main thread at a later pump (or, not pumped, when
  // the Runtime closes); safe from any thread.  False (nothing will run)
  // when there is no Runtime.
  static bool postCall(void (*fn)(void*), void* arg);

  // The pump: handles every pending event (blocking while suspended) and
  // answers false once the program must end.
  bool idle() override;
  // Waits, pumping at least every 100 ms; false when the program must end.
  bool delay(int32_t ms);
  // One event as the pump treats it: the pause, resume and end requests, or
  // the window's own handling.  For loops that take events themselves (a
  // modal dialog's) so that nothing meant for the program is lost.
  void dispatch(const SDL_Event& ev);

  // Debug hooks, forwarded to an attached debugger.
  void debugStmt(int32_t a, int32_t b);
  void debugEnter(int32_t a, int32_t b, int32_t c);
  void debugLeave();
  void debugLog(const char* text) override;
  // Reports: post the end request, suspend, then the debugger's message
  // (which a suspension that ends the program still delivers first).
  void debugError(const char* text) override;
  void debugInfo(const char* text) override;
  // What could not be opened (the display, the window), or null.
  const char* startFailure() const override { return startFailure_.empty() ? nullptr : startFailure_.c_str(); }
  // Suspends unless suspended (Stop).
  void debugStop();

  // The script's millisecond counter (MilliSecs): the clock's, less the time
  // the program spent suspended.  Frame timers and Delay leave that time out
  // as well: a program that waits away from the front finds its deadlines
  // where it left them.
  int32_t millisecs();

  const std::string& args() const override { return args_; }
  Debugger* debugger() const { return debugger_; }
  bool running() const { return running_; }
  bool suspended() const { return suspended_; }
  bool inTransition() const { return inTransition_; }
  SDL_Window* window() const { return window_; }

  void setTitle(const char* title, const char* closePrompt);
  // Lets the desktop come to the front (before starting another program): in
  // full screen the window is minimised, which suspends the program until
  // its window is active again.
  void desktopToFront();
  const std::string& title() const { return title_; }
  const std::string& closePrompt() const { return closePrompt_; }

  // --- Input -----------------------------------------------------------------
  // The input module attaches its sink when it starts (activating it) and
  // detaches it when it stops.  The runtime never deletes the sink.
  void openInput(InputSink* sink);
  void closeInput();
  InputSink* input() const { return input_; }
  // DirectInput flag: counts successful acquisitions, 0 after a failure.
  int32_t directInput() const { return directInput_; }
  void setDirectInput(bool enable);
  void setPointerVisible(bool visible);
  bool pointerVisible() const { return pointerVisible_; }
  // Moves the system pointer to a point in graphics pixels.
  void moveMouse(int32_t x, int32_t y);

  // --- Display -----------------------------------------------------------------
  // The graphics module registers how its device is made (process-wide).
  static void setDisplayOpener(DisplayOpener opener);
  // Opens a display (flags: DisplayFlags); null when graphics are open or the
  // mode cannot be set.  A failure leaves no display and the window restored.
  DisplayDevice* openGraphics(int32_t width, int32_t height, int32_t depth, int32_t driver,
                              int32_t flags);
  void closeGraphics();
  DisplayDevice* graphics() const { return graphics_; }
  DisplayMode displayMode() const { return mode_; }
  int32_t displayWidth() const { return setup_.width; }
  int32_t displayHeight() const { return setup_.height; }
  // Client-area size of the window.
  void clientSize(int32_t& w, int32_t& h) const;
  // Where the canvas appears in the window: mode 1 stretched to the client,
  // mode 2 unscaled at the top left, full screen at the largest integer scale
  // that fits, centred (VEXIL_FULLSCREEN_SCALE=fit: stretched, aspect kept).
  PresentRect presentRect() const;
  // Presents a frame: full screen swaps the pictures, windowed modes repaint
  // when the front canvas changed.  vwait waits for the vertical blank first.
  void flip(bool vwait);
  // Waits for the start of the next vertical blank.
  void vwait();
  // True during the first 0.5 ms of each refresh period.
  bool inVBlank();
  // Position within the current refresh period, 0 <= f < 1.
  double refreshFraction();

  // Driver queries.  The first driverCount() enumerates again, with every
  // attached display.
  int32_t driverCount();
  const DriverInfo* driverInfo(int32_t index);  // 0-based; null when out of range
  int32_t desktopDepth();
  bool windowed3D();  // the primary driver renders 3D at the desktop's depth

  // --- Services ------------------------------------------------------------------
  // Open a service once (false when one is open already; the service is then
  // deleted); close deletes it.
  bool openAudio(std::unique_ptr<AudioService> audio);
  void closeAudio();
  AudioService* audio() const { return audio_.get(); }
  bool openFileSystem(std::unique_ptr<Service> fs) override;
  void closeFileSystem() override;
  Service* fileSystem() const override { return fileSystem_.get(); }

  // --- Frame timers ------------------------------------------------------------------
  // Timers tick every 1000/hertz ms (at least 1 ms); hertz 0 raises "Integer
  // divide by zero", a negative rate makes none (0).  Answers the handle.
  int32_t createTimer(int32_t hertz);
  // Waits for the next tick unless ticks are pending; answers the ticks since
  // the previous wait.  Unknown handles: "Timer does not exist" in debug runs,
  // else 0.
  int32_t waitTimer(int32_t handle);
  // Unknown handles are ignored.
  void freeTimer(int32_t handle);

  // --- Deterministic runs (vexil/frames.h) --------------------------------------------
  // Decided when the Runtime is made: a frame hook was set.
  bool deterministic() const { return deterministic_; }
  // Length of one refresh period in ns.
  int64_t refreshPeriodNs() const { return period_; }
  // The last step reached (0 until the display opens; -1 before it ever did).
  int64_t step() const { return lastStep_; }
  // Called at each step of a deterministic run, before the frame hook, with
  // the virtual time of the step's boundary (ns); the sound renders up to it.
  // Answers an id for removeStepListener.
  int32_t addStepListener(std::function<void(int64_t ns)> listener);
  void removeStepListener(int32_t id);

  // The event the window procedure is given (tests feed events through the
  // real pump by pushing them; this is the same path).
  void handleEvent(const SDL_Event& ev);

 private:
  Runtime(void* instance, const char* args, Debugger* debugger);
  ~Runtime();
  void requestSuspend();
  void requestResume();
  void suspend(bool asked);
  void resume();
  void holdTimers(bool held);
  void activateInput();
  void deactivateInput();
  bool takesInput();
  void onClose();
  void onKey(const SDL_Event& ev, bool down);
  void mouseToGraphics(int32_t wx, int32_t wy, int32_t& gx, int32_t& gy) const;
  void applyCursor();
  void checkRepaint();
  void waitBoundary();
  void repaint();
  void restoreWindow();
  void enumerateDrivers(bool all);
  void freeTimers();
  void crossBoundaries(int64_t boundary);
  void runStep(int64_t step, int64_t ns);
  void report(const char* text, bool serious);

  void* instance_;
  std::string args_;
  Debugger* debugger_;
  std::string title_;
  std::string closePrompt_;
  bool running_ = true;
  bool suspended_ = false;
  bool inTransition_ = false;
  // A full-screen suspension was asked for (pause request, report, Stop) and
  // follows when the window loses the focus.
  bool suspendAsked_ = false;
  // The debugger was told of the current suspension (its stop); its run
  // follows the resumption.
  bool stopTold_ = false;
  int64_t suspendedAt_ = 0;  // clock time the current suspension began
  int64_t awayMs_ = 0;       // whole milliseconds of the suspensions that ended
  SDL_Window* window_ = nullptr;
  bool videoOpen_ = false;
  std::string startFailure_;

  InputSink* input_ = nullptr;
  int32_t directInput_ = 0;
  bool pointerVisible_ = true;
  int32_t buttonsDown_ = 0;

  DisplayDevice* graphics_ = nullptr;
  DisplayMode mode_ = kNoDisplay;
  DisplaySetup setup_;
  struct SavedWindow {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool bordered = true, resizable = false, shown = false;
  } saved_;
  bool windowShown_ = false;
  uint32_t lastShown_ = 0;
  int64_t lastRepaintCheck_ = 0;
  int64_t vblankPhase_ = 0;
  int64_t lastVBlankCheck_ = -1;

  bool driversEnumerated_ = false;
  bool driversAll_ = false;
  std::vector<DriverInfo> drivers_;
  int32_t desktopDepth_ = 0;

  std::unique_ptr<AudioService> audio_;
  std::unique_ptr<Service> fileSystem_;
  std::vector<Timer*> timers_;

  bool deterministic_ = false;
  std::unique_ptr<Clock> ownClock_;  // the virtual clock of a deterministic run
  int64_t period_ = 0;
  int64_t stepBase_ = 0;   // step of the current display's opening
  int64_t lastStep_ = -1;  // last step run; -1: the display never opened
  std::vector<std::pair<int32_t, std::function<void(int64_t)>>> stepListeners_;
  int32_t nextListener_ = 1;
};

// The Runtime that hosts the run under way; null outside a run (and while
// another kind of host runs one).
Runtime* currentRuntime();

// Our own layer for the system's message boxes, so that tests and headless
// runs can answer them.  The default shows SDL message boxes; when that fails
// (no display) it writes to stderr and answers "not OK".
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // An OK/Cancel question with an exclamation mark; true for OK.
  virtual bool confirm(const char* caption, const char* text) = 0;
  // An error box; always also written to stderr.
  virtual void error(const char* caption, const char* text) = 0;
  // An information box and a warning box (exclamation mark), both with OK;
  // always also written to stderr.
  virtual void information(const char* caption, const char* text) = 0;
  virtual void warning(const char* caption, const char* text) = 0;
};
MessageBoxes& messageBoxes();
void setMessageBoxes(MessageBoxes* boxes);  // null: the default

// Keyboard code of an SDL scancode (0 when the key has none).
int keyCodeOf(int sdlScancode);

}  // namespace vx
