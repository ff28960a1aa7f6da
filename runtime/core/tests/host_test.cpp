// The core runs a module through whichever host is registered.  These runs
// put a recording host in place of the window: they show everything the core
// asks of a host, and that it needs nothing else from the layers above it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/host.h"

namespace vx {
namespace {

// Writes each pump and each report into one list, so a test can compare a whole run, order
// included, with a single expected vector. The tests set running to choose what idle answers.
class RecordingHost final : public Host {
 public:
  std::vector<std::string> events;
  bool running = true;

  std::string started;

  const std::string& args() const override { return started; }
  // An answer of false means an end was asked for: the core then skips the entry and goes on to
  // destroy the modules.
  bool idle() override {
    events.push_back("idle");
    return running;
  }
  void debugLog(const char* text) override { events.push_back(std::string("log:") + text); }
  void debugError(const char* text) override { events.push_back(std::string("error:") + text); }
  void debugInfo(const char* text) override { events.push_back(std::string("info:") + text); }
  // A second file system is refused while one is open. The refused service is destroyed with the
  // parameter, as it was passed by value.
  bool openFileSystem(std::unique_ptr<Service> fs) override {
    if (fs_) return false;
    fs_ = std::move(fs);
    return true;
  }
  void closeFileSystem() override { fs_.reset(); }
  Service* fileSystem() const override { return fs_.get(); }

 private:
  std::unique_ptr<Service> fs_;
};

RecordingHost* g_host = nullptr;  // what the kind's create answers
std::string g_args;
int g_closed = 0;
std::vector<std::string> g_posted;

// The first function hands out the fixture's own host, so the second must not delete it and only
// counts the call. The three requests go to g_posted, apart from the host's events, because they
// reach the kind and not a host.
const HostKind kRecording = {
    [](const char* args, Debugger*) -> Host* {
      g_args = args;
      // args() answers this copy later, so the entry reads back exactly the text the core passed
      // in.
      g_host->started = args;
      return g_host;
    },
    [](Host* host) {
      EXPECT_EQ(host, g_host);
      ++g_closed;
    },
    [] { g_posted.push_back("pause"); },
    [] { g_posted.push_back("resume"); },
    [] { g_posted.push_back("end"); },
};

// A case clears this to make the only module of the chain refuse to start.
bool g_createOk = true;
bool moduleCreate() {
  g_host->events.push_back("create");
  return g_createOk;
}
bool moduleDestroy() {
  g_host->events.push_back("destroy");
  return true;
}
void moduleLink(RegisterFn) {}
const ModuleDef kModule[] = {{"probe_create failed", moduleCreate, moduleDestroy, moduleLink}};
const ModuleChain kChain{kModule, 1};

class core_Host : public ::testing::Test {
 protected:
  // g_host must be set before any execute, since the kind's functions and the module's functions
  // go through it. The earlier kind is kept so that TearDown can put it back for other tests.
  void SetUp() override {
    saved_ = setHostKind(&kRecording);
    g_host = &host_;
    g_args.clear();
    g_closed = 0;
    g_posted.clear();
    g_createOk = true;
  }
  void TearDown() override {
    setHostKind(saved_);
    g_host = nullptr;
  }
  RecordingHost host_;

 private:
  const HostKind* saved_ = nullptr;
};

TEST_F(core_Host, ARunAsksTheHostAndNothingElse) {
  // The entry is a lambda without captures, so what it sees has to leave through statics. They
  // outlive the test, hence the reset of seen before the run.
  static Host* seen;
  static std::string args;
  seen = nullptr;
  execute(
      [] {
        seen = currentHost();
        args = seen->args();
        g_host->events.push_back("entry");
      },
      "  one  two ", nullptr, kChain);
  EXPECT_EQ(seen, &host_);
  EXPECT_EQ(args, "one  two");
  EXPECT_EQ(currentHost(), nullptr);
  EXPECT_EQ(g_args, "one  two");
  EXPECT_EQ(g_closed, 1);
  EXPECT_EQ(lastRunResult(), nullptr);
  EXPECT_EQ(host_.events,
            (std::vector<std::string>{"create", "idle", "entry", "info:Program has ended", "destroy"}));
}

TEST_F(core_Host, EndsAndErrorsAreReportedToTheHost) {
  struct Case {
    const char* what;
    bool createOk;
    bool running;
    void (*entry)();
    const char* result;  // null: a normal or quiet end
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"runtime error", true, true, [] { runtimeError("Boom"); }, "Boom",
       {"create", "idle", "error:Boom", "destroy"}},
      {"quiet end", true, true, [] { quietEnd(); }, nullptr, {"create", "idle", "destroy"}},
      {"end requested before the start", true, false, [] { ADD_FAILURE() << "entry ran"; }, nullptr,
       {"create", "idle", "destroy"}},
      // A create that answers false is not destroyed.
      {"failed create", false, true, [] { ADD_FAILURE() << "entry ran"; }, "Unable to start program",
       {"create", "info:Startup Error: probe_create failed"}},
  };
  // All cases share one fixture, so the event list, the flags and the close count are set afresh
  // before each execute; otherwise one case's events would show up in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.events.clear();
    host_.running = c.running;
    g_createOk = c.createOk;
    g_closed = 0;
    execute(c.entry, "", nullptr, kChain);
    if (c.result)
      EXPECT_STREQ(lastRunResult(), c.result);
    else
      EXPECT_EQ(lastRunResult(), nullptr);
    EXPECT_EQ(host_.events, c.events);
    // One close per run, also when a create failed or the entry never ran.
    EXPECT_EQ(g_closed, 1);
  }
}

TEST_F(core_Host, TheInterfaceRequestsGoToTheHostKind) {
  RuntimeInterface* ri = runtimeGetRuntime();
  ri->requestPause();
  ri->requestResume();
  ri->requestEnd();
  EXPECT_EQ(g_posted, (std::vector<std::string>{"pause", "resume", "end"}));
}

// Without a kind there is no host to tell, so the message can be read only from lastRunResult, and
// neither the chain nor the entry is touched.
TEST_F(core_Host, WithoutAHostKindNothingRuns) {
  setHostKind(nullptr);
  execute([] { ADD_FAILURE() << "entry ran"; }, "", nullptr, kChain);
  EXPECT_STREQ(lastRunResult(), "No host to run the program in");
  EXPECT_TRUE(host_.events.empty());
  EXPECT_EQ(g_closed, 0);
  EXPECT_EQ(g_args, "");
}

}  // namespace
}  // namespace vx
