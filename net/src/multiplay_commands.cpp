// The multiplayer commands: starting and stopping the game, local and remote
// players, and typed text messages carried in a packet of from, to, type and
// text over the game layer.
#include <algorithm>
#include <cstring>

#include "multiplay.h"
#include "vexil/core.h"
#include "vexil/lang_strings.h"

namespace vx::net {

// The players vector owns every NetPlayer, while newPlayers and byId hold plain pointers into it,
// so the three have to change together.
MultiplayState& multiplay() {
  static MultiplayState s;
  return s;
}

namespace {

// Relies on runtimeError not coming back, since the pointer is dereferenced straight after it.
netplay::Session& requireGame() {
  netplay::Session* s = netGame().session();
  if (!s) runtimeError("Multiplayer game not started");
  return *s;
}

void requireNoGame() {
  if (netGame().session()) runtimeError("Multiplayer game already started");
}

// Looks up through an index that is refilled from players whenever it is empty; clearing byId is
// therefore all a change to the table has to do. Null for an unknown id.
NetPlayer* find(int32_t id) {
  MultiplayState& m = multiplay();
  if (m.byId.empty())
    for (auto& p : m.players) m.byId.emplace(p->id, p.get());
  auto it = m.byId.find(id);
  return it == m.byId.end() ? nullptr : it->second;
}

NetPlayer* addPlayer(int32_t id, const std::string& name, bool remote) {
  MultiplayState& m = multiplay();
  // Each player has its own allocation, so pointers held in newPlayers stay good when the vector
  // grows.
  m.players.push_back(std::make_unique<NetPlayer>(NetPlayer{id, name, remote}));
  m.byId.clear();
  NetPlayer* p = m.players.back().get();
  if (remote) m.newPlayers.push_back(p);
  return p;
}

void deletePlayer(NetPlayer* p) {
  MultiplayState& m = multiplay();
  // Drop the plain pointer before the owner frees the player; otherwise RecvNetMsg would later
  // read a dead entry from newPlayers.
  std::erase(m.newPlayers, p);
  std::erase_if(m.players, [&](const auto& q) { return q.get() == p; });
  m.byId.clear();
}

// Every player of the game not yet known becomes a remote player.
void enumPlayers(netplay::Session& s) {
  for (const auto& p : s.players())
    if (!find(p.id)) addPlayer(p.id, p.name, true);
}

// The common end of the three ways of starting.
int32_t started(int r) {
  // The old table goes even when the start failed. With a nonzero r a session must be in place,
  // because it is dereferenced below.
  deleteAllPlayers();
  if (r == 0) return 0;
  enumPlayers(*netGame().session());
  multiplay().host = r == 2;
  return r;
}

// Makes room with half as much again to spare: needing 1025 bytes of a 1024-byte buffer gives
// 1537. The old contents are not kept and views into the buffer die, so call it only before
// filling.
void grow(std::vector<uint8_t>& buffer, size_t needed) {
  if (needed > buffer.size()) buffer.assign(needed + needed / 2, 0);
}

}  // namespace

void deleteAllPlayers() {
  MultiplayState& m = multiplay();
  m.newPlayers.clear();
  m.byId.clear();
  m.players.clear();
}

int32_t StartNetGame() {
  requireNoGame();
  return started(netGame().startDialog());
}

int32_t HostNetGame(ScriptString* gameName) {
  // Taken before the check, so the string is consumed even when the command raises an error.
  const std::string name = takeString(gameName);
  requireNoGame();
  return started(netGame().host(name));
}

int32_t JoinNetGame(ScriptString* gameName, ScriptString* ip) {
  const std::string name = takeString(gameName), address = takeString(ip);
  requireNoGame();
  return started(netGame().join(name, address));
}

void StopNetGame() {
  netGame().stop();
  deleteAllPlayers();
}

int32_t CreateNetPlayer(ScriptString* name) {
  const std::string n = takeString(name);
  netplay::Session& s = requireGame();
  const int32_t id = s.createPlayer(n);
  if (id == 0) return 0;
  // Must come before enumPlayers, which would otherwise find this id unknown and enter it as a
  // remote player.
  addPlayer(id, n, false);
  // The first local player learns of everybody already in the game.
  if (multiplay().players.size() == 1) enumPlayers(s);
  return id;
}

void DeleteNetPlayer(int32_t player) {
  netplay::Session& s = requireGame();
  NetPlayer* p = find(player);
  if (!p) return;
  // The local entry goes whatever destroyPlayer answers. A later Destroyed event for this id then
  // finds nobody and is not reported.
  s.destroyPlayer(player);
  deletePlayer(p);
}

ScriptString* NetPlayerName(int32_t player) {
  // 0 is no player's id but the address for everybody, as in the `to` of SendNetMsg.
  if (player == 0) return newString("<all>");
  NetPlayer* p = find(player);
  return newString(p ? p->name : "<unknown>");
}

int32_t NetPlayerLocal(int32_t player) {
  NetPlayer* p = find(player);
  return p && !p->remote ? 1 : 0;
}

int32_t SendNetMsg(int32_t type, ScriptString* msg, int32_t from, int32_t to, int32_t reliable) {
  const std::string text = takeString(msg);
  netplay::Session& s = requireGame();
  MultiplayState& m = multiplay();
  const size_t needed = text.size() + netplay::kPacketHeader;
  grow(m.sendBuffer, needed);
  uint8_t* b = m.sendBuffer.data();
  // Both ids go out low byte first on any machine: a `from` of 258 becomes 2, 1, 0, 0. RecvNetMsg
  // puts them together the same way.
  for (int i = 0; i < 4; ++i) {
    b[i] = uint8_t(uint32_t(from) >> (8 * i));
    b[4 + i] = uint8_t(uint32_t(to) >> (8 * i));
  }
  // Only the low 8 bits travel, so a type of 300 is sent as 44.
  b[8] = uint8_t(type);
  std::memcpy(b + 9, text.data(), text.size());
  return s.send(from, to, reliable != 0, b, needed) ? 1 : 0;
}

int32_t RecvNetMsg() {
  netplay::Session& s = requireGame();
  MultiplayState& m = multiplay();
  // The old view is dropped first, because grow may replace the memory it points into. A msgType
  // of 0 also means "nothing to report yet" to the loop below.
  m.msgType = 0;
  m.msgData = {};
  m.msgFrom = -1;
  m.msgTo = 0;
  for (;;) {
    if (m.msgType != 0) return 1;
    // Waiting newcomers are announced, one per call as type 100, before the session is asked
    // again. A player is thus announced before later packets from it are read.
    if (!m.newPlayers.empty()) {
      m.msgFrom = m.newPlayers.front()->id;
      m.newPlayers.erase(m.newPlayers.begin());
      m.msgType = 100;
      return 1;
    }
    std::optional<netplay::Message> msg = s.receive();
    if (!msg) return 0;
    switch (msg->type) {
      case netplay::Message::Player: {
        const auto& p = msg->packet;
        // Also keeps `size - 9` below from wrapping round and b[8] inside the packet.
        if (p.size() < netplay::kPacketHeader) break;  // never delivered
        grow(m.receiveBuffer, p.size());
        std::memcpy(m.receiveBuffer.data(), p.data(), p.size());
        // Read before the packet is moved away, since p refers to that same vector.
        const size_t size = p.size();
        s.recycle(std::move(msg->packet));  // copied: its memory serves a later packet
        const uint8_t* b = m.receiveBuffer.data();
        int32_t from = 0, to = 0;
        for (int i = 0; i < 4; ++i) {
          from |= int32_t(uint32_t(b[i]) << (8 * i));
          to |= int32_t(uint32_t(b[4 + i]) << (8 * i));
        }
        // Skips the packet with msgType still 0, so the loop goes on to the next one. A sender not
        // in the table is let through.
        if (NetPlayer* sender = find(from); sender && !sender->remote) break;  // our own
        m.msgFrom = from;
        m.msgTo = to;
        // The byte is read as signed: 200 arrives as -56, and so differs from the 200 that reports
        // a lost game.
        m.msgType = int8_t(b[8]);
        m.msgData = {reinterpret_cast<const char*>(b + 9), size - 9};
        break;
      }
      case netplay::Message::Created:
        // Reports nothing itself: addPlayer queues the player, and the next turn of the loop
        // returns it as type 100.
        if (!find(msg->player)) addPlayer(msg->player, msg->name, true);
        break;
      case netplay::Message::Destroyed:
        if (NetPlayer* p = find(msg->player)) {
          deletePlayer(p);
          m.msgFrom = msg->player;
          m.msgType = 101;
        }
        break;
      case netplay::Message::Lost:
        m.msgType = 200;
        return 1;
      case netplay::Message::BecameHost:
        // The flag makes 102 come at most once a game, and not at all for the machine that created
        // it.
        if (!m.host) {
          m.host = true;
          m.msgType = 102;
        }
        break;
    }
  }
}

int32_t NetMsgType() { return multiplay().msgType; }
int32_t NetMsgFrom() { return multiplay().msgFrom; }
int32_t NetMsgTo() { return multiplay().msgTo; }
ScriptString* NetMsgData() { return newString(multiplay().msgData); }

}  // namespace vx::net
