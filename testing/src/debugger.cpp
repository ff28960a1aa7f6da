/*
 * Turns debugger callbacks into text that tests can compare. Apart from reserved(), which does
 * nothing, each callback adds a line to one event list through note(), so that list keeps the
 * order across kinds. Log texts and messages also go into lists of their own, and errors() picks
 * out the serious messages.
 */
#include "vexil/testing/debugger.h"

#include <utility>

namespace vxtest {

std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << (m.serious ? "error \"" : "info \"") << m.text << '"';
}

RecordingDebugger::RecordingDebugger() : events_(&own_) {}
// Events go to the caller's list, which must outlive this object.
RecordingDebugger::RecordingDebugger(std::vector<std::string>& events) : events_(&events) {}

void RecordingDebugger::note(std::string event) { events_->push_back(std::move(event)); }

void RecordingDebugger::run() { note("run"); }

void RecordingDebugger::stop() {
  ++stops;
  note("stop");
}

void RecordingDebugger::statement(int32_t a, int32_t b) {
  note("stmt " + std::to_string(a) + " " + std::to_string(b));
}

void RecordingDebugger::enter(int32_t a, int32_t b, int32_t c) {
  note("enter " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
}

void RecordingDebugger::leave() { note("leave"); }

void RecordingDebugger::log(const char* text) {
  // A null text is recorded as an empty one.
  logs.emplace_back(text ? text : "");
  note("log " + logs.back());
}

void RecordingDebugger::message(const char* text, bool serious) {
  messages.push_back(Message{text ? text : "", serious});
  note((serious ? "error " : "info ") + messages.back().text);
}

void RecordingDebugger::reserved(void*) {}

std::vector<std::string> RecordingDebugger::errors() const {
  std::vector<std::string> out;
  for (const Message& m : messages)
    if (m.serious) out.push_back(m.text);
  return out;
}

void RecordingDebugger::clear() {
  // This also empties a list supplied by the caller.
  events_->clear();
  logs.clear();
  messages.clear();
  stops = 0;
}

}  // namespace vxtest
