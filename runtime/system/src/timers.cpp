// Frame timers.  With the real clock one service thread keeps the deadlines
// of every timer (absolute, next += period, so the rate never drifts) and
// counts the ticks; a waiting command sleeps on a condition variable.  With a
// virtual clock the ticks are derived from virtual time and a wait moves the
// clock to the next tick.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vexil/clock.h"
#include "vexil/handles.h"
#include "vexil/runtime.h"

namespace vx {

struct Timer {
  int32_t id;
  Clock* clock;
  int64_t start;
  int64_t period;
  int64_t next;          // service thread's next deadline (real clock)
  uint32_t ticks = 0;    // guarded by the service lock (real clock)
  uint32_t lastWait = 0;
  uint32_t heldAt = 0;   // tick count when the program was suspended
};

namespace {

class TimerService {
 public:
  void add(Timer* t) {
    std::lock_guard<std::mutex> lock(m_);
    active_.push_back(t);
    if (!thread_.joinable()) {
      stop_ = false;
      thread_ = std::thread([this] { loop(); });
    }
    wake_.notify_all();
  }

  void remove(Timer* t) {
    std::thread finished;
    {
      std::lock_guard<std::mutex> lock(m_);
      active_.erase(std::remove(active_.begin(), active_.end(), t), active_.end());
      if (active_.empty() && thread_.joinable()) {
        stop_ = true;
        wake_.notify_all();
        finished = std::move(thread_);
      }
    }
    if (finished.joinable()) finished.join();
  }

  uint32_t ticks(Timer* t) {
    std::lock_guard<std::mutex> lock(m_);
    return t->ticks;
  }

  // Waits until the timer has ticked since its last wait, in slices of a
  // second; answers the tick count.
  uint32_t wait(Timer* t) {
    std::unique_lock<std::mutex> lock(m_);
    while (t->ticks == t->lastWait) tick_.wait_for(lock, std::chrono::milliseconds(1000));
    return t->ticks;
  }

 private:
  using TimePoint = std::chrono::steady_clock::time_point;  // CLOCK_MONOTONIC

  void loop() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
      if (active_.empty()) {
        wake_.wait(lock);
        continue;
      }
      int64_t earliest = active_.front()->next;
      for (Timer* t : active_) earliest = std::min(earliest, t->next);
      const int64_t now = RealClock().now();
      if (now < earliest) {
        wake_.wait_until(lock, TimePoint(std::chrono::nanoseconds(earliest)));
        continue;
      }
      bool ticked = false;
      for (Timer* t : active_) {
        // A late wake-up still counts every period that has passed.
        while (t->next <= now) {
          ++t->ticks;
          t->next += t->period;
          ticked = true;
        }
      }
      if (ticked) tick_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable wake_;  // the service thread
  std::condition_variable tick_;  // waiting commands
  std::vector<Timer*> active_;
  std::thread thread_;
  bool stop_ = false;
};

TimerService& service() {
  // Never destroyed: a program that exits without closing its run must not
  // trip over a timer thread that is still joinable.
  static TimerService* s = new TimerService;
  return *s;
}

uint32_t ticksOf(Timer* t) {
  if (t->clock->isVirtual())
    return static_cast<uint32_t>((t->clock->now() - t->start) / t->period);
  return service().ticks(t);
}

}  // namespace

int32_t Runtime::createTimer(int32_t hertz) {
  if (hertz == 0) runtimeError("Integer divide by zero");
  if (hertz < 0) return 0;
  // Above 1000 Hz the period would be 0 ms and the timer would never tick.
  const int64_t periodMs = std::max<int32_t>(1, 1000 / hertz);
  auto* t = new Timer;
  t->clock = &clock();
  t->start = t->clock->now();
  t->period = periodMs * kNsPerMs;
  t->next = t->start + t->period;
  t->id = handles().add(kTimer, t);
  timers_.push_back(t);
  if (!t->clock->isVirtual()) service().add(t);
  return t->id;
}

int32_t Runtime::waitTimer(int32_t handle) {
  auto* t = handles().get<Timer>(handle, kTimer);
  if (!t) {
    if (debugRun()) runtimeError("Timer does not exist");
    return 0;
  }
  uint32_t now;
  if (t->clock->isVirtual()) {
    now = ticksOf(t);
    if (now == t->lastWait) {
      t->clock->sleepUntil(t->start + static_cast<int64_t>(t->lastWait + 1) * t->period);
      now = ticksOf(t);
    }
  } else {
    now = service().wait(t);
  }
  const uint32_t n = now - t->lastWait;
  t->lastWait = now;
  return static_cast<int32_t>(n);
}

// The ticks that fall while the program is suspended are skipped: the next
// wait answers only the ticks due before and after.
void Runtime::holdTimers(bool held) {
  for (Timer* t : timers_) {
    const uint32_t now = ticksOf(t);
    if (held)
      t->heldAt = now;
    else
      t->lastWait += now - t->heldAt;
  }
}

namespace {
void destroyTimer(Timer* t) {
  if (handles().get<Timer>(t->id, kTimer) == t) handles().remove(t->id);
  if (!t->clock->isVirtual()) service().remove(t);
  delete t;
}
}  // namespace

void Runtime::freeTimer(int32_t handle) {
  auto* t = handles().get<Timer>(handle, kTimer);
  auto it = std::find(timers_.begin(), timers_.end(), t);
  if (!t || it == timers_.end()) return;
  timers_.erase(it);
  destroyTimer(t);
}

void Runtime::freeTimers() {
  for (Timer* t : timers_) destroyTimer(t);
  timers_.clear();
}

}  // namespace vx
