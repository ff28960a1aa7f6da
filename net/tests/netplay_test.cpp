// The game layer: frame codec, and sessions over the loopback interface with
// well-behaved and hostile peers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <climits>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "netplay/netplay.h"

namespace vx::netplay {
namespace {

using namespace std::chrono_literals;

// --- codec ---

Guid guidOf(uint8_t seed) {
  Guid g;
  for (size_t i = 0; i < g.size(); ++i) g[i] = uint8_t(seed + i);
  return g;
}

// One sample of every kind, with non-trivial fields.
std::vector<Frame> everyKind() {
  return {
      Hello{guidOf(1), guidOf(2), 4242},
      GameInfo{guidOf(3), kCreationFlags, 0, 3, 7, 8, "the game"},
      JoinAccept{2, 1, {{1, 0, 47624}, {2, 0x7f000001, 5000}}, {{17, 1, "h"}, {18, 2, ""}}},
      JoinReject{1},
      CreateReq{9, "player"},
      CreateAck{9, 1234567},
      PlayerCreated{{-5, 3, "x"}},
      PlayerDestroyed{77},
      DestroyReq{78},
      Data{1, {1, 0, 0, 0, 0, 0, 0, 0, 200, 'h', 'i'}},
      MachineJoined{{3, 0x0a000001, 12}},
      MachineLeft{3},
      Ping{0xdeadbeef},
      Pong{0xfeedf00d},
      Bye{},
      Rejoin{4, {{11, 4, "a"}, {12, 4, "bb"}}},
  };
}

TEST(net_FrameCodec, EveryKindRoundTripsAndEveryTruncationIsRefused) {
  for (const Frame& f : everyKind()) {
    SCOPED_TRACE(int(kindOf(f)));
    const auto wire = encode(f);
    ASSERT_GE(wire.size(), 5u);
    uint32_t len;
    std::memcpy(&len, wire.data(), 4);
    EXPECT_EQ(len, wire.size() - 4);
    Frame back;
    ASSERT_EQ(decode(wire.data() + 4, wire.size() - 4, back), Parse::Ok);
    EXPECT_EQ(encode(back), wire);
    EXPECT_EQ(encodeBody(f), std::vector<uint8_t>(wire.begin() + 4, wire.end()));
    // Every shorter body is refused, except DATA, whose packet is the rest of
    // the frame (its own length is checked where it is delivered).
    for (size_t n = 1; n < len; ++n) {
      Frame cut;
      const Parse p = decode(wire.data() + 4, n, cut);
      if (kindOf(f) == Kind::Data && n >= 2) {
        EXPECT_EQ(p, Parse::Ok);
      } else {
        EXPECT_EQ(p, Parse::Bad) << "prefix " << n;
      }
    }
    // One byte too many is refused too.
    auto longer = std::vector<uint8_t>(wire.begin() + 4, wire.end());
    longer.push_back(0);
    if (kindOf(f) != Kind::Data) {
      EXPECT_EQ(decode(longer.data(), longer.size(), back), Parse::Bad);
    }
  }
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(net_FrameCodec, FieldDamagesAreRefusedUnknownKindsSkipped) {
  const struct {
    const char* what;
    Frame frame;
    size_t offset;  // into the body (kind byte at 0)
    uint32_t value;
    Parse want;
  } cases[] = {
      {"hello magic", Hello{}, 1, 0x504e5857, Parse::Bad},
      {"hello version", Hello{}, 5, 0x00000002, Parse::Bad},
      {"game name past the end", GameInfo{{}, 0, 0, 0, 0, 0, "abc"}, 37, 4, Parse::Bad},
      {"game name length huge", GameInfo{{}, 0, 0, 0, 0, 0, "abc"}, 37, 0xffffffff, Parse::Bad},
      {"accept machine count huge", JoinAccept{1, 1, {}, {}}, 9, 0xffffffff, Parse::Bad},
      {"accept machine count one over", JoinAccept{1, 1, {{1, 0, 1}}, {}}, 9, 2, Parse::Bad},
      {"accept player count huge", JoinAccept{1, 1, {}, {}}, 13, 0xffffffff, Parse::Bad},
      {"rejoin player count huge", Rejoin{2, {}}, 5, 0xffffffff, Parse::Bad},
      {"rejoin player count 0x20000000", Rejoin{2, {{1, 2, "x"}}}, 5, 0x20000000, Parse::Bad},
      {"create name past the end", CreateReq{1, "ab"}, 5, 3, Parse::Bad},
      {"create name shorter leaves bytes", CreateReq{1, "ab"}, 5, 1, Parse::Bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto body = encodeBody(c.frame);
    ASSERT_LE(c.offset + 4, body.size());
    put32(body, c.offset, c.value);
    Frame out;
    EXPECT_EQ(decode(body.data(), body.size(), out), c.want);
  }
  Frame out;
  const uint8_t unknown[] = {200, 1, 2, 3};
  EXPECT_EQ(decode(unknown, sizeof unknown, out), Parse::Unknown);
  const uint8_t zero[] = {0};
  EXPECT_EQ(decode(zero, 1, out), Parse::Unknown);
  EXPECT_EQ(decode(zero, 0, out), Parse::Bad);
}

TEST(net_FrameCodec, ReaderSplitsAStreamAndRefusesBadLengths) {
  std::vector<uint8_t> stream;
  for (const Frame& f : everyKind()) {
    const auto w = encode(f);
    stream.insert(stream.end(), w.begin(), w.end());
  }
  // Fed a byte at a time, the frames come out whole and in order.
  FrameReader r;
  std::vector<uint8_t> body;
  size_t got = 0;
  for (uint8_t b : stream) {
    r.feed(&b, 1);
    while (r.next(body) == FrameReader::Status::Frame) {
      Frame f;
      ASSERT_EQ(decode(body.data(), body.size(), f), Parse::Ok);
      EXPECT_EQ(encode(f), encode(everyKind()[got]));
      ++got;
    }
  }
  EXPECT_EQ(got, everyKind().size());
  EXPECT_FALSE(r.partial());

  for (uint32_t len : {0u, kMaxFrame + 1, 0x7fffffffu, 0xffffffffu}) {
    FrameReader bad;
    uint8_t hdr[4];
    for (int i = 0; i < 4; ++i) hdr[i] = uint8_t(len >> (8 * i));
    bad.feed(hdr, 4);
    EXPECT_EQ(bad.next(body), FrameReader::Status::Bad) << len;
    EXPECT_EQ(bad.buffered(), 4u);  // nothing allocated for the announced length
  }
  FrameReader cap;
  uint8_t hdr[4];
  for (int i = 0; i < 4; ++i) hdr[i] = uint8_t(kMaxFrame >> (8 * i));
  cap.feed(hdr, 4);
  EXPECT_EQ(cap.next(body), FrameReader::Status::Need);
}

// A packet is sent as dataHead() and then its own bytes, from wherever they
// lie: together they are the DATA frame exactly as encode() makes it.
TEST(net_FrameCodec, DataHeadAndPacketAreTheEncodedFrame) {
  for (const size_t n : {size_t(0), kPacketHeader, size_t(16383), size_t(16384), size_t(60000), size_t(kMaxFrame - 6)}) {
    for (const uint8_t guaranteed : {0, 1}) {
      std::vector<uint8_t> p(n);
      for (size_t i = 0; i < n; ++i) p[i] = uint8_t(i * 7 + 3);
      const auto head = dataHead(guaranteed, n);
      std::vector<uint8_t> split(head.begin(), head.end());
      split.insert(split.end(), p.begin(), p.end());
      EXPECT_EQ(split, encode(Data{guaranteed, p})) << n << " " << int(guaranteed);
    }
  }
}

// --- sessions over loopback ---

// Long enough for a loaded machine; an idle one answers in milliseconds.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 30s) {
  const auto end = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<uint8_t> packet(int32_t from, int32_t to, uint8_t type, const std::string& text) {
  std::vector<uint8_t> p(kPacketHeader);
  for (int i = 0; i < 4; ++i) {
    p[size_t(i)] = uint8_t(uint32_t(from) >> (8 * i));
    p[size_t(4 + i)] = uint8_t(uint32_t(to) >> (8 * i));
  }
  p[8] = type;
  p.insert(p.end(), text.begin(), text.end());
  return p;
}

std::string textOf(const Message& m) { return std::string(m.packet.begin() + kPacketHeader, m.packet.end()); }

// Collects what a session receives, waiting up to a bound for each.
struct Inbox {
  explicit Inbox(Session& session) : s(session) {}
  Session& s;
  std::vector<Message> seen;
  std::optional<Message> next(std::chrono::milliseconds bound = 10s) {
    std::optional<Message> m;
    waitFor([&] { return bool(m = s.receive()); }, bound);
    if (m) seen.push_back(*m);
    return m;
  }
};

class net_Session : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = timing();
    timing().silenceMs = 2000;
    timing().frameMs = 1500;
    timing().helloMs = 1500;
    timing().keepAliveMs = 300;
    host_ = hostGame("game", 0, &port_);
    ASSERT_TRUE(host_);
  }
  void TearDown() override {
    joiners_.clear();
    host_.reset();
    timing() = saved_;
  }
  Session& join() {
    const std::string name = "game";
    auto s = joinGame({INADDR_LOOPBACK, port_}, &name, nullptr, 5000);
    EXPECT_TRUE(s);
    joiners_.push_back(std::move(s));
    return *joiners_.back();
  }
  // A joiner with player `a`, the host with player `h`, both known on both
  // sides and the news of them read.
  Session& joinWithPlayers(int32_t& h, int32_t& a) {
    Session& j = join();
    h = host_->createPlayer("h");
    a = j.createPlayer("a");
    EXPECT_TRUE(waitFor([&] { return j.players().size() == 2 && host_->players().size() == 2; }));
    while (j.receive()) {
    }
    while (host_->receive()) {
    }
    return j;
  }
  Timing saved_;
  uint16_t port_ = 0;
  std::unique_ptr<Session> host_;
  std::vector<std::unique_ptr<Session>> joiners_;
};

TEST_F(net_Session, PlayersAndMessagesGoWhereTheyAreSent) {
  Session& j1 = join();
  Session& j2 = join();
  EXPECT_TRUE(host_->isHost());
  EXPECT_FALSE(j1.isHost());
  EXPECT_EQ(j1.info().flags, kCreationFlags);

  const int32_t h = host_->createPlayer("h");
  const int32_t a = j1.createPlayer("a");
  const int32_t b = j2.createPlayer("b");
  ASSERT_GT(h, 0);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);

  // Each machine hears of the others' players, never its own.
  Inbox ih(*host_), i1(j1), i2(j2);
  for (Inbox* in : {&ih, &i1, &i2}) {
    std::vector<int32_t> created;
    for (int k = 0; k < 2; ++k) {
      auto m = in->next();
      ASSERT_TRUE(m);
      EXPECT_EQ(m->type, Message::Created);
      created.push_back(m->player);
    }
    std::sort(created.begin(), created.end());
    std::vector<int32_t> others;
    const auto all = in->s.players();
    for (int32_t id : {h, a, b})
      if (std::none_of(all.begin(), all.end(), [&](const PlayerInfo& p) { return p.local && p.id == id; }))
        others.push_back(id);
    std::sort(others.begin(), others.end());
    EXPECT_EQ(created, others);
  }
  auto names = j2.players();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].name, "h");
  EXPECT_EQ(names[1].name, "a");
  EXPECT_TRUE(names[2].local);

  // To one player; to all (one copy per other machine's player).
  ASSERT_TRUE(j1.send(a, b, true, packet(a, b, 200, "hi")));
  auto m = i2.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->packet, packet(a, b, 200, "hi"));
  ASSERT_TRUE(j1.send(a, 0, false, packet(a, 0, 7, "all")));
  ASSERT_TRUE(ih.next());
  EXPECT_EQ(textOf(ih.seen.back()), "all");
  ASSERT_TRUE(i2.next());
  EXPECT_EQ(textOf(i2.seen.back()), "all");
  EXPECT_FALSE(i1.next(300ms));

  // Refused at the sender: foreign from, unknown to, too large.
  EXPECT_FALSE(j1.send(b, h, true, packet(b, h, 1, "")));
  EXPECT_FALSE(j1.send(a, 999, true, packet(a, 999, 1, "")));
  EXPECT_FALSE(j1.send(a, h, true, packet(a, h, 1, std::string(kMaxFrame, 'x'))));

  // A player destroyed and a machine leaving are reported elsewhere.
  EXPECT_TRUE(j1.destroyPlayer(a));
  EXPECT_FALSE(j1.destroyPlayer(b));  // not its own
  for (Inbox* in : {&ih, &i2}) {
    auto d = in->next();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, Message::Destroyed);
    EXPECT_EQ(d->player, a);
  }
  joiners_.erase(joiners_.begin() + 1);  // j2 leaves
  auto d = ih.next();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->type, Message::Destroyed);
  EXPECT_EQ(d->player, b);
}

TEST_F(net_Session, JoinByNameOnlyAndQueryAndBrowse) {
  const std::string wrong = "other";
  EXPECT_FALSE(joinGame({INADDR_LOOPBACK, port_}, &wrong, nullptr, 2000));
  const Guid nobody = guidOf(9);
  EXPECT_FALSE(joinGame({INADDR_LOOPBACK, port_}, nullptr, &nobody, 2000));
  auto info = queryGame({INADDR_LOOPBACK, port_}, 2000);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "game");
  EXPECT_TRUE(joinGame({INADDR_LOOPBACK, port_}, nullptr, &info->instance, 2000));

  auto found = browse({INADDR_LOOPBACK}, port_, 300);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].info.instance, info->instance);
  EXPECT_EQ(found[0].at.port, port_);

  // A second host on the same port is refused.
  EXPECT_FALSE(hostGame("again", port_));
}

TEST_F(net_Session, HostLeavingHandsTheGameToTheOldestJoiner) {
  Session& j1 = join();
  Session& j2 = join();
  const int32_t h = host_->createPlayer("h");
  const int32_t a = j1.createPlayer("a");
  const int32_t b = j2.createPlayer("b");
  Inbox i1(j1), i2(j2);
  ASSERT_TRUE(waitFor([&] { return j1.players().size() == 3 && j2.players().size() == 3; }));
  while (j1.receive()) {
  }
  while (j2.receive()) {
  }
  host_.reset();
  auto m = i1.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, Message::Destroyed);
  EXPECT_EQ(m->player, h);
  m = i1.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, Message::BecameHost);
  EXPECT_TRUE(j1.isHost());
  m = i2.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, Message::Destroyed);
  EXPECT_EQ(m->player, h);
  // Messages still flow, both ways.
  ASSERT_TRUE(waitFor([&] { return j2.send(b, a, true, packet(b, a, 5, "on")); }));
  m = i1.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(textOf(*m), "on");
  ASSERT_TRUE(j1.send(a, 0, true, packet(a, 0, 5, "back")));
  m = i2.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(textOf(*m), "back");
  EXPECT_FALSE(i1.next(300ms));  // 102 came once
}

TEST_F(net_Session, JoinerLosingItsOnlyHostAndNextHostReportsLost) {
  Session& j1 = join();
  Session& j2 = join();
  ASSERT_GT(j2.createPlayer("b"), 0);
  ASSERT_TRUE(waitFor([&] { return j1.players().size() == 1; }));
  // Both the host and the machine that would take over go at once.
  joiners_.erase(joiners_.begin());
  host_.reset();
  Inbox i2(j2);
  std::optional<Message> m;
  bool lost = false, becameHost = false;
  while ((m = i2.next(6s))) {
    lost |= m->type == Message::Lost;
    becameHost |= m->type == Message::BecameHost;
    if (lost || becameHost) break;
  }
  // Whichever noticed first: the survivor either finds nobody older left and
  // takes over, or fails to reach the next host and loses the game.
  EXPECT_TRUE(lost || becameHost);
}

// --- hostile peers ---

int rawConnect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

void rawSend(int fd, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// True when the host closed the connection before the bound.
bool closedByPeer(int fd, std::chrono::milliseconds bound = 10s) {
  const auto end = Clock::now() + bound;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0 || ::poll(&p, 1, left) <= 0) return false;
    uint8_t buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
}

// A raw connection that joins properly.
int rawJoin(uint16_t port, const Guid& instance) {
  const int fd = rawConnect(port);
  rawSend(fd, encode(Hello{{}, instance, 1}));
  return fd;
}

TEST_F(net_Session, HostilePeersGoAndTheGameGoesOn) {
  Session& j = join();
  const int32_t h = host_->createPlayer("h");
  const int32_t a = j.createPlayer("a");
  ASSERT_GT(a, 0);
  const Guid game = host_->info().instance;
  Inbox ih(*host_), ij(j);
  ASSERT_TRUE(waitFor([&] { return j.players().size() == 2; }));
  while (j.receive()) {
  }
  while (host_->receive()) {
  }

  auto stillWorks = [&](const std::string& text) {
    ASSERT_TRUE(j.send(a, h, true, packet(a, h, 1, text)));
    std::optional<Message> m;
    while ((m = ih.next()) && m->type != Message::Player) {
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(textOf(*m), text);
    ASSERT_TRUE(host_->send(h, a, true, packet(h, a, 1, text)));
    while ((m = ij.next()) && m->type != Message::Player) {
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(textOf(*m), text);
  };

  const std::vector<uint8_t> hugeLength = {0xff, 0xff, 0xff, 0x7f, 1};
  const auto hello = encode(Hello{});
  const std::vector<uint8_t> halfHello(hello.begin(), hello.begin() + 10);
  auto damaged = encode(JoinAccept{1, 1, {}, {}});
  put32(damaged, 4 + 13, 0xffffffff);
  auto rejoin = encode(Rejoin{5, {}});
  put32(rejoin, 4 + 5, 0xffffffff);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool join;
  } cases[] = {
      {"length 0x7fffffff", hugeLength, false},
      {"half a HELLO then silence", halfHello, false},
      {"no HELLO at all", {}, false},
      {"a bad HELLO", std::vector<uint8_t>(encode(Hello{guidOf(1), {}, 0})), false},
      {"a player count past the bytes", damaged, true},
      {"a rejoin count of 0xffffffff", rejoin, false},
      {"a frame of length 0", {0, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = c.join ? rawJoin(port_, game) : rawConnect(port_);
    if (!c.bytes.empty()) rawSend(fd, c.bytes);
    EXPECT_TRUE(closedByPeer(fd));
    ::close(fd);
    stillWorks(c.what);
  }

  {
    SCOPED_TRACE("an unknown kind is skipped, the peer kept");
    const int fd = rawConnect(port_);
    rawSend(fd, {3, 0, 0, 0, 99, 1, 2});
    rawSend(fd, encode(Hello{}));
    FrameReader in;
    Frame f;
    uint8_t buf[4096];
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    in.feed(buf, size_t(n));
    std::vector<uint8_t> body;
    ASSERT_EQ(in.next(body), FrameReader::Status::Frame);
    ASSERT_EQ(decode(body.data(), body.size(), f), Parse::Ok);
    EXPECT_TRUE(std::holds_alternative<GameInfo>(f));
    ::close(fd);
  }
  {
    SCOPED_TRACE("one byte at a time, too slowly");
    const int fd = rawConnect(port_);
    const auto hello = encode(Hello{});
    bool closed = false;
    for (size_t i = 0; i < hello.size() - 1 && !closed; ++i) {
      rawSend(fd, {hello[i]});
      closed = closedByPeer(fd, 300ms);
    }
    EXPECT_TRUE(closed);
    ::close(fd);
    stillWorks("slow");
  }
  {
    SCOPED_TRACE("DATA with a foreign from, and one too short");
    const int fd = rawJoin(port_, game);
    const uint64_t before = host_->stats().refusedData;
    rawSend(fd, encode(Data{1, packet(a, h, 1, "forged")}));
    rawSend(fd, encode(Data{1, {1, 2, 3}}));
    ASSERT_TRUE(waitFor([&] { return host_->stats().refusedData == before + 2; }));
    EXPECT_FALSE(ih.next(200ms));
    ::close(fd);
    stillWorks("forged");
  }
  {
    SCOPED_TRACE("a reader that never reads");
    const int fd = rawJoin(port_, game);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    rawSend(fd, encode(CreateReq{1, "sink"}));
    ASSERT_TRUE(waitFor([&] { return host_->players().size() == 3; }));
    const std::string chunk(60000, 'z');
    size_t maxQueued = 0;
    for (int i = 0; i < 64 * 1024 * 1024 / 60000 && host_->stats().peers > 1; ++i) {
      host_->send(h, 0, true, packet(h, 0, 1, chunk));
      maxQueued = std::max(maxQueued, host_->stats().queuedBytes);
      while (j.receive()) {
      }
      std::this_thread::sleep_for(1ms);  // lets the well-behaved joiner keep up
    }
    EXPECT_LE(maxQueued, timing().outCap + 2 * (1u << 20));
    EXPECT_TRUE(waitFor([&] { return host_->players().size() == 2; }));
    ::close(fd);
    // Chunks still on their way to the well-behaved joiner (held back while
    // its inbox was full) arrive before the check, not during it.
    EXPECT_TRUE(waitFor([&] { return host_->stats().queuedBytes == 0; }));
    while (ij.next(300ms)) {
    }
    stillWorks("after the sink");
  }
  EXPECT_GE(host_->stats().droppedPeers, 7u);
}

TEST_F(net_Session, AConnectionToAJoinerIsHeldBoundedAndBriefly) {
  Session& j = join();
  ASSERT_GT(j.createPlayer("a"), 0);
  // The joiner's own listener, as the host announces it to every machine.
  const int spy = rawJoin(port_, host_->info().instance);
  FrameReader in;
  Frame f;
  std::vector<uint8_t> body;
  uint8_t buf[8192];
  while (in.next(body) != FrameReader::Status::Frame) {
    pollfd p{spy, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    const ssize_t n = ::recv(spy, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    in.feed(buf, size_t(n));
  }
  ASSERT_EQ(decode(body.data(), body.size(), f), Parse::Ok);
  const auto& machines = std::get<JoinAccept>(f).machines;
  ASSERT_EQ(machines.size(), 3u);
  const uint16_t joinerPort = machines[1].port;

  // More than one frame's worth, never parsed before a take-over: dropped.
  const int flood = rawConnect(joinerPort);
  std::vector<uint8_t> bytes(kMaxFrame + 64 * 1024, 0);
  put32(bytes, 0, kMaxFrame);
  ::send(flood, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(closedByPeer(flood));
  // Silence: closed after the bound.
  const int idle = rawConnect(joinerPort);
  EXPECT_TRUE(closedByPeer(idle));
  ::close(flood);
  ::close(idle);
  ::close(spy);
  EXPECT_FALSE(j.isHost());
}

// Packets the script has not read are held up to a bound: past it a peer
// sending to the host is dropped, and a joiner stops reading what the host
// relays until its script has read (the host speaks for everyone, so it stays).
TEST_F(net_Session, UnreadPacketsAreHeldBoundedAndAFlooderGoes) {
  timing().inCap = 64 * 1024;
  Session& j = join();
  const int32_t h = host_->createPlayer("h");
  const int32_t a = j.createPlayer("a");
  ASSERT_GT(a, 0);
  ASSERT_TRUE(waitFor([&] { return j.players().size() == 2; }));
  while (host_->receive()) {
  }
  while (j.receive()) {
  }

  {
    SCOPED_TRACE("a raw joiner floods the host, which does not read");
    const int fd = rawJoin(port_, host_->info().instance);
    rawSend(fd, encode(CreateReq{1, "flood"}));
    ASSERT_TRUE(waitFor([&] { return host_->players().size() == 3; }));
    int32_t f = 0;
    for (const auto& p : host_->players())
      if (p.id != h && p.id != a) f = p.id;
    const uint64_t dropped = host_->stats().droppedPeers;
    const std::string chunk(8000, 'f');
    // The host may cut us off before the last of these goes out.
    for (int i = 0; i < 40; ++i) {
      const auto frame = encode(Data{1, packet(f, h, 1, chunk)});
      if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) break;
    }
    EXPECT_TRUE(closedByPeer(fd));
    ::close(fd);
    EXPECT_TRUE(waitFor([&] { return host_->players().size() == 2; }));
    EXPECT_EQ(host_->stats().droppedPeers, dropped + 1);
    EXPECT_LE(host_->stats().heldBytes, timing().inCap);
    size_t got = 0;
    while (auto m = host_->receive())
      if (m->type == Message::Player) ++got;
    EXPECT_GT(got, 0u);
    EXPECT_EQ(host_->stats().heldBytes, 0u);
  }
  {
    SCOPED_TRACE("the host floods a joiner that does not read");
    // The joiner stops reading the host past its bound and loses nothing.
    const uint64_t refused = j.stats().refusedData;
    const std::string chunk(8000, 'h');
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(host_->send(h, a, true, packet(h, a, 1, chunk + std::to_string(i))));
    ASSERT_TRUE(waitFor([&] { return j.stats().heldBytes >= timing().inCap; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(j.stats().heldBytes, timing().inCap + chunk.size() + 64);
    ASSERT_TRUE(host_->send(h, a, true, packet(h, a, 1, "after")));
    Inbox ij(j);
    auto nextPacket = [&] {
      std::optional<Message> m;
      while ((m = ij.next()) && m->type != Message::Player) {
      }
      return m;
    };
    for (int i = 0; i < 40; ++i) {
      auto m = nextPacket();
      ASSERT_TRUE(m);
      EXPECT_EQ(textOf(*m), chunk + std::to_string(i));
    }
    auto m = nextPacket();
    ASSERT_TRUE(m);
    EXPECT_EQ(textOf(*m), "after");
    EXPECT_EQ(j.stats().refusedData, refused);
  }
  {
    SCOPED_TRACE("a raw joiner creating players without end");
    const int fd = rawJoin(port_, host_->info().instance);
    for (uint32_t i = 1; i <= 300; ++i) rawSend(fd, encode(CreateReq{i, "p"}));
    EXPECT_TRUE(waitFor([&] { return host_->players().size() == 2 + 256; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(host_->players().size(), 2u + 256u);
    ::close(fd);
  }
}

TEST_F(net_Session, AFullGameRejectsFurtherJoins) {
  timing().silenceMs = 20000;  // the raw joiners below never answer pings
  const Guid game = host_->info().instance;
  std::vector<int> fds;
  for (int i = 0; i < 63; ++i) fds.push_back(rawJoin(port_, game));
  // Each got its acceptance.
  for (int fd : fds) {
    FrameReader in;
    Frame f;
    uint8_t buf[8192];
    std::vector<uint8_t> body;
    while (in.next(body) != FrameReader::Status::Frame) {
      pollfd p{fd, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 5000), 1);
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      ASSERT_GT(n, 0);
      in.feed(buf, size_t(n));
    }
    ASSERT_EQ(decode(body.data(), body.size(), f), Parse::Ok);
    EXPECT_TRUE(std::holds_alternative<JoinAccept>(f));
  }
  const std::string name = "game";
  EXPECT_FALSE(joinGame({INADDR_LOOPBACK, port_}, &name, nullptr, 3000));
  for (int fd : fds) ::close(fd);
}

// --- slow readers and back-pressure ---

TEST_F(net_Session, GuaranteedMessagesToALateReaderAllArriveInOrder) {
  int32_t h, a;
  Session& j = joinWithPlayers(h, a);
  ASSERT_GT(a, 0);
  ASSERT_EQ(j.players().size(), 2u);
  // 30 MB: more than the joiner's inbox bound holds, so the rest waits at
  // the host and in the connection until the joiner's script reads.  The
  // host drops a peer whose queue passes its bound, so the sender keeps
  // under it as a script that watches its queue would: a busy machine may
  // leave the joiner's thread behind the host's writes.
  const std::string text(30000 - kPacketHeader, 'r');
  for (int i = 0; i < 1000; ++i) {
    auto p = packet(h, a, 1, text);
    std::memcpy(p.data() + kPacketHeader, &i, sizeof i);
    ASSERT_TRUE(waitFor([&] { return host_->stats().queuedBytes + 2 * p.size() <= timing().outCap; }))
        << "message " << i;
    ASSERT_TRUE(host_->send(h, a, true, p));
  }
  // The joiner's thread reads until its script's unread packets fill the
  // bound, and no further.
  ASSERT_TRUE(waitFor([&] { return j.stats().heldBytes + text.size() + kPacketHeader >= timing().inCap; }));
  EXPECT_LE(j.stats().heldBytes, timing().inCap + kMaxFrame);
  Inbox ij(j);
  for (int i = 0; i < 1000; ++i) {
    auto m = ij.next();
    ASSERT_TRUE(m) << "message " << i;
    ASSERT_EQ(m->type, Message::Player) << "message " << i;
    int got = -1;
    std::memcpy(&got, m->packet.data() + kPacketHeader, sizeof got);
    ASSERT_EQ(got, i);
  }
  EXPECT_EQ(j.stats().refusedData, 0u);
  EXPECT_FALSE(j.isHost());
}

// Small packets are gathered by each session's thread and written while its
// script goes on sending.  Bursts of them from a second thread to a joiner
// whose script reads in fits (its inbox filling to the bound in each pause)
// and sends a few back meanwhile arrive whole and in order both ways, and
// the joiner's unread packets stay within the bound.
TEST_F(net_Session, SmallPacketBurstsToAFitfulReaderKeepOrderAndBound) {
  timing().inCap = 16 * 1024;
  int32_t h, a;
  Session& j = joinWithPlayers(h, a);
  ASSERT_GT(a, 0);
  ASSERT_EQ(j.players().size(), 2u);
  constexpr int kCount = 48000, kBack = 120, kPause = 6000;
  constexpr size_t kLargest = 4 + 299 + kPacketHeader;
  // Message i carries i in its first bytes and has a size of its own.
  auto make = [](int32_t from, int32_t to, int i) {
    std::string text(4 + size_t(i * 37 % 300), char('a' + i % 26));
    std::memcpy(text.data(), &i, sizeof i);
    return packet(from, to, 1, text);
  };
  auto check = [&](const std::optional<Message>& m, int32_t from, int32_t to, int i) {
    ASSERT_TRUE(m) << "message " << i;
    ASSERT_EQ(m->type, Message::Player) << "message " << i;
    ASSERT_EQ(m->packet, make(from, to, i)) << "message " << i;
  };
  std::atomic<bool> sent{true};
  std::thread sender([&] {
    for (int i = 0; i < kCount; ++i) sent = host_->send(h, a, true, make(h, a, i)) && sent;
  });
  Inbox ij(j), ih(*host_);
  size_t maxHeld = 0;
  int back = 0, backGot = 0;
  for (int i = 0; i < kCount; ++i) {
    if (i % kPause == 0) {
      // A pause: the inbox fills to its bound (each pause leaves more than
      // it holds unsent or unread) and the joiner's thread reads no further.
      ASSERT_TRUE(waitFor([&] { return j.stats().heldBytes + kLargest > timing().inCap; })) << "message " << i;
      std::this_thread::sleep_for(20ms);
    }
    maxHeld = std::max(maxHeld, j.stats().heldBytes);
    check(ij.next(), h, a, i);
    if (HasFatalFailure()) break;
    if (i % (kCount / kBack) == 0 && back < kBack) {
      ASSERT_TRUE(j.send(a, h, true, make(a, h, back++)));
    }
    // The host's script reads what comes back (its own inbox has the same bound).
    while (backGot < back && host_->stats().heldBytes > 0) {
      check(ih.next(), a, h, backGot++);
      if (HasFatalFailure()) break;
    }
  }
  sender.join();
  EXPECT_TRUE(sent);
  while (backGot < back && !HasFatalFailure()) check(ih.next(), a, h, backGot++);
  EXPECT_EQ(back, kBack);
  EXPECT_LE(maxHeld, timing().inCap + kLargest);
  EXPECT_FALSE(j.receive());
  EXPECT_EQ(j.stats().refusedData, 0u);
  EXPECT_EQ(host_->stats().refusedData, 0u);
  EXPECT_EQ(host_->stats().droppedPeers, 0u);
}

// A joiner's script that keeps polling reads the host's connection itself,
// and its session's thread leaves that connection alone meanwhile: for
// longer than a silence, neither side takes the other for gone, every
// message arrives in order, and the host's going is still seen.
TEST_F(net_Session, AJoinerWhoseScriptKeepsPollingStaysInTheGameAndSeesTheHostGo) {
  int32_t h, a;
  Session& j = joinWithPlayers(h, a);
  ASSERT_GT(a, 0);
  ASSERT_EQ(j.players().size(), 2u);
  const auto end = Clock::now() + 5 * std::chrono::milliseconds(timing().silenceMs) / 2;
  int sent = 0, got = 0;
  auto nextSend = Clock::now();
  while (Clock::now() < end) {
    if (Clock::now() >= nextSend) {
      std::string text(4 + size_t(sent % 5) * 1000, 's');
      std::memcpy(text.data(), &sent, sizeof sent);
      ASSERT_TRUE(host_->send(h, a, true, packet(h, a, 1, text)));
      ++sent;
      nextSend += 20ms;
    }
    if (auto m = j.receive()) {
      ASSERT_EQ(m->type, Message::Player) << "message " << got;
      int i = -1;
      std::memcpy(&i, m->packet.data() + kPacketHeader, sizeof i);
      ASSERT_EQ(i, got++);
    }
  }
  Inbox ij(j);
  while (got < sent) {
    auto m = ij.next();
    ASSERT_TRUE(m && m->type == Message::Player) << "message " << got;
    ++got;
  }
  EXPECT_EQ(host_->stats().droppedPeers, 0u);
  EXPECT_EQ(host_->players().size(), 2u);
  EXPECT_EQ(j.players().size(), 2u);
  EXPECT_FALSE(j.isHost());

  host_.reset();
  std::optional<Message> m;
  while ((m = ij.next()) && m->type != Message::BecameHost) {
  }
  ASSERT_TRUE(m);
  EXPECT_TRUE(j.isHost());
}

// Large packets go out from the sender's buffer and are read into buffers
// of their own, small ones are gathered: a burst mixing both, in every
// direction (host to joiner, joiner to host, relayed to one joiner and to
// all), arrives whole and in order everywhere, and nothing is refused.
TEST_F(net_Session, LargeAndSmallPacketsMixedArriveWholeAndInOrder) {
  // A script that does not read soon fills its inbox, then the connection:
  // large packets then find the socket full, or room for part of them.
  timing().inCap = 2u << 20;
  // Not a test of silent peers: on a loaded machine a session's thread may
  // be left behind for seconds.
  timing().silenceMs = timing().frameMs = 60000;
  Session& j1 = join();
  Session& j2 = join();
  const int32_t h = host_->createPlayer("h");
  const int32_t a = j1.createPlayer("a");
  const int32_t b = j2.createPlayer("b");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const std::vector<Session*> all = {host_.get(), &j1, &j2};
  for (Session* s : all) {
    ASSERT_TRUE(waitFor([&] { return s->players().size() == 3; }));
    while (s->receive()) {
    }
  }
  // Sizes about the in-place bound, and the largest a frame carries.
  const size_t sizes[] = {16, 16383, 16384, 16385, 60000, 4096, kMaxFrame - 6, 300, 120000};
  auto message = [&](int32_t from, int32_t to, int i) {
    std::vector<uint8_t> p = packet(from, to, 1, std::string(sizes[size_t(i) % std::size(sizes)] - kPacketHeader, 0));
    for (size_t k = kPacketHeader; k < p.size(); ++k) p[k] = uint8_t(k * 13 + size_t(i));
    std::memcpy(p.data() + kPacketHeader, &i, sizeof i);
    return p;
  };
  // Some 8 MB to a joiner: more than its inbox and the connection hold.  The
  // host's inbox has a hard bound (a joiner sending past it goes): one of
  // each size.
  const int many = 60, one = int(std::size(sizes));
  const struct {
    Session* from;
    int32_t sender, to;
    int count;
    std::vector<Session*> readers;
  } cases[] = {
      {host_.get(), h, a, many, {&j1}},
      {&j1, a, h, one, {host_.get()}},
      {&j1, a, b, many, {&j2}},
      {&j2, b, 0, one, {host_.get(), &j1}},
  };
  // The readers read while the sender writes, whenever the bytes sent and
  // not yet read would pass `window`.  Every queue on the way (the sender's,
  // the host's to a joiner it relays to) then stays below the bound past
  // which the host drops the machine, however the threads are scheduled,
  // and the window is still wider than an inbox and a connection hold.
  const size_t window = timing().outCap - 2 * kMaxFrame;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.sender << " to " << c.to);
    std::vector<size_t> upTo = {0};  // bytes of the messages before each
    std::vector<int> got(c.readers.size(), 0);
    bool whole = true;
    auto read = [&] {
      for (size_t r = 0; r < c.readers.size() && whole; ++r) {
        while (auto m = c.readers[r]->receive()) {
          whole = got[r] < int(upTo.size()) - 1 && m->type == Message::Player &&
                  m->packet == message(c.sender, c.to, got[r]);
          EXPECT_TRUE(whole) << "reader " << r << ", message " << got[r];
          if (!whole) break;
          ++got[r];
          c.readers[r]->recycle(std::move(m->packet));
        }
      }
      return whole;
    };
    auto unread = [&] { return upTo.back() - upTo[size_t(*std::min_element(got.begin(), got.end()))]; };
    auto queued = [&] {
      size_t q = 0;
      for (Session* s : all) q += s->stats().queuedBytes;
      return q;
    };
    int count = 0;
    // To a joiner, on until a socket on the way was once too full to take a
    // whole packet (its rest then waits in a queue).
    const bool fill = c.count == many;
    while (count < c.count || (fill && count < 400 && queued() == 0)) {
      const auto p = message(c.sender, c.to, count);
      ASSERT_TRUE(waitFor([&] { return unread() + p.size() <= window || !read(); }, 60s)) << "message " << count;
      ASSERT_TRUE(whole);
      ASSERT_TRUE(c.from->send(c.sender, c.to, true, p)) << "message " << count;
      upTo.push_back(upTo.back() + p.size());
      ++count;
    }
    ASSERT_TRUE(waitFor([&] { return !read() || unread() == 0; }, 60s))
        << "read " << testing::PrintToString(got) << " of " << count;
    ASSERT_TRUE(whole);
  }
  for (Session* s : all) {
    EXPECT_EQ(s->stats().refusedData, 0u);
    EXPECT_EQ(s->stats().droppedPeers, 0u);
  }
}

TEST_F(net_Session, AHostWhoseQueueToAMachinePassesItsBoundDropsIt) {
  timing().inCap = 64 * 1024;
  timing().outCap = 256 * 1024;
  Session& j = join();
  const int32_t h = host_->createPlayer("h");
  const int32_t a = j.createPlayer("a");
  ASSERT_GT(a, 0);
  Inbox ih(*host_);
  auto created = ih.next();
  ASSERT_TRUE(created);
  EXPECT_EQ(created->type, Message::Created);
  // The joiner's script never reads: its inbox fills, then the connection,
  // then the host's queue towards it.
  const std::string text(4000, 'q');
  bool accepted = true;
  for (int i = 0; i < 2000 && accepted; ++i) {
    accepted = host_->send(h, a, true, packet(h, a, 1, text));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  auto gone = ih.next();
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->type, Message::Destroyed);
  EXPECT_EQ(gone->player, a);
  EXPECT_GE(host_->stats().droppedPeers, 1u);
  EXPECT_FALSE(host_->send(h, a, true, packet(h, a, 1, "x")));  // no such player now
}

// --- connections that have not joined ---

TEST_F(net_Session, ConnectionsThatHaveNotJoinedAreFewAndSmall) {
  Session& j = join();
  const int32_t h = host_->createPlayer("h");
  const int32_t a = j.createPlayer("a");
  ASSERT_GT(a, 0);
  ASSERT_TRUE(waitFor([&] { return j.players().size() == 2; }));
  while (j.receive()) {
  }
  while (host_->receive()) {
  }
  Inbox ih(*host_), ij(j);
  int sent = 0;
  auto exchange = [&] {
    const std::string text = "m" + std::to_string(sent++);
    ASSERT_TRUE(j.send(a, h, true, packet(a, h, 1, text)));
    auto m = ih.next(5s);
    ASSERT_TRUE(m);
    EXPECT_EQ(textOf(*m), text);
    ASSERT_TRUE(host_->send(h, a, true, packet(h, a, 1, text)));
    m = ij.next(5s);
    ASSERT_TRUE(m);
    EXPECT_EQ(textOf(*m), text);
  };
  // Half announce a whole frame of the largest size and send half of it;
  // the other half announce the largest frame a join may use and send most
  // of that, then hold.
  std::vector<int> raw;
  size_t maxPending = 0, maxPeers = 0;
  const std::vector<uint8_t> half(kMaxFrame / 2, 0);
  for (int i = 0; i < 200; ++i) {
    const int fd = rawConnect(port_);
    std::vector<uint8_t> head(4);
    const bool big = i % 2 == 0;
    put32(head, 0, big ? kMaxFrame : kMaxJoinFrame);
    head.push_back(uint8_t(Kind::Hello));
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::send(fd, half.data(), big ? half.size() : kMaxJoinFrame - 64, MSG_NOSIGNAL | MSG_DONTWAIT);
    raw.push_back(fd);
    const Stats st = host_->stats();
    maxPending = std::max(maxPending, st.pendingBytes);
    maxPeers = std::max(maxPeers, st.pendingPeers);
    if (i % 40 == 0) exchange();
  }
  for (int i = 0; i < 20; ++i) {
    const Stats st = host_->stats();
    maxPending = std::max(maxPending, st.pendingBytes);
    maxPeers = std::max(maxPeers, st.pendingPeers);
    exchange();
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LE(maxPending, kPendingCap);
  EXPECT_LE(maxPeers, kMaxPending);
  for (int fd : raw) {
    EXPECT_TRUE(closedByPeer(fd));
    ::close(fd);
  }
  EXPECT_TRUE(waitFor([&] { return host_->stats().pendingPeers == 0; }));
  exchange();
  EXPECT_EQ(host_->players().size(), 2u);
}

// --- a host of the test's own, honest or hostile ---

// The next frame on `fd`, waiting for it as long as the other end sends.
bool readOne(int fd, FrameReader& in, Frame& f) {
  std::vector<uint8_t> body;
  uint8_t buf[4096];
  while (in.next(body) != FrameReader::Status::Frame) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in.feed(buf, size_t(n));
  }
  return decode(body.data(), body.size(), f) == Parse::Ok;
}

// Listens on loopback and answers one joiner as a host would; after that the
// test says what it likes over `fd`.
class FakeHost {
 public:
  FakeHost() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~FakeHost() {
    if (fd >= 0) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  uint16_t port() const { return port_; }
  void stopListening() {
    ::close(listener_);
    listener_ = -1;
  }
  void hangUp() {
    ::close(fd);
    fd = -1;
  }
  // The joiner's session, or null when it refused the answer.
  std::unique_ptr<Session> join(const JoinAccept& accept) {
    auto joining = std::async(std::launch::async, [&] { return joinGame({INADDR_LOOPBACK, port_}, nullptr, nullptr, 5000); });
    pollfd p{listener_, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1);
    fd = ::accept(listener_, nullptr, nullptr);
    Frame f;
    if (readOne(f) && std::holds_alternative<Hello>(f)) {
      send(encode(GameInfo{guidOf(9), kCreationFlags, 0, 1, 0, 0, "fake"}));
      if (readOne(f) && std::holds_alternative<Hello>(f)) {
        joinerPort = std::get<Hello>(f).listenPort;
        send(encode(accept));
      }
    }
    return joining.get();
  }
  // Sends everything, waiting for room as long as the joiner reads.
  bool send(const std::vector<uint8_t>& bytes, std::chrono::milliseconds bound = 10s) {
    size_t at = 0;
    while (at < bytes.size()) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, int(bound.count())) != 1) return false;
      const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) return false;
      if (n > 0) at += size_t(n);
    }
    return true;
  }
  int fd = -1;
  uint16_t joinerPort = 0;  // where the joiner listens, as its join said

 private:
  bool readOne(Frame& f) { return netplay::readOne(fd, in_, f); }
  int listener_ = -1;
  uint16_t port_ = 0;
  FrameReader in_;
};

// Host (1) and joiner (2), the host with one player.
JoinAccept smallGame() { return JoinAccept{2, 1, {{1, 0, 1}, {2, 0, 2}}, {{5, 1, "h"}}}; }

TEST(net_FakeHost, AJoinerHoldsAHostToTheBoundsOfAHost) {
  const Timing saved = timing();
  timing().inCap = 64 * 1024;
  std::vector<uint8_t> tooManyOfOne, tooManyInAll, tooManyMachines, namesTooLong;
  for (int32_t i = 0; i < int32_t(kMaxPlayersPerMachine) + 1; ++i) {
    const auto f = encode(PlayerCreated{{100 + i, 1, "p"}});
    tooManyOfOne.insert(tooManyOfOne.end(), f.begin(), f.end());
  }
  for (int32_t i = 0; i < int32_t(kMaxMachines * kMaxPlayersPerMachine); ++i) {
    const auto f = encode(PlayerCreated{{100 + i, uint32_t(10 + i / 200), ""}});
    tooManyInAll.insert(tooManyInAll.end(), f.begin(), f.end());
  }
  for (uint32_t m = 3; m <= kMaxMachines + 1; ++m) {
    const auto f = encode(MachineJoined{{m, 0x7f000001, 9}});
    tooManyMachines.insert(tooManyMachines.end(), f.begin(), f.end());
  }
  for (int32_t i = 0; i < 3; ++i) {
    const auto f = encode(PlayerCreated{{100 + i, 1, std::string(30000, 'n')}});
    namesTooLong.insert(namesTooLong.end(), f.begin(), f.end());
  }
  const struct {
    const char* what;
    const std::vector<uint8_t>& bytes;
  } cases[] = {
      {"players past one machine's limit", tooManyOfOne},
      {"players past the game's limit", tooManyInAll},
      {"machines past the limit", tooManyMachines},
      {"names past the inbox bound", namesTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    auto s = host.join(smallGame());
    ASSERT_TRUE(s);
    ASSERT_TRUE(host.send(c.bytes));
    Inbox in(*s);
    std::optional<Message> m;
    while ((m = in.next()) && m->type != Message::Lost) {
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(s->stats().peers, 0u);
    EXPECT_LE(s->players().size(), kMaxMachines * kMaxPlayersPerMachine);
    EXPECT_FALSE(s->isHost());
  }
  {
    SCOPED_TRACE("a join answer past the bounds is refused");
    JoinAccept a = smallGame();
    for (int32_t i = 0; i < int32_t(kMaxPlayersPerMachine) + 1; ++i) a.players.push_back({100 + i, 1, ""});
    FakeHost host;
    EXPECT_FALSE(host.join(a));
  }
  timing() = saved;
}

TEST(net_FakeHost, TheLargestJoinAnswerIsAdoptedWhole) {
  JoinAccept a{2, 1, {}, {}};
  for (uint32_t m = 1; m <= kMaxMachines; ++m) a.machines.push_back({m, 0x7f000001, uint16_t(m)});
  for (uint32_t m = 1; m <= kMaxMachines; ++m)
    for (uint32_t k = 0; k < kMaxPlayersPerMachine; ++k)
      if (m != 2) a.players.push_back({int32_t(m * 1000 + k), m, "p" + std::to_string(k)});
  FakeHost host;
  auto s = host.join(a);
  ASSERT_TRUE(s);
  const auto players = s->players();
  ASSERT_EQ(players.size(), a.players.size());
  for (size_t i = 0; i < players.size(); ++i) {
    EXPECT_EQ(players[i].id, a.players[i].id);
    EXPECT_EQ(players[i].name, a.players[i].name);
  }
}

// Player ids come from 1 up to kMaxPlayerId.  A host that announces any
// other id is not keeping a host's rules: it is dropped like any hostile
// host, and nothing of its announcement stays.  A take-over after the
// highest id a host hands out goes round again from 1: nobody ever sees an
// id past the top, nor a negative one.
TEST(net_FakeHost, PlayerIdsOutsideAHostsRangeAreRefusedAndATakeOverStaysInIt) {
  for (const int32_t id : {0, -7, INT32_MAX}) {
    SCOPED_TRACE(id);
    JoinAccept a = smallGame();
    a.players.push_back({id, 1, "x"});
    FakeHost host;
    EXPECT_FALSE(host.join(a));
  }
  const MachineJoined third{{3, 0x7f000001, 9}};
  const struct {
    const char* what;
    Frame announcement;
  } hostile[] = {
      {"a player past the top", PlayerCreated{{INT32_MAX, 3, "x"}}},
      {"a negative player", PlayerCreated{{INT32_MIN, 3, "x"}}},
      {"a create answer past the top", CreateAck{1, INT32_MAX}},
  };
  for (const auto& c : hostile) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    auto s = host.join(smallGame());
    ASSERT_TRUE(s);
    ASSERT_TRUE(host.send(encode(third)));
    ASSERT_TRUE(host.send(encode(c.announcement)));
    Inbox in(*s);
    std::optional<Message> m;
    while ((m = in.next()) && m->type != Message::Lost) {
    }
    ASSERT_TRUE(m);
    for (const auto& p : s->players()) EXPECT_TRUE(validPlayerId(p.id)) << p.id;
    EXPECT_EQ(s->stats().peers, 0u);
  }
  {
    SCOPED_TRACE("the top player, then the host goes");
    FakeHost host;
    auto s = host.join(smallGame());
    ASSERT_TRUE(s);
    ASSERT_TRUE(host.send(encode(third)));
    ASSERT_TRUE(host.send(encode(PlayerCreated{{kMaxPlayerId, 3, "x"}})));
    ASSERT_TRUE(waitFor([&] { return s->players().size() == 2; }));
    // A message from an id no host hands out is not passed on.
    ASSERT_TRUE(host.send(encode(Data{1, packet(INT32_MIN, 0, 3, "m")})));
    ASSERT_TRUE(waitFor([&] { return s->stats().refusedData == 1; }));
    host.hangUp();
    Inbox in(*s);
    std::optional<Message> m;
    while ((m = in.next()) && m->type != Message::BecameHost) {
    }
    ASSERT_TRUE(m);
    std::set<int32_t> ids;
    for (int k = 0; k < 3; ++k) {
      const int32_t id = s->createPlayer("p");
      EXPECT_TRUE(validPlayerId(id)) << id;
      ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_FALSE(ids.count(kMaxPlayerId));
    for (const auto& p : s->players()) EXPECT_TRUE(validPlayerId(p.id)) << p.id;
  }
}

// Machine ids come from 1 up to kMaxMachineId, each held by one machine at a
// time.  A join answer or an announcement with any other id is not a host's:
// the join is refused, the game lost.  A joiner that takes the game over
// after the top id goes round again from 1 and hands out only ids no machine
// of its table holds, so every machine that leaves is seen to leave.
TEST(net_FakeHost, MachineIdsAHostWouldNotHandOutAreRefusedAndANewHostHandsOutFreeOnes) {
  const uint32_t top = kMaxMachineId;
  const MachineEntry h{1, 0, 1}, me{2, 0, 2};
  const struct {
    const char* what;
    JoinAccept accept;
  } answers[] = {
      {"past the top", {2, 1, {h, me, {UINT32_MAX, 0x7f000001, 9}}, {}}},
      {"machine 0", {2, 1, {h, me, {0, 0x7f000001, 9}}, {}}},
      {"an id held twice", {2, 1, {h, me, {1, 0x7f000001, 9}}, {}}},
      {"this machine not in the game", {3, 1, {h, me}, {}}},
      {"the host not in the game", {2, 4, {h, me}, {}}},
      {"this machine the host", {1, 1, {h, me}, {}}},
  };
  for (const auto& c : answers) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    EXPECT_FALSE(host.join(c.accept));
  }
  for (const uint32_t id : {0u, UINT32_MAX, 1u, 2u}) {
    SCOPED_TRACE(id);
    FakeHost host;
    auto s = host.join(smallGame());
    ASSERT_TRUE(s);
    ASSERT_TRUE(host.send(encode(MachineJoined{{id, 0x7f000001, 9}})));
    Inbox in(*s);
    std::optional<Message> m;
    while ((m = in.next()) && m->type != Message::Lost) {
    }
    EXPECT_TRUE(m);
    EXPECT_EQ(s->stats().peers, 0u);
  }

  // The top id held by a machine that never comes back: the new host (2)
  // hands out 1, 3, 4, 5.
  FakeHost host;
  auto s = host.join({2, 1, {h, me, {top, 0x7f000001, 9}}, {{5, 1, "h"}}});
  ASSERT_TRUE(s);
  host.stopListening();
  host.hangUp();
  Inbox in(*s);
  std::optional<Message> m;
  while ((m = in.next()) && m->type != Message::BecameHost) {
  }
  ASSERT_TRUE(m);
  const Guid game = guidOf(9);
  struct Joined {
    int fd;
    FrameReader in;
    uint32_t machine;
    int32_t player;
  };
  std::vector<Joined> joined;
  std::set<uint32_t> given;
  for (int k = 0; k < 4; ++k) {
    Joined j{rawJoin(host.joinerPort, game), {}, 0, 0};
    Frame f;
    ASSERT_TRUE(readOne(j.fd, j.in, f));
    ASSERT_TRUE(std::holds_alternative<JoinAccept>(f));
    j.machine = std::get<JoinAccept>(f).you;
    EXPECT_TRUE(validMachineId(j.machine)) << j.machine;
    EXPECT_NE(j.machine, 2u);
    EXPECT_NE(j.machine, top);
    given.insert(j.machine);
    rawSend(j.fd, encode(CreateReq{1, "g"}));
    while (readOne(j.fd, j.in, f) && !std::holds_alternative<CreateAck>(f)) {
    }
    ASSERT_TRUE(std::holds_alternative<CreateAck>(f));
    j.player = std::get<CreateAck>(f).id;
    ASSERT_GT(j.player, 0);
    joined.push_back(std::move(j));
  }
  EXPECT_EQ(given, (std::set<uint32_t>{1, 3, 4, 5}));
  // They leave, and their players with them: each departure is announced.
  std::set<int32_t> players, left;
  for (auto& j : joined) {
    players.insert(j.player);
    ::close(j.fd);
  }
  while (left != players && (m = in.next())) {
    if (m->type == Message::Destroyed && players.count(m->player)) left.insert(m->player);
  }
  EXPECT_EQ(left, players);
  EXPECT_TRUE(waitFor([&] { return s->players().empty(); }));
}

// A busy host's stream read in pieces that each end inside a frame, for
// longer than a single frame may take: every message arrives, the host stays.
TEST(net_FakeHost, ALongBurstReadInPiecesEndingMidFrameKeepsTheHost) {
  const Timing saved = timing();
  timing().frameMs = 500;
  timing().silenceMs = 3000;
  FakeHost host;
  auto s = host.join(smallGame());
  ASSERT_TRUE(s);
  std::vector<uint8_t> stream;
  const int count = 600;
  for (int i = 0; i < count; ++i) {
    const auto f = encode(Data{1, packet(5, 0, 1, std::to_string(i) + std::string(3000, '.'))});
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // Pieces one frame's length less a little, sent a few milliseconds apart:
  // about two seconds of a stream that never rests on a frame's end.
  const size_t piece = encode(Data{1, packet(5, 0, 1, std::string(3000, '.'))}).size() - 7;
  std::thread reader([&] {
    Inbox in(*s);
    for (int i = 0; i < count; ++i) {
      auto m = in.next(5s);
      if (!m) return;
      EXPECT_EQ(m->type, Message::Player);
      EXPECT_EQ(textOf(*m), std::to_string(i) + std::string(3000, '.'));
    }
    EXPECT_FALSE(in.next(300ms));
  });
  for (size_t at = 0; at < stream.size(); at += piece) {
    const std::vector<uint8_t> part(stream.begin() + std::ptrdiff_t(at),
                                    stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + piece)));
    if (!host.send(part)) {
      ADD_FAILURE() << "the joiner let go of the host at byte " << at;
      break;
    }
    std::this_thread::sleep_for(3ms);
  }
  reader.join();
  EXPECT_EQ(s->stats().droppedPeers, 0u);
  EXPECT_EQ(s->stats().peers, 1u);
  EXPECT_FALSE(s->isHost());
  timing() = saved;
}

// The host's stream cut at every kind of place (inside a frame's length,
// between a large packet's head and its bytes, one byte into the next
// frame): large packets are taken into buffers of their own, and every
// message arrives whole and in order.
TEST(net_FakeTransport, LargePacketsCutAnywhereArriveWhole) {
  auto fake = FakeTransport::joiner(smallGame());
  ASSERT_TRUE(fake);
  Session& s = fake->session();
  const size_t sizes[] = {20000, 16, 70000, 4096, 16384 + kPacketHeader, 9, 300000};
  std::vector<std::vector<uint8_t>> sent;
  std::vector<uint8_t> stream;
  for (int i = 0; i < 40; ++i) {
    std::string text(sizes[size_t(i) % std::size(sizes)] - kPacketHeader, '.');
    for (size_t k = 0; k < text.size(); ++k) text[k] = char('a' + (k + size_t(i)) % 26);
    sent.push_back(packet(5, 0, 1, text));
    const auto f = encode(Data{uint8_t(i % 2), sent.back()});
    stream.insert(stream.end(), f.begin(), f.end());
  }
  const size_t pieces[] = {1, 5, 6, 7, 4093, 30000, 65536, 2, 100000};
  size_t at = 0, got = 0;
  for (size_t k = 0; at < stream.size(); ++k) {
    const size_t n = std::min(pieces[k % std::size(pieces)], stream.size() - at);
    ASSERT_TRUE(fake->feed(0, stream.data() + at, n)) << "at byte " << at;
    at += n;
    while (auto m = s.receive()) {
      ASSERT_LT(got, sent.size());
      ASSERT_EQ(m->type, Message::Player);
      ASSERT_TRUE(m->packet == sent[got]) << "message " << got;
      s.recycle(std::move(m->packet));
      ++got;
    }
  }
  EXPECT_EQ(got, sent.size());
  EXPECT_EQ(s.stats().refusedData, 0u);
  EXPECT_EQ(s.stats().peers, 1u);
}

// The port a new host should listen on is held by another socket for a
// while: the new host takes it once it is free, and a late joiner finds the
// game there.
TEST(net_FakeHost, ANewHostTakesTheGamePortOnceItIsFree) {
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    FakeHost host;
    auto s = host.join(smallGame());
    ASSERT_TRUE(s);
    host.stopListening();
    // Another listener on the game port (one that binds the port alone would
    // not keep a socket that reuses addresses out).
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(host.port());
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 4), 0);
    host.hangUp();
    Inbox in(*s);
    std::optional<Message> m;
    while ((m = in.next()) && m->type != Message::BecameHost) {
    }
    ASSERT_TRUE(m);
    std::this_thread::sleep_for(150ms);
    ::close(holder);
    std::unique_ptr<Session> late;
    const auto end = Clock::now() + 5s;
    while (!late && Clock::now() < end) {
      late = joinGame({INADDR_LOOPBACK, host.port()}, nullptr, nullptr, 2000);
      if (!late) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(late);
    const int32_t a1 = s->createPlayer("a"), b1 = late->createPlayer("b");
    ASSERT_GT(a1, 0);
    ASSERT_GT(b1, 0);
    ASSERT_TRUE(waitFor([&] { return late->players().size() == 2; }));
    ASSERT_TRUE(late->send(b1, a1, true, packet(b1, a1, 3, "found")));
    while ((m = in.next()) && m->type != Message::Player) {
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(textOf(*m), "found");
  }
}

}  // namespace
}  // namespace vx::netplay
