// A multiplayer session as a host and as a joiner, on the fake transport:
// the input is a list of steps (new connections, bytes or decoded frames
// from them, clock turns, the script's own calls).  Nothing may crash, and
// the session's bounds must hold after every step: connections waiting to
// join, the bytes held for them, the players of the game and their ids.
#include <cstdlib>

#include "fuzz_support.h"
#include "netplay/netplay.h"

using namespace vx::netplay;
using vx::fuzz::Input;

namespace {

void check(Session& s) {
  const Stats st = s.stats();
  if (st.pendingPeers > kMaxPending || st.pendingBytes > kPendingCap + 2 * kMaxJoinFrame) std::abort();
  const auto players = s.players();
  if (players.size() > kMaxMachines * kMaxPlayersPerMachine) std::abort();
  // No id a host could not have handed out, whoever is host by now.
  for (const auto& p : players)
    if (!validPlayerId(p.id)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  // The joiner's game: the host (machine 1) with one player, this machine 2.
  const JoinAccept accept{2, 1, {{1, 0, 1}, {2, 0, 2}}, {{5, 1, "h"}}};
  auto fake = in.u8() & 1 ? FakeTransport::joiner(accept) : FakeTransport::host();
  Session& s = fake->session();
  std::vector<size_t> conns;
  if (!s.isHost()) conns.push_back(0);
  std::vector<int32_t> mine;
  while (!in.empty()) {
    switch (in.u8() % 7) {
      case 0:
        if (conns.size() < 200) conns.push_back(fake->connect());
        break;
      case 1: {  // raw bytes from a connection
        if (conns.empty()) break;
        const size_t c = conns[in.u8() % conns.size()];
        const size_t n = std::min<size_t>(in.u16() % 2048, in.size());
        fake->feed(c, in.data(), n);
        for (size_t i = 0; i < n; ++i) in.u8();
        break;
      }
      case 2: {  // one frame whose body decodes, framed as a peer frames it
        if (conns.empty()) break;
        const size_t c = conns[in.u8() % conns.size()];
        const size_t n = std::min<size_t>(in.u16() % 4096, in.size());
        Frame f;
        if (decode(in.data(), n, f) == Parse::Ok) {
          const auto bytes = encode(f);
          fake->feed(c, bytes.data(), bytes.size());
        }
        for (size_t i = 0; i < n; ++i) in.u8();
        break;
      }
      case 3:
        fake->turn();
        break;
      case 4:  // the script makes a player (a joiner would wait for its host)
        if (s.isHost() && mine.size() < 8) {
          if (const int32_t id = s.createPlayer(std::string(in.u8() % 8, 'p'))) mine.push_back(id);
        }
        break;
      case 5: {  // the script sends to a player it knows, or to all
        if (mine.empty()) break;
        const int32_t from = mine[in.u8() % mine.size()];
        const auto players = s.players();
        const int32_t to = players.empty() || in.u8() & 1 ? 0 : players[in.u8() % players.size()].id;
        std::vector<uint8_t> packet(kPacketHeader + in.u8() % 64, 'm');
        for (int i = 0; i < 4; ++i) {
          packet[size_t(i)] = uint8_t(uint32_t(from) >> (8 * i));
          packet[size_t(4 + i)] = uint8_t(uint32_t(to) >> (8 * i));
        }
        packet[8] = 1;
        s.send(from, to, in.u8() & 1, packet);
        break;
      }
      case 6:
        while (s.receive()) {
        }
        break;
    }
    check(s);
  }
  return 0;
}
