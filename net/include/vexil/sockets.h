// Network streams: UDP and TCP sockets behind the runtime's byte-stream
// interface, so every stream command reads and writes them, plus the sockets
// command module's commands.
//
// Addresses at this interface are IPv4 addresses as 32-bit integers in host
// byte order (a.b.c.d is a << 24 | b << 16 | c << 8 | d); ports are host-order
// integers; time-outs are milliseconds, 0 meaning one poll.  Platform failures
// are never raised: they are recorded in the object and show as results of 0
// and as end of stream.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "vexil/stream.h"

namespace vx {

struct ScriptString;

namespace net {

// Process-wide state of the sockets module.
struct SocketsState {
  bool started = false;    // the socket layer is usable
  int32_t udpTimeout = 0;  // ms a UDP receive waits
  int32_t tcpTimeout = 10000;  // ms a TCP read waits
  int32_t acceptTimeout = 0;   // ms a TCP accept waits
};
SocketsState& sockets();

}  // namespace net

class vxTCPServer;

// A bound datagram socket.  Written bytes collect in the outgoing message
// until sendMsg; reads come from the last message recvMsg took in.
class vxUDPStream : public vxStream {
 public:
  explicit vxUDPStream(int fd);  // takes the socket
  ~vxUDPStream() override;

  int32_t read(void* buf, int32_t count) override;
  int32_t write(const void* buf, int32_t count) override;
  int32_t avail() override;
  int32_t eof() override;

  // Takes in the next datagram, waiting up to the UDP time-out; the sender's
  // address, or 0 when none came (the last message stays) or on failure.
  int32_t recvMsg();
  // Sends the outgoing message to ip:port (port 0: this stream's own port);
  // the byte count sent, -1 on failure, 0 when the stream had failed before.
  int32_t sendMsg(int32_t ip, int32_t port);

  int32_t localIP() const { return int32_t(ntohl(local_.sin_addr.s_addr)); }
  int32_t localPort() const { return ntohs(local_.sin_port); }
  int32_t msgIP() const { return int32_t(ntohl(msgAddr_.sin_addr.s_addr)); }
  int32_t msgPort() const { return ntohs(msgAddr_.sin_port); }

  // Every live UDP stream.
  static const std::set<vxUDPStream*>& live();

 private:
  int fd_;
  std::vector<char> in_, out_;
  sockaddr_in local_{}, msgAddr_{}, dest_{};
  size_t readPos_ = 0;
  int32_t error_ = 0;  // 0 good, -1 failed
};

// A connected stream socket, opened by OpenTCPStream or accepted by a server.
class vxTCPStream : public vxStream {
 public:
  vxTCPStream(int fd, vxTCPServer* owner);  // takes the socket
  ~vxTCPStream() override;

  // Waits up to the TCP read time-out for count bytes; the number received.
  int32_t read(void* buf, int32_t count) override;
  int32_t write(const void* buf, int32_t count) override;
  int32_t avail() override;
  // 0 open, 1 the peer closed, -1 failed.
  int32_t eof() override;

  int32_t peerIP() const { return peerIP_; }
  int32_t peerPort() const { return peerPort_; }
  vxTCPServer* owner() const { return owner_; }

  static const std::set<vxTCPStream*>& live();

 private:
  int fd_;
  vxTCPServer* owner_;
  int32_t state_ = 0;  // 0 good, 1 peer closed, -1 failed
  int32_t peerIP_ = 0, peerPort_ = 0;
};

// A listening socket.  The streams it accepts belong to it: closing the
// server closes them.
class vxTCPServer {
 public:
  explicit vxTCPServer(int fd);  // takes the socket
  ~vxTCPServer();
  vxTCPServer(const vxTCPServer&) = delete;
  vxTCPServer& operator=(const vxTCPServer&) = delete;

  // Waits once, up to the accept time-out; a new stream or null.
  vxTCPStream* accept();

  int32_t handle() const { return handle_; }
  static const std::set<vxTCPServer*>& live();

 private:
  friend class vxTCPStream;
  int fd_;
  int32_t error_ = 0;  // 0 good, -1 failed
  std::set<vxTCPStream*> accepted_;
  int32_t handle_;
};

// The sockets commands, as sockets_link registers them.  Strings passed in are
// consumed; strings returned are new.  A handle that is not a live object of
// the command's kind raises "UDP Stream does not exist", "TCP Stream does not
// exist" or "TCP Server does not exist".
namespace net {
ScriptString* DottedIP(int32_t ip);
int32_t CountHostIPs(ScriptString* hostName);
int32_t HostIP(int32_t index);
int32_t CreateUDPStream(int32_t port);
void CloseUDPStream(int32_t stream);
void SendUDPMsg(int32_t stream, int32_t ip, int32_t port);
int32_t RecvUDPMsg(int32_t stream);
int32_t UDPStreamIP(int32_t stream);
int32_t UDPStreamPort(int32_t stream);
int32_t UDPMsgIP(int32_t stream);
int32_t UDPMsgPort(int32_t stream);
void UDPTimeouts(int32_t recvTimeout);
int32_t OpenTCPStream(ScriptString* server, int32_t serverPort, int32_t localPort);
void CloseTCPStream(int32_t stream);
int32_t CreateTCPServer(int32_t port);
void CloseTCPServer(int32_t server);
int32_t AcceptTCPStream(int32_t server);
int32_t TCPStreamIP(int32_t stream);
int32_t TCPStreamPort(int32_t stream);
void TCPTimeouts(int32_t readMillis, int32_t acceptMillis);

// Closes every live UDP stream, TCP stream and TCP server, in that order.
void closeAll();

// Settings for tests.  The name look-up of the commands (addresses in network
// byte order; empty: the system's look-up), and how long OpenTCPStream waits
// for a connection before giving up.
using Resolver = std::function<std::vector<uint32_t>(const std::string& name)>;
void setResolver(Resolver r);
constexpr int kConnectBoundMs = 20000;
void setConnectBound(int ms);
}  // namespace net

}  // namespace vx
