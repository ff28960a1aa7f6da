// Shared libraries called by CallDLL.
#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

#include "vexil/bank.h"
#include "vexil/core.h"
#include "vexil/paths.h"

namespace vx {

namespace {

struct Library {
  void* handle = nullptr;
  std::map<std::string, void*> procedures;
};
std::map<std::string, Library> g_libraries;  // by the name the script gave

bool endsWithDll(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".dll";
}

// Scripts may name a library with a ".dll" ending ("tools.dll") or none; the
// same library built here is "libtools.so" or "tools.so", so those are tried
// after the name as given.
std::vector<std::string> candidateNames(const std::string& file) {
  std::vector<std::string> names{file};
  std::string stem;
  if (endsWithDll(file))
    stem = file.substr(0, file.size() - 4);
  else if (file.find('.') == std::string::npos)
    stem = file;
  if (!stem.empty()) {
    names.push_back("lib" + stem + ".so");
    names.push_back(stem + ".so");
  }
  return names;
}

void* load(const std::string& scriptName) {
  const std::string name = PathResolver::normalize(scriptName);
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  if (file.empty()) return nullptr;
  // A library's threads may run on after the program's end (or after the
  // bank module has let go of it): its code stays mapped until the process
  // is gone.
  const int flags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
  const std::vector<std::string> names = candidateNames(file);
  if (!folder.empty()) {
    for (const auto& n : names)
      if (void* h = ::dlopen(PathResolver::resolve(folder + n).c_str(), flags)) return h;
    return nullptr;
  }
  for (const auto& n : names)
    if (void* h = ::dlopen(PathResolver::resolve(PathResolver::appDir() + n).c_str(), flags)) return h;
  for (const auto& n : names)
    if (void* h = ::dlopen(n.c_str(), flags)) return h;
  return nullptr;
}

}  // namespace

int32_t callDll(const std::string& library, const std::string& procedure, void* in, int32_t inSize, void* out,
                int32_t outSize) {
  auto lib = g_libraries.find(library);
  if (lib == g_libraries.end()) {
    void* h = load(library);
    if (!h) return 0;
    lib = g_libraries.emplace(library, Library{h, {}}).first;
  }
  auto proc = lib->second.procedures.find(procedure);
  if (proc == lib->second.procedures.end()) {
    void* p = ::dlsym(lib->second.handle, procedure.c_str());
    if (!p) return 0;
    proc = lib->second.procedures.emplace(procedure, p).first;
  }
  using Procedure = int32_t (*)(void*, int32_t, void*, int32_t);
  try {
    return reinterpret_cast<Procedure>(proc->second)(in, inSize, out, outSize);
  } catch (...) {
    // A procedure is a C function: an exception out of it breaks its
    // contract, and the library is left in whatever state it threw from.
    endProcess("Error! Exception thrown out of a library call\n");
  }
}

void closeDlls() {
  for (auto& [name, lib] : g_libraries) ::dlclose(lib.handle);
  g_libraries.clear();
}

}  // namespace vx
