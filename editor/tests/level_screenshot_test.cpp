// Level 1 of the game in Tessaplot on the Qt back end (offscreen unless the
// environment chooses a display): the designer's steps of the README done
// with the real widgets, requesters answered as a user would, and a picture
// of the main window kept in the artifacts folder.  The picture must show
// the level: the view's cells hold the sheet's tile pixels.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <string>

#include "tessaplot/app/editor.h"
#include "tessaplot/gadgets.h"
#include "tessaplot/tk/qt_toolkit.h"

namespace tessaplot {
namespace {

TEST(tessaplot_LevelScreenshot, LevelOneOpensAsTheReadmeSaysAndShowsItsTiles) {
  const std::string tree = TESSAPLOT_GAME_TREE, artifacts = TESSAPLOT_ARTIFACT_DIR;
  const std::string sheetPath = tree + "/LevelTiles/Level1.bmp";
  const std::string level = tree + "/Data/Level1/";
  std::filesystem::create_directories(artifacts);

  static int argc = 1;
  static char name[] = "tessaplot_level_qt_tests";
  static char* argv[] = {name, nullptr};
  auto toolkit = tk::createQtToolkit(argc, argv);
  app::Options options;
  options.resourceDir = TESSAPLOT_ASSET_DIR;
  options.tileWidth = options.tileHeight = 16;  // --tile 16x16
  app::Editor ed(*toolkit, options);

  // Requesters: file names typed and confirmed, questions answered Yes.
  std::deque<std::string> files = {sheetPath};
  std::vector<std::string> questions;
  QPointer<QFileDialog> answered;
  std::string current;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* d = qobject_cast<QFileDialog*>(modal)) {
      if (d != answered) {
        answered = d;
        current = files.empty() ? std::string() : files.front();
        if (!files.empty()) files.pop_front();
      }
      if (current.empty()) return d->reject();
      if (auto* field = d->findChild<QLineEdit*>("fileNameEdit")) {
        field->setText(QString::fromStdString(current));
        QTest::keyClick(field, Qt::Key_Return);
      }
    } else if (auto* b = qobject_cast<QMessageBox*>(modal)) {
      questions.push_back(b->text().toStdString());
      QAbstractButton* yes = b->button(QMessageBox::Yes);
      (yes ? yes : b->button(QMessageBox::Ok))->click();
    }
  });
  answer.start(20);

  ASSERT_TRUE(ed.start());
  auto turns = [&] {
    for (int i = 0; i < 3; ++i) {
      QTest::qWait(20);
      while (tk::qtPendingEvents(*toolkit) > 0) ed.mainLoopTurn();
    }
  };
  // As large as the screen allows, as a designer would have it.
  QWidget* main = tk::qtWindowOuter(*toolkit, app::win::kMain);
  main->resize(main->screen()->availableGeometry().size());
  auto button = [&](int gadget) {
    QWidget* w = tk::qtGadgetWidget(*toolkit, gadget);
    ASSERT_NE(w, nullptr) << "gadget " << gadget;
    QTest::mouseClick(w, Qt::LeftButton);
    turns();
  };
  turns();
  ASSERT_EQ(ed.core.tileCount(), 2000) << "Level1.bmp at 16 x 16";

  // Buffer Control: "Map" is the buffer chosen; load Level.map into it.
  EXPECT_EQ(ed.st.controlledBuffer, kMapBuffer);
  files.push_back(level + "Level.map");
  button(app::gid::kLoadBuffer);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Data will be lost in buffer you are loading to, continue?");
  const MapBuffer& map = ed.core.buffers[kMapBuffer];
  ASSERT_EQ(map.layers, 4);
  // Transparancy Control: the level's transparency data.
  files.push_back(level + "Transparancy.dat");
  button(app::gid::kLoadTransparency);
  EXPECT_EQ(questions.size(), 1u) << "loaded without a warning";
  // Layer Control: the item codes and the collision tiles hidden, so the
  // view shows what the game draws.
  button(gadget::kLayerToggle + 2);
  button(gadget::kLayerToggle + 3);
  // Scrolled down to the ground at the hero's start.
  QScrollBar* down = tk::qtScrollBar(*toolkit, app::win::kView, tk::kBarVertical);
  ASSERT_NE(down, nullptr);
  for (int i = 0; i < 40 && map.viewOriginY + ed.core.state.viewTilesHigh < map.height; ++i) {
    down->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    turns();
  }

  const QString shotPath = QString::fromStdString(artifacts + "/tessaplot-level1.png");
  ASSERT_TRUE(main->grab().save(shotPath));
  QImage shot(shotPath);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.width(), main->width());

  // The view as shown: every fully visible cell whose back tile is drawn
  // solid (and not covered by a foreground tile) holds that tile's pixels.
  const QImage view = tk::qtWindowClient(*toolkit, app::win::kView)->grab().toImage();
  const QImage sheet(QString::fromStdString(sheetPath));
  ASSERT_FALSE(sheet.isNull());
  int cells = 0, matching = 0;
  for (int row = 0; row < ed.core.state.viewTilesHigh; ++row)
    for (int col = 0; col < ed.core.state.viewTilesWide; ++col) {
      const int x = map.viewOriginX + col, y = map.viewOriginY + row;
      const int32_t tile = ed.core.getCell(kMapBuffer, x, y, 0);
      const TileTransparency* t = ed.core.transparencyOf(tile);
      if (!t || t->solid == 0 || ed.core.getCell(kMapBuffer, x, y, 1) >= 0) continue;
      if (1 + (col + 1) * 16 > view.width() || 1 + (row + 1) * 16 > view.height()) continue;
      ++cells;
      bool same = true;
      for (int j = 0; j < 16 && same; ++j)
        for (int i = 0; i < 16 && same; ++i)
          same = (view.pixel(1 + col * 16 + i, 1 + row * 16 + j) & 0xffffff) ==
                 (sheet.pixel((tile % 40) * 16 + i, (tile / 40) * 16 + j) & 0xffffff);
      matching += same;
    }
  EXPECT_GT(cells, 20) << "the view shows the level's ground";
  EXPECT_EQ(matching, cells);

  QCloseEvent close;
  QCoreApplication::sendEvent(main, &close);
  while (ed.mainLoopTurn()) {
  }
  ed.finish();
}

}  // namespace
}  // namespace tessaplot
