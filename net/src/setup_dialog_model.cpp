// The set-up dialog's behaviour, headless.  Every failure is told in a
// message box and leaves the dialog usable; a user's cancel is not told.
#include "setup_dialog_model.h"

#include "multiplay.h"
#include "vexil/runtime.h"

namespace vx::net {

namespace {
// Keeps the dialog's state and decides what each user action does to it, working through a
// SetupLayer. init() fills the connection list; choosing an entry opens that connection and runs
// refresh(), which fills the games and starts the timer that repeats it. When opening or
// refreshing fails, reset() takes the dialog back to no connection. Creating, joining or
// cancelling goes through end(), which fixes the result and stops the timer.
constexpr const char* kNoConnection = "<no connection>";
constexpr const char* kNoGames = "<no games found>";
}  // namespace

// May be called in any state, because objectOpen_ makes a second call do nothing.
void SetupDialogModel::closeSession() {
  if (objectOpen_) layer_.closeObject();
  objectOpen_ = false;
}

// The result is 0 for cancel, 1 for a joined game and 2 for a created one.
void SetupDialogModel::end(int result) {
  timerRunning_ = false;
  ended_ = true;
  result_ = result;
}

void SetupDialogModel::init() {
  // Entry 0 is the placeholder, so the layer's connections start at 1.
  connections_.assign(1, kNoConnection);
  if (!layer_.openObject()) {
    messageBoxes().warning("DirectPlay Error", "Error opening DirectPlay");
  } else {
    objectOpen_ = true;
    if (auto list = layer_.connections())
      connections_.insert(connections_.end(), list->begin(), list->end());
    else
      messageBoxes().warning("DirectPlay Error", "Failed to enumerate connections");
    // The object was opened just to list the connections; openConnection() opens it again for the
    // chosen one.
    closeSession();
  }
  connectionList_.items = connections_;
  reset();
}

void SetupDialogModel::reset() {
  timerRunning_ = false;
  closeSession();
  connectionList_.selection = 0;
  gameList_.enabled = nameEnabled_ = createEnabled_ = false;
  name_.clear();
  gameList_.items.clear();
  gameList_.selection = -1;
  games_.clear();
}

void SetupDialogModel::cancel() {
  closeSession();
  end(0);
}

void SetupDialogModel::createPressed() {
  // Return in the name field comes here without a check of the button, so the check is made here.
  if (!createEnabled_) return;
  if (name_.empty()) {
    messageBoxes().information("DirectPlay Request", "Please enter a name for the new game");
    return;
  }
  if (layer_.create(name_) != SetupLayer::Ok) {
    messageBoxes().warning("DirPlay Error", "Unable to create new game");
    return;
  }
  end(2);
}

void SetupDialogModel::selectConnection(int index) {
  connectionList_.selection = index;
  if (openConnection()) {
    nameEnabled_ = createEnabled_ = true;
  } else {
    reset();
  }
}

// Returns true when the connection is open and its first search for games succeeded; otherwise
// selectConnection() resets the dialog.
bool SetupDialogModel::openConnection() {
  const int sel = connectionList_.selection;
  if (sel < 1 || size_t(sel) >= connections_.size()) return false;
  closeSession();
  if (!layer_.openObject()) return false;
  objectOpen_ = true;
  // The placeholder shifts the numbering by one: entry 1 of the list is connection 0 of the layer.
  const SetupLayer::Result r = layer_.openConnection(size_t(sel - 1));
  if (r == SetupLayer::Ok) return refresh();
  if (r != SetupLayer::UserCancel)
    messageBoxes().warning("DirPlay Error", ("Unable to open " + connections_[size_t(sel)]).c_str());
  closeSession();
  return false;
}

bool SetupDialogModel::refresh() {
  if (!objectOpen_) return false;
  games_.clear();
  gameList_.enabled = true;
  gameList_.items.clear();
  // Each refresh drops the user's selection, since the new games may stand in another order.
  gameList_.selection = -1;
  const SetupLayer::Result r = layer_.enumerate(games_);
  if (r != SetupLayer::Ok) {
    closeSession();
    if (r != SetupLayer::UserCancel) messageBoxes().warning("DirPlay Error", "Unable to enumerate sessions");
    // timerRunning_ is left as it was; the callers react to false with reset(), which stops the
    // timer.
    return false;
  }
  timerRunning_ = true;
  for (const auto& g : games_) gameList_.items.push_back(g.info.name);
  if (games_.empty()) {
    // This row has no entry in games_. Disabling the list keeps a double click on it from being
    // taken for a join.
    gameList_.items.push_back(kNoGames);
    gameList_.enabled = false;
  }
  return true;
}

void SetupDialogModel::doubleClickGame(int index) {
  if (!gameList_.enabled) return;
  gameList_.selection = index;
  if (index < 0 || size_t(index) >= games_.size()) return;
  // Indexes games_, which has the same order as the rows shown. A failed join leaves the dialog
  // open for another try.
  if (layer_.join(games_[size_t(index)]) != SetupLayer::Ok) {
    messageBoxes().warning("DirPlay Error", "Unable to join game");
    return;
  }
  end(1);
}

void SetupDialogModel::timer(int id) {
  if (!timerRunning_ || id != kRefreshTimer) return;
  if (!refresh()) reset();
}

void SetupDialogModel::clearLists() {
  games_.clear();
  connections_.clear();
  gameList_.items.clear();
  connectionList_.items.clear();
}

// --- the layer over the game protocol ---

namespace {

class ProtocolLayer final : public SetupLayer {
 public:
  bool openObject() override { return true; }
  void closeObject() override {}
  std::optional<std::vector<std::string>> connections() override { return std::vector<std::string>{"TCP/IP"}; }
  Result openConnection(size_t index) override { return index == 0 ? Ok : Failed; }
  Result enumerate(std::vector<GameEntry>& out) override {
    for (auto& f : netplay::browse(browseAddresses(), gamePort(), 200)) out.push_back({f.info, f.at});
    // Finding no games is a success with an empty list, so the dialog stays on the connection and
    // keeps searching.
    return Ok;
  }
  Result join(const GameEntry& game) override {
    auto s = netplay::joinGame(game.at, nullptr, &game.info.instance, 5000);
    if (!s) return Failed;
    // Ownership of the session passes to netGame(), so it outlives the dialog and this layer.
    netGame().adopt(std::move(s));
    return Ok;
  }
  Result create(const std::string& name) override {
    auto s = netplay::hostGame(name, gamePort());
    if (!s) return Failed;
    netGame().adopt(std::move(s));
    return Ok;
  }
};

}  // namespace

std::unique_ptr<SetupLayer> makeProtocolLayer() { return std::make_unique<ProtocolLayer>(); }

}  // namespace vx::net
