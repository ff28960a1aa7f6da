/*
 * Checks EditorCore's default settings, buffer table, cell access, allocation, undo ring and
 * gadget updates. A test builds a core with smallSettings, where a number sets the undo ring size,
 * gives it cells with makeMap, edits them, and compares a whole layer through layerCells. The undo
 * tests share a fixture whose strokes begin with a marker, since undoStep and redoStep move from
 * marker to marker. The gadget tests change the core's state first, then run an update call and
 * look at what it wrote into FakeGadgets.
 */
#include <gtest/gtest.h>

#include "tessaplot/core.h"
#include "test_util.h"

using namespace tessaplot;
using namespace tessaplot::testing;

// The window is centred by (1024 - 600) / 2 = 212 and (768 - 400) / 2 = 184. The other values come
// from the settings type itself, so a changed default shows up here.
TEST(tessaplot_core_Settings, DefaultsCentreTheWindowAndMatchTheTable) {
  const EditorSettings s = loadDefaultSettings(1024, 768);
  EXPECT_EQ(s.mainWindowX, 212);
  EXPECT_EQ(s.mainWindowY, 184);
  EXPECT_EQ(s.tileWidth, 32);
  EXPECT_EQ(s.curveDepth, 3);
  EXPECT_EQ(s.circleStepA, 3);
  EXPECT_EQ(s.circleStepB, 5);
  EXPECT_EQ(s.fillProgress, 2);
  EXPECT_EQ(s.editVisibleOnly, 1);
  EXPECT_EQ(s.writeEmptyCells, 0);
  EXPECT_EQ(s.undoRingSize, 163840);
  EXPECT_EQ(s.lockOtherList, 1);
}

TEST(tessaplot_core_BufferTable, InitialisesTwentyOneEmptyBuffers) {
  EditorCore core(smallSettings(16));
  for (int i = 0; i < kBufferCount; ++i) {
    const MapBuffer& b = core.buffers[i];
    EXPECT_EQ(b.active, 0);
    EXPECT_FALSE(b.hasCells());
    EXPECT_EQ(b.memBlockNo, i);
    EXPECT_EQ(b.undoRing.size(), 16u);
    // The first two buffers have kinds of their own, 0 and 1; the rest share kind 2.
    EXPECT_EQ(b.kind, i == 0 ? 0 : i == 1 ? 1 : 2);
    for (int l = 0; l < kMaxLayers; ++l) ASSERT_EQ(core.layerVisible(i, l), 1);
  }
  EXPECT_EQ(core.state.currentBuffer, 2);
  EXPECT_EQ(core.state.secondBuffer, 1);
  EXPECT_EQ(core.tileCount(), 0);
  EXPECT_EQ(EditorCore().buffers[5].undoRing.size(), 163840u);
}

// getCell gives -1 for a buffer without cells or a bad buffer number, and -2 for a position
// outside the map. Since -1 can also be stored in a cell, a result of -1 alone does not tell the
// two cases apart.
TEST(tessaplot_core_Cells, GetCellReportsNoCellsAndOutOfRange) {
  EditorCore core(smallSettings());
  EXPECT_EQ(core.getCell(kMapBuffer, 0, 0, 0), -1);  // no cells, even in range
  makeMap(core, 3, 2, 2);
  core.setCell(kMapBuffer, 2, 1, 1, 42);
  struct Case {
    int x, y, l;
    int32_t want;
  } cases[] = {{2, 1, 1, 42}, {0, 0, 0, 0}, {3, 0, 0, -2}, {0, 2, 0, -2},
               {0, 0, 2, -2}, {-1, 0, 0, -2}, {0, -1, 0, -2}, {0, 0, -1, -2}};
  for (const Case& c : cases)
    EXPECT_EQ(core.getCell(kMapBuffer, c.x, c.y, c.l), c.want) << c.x << "," << c.y << "," << c.l;
  EXPECT_EQ(core.getCell(-1, 0, 0, 0), -1);
  EXPECT_EQ(core.getCell(kBufferCount, 0, 0, 0), -1);
  // Writes out of range are dropped, not wrapped into neighbouring cells.
  core.setCell(kMapBuffer, 3, 0, 0, 9);
  core.setCell(kMapBuffer, -1, 1, 0, 9);
  // Cells lie row by row, so in this map of width 3 an unchecked (3, 0) would be index 3, cell (0,
  // 1), and (-1, 1) would be index 2, cell (2, 0). Both are inside the block, so layer 0 would
  // show a stray 9.
  for (int32_t v : layerCells(core, kMapBuffer, 0)) EXPECT_EQ(v, 0);
}

// The same write of -1 is tried twice: first it is dropped and the 5 stays, then with
// writeEmptyCells at 1 it replaces the 7.
TEST(tessaplot_core_Cells, SetCellUnlessEmptyWritesNegativesOnlyWhenAllowed) {
  EditorCore core(smallSettings());
  makeMap(core, 2, 2, 1);
  core.setCell(kMapBuffer, 0, 0, 0, 5);
  core.setCellUnlessEmpty(kMapBuffer, 0, 0, 0, -1);
  EXPECT_EQ(core.getCell(kMapBuffer, 0, 0, 0), 5);
  core.setCellUnlessEmpty(kMapBuffer, 0, 0, 0, 7);
  EXPECT_EQ(core.getCell(kMapBuffer, 0, 0, 0), 7);
  core.settings.writeEmptyCells = 1;
  core.setCellUnlessEmpty(kMapBuffer, 0, 0, 0, -1);
  EXPECT_EQ(core.getCell(kMapBuffer, 0, 0, 0), -1);
}

TEST(tessaplot_core_Cells, AllocateRefusesImpossibleSizesAndKeepsTheBuffer) {
  EditorCore core(smallSettings());
  makeMap(core, 4, 4, 1);
  core.setCell(kMapBuffer, 1, 1, 0, 3);
  // Each refused size below must leave both the dimensions and this 3 in place, so the sizes have
  // to be checked before the old cells are given up. 65536 x 65536 x 4 is 2^34, which wraps to 0
  // in 32 bits, while 2^14 x 2^14 is 2^28, which fits and is refused all the same. The layer limit
  // lies between 100, accepted further down, and 101.
  struct Case {
    int w, h, l;
  } bad[] = {{0, 4, 1}, {4, -1, 1}, {4, 4, 0}, {4, 4, 101}, {1 << 14, 1 << 14, 1}, {65536, 65536, 4}};
  for (const Case& c : bad) {
    EXPECT_FALSE(core.allocateCells(kMapBuffer, c.w, c.h, c.l)) << c.w << "x" << c.h << "x" << c.l;
    EXPECT_EQ(core.buffers[kMapBuffer].width, 4);
    EXPECT_EQ(core.getCell(kMapBuffer, 1, 1, 0), 3);
  }
  EXPECT_TRUE(core.allocateCells(kMapBuffer, 2, 3, 100));
  EXPECT_EQ(core.buffers[kMapBuffer].cellCount, 600);
  EXPECT_EQ(core.getCell(kMapBuffer, 1, 1, 0), 0);  // fresh zeroed block
}

// ---- undo ----------------------------------------------------------------------

class tessaplot_core_Undo : public ::testing::Test {
 protected:
  EditorCore core{smallSettings(64)};
  // With one row and one layer, x is also the cell's index, and row() shows the complete map.
  void SetUp() override { makeMap(core, 4, 1, 1); }
  // The marker goes in before the cells, because undoStep walks back until it meets one.
  void stroke(std::initializer_list<std::pair<int, int32_t>> cells) {
    core.undoMark();
    for (auto [x, v] : cells) core.writeCellUndoable(x, 0, 0, v);
  }
  std::vector<int32_t> row() { return layerCells(core, kMapBuffer, 0); }
};

TEST_F(tessaplot_core_Undo, StepsUndoAndRedoWholeStrokes) {
  stroke({{0, 1}, {1, 2}});
  // Cell 0 is written by both strokes. Undoing this one must bring back the 1 of the first stroke,
  // not the 0 from before both, so an entry has to carry the old value as well as the new.
  stroke({{0, 5}, {2, 7}});
  EXPECT_EQ(row(), (std::vector<int32_t>{5, 2, 7, 0}));
  core.undoStep();
  EXPECT_EQ(row(), (std::vector<int32_t>{1, 2, 0, 0}));
  core.undoStep();
  EXPECT_EQ(row(), (std::vector<int32_t>{0, 0, 0, 0}));
  core.undoStep();  // at the tail: nothing more
  EXPECT_EQ(row(), (std::vector<int32_t>{0, 0, 0, 0}));
  core.redoStep();
  EXPECT_EQ(row(), (std::vector<int32_t>{1, 2, 0, 0}));
  core.redoStep();
  EXPECT_EQ(row(), (std::vector<int32_t>{5, 2, 7, 0}));
  core.redoStep();  // at the head: nothing more
  EXPECT_EQ(row(), (std::vector<int32_t>{5, 2, 7, 0}));
  EXPECT_EQ(core.state.redrawPending, 1);
}

// The ring holds marker, (0: 1), marker, (1: 2), (2: 3). undoCell and redoCell move by one cell
// change, and a marker on the way is passed without counting as a move.
TEST_F(tessaplot_core_Undo, CellMovesStepOverMarkers) {
  stroke({{0, 1}});
  stroke({{1, 2}, {2, 3}});
  core.undoCell();
  EXPECT_EQ(row(), (std::vector<int32_t>{1, 2, 0, 0}));
  core.undoCell();
  EXPECT_EQ(row(), (std::vector<int32_t>{1, 0, 0, 0}));
  core.undoCell();  // crosses the second stroke's marker
  EXPECT_EQ(row(), (std::vector<int32_t>{0, 0, 0, 0}));
  core.redoCell();  // crosses the first marker
  EXPECT_EQ(row(), (std::vector<int32_t>{1, 0, 0, 0}));
  core.redoCell();
  EXPECT_EQ(row(), (std::vector<int32_t>{1, 2, 0, 0}));
  // undoStep stops on the marker of the stroke it undoes.
  core.undoStep();
  EXPECT_EQ(row(), (std::vector<int32_t>{1, 0, 0, 0}));
  const MapBuffer& b = core.buffers[kMapBuffer];
  // An index of -1 is what tells a marker from a cell entry.
  EXPECT_EQ(b.undoRing[static_cast<size_t>(b.undoPos)].index, -1);
}

// An undoable write cuts off the redo run before it checks the position, so even a refused write
// ends redo. The entries behind the current position stay, which the last undoStep shows by taking
// back the first stroke.
TEST_F(tessaplot_core_Undo, NewEditKillsRedoEvenOutOfRange) {
  stroke({{0, 1}});
  stroke({{1, 2}});
  core.undoStep();
  core.setCellUndoable(-1, 0, 0, 9);  // records nothing...
  core.redoStep();                   // ...but the redo run is gone
  EXPECT_EQ(row(), (std::vector<int32_t>{1, 0, 0, 0}));
  core.undoStep();
  EXPECT_EQ(row(), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(tessaplot_core_Undo, ClearLeavesNothingToUndoOrRedo) {
  stroke({{0, 1}});
  stroke({{1, 2}});
  // Leaves one stroke to undo and one to redo, so the clear is tested in both directions. The
  // cells themselves keep their values.
  core.undoStep();
  core.undoClear(kMapBuffer);
  core.undoStep();
  core.undoCell();
  EXPECT_EQ(row(), (std::vector<int32_t>{1, 0, 0, 0}));
  core.redoStep();
  core.redoCell();
  EXPECT_EQ(row(), (std::vector<int32_t>{1, 0, 0, 0}));
}

TEST(tessaplot_core_UndoRing, FullRingDropsTheOldestEntries) {
  EditorCore core(smallSettings(5));  // holds 4 entries
  makeMap(core, 8, 1, 1);
  core.undoMark();
  // The marker and six cells make seven entries for four places, so the entries of x = 2 to 5
  // remain.
  for (int x = 0; x < 6; ++x) core.writeCellUndoable(x, 0, 0, 10 + x);
  const MapBuffer& b = core.buffers[kMapBuffer];
  // One slot stays unused, because undoPos equal to undoTail means that nothing is left to undo.
  // Full is therefore four steps past the tail in a ring of five.
  EXPECT_EQ((b.undoTail + 4) % 5, b.undoPos);
  // The stroke lost its marker and first two cells; undo stops at the tail.
  core.undoStep();
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), (std::vector<int32_t>{10, 11, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(b.undoPos, b.undoTail);
  core.redoStep();
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 0, 0}));
}

TEST(tessaplot_core_UndoRing, ChangingDimensionsEmptiesTheHistory) {
  EditorCore core(smallSettings());
  makeMap(core, 4, 4, 1);
  core.undoMark();
  core.writeCellUndoable(3, 3, 0, 8);  // index 15
  // 4 x 4 and 16 x 1 both hold 16 cells, so comparing the cell count would miss the change; the
  // history must depend on the dimensions. The old entry's index is 3 * 4 + 3 = 15, still a valid
  // index in the new layout.
  ASSERT_TRUE(core.allocateCells(kMapBuffer, 16, 1, 1));
  core.setCell(kMapBuffer, 15, 0, 0, 4);
  core.undoStep();  // an old entry would write index 15, now (15, 0)
  EXPECT_EQ(core.getCell(kMapBuffer, 15, 0, 0), 4);
  // Same dimensions: the history stays.
  core.undoMark();
  core.writeCellUndoable(1, 0, 0, 6);
  ASSERT_TRUE(core.allocateCells(kMapBuffer, 16, 1, 1));
  EXPECT_NE(core.buffers[kMapBuffer].undoPos, core.buffers[kMapBuffer].undoTail);
}

// ---- gadgets -----------------------------------------------------------------------

TEST(tessaplot_core_LayerGadgets, AllLayersViewWithLocks) {
  EditorCore core(smallSettings());
  makeMap(core, 2, 2, 4);
  FakeGadgets g;
  MapBuffer& b = core.buffers[kMapBuffer];
  b.layerViewMode = 0;
  b.mouseEditLayer = 1;
  // Hides the lowest and the highest layer, so the locks have to search past them: the roof lock
  // should settle on 2 and the ground lock on 1.
  core.setLayerVisible(kMapBuffer, 0, 0);
  core.setLayerVisible(kMapBuffer, 3, 0);

  core.state.mouseLock = 0;
  core.updateLayerGadgets(g);
  EXPECT_EQ(b.mouseEditLayer, 1);
  EXPECT_TRUE(g.state[gadget::kUnlockMouse]);
  EXPECT_TRUE(g.state[gadget::kMultiView]);
  EXPECT_FALSE(g.state[gadget::kSingleView]);
  // Gadgets exist for kMaxLayers layers, but just the four that the map has are enabled. The edit
  // gadgets act as a group with one of them on.
  for (int n = 0; n < kMaxLayers; ++n) {
    EXPECT_EQ(g.enabled[gadget::kLayerToggle + n], n < 4) << n;
    EXPECT_EQ(g.enabled[gadget::kLayerEdit + n], n < 4) << n;
    EXPECT_EQ(g.state[gadget::kLayerEdit + n], n == 1) << n;
  }
  EXPECT_FALSE(g.state[gadget::kLayerToggle + 0]);
  EXPECT_TRUE(g.state[gadget::kLayerToggle + 2]);
  EXPECT_FALSE(g.state[gadget::kLayerToggle + 3]);

  core.state.mouseLock = 1;  // roof: highest visible layer
  core.updateLayerGadgets(g);
  EXPECT_EQ(b.mouseEditLayer, 2);
  EXPECT_TRUE(g.state[gadget::kLockRoof]);
  EXPECT_FALSE(g.state[gadget::kUnlockMouse]);
  EXPECT_TRUE(g.state[gadget::kLayerEdit + 2]);
  EXPECT_FALSE(g.state[gadget::kLayerEdit + 1]);

  core.state.mouseLock = 2;  // ground: lowest visible layer
  core.updateLayerGadgets(g);
  EXPECT_EQ(b.mouseEditLayer, 1);
  EXPECT_TRUE(g.state[gadget::kLockGround]);

  // Nothing visible: the edit layer stays rather than becoming -1.
  for (int n = 0; n < 4; ++n) core.setLayerVisible(kMapBuffer, n, 0);
  // mouseLock is still 2, so the search for the lowest visible layer runs and finds none.
  core.updateLayerGadgets(g);
  EXPECT_EQ(b.mouseEditLayer, 1);
}

// In the single view the viewed layer decides: mouseEditLayer moves from 0 to 2 despite the roof
// lock, and the gadgets of layer 2 are the ones switched on. Toggle 3 is disabled because the map
// has three layers, 0 to 2.
TEST(tessaplot_core_LayerGadgets, SingleViewEditsTheViewedLayer) {
  EditorCore core(smallSettings());
  makeMap(core, 2, 2, 3);
  FakeGadgets g;
  MapBuffer& b = core.buffers[kMapBuffer];
  b.layerViewMode = 1;
  b.singleViewLayer = 2;
  b.mouseEditLayer = 0;
  core.state.mouseLock = 1;  // locks act only in the all-layers view
  core.updateLayerGadgets(g);
  EXPECT_EQ(b.mouseEditLayer, 2);
  EXPECT_TRUE(g.state[gadget::kSingleView]);
  EXPECT_TRUE(g.state[gadget::kLayerToggle + 2]);
  EXPECT_TRUE(g.state[gadget::kLayerEdit + 2]);
  EXPECT_FALSE(g.state[gadget::kLayerToggle + 0]);
  EXPECT_FALSE(g.state[gadget::kLayerEdit + 0]);
  EXPECT_FALSE(g.enabled[gadget::kLayerToggle + 3]);
}

// The lists leave out buffer 0, so a row is the buffer number less one: buffer 2 is row 1 and
// buffer 4 is row 3. The primary list starts as the one that shows currentBuffer.
TEST(tessaplot_core_DisplayLists, ListsFollowTheBuffers) {
  EditorCore core(smallSettings());
  FakeGadgets g;
  core.syncDisplayBufferLists(g);
  EXPECT_EQ(g.listSelection(gadget::kPrimaryList), 1);    // "Map"
  EXPECT_EQ(g.listSelection(gadget::kSecondaryList), 0);  // "Tiles"
  EXPECT_TRUE(g.state[gadget::kPrimaryEnable]);
  EXPECT_FALSE(g.state[gadget::kSecondaryEnable]);
  EXPECT_TRUE(g.enabled[gadget::kPrimaryList]);
  EXPECT_FALSE(g.enabled[gadget::kSecondaryList]);

  // A swap of the display buffers shows in the lists and stays.
  std::swap(core.state.currentBuffer, core.state.secondBuffer);
  core.syncDisplayBufferLists(g);
  EXPECT_EQ(core.state.currentBuffer, 1);
  EXPECT_EQ(g.listSelection(gadget::kPrimaryList), 0);
  EXPECT_EQ(g.listSelection(gadget::kSecondaryList), 1);
  // Counts writes because setting the same row again would leave the selection looking right.
  const int writes = g.selectionWrites;
  core.syncDisplayBufferLists(g);  // already matching: lists left alone
  EXPECT_EQ(g.selectionWrites, writes);

  // The secondary list holding the edited buffer, other list unlocked.
  core.state.primaryListEdits = 0;
  // With primaryListEdits at 0 the roles swap: the secondary list shows currentBuffer, 4 at row 3,
  // and the primary shows secondBuffer, 2 at row 1. With the lock off, the list that is not
  // editing stays enabled too.
  core.settings.lockOtherList = 0;
  core.state.currentBuffer = 4;
  core.state.secondBuffer = 2;
  core.syncDisplayBufferLists(g);
  EXPECT_EQ(g.listSelection(gadget::kSecondaryList), 3);
  EXPECT_EQ(g.listSelection(gadget::kPrimaryList), 1);
  EXPECT_TRUE(g.state[gadget::kSecondaryEnable]);
  EXPECT_TRUE(g.enabled[gadget::kPrimaryList]);
  EXPECT_TRUE(g.enabled[gadget::kSecondaryList]);
}
