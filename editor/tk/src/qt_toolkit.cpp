// Qt 6 Widgets behind the numbered toolkit.  Native handlers only queue
// events, keep the key state, or call the application callback; the program
// pulls events with waitEvent.  No signals of our own, so no moc.

#include "tessaplot/tk/qt_toolkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <map>

namespace tessaplot::tk {

namespace {

// Declared early because the widgets below keep a pointer to it. Their handlers are defined after
// the class, where its members can be used.
class QtToolkit;

// The first QImage only borrows the surface's pixels, four bytes each with no row padding. The
// copy owns its data, so the surface may be changed or freed afterwards.
QImage toQImage(const Surface32& s) {
  if (s.empty()) return {};
  QImage img(reinterpret_cast<const uchar*>(s.data()), s.width(), s.height(), s.width() * 4,
             QImage::Format_RGB32);
  return img.copy();
}

// Gives the one-byte scan code by which the key table is indexed, or 0 for a key it does not know.
// On X11 it works from the native code, elsewhere from Qt's key meaning.
uint16_t scanCodeOf(const QKeyEvent* e) {
  const quint32 native = e->nativeScanCode();
  if (native > 8 && QGuiApplication::platformName() == QLatin1String("xcb")) {
    switch (native) {
      case 104: return 0x9C;  // keypad Enter
      case 105: return 0x9D;  // right Ctrl
      case 106: return 0xB5;
      case 108: return 0xB8;  // right Alt
      case 110: return 0xC7;
      case 111: return 0xC8;
      case 112: return 0xC9;
      case 113: return 0xCB;
      case 114: return 0xCD;
      case 115: return 0xCF;
      case 116: return 0xD0;
      case 117: return 0xD1;
      case 118: return 0xD2;
      case 119: return 0xD3;
      default:
        // X11 key codes lie 8 above the plain scan codes: 38, the A key on a US layout, gives 30,
        // which is 0x1E. The cases above are keys for which this subtraction does not give the
        // wanted code.
        if (native - 8 < 0x80) return uint16_t(native - 8);
        return 0;
    }
  }
  // Platforms without scan codes: the keys the editor reads, by meaning.
  static const char* letters = "\x1e\x30\x2e\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32\x31\x18\x19"
                               "\x10\x13\x1f\x14\x16\x2f\x11\x2d\x15\x2c";
  const int k = e->key();
  // The table is indexed by the letter's distance from A, which relies on Qt numbering A to Z
  // without gaps.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return uint8_t(letters[k - Qt::Key_A]);
  // The digits 1 to 9 have consecutive codes from 2 on, so 5 gives 6. The 0 key follows the 9 on
  // the keyboard and has its own case.
  if (k >= Qt::Key_1 && k <= Qt::Key_9) return uint16_t(2 + k - Qt::Key_1);
  switch (k) {
    case Qt::Key_0: return 0x0B;
    case Qt::Key_Escape: return 0x01;
    case Qt::Key_Return: return 0x1C;
    case Qt::Key_Enter: return 0x9C;
    case Qt::Key_Shift: return 0x2A;
    case Qt::Key_Control: return 0x1D;
    case Qt::Key_Space: return 0x39;
    case Qt::Key_Up: return 0xC8;
    case Qt::Key_Down: return 0xD0;
    case Qt::Key_Left: return 0xCB;
    case Qt::Key_Right: return 0xCD;
    default: return 0;
  }
}

struct Win;

// The client area of a numbered window: reports the mouse as events.
class Client : public QWidget {
 public:
  Client(QtToolkit* tk, int window, QWidget* parent) : QWidget(parent), tk_(tk), window_(window) {
    // Without tracking Qt reports moves only while a button is held, and the program would not see
    // plain hovering.
    setMouseTracking(true);
  }
  // Points at the toolkit's front picture while the screen is open on this window, and is null
  // otherwise. Not owned.
  const Surface32* front = nullptr;  // the view's shown picture

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QtToolkit* tk_;
  int window_;
};

// A scroll bar that also reports the mouse over it as non-client events of its window, on top of
// its normal scrolling.
class Bar : public QScrollBar {
 public:
  Bar(QtToolkit* tk, int window, Qt::Orientation o, QWidget* parent)
      : QScrollBar(o, parent), tk_(tk), window_(window) {
    setMouseTracking(true);
  }
  // Kept unchanged because the widget's own range is computed from it, and scrollBar() must give
  // back the original min, max and page.
  ScrollInfo info;  // as the program set it

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QtToolkit* tk_;
  int window_;
};

// A top-level window (the main window or the dialog): reports close, size,
// move and activation.
class TopLevel : public QWidget {
 public:
  TopLevel(QtToolkit* tk, int window, bool dialog)
      : QWidget(nullptr, dialog ? Qt::Dialog : Qt::Window), tk_(tk), window_(window) {
    setMouseTracking(true);
  }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void changeEvent(QEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  QtToolkit* tk_;
  int window_;
};

// A child window: frame, optional scroll bars and the client between them.
class Frame : public QFrame {
 public:
  Frame(QWidget* parent) : QFrame(parent) {}
  Client* client = nullptr;
  Bar* bars[2] = {nullptr, nullptr};
  // Divides the frame's contents so that neither bar covers the client or the shared corner. With
  // contents of 200 x 100 at the origin and bars 16 thick, the client gets 184 x 84 and the
  // vertical bar starts at x = 184. QRect::right() is the last pixel inside, hence the + 1.
  // `client` must be set before this runs.
  void relayout() {
    const QRect r = contentsRect();
    const int bw = bars[1] ? bars[1]->sizeHint().width() : 0;
    const int bh = bars[0] ? bars[0]->sizeHint().height() : 0;
    client->setGeometry(r.x(), r.y(), std::max(0, r.width() - bw), std::max(0, r.height() - bh));
    if (bars[1]) bars[1]->setGeometry(r.right() + 1 - bw, r.y(), bw, std::max(0, r.height() - bh));
    if (bars[0]) bars[0]->setGeometry(r.x(), r.bottom() + 1 - bh, std::max(0, r.width() - bw), bh);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QFrame::resizeEvent(e);
    relayout();
  }
};

// What a window number stands for. For a top-level window outer and client are the same widget;
// for a child window outer is the Frame and client lies inside it. Freeing a window deletes outer,
// and Qt deletes the rest as its children.
struct Win {
  QWidget* outer = nullptr;
  QWidget* client = nullptr;
  Bar* bars[2] = {nullptr, nullptr};
  bool topLevel = false;
};

// What a gadget number stands for. The widget belongs to its window's client, so deleting the
// window deletes it too. `parts` is filled for status bars only and its labels are children of
// `w`.
struct Gad {
  QWidget* w = nullptr;
  GadgetKind kind = GadgetKind::Label;
  int window = -1;
  int image = -1;
  QLabel* parts[2] = {nullptr, nullptr};
};

// Installed on the application object, so it sees key events for every widget before the widget
// does, including those of Qt's own dialogs.
class KeyFilter : public QObject {
 public:
  explicit KeyFilter(QtToolkit* tk) : tk_(tk) {}
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  QtToolkit* tk_;
};

class QtToolkit : public Toolkit {
 public:
  // The application must exist before anything else here: both the font lookup and the event
  // filter depend on it. An application made elsewhere is used but not owned.
  QtToolkit(int& argc, char** argv) {
    if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
    gadgetFont = chooseGadgetFont();
    filter_ = std::make_unique<KeyFilter>(this);
    qApp->installEventFilter(filter_.get());
  }
  // The filter goes first, so that no key event reaches it during the teardown. shutdown then
  // deletes the widgets while the application is still alive, as Qt requires; app_ is destroyed
  // only after this body.
  ~QtToolkit() override {
    qApp->removeEventFilter(filter_.get());
    shutdown();
  }

  std::map<int, Win> wins;
  std::map<int, Gad> gads;
  std::map<int, Surface32> images;
  // Window and gadget numbers are stored unsigned, so -1 becomes 0xFFFFFFFF; eventWindow and
  // eventGadget turn it back.
  std::deque<std::array<uint32_t, 4>> queue;  // id, window, data, gadget
  std::array<uint32_t, 4> current{};
  WindowCallback callback;
  // True while readKeyboard pumps events. call() then stores callbacks instead of running them,
  // which keeps the promise that reading the keyboard runs no program code.
  bool keyboardPoll = false;
  std::deque<std::array<uint32_t, 4>> deferred;  // callbacks held back during a keyboard poll
  uint8_t keys[256] = {};
  int capture = -1;
  // The program draws into `back`, and paint events show `front`. Half-drawn contents therefore
  // never appear when Qt repaints the window on its own.
  Surface32 back, front;
  int screenWindow = -1;
  // True while flip() repaints, so that paintEvent can tell the program's own drawing from a
  // repaint that came from outside.
  bool flipping = false;
  QFont gadgetFont;

  // Walks up the parents until a numbered window is met, so an edit inside a dialog yields the
  // dialog's number. Gives -1 when no ancestor is numbered.
  int numberOf(QWidget* w) {
    for (; w; w = w->parentWidget())
      for (auto& [n, win] : wins)
        if (win.client == w || win.outer == w) return n;
    return -1;
  }

  void post(int id, int window, uint32_t data = 0, int gadget = -1) {
    queue.push_back({uint32_t(id), uint32_t(window), data, uint32_t(gadget)});
  }
  // Calls the program's callback; outside a keyboard poll a no-op event
  // follows so that the loop turn after it redraws what the callback asked.
  void call(int window, int msg, uint32_t wp, uint32_t lp) {
    // With no callback set the message is dropped, and the no-op event with it.
    if (!callback) return;
    if (keyboardPoll) {
      deferred.push_back({uint32_t(window), uint32_t(msg), wp, lp});
      return;
    }
    // The callback's result is not used, so it cannot suppress Qt's own handling.
    callback(window, msg, wp, lp);
    post(0, window);
  }

  // The key state is what the editor's widgets heard, and a key's release
  // may go elsewhere: to a requester's completion list, a menu, another
  // program.  So whenever an editor window becomes active again and after
  // each requester the state is rebuilt from the keyboard as the platform
  // knows it: modifiers as they are now, every other key up (a key still
  // held comes back with its next repeat).
  void rebuildKeys() {
    for (int i = 0; i < 256; ++i)
      if (!isModifierCode(i)) keys[i] = 0;
    // Runs after the loop has cleared the other keys, and can only release modifiers. One pressed
    // while no editor window listened is not set here.
    followModifiers(QGuiApplication::queryKeyboardModifiers());
  }
  static bool isModifierCode(int code) {
    return code == 0x2A || code == 0x36 || code == 0x1D || code == 0x9D || code == 0x38 || code == 0xB8;
  }
  // A modifier the platform reports up is up on both sides; one it reports
  // down keeps the side(s) last seen.
  void followModifiers(Qt::KeyboardModifiers m) {
    if (!(m & Qt::ShiftModifier)) keys[0x2A] = keys[0x36] = 0;
    if (!(m & Qt::ControlModifier)) keys[0x1D] = keys[0x9D] = 0;
    if (!(m & Qt::AltModifier)) keys[0x38] = keys[0xB8] = 0;
  }

  // Packs the point into one word, x in the low half and y in the high half: (10, 20) becomes
  // 0x0014000A. Negative coordinates keep their 16-bit pattern, so (-1, -1) becomes 0xFFFFFFFF and
  // a reader must sign-extend each half.
  void mouse(int window, int id, QPoint p) {
    post(id, window, uint32_t(uint16_t(int16_t(p.x()))) | (uint32_t(uint16_t(int16_t(p.y()))) << 16));
  }

  // ---- system ----------------------------------------------------------------------
  int screenWidth() override {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 1024;
  }
  int screenHeight() override {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
  }
  uint32_t buttonFaceColour() override {
    const QColor c = QApplication::palette().color(QPalette::Button);
    // Red goes into the low byte, the toolkit's colour order and the reverse of what Surface32
    // stores.
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
  }
  bool prepare() override { return QApplication::instance() != nullptr; }
  void shutdown() override {
    // The order matters: the screen is detached while its client still exists, then gadgets go
    // before the windows that own them. Deleting a window first would leave the gadget records
    // with dangling widget pointers.
    closeScreen();
    for (auto& [n, g] : gads) delete g.w;
    gads.clear();
    // The numbers are collected first because freeWindow erases from `wins`. Child windows are
    // left out, as they go with their top-level window.
    std::vector<int> tops;
    for (auto& [n, w] : wins)
      if (w.topLevel) tops.push_back(n);
    for (int n : tops) freeWindow(n);
    wins.clear();
    images.clear();
    queue.clear();
  }

  // ---- images ---------------------------------------------------------------------
  bool loadImage(int image, const std::string& path) override {
    Surface32 s;
    if (!loadPicture(path, s)) return false;
    images[image] = std::move(s);
    return true;
  }
  bool createImage(int image, int w, int h) override {
    Surface32 s;
    if (!s.create(w, h)) return false;
    images[image] = std::move(s);
    return true;
  }
  Surface32* image(int image) override {
    auto it = images.find(image);
    return it == images.end() ? nullptr : &it->second;
  }
  // Gadgets hold a converted copy of the picture, so an edit to the Surface32 stays invisible
  // until the icon is made again here.
  void updateImage(int image) override {
    for (auto& [n, g] : gads)
      if (g.image == image) setGadgetImage(n, image);
  }
  // Gadgets showing the image keep their own copy and look the same afterwards.
  void freeImage(int image) override { images.erase(image); }

  // ---- windows ------------------------------------------------------------------------
  bool openMainWindow(int window, const std::string& title, const Rect& r, int iconImage,
                      bool maximised, bool topmost) override {
    if (wins.count(window)) return false;
    auto* w = new TopLevel(this, window, false);
    w->setWindowTitle(QString::fromStdString(title));
    if (Surface32* icon = image(iconImage)) w->setWindowIcon(QIcon(QPixmap::fromImage(toQImage(*icon))));
    // The flag is set before the window is shown, because changing window flags on a visible
    // widget hides it.
    if (topmost) w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    Win rec;
    rec.outer = rec.client = w;
    rec.topLevel = true;
    // Recorded before show(), which can deliver size and move events straight away. A callback
    // that asks for this window by number must already find it.
    wins[window] = rec;
    w->setGeometry(r.x, r.y, r.w, r.h);
    if (maximised)
      w->showMaximized();
    else
      w->show();
    return true;
  }

  bool openChildWindow(int window, int parent, const Rect& r, int style) override {
    auto pit = wins.find(parent);
    // Numbers are not reused silently: an open window has to be freed before its number can be
    // opened again.
    if (pit == wins.end() || wins.count(window)) return false;
    auto* f = new Frame(pit->second.client);
    // When both styles are given the raised frame wins, since the second call replaces the first.
    if (style & kWinEdge) f->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (style & kWinFrame) f->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // The client has to be in place before the setGeometry below, because a resize of the frame
    // lays it out.
    f->client = new Client(this, window, f);
    Win rec;
    rec.outer = f;
    rec.client = f->client;
    if (style & kWinHScroll) f->bars[0] = new Bar(this, window, Qt::Horizontal, f);
    if (style & kWinVScroll) f->bars[1] = new Bar(this, window, Qt::Vertical, f);
    for (int b = 0; b < 2; ++b) {
      Bar* bar = f->bars[b];
      if (!bar) continue;
      rec.bars[b] = bar;
      // Nothing can be scrolled until the program calls setScrollBar; Qt's default range would
      // allow it.
      bar->setRange(0, 0);
      const int msg = b == 0 ? kMsgHScroll : kMsgVScroll;
      // Connected to actionTriggered, which Qt emits for user actions before the new position
      // becomes the value. That leaves time to read the intended position and then take it back.
      QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this, bar, window, msg](int a) {
        int code = -1;
        switch (a) {
          case QAbstractSlider::SliderSingleStepSub: code = kScrollLineUp; break;
          case QAbstractSlider::SliderSingleStepAdd: code = kScrollLineDown; break;
          case QAbstractSlider::SliderPageStepSub: code = kScrollPageUp; break;
          case QAbstractSlider::SliderPageStepAdd: code = kScrollPageDown; break;
          case QAbstractSlider::SliderMove: code = kScrollThumbTrack; break;
          default: break;
        }
        if (code < 0) return;
        // Read before the reset below, which would otherwise overwrite it with the old value.
        const int thumb = bar->sliderPosition();
        // The program moves the bar itself; only the thumb follows the drag.
        if (code != kScrollThumbTrack) bar->setSliderPosition(bar->value());
        // The scroll code goes into the low half and the position into the high half: a drag to
        // 300 sends 0x012C0005. Positions above 65535 lose their upper bits.
        call(window, msg, uint32_t(code) | (uint32_t(uint16_t(thumb)) << 16), 0);
      });
    }
    wins[window] = rec;
    f->setGeometry(r.x, r.y, r.w, r.h);
    f->relayout();
    f->show();
    return true;
  }

  bool openDialog(int window, const std::string& title, const Rect& r) override {
    if (wins.count(window)) return false;
    auto* w = new TopLevel(this, window, true);
    w->setWindowTitle(QString::fromStdString(title));
    // Set before show(), because a change of modality has no effect on a visible window. It blocks
    // input to the program's other windows while the dialog is open.
    w->setWindowModality(Qt::ApplicationModal);
    w->setFixedSize(r.w, r.h);
    w->move((screenWidth() - r.w) / 2, (screenHeight() - r.h) / 2);
    Win rec;
    rec.outer = rec.client = w;
    rec.topLevel = true;
    // As with the main window, the record must exist before showing and activating can raise
    // events.
    wins[window] = rec;
    w->show();
    w->activateWindow();
    return true;
  }

  void freeWindow(int window) override {
    auto it = wins.find(window);
    if (it == wins.end()) return;
    QWidget* outer = it->second.outer;
    // Forget the window, its children and their gadgets before Qt deletes them.
    std::vector<int> gone;
    // isAncestorOf does not count the widget itself, hence the separate comparison. Numbers are
    // gathered first so that no entry is erased from the map being walked.
    for (auto& [n, w] : wins)
      if (w.outer == outer || outer->isAncestorOf(w.outer)) gone.push_back(n);
    for (int n : gone) wins.erase(n);
    // Also covers gadgets in child windows, as the test looks at the whole widget tree below
    // `outer`.
    for (auto g = gads.begin(); g != gads.end();)
      g = outer->isAncestorOf(g->second.w) ? gads.erase(g) : std::next(g);
    // If the screen's window was among those removed, the screen closes with it. The record is
    // already gone, so closeScreen only resets the number and leaves the dying client alone.
    if (screenWindow >= 0 && !wins.count(screenWindow)) closeScreen();
    delete outer;
  }
  bool windowExists(int window) override { return wins.count(window) != 0; }
  void setWindowPos(int window, const Rect& r) override {
    auto it = wins.find(window);
    if (it == wins.end()) return;
    it->second.outer->setGeometry(r.x, r.y, r.w, r.h);
  }
  Rect windowRect(int window) override {
    auto it = wins.find(window);
    if (it == wins.end()) return {};
    QWidget* w = it->second.outer;
    // A top-level window includes its title bar and borders. A child's geometry is relative to its
    // parent, so its corner is mapped to the screen to give both kinds the same coordinates.
    if (it->second.topLevel) {
      const QRect g = w->frameGeometry();
      return {g.x(), g.y(), g.width(), g.height()};
    }
    const QPoint p = w->mapToGlobal(QPoint(0, 0));
    return {p.x(), p.y(), w->width(), w->height()};
  }
  Rect clientRect(int window) override {
    auto it = wins.find(window);
    if (it == wins.end()) return {};
    return {0, 0, it->second.client->width(), it->second.client->height()};
  }
  void setSizeLimits(int window, int minW, int minH, int maxW, int maxH) override {
    auto it = wins.find(window);
    if (it == wins.end() || !it->second.topLevel) return;
    it->second.outer->setMinimumSize(minW, minH);
    // A maximum below the minimum is raised to it: a minimum of 400 with a maximum of 300 fixes
    // the width at 400.
    it->second.outer->setMaximumSize(std::max(minW, maxW), std::max(minH, maxH));
  }
  void setScrollBar(int window, int bar, const ScrollInfo& info) override {
    auto it = wins.find(window);
    if (it == wins.end() || bar < 0 || bar > 1 || !it->second.bars[bar]) return;
    Bar* b = it->second.bars[bar];
    b->info = info;
    const int page = std::max(1, info.page);
    // `max` is the last unit of the contents, not the last position of the thumb. With min 0, max
    // 99 and page 20 the furthest position is 80, where units 80 to 99 are visible. When
    // everything fits in one page the range shrinks to min alone, which also keeps the clamp below
    // valid.
    const int maxPos = std::max(info.min, info.max - page + 1);
    // The program is setting the bar itself, so no listener should take the change for a scroll.
    b->blockSignals(true);
    b->setRange(info.min, maxPos);
    b->setPageStep(page);
    b->setSingleStep(1);
    b->setValue(std::clamp(info.pos, info.min, maxPos));
    b->blockSignals(false);
  }
  ScrollInfo scrollBar(int window, int bar) override {
    auto it = wins.find(window);
    if (it == wins.end() || bar < 0 || bar > 1 || !it->second.bars[bar]) return {};
    ScrollInfo i = it->second.bars[bar]->info;
    // The position comes from the widget, since a thumb drag moves it after the program last set
    // it. It is also the clamped value, which can differ from what was passed in.
    i.pos = it->second.bars[bar]->value();
    return i;
  }
  void setFocus(int window) override {
    auto it = wins.find(window);
    if (it == wins.end()) return;
    // A plain widget has no focus policy; with this one the client can also regain the focus later
    // by a click or Tab.
    it->second.client->setFocusPolicy(Qt::StrongFocus);
    it->second.client->setFocus(Qt::OtherFocusReason);
  }
  void redrawWindow(int window) override {
    auto it = wins.find(window);
    // Only schedules the repaint, which happens when events are next processed.
    if (it != wins.end()) it->second.outer->update();
  }
  bool isActivePopup(int window) override {
    auto it = wins.find(window);
    if (it == wins.end()) return false;
    QWidget* active = QApplication::activeWindow();
    // Without a window manager nothing may be active: the dialog still owns input.
    return active == nullptr || active == it->second.outer;
  }
  void setCallback(WindowCallback cb) override {
    callback = std::move(cb);
    // Size messages raised before a callback existed were dropped, so the main window's limits are
    // asked for now. The call is direct and is neither deferred nor followed by a no-op event.
    if (callback && wins.count(0)) callback(0, kMsgGetMinMaxInfo, 0, 0);
  }

  // ---- gadgets -----------------------------------------------------------------------------
  bool createGadget(int gadget, GadgetKind kind, int window, const Rect& r,
                    const std::string& text) override {
    auto it = wins.find(window);
    if (it == wins.end()) return false;
    // Creating a gadget under a used number replaces it. The window is checked first, so a failed
    // call leaves the old gadget alone.
    freeGadget(gadget);
    QWidget* parent = it->second.client;
    const QString t = QString::fromStdString(text);
    Gad g;
    g.kind = kind;
    g.window = window;
    // The handler only queues. The program's reaction, which may free this very gadget, then runs
    // after waitEvent and not inside the widget's signal. The signals connected below come from
    // user actions; setting text, checks or selections by code does not emit them.
    auto fire = [this, gadget, window] { post(kEventGadget, window, 0, gadget); };
    switch (kind) {
      case GadgetKind::ImageButton: {
        auto* b = new QToolButton(parent);
        b->setAutoRaise(false);
        QObject::connect(b, &QAbstractButton::clicked, b, fire);
        g.w = b;
        break;
      }
      case GadgetKind::PushButton: {
        auto* b = new QPushButton(t, parent);
        // A click must not take the keyboard focus away from the view or an edit. The check boxes
        // and lists below follow the same rule.
        b->setFocusPolicy(Qt::NoFocus);
        QObject::connect(b, &QAbstractButton::clicked, b, fire);
        g.w = b;
        break;
      }
      case GadgetKind::PushCheckBox: {
        auto* b = new QPushButton(t, parent);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        QObject::connect(b, &QAbstractButton::clicked, b, fire);
        g.w = b;
        break;
      }
      case GadgetKind::CheckBox: {
        auto* b = new QCheckBox(t, parent);
        b->setFocusPolicy(Qt::NoFocus);
        QObject::connect(b, &QAbstractButton::clicked, b, fire);
        g.w = b;
        break;
      }
      case GadgetKind::DropList: {
        auto* c = new QComboBox(parent);
        c->setFocusPolicy(Qt::NoFocus);
        QObject::connect(c, &QComboBox::activated, c, fire);
        g.w = c;
        break;
      }
      case GadgetKind::Label:
        g.w = new QLabel(t, parent);
        break;
      case GadgetKind::Edit:
      case GadgetKind::DigitEdit: {
        auto* e = new QLineEdit(t, parent);
        if (kind == GadgetKind::DigitEdit)
          e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        // textEdited stays silent for setText, unlike textChanged, which keeps setGadgetText free
        // of events.
        QObject::connect(e, &QLineEdit::textEdited, e, fire);
        g.w = e;
        break;
      }
      case GadgetKind::StatusBar: {
        auto* f = new QFrame(parent);
        f->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        auto* lay = new QHBoxLayout(f);
        lay->setContentsMargins(2, 0, 2, 0);
        for (int p = 0; p < 2; ++p) {
          g.parts[p] = new QLabel(f);
          // The second label has the stretch, so it takes the width that the first leaves over.
          lay->addWidget(g.parts[p], p == 1 ? 1 : 0);
        }
        g.w = f;
        break;
      }
    }
    // The box's height covers the closed field alone, as Qt sizes the opened list itself. A
    // request of 200 therefore gives 22.
    const int h = kind == GadgetKind::DropList ? std::min(r.h, 22) : r.h;
    g.w->setFont(gadgetFont);
    g.w->setGeometry(r.x, r.y, r.w, h);
    // A widget added to a parent that is already visible stays hidden until it is shown.
    g.w->show();
    // Stored before the fitting, so that the new gadget's own text is fitted along with its
    // neighbours'.
    gads[gadget] = g;
    fitTexts(parent);
    return true;
  }

  // ---- text that fits -------------------------------------------------------------------------
  // The gadgets' sizes were made for a small system font; this toolkit's
  // fonts are wider.  Gadgets take the platform's family at the pixel size
  // of that font, and a text that still does not fit its room is set
  // condensed, then smaller, until it does.
  static QFont chooseGadgetFont() {
    QFont f = QApplication::font();
    f.setPixelSize(11);
    return f;
  }
  // Where a gadget's text is drawn: its contents, cut at the left edge of a
  // later sibling that covers its right part.
  static QRect textRoom(QWidget* w) {
    QRect room = w->contentsRect();
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      QStyleOptionButton opt;
      opt.initFrom(b);
      opt.text = b->text();
      room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
      QStyleOptionButton opt;
      opt.initFrom(c);
      opt.text = c->text();
      room = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c);
    }
    // Geometry is in the parent's coordinates, while the room is in the widget's own. A widget at
    // x = 10 overlapped by a sibling starting at x = 80 keeps room up to 69, which is 80 - 10 - 1.
    // Siblings that do not overlap vertically are ignored.
    const QRect g = w->geometry();
    for (QObject* o : w->parentWidget()->children()) {
      auto* s = qobject_cast<QWidget*>(o);
      if (!s || s == w || s->isHidden()) continue;
      const QRect sg = s->geometry();
      if (sg.left() > g.left() && sg.left() <= g.right() && sg.top() <= g.bottom() && sg.bottom() >= g.top())
        room.setRight(std::min(room.right(), sg.left() - g.left() - 1));
    }
    return room;
  }
  static bool textFits(QWidget* w, const QString& text, const QFont& f) {
    const QFontMetrics fm(f);
    const QRect room = textRoom(w);
    return fm.horizontalAdvance(text) <= room.width() && fm.height() <= room.height();
  }
  // Only labels and buttons have text that is fitted. The empty result for an edit or a list makes
  // fitText give it the normal font.
  static QString textOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
  }
  // Starts from the normal font each time, so a text that became shorter or gained room grows back
  // to full size.
  void fitText(QWidget* w) {
    const QString text = textOf(w);
    QFont f = gadgetFont;
    if (text.isEmpty() || textFits(w, text, f)) {
      w->setFont(f);
      return;
    }
    f.setStretch(QFont::Condensed);
    // The condensed face is tried at 11 pixels first, then one pixel less per failed test. It
    // stops at 8 even if the text still does not fit, because smaller text could not be read.
    for (int px = gadgetFont.pixelSize(); px >= 8 && !textFits(w, text, f); --px) f.setPixelSize(px);
    w->setFont(f);
  }
  // A gadget's room depends on its neighbours: every text of the window.
  void fitTexts(QWidget* parent) {
    for (auto& [n, g] : gads)
      if (g.w->parentWidget() == parent && (qobject_cast<QLabel*>(g.w) || qobject_cast<QAbstractButton*>(g.w)))
        fitText(g.w);
  }
  void freeGadget(int gadget) override {
    auto it = gads.find(gadget);
    if (it == gads.end()) return;
    // Deleting the widget also removes it from its parent and drops its connections. Events it has
    // already queued stay queued.
    delete it->second.w;
    gads.erase(it);
  }
  bool gadgetExists(int gadget) override { return gads.count(gadget) != 0; }
  void moveGadget(int gadget, const Rect& r) override {
    auto it = gads.find(gadget);
    if (it == gads.end()) return;
    it->second.w->setGeometry(r.x, r.y, r.w, r.h);
    // A move can uncover a neighbour's text or cover it, so the whole window is fitted again.
    fitTexts(it->second.w->parentWidget());
  }
  Gad* gad(int n) {
    auto it = gads.find(n);
    return it == gads.end() ? nullptr : &it->second;
  }
  void setGadgetEnabled(int g, bool on) override {
    if (Gad* p = gad(g)) p->w->setEnabled(on);
  }
  bool gadgetEnabled(int g) override {
    Gad* p = gad(g);
    return p && p->w->isEnabled();
  }
  void setChecked(int g, bool on) override {
    if (Gad* p = gad(g))
      if (auto* b = qobject_cast<QAbstractButton*>(p->w)) {
        // Qt ignores setChecked on a button that is not checkable, so that is switched on first.
        b->setCheckable(true);
        b->setChecked(on);
      }
  }
  bool checked(int g) override {
    Gad* p = gad(g);
    auto* b = p ? qobject_cast<QAbstractButton*>(p->w) : nullptr;
    return b && b->isChecked();
  }
  void setPressed(int g, bool on) override {
    // Changes the look alone: setDown emits no click, so no event follows.
    if (Gad* p = gad(g))
      if (auto* b = qobject_cast<QAbstractButton*>(p->w)) b->setDown(on);
  }
  bool pressed(int g) override {
    Gad* p = gad(g);
    auto* b = p ? qobject_cast<QAbstractButton*>(p->w) : nullptr;
    return b && b->isDown();
  }
  void setGadgetImage(int g, int image) override {
    Gad* p = gad(g);
    Surface32* s = this->image(image);
    // A missing image leaves the gadget's old picture and number in place.
    if (!p || !s) return;
    p->image = image;
    if (auto* b = qobject_cast<QAbstractButton*>(p->w)) {
      b->setIcon(QIcon(QPixmap::fromImage(toQImage(*s))));
      // Two pixels are kept free on each side and the icon is limited to the rest: a 32 x 32 image
      // on a 24 x 22 button gets 20 x 18. The button's current size counts, so it must have been
      // placed before.
      const QSize room = b->size() - QSize(4, 4);
      b->setIconSize(QSize(s->width(), s->height()).boundedTo(room));
    }
  }
  void setGadgetText(int g, const std::string& text) override {
    Gad* p = gad(g);
    if (!p) return;
    const QString t = QString::fromStdString(text);
    if (auto* e = qobject_cast<QLineEdit*>(p->w))
      e->setText(t);
    else if (auto* l = qobject_cast<QLabel*>(p->w))
      l->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(p->w))
      b->setText(t);
    // The new text may need a narrower font, or no longer need one.
    fitText(p->w);
  }
  std::string gadgetText(int g) override {
    Gad* p = gad(g);
    if (!p) return {};
    if (auto* e = qobject_cast<QLineEdit*>(p->w)) return e->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(p->w)) return l->text().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(p->w)) return b->text().toStdString();
    if (auto* c = qobject_cast<QComboBox*>(p->w)) return c->currentText().toStdString();
    return {};
  }
  void setTip(int g, const std::string& tip) override {
    if (Gad* p = gad(g)) p->w->setToolTip(QString::fromStdString(tip));
  }
  bool hasFocus(int g) override {
    Gad* p = gad(g);
    return p && p->w->hasFocus();
  }
  void addListItem(int g, const std::string& item) override {
    if (Gad* p = gad(g))
      if (auto* c = qobject_cast<QComboBox*>(p->w)) {
        c->blockSignals(true);
        c->addItem(QString::fromStdString(item));
        // Qt selects the first item added to an empty box by itself; this keeps the list without a
        // selection. It also clears an earlier choice, so fill the list before calling
        // setListSelection.
        c->setCurrentIndex(-1);
        c->blockSignals(false);
      }
  }
  void setListSelection(int g, int item) override {
    if (Gad* p = gad(g))
      if (auto* c = qobject_cast<QComboBox*>(p->w)) {
        c->blockSignals(true);
        // An item outside the list clears the selection.
        c->setCurrentIndex(item >= 0 && item < c->count() ? item : -1);
        c->blockSignals(false);
      }
  }
  int listSelection(int g) override {
    Gad* p = gad(g);
    auto* c = p ? qobject_cast<QComboBox*>(p->w) : nullptr;
    return c ? c->currentIndex() : -1;
  }
  void setStatusParts(int g, int w0, int) override {
    // The second width is not needed, because the layout gives that part the rest of the bar.
    if (Gad* p = gad(g); p && p->parts[0]) p->parts[0]->setFixedWidth(std::max(0, w0));
  }
  void setStatusText(int g, int part, const std::string& text) override {
    Gad* p = gad(g);
    if (!p || part < 0 || part > 1 || !p->parts[part]) return;
    p->parts[part]->setText(QString::fromStdString(text));
    // Painted at once and not on the next event turn, so a message shows even if the program then
    // works for a while without waiting for events.
    p->parts[part]->repaint();
  }

  // ---- requesters -----------------------------------------------------------------------------
  QWidget* owner() {
    // Requesters belong to window 0, the main window. Before it is open they have no parent.
    auto it = wins.find(0);
    return it == wins.end() ? nullptr : it->second.outer;
  }
  std::string requestFile(const std::string& title, const std::string& filter,
                          const std::string& initialName, bool save) override {
    // "desc|pattern|desc|pattern" becomes "desc (pattern);;desc (pattern)".
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // "Pictures|*.bmp;*.ico" becomes "Pictures (*.bmp *.ico)", since Qt separates patterns by
    // spaces. A last description without a pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
      QString pat = parts[i + 1];
      pat.replace(';', ' ');
      filters << parts[i].trimmed() + " (" + pat + ")";
    }
    QFileDialog d(owner(), QString::fromStdString(title), QString(), filters.join(";;"));
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    // An existing name is returned without a question, so asking before overwriting is left to the
    // caller.
    d.setOption(QFileDialog::DontConfirmOverwrite, true);
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!initialName.empty()) d.selectFile(QString::fromStdString(initialName));
    const int result = d.exec();
    // Done before the result is looked at, because a cancelled dialog can swallow key releases
    // just as well as an accepted one.
    rebuildKeys();
    if (result != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    return d.selectedFiles().first().toStdString();
  }
  int requestColour(uint32_t initial) override {
    const QColor c = QColorDialog::getColor(
        QColor(int(initial & 255), int((initial >> 8) & 255), int((initial >> 16) & 255)), owner(),
        QString(), QColorDialog::DontUseNativeDialog);
    rebuildKeys();
    if (!c.isValid()) return -1;
    // The top byte is 0, so a colour is never negative and cannot be confused with the -1 for a
    // cancelled request.
    return int(uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16);
  }
  int messageBox(const std::string& caption, const std::string& text, int style) override {
    QMessageBox box(owner());
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    // The style is a sum of fields: bits 0 to 3 choose the buttons, bits 4 to 7 the icon, and
    // 0x100 makes the second button the default. 0x124 thus asks yes or no with a question icon
    // and No preselected.
    switch (style & 0xF0) {
      case kBoxStop: box.setIcon(QMessageBox::Critical); break;
      case kBoxQuestion: box.setIcon(QMessageBox::Question); break;
      case kBoxExclamation: box.setIcon(QMessageBox::Warning); break;
      default: break;
    }
    if ((style & 0xF) == kBoxYesNo) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton((style & kBoxDefaultSecond) ? QMessageBox::No : QMessageBox::Yes);
      // Whatever is not Yes counts as No, which includes closing the box with Escape.
      const bool yes = box.exec() == QMessageBox::Yes;
      rebuildKeys();
      return yes ? kAnswerYes : kAnswerNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    rebuildKeys();
    return kAnswerOk;
  }

  // ---- screen ----------------------------------------------------------------------------------
  bool createScreenObject() override { return true; }
  bool openScreen(int window, int w, int h) override {
    auto it = wins.find(window);
    if (it == wins.end() || !back.create(w, h) || !front.create(w, h)) return false;
    screenWindow = window;
    // The cast needs a window from openChildWindow, whose client is a Client. A top-level window's
    // client is the TopLevel itself.
    static_cast<Client*>(it->second.client)->front = &front;
    return true;
  }
  Surface32* screen() override { return screenWindow >= 0 ? &back : nullptr; }
  void flip() override {
    auto it = wins.find(screenWindow);
    if (it == wins.end()) return;
    // A full copy and not a swap: the program can go on drawing over the previous frame, because
    // `back` keeps its contents.
    front = back;
    flipping = true;
    // repaint() draws before it returns, as flip promises; update() would wait for the event loop.
    it->second.client->repaint();
    flipping = false;
  }
  void closeScreen() override {
    auto it = wins.find(screenWindow);
    // The client must stop reading `front` once the screen is closed; with a null pointer its
    // paintEvent draws nothing. Both pictures keep their memory until the next openScreen.
    if (it != wins.end()) static_cast<Client*>(it->second.client)->front = nullptr;
    screenWindow = -1;
  }

  // ---- input -----------------------------------------------------------------------------------
  bool openKeyboard() override { return true; }
  bool openMouse() override { return true; }
  void readKeyboard(uint8_t out[256]) override {
    // Pumping lets pending key events update `keys` before the copy. Other input met on the way is
    // queued as usual, while callbacks go to `deferred` and run at the next waitEvent.
    keyboardPoll = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    keyboardPoll = false;
    for (int i = 0; i < 256; ++i) out[i] = keys[i];
  }
  void setCapture(int window) override { capture = window; }
  void releaseCapture() override { capture = -1; }

  // ---- events -------------------------------------------------------------------------------------
  int waitEvent() override {
    // Held-back callbacks run first, in the order they came, before newer platform events are
    // taken in. Each is removed before its call, so a callback that reads the keyboard can safely
    // add to the list.
    while (!deferred.empty()) {
      auto d = deferred.front();
      deferred.pop_front();
      call(int(d[0]), int(d[1]), d[2], d[3]);
    }
    // Pending platform events are taken in even when the queue already holds something, so a
    // program with a full queue still repaints and hears its callbacks.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (queue.empty()) {
      // With no window left no input could ever arrive, so a close event without a window ends the
      // wait.
      if (QApplication::topLevelWidgets().isEmpty()) {
        post(kMsgClose, -1);
        break;
      }
      // Sleeps in the dispatcher until an event comes, at most 50 ms (the
      // timer's own event), so that the window check above runs now and
      // then.  processEvents with a time limit would never sleep: it drops
      // WaitForMoreEvents, and the loop would keep a processor busy.
      QTimer wake;
      wake.setSingleShot(true);
      wake.start(50);
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    current = queue.front();
    queue.pop_front();
    return int(current[0]);
  }
  int eventWindow() override { return int(int32_t(current[1])); }
  uint32_t eventData() override { return current[2]; }
  int eventGadget() override { return int(int32_t(current[3])); }

 private:
  // Null when the application was made elsewhere. Declared before filter_, so the filter object is
  // destroyed first.
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<KeyFilter> filter_;
};

bool KeyFilter::eventFilter(QObject* obj, QEvent* e) {
  if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  const uint16_t code = scanCodeOf(k);
  const bool down = e->type() == QEvent::KeyPress;
  // A release is true wherever it went (a completion list, a pop-up menu):
  // the key is up.
  if (!down && code > 0 && code < 256) tk_->keys[code] = 0;
  // A key event travels from the focus widget up to its parents: take it once.
  QWidget* focus = QApplication::focusWidget();
  QWidget* target = focus ? focus : QApplication::activeWindow();
  // Parents and Qt's native window object can see the same key press; only the widget it is meant
  // for counts. Otherwise one press would be queued several times.
  if (obj != target) return false;
  if (code > 0 && code < 256) tk_->keys[code] = down ? 0x80 : 0;
  // Each key event also tells which modifiers are down now.
  if (!QtToolkit::isModifierCode(code)) tk_->followModifiers(k->modifiers());
  int window = tk_->numberOf(target);
  // Keys for an unnumbered target are credited to window 0. A key without a known scan code still
  // raises an event, with data 0.
  tk_->post(down ? kMsgKeyDown : kMsgKeyUp, window < 0 ? 0 : window, code);
  // The event is only watched, so edits still receive their typing.
  return false;
}

void Client::mouseMoveEvent(QMouseEvent* e) {
  tk_->mouse(window_, kMsgMouseMove, e->position().toPoint());
}
void Client::mousePressEvent(QMouseEvent* e) {
  // Left clicks are queued for waitEvent, while right clicks go straight to the callback.
  if (e->button() == Qt::LeftButton)
    tk_->mouse(window_, kMsgLButtonDown, e->position().toPoint());
  else if (e->button() == Qt::RightButton)
    tk_->call(window_, kMsgRButtonDown, 0,
              uint32_t(uint16_t(e->position().x())) | uint32_t(uint16_t(e->position().y())) << 16);
}
void Client::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton)
    tk_->mouse(window_, kMsgLButtonUp, e->position().toPoint());
  else if (e->button() == Qt::RightButton)
    tk_->call(window_, kMsgRButtonUp, 0,
              uint32_t(uint16_t(e->position().x())) | uint32_t(uint16_t(e->position().y())) << 16);
}
void Client::leaveEvent(QEvent*) {
  // A captured window hears of the pointer leaving it.
  if (tk_->capture == window_ && QApplication::mouseButtons() == Qt::NoButton) {
    QPoint p = mapFromGlobal(QCursor::pos());
    // The cursor may still be reported inside, for example when another window covers this one. A
    // point that is surely outside is sent then, so the program can see that the pointer left.
    if (rect().contains(p)) p = QPoint(-1, -1);
    tk_->mouse(window_, kMsgMouseMove, p);
  }
}
void Client::resizeEvent(QResizeEvent*) {
  tk_->call(window_, kMsgSize, 0, uint32_t(uint16_t(width())) | uint32_t(uint16_t(height())) << 16);
}
void Client::paintEvent(QPaintEvent*) {
  if (!front) return;
  QPainter p(this);
  p.drawImage(0, 0, toQImage(*front));
  // A repaint from outside shows the last flipped picture and then asks the program for a fresh
  // one. During flip() the request is left out, or drawing would ask for more drawing without end.
  if (!tk_->flipping) tk_->call(window_, kMsgPaint, 0, 0);
}

void Bar::mouseMoveEvent(QMouseEvent* e) {
  // The position is given relative to the frame, not the bar or the client. The base handler must
  // still run, as it does the actual dragging.
  tk_->mouse(window_, kMsgNcMouseMove, mapTo(parentWidget(), e->position().toPoint()));
  QScrollBar::mouseMoveEvent(e);
}
void Bar::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton)
    tk_->mouse(window_, kMsgNcLButtonUp, mapTo(parentWidget(), e->position().toPoint()));
  QScrollBar::mouseReleaseEvent(e);
}

void TopLevel::closeEvent(QCloseEvent* e) {
  // Qt would hide the window at once. Ignoring the request leaves it open until the program
  // answers the queued event, for example by freeing the window.
  e->ignore();
  tk_->post(kMsgClose, window_);
}
void TopLevel::resizeEvent(QResizeEvent*) {
  // Limits are asked for before the size is reported, so the program can set them before it lays
  // itself out.
  tk_->call(window_, kMsgGetMinMaxInfo, 0, 0);
  tk_->call(window_, kMsgSize, 0, uint32_t(uint16_t(width())) | uint32_t(uint16_t(height())) << 16);
}
void TopLevel::moveEvent(QMoveEvent*) { tk_->call(window_, kMsgMove, 0, 0); }
void TopLevel::changeEvent(QEvent* e) {
  // The event comes for losing activation as well, so the current state is tested.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
    // Comes before the callback, so that the program does not act on keys released while another
    // window was active.
    tk_->rebuildKeys();
    tk_->call(window_, kMsgActivate, 1, 0);
  }
  QWidget::changeEvent(e);
}
void TopLevel::mouseMoveEvent(QMouseEvent* e) {
  tk_->mouse(window_, kMsgMouseMove, e->position().toPoint());
}

}  // namespace

// Qt keeps the reference to argc and the argv pointer, so both must outlive the toolkit when it
// makes the application.
std::unique_ptr<Toolkit> createQtToolkit(int& argc, char** argv) {
  return std::make_unique<QtToolkit>(argc, argv);
}

QWidget* qtWindowClient(Toolkit& tk, int window) {
  // The cast is unchecked: this helper and those below accept only a toolkit from createQtToolkit.
  auto& q = static_cast<QtToolkit&>(tk);
  auto it = q.wins.find(window);
  return it == q.wins.end() ? nullptr : it->second.client;
}
QWidget* qtWindowOuter(Toolkit& tk, int window) {
  auto& q = static_cast<QtToolkit&>(tk);
  auto it = q.wins.find(window);
  return it == q.wins.end() ? nullptr : it->second.outer;
}
QWidget* qtGadgetWidget(Toolkit& tk, int gadget) {
  auto& q = static_cast<QtToolkit&>(tk);
  auto it = q.gads.find(gadget);
  return it == q.gads.end() ? nullptr : it->second.w;
}
// Callbacks held back in `deferred` are not counted.
int qtPendingEvents(Toolkit& tk) { return int(static_cast<QtToolkit&>(tk).queue.size()); }

QScrollBar* qtScrollBar(Toolkit& tk, int window, int bar) {
  auto& q = static_cast<QtToolkit&>(tk);
  auto it = q.wins.find(window);
  // Also null for a window that was opened without that bar.
  return it == q.wins.end() || bar < 0 || bar > 1 ? nullptr : it->second.bars[bar];
}

}  // namespace tessaplot::tk
