#pragma once
// The scripted toolkit of the headless tests: events, key states and
// requester answers are queued by the test; windows, gadgets and requesters
// are recorded for it to inspect.

#include <array>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tessaplot/tk/toolkit.h"

namespace tessaplot::tk {

class FakeToolkit : public Toolkit {
 public:
  struct Window {
    int parent = -1;
    Rect rect;
    int style = 0;
    std::string title;
    ScrollInfo bars[2];
  };
  struct Gadget {
    GadgetKind kind = GadgetKind::Label;
    int window = -1;
    Rect rect;
    std::string text, tip;
    bool enabled = true, checked = false, pressed = false, focus = false;
    int image = -1;
    std::vector<std::string> items;
    int selection = -1;
    int parts[2] = {0, 0};
    std::string partText[2];
  };
  struct Event {
    int id = 0, window = -1, gadget = -1;
    uint32_t data = 0;
    bool callback = false;  // delivered to the callback inside waitEvent instead
    uint32_t wParam = 0, lParam = 0;
    std::array<uint8_t, 256> keys{};  // key state when the event is read
    bool setsKeys = false;
    std::function<void(FakeToolkit&)> action;  // runs when the event is read
  };
  struct Box {
    std::string caption, text;
    int style = 0;
  };

  // ---- scripting -----------------------------------------------------------------------------
  std::deque<Event> queue;
  std::deque<std::string> fileAnswers;  // requestFile answers; none left: ""
  std::deque<int> colourAnswers;        // none left: -1
  std::deque<int> boxAnswers;           // none left: No for yes/no, else OK
  std::set<std::string> failures;       // "prepare", "image:<path>", "window:<n>", "screenObject",
                                        // "screen", "keyboard", "mouse"
  int screenW = 1024, screenH = 768;
  uint32_t buttonFace = 0x00C8D0D4;

  void post(int id, int window, uint32_t data = 0, int gadget = -1);
  void mouse(int id, int x, int y, int window = 3) {
    post(id, window, (uint32_t(uint16_t(x))) | (uint32_t(uint16_t(y)) << 16));
  }
  // A message delivered to the callback while the program waits for events.
  void postCallback(int window, int message, uint32_t wParam, uint32_t lParam);
  // A key event with the given keys down while it is read.
  void key(int id, std::initializer_list<int> down, int window = 0);
  // What a user's action on the gadget does: toggles a check box, selects a
  // list item, types an edit's text; then the gadget event.
  void click(int gadget);
  void select(int gadget, int item);
  void type(int gadget, const std::string& text);
  void injectKey(int scanCode, bool down) { keys[size_t(scanCode & 255)] = down ? 0x80 : 0; }
  // The same user actions on gadgets that exist only once the event is read
  // (the gadgets of a dialog opened by an earlier event).
  void clickLater(int gadget, int window);
  void typeLater(int gadget, int window, const std::string& text);
  // Calls the callback now, as the platform would inside the wait.
  int send(int window, int message, uint32_t wParam, uint32_t lParam);

  // ---- records -------------------------------------------------------------------------------
  std::map<int, Window> windows;
  std::map<int, Gadget> gadgets;
  std::map<int, Surface32> images;
  std::vector<std::string> log;  // "free window N", "close screen", "shutdown", "box ...", "flip"
  std::vector<Box> boxes;
  std::vector<std::string> fileRequests;  // titles
  std::array<uint8_t, 256> keys{};
  int captureWindow = -1;
  int focusWindow = -1;
  int flips = 0;
  int keyboardReads = 0;
  bool screenOpen = false;
  Surface32 backBuffer;
  WindowCallback callback;
  std::function<void(FakeToolkit&)> onKeyboardRead;  // test hook run inside readKeyboard

  Gadget* gadget(int n) {
    auto it = gadgets.find(n);
    return it == gadgets.end() ? nullptr : &it->second;
  }

  // ---- Toolkit ----------------------------------------------------------------------------------
  int screenWidth() override { return screenW; }
  int screenHeight() override { return screenH; }
  uint32_t buttonFaceColour() override { return buttonFace; }
  bool prepare() override { return !failures.count("prepare"); }
  void shutdown() override { log.push_back("shutdown"); }
  bool loadImage(int image, const std::string& path) override;
  bool createImage(int image, int w, int h) override;
  Surface32* image(int image) override;
  void updateImage(int) override {}
  void freeImage(int image) override { images.erase(image); }
  bool openMainWindow(int window, const std::string& title, const Rect& r, int iconImage,
                      bool maximised, bool topmost) override;
  bool openChildWindow(int window, int parent, const Rect& r, int style) override;
  bool openDialog(int window, const std::string& title, const Rect& r) override;
  void freeWindow(int window) override;
  bool windowExists(int window) override { return windows.count(window) != 0; }
  void setWindowPos(int window, const Rect& r) override;
  Rect windowRect(int window) override;
  Rect clientRect(int window) override;
  void setSizeLimits(int window, int minW, int minH, int maxW, int maxH) override {
    sizeLimits[window] = {minW, minH, maxW, maxH};
  }
  std::map<int, Rect> sizeLimits;  // (min w, min h, max w, max h)
  void setScrollBar(int window, int bar, const ScrollInfo& info) override;
  ScrollInfo scrollBar(int window, int bar) override;
  void setFocus(int window) override;
  void redrawWindow(int) override {}
  bool isActivePopup(int window) override { return activePopup == window; }
  void setCallback(WindowCallback cb) override { callback = std::move(cb); }
  bool createGadget(int gadget, GadgetKind kind, int window, const Rect& r,
                    const std::string& text) override;
  void freeGadget(int gadget) override { gadgets.erase(gadget); }
  void moveGadget(int g, const Rect& r) override {
    if (Gadget* p = gadget(g)) p->rect = r;
  }
  bool gadgetExists(int gadget) override { return gadgets.count(gadget) != 0; }
  void setGadgetEnabled(int g, bool on) override;
  bool gadgetEnabled(int g) override;
  void setChecked(int g, bool on) override;
  bool checked(int g) override;
  void setPressed(int g, bool on) override;
  bool pressed(int g) override;
  void setGadgetImage(int g, int image) override;
  void setGadgetText(int g, const std::string& text) override;
  std::string gadgetText(int g) override;
  void setTip(int g, const std::string& tip) override;
  bool hasFocus(int g) override;
  void addListItem(int g, const std::string& item) override;
  void setListSelection(int g, int item) override;
  int listSelection(int g) override;
  void setStatusParts(int g, int w0, int w1) override;
  void setStatusText(int g, int part, const std::string& text) override;
  std::string requestFile(const std::string& title, const std::string& filter,
                          const std::string& initialName, bool save) override;
  int requestColour(uint32_t initial) override;
  int messageBox(const std::string& caption, const std::string& text, int style) override;
  bool createScreenObject() override { return !failures.count("screenObject"); }
  bool openScreen(int window, int w, int h) override;
  Surface32* screen() override { return screenOpen ? &backBuffer : nullptr; }
  void flip() override;
  void closeScreen() override;
  bool openKeyboard() override { return !failures.count("keyboard"); }
  bool openMouse() override { return !failures.count("mouse"); }
  void readKeyboard(uint8_t out[256]) override;
  void setCapture(int window) override { captureWindow = window; }
  void releaseCapture() override { captureWindow = -1; }
  int waitEvent() override;
  int eventWindow() override { return current.window; }
  uint32_t eventData() override { return current.data; }
  int eventGadget() override { return current.gadget; }

  int activePopup = -1;
  Event current;
  int emptyWaits = 0;  // waits with nothing queued (answered with a close)
};

}  // namespace tessaplot::tk
