// The set-up dialog's model against a scripted game layer, and StartNetGame
// through a scripted view over the real protocol on the loopback interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "multiplay.h"
#include "setup_dialog_model.h"
#include "vexil/modules.h"
#include "vexil/runtime.h"

namespace vx::net {
namespace {

struct Boxes final : MessageBoxes {
  std::vector<std::string> shown;  // "kind|caption|text"
  bool confirm(const char* c, const char* t) override {
    shown.push_back(std::string("confirm|") + c + "|" + t);
    return false;
  }
  void error(const char* c, const char* t) override { shown.push_back(std::string("error|") + c + "|" + t); }
  void information(const char* c, const char* t) override {
    shown.push_back(std::string("information|") + c + "|" + t);
  }
  void warning(const char* c, const char* t) override { shown.push_back(std::string("warning|") + c + "|" + t); }
};

struct FakeLayer final : SetupLayer {
  bool objectOk = true;
  bool listOk = true;
  Result open = Ok, enumResult = Ok, joinResult = Ok, createResult = Ok;
  std::vector<GameEntry> games;
  int opened = 0, closed = 0, enumerations = 0;
  std::vector<std::string> joined, created;
  bool openObject() override {
    ++opened;
    return objectOk;
  }
  void closeObject() override { ++closed; }
  std::optional<std::vector<std::string>> connections() override {
    if (!listOk) return std::nullopt;
    return std::vector<std::string>{"TCP/IP"};
  }
  Result openConnection(size_t) override { return open; }
  Result enumerate(std::vector<GameEntry>& out) override {
    ++enumerations;
    if (enumResult == Ok) out = games;
    return enumResult;
  }
  Result join(const GameEntry& g) override {
    joined.push_back(g.info.name + "#" + std::to_string(g.info.instance[0]));
    return joinResult;
  }
  Result create(const std::string& name) override {
    created.push_back(name);
    return createResult;
  }
};

GameEntry game(const std::string& name, uint8_t tag) {
  GameEntry g;
  g.info.name = name;
  g.info.instance[0] = tag;
  return g;
}

class net_SetupDialog : public ::testing::Test {
 protected:
  void SetUp() override { setMessageBoxes(&boxes); }
  void TearDown() override { setMessageBoxes(nullptr); }
  Boxes boxes;
  FakeLayer layer;
};

TEST_F(net_SetupDialog, StartsResetWithTheConnectionsListed) {
  SetupDialogModel m(layer);
  m.init();
  EXPECT_EQ(m.connectionList().items, (std::vector<std::string>{"<no connection>", "TCP/IP"}));
  EXPECT_EQ(m.connectionList().selection, 0);
  EXPECT_FALSE(m.gameList().enabled);
  EXPECT_FALSE(m.nameEnabled());
  EXPECT_FALSE(m.createEnabled());
  EXPECT_FALSE(m.timerRunning());
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(layer.opened, layer.closed);  // the object was only for listing

  // Entry 0 does nothing.
  m.selectConnection(0);
  EXPECT_FALSE(m.nameEnabled());
  EXPECT_EQ(layer.enumerations, 0);
}

TEST_F(net_SetupDialog, FailuresAreToldAndLeaveTheDialogUsable) {
  const struct {
    const char* what;
    std::function<void(FakeLayer&)> arrange;
    std::function<void(SetupDialogModel&)> act;
    std::vector<std::string> shown;
  } cases[] = {
      {"no session object", [](FakeLayer& l) { l.objectOk = false; }, [](SetupDialogModel&) {},
       {"warning|DirectPlay Error|Error opening DirectPlay"}},
      {"connections not listed", [](FakeLayer& l) { l.listOk = false; }, [](SetupDialogModel&) {},
       {"warning|DirectPlay Error|Failed to enumerate connections"}},
      {"connection fails", [](FakeLayer& l) { l.open = SetupLayer::Failed; },
       [](SetupDialogModel& m) { m.selectConnection(1); }, {"warning|DirPlay Error|Unable to open TCP/IP"}},
      {"connection cancelled by the user", [](FakeLayer& l) { l.open = SetupLayer::UserCancel; },
       [](SetupDialogModel& m) { m.selectConnection(1); }, {}},
      {"games not listed", [](FakeLayer& l) { l.enumResult = SetupLayer::Failed; },
       [](SetupDialogModel& m) { m.selectConnection(1); }, {"warning|DirPlay Error|Unable to enumerate sessions"}},
      {"empty name", [](FakeLayer&) {},
       [](SetupDialogModel& m) {
         m.selectConnection(1);
         m.createPressed();
       },
       {"information|DirectPlay Request|Please enter a name for the new game"}},
      {"create fails", [](FakeLayer& l) { l.createResult = SetupLayer::Failed; },
       [](SetupDialogModel& m) {
         m.selectConnection(1);
         m.setName("mine");
         m.createPressed();
       },
       {"warning|DirPlay Error|Unable to create new game"}},
      {"join fails",
       [](FakeLayer& l) {
         l.games = {game("a", 1)};
         l.joinResult = SetupLayer::Failed;
       },
       [](SetupDialogModel& m) {
         m.selectConnection(1);
         m.doubleClickGame(0);
       },
       {"warning|DirPlay Error|Unable to join game"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.shown.clear();
    FakeLayer l;
    c.arrange(l);
    SetupDialogModel m(l);
    m.init();
    c.act(m);
    EXPECT_EQ(boxes.shown, c.shown);
    EXPECT_FALSE(m.ended());
  }
  // A failed connection resets the dialog.
  FakeLayer l;
  l.open = SetupLayer::Failed;
  SetupDialogModel m(l);
  m.init();
  m.selectConnection(1);
  EXPECT_EQ(m.connectionList().selection, 0);
  EXPECT_FALSE(m.nameEnabled());
}

TEST_F(net_SetupDialog, GamesListJoinCreateAndRefresh) {
  SetupDialogModel m(layer);
  m.init();
  m.selectConnection(1);
  EXPECT_TRUE(m.nameEnabled());
  EXPECT_TRUE(m.createEnabled());
  EXPECT_TRUE(m.timerRunning());
  EXPECT_EQ(m.gameList().items, std::vector<std::string>{"<no games found>"});
  EXPECT_FALSE(m.gameList().enabled);
  m.doubleClickGame(0);  // the placeholder cannot be chosen
  EXPECT_TRUE(layer.joined.empty());

  // Refresh on timer 1 only; each refresh replaces the list.
  layer.games = {game("same", 1), game("same", 2), game("other", 3)};
  m.timer(2);
  EXPECT_EQ(layer.enumerations, 1);
  m.timer(kRefreshTimer);
  EXPECT_EQ(layer.enumerations, 2);
  EXPECT_EQ(m.gameList().items, (std::vector<std::string>{"same", "same", "other"}));
  EXPECT_TRUE(m.gameList().enabled);
  layer.games.pop_back();
  m.timer(kRefreshTimer);
  EXPECT_EQ(m.gameList().items.size(), 2u);

  // Two games of one name: the one clicked is joined.
  m.doubleClickGame(1);
  EXPECT_EQ(layer.joined, std::vector<std::string>{"same#2"});
  EXPECT_TRUE(m.ended());
  EXPECT_EQ(m.result(), 1);
  EXPECT_FALSE(m.timerRunning());

  // Creating: the name is cut to 259 characters.
  SetupDialogModel c(layer);
  c.init();
  c.selectConnection(1);
  c.setName(std::string(300, 'n'));
  c.createPressed();
  ASSERT_EQ(layer.created.size(), 1u);
  EXPECT_EQ(layer.created[0].size(), kNameLimit);
  EXPECT_EQ(c.result(), 2);

  // A failing refresh resets.
  SetupDialogModel r(layer);
  r.init();
  r.selectConnection(1);
  layer.enumResult = SetupLayer::Failed;
  r.timer(kRefreshTimer);
  EXPECT_FALSE(r.timerRunning());
  EXPECT_FALSE(r.nameEnabled());
  EXPECT_EQ(r.connectionList().selection, 0);
}

TEST_F(net_SetupDialog, CancelEndsWithNothingAndStopsTheTimer) {
  SetupDialogModel m(layer);
  m.init();
  m.selectConnection(1);
  ASSERT_TRUE(m.timerRunning());
  m.cancel();
  EXPECT_TRUE(m.ended());
  EXPECT_EQ(m.result(), 0);
  EXPECT_FALSE(m.timerRunning());
  EXPECT_EQ(layer.opened, layer.closed);
}

// A view that plays a script of actions against the model.
struct ScriptedView final : SetupDialogView {
  std::function<void(SetupDialogModel&)> script;
  bool run(SetupDialogModel& m) override {
    script(m);
    return true;
  }
};

TEST_F(net_SetupDialog, StartNetGameThroughTheDialogOverTheProtocol) {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(probe);
  const uint16_t port = ntohs(a.sin_port);
  ::setenv("VX_NETPLAY_PORT", std::to_string(port).c_str(), 1);
  ASSERT_TRUE(multiplay_create());
  auto host = netplay::hostGame("lan game", port);
  ASSERT_TRUE(host);

  ScriptedView view;
  setSetupDialogView(&view);
  view.script = [](SetupDialogModel& m) {
    m.selectConnection(1);
    ASSERT_EQ(m.gameList().items, std::vector<std::string>{"lan game"});
    m.doubleClickGame(0);
  };
  EXPECT_EQ(StartNetGame(), 1);
  ASSERT_TRUE(netGame().session());
  EXPECT_EQ(netGame().session()->info().name, "lan game");
  StopNetGame();

  view.script = [](SetupDialogModel& m) {
    m.selectConnection(1);
    m.cancel();
  };
  EXPECT_EQ(StartNetGame(), 0);
  EXPECT_FALSE(netGame().session());

  // Without a window the dialog answers 0.
  setSetupDialogView(nullptr);
  EXPECT_EQ(StartNetGame(), 0);
  setSetupDialogView(&view);

  host.reset();
  view.script = [](SetupDialogModel& m) {
    m.selectConnection(1);
    m.setName("mine");
    m.createPressed();
  };
  EXPECT_EQ(StartNetGame(), 2);
  ASSERT_TRUE(netGame().session());
  EXPECT_TRUE(netGame().session()->isHost());

  setSetupDialogView(nullptr);
  EXPECT_TRUE(multiplay_destroy());
  ::unsetenv("VX_NETPLAY_PORT");
}

}  // namespace
}  // namespace vx::net
