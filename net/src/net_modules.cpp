// The network stream and multiplayer command modules' life: start-up state
// and tear-down.  Their commands register with their own code.
#include <memory>

#include "vexil/modules.h"

namespace vx {

namespace {

struct SocketsState {
  bool started = false;
  int udpTimeout = 0;      // ms a UDP read waits
  int acceptTimeout = 0;   // ms a TCP accept waits
  int tcpTimeout = 10000;  // ms a TCP read waits
};
SocketsState g_sockets;

struct MultiplayState {
  std::unique_ptr<unsigned char[]> sendBuffer;
  std::unique_ptr<unsigned char[]> receiveBuffer;
  void* session = nullptr;
};
MultiplayState g_multiplay;

constexpr int kMessageBuffer = 1024;

}  // namespace

bool sockets_create() {
  // POSIX sockets need no start-up; a failed start would not fail the chain.
  g_sockets = SocketsState{};
  g_sockets.started = true;
  return true;
}

bool sockets_destroy() {
  g_sockets.started = false;
  return true;
}

void sockets_link(RegisterFn) {}

bool multiplay_create() {
  g_multiplay.sendBuffer.reset(new unsigned char[kMessageBuffer]());
  g_multiplay.receiveBuffer.reset(new unsigned char[kMessageBuffer]());
  g_multiplay.session = nullptr;
  return true;
}

bool multiplay_destroy() {
  g_multiplay.session = nullptr;
  g_multiplay.sendBuffer.reset();
  g_multiplay.receiveBuffer.reset();
  return true;
}

void multiplay_link(RegisterFn) {}

}  // namespace vx
