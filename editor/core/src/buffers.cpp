// Buffer table, cell operations, undo rings and the layer / display-list
// gadget logic.

#include <algorithm>
#include <new>

#include "tessaplot/core.h"

namespace tessaplot {

namespace {

// Both products are formed in 64 bits, and the area is checked before the layers are multiplied
// in, so huge arguments cannot overflow on the way to being refused. Zero or negative sizes are
// refused too.
bool dimsAcceptable(int64_t w, int64_t h, int64_t layers) {
  if (w <= 0 || h <= 0 || layers <= 0 || layers > kMaxLayers) return false;
  return w * h <= kMaxCells && w * h * layers <= kMaxCells;
}

}  // namespace

// The settings must be copied before the body runs, because initBufferTable takes the undo ring
// size from them.
EditorCore::EditorCore(const EditorSettings& s) : settings(s) {
  state.tileWidth = settings.tileWidth;
  state.tileHeight = settings.tileHeight;
  initBufferTable();
}

void EditorCore::initBufferTable() {
  // A ring needs room for at least one entry besides the free slot that
  // tells empty from full.
  const int ringSize = std::max(2, settings.undoRingSize);
  for (int i = 0; i < kBufferCount; ++i) {
    MapBuffer& b = buffers[i];
    // Assigning a fresh MapBuffer drops any cells and history the slot held, so calling this again
    // is a full reset. Layer visibility lives outside MapBuffer and is reset separately below.
    b = MapBuffer{};
    b.active = 0;
    b.kind = 2;
    b.memBlockNo = i;
    b.hasCellBlock = false;
    // The ring gets its full length here, and that length is the modulus for every undo position.
    // One slot stays free, so a size of 163,840 holds at most 163,839 entries, stroke markers
    // included.
    b.undoRing.assign(static_cast<size_t>(ringSize), UndoEntry{});
    b.undoPos = 0;
    b.undoTail = 0;
    b.undoHead = 0;
    layerVisibility[i].fill(1);
  }
  // These two override the kind set in the loop, so they have to follow it.
  buffers[kTilesBuffer].kind = 1;
  buffers[kFillAreaBuffer].kind = 0;
  tileTransparency.clear();
}

// Answers null for a tile outside 0 to tileCount() - 1. The pointer leads into the table itself,
// so it must not be kept across a resize of the table.
const TileTransparency* EditorCore::transparencyOf(int32_t tile) const {
  if (tile < 0 || tile >= tileCount()) return nullptr;
  return &tileTransparency[static_cast<size_t>(tile)];
}

// ---- cells --------------------------------------------------------------------

int32_t EditorCore::getCell(int buffer, int x, int y, int layer) const {
  // -1 means there is no such buffer or it has no cells, and -2 means the position is outside it.
  // An empty cell can also hold a negative value, so -1 alone does not tell the cases apart.
  const MapBuffer* b = this->buffer(buffer);
  if (!b || !b->hasCells()) return -1;
  if (x < 0 || y < 0 || layer < 0 || x >= b->width || y >= b->height || layer >= b->layers)
    return -2;
  // Cells lie row by row, then layer by layer. In a 10 x 5 buffer, x 3, y 2, layer 1 gives 3 + 20
  // + 50 = 73.
  const int64_t i = x + int64_t{y} * b->width + int64_t{layer} * b->width * b->height;
  if (i >= static_cast<int64_t>(b->cells.size())) return -2;
  return b->cells[static_cast<size_t>(i)];
}

void EditorCore::setCell(int buffer, int x, int y, int layer, int32_t value) {
  MapBuffer* b = this->buffer(buffer);
  if (!b || !b->hasCells()) return;
  if (x < 0 || y < 0 || layer < 0 || x >= b->width || y >= b->height || layer >= b->layers) return;
  const int64_t i = x + int64_t{y} * b->width + int64_t{layer} * b->width * b->height;
  if (i >= static_cast<int64_t>(b->cells.size())) return;
  b->cells[static_cast<size_t>(i)] = value;
}

void EditorCore::setCellUnlessEmpty(int buffer, int x, int y, int layer, int32_t value) {
  if (value < 0 && settings.writeEmptyCells != 1) return;
  setCell(buffer, x, y, layer, value);
}

// Steps past the entry just written. When the position runs into the tail the ring is full, and
// the tail moves on, giving up the oldest entry; otherwise equal positions would read as empty.
// With size 4, position 3 and tail 0, the position becomes 0 and the tail 1. Moving the head to
// the position cuts off the redo run.
void EditorCore::undoAdvance(MapBuffer& b) {
  const int size = static_cast<int>(b.undoRing.size());
  b.undoPos = (b.undoPos + 1) % size;
  if (b.undoPos == b.undoTail) b.undoTail = (b.undoTail + 1) % size;
  b.undoHead = b.undoPos;
}

// Only records the change and leaves the cell alone. It must run before the cell is written, since
// the old value is read from the block here.
void EditorCore::setCellUndoable(int x, int y, int layer, int32_t value) {
  MapBuffer& b = current();
  if (b.undoRing.empty()) return;
  const bool inRange = b.hasCells() && x >= 0 && y >= 0 && layer >= 0 && x < b.width &&
                       y < b.height && layer < b.layers;
  if (!inRange) {
    // Nothing to record, but the redo run is cut off all the same.
    b.undoHead = b.undoPos;
    return;
  }
  const int32_t index = x + y * b.width + layer * b.width * b.height;
  b.undoRing[static_cast<size_t>(b.undoPos)] = UndoEntry{index, b.cells[static_cast<size_t>(index)], value};
  undoAdvance(b);
}

void EditorCore::writeCellUndoable(int x, int y, int layer, int32_t value) {
  setCellUndoable(x, y, layer, value);
  setCell(currentIndex(), x, y, layer, value);
}

// New cells start at 0, not at the negative empty value. The block is built aside first, so
// running out of memory leaves the buffer as it was.
bool EditorCore::allocateCells(int buffer, int width, int height, int layers) {
  if (!this->buffer(buffer) || !dimsAcceptable(width, height, layers)) return false;
  std::vector<int32_t> block;
  try {
    block.assign(static_cast<size_t>(int64_t{width} * height * layers), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return adoptCells(buffer, width, height, layers, std::move(block));
}

// The block must hold exactly width * height * layers cells. On refusal nothing is moved, so the
// caller still owns the block and the buffer is unchanged.
bool EditorCore::adoptCells(int buffer, int width, int height, int layers,
                            std::vector<int32_t>&& block) {
  MapBuffer* b = this->buffer(buffer);
  if (!b || !dimsAcceptable(width, height, layers) ||
      static_cast<int64_t>(block.size()) != int64_t{width} * height * layers)
    return false;
  // Undo entries hold cell indices of the old layout: they would write the
  // wrong cells once the dimensions change.
  if (b->width != width || b->height != height || b->layers != layers || !b->hasCells())
    undoClear(buffer);
  b->cells = std::move(block);
  b->hasCellBlock = true;
  b->width = width;
  b->height = height;
  b->layers = layers;
  b->cellCount = width * height * layers;
  b->active = 1;
  return true;
}

// ---- undo ---------------------------------------------------------------------

void EditorCore::undoMark() {
  MapBuffer& b = current();
  if (b.undoRing.empty()) return;
  // The marker goes in front of the stroke's entries, and index -1 is what the undo and redo loops
  // recognise it by.
  b.undoRing[static_cast<size_t>(b.undoPos)].index = -1;
  undoAdvance(b);
}

void EditorCore::historyWrite(MapBuffer& b, const UndoEntry& e, bool useNew) {
  // Entries past the block (left from other dimensions) are passed over.
  if (!b.hasCells() || e.index < 0 || e.index >= b.cellCount ||
      static_cast<size_t>(e.index) >= b.cells.size())
    return;
  b.cells[static_cast<size_t>(e.index)] = useNew ? e.newValue : e.oldValue;
  state.redrawPending = 1;
}

// Walks back to the marker of the latest stroke. With a marker in slot 0 and edits in 1 and 2, the
// position goes from 3 to 0, restoring slot 2 and then slot 1. Newest first matters when a stroke
// wrote a cell twice: the value from before the stroke is restored last.
void EditorCore::undoStep() {
  MapBuffer& b = current();
  const int size = static_cast<int>(b.undoRing.size());
  while (size > 0 && b.undoPos != b.undoTail) {
    // Adding size - 1 steps back one slot without a negative operand for the remainder.
    b.undoPos = (b.undoPos + size - 1) % size;
    const UndoEntry& e = b.undoRing[static_cast<size_t>(b.undoPos)];
    if (e.index == -1) break;  // stays on the stroke's marker
    historyWrite(b, e, false);
  }
}

void EditorCore::undoCell() {
  MapBuffer& b = current();
  const int size = static_cast<int>(b.undoRing.size());
  while (size > 0 && b.undoPos != b.undoTail) {
    b.undoPos = (b.undoPos + size - 1) % size;
    const UndoEntry& e = b.undoRing[static_cast<size_t>(b.undoPos)];
    if (e.index == -1) continue;
    historyWrite(b, e, false);
    break;
  }
}

// Starting on a stroke's marker, passes it, replays the entries up to the next marker and steps
// back onto that one, which is where undoStep would have stopped. The head ends the run when no
// later stroke exists.
void EditorCore::redoStep() {
  MapBuffer& b = current();
  const int size = static_cast<int>(b.undoRing.size());
  bool markerSeen = false;
  while (size > 0 && b.undoPos != b.undoHead) {
    const int p = b.undoPos;
    const UndoEntry& e = b.undoRing[static_cast<size_t>(p)];
    b.undoPos = (b.undoPos + 1) % size;
    if (e.index != -1) {
      historyWrite(b, e, true);
      continue;
    }
    if (!markerSeen) {
      markerSeen = true;
      continue;
    }
    b.undoPos = p;  // back onto the next stroke's marker
    break;
  }
}

void EditorCore::redoCell() {
  MapBuffer& b = current();
  const int size = static_cast<int>(b.undoRing.size());
  while (size > 0 && b.undoPos != b.undoHead) {
    const UndoEntry& e = b.undoRing[static_cast<size_t>(b.undoPos)];
    b.undoPos = (b.undoPos + 1) % size;
    if (e.index == -1) continue;
    historyWrite(b, e, true);
    break;
  }
}

void EditorCore::undoClear(int buffer) {
  MapBuffer* b = this->buffer(buffer);
  if (!b) return;
  // The entries stay in the ring but can no longer be reached, as both undo and redo find their
  // end at the tail.
  b->undoPos = b->undoTail;
  b->undoHead = b->undoTail;
}

// ---- layer and display-list gadgets --------------------------------------------

int32_t EditorCore::layerVisible(int buffer, int layer) const {
  if (buffer < 0 || buffer >= kBufferCount || layer < 0 || layer >= kMaxLayers) return 0;
  return layerVisibility[buffer][layer];
}

void EditorCore::setLayerVisible(int buffer, int layer, int32_t on) {
  if (buffer < 0 || buffer >= kBufferCount || layer < 0 || layer >= kMaxLayers) return;
  layerVisibility[buffer][layer] = on;
}

void EditorCore::updateLayerGadgets(ControlGadgets& g) {
  const int cb = currentIndex();
  MapBuffer& b = buffers[cb];
  const int lock = state.mouseLock;
  g.setGadgetState(gadget::kUnlockMouse, lock != 1 && lock != 2);
  g.setGadgetState(gadget::kLockRoof, lock == 1);
  g.setGadgetState(gadget::kLockGround, lock == 2);
  const bool single = b.layerViewMode == 1;
  g.setGadgetState(gadget::kSingleView, single);
  g.setGadgetState(gadget::kMultiView, !single);

  // Clamping keeps the loops inside the visibility array and the gadget number ranges.
  const int layers = std::clamp(b.layers, 0, kMaxLayers);
  int lowest = -1, highest = -1;
  for (int n = 0; n < layers; ++n) {
    if (layerVisibility[cb][n] != 1) continue;
    if (lowest < 0) lowest = n;
    highest = n;
  }
  // A lock follows the top or bottom visible layer; with nothing visible the
  // edit layer stays where it was rather than becoming -1.
  if (!single) {
    // With layers 1 and 2 visible out of four, lock 1 picks layer 2 and lock 2 picks layer 1.
    if (lock == 1 && highest >= 0) b.mouseEditLayer = highest;
    if (lock == 2 && lowest >= 0) b.mouseEditLayer = lowest;
  }
  for (int n = 0; n < kMaxLayers; ++n) {
    const int toggle = gadget::kLayerToggle + n, edit = gadget::kLayerEdit + n;
    if (n < layers) {
      g.setGadgetEnabled(toggle, true);
      g.setGadgetEnabled(edit, true);
      if (single) {
        if (n == b.singleViewLayer) {
          b.mouseEditLayer = n;
        } else {
          g.setGadgetState(toggle, false);
          g.setGadgetState(edit, false);
        }
      } else {
        g.setGadgetState(toggle, layerVisibility[cb][n] == 1);
        if (n != b.mouseEditLayer) g.setGadgetState(edit, false);
      }
    } else {
      g.setGadgetState(toggle, false);
      g.setGadgetState(edit, false);
      g.setGadgetEnabled(toggle, false);
      g.setGadgetEnabled(edit, false);
    }
  }
  // Pressed after the loop, because single view may have changed the edit layer within it. The
  // edit layer's toggle shows as on even if its stored visibility is off; the stored flag is not
  // changed.
  if (b.mouseEditLayer >= 0 && b.mouseEditLayer < layers) {
    g.setGadgetState(gadget::kLayerEdit + b.mouseEditLayer, true);
    g.setGadgetState(gadget::kLayerToggle + b.mouseEditLayer, true);
  }
}

void EditorCore::syncDisplayBufferLists(ControlGadgets& g) {
  // The lists follow the buffers (not the other way round), so that a swap of
  // the two display buffers survives the next turn of the event loop.
  const bool primaryHolds = state.primaryListEdits == 1;
  const int holder = primaryHolds ? gadget::kPrimaryList : gadget::kSecondaryList;
  const int other = primaryHolds ? gadget::kSecondaryList : gadget::kPrimaryList;
  // Buffer 1 is item 0 and buffer 5 is item 4; other buffers are not in the lists and select
  // nothing.
  auto item = [](int buf) { return buf >= 1 && buf <= 5 ? buf - 1 : -1; };
  if (g.listSelection(holder) != item(state.currentBuffer))
    g.setListSelection(holder, item(state.currentBuffer));
  if (g.listSelection(other) != item(state.secondBuffer))
    g.setListSelection(other, item(state.secondBuffer));
  g.setGadgetState(gadget::kPrimaryEnable, primaryHolds);
  g.setGadgetState(gadget::kSecondaryEnable, !primaryHolds);
  g.setGadgetEnabled(holder, true);
  g.setGadgetEnabled(other, settings.lockOtherList != 1);
  updateLayerGadgets(g);
}

}  // namespace tessaplot
