// The multiplayer module inside the net library: the one game of a run
// (NetGame), the module's state, and the commands multiplay_link registers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "netplay/netplay.h"

namespace vx {
struct ScriptString;
}

namespace vx::net {

// The game of this run over the game layer.  Results as the commands pass
// them on: 1 joined, 2 created, 0 nothing.
class NetGame {
 public:
  int startDialog();
  int host(const std::string& name);
  int join(const std::string& name, const std::string& ip);
  // Closes the game; the dialog's refresh timer is the dialog's own.
  bool close();
  void stop() { close(); }

  netplay::Session* session() const { return session_.get(); }
  // Takes a session opened elsewhere (the dialog, tests).
  void adopt(std::unique_ptr<netplay::Session> s) { session_ = std::move(s); }

 private:
  std::unique_ptr<netplay::Session> session_;
};
NetGame& netGame();

// The port games are hosted and looked for on: VX_NETPLAY_PORT, else 47624.
uint16_t gamePort();
// Where browsing asks: the addresses of VX_NETPLAY_BROADCAST (a comma list,
// default 255.255.255.255) and 127.0.0.1, host byte order.
std::vector<uint32_t> browseAddresses();

struct NetPlayer {
  int32_t id;
  std::string name;
  bool remote;
};

struct MultiplayState {
  std::vector<uint8_t> sendBuffer, receiveBuffer;
  std::vector<std::unique_ptr<NetPlayer>> players;  // creation order
  std::vector<NetPlayer*> newPlayers;               // remote players not yet reported
  std::unordered_map<int32_t, NetPlayer*> byId;     // rebuilt on the next look-up when empty
  bool host = false;
  int32_t msgType = 0, msgFrom = -1, msgTo = 0;
  std::string_view msgData;  // in receiveBuffer, which holds it until the next RecvNetMsg
};
MultiplayState& multiplay();


// The commands.  Strings passed in are consumed; strings returned are new.
int32_t StartNetGame();
int32_t HostNetGame(ScriptString* gameName);
int32_t JoinNetGame(ScriptString* gameName, ScriptString* ip);
void StopNetGame();
int32_t CreateNetPlayer(ScriptString* name);
void DeleteNetPlayer(int32_t player);
ScriptString* NetPlayerName(int32_t player);
int32_t NetPlayerLocal(int32_t player);
int32_t SendNetMsg(int32_t type, ScriptString* msg, int32_t from, int32_t to, int32_t reliable);
int32_t RecvNetMsg();
int32_t NetMsgType();
int32_t NetMsgFrom();
int32_t NetMsgTo();
ScriptString* NetMsgData();

// Deletes every player (the module's destroy step and the starts).
void deleteAllPlayers();

}  // namespace vx::net
