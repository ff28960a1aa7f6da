// The lock a game session's threads share.
#pragma once

#include <chrono>
#include <mutex>

namespace vx::netplay::detail {

// The script's main thread and the session's I/O thread each hold the lock
// for a moment at a time (a command queues a frame, the thread takes a
// batch of them off), so a thread that finds it taken mostly has it within
// a microsecond or two.  A plain mutex sleeps at once: each such meeting
// would cost a system call on both sides and a wake-up many times longer
// than the wait.  This one spins for a short while first.
class SessionLock {
 public:
  void lock() {
    if (m_.try_lock()) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinUs);
    for (unsigned i = 1;; ++i) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if (m_.try_lock()) return;
      if (i % 16 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    m_.lock();
  }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

 private:
  // Longer than a command holds the lock, short against a time slice.
  static constexpr int kSpinUs = 10;
  std::mutex m_;
};

}  // namespace vx::netplay::detail
