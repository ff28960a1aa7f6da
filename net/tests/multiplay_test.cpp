// The multiplayer commands in one process: the commands' game against a
// second game-layer session on the loopback interface, and against a fake
// layer for what a real game cannot be made to do on cue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <thread>

#include "multiplay.h"
#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/testing/ports.h"
#include "vexil/testing/script_run.h"
#include "vexil/testing/wait.h"

namespace vx::net {
namespace {

using namespace std::chrono_literals;

using vxtest::freePort;
using vxtest::inRun;
using vxtest::S;
using vxtest::T;

// Builds by hand the bytes a game packet should have: sender in bytes 0 to 3 and receiver in 4 to
// 7, both low byte first, the type in byte 8, then the bare text with no length or terminator. A
// sender of 258 thus starts the packet with 2, 1, 0, 0. Tests use it both to send raw packets and
// to check what SendNetMsg put on the wire.
std::vector<uint8_t> packet(int32_t from, int32_t to, uint8_t type, const std::string& text) {
  std::vector<uint8_t> p(netplay::kPacketHeader);
  for (int i = 0; i < 4; ++i) {
    p[size_t(i)] = uint8_t(uint32_t(from) >> (8 * i));
    p[size_t(4 + i)] = uint8_t(uint32_t(to) >> (8 * i));
  }
  p[8] = type;
  p.insert(p.end(), text.begin(), text.end());
  return p;
}

// RecvNetMsg until it has a message, within a bound.
bool recvWithin(std::chrono::milliseconds bound = vxtest::kPatience) {
  // Stops at the first call that yields a message, so the NetMsg queries afterwards describe that
  // one and later messages stay queued.
  return vxtest::waitUntil([] { return RecvNetMsg() != 0; }, bound, 5ms);
}

// Both sides meet on port_: the commands take it from the environment, the second session gets it
// as an argument.
class net_Multiplay : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = freePort();
    ::setenv("VX_NETPLAY_PORT", std::to_string(port_).c_str(), 1);
    ASSERT_TRUE(multiplay_create());
  }
  void TearDown() override {
    // Destroying the module must also end a game that a test left open, as
    // PlayersMessagesAndBuffers does.
    EXPECT_TRUE(multiplay_destroy());
    EXPECT_FALSE(netGame().session());
    ::unsetenv("VX_NETPLAY_PORT");
  }
  // Needs a game named "g" already hosted on port_; callers check the result for null.
  std::unique_ptr<netplay::Session> joiner() {
    const std::string name = "g";
    return netplay::joinGame({INADDR_LOOPBACK, port_}, &name, nullptr, 5000);
  }
  uint16_t port_ = 0;
};

TEST_F(net_Multiplay, StartsAndGameChecksHoldInEveryRun) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    // inRun gives back the error text that ended the run, or an empty string when it ended without
    // one. Running with debug off and on shows that these checks do not depend on debug mode.
    EXPECT_EQ(inRun(debug, [] { CreateNetPlayer(S("x")); }), "Multiplayer game not started");
    EXPECT_EQ(inRun(debug, [] { DeleteNetPlayer(1); }), "Multiplayer game not started");
    EXPECT_EQ(inRun(debug, [] { SendNetMsg(1, S("x"), 1, 0, 1); }), "Multiplayer game not started");
    EXPECT_EQ(inRun(debug, [] { RecvNetMsg(); }), "Multiplayer game not started");
    // The queries answer without a game.
    EXPECT_EQ(inRun(debug,
                    [] {
                      // Id 0 stands for everybody, the same value a message to all players carries
                      // as its receiver.
                      EXPECT_EQ(T(NetPlayerName(0)), "<all>");
                      EXPECT_EQ(T(NetPlayerName(5)), "<unknown>");
                      EXPECT_EQ(NetPlayerLocal(5), 0);
                      EXPECT_EQ(NetMsgFrom(), -1);
                    }),
              "");
    // Hosting answers 2 and joining 1, with 0 for failure. The game outlives the run that opened
    // it, which is what the next three starts rely on.
    EXPECT_EQ(inRun(debug, [] { ASSERT_EQ(HostNetGame(S("g")), 2); }), "");
    for (auto start : std::vector<std::function<void()>>{[] { HostNetGame(S("g")); },
                                                          [] { JoinNetGame(S("g"), S("127.0.0.1")); },
                                                          [] { StartNetGame(); }})
      EXPECT_EQ(inRun(debug, start), "Multiplayer game already started");
    EXPECT_EQ(inRun(debug, [] { StopNetGame(); }), "");
    EXPECT_FALSE(netGame().session());
  }
  // Failures to start give 0: a port in use, a name nobody hosts, nobody there.
  auto other = netplay::hostGame("other", port_);
  // This session occupies the port, so hosting there must fail, and joining finds a host but no
  // game called "g".
  ASSERT_TRUE(other);
  EXPECT_EQ(inRun(false, [] { EXPECT_EQ(HostNetGame(S("g")), 0); }), "");
  EXPECT_EQ(inRun(false, [] { EXPECT_EQ(JoinNetGame(S("g"), S("127.0.0.1")), 0); }), "");
  EXPECT_EQ(inRun(false, [] { EXPECT_EQ(JoinNetGame(S("other"), S("localhost")), 1); }), "");
  StopNetGame();
  const std::string elsewhere = "127.0.0.1:" + std::to_string(port_);
  // With the host gone the same name and port lead nowhere, and the failed join must leave no
  // session behind.
  other.reset();
  EXPECT_EQ(JoinNetGame(S("other"), S(elsewhere)), 0);
  EXPECT_FALSE(netGame().session());
}

TEST_F(net_Multiplay, PlayersMessagesAndBuffers) {
  ASSERT_EQ(HostNetGame(S("g")), 2);
  const int32_t h = CreateNetPlayer(S("h"));
  ASSERT_GT(h, 0);
  auto j = joiner();
  ASSERT_TRUE(j);
  const int32_t a = j->createPlayer("a");
  const int32_t a2 = j->createPlayer("a2");
  ASSERT_GT(a2, 0);

  // The first message is about a, not h: the host's own player is not announced to itself. The two
  // remote players arrive in the order they were created.
  ASSERT_TRUE(recvWithin());
  EXPECT_EQ(NetMsgType(), 100);
  EXPECT_EQ(NetMsgFrom(), a);
  EXPECT_EQ(NetMsgTo(), 0);
  EXPECT_EQ(T(NetMsgData()), "");
  ASSERT_TRUE(recvWithin());
  EXPECT_EQ(NetMsgFrom(), a2);
  EXPECT_EQ(T(NetPlayerName(a)), "a");
  EXPECT_EQ(NetPlayerLocal(a), 0);
  EXPECT_EQ(NetPlayerLocal(h), 1);
  EXPECT_EQ(T(NetPlayerName(h)), "h");

  // Type bytes read back as signed; type 0 is swallowed; empty and long texts.
  const std::string big(5000, 'q');
  j->send(a, h, true, packet(a, h, 0, "never"));
  // The type byte is read as signed: 200 becomes 200 - 256 = -56, and 128 becomes -128, while 44
  // stays as it is.
  j->send(a, h, true, packet(a, h, 200, "hi"));
  j->send(a, 0, true, packet(a, 0, 128, ""));
  j->send(a, h, true, packet(a, h, 44, big));
  const struct {
    int32_t type, to;
    std::string data;
  } want[] = {{-56, h, "hi"}, {-128, 0, ""}, {44, h, big}};
  for (const auto& w : want) {
    ASSERT_TRUE(recvWithin());
    EXPECT_EQ(NetMsgType(), w.type);
    EXPECT_EQ(NetMsgFrom(), a);
    EXPECT_EQ(NetMsgTo(), w.to);
    EXPECT_EQ(T(NetMsgData()), w.data);
  }
  // The long packet takes 5000 + 9 header bytes, and the buffer grows to that plus half. Sending
  // has its own buffer, which has not had to grow yet.
  EXPECT_EQ(multiplay().receiveBuffer.size(), 7513u);
  EXPECT_EQ(multiplay().sendBuffer.size(), 1024u);

  // Only the low byte of the type travels: 300 - 256 = 44, as the received packet shows below.
  EXPECT_EQ(SendNetMsg(300, S(big), h, a, 1), 1);
  EXPECT_EQ(multiplay().sendBuffer.size(), 7513u);  // 5009 + 5009 / 2
  std::optional<netplay::Message> m;
  ASSERT_TRUE(vxtest::waitUntil([&] { return bool(m = j->receive()); }));
  EXPECT_EQ(m->packet, packet(h, a, 44, big));

  // Refused sends: from a remote player, to nobody, past the frame cap.
  EXPECT_EQ(SendNetMsg(1, S("x"), a, h, 1), 0);
  EXPECT_EQ(SendNetMsg(1, S("x"), h, 999, 1), 0);
  // The text alone fills the frame cap, so the header pushes the packet over it.
  EXPECT_EQ(SendNetMsg(1, S(std::string(netplay::kMaxFrame, 'x')), h, a, 0), 0);

  // Local to local never arrives.
  const int32_t h2 = CreateNetPlayer(S("h2"));
  // The send still reports success, although no message follows.
  EXPECT_EQ(SendNetMsg(5, S("self"), h, h2, 1), 1);
  EXPECT_EQ(RecvNetMsg(), 0);
  // A receive that finds nothing resets the message fields, so the earlier type 44 from a is no
  // longer visible.
  EXPECT_EQ(NetMsgType(), 0);
  EXPECT_EQ(NetMsgFrom(), -1);

  // Deleting: an unknown id does nothing; a player leaving is 101 once.
  DeleteNetPlayer(123);
  j->destroyPlayer(a2);
  ASSERT_TRUE(recvWithin());
  EXPECT_EQ(NetMsgType(), 101);
  EXPECT_EQ(NetMsgFrom(), a2);
  // By the time the departure is reported, the name is already forgotten.
  EXPECT_EQ(T(NetPlayerName(a2)), "<unknown>");
  DeleteNetPlayer(h2);
  EXPECT_EQ(T(NetPlayerName(h2)), "<unknown>");
}

TEST_F(net_Multiplay, JoiningReportsThePlayersAlreadyThereFirst) {
  auto host = netplay::hostGame("g", port_);
  ASSERT_TRUE(host);
  const int32_t p1 = host->createPlayer("one"), p2 = host->createPlayer("two");
  ASSERT_EQ(JoinNetGame(S("g"), S("127.0.0.1")), 1);
  const int32_t me = CreateNetPlayer(S("me"));
  ASSERT_GT(me, 0);
  // Sent before the first RecvNetMsg, yet it must come out after the two announcements, so a
  // script knows the sender before reading its message.
  ASSERT_TRUE(host->send(p1, me, true, packet(p1, me, 9, "after")));
  for (int32_t want : {p1, p2}) {
    ASSERT_TRUE(recvWithin());
    EXPECT_EQ(NetMsgType(), 100);
    EXPECT_EQ(NetMsgFrom(), want);
  }
  ASSERT_TRUE(recvWithin());
  EXPECT_EQ(NetMsgType(), 9);
  EXPECT_EQ(T(NetMsgData()), "after");
}

// A layer that hands out what the test queued.
class FakeSession : public netplay::Session {
 public:
  std::deque<netplay::Message> inbox;
  bool isHost() const override { return false; }
  netplay::GameInfo info() const override { return {}; }
  int32_t createPlayer(const std::string&) override { return 0; }
  bool destroyPlayer(int32_t) override { return false; }
  std::vector<netplay::PlayerInfo> players() const override { return {}; }
  bool send(int32_t, int32_t, bool, const uint8_t*, size_t) override { return false; }
  // Hands out the oldest message and removes it, so the inbox size tells how many RecvNetMsg took.
  std::optional<netplay::Message> receive() override {
    if (inbox.empty()) return std::nullopt;
    auto m = inbox.front();
    inbox.pop_front();
    return m;
  }
  netplay::Stats stats() const override { return {}; }
};

TEST_F(net_Multiplay, BecomingHostIsReportedOnceAndLossAtOnce) {
  for (bool created : {false, true}) {
    auto fake = std::make_unique<FakeSession>();
    // Taken before ownership moves to netGame(), so the test can still fill the inbox; not used
    // after StopNetGame.
    FakeSession& f = *fake;
    netGame().adopt(std::move(fake));
    multiplay().host = created;
    netplay::Message became;
    became.type = netplay::Message::BecameHost;
    // A joined side reports the first and swallows the second; a side that created the game
    // swallows both. One call returning 0 has to skip every silent message, which the empty inbox
    // confirms.
    f.inbox = {became, became};
    if (!created) {
      ASSERT_EQ(RecvNetMsg(), 1);
      EXPECT_EQ(NetMsgType(), 102);
      EXPECT_EQ(NetMsgFrom(), -1);
    }
    EXPECT_EQ(RecvNetMsg(), 0);
    EXPECT_TRUE(f.inbox.empty());

    netplay::Message lost, created1;
    lost.type = netplay::Message::Lost;
    created1.type = netplay::Message::Created;
    created1.player = 77;
    f.inbox = {lost, created1};
    ASSERT_EQ(RecvNetMsg(), 1);
    // Loss gives a plain 200, which no player's message can show, since a type byte of 200 reads
    // back as -56.
    EXPECT_EQ(NetMsgType(), 200);
    // The loss is returned without looking further: the creation of player 77 stays queued and is
    // still delivered by the next call.
    EXPECT_EQ(f.inbox.size(), 1u);
    ASSERT_EQ(RecvNetMsg(), 1);
    EXPECT_EQ(NetMsgType(), 100);
    EXPECT_EQ(NetMsgFrom(), 77);
    StopNetGame();
  }
}

}  // namespace
}  // namespace vx::net
