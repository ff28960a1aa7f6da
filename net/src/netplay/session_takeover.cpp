// Host take-over: when the host goes, the oldest remaining machine takes
// the game over (its port, the players, the frames waiting for the old
// host) and the others reconnect to it; when none is left the game is lost.
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "netplay/session_internal.h"

namespace vx::netplay::detail {

void Node::lose() {
  if (lost_) return;
  lost_ = true;
  for (auto& p : peers_) p->dead = true;
  Message m;
  m.type = Message::Lost;
  inbox_.push_back(std::move(m));
}

void Node::forget(uint32_t machine) {
  std::erase_if(machines_, [&](auto& m) { return m.id == machine; });
  std::vector<int32_t> ids;
  for (const auto& p : players_)
    if (p.owner == machine) ids.push_back(p.id);
  for (int32_t id : ids) removePlayer(id, true);
}

void Node::hostGone() {
  if (lost_ || stop_) return;
  forget(hostMachine_);
  // The oldest remaining machine takes over.  Every survivor walks the same
  // list in the same order, so when that machine is gone too (it failed with
  // the host), all of them pass on to the next one and meet there.
  size_t skipped = 0;
  for (;;) {
    if (machines_.empty()) {
      lose();
      return;
    }
    const MachineEntry next = machines_.front();
    if (next.id == me_) {
      becomeHost(skipped);
      return;
    }
    hostMachine_ = next.id;
    const Address at{next.ip ? next.ip : INADDR_LOOPBACK, next.port};
    const auto deadline = Clock::now() + Ms(timing().migrateMs);
    // The connection is made without the lock: the main thread keeps working
    // and its frames wait in the stash.  A machine that refuses is gone (a
    // live one listens as long as it is in the game); one that does not
    // answer is given the time-out.
    mu_.unlock();
    int fd = -1, refused = fake_ ? 3 : 0;  // on the fake transport nobody answers
    while (fd < 0 && Clock::now() < deadline && refused < 3) {
      fd = connectTo(at, deadline);
      if (fd < 0) {
        if (errno == ECONNREFUSED) ++refused;
        std::this_thread::sleep_for(Ms(50));
      }
    }
    mu_.lock();
    if (stop_ || lost_) {
      closeFd(fd);
      lose();
      return;
    }
    if (fd >= 0) {
      auto p = std::make_unique<Peer>();
      p->fd = fd;
      p->ip = at.ip;
      p->joined = true;
      p->machine = next.id;
      p->opened = p->lastHeard = Clock::now();
      Rejoin r{me_, {}};
      for (const auto& pl : players_)
        if (pl.owner == me_) r.players.push_back({pl.id, me_, pl.name});
      queue(*p, encode(r));
      for (auto& f : stash_) queue(*p, f);
      stash_.clear();
      hostPeer_ = p.get();
      peers_.push_back(std::move(p));
      return;
    }
    forget(next.id);
    ++skipped;
  }
}

void Node::takeGamePort() {
  if (fake_) {
    wantGamePort_ = false;
    return;
  }
  // The game port is seldom free at the very moment the old host is missed:
  // a host that is killed has its descriptors closed one by one, and its
  // connection to us may go (which is how we notice) a fraction of a
  // millisecond before its listener does.  Another socket may hold the port
  // for longer.  So it is tried at once, then after growing pauses, for as
  // long as the game lasts.
  if (udp_ < 0) udp_ = udpOn(port_);
  if (!gameListener_) {
    if (const int l = listenOn(port_, nullptr); l >= 0) {
      listeners_.push_back(l);
      gameListener_ = true;
    }
  }
  wantGamePort_ = udp_ < 0 || !gameListener_;
  gamePortBackOffMs_ = std::clamp(gamePortBackOffMs_ * 2, 1, 1000);
  gamePortRetry_ = Clock::now() + Ms(gamePortBackOffMs_);
}

void Node::becomeHost(size_t skipped) {
  host_ = true;
  hostMachine_ = me_;
  // Ids go on after the highest in the game, and round again from 1 past
  // the last one a host may hand out (taken ones are skipped).
  int32_t top = 0;
  for (const auto& p : players_) top = std::max(top, p.id);
  nextPlayer_ = top >= kMaxPlayerId ? 1 : top + 1;
  uint32_t topMachine = 0;
  for (const auto& m : machines_) topMachine = std::max(topMachine, m.id);
  nextMachine_ = topMachine >= kMaxMachineId ? 1 : topMachine + 1;
  awaitingRejoin_.clear();
  for (const auto& m : machines_)
    if (m.id != me_) awaitingRejoin_.insert(m.id);
  rejoinDeadline_ = Clock::now() + Ms(timing().migrateMs) * int(1 + skipped);
  for (auto& p : peers_)
    if (!p->joined) p->opened = Clock::now();
  // New joiners find the game where they found the old host.
  wantGamePort_ = true;
  gamePortBackOffMs_ = 0;
  takeGamePort();
  // Late joiners come to the game port: the dying host's listener is waited
  // out here, briefly, before the game goes on (about 30 ms at most).
  while (wantGamePort_ && gamePortBackOffMs_ < 32) {
    std::this_thread::sleep_for(Ms(gamePortBackOffMs_));
    takeGamePort();
  }
  // Frames the main thread queued for the old host.
  for (auto& f : stash_) {
    Frame fr;
    if (f.size() > 4 && decode(f.data() + 4, f.size() - 4, fr) == Parse::Ok) {
      if (auto* d = std::get_if<Data>(&fr)) route(me_, *d);
    }
  }
  stash_.clear();
  // A creation still waiting for the old host's answer is refused.
  Message m;
  m.type = Message::BecameHost;
  inbox_.push_back(std::move(m));
}

}  // namespace vx::netplay::detail
