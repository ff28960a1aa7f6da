// Figures the benchmarks that time their own rounds share: the CPU time of
// the calling thread or of another process, and the median of a set of
// times.
#pragma once

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vxtest {

// The CPU time the calling thread has used, in seconds.
inline double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The CPU time (user and system) process `pid` has used, in seconds; with
// `thread`, that of its thread of that id alone.  -1 once it is gone.
inline double cpuSeconds(pid_t pid, pid_t thread = 0) {
  const std::string dir = "/proc/" + std::to_string(pid) + (thread ? "/task/" + std::to_string(thread) : "");
  std::ifstream f(dir + "/stat");
  std::string line;
  if (!std::getline(f, line)) return -1;
  // The name in parentheses may hold blanks; the fields after it start with
  // the third (state), so utime and stime are the 12th and 13th there.
  const size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream rest(line.substr(nameEnd + 1));
  std::string field;
  for (int i = 3; i <= 13 && rest >> field; ++i) {
  }
  long long utime = 0, stime = 0;
  if (!(rest >> utime >> stime)) return -1;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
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
