// Messages from a host to a joiner on the loopback interface, through
// SendNetMsg and the game layer, against the same sizes over a plain TCP
// stream from this process to another, side by side in one run.  Messages
// per second are the items processed; the argument is the message size.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "multiplay.h"
#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/testing/ports.h"

using namespace vx;

namespace {

constexpr int kBatch = 64;

using vxtest::freePort;

void BM_GameMessages(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  const uint16_t port = freePort();
  ::setenv("VX_NETPLAY_PORT", std::to_string(port).c_str(), 1);
  multiplay_create();
  if (net::HostNetGame(newString("bench")) != 2) {
    state.SkipWithError("cannot host");
    return;
  }
  const int32_t h = net::CreateNetPlayer(newString("h"));
  const std::string name = "bench";
  auto joiner = netplay::joinGame({INADDR_LOOPBACK, port}, &name, nullptr, 5000);
  const int32_t j = joiner ? joiner->createPlayer("j") : 0;
  if (!j) {
    state.SkipWithError("cannot join");
    return;
  }
  // The packet header is part of the message's size.
  const std::string text(size - netplay::kPacketHeader, 'm');
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) net::SendNetMsg(1, newString(text), h, j, 1);
    for (int got = 0; got < kBatch;) {
      auto m = joiner->receive();
      if (m && m->type == netplay::Message::Player) {
        ++got;
        joiner->recycle(std::move(m->packet));  // as RecvNetMsg does
      }
      else if (!m) {
        std::this_thread::yield();
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * int64_t(size));
  joiner.reset();
  multiplay_destroy();
}
BENCHMARK(BM_GameMessages)->Arg(16)->Arg(256)->Arg(4096)->Arg(60000)->UseRealTime();

// The same batches over one TCP connection to a child process that reads
// each batch whole and answers with one byte.
void BM_PlainTcp(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  int pair[2];
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    state.SkipWithError("no listener");
    return;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const int c = ::accept(listener, nullptr, nullptr);
    std::vector<char> buf(size * kBatch);
    for (;;) {
      size_t got = 0;
      while (got < buf.size()) {
        const ssize_t n = ::recv(c, buf.data() + got, buf.size() - got, 0);
        if (n <= 0) ::_exit(0);
        got += size_t(n);
      }
      const char ack = 1;
      if (::send(c, &ack, 1, 0) != 1) ::_exit(0);
    }
  }
  pair[0] = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(pair[0], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    state.SkipWithError("no connection");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return;
  }
  const int one = 1;
  ::setsockopt(pair[0], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string msg(size, 'm');
  for (auto _ : state) {
    // One send a message, as a script writes each one.
    for (int i = 0; i < kBatch; ++i) {
      size_t sent = 0;
      while (sent < size) {
        const ssize_t n = ::send(pair[0], msg.data() + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
    }
    char ack;
    if (::recv(pair[0], &ack, 1, MSG_WAITALL) != 1) {
      state.SkipWithError("reader gone");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * int64_t(size));
  ::close(pair[0]);
  ::close(listener);
  ::waitpid(child, nullptr, 0);
}
BENCHMARK(BM_PlainTcp)->Arg(16)->Arg(256)->Arg(4096)->Arg(60000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
