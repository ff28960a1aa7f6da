// Figures the benchmarks that time their own rounds share: the calling
// thread's CPU time and the median of a set of times.
#pragma once

#include <time.h>

#include <algorithm>
#include <vector>

namespace vxtest {

// The CPU time the calling thread has used, in seconds.
inline double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The middle value (the mean of the two middle ones for an even count);
// 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace vxtest
