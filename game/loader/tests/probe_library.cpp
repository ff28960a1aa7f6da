// A library for CallDLL that misbehaves as the procedure called asks: its
// threads hold stderr's lock or fault, it aborts, it throws.  Every
// procedure that does not end the process returns once its harm is done.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

int32_t* volatile g_nowhere = nullptr;
std::atomic<bool> g_held{false};

[[noreturn]] void parkForever() {
  for (;;) pause();
}

}  // namespace

extern "C" {

int32_t probe_nothing(void*, int32_t, void*, int32_t) { return 0; }

// A thread takes stderr's lock, as one writing would, and keeps it.
int32_t probe_hold_stderr(void*, int32_t, void*, int32_t) {
  std::thread([] {
    flockfile(stderr);
    std::fputs("library thread writing", stderr);
    g_held = true;
    parkForever();
  }).detach();
  while (!g_held) sched_yield();
  return 1;
}

int32_t probe_abort(void*, int32_t, void*, int32_t) { std::abort(); }

// A thread of the library writes through a null pointer; the call waits.
int32_t probe_thread_fault(void*, int32_t, void*, int32_t) {
  std::thread([] { *g_nowhere = 1; }).join();
  return 1;
}

int32_t probe_throw(void*, int32_t, void*, int32_t) { throw std::runtime_error("thrown by the library"); }

// A thread of the library lets an exception escape; the call waits.
int32_t probe_thread_throw(void*, int32_t, void*, int32_t) {
  std::thread([] { throw std::runtime_error("thrown on a library thread"); }).join();
  return 1;
}
}
