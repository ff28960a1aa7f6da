// One scripted session of the real program on a real display: load a
// generated tile sheet, pick a tile, draw, save, compare the file with the
// expected map, reload it, and keep a screenshot.
// Usage: tessaplot_e2e_driver WORK_DIR ARTIFACT_DIR ASSET_DIR

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>

#include "tessaplot/app/editor.h"
#include "tessaplot/files.h"
#include "tessaplot/tk/qt_toolkit.h"

using namespace tessaplot;

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

tk::Surface32 makeSheet() {
  tk::Surface32 s(8 * 32, 2 * 32);
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const int t = (y / 32) * 8 + x / 32;
      s.setPixel(x, y, (x % 32 < 4 && y % 32 < 4) ? 0 : tk::rgb(30 + t * 13, 200 - t * 9, 60 + t * 11));
    }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tessaplot_e2e_driver WORK_DIR ARTIFACT_DIR ASSET_DIR\n");
    return 2;
  }
  const std::string work = argv[1], artifacts = argv[2];
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(artifacts);
  const std::string sheet = work + "/sheet.bmp", mapFile = work + "/level.map";
  std::filesystem::remove(mapFile);
  writeFileReplacing(sheet, tk::encodeBmp24(makeSheet()));

  int qargc = 1;
  auto toolkit = tk::createQtToolkit(qargc, argv);
  app::Options options;
  options.resourceDir = argv[3];
  options.undoRingSize = 4096;
  app::Editor ed(*toolkit, options);

  // The requesters are answered the way a user would.
  std::deque<std::string> files = {sheet};
  QTimer answer;
  QPointer<QFileDialog> answered;
  std::string current;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* d = qobject_cast<QFileDialog*>(modal)) {
      // A dialog still up after its answer is given the same answer again.
      if (d != answered) {
        answered = d;
        if (files.empty()) {
          current.clear();
        } else {
          current = files.front();
          files.pop_front();
        }
      }
      if (current.empty()) {
        d->reject();
        return;
      }
      // Typed into the name field and confirmed with Return, as a user would.
      if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) {
        name->setText(QString::fromStdString(current));
        QTest::keyClick(name, Qt::Key_Return);
      }
    } else if (auto* b = qobject_cast<QMessageBox*>(modal)) {
      QAbstractButton* yes = b->button(QMessageBox::Yes);
      (yes ? yes : b->button(QMessageBox::Ok))->click();
    }
  });
  answer.start(30);

  if (!ed.start()) {
    std::fprintf(stderr, "FAILED: start-up\n");
    return 1;
  }
  auto turns = [&] {
    // Pointer moves go through the display server: give them time to arrive.
    for (int i = 0; i < 3; ++i) {
      QTest::qWait(20);
      while (tk::qtPendingEvents(*toolkit) > 0) ed.mainLoopTurn();
    }
  };
  // Checks a state the events just sent bring about, going on with the
  // program's turns until it shows (a loaded machine's display server may
  // take a while) or a deadline passes.
  auto checkSoon = [&](const std::function<bool()>& ok, const char* what) {
    QDeadlineTimer deadline(30000);
    while (!ok() && !deadline.hasExpired()) turns();
    check(ok(), what);
  };
  // Input sent before the window shows would be lost.
  check(QTest::qWaitForWindowExposed(tk::qtWindowOuter(*toolkit, app::win::kMain), 30000), "the window shows");
  turns();
  QWidget* view = tk::qtWindowClient(*toolkit, app::win::kView);
  const int tw = ed.core.state.tileWidth, th = ed.core.state.tileHeight;
  auto at = [&](int col, int row) { return QPoint(1 + col * tw + tw / 2, 1 + row * th + th / 2); };
  auto button = [&](int gadget) {
    QTest::mouseClick(tk::qtGadgetWidget(*toolkit, gadget), Qt::LeftButton);
    turns();
  };
  auto drag = [&](int c0, int r0, int c1, int r1) {
    QTest::mouseMove(view, at(c0, r0));
    turns();
    QTest::mousePress(view, Qt::LeftButton, {}, at(c0, r0));
    turns();
    QTest::mouseMove(view, at(c1, r1));
    turns();
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(c1, r1));
    turns();
  };
  auto rightClick = [&](int col, int row) {
    QTest::mouseClick(view, Qt::RightButton, {}, at(col, row));
    turns();
  };

  check(ed.core.tileCount() == 16, "the sheet gives 16 tiles");
  // Pick tile 3 from the sheet (shown from (-1, -1) in the view).
  rightClick(5, 5);
  checkSoon([&] { return ed.core.state.currentBuffer == kTilesBuffer; }, "a right click shows the tile sheet");
  drag(4, 1, 4, 1);
  checkSoon([&] { return ed.st.paintValue == 3; }, "clicking the sheet picks tile 3");
  rightClick(5, 5);
  checkSoon([&] { return ed.core.state.currentBuffer == kMapBuffer; }, "a second right click shows the map");

  // Freehand dot, a line and a filled rectangle.
  drag(1, 1, 1, 1);
  button(app::gid::kFirstMode + kLineMode);
  drag(2, 3, 6, 3);
  button(app::gid::kFirstMode + kFilledRectangleMode);
  drag(3, 5, 5, 7);

  EditorCore expected;
  const MapBuffer& map = ed.core.buffers[kMapBuffer];
  expected.allocateCells(kMapBuffer, map.width, map.height, map.layers);
  MapBuffer& e = expected.buffers[kMapBuffer];
  std::fill(e.cells.begin(), e.cells.end(), -1);
  e.bgRed = map.bgRed;
  e.bgGreen = map.bgGreen;
  e.bgBlue = map.bgBlue;
  const int ox = map.viewOriginX, oy = map.viewOriginY;
  expected.setCell(kMapBuffer, ox + 1, oy + 1, 0, 3);
  for (int x = 2; x <= 6; ++x) expected.setCell(kMapBuffer, ox + x, oy + 3, 0, 3);
  for (int y = 5; y <= 7; ++y)
    for (int x = 3; x <= 5; ++x) expected.setCell(kMapBuffer, ox + x, oy + y, 0, 3);
  checkSoon([&] { return map.cells == e.cells; }, "the drawn cells are the expected map");

  // Keep a picture of the main window with its control windows.
  QWidget* main = tk::qtWindowOuter(*toolkit, app::win::kMain);
  main->grab().save(QString::fromStdString(artifacts + "/tessaplot-main-window.png"));

  // Save, compare the bytes, spoil the map, load it back.
  files.push_back(mapFile);
  button(app::gid::kSaveBuffer);
  std::vector<uint8_t> bytes;
  const std::vector<uint8_t> want = saveBufferData(expected, kMapBuffer);
  checkSoon([&] { return readFileBytes(mapFile, 1 << 26, bytes); }, "the map file was written");
  checkSoon([&] { return readFileBytes(mapFile, 1 << 26, bytes) && bytes == want; },
            "the file holds the expected map");
  ed.core.setCell(kMapBuffer, 0, 0, 0, 7);
  files.push_back(mapFile);
  button(app::gid::kLoadBuffer);
  checkSoon([&] { return map.cells == e.cells; }, "the reloaded map equals the saved one");

  QCloseEvent close;
  QCoreApplication::sendEvent(main, &close);
  while (ed.mainLoopTurn()) {
  }
  ed.finish();
  std::fprintf(stderr, failures ? "end to end: %d failures\n" : "end to end: all passed\n", failures);
  return failures ? 1 : 0;
}
