// The game end to end while the player is away: the keyboard focus goes to
// another X client's window for a few seconds and comes back, in full screen
// and in the window VEXIL_WINDOWED shows.  The game waits and then goes on;
// a close while it waits ends it.  Skipped without an X display and xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "e2e_support.h"

// Last: Xlib defines names (Status, None) as macros.
#include <X11/Xlib.h>

namespace {

using e2e::Picture;

using namespace std::chrono_literals;

// A second X client with a small window of its own, which moves the
// keyboard focus as a window manager would: to the game's window or to its
// own.  Without a window manager the focus follows the pointer until a
// client sets it, and the game is told nothing of such changes.
class OtherClient {
 public:
  OtherClient() : dpy_(XOpenDisplay(nullptr)) {
    if (!dpy_) return;
    own_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 40, 40, 0, 0, 0xFFFFFF);
    XMapRaised(dpy_, own_);
    XSync(dpy_, False);
  }
  ~OtherClient() {
    if (!dpy_) return;
    XDestroyWindow(dpy_, own_);
    XCloseDisplay(dpy_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool ok() const { return dpy_ != nullptr; }

  // The game's window: the viewable 640 x 480 window at the top; 0 when
  // there is none.
  unsigned long gameWindow() {
    ::Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(dpy_, children[i], &a) && a.map_state == IsViewable && a.width == 640 &&
          a.height == 480)
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  void focusGame(unsigned long game) { focus(game); }
  void focusOwn() { focus(own_); }

  // What a window manager's close button does: the window is asked to
  // close (WM_DELETE_WINDOW).
  void askToClose(unsigned long game) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = game;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, game, False, NoEventMask, &ev);
    XSync(dpy_, False);
  }

 private:
  void focus(::Window w) {
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
  }

  Display* dpy_;
  ::Window own_ = 0;
};

struct AwayMode {
  const char* name;
  bool windowed;  // VEXIL_WINDOWED=1
};
constexpr AwayMode kAwayModes[] = {{"full screen", false}, {"VEXIL_WINDOWED", true}};

class game_AwayEndToEnd : public e2e::Fixture {
 protected:
  game_AwayEndToEnd() : Fixture("game_away_e2e") {}

  void TearDown() override {
    Fixture::TearDown();
    unsetenv("VEXIL_WINDOWED");
  }

  // Starts the game in `mode`, waits for its main menu, then gives the
  // keyboard focus to the other client and looks that the game runs on for
  // `away`.
  void startAndLeave(const AwayMode& mode, OtherClient& other, unsigned long& game, std::chrono::seconds away) {
    if (mode.windowed)
      setenv("VEXIL_WINDOWED", "1", 1);
    else
      unsetenv("VEXIL_WINDOWED");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(mainMenu(until([&](const Picture& p) { return mainMenuAtRest(p); }, "shift"))) << "no main menu";
    ASSERT_TRUE(other.ok());
    game = other.gameWindow();
    ASSERT_NE(game, 0UL) << "no game window";
    other.focusGame(game);
    other.focusOwn();
    ASSERT_TRUE(runsFor(away)) << "the game ended while the focus was elsewhere";
  }

  // The program runs on for `away` (looked at all along); false once it
  // ended.
  bool runsFor(std::chrono::seconds away) {
    const auto end = std::chrono::steady_clock::now() + away;
    vxtest::waitUntil([&] { return !running() || std::chrono::steady_clock::now() >= end; }, away + kSlow, kPoll);
    return running();
  }
};

TEST_F(game_AwayEndToEnd, TheGameWaitsWhileTheFocusIsElsewhereAndGoesOnAfter) {
  for (const AwayMode& mode : kAwayModes) {
    SCOPED_TRACE(mode.name);
    OtherClient other;
    unsigned long game = 0;
    ASSERT_NO_FATAL_FAILURE(startAndLeave(mode, other, game, 6s));
    EXPECT_TRUE(mainMenu(look())) << "the window no longer shows the menu";

    // Back: the menu takes keys again (the pointer moves on to OPTIONS),
    // and Escape there ends the program.
    other.focusGame(game);
    ASSERT_TRUE(pointAt(390)) << "the menu does not go on";
    int status = -1;
    Picture seen;
    ASSERT_TRUE(pressUntil(
        "Escape", [&] { return (status = waitExit(0s)) != -1; }, [&] { return mainMenu(seen = look()); }, 200ms))
        << "Escape did not end the program";
    EXPECT_EQ(status, 0);
  }
}

TEST_F(game_AwayEndToEnd, ClosingTheWindowWhileTheGameWaitsEndsIt) {
  for (const AwayMode& mode : kAwayModes) {
    SCOPED_TRACE(mode.name);
    OtherClient other;
    unsigned long game = 0;
    ASSERT_NO_FATAL_FAILURE(startAndLeave(mode, other, game, 2s));
    other.askToClose(game);
    EXPECT_EQ(waitExit(kSlow), 0) << "no end after the close";
  }
}

}  // namespace
