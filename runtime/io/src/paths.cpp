/*
 * Turns the paths scripts write, with backslashes, drive letters and careless case, into paths
 * that work on a case-sensitive POSIX file system. Resolving first normalizes the text, then tries
 * it as it stands, and only if that fails walks it part by part, searching each folder for a name
 * that differs in case. The program's own folder is found separately, once, and kept.
 */
#include "vexil/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace vx {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// The entry of `dir` whose name equals `name` ignoring ASCII case; the
// smallest such name when there are several; empty when there is none.
std::string caseVariant(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    // Taking the smallest match makes the choice independent of the order readdir uses.
    if (equalsIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  return best;
}

// An empty base adds no slash, so relative paths stay relative.
std::string join(const std::string& base, std::string_view part) {
  std::string out = base;
  if (!out.empty() && out.back() != '/') out += '/';
  out += part;
  return out;
}

}  // namespace

std::string PathResolver::normalize(std::string_view scriptPath) {
  std::string p(scriptPath);
  for (char& c : p)
    if (c == '\\') c = '/';
  // By now "\\?\C:\x" reads "//?/C:/x"; dropping this prefix and then the drive leaves "/x".
  if (p.rfind("//?/", 0) == 0) p.erase(0, 4);
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    // "C:/x" is absolute: the root of this file system.  "C:x" is relative.
    p.erase(0, 2);
    // A bare "C:" means the current folder.
    if (p.empty()) p = ".";
  }
  return p;
}

std::string PathResolver::resolve(std::string_view scriptPath) {
  std::string path = normalize(scriptPath);
  if (path.empty() || exists(path)) return path;

  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  // The parts are views into path, which must stay unchanged until they have been joined.
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }

  std::string out = absolute ? "/" : "";
  size_t i = 0;
  for (; i < parts.size(); ++i) {
    std::string exact = join(out, parts[i]);
    if (parts[i] == "." || parts[i] == ".." || exists(exact)) {
      out = std::move(exact);
      continue;
    }
    std::string found = caseVariant(out, parts[i]);
    // With only "/data" on disk, "/Data/New/x.txt" stops at "New" and becomes "/data/New/x.txt",
    // so new files land in the existing folder.
    if (found.empty()) break;
    out = join(out, found);
  }
  // No match from here on: the rest keeps the case it was given.
  for (; i < parts.size(); ++i) out = join(out, parts[i]);
  if (trailing && !out.empty() && out.back() != '/') out += '/';
  return out;
}

const std::string& PathResolver::appDir() {
  static const std::string dir = [] {
    std::string exe(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0) return std::string("./");
    // readlink adds no terminator, so the length it returns sets the string's end.
    exe.resize(size_t(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
  }();
  return dir;
}

}  // namespace vx
