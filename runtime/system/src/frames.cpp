// The frame hook and input scripts of deterministic runs.
#include "vexil/frames.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "runtime_internal.h"
#include "vexil/runtime.h"

namespace vx {

namespace {

// One process-wide hook receives the step number at each step of a deterministic run. A script
// named in the environment is loaded, parsed into lines ordered by step, and wrapped by
// scriptPlayer into such a hook. The player only moves forward through the lines, so it depends on
// the order the parser enforces.
FrameHook g_hook;

// The empty string is refused, which is what rejects a lone + or - as a key change.
bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Replaces the hook set before; an empty one turns the calls off.
void setFrameHook(FrameHook hook) { g_hook = std::move(hook); }
bool frameHookSet() { return static_cast<bool>(g_hook); }

namespace detail {
// Runtime::runStep calls this after its step listeners, so they have already seen the step.
void callFrameHook(int64_t step) {
  if (g_hook) g_hook(step);
}
}  // namespace detail

// ---------------------------------------------------------------------------
// Scripts.

bool parseInputScript(const std::string& text, const std::string& file, InputScript& out,
                      std::string& error) {
  out = InputScript{};
  out.file = file;
  std::istringstream in(text);
  std::string raw;
  int32_t lineNo = 0;
  int64_t lastStep = 0;
  // Clearing the lines keeps a script with an error from being played in part.
  auto fail = [&](const std::string& what) {
    error = file + ":" + std::to_string(lineNo) + ": " + what;
    out.lines.clear();
    return false;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    // A # starts a comment anywhere in a line, even inside a word.
    if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string t; words >> t;) w.push_back(t);
    if (w.empty()) continue;
    // Twelve digits at most keeps the number well within int64_t.
    if (!allDigits(w[0]) || w[0].size() > 12) return fail("a step number expected, found \"" + w[0] + "\"");
    ScriptLine line;
    line.line = lineNo;
    line.step = std::strtoll(w[0].c_str(), nullptr, 10);
    // Equal steps are allowed, so one step can be spread over several lines.
    if (line.step < lastStep)
      return fail("step " + w[0] + " comes after step " + std::to_string(lastStep) +
                  " (steps never decrease)");
    lastStep = line.step;
    if (w.size() == 1) return fail("nothing to do at step " + w[0]);
    if (w[1] == "shot") {
      if (w.size() != 3) return fail("shot takes one name");
      if (w[2].find_first_of("/\\") != std::string::npos) return fail("a shot name is a plain file name");
      line.shot = w[2];
    } else if (w[1] == "end") {
      if (w.size() != 2) return fail("end takes nothing after it");
      line.end = true;
    } else {
      for (size_t i = 1; i < w.size(); ++i) {
        const std::string& t = w[i];
        if ((t[0] != '+' && t[0] != '-') || !allDigits(t.substr(1)))
          return fail("a key change (+code or -code) expected, found \"" + t + "\"");
        const std::string digits = t.substr(1);
        // Longer numbers become 1000, which fails the range check below without converting a value
        // that could overflow.
        const long code = digits.size() > 3 ? 1000 : std::strtol(digits.c_str(), nullptr, 10);
        if (code < 1 || code > 255) return fail("key code " + digits + " is outside 1-255");
        // The sign holds the direction: +65 is stored as 65 for a press, -65 as -65 for a release.
        // Code 0 is excluded, so this is never ambiguous.
        line.keys.push_back(t[0] == '+' ? int32_t(code) : -int32_t(code));
      }
    }
    out.lines.push_back(std::move(line));
  }
  return true;
}

bool loadInputScript(const std::string& path, InputScript& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": cannot open the input script (" + std::strerror(errno) + ")";
    return false;
  }
  std::ostringstream text;
  text << f.rdbuf();
  // An empty file sets a failure flag on text only, not on f, and so loads as a script without
  // lines.
  if (f.bad()) {
    error = path + ": cannot read the input script";
    return false;
  }
  return parseInputScript(text.str(), path, out, error);
}

FrameHook scriptPlayer(InputScript script, std::string shotDir) {
  struct State {
    InputScript script;
    std::string dir;
    size_t next = 0;
  };
  // Copies of the returned hook share this state, and with it the position in the script.
  auto st = std::make_shared<State>();
  st->script = std::move(script);
  st->dir = std::move(shotDir);
  return [st](int64_t step) {
    auto& lines = st->script.lines;
    // Also plays lines whose step was passed over: with lines at 3, 3 and 5, a call for step 4
    // plays both 3s and leaves the 5.
    while (st->next < lines.size() && lines[st->next].step <= step) {
      const ScriptLine& l = lines[st->next++];
      Runtime* rt = Runtime::current();
      // Without a runtime or an input sink the key changes are dropped silently, and the line
      // still counts as played.
      if (InputSink* in = rt ? rt->input() : nullptr)
        for (int32_t k : l.keys) in->setKey(k > 0 ? k : -k, k > 0);
      if (!l.shot.empty()) {
        const std::string path = (st->dir.empty() ? std::string() : st->dir + "/") + l.shot + ".png";
        DisplayDevice* dev = rt ? rt->graphics() : nullptr;
        if (!dev || !dev->savePicture(path))
          std::fprintf(stderr, "%s:%d: the picture of step %lld could not be saved as %s\n",
                       st->script.file.c_str(), l.line, static_cast<long long>(step), path.c_str());
      }
      // The loop goes on after this, so later lines due at the same step are still played.
      if (l.end) Runtime::postEnd();
    }
  };
}

// An unset or empty variable is a success that leaves the current hook alone; false means the
// script failed to load, with the reason in error.
bool installInputScriptFromEnvironment(std::string& error) {
  const char* path = std::getenv("VEXIL_INPUT_SCRIPT");
  if (!path || !*path) return true;
  InputScript script;
  if (!loadInputScript(path, script, error)) return false;
  const char* dir = std::getenv("VEXIL_SHOT_DIR");
  // With no shot folder given, pictures are saved relative to the current folder.
  setFrameHook(scriptPlayer(std::move(script), dir ? dir : ""));
  return true;
}

}  // namespace vx
