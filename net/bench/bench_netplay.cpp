// 1 KiB messages from a host to a joiner on the loopback interface: through
// SendNetMsg and the game layer, against the same bytes over a plain TCP
// stream pair, side by side.  Messages per second are the items processed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "multiplay.h"
#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/sockets.h"
#include "vexil/testing/ports.h"

using namespace vx;

namespace {

constexpr int kBatch = 64;
constexpr size_t kMessage = 1024;

using vxtest::freePort;

void BM_GameMessages(benchmark::State& state) {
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
  const std::string text(kMessage, 'm');
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) net::SendNetMsg(1, newString(text), h, j, 1);
    for (int got = 0; got < kBatch;) {
      auto m = joiner->receive();
      if (m && m->type == netplay::Message::Player) ++got;
      else if (!m) std::this_thread::yield();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  joiner.reset();
  multiplay_destroy();
}
BENCHMARK(BM_GameMessages)->UseRealTime();

void BM_PlainStream(benchmark::State& state) {
  sockets_create();
  const int32_t port = freePort();
  const int32_t server = net::CreateTCPServer(port);
  net::TCPTimeouts(5000, 5000);
  const int32_t client = net::OpenTCPStream(newString("127.0.0.1"), port, 0);
  const int32_t accepted = net::AcceptTCPStream(server);
  vxTCPStream *out = nullptr, *in = nullptr;
  for (vxTCPStream* s : vxTCPStream::live()) {
    if (s->handle() == client) out = s;
    if (s->handle() == accepted) in = s;
  }
  if (!out || !in) {
    state.SkipWithError("no stream pair");
    return;
  }
  std::string buf(kMessage, 'm');
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) out->write(buf.data(), int32_t(kMessage));
    for (int i = 0; i < kBatch; ++i) in->read(buf.data(), int32_t(kMessage));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  sockets_destroy();
}
BENCHMARK(BM_PlainStream)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
