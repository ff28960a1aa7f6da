// A policy for the automated player's driver built as a sequence of small
// actions: each is called once a step until it reports done, then the next
// one starts on the following step.  The helpers cover what the menus and
// the screens outside play need: key taps with holds long enough for a frame
// to see them, shots, waits on the game's state, the menu pointer, typing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver.h"

namespace autoplay {

class Path {
 public:
  using Action = std::function<bool(Driver&, int64_t step)>;

  Path& then(Action a) {
    actions_.push_back(std::move(a));
    return *this;
  }
  // The policy to hand to Driver::run.
  void operator()(Driver& d, int64_t step);
  bool finished() const { return next_ >= actions_.size(); }
  // The action running now (its index) and the step it started on.
  size_t at() const { return next_; }
  int64_t since() const { return started_; }

  // Building blocks.
  Path& wait(int64_t steps);
  Path& waitUntil(std::function<bool()> cond);
  // `code` down for `hold` steps, then up and `gap` steps more.
  Path& tap(int32_t code, int64_t hold = 6, int64_t gap = 8);
  Path& shot(const std::string& name);
  // Letters A-Z, typed one tap each.
  Path& type(const std::string& word);
  // The menu pointer on the item of event `id` and at rest.
  Path& pointTo(int32_t id);
  // The current menu screen shows `count` items and the pointer rests.
  Path& onMenu(size_t count);

 private:
  std::vector<Action> actions_;
  size_t next_ = 0;
  int64_t started_ = -1;
};

// Scan code of a letter A-Z.
int32_t letterCode(char c);
// Event ids of the live menu items, in list order.
std::vector<int32_t> menuItems();

}  // namespace autoplay
