#include "vexil/testing/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace vxtest {

namespace {

long msSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

ChildEnding runChild(const std::function<void()>& body, int deadlineSeconds) {
  ChildEnding out;
  int fds[2];
  // Close-on-exec: children started at the same time by other threads must
  // not keep this one's pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) return out;
  // Nothing buffered before the fork may be written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return out;
  }
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    body();
    _exit(127);
  }
  close(fds[1]);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const long deadline = deadlineSeconds * 1000L;
  // Until the child closes stderr (its end) or the deadline.
  for (;;) {
    const long left = deadline - msSince(start);
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[512];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.err.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int wstatus = 0;
  while (msSince(start) < deadline) {
    if (waitpid(pid, &wstatus, WNOHANG) == pid) {
      out.ended = true;
      out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      return out;
    }
    usleep(2000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &wstatus, 0);
  return out;
}

}  // namespace vxtest
