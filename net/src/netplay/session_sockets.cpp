// A game session's sockets: the helpers that make listeners, datagram
// sockets and connections, and the blocking conversations held before a
// session runs (hosting, asking a host for its game, joining, browsing).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "netplay/session_internal.h"

namespace vx::netplay::detail {

namespace {

// The flags are read first so that O_NONBLOCK is added to those already set; false when either
// call fails.
bool setNonBlocking(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
}

// Takes ip and port in host byte order and converts both here, so callers must not convert them
// beforehand.
sockaddr_in socketAddress(uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(port);
  return a;
}

}  // namespace

// Never negative, since poll takes a negative time-out as "wait for ever". A deadline 5 ms past
// gives 0, and so does one 0.9 ms ahead; the upper cap keeps the result within an int.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(std::min<int64_t>(left, 1 << 30));
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// With port 0 the kernel picks a free port, and `bound` is how the caller learns it. Non-blocking
// because the accept loop in serveListener runs until accept4 fails.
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

// The socket stays non-blocking after it is returned. On failure errno is left for hostGone, which
// gives a machine up after three ECONNREFUSED.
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
    // The time left is worked out again after each signal, so interruptions do not stretch the
    // deadline.
    while ((r = ::poll(&p, 1, msLeft(deadline))) < 0 && errno == EINTR) {
    }
    // A failed connection also ends the poll, so only SO_ERROR tells whether it was made.
    int err = 0;
    socklen_t len = sizeof err;
    if (r != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      closeFd(fd);
      // Set after closeFd, because close may overwrite errno.
      errno = r != 1 ? ETIMEDOUT : err;  // the caller tells a refusal from silence
      return -1;
    }
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// False may come after part of the bytes has gone out, which leaves the stream cut inside a frame:
// the connection is then only fit to be closed.
bool writeAll(int fd, const std::vector<uint8_t>& bytes, Clock::time_point deadline) {
  size_t at = 0;
  while (at < bytes.size()) {
    // A peer that has closed gives an error here rather than SIGPIPE, and a full socket buffer
    // returns at once so that the waiting is done in poll, under the deadline.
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

}  // namespace vx::netplay::detail

namespace vx::netplay {

using namespace detail;

namespace {

// The next known frame from a blocking conversation; unknown kinds are skipped.
bool readFrame(int fd, FrameReader& in, Frame& out, Clock::time_point deadline) {
  std::vector<uint8_t> body;
  for (;;) {
    // Buffered bytes are tried before polling: one recv may bring several frames, and poll would
    // not report those already taken. What follows the returned frame stays in `in`, so the same
    // reader must serve the whole connection.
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

}  // namespace

// --- opening sessions ---

std::unique_ptr<Session> hostGame(const std::string& name, uint16_t port, uint16_t* boundPort) {
  uint16_t bound = 0;
  int l = listenOn(port, &bound);
  if (l < 0) return nullptr;
  // The datagram socket takes the number the listener got, because browse reports the source port
  // of an answer as the address to join.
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

// One deadline covers all the steps: with 3000 ms given and 1000 spent connecting, 2000 remain for
// the question and its answer.
std::optional<GameInfo> queryGame(Address at, int timeoutMs) {
  const auto deadline = Clock::now() + Ms(timeoutMs);
  int fd = connectTo(at, deadline);
  if (fd < 0) return std::nullopt;
  std::optional<GameInfo> out;
  FrameReader in;
  Frame f;
  // An empty game id in the Hello asks for the game's description without joining.
  if (writeAll(fd, encode(Hello{kAppGuid, {}, 0}), deadline) && readFrame(fd, in, f, deadline))
    if (auto* g = std::get_if<GameInfo>(&f)) out = *g;
  ::close(fd);
  return out;
}

// Two Hellos go over one connection: the first learns which game is there, the second joins it by
// its instance. A null name or instance matches any game.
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
    // Copied now, since g points into f and the next readFrame overwrites it.
    if (ok) game = *g;
  }
  uint16_t listenPort = 0;
  // Opened before the second Hello, which carries its port: the other machines reconnect there if
  // this one takes over as host.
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
  // The reader moves along with the socket, as it may already hold frames that followed the
  // acceptance. On failure startJoiner has closed both descriptors itself.
  if (!node->startJoiner(fd, at.ip, std::move(in), std::get<JoinAccept>(f), listen)) return nullptr;
  return node;
}

std::vector<Found> browse(const std::vector<uint32_t>& addresses, uint16_t port, int waitMs) {
  std::vector<Found> out;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return out;
  // Without this option the kernel refuses to send to a broadcast address.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  // Four bytes of tag and sixteen of application id; serveUdp ignores a question of any other
  // length.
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
    // A datagram holds a bare frame body with no length in front, so it is decoded directly,
    // without a FrameReader.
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
