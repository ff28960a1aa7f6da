// UDP streams, TCP streams and TCP servers over POSIX sockets.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "vexil/sockets.h"

namespace vx {

namespace net {

SocketsState& sockets() {
  static SocketsState state;
  return state;
}

namespace {

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A deadline taken once at the start of an operation; a time-out of 0 (or
// below) leaves nothing to wait: one poll.
class Deadline {
 public:
  explicit Deadline(int32_t timeout) : end_(timeout > 0 ? nowMillis() + timeout : 0), zero_(timeout <= 0) {}
  int remaining() const {
    if (zero_) return 0;
    return int(std::clamp<int64_t>(end_ - nowMillis(), 0, INT32_MAX));
  }
  // Whether a wait of some length has run out (one of 0 never does: it
  // stands for a single poll, not a span).
  bool passed() const { return !zero_ && nowMillis() >= end_; }

 private:
  int64_t end_;
  bool zero_;
};

}  // namespace

// Waits up to ms for the socket to become readable: 1 readable (an error or a
// hang-up counts, as the next receive then tells), 0 nothing came, -1 failed.
int waitReadable(int fd, int ms) {
  const int64_t end = nowMillis() + ms;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, ms);
    if (r >= 0) return r > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
    // A signal is no failure of the socket: wait out the rest.
    ms = int(std::max<int64_t>(end - nowMillis(), 0));
  }
}

// The same for writability: 1 room to send (or an error to report), 0 none came.
int waitWritable(int fd, int ms) {
  const int64_t end = nowMillis() + ms;
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, ms);
    if (r >= 0) return r > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
    ms = int(std::max<int64_t>(end - nowMillis(), 0));
  }
}

// The socket's own or its peer's address; zeros when it cannot be read.
sockaddr_in socketName(int fd, bool peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                     : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (r != 0 || a.sin_family != AF_INET) a = sockaddr_in{};
  return a;
}

// A failed socket is closed without lingering.
void closeSocket(int fd, bool failed) {
  if (failed) {
    linger l{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(fd);
}

}  // namespace net

namespace {
std::set<vxUDPStream*> g_udp;
std::set<vxTCPStream*> g_tcp;
std::set<vxTCPServer*> g_servers;
}  // namespace

// ---------------------------------------------------------------------------
// vxUDPStream

vxUDPStream::vxUDPStream(int fd) : vxStream(kUdpStream), fd_(fd) {
  local_ = net::socketName(fd, false);
  msgAddr_ = local_;
  dest_ = local_;
  g_udp.insert(this);
}

vxUDPStream::~vxUDPStream() {
  g_udp.erase(this);
  net::closeSocket(fd_, error_ < 0);
}

const std::set<vxUDPStream*>& vxUDPStream::live() { return g_udp; }

int32_t vxUDPStream::read(void* buf, int32_t count) {
  if (error_ || count <= 0) return 0;
  const size_t n = std::min(size_t(count), in_.size() - readPos_);
  if (n) std::memcpy(buf, in_.data() + readPos_, n);
  readPos_ += n;
  return int32_t(n);
}

int32_t vxUDPStream::write(const void* buf, int32_t count) {
  if (error_ || count <= 0) return 0;
  const char* p = static_cast<const char*>(buf);
  out_.insert(out_.end(), p, p + count);
  return count;
}

int32_t vxUDPStream::avail() { return error_ ? 0 : int32_t(in_.size() - readPos_); }

int32_t vxUDPStream::eof() {
  if (error_) return error_;
  return readPos_ >= in_.size() ? 1 : 0;
}

int32_t vxUDPStream::recvMsg() {
  if (error_) return 0;
  const net::Deadline deadline(net::sockets().udpTimeout);
  for (;;) {
    const int w = net::waitReadable(fd_, deadline.remaining());
    if (w == 0) return 0;
    if (w != 1) {
      error_ = -1;
      return 0;
    }
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) {
      error_ = -1;
      return 0;
    }
    in_.assign(size_t(waiting), 0);
    readPos_ = 0;
    char empty;  // a message of 0 bytes still needs somewhere to go
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // Never blocks: a datagram that vanished between the wait and here (or a
    // pending error) sends us back to waiting with the same deadline.
    const ssize_t got = ::recvfrom(fd_, in_.empty() ? &empty : in_.data(), in_.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
    if (got < 0) {
      in_.clear();
      continue;
    }
    msgAddr_ = from;
    in_.resize(size_t(got));
    return int32_t(ntohl(from.sin_addr.s_addr));
  }
}

int32_t vxUDPStream::sendMsg(int32_t ip, int32_t port) {
  if (error_) return 0;
  dest_.sin_family = AF_INET;
  dest_.sin_addr.s_addr = htonl(uint32_t(ip));
  dest_.sin_port = port ? htons(uint16_t(port)) : local_.sin_port;
  const ssize_t sent = ::sendto(fd_, out_.data(), out_.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&dest_), sizeof dest_);
  if (sent < 0 || size_t(sent) != out_.size()) {
    error_ = -1;
    return -1;
  }
  out_.clear();
  return int32_t(sent);
}

// ---------------------------------------------------------------------------
// vxTCPStream

vxTCPStream::vxTCPStream(int fd, vxTCPServer* owner) : vxStream(kTcpStream), fd_(fd), owner_(owner) {
  const sockaddr_in peer = net::socketName(fd, true);
  peerIP_ = int32_t(ntohl(peer.sin_addr.s_addr));
  peerPort_ = ntohs(peer.sin_port);
  if (owner_) owner_->accepted_.insert(this);
  g_tcp.insert(this);
}

vxTCPStream::~vxTCPStream() {
  g_tcp.erase(this);
  if (owner_) owner_->accepted_.erase(this);
  net::closeSocket(fd_, state_ < 0);
}

const std::set<vxTCPStream*>& vxTCPStream::live() { return g_tcp; }

int32_t vxTCPStream::read(void* buf, int32_t count) {
  if (state_ != 0 || count <= 0) return 0;
  char* p = static_cast<char*>(buf);
  const net::Deadline deadline(net::sockets().tcpTimeout);
  int32_t got = 0;
  bool failed = false;
  while (got < count) {
    if (net::waitReadable(fd_, deadline.remaining()) != 1) {
      failed = true;
      break;
    }
    const ssize_t r = ::recv(fd_, p + got, size_t(count - got), MSG_DONTWAIT);
    if (r == 0) {
      state_ = 1;  // the peer closed: no failure
      break;
    }
    if (r < 0) {
      // Readable yet nothing to take is a spurious wake-up, not a failure.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      failed = true;
      break;
    }
    got += int32_t(r);
  }
  if (failed) state_ = -1;
  return got;
}

int32_t vxTCPStream::write(const void* buf, int32_t count) {
  // A failed stream stays failed: another write would only wait out the
  // time-out again.
  if (count <= 0 || state_ < 0) return 0;
  // Never one blocking send: a peer that stops reading would hold the whole
  // program in the kernel.  The bytes go out as the peer takes them, for as
  // long as the TCP read time-out allows (there is no write time-out of its
  // own); what cannot go out by then fails the stream.
  const char* p = static_cast<const char*>(buf);
  const net::Deadline deadline(net::sockets().tcpTimeout);
  int32_t sent = 0;
  while (sent < count) {
    // No SIGPIPE: a peer that went away is a failed write, not the program's end.
    const ssize_t r = ::send(fd_, p + sent, size_t(count - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      sent += int32_t(r);
      // A peer taking a trickle does not stretch the time-out either.
      if (sent < count && deadline.passed()) {
        state_ = -1;
        break;
      }
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      state_ = -1;
      break;
    }
    if (net::waitWritable(fd_, deadline.remaining()) != 1) {
      state_ = -1;
      break;
    }
  }
  return sent;
}

int32_t vxTCPStream::avail() {
  int waiting = 0;
  if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
    state_ = -1;
    return 0;
  }
  return waiting;
}

int32_t vxTCPStream::eof() {
  if (state_ != 0) return state_;
  const int w = net::waitReadable(fd_, 0);
  if (w == 1) {
    if (avail() == 0 && state_ == 0) state_ = 1;
  } else if (w != 0) {
    state_ = -1;
  }
  return state_;
}

// ---------------------------------------------------------------------------
// vxTCPServer

vxTCPServer::vxTCPServer(int fd) : fd_(fd), handle_(handles().add(kTcpServer, this)) {
  const int on = 1;
  ::ioctl(fd_, FIONBIO, &on);
  g_servers.insert(this);
}

vxTCPServer::~vxTCPServer() {
  g_servers.erase(this);
  handles().remove(handle_);
  while (!accepted_.empty()) delete *accepted_.begin();  // each leaves the set
  net::closeSocket(fd_, error_ < 0);
}

const std::set<vxTCPServer*>& vxTCPServer::live() { return g_servers; }

vxTCPStream* vxTCPServer::accept() {
  if (error_) return nullptr;
  const int w = net::waitReadable(fd_, std::max(net::sockets().acceptTimeout, 0));
  if (w == 0) return nullptr;
  if (w == 1) {
    // The listening socket does not block, so a connection withdrawn before
    // the accept cannot hang us; the accepted socket blocks like any other.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return new vxTCPStream(fd, this);
    // The connection left the queue again before we took it: nobody waits.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR) return nullptr;
  }
  error_ = -1;
  return nullptr;
}

}  // namespace vx
