// The editor object, its adapters to the core, and the panel state logic.

#include <cstdlib>

#include "tessaplot/app/editor.h"

namespace tessaplot::app {

// Accepts one number for a square tile, or two numbers split at the first x or X: "32" gives 32 by
// 32 and "32x16" gives 32 by 16. On false, w or h may already hold a rejected value, so the
// outputs count only on true.
bool parseTileSize(const std::string& text, int& w, int& h) {
  auto number = [](const std::string& s, int& out) {
    // The empty test refuses "32x", whose height is missing. Four characters are enough for 1024
    // and keep the number well inside the range of atoi.
    if (s.empty() || s.size() > 4) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    out = std::atoi(s.c_str());
    return out >= 1 && out <= 1024;
  };
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos) {
    if (!number(text, w)) return false;
    h = w;
    return true;
  }
  return number(text.substr(0, x), w) && number(text.substr(x + 1), h);
}

// Reads the arguments from left to right and stops at the first bad one with its reason in error.
// A later tile size replaces an earlier one.
bool parseCommandLine(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    // Needs a following argument, so a trailing "--tile" without a value falls through to the
    // unknown argument message.
    if (a == "--tile" && i + 1 < argc) {
      value = argv[++i];
    } else if (a.rfind("--tile=", 0) == 0) {
      // Skips the 7 characters of "--tile="; nothing after them gives an empty value, which
      // parseTileSize refuses.
      value = a.substr(7);
    } else {
      error = "Unknown argument: " + a + "\nUsage: Tessaplot [--tile WxH]";
      return false;
    }
    if (!parseTileSize(value, options.tileWidth, options.tileHeight)) {
      error = "Tile size must be WxH with each side 1 to 1024, not \"" + value + "\"";
      return false;
    }
  }
  return true;
}

namespace {

// Feeds the core's constructor; start() later assigns core.settings anew.
EditorSettings initialSettings() {
  EditorSettings s;
  s.undoRingSize = 2;  // the real rings come with initBufferTable at start-up
  return s;
}

}  // namespace

Editor::Editor(tk::Toolkit& toolkit, const Options& opts)
    : tk(toolkit), options(opts), core(initialSettings()) {
  // The callback holds this, so the editor must stay alive and in place for as long as the toolkit
  // may call it; openProgram hands it over.
  normalCallback = [this](int w, int m, uint32_t wp, uint32_t lp) {
    return onViewWindowMessage(w, m, wp, lp);
  };
}

void Editor::focusMain() { tk.setFocus(win::kMain); }

void Editor::setStatusText(const std::string& text, int part) {
  tk.setStatusText(gid::kStatusBar, part, text);
}

void Editor::setGadgetState(int gadget, bool on) {
  // Check boxes show a check; the buttons of the layer control a pressed look.
  if (gadget == gadget::kPrimaryEnable || gadget == gadget::kSecondaryEnable ||
      (gadget >= gadget::kLayerEdit && gadget < gadget::kLayerEdit + kMaxLayers))
    tk.setChecked(gadget, on);
  else
    tk.setPressed(gadget, on);
}

std::string Editor::requestFile(const std::string& title, const char* filter,
                                const std::string& initialName, bool save) {
  return tk.requestFile(title, filter, initialName, save);
}

// An answer other than Yes counts as no, and the second button is preset as the default.
bool Editor::askYesNo(const Message& q) {
  return tk.messageBox(q.caption, q.text, tk::kBoxYesNo | tk::kBoxQuestion | tk::kBoxDefaultSecond) ==
         tk::kAnswerYes;
}

void Editor::showMessage(const Message& m) {
  if (m.text.empty()) return;
  const int icon = m.icon == MessageIcon::Stop          ? tk::kBoxStop
                   : m.icon == MessageIcon::Exclamation ? tk::kBoxExclamation
                                                        : tk::kBoxQuestion;
  tk.messageBox(m.caption, m.text, tk::kBoxOk | icon);
}

// Call this after a change to toolMode, drawMode or defineOn, so that the buttons follow. It also
// moves the focus to the main window.
void Editor::updateStatus() {
  focusMain();
  const ToolSpec* tool = findTool(st.toolMode);
  const int lit = tool ? tool->gadget : -1;
  for (const ToolSpec& t : kTools) tk.setPressed(t.gadget, t.gadget == lit);
  st.litToolGadget = lit;
  updateToolPanel();
  tk.setGadgetEnabled(gid::kGlobal, tool && tool->kind == ToolKind::Mask);
}

// Kind 2 marks a buffer that can be painted, the same test as in editWithTool. For other buffers
// the edit tools that cannot define are disabled.
void Editor::updateToolPanel() {
  const ToolSpec* tool = findTool(st.toolMode);
  const bool editTool = tool && tool->kind == ToolKind::Edit;
  const int shown = editTool ? st.drawMode : -1;
  const bool editable = core.current().kind == 2;
  // The tile sheet is only ever defined from: a tool that cannot define has
  // nothing to do there.
  for (const ToolSpec& t : kTools)
    if (t.kind == ToolKind::Edit && t.define == DefineUse::None)
      tk.setGadgetEnabled(t.gadget, editable);
  if (editable) {
    tk.setChecked(gid::kDefine, st.defineOn != 0);
    tk.setGadgetEnabled(gid::kDefine, editTool && tool->define != DefineUse::None);
  } else {
    // The box is shown checked and locked while st.defineOn keeps its value, so an editable buffer
    // shows the stored choice again.
    tk.setGadgetEnabled(gid::kDefine, false);
    tk.setChecked(gid::kDefine, true);
  }
  for (const ModeButton& m : kModeButtons) tk.setPressed(modeGadget(m.mode), m.mode == shown);
  // Remembered for mainLoopTurn, which presses the button again; -1 means that no mode button is
  // lit.
  st.litModeGadget = shown >= 0 && shown < kDrawModeCount ? modeGadget(shown) : -1;
}

void Editor::updateViewScrollBars() {
  const MapBuffer& b = core.current();
  if (b.active == 1) {
    // The page size is held at 1 or more, even when the view is smaller than one tile.
    tk.setScrollBar(win::kView, tk::kBarHorizontal,
                    {-1, b.width, std::max(1, core.state.viewTilesWide), b.viewOriginX});
    tk.setScrollBar(win::kView, tk::kBarVertical,
                    {-1, b.height, std::max(1, core.state.viewTilesHigh), b.viewOriginY});
  } else {
    tk.setScrollBar(win::kView, tk::kBarHorizontal, {0, 0, 1, 0});
    tk.setScrollBar(win::kView, tk::kBarVertical, {0, 0, 1, 0});
  }
}

}  // namespace tessaplot::app
