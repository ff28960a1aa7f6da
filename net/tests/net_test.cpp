// Network streams and commands over the loopback interface only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>

#include "vexil/core.h"
#include "vexil/handles.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/sockets.h"
#include "vexil/stream.h"
#include "vexil/testing/ports.h"
#include "vexil/testing/script_run.h"

namespace vx {
namespace {

using namespace net;

// Runs both ends of each UDP and TCP conversation in this one process, so no outside machine is
// needed. The fixture creates the sockets module before a test and destroys it afterwards; tests
// pass integer handles to the stream calls, and inRun captures the runtime error a call raises.
// connectPair builds the connected TCP pair that most TCP tests start from. Time-outs, the
// resolver and the connect bound are set without naming a stream, so a test must set the ones it
// relies on and put back a changed resolver or connect bound.
constexpr int32_t kLoopback = 0x7f000001;

using vxtest::freePort;
using vxtest::inRun;
using vxtest::S;
using vxtest::T;

// Destroying the module also closes streams and servers still open, so a test may end without
// closing its handles. A failed create stops the test body from running.
class net_sockets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sockets_create()); }
  void TearDown() override { EXPECT_TRUE(sockets_destroy()); }
};

// The addresses go in as signed values: 0xffffffff arrives as -1 and must still print as four
// bytes of 255.
TEST_F(net_sockets, DottedIPPrintsTheMostSignificantByteFirst) {
  const struct {
    uint32_t ip;
    const char* text;
  } cases[] = {{0x01020304u, "1.2.3.4"}, {0x7f000001u, "127.0.0.1"}, {0xffffffffu, "255.255.255.255"}, {0, "0.0.0.0"}};
  for (const auto& c : cases) EXPECT_EQ(T(DottedIP(int32_t(c.ip))), c.text);
}

// CountHostIPs stores the addresses that HostIP then indexes from 1. A failed look-up leaves none,
// so even index 1 is out of range: an error in a debug run, a plain 0 otherwise.
TEST_F(net_sockets, HostLookUp) {
  ASSERT_GE(CountHostIPs(S("localhost")), 1);
  EXPECT_EQ(HostIP(1), kLoopback);
  EXPECT_GE(CountHostIPs(S("")), 1);  // the local host's own addresses
  EXPECT_NE(HostIP(1), 0);

  EXPECT_EQ(CountHostIPs(S("no-such-host.invalid")), 0);
  EXPECT_EQ(inRun(true, [] { HostIP(1); }), "Host index out of range");
  EXPECT_EQ(inRun(false, [] { EXPECT_EQ(HostIP(1), 0); }), "");
  // Fills the list again, so that index 0 is refused for being below 1 and not because the list is
  // empty.
  CountHostIPs(S("localhost"));
  EXPECT_EQ(inRun(true, [] { HostIP(0); }), "Host index out of range");
}

TEST_F(net_sockets, UdpMessagesCarryTheWrittenBytesAndTheirSender) {
  const int32_t a = CreateUDPStream(0), b = CreateUDPStream(0);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_EQ(UDPStreamIP(a), 0);  // bound to every interface
  EXPECT_NE(UDPStreamPort(a), 0);
  EXPECT_EQ(CreateUDPStream(UDPStreamPort(a)), 0);  // port in use

  UDPTimeouts(2000);
  io::WriteInt(a, 0x11223344);
  io::WriteString(a, S("hello"));
  SendUDPMsg(a, kLoopback, UDPStreamPort(b));
  ASSERT_EQ(RecvUDPMsg(b), kLoopback);
  EXPECT_EQ(UDPMsgIP(b), kLoopback);
  EXPECT_EQ(UDPMsgPort(b), UDPStreamPort(a));
  // 4 bytes of int, 4 of string length and 5 of "hello" make 13.
  EXPECT_EQ(io::ReadAvail(b), 13);
  EXPECT_EQ(io::Eof(b), 0);
  EXPECT_EQ(io::ReadInt(b), 0x11223344);
  EXPECT_EQ(T(io::ReadString(b)), "hello");
  EXPECT_EQ(io::Eof(b), 1);

  // Reading past the message returns only what is left.
  io::WriteShort(a, 0x0201);
  SendUDPMsg(a, kLoopback, UDPStreamPort(b));
  ASSERT_EQ(RecvUDPMsg(b), kLoopback);
  // Only two of the int's four bytes exist; they land in its low half and the upper half stays 0,
  // which gives 0x0201.
  EXPECT_EQ(io::ReadInt(b), 0x0201);
  EXPECT_EQ(io::Eof(b), 1);

  // The outgoing message was emptied by the send: this one has 0 bytes.
  SendUDPMsg(a, kLoopback, UDPStreamPort(b));
  // The result is the sender's address, not a byte count, so an empty message still counts as
  // received.
  ASSERT_EQ(RecvUDPMsg(b), kLoopback);
  EXPECT_EQ(io::ReadAvail(b), 0);
  EXPECT_EQ(io::Eof(b), 1);

  // Port 0 sends to the sender's own port.
  io::WriteByte(a, 7);
  SendUDPMsg(a, kLoopback, 0);
  ASSERT_EQ(RecvUDPMsg(a), kLoopback);
  EXPECT_EQ(UDPMsgPort(a), UDPStreamPort(a));
  EXPECT_EQ(io::ReadByte(a), 7);

  CloseUDPStream(a);
  CloseUDPStream(b);
}

TEST_F(net_sockets, UdpReceiveTimeOuts) {
  const int32_t a = CreateUDPStream(0);
  ASSERT_NE(a, 0);
  UDPTimeouts(2000);
  io::WriteInt(a, 5);
  SendUDPMsg(a, kLoopback, 0);
  ASSERT_EQ(RecvUDPMsg(a), kLoopback);

  // Nothing waits: time-out 0 polls once, a short time-out waits it out; the
  // last message stays readable either way.
  UDPTimeouts(0);
  EXPECT_EQ(RecvUDPMsg(a), 0);
  UDPTimeouts(50);
  EXPECT_EQ(RecvUDPMsg(a), 0);
  EXPECT_EQ(io::ReadAvail(a), 4);
  EXPECT_EQ(io::ReadInt(a), 5);
}

// Plain handles: copying or dropping a pair closes nothing.
struct TcpPair {
  int32_t server = 0, client = 0, accepted = 0;
};

// Listens, connects and accepts on one thread. That works because the kernel completes the
// connection in the listener's queue before anyone accepts it. The checks are EXPECTs since ASSERT
// cannot be used in a function that returns a value, so callers must test `accepted` themselves.
// Both TCP time-outs are left at 2000 ms.
TcpPair connectPair(const std::string& host = "127.0.0.1", int32_t localPort = 0) {
  TcpPair p;
  const int32_t port = freePort();
  p.server = CreateTCPServer(port);
  EXPECT_NE(p.server, 0);
  // The first value bounds reads and writes, the second the accept; 0 makes the next accept return
  // at once.
  TCPTimeouts(2000, 0);
  EXPECT_EQ(AcceptTCPStream(p.server), 0);  // nobody connecting yet
  p.client = OpenTCPStream(S(host), port, localPort);
  EXPECT_NE(p.client, 0);
  TCPTimeouts(2000, 2000);
  p.accepted = AcceptTCPStream(p.server);
  EXPECT_NE(p.accepted, 0);
  // TCPStreamPort gives the far end's port: for the client that is the server's port, for the
  // accepted stream the client's local one.
  EXPECT_EQ(TCPStreamPort(p.client), port);
  return p;
}

TEST_F(net_sockets, TcpStreamsCarryBytesBothWaysUntilThePeerCloses) {
  const TcpPair p = connectPair();
  ASSERT_NE(p.accepted, 0);
  EXPECT_EQ(TCPStreamIP(p.client), kLoopback);
  EXPECT_EQ(TCPStreamIP(p.accepted), kLoopback);

  EXPECT_EQ(io::Eof(p.accepted), 0);
  io::WriteLine(p.client, S("first line"));
  io::WriteFloat(p.client, 1.5f);
  EXPECT_EQ(T(io::ReadLine(p.accepted)), "first line");
  // ReadLine took the line's ending too, so just the float's 4 bytes remain.
  EXPECT_EQ(io::ReadAvail(p.accepted), 4);
  EXPECT_EQ(io::ReadFloat(p.accepted), 1.5f);

  io::WriteString(p.accepted, S("reply"));
  EXPECT_EQ(T(io::ReadString(p.client)), "reply");

  // A clean close by the peer is end of stream (1), not a failure.
  CloseTCPStream(p.client);
  EXPECT_EQ(io::Eof(p.accepted), 1);
  EXPECT_EQ(io::ReadInt(p.accepted), 0);
  EXPECT_EQ(io::Eof(p.accepted), 1);
  CloseTCPServer(p.server);
}

// The client stays open and silent after 2 of the 4 bytes, so the read ends by its time-out. Eof
// then gives -1, where a clean close gives 1.
TEST_F(net_sockets, TcpReadTimingOutAfterPartOfTheDataFails) {
  const TcpPair p = connectPair();
  ASSERT_NE(p.accepted, 0);
  io::WriteShort(p.client, 0x0a0b);
  TCPTimeouts(100, 0);
  EXPECT_EQ(io::ReadInt(p.accepted), 0x0a0b);  // the two bytes that came
  EXPECT_EQ(io::Eof(p.accepted), -1);
  EXPECT_EQ(io::ReadByte(p.accepted), 0);  // a failed stream reads nothing more
  CloseTCPServer(p.server);
}

TEST_F(net_sockets, TcpByNameAndFromAChosenLocalPort) {
  const int32_t local = freePort();
  const TcpPair p = connectPair("localhost", local);
  ASSERT_NE(p.accepted, 0);
  EXPECT_EQ(TCPStreamPort(p.accepted), local);
  CloseTCPServer(p.server);
  CloseTCPStream(p.client);

  EXPECT_EQ(OpenTCPStream(S("127.0.0.1"), freePort(), 0), 0);  // nobody listens
  EXPECT_EQ(OpenTCPStream(S("no-such-host.invalid"), 80, 0), 0);
}

TEST_F(net_sockets, ClosingAServerInvalidatesTheStreamsItAccepted) {
  const TcpPair p = connectPair();
  ASSERT_NE(p.accepted, 0);
  CloseTCPServer(p.server);
  // A non-debug run raises the error too. The TCP call and the general stream call each report the
  // dead handle in their own words.
  EXPECT_EQ(inRun(false, [&] { TCPStreamIP(p.accepted); }), "TCP Stream does not exist");
  EXPECT_EQ(inRun(false, [&] { io::Eof(p.accepted); }), "Stream does not exist");
  // The client is still ours and sees the other end gone.
  EXPECT_EQ(io::Eof(p.client), 1);
  CloseTCPStream(p.client);
}

TEST_F(net_sockets, StaleAndForeignHandlesAreRejectedInEveryRun) {
  const int32_t udpStale = CreateUDPStream(0);
  CloseUDPStream(udpStale);
  const TcpPair p = connectPair();
  ASSERT_NE(p.accepted, 0);
  const int32_t tcpStale = p.client, serverStale = p.server;
  CloseTCPStream(p.client);
  CloseTCPServer(p.server);
  // A live handle of the wrong kind: the TCP calls must refuse it for its kind, not for being
  // closed.
  const int32_t udp = CreateUDPStream(0);

  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { CloseUDPStream(udpStale); }, "UDP Stream does not exist"},
      {[&] { SendUDPMsg(udpStale, kLoopback, 0); }, "UDP Stream does not exist"},
      {[&] { RecvUDPMsg(udpStale); }, "UDP Stream does not exist"},
      {[&] { UDPStreamIP(0); }, "UDP Stream does not exist"},
      {[&] { UDPStreamPort(tcpStale); }, "UDP Stream does not exist"},
      {[&] { UDPMsgIP(udpStale); }, "UDP Stream does not exist"},
      {[&] { UDPMsgPort(12345); }, "UDP Stream does not exist"},
      {[&] { CloseTCPStream(tcpStale); }, "TCP Stream does not exist"},
      {[&] { TCPStreamIP(udp); }, "TCP Stream does not exist"},
      {[&] { TCPStreamPort(tcpStale); }, "TCP Stream does not exist"},
      {[&] { CloseTCPServer(serverStale); }, "TCP Server does not exist"},
      {[&] { AcceptTCPStream(udp); }, "TCP Server does not exist"},
      {[&] { io::ReadInt(udpStale); }, "Stream does not exist"},
  };
  // Unlike the index check of HostIP, handle checks do not depend on the debug setting.
  for (bool debug : {false, true})
    for (const auto& c : cases) EXPECT_EQ(inRun(debug, c.call), c.message) << debug;
  CloseUDPStream(udp);
}

TEST_F(net_sockets, DestroyClosesEverythingLeftOpen) {
  const int32_t udp = CreateUDPStream(0);
  const TcpPair p = connectPair();
  ASSERT_NE(p.accepted, 0);
  ASSERT_TRUE(sockets_destroy());
  for (int32_t h : {udp, p.client, p.accepted}) EXPECT_EQ(vxStream::find(h), nullptr);
  // A server is not a stream, so it is looked up in the handle table under its own kind.
  EXPECT_EQ(handles().find(p.server, kTcpServer), nullptr);
  // TearDown destroys the module once more and expects success, so it is created again here.
  ASSERT_TRUE(sockets_create());
}


// Gives the object behind a handle, or null when no live TCP stream has it, so that tests can call
// read and write directly and check the byte counts. The stream is still closed through its
// handle.
vxTCPStream* tcpObject(int32_t handle) {
  for (vxTCPStream* s : vxTCPStream::live())
    if (s->handle() == handle) return s;
  return nullptr;
}

TEST_F(net_sockets, DottedAddressesAreNotLookedUp) {
  int lookUps = 0;
  std::vector<uint32_t> answer;
  // The lambda refers to this test's locals, so it has to be removed before they go out of scope.
  setResolver([&](const std::string&) {
    ++lookUps;
    return answer;
  });
  const int32_t port = freePort();
  const int32_t server = CreateTCPServer(port);
  ASSERT_NE(server, 0);
  EXPECT_NE(OpenTCPStream(S("127.0.0.1"), port, 0), 0);
  EXPECT_EQ(lookUps, 0);
  // A name is looked up once; a failed look-up gives 0.
  EXPECT_EQ(OpenTCPStream(S("game-server"), port, 0), 0);
  EXPECT_EQ(lookUps, 1);
  // The resolver answers in network byte order, while HostIP gives host order; hence htonl here
  // and plain kLoopback below.
  answer = {htonl(INADDR_LOOPBACK)};
  EXPECT_NE(OpenTCPStream(S("game-server"), port, 0), 0);
  // The second open asks again: the earlier empty answer was not remembered.
  EXPECT_EQ(lookUps, 2);
  EXPECT_EQ(CountHostIPs(S("game-server")), 1);
  EXPECT_EQ(HostIP(1), kLoopback);
  setResolver(nullptr);
  CloseTCPServer(server);
}

TEST_F(net_sockets, ConnectingToAHostThatNeverAnswersGivesUp) {
  // A listener with backlog 0 that never accepts: once its queue is full the
  // kernel drops further connection requests, as a filtered host would.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  // The bind asked for port 0, so the kernel chose one; this reads it back for the connects below.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a connect that finds the queue full would otherwise hang the test
    // itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  // A short bound keeps the test quick. It outlives the call, so the usual one is put back right
  // after.
  setConnectBound(300);
  EXPECT_EQ(OpenTCPStream(S("127.0.0.1"), ntohs(a.sin_port), 0), 0);
  setConnectBound(kConnectBoundMs);
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST_F(net_sockets, WritingToAResetConnectionFailsQuietly) {
  const TcpPair p = connectPair();
  ASSERT_NE(p.accepted, 0);
  // The peer goes with a reset: a stream that failed (here a read that timed
  // out) closes without lingering.
  TCPTimeouts(50, 0);
  EXPECT_EQ(io::ReadByte(p.accepted), 0);
  ASSERT_EQ(io::Eof(p.accepted), -1);
  CloseTCPStream(p.accepted);
  vxTCPStream* client = tcpObject(p.client);
  ASSERT_TRUE(client);
  const char byte = 1;
  int32_t wrote = 1;
  // The first writes may still succeed, as the reset takes a moment to be noticed. The loop allows
  // 200 tries 10 ms apart, about 2 s.
  for (int i = 0; i < 200 && wrote != 0; ++i) {
    wrote = client->write(&byte, 1);
    if (wrote) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(wrote, 0);
  EXPECT_EQ(io::Eof(p.client), -1);
  CloseTCPServer(p.server);
}

TEST_F(net_sockets, AWriteToAPeerThatNeverReadsFailsWithinTheTimeOut) {
  const TcpPair p = connectPair();
  ASSERT_NE(p.accepted, 0);
  vxTCPStream* client = tcpObject(p.client);
  ASSERT_TRUE(client);
  TCPTimeouts(1000, 0);
  // 64 MiB, meant to be far more than the socket buffers on both sides take in, so the write has
  // to wait for a reader that never comes.
  const std::vector<char> block(64u << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  const int32_t wrote = client->write(block.data(), int32_t(block.size()));
  const auto took = std::chrono::steady_clock::now() - start;
  // Generous against the 1 s time-out, for a loaded machine; it catches a write that waits without
  // end.
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_LT(wrote, int32_t(block.size()));  // only what the kernel took in
  EXPECT_EQ(io::Eof(p.client), -1);
  EXPECT_EQ(client->write(block.data(), 1), 0);  // a failed stream stays failed
  CloseTCPStream(p.client);
  CloseTCPServer(p.server);
}

TEST_F(net_sockets, AWriteToASlowReaderResumesUntilEveryByteIsThere) {
  const TcpPair p = connectPair();
  ASSERT_NE(p.accepted, 0);
  vxTCPStream* client = tcpObject(p.client);
  vxTCPStream* server = tcpObject(p.accepted);
  ASSERT_TRUE(client && server);
  std::vector<char> block(8u << 20);
  // i * 7 alone repeats every 256 bytes. Adding i / 4093 shifts the pattern by one every 4093
  // bytes, so a piece lost, doubled or out of place shows in the comparison.
  for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 7 + i / 4093);
  std::vector<char> got(block.size());
  TCPTimeouts(5000, 0);
  // The reader takes small pieces with pauses, so the writer waits for room
  // many times over and every send after the first is a partial one.
  std::thread reader([&] {
    size_t at = 0;
    while (at < got.size()) {
      const int32_t n = server->read(got.data() + at, int32_t(std::min<size_t>(1u << 20, got.size() - at)));
      // A failed or timed-out read ends the thread, so the join below cannot hang on missing
      // bytes.
      if (n <= 0) break;
      at += size_t(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(client->write(block.data(), int32_t(block.size())), int32_t(block.size()));
  // The thread writes into `got`, which may be compared only once it has finished; a full write
  // count only means the kernel took the bytes.
  reader.join();
  EXPECT_EQ(io::Eof(p.client), 0);
  EXPECT_TRUE(got == block);
  CloseTCPServer(p.server);
}

// select() handles descriptors up to 1023 only, so waiting on a socket must work by other means.
// The test fills the low numbers first, so that the sockets it opens land above that.
TEST_F(net_sockets, SocketsAboveDescriptor1023Work) {
  rlimit lim{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  const rlimit saved = lim;
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < 1200) GTEST_SKIP() << "descriptor limit " << lim.rlim_max;
  // Room for the 1100 duplicates below and about a hundred more for the sockets and whatever is
  // already open.
  lim.rlim_cur = 1200;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
  std::vector<int> held;
  // dup takes the lowest free number, so 1100 of them leave none free below 1024.
  for (int i = 0; i < 1100; ++i) held.push_back(::dup(0));
  ASSERT_GT(held.back(), 1023);

  const TcpPair p = connectPair();
  ASSERT_NE(p.accepted, 0);
  io::WriteInt(p.client, 77);
  EXPECT_EQ(io::ReadInt(p.accepted), 77);
  const int32_t u = CreateUDPStream(0), v = CreateUDPStream(0);
  ASSERT_NE(v, 0);
  UDPTimeouts(2000);
  io::WriteByte(u, 5);
  SendUDPMsg(u, kLoopback, UDPStreamPort(v));
  EXPECT_EQ(RecvUDPMsg(v), kLoopback);
  EXPECT_EQ(io::ReadByte(v), 5);
  CloseTCPServer(p.server);
  CloseUDPStream(u);
  CloseUDPStream(v);
  for (int fd : held) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(net_sockets, TimeOutsOfZeroAndOfSomeMilliseconds) {
  const int32_t u = CreateUDPStream(0);
  ASSERT_NE(u, 0);
  const TcpPair p = connectPair();
  ASSERT_NE(p.accepted, 0);
  using Clock = std::chrono::steady_clock;
  auto elapsed = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  UDPTimeouts(0);
  auto t = Clock::now();
  EXPECT_EQ(RecvUDPMsg(u), 0);
  EXPECT_LT(elapsed(t), 200);
  UDPTimeouts(300);
  t = Clock::now();
  EXPECT_EQ(RecvUDPMsg(u), 0);
  // 50 ms under the 300 asked for, as slack for timer rounding; the upper bound is wide for a busy
  // machine.
  EXPECT_GE(elapsed(t), 250);
  EXPECT_LT(elapsed(t), 5000);

  TCPTimeouts(0, 0);
  t = Clock::now();
  EXPECT_EQ(io::ReadByte(p.accepted), 0);
  EXPECT_LT(elapsed(t), 200);
  CloseTCPServer(p.server);
  // A read that times out fails its stream, and a failed stream gives 0 without waiting, so the
  // 300 ms case needs a fresh pair. connectPair also resets the time-outs, hence the order.
  const TcpPair q = connectPair();
  TCPTimeouts(300, 0);
  t = Clock::now();
  EXPECT_EQ(io::ReadByte(q.accepted), 0);
  EXPECT_GE(elapsed(t), 250);
  EXPECT_LT(elapsed(t), 5000);
  CloseTCPServer(q.server);
  CloseUDPStream(u);
}

}  // namespace
}  // namespace vx
