#pragma once
// The small windowing toolkit Tessaplot is written against: windows and
// gadgets are addressed by number, events carry Windows-style message ids.
// No GUI type appears here; the Qt back end shows the program, the fake back
// end scripts it in tests.

#include <cstdint>
#include <functional>
#include <string>

#include "tessaplot/tk/surface32.h"

namespace tessaplot::tk {

// Message and event ids.
inline constexpr int kMsgMove = 0x3;
inline constexpr int kMsgSize = 0x5;
inline constexpr int kMsgActivate = 0x6;
inline constexpr int kMsgPaint = 0xF;
inline constexpr int kMsgClose = 0x10;
inline constexpr int kMsgCancelMode = 0x1F;
inline constexpr int kMsgGetMinMaxInfo = 0x24;
inline constexpr int kMsgNcMouseMove = 0xA0;
inline constexpr int kMsgNcLButtonUp = 0xA2;
inline constexpr int kMsgKeyDown = 0x100;
inline constexpr int kMsgKeyUp = 0x101;
inline constexpr int kMsgHScroll = 0x114;
inline constexpr int kMsgVScroll = 0x115;
inline constexpr int kMsgMouseMove = 0x200;
inline constexpr int kMsgLButtonDown = 0x201;
inline constexpr int kMsgLButtonUp = 0x202;
inline constexpr int kMsgRButtonDown = 0x204;
inline constexpr int kMsgRButtonUp = 0x205;
inline constexpr int kEventGadget = 13100;

// Scroll codes (low word of wParam); thumb position in the high word.
inline constexpr int kScrollLineUp = 0;
inline constexpr int kScrollLineDown = 1;
inline constexpr int kScrollPageUp = 2;
inline constexpr int kScrollPageDown = 3;
inline constexpr int kScrollThumbTrack = 5;

// Message box styles and answers.
inline constexpr int kBoxOk = 0x0;
inline constexpr int kBoxYesNo = 0x4;
inline constexpr int kBoxStop = 0x10;
inline constexpr int kBoxQuestion = 0x20;
inline constexpr int kBoxExclamation = 0x30;
inline constexpr int kBoxDefaultSecond = 0x100;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// Window styles (bits).
inline constexpr int kWinEdge = 1;
inline constexpr int kWinFrame = 2;
inline constexpr int kWinHScroll = 4;
inline constexpr int kWinVScroll = 8;

inline constexpr int kBarHorizontal = 0;
inline constexpr int kBarVertical = 1;

enum class GadgetKind {
  ImageButton,    // image, tip, pressed look
  PushButton,     // caption, pressed look
  CheckBox,       // plain check box
  PushCheckBox,   // push-like check box (toggles when clicked)
  DropList,       // drop-down list of items
  Label,
  Edit,
  DigitEdit,      // accepts digits only
  StatusBar,      // two parts
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct ScrollInfo {
  int min = 0, max = 0, page = 1, pos = 0;
};

// (window, message, wParam, lParam) -> result; called inside waitEvent,
// before the toolkit's own handling.
using WindowCallback = std::function<int(int window, int message, uint32_t wParam, uint32_t lParam)>;

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // ---- system ----------------------------------------------------------------------
  virtual int screenWidth() = 0;
  virtual int screenHeight() = 0;
  virtual uint32_t buttonFaceColour() = 0;  // 0x00BBGGRR
  virtual bool prepare() = 0;               // gadget table, fonts, common controls
  virtual void shutdown() = 0;

  // ---- gadget images -------------------------------------------------------------------
  virtual bool loadImage(int image, const std::string& path) = 0;  // BMP or ICO
  virtual bool createImage(int image, int w, int h) = 0;
  virtual Surface32* image(int image) = 0;  // null when missing; edit, then updateImage
  virtual void updateImage(int image) = 0;  // the picture changed: refresh gadgets showing it
  virtual void freeImage(int image) = 0;

  // ---- windows ----------------------------------------------------------------------------
  virtual bool openMainWindow(int window, const std::string& title, const Rect& r, int iconImage,
                              bool maximised, bool topmost) = 0;
  // A child of `parent`'s client area; (x, y) in the parent's client coordinates.
  virtual bool openChildWindow(int window, int parent, const Rect& r, int style) = 0;
  // A captioned modal pop-up centred on the screen; r.w x r.h is its size.
  virtual bool openDialog(int window, const std::string& title, const Rect& r) = 0;
  virtual void freeWindow(int window) = 0;  // a window never opened: nothing
  virtual bool windowExists(int window) = 0;
  virtual void setWindowPos(int window, const Rect& r) = 0;
  virtual Rect windowRect(int window) = 0;  // outer rectangle, screen coordinates
  virtual Rect clientRect(int window) = 0;  // (0, 0, client w, client h)
  // The smallest and largest size the user may give a top-level window.
  virtual void setSizeLimits(int window, int minW, int minH, int maxW, int maxH) = 0;
  virtual void setScrollBar(int window, int bar, const ScrollInfo& info) = 0;
  virtual ScrollInfo scrollBar(int window, int bar) = 0;
  virtual void setFocus(int window) = 0;
  virtual void redrawWindow(int window) = 0;
  virtual bool isActivePopup(int window) = 0;  // the dialog is the last active pop-up
  virtual void setCallback(WindowCallback cb) = 0;

  // ---- gadgets ----------------------------------------------------------------------------
  virtual bool createGadget(int gadget, GadgetKind kind, int window, const Rect& r,
                            const std::string& text) = 0;
  virtual void freeGadget(int gadget) = 0;
  virtual void moveGadget(int gadget, const Rect& r) = 0;
  virtual bool gadgetExists(int gadget) = 0;
  virtual void setGadgetEnabled(int gadget, bool on) = 0;
  virtual bool gadgetEnabled(int gadget) = 0;
  virtual void setChecked(int gadget, bool on) = 0;  // check boxes
  virtual bool checked(int gadget) = 0;
  virtual void setPressed(int gadget, bool on) = 0;  // pressed look, set by code only
  virtual bool pressed(int gadget) = 0;
  virtual void setGadgetImage(int gadget, int image) = 0;
  virtual void setGadgetText(int gadget, const std::string& text) = 0;  // raises no event
  virtual std::string gadgetText(int gadget) = 0;
  virtual void setTip(int gadget, const std::string& tip) = 0;
  virtual bool hasFocus(int gadget) = 0;
  virtual void addListItem(int gadget, const std::string& item) = 0;
  virtual void setListSelection(int gadget, int item) = 0;  // raises no event
  virtual int listSelection(int gadget) = 0;
  virtual void setStatusParts(int gadget, int width0, int width1) = 0;
  virtual void setStatusText(int gadget, int part, const std::string& text) = 0;

  // ---- requesters ---------------------------------------------------------------------------
  // `filter` is "description|pattern[|description|pattern...]"; "" = cancelled.
  virtual std::string requestFile(const std::string& title, const std::string& filter,
                                  const std::string& initialName, bool save) = 0;
  virtual int requestColour(uint32_t initial) = 0;  // -1 or 0x00BBGGRR
  virtual int messageBox(const std::string& caption, const std::string& text, int style) = 0;

  // ---- screen ---------------------------------------------------------------------------------
  virtual bool createScreenObject() = 0;
  virtual bool openScreen(int window, int w, int h) = 0;
  virtual Surface32* screen() = 0;  // the back buffer; null when not open
  virtual void flip() = 0;          // shows the back buffer now
  virtual void closeScreen() = 0;

  // ---- input ------------------------------------------------------------------------------------
  virtual bool openKeyboard() = 0;
  virtual bool openMouse() = 0;
  // Copies the key state by scan code; pumps input only (no callback runs).
  virtual void readKeyboard(uint8_t keys[256]) = 0;
  virtual void setCapture(int window) = 0;
  virtual void releaseCapture() = 0;

  // ---- events ------------------------------------------------------------------------------------
  virtual int waitEvent() = 0;
  virtual int eventWindow() = 0;      // -1 for none
  virtual uint32_t eventData() = 0;   // mouse: x low 16 bits, y high 16 bits
  virtual int eventGadget() = 0;
};

}  // namespace tessaplot::tk
