// The sockets commands: making, querying and freeing UDP streams, TCP streams
// and TCP servers, host look-up, address text and the time-outs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/runtime.h"
#include "vexil/sockets.h"

namespace vx::net {

namespace {

// Addresses found by the last CountHostIPs, host byte order.
std::vector<uint32_t> g_hostIPs;

vxUDPStream* udp(int32_t handle) {
  return static_cast<vxUDPStream*>(require<vxStream>(handle, kUdpStream, "UDP Stream does not exist"));
}

vxTCPStream* tcp(int32_t handle) {
  return static_cast<vxTCPStream*>(require<vxStream>(handle, kTcpStream, "TCP Stream does not exist"));
}

vxTCPServer* server(int32_t handle) { return require<vxTCPServer>(handle, kTcpServer, "TCP Server does not exist"); }

sockaddr_in anyAddress(int32_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(uint16_t(port));
  return a;
}

bool bindTo(int fd, int32_t port) {
  const sockaddr_in a = anyAddress(port);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

Resolver g_resolver;                 // tests' replacement of the name look-up
int g_connectBound = kConnectBoundMs;

// Every IPv4 address of a name (network byte order), in the answer's order,
// each once.
std::vector<uint32_t> lookUp(const std::string& name) {
  if (g_resolver) return g_resolver(name);
  std::vector<uint32_t> out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not per socket type
  addrinfo* res = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* p = res; p; p = p->ai_next) {
    if (p->ai_family != AF_INET) continue;
    const uint32_t a = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  ::freeaddrinfo(res);
  return out;
}

// The local host's addresses: those of the interfaces that are up, the
// loopback only when there is nothing else.
std::vector<uint32_t> localAddresses() {
  std::vector<uint32_t> outside, loopback;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return outside;
  for (ifaddrs* p = list; p; p = p->ifa_next) {
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP)) continue;
    const uint32_t a = reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
    std::vector<uint32_t>& to = (p->ifa_flags & IFF_LOOPBACK) ? loopback : outside;
    if (std::find(to.begin(), to.end(), a) == to.end()) to.push_back(a);
  }
  ::freeifaddrs(list);
  return outside.empty() ? loopback : outside;
}

// A server name as a dotted address, else by look-up (the first address).
bool resolve(const std::string& name, in_addr& out) {
  if (::inet_aton(name.c_str(), &out)) return true;  // no look-up for a dotted address
  const std::vector<uint32_t> found = lookUp(name);
  if (found.empty()) return false;
  out.s_addr = found.front();
  return true;
}

// Connects within `ms`: a host that drops the request (a full backlog, a
// filter) would otherwise hold a blocking connect for the system's SYN
// retries, minutes.  The socket is blocking again afterwards.
bool connectBounded(int fd, const sockaddr_in& to, int ms) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, int(std::max<int64_t>(left.count(), 0)));
      if (r == 1) break;
      if (r == 0 || errno != EINTR) return false;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

ScriptString* DottedIP(int32_t ip) {
  const uint32_t v = uint32_t(ip);
  return newString(std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." +
                   std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255));
}

int32_t CountHostIPs(ScriptString* hostName) {
  const std::string name = takeString(hostName);
  g_hostIPs.clear();
  for (uint32_t a : name.empty() ? localAddresses() : lookUp(name)) g_hostIPs.push_back(ntohl(a));
  return int32_t(g_hostIPs.size());
}

int32_t HostIP(int32_t index) {
  if (index < 1 || size_t(index) > g_hostIPs.size()) {
    if (debugRun()) runtimeError("Host index out of range");
    return 0;  // nothing is read outside the list
  }
  return int32_t(g_hostIPs[size_t(index) - 1]);
}

int32_t CreateUDPStream(int32_t port) {
  if (!sockets().started) return 0;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (!bindTo(fd, port)) {
    ::close(fd);
    return 0;
  }
  return (new vxUDPStream(fd))->handle();
}

void CloseUDPStream(int32_t stream) { delete udp(stream); }

void SendUDPMsg(int32_t stream, int32_t ip, int32_t port) { udp(stream)->sendMsg(ip, port); }

int32_t RecvUDPMsg(int32_t stream) { return udp(stream)->recvMsg(); }
int32_t UDPStreamIP(int32_t stream) { return udp(stream)->localIP(); }
int32_t UDPStreamPort(int32_t stream) { return udp(stream)->localPort(); }
int32_t UDPMsgIP(int32_t stream) { return udp(stream)->msgIP(); }
int32_t UDPMsgPort(int32_t stream) { return udp(stream)->msgPort(); }

void UDPTimeouts(int32_t recvTimeout) { sockets().udpTimeout = recvTimeout; }

int32_t OpenTCPStream(ScriptString* serverName, int32_t serverPort, int32_t localPort) {
  const std::string name = takeString(serverName);
  if (!sockets().started) return 0;
  in_addr addr{};
  if (!resolve(name, addr)) return 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (localPort != 0 && !bindTo(fd, localPort)) {
    ::close(fd);
    return 0;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = addr;
  to.sin_port = htons(uint16_t(serverPort));
  if (!connectBounded(fd, to, g_connectBound)) {
    ::close(fd);
    return 0;
  }
  return (new vxTCPStream(fd, nullptr))->handle();
}

void setResolver(Resolver r) { g_resolver = std::move(r); }
void setConnectBound(int ms) { g_connectBound = ms; }

void CloseTCPStream(int32_t stream) { delete tcp(stream); }

int32_t CreateTCPServer(int32_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // A port whose last connections still linger in TIME_WAIT may be listened
  // on again at once; a port another socket listens on still fails the bind.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (!bindTo(fd, port) || ::listen(fd, 5) != 0) {
    ::close(fd);
    return 0;
  }
  return (new vxTCPServer(fd))->handle();
}

void CloseTCPServer(int32_t handle) { delete server(handle); }

int32_t AcceptTCPStream(int32_t handle) {
  vxTCPServer* s = server(handle);
  if (Runtime* rt = currentRuntime(); rt && !rt->idle()) quietEnd();
  vxTCPStream* stream = s->accept();
  return stream ? stream->handle() : 0;
}

int32_t TCPStreamIP(int32_t stream) { return tcp(stream)->peerIP(); }
int32_t TCPStreamPort(int32_t stream) { return tcp(stream)->peerPort(); }

void TCPTimeouts(int32_t readMillis, int32_t acceptMillis) {
  sockets().tcpTimeout = readMillis;
  sockets().acceptTimeout = acceptMillis;
}

void closeAll() {
  while (!vxUDPStream::live().empty()) delete *vxUDPStream::live().begin();
  while (!vxTCPStream::live().empty()) delete *vxTCPStream::live().begin();
  while (!vxTCPServer::live().empty()) delete *vxTCPServer::live().begin();
  g_hostIPs.clear();
}

}  // namespace vx::net
