// The runtime's sense of time: the monotonic clock behind Delay, MilliSecs,
// frame timers and the vertical-blank pacing.  Tests (and VEXIL_VIRTUAL_CLOCK=1
// runs) swap in a virtual clock that only moves when the program waits, so
// everything that depends on time becomes deterministic.
#pragma once

#include <cstdint>

namespace vx {

constexpr int64_t kNsPerMs = 1000000;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic nanoseconds from an arbitrary origin.
  virtual int64_t now() = 0;
  // Blocks the calling thread until `deadline` (a virtual clock jumps there).
  virtual void sleepUntil(int64_t deadline) = 0;
  // The script's millisecond counter: positive for weeks after start-up and
  // different from run to run (seeds), wrapping like a 32-bit counter.
  virtual int32_t millisecs() = 0;
  // A virtual clock only moves when someone sleeps; frame timers then derive
  // their ticks from it instead of from the timer thread.
  virtual bool isVirtual() const = 0;
};

// The real clock: CLOCK_MONOTONIC.
class RealClock final : public Clock {
 public:
  RealClock();
  int64_t now() override;
  void sleepUntil(int64_t deadline) override;
  int32_t millisecs() override;
  bool isVirtual() const override { return false; }

 private:
  int64_t start_;
  int64_t base_;
};

// Time that passes only when asked: sleeping jumps to the deadline, and every
// MilliSecs reading advances it by 1 ms so that busy-waits still end.
// Not for use by more than one thread.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(int64_t start = 0) : now_(start) {}
  int64_t now() override { return now_; }
  void sleepUntil(int64_t deadline) override {
    if (deadline > now_) now_ = deadline;
  }
  int32_t millisecs() override {
    now_ += kNsPerMs;
    return static_cast<int32_t>(1 + now_ / kNsPerMs);
  }
  bool isVirtual() const override { return true; }
  void advance(int64_t ns) { now_ += ns; }

 private:
  int64_t now_;
};

// The clock in use: the real one, or a virtual one when VEXIL_VIRTUAL_CLOCK=1
// was set at first use.
Clock& clock();
// Replaces the clock (tests); null goes back to the default.  Set it between
// runs, never while frame timers exist.
void setClock(Clock* c);

}  // namespace vx
