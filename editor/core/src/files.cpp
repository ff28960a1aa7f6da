// Buffer-data and transparancy-data files and their dialogs.

#include "tessaplot/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace tessaplot {

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 24));
}

uint32_t getU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Compares the magic one byte at a time, as the game does.
bool magicMatches(const uint8_t* data, size_t size, const char* magic) {
  for (size_t i = 0; i < 4; ++i)
    if (i >= size || data[i] != static_cast<uint8_t>(magic[i])) return false;
  return true;
}

}  // namespace

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

void storeU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The 24 header bytes of a buffer-data file.
std::array<uint8_t, kBufferHeaderSize> bufferHeader(const MapBuffer& b) {
  std::array<uint8_t, kBufferHeaderSize> h{'T', '2', 'B', 'D'};  // version 0 and a 0 byte follow
  h[9] = static_cast<uint8_t>(b.bgBlue);
  h[10] = static_cast<uint8_t>(b.bgGreen);
  h[11] = static_cast<uint8_t>(b.bgRed);
  storeU32(h.data() + 12, static_cast<uint32_t>(b.width));
  storeU32(h.data() + 16, static_cast<uint32_t>(b.height));
  storeU32(h.data() + 20, static_cast<uint32_t>(b.layers));
  return h;
}

int64_t fileCellCount(const MapBuffer& b) {
  return b.width > 0 && b.height > 0 && b.layers > 0 ? int64_t{b.width} * b.height * b.layers : 0;
}

// The cell block holds every cell of the file in the file's order (layer,
// then row, then column): it can be written as it stands.
bool cellsWriteWhole(const MapBuffer& b, int64_t count) {
  return kLittleEndian && b.hasCells() && static_cast<int64_t>(b.cells.size()) >= count;
}

// Cells as file bytes, for the cases the block cannot be written as it is.
void appendCells(std::vector<uint8_t>& out, const EditorCore& core, int buffer, const MapBuffer& b) {
  const int64_t count = fileCellCount(b);
  if (cellsWriteWhole(b, count)) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.cells.data());
    out.insert(out.end(), p, p + count * 4);
  } else if (!b.hasCells()) {
    out.insert(out.end(), static_cast<size_t>(count) * 4, uint8_t{0xFF});  // -1 everywhere
  } else {
    for (int l = 0; l < b.layers; ++l)
      for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
          putU32(out, static_cast<uint32_t>(core.getCell(buffer, x, y, l)));
  }
}

}  // namespace

std::vector<uint8_t> saveBufferData(const EditorCore& core, int buffer) {
  std::vector<uint8_t> out;
  const MapBuffer* b = core.buffer(buffer);
  if (!b) return out;
  out.reserve(kBufferHeaderSize + static_cast<size_t>(fileCellCount(*b)) * 4);
  const auto head = bufferHeader(*b);
  out.insert(out.end(), head.begin(), head.end());
  appendCells(out, core, buffer, *b);
  return out;
}

namespace {

struct BufferHeader {
  int32_t red = 0, green = 0, blue = 0;
  int64_t width = 0, height = 0, layers = 0;
  int64_t count() const { return width * height * layers; }
};

// Checks the header (`have` of its bytes at hand) of a file of `size` bytes:
// kLoadOk when it is whole, sane and the file holds all its cells.  Sizes are
// checked before anything is allocated.
int checkBufferHeader(const uint8_t* data, size_t have, uint64_t size, BufferHeader& out) {
  if (!magicMatches(data, have, "T2BD")) return kLoadWrongType;
  if (have < 8) return kLoadDamaged;
  if (getU32(data + 4) != 0) return kLoadBadVersion;
  if (have < kBufferHeaderSize) return kLoadDamaged;
  BufferHeader h;
  h.blue = data[9];
  h.green = data[10];
  h.red = data[11];
  h.width = static_cast<int32_t>(getU32(data + 12));
  h.height = static_cast<int32_t>(getU32(data + 16));
  h.layers = static_cast<int32_t>(getU32(data + 20));
  if (h.width <= 0 || h.height <= 0 || h.layers <= 0 || h.layers > kMaxLayers ||
      h.width * h.height > kMaxCells || h.count() > kMaxCells)
    return kLoadDamaged;
  if (static_cast<int64_t>((size - kBufferHeaderSize) / 4) < h.count()) return kLoadDamaged;
  out = h;
  return kLoadOk;
}

// Appends `words` little-endian words to `cells` (whose capacity is already
// reserved), through a small buffer so that nothing is zero-filled first.
void appendWords(std::vector<int32_t>& cells, const uint8_t* p, size_t words) {
  constexpr size_t kChunk = 4096;
  int32_t chunk[kChunk];
  while (words > 0) {
    const size_t n = std::min(words, kChunk);
    if constexpr (kLittleEndian) {
      std::memcpy(chunk, p, n * 4);
    } else {
      for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<int32_t>(getU32(p + 4 * i));
    }
    cells.insert(cells.end(), chunk, chunk + n);
    p += n * 4;
    words -= n;
  }
}

// A large block about to be written whole: the kernel may back it with huge
// pages, so that filling it takes a few page faults instead of one per 4 KB.
void adviseWholeUse(const void* block, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The successful end of a load: the new block and the header's fields.
int installCells(EditorCore& core, int buffer, const BufferHeader& h, std::vector<int32_t>&& cells) {
  MapBuffer* b = core.buffer(buffer);
  if (!core.adoptCells(buffer, static_cast<int>(h.width), static_cast<int>(h.height),
                       static_cast<int>(h.layers), std::move(cells)))
    return kLoadDamaged;
  b->bgRed = h.red;
  b->bgGreen = h.green;
  b->bgBlue = h.blue;
  b->active = 1;
  b->singleViewLayer = 0;
  b->layerViewMode = 0;
  return kLoadOk;
}

// Room for the file's cells in one block, advised for whole use; false when
// there is no memory for it.
bool reserveCells(std::vector<int32_t>& cells, const BufferHeader& h) {
  try {
    cells.reserve(static_cast<size_t>(h.count()));
  } catch (const std::bad_alloc&) {
    return false;
  }
  adviseWholeUse(cells.data(), cells.capacity() * 4);
  return true;
}

}  // namespace

int loadBufferData(EditorCore& core, int buffer, const uint8_t* data, size_t size) {
  BufferHeader h;
  const int code = checkBufferHeader(data, std::min(size, kBufferHeaderSize), size, h);
  if (code != kLoadOk) return code;
  if (!core.buffer(buffer)) return kLoadDamaged;
  // The cells are read into a block of their own: a damaged file changes nothing.
  std::vector<int32_t> cells;
  if (!reserveCells(cells, h)) return kLoadDamaged;
  appendWords(cells, data + kBufferHeaderSize, static_cast<size_t>(h.count()));
  return installCells(core, buffer, h, std::move(cells));
}

std::vector<uint8_t> saveTransparencyData(const EditorCore& core) {
  std::vector<uint8_t> out;
  const MapBuffer& tiles = core.buffers[kTilesBuffer];
  const uint32_t n = tiles.cellCount > 0 ? static_cast<uint32_t>(tiles.cellCount) : 0;
  out.reserve(kTransparencyHeaderSize + size_t{n} * 4);
  for (char c : {'T', '2', 'T', 'D'}) out.push_back(static_cast<uint8_t>(c));
  putU32(out, 0);
  putU32(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    // Tiles past the table (none after a proper tile load) are written as
    // a zeroed record: keyed on black.
    const TileTransparency t = i < core.tileTransparency.size() ? core.tileTransparency[i]
                                                                : TileTransparency{};
    out.push_back(static_cast<uint8_t>(t.solid));
    out.push_back(static_cast<uint8_t>(t.blue));
    out.push_back(static_cast<uint8_t>(t.green));
    out.push_back(static_cast<uint8_t>(t.red));
  }
  return out;
}

int loadTransparencyData(EditorCore& core, const uint8_t* data, size_t size) {
  if (!magicMatches(data, size, "T2TD")) return kLoadWrongType;
  if (size < 8) return kLoadShortData;
  if (getU32(data + 4) != 0) return kLoadBadVersion;
  if (size < kTransparencyHeaderSize) return kLoadShortData;
  const uint64_t n = getU32(data + 8);  // unsigned: a huge count is not negative
  const uint64_t tiles = core.tileTransparency.size();
  const uint64_t m = n < tiles ? n : tiles;
  for (uint64_t i = 0; i < m; ++i) {
    const uint64_t off = kTransparencyHeaderSize + i * 4;
    if (off + 4 > size) return kLoadShortData;  // the records not reached keep their values
    TileTransparency& t = core.tileTransparency[static_cast<size_t>(i)];
    t.solid = data[off];
    t.blue = data[off + 1];
    t.green = data[off + 2];
    t.red = data[off + 3];
  }
  if (n > tiles) return kLoadExcessData;
  if (n < tiles) return kLoadShortData;
  return kLoadOk;
}

namespace {

struct Span {
  const uint8_t* data;
  size_t size;
};

bool writeAll(int fd, const uint8_t* p, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A save writes "<file>.tessaplot-XXXXXX" beside the file and holds a lock
// on it until it is renamed into place or removed; one that nobody holds
// was left by a save that was killed.
constexpr const char kTempTag[] = ".tessaplot-";
constexpr size_t kTempRandom = 6;  // mkstemp's Xs

bool isOwnTemporary(const std::string& name, const std::string& base) {
  const std::string prefix = base + kTempTag;
  if (name.size() != prefix.size() + kTempRandom || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  return std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

void removeStaleTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (!isOwnTemporary(e->d_name, base)) continue;
    const std::string temp = (slash == std::string::npos ? "" : dir) + e->d_name;
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(temp.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

// A new temporary beside `path`, locked, its name in `name`; -1 on failure.
int openTemporary(const std::string& path, std::string& name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    name = path + kTempTag + std::string(kTempRandom, 'X');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // Where locks are not kept, no clean-up can take a temporary either.
    if (::flock(fd, LOCK_EX) != 0) return fd;
    // Another save's clean-up may have taken it between its making and the
    // lock: then the name no longer leads to it.
    struct stat mine, named;
    if (::fstat(fd, &mine) == 0 && ::stat(name.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
  return -1;
}

// Writes the pieces in turn to a temporary beside `path`, flushes it to the
// disk and renames it into place.  Temporaries of saves of the same file
// that were killed go first.
bool writeSpansReplacing(const std::string& path, std::initializer_list<Span> spans) {
  if (path.empty()) return false;
  removeStaleTemporaries(path);
  std::string tmpl;
  const int fd = openTemporary(path, tmpl);
  if (fd < 0) return false;
  bool ok = true;
  for (const Span& s : spans) ok = ok && writeAll(fd, s.data, s.size);
  // Keep the replaced file's permissions; a new file gets the usual ones.
  struct stat st;
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (ok && ::fchmod(fd, mode) != 0) ok = false;
  if (ok && ::fsync(fd) != 0) ok = false;
  // Renamed and removed while still locked, so that no clean-up takes it.
  if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmpl.c_str());
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Reads up to `size` bytes; fewer only at the end of the file.  -1 on error.
int64_t readUpTo(int fd, uint8_t* p, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// An open regular file, closed on leaving.
struct InFile {
  int fd = -1;
  uint64_t size = 0;
  explicit InFile(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
    }
    if (fd >= 0) size = static_cast<uint64_t>(st.st_size);
  }
  ~InFile() {
    if (fd >= 0) ::close(fd);
  }
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
};

}  // namespace

bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeSpansReplacing(path, {{bytes.data(), bytes.size()}});
}

bool saveBufferDataFile(const EditorCore& core, int buffer, const std::string& path) {
  const MapBuffer* b = core.buffer(buffer);
  if (!b) return false;
  const int64_t count = fileCellCount(*b);
  const auto head = bufferHeader(*b);
  if (cellsWriteWhole(*b, count)) {
    // The block goes to the file as it stands: no copy of it is made.
    return writeSpansReplacing(path, {{head.data(), head.size()},
                                      {reinterpret_cast<const uint8_t*>(b->cells.data()),
                                       static_cast<size_t>(count) * 4}});
  }
  const std::vector<uint8_t> bytes = saveBufferData(core, buffer);
  return writeSpansReplacing(path, {{bytes.data(), bytes.size()}});
}

int loadBufferDataFile(EditorCore& core, int buffer, const std::string& path) {
  InFile f(path);
  if (f.fd < 0) return kDialogOpenFailed;
  std::array<uint8_t, kBufferHeaderSize> head{};
  const int64_t got = readUpTo(f.fd, head.data(), head.size());
  if (got < 0) return kDialogOpenFailed;
  BufferHeader h;
  const int code = checkBufferHeader(head.data(), static_cast<size_t>(got), f.size, h);
  if (code != kLoadOk) return code;
  if (!core.buffer(buffer)) return kLoadDamaged;
  std::vector<int32_t> cells;
  if (!reserveCells(cells, h)) return kLoadDamaged;
  // The cells come through a small buffer straight into the new block.
  constexpr size_t kChunkWords = 16384;
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kChunkWords * 4]);
  if (!chunk) return kLoadDamaged;
  size_t left = static_cast<size_t>(h.count());
  while (left > 0) {
    const size_t n = std::min(left, kChunkWords);
    const int64_t r = readUpTo(f.fd, chunk.get(), n * 4);
    if (r < 0) return kDialogOpenFailed;
    if (static_cast<size_t>(r) < n * 4) return kLoadDamaged;  // the file shrank under us
    appendWords(cells, chunk.get(), n);
    left -= n;
  }
  return installCells(core, buffer, h, std::move(cells));
}

bool readFileBytes(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  InFile f(path);
  if (f.fd < 0) return false;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(f.size, limit));
  try {
    out.reserve(want);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Appended chunk by chunk: nothing is zero-filled only to be overwritten.
  constexpr size_t kChunk = 1 << 16;
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kChunk]);
  if (!chunk) return false;
  while (out.size() < want) {
    const int64_t r = readUpTo(f.fd, chunk.get(), std::min(kChunk, want - out.size()));
    if (r < 0) {
      out.clear();
      return false;
    }
    if (r == 0) break;
    out.insert(out.end(), chunk.get(), chunk.get() + r);
  }
  return true;
}

// ---- messages ---------------------------------------------------------------------

Message bufferLoadMessage(int code, const std::string& name) {
  switch (code) {
    case kLoadWrongType:
      return {"Loading error", "File not of the correct type ...\n" + name, MessageIcon::Stop};
    case kLoadBadVersion:
      return {"Loading error", "Buffer data version not supported", MessageIcon::Stop};
    case kLoadDamaged:
      return {"Loading error", "Buffer data file damaged or too short", MessageIcon::Stop};
    default:
      return {};
  }
}

Message transparencyLoadMessage(int code, const std::string& name) {
  switch (code) {
    case kLoadWrongType:
      return {"Loading error", "File not of the correct type ...\n" + name, MessageIcon::Stop};
    case kLoadBadVersion:
      return {"Loading error", "Transparancy data version not supported", MessageIcon::Stop};
    case kLoadExcessData:
      return {"Loading error", "Transparancy data loaded, but excess data ignored",
              MessageIcon::Exclamation};
    case kLoadShortData:
      return {"Loading error", "Transparancy data loaded, but not enought data for all tiles",
              MessageIcon::Exclamation};
    default:
      return {};
  }
}

Message openFailedMessage(const std::string& name) {
  return {"Loading error", "Unable to open file ...\n" + name, MessageIcon::Stop};
}

Message overwriteQuestion(const std::string& name) {
  return {"File operation", "Overwrite file ...\n" + name, MessageIcon::Question};
}

Message bufferSaveFailedMessage() {
  return {"Saving error", "Buffer data not saved, unable to open requested filename",
          MessageIcon::Stop};
}

Message transparencySaveFailedMessage() {
  return {"Saving error", "Transparancy data not saved, unable to open requested filename",
          MessageIcon::Stop};
}

Message loadIntoActiveQuestion() {
  return {"Buffer loading", "Data will be lost in buffer you are loading to, continue?",
          MessageIcon::Question};
}

// ---- dialogs ----------------------------------------------------------------------

namespace {

bool fileExists(const std::string& name) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

template <typename Write>
int saveDialog(const char* title, std::string& lastName, const Write& write, const Message& failure,
               FileDialogHost& host) {
  const std::string name = host.requestFile(title, kFileFilter, lastName, true);
  if (name.empty()) return kDialogCancelled;
  if (fileExists(name) && !host.askYesNo(overwriteQuestion(name))) return kDialogCancelled;
  if (!write(name)) {
    host.showMessage(failure);
    return kDialogSaveFailed;
  }
  lastName = name;
  return kLoadOk;
}

}  // namespace

int FileDialogs::saveBufferDataDialog(EditorCore& core, int buffer, FileDialogHost& host) {
  return saveDialog(
      "Save buffer data", lastBufferFile,
      [&](const std::string& name) { return saveBufferDataFile(core, buffer, name); },
      bufferSaveFailedMessage(), host);
}

int FileDialogs::saveTransparencyDataDialog(EditorCore& core, FileDialogHost& host) {
  return saveDialog(
      "Save transparancy data", lastTransparencyFile,
      [&](const std::string& name) { return writeFileReplacing(name, saveTransparencyData(core)); },
      transparencySaveFailedMessage(), host);
}

int FileDialogs::loadBufferDataDialog(EditorCore& core, int buffer, FileDialogHost& host) {
  const MapBuffer* b = core.buffer(buffer);
  if (!b) return kDialogCancelled;
  if (b->active == 1 && !host.askYesNo(loadIntoActiveQuestion())) return kDialogCancelled;
  const std::string name = host.requestFile("Load buffer data", kFileFilter, "", false);
  if (name.empty()) return kDialogCancelled;
  const int code = loadBufferDataFile(core, buffer, name);
  if (code == kDialogOpenFailed) {
    host.showMessage(openFailedMessage(name));
    return kDialogOpenFailed;
  }
  if (code != kLoadOk) {
    host.showMessage(bufferLoadMessage(code, name));
    return code;
  }
  core.undoClear(buffer);
  lastBufferFile = name;
  return code;
}

int FileDialogs::loadTransparencyDataDialog(EditorCore& core, FileDialogHost& host) {
  const std::string name =
      host.requestFile("Load transparancy data", kFileFilter, lastTransparencyFile, false);
  if (name.empty()) return kDialogCancelled;
  std::vector<uint8_t> bytes;
  const size_t limit = kTransparencyHeaderSize + 4 * core.tileTransparency.size();
  if (!readFileBytes(name, limit, bytes)) {
    host.showMessage(openFailedMessage(name));
    return kDialogOpenFailed;
  }
  const int code = loadTransparencyData(core, bytes.data(), bytes.size());
  if (code == kLoadOk || code == kLoadExcessData || code == kLoadShortData) lastTransparencyFile = name;
  if (code != kLoadOk) host.showMessage(transparencyLoadMessage(code, name));
  return code;
}

}  // namespace tessaplot
