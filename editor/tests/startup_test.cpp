// Start-up chain, its failures and teardown, the shell windows and tool chain.

#include "fixture.h"

namespace tessaplot::testing {
namespace {

// Runs the editor against a fake toolkit that answers file requesters from a queue, fails chosen
// steps on demand and logs what it is told to free. The tests follow the editor's life: start()
// builds the windows, the screen and the input, then asks for a tile sheet; mainLoopTurn() runs
// until a close; finish() takes everything down again. Failed and cancelled starts are checked for
// the box shown and for leaving no window behind. The last tests cover the tile size option and
// the stacking of the tool windows.
TEST_F(tessaplot_Editor, StartsWithTheWindowsTileSheetAndFirstMap) {
  startEditor();
  EXPECT_EQ(tk.windows[0].title, "Tessaplot 2d [alfa 0009]");
  for (int w : {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11}) EXPECT_TRUE(tk.windowExists(w)) << w;
  EXPECT_EQ(tk.gadget(gid::kStatusBar)->partText[0], "Ready");
  EXPECT_EQ(tk.fileRequests.front(), "image");
  // 1024 x 768 screen: the 600 x 400 window is centred.
  EXPECT_EQ(tk.windows[0].rect.x, 212);
  // Half of what is left over on each axis: (1024 - 600) / 2 = 212 and (768 - 400) / 2 = 184.
  EXPECT_EQ(tk.windows[0].rect.y, 184);
  // Tiles 0..15 in reading order, every one keyed on black.
  const MapBuffer& tiles = ed->core.buffers[kTilesBuffer];
  EXPECT_EQ(tiles.width, 8);
  EXPECT_EQ(tiles.height, 2);
  // The cell's position gives its tile number: tile 10 sits in column 2 of row 1.
  for (int t = 0; t < 16; ++t) EXPECT_EQ(ed->core.getCell(kTilesBuffer, t % 8, t / 8, 0), t);
  ASSERT_EQ(ed->core.tileCount(), 16);
  for (const TileTransparency& t : ed->core.tileTransparency) {
    EXPECT_EQ(t.solid, 0);
    EXPECT_EQ(t.red + t.green + t.blue, 0);
  }
  EXPECT_EQ(ed->st.toolMode, kToolSingle);
  EXPECT_TRUE(tk.pressed(gid::kSingleTool));
  EXPECT_TRUE(tk.pressed(gid::kFirstMode));
  EXPECT_EQ(ed->st.controlledBuffer, kMapBuffer);
  EXPECT_EQ(ed->core.state.rangeBuffer, kRangeBuffer);
  EXPECT_EQ(ed->core.state.brushBuffer, kBrushBuffer);
  // View: 400 x 350 client less 2 -> 12 x 10 tiles.
  EXPECT_EQ(ed->core.state.viewTilesWide, 12);
  // Only whole tiles count: with 32-pixel tiles, 398 / 32 gives 12 and 348 / 32 gives 10.
  EXPECT_EQ(ed->core.state.viewTilesHigh, 10);
}

TEST_F(tessaplot_Editor, FirstMapIsEmptyAndSizedWithinItsBounds) {
  // The first map's size is only known to lie within bounds, so several fresh editors are started,
  // each with its own toolkit.
  for (int run = 0; run < 5; ++run) {
    FakeToolkit fake;
    writeFileReplacing(sheetPath, tk::encodeBmp24(makeSheet(8, 2)));
    Options o;
    o.resourceDir = TESSAPLOT_ASSET_DIR;
    o.undoRingSize = 16;
    Editor e(fake, o);
    // start() asks for the tile sheet before it returns, so the answer has to be queued
    // beforehand.
    fake.fileAnswers.push_back(sheetPath);
    ASSERT_TRUE(e.start());
    const MapBuffer& m = e.core.buffers[kMapBuffer];
    EXPECT_GE(m.width, 40);
    EXPECT_LE(m.width, 140);
    EXPECT_GE(m.height, 40);
    EXPECT_LE(m.height, 140);
    EXPECT_GE(m.layers, 1);
    EXPECT_LE(m.layers, 4);
    // An empty cell holds -1, because 0 is the number of the first tile.
    EXPECT_TRUE(std::all_of(m.cells.begin(), m.cells.end(), [](int32_t c) { return c == -1; }));
    EXPECT_EQ(e.core.buffers[kRangeBuffer].active, 0);
  }
}

// One row of the table below: the step the fake is told to fail, the text the user must then see,
// and the clean-up expected.
struct StepFailure {
  const char* failure;
  const char* message;
  std::vector<int> freed;  // windows freed, in order
};

TEST_F(tessaplot_Editor, EachFailingStepShowsItsMessageOnceAndUndoesTheStepsBefore) {
  // The rows follow the order of start-up, so the clean-up lists grow: when window 2 fails,
  // windows 1 and 0 exist and are freed in reverse. Window 3 appears from the "screen" row on, so
  // it is opened after the screen object and before the screen. A new start-up step needs its row
  // at the matching place.
  const StepFailure cases[] = {
      {"prepare", "Unable to grab needed window resources", {}},
      {"image:" TESSAPLOT_ASSET_DIR "/Gadgets.bmp", "Unable to load Gadget.bmp", {}},
      {"window:0", "Unable to create application window", {}},
      {"window:1", "Unable to create nested window (toolview)", {0}},
      {"window:2", "Unable to create nested window (status strip)", {1, 0}},
      {"screenObject", "Unable to access DirectX 7 or greater", {2, 1, 0}},
      {"screen", "Unable to open DirectX surface in a window", {3, 2, 1, 0}},
      {"keyboard", "Unable to capture the keyboard", {3, 2, 1, 0}},
      {"mouse", "Unable to capture mouse", {3, 2, 1, 0}},
  };
  for (const StepFailure& c : cases) {
    SCOPED_TRACE(c.failure);
    FakeToolkit fake;
    fake.failures.insert(c.failure);
    Options o;
    o.resourceDir = TESSAPLOT_ASSET_DIR;
    o.undoRingSize = 16;
    Editor e(fake, o);
    // run() returns 0 even though start-up failed; the box is what tells the user.
    EXPECT_EQ(e.run(), 0);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].caption, "Tessaplot2d error");
    EXPECT_EQ(fake.boxes[0].text, c.message);
    EXPECT_EQ(fake.boxes[0].style, 48);
    std::vector<int> freed;
    for (const std::string& line : fake.log)
      if (line.rfind("free window ", 0) == 0) {
        // "free window " is 12 characters long, so the number starts at index 12.
        const int n = std::stoi(line.substr(12));
        // Only windows 0 to 3 are compared; the log may also name others.
        if (n <= 3) freed.push_back(n);
      }
    EXPECT_EQ(freed, c.freed);
    EXPECT_TRUE(fake.windows.empty());
    EXPECT_TRUE(fake.fileRequests.empty());  // no tile sheet was asked for
    // The toolkit is shut down last in each case, even when the very first step failed and there
    // was no window to free.
    EXPECT_EQ(fake.log.back(), "shutdown");
  }
}

TEST_F(tessaplot_Editor, NormalCloseShowsNoBoxAndFreesScreenThenWindowsDownward) {
  startEditor();
  tk.post(tk::kMsgClose, 0);
  // The close is only a queued message: the loop has to take it and return false before finish()
  // may run.
  while (ed->mainLoopTurn()) {
  }
  ed->finish();
  EXPECT_TRUE(tk.boxes.empty());
  std::vector<std::string> order;
  // The log keeps the order of the calls, so filtering it to these five lines checks their
  // sequence while ignoring the frees of other windows in between.
  for (const std::string& line : tk.log)
    if (line == "close screen" || line == "free window 3" || line == "free window 2" ||
        line == "free window 1" || line == "free window 0")
      order.push_back(line);
  EXPECT_EQ(order, (std::vector<std::string>{"close screen", "free window 3", "free window 2",
                                             "free window 1", "free window 0"}));
}

TEST_F(tessaplot_Editor, TileSheetRequesterAsksAgainAfterABadFileAndEndsOnCancel) {
  writeFileReplacing(sheetPath, tk::encodeBmp24(makeSheet(8, 2)));
  // The file starts with the BMP signature but ends after five bytes, too short for a header, so
  // it exists and still cannot be decoded.
  writeFileReplacing(dir + "/bad.bmp", {'B', 'M', 1, 2, 3});
  Options o;
  o.resourceDir = TESSAPLOT_ASSET_DIR;
  o.undoRingSize = 16;
  {
    FakeToolkit fake;
    Editor e(fake, o);
    // Answers are used from the front: the damaged and the missing file each cost one box, and the
    // third loads.
    fake.fileAnswers = {dir + "/bad.bmp", dir + "/missing.bmp", sheetPath};
    ASSERT_TRUE(e.start());
    ASSERT_EQ(fake.boxes.size(), 2u);
    EXPECT_EQ(fake.boxes[0].text, "Unable to load tile bitmap ...\n" + dir + "/bad.bmp");
    EXPECT_EQ(e.core.tileCount(), 16);
  }
  {
    FakeToolkit fake;
    Editor e(fake, o);
    // With no answer queued the fake requester counts as cancelled. finish() is still needed after
    // the failed start, and no window may remain after it.
    EXPECT_FALSE(e.start());  // cancelled
    e.finish();
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].caption, "Tessaplot2d error");
    EXPECT_TRUE(fake.windows.empty());
  }
}

TEST_F(tessaplot_Editor, TileSizeOptionCutsTheSheetIntoSmallerTiles) {
  Options o;
  o.tileWidth = o.tileHeight = 16;
  startEditor(20, 15, 1, o);
  EXPECT_EQ(ed->core.tileCount(), 16);  // the 8 x 2 sheet was drawn with 16-pixel tiles
  // The view is still 398 pixels wide inside its edge, so 16-pixel tiles give 24 whole columns.
  EXPECT_EQ(ed->core.state.viewTilesWide, 398 / 16);
  EXPECT_EQ(ed->images[1].width(), 16);
}

TEST(tessaplot_TileSizeArgument, Parses) {
  struct Case {
    const char* text;
    bool ok;
    int w, h;
  } cases[] = {{"16x16", true, 16, 16}, {"64X32", true, 64, 32}, {"24", true, 24, 24},
               {"0x16", false, 0, 0},   {"16x", false, 0, 0},    {"-4", false, 0, 0},
               {"abc", false, 0, 0},    {"2000x16", false, 0, 0}};
  // Sizes are compared only for accepted texts; the zeros in the refused rows are fillers. A
  // single number means a square tile, the x may be a capital, and 2000x16 is refused for its size
  // although it is well formed.
  for (const Case& c : cases) {
    int w = 0, h = 0;
    EXPECT_EQ(parseTileSize(c.text, w, h), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::pair(w, h), std::pair(c.w, c.h)) << c.text;
    }
  }
  Options o;
  std::string err;
  const char* argv[] = {"Tessaplot", "--tile", "16x16"};
  EXPECT_TRUE(parseCommandLine(3, const_cast<char**>(argv), o, err));
  EXPECT_EQ(o.tileWidth, 16);
  const char* bad[] = {"Tessaplot", "--tiles"};
  // A near miss such as "--tiles" is not taken for "--tile": the whole command line is refused.
  EXPECT_FALSE(parseCommandLine(2, const_cast<char**>(bad), o, err));
}

TEST_F(tessaplot_Editor, ToolChainStacksDisablesAndReorders) {
  startEditor();
  // Display 74, Tile 98, Layer 295, Transparancy 74, Buffer 98, each + 2, + 2.
  EXPECT_EQ(ed->st.toolChainHeight, 74 + 98 + 295 + 74 + 98 + 5 * 2 + 2);
  EXPECT_EQ(tk.windows[5].rect.y, 2);
  EXPECT_EQ(tk.windows[11].rect.y, 2 + 76);
  tk.click(16);  // Display Control's enable button
  pump();
  EXPECT_EQ(tk.windows[5].rect.h, 22);
  // Disabled, the window shrinks from 74 to 22, so the next one moves up from 78 to 26.
  EXPECT_EQ(tk.windows[11].rect.y, 2 + 24);
  EXPECT_EQ(tk.gadget(16)->tip, "Enable window");
  EXPECT_FALSE(tk.gadgetEnabled(15));
  tk.click(13);  // up on the first window: only re-stacks
  // Both clicks are queued before pump() and handled in order. The up click has nothing above to
  // swap with, so the down click alone changes the order.
  tk.click(14);  // down: Display now second
  pump();
  EXPECT_EQ(ed->toolChain[0].window, 11);
  EXPECT_EQ(ed->toolChain[1].window, 5);
  EXPECT_EQ(tk.windows[11].rect.y, 2);
  // The chain is higher than the 400-pixel client: the tool view scrolls.
  const tk::ScrollInfo bar = tk.scrollBar(1, 1);
  // After the shrink the chain is 651 - 52 = 599 high, still more than the page of 400.
  EXPECT_EQ(bar.max, ed->st.toolChainHeight);
  EXPECT_EQ(bar.page, 400);
  tk.send(1, tk::kMsgVScroll, tk::kScrollLineDown, 0);
  // The message goes straight to the editor's callback, so no pump() is needed. One line step
  // scrolls 10 pixels, which puts the first window at 2 - 10 = -8, partly above the view.
  EXPECT_EQ(ed->st.toolViewScroll, 10);
  EXPECT_EQ(tk.windows[11].rect.y, 2 - 10);
}

}  // namespace
}  // namespace tessaplot::testing
