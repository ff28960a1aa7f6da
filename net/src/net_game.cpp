// The one multiplayer game of a run: hosting and joining by name over the
// game layer, and closing.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "multiplay.h"
#include "setup_dialog_model.h"
#include "vexil/runtime.h"

namespace vx::net {

namespace {

constexpr uint16_t kDefaultPort = 47624;
// Bounds joinGame alone; the host name look-up in NetGame::join runs before it.
constexpr int kJoinBoundMs = 5000;

// Both are borrowed, not owned. While one is null, startDialog makes its own for the length of the
// call.
SetupDialogView* g_view = nullptr;
SetupLayer* g_layer = nullptr;

// A dotted address or a host name, host byte order.
bool resolveHost(const std::string& name, uint32_t& ip) {
  in_addr a{};
  // Numeric addresses are settled here without a resolver query.
  if (::inet_aton(name.c_str(), &a)) {
    ip = ntohl(a.s_addr);
    return true;
  }
  addrinfo hints{};
  // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  ip = ntohl(reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(res);
  return true;
}

}  // namespace

NetGame& netGame() {
  static NetGame g;
  return g;
}

uint16_t gamePort() {
  const char* v = std::getenv("VX_NETPLAY_PORT");
  if (v && *v) {
    char* end = nullptr;
    const long p = std::strtol(v, &end, 10);
    // The whole value must be a number from 1 to 65535; "5000x", "0" or "70000" falls back to the
    // default.
    if (*end == 0 && p > 0 && p < 65536) return uint16_t(p);
  }
  return kDefaultPort;
}

std::vector<uint32_t> browseAddresses() {
  std::vector<uint32_t> out;
  const char* v = std::getenv("VX_NETPLAY_BROADCAST");
  std::stringstream list(v && *v ? v : "255.255.255.255");
  std::string item;
  while (std::getline(list, item, ',')) {
    in_addr a{};
    // Entries that are not numeric addresses are left out silently; host names are not looked up
    // here.
    if (::inet_aton(item.c_str(), &a)) out.push_back(ntohl(a.s_addr));
  }
  // INADDR_LOOPBACK is already in host byte order, so it compares directly. The check avoids
  // asking this machine twice when the list names it.
  if (std::find(out.begin(), out.end(), uint32_t(INADDR_LOOPBACK)) == out.end()) out.push_back(INADDR_LOOPBACK);
  return out;
}

void setSetupDialogView(SetupDialogView* view) { g_view = view; }
void setSetupLayer(SetupLayer* layer) { g_layer = layer; }

int NetGame::host(const std::string& name) {
  session_ = netplay::hostGame(name, gamePort());
  return session_ ? 2 : 0;
}

int NetGame::join(const std::string& name, const std::string& ip) {
  // An address may name its port: "host:port".
  std::string host = ip;
  uint16_t port = gamePort();
  if (const size_t colon = ip.rfind(':'); colon != std::string::npos) {
    char* end = nullptr;
    const long p = std::strtol(ip.c_str() + colon + 1, &end, 10);
    if (*end != 0 || p <= 0 || p > 65535) return 0;
    host = ip.substr(0, colon);
    port = uint16_t(p);
  }
  uint32_t addr = 0;
  if (!resolveHost(host.empty() ? "127.0.0.1" : host, addr)) return 0;
  session_ = netplay::joinGame({addr, port}, &name, nullptr, kJoinBoundMs);
  return session_ ? 1 : 0;
}

bool NetGame::close() {
  // Destroying the session is what leaves the game. With no session this does nothing, so closing
  // twice does no harm.
  session_.reset();
  return true;
}

int NetGame::startDialog() {
  Runtime* rt = Runtime::current();
  if (rt) rt->idle();
  // The owners are declared before the model, so a layer or view made here outlives it.
  std::unique_ptr<SetupLayer> ownLayer;
  SetupLayer* layer = g_layer;
  if (!layer) layer = (ownLayer = makeProtocolLayer()).get();
  std::unique_ptr<SetupDialogView> ownView;
  SetupDialogView* view = g_view;
  if (!view) view = (ownView = makeSdlSetupView()).get();
  int r = 0;
  SetupDialogModel model(*layer);
  if (!view) {
    std::fprintf(stderr, "StartNetGame: this program has no window for the set-up dialog\n");
  } else {
    model.init();
    // A result counts only when the view ran through and the model reached its end. For 1 or 2 a
    // session must have been adopted by then, as the caller uses it at once.
    if (view->run(model) && model.ended()) r = model.result();
  }
  model.clearLists();
  Runtime::postResume();
  if (rt) rt->idle();
  return r == 1 || r == 2 ? r : 0;
}

}  // namespace vx::net
