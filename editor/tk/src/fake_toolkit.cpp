/*
 * Plays the windowing system from plain records, with no display. A test fills the queue and the
 * answer lists, and waitEvent then hands the program one event per call, first running any
 * callback entries that stand ahead of it. Windows, gadgets and images live in maps by number,
 * which the setters change and the getters read back, so program and test look at the same state.
 * The failures set makes the calls that check it report failure on demand. Requesters return at
 * once, from a queued answer or a fixed default, and leave a trace of what was asked.
 */
#include "tessaplot/tk/fake_toolkit.h"

namespace tessaplot::tk {

void FakeToolkit::post(int id, int window, uint32_t data, int gadget) {
  Event e;
  e.id = id;
  e.window = window;
  e.data = data;
  e.gadget = gadget;
  queue.push_back(e);
}

void FakeToolkit::postCallback(int window, int message, uint32_t wParam, uint32_t lParam) {
  Event e;
  e.callback = true;
  e.window = window;
  e.id = message;
  e.wParam = wParam;
  e.lParam = lParam;
  queue.push_back(e);
}

// The event carries a whole key state, not a change: once it is read, keys missing from `down` are
// up, and an empty list releases everything. Codes are cut to 8 bits.
void FakeToolkit::key(int id, std::initializer_list<int> down, int window) {
  Event e;
  e.id = id;
  e.window = window;
  e.setsKeys = true;
  for (int k : down) e.keys[size_t(k & 255)] = 0x80;
  queue.push_back(e);
}

// The box toggles here, at scripting time, before the program reads the event. Two clicks queued
// in a row therefore show the final state at both events; clickLater toggles at reading time
// instead.
void FakeToolkit::click(int g) {
  Gadget* p = gadget(g);
  if (!p) return;
  if (p->kind == GadgetKind::CheckBox || p->kind == GadgetKind::PushCheckBox) p->checked = !p->checked;
  post(kEventGadget, p->window, 0, g);
}

void FakeToolkit::select(int g, int item) {
  Gadget* p = gadget(g);
  if (!p) return;
  p->selection = item;
  post(kEventGadget, p->window, 0, g);
}

void FakeToolkit::type(int g, const std::string& text) {
  Gadget* p = gadget(g);
  if (!p) return;
  std::string t = text;
  // Typing "12a3" into a digit edit leaves "123", and the event is raised even when nothing
  // remains.
  if (p->kind == GadgetKind::DigitEdit) {
    t.clear();
    for (char c : text)
      if (c >= '0' && c <= '9') t += c;
  }
  p->text = t;
  post(kEventGadget, p->window, 0, g);
}

void FakeToolkit::clickLater(int g, int window) {
  post(kEventGadget, window, 0, g);
  // post has just appended the event, so back() is that event. The gadget is looked up when the
  // action runs, since it may not exist yet; if it is still missing then, the event arrives
  // without a toggle.
  queue.back().action = [g](FakeToolkit& tk) {
    Gadget* p = tk.gadget(g);
    if (p && (p->kind == GadgetKind::CheckBox || p->kind == GadgetKind::PushCheckBox))
      p->checked = !p->checked;
  };
}

void FakeToolkit::typeLater(int g, int window, const std::string& text) {
  post(kEventGadget, window, 0, g);
  queue.back().action = [g, text](FakeToolkit& tk) {
    if (Gadget* p = tk.gadget(g)) p->text = text;
  };
}

int FakeToolkit::send(int window, int message, uint32_t wParam, uint32_t lParam) {
  return callback ? callback(window, message, wParam, lParam) : 0;
}

bool FakeToolkit::loadImage(int image, const std::string& path) {
  if (failures.count("image:" + path)) return false;
  Surface32 s;
  if (!loadPicture(path, s)) return false;
  // Reusing a number replaces the picture inside the same map node, so pointers handed out by
  // image() stay valid until freeImage.
  images[image] = std::move(s);
  return true;
}

bool FakeToolkit::createImage(int image, int w, int h) {
  Surface32 s;
  if (!s.create(w, h)) return false;
  images[image] = std::move(s);
  return true;
}

Surface32* FakeToolkit::image(int image) {
  auto it = images.find(image);
  return it == images.end() ? nullptr : &it->second;
}

bool FakeToolkit::openMainWindow(int window, const std::string& title, const Rect& r, int, bool,
                                 bool) {
  if (failures.count("window:" + std::to_string(window))) return false;
  Window w;
  w.rect = r;
  w.title = title;
  // Opening a number again overwrites its record, scroll bars included. The icon, maximised and
  // topmost arguments leave no trace.
  windows[window] = w;
  return true;
}

bool FakeToolkit::openChildWindow(int window, int parent, const Rect& r, int style) {
  if (failures.count("window:" + std::to_string(window)) || !windows.count(parent)) return false;
  Window w;
  w.parent = parent;
  w.rect = r;
  w.style = style;
  windows[window] = w;
  return true;
}

bool FakeToolkit::openDialog(int window, const std::string& title, const Rect& r) {
  if (failures.count("window:" + std::to_string(window))) return false;
  Window w;
  // Centred by halving the spare room: 300 x 200 on the default 1024 x 768 screen lands at (362,
  // 284). The x and y of `r` are ignored.
  w.rect = {(screenW - r.w) / 2, (screenH - r.h) / 2, r.w, r.h};
  w.title = title;
  windows[window] = w;
  activePopup = window;
  return true;
}

void FakeToolkit::freeWindow(int window) {
  // Freeing an unknown window is not even logged. For a known one the parent's log line comes
  // before those of its children.
  if (!windows.count(window)) return;
  log.push_back("free window " + std::to_string(window));
  // Children and their gadgets go with it.
  std::vector<int> kids;
  // The children are collected first because the recursive calls erase from `windows`, which would
  // invalidate this loop's iterator.
  for (auto& [n, w] : windows)
    if (w.parent == window) kids.push_back(n);
  for (int k : kids) freeWindow(k);
  for (auto it = gadgets.begin(); it != gadgets.end();)
    it = it->second.window == window ? gadgets.erase(it) : std::next(it);
  windows.erase(window);
  if (activePopup == window) activePopup = -1;
}

void FakeToolkit::setWindowPos(int window, const Rect& r) {
  auto it = windows.find(window);
  if (it != windows.end()) it->second.rect = r;
}

Rect FakeToolkit::windowRect(int window) {
  auto it = windows.find(window);
  return it == windows.end() ? Rect{} : it->second.rect;
}

Rect FakeToolkit::clientRect(int window) {
  auto it = windows.find(window);
  if (it == windows.end()) return {};
  // Edges and bars take nothing here: tests reason in client sizes.
  return {0, 0, it->second.rect.w, it->second.rect.h};
}

void FakeToolkit::setScrollBar(int window, int bar, const ScrollInfo& info) {
  auto it = windows.find(window);
  if (it != windows.end() && (bar == 0 || bar == 1)) it->second.bars[bar] = info;
}

ScrollInfo FakeToolkit::scrollBar(int window, int bar) {
  auto it = windows.find(window);
  return it != windows.end() && (bar == 0 || bar == 1) ? it->second.bars[bar] : ScrollInfo{};
}

void FakeToolkit::setFocus(int window) {
  focusWindow = window;
  // Focus on a window takes it from the gadgets of all windows, as there is one keyboard focus.
  for (auto& [n, g] : gadgets) g.focus = false;
}

bool FakeToolkit::createGadget(int g, GadgetKind kind, int window, const Rect& r,
                               const std::string& text) {
  // A gadget needs an open window. An existing gadget of the same number is replaced with default
  // state.
  if (!windows.count(window)) return false;
  Gadget p;
  p.kind = kind;
  p.window = window;
  p.rect = r;
  p.text = text;
  gadgets[g] = p;
  return true;
}

void FakeToolkit::setGadgetEnabled(int g, bool on) {
  if (Gadget* p = gadget(g)) p->enabled = on;
}
bool FakeToolkit::gadgetEnabled(int g) {
  Gadget* p = gadget(g);
  return p && p->enabled;
}
void FakeToolkit::setChecked(int g, bool on) {
  if (Gadget* p = gadget(g)) p->checked = on;
}
bool FakeToolkit::checked(int g) {
  Gadget* p = gadget(g);
  return p && p->checked;
}
void FakeToolkit::setPressed(int g, bool on) {
  if (Gadget* p = gadget(g)) p->pressed = on;
}
bool FakeToolkit::pressed(int g) {
  Gadget* p = gadget(g);
  return p && p->pressed;
}
void FakeToolkit::setGadgetImage(int g, int image) {
  if (Gadget* p = gadget(g)) p->image = image;
}
void FakeToolkit::setGadgetText(int g, const std::string& text) {
  if (Gadget* p = gadget(g)) p->text = text;
}
std::string FakeToolkit::gadgetText(int g) {
  Gadget* p = gadget(g);
  return p ? p->text : std::string();
}
void FakeToolkit::setTip(int g, const std::string& tip) {
  if (Gadget* p = gadget(g)) p->tip = tip;
}
bool FakeToolkit::hasFocus(int g) {
  Gadget* p = gadget(g);
  return p && p->focus;
}
void FakeToolkit::addListItem(int g, const std::string& item) {
  if (Gadget* p = gadget(g)) p->items.push_back(item);
}
void FakeToolkit::setListSelection(int g, int item) {
  // An item outside the list clears the selection: with three items, 2 is kept while 3 becomes -1.
  if (Gadget* p = gadget(g)) p->selection = item >= 0 && size_t(item) < p->items.size() ? item : -1;
}
int FakeToolkit::listSelection(int g) {
  Gadget* p = gadget(g);
  return p ? p->selection : -1;
}
void FakeToolkit::setStatusParts(int g, int w0, int w1) {
  if (Gadget* p = gadget(g)) {
    p->parts[0] = w0;
    p->parts[1] = w1;
  }
}
void FakeToolkit::setStatusText(int g, int part, const std::string& text) {
  if (Gadget* p = gadget(g); p && (part == 0 || part == 1)) p->partText[part] = text;
}

std::string FakeToolkit::requestFile(const std::string& title, const std::string&, const std::string&,
                                     bool) {
  // The title is recorded even when no answer is queued and the request counts as cancelled.
  fileRequests.push_back(title);
  if (fileAnswers.empty()) return "";
  std::string a = fileAnswers.front();
  fileAnswers.pop_front();
  return a;
}

int FakeToolkit::requestColour(uint32_t) {
  if (colourAnswers.empty()) return -1;
  int a = colourAnswers.front();
  colourAnswers.pop_front();
  return a;
}

int FakeToolkit::messageBox(const std::string& caption, const std::string& text, int style) {
  boxes.push_back({caption, text, style});
  log.push_back("box " + caption);
  // The low four bits of the style choose the buttons. Without a queued answer a yes/no box
  // answers No; a queued answer is returned as it is, whatever the buttons.
  int a = (style & 0xF) == kBoxYesNo ? kAnswerNo : kAnswerOk;
  if (!boxAnswers.empty()) {
    a = boxAnswers.front();
    boxAnswers.pop_front();
  }
  return a;
}

bool FakeToolkit::openScreen(int window, int w, int h) {
  // The window must already be open. The buffer is created last, so a failed create keeps the
  // screen from being marked open.
  if (failures.count("screen") || !windows.count(window) || !backBuffer.create(w, h)) return false;
  screenOpen = true;
  return true;
}

void FakeToolkit::flip() { ++flips; }

void FakeToolkit::closeScreen() {
  if (!screenOpen) return;
  log.push_back("close screen");
  screenOpen = false;
}

void FakeToolkit::readKeyboard(uint8_t out[256]) {
  ++keyboardReads;
  // The hook runs before the copy, so a key it injects is already seen by this same read.
  if (onKeyboardRead) onKeyboardRead(*this);
  for (int i = 0; i < 256; ++i) out[i] = keys[size_t(i)];
}

int FakeToolkit::waitEvent() {
  // Only callback entries at the front are delivered; those behind an ordinary event wait for the
  // next call. Each is copied and removed before the call, because the callback may itself queue
  // events.
  while (!queue.empty() && queue.front().callback) {
    Event e = queue.front();
    queue.pop_front();
    send(e.window, e.id, e.wParam, e.lParam);
  }
  // A script that has run out answers with a close of window 0 instead of blocking, and emptyWaits
  // lets the test notice it.
  if (queue.empty()) {
    ++emptyWaits;
    current = Event{};
    current.id = kMsgClose;
    current.window = 0;
    return current.id;
  }
  current = queue.front();
  queue.pop_front();
  // The key state is set before the action runs, so an action can read or change it. `current` is
  // already filled, so the event getters work inside the action too.
  if (current.setsKeys) keys = current.keys;
  if (current.action) current.action(*this);
  return current.id;
}

}  // namespace tessaplot::tk
