// The game layer under the multiplayer commands: a small protocol of our own
// over TCP (every message) and UDP (browsing for games).
//
// Topology is a star: the host machine accepts the others, owns the game
// record and the player table, hands out ids and relays every message.  Each
// joiner also listens from the moment it joins, so that when the host goes the
// oldest remaining machine can take over and the rest reconnect to it.
//
// Everything a peer sends is parsed from a bounded buffer, field by field,
// little-endian; a peer that sends something malformed, too large, too slow or
// nothing at all is dropped without disturbing the others.
#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vx::netplay {

using Guid = std::array<uint8_t, 16>;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Frames: u32 length (kind + payload) | u8 kind | payload.

constexpr uint32_t kMaxFrame = (1u << 20) + 64;  // largest length a peer may announce
// Before a connection has joined it may only ask for the game or join it
// (HELLO, REJOIN), in frames no longer than this.
constexpr uint32_t kMaxJoinFrame = 16u << 10;
constexpr size_t kMaxPending = 64;          // connections not yet joined, held at once
constexpr size_t kPendingCap = 1u << 20;    // bytes all of them may hold, in and out
constexpr size_t kMaxMachines = 64;         // machines in one game, the host included
constexpr size_t kMaxPlayersPerMachine = 256;
// Player ids a host hands out: 1 up to this, then round again from 1.  An id
// outside that range comes from no host that keeps these rules.
constexpr int32_t kMaxPlayerId = INT32_MAX - 1;
constexpr bool validPlayerId(int32_t id) { return id > 0 && id <= kMaxPlayerId; }
// Machine ids the same way: 1 (the first host) up to this, then round again
// from 1, each held by one machine of the game at a time.  0 is no machine.
constexpr uint32_t kMaxMachineId = UINT32_MAX - 1;
constexpr bool validMachineId(uint32_t id) { return id > 0 && id <= kMaxMachineId; }
constexpr uint16_t kVersion = 1;
constexpr uint32_t kCreationFlags = 0xA04C;
constexpr size_t kPacketHeader = 9;  // from, to, type of a player message

// Each kind's number is what peers see on the wire: written out, never to be
// renumbered; a new kind takes the next free number and the next place in
// `Frame`, and its struct names it (`kind`).
enum class Kind : uint8_t {
  Hello = 1,
  GameInfo = 2,
  JoinAccept = 3,
  JoinReject = 4,
  CreateReq = 5,
  CreateAck = 6,
  PlayerCreated = 7,
  PlayerDestroyed = 8,
  DestroyReq = 9,
  Data = 10,
  MachineJoined = 11,
  MachineLeft = 12,
  Ping = 13,
  Pong = 14,
  Bye = 15,
  Rejoin = 16,
};

// A zero `game` asks for the game record only; a game's instance id asks to join.
struct Hello {
  static constexpr Kind kind = Kind::Hello;
  Guid app{};
  Guid game{};
  uint16_t listenPort = 0;
};
struct GameInfo {
  static constexpr Kind kind = Kind::GameInfo;
  Guid instance{};
  uint32_t flags = 0, maxPlayers = 0, currentPlayers = 0, user1 = 0, user2 = 0;
  std::string name;
};
struct MachineEntry {
  uint32_t id = 0, ip = 0;  // ip in host byte order, as the host sees the machine
  uint16_t port = 0;        // the machine's own listener
};
struct PlayerEntry {
  int32_t id = 0;
  uint32_t owner = 0;  // machine id
  std::string name;
};
struct JoinAccept {
  static constexpr Kind kind = Kind::JoinAccept;
  uint32_t you = 0, host = 0;
  std::vector<MachineEntry> machines;
  std::vector<PlayerEntry> players;
};
struct JoinReject {
  static constexpr Kind kind = Kind::JoinReject;
  uint32_t reason = 0;
};
struct CreateReq {
  static constexpr Kind kind = Kind::CreateReq;
  uint32_t serial = 0;
  std::string name;
};
struct CreateAck {
  static constexpr Kind kind = Kind::CreateAck;
  uint32_t serial = 0;
  int32_t id = 0;  // 0: refused
};
struct PlayerCreated {
  static constexpr Kind kind = Kind::PlayerCreated;
  PlayerEntry player;
};
struct PlayerDestroyed {
  static constexpr Kind kind = Kind::PlayerDestroyed;
  int32_t id = 0;
};
struct DestroyReq {
  static constexpr Kind kind = Kind::DestroyReq;
  int32_t id = 0;
};
struct Data {
  static constexpr Kind kind = Kind::Data;
  uint8_t guaranteed = 1;
  std::vector<uint8_t> packet;  // from, to, type, text
};
struct MachineJoined {
  static constexpr Kind kind = Kind::MachineJoined;
  MachineEntry machine;
};
struct MachineLeft {
  static constexpr Kind kind = Kind::MachineLeft;
  uint32_t id = 0;
};
struct Ping {
  static constexpr Kind kind = Kind::Ping;
  uint32_t stamp = 0;
};
struct Pong {
  static constexpr Kind kind = Kind::Pong;
  uint32_t stamp = 0;
};
struct Bye {
  static constexpr Kind kind = Kind::Bye;
};
struct Rejoin {
  static constexpr Kind kind = Kind::Rejoin;
  uint32_t machine = 0;
  std::vector<PlayerEntry> players;  // owner is the rejoining machine
};

using Frame = std::variant<Hello, GameInfo, JoinAccept, JoinReject, CreateReq, CreateAck, PlayerCreated,
                           PlayerDestroyed, DestroyReq, Data, MachineJoined, MachineLeft, Ping, Pong, Bye, Rejoin>;

// The codec numbers a frame by its place in `Frame` (kindOf, decode): each
// alternative names its kind, and the I-th one's is number I + 1.
namespace detail {
template <class T>
constexpr unsigned kindNumber() {
  if constexpr (requires { { T::kind } -> std::convertible_to<Kind>; })
    return unsigned(T::kind);
  else
    return 0;
}
template <size_t... I>
constexpr bool kindsInPlace(std::index_sequence<I...>) {
  return ((kindNumber<std::variant_alternative_t<I, Frame>>() == I + 1) && ...);
}
}  // namespace detail
static_assert(detail::kindsInPlace(std::make_index_sequence<std::variant_size_v<Frame>>{}),
              "every Frame alternative names its Kind (static constexpr Kind kind), and stands at the place of "
              "its number: the first is kind 1, the next kind 2, and so on");

Kind kindOf(const Frame& f);

// The whole frame, length first.
std::vector<uint8_t> encode(const Frame& f);
// The same into `out`, whose memory is used again.
void encode(const Frame& f, std::vector<uint8_t>& out);
// The body alone (kind byte and payload), as a browse answer carries it.
std::vector<uint8_t> encodeBody(const Frame& f);
// What comes before the packet in an encoded DATA frame (length, kind,
// `guaranteed`): a packet is sent as these bytes and then its own, from
// wherever it lies, and read straight into memory of its own.
constexpr size_t kDataHead = 6;
std::array<uint8_t, kDataHead> dataHead(uint8_t guaranteed, size_t packetSize);

enum class Parse { Ok, Unknown, Bad };
// Decodes a body (kind byte then payload, n bytes).  Unknown: a kind this
// version does not know, to be skipped.  Bad: a known kind whose fields do not
// fit exactly.
Parse decode(const uint8_t* body, size_t n, Frame& out);

// Reassembles frames from a byte stream, one per peer.  It never allocates
// more than the bytes actually received plus one frame's worth (and the room
// last asked for).
class FrameReader {
 public:
  enum class Status { Frame, Need, Bad };
  void feed(const uint8_t* data, size_t n);
  // Room for `n` more bytes, to be received straight into; commit() then
  // says how many came.
  uint8_t* room(size_t n);
  void commit(size_t n);
  // The next whole body into `body`, Need when more bytes are wanted, Bad when
  // the announced length is 0 or past `maxLength` (the peer must go).
  Status next(std::vector<uint8_t>& body, uint32_t maxLength = kMaxFrame);
  // The same without a copy: the body stays valid until the next room().
  Status view(const uint8_t*& body, size_t& n, uint32_t maxLength = kMaxFrame);
  bool partial() const { return pos_ < end_; }  // bytes of an unfinished frame held
  size_t buffered() const { return end_ - pos_; }
  // The bytes held, and forgetting them: once next() or view() wants more,
  // the start of an unfinished frame whose rest is received elsewhere.
  const uint8_t* held() const { return buf_.data() + pos_; }
  void discard() { pos_ = end_; }

 private:
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, end_ = 0;  // the unread bytes
};

// ---------------------------------------------------------------------------
// Sessions.

struct Timing {
  int keepAliveMs = 1000;    // ping interval
  int silenceMs = 5000;      // a peer quiet this long is gone
  int frameMs = 5000;        // a frame must complete this soon after its first byte
  int helloMs = 5000;        // a new connection must say HELLO this soon
  int migrateMs = 3000;      // reconnecting to a new host
  size_t outCap = 16u << 20; // bytes queued for one peer before it is dropped
  size_t inCap = 16u << 20;  // bytes of received packets held for the script
};
Timing& timing();  // tests may shorten these before opening a session

struct Address {
  uint32_t ip = 0;  // host byte order
  uint16_t port = 0;
};

// What receive hands back.
struct Message {
  enum Type { Player, Created, Destroyed, BecameHost, Lost } type = Player;
  int32_t player = 0;            // Created / Destroyed: the player
  std::string name;              // Created: its name
  std::vector<uint8_t> packet;   // Player: the packet as sent
};

struct PlayerInfo {
  int32_t id = 0;
  std::string name;
  bool local = false;
};

struct Stats {
  uint64_t refusedData = 0;   // DATA not delivered: foreign `from`, unknown `to`, short,
                              // or arriving while the script's unread packets fill inCap
  uint64_t droppedPeers = 0;  // peers dropped for misbehaving or going silent
  size_t peers = 0;           // connections currently held
  size_t queuedBytes = 0;     // bytes waiting to go out to all peers
  size_t heldBytes = 0;       // received packet bytes the script has not read yet
  size_t pendingPeers = 0;    // connections that have not joined, still served
  size_t pendingBytes = 0;    // bytes held for them, received and to send
};

class Session {
 public:
  virtual ~Session() = default;  // leaves the game (BYE) and stops the thread

  virtual bool isHost() const = 0;
  virtual GameInfo info() const = 0;
  // Creates a local player; its id, 0 on failure.  Waits for the host.
  virtual int32_t createPlayer(const std::string& name) = 0;
  virtual bool destroyPlayer(int32_t id) = 0;
  // Every player of the game in creation order.
  virtual std::vector<PlayerInfo> players() const = 0;
  // Sends a packet (from, to, type, text; n bytes) from a local player to a
  // player or to all (0).  False when refused: unknown players, too large,
  // game lost.  The caller's bytes are copied only when they have to wait.
  virtual bool send(int32_t from, int32_t to, bool guaranteed, const uint8_t* packet, size_t n) = 0;
  bool send(int32_t from, int32_t to, bool guaranteed, const std::vector<uint8_t>& packet) {
    return send(from, to, guaranteed, packet.data(), packet.size());
  }
  virtual std::optional<Message> receive() = 0;
  virtual Stats stats() const = 0;
  // A packet receive() handed out, given back once read: its memory carries
  // a later packet, rather than being freed and taken from the system anew.
  virtual void recycle(std::vector<uint8_t>&& packet) { (void)packet; }
};

// Hosts a game named `name` on TCP and UDP port `port` (0: any free one; see
// port()).  Null when the port is taken.
std::unique_ptr<Session> hostGame(const std::string& name, uint16_t port, uint16_t* boundPort = nullptr);

// Asks the host at `at` for its game record; nothing after `timeoutMs`.
std::optional<GameInfo> queryGame(Address at, int timeoutMs);

// Joins the game at `at` when its name is `name` (any name when `name` is
// null) or its instance is `instance` (when given).  Bounded by `timeoutMs` in
// all.  Null on any failure.
std::unique_ptr<Session> joinGame(Address at, const std::string* name, const Guid* instance, int timeoutMs);

// A session on a fake transport, for the fuzz target and tests: no socket and
// no thread.  Its connections are numbered; bytes fed to one are handled at
// once as the I/O thread handles a peer's bytes, and whatever the session
// sends is dropped.  Its game's instance is 1, 2, ... 16.
class FakeTransport {
 public:
  // The host of a new game (no connections yet), or a joiner admitted by
  // `accept` (null past the bounds a joiner holds a host to), whose host is
  // connection 0.
  static std::unique_ptr<FakeTransport> host();
  static std::unique_ptr<FakeTransport> joiner(const JoinAccept& accept);
  virtual ~FakeTransport() = default;
  virtual Session& session() = 0;
  // A new incoming connection, not joined yet; its number.
  virtual size_t connect() = 0;
  // Bytes that came from connection `c`; false once the session has let go
  // of that connection.
  virtual bool feed(size_t c, const uint8_t* data, size_t n) = 0;
  // One turn of the session's clock work: keep-alives, time-outs, dropped peers.
  virtual void turn() = 0;
};

// Browses for games: a datagram to each address on `port`, answers collected
// for `waitMs`.  Each answer with the address it came from.
struct Found {
  GameInfo info;
  Address at;
};
std::vector<Found> browse(const std::vector<uint32_t>& addresses, uint16_t port, int waitMs);

}  // namespace vx::netplay
