// A game session's node: how it starts as host or joiner, its tables of
// machines and players, the spare buffers it reuses, and the commands the
// script's main thread gives it (create and destroy players, send, receive).
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <unordered_set>

#include "netplay/session_internal.h"

namespace vx::netplay {

Timing& timing() {
  static Timing t;
  return t;
}

}  // namespace vx::netplay

namespace vx::netplay::detail {

bool readPacketIds(const uint8_t* p, size_t n, int32_t& from, int32_t& to) {
  if (n < kPacketHeader) return false;
  uint32_t f = 0, t = 0;
  for (int i = 0; i < 4; ++i) {
    f |= uint32_t(p[i]) << (8 * i);
    t |= uint32_t(p[4 + i]) << (8 * i);
  }
  from = int32_t(f);
  to = int32_t(t);
  return true;
}

bool withinBounds(const JoinAccept& a) {
  if (a.machines.size() > kMaxMachines || a.players.size() > kMaxPlayers) return false;
  // Machine ids as a host hands them out: each in range and held by one
  // machine; this machine and the host among them, and not the same one.
  std::unordered_set<uint32_t> machines;
  machines.reserve(a.machines.size());
  for (const auto& m : a.machines)
    if (!validMachineId(m.id) || !machines.insert(m.id).second) return false;
  if (a.you == a.host || !machines.count(a.you) || !machines.count(a.host)) return false;
  std::unordered_map<uint32_t, size_t> owned;
  size_t names = 0;
  for (const auto& p : a.players) {
    if (!validPlayerId(p.id)) return false;
    if (++owned[p.owner] > kMaxPlayersPerMachine) return false;
    names += p.name.size();
  }
  return names <= timing().inCap;
}

Node::~Node() {
  {
    std::lock_guard lock(mu_);
    const auto bye = encode(Bye{});
    for (auto& p : peers_)
      if (p->joined && !p->dead) queue(*p, bye);
    stop_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  for (int& fd : listeners_) closeFd(fd);
  closeFd(udp_);
  closeFd(wake_);
}

void Node::startHost(int listen, int udp) {
  host_ = true;
  me_ = hostMachine_ = 1;
  nextMachine_ = 2;
  nextPlayer_ = int32_t((std::random_device{}() % (1u << 29)) + (1u << 20));
  machines_.push_back({me_, 0, port_});
  listeners_.push_back(listen);
  gameListener_ = true;
  udp_ = udp;
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  lastPing_ = Clock::now();
  thread_ = std::thread([this] { run(); });
}

bool Node::startJoiner(int fd, uint32_t hostIp, FrameReader in, const JoinAccept& accept, int listen) {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    ::close(fd);
    ::close(listen);
    return false;
  }
  auto p = std::make_unique<Peer>();
  p->fd = fd;
  p->ip = hostIp;
  p->in = std::move(in);
  p->joined = true;
  p->machine = accept.host;
  p->opened = p->lastHeard = Clock::now();
  hostPeer_ = p.get();
  peers_.push_back(std::move(p));
  listeners_.push_back(listen);
  adopt(accept, false);
  lastPing_ = Clock::now();
  thread_ = std::thread([this] { run(); });
  return true;
}

void Node::wake() {
  // One event is enough until the thread has taken it.  Seen set, the flag
  // is set for this command too: the thread clears it under the lock, which
  // this command held after queueing, and sets it only once it is awake and
  // will take the lock again.
  if (wakePending_.load(std::memory_order_relaxed) || wakePending_.exchange(true)) return;
  const uint64_t one = 1;
  if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
}

Player* Node::player(int32_t id) {
  const auto it = playerAt_.find(id);
  return it == playerAt_.end() ? nullptr : &players_[it->second];
}

bool Node::roomForPlayer(uint32_t owner, size_t nameBytes) const {
  const auto it = owned_.find(owner);
  return (it == owned_.end() || it->second < kMaxPlayersPerMachine) && players_.size() < kMaxPlayers &&
         nameBytes_ + nameBytes <= timing().inCap;
}

void Node::addPlayer(int32_t id, uint32_t owner, const std::string& name) {
  playerAt_[id] = players_.size();
  players_.push_back({id, owner, name});
  ++owned_[owner];
  nameBytes_ += name.size();
}

void Node::renamePlayer(Player& p, const std::string& name) {
  nameBytes_ = nameBytes_ - p.name.size() + name.size();
  p.name = name;
}

Peer* Node::peerOf(uint32_t machine) {
  for (auto& p : peers_)
    if (p->joined && !p->dead && p->machine == machine) return p.get();
  return nullptr;
}

bool Node::hasMachine(uint32_t id) const {
  return std::any_of(machines_.begin(), machines_.end(), [&](const MachineEntry& m) { return m.id == id; });
}

namespace {
// The next id from `next` on that lies in 1..max and is not taken, wrapping
// to 1 after max.  One is always found: a game holds far fewer machines and
// players than ids.
template <class Id, class Taken>
Id nextFreeId(Id& next, Id max, Taken taken) {
  for (;;) {
    const Id id = next;
    next = next >= max ? 1 : next + 1;
    if (id > 0 && id <= max && !taken(id)) return id;
  }
}
}  // namespace

uint32_t Node::newMachineId() {
  return nextFreeId(nextMachine_, kMaxMachineId, [&](uint32_t id) { return hasMachine(id); });
}

int32_t Node::newPlayerId() {
  return nextFreeId(nextPlayer_, kMaxPlayerId, [&](int32_t id) { return player(id) != nullptr; });
}

void Node::removePlayer(int32_t id, bool report) {
  const auto at = playerAt_.find(id);
  if (at == playerAt_.end()) return;
  const size_t i = at->second;
  const bool remote = players_[i].owner != me_;
  if (--owned_[players_[i].owner] == 0) owned_.erase(players_[i].owner);
  nameBytes_ -= players_[i].name.size();
  playerAt_.erase(at);
  players_.erase(players_.begin() + std::ptrdiff_t(i));
  for (size_t k = i; k < players_.size(); ++k) playerAt_[players_[k].id] = k;
  if (report && remote) {
    Message m;
    m.type = Message::Destroyed;
    m.player = id;
    inbox_.push_back(std::move(m));
  }
}

JoinAccept Node::acceptFor(uint32_t machine) const {
  JoinAccept a;
  a.you = machine;
  a.host = me_;
  a.machines = machines_;
  for (const auto& p : players_) a.players.push_back({p.id, p.owner, p.name});
  return a;
}

void Node::adopt(const JoinAccept& a, bool report) {
  me_ = a.you;
  hostMachine_ = a.host;
  machines_ = a.machines;
  // Players the host does not know are gone; new ones arrive.
  std::unordered_set<int32_t> known;
  known.reserve(a.players.size());
  for (const auto& q : a.players) known.insert(q.id);
  std::vector<int32_t> gone;
  for (const auto& p : players_)
    if (p.owner != me_ && !known.count(p.id)) gone.push_back(p.id);
  for (int32_t id : gone) removePlayer(id, report);
  for (const auto& q : a.players) {
    if (player(q.id)) continue;
    addPlayer(q.id, q.owner, q.name);
    if (report && q.owner != me_) {
      Message m;
      m.type = Message::Created;
      m.player = q.id;
      m.name = q.name;
      inbox_.push_back(std::move(m));
    }
  }
}

// --- commands from the main thread ---

int32_t Node::createPlayer(const std::string& name) {
  std::unique_lock lock(mu_);
  if (lost_ || stop_) return 0;
  if (host_) {
    if (!roomForPlayer(me_, name.size())) return 0;
    const int32_t id = newPlayerId();
    addPlayer(id, me_, name);
    broadcast(encode(PlayerCreated{{id, me_, name}}), me_);
    lock.unlock();
    wake();
    return id;
  }
  const uint32_t serial = ++serial_;
  const auto frame = encode(CreateReq{serial, name});
  if (hostPeer_)
    queue(*hostPeer_, frame);
  else
    stash_.push_back(frame);
  wake();
  const auto deadline = Clock::now() + Ms(timing().silenceMs);
  acked_.wait_until(lock, deadline, [&] { return lost_ || acks_.count(serial) || host_; });
  auto it = acks_.find(serial);
  if (it == acks_.end()) return 0;
  const int32_t id = it->second;
  acks_.erase(it);
  if (Player* p = player(id)) renamePlayer(*p, name);
  return id;
}

bool Node::destroyPlayer(int32_t id) {
  std::unique_lock lock(mu_);
  Player* p = player(id);
  if (!p || p->owner != me_ || lost_) return false;
  removePlayer(id, false);
  if (host_) {
    broadcast(encode(PlayerDestroyed{id}), me_);
  } else if (hostPeer_) {
    queue(*hostPeer_, encode(DestroyReq{id}));
  } else {
    stash_.push_back(encode(DestroyReq{id}));
  }
  lock.unlock();
  wake();
  return true;
}

std::vector<PlayerInfo> Node::players() const {
  std::lock_guard lock(mu_);
  std::vector<PlayerInfo> out;
  for (const auto& p : players_) out.push_back({p.id, p.name, p.owner == me_});
  return out;
}

bool Node::send(int32_t from, int32_t to, bool guaranteed, const uint8_t* packet, size_t n) {
  std::unique_lock lock(mu_);
  if (lost_ || n + 6 > kMaxFrame) return false;
  // The script's own messages wait for room in the queues rather than drop a
  // machine that is merely slower than the script: for a while (a machine
  // that stays that slow goes, as one the host relays to does at once).
  const size_t need = n + 16;
  const auto room = [&] {
    return lost_ || stop_ || std::all_of(peers_.begin(), peers_.end(), [&](const auto& p) {
             return !p->joined || p->dead || p->outBytes + need <= timing().outCap;
           });
  };
  // Looked at before the clock is: mostly there is room.
  if (!room()) acked_.wait_until(lock, Clock::now() + Ms(timing().silenceMs), room);
  if (lost_ || stop_) return false;
  int32_t pf, pt;
  if (!readPacketIds(packet, n, pf, pt) || pf != from || pt != to) return false;
  Player* sender = player(from);
  const Player* receiver = to != 0 ? player(to) : nullptr;
  if (!sender || sender->owner != me_ || (to != 0 && !receiver)) return false;
  // Copied only when it has to wait: a large packet with nothing before it
  // goes out from the caller's buffer.
  const uint8_t g = guaranteed ? 1 : 0;
  if (host_ && receiver) {
    // Checked above: straight to the receiver's machine.
    deliver(me_, receiver->owner, g, packet, n, nullptr);
  } else if (host_) {
    route(me_, g, packet, n, nullptr);
  } else if (hostPeer_) {
    queuePacket(*hostPeer_, g, packet, n, nullptr);
  } else {
    stash_.push_back(encode(Data{g, std::vector<uint8_t>(packet, packet + n)}));
  }
  // The I/O thread has work only when something waits to go out or a
  // connection failed.
  const bool settled = std::all_of(peers_.begin(), peers_.end(), [](const auto& p) {
    return p->out.empty() && !p->dead;
  });
  lock.unlock();
  if (!settled) wake();
  return true;
}

std::vector<uint8_t> Node::takeSpare() {
  if (spare_.empty()) return {};
  std::vector<uint8_t> b = std::move(spare_.back());
  spare_.pop_back();
  spareBytes_ -= b.capacity();
  return b;
}

void Node::giveSpare(std::vector<uint8_t>&& b) {
  if (spare_.size() >= 256 || spareBytes_ + b.capacity() > kSpareCap) return;
  spareBytes_ += b.capacity();
  spare_.push_back(std::move(b));
}

void Node::recycle(std::vector<uint8_t>&& packet) {
  std::lock_guard lock(mu_);
  giveSpare(std::move(packet));
}

std::optional<Message> Node::receive() {
  std::unique_lock lock(mu_);
  if (inbox_.empty()) {
    // A joiner reads the host's connection itself when nothing waits: the
    // messages come without the I/O thread's wake-up between, and their
    // bytes land in this thread's cache, where the script reads them.
    Peer* p = host_ || fake_ ? nullptr : hostPeer_;
    if (!p || p->dead || p->reading || p->inPacket) return std::nullopt;
    // A script that polls for messages mostly does so again soon.
    p->scriptReads = Clock::now() + Ms(2);
    readPeer(*p, lock, true);
    if (p->inPacket) p->scriptReads = {};
    // Anything for the I/O thread at once: an answer to send, a connection
    // gone, a large packet begun.  Whatever else it left to this thread,
    // this thread did, or it takes up when the 2 ms are over.
    if (p->inPacket || !p->out.empty() || p->dead) {
      lock.unlock();
      wake();
      lock.lock();
    }
    if (inbox_.empty()) return std::nullopt;
  }
  Message m = std::move(inbox_.front());
  inbox_.pop_front();
  const bool wasFull = inboxBytes_ >= timing().inCap;
  inboxBytes_ -= m.packet.size();
  // The host's connection, left unread while the inbox was full, is read again.
  if (wasFull && inboxBytes_ < timing().inCap) {
    lock.unlock();
    wake();
  }
  return m;
}

Stats Node::stats() const {
  std::lock_guard lock(mu_);
  Stats s = stats_;
  s.peers = peers_.size();
  s.queuedBytes = 0;
  for (const auto& p : peers_) s.queuedBytes += p->outBytes;
  s.heldBytes = inboxBytes_;
  // One let go to make room for a newer connection stays in the list until
  // the network thread's next reap; it is no longer served, so not counted.
  for (const auto& p : peers_)
    if (!p->joined && !p->dead) ++s.pendingPeers;
  s.pendingBytes = pendingBytes();
  return s;
}

}  // namespace vx::netplay::detail
