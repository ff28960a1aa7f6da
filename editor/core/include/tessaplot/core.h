#pragma once
// Tessaplot's model: the table of 21 map buffers with their undo rings, the
// layer visibility table, tile transparency, and the area operations of the
// edit tools (painting, flood fill, capture, region copy).  Headless: the
// program reaches its widgets through ControlGadgets and FillHooks.

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tessaplot/gadgets.h"
#include "tessaplot/geometry.h"
#include "tessaplot/settings.h"

namespace tessaplot {

inline constexpr int kBufferCount = 21;
inline constexpr int kMaxLayers = 100;            // rows of the visibility table / layer gadgets
inline constexpr int64_t kMaxCells = int64_t{1} << 26;  // 256 MB of cells per buffer at most

// Fixed roles of the buffers.
inline constexpr int kFillAreaBuffer = 0;
inline constexpr int kTilesBuffer = 1;
inline constexpr int kMapBuffer = 2;
inline constexpr int kRangeBuffer = 3;
inline constexpr int kBrushBuffer = 4;
inline constexpr int kScratchBuffer = 5;

// One change in an undo ring; index -1 marks the start of a stroke.
struct UndoEntry {
  int32_t index = 0;
  int32_t oldValue = 0;
  int32_t newValue = 0;
};
static_assert(sizeof(UndoEntry) == 12);

// A buffer's undo ring.  Its size is set when the buffer table is made, but
// the entries are allocated when the ring is first written: most of the 21
// buffers are never edited, and their rings would otherwise hold tens of MB.
class UndoRing {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Sets the ring's size and drops its entries.
  void assign(size_t n, const UndoEntry& fill) {
    size_ = n;
    fill_ = fill;
    std::vector<UndoEntry>().swap(entries_);
  }
  UndoEntry& operator[](size_t i) {
    if (entries_.empty()) entries_.assign(size_, fill_);
    return entries_[i];
  }
  const UndoEntry& operator[](size_t i) const { return entries_.empty() ? fill_ : entries_[i]; }

 private:
  size_t size_ = 0;
  UndoEntry fill_{};
  std::vector<UndoEntry> entries_;
};

struct MapBuffer {
  int32_t active = 0;          // 1: has dimensions and data
  int32_t kind = 2;            // 0 buffer 0, 1 the tile sheet, 2 editable
  int32_t width = 0;
  int32_t height = 0;
  int32_t layers = 0;
  int32_t cellCount = 0;       // width * height * layers of the cell block
  int32_t viewOriginX = 0;
  int32_t viewOriginY = 0;
  int32_t layerViewMode = 0;   // 1 single layer, 0 all visible layers
  int32_t singleViewLayer = 0;
  int32_t mouseEditLayer = 0;
  int32_t memBlockNo = 0;
  bool hasCellBlock = false;   // false: no cells (reads give -1)
  std::vector<int32_t> cells;  // x + y * width + layer * width * height
  int32_t bgRed = 0;
  int32_t bgGreen = 0;
  int32_t bgBlue = 0;
  int32_t undoPos = 0;         // next entry to write
  int32_t undoTail = 0;        // oldest entry still in the ring
  UndoRing undoRing;
  int32_t undoHead = 0;        // end of the redo run

  bool hasCells() const { return hasCellBlock; }
};

// Per tile: 1 drawn solid, 0 drawn with its colour key.
struct TileTransparency {
  int32_t solid = 0;
  int32_t red = 0;
  int32_t green = 0;
  int32_t blue = 0;
};
static_assert(sizeof(TileTransparency) == 16);

// The part of the editor's global state that the core reads and writes.
struct EditorState {
  int32_t currentBuffer = kMapBuffer;   // primary display buffer, the one edited
  int32_t secondBuffer = kTilesBuffer;  // secondary display buffer
  int32_t primaryListEdits = 1;         // 1: the primary list holds currentBuffer
  int32_t displayListsChanged = 0;
  int32_t redrawPending = 0;
  int32_t mouseLock = 0;                // 0 none, 1 roof (top visible), 2 ground (bottom visible)
  int32_t editLayer = 0;                // the layer the tools write
  int32_t tileWidth = 32;
  int32_t tileHeight = 32;
  int32_t viewTilesWide = 0;
  int32_t viewTilesHigh = 0;
  int32_t rangeBuffer = kMapBuffer;     // source of the range tool's picks
  int32_t brushBuffer = kRangeBuffer;   // source of the brush tool
  int32_t pickCounter = 0;              // in-turn pick position
};

// Hooks of a flood fill, all optional.
struct FillHooks {
  // Status strip part 0 or 1.
  std::function<void(const std::string& text, int part)> status;
  // Progress style 2: draw marker image 3 at this view pixel.
  std::function<void(int pixelX, int pixelY)> markCell;
  // After each pass with progress style 1 or 2: show the screen (style 1
  // first sets a random drawing colour, style 2 then sets black).
  std::function<void(int style)> showPass;
  // Polled once after each pass; true (Escape held) ends the passes.
  std::function<bool()> cancel;
};

class EditorCore {
 public:
  explicit EditorCore(const EditorSettings& settings = EditorSettings{});

  EditorSettings settings;
  EditorState state;
  std::array<MapBuffer, kBufferCount> buffers;
  // [buffer][layer] = 1 when the layer is drawn in the all-layers view.
  std::array<std::array<int32_t, kMaxLayers>, kBufferCount> layerVisibility{};
  std::vector<TileTransparency> tileTransparency;  // one per tile; its size is the tile count
  std::vector<uint8_t> workArea;                   // flood-fill grid and preview bytes

  // Empties all buffers and sizes their undo rings (settings.undoRingSize);
  // a ring's entries are allocated when it is first written.
  void initBufferTable();

  MapBuffer* buffer(int n) { return n >= 0 && n < kBufferCount ? &buffers[n] : nullptr; }
  const MapBuffer* buffer(int n) const { return n >= 0 && n < kBufferCount ? &buffers[n] : nullptr; }
  MapBuffer& current() { return buffers[currentIndex()]; }
  const MapBuffer& current() const { return buffers[currentIndex()]; }
  int tileCount() const { return static_cast<int>(tileTransparency.size()); }
  // The tile's transparency record, or null for a tile number past the table.
  const TileTransparency* transparencyOf(int32_t tile) const;

  // ---- cells ---------------------------------------------------------------
  // -1 when the buffer has no cells, -2 when (x, y, layer) lies outside it.
  int32_t getCell(int buffer, int x, int y, int layer) const;
  // Writes an in-range cell; anything else is dropped.  No undo.
  void setCell(int buffer, int x, int y, int layer, int32_t value);
  // As setCell, but a negative value is written only with writeEmptyCells 1.
  void setCellUnlessEmpty(int buffer, int x, int y, int layer, int32_t value);
  // Records a change of a current-buffer cell in its undo ring; does not write
  // it.  Out of range records nothing, yet always cuts off the redo run.
  void setCellUndoable(int x, int y, int layer, int32_t value);
  // setCellUndoable followed by setCell on the current buffer.
  void writeCellUndoable(int x, int y, int layer, int32_t value);

  // Gives the buffer a fresh zero-filled block of w x h x layers cells, makes
  // it active and empties its undo history when the dimensions change.  False
  // (buffer untouched) for dimensions <= 0, more than 100 layers or more than
  // kMaxCells cells, or when memory runs out.
  bool allocateCells(int buffer, int width, int height, int layers);
  // As allocateCells, but the buffer takes `cells` (exactly w x h x layers of
  // them, layer-major) as its block.
  bool adoptCells(int buffer, int width, int height, int layers, std::vector<int32_t>&& cells);

  // ---- undo ------------------------------------------------------------------
  void undoMark();
  void undoStep();
  void undoCell();
  void redoStep();
  void redoCell();
  void undoClear(int buffer);

  // ---- layer and display-list gadgets -----------------------------------------
  int32_t layerVisible(int buffer, int layer) const;
  void setLayerVisible(int buffer, int layer, int32_t on);
  void updateLayerGadgets(ControlGadgets& g);
  // Shows currentBuffer and secondBuffer in the two display lists, then
  // updateLayerGadgets.
  void syncDisplayBufferLists(ControlGadgets& g);

  // ---- painting (current buffer, edit layer) ----------------------------------
  int isCellVisible(int x, int y) const;
  int isCellInBuffer(int x, int y) const;
  // One painted cell of a tool: skipped outside the view when editVisibleOnly
  // is 1; otherwise recorded for undo and written.
  void paintCell(int x, int y, int32_t value);
  // The range tool's cell: the next picked source cell; a negative pick is
  // written (and recorded) only with writeEmptyCells 1.
  void paintCellPicked(int x, int y);
  void paintCircleLine(int32_t value, int radius, int cx, int cy);
  void paintCircleFilled(int32_t value, int radius, int cx, int cy);
  void paintCircleLinePicked(int radius, int cx, int cy);
  void paintCircleFilledPicked(int radius, int cx, int cy);
  // Paints the shape of drawing mode 0-6 (false for 7 and others).
  bool paintShape(int mode, const Gesture& g, int32_t value);
  bool paintShapePicked(int mode, const Gesture& g);
  ShapeParams shapeParams() const;

  // ---- flood fill, picking, capture, copy -------------------------------------
  void ensureFillWorkArea();
  // Fills the region of (x, y) on `layer` of the current buffer; 1 when
  // cancelled (the cells filled so far stay filled), else 0.  The caller opens
  // the undo step.
  int floodFill(int32_t value, int x, int y, int layer, const FillHooks& hooks = {});
  int floodFillPicked(int x, int y, int layer, const FillHooks& hooks = {});
  // The same region search, writing nothing: afterwards workArea holds 2 for
  // every reached cell of the layer (row length: the buffer's width), for
  // callers that paint the region themselves (the brush tool).
  int floodFillRegion(int x, int y, int layer, const FillHooks& hooks = {});
  // Next value from the range source buffer, -1 when it has no cells.
  int32_t nextBrushCell();
  void seedRandom(uint32_t seed) { rng_.seed(seed); }
  // Makes `destination` exactly width x height x layers holding that box of
  // `source` (single-layer view, background 0, 32, 128, kind 2).
  void captureRegionToBuffer(int source, int srcX, int srcY, int srcLayer, int width, int height,
                             int layers, int destination);
  // Copies a box of cells, clipped to the view (clipToView and destination
  // current), to the destination and to the source.  Negative source cells are
  // skipped unless writeEmptyCells is 1; changes to the current buffer are
  // recorded for undo.
  void copyRegion(int source, int srcX, int srcY, int srcLayer, int width, int height, int layers,
                  int destination, int dstX, int dstY, int dstLayer, bool clipToView);
  // The brush tool's paste: the same operation.
  void captureBrush(int source, int srcX, int srcY, int srcLayer, int width, int height,
                    int layers, int destination, int dstX, int dstY, int dstLayer,
                    bool clipToView) {
    copyRegion(source, srcX, srcY, srcLayer, width, height, layers, destination, dstX, dstY,
               dstLayer, clipToView);
  }

 private:
  int currentIndex() const {
    return state.currentBuffer >= 0 && state.currentBuffer < kBufferCount ? state.currentBuffer
                                                                          : kFillAreaBuffer;
  }
  void undoAdvance(MapBuffer& b);
  void historyWrite(MapBuffer& b, const UndoEntry& e, bool useNew);
  template <class Value>
  int fill(int x, int y, int layer, const FillHooks& hooks, Value&& valueOf);

  std::mt19937 rng_{0x7e55a};
};

}  // namespace tessaplot
