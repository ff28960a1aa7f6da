// A debugger for tests: it records every call the runtime makes to it and
// never ends the program (its stop only counts), so a test can run a program
// to its end and then look at what the runtime reported.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "vexil/core.h"

namespace vxtest {

// A report the runtime sent to the debugger: a runtime error or start-up
// failure is serious; "Program has ended" is not.
struct Message {
  std::string text;
  bool serious = false;
  friend bool operator==(const Message&, const Message&) = default;
};
std::ostream& operator<<(std::ostream& out, const Message& m);

class RecordingDebugger final : public vx::Debugger {
 public:
  // Records its events into a list of its own.
  RecordingDebugger();
  // Records its events into `events`, a list the test shares with its other
  // fakes, so that their calls and the debugger's interleave in one order.
  // The list must outlive the debugger.
  explicit RecordingDebugger(std::vector<std::string>& events);
  RecordingDebugger(const RecordingDebugger&) = delete;
  RecordingDebugger& operator=(const RecordingDebugger&) = delete;

  void run() override;
  void stop() override;
  void statement(int32_t a, int32_t b) override;
  void enter(int32_t a, int32_t b, int32_t c) override;
  void leave() override;
  void log(const char* text) override;
  void message(const char* text, bool serious) override;
  void reserved(void* arg) override;

  // Every call in order, one line each: "run", "stop", "stmt A B",
  // "enter A B C", "leave", "log TEXT", "info TEXT" (a message that is not
  // serious) and "error TEXT" (a serious one).
  const std::vector<std::string>& events() const { return *events_; }

  std::vector<std::string> logs;  // the texts of log(), in order
  std::vector<Message> messages;  // every message(), in order
  int stops = 0;                  // calls of stop()

  // The texts of the serious messages, in order.
  std::vector<std::string> errors() const;

  // Forgets everything recorded (in the shared list too).
  void clear();

 private:
  void note(std::string event);
  std::vector<std::string> own_;
  std::vector<std::string>* events_;
};

}  // namespace vxtest
