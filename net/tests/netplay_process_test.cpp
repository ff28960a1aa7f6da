// Two and three runtime processes in one game on the loopback interface:
// each is a netplay_peer driven through pipes; their transcripts are checked.
// The set-up dialog's tests need an X server and xdotool (the .xvfb entry
// gives them Xvfb) and are skipped elsewhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/setup_dialog_sdl.h"

// After the test framework: the X headers define macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "vexil/testing/bench_stats.h"
#include "vexil/testing/ports.h"
#include "vexil/testing/wait.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using vxtest::freePort;

class Peer {
 public:
  // `maxFiles`: the process's descriptor limit, when not 0.
  explicit Peer(uint16_t port, const char* option = nullptr, rlim_t maxFiles = 0) {
    // A peer that has died shows as a failed expectation with its transcript,
    // not as this process killed by a write to its closed input.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("VX_NETPLAY_PORT=", 0) != 0) env.push_back(*e);
    env.push_back("VX_NETPLAY_PORT=" + std::to_string(port));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(VX_NETPLAY_PEER), const_cast<char*>(option), nullptr};
    // The child takes the limit over; ours is put back at once.
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    if (maxFiles) {
      rlimit low = saved;
      low.rlim_cur = maxFiles;
      EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    }
    EXPECT_EQ(posix_spawn(&pid_, VX_NETPLAY_PEER, &fa, nullptr, argv, envp.data()), 0);
    if (maxFiles) ::setrlimit(RLIMIT_NOFILE, &saved);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    reader_ = std::thread([this] { read(); });
  }
  ~Peer() {
    if (alive_) {
      say("exit");
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(in_);
    reader_.join();
    ::close(out_);
  }
  void say(const std::string& line) {
    const std::string l = line + "\n";
    (void)!::write(in_, l.data(), l.size());
  }
  // Seconds of CPU the process has used so far.
  double cpuSeconds() const { return vxtest::cpuSeconds(pid_); }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    alive_ = false;
  }
  // The next line after those already taken that matches `re`, within `bound`:
  // the match and its groups, copied (the reader thread may move the lines
  // once the lock is let go); lines passed over are kept for `seen`.
  std::optional<std::vector<std::string>> expect(const std::string& re,
                                                 std::chrono::milliseconds bound = vxtest::kPatience) {
    const std::regex r(re);
    std::unique_lock lock(mu_);
    const auto end = Clock::now() + bound;
    for (;;) {
      while (next_ < lines_.size()) {
        const std::string& l = lines_[next_++];
        std::smatch m;
        if (std::regex_match(l, m, r)) return std::vector<std::string>(m.begin(), m.end());
      }
      if (cv_.wait_until(lock, end) == std::cv_status::timeout && next_ == lines_.size()) return std::nullopt;
    }
  }
  // Every line matching `re` so far (since the mark).
  std::vector<std::string> seen(const std::string& re) {
    const std::regex r(re);
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (size_t i = from_; i < lines_.size(); ++i)
      if (std::regex_match(lines_[i], r)) out.push_back(lines_[i]);
    return out;
  }
  // Whether the process has printed `line` since the mark (in any order
  // with the others), within `bound`.
  bool said(const std::string& line, std::chrono::milliseconds bound = vxtest::kPatience) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [&] {
      return std::find(lines_.begin() + std::ptrdiff_t(from_), lines_.end(), line) != lines_.end();
    });
  }
  // Sets the port of the games the process starts from now on (the answer
  // is `expect`ed: "port PORT"); what it printed so far is no longer looked
  // at by `expect`, `seen` or `said`.
  void newGame(uint16_t port) {
    {
      std::lock_guard lock(mu_);
      from_ = next_ = lines_.size();
    }
    say("port " + std::to_string(port));
  }
  int32_t start(const std::string& cmd) {
    say(cmd);
    auto m = expect("started (\\d+)");
    return m ? std::stoi((*m)[1]) : -1;
  }
  int32_t create(const std::string& name) {
    say("create " + name);
    auto m = expect("player " + name + " (-?\\d+)");
    return m ? std::stoi((*m)[1]) : 0;
  }
  std::string transcript() {
    std::lock_guard lock(mu_);
    std::string all;
    int status = 0;
    if (alive_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      alive_ = false;
      all += WIFSIGNALED(status) ? "(ended by signal " + std::to_string(WTERMSIG(status)) + ")\n"
                                 : "(ended with " + std::to_string(WEXITSTATUS(status)) + ")\n";
    }
    for (const auto& l : lines_) all += l + "\n";
    return all;
  }

 private:
  void read() {
    std::string pending;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_, buf, sizeof buf)) > 0) {
      pending.append(buf, size_t(n));
      std::lock_guard lock(mu_);
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        lines_.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
      cv_.notify_all();
    }
  }
  pid_t pid_ = 0;
  int in_ = -1, out_ = -1;
  bool alive_ = true;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  size_t next_ = 0;
  size_t from_ = 0;  // the first line of the present game
};

std::string msg(int type, int32_t from, int32_t to, const std::string& data = "") {
  return "msg " + std::to_string(type) + " " + std::to_string(from) + " " + std::to_string(to) + " " + data;
}

class net_Processes : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = freePort();
    H.emplace(port_);
    ASSERT_EQ(H->start("host g"), 2);
    h = H->create("h");
    J1.emplace(port_);
    ASSERT_EQ(J1->start("join g 127.0.0.1"), 1);
    j1 = J1->create("j1");
    ASSERT_TRUE(H->expect(msg(100, j1, 0)));
    J2.emplace(port_);
    ASSERT_EQ(J2->start("join g 127.0.0.1"), 1);
    j2 = J2->create("j2");
    ASSERT_GT(h, 0);
    ASSERT_GT(j1, 0);
    ASSERT_GT(j2, 0);
    for (Peer* p : {&*H, &*J1}) ASSERT_TRUE(p->expect(msg(100, j2, 0))) << p->transcript();
  }
  void TearDown() override {
    if (HasFailure()) {
      for (auto* p : {&H, &J1, &J2})
        if (*p) std::printf("--- transcript\n%s", (*p)->transcript().c_str());
    }
    J2.reset();
    J1.reset();
    H.reset();
  }
  uint16_t port_ = 0;
  std::optional<Peer> H, J1, J2;
  int32_t h = 0, j1 = 0, j2 = 0;
};

TEST_F(net_Processes, JoinersLearnPlayersAndMessagesReachTheirPlayers) {
  // J2 heard of h and j1 first, as players already in the game.
  const auto early = J2->seen("msg .*");
  ASSERT_GE(early.size(), 2u);
  EXPECT_EQ(early[0], msg(100, h, 0));
  EXPECT_EQ(early[1], msg(100, j1, 0));
  EXPECT_EQ(J1->seen("msg 100 .*").size(), 2u) << J1->transcript();  // h, then j2
  EXPECT_TRUE(J1->seen(msg(100, j1, 0)).empty());

  J1->say("send 200 " + std::to_string(j1) + " " + std::to_string(j2) + " hi");
  ASSERT_TRUE(J2->expect(msg(-56, j1, j2, "hi")));
  J1->say("send 300 " + std::to_string(j1) + " " + std::to_string(j2) + " x");
  ASSERT_TRUE(J2->expect(msg(44, j1, j2, "x")));
  J1->say("send 0 " + std::to_string(j1) + " " + std::to_string(j2) + " zero");
  J1->say("send 7 " + std::to_string(j1) + " 0 all");
  ASSERT_TRUE(H->expect(msg(7, j1, 0, "all")));
  ASSERT_TRUE(J2->expect(msg(7, j1, 0, "all")));
  J1->say("send 8 " + std::to_string(j1) + " " + std::to_string(h));
  ASSERT_TRUE(H->expect(msg(8, j1, h, "")));
  EXPECT_TRUE(J2->seen("msg 0 .*").empty());
  EXPECT_TRUE(J1->seen("msg 7 .*").empty());
  EXPECT_EQ(H->seen("msg 7 .*").size(), 1u);
}

TEST_F(net_Processes, AKilledJoinerIsReportedGone) {
  J1->kill();
  EXPECT_TRUE(H->expect(msg(101, j1, 0), 8s));
  EXPECT_TRUE(J2->expect(msg(101, j1, 0), 8s));
}

TEST_F(net_Processes, AStoppingJoinerIsReportedGone) {
  J2->say("stop");
  ASSERT_TRUE(J2->expect("stopped"));
  EXPECT_TRUE(H->expect(msg(101, j2, 0), 3s));
  EXPECT_TRUE(J1->expect(msg(101, j2, 0), 3s));
}

TEST_F(net_Processes, TheOldestJoinerTakesOverFromALeavingHost) {
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill);
    if (kill) {
      TearDown();
      SetUp();
      H->kill();
    } else {
      H->say("stop");
    }
    ASSERT_TRUE(J1->expect(msg(101, h, 0)));
    ASSERT_TRUE(J1->expect(msg(102, -1, 0)));
    ASSERT_TRUE(J2->expect(msg(101, h, 0)));
    J2->say("send 5 " + std::to_string(j2) + " " + std::to_string(j1) + " still");
    ASSERT_TRUE(J1->expect(msg(5, j2, j1, "still")));
    J1->say("send 6 " + std::to_string(j1) + " 0 here");
    ASSERT_TRUE(J2->expect(msg(6, j1, 0, "here")));
    EXPECT_EQ(J1->seen("msg 102 .*").size(), 1u);
    EXPECT_TRUE(J2->seen("msg 102 .*").empty());
  }
}

TEST_F(net_Processes, LosingHostAndSuccessorLosesTheGame) {
  J1->kill();
  H->kill();
  // J2 may see j1 go first (the host relayed it) and become host itself, or
  // lose the host first and fail to reach j1: either way within the bound.
  auto m = J2->expect("msg (200|102) .*", 3s + 5s);
  ASSERT_TRUE(m);
}


// Descriptors run out at the host while connections keep coming: the host
// does not spin on its listener, and once descriptors free a joiner gets in.
TEST(net_ProcessLimits, AHostOutOfDescriptorsRestsAndTakesJoinersAgainLater) {
  const uint16_t port = freePort();
  Peer host(port, nullptr, 32);
  ASSERT_EQ(host.start("host g"), 2);
  std::vector<int> raw;
  for (int i = 0; i < 60; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    raw.push_back(fd);
  }
  std::this_thread::sleep_for(300ms);
  const double before = host.cpuSeconds();
  std::this_thread::sleep_for(2s);
  const double used = host.cpuSeconds() - before;
  EXPECT_GE(used, 0.0);
  EXPECT_LT(used, 0.3) << "seconds of CPU in 2 s";
  for (int fd : raw) ::close(fd);
  Peer joiner(port);
  EXPECT_EQ(joiner.start("join g 127.0.0.1"), 1);
  const int32_t j = joiner.create("j");
  EXPECT_GT(j, 0);
  EXPECT_TRUE(host.expect(msg(100, j, 0)));
}

// Descriptors run out at the host while idle connections keep coming
// faster than the host's time limit for a HELLO clears them: the oldest
// idle one gives its descriptor up, and a real joiner gets in during the
// flood.
TEST(net_ProcessLimits, AJoinerGetsInWhileIdleConnectionsExhaustTheHost) {
  const uint16_t port = freePort();
  Peer host(port, nullptr, 32);
  ASSERT_EQ(host.start("host g"), 2);
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  std::thread flood([&] {
    std::deque<int> open;
    while (!stop) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 1) ++made;
      }
      open.push_back(fd);
      // Idle connections held on this side; the host lets go of its own.
      while (open.size() > 200) {
        ::close(open.front());
        open.pop_front();
      }
      // Pacing of the flood: several connections per hello time-out.
      std::this_thread::sleep_for(2ms);
    }
    for (int fd : open) ::close(fd);
  });
  // The host's descriptors are gone once more connections came than it has.
  const auto deadline = Clock::now() + 30s;
  while (made < 100 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_GE(made.load(), 100);
  const int before = made;
  Peer joiner(port);
  // The joiner's connection waits behind those of the flood queued before
  // it, and a busy machine may serve them slower than the join's own time
  // bound allows: a join that ran out of time is tried again, the flood
  // going on, until one gets in.
  std::optional<std::vector<std::string>> started;
  const auto joinBy = Clock::now() + 60s;
  do {
    joiner.say("join g 127.0.0.1");
    started = joiner.expect("started (\\d+)", 30s);
  } while (started && (*started)[1] == "0" && Clock::now() < joinBy);
  int32_t j = 0;
  if (started) {
    EXPECT_EQ(std::stoi((*started)[1]), 1);
    j = joiner.create("j");
    EXPECT_GT(j, 0);
    EXPECT_TRUE(host.expect(msg(100, j, 0), 20s));
  }
  const int during = made - before;
  stop = true;
  flood.join();
  ASSERT_TRUE(started) << joiner.transcript();
  EXPECT_GT(during, 0) << "the flood went on while the joiner came in";
}

// Machines failing while a game goes on: after each the survivors are one
// game with one host, the oldest survivor, whose players are all known; a
// machine joining late finds it on the game port, and messages reach
// everyone.  Each case runs many times: the failures it guards against were
// races that showed in some runs only.  The machines that come through a
// run stop their game and serve in the next one, as a runtime may start a
// game after another has ended; only those killed are replaced, by new
// processes started a run ahead (a process takes a while to come up).  The
// oldest stand first, where the failures fall.
TEST(net_ProcessFailures, SurvivorsFormOneGameThatLateJoinersFind) {
  const struct {
    const char* what;
    int machines;
    std::vector<int> killed;  // in join order, 0 the host
  } cases[] = {
      {"the host killed", 3, {0}},
      {"the host and the next in line killed together", 4, {0, 1}},
  };
  constexpr int kRuns = 20;
  std::deque<std::unique_ptr<Peer>> spare;  // out of a game, oldest first
  for (size_t ci = 0; ci < std::size(cases); ++ci) {
    const auto& c = cases[ci];
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run));
      // The processes of the next run, its late joiner one of them.
      const size_t nextNeeds = run + 1 < kRuns               ? size_t(c.machines) + 1
                               : ci + 1 < std::size(cases) ? size_t(cases[ci + 1].machines) + 1
                                                           : 0;
      const uint16_t port = freePort();
      std::vector<std::unique_ptr<Peer>> m;
      for (int i = 0; i <= c.machines; ++i) {  // the last one joins late
        if (spare.empty()) {
          m.push_back(std::make_unique<Peer>(port));
        } else {
          m.push_back(std::move(spare.front()));
          spare.pop_front();
        }
      }
      // The next run's new processes come up while this one goes on.
      std::vector<std::unique_ptr<Peer>> fresh;
      while (size_t(c.machines) - c.killed.size() + 1 + fresh.size() < nextNeeds)
        fresh.push_back(std::make_unique<Peer>(port));
      for (auto& p : m) p->newGame(port);
      for (auto& p : m) ASSERT_TRUE(p->expect("port " + std::to_string(port))) << p->transcript();
      std::unique_ptr<Peer> late = std::move(m.back());
      m.pop_back();
      std::vector<int32_t> id;
      for (int i = 0; i < c.machines; ++i) {
        ASSERT_EQ(m[size_t(i)]->start(i == 0 ? "host g" : "join g 127.0.0.1"), i == 0 ? 2 : 1);
        id.push_back(m[size_t(i)]->create("p" + std::to_string(i)));
        ASSERT_GT(id.back(), 0);
        for (int k = 0; k < i; ++k) ASSERT_TRUE(m[size_t(k)]->said(msg(100, id.back(), 0)));
      }
      for (int k : c.killed) m[size_t(k)]->kill();
      std::vector<int> alive;
      for (int i = 0; i < c.machines; ++i)
        if (std::find(c.killed.begin(), c.killed.end(), i) == c.killed.end()) alive.push_back(i);
      Peer& newHost = *m[size_t(alive.front())];
      ASSERT_TRUE(newHost.said(msg(102, -1, 0))) << newHost.transcript();
      for (int i : alive) {
        for (int k : c.killed) EXPECT_TRUE(m[size_t(i)]->said(msg(101, id[size_t(k)], 0)));
        if (i != alive.front()) {
          EXPECT_TRUE(m[size_t(i)]->seen("msg 102 .*").empty());
        }
      }
      // The new host may announce itself before it holds the game port: a
      // killed host's listener goes only once the kernel has closed it, which
      // a busy machine may put off past the new host's first tries.  Until
      // then a join is refused, so the late joiner tries again.
      int32_t joined = 0;
      vxtest::waitUntil([&] { return (joined = late->start("join g 127.0.0.1")) != 0; }, vxtest::kPatience, 50ms);
      ASSERT_EQ(joined, 1) << newHost.transcript();
      const int32_t l = late->create("late");
      ASSERT_GT(l, 0);
      for (int i : alive) EXPECT_TRUE(late->said(msg(100, id[size_t(i)], 0)));
      late->say("send 9 " + std::to_string(l) + " 0 hello");
      for (int i : alive) {
        Peer& p = *m[size_t(i)];
        EXPECT_TRUE(p.said(msg(9, l, 0, "hello"))) << p.transcript();
        p.say("send 8 " + std::to_string(id[size_t(i)]) + " " + std::to_string(l) + " back");
        EXPECT_TRUE(late->said(msg(8, id[size_t(i)], l, "back")));
      }
      // Nobody else was reported gone, and the late joiner heard of no one else.
      for (int i : alive) EXPECT_EQ(m[size_t(i)]->seen("msg 101 .*").size(), c.killed.size());
      EXPECT_EQ(late->seen("msg 100 .*").size(), alive.size());
      if (HasFailure()) return;
      // The game ends, the late joiner leaving first and the host last.
      std::vector<Peer*> leaving{late.get()};
      for (auto i = alive.rbegin(); i != alive.rend(); ++i) leaving.push_back(m[size_t(*i)].get());
      for (Peer* p : leaving) {
        p->say("stop");
        ASSERT_TRUE(p->expect("stopped")) << p->transcript();
      }
      for (int i : alive) spare.push_back(std::move(m[size_t(i)]));
      spare.push_back(std::move(late));
      for (auto& p : fresh) spare.push_back(std::move(p));
    }
  }
}

// --- the set-up dialog in a runtime on a real X server, as a user works it ---

using vx::net::DialogLayout;
using vx::net::DialogRect;

class net_DialogX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!std::getenv("DISPLAY") || !driver || std::string(driver) != "x11" ||
        std::system("xdotool version > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11, an X display and xdotool";
    // A window gone by the time it is read is an answer, not a fatal error.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // A busy server may be slow to take a connection.
    ASSERT_TRUE(vxtest::waitUntil([&] { return (dpy_ = XOpenDisplay(nullptr)) != nullptr; }, vxtest::kPatience,
                                  100ms));
    port_ = freePort();
  }
  void TearDown() override {
    if (HasFailure()) {
      for (auto* p : {&D, &H, &J})
        if (*p) std::printf("--- transcript\n%s", (*p)->transcript().c_str());
    }
    // What the dialog showed when the test failed: net_dialog_failure.ppm
    // in the folder the test ran in.
    if (HasFailure() && win_) {
      if (XImage* img = XGetImage(dpy_, win_, 0, 0, DialogLayout::kWidth, DialogLayout::kHeight, AllPlanes,
                                  ZPixmap)) {
        if (FILE* f = std::fopen("net_dialog_failure.ppm", "wb")) {
          std::fprintf(f, "P6 %d %d 255\n", img->width, img->height);
          for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x) {
              const unsigned long p = XGetPixel(img, x, y);
              const unsigned char rgb[3] = {uint8_t((p & img->red_mask) >> 16), uint8_t((p & img->green_mask) >> 8),
                                            uint8_t(p & img->blue_mask)};
              std::fwrite(rgb, 1, 3, f);
            }
          std::fclose(f);
        }
        XDestroyImage(img);
      }
    }
    // A peer still in its dialog reads no more lines.
    if (D && win_) D->kill();
    D.reset();
    H.reset();
    J.reset();
    if (dpy_) XCloseDisplay(dpy_);
  }

  // Asks the runtime peer for the dialog and waits until its window shows.
  void openDialog() {
    if (!D) D.emplace(port_, "--window");
    // A dialog that has just ended may still show for a moment: its window
    // is never taken for the new one.
    for (Window w : dialogWindows(false)) stale_.insert(w);
    D->say("dialog");
    win_ = 0;
    // The same window found twice, mapped: not one on its way out.
    ASSERT_TRUE(waitFor([&] {
      const Window found = findDialog();
      const bool same = found != 0 && found == win_ && dialogUp();
      win_ = found;
      return same;
    })) << "no dialog window";
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(dpy_, win_, &a));
    EXPECT_EQ(a.width, DialogLayout::kWidth);
    EXPECT_EQ(a.height, DialogLayout::kHeight);
    // A window just mapped may miss the first input: the drop-down is
    // opened and closed again until the picture shows that it took both.
    ASSERT_TRUE(until(
        [&] {
          if (const Window found = findDialog()) win_ = found;
          (void)!std::system(("xdotool windowfocus " + std::to_string(win_) + " 2>/dev/null").c_str());
          click(l.connectionBox);
        },
        [&] { return dropShown(); }))
        << "the dialog takes no clicks";
    ASSERT_TRUE(until([&] { click(l.connectionBox); }, [&] { return !dropShown(); }));
  }
  // The windows with the dialog's title (only the mapped ones if asked).
  static std::vector<Window> dialogWindows(bool onlyVisible) {
    const std::string cmd = std::string("xdotool search ") + (onlyVisible ? "--onlyvisible " : "") +
                            "--name '^Start Multiplayer Game$' 2>/dev/null";
    std::vector<Window> found;
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return found;
    unsigned long id = 0;
    while (std::fscanf(f, "%lu", &id) == 1) found.push_back(Window(id));
    ::pclose(f);
    return found;
  }
  // The newest mapped dialog window opened since the last request, or 0.
  Window findDialog() const {
    Window last = 0;
    for (Window w : dialogWindows(true))
      if (!stale_.count(w)) last = w;
    return last;
  }
  // Repeats an action until its effect shows (a window just mapped, or a
  // loaded machine, may miss an input).
  static bool until(const std::function<void()>& act, const std::function<bool()>& seen) {
    for (int i = 0; i < 5; ++i) {
      act();
      if (waitFor(seen, i < 4 ? 6s : vxtest::kPatience)) return true;
    }
    return false;
  }
  // The open list: white but for the highlighted row.
  bool dropShown() {
    const DialogRect r = l.dropList(2);
    return count(r, [](uint32_t c) { return c == 0xFFFFFF; }) > r.w * r.h / 4;
  }
  // The dialog's result, once it has ended.
  int32_t result(std::chrono::milliseconds bound = vxtest::kPatience) {
    auto m = D->expect("started (\\d+)", bound);
    if (m) {
      if (win_) stale_.insert(win_);
      win_ = 0;
    }
    return m ? std::stoi((*m)[1]) : -1;
  }
  // Repeats an action that ends the dialog until it has ended (a click
  // the window never took leaves it up): its result.
  int32_t endWith(const std::function<void()>& act) {
    for (int i = 0; i < 4; ++i) {
      act();
      const int32_t r = result(6s);
      if (r != -1) return r;
      if (!dialogUp()) return result();
    }
    act();
    return result();
  }
  // Whether the dialog's window still shows.
  bool dialogUp() {
    XWindowAttributes a{};
    return win_ && XGetWindowAttributes(dpy_, win_, &a) && a.map_state == IsViewable;
  }

  static bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds bound = vxtest::kPatience) {
    return vxtest::waitUntil(ready, bound, 50ms);
  }
  static void xdo(const std::string& args) {
    const std::string cmd = "xdotool " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // A click the window misses (or a window gone) shows in what the test
  // checks next, which waits and clicks again where that is safe.
  void clickAt(int x, int y, int clicks = 1) {
    const std::string cmd = "xdotool mousemove --window " + std::to_string(win_) + " " + std::to_string(x) + " " +
                            std::to_string(y) + " click --repeat " + std::to_string(clicks) + " --delay 60 1";
    if (std::system(cmd.c_str()) != 0) std::printf("failed: %s\n", cmd.c_str());
  }
  void click(const DialogRect& r, int row = -1, int clicks = 1) {
    clickAt(r.x + r.w / 2, row < 0 ? r.y + r.h / 2 : r.y + 2 + row * DialogLayout::kItemHeight + 6, clicks);
  }

  // Pixels of the dialog's window as 0xRRGGBB: the share in one colour and
  // the count of dark ones (text) inside a rectangle.
  template <typename F>
  int count(const DialogRect& r, F&& test) {
    XImage* img = XGetImage(dpy_, win_, r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
    if (!img) return -1;
    int n = 0;
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        n += test(uint32_t(((p & img->red_mask) >> 16) << 16 | ((p & img->green_mask) >> 8) << 8 |
                           (p & img->blue_mask)));
      }
    XDestroyImage(img);
    return n;
  }
  bool white(const DialogRect& r) {
    const DialogRect in{r.x + 2, r.y + 2, r.w - 4, r.h - 4};
    return count(in, [](uint32_t c) { return c == 0xFFFFFF; }) > in.w * in.h / 2;
  }
  int ink(const DialogRect& r) {
    return count(r, [](uint32_t c) { return ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 3 * 0x60; });
  }
  // TCP/IP chosen from the drop-down with the mouse; the dialog then lists
  // the games and takes a name.
  void chooseTcpIp() {
    ASSERT_TRUE(until(
        [&] {
          if (!dropShown() && !waitFor([&] { return dropShown(); }, 500ms))
            if (!until([&] { click(l.connectionBox); }, [&] { return dropShown(); })) return;
          click(l.dropList(2), 1);
        },
        [&] { return white(l.nameEdit); }))
        << "TCP/IP was not taken";
  }
  // A name typed into the name field: it is clicked and typed into again
  // while it shows nothing.
  // (Inside the field's frame, which is dark itself; the caret alone is
  // less ink than a letter.)
  void typeName(const std::string& name) {
    const DialogRect in{l.nameEdit.x + 3, l.nameEdit.y + 3, l.nameEdit.w - 6, l.nameEdit.h - 6};
    ASSERT_TRUE(until(
        [&] {
          if (ink(in) > 30) return;
          click(l.nameEdit);
          xdo("type --delay 60 " + name);
        },
        [&] { return ink(in) > 30; }))
        << "the name was not typed";
  }

  const vx::net::DialogLayout& l = vx::net::dialogLayout();
  Display* dpy_ = nullptr;
  Window win_ = 0;
  std::set<Window> stale_;  // windows of dialogs asked for before the open one
  uint16_t port_ = 0;
  std::optional<Peer> D, H, J;
};

TEST_F(net_DialogX11, HostsAGameTypedIntoTheDialog) {
  openDialog();
  chooseTcpIp();
  typeName("Beta");
  ASSERT_EQ(endWith([&] { xdo("key Return"); }), 2);

  // The game is there for others: a joiner finds it by name, and the
  // dialog's program sees the joiner's player.
  J.emplace(port_);
  ASSERT_EQ(J->start("join Beta 127.0.0.1"), 1);
  const int32_t j = J->create("j");
  ASSERT_GT(j, 0);
  ASSERT_TRUE(D->expect(msg(100, j, 0)));
}

TEST_F(net_DialogX11, JoinsAListedGameByDoubleClickAndCancels) {
  H.emplace(port_);
  ASSERT_EQ(H->start("host Alpha"), 2);
  openDialog();
  chooseTcpIp();
  const DialogRect row0{l.gameList.x + 2, l.gameList.y + 2, l.gameList.w - 4, DialogLayout::kItemHeight};
  ASSERT_TRUE(waitFor([&] { return white(l.gameList) && ink(row0) > 10; })) << "the game is not listed";
  ASSERT_EQ(endWith([&] { click(l.gameList, 0, 2); }), 1);
  const int32_t d = D->create("d");
  ASSERT_GT(d, 0);
  ASSERT_TRUE(H->expect(msg(100, d, 0)));
  D->say("stop");
  ASSERT_TRUE(D->expect("stopped"));

  // Again, and Cancel: nothing is joined; then Escape.
  openDialog();
  chooseTcpIp();
  EXPECT_EQ(endWith([&] { click(l.cancelButton); }), 0);
  openDialog();
  EXPECT_EQ(endWith([&] { xdo("key Escape"); }), 0);
  D->say("create e");
  EXPECT_TRUE(D->expect("error Multiplayer game not started"));
}

}  // namespace
