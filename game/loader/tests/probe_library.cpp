// A library for CallDLL that misbehaves as the procedure called asks: its
// threads hold stdio's or the allocator's locks, fill stderr, keep running
// past the program's end, fault, abort or throw; it aborts, it throws.
// Every procedure that does not end the process returns once its harm is
// done (or, for a thread's harm to come, once the thread is started).
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

int32_t* volatile g_nowhere = nullptr;
std::atomic<bool> g_held{false};

[[noreturn]] void parkForever() {
  for (;;) pause();
}

// A thread takes `file`'s lock, as one writing would, and keeps it.
int32_t holdFile(FILE** file) {
  std::thread([file] {
    flockfile(*file);
    std::fputs("library thread writing", *file);
    g_held = true;
    parkForever();
  }).detach();
  while (!g_held) sched_yield();
  return 1;
}

// The sink of the stream the allocator's report goes to: it never returns,
// so the report stops half-way with the arena's lock taken.
ssize_t parkWriting(void*, const char*, size_t) {
  g_held = true;
  parkForever();
}

// Runs library code until the process ends, and aborts should the runtime's
// fault handlers go away while it still runs.
void workUntilTheEnd() {
  struct sigaction first{};
  sigaction(SIGSEGV, nullptr, &first);
  g_held = true;
  for (;;) {
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
    struct sigaction now{};
    sigaction(SIGSEGV, nullptr, &now);
    if (now.sa_sigaction != first.sa_sigaction) std::abort();
  }
}

void fault() { *g_nowhere = 1; }
[[noreturn]] void throwOut() { throw std::runtime_error("thrown on a library thread"); }

enum class Wait { forIt, no };

int32_t onThread(void (*harm)(), Wait wait) {
  if (wait == Wait::forIt) {
    std::thread(harm).join();
  } else {
    std::thread([harm] {
      timespec moment{0, 200 * 1000000};
      nanosleep(&moment, nullptr);
      harm();
    }).detach();
  }
  return 1;
}

}  // namespace

extern "C" {

int32_t probe_nothing(void*, int32_t, void*, int32_t) { return 0; }

int32_t probe_hold_stderr(void*, int32_t, void*, int32_t) { return holdFile(&stderr); }
int32_t probe_hold_stdout(void*, int32_t, void*, int32_t) { return holdFile(&stdout); }

// A thread stops inside the allocator's statistics report with the main
// arena's lock held: the report writes to stderr while it holds the lock,
// and stderr is, for that moment, a stream that never returns.
int32_t probe_hold_allocator(void*, int32_t, void*, int32_t) {
  cookie_io_functions_t parking{nullptr, &parkWriting, nullptr, nullptr};
  FILE* trap = fopencookie(nullptr, "w", parking);
  if (!trap) return 0;
  setvbuf(trap, nullptr, _IONBF, 0);
  FILE* const real = stderr;
  stderr = trap;
  std::thread([] { malloc_stats(); }).detach();
  while (!g_held) sched_yield();
  stderr = real;
  return 1;
}

// Fills stderr's pipe to the brim, then a thread goes on writing to it, so
// that it waits in write(2) with stderr's lock held.  Nobody reads the pipe.
int32_t probe_fill_stderr(void*, int32_t, void*, int32_t) {
  const int own = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return 0;
  char block[4096];
  std::memset(block, 'x', sizeof block);
  while (write(own, block, sizeof block) > 0 || errno == EINTR) {
  }
  for (size_t n = sizeof block / 2; n > 0; n /= 2)
    while (write(own, block, n) > 0) {
    }
  close(own);
  std::thread([] {
    flockfile(stderr);
    g_held = true;
    std::fputs("library thread writing to a full pipe", stderr);
    parkForever();
  }).detach();
  while (!g_held) sched_yield();
  return 1;
}

// A worker thread that is still running library code when the program ends.
int32_t probe_worker(void*, int32_t, void*, int32_t) {
  std::thread(workUntilTheEnd).detach();
  while (!g_held) sched_yield();
  return 1;
}

int32_t probe_abort(void*, int32_t, void*, int32_t) { std::abort(); }

int32_t probe_throw(void*, int32_t, void*, int32_t) { throw std::runtime_error("thrown by the library"); }

// A thread of the library faults, aborts or lets an exception escape, while
// the call waits for it (the module waits) or, started by a "later_" call,
// a moment after the call has returned (the module runs on).
int32_t probe_thread_fault(void*, int32_t, void*, int32_t) { return onThread(fault, Wait::forIt); }
int32_t probe_thread_abort(void*, int32_t, void*, int32_t) { return onThread(std::abort, Wait::forIt); }
int32_t probe_thread_throw(void*, int32_t, void*, int32_t) { return onThread(throwOut, Wait::forIt); }
int32_t probe_later_thread_fault(void*, int32_t, void*, int32_t) { return onThread(fault, Wait::no); }
int32_t probe_later_thread_abort(void*, int32_t, void*, int32_t) { return onThread(std::abort, Wait::no); }
int32_t probe_later_thread_throw(void*, int32_t, void*, int32_t) { return onThread(throwOut, Wait::no); }
}
