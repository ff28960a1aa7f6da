// The "Start Multiplayer Game" dialog without its window: the controls as
// state and what each user action does to them.  A view (the SDL window, or a
// test's script) shows the state and feeds the actions in; the game layer is
// reached through SetupLayer so that tests can make it fail.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netplay/netplay.h"

namespace vx::net {

// Control ids of the dialog.
enum : int {
  kCancelButton = 1011,
  kCreateButton = 1012,
  kNameEdit = 1013,
  kGameList = 1014,
  kConnectionList = 1015,
};
constexpr int kRefreshTimer = 1;
constexpr int kRefreshMs = 1000;
constexpr size_t kNameLimit = 259;

struct GameEntry {
  netplay::GameInfo info;
  netplay::Address at;
};

// What the dialog needs of the game layer.
class SetupLayer {
 public:
  enum Result { Ok, Failed, UserCancel };
  virtual ~SetupLayer() = default;
  virtual bool openObject() = 0;  // the session object of one attempt
  virtual void closeObject() = 0;
  // The connections offered, in order; nullopt when they cannot be listed.
  virtual std::optional<std::vector<std::string>> connections() = 0;
  virtual Result openConnection(size_t index) = 0;  // index into connections()
  virtual Result enumerate(std::vector<GameEntry>& out) = 0;
  virtual Result join(const GameEntry& game) = 0;
  virtual Result create(const std::string& name) = 0;
};
// The layer over the game protocol: "TCP/IP" only, browsing the configured
// addresses, and the game opened handed to netGame().
std::unique_ptr<SetupLayer> makeProtocolLayer();

struct ListControl {
  std::vector<std::string> items;
  int selection = -1;
  bool enabled = true;
};

class SetupDialogModel {
 public:
  explicit SetupDialogModel(SetupLayer& layer) : layer_(layer) {}

  // Actions.
  void init();
  void cancel();  // the Cancel button or closing the window
  void createPressed();
  void selectConnection(int index);
  void selectGame(int index);  // a single click or an arrow key in 1014
  void doubleClickGame(int index);
  void timer(int id);
  void setName(const std::string& text) { name_ = text.substr(0, kNameLimit); }

  // State.
  const ListControl& connectionList() const { return connectionList_; }
  const ListControl& gameList() const { return gameList_; }
  const std::string& name() const { return name_; }
  bool nameEnabled() const { return nameEnabled_; }
  bool createEnabled() const { return createEnabled_; }
  bool timerRunning() const { return timerRunning_; }
  bool ended() const { return ended_; }
  int result() const { return result_; }  // 0 cancelled, 1 joined, 2 created
  // Empties the lists once the dialog is over.
  void clearLists();

 private:
  void reset();
  bool openConnection();
  bool refresh();
  void end(int result);
  void closeSession();

  SetupLayer& layer_;
  std::vector<std::string> connections_;  // entry 0 is "<no connection>"
  std::vector<GameEntry> games_;
  ListControl connectionList_, gameList_;
  std::string name_;
  bool nameEnabled_ = false, createEnabled_ = false;
  bool timerRunning_ = false, objectOpen_ = false, ended_ = false;
  int result_ = 0;
};

// Shows a model and feeds the user's actions into it until it ends.
class SetupDialogView {
 public:
  virtual ~SetupDialogView() = default;
  // False when no window could be opened (the reason written to stderr).
  virtual bool run(SetupDialogModel& model) = 0;
};
// The modal SDL window; null when the program has no SDL window support.
std::unique_ptr<SetupDialogView> makeSdlSetupView();

// Replacements for tests; null: the standard ones.
void setSetupDialogView(SetupDialogView* view);
void setSetupLayer(SetupLayer* layer);

}  // namespace vx::net
