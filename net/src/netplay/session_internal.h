// What the files of a game session share, and nothing outside them includes:
// the session's bounds, the socket helpers, a peer connection, and the node
// (the Session both a host and a joiner are).
//
// One I/O thread per open game keeps joins, relays and keep-alives going
// whatever the script's main thread is doing.  The thread owns the sockets;
// the main thread only touches the shared state under the mutex (queues,
// tables) and wakes the thread through an event descriptor.  The node's work is spread
// over the files named beside its members below.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "netplay/netplay.h"
#include "netplay/session_lock.h"

namespace vx::netplay::detail {

// Players one machine may hold (kMaxPlayersPerMachine): a peer creating
// players without end would otherwise grow every table and every joiner's
// inbox.  A joiner holds a host to the same bounds.
constexpr size_t kMaxPlayers = kMaxMachines * kMaxPlayersPerMachine;
// What a connection that has not joined may have queued towards it.
constexpr size_t kPendingOutCap = 64u << 10;
constexpr uint32_t kRejectFull = 1, kRejectNoGame = 2;
inline constexpr Guid kAppGuid{};  // the application id every game of this runtime uses
constexpr size_t kSpareCap = 8u << 20;  // bytes of spare buffers one session keeps

using Ms = std::chrono::milliseconds;

// --- sockets (session_sockets.cpp) ---

int msLeft(Clock::time_point deadline);
void closeFd(int& fd);
// A TCP listener on `port` of every interface; -1 when the port is taken.
int listenOn(uint16_t port, uint16_t* bound);
int udpOn(uint16_t port);
// A non-blocking connection to `at` made before `deadline`; -1 on failure,
// with errno telling a refusal (ECONNREFUSED) from silence.
int connectTo(Address at, Clock::time_point deadline);
bool writeAll(int fd, const std::vector<uint8_t>& bytes, Clock::time_point deadline);

// --- packets and join answers (session_nodes.cpp) ---

bool readPacketIds(const uint8_t* p, size_t n, int32_t& from, int32_t& to);
inline bool readPacketIds(const std::vector<uint8_t>& p, int32_t& from, int32_t& to) {
  return readPacketIds(p.data(), p.size(), from, to);
}
// Whether a join answer stays within what a host itself allows: the
// machine limit, machine ids a host hands out, the players per machine, and
// names within the inbox bound.
bool withinBounds(const JoinAccept& a);

// A frame waiting to go out: `head` (a DATA frame's first bytes, none for a
// frame encoded whole) and then `bytes`, so that a packet goes out from the
// buffer it arrived or was made in.
struct Outgoing {
  std::array<uint8_t, kDataHead> head{};
  uint8_t headSize = 0;
  std::vector<uint8_t> bytes;
  size_t size() const { return headSize + bytes.size(); }
};

// Packets at least this large are received straight into their own memory
// and written from the sender's, when nothing waits before them: a copy
// costs more than a call of their own.  Smaller ones are gathered.
constexpr size_t kPacketInPlace = 16u << 10;

struct Peer {
  int fd = -1;
  uint32_t ip = 0;
  FrameReader in;
  // A large DATA frame being received straight into its packet: how much
  // of it has come, and its `guaranteed` flag.
  bool inPacket = false;
  std::vector<uint8_t> packet;
  size_t packetHave = 0;
  uint8_t packetGuaranteed = 0;
  std::deque<Outgoing> out;
  size_t outOffset = 0, outBytes = 0;
  bool joined = false;
  uint32_t machine = 0;
  Clock::time_point opened, lastHeard, partialSince;
  bool partialTiming = false;
  bool dead = false, misbehaved = false, closeAfterFlush = false, saidBye = false;
  bool hostile = false;  // a host past the bounds a joiner holds it to: the game is lost
  bool fake = false;     // on the fake transport: no socket, what it is sent is dropped
  // A thread is receiving into `in` with the lock dropped (the I/O thread,
  // or a joiner's script thread in receive()): the other leaves the input
  // and the peer itself alone.
  bool reading = false;
  // Until when a joiner's script thread, having read the host's connection,
  // is taken to go on reading it: the I/O thread does not poll it for
  // reading till then, and wakes then at the latest.
  Clock::time_point scriptReads;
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

  // --- starting (session_nodes.cpp) ---
  // Starts as the host, listening on `listen` (TCP) and `udp`.
  void startHost(int listen, int udp);
  // Starts as a joiner over `fd` with the host's acceptance.
  bool startJoiner(int fd, uint32_t hostIp, FrameReader in, const JoinAccept& accept, int listen);

  // --- the fake transport (session_fake.cpp) ---
  // No socket, no thread; the fake's calls below do under the lock what the
  // I/O thread does with a peer's bytes.
  void startFake(const JoinAccept* accept);
  size_t fakeConnect();
  bool fakeFeed(size_t tag, const uint8_t* data, size_t n);
  void fakeTurn();

  // --- commands from the main thread (session_nodes.cpp) ---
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
  using Session::send;
  bool send(int32_t from, int32_t to, bool guaranteed, const uint8_t* packet, size_t n) override;
  std::optional<Message> receive() override;
  Stats stats() const override;
  void recycle(std::vector<uint8_t>&& packet) override;

 private:
  // --- node tables (session_nodes.cpp) ---
  // Buffers of sent frames and read packets, used again for the next ones:
  // a burst of large messages would otherwise have the allocator hand its
  // memory back to the system after each burst and fault it in anew.
  std::vector<uint8_t> takeSpare();
  void giveSpare(std::vector<uint8_t>&& b);
  void wake();
  void adopt(const JoinAccept& a, bool report);
  JoinAccept acceptFor(uint32_t machine) const;
  Player* player(int32_t id);
  Peer* peerOf(uint32_t machine);
  bool hasMachine(uint32_t id) const;
  // The next machine id no machine of the game holds (there must be room).
  uint32_t newMachineId();
  int32_t newPlayerId();
  bool roomForPlayer(uint32_t owner, size_t nameBytes) const;
  void addPlayer(int32_t id, uint32_t owner, const std::string& name);
  void removePlayer(int32_t id, bool report);
  void renamePlayer(Player& p, const std::string& name);

  // --- the I/O thread (session_io.cpp) ---
  void run();
  void serveListener(int fd);
  void serveUdp();
  // Both drop the lock around their calls on the socket when given it.
  // readPeer leaves a peer another thread is reading; for the script's
  // thread (`script`) it stops at a large packet, which the I/O thread
  // receives while the script handles what came before.
  void readPeer(Peer& p, std::unique_lock<SessionLock>& lock, bool script = false);
  void flushPeer(Peer& p, std::unique_lock<SessionLock>* lock = nullptr);
  void processFrames(Peer& p);
  void timers();
  void reap();
  void queue(Peer& p, std::vector<uint8_t> frame);
  // A DATA frame of `packet` (n bytes): written at once when it is large
  // and nothing waits before it, and what is left queued, taken from `own`
  // (which holds the packet) when given, else copied.
  void queuePacket(Peer& p, uint8_t guaranteed, const uint8_t* packet, size_t n, std::vector<uint8_t>* own);
  void receivedPacket(Peer& p);  // the packet received into p.packet, whole
  void broadcast(const std::vector<uint8_t>& frame, uint32_t exceptMachine);
  bool backPressured(const Peer& p) const;
  size_t pendingBytes() const;
  void admit(std::unique_ptr<Peer> p);
  // Closes the oldest connection that has not joined; false when there is none.
  bool closeOldestWaiting();

  // --- frames and host routing (session_routing.cpp) ---
  void onHostFrame(Peer& p, Frame& f);     // this machine hosts; p sent f
  void onPendingFrame(Peer& p, Frame& f);  // a connection that has not joined
  void onJoinerFrame(Peer& p, Frame& f);   // this machine joined; the host sent f
  void route(uint32_t sender, const Data& d) { route(sender, d.guaranteed, d.packet.data(), d.packet.size(), nullptr); }
  // The same for a packet of n bytes that `own` holds, when given: the last
  // machine to get it takes it over.
  void route(uint32_t sender, uint8_t guaranteed, const uint8_t* packet, size_t n, std::vector<uint8_t>* own);
  void deliver(uint32_t sender, uint32_t machine, uint8_t guaranteed, const uint8_t* packet, size_t n,
               std::vector<uint8_t>* own);
  std::vector<uint8_t> copyOf(const uint8_t* packet, size_t n);  // into a spare buffer
  void holdAlways(std::vector<uint8_t> packet);
  // At a joiner: a packet the host forwarded (n bytes, which `own` holds
  // when given).
  void fromHost(const uint8_t* packet, size_t n, std::vector<uint8_t>* own);
  void machineGone(uint32_t machine);

  // --- host take-over (session_takeover.cpp) ---
  void hostGone();
  // `skipped`: machines ahead of this one that did not answer; the others
  // tried them too before coming here, so they are waited for that much longer.
  void becomeHost(size_t skipped);
  void forget(uint32_t machine);  // a machine gone with the host: its players leave
  void takeGamePort();
  void lose();

  mutable SessionLock mu_;
  std::condition_variable_any acked_;
  std::thread thread_;
  int wake_ = -1;  // an eventfd: cheaper to signal than a pipe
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

}  // namespace vx::netplay::detail
