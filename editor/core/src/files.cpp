// Buffer-data and transparancy-data files and their dialogs.

#include "tessaplot/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

std::vector<uint8_t> saveBufferData(const EditorCore& core, int buffer) {
  std::vector<uint8_t> out;
  const MapBuffer* b = core.buffer(buffer);
  if (!b) return out;
  const int64_t count = b->width > 0 && b->height > 0 && b->layers > 0
                            ? int64_t{b->width} * b->height * b->layers
                            : 0;
  out.reserve(kBufferHeaderSize + static_cast<size_t>(count) * 4);
  for (char c : {'T', '2', 'B', 'D'}) out.push_back(static_cast<uint8_t>(c));
  putU32(out, 0);  // version
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(b->bgBlue));
  out.push_back(static_cast<uint8_t>(b->bgGreen));
  out.push_back(static_cast<uint8_t>(b->bgRed));
  putU32(out, static_cast<uint32_t>(b->width));
  putU32(out, static_cast<uint32_t>(b->height));
  putU32(out, static_cast<uint32_t>(b->layers));
  for (int l = 0; l < b->layers; ++l)
    for (int y = 0; y < b->height; ++y)
      for (int x = 0; x < b->width; ++x)
        putU32(out, static_cast<uint32_t>(core.getCell(buffer, x, y, l)));
  return out;
}

int loadBufferData(EditorCore& core, int buffer, const uint8_t* data, size_t size) {
  MapBuffer* b = core.buffer(buffer);
  if (!magicMatches(data, size, "T2BD")) return kLoadWrongType;
  if (size < 8) return kLoadDamaged;
  if (getU32(data + 4) != 0) return kLoadBadVersion;
  if (size < kBufferHeaderSize || !b) return kLoadDamaged;
  const int32_t blue = data[9], green = data[10], red = data[11];
  const int64_t w = static_cast<int32_t>(getU32(data + 12));
  const int64_t h = static_cast<int32_t>(getU32(data + 16));
  const int64_t l = static_cast<int32_t>(getU32(data + 20));
  // Sizes are checked before anything is allocated, and the cells are read
  // into a block of their own: a damaged file changes nothing.
  if (w <= 0 || h <= 0 || l <= 0 || l > kMaxLayers || w * h > kMaxCells || w * h * l > kMaxCells)
    return kLoadDamaged;
  const int64_t count = w * h * l;
  if (static_cast<int64_t>((size - kBufferHeaderSize) / 4) < count) return kLoadDamaged;
  std::vector<int32_t> cells;
  try {
    cells.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return kLoadDamaged;
  }
  const uint8_t* p = data + kBufferHeaderSize;
  for (int64_t i = 0; i < count; ++i, p += 4) cells[static_cast<size_t>(i)] = static_cast<int32_t>(getU32(p));
  if (!core.adoptCells(buffer, static_cast<int>(w), static_cast<int>(h), static_cast<int>(l),
                       std::move(cells)))
    return kLoadDamaged;
  b->bgRed = red;
  b->bgGreen = green;
  b->bgBlue = blue;
  b->active = 1;
  b->singleViewLayer = 0;
  b->layerViewMode = 0;
  return kLoadOk;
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

bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (path.empty()) return false;
  std::string tmpl = path + ".XXXXXX";
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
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
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

bool readFileBytes(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  struct stat st;
  if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return false;
  }
  const size_t want = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit);
  out.resize(want);
  const size_t got = want ? std::fread(out.data(), 1, want, f) : 0;
  const bool err = std::ferror(f) != 0;
  std::fclose(f);
  if (err) return false;
  out.resize(got);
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

// The largest buffer-data file worth reading: header and kMaxCells cells.
constexpr size_t kBufferReadLimit = kBufferHeaderSize + 4 * static_cast<size_t>(kMaxCells);

int saveDialog(const char* title, std::string& lastName, const std::vector<uint8_t>& bytes,
               const Message& failure, FileDialogHost& host) {
  const std::string name = host.requestFile(title, kFileFilter, lastName, true);
  if (name.empty()) return kDialogCancelled;
  if (fileExists(name) && !host.askYesNo(overwriteQuestion(name))) return kDialogCancelled;
  if (!writeFileReplacing(name, bytes)) {
    host.showMessage(failure);
    return kDialogSaveFailed;
  }
  lastName = name;
  return kLoadOk;
}

}  // namespace

int FileDialogs::saveBufferDataDialog(EditorCore& core, int buffer, FileDialogHost& host) {
  return saveDialog("Save buffer data", lastBufferFile, saveBufferData(core, buffer),
                    bufferSaveFailedMessage(), host);
}

int FileDialogs::saveTransparencyDataDialog(EditorCore& core, FileDialogHost& host) {
  return saveDialog("Save transparancy data", lastTransparencyFile, saveTransparencyData(core),
                    transparencySaveFailedMessage(), host);
}

int FileDialogs::loadBufferDataDialog(EditorCore& core, int buffer, FileDialogHost& host) {
  const MapBuffer* b = core.buffer(buffer);
  if (!b) return kDialogCancelled;
  if (b->active == 1 && !host.askYesNo(loadIntoActiveQuestion())) return kDialogCancelled;
  const std::string name = host.requestFile("Load buffer data", kFileFilter, "", false);
  if (name.empty()) return kDialogCancelled;
  std::vector<uint8_t> bytes;
  if (!readFileBytes(name, kBufferReadLimit, bytes)) {
    host.showMessage(openFailedMessage(name));
    return kDialogOpenFailed;
  }
  const int code = loadBufferData(core, buffer, bytes.data(), bytes.size());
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
