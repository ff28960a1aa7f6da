// Messages from a host to a joiner on the loopback interface, through
// SendNetMsg and the game layer, against the same messages over a plain TCP
// stream from this process to another.  The argument is the message size
// (the packet: from, to, type and text).
//
// Like with like: both sides send a round of 64 messages that are already
// made (the game side's as script strings, the TCP side's in buffers), both
// batched: the game layer writes up to 64 queued frames with one call (a
// large packet with nothing queued before it goes out at once, in a call of
// its own), and the TCP side hands the whole round to one gathering sendmsg.
// Both readers check every message that arrives, its count and its bytes,
// against what was sent; each message carries its sequence number.  The TCP
// reader reads each round whole and answers one byte (whether all of it was
// right).
//
// An iteration is one round of each, in alternation (which one goes first
// changes from round to round).  Counters: "vs_tcp" is the median over the
// rounds of TCP's time over ours (our rate as a fraction of TCP's: above 1,
// ours is faster), "ours_kmsg_s" and "tcp_kmsg_s" the rates at the median
// times.  Run it pinned, e.g. `taskset -c 4,5 build/net/bench_netplay`; the
// TCP reader is a child process and shares the pinning.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "multiplay.h"
#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/testing/bench_stats.h"
#include "vexil/testing/ports.h"

using namespace vx;

namespace {

constexpr int kBatch = 64;
constexpr int8_t kType = 7;

using vxtest::freePort;
using Clock = std::chrono::steady_clock;

using vxtest::median;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The packet of message `seq`: from, to, type, then a text whose first four
// bytes (when there is room) are the sequence number.
std::vector<uint8_t> packetTemplate(size_t size, int32_t from, int32_t to) {
  std::vector<uint8_t> p(size);
  put32(p.data(), uint32_t(from));
  put32(p.data() + 4, uint32_t(to));
  p[8] = uint8_t(kType);
  for (size_t i = netplay::kPacketHeader; i < size; ++i) p[i] = uint8_t('a' + i % 26);
  return p;
}

void stamp(std::vector<uint8_t>& p, uint32_t seq) {
  uint8_t s[4];
  put32(s, seq);
  std::memcpy(p.data() + netplay::kPacketHeader, s, std::min<size_t>(4, p.size() - netplay::kPacketHeader));
}

// The plain TCP side: a child process that reads each round whole, checks
// every message of it and answers 1 (all as sent) or 0.
class TcpPair {
 public:
  TcpPair(size_t size, std::vector<uint8_t> expected) : size_(size) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(listener);
      return;
    }
    child_ = ::fork();
    if (child_ == 0) serve(::accept(listener, nullptr, nullptr), std::move(expected));
    ::close(listener);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (child_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~TcpPair() {
    if (fd_ >= 0) ::close(fd_);
    if (child_ > 0) {
      if (fd_ < 0) ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }
  bool ok() const { return fd_ >= 0; }

  // One round: every message in one gathering call, then the reader's word.
  bool round(const std::vector<std::vector<uint8_t>>& msgs) {
    iovec parts[kBatch];
    for (int i = 0; i < kBatch; ++i) parts[i] = {const_cast<uint8_t*>(msgs[size_t(i)].data()), size_};
    iovec* iov = parts;
    size_t n = kBatch;
    while (n > 0) {
      msghdr m{};
      m.msg_iov = iov;
      m.msg_iovlen = n;
      ssize_t sent = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      while (n > 0 && size_t(sent) >= iov->iov_len) {
        sent -= ssize_t(iov->iov_len);
        ++iov;
        --n;
      }
      if (n > 0) {
        iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + sent;
        iov->iov_len -= size_t(sent);
      }
    }
    char word = 0;
    return ::recv(fd_, &word, 1, MSG_WAITALL) == 1 && word == 1;
  }

 private:
  [[noreturn]] void serve(int c, std::vector<uint8_t> expected) {
    std::vector<uint8_t> buf(size_ * kBatch);
    for (uint32_t seq = 0;;) {
      size_t got = 0;
      while (got < buf.size()) {
        const ssize_t n = ::recv(c, buf.data() + got, buf.size() - got, 0);
        if (n <= 0) ::_exit(0);
        got += size_t(n);
      }
      bool right = true;
      for (int i = 0; i < kBatch; ++i) {
        stamp(expected, seq++);
        right = std::memcmp(buf.data() + size_t(i) * size_, expected.data(), size_) == 0 && right;
      }
      const char word = right ? 1 : 0;
      if (::send(c, &word, 1, MSG_NOSIGNAL) != 1) ::_exit(0);
    }
  }

  size_t size_;
  pid_t child_ = -1;
  int fd_ = -1;
};

void BM_HostToJoiner(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  // The player ids are not known before the game starts; the TCP side
  // sends the same bytes with ids of its own.
  std::vector<uint8_t> tcpMsg = packetTemplate(size, 0x01020304, 0x05060708);
  TcpPair tcp(size, tcpMsg);  // before the session's threads start
  if (!tcp.ok()) {
    state.SkipWithError("no TCP connection");
    return;
  }
  const uint16_t port = freePort();
  ::setenv("VX_NETPLAY_PORT", std::to_string(port).c_str(), 1);
  multiplay_create();
  if (net::HostNetGame(newString("bench")) != 2) {
    state.SkipWithError("cannot host");
    multiplay_destroy();
    return;
  }
  const int32_t h = net::CreateNetPlayer(newString("h"));
  const std::string name = "bench";
  auto joiner = netplay::joinGame({INADDR_LOOPBACK, port}, &name, nullptr, 5000);
  const int32_t j = joiner ? joiner->createPlayer("j") : 0;
  if (!j) {
    state.SkipWithError("cannot join");
    multiplay_destroy();
    return;
  }

  std::vector<uint8_t> ourMsg = packetTemplate(size, h, j);
  std::vector<uint8_t> expected = ourMsg;
  std::vector<std::vector<uint8_t>> tcpMsgs(kBatch, tcpMsg);
  std::vector<ScriptString*> texts(kBatch);
  std::vector<double> ours, theirs, ratios;
  uint32_t ourSeq = 0, tcpSeq = 0, received = 0;
  bool right = true;

  auto ourRound = [&] {
    for (int i = 0; i < kBatch; ++i) right = net::SendNetMsg(kType, texts[size_t(i)], h, j, 1) == 1 && right;
    for (int got = 0; got < kBatch;) {
      auto m = joiner->receive();
      if (!m) {
        std::this_thread::yield();
        continue;
      }
      if (m->type != netplay::Message::Player) continue;
      stamp(expected, received++);
      right = m->packet.size() == size && std::memcmp(m->packet.data(), expected.data(), size) == 0 && right;
      joiner->recycle(std::move(m->packet));  // as RecvNetMsg does
      ++got;
    }
  };

  // The messages of a round, made before either side is timed.
  auto prepare = [&] {
    for (int i = 0; i < kBatch; ++i) {
      stamp(ourMsg, ourSeq++);
      texts[size_t(i)] = newString(std::string_view(reinterpret_cast<const char*>(ourMsg.data()) + 9, size - 9));
      stamp(tcpMsgs[size_t(i)], tcpSeq++);
    }
  };
  // A round of each untimed: both connections past their slow start.
  prepare();
  ourRound();
  right = tcp.round(tcpMsgs) && right;

  for (auto _ : state) {
    prepare();
    double t[2];
    const bool oursFirst = ours.size() % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      const bool isOurs = (k == 0) == oursFirst;
      const auto t0 = Clock::now();
      if (isOurs)
        ourRound();
      else
        right = tcp.round(tcpMsgs) && right;
      t[isOurs ? 0 : 1] = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    ours.push_back(t[0]);
    theirs.push_back(t[1]);
    ratios.push_back(t[1] / t[0]);
    if (!right) {
      state.SkipWithError("a message did not arrive as sent");
      break;
    }
  }
  joiner.reset();
  multiplay_destroy();
  if (!right) return;
  state.counters["vs_tcp"] = median(ratios);
  state.counters["ours_kmsg_s"] = kBatch / median(ours) / 1000;
  state.counters["tcp_kmsg_s"] = kBatch / median(theirs) / 1000;
  state.counters["rounds"] = double(ratios.size());
}
BENCHMARK(BM_HostToJoiner)->Arg(16)->Arg(256)->Arg(4096)->Arg(60000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
