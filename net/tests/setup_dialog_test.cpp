// The set-up dialog's model against a scripted game layer, and StartNetGame
// through a scripted view over the real protocol on the loopback interface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "multiplay.h"
#include "platform/setup_dialog_sdl.h"
#include "setup_dialog_model.h"
#include "vexil/modules.h"
#include "vexil/runtime.h"
#include "vexil/testing/ports.h"
#include "vexil/testing/wait.h"

namespace vx::net {
namespace {

// Each call becomes one string, so a single equality check covers kind, caption, text and order.
// confirm() also answers false, as if the question had been refused.
struct Boxes final : MessageBoxes {
  std::vector<std::string> shown;  // "kind|caption|text"
  bool confirm(const char* c, const char* t) override {
    shown.push_back(std::string("confirm|") + c + "|" + t);
    return false;
  }
  void error(const char* c, const char* t) override { shown.push_back(std::string("error|") + c + "|" + t); }
  void information(const char* c, const char* t) override {
    shown.push_back(std::string("information|") + c + "|" + t);
  }
  void warning(const char* c, const char* t) override { shown.push_back(std::string("warning|") + c + "|" + t); }
};

// The plain fields are the script: a test sets them before or during a dialog, and the next call
// answers accordingly. The counters and string lists record what the model asked for.
struct FakeLayer final : SetupLayer {
  bool objectOk = true;
  bool listOk = true;
  Result open = Ok, enumResult = Ok, joinResult = Ok, createResult = Ok;
  std::vector<GameEntry> games;
  // opened rises even when objectOk makes openObject() answer false, so it counts attempts and not
  // successes.
  int opened = 0, closed = 0, enumerations = 0;
  std::vector<std::string> joined, created;
  bool openObject() override {
    ++opened;
    return objectOk;
  }
  void closeObject() override { ++closed; }
  std::optional<std::vector<std::string>> connections() override {
    // No value means that listing failed, which the model must tell apart from a list that is
    // merely empty.
    if (!listOk) return std::nullopt;
    // The model puts "<no connection>" in front of this single entry, so selectConnection(1) in
    // the tests means TCP/IP.
    return std::vector<std::string>{"TCP/IP"};
  }
  Result openConnection(size_t) override { return open; }
  Result enumerate(std::vector<GameEntry>& out) override {
    ++enumerations;
    // The caller's vector is written on success alone; after a failure it still holds what it held
    // before the call.
    if (enumResult == Ok) out = games;
    return enumResult;
  }
  Result join(const GameEntry& g) override {
    // The first instance byte is added as a number because names need not be unique: game("same",
    // 2) is recorded as "same#2".
    joined.push_back(g.info.name + "#" + std::to_string(g.info.instance[0]));
    return joinResult;
  }
  Result create(const std::string& name) override {
    created.push_back(name);
    return createResult;
  }
};

GameEntry game(const std::string& name, uint8_t tag) {
  GameEntry g;
  g.info.name = name;
  g.info.instance[0] = tag;
  return g;
}

// The message boxes are installed through a global pointer. TearDown() clears it while the boxes
// member still exists, since fixture members are destroyed only after TearDown() has run.
class net_SetupDialog : public ::testing::Test {
 protected:
  void SetUp() override { setMessageBoxes(&boxes); }
  void TearDown() override { setMessageBoxes(nullptr); }
  Boxes boxes;
  FakeLayer layer;
};

TEST_F(net_SetupDialog, StartsResetWithTheConnectionsListed) {
  SetupDialogModel m(layer);
  m.init();
  EXPECT_EQ(m.connectionList().items, (std::vector<std::string>{"<no connection>", "TCP/IP"}));
  EXPECT_EQ(m.connectionList().selection, 0);
  EXPECT_FALSE(m.gameList().enabled);
  EXPECT_FALSE(m.nameEnabled());
  EXPECT_FALSE(m.createEnabled());
  EXPECT_FALSE(m.timerRunning());
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(layer.opened, layer.closed);  // the object was only for listing

  // Entry 0 does nothing.
  m.selectConnection(0);
  EXPECT_FALSE(m.nameEnabled());
  EXPECT_EQ(layer.enumerations, 0);
}

TEST_F(net_SetupDialog, FailuresAreToldAndLeaveTheDialogUsable) {
  // arrange runs before init(), because the first two failures happen while connections are being
  // listed; act runs after it. shown is the complete list of expected messages, so the empty list
  // for a user's cancel demands silence.
  const struct {
    const char* what;
    std::function<void(FakeLayer&)> arrange;
    std::function<void(SetupDialogModel&)> act;
    std::vector<std::string> shown;
  } cases[] = {
      {"no session object", [](FakeLayer& l) { l.objectOk = false; }, [](SetupDialogModel&) {},
       {"warning|DirectPlay Error|Error opening DirectPlay"}},
      {"connections not listed", [](FakeLayer& l) { l.listOk = false; }, [](SetupDialogModel&) {},
       {"warning|DirectPlay Error|Failed to enumerate connections"}},
      {"connection fails", [](FakeLayer& l) { l.open = SetupLayer::Failed; },
       [](SetupDialogModel& m) { m.selectConnection(1); }, {"warning|DirPlay Error|Unable to open TCP/IP"}},
      {"connection cancelled by the user", [](FakeLayer& l) { l.open = SetupLayer::UserCancel; },
       [](SetupDialogModel& m) { m.selectConnection(1); }, {}},
      {"games not listed", [](FakeLayer& l) { l.enumResult = SetupLayer::Failed; },
       [](SetupDialogModel& m) { m.selectConnection(1); }, {"warning|DirPlay Error|Unable to enumerate sessions"}},
      {"empty name", [](FakeLayer&) {},
       [](SetupDialogModel& m) {
         m.selectConnection(1);
         m.createPressed();
       },
       {"information|DirectPlay Request|Please enter a name for the new game"}},
      {"create fails", [](FakeLayer& l) { l.createResult = SetupLayer::Failed; },
       [](SetupDialogModel& m) {
         m.selectConnection(1);
         m.setName("mine");
         m.createPressed();
       },
       {"warning|DirPlay Error|Unable to create new game"}},
      {"join fails",
       [](FakeLayer& l) {
         l.games = {game("a", 1)};
         l.joinResult = SetupLayer::Failed;
       },
       [](SetupDialogModel& m) {
         m.selectConnection(1);
         m.doubleClickGame(0);
       },
       {"warning|DirPlay Error|Unable to join game"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The boxes belong to the fixture and would carry messages over from the row before; the layer
    // and the model are made anew for each row.
    boxes.shown.clear();
    FakeLayer l;
    c.arrange(l);
    SetupDialogModel m(l);
    m.init();
    c.act(m);
    EXPECT_EQ(boxes.shown, c.shown);
    // Even a failed join or create keeps the dialog open, so that the user can try something else.
    EXPECT_FALSE(m.ended());
  }
  // A failed connection resets the dialog.
  FakeLayer l;
  l.open = SetupLayer::Failed;
  SetupDialogModel m(l);
  m.init();
  m.selectConnection(1);
  EXPECT_EQ(m.connectionList().selection, 0);
  EXPECT_FALSE(m.nameEnabled());
}

TEST_F(net_SetupDialog, GamesListJoinCreateAndRefresh) {
  SetupDialogModel m(layer);
  m.init();
  m.selectConnection(1);
  EXPECT_TRUE(m.nameEnabled());
  EXPECT_TRUE(m.createEnabled());
  EXPECT_TRUE(m.timerRunning());
  // The enumeration succeeded but found nothing, so the list shows a placeholder and stays
  // disabled.
  EXPECT_EQ(m.gameList().items, std::vector<std::string>{"<no games found>"});
  EXPECT_FALSE(m.gameList().enabled);
  m.doubleClickGame(0);  // the placeholder cannot be chosen
  EXPECT_TRUE(layer.joined.empty());

  // Refresh on timer 1 only; each refresh replaces the list.
  layer.games = {game("same", 1), game("same", 2), game("other", 3)};
  m.timer(2);
  // The one enumeration counted here came from selectConnection(1); the tick of the other timer
  // added none.
  EXPECT_EQ(layer.enumerations, 1);
  m.timer(kRefreshTimer);
  EXPECT_EQ(layer.enumerations, 2);
  EXPECT_EQ(m.gameList().items, (std::vector<std::string>{"same", "same", "other"}));
  EXPECT_TRUE(m.gameList().enabled);
  layer.games.pop_back();
  m.timer(kRefreshTimer);
  // Three games less the last leaves two. A refresh that appended instead of replacing would show
  // five.
  EXPECT_EQ(m.gameList().items.size(), 2u);

  // Two games of one name: the one clicked is joined.
  m.doubleClickGame(1);
  // Row 1 carries tag 2. A join that looked the game up by name would have found row 0 and
  // recorded "same#1".
  EXPECT_EQ(layer.joined, std::vector<std::string>{"same#2"});
  EXPECT_TRUE(m.ended());
  // The tests expect a result of 1 after a join, 2 after a create and 0 after a cancel.
  EXPECT_EQ(m.result(), 1);
  EXPECT_FALSE(m.timerRunning());

  // Creating: the name is cut to 259 characters.
  SetupDialogModel c(layer);
  c.init();
  c.selectConnection(1);
  c.setName(std::string(300, 'n'));
  c.createPressed();
  // Stops the test here if nothing was created, as the next line indexes the first entry.
  ASSERT_EQ(layer.created.size(), 1u);
  EXPECT_EQ(layer.created[0].size(), kNameLimit);
  EXPECT_EQ(c.result(), 2);

  // A failing refresh resets.
  SetupDialogModel r(layer);
  r.init();
  r.selectConnection(1);
  // Set only after the connection was chosen, so that the first enumeration succeeds and the
  // failure falls on the timer's refresh.
  layer.enumResult = SetupLayer::Failed;
  r.timer(kRefreshTimer);
  EXPECT_FALSE(r.timerRunning());
  EXPECT_FALSE(r.nameEnabled());
  EXPECT_EQ(r.connectionList().selection, 0);
}

TEST_F(net_SetupDialog, CancelEndsWithNothingAndStopsTheTimer) {
  SetupDialogModel m(layer);
  m.init();
  m.selectConnection(1);
  ASSERT_TRUE(m.timerRunning());
  m.cancel();
  EXPECT_TRUE(m.ended());
  EXPECT_EQ(m.result(), 0);
  EXPECT_FALSE(m.timerRunning());
  // Cancelling with a connection chosen must still leave every openObject() matched by a
  // closeObject().
  EXPECT_EQ(layer.opened, layer.closed);
}

// A view that plays a script of actions against the model.
struct ScriptedView final : SetupDialogView {
  // Must be set before StartNetGame() reaches run(), which calls it unchecked; an empty
  // std::function would throw.
  std::function<void(SetupDialogModel&)> script;
  bool run(SetupDialogModel& m) override {
    script(m);
    return true;
  }
};

TEST_F(net_SetupDialog, StartNetGameThroughTheDialogOverTheProtocol) {
  // The same free port goes into the environment and to hostGame(), so that the dialog's search
  // meets this test's host and not another process on a fixed port.
  const uint16_t port = vxtest::freePort();
  ::setenv("VX_NETPLAY_PORT", std::to_string(port).c_str(), 1);
  ASSERT_TRUE(multiplay_create());
  auto host = netplay::hostGame("lan game", port);
  ASSERT_TRUE(host);

  ScriptedView view;
  setSetupDialogView(&view);
  view.script = [](SetupDialogModel& m) {
    m.selectConnection(1);
    // A host slow to answer (a loaded machine) shows up at a later refresh,
    // as it would for a player watching the list.
    for (int i = 0; i < 20 && m.gameList().items != std::vector<std::string>{"lan game"}; ++i) m.timer(kRefreshTimer);
    // A failed ASSERT returns from this lambda only. The double click is then skipped, and the
    // expected result of 1 outside fails as well.
    ASSERT_EQ(m.gameList().items, std::vector<std::string>{"lan game"});
    m.doubleClickGame(0);
  };
  EXPECT_EQ(StartNetGame(), 1);
  ASSERT_TRUE(netGame().session());
  EXPECT_EQ(netGame().session()->info().name, "lan game");
  // Ends the joined session, so that the missing session checked after the cancel below cannot be
  // confused with one left over from here.
  StopNetGame();

  view.script = [](SetupDialogModel& m) {
    m.selectConnection(1);
    m.cancel();
  };
  EXPECT_EQ(StartNetGame(), 0);
  EXPECT_FALSE(netGame().session());

  // Without a display the dialog answers 0.
  setSetupDialogView(nullptr);
  {
    // Copied into a string at once, because the setenv() that follows may invalidate the pointer
    // getenv() returned.
    const std::string driver = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
    ::setenv("SDL_VIDEODRIVER", "no-such-display", 1);
    EXPECT_EQ(StartNetGame(), 0);
    ::setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
  }
  setSetupDialogView(&view);

  // The first host goes away before this process creates a game of its own under the same port
  // setting.
  host.reset();
  view.script = [](SetupDialogModel& m) {
    m.selectConnection(1);
    m.setName("mine");
    m.createPressed();
  };
  EXPECT_EQ(StartNetGame(), 2);
  ASSERT_TRUE(netGame().session());
  EXPECT_TRUE(netGame().session()->isHost());

  // The view is a local variable, so the global pointer to it is cleared before the function ends.
  setSetupDialogView(nullptr);
  EXPECT_TRUE(multiplay_destroy());
  ::unsetenv("VX_NETPLAY_PORT");
}


// --- the SDL window, event by event (the dummy video driver of the tests) ---

class net_SetupDialogWindow : public net_SetupDialog {
 protected:
  void SetUp() override {
    net_SetupDialog::SetUp();
    // A failed ASSERT in SetUp() keeps the test body from running, so no test goes on to open a
    // window without video.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    layer.games = {game("same", 1), game("same", 2)};
  }
  void TearDown() override {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    net_SetupDialog::TearDown();
  }

  // A model and its open window.
  struct Dialog {
    SetupDialogModel model;
    SetupDialogWindow window;
    explicit Dialog(SetupLayer& l) : model(l), window(model) { model.init(); }
  };
  std::unique_ptr<Dialog> open() {
    auto d = std::make_unique<Dialog>(layer);
    // EXPECT and not ASSERT, since ASSERT needs a function returning void. A test goes on with the
    // dialog even when its window did not open.
    EXPECT_TRUE(d->window.open()) << d->window.error();
    return d;
  }

  // Hands the events straight to the window, past SDL's queue. Without a row it aims at the middle
  // of the rectangle; a double click is one press with clicks set to 2, and release = false leaves
  // the button held down.
  static void mouse(Dialog& d, const DialogRect& r, int row = -1, int clicks = 1, bool release = true) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.windowID = d.window.windowId();
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.clicks = Uint8(clicks);
    ev.button.x = r.x + r.w / 2;
    // Skips a 2 pixel border, then whole rows, then goes 6 pixels into the row wanted. Row 0 gives
    // r.y + 8, and row 1 lies kItemHeight below that.
    ev.button.y = row < 0 ? r.y + r.h / 2 : r.y + 2 + row * DialogLayout::kItemHeight + 6;
    d.window.handle(ev);
    if (!release) return;
    ev.type = SDL_MOUSEBUTTONUP;
    d.window.handle(ev);
  }
  static void key(Dialog& d, SDL_Keycode k, Uint16 mod = 0) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.windowID = d.window.windowId();
    ev.key.keysym.sym = k;
    ev.key.keysym.mod = mod;
    d.window.handle(ev);
  }
  static void type(Dialog& d, const char* utf8) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    ev.text.windowID = d.window.windowId();
    // SDL's text field is a fixed array; snprintf cuts longer input and still ends it with a 0
    // byte.
    std::snprintf(ev.text.text, sizeof ev.text.text, "%s", utf8);
    d.window.handle(ev);
  }
  // The share of a rectangle's pixels in colour `rgb`, and the number of
  // pixels darker than mid grey (ink of text).
  static double share(Dialog& d, const DialogRect& r, uint32_t rgb) {
    // Paints first, so that the picture shows the model's present state and not that of the last
    // event.
    d.window.paint();
    const SDL_Surface* s = d.window.picture();
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x)
        n += (static_cast<const uint32_t*>(s->pixels)[y * s->pitch / 4 + x] & 0xFFFFFF) == rgb;
    return double(n) / (r.w * r.h);
  }
  static int ink(Dialog& d, const DialogRect& r) {
    d.window.paint();
    const SDL_Surface* s = d.window.picture();
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        const uint32_t p = static_cast<const uint32_t*>(s->pixels)[y * s->pitch / 4 + x];
        // Adds the three channels and compares with 288, three times 0x60. Black (0) counts as
        // ink, while a mid grey of 0x80 per channel sums to 384 and does not.
        n += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 0x60;
      }
    return n;
  }
  const DialogLayout& l = dialogLayout();
};

TEST_F(net_SetupDialogWindow, MouseChoosesTheConnectionAndJoinsTheGameDoubleClicked) {
  auto d = open();
  mouse(*d, l.connectionBox);
  EXPECT_TRUE(d->window.dropOpen());
  // The open list has two rows, "<no connection>" and "TCP/IP", so row 1 is the connection.
  mouse(*d, l.dropList(2), 1);
  EXPECT_FALSE(d->window.dropOpen());
  EXPECT_EQ(d->model.connectionList().selection, 1);
  ASSERT_EQ(d->model.gameList().items, (std::vector<std::string>{"same", "same"}));

  mouse(*d, l.gameList, 1);  // one click only selects
  EXPECT_EQ(d->model.gameList().selection, 1);
  EXPECT_TRUE(layer.joined.empty());
  // Row 5 lies past the two games. A double click there must not fall back on the selected row 1.
  mouse(*d, l.gameList, 5, 2);  // below the rows: nothing
  EXPECT_TRUE(layer.joined.empty());
  mouse(*d, l.gameList, 1, 2);
  EXPECT_EQ(layer.joined, std::vector<std::string>{"same#2"});
  EXPECT_EQ(d->model.result(), 1);
}

TEST_F(net_SetupDialogWindow, KeysChooseTypeAndCreate) {
  auto d = open();
  EXPECT_EQ(d->window.focus(), kConnectionList);
  key(*d, SDLK_DOWN);  // a closed drop-down changes its choice at once
  EXPECT_EQ(d->model.connectionList().selection, 1);
  key(*d, SDLK_TAB);
  EXPECT_EQ(d->window.focus(), kGameList);
  key(*d, SDLK_DOWN);
  // Nothing was selected before, so the first Down lands on row 0 and does not skip to row 1.
  EXPECT_EQ(d->model.gameList().selection, 0);
  key(*d, SDLK_TAB);
  ASSERT_EQ(d->window.focus(), kNameEdit);
  type(*d, "Ha");
  type(*d, "ll\xC3\xA9\xE2\x82\xAC");  // e acute is kept as Latin-1, the euro sign is not
  EXPECT_EQ(d->model.name(), "Hall\xE9");
  // The name holds one byte per character, so a single Backspace takes away the whole accented
  // letter.
  key(*d, SDLK_BACKSPACE);
  EXPECT_EQ(d->model.name(), "Hall");
  // Shift+Tab goes back one control and Tab returns, which leaves the focus in the name, where
  // Return creates the game.
  key(*d, SDLK_TAB, KMOD_SHIFT);
  key(*d, SDLK_TAB);
  key(*d, SDLK_RETURN);
  EXPECT_EQ(layer.created, std::vector<std::string>{"Hall"});
  EXPECT_EQ(d->model.result(), 2);
}

TEST_F(net_SetupDialogWindow, WaysToCancelAndWhatDoesNot) {
  const struct {
    const char* what;
    std::function<void(Dialog&)> act;
    bool ends;
  } cases[] = {
      {"Escape", [](Dialog& d) { key(d, SDLK_ESCAPE); }, true},
      {"Escape with the list open closes the list",
       [this](Dialog& d) {
         mouse(d, l.connectionBox);
         key(d, SDLK_ESCAPE);
       },
       false},
      {"the window closed",
       [](Dialog& d) {
         SDL_Event ev{};
         ev.type = SDL_WINDOWEVENT;
         ev.window.event = SDL_WINDOWEVENT_CLOSE;
         ev.window.windowID = d.window.windowId();
         d.window.handle(ev);
       },
       true},
      {"Cancel clicked", [this](Dialog& d) { mouse(d, l.cancelButton); }, true},
      {"Cancel pressed, let go elsewhere",
       [this](Dialog& d) {
         // Pressed without release; the button comes up at (5, 5), outside Cancel, so the pair
         // does not count as a click.
         mouse(d, l.cancelButton, -1, 1, false);
         SDL_Event ev{};
         ev.type = SDL_MOUSEBUTTONUP;
         ev.button.windowID = d.window.windowId();
         ev.button.button = SDL_BUTTON_LEFT;
         ev.button.x = 5;
         ev.button.y = 5;
         d.window.handle(ev);
       },
       false},
      {"Create while disabled", [this](Dialog& d) { mouse(d, l.createButton); }, false},
      {"Enter in an empty name",
       [this](Dialog& d) {
         // Choosing the connection first enables the name box; without it the later Return would
         // not reach the check for an empty name.
         key(d, SDLK_DOWN);
         mouse(d, l.nameEdit);
         key(d, SDLK_RETURN);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a new dialog, but the layer and the message boxes are shared, so the checks
    // after the loop cover all rows together.
    auto d = open();
    c.act(*d);
    EXPECT_EQ(d->model.ended(), c.ends);
    EXPECT_EQ(d->model.result(), 0);
  }
  // Exactly one message over all the rows: the empty name is the only one that speaks, and
  // clicking the disabled Create stays silent.
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"information|DirectPlay Request|Please enter a name for the new game"});
  EXPECT_TRUE(layer.created.empty());
}

TEST_F(net_SetupDialogWindow, DrawsTheLabelsAndShowsWhatIsEnabled) {
  auto d = open();
  for (const DialogRect& r : {l.connectionLabel, l.gamesLabel, l.nameLabel}) EXPECT_GT(ink(*d, r), 20);
  // Moved in by 2 pixels on each side, hence 4 off the width and height, to keep the frame out of
  // the measured colours.
  const DialogRect listInside{l.gameList.x + 2, l.gameList.y + 2, l.gameList.w - 4, l.gameList.h - 4};
  const DialogRect editInside{l.nameEdit.x + 2, l.nameEdit.y + 2, l.nameEdit.w - 4, l.nameEdit.h - 4};
  EXPECT_EQ(share(*d, listInside, 0xFFFFFF), 0.0);  // disabled
  EXPECT_EQ(share(*d, editInside, 0xFFFFFF), 0.0);
  // Measured while Create is disabled, as a baseline: the check at the end asks for more ink than
  // this, not for a fixed amount.
  const int createInkOff = ink(*d, l.createButton);
  key(*d, SDLK_DOWN);
  // More than half and not all of it, because the game names and other drawing cover part of the
  // white.
  EXPECT_GT(share(*d, listInside, 0xFFFFFF), 0.5);
  EXPECT_GT(share(*d, editInside, 0xFFFFFF), 0.5);
  const DialogRect row0{listInside.x, listInside.y, listInside.w, DialogLayout::kItemHeight};
  EXPECT_GT(ink(*d, row0), 10);  // "same"
  EXPECT_GT(ink(*d, l.createButton), createInkOff + 20);  // its text turns black
}

// While the dialog is open the program's own events are pumped: its keys
// reach its input, and closing it ends the dialog as a cancel.
struct Keys final : InputSink {
  std::vector<int> pressed;
  void keyPress(int code) override { pressed.push_back(code); }
  void keyRelease(int) override {}
  void mousePress(int) override {}
  void mouseRelease(int) override {}
  void mouseMove(int, int) override {}
  void mouseWheel(int) override {}
  void resetAll() override {}
};

TEST_F(net_SetupDialog, DialogPumpsTheProgramsEventsAndGivesWayWhenItEnds) {
  // Static because the lambdas below capture nothing, as SDL's callback must be a plain function
  // pointer. This one is atomic since the event watch writes it while the user thread reads it;
  // programWindow is set before that thread starts.
  static std::atomic<uint32_t> dialogWindow{0};
  static uint32_t programWindow = 0;
  // Statics outlive a run of the test, so an old window number is cleared in case the test is
  // repeated in one process.
  dialogWindow = 0;
  setSetupLayer(&layer);
  execute(
      [] {
        Runtime& rt = *currentRuntime();
        Keys keys;
        rt.openInput(&keys);
        programWindow = SDL_GetWindowID(rt.window());
        // The dialog's window is known once it is shown.
        const SDL_EventFilter watch = [](void*, SDL_Event* ev) {
          // Any window event with a number other than 0 and the program window's own is taken to
          // come from the dialog.
          if (ev->type == SDL_WINDOWEVENT && ev->window.windowID != programWindow && ev->window.windowID != 0)
            dialogWindow = ev->window.windowID;
          return 1;
        };
        SDL_AddEventWatch(watch, nullptr);
        // startDialog() blocks this thread until the dialog ends, so the input has to come from
        // another one. SDL_PushEvent() may be called from any thread.
        std::thread user([] {
          // Waits for the dialog's window, so that the key and the quit arrive while the dialog is
          // pumping events and not before.
          vxtest::waitUntil([] { return dialogWindow != 0; });
          SDL_Event ev{};
          ev.type = SDL_KEYDOWN;
          ev.key.windowID = programWindow;
          ev.key.keysym.scancode = SDL_SCANCODE_A;
          SDL_PushEvent(&ev);
          // Pushed after the key: the queue keeps its order, so the key reaches the program's
          // input before the quit ends the dialog.
          ev = SDL_Event{};
          ev.type = SDL_QUIT;
          SDL_PushEvent(&ev);
        });
        EXPECT_EQ(netGame().startDialog(), 0);
        // A std::thread destroyed while still joinable would end the process, so it is joined
        // before the lambda returns.
        user.join();
        SDL_DelEventWatch(watch, nullptr);
        EXPECT_NE(dialogWindow.load(), 0u);
        EXPECT_EQ(keys.pressed, std::vector<int>{keyCodeOf(SDL_SCANCODE_A)});
        EXPECT_FALSE(rt.idle());  // the end request was kept for the program
        // The runtime was given the address of the local sink, so input is closed before the sink
        // goes out of scope.
        rt.closeInput();
      },
      "", nullptr, ModuleChain{nullptr, 0});
  setSetupLayer(nullptr);
}

}  // namespace
}  // namespace vx::net
