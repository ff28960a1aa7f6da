// The set-up dialog's window on SDL: its layout, its own text drawing (the
// runtime's fonts need an open display, the dialog must work without one)
// and the handling of its window's events.  The modal loop that feeds it
// lives in setup_dialog_sdl.cpp; tests drive this class event by event.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "setup_dialog_model.h"

namespace vx::net {

struct DialogRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// Where the parts of the dialog lie, in pixels of its client area (dialog
// units times 1.5 across and 1.625 down).
struct DialogLayout {
  static constexpr int kWidth = 285, kHeight = 323;
  static constexpr int kItemHeight = 13;  // one row of a list
  DialogRect connectionLabel, connectionBox, gamesLabel, gameList, nameLabel, nameEdit, createButton,
      cancelButton;
  int dropListHeight = 0;  // the room below the closed drop-down for its list
  // The open list of the drop-down with `items` entries.
  DialogRect dropList(size_t items) const;
  // The row of a list control under a point (the list's first shown row
  // is `top`); -1 outside the rows.
  static int rowAt(const DialogRect& list, int top, int py);
};
const DialogLayout& dialogLayout();

// Text in DejaVu Sans 8 pt (any sans face fontconfig offers when that is
// missing), drawn with FreeType into a 32-bit surface.  Text is Latin-1.
class DialogFont {
 public:
  ~DialogFont();
  // False with the reason when no face can be loaded.
  bool load(std::string& why);
  int height() const { return height_; }
  int width(const std::string& text);
  // Draws `text` with its top-left corner at x, y, clipped to `clip`.
  void draw(SDL_Surface* s, const DialogRect& clip, int x, int y, const std::string& text, uint32_t rgb);

 private:
  struct Glyph {
    bool loaded = false;
    int left = 0, top = 0, w = 0, h = 0, advance = 0;
    std::string coverage;  // w * h bytes
  };
  Glyph& glyph(uint8_t c);
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
  int ascent_ = 0, height_ = 0;
  std::array<Glyph, 256> glyphs_;
};

class SetupDialogWindow {
 public:
  explicit SetupDialogWindow(SetupDialogModel& model) : model_(model) {}
  ~SetupDialogWindow();
  SetupDialogWindow(const SetupDialogWindow&) = delete;
  SetupDialogWindow& operator=(const SetupDialogWindow&) = delete;

  // Opens the window in front; false with the reason in error() when it
  // cannot (no video, no font).
  bool open();
  const std::string& error() const { return error_; }
  uint32_t windowId() const { return window_ ? SDL_GetWindowID(window_) : 0; }

  // One event of this window.
  void handle(const SDL_Event& ev);
  // The model changed without an event (a refresh of the games).
  void changed() {
    keepFocus();
    dirty_ = true;
  }
  // Draws the dialog when something changed and shows it.
  void paint();

  // What the user sees, for tests.
  int focus() const { return focus_; }
  bool dropOpen() const { return dropOpen_; }
  const SDL_Surface* picture() const { return canvas_; }

 private:
  void click(int x, int y, int clicks);
  void release(int x, int y);
  void key(const SDL_Keysym& k);
  void text(const char* utf8);
  void activate(int id);
  void chooseConnection(int index);
  void moveFocus(int step);
  bool enabled(int id) const;
  void keepFocus();
  void keepRowShown(int row);
  void draw();

  SetupDialogModel& model_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* canvas_ = nullptr;
  DialogFont font_;
  std::string error_;
  int focus_ = kConnectionList;
  bool dropOpen_ = false;
  int dropHot_ = 0;
  int pressed_ = 0;  // the button held down with the mouse
  int listTop_ = 0;
  bool dirty_ = true;
};

}  // namespace vx::net
