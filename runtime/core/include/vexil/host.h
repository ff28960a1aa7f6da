// The host of a run: the object that stands for the running program while a
// module executes.  The runtime window (runtime/system) is the host of every
// real run; the core, the language support and the file layer reach it only
// through this interface, so they sit below the window and never depend on it.
#pragma once

#include <memory>
#include <string>

#include "vexil/core.h"

namespace vx {

// A service that the host keeps once it is opened (audio, file system) and
// deletes when it closes, should its module not have closed it first.
class Service {
 public:
  virtual ~Service() = default;
};

class Host {
 public:
  // The arguments the program was started with, trimmed of blanks.
  virtual const std::string& args() const = 0;

  // What the host could not open for the program (the display), or null.
  // A run whose host failed ends as a failed start before any module is
  // created.
  virtual const char* startFailure() const { return nullptr; }

  // The pump: handles every pending event (blocking while suspended) and
  // answers false once the program must end.
  virtual bool idle() = 0;

  // Reports, forwarded to an attached debugger.  An error or an information
  // message also asks the program to end and suspends it first.
  virtual void debugLog(const char* text) = 0;
  virtual void debugError(const char* text) = 0;
  virtual void debugInfo(const char* text) = 0;

  // The file-system service, kept for the run: open is refused (false, the
  // service deleted) while one is open.
  virtual bool openFileSystem(std::unique_ptr<Service> fs) = 0;
  virtual void closeFileSystem() = 0;
  virtual Service* fileSystem() const = 0;

 protected:
  ~Host() = default;
};

// How execute gets the host of a run.  The window registers its kind at
// start-up; tests may put another in place for a while.
struct HostKind {
  // Makes the host of a run with the trimmed arguments; null when a host
  // exists already.
  Host* (*create)(const char* args, Debugger* debugger);
  // Closes the host made by create.
  void (*close)(Host* host);
  // Requests of the runtime interface; safe from any thread, nothing
  // happens without a host.
  void (*postPause)();
  void (*postResume)();
  void (*postEnd)();
};

// Registers the kind execute uses (null: none, execute then refuses to run).
// Answers the kind registered before.
const HostKind* setHostKind(const HostKind* kind);
const HostKind* hostKind();

// The host of the run under way; null outside a run.
Host* currentHost();

}  // namespace vx
