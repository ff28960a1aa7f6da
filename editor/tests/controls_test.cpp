// The control windows' handlers and the buffer size dialog.

#include "fixture.h"

namespace tessaplot::testing {
namespace {

// Works the control windows and the size dialog through the scripted toolkit, then compares the
// editor's state with what the gadgets show. A test posts clicks, typing or list choices to `tk`,
// lets `pump()` run loop turns until the queue is empty, and only then reads the core through `ed`
// and the gadgets through `tk`. Answers for file, colour and message requesters must be waiting in
// `tk` before the turn that opens the requester. The tests start from an empty 20 x 15 map with
// three layers, which some replace by a size of their own.
class tessaplot_Controls : public tessaplot_Editor {
 protected:
  void SetUp() override { startEditor(20, 15, 3); }
  MapBuffer& map() { return ed->core.buffers[kMapBuffer]; }
  // Opens the size dialog; `script` queues the dialog's events.
  template <class F>
  void sizeDialog(F&& script) {
    // The click goes in ahead of the script's events, so the dialog is already open when they are
    // delivered. The single pump afterwards runs both.
    tk.click(gid::kSizeBuffer);
    script();
    pump();
  }
};

TEST_F(tessaplot_Controls, LayerTogglesAndTheEditLayerInMultiView) {
  // `startEditor` picks mode 0 for a map with more than one layer; the toggles hide and show
  // single layers only in this mode.
  ASSERT_EQ(map().layerViewMode, 0);
  tk.click(gadget::kLayerToggle + 1);
  pump();
  EXPECT_EQ(ed->core.layerVisible(kMapBuffer, 1), 0);
  EXPECT_FALSE(tk.pressed(gadget::kLayerToggle + 1));
  EXPECT_EQ(tk.windows[tk.gadget(gadget::kLayerToggle + 1)->window].parent, win::kLayerList);
  // Choosing layer 1 for edits makes it visible again; layer 0 stays visible.
  tk.click(gadget::kLayerEdit + 1);
  pump();
  EXPECT_EQ(map().mouseEditLayer, 1);
  EXPECT_EQ(ed->core.layerVisible(kMapBuffer, 1), 1);
  EXPECT_EQ(ed->core.layerVisible(kMapBuffer, 0), 1);
  // The chosen edit layer has its own edit box and its visibility toggle disabled, so a click can
  // neither clear the choice nor hide the layer being drawn on.
  EXPECT_TRUE(tk.checked(gadget::kLayerEdit + 1));
  EXPECT_FALSE(tk.gadgetEnabled(gadget::kLayerEdit + 1));
  EXPECT_FALSE(tk.gadgetEnabled(gadget::kLayerToggle + 1));
  EXPECT_FALSE(tk.checked(gadget::kLayerEdit + 0));
  EXPECT_TRUE(tk.gadgetEnabled(gadget::kLayerEdit + 0));
  EXPECT_FALSE(tk.gadgetEnabled(gadget::kLayerToggle + 3));  // past the layer count
  // Edits now go to layer 1.
  ed->st.paintValue = 6;
  click(2, 2);
  EXPECT_EQ(cell(2, 2, 1), 6);
  EXPECT_EQ(cell(2, 2, 0), -1);
  // Lock to roof: the top visible layer.
  tk.click(gadget::kLockRoof);
  pump();
  // Layers 0 to 2 are all visible again at this point, so the topmost is 2.
  EXPECT_EQ(map().mouseEditLayer, 2);
  EXPECT_TRUE(tk.pressed(gadget::kLockRoof));
  EXPECT_FALSE(tk.pressed(gadget::kUnlockMouse));
}

TEST_F(tessaplot_Controls, SingleViewFollowsTheClickedLayer) {
  // Both clicks wait for one pump and are handled in order. In single view a layer toggle selects
  // the layer shown and edited instead of hiding it.
  tk.click(gadget::kSingleView);
  tk.click(gadget::kLayerToggle + 2);
  pump();
  EXPECT_EQ(map().layerViewMode, 1);
  EXPECT_EQ(map().singleViewLayer, 2);
  EXPECT_EQ(map().mouseEditLayer, 2);
  EXPECT_TRUE(tk.pressed(gadget::kSingleView));
  EXPECT_FALSE(tk.pressed(gadget::kMultiView));
}

TEST_F(tessaplot_Controls, PositionFieldsTakeEffectOnceTheyLoseTheFocus) {
  // The map has to be larger than the view, or the origin would have no room to move.
  resizeMap(40, 40, 1);
  tk.gadget(gadget::kPositionX)->focus = true;
  tk.type(gadget::kPositionX, "7");
  ed->core.state.redrawPending = 1;  // a redraw while typing keeps the typed text
  pump();
  EXPECT_EQ(map().viewOriginX, 0);
  EXPECT_EQ(tk.gadgetText(gadget::kPositionX), "7");
  // Taking the focus away lets the waiting 7 through on the next turns. The Y field never had the
  // focus, so its 3 applies in the same pump.
  tk.setFocus(0);
  tk.type(gadget::kPositionY, "3");
  pump();
  EXPECT_EQ(map().viewOriginX, 7);
  EXPECT_EQ(map().viewOriginY, 3);
  tk.click(gid::kRandomPosition);
  pump();
  EXPECT_GE(map().viewOriginX, 0);
  // The largest origin allowed is 28, which still leaves 12 of the 40 columns from there to the
  // right edge.
  EXPECT_LE(map().viewOriginX, 40 - 12);
  EXPECT_EQ(tk.gadgetText(gadget::kPositionX), std::to_string(map().viewOriginX));
}

TEST_F(tessaplot_Controls, SwappingTwiceBringsBackThePairAndEachViewPlace) {
  // A non-zero origin makes it visible whether the map's view place survives both swaps.
  map().viewOriginX = 2;
  tk.click(gadget::kPrimaryEnable);
  pump();
  EXPECT_EQ(ed->core.state.currentBuffer, kTilesBuffer);
  EXPECT_EQ(ed->core.state.secondBuffer, kMapBuffer);
  EXPECT_EQ(tk.listSelection(gadget::kPrimaryList), 0);
  EXPECT_FALSE(tk.gadgetEnabled(gid::kDeleteTool));  // the sheet is not editable
  tk.click(gadget::kSecondaryEnable);
  pump();
  EXPECT_EQ(ed->core.state.currentBuffer, kMapBuffer);
  EXPECT_EQ(ed->core.state.secondBuffer, kTilesBuffer);
  EXPECT_EQ(map().viewOriginX, 2);
  // Choosing from the primary list.
  tk.select(gadget::kPrimaryList, 4);
  pump();
  EXPECT_EQ(ed->core.state.currentBuffer, kScratchBuffer);
}

TEST_F(tessaplot_Controls, LayerControlFollowsABufferChosenFromTheList) {
  ASSERT_TRUE(tk.gadgetEnabled(gadget::kLayerToggle + 2));  // the map has 3 layers
  // The scratch buffer needs cells before it is chosen; its single layer means only the gadgets of
  // layer 0 may stay enabled.
  ASSERT_TRUE(ed->core.allocateCells(kScratchBuffer, 5, 5, 1));
  // An item of the primary list is the buffer number less one.
  tk.select(gadget::kPrimaryList, kScratchBuffer - 1);
  pump();
  ASSERT_EQ(ed->core.state.currentBuffer, kScratchBuffer);
  EXPECT_TRUE(tk.gadgetEnabled(gadget::kLayerToggle + 0));
  EXPECT_FALSE(tk.gadgetEnabled(gadget::kLayerToggle + 1));
  EXPECT_FALSE(tk.gadgetEnabled(gadget::kLayerEdit + 2));
  tk.select(gadget::kPrimaryList, kMapBuffer - 1);
  pump();
  EXPECT_TRUE(tk.gadgetEnabled(gadget::kLayerToggle + 2));
}

TEST_F(tessaplot_Controls, SizeDialogGrowsShrinksAndErases) {
  resizeMap(10, 10, 1);
  // With rows of 10, cell (x, y) holds y * 10 + x, so (3, 2) holds 23 and (9, 9) holds 99. A
  // resize that copied cells without regard to the new row length would misplace them.
  for (int i = 0; i < 100; ++i) map().cells[size_t(i)] = i;
  sizeDialog([&] {
    tk.typeLater(gid::kWidthEdit, win::kSizeDialog, "12");
    tk.typeLater(gid::kHeightEdit, win::kSizeDialog, "12");
    tk.clickLater(gid::kSetBuffer, win::kSizeDialog);
  });
  ASSERT_EQ(map().width, 12);
  ASSERT_EQ(map().height, 12);
  EXPECT_EQ(map().cellCount, 144);
  EXPECT_EQ(cell(9, 9), 99);
  EXPECT_EQ(cell(3, 2), 23);
  // Column 10 and row 11 did not exist before, and growing an active buffer fills them with -1.
  EXPECT_EQ(cell(10, 3), -1);
  EXPECT_EQ(cell(3, 11), -1);
  EXPECT_EQ(tk.gadgetText(gid::kSizeText), "12 x 12 x 1 = 144");
  EXPECT_FALSE(tk.windowExists(win::kSizeDialog));
  // Shrink, and a layer count typed past 100 is shown as 100.
  sizeDialog([&] {
    tk.typeLater(gid::kWidthEdit, win::kSizeDialog, "4");
    tk.typeLater(gid::kLayersEdit, win::kSizeDialog, "150");
    // An empty message carries the check as its action, so it runs inside the dialog after 150 is
    // typed and before 2 replaces it. The action goes on `queue.back()`, so it must be attached
    // right after the post.
    tk.post(0, -1);
    tk.queue.back().action = [](FakeToolkit& f) { EXPECT_EQ(f.gadgetText(gid::kLayersEdit), "100"); };
    tk.typeLater(gid::kLayersEdit, win::kSizeDialog, "2");
    tk.clickLater(gid::kSetBuffer, win::kSizeDialog);
  });
  EXPECT_EQ(map().width, 4);
  EXPECT_EQ(map().layers, 2);
  // The height was left alone and stays 12, giving 4 * 12 * 2 = 96 cells.
  EXPECT_EQ(map().cellCount, 4 * 12 * 2);
  EXPECT_EQ(cell(3, 2), 23);
  EXPECT_EQ(cell(3, 2, 1), -1);
  // Same size with erase: everything empty.
  sizeDialog([&] {
    tk.clickLater(gid::kEraseCheck, win::kSizeDialog);
    tk.clickLater(gid::kSetBuffer, win::kSizeDialog);
  });
  EXPECT_EQ(map().cellCount, 96);
  // Each of the two layers has 4 * 12 = 48 cells, all empty.
  EXPECT_EQ(countCells(-1), 48);
  EXPECT_EQ(countCells(-1, 1), 48);
}

TEST_F(tessaplot_Controls, SizeDialogClosedChangesNothingAndInactiveBuffersGetTileZero) {
  sizeDialog([&] {
    tk.typeLater(gid::kWidthEdit, win::kSizeDialog, "30");
    tk.post(tk::kMsgClose, win::kSizeDialog);
  });
  EXPECT_EQ(map().width, 20);
  // The scratch buffer (list item 3) is inactive: its size text is "not valid".
  tk.select(gid::kBufferList, 3);
  pump();
  EXPECT_EQ(ed->st.controlledBuffer, kScratchBuffer);
  EXPECT_EQ(tk.gadgetText(gid::kSizeText), "not valid");
  sizeDialog([&] {
    tk.post(0, -1);
    tk.queue.back().action = [](FakeToolkit& f) {
      EXPECT_FALSE(f.gadgetEnabled(gid::kEraseCheck));
      EXPECT_EQ(f.gadgetText(gid::kWidthEdit), "1");
    };
    tk.typeLater(gid::kWidthEdit, win::kSizeDialog, "3");
    tk.typeLater(gid::kHeightEdit, win::kSizeDialog, "0");  // shown as 1
    tk.clickLater(gid::kSetBuffer, win::kSizeDialog);
  });
  const MapBuffer& s = ed->core.buffers[kScratchBuffer];
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(s.height, 1);
  // A buffer that was inactive is filled with tile 0, unlike the -1 given to cells added to an
  // active one.
  EXPECT_EQ(s.cells, std::vector<int32_t>(3, 0));
  EXPECT_EQ(tk.gadgetText(gid::kSizeText), "3 x 1 x 1 = 3");
  EXPECT_TRUE(static_cast<bool>(tk.callback));  // the normal callback is back
}

TEST_F(tessaplot_Controls, BufferFilesSaveLoadAndRefuseDamagedData) {
  ed->core.setCell(kMapBuffer, 1, 2, 1, 42);
  map().bgRed = 9;
  const std::string path = dir + "/map.t2bd";
  tk.fileAnswers.push_back(path);
  tk.click(gid::kSaveBuffer);
  pump();
  std::vector<uint8_t> saved;
  ASSERT_TRUE(readFileBytes(path, 1 << 20, saved));
  EXPECT_EQ(saved, saveBufferData(ed->core, kMapBuffer));
  // A damaged copy is refused with a message and the buffer keeps its cells.
  std::vector<uint8_t> damaged(saved.begin(), saved.end() - 4);
  writeFileReplacing(dir + "/bad.t2bd", damaged);
  // Changed after saving, this cell tells the two loads apart: a refused load leaves 5, a
  // completed one restores -1.
  ed->core.setCell(kMapBuffer, 0, 0, 0, 5);
  tk.boxAnswers.push_back(tk::kAnswerYes);  // "Data will be lost ..."
  tk.fileAnswers.push_back(dir + "/bad.t2bd");
  tk.click(gid::kLoadBuffer);
  pump();
  // The first box is the data loss question, the second the error.
  ASSERT_EQ(tk.boxes.size(), 2u);
  EXPECT_EQ(tk.boxes[1].caption, "Loading error");
  EXPECT_EQ(cell(0, 0), 5);
  // The good file comes back whole.
  tk.boxAnswers.push_back(tk::kAnswerYes);
  tk.fileAnswers.push_back(path);
  tk.click(gid::kLoadBuffer);
  pump();
  EXPECT_EQ(cell(0, 0), -1);
  EXPECT_EQ(cell(1, 2, 1), 42);
  EXPECT_EQ(tk.image(kImageBgSwatch)->pixel(0, 0), tk::rgb(9, 0, 0));
}

TEST_F(tessaplot_Controls, ColourRequestersSetKeyAndBackground) {
  // The low byte is red, so 0x00332211 gives 0x11, 0x22, 0x33. The -1 stands for a cancelled
  // requester and must leave that colour in place.
  tk.colourAnswers = {0x00332211, -1};
  tk.click(gid::kBgSwatch);
  tk.click(gid::kBgSwatch);  // cancelled
  pump();
  EXPECT_EQ(std::tuple(map().bgRed, map().bgGreen, map().bgBlue), std::tuple(0x11, 0x22, 0x33));
  tk.colourAnswers = {0x00010203};
  tk.click(gid::kSwatch);
  pump();
  EXPECT_EQ(std::tuple(ed->st.keyRed, ed->st.keyGreen, ed->st.keyBlue), std::tuple(3, 2, 1));
  EXPECT_EQ(tk.image(kImageKeySwatch)->pixel(31, 15), tk::rgb(3, 2, 1));
  tk.click(gid::kPick);
  tk.click(gid::kPick);  // twice: back to the edit tool
  pump();
  EXPECT_EQ(ed->st.toolMode, kToolSingle);
}

}  // namespace
}  // namespace tessaplot::testing
