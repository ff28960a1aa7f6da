// What a game session does with each frame: at the host, a connection's
// join (HELLO, REJOIN), the joiners' player requests and the relay of every
// message to the machines of its players; at a joiner, what the host
// announces, held to the bounds a host itself keeps.
#include <algorithm>
#include <type_traits>
#include <variant>

#include "netplay/session_internal.h"

namespace vx::netplay::detail {

namespace {

// One role's handlers, one for each kind of frame.
template <class... Fs>
struct Handlers : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Handlers(Fs...) -> Handlers<Fs...>;

// One handler for the kinds named, which a role treats alike (passes over,
// or drops the peer for): each kind is named, so that a kind added later is
// placed in every role by hand.
template <class... Kinds, class F>
auto forKinds(F f) {
  return [f]<class T>(T&) requires(std::is_same_v<T, Kinds> || ...) { f(); };
}

// The roles a frame is handled in, as the build's error below names them.
struct BeforeJoining {};
struct AtTheHost {};
struct AtAJoiner {};

// Stops the build when `Role` has no handler for the frame kind `K`.
template <class Role, class K, bool handled>
struct Handled {
  static_assert(handled,
                "a message kind has no handler in this role (both named in Handled<role, kind> above): handle it, "
                "or name it in the role's forKinds<...> of kinds it passes over or refuses");
};

// Hands `f` to the handler of its kind.
template <class Role, class Set>
void dispatch(Frame& f, const Set& handlers) {
  std::visit(
      [&]<class T>(T& frame) {
        constexpr bool handled = std::is_invocable_v<const Set&, T&>;
        (void)Handled<Role, T, handled>{};
        if constexpr (handled) handlers(frame);
      },
      f);
}

}  // namespace

void Node::deliver(uint32_t sender, uint32_t machine, uint8_t guaranteed, const uint8_t* packet, size_t n,
                   std::vector<uint8_t>* own) {
  if (machine == me_) {
    if (inboxBytes_ + n > timing().inCap) {
      // The script is not reading as fast as this peer sends: the peer
      // goes rather than our memory.
      ++stats_.refusedData;
      if (Peer* p = sender != me_ ? peerOf(sender) : nullptr) p->dead = p->misbehaved = true;
      return;
    }
    holdAlways(own ? std::move(*own) : copyOf(packet, n));
  } else if (Peer* p = peerOf(machine)) {
    queuePacket(*p, guaranteed, packet, n, own);
  }
}

std::vector<uint8_t> Node::copyOf(const uint8_t* packet, size_t n) {
  std::vector<uint8_t> b = takeSpare();
  b.assign(packet, packet + n);
  return b;
}

void Node::holdAlways(std::vector<uint8_t> packet) {
  Message m;
  m.type = Message::Player;
  inboxBytes_ += packet.size();
  m.packet = std::move(packet);
  inbox_.push_back(std::move(m));
}

void Node::fromHost(const uint8_t* packet, size_t n, std::vector<uint8_t>* own) {
  int32_t from, to;
  // No host forwards a message from or to an id it could not hand out.
  if (!readPacketIds(packet, n, from, to) || !validPlayerId(from) || (to != 0 && !validPlayerId(to))) {
    ++stats_.refusedData;
    return;
  }
  // Held whatever the bound: past it the host's connection is no longer
  // read (processFrames), so what the host guarantees is never lost here.
  holdAlways(own ? std::move(*own) : copyOf(packet, n));
}

void Node::route(uint32_t sender, uint8_t guaranteed, const uint8_t* packet, size_t n, std::vector<uint8_t>* own) {
  int32_t from = 0, to = 0;
  const Player* src = readPacketIds(packet, n, from, to) ? player(from) : nullptr;
  if (!src || src->owner != sender || (to != 0 && !player(to))) {
    ++stats_.refusedData;
    return;
  }
  if (to != 0) {
    deliver(sender, player(to)->owner, guaranteed, packet, n, own);
    return;
  }
  // One copy per receiving player, none to the sending machine; the last
  // one takes the packet over when it may.
  uint32_t waiting = 0;
  for (const auto& m : machines_) {
    if (m.id == sender) continue;
    for (const auto& p : players_) {
      if (p.owner != m.id) continue;
      if (waiting) deliver(sender, waiting, guaranteed, packet, n, nullptr);
      waiting = m.id;
    }
  }
  if (waiting) deliver(sender, waiting, guaranteed, packet, n, own);
}

void Node::onPendingFrame(Peer& p, Frame& f) {
  const Handlers role{
      [&](Hello& h) {
        if (h.app != kAppGuid) {
          p.dead = p.misbehaved = true;
          return;
        }
        if (h.game == Guid{}) {
          GameInfo g = game_;
          g.currentPlayers = uint32_t(players_.size());
          queue(p, encode(g));
          return;
        }
        if (h.game != game_.instance) {
          queue(p, encode(JoinReject{kRejectNoGame}));
          p.closeAfterFlush = true;
          return;
        }
        if (machines_.size() >= kMaxMachines) {
          queue(p, encode(JoinReject{kRejectFull}));
          p.closeAfterFlush = true;
          return;
        }
        const MachineEntry m{newMachineId(), p.ip, h.listenPort};
        machines_.push_back(m);
        p.joined = true;
        p.machine = m.id;
        p.lastHeard = Clock::now();
        queue(p, encode(acceptFor(m.id)));
        broadcast(encode(MachineJoined{m}), m.id);
      },
      [&](Rejoin& r) {
        if (!awaitingRejoin_.count(r.machine)) {
          p.dead = p.misbehaved = true;
          return;
        }
        awaitingRejoin_.erase(r.machine);
        p.joined = true;
        p.machine = r.machine;
        p.lastHeard = Clock::now();
        queue(p, encode(acceptFor(r.machine)));
      },
      // Nothing else is allowed before joining.
      forKinds<GameInfo, JoinAccept, JoinReject, CreateReq, CreateAck, PlayerCreated, PlayerDestroyed, DestroyReq, Data,
               MachineJoined, MachineLeft, Ping, Pong, Bye>([&] { p.dead = p.misbehaved = true; }),
  };
  dispatch<BeforeJoining>(f, role);
}

void Node::onHostFrame(Peer& p, Frame& f) {
  const Handlers role{
      [&](CreateReq& c) {
        if (!roomForPlayer(p.machine, c.name.size())) {
          queue(p, encode(CreateAck{c.serial, 0}));  // refused: the joiner's create answers 0
          return;
        }
        const int32_t id = newPlayerId();
        addPlayer(id, p.machine, c.name);
        queue(p, encode(CreateAck{c.serial, id}));
        broadcast(encode(PlayerCreated{{id, p.machine, c.name}}), p.machine);
        Message m;
        m.type = Message::Created;
        m.player = id;
        m.name = c.name;
        inbox_.push_back(std::move(m));
      },
      [&](DestroyReq& d) {
        Player* pl = player(d.id);
        if (!pl || pl->owner != p.machine) return;
        removePlayer(d.id, true);
        broadcast(encode(PlayerDestroyed{d.id}), p.machine);
      },
      [&](Data& data) { route(p.machine, data.guaranteed, data.packet.data(), data.packet.size(), &data.packet); },
      [&](Ping& ping) { queue(p, encode(Pong{ping.stamp})); },
      [&](Bye&) {
        p.dead = true;
        p.saidBye = true;
      },
      // What a host says, and a join after joining: not a joined machine's to send, passed over.
      forKinds<Hello, GameInfo, JoinAccept, JoinReject, CreateAck, PlayerCreated, PlayerDestroyed, MachineJoined,
               MachineLeft, Pong, Rejoin>([] {}),
  };
  dispatch<AtTheHost>(f, role);
}

void Node::onJoinerFrame(Peer& p, Frame& f) {
  // A host may announce no more than a host itself allows; past that it is
  // not one (its announcements would grow this machine without end).
  auto hostile = [&] { p.dead = p.misbehaved = p.hostile = true; };
  const Handlers role{
      [&](PlayerCreated& c) {
        if (!validPlayerId(c.player.id)) return hostile();
        if (player(c.player.id)) return;
        if (!roomForPlayer(c.player.owner, c.player.name.size())) return hostile();
        addPlayer(c.player.id, c.player.owner, c.player.name);
        if (c.player.owner != me_) {
          Message m;
          m.type = Message::Created;
          m.player = c.player.id;
          m.name = c.player.name;
          inbox_.push_back(std::move(m));
        }
      },
      [&](PlayerDestroyed& d) { removePlayer(d.id, true); },
      [&](CreateAck& a) {
        if (a.id != 0 && !validPlayerId(a.id)) return hostile();
        if (a.id != 0 && !player(a.id)) {
          if (!roomForPlayer(me_, 0)) return hostile();
          addPlayer(a.id, me_, "");
        }
        acks_[a.serial] = a.id;
      },
      [&](Data& data) { fromHost(data.packet.data(), data.packet.size(), &data.packet); },
      [&](MachineJoined& mj) {
        // A host hands a new machine an id that no machine of the game holds.
        if (!validMachineId(mj.machine.id) || hasMachine(mj.machine.id)) return hostile();
        if (machines_.size() >= kMaxMachines) return hostile();
        machines_.push_back(mj.machine);
      },
      [&](MachineLeft& ml) { std::erase_if(machines_, [&](auto& m) { return m.id == ml.id; }); },
      [&](JoinAccept& ja) {
        if (!withinBounds(ja)) return hostile();
        adopt(ja, true);
      },
      [&](JoinReject&) { p.dead = true; },
      [&](Ping& ping) { queue(p, encode(Pong{ping.stamp})); },
      [&](Bye&) {
        p.dead = true;
        p.saidBye = true;
      },
      // A joined machine's requests and a joiner's join: not a host's to send, passed over.
      forKinds<Hello, GameInfo, CreateReq, DestroyReq, Pong, Rejoin>([] {}),
  };
  dispatch<AtAJoiner>(f, role);
}

void Node::machineGone(uint32_t machine) {
  if (!std::erase_if(machines_, [&](auto& m) { return m.id == machine; })) return;
  std::vector<int32_t> ids;
  for (const auto& p : players_)
    if (p.owner == machine) ids.push_back(p.id);
  for (int32_t id : ids) {
    removePlayer(id, true);
    broadcast(encode(PlayerDestroyed{id}), machine);
  }
  broadcast(encode(MachineLeft{machine}), machine);
}

}  // namespace vx::netplay::detail
