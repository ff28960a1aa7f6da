#include "vexil/clock.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Clock* g_override = nullptr;

Clock& defaultClock() {
  static Clock* c = [] () -> Clock* {
    const char* v = std::getenv("VEXIL_VIRTUAL_CLOCK");
    if (v && std::strcmp(v, "1") == 0) return new VirtualClock();
    return new RealClock();
  }();
  return *c;
}

}  // namespace

RealClock::RealClock() : start_(monotonicNs()) {
  // A raw monotonic millisecond count may already be negative as a 32-bit
  // number on a host that has been up for weeks, and would wrap mid-run;
  // scripts compare "until > now".  Starting below 2^30 leaves at least
  // 12 days before the sign flips and still varies from run to run.
  base_ = (start_ / kNsPerMs) % (int64_t(1) << 30) + 1;
}

int64_t RealClock::now() { return monotonicNs(); }

void RealClock::sleepUntil(int64_t deadline) {
  timespec ts{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

int32_t RealClock::millisecs() {
  const int64_t elapsed = (monotonicNs() - start_) / kNsPerMs;
  return static_cast<int32_t>(static_cast<uint32_t>(base_ + elapsed));
}

Clock& clock() { return g_override ? *g_override : defaultClock(); }

void setClock(Clock* c) { g_override = c; }

}  // namespace vx
