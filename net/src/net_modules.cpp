// The network stream and multiplayer command modules' life: start-up state
// and tear-down.  Their commands register with their own code.
#include <memory>

#include "multiplay.h"
#include "vexil/core.h"
#include "vexil/modules.h"
#include "vexil/sockets.h"

namespace vx {

namespace {
// Starting size of both packet buffers: with the 9-byte header, texts up to 1015 bytes fit before
// SendNetMsg has to grow its buffer.
constexpr size_t kMessageBuffer = 1024;
}  // namespace

// Assigning a fresh state also undoes time-outs set earlier, back to 0 ms for UDP receives, 10000
// ms for TCP reads and 0 ms for accepts.
bool sockets_create() {
  // POSIX sockets need no start-up; a failed start would not fail the chain.
  net::sockets() = net::SocketsState{};
  net::sockets().started = true;
  return true;
}

bool sockets_destroy() {
  // Closes whatever streams and servers the script left open, while the layer still counts as
  // started.
  net::closeAll();
  net::sockets().started = false;
  return true;
}

// Each text describes its function's signature and must agree with it: a leading % returns an
// integer, $ a string, and no sign nothing. The parameters follow with the same signs, and "=0"
// gives a default.
void sockets_link(RegisterFn cb) {
  using namespace net;
  cb("$DottedIP%IP", cmd<&DottedIP>());
  cb("%CountHostIPs$host_name", cmd<&CountHostIPs>());
  cb("%HostIP%host_index", cmd<&HostIP>());
  cb("%CreateUDPStream%port=0", cmd<&CreateUDPStream>());
  cb("CloseUDPStream%udp_stream", cmd<&CloseUDPStream>());
  cb("SendUDPMsg%udp_stream%dest_ip%dest_port=0", cmd<&SendUDPMsg>());
  cb("%RecvUDPMsg%udp_stream", cmd<&RecvUDPMsg>());
  cb("%UDPStreamIP%udp_stream", cmd<&UDPStreamIP>());
  cb("%UDPStreamPort%udp_stream", cmd<&UDPStreamPort>());
  cb("%UDPMsgIP%udp_stream", cmd<&UDPMsgIP>());
  cb("%UDPMsgPort%udp_stream", cmd<&UDPMsgPort>());
  cb("UDPTimeouts%recv_timeout", cmd<&UDPTimeouts>());
  cb("%OpenTCPStream$server%server_port%local_port=0", cmd<&OpenTCPStream>());
  cb("CloseTCPStream%tcp_stream", cmd<&CloseTCPStream>());
  cb("%CreateTCPServer%port", cmd<&CreateTCPServer>());
  cb("CloseTCPServer%tcp_server", cmd<&CloseTCPServer>());
  cb("%AcceptTCPStream%tcp_server", cmd<&AcceptTCPStream>());
  cb("%TCPStreamIP%tcp_stream", cmd<&TCPStreamIP>());
  cb("%TCPStreamPort%tcp_stream", cmd<&TCPStreamPort>());
  cb("TCPTimeouts%read_millis%accept_millis", cmd<&TCPTimeouts>());
}

bool multiplay_create() {
  net::MultiplayState& m = net::multiplay();
  // Clears players, host flag and last message in one go. The buffers come out of this empty, so
  // they are sized afterwards.
  m = net::MultiplayState{};
  m.sendBuffer.assign(kMessageBuffer, 0);
  m.receiveBuffer.assign(kMessageBuffer, 0);
  return true;
}

bool multiplay_destroy() {
  // The session ends before the player table is cleared, the same order as in StopNetGame.
  net::netGame().stop();
  net::deleteAllPlayers();
  net::netGame().close();
  net::MultiplayState& m = net::multiplay();
  m.sendBuffer = {};
  m.receiveBuffer = {};
  // The view pointed into receiveBuffer, which has just been emptied, so it must not be left
  // behind.
  m.msgData = {};
  return true;
}

void multiplay_link(RegisterFn cb) {
  using namespace net;
  cb("%StartNetGame", cmd<&StartNetGame>());
  cb("%HostNetGame$game_name", cmd<&HostNetGame>());
  cb("%JoinNetGame$game_name$ip_address", cmd<&JoinNetGame>());
  cb("StopNetGame", cmd<&StopNetGame>());
  cb("%CreateNetPlayer$name", cmd<&CreateNetPlayer>());
  cb("DeleteNetPlayer%player", cmd<&DeleteNetPlayer>());
  cb("$NetPlayerName%player", cmd<&NetPlayerName>());
  cb("%NetPlayerLocal%player", cmd<&NetPlayerLocal>());
  // With the defaults, a message given only type, text and sender goes to everybody (0) and is
  // sent as reliable.
  cb("%SendNetMsg%type$msg%from_player%to_player=0%reliable=1", cmd<&SendNetMsg>());
  cb("%RecvNetMsg", cmd<&RecvNetMsg>());
  cb("%NetMsgType", cmd<&NetMsgType>());
  cb("%NetMsgFrom", cmd<&NetMsgFrom>());
  cb("%NetMsgTo", cmd<&NetMsgTo>());
  cb("$NetMsgData", cmd<&NetMsgData>());
}

}  // namespace vx
