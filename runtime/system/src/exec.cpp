// Starting another program or document for ExecFile, and the system
// properties.  Nothing goes through a shell: parameters reach the program as
// arguments, never as command text.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime_internal.h"
#include "vexil/paths.h"

// Starting anything goes through launch, which picks a route from the form of the name: run the
// file directly, find it on PATH, or hand it to the desktop. Every route ends in spawn, which does
// not wait, so success means only that a process was started. splitExecCommand separates a command
// line into the file and parameter text that launch takes, and splitParameters turns that text
// into arguments.
extern char** environ;

namespace vx {

namespace {

// Only spaces are trimmed, tabs stay; a string of nothing but spaces becomes empty.
std::string trimBlanks(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// The regular-file test matters because folders usually carry execute permission too.
bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A program named without a folder, looked up on PATH.
bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  size_t start = 0;
  // Running once more at start == size makes a trailing colon count as an empty entry, which means
  // the current folder.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(".");
    if (isExecutableFile(dir + '/' + name)) return true;
    start = end + 1;
  }
  return false;
}

bool spawn(const std::string& program, const std::vector<std::string>& args, bool searchPath) {
  std::vector<char*> argv;
  // argv only points into program and args, so both must stay unchanged until the spawn call
  // returns.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = searchPath ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                            : posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // The posix_spawn calls return the error number itself and do not report through errno.
  if (rc != 0) return false;
  // Nobody waits for the program; this only keeps it from lingering as a zombie.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

// The text "my app" -x, quotes included, gives file my app and params -x. Without a closing quote,
// everything after the opening one is the file.
ExecCommand splitExecCommand(const std::string& command) {
  ExecCommand out;
  const size_t b = command.find_first_not_of(' ');
  if (b == std::string::npos) return out;
  const std::string s = command.substr(b);
  if (s[0] == '"') {
    const size_t close = s.find('"', 1);
    if (close == std::string::npos) {
      out.file = s.substr(1);
    } else {
      out.file = s.substr(1, close - 1);
      out.params = s.substr(close + 1);
    }
  } else {
    const size_t blank = s.find(' ');
    out.file = s.substr(0, blank);
    if (blank != std::string::npos) out.params = s.substr(blank + 1);
  }
  out.params = trimBlanks(out.params);
  return out;
}

std::vector<std::string> splitParameters(const std::string& params) {
  std::vector<std::string> args;
  std::string cur;
  // inArg is kept apart from cur so that a bare pair of quotes still yields an empty argument.
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < params.size();) {
    const char c = params[i];
    if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
      ++i;
      continue;
    }
    inArg = true;
    if (c == '\\') {
      size_t n = 0;
      while (i < params.size() && params[i] == '\\') ++n, ++i;
      // Backslashes are special only before a quote: three and a quote give one backslash and a
      // literal quote, while two give one backslash and leave the quote to open or close quoting
      // on the next pass.
      if (i < params.size() && params[i] == '"') {
        cur.append(n / 2, '\\');
        if (n % 2) {
          cur += '"';
          ++i;
        }
      } else {
        cur.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      // Inside quotes a doubled quote is one literal quote, and quoting goes on.
      if (quoted && i + 1 < params.size() && params[i + 1] == '"') {
        cur += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    cur += c;
    ++i;
  }
  if (inArg) args.push_back(cur);
  return args;
}

bool launch(const std::string& fileIn, const std::string& params) {
  if (fileIn.empty()) return false;
  // The position must exceed 1 so that a drive such as c:/x, found at 1, is not taken for an
  // address.
  const bool url = fileIn.find(":/") != std::string::npos && fileIn.find(":/") > 1;
  // Script names use backslashes and ignore case; addresses are left alone.
  const std::string file = url ? fileIn : PathResolver::resolve(fileIn);
  if (!url) {
    if (file.find('/') != std::string::npos) {
      if (isExecutableFile(file)) return spawn(file, splitParameters(params), false);
    } else if (isExecutableFile(file)) {
      return spawn("./" + file, splitParameters(params), false);
    } else if (access(file.c_str(), F_OK) != 0 && onPath(file)) {
      // PATH is searched only when no such file exists here; an existing file that is not
      // executable counts as a document.
      return spawn(file, splitParameters(params), true);
    }
  }
  // Documents, folders and addresses go to the desktop's opener.
  return spawn("xdg-open", {file}, true);
}

std::string systemProperty(const std::string& name) {
  // A TMPDIR of /var/tmp comes back as /var/tmp/, so callers can append a name directly.
  auto withSlash = [](std::string p) {
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
  };
  if (name == "cpu") return "Intel";
  if (name == "appdir") return PathResolver::appDir();
  if (name == "tempdir") {
    const char* t = std::getenv("TMPDIR");
    return withSlash(t && *t ? t : "/tmp");
  }
  // "os", "windowsdir", "systemdir": no such thing here.
  return {};
}

}  // namespace vx
