// Two and three runtime processes in one game on the loopback interface:
// each is a netplay_peer driven through pipes; their transcripts are checked.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class Peer {
 public:
  explicit Peer(uint16_t port) {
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
    char* argv[] = {const_cast<char*>(VX_NETPLAY_PEER), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, VX_NETPLAY_PEER, &fa, nullptr, argv, envp.data()), 0);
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
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    alive_ = false;
  }
  // The next line after those already taken that matches `re`, within `bound`;
  // lines passed over are kept for `seen`.
  std::optional<std::smatch> expect(const std::string& re, std::chrono::milliseconds bound = 10s) {
    const std::regex r(re);
    std::unique_lock lock(mu_);
    const auto end = Clock::now() + bound;
    for (;;) {
      while (next_ < lines_.size()) {
        const std::string& l = lines_[next_++];
        std::smatch m;
        if (std::regex_match(l, m, r)) return m;
      }
      if (cv_.wait_until(lock, end) == std::cv_status::timeout && next_ == lines_.size()) return std::nullopt;
    }
  }
  // Every line matching `re` so far.
  std::vector<std::string> seen(const std::string& re) {
    const std::regex r(re);
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (std::regex_match(l, r)) out.push_back(l);
    return out;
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

}  // namespace
