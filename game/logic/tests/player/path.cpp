/*
 * Runs a list of actions in order, at most one per step. The builders append closures and return
 * the path itself, so calls chain; nothing happens until operator() is called, which moves on when
 * an action answers true. Actions that span several steps keep their own step mark, with -1
 * meaning not begun.
 */
#include "path.h"

#include <cstring>
#include <memory>

#include "test_support.h"
#include "records.h"

namespace autoplay {

void Path::operator()(Driver& d, int64_t step) {
  if (next_ >= actions_.size()) return;
  if (started_ < 0) started_ = step;
  if (actions_[next_](d, step)) {
    ++next_;
    started_ = -1;
  }
}

Path& Path::wait(int64_t steps) {
  // Kept behind a pointer because the lambda cannot change what it captures by value.
  auto from = std::make_shared<int64_t>(-1);
  return then([from, steps](Driver&, int64_t s) {
    if (*from < 0) *from = s;
    if (s - *from < steps) return false;
    *from = -1;
    return true;
  });
}

Path& Path::waitUntil(std::function<bool()> cond) {
  return then([cond = std::move(cond)](Driver&, int64_t) { return cond(); });
}

Path& Path::tap(int32_t code, int64_t hold, int64_t gap) {
  auto from = std::make_shared<int64_t>(-1);
  // With the defaults, a tap first called at step 100 presses at 100, releases at 106 and reports
  // done at 114; the next action starts at 115.
  return then([from, code, hold, gap](Driver& d, int64_t s) {
    if (*from < 0) {
      *from = s;
      d.press(code);
    }
    if (s - *from == hold) d.release(code);
    if (s - *from < hold + gap) return false;
    *from = -1;
    return true;
  });
}

Path& Path::shot(const std::string& name) {
  return then([name](Driver& d, int64_t) {
    d.shot(name);
    return true;
  });
}

int32_t letterCode(char c) {
  static const char* const kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const int32_t kFirst[] = {16, 30, 44};
  // strchr also matches the terminating null, hence the test of c. S is at index 1 of the second
  // row, giving 30 + 1 = 31.
  for (int r = 0; r < 3; ++r)
    if (const char* p = std::strchr(kRows[r], c); p && c) return kFirst[r] + int32_t(p - kRows[r]);
  return 0;
}

Path& Path::type(const std::string& word) {
  for (char c : word) tap(letterCode(c));
  return *this;
}

std::vector<int32_t> menuItems() {
  std::vector<int32_t> ids;
  ScriptObject* item = nullptr;
  for (int32_t more = vxObjEachFirst(&item, vxType(type_tmenuiteminfo)); more; more = vxObjEachNext(&item))
    ids.push_back(vxFields<tmenuiteminfo_rec>(item)->eventid);
  return ids;
}

Path& Path::pointTo(int32_t id) {
  auto downUntil = std::make_shared<int64_t>(-1);
  return then([downUntil, id](Driver& d, int64_t s) {
    if (*downUntil >= 0) {
      // Down held for a few steps moves the pointer once (it takes no input
      // while it glides), then it is let go.
      if (s < *downUntil) return false;
      d.release(kDown);
      *downUntil = -1;
      return false;
    }
    // While the pointer glides or has no item there is nothing to compare, so no key is pressed.
    if (bmenupointer_moving || !tmenupointer_item) return false;
    if (vxFields<tmenuiteminfo_rec>(tmenupointer_item)->eventid == id) return true;
    d.press(kDown);
    *downUntil = s + 4;
    return false;
  });
}

Path& Path::onMenu(size_t count) {
  return waitUntil([count] { return !bmenupointer_moving && tmenupointer_item && menuItems().size() == count; });
}

}  // namespace autoplay
