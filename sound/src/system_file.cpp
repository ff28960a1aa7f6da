// The library's file layer: disk files and memory images behind one record.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal/audsys_internal.h"

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The element of `dir` whose name equals `want` ignoring case, if any.
bool findIgnoringCase(const std::string& dir, const std::string& want, std::string& found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    // Of several names that differ only in case, the smallest wins.
    if (strcasecmp(e->d_name, want.c_str()) == 0 && (!ok || std::strcmp(e->d_name, found.c_str()) < 0)) {
      found = e->d_name;
      ok = true;
    }
  }
  closedir(d);
  return ok;
}

void swapUnits(uint8_t* p, size_t size, size_t count) {
  if (size != 2 && size != 4) return;
  for (size_t i = 0; i < count; ++i, p += size) {
    if (size == 2) {
      std::swap(p[0], p[1]);
    } else {
      std::swap(p[0], p[3]);
      std::swap(p[1], p[2]);
    }
  }
}

}  // namespace

// The runtime installs its own resolver (AUDSYS_SetPathResolver) so that
// sounds follow exactly the rules of every other file; this one applies the
// same rules when the library runs on its own.
void AUDSYS_SetPathResolver(AudsysPathResolver resolver) { audsysHooks().resolvePath = resolver; }

std::string sysResolvePath(const char* name) {
  if (auto hook = audsysHooks().resolvePath) return hook(name ? name : "");
  std::string path(name ? name : "");
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  if (path.rfind("//?/", 0) == 0) path.erase(0, 4);
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    path.erase(0, 2);  // "X:/dir" is taken from the root, "X:file" from here
  if (path.empty() || exists(path)) return path;
  // Walk the elements, matching each one ignoring case when it is not there
  // as written; the rest is kept as given from the first element that has no
  // match.
  std::string built;
  size_t i = 0;
  if (path[0] == '/') {
    built = "/";
    i = 1;
  }
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string elem = path.substr(i, j - i);
    if (!elem.empty()) {
      std::string candidate = built + elem;
      if (!exists(candidate)) {
        std::string found;
        if (elem == "." || elem == ".." || !findIgnoringCase(built, elem, found))
          return built + path.substr(i);
        candidate = built + found;
      }
      built = candidate;
      if (j < path.size()) built += '/';
    }
    i = j + 1;
  }
  return built;
}

SysFile* fileOpenEx(const void* nameOrImage, bool isMemory, int64_t length) {
  if (!nameOrImage) return nullptr;
  auto* f = static_cast<SysFile*>(AUDSYS_ALLOC(sizeof(SysFile)));
  if (!f) {
    audsysSetError(AUDSYS_ERR_MEMORY);
    return nullptr;
  }
  if (isMemory) {
    f->kind = SYSFILE_MEMORY;
    f->memory = static_cast<const uint8_t*>(nameOrImage);
    f->length = length < 0 ? 0 : length;
    return f;
  }
  std::string path = sysResolvePath(static_cast<const char*>(nameOrImage));
  struct stat st;
  FILE* fp = nullptr;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fp = std::fopen(path.c_str(), "rb");
  if (!fp) {
    AUDSYS_FREE_MEM(f);
    return nullptr;
  }
  f->kind = SYSFILE_DISK;
  f->handle = fp;
  std::fseek(fp, 0, SEEK_END);
  f->length = std::ftell(fp);
  std::fseek(fp, 0, SEEK_SET);
  return f;
}

void fileCloseEx(SysFile* f) {
  if (!f) return;
  if ((f->kind & 0xF) == SYSFILE_DISK && f->handle) std::fclose(static_cast<FILE*>(f->handle));
  AUDSYS_FREE_MEM(f);
}

size_t fileRead(void* dst, size_t size, size_t count, SysFile* f) {
  if (!f || !dst || size == 0 || count == 0) return 0;
  if (count > SIZE_MAX / size) return 0;
  size_t want = size * count;
  size_t got;
  if ((f->kind & 0xF) == SYSFILE_MEMORY) {
    int64_t left = f->length - f->position;
    if (left <= 0) return 0;
    got = want < size_t(left) ? want : size_t(left);
    std::memcpy(dst, f->memory + f->position, got);
    f->position += int64_t(got);
  } else {
    got = std::fread(dst, 1, want, static_cast<FILE*>(f->handle));
    f->position += int64_t(got);
  }
  f->totalRead += int64_t(got);
  if (f->kind & SYSFILE_BIGENDIAN) swapUnits(static_cast<uint8_t*>(dst), size, got / size);
  return got;
}

int32_t fileReadByte(SysFile* f) {
  uint8_t b = 0;
  fileRead(&b, 1, 1, f);
  return b;
}

int32_t fileReadU16(SysFile* f) {
  uint16_t v = 0;
  if (fileRead(&v, 2, 1, f) != 2) return 0;
  return v;
}

int64_t fileSeek(SysFile* f, int64_t offset, int32_t origin) {
  if (!f) return -1;
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = fileTell(f); break;
    case 2: base = f->length; break;
    default: return -1;
  }
  int64_t to = base + offset;
  if (to < 0) to = 0;
  if (to > f->length) to = f->length;
  if ((f->kind & 0xF) == SYSFILE_DISK) std::fseek(static_cast<FILE*>(f->handle), long(to), SEEK_SET);
  f->position = to;
  return to;
}

int64_t fileTell(SysFile* f) {
  if (!f) return -1;
  if ((f->kind & 0xF) == SYSFILE_DISK) return std::ftell(static_cast<FILE*>(f->handle));
  return f->position;
}

int64_t fileLength(SysFile* f) { return f ? f->length : 0; }
