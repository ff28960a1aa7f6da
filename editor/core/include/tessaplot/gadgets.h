#pragma once
// The few control-window gadgets the core keeps in step with the buffer
// model.  The program implements ControlGadgets over its real widgets; tests
// implement it over a map.

namespace tessaplot {

namespace gadget {
// Display Control
inline constexpr int kPositionX = 17;        // edit: X display position
inline constexpr int kPositionY = 18;        // edit: Y display position
inline constexpr int kPrimaryEnable = 22;    // check box beside the primary list
inline constexpr int kSecondaryEnable = 23;  // check box beside the secondary list
inline constexpr int kPrimaryList = 24;      // drop-down list, item n = buffer n + 1
inline constexpr int kSecondaryList = 25;
// Layer Control
inline constexpr int kLayerToggle = 30;      // 30 + n: view toggle of layer n
inline constexpr int kLayerEdit = 130;       // 130 + n: make layer n the mouse-edit layer
inline constexpr int kUnlockMouse = 231;
inline constexpr int kLockGround = 232;
inline constexpr int kLockRoof = 233;
inline constexpr int kSingleView = 236;
inline constexpr int kMultiView = 237;
}  // namespace gadget

// Names of the display-list items; item n stands for buffer n + 1.
inline constexpr const char* kDisplayListItems[5] = {"Tiles", "Map", "Range", "Brush", "Scratch"};

class ControlGadgets {
 public:
  virtual ~ControlGadgets() = default;
  // Check boxes, radio buttons and push buttons: shown pressed / checked.
  virtual void setGadgetState(int gadget, bool on) = 0;
  virtual void setGadgetEnabled(int gadget, bool enabled) = 0;
  // Drop-down lists: the selected item (-1 none).
  virtual int listSelection(int gadget) const = 0;
  virtual void setListSelection(int gadget, int item) = 0;
};

}  // namespace tessaplot
