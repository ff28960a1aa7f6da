// The Qt back end under the offscreen platform: native input becomes the
// toolkit's events and callback messages.

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "tessaplot/tk/qt_toolkit.h"

namespace tessaplot::tk {
namespace {

// Drives the real Qt toolkit with synthetic clicks, keys, scroll actions and paints, and checks
// both ways it reports them: events queued for waitEvent, and messages passed straight to a
// callback. A global environment creates one toolkit that the tests share. For each test the
// fixture opens windows 0, 5 and 3, installs a callback that records into a list, and empties the
// queue, so that what a test later finds there comes from its own input. Afterwards it removes the
// callback and shuts the toolkit's windows down.
struct Msg {
  int window, message;
  uint32_t wParam, lParam;
};

// One toolkit (and QApplication) for the program, gone before exit.
class QtEnvironment : public ::testing::Environment {
 public:
  // The pointer is empty until SetUp has run, so nothing may use the toolkit during static
  // initialization.
  static std::unique_ptr<Toolkit>& toolkit() {
    static std::unique_ptr<Toolkit> t;
    return t;
  }
  void SetUp() override {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // rather than locals of SetUp.
    static int argc = 1;
    static char name[] = "tessaplot_qt_tests";
    static char* argv[] = {name, nullptr};
    toolkit() = createQtToolkit(argc, argv);
  }
  void TearDown() override { toolkit().reset(); }
};
// Googletest takes ownership of the environment, so nothing here deletes it. The variable exists
// only so that its initializer registers the environment before the tests run.
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class tessaplot_QtBackend : public ::testing::Test {
 protected:
  static Toolkit& tk() { return *QtEnvironment::toolkit(); }
  // Filled by the callback, not by the event queue: drain() leaves it alone, so a test that counts
  // messages clears it first.
  std::vector<Msg> calls;

  void SetUp() override {
    ASSERT_TRUE(tk().openMainWindow(0, "main", {10, 10, 600, 400}, -1, false, false));
    ASSERT_TRUE(tk().openChildWindow(5, 0, {0, 0, 180, 100}, kWinFrame));
    ASSERT_TRUE(tk().openChildWindow(3, 0, {200, 30, 300, 200}, kWinEdge | kWinHScroll | kWinVScroll));
    // The callback captures this fixture, so it must be removed before the fixture is destroyed.
    tk().setCallback([this](int w, int m, uint32_t wp, uint32_t lp) {
      calls.push_back({w, m, wp, lp});
      return 0;
    });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qtWindowOuter(tk(), 0)));
    // Opening and exposing the windows may queue events of their own; they are thrown away here.
    drain();
  }
  void TearDown() override {
    // Cleared before shutdown(), so that messages raised while the windows go away cannot reach
    // this fixture.
    tk().setCallback(nullptr);
    tk().shutdown();
  }
  // Takes every queued event: (id, window, data, gadget), no-op turns left out.
  std::vector<std::array<int64_t, 4>> drain() {
    std::vector<std::array<int64_t, 4>> out;
    // Qt first delivers what it has waiting, which fills the toolkit's queue. The loop then checks
    // the pending count before each waitEvent(), because that call would block on an empty queue.
    QCoreApplication::processEvents();
    while (qtPendingEvents(tk()) > 0) {
      const int id = tk().waitEvent();
      if (id != 0) out.push_back({id, tk().eventWindow(), tk().eventData(), tk().eventGadget()});
    }
    return out;
  }
};

// With nothing queued, waiting for an event sleeps in the event dispatcher
// until one comes, instead of polling it in a loop (an idle editor used to
// keep a processor busy).
TEST_F(tessaplot_QtBackend, WaitingForAnEventSleepsUntilOneComes) {
  ASSERT_TRUE(tk().createGadget(236, GadgetKind::PushButton, 5, {40, 20, 60, 22}, "Single"));
  // An event left in the queue would let waitEvent() return at once, and no sleep would be
  // counted.
  EXPECT_TRUE(drain().empty());
  int sleeps = 0;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  ASSERT_NE(dispatcher, nullptr);
  // The dispatcher emits aboutToBlock just before it goes to sleep, so a loop that only polls
  // would leave the count at 0.
  const auto counting = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { ++sleeps; });
  // waitEvent() holds this thread, so the click has to come from a timer that fires inside the
  // wait.
  QTimer::singleShot(120, [&] { QTest::mouseClick(qtGadgetWidget(tk(), 236), Qt::LeftButton); });
  const int id = tk().waitEvent();
  // The lambda refers to the local sleeps, so the connection must not outlast this test.
  QObject::disconnect(counting);
  EXPECT_EQ(id, kEventGadget);
  EXPECT_EQ(tk().eventGadget(), 236);
  EXPECT_GE(sleeps, 1) << "the wait never slept";
}

TEST_F(tessaplot_QtBackend, GadgetActionsQueueTheirWindowAndNumber) {
  ASSERT_TRUE(tk().createGadget(22, GadgetKind::CheckBox, 5, {2, 20, 16, 20}, ""));
  ASSERT_TRUE(tk().createGadget(236, GadgetKind::PushButton, 5, {40, 20, 60, 22}, "Single"));
  ASSERT_TRUE(tk().createGadget(243, GadgetKind::DigitEdit, 5, {100, 44, 40, 22}, "0"));
  ASSERT_TRUE(tk().createGadget(24, GadgetKind::DropList, 5, {18, 60, 66, 200}, ""));
  for (const char* item : {"Tiles", "Map"}) tk().addListItem(24, item);
  tk().setListSelection(24, 1);
  tk().setGadgetText(243, "5");
  EXPECT_TRUE(drain().empty());  // changes by the program raise nothing

  QTest::mouseClick(qtGadgetWidget(tk(), 22), Qt::LeftButton);
  EXPECT_TRUE(tk().checked(22));
  QTest::mouseClick(qtGadgetWidget(tk(), 236), Qt::LeftButton);
  auto* edit = static_cast<QLineEdit*>(qtGadgetWidget(tk(), 243));
  edit->setFocus();
  edit->selectAll();
  // The old "5" is selected, so the first accepted digit replaces it: x changes nothing, 3 gives
  // "3" and 0 gives "30". That is two changes, hence two events from gadget 243.
  QTest::keyClicks(edit, "x30");  // the letter is refused
  // Qt sends activated only for a choice by the user, unlike a selection set by the program.
  // Emitting it stands for picking an item without opening the list.
  emit static_cast<QComboBox*>(qtGadgetWidget(tk(), 24))->activated(0);
  std::vector<int> gadgets;
  for (auto& e : drain())
    if (e[0] == kEventGadget) {
      EXPECT_EQ(e[1], 5);
      gadgets.push_back(int(e[3]));
    }
  EXPECT_EQ(gadgets, (std::vector<int>{22, 236, 243, 243, 24}));
  EXPECT_EQ(tk().gadgetText(243), "30");
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_TRUE(tk().hasFocus(243));

  tk().setPressed(236, true);
  EXPECT_TRUE(tk().pressed(236));
  tk().setPressed(236, false);
  EXPECT_FALSE(tk().pressed(236));
}

TEST_F(tessaplot_QtBackend, MouseKeysAndCloseBecomeEvents) {
  QWidget* view = qtWindowClient(tk(), 3);
  QTest::mouseMove(view, QPoint(10, 20));
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(11, 21));
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(12, 22));
  auto events = drain();
  // Qt may add mouse moves of its own, so the events are counted from the back: release last,
  // press before it, move before that.
  ASSERT_GE(events.size(), 3u);
  const auto& press = events[events.size() - 2];
  EXPECT_EQ(press[0], kMsgLButtonDown);
  EXPECT_EQ(press[1], 3);
  // Data holds x in the low 16 bits and y above them: (11, 21) gives 11 + 21 * 65536 = 1376267.
  EXPECT_EQ(press[2], 11 | (21 << 16));
  EXPECT_EQ(events.back()[0], kMsgLButtonUp);
  EXPECT_EQ(events.back()[2], 12 | (22 << 16));
  EXPECT_EQ(events[events.size() - 3][0], kMsgMouseMove);

  QWidget* main = qtWindowOuter(tk(), 0);
  main->activateWindow();
  main->setFocus();
  uint8_t keys[256];
  QTest::keyPress(main, Qt::Key_U);
  // The key state is read before the queue is drained, so it must follow the key itself and not
  // wait for the program to take the event.
  tk().readKeyboard(keys);
  EXPECT_NE(keys[0x16], 0);
  QTest::keyRelease(main, Qt::Key_U);
  tk().readKeyboard(keys);
  EXPECT_EQ(keys[0x16], 0);
  events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0][0], kMsgKeyDown);
  EXPECT_EQ(events[1][0], kMsgKeyUp);

  QCloseEvent close;
  // sendEvent delivers the close request synchronously; the toolkit turns it into a queued event
  // and leaves the window open.
  QCoreApplication::sendEvent(main, &close);
  events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0][0], kMsgClose);
  EXPECT_EQ(events[0][1], 0);
  EXPECT_TRUE(tk().windowExists(0));  // the program decides
}

TEST_F(tessaplot_QtBackend, ScrollBarsCallTheCallbackAndMoveOnlyWhenTheProgramSays) {
  tk().setScrollBar(3, kBarVertical, {-1, 20, 10, 0});
  tk().setScrollBar(3, kBarHorizontal, {-1, 30, 8, 4});
  QScrollBar* v = qtScrollBar(tk(), 3, kBarVertical);
  ASSERT_NE(v, nullptr);
  // Setting up the bars may already have called back; only the three actions below are to be
  // counted.
  calls.clear();
  v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  v->triggerAction(QAbstractSlider::SliderPageStepSub);
  qtScrollBar(tk(), 3, kBarHorizontal)->triggerAction(QAbstractSlider::SliderSingleStepSub);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].window, 3);
  EXPECT_EQ(calls[0].message, kMsgVScroll);
  // The low 16 bits of wParam hold the scroll code; the upper 16 hold the thumb position during a
  // drag.
  EXPECT_EQ(calls[0].wParam & 0xffff, uint32_t(kScrollLineDown));
  EXPECT_EQ(calls[1].wParam & 0xffff, uint32_t(kScrollPageUp));
  EXPECT_EQ(calls[2].message, kMsgHScroll);
  EXPECT_EQ(calls[2].wParam & 0xffff, uint32_t(kScrollLineUp));
  // Both bars still stand where setScrollBar put them, although three actions were reported.
  EXPECT_EQ(tk().scrollBar(3, kBarVertical).pos, 0);
  EXPECT_EQ(tk().scrollBar(3, kBarHorizontal).pos, 4);
  v->setSliderPosition(7);  // a thumb drag reports where the thumb is
  v->triggerAction(QAbstractSlider::SliderMove);
  // Only the last call is checked, since setSliderPosition may report as well. Position 7 adds 7 *
  // 65536 = 458752 to the code.
  EXPECT_EQ(calls.back().wParam, uint32_t(kScrollThumbTrack) | (7u << 16));
  // Each callback is followed by a no-op event, so the loop turns and redraws.
  EXPECT_GE(qtPendingEvents(tk()), 4);
  EXPECT_TRUE(drain().empty());
}

TEST_F(tessaplot_QtBackend, TheViewShowsTheScreenItFlips) {
  ASSERT_TRUE(tk().openScreen(3, 400, 300));
  Surface32* s = tk().screen();
  ASSERT_NE(s, nullptr);
  s->clear(rgb(10, 20, 30));
  // The rectangle covers x 5 to 7 and y 6 to 8, so pixel (6, 7) is its middle and (20, 20) is
  // background.
  s->fillRect(5, 6, 3, 3, rgb(200, 100, 50));
  tk().flip();
  const QImage shot = qtWindowClient(tk(), 3)->grab().toImage();
  // The mask drops the alpha byte that QImage puts above the colour.
  EXPECT_EQ(shot.pixel(6, 7) & 0xffffff, rgb(200, 100, 50));
  EXPECT_EQ(shot.pixel(20, 20) & 0xffffff, rgb(10, 20, 30));
  // A paint the program did not cause asks it to redraw.
  calls.clear();
  // repaint() paints before it returns, so the message is already in calls without processing
  // events.
  qtWindowClient(tk(), 3)->repaint();
  bool painted = false;
  for (const Msg& m : calls) painted |= m.window == 3 && m.message == kMsgPaint;
  EXPECT_TRUE(painted);
  tk().closeScreen();
}

}  // namespace
}  // namespace tessaplot::tk
