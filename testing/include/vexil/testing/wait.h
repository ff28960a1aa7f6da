// Waiting for a state another process, thread or window brings about: the
// condition is polled until it holds or a deadline passes.  The deadline is
// generous (a loaded machine may take many times longer than an idle one);
// the poll is frequent, so an idle machine still goes on at once.
#pragma once

#include <chrono>
#include <thread>

namespace vxtest {

// How long a test waits for something that takes well under a second on an
// idle machine.
inline constexpr std::chrono::seconds kPatience{30};

// Whether `ready()` held before `limit` passed, asked every `every`.  It is
// asked once more at the deadline, so a state reached during the last pause
// is not missed.
template <typename Ready>
bool waitUntil(Ready&& ready, std::chrono::milliseconds limit = kPatience,
               std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return ready();
    std::this_thread::sleep_for(every);
  }
}

}  // namespace vxtest
