// A child process run to its end under a deadline of its own, its stderr
// collected, so that a hang fails the test instead of stalling it.
#pragma once

#include <functional>
#include <string>

namespace vxtest {

struct ChildEnding {
  bool ended = false;  // before the deadline
  int status = -1;     // exit status, or 128 + signal when killed by one
  std::string err;     // all it wrote to stderr
};

// Forks; the child runs `body` with its stderr in a pipe (body ends it with
// _exit or exec).  Reads the pipe until the child closes it, then waits for
// the child's end; past `deadlineSeconds` the child is killed and `ended`
// stays false.  Safe to call from several threads at once.
ChildEnding runChild(const std::function<void()>& body, int deadlineSeconds);

}  // namespace vxtest
