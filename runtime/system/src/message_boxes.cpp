/*
 * Shows the runtime's questions and notices through SDL message boxes, behind an interface whose
 * implementation can be swapped. Callers go through messageBoxes(), which prefers an installed
 * replacement and otherwise uses the SDL one. Notices also go to stderr, while a question does so
 * only when its box cannot be shown.
 */
#include <SDL.h>

#include <cstdio>

#include "vexil/runtime.h"

namespace vx {

namespace {

class SdlMessageBoxes final : public MessageBoxes {
 public:
  bool confirm(const char* caption, const char* text) override {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
    };
    Runtime* rt = Runtime::current();
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_WARNING;
    data.window = rt ? rt->window() : nullptr;
    data.title = caption ? caption : "";
    data.message = text ? text : "";
    data.numbuttons = 2;
    data.buttons = buttons;
    // Only the OK button's id, 1, counts as consent; closing the box without a choice leaves
    // another value and so reads as Cancel.
    int chosen = 0;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) {
      // No display to ask on: the question cannot be answered with OK.
      std::fprintf(stderr, "%s: %s [no message box: %s; taken as Cancel]\n", data.title,
                   data.message, SDL_GetError());
      return false;
    }
    return chosen == 1;
  }

  void error(const char* caption, const char* text) override { show(SDL_MESSAGEBOX_ERROR, caption, text); }
  void information(const char* caption, const char* text) override {
    show(SDL_MESSAGEBOX_INFORMATION, caption, text);
  }
  void warning(const char* caption, const char* text) override { show(SDL_MESSAGEBOX_WARNING, caption, text); }

 private:
  // Prints and flushes before the box opens, since the box blocks until dismissed and may fail to
  // appear.
  static void show(Uint32 kind, const char* caption, const char* text) {
    std::fprintf(stderr, "%s %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    SDL_ShowSimpleMessageBox(kind, caption ? caption : "", text ? text : "", nullptr);
  }
};

MessageBoxes* g_boxes = nullptr;

}  // namespace

MessageBoxes& messageBoxes() {
  static SdlMessageBoxes standard;
  return g_boxes ? *g_boxes : standard;
}

// Null brings the standard boxes back. The pointer is not owned, so the object must outlive its
// use here.
void setMessageBoxes(MessageBoxes* boxes) { g_boxes = boxes; }

}  // namespace vx
