// Game sessions: one I/O thread per open game keeps joins, relays and
// keep-alives going whatever the script's main thread is doing.  The thread
// owns the sockets; the main thread only touches the shared state under the
// mutex (queues, tables) and wakes the thread through a pipe.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/netplay.h"

namespace vx::netplay {

Timing& timing() {
  static Timing t;
  return t;
}

namespace {

// Players one machine may hold (kMaxPlayersPerMachine): a peer creating
// players without end would otherwise grow every table and every joiner's
// inbox.  A joiner holds a host to the same bounds.
constexpr size_t kMaxPlayers = kMaxMachines * kMaxPlayersPerMachine;
// What a connection that has not joined may have queued towards it.
constexpr size_t kPendingOutCap = 64u << 10;
constexpr uint32_t kRejectFull = 1, kRejectNoGame = 2;
const Guid kAppGuid{};  // the application id every game of this runtime uses

using Ms = std::chrono::milliseconds;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(std::min<int64_t>(left, 1 << 30));
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool setNonBlocking(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
}

sockaddr_in socketAddress(uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(port);
  return a;
}

// A TCP listener on `port` of every interface; -1 when the port is taken.
int listenOn(uint16_t port, uint16_t* bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in a = socketAddress(INADDR_ANY, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      !setNonBlocking(fd)) {
    closeFd(fd);
    return -1;
  }
  if (bound) {
    sockaddr_in got{};
    socklen_t len = sizeof got;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &len);
    *bound = ntohs(got.sin_port);
  }
  return fd;
}

int udpOn(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in a = socketAddress(INADDR_ANY, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || !setNonBlocking(fd)) closeFd(fd);
  return fd;
}

// A non-blocking connection to `at` made before `deadline`; -1 on failure.
int connectTo(Address at, Clock::time_point deadline) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const sockaddr_in a = socketAddress(at.ip, at.port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) {
      closeFd(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int r;
    while ((r = ::poll(&p, 1, msLeft(deadline))) < 0 && errno == EINTR) {
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (r != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      closeFd(fd);
      errno = r != 1 ? ETIMEDOUT : err;  // the caller tells a refusal from silence
      return -1;
    }
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes, Clock::time_point deadline) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      at += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
  }
  return true;
}

// The next known frame from a blocking conversation; unknown kinds are skipped.
bool readFrame(int fd, FrameReader& in, Frame& out, Clock::time_point deadline) {
  std::vector<uint8_t> body;
  for (;;) {
    switch (in.next(body)) {
      case FrameReader::Status::Frame:
        switch (decode(body.data(), body.size(), out)) {
          case Parse::Ok: return true;
          case Parse::Unknown: continue;
          case Parse::Bad: return false;
        }
        continue;
      case FrameReader::Status::Bad: return false;
      case FrameReader::Status::Need: break;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
    uint8_t chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    in.feed(chunk, size_t(n));
  }
}

Guid randomGuid() {
  std::random_device rd;
  Guid g;
  for (auto& b : g) b = uint8_t(rd());
  return g;
}

bool readPacketIds(const std::vector<uint8_t>& p, int32_t& from, int32_t& to) {
  if (p.size() < kPacketHeader) return false;
  uint32_t f = 0, t = 0;
  for (int i = 0; i < 4; ++i) {
    f |= uint32_t(p[size_t(i)]) << (8 * i);
    t |= uint32_t(p[size_t(4 + i)]) << (8 * i);
  }
  from = int32_t(f);
  to = int32_t(t);
  return true;
}

// Whether a join answer stays within what a host itself allows: the
// machine limit, the players per machine, and names within the inbox bound.
bool withinBounds(const JoinAccept& a) {
  if (a.machines.size() > kMaxMachines || a.players.size() > kMaxPlayers) return false;
  std::unordered_map<uint32_t, size_t> owned;
  size_t names = 0;
  for (const auto& p : a.players) {
    if (++owned[p.owner] > kMaxPlayersPerMachine) return false;
    names += p.name.size();
  }
  return names <= timing().inCap;
}

struct Peer {
  int fd = -1;
  uint32_t ip = 0;
  FrameReader in;
  std::deque<std::vector<uint8_t>> out;
  size_t outOffset = 0, outBytes = 0;
  bool joined = false;
  uint32_t machine = 0;
  Clock::time_point opened, lastHeard, partialSince;
  bool partialTiming = false;
  bool dead = false, misbehaved = false, closeAfterFlush = false, saidBye = false;
  bool hostile = false;  // a host past the bounds a joiner holds it to: the game is lost
  bool fake = false;     // on the fake transport: no socket, what it is sent is dropped
  size_t tag = 0;        // the fake transport's number for it
  ~Peer() { closeFd(fd); }
};

struct Player {
  int32_t id;
  uint32_t owner;
  std::string name;
};

class Node final : public Session {
 public:
  Node(GameInfo game, uint16_t port) : game_(std::move(game)), port_(port) {}
  ~Node() override;

  // On the fake transport: no socket, no thread; the fake's calls below do
  // under the lock what the I/O thread does with a peer's bytes.
  void startFake(const JoinAccept* accept);
  size_t fakeConnect();
  bool fakeFeed(size_t tag, const uint8_t* data, size_t n);
  void fakeTurn();

  // Starts as the host, listening on `listen` (TCP) and `udp`.
  void startHost(int listen, int udp);
  // Starts as a joiner over `fd` with the host's acceptance.
  bool startJoiner(int fd, uint32_t hostIp, FrameReader in, const JoinAccept& accept, int listen);

  bool isHost() const override {
    std::lock_guard lock(mu_);
    return host_;
  }
  GameInfo info() const override {
    std::lock_guard lock(mu_);
    return game_;
  }
  int32_t createPlayer(const std::string& name) override;
  bool destroyPlayer(int32_t id) override;
  std::vector<PlayerInfo> players() const override;
  bool send(int32_t from, int32_t to, bool guaranteed, const std::vector<uint8_t>& packet) override;
  std::optional<Message> receive() override;
  Stats stats() const override;
  void recycle(std::vector<uint8_t>&& packet) override;

 private:
  // Buffers of sent frames and read packets, used again for the next ones:
  // a burst of large messages would otherwise have the allocator hand its
  // memory back to the system after each burst and fault it in anew.
  std::vector<uint8_t> takeSpare();
  void giveSpare(std::vector<uint8_t>&& b);
  void run();
  void wake();
  void serveListener(int fd);
  void serveUdp();
  void readPeer(Peer& p);
  void flushPeer(Peer& p);
  void processFrames(Peer& p);
  void onHostFrame(Peer& p, Frame& f);     // this machine hosts; p sent f
  void onPendingFrame(Peer& p, Frame& f);  // a connection that has not joined
  void onJoinerFrame(Peer& p, Frame& f);   // this machine joined; the host sent f
  void timers();
  void reap();
  void queue(Peer& p, std::vector<uint8_t> frame);
  void broadcast(const std::vector<uint8_t>& frame, uint32_t exceptMachine);
  void route(uint32_t sender, const Data& d);
  // `frame` is d encoded; taken over when `last` (no other machine needs it).
  void deliver(uint32_t sender, uint32_t machine, const Data& d, std::vector<uint8_t>& frame, bool last);
  bool holdPacket(const std::vector<uint8_t>& packet);
  void holdAlways(std::vector<uint8_t> packet);
  void machineGone(uint32_t machine);
  void hostGone();
  // `skipped`: machines ahead of this one that did not answer; the others
  // tried them too before coming here, so they are waited for that much longer.
  void becomeHost(size_t skipped);
  void forget(uint32_t machine);  // a machine gone with the host: its players leave
  void takeGamePort();
  void lose();
  void adopt(const JoinAccept& a, bool report);
  JoinAccept acceptFor(uint32_t machine) const;
  Player* player(int32_t id);
  Peer* peerOf(uint32_t machine);
  int32_t newPlayerId();
  bool roomForPlayer(uint32_t owner, size_t nameBytes) const;
  void addPlayer(int32_t id, uint32_t owner, const std::string& name);
  void removePlayer(int32_t id, bool report);
  void renamePlayer(Player& p, const std::string& name);
  bool backPressured(const Peer& p) const;
  size_t pendingBytes() const;
  void admit(std::unique_ptr<Peer> p);

  mutable std::mutex mu_;
  std::condition_variable acked_;
  std::thread thread_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> wakePending_{false};
  bool stop_ = false;

  GameInfo game_;
  uint16_t port_;
  bool host_ = false, lost_ = false;
  uint32_t me_ = 0, hostMachine_ = 0, nextMachine_ = 1;
  int32_t nextPlayer_ = 0;
  std::vector<MachineEntry> machines_;  // join order, this machine included
  std::vector<Player> players_;         // creation order
  std::unordered_map<int32_t, size_t> playerAt_;  // id: index in players_
  std::unordered_map<uint32_t, size_t> owned_;    // machine: its players
  size_t nameBytes_ = 0;                          // of every player's name
  std::vector<std::unique_ptr<Peer>> peers_;
  Peer* hostPeer_ = nullptr;  // a joiner's connection to the host
  std::deque<std::vector<uint8_t>> stash_;  // frames for a host being reconnected to
  std::vector<int> listeners_;
  int udp_ = -1;
  // Accepting stops for a while when descriptors run out (the listener stays
  // readable and would be polled without end).
  bool listenPaused_ = false;
  Clock::time_point listenResume_;
  // A host that could not take the game port over listens on it once it can.
  bool wantGamePort_ = false, gameListener_ = false;
  Clock::time_point gamePortRetry_;
  int gamePortBackOffMs_ = 0;
  std::deque<Message> inbox_;
  size_t inboxBytes_ = 0;  // packet bytes in inbox_, bounded by inCap
  uint32_t serial_ = 0;
  std::map<uint32_t, int32_t> acks_;
  std::set<uint32_t> awaitingRejoin_;
  Clock::time_point rejoinDeadline_, lastPing_;
  Stats stats_;
  bool fake_ = false;
  size_t nextTag_ = 1;
  std::vector<std::vector<uint8_t>> spare_;
  size_t spareBytes_ = 0;
};

constexpr size_t kSpareCap = 8u << 20;  // bytes of spare buffers one session keeps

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
  closeFd(wake_[0]);
  closeFd(wake_[1]);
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
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  lastPing_ = Clock::now();
  thread_ = std::thread([this] { run(); });
}

bool Node::startJoiner(int fd, uint32_t hostIp, FrameReader in, const JoinAccept& accept, int listen) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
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
  // One byte in the pipe is enough until the thread has drained it.
  if (wakePending_.exchange(true)) return;
  const char c = 1;
  if (wake_[1] >= 0) (void)!::write(wake_[1], &c, 1);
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

int32_t Node::newPlayerId() {
  for (;;) {
    int32_t id = nextPlayer_;
    nextPlayer_ = nextPlayer_ >= INT32_MAX - 1 ? 1 : nextPlayer_ + 1;
    if (id > 0 && !player(id)) return id;
  }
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

void Node::queue(Peer& p, std::vector<uint8_t> frame) {
  if (p.dead) return;
  if (p.outBytes + frame.size() > (p.joined ? timing().outCap : kPendingOutCap)) {
    // A peer that stops reading must not make us hold everything for it.
    p.dead = p.misbehaved = true;
    return;
  }
  p.outBytes += frame.size();
  p.out.push_back(std::move(frame));
}

void Node::broadcast(const std::vector<uint8_t>& frame, uint32_t exceptMachine) {
  for (auto& p : peers_)
    if (p->joined && p->machine != exceptMachine) queue(*p, frame);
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

bool Node::send(int32_t from, int32_t to, bool guaranteed, const std::vector<uint8_t>& packet) {
  // The copy is made before the I/O thread is held up.
  const Data d{uint8_t(guaranteed ? 1 : 0), packet};
  std::unique_lock lock(mu_);
  if (lost_ || packet.size() + 6 > kMaxFrame) return false;
  // The script's own messages wait for room in the queues rather than drop a
  // machine that is merely slower than the script: for a while (a machine
  // that stays that slow goes, as one the host relays to does at once).
  const size_t need = packet.size() + 16;
  acked_.wait_until(lock, Clock::now() + Ms(timing().silenceMs), [&] {
    return lost_ || stop_ || std::all_of(peers_.begin(), peers_.end(), [&](const auto& p) {
             return !p->joined || p->dead || p->outBytes + need <= timing().outCap;
           });
  });
  if (lost_ || stop_) return false;
  int32_t pf, pt;
  if (!readPacketIds(packet, pf, pt) || pf != from || pt != to) return false;
  Player* sender = player(from);
  if (!sender || sender->owner != me_ || (to != 0 && !player(to))) return false;
  if (host_) {
    route(me_, d);
  } else {
    auto frame = takeSpare();
    encode(d, frame);
    if (hostPeer_)
      queue(*hostPeer_, std::move(frame));
    else
      stash_.push_back(std::move(frame));
  }
  lock.unlock();
  wake();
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
  if (inbox_.empty()) return std::nullopt;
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
  for (const auto& p : peers_)
    if (!p->joined) ++s.pendingPeers;
  s.pendingBytes = pendingBytes();
  return s;
}

// --- routing at the host ---

void Node::deliver(uint32_t sender, uint32_t machine, const Data& d, std::vector<uint8_t>& frame, bool last) {
  if (machine == me_) {
    if (!holdPacket(d.packet)) {
      // The script is not reading as fast as this peer sends: the peer
      // goes rather than our memory.
      ++stats_.refusedData;
      if (Peer* p = sender != me_ ? peerOf(sender) : nullptr) p->dead = p->misbehaved = true;
    }
  } else if (Peer* p = peerOf(machine)) {
    queue(*p, last ? std::move(frame) : frame);
  }
}

bool Node::holdPacket(const std::vector<uint8_t>& packet) {
  if (inboxBytes_ + packet.size() > timing().inCap) return false;
  holdAlways(packet);
  return true;
}

void Node::holdAlways(std::vector<uint8_t> packet) {
  Message m;
  m.type = Message::Player;
  inboxBytes_ += packet.size();
  m.packet = std::move(packet);
  inbox_.push_back(std::move(m));
}

void Node::route(uint32_t sender, const Data& d) {
  int32_t from, to;
  const Player* src = readPacketIds(d.packet, from, to) ? player(from) : nullptr;
  if (!src || src->owner != sender || (to != 0 && !player(to))) {
    ++stats_.refusedData;
    return;
  }
  auto frame = takeSpare();
  encode(d, frame);
  if (to != 0) {
    deliver(sender, player(to)->owner, d, frame, true);
    return;
  }
  // One copy per receiving player, none to the sending machine.
  for (const auto& m : machines_) {
    if (m.id == sender) continue;
    for (const auto& p : players_)
      if (p.owner == m.id) deliver(sender, m.id, d, frame, false);
  }
}

// --- the I/O thread ---

void Node::run() {
  std::vector<pollfd> fds;
  std::vector<Peer*> order;
  for (;;) {
    size_t nListen, nPeers;
    {
      std::lock_guard lock(mu_);
      if (stop_) break;
      fds.clear();
      order.clear();
      fds.push_back({wake_[0], POLLIN, 0});
      if (listenPaused_ && Clock::now() >= listenResume_) listenPaused_ = false;
      for (int l : listeners_) fds.push_back({listenPaused_ ? -1 : l, POLLIN, 0});
      nListen = listeners_.size();
      fds.push_back({udp_, POLLIN, 0});
      for (auto& p : peers_) {
        // A connection that is not read now (a joiner's full inbox, a
        // connection waiting for a take-over) is not polled for reading:
        // its bytes wait in the kernel, and a hang-up would wake us for ever.
        const bool reading = !backPressured(*p) && (p->joined || host_);
        const short events = short((reading ? POLLIN : 0) | (p->out.empty() ? 0 : POLLOUT));
        fds.push_back({events ? p->fd : -1, events, 0});
        order.push_back(p.get());
      }
      nPeers = order.size();
    }
    const int r = ::poll(fds.data(), fds.size(), 100);
    std::unique_lock lock(mu_);
    if (stop_) break;
    if (r > 0) {
      if (fds[0].revents) {
        char buf[256];
        while (::read(wake_[0], buf, sizeof buf) > 0) {
        }
        // Cleared after draining and under the lock: whatever a wake-up
        // announced was queued before this turn, which serves it.
        wakePending_ = false;
      }
      for (size_t i = 0; i < nListen; ++i)
        if (fds[1 + i].revents & POLLIN) serveListener(fds[1 + i].fd);
      if (fds[1 + nListen].revents & POLLIN) serveUdp();
      for (size_t i = 0; i < nPeers; ++i) {
        const short ev = fds[2 + nListen + i].revents;
        Peer& p = *order[i];
        if (ev & POLLOUT) flushPeer(p);
        if ((ev & (POLLIN | POLLHUP | POLLERR)) && !backPressured(p) && (p.joined || host_)) readPeer(p);
      }
    }
    for (auto& p : peers_) {
      processFrames(*p);
      if (!p->out.empty() && !p->dead) flushPeer(*p);
    }
    timers();
    reap();
    acked_.notify_all();
  }
  // Leaving: give the last frames (BYE) a moment to go out.
  std::unique_lock lock(mu_);
  const auto deadline = Clock::now() + Ms(500);
  for (auto& p : peers_) {
    if (p->dead || p->out.empty()) continue;
    std::vector<uint8_t> all;
    for (auto& f : p->out) all.insert(all.end(), f.begin(), f.end());
    all.erase(all.begin(), all.begin() + std::ptrdiff_t(p->outOffset));
    writeAll(p->fd, all, deadline);
  }
  peers_.clear();
  hostPeer_ = nullptr;
  lost_ = true;
  acked_.notify_all();
}

void Node::serveListener(int fd) {
  for (;;) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int c = ::accept4(fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The connection stays queued and the listener readable: it rests
        // until a connection closes (reap) or a while has passed.
        listenPaused_ = true;
        listenResume_ = Clock::now() + Ms(250);
      }
      return;
    }
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto p = std::make_unique<Peer>();
    p->fd = c;
    p->ip = ntohl(a.sin_addr.s_addr);
    p->opened = p->lastHeard = Clock::now();
    admit(std::move(p));
  }
}

void Node::admit(std::unique_ptr<Peer> p) {
  // Past the number of connections that may wait to join, the oldest
  // waiting one goes: a stream of new connections cannot lock joiners out,
  // and no player of the game is touched.
  Peer* oldest = nullptr;
  size_t waiting = 0;
  for (auto& q : peers_) {
    if (q->joined || q->dead) continue;
    ++waiting;
    if (!oldest || q->opened < oldest->opened) oldest = q.get();
  }
  if (waiting >= kMaxPending && oldest) oldest->dead = oldest->misbehaved = true;
  peers_.push_back(std::move(p));
}

size_t Node::pendingBytes() const {
  size_t n = 0;
  for (const auto& p : peers_)
    if (!p->joined) n += p->in.buffered() + p->outBytes;
  return n;
}

bool Node::backPressured(const Peer& p) const {
  return &p == hostPeer_ && !host_ && inboxBytes_ >= timing().inCap;
}

void Node::serveUdp() {
  for (;;) {
    uint8_t buf[64];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    if (!host_ || n != 20 || std::memcmp(buf, "VXNE", 4) != 0 || std::memcmp(buf + 4, kAppGuid.data(), 16) != 0)
      continue;
    GameInfo g = game_;
    g.currentPlayers = uint32_t(players_.size());
    const auto body = encodeBody(g);
    ::sendto(udp_, body.data(), body.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

void Node::readPeer(Peer& p) {
  if (p.dead) return;
  // Bounded per turn so that one fast peer cannot starve the others.
  for (int turn = 0; turn < 16 && !backPressured(p); ++turn) {
    // A connection that has not joined gets small reads, each parsed before
    // the next, so that all of them together stay within kPendingCap.
    const size_t want = p.joined ? size_t(64) << 10 : size_t(kMaxJoinFrame);
    const ssize_t n = ::recv(p.fd, p.in.room(want), want, MSG_DONTWAIT);
    if (n > 0) {
      p.in.commit(size_t(n));
      p.lastHeard = Clock::now();
      processFrames(p);
      if (!p.joined && pendingBytes() > kPendingCap) p.dead = p.misbehaved = true;
      if (p.dead) return;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    p.dead = true;  // closed or failed
    return;
  }
}

void Node::flushPeer(Peer& p) {
  if (p.fake) {
    p.out.clear();
    p.outBytes = p.outOffset = 0;
    if (p.closeAfterFlush) p.dead = true;
    return;
  }
  while (!p.out.empty() && !p.dead) {
    // Many small frames go out in one call.
    iovec parts[64];
    size_t n = 0;
    for (auto it = p.out.begin(); it != p.out.end() && n < 64; ++it, ++n) {
      const size_t skip = n == 0 ? p.outOffset : 0;
      parts[n] = {const_cast<uint8_t*>(it->data()) + skip, it->size() - skip};
    }
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = n;
    ssize_t sent = ::sendmsg(p.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) p.dead = true;
      return;
    }
    while (sent > 0) {
      const size_t left = p.out.front().size() - p.outOffset;
      if (size_t(sent) < left) {
        p.outOffset += size_t(sent);
        break;
      }
      sent -= ssize_t(left);
      p.outBytes -= p.out.front().size();
      giveSpare(std::move(p.out.front()));
      p.out.pop_front();
      p.outOffset = 0;
    }
  }
  if (p.out.empty() && p.closeAfterFlush) p.dead = true;
}

void Node::processFrames(Peer& p) {
  const uint8_t* body = nullptr;
  size_t size = 0;
  bool took = false;
  while (!p.dead && !p.closeAfterFlush) {
    // A connection made to this machine before it took over as host waits
    // with its REJOIN until the take-over.
    if (!p.joined && !host_) break;
    // The script's inbox is full: the rest waits (and TCP holds the host back).
    if (backPressured(p)) break;
    const auto st = p.in.view(body, size, p.joined ? kMaxFrame : kMaxJoinFrame);
    if (st == FrameReader::Status::Need) break;
    took = true;
    Frame f;
    if (st == FrameReader::Status::Frame && p.joined && !host_ && size >= 2 && body[0] == uint8_t(Kind::Data)) {
      // The host's packets, the bulk of what a joiner reads, go into a
      // buffer used before (decode would take a new one).
      Data d{body[1], takeSpare()};
      d.packet.assign(body + 2, body + size);
      f = std::move(d);
      onJoinerFrame(p, f);
      continue;
    }
    if (st == FrameReader::Status::Bad || decode(body, size, f) == Parse::Bad) {
      p.dead = p.misbehaved = true;
      break;
    }
    if (body[0] < 1 || body[0] > std::variant_size_v<Frame>) continue;  // a later version's kind
    if (!p.joined)
      onPendingFrame(p, f);
    else if (host_)
      onHostFrame(p, f);
    else
      onJoinerFrame(p, f);
  }
  if (p.in.partial()) {
    // The clock runs from the unfinished frame's own first byte: a long
    // stream read in pieces that each end inside a frame is no slow peer.
    if (!p.partialTiming || took) {
      p.partialTiming = true;
      p.partialSince = Clock::now();
    }
  } else {
    p.partialTiming = false;
  }
}

void Node::onPendingFrame(Peer& p, Frame& f) {
  if (auto* h = std::get_if<Hello>(&f)) {
    if (h->app != kAppGuid) {
      p.dead = p.misbehaved = true;
      return;
    }
    if (h->game == Guid{}) {
      GameInfo g = game_;
      g.currentPlayers = uint32_t(players_.size());
      queue(p, encode(g));
      return;
    }
    if (h->game != game_.instance) {
      queue(p, encode(JoinReject{kRejectNoGame}));
      p.closeAfterFlush = true;
      return;
    }
    if (machines_.size() >= kMaxMachines) {
      queue(p, encode(JoinReject{kRejectFull}));
      p.closeAfterFlush = true;
      return;
    }
    const MachineEntry m{nextMachine_++, p.ip, h->listenPort};
    machines_.push_back(m);
    p.joined = true;
    p.machine = m.id;
    p.lastHeard = Clock::now();
    queue(p, encode(acceptFor(m.id)));
    broadcast(encode(MachineJoined{m}), m.id);
    return;
  }
  if (auto* r = std::get_if<Rejoin>(&f)) {
    if (!awaitingRejoin_.count(r->machine)) {
      p.dead = p.misbehaved = true;
      return;
    }
    awaitingRejoin_.erase(r->machine);
    p.joined = true;
    p.machine = r->machine;
    p.lastHeard = Clock::now();
    queue(p, encode(acceptFor(r->machine)));
    return;
  }
  p.dead = p.misbehaved = true;  // nothing else is allowed before joining
}

void Node::onHostFrame(Peer& p, Frame& f) {
  if (auto* c = std::get_if<CreateReq>(&f)) {
    if (!roomForPlayer(p.machine, c->name.size())) {
      queue(p, encode(CreateAck{c->serial, 0}));  // refused: the joiner's create answers 0
      return;
    }
    const int32_t id = newPlayerId();
    addPlayer(id, p.machine, c->name);
    queue(p, encode(CreateAck{c->serial, id}));
    broadcast(encode(PlayerCreated{{id, p.machine, c->name}}), p.machine);
    Message m;
    m.type = Message::Created;
    m.player = id;
    m.name = c->name;
    inbox_.push_back(std::move(m));
  } else if (auto* d = std::get_if<DestroyReq>(&f)) {
    Player* pl = player(d->id);
    if (!pl || pl->owner != p.machine) return;
    removePlayer(d->id, true);
    broadcast(encode(PlayerDestroyed{d->id}), p.machine);
  } else if (auto* data = std::get_if<Data>(&f)) {
    route(p.machine, *data);
  } else if (auto* ping = std::get_if<Ping>(&f)) {
    queue(p, encode(Pong{ping->stamp}));
  } else if (std::holds_alternative<Bye>(f)) {
    p.dead = true;
    p.saidBye = true;
  }
}

void Node::onJoinerFrame(Peer& p, Frame& f) {
  // A host may announce no more than a host itself allows; past that it is
  // not one (its announcements would grow this machine without end).
  auto hostile = [&] { p.dead = p.misbehaved = p.hostile = true; };
  if (auto* c = std::get_if<PlayerCreated>(&f)) {
    if (player(c->player.id)) return;
    if (!roomForPlayer(c->player.owner, c->player.name.size())) return hostile();
    addPlayer(c->player.id, c->player.owner, c->player.name);
    if (c->player.owner != me_) {
      Message m;
      m.type = Message::Created;
      m.player = c->player.id;
      m.name = c->player.name;
      inbox_.push_back(std::move(m));
    }
  } else if (auto* d = std::get_if<PlayerDestroyed>(&f)) {
    removePlayer(d->id, true);
  } else if (auto* a = std::get_if<CreateAck>(&f)) {
    if (a->id != 0 && !player(a->id)) {
      if (!roomForPlayer(me_, 0)) return hostile();
      addPlayer(a->id, me_, "");
    }
    acks_[a->serial] = a->id;
  } else if (auto* data = std::get_if<Data>(&f)) {
    int32_t from, to;
    if (!readPacketIds(data->packet, from, to)) {
      ++stats_.refusedData;
      return;
    }
    // Held whatever the bound: past it the host's connection is no longer
    // read (processFrames), so what the host guarantees is never lost here.
    holdAlways(std::move(data->packet));
  } else if (auto* mj = std::get_if<MachineJoined>(&f)) {
    if (std::none_of(machines_.begin(), machines_.end(), [&](auto& m) { return m.id == mj->machine.id; })) {
      if (machines_.size() >= kMaxMachines) return hostile();
      machines_.push_back(mj->machine);
    }
  } else if (auto* ml = std::get_if<MachineLeft>(&f)) {
    std::erase_if(machines_, [&](auto& m) { return m.id == ml->id; });
  } else if (auto* ja = std::get_if<JoinAccept>(&f)) {
    if (!withinBounds(*ja)) return hostile();
    adopt(*ja, true);
  } else if (std::holds_alternative<JoinReject>(f)) {
    p.dead = true;
  } else if (auto* ping = std::get_if<Ping>(&f)) {
    queue(p, encode(Pong{ping->stamp}));
  } else if (std::holds_alternative<Bye>(f)) {
    p.dead = true;
    p.saidBye = true;
  }
}

void Node::timers() {
  const auto now = Clock::now();
  const Timing& t = timing();
  if (now - lastPing_ >= Ms(t.keepAliveMs)) {
    lastPing_ = now;
    const auto ping = encode(Ping{uint32_t(std::chrono::duration_cast<Ms>(now.time_since_epoch()).count())});
    for (auto& p : peers_)
      if (p->joined) queue(*p, ping);
  }
  for (auto& p : peers_) {
    if (p->dead) continue;
    if (backPressured(*p)) {
      // Not read by our own choice: neither silent nor slow.
      p->lastHeard = now;
      if (p->partialTiming) p->partialSince = now;
      continue;
    }
    if (p->partialTiming && now - p->partialSince > Ms(t.frameMs)) p->dead = p->misbehaved = true;
    if (p->joined && now - p->lastHeard > Ms(t.silenceMs)) p->dead = true;
    if (!p->joined && host_ && now - p->opened > Ms(t.helloMs)) p->dead = p->misbehaved = true;
    // Before a take-over only a machine of this game reconnecting is expected,
    // and only once the host has been missed.
    if (!p->joined && !host_ && now - p->opened > Ms(t.helloMs + t.silenceMs)) p->dead = p->misbehaved = true;
  }
  if (host_ && wantGamePort_ && now >= gamePortRetry_) takeGamePort();
  if (host_ && !awaitingRejoin_.empty() && now > rejoinDeadline_) {
    const auto missing = awaitingRejoin_;
    awaitingRejoin_.clear();
    for (uint32_t m : missing) machineGone(m);
  }
}

void Node::reap() {
  for (size_t i = 0; i < peers_.size();) {
    Peer& p = *peers_[i];
    if (!p.dead) {
      ++i;
      continue;
    }
    if (p.misbehaved) ++stats_.droppedPeers;
    const bool wasHost = &p == hostPeer_, hostile = p.hostile;
    const uint32_t machine = p.joined ? p.machine : 0;
    peers_.erase(peers_.begin() + std::ptrdiff_t(i));
    listenPaused_ = false;  // a descriptor came free
    if (wasHost) {
      hostPeer_ = nullptr;
      if (hostile)
        lose();
      else
        hostGone();
      i = 0;  // the table of peers may have changed
    } else if (host_ && machine) {
      machineGone(machine);
    }
  }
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
  int32_t top = 0;
  for (const auto& p : players_) top = std::max(top, p.id);
  nextPlayer_ = top + 1;
  uint32_t topMachine = 0;
  for (const auto& m : machines_) topMachine = std::max(topMachine, m.id);
  nextMachine_ = topMachine + 1;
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

void Node::startFake(const JoinAccept* accept) {
  fake_ = true;
  lastPing_ = Clock::now();
  if (!accept) {
    host_ = true;
    me_ = hostMachine_ = 1;
    nextMachine_ = 2;
    nextPlayer_ = 1 << 20;
    machines_.push_back({me_, 0, port_});
    return;
  }
  auto p = std::make_unique<Peer>();
  p->fake = true;
  p->tag = 0;
  p->joined = true;
  p->machine = accept->host;
  p->opened = p->lastHeard = Clock::now();
  hostPeer_ = p.get();
  peers_.push_back(std::move(p));
  adopt(*accept, false);
}

size_t Node::fakeConnect() {
  std::lock_guard lock(mu_);
  auto p = std::make_unique<Peer>();
  p->fake = true;
  p->tag = nextTag_++;
  p->opened = p->lastHeard = Clock::now();
  const size_t tag = p->tag;
  admit(std::move(p));
  for (auto& q : peers_) flushPeer(*q);
  reap();
  return tag;
}

bool Node::fakeFeed(size_t tag, const uint8_t* data, size_t n) {
  std::unique_lock lock(mu_);
  Peer* p = nullptr;
  for (auto& q : peers_)
    if (q->fake && q->tag == tag && !q->dead) p = q.get();
  if (!p) return false;
  if (!backPressured(*p)) {
    p->in.feed(data, n);
    p->lastHeard = Clock::now();
    processFrames(*p);
    if (!p->joined && pendingBytes() > kPendingCap) p->dead = p->misbehaved = true;
  }
  const bool alive = !p->dead;
  for (auto& q : peers_) flushPeer(*q);
  reap();
  return alive;
}

void Node::fakeTurn() {
  std::lock_guard lock(mu_);
  timers();
  for (auto& q : peers_) flushPeer(*q);
  reap();
  acked_.notify_all();
}

class FakeNode final : public FakeTransport {
 public:
  explicit FakeNode(const JoinAccept* accept) : node_(game(), 0) { node_.startFake(accept); }
  Session& session() override { return node_; }
  size_t connect() override { return node_.fakeConnect(); }
  bool feed(size_t c, const uint8_t* data, size_t n) override { return node_.fakeFeed(c, data, n); }
  void turn() override { node_.fakeTurn(); }

 private:
  static GameInfo game() {
    GameInfo g;
    g.instance = Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    g.flags = kCreationFlags;
    g.name = "fake";
    return g;
  }
  Node node_;
};

}  // namespace

std::unique_ptr<FakeTransport> FakeTransport::host() { return std::make_unique<FakeNode>(nullptr); }

std::unique_ptr<FakeTransport> FakeTransport::joiner(const JoinAccept& accept) {
  if (!withinBounds(accept)) return nullptr;
  return std::make_unique<FakeNode>(&accept);
}

// --- opening sessions ---

std::unique_ptr<Session> hostGame(const std::string& name, uint16_t port, uint16_t* boundPort) {
  uint16_t bound = 0;
  int l = listenOn(port, &bound);
  if (l < 0) return nullptr;
  int u = udpOn(bound);
  if (u < 0) {
    ::close(l);
    return nullptr;
  }
  GameInfo g;
  g.instance = randomGuid();
  g.flags = kCreationFlags;
  g.name = name;
  auto node = std::make_unique<Node>(g, bound);
  node->startHost(l, u);
  if (boundPort) *boundPort = bound;
  return node;
}

std::optional<GameInfo> queryGame(Address at, int timeoutMs) {
  const auto deadline = Clock::now() + Ms(timeoutMs);
  int fd = connectTo(at, deadline);
  if (fd < 0) return std::nullopt;
  std::optional<GameInfo> out;
  FrameReader in;
  Frame f;
  if (writeAll(fd, encode(Hello{kAppGuid, {}, 0}), deadline) && readFrame(fd, in, f, deadline))
    if (auto* g = std::get_if<GameInfo>(&f)) out = *g;
  ::close(fd);
  return out;
}

std::unique_ptr<Session> joinGame(Address at, const std::string* name, const Guid* instance, int timeoutMs) {
  const auto deadline = Clock::now() + Ms(timeoutMs);
  int fd = connectTo(at, deadline);
  if (fd < 0) return nullptr;
  FrameReader in;
  Frame f;
  GameInfo game;
  bool ok = writeAll(fd, encode(Hello{kAppGuid, {}, 0}), deadline) && readFrame(fd, in, f, deadline);
  if (ok) {
    auto* g = std::get_if<GameInfo>(&f);
    ok = g && (!name || g->name == *name) && (!instance || g->instance == *instance);
    if (ok) game = *g;
  }
  uint16_t listenPort = 0;
  int listen = ok ? listenOn(0, &listenPort) : -1;
  ok = ok && listen >= 0 && writeAll(fd, encode(Hello{kAppGuid, game.instance, listenPort}), deadline) &&
       readFrame(fd, in, f, deadline) && std::holds_alternative<JoinAccept>(f) &&
       withinBounds(std::get<JoinAccept>(f));
  if (!ok) {
    ::close(fd);
    if (listen >= 0) ::close(listen);
    return nullptr;
  }
  auto node = std::make_unique<Node>(game, at.port);
  if (!node->startJoiner(fd, at.ip, std::move(in), std::get<JoinAccept>(f), listen)) return nullptr;
  return node;
}

std::vector<Found> browse(const std::vector<uint32_t>& addresses, uint16_t port, int waitMs) {
  std::vector<Found> out;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return out;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  uint8_t ask[20];
  std::memcpy(ask, "VXNE", 4);
  std::memcpy(ask + 4, kAppGuid.data(), 16);
  for (uint32_t ip : addresses) {
    const sockaddr_in a = socketAddress(ip, port);
    ::sendto(fd, ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  const auto deadline = Clock::now() + Ms(waitMs);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, msLeft(deadline)) <= 0) break;
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) continue;
    Frame f;
    if (decode(buf, size_t(n), f) != Parse::Ok) continue;
    auto* g = std::get_if<GameInfo>(&f);
    if (!g) continue;
    const Address at{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    // The same game may answer on several of the addresses asked.
    if (std::any_of(out.begin(), out.end(), [&](const Found& x) { return x.info.instance == g->instance; })) continue;
    out.push_back({*g, at});
  }
  ::close(fd);
  return out;
}

}  // namespace vx::netplay
