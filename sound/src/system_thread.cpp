// Threads, locks, events and the library clock.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "internal/audsys_internal.h"

// Wraps pthreads, mutexes and condition variables in heap objects whose creation gives null on
// failure, and adds a replaceable clock and a load meter. A new thread first publishes its id and
// sets its own nice value, then runs the caller's routine; it reads its SysThread record, so only
// joining frees it. Library time comes from the installed source when there is one, while the load
// meter reads the monotonic clock directly.
struct SysThread {
  pthread_t thread;
  SysThreadRoutine routine;
  void* arg;
  int32_t priority;
  std::atomic<int32_t> tid{0};
  std::atomic<int32_t> nice{0};
};

namespace {

// Nice values stand in for the platform's priority levels.  Lowering always
// works; raising needs privileges and silently keeps the default without them.
void applyPriority(SysThread* t) {
  // Linux keeps nice values per thread, under the kernel's id, which a thread asks for itself;
  // hence this runs on the new thread.
  int32_t tid = static_cast<int32_t>(syscall(SYS_gettid));
  t->tid.store(tid);
  // -1 is also a valid nice value, so only errno, cleared first, tells a failure.
  errno = 0;
  int base = getpriority(PRIO_PROCESS, 0);
  if (errno != 0) base = 0;
  int want = base;
  switch (t->priority) {
    case -1: want = base + 5; break;
    case 1: want = base - 5; break;
    case 2: want = base - 10; break;
    default: break;  // 0 and anything else: leave the default
  }
  if (want != base && setpriority(PRIO_PROCESS, tid, want) != 0) {
    // Not permitted: fall back to the default, quietly.
    want = base;
  }
  errno = 0;
  int now = getpriority(PRIO_PROCESS, tid);
  t->nice.store(errno == 0 ? now : want);
}

void* trampoline(void* p) {
  auto* t = static_cast<SysThread*>(p);
  applyPriority(t);
  t->routine(t->arg);
  return nullptr;
}

std::atomic<int64_t (*)()> g_timeSource{nullptr};

int64_t monotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

SysThread* sysThreadCreate(SysThreadRoutine routine, void* arg, int32_t priority, int32_t) {
  auto* t = new (std::nothrow) SysThread;
  if (!t) return nullptr;
  t->routine = routine;
  t->arg = arg;
  t->priority = priority;
  // The fields are filled in first because the new thread may read them before this call returns.
  if (pthread_create(&t->thread, nullptr, trampoline, t) != 0) {
    delete t;
    return nullptr;
  }
  return t;
}

void sysThreadJoin(SysThread* t) {
  if (!t) return;
  pthread_join(t->thread, nullptr);
  delete t;
}

int32_t sysThreadId(SysThread* t) { return t ? t->tid.load() : 0; }
int32_t sysThreadNice(SysThread* t) { return t ? t->nice.load() : 0; }

SysLock* sysLockCreate() { return new (std::nothrow) SysLock; }
void sysLockFree(SysLock* l) { delete l; }
void sysLockEnter(SysLock* l) {
  if (l) l->m.lock();
}
void sysLockLeave(SysLock* l) {
  if (l) l->m.unlock();
}

struct SysEvent {
  std::mutex m;
  std::condition_variable cv;
  bool signalled = false;
};

SysEvent* sysEventCreate() { return new (std::nothrow) SysEvent; }
void sysEventFree(SysEvent* ev) { delete ev; }
void sysEventSignal(SysEvent* ev) {
  if (!ev) return;
  {
    std::lock_guard<std::mutex> g(ev->m);
    ev->signalled = true;
  }
  // All waiters wake, but the first to take the mutex clears the flag and the others wait on.
  // Signals sent before a wait merge into one.
  ev->cv.notify_all();
}
bool sysEventWait(SysEvent* ev, int32_t timeoutMs) {
  if (!ev) return false;
  std::unique_lock<std::mutex> g(ev->m);
  if (timeoutMs < 0) {
    ev->cv.wait(g, [&] { return ev->signalled; });
  } else if (!ev->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return ev->signalled; })) {
    return false;
  }
  ev->signalled = false;
  return true;
}

int64_t timeMicros() {
  // Loaded once, so a source removed between the test and the call cannot leave a null call.
  auto src = g_timeSource.load();
  return src ? src() : monotonicMicros();
}
int64_t timeMillis() { return timeMicros() / 1000; }
void sleepMillis(int32_t ms) {
  if (ms <= 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
void sysSetTimeSource(int64_t (*micros)()) { g_timeSource.store(micros); }

void cpuMeterStart(CpuMeter* m) {
  m->start = monotonicMicros();
}

// Smoothed share of wall time spent between start and stop, in percent.
float cpuMeterStop(CpuMeter* m, float smoothingPercent) {
  int64_t now = monotonicMicros();
  double f = smoothingPercent * 0.01;
  double elapsed = m->last ? double(now - m->last) : 0.0;
  m->last = now;
  double busyUs = double(now - m->start);
  // Both sums decay by f, and (1 - f) turns each into an average. At 90 percent smoothing, steady
  // 10000 us periods sum to 100000, so denom is 10000; 2000 us busy adds 20 each time, settles at
  // 200 and returns 20.
  m->period = f * m->period + elapsed;
  double denom = (1.0 - f) * m->period;
  if (denom > 0.0) m->busy = f * m->busy + (busyUs * 100.0) / denom;
  return float((1.0 - f) * m->busy);
}
