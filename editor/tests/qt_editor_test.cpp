// The whole editor on the Qt back end (offscreen unless the environment
// chooses a display): what only real widgets show, such as keys whose
// release went to a requester, and text drawn in the toolkit's font.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>

#include "fixture.h"
#include "tessaplot/tk/qt_toolkit.h"

namespace tessaplot::testing {
namespace {

// One toolkit (and QApplication) for the program, gone before exit.
class QtEnvironment : public ::testing::Environment {
 public:
  static std::unique_ptr<tk::Toolkit>& toolkit() {
    static std::unique_ptr<tk::Toolkit> t;
    return t;
  }
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tessaplot_qt_editor_tests";
    static char* argv[] = {name, nullptr};
    toolkit() = tk::createQtToolkit(argc, argv);
  }
  void TearDown() override { toolkit().reset(); }
};
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
tk::Toolkit& qtToolkit() { return *QtEnvironment::toolkit(); }

class tessaplot_QtEditor : public ::testing::Test {
 protected:
  tk::Toolkit& tk = qtToolkit();
  std::string dir = tempDir();
  std::unique_ptr<Editor> ed;
  // What the user does in the next file requester: gets its name field.
  std::deque<std::function<void(QLineEdit*)>> fileAnswers;
  std::vector<std::string> questions;
  QTimer answer;

  void SetUp() override {
    const std::string sheet = dir + "/Sheet.bmp";
    writeFileReplacing(sheet, tk::encodeBmp24(makeSheet(8, 2)));
    fileAnswers.push_back([sheet](QLineEdit* field) {
      field->setText(QString::fromStdString(sheet));
      QTest::keyClick(field, Qt::Key_Return);
    });
    QPointer<QFileDialog> answered;
    int waits = 0;
    QObject::connect(&answer, &QTimer::timeout, [this, answered, waits]() mutable {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* d = qobject_cast<QFileDialog*>(modal)) {
        if (d == answered) return;
        auto* field = d->findChild<QLineEdit*>("fileNameEdit");
        if (fileAnswers.empty() || !field) return d->reject();
        // The user types once the requester has the keyboard (waiting two
        // seconds at most, so that a platform that never gives it fails the
        // test instead of hanging it).
        if (waits++ < 100) {
          if (QApplication::activeWindow() != d) return d->activateWindow();
          field->setFocus();
          if (QApplication::focusWidget() != field) return;
        }
        waits = 0;
        answered = d;
        auto act = std::move(fileAnswers.front());
        fileAnswers.pop_front();
        act(field);
      } else if (auto* b = qobject_cast<QMessageBox*>(modal)) {
        questions.push_back(b->text().toStdString());
        QAbstractButton* yes = b->button(QMessageBox::Yes);
        (yes ? yes : b->button(QMessageBox::Ok))->click();
      }
    });
    answer.start(20);
    Options o;
    o.resourceDir = TESSAPLOT_ASSET_DIR;
    ed = std::make_unique<Editor>(tk, o);
    ASSERT_TRUE(ed->start());
    QWidget* main = tk::qtWindowOuter(tk, win::kMain);
    main->resize(1000, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    turns();
  }
  void TearDown() override {
    answer.stop();
    if (ed) {
      QCloseEvent close;
      QCoreApplication::sendEvent(tk::qtWindowOuter(tk, win::kMain), &close);
      while (ed->mainLoopTurn()) {
      }
      ed->finish();
      // The toolkit outlives the editor.
      tk.setCallback(nullptr);
      tk.shutdown();
    }
    std::filesystem::remove_all(dir);
  }

  void turns() {
    for (int i = 0; i < 3; ++i) {
      QTest::qWait(20);
      while (tk::qtPendingEvents(tk) > 0) ed->mainLoopTurn();
    }
  }
  void button(int gadget) {
    QWidget* w = tk::qtGadgetWidget(tk, gadget);
    ASSERT_NE(w, nullptr) << "gadget " << gadget;
    QTest::mouseClick(w, Qt::LeftButton);
    turns();
  }
  // The middle of view cell (col, row); the view has a one-pixel edge.
  QPoint at(int col, int row) const {
    const int tw = ed->core.state.tileWidth, th = ed->core.state.tileHeight;
    return {1 + col * tw + tw / 2, 1 + row * th + th / 2};
  }
  int countCells(int32_t v) const {
    const MapBuffer& m = ed->core.buffers[kMapBuffer];
    return int(std::count(m.cells.begin(), m.cells.end(), v));
  }
  static void sendKey(QWidget* to, QEvent::Type type, Qt::Key k, Qt::KeyboardModifiers mods,
                      const QString& text = {}) {
    QKeyEvent e(type, k, mods, text);
    QApplication::sendEvent(to, &e);
  }
  // A key pressed and released in the main window, with a loop turn while
  // it is down.
  void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = tk::qtWindowOuter(tk, win::kMain);
    sendKey(target, QEvent::KeyPress, k, mods);
    turns();
    sendKey(target, QEvent::KeyRelease, k, mods);
    turns();
  }
};

// A file name typed with capitals: Shift goes down in the requester's name
// field and comes up while the completion list holds the keyboard, so the
// editor's widgets never hear the release.  The editor must not believe
// Shift is still held: one U takes back the whole stroke drawn afterwards,
// and Left Shift + U still takes back one cell.
TEST_F(tessaplot_QtEditor, StrokeUndoWorksAfterAFileNameTypedWithCapitals) {
  ASSERT_TRUE(ed->core.allocateCells(kMapBuffer, 20, 15, 1));
  MapBuffer& m = ed->core.buffers[kMapBuffer];
  std::fill(m.cells.begin(), m.cells.end(), -1);
  ed->st.paintValue = 4;

  const std::string saved = dir + "/Level.map";
  fileAnswers.push_back([&](QLineEdit* field) {
    field->setText(QString::fromStdString(dir + "/"));
    sendKey(field, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    uint8_t keys[256];
    tk.readKeyboard(keys);
    EXPECT_NE(keys[kKeyLShift], 0) << "the press was heard";
    sendKey(field, QEvent::KeyPress, Qt::Key_L, Qt::ShiftModifier, "L");
    sendKey(field, QEvent::KeyRelease, Qt::Key_L, Qt::ShiftModifier, "L");
    QCompleter* list = field->completer();
    ASSERT_NE(list, nullptr);
    sendKey(list->popup(), QEvent::KeyRelease, Qt::Key_Shift, {});
    QTest::keyClicks(field, "evel.map");
    QTest::keyClick(field, Qt::Key_Return);
  });
  button(gid::kSaveBuffer);
  ASSERT_TRUE(fileAnswers.empty()) << "no file requester";
  ASSERT_TRUE(std::filesystem::exists(saved)) << "the requester was not accepted";
  // The window manager gives the keyboard back to the main window.
  QWidget* main = tk::qtWindowOuter(tk, win::kMain);
  main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main));

  button(gid::kSingleTool);
  button(gid::kFirstMode + kLineMode);
  QWidget* view = tk::qtWindowClient(tk, win::kView);
  QTest::mouseMove(view, at(1, 1));
  turns();
  QTest::mousePress(view, Qt::LeftButton, {}, at(1, 1));
  turns();
  QTest::mouseMove(view, at(5, 1));
  turns();
  QTest::mouseRelease(view, Qt::LeftButton, {}, at(5, 1));
  turns();
  ASSERT_EQ(countCells(4), 5) << "the stroke";

  key(Qt::Key_U);
  EXPECT_EQ(countCells(4), 0) << "one U takes back the whole stroke";
  key(Qt::Key_R);
  EXPECT_EQ(countCells(4), 5) << "one R draws it again";
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : main;
  sendKey(target, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  turns();
  key(Qt::Key_U, Qt::ShiftModifier);
  sendKey(target, QEvent::KeyRelease, Qt::Key_Shift, {});
  turns();
  EXPECT_EQ(countCells(4), 4) << "Left Shift + U takes back one cell";
}

// The control windows keep their fixed gadget sizes; every static text and
// button label of them, measured in the font its gadget shows, fits where it
// is drawn: inside the gadget's contents and left of a neighbour that
// covers the gadget's right part (as the Single button covers the end of
// the "Display" label's rectangle).
TEST_F(tessaplot_QtEditor, EveryControlWindowLabelFitsItsGadget) {
  std::vector<QWidget*> controlWindows;
  for (int w = win::kDisplay; w <= win::kTile; ++w)
    if (QWidget* c = tk::qtWindowClient(tk, w)) controlWindows.push_back(c);
  ASSERT_EQ(controlWindows.size(), 7u);
  int measured = 0;
  for (int g = 0; g < 300; ++g) {
    QWidget* w = tk::qtGadgetWidget(tk, g);
    if (!w || std::find(controlWindows.begin(), controlWindows.end(), w->parentWidget()) == controlWindows.end())
      continue;
    QString text;
    QRect room = w->contentsRect();
    if (auto* l = qobject_cast<QLabel*>(w)) {
      text = l->text();
    } else if (auto* b = qobject_cast<QPushButton*>(w)) {
      text = b->text();
      QStyleOptionButton opt;
      opt.initFrom(b);
      opt.text = text;
      room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
      text = c->text();
      QStyleOptionButton opt;
      opt.initFrom(c);
      opt.text = text;
      room = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c);
    }
    if (text.isEmpty()) continue;
    const QRect own = w->geometry();
    for (QWidget* other : w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      const QRect o = other->geometry();
      if (other != w && other->isVisible() && o.left() > own.left() && o.left() <= own.right() &&
          o.top() <= own.bottom() && o.bottom() >= own.top())
        room.setRight(std::min(room.right(), o.left() - own.left() - 1));
    }
    const QFontMetrics fm(w->font());
    ++measured;
    EXPECT_LE(fm.horizontalAdvance(text), room.width()) << "gadget " << g << " \"" << text.toStdString() << "\"";
    EXPECT_LE(fm.height(), room.height()) << "gadget " << g << " \"" << text.toStdString() << "\"";
    EXPECT_GE(QFontInfo(w->font()).pixelSize(), 8) << "gadget " << g << ": still legible";
  }
  EXPECT_GE(measured, 10);

  // The sizes stay the ones the windows were made with.
  EXPECT_EQ(tk::qtGadgetWidget(tk, 265)->geometry(), QRect(3, 48, 100, 22));
  EXPECT_EQ(tk::qtGadgetWidget(tk, 236)->geometry(), QRect(48, 44, 61, 22));
}

}  // namespace
}  // namespace tessaplot::testing
