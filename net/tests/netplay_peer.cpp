// A runtime process in a multiplayer game, driven by a line script on stdin:
//   host NAME | join NAME IP | dialog | create NAME | send TYPE FROM TO TEXT |
//   delete ID | stop | port PORT | exit | crash
// It answers each line ("started R", "player NAME ID", "sent R", "stopped",
// "port PORT", "error TEXT") and prints every message RecvNetMsg gives as
// "msg TYPE FROM TO DATA".  With --window it runs in a runtime window, whose
// events it pumps, and "dialog" opens the set-up dialog (StartNetGame).  Its
// game port is VX_NETPLAY_PORT's, which "port" sets for the games that
// follow (a process that has stopped one game can start another).  It
// ends itself after two minutes (--window: five) in any case: long enough
// for a test on a loaded machine, short enough that no stray one lingers.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "multiplay.h"
#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/runtime.h"

using namespace vx;
using namespace vx::net;

namespace {

std::string g_line;
bool g_exit = false;

void say(const std::string& s) {
  std::fputs((s + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void drain() {
  while (netGame().session() && RecvNetMsg())
    say("msg " + std::to_string(NetMsgType()) + " " + std::to_string(NetMsgFrom()) + " " +
        std::to_string(NetMsgTo()) + " " + takeString(NetMsgData()));
}

void command() {
  std::istringstream in(g_line);
  std::string op;
  in >> op;
  if (op == "host") {
    std::string name;
    in >> name;
    say("started " + std::to_string(HostNetGame(newString(name))));
  } else if (op == "join") {
    std::string name, ip;
    in >> name >> ip;
    say("started " + std::to_string(JoinNetGame(newString(name), newString(ip))));
  } else if (op == "dialog") {
    say("started " + std::to_string(StartNetGame()));
  } else if (op == "create") {
    std::string name;
    in >> name;
    say("player " + name + " " + std::to_string(CreateNetPlayer(newString(name))));
  } else if (op == "send") {
    int32_t type, from, to;
    std::string text;
    in >> type >> from >> to;
    std::getline(in >> std::ws, text);
    say("sent " + std::to_string(SendNetMsg(type, newString(text), from, to, 1)));
  } else if (op == "delete") {
    int32_t id;
    in >> id;
    DeleteNetPlayer(id);
    say("deleted");
  } else if (op == "stop") {
    StopNetGame();
    say("stopped");
  } else if (op == "port") {
    std::string port;
    in >> port;
    ::setenv("VX_NETPLAY_PORT", port.c_str(), 1);
    say("port " + port);
  } else if (op == "exit") {
    g_exit = true;
  } else if (op == "crash") {
    ::kill(::getpid(), SIGKILL);
  }
}

// The lines read and not yet carried out: kept over the end of a run.
std::string g_pending;

// The process's work as one program under the runtime, as a game's script
// runs: commands, then the messages that came, then the runtime's idle
// work, then input awaited for a moment.  A runtime error ends the run
// (the rest of that command is skipped) and `main` starts the next one.
void serve() {
  for (;;) {
    for (size_t nl; !g_exit && (nl = g_pending.find('\n')) != std::string::npos;) {
      g_line = g_pending.substr(0, nl);
      g_pending.erase(0, nl + 1);
      command();
    }
    if (g_exit) return;
    drain();
    if (Runtime* rt = Runtime::current()) rt->idle();
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 20) == 1) {
      char buf[4096];
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) {
        g_exit = true;
        return;
      }
      g_pending.append(buf, size_t(n));
    }
  }
}

void loop() {
  static const ModuleChain none{nullptr, 0};
  while (!g_exit)
    if (const char* err = run(nullptr, serve, false, none)) say(std::string("error ") + err);
}

}  // namespace

int main(int argc, char** argv) {
  const bool window = argc > 1 && std::string(argv[1]) == "--window";
  ::alarm(window ? 300 : 120);
  Runtime* rt = window ? Runtime::create(nullptr, "", nullptr) : nullptr;
  multiplay_create();
  loop();
  multiplay_destroy();
  Runtime::close(rt);
  return 0;
}
