// A system library opened with dlopen on its first use instead of linked, so
// that a process which never needs it does not load it (and what it pulls
// in) at start.  Each such library keeps a table of the functions it calls;
// its loader opens the library, fills the table, and runs once.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace vx {

class LazyLibrary {
 public:
  // Runs `load` on the first call, whichever thread makes it; then answers
  // what it answered, or false while hidden.
  template <class Load>
  bool available(Load&& load) {
    std::call_once(once_, [&] { loaded_ = load(); });
    return loaded_ && !hidden_.load(std::memory_order_relaxed);
  }

  // Tests: while hidden, available() answers false as if the library were
  // missing.  What was opened before keeps working.
  void hide(bool hidden) { hidden_.store(hidden, std::memory_order_relaxed); }

 private:
  std::once_flag once_;
  bool loaded_ = false;
  std::atomic<bool> hidden_{false};
};

// The library by its file name (e.g. "libfoo.so.3"), kept open until the
// process ends; null when it cannot be opened.
inline void* openLibrary(const char* soname) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// Sets `fn` to the function `name` of `library`; false when there is none.
template <class F>
bool resolve(void* library, const char* name, F& fn) {
  fn = reinterpret_cast<F>(::dlsym(library, name));
  return fn != nullptr;
}

}  // namespace vx
