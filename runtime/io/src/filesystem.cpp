// The filesystem command module: files as streams, folder listings and the
// plain file-system operations.
#include "vexil/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/paths.h"

namespace vx {

namespace {

// Scripts see positions as 32-bit values. A negative offset, which is what a failed seek gives,
// becomes -1, and a position such as 3000000000 is reported as 2147483647 instead of wrapping to a
// negative number.
int32_t clampPos(std::streamoff pos) {
  if (pos < 0) return -1;
  return pos > INT32_MAX ? INT32_MAX : int32_t(pos);
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Listing order: "." and ".." first, then by name ignoring ASCII case, ties
// in byte order.
bool listingOrder(const std::string& a, const std::string& b) {
  auto rank = [](const std::string& s) { return s == "." ? 0 : s == ".." ? 1 : 2; };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    // Compared as unsigned bytes, so that bytes above 127, as in UTF-8 names, sort after ASCII
    // whether or not char is signed.
    if (x != y) return uint8_t(x) < uint8_t(y);
  }
  // One name is a prefix of the other here: "data" comes before "data1".
  if (a.size() != b.size()) return a.size() < b.size();
  // Names that differ only in case still need a fixed order: "A.txt" goes before "a.txt", whatever
  // order readdir delivered them in.
  return a < b;
}

bool statPath(const std::string& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// vxFile

vxFile::vxFile(std::unique_ptr<FileBuf> buf) : vxStream(kFile), buf_(std::move(buf)) {}

vxFile::~vxFile() = default;  // the file buffer flushes and closes the file

// Returns null on any failure. The vxFile is built last because its vxStream base registers a
// handle on construction, so a file that failed to open never gets one.
vxFile* vxFile::open(const std::string& hostPath, std::ios::openmode mode) {
  if (hostPath.empty()) return nullptr;
  int flags = O_CLOEXEC;
  // Reading and writing together needs an existing file and keeps its contents, as O_CREAT and
  // O_TRUNC are left out. Writing alone creates the file or empties it.
  if ((mode & std::ios::in) && (mode & std::ios::out))
    flags |= O_RDWR;
  else if (mode & std::ios::out)
    flags |= O_WRONLY | O_CREAT | O_TRUNC;
  else
    flags |= O_RDONLY;
  const int fd = ::open(hostPath.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  // The system the scripts come from cannot open a folder as a file.
  struct stat st;
  // Opening a folder with O_RDONLY succeeds, so it has to be refused here. Asking the descriptor
  // rather than the path means the answer is about the very file that was opened.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  auto buf = std::make_unique<FileBuf>(fd, mode | std::ios::binary);
  // A buffer that did not open leaves the descriptor to be closed here; once it is open, closing
  // is the buffer's job.
  if (!buf->is_open()) {
    ::close(fd);
    return nullptr;
  }
  return new vxFile(std::move(buf));
}

// The result is less than count when the file ends first; a zero or negative count reads nothing.
int32_t vxFile::read(void* out, int32_t count) {
  if (count <= 0) return 0;
  return int32_t(buf_->sgetn(static_cast<char*>(out), count));
}

int32_t vxFile::write(const void* in, int32_t count) {
  if (count <= 0) return 0;
  return int32_t(buf_->sputn(static_cast<const char*>(in), count));
}

int32_t vxFile::avail() {
  // A regular file has every byte up to its end available.  (The buffer's
  // own count comes from a 32-bit query that wraps past 2 GiB.)
  struct stat st;
  if (::fstat(buf_->fd(), &st) == 0 && S_ISREG(st.st_mode)) {
    // A seek by 0 reports the position the script has reached, not how far the buffer has read
    // ahead. In a 100-byte file with 30 bytes read, 70 are left; at or past the end the result is
    // 0.
    const std::streamoff pos = buf_->pubseekoff(0, std::ios::cur);
    if (pos < 0 || pos >= st.st_size) return 0;
    const std::streamoff left = st.st_size - pos;
    return left > INT32_MAX ? INT32_MAX : int32_t(left);
  }
  // Pipes and devices have no size to subtract from, so the buffer's estimate is used, and its -1
  // for "nothing to come" turns into 0.
  const std::streamsize n = buf_->in_avail();
  return n <= 0 ? 0 : n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// Peeks at the next byte without consuming it, so an empty file is at its end before the first
// read. The peek may have to refill the buffer from the file.
int32_t vxFile::eof() { return buf_->sgetc() == std::filebuf::traits_type::eof() ? 1 : 0; }

int32_t vxFile::position() { return clampPos(buf_->pubseekoff(0, std::ios::cur)); }

// Returns the new position, or -1 when pos is negative or the seek fails.
int32_t vxFile::seek(int32_t pos) {
  if (pos < 0) return -1;
  return clampPos(buf_->pubseekpos(pos));
}

// ---------------------------------------------------------------------------
// FileSystem

FileSystem::~FileSystem() {
  while (!open_.empty()) closeDir(open_.back());
}

// Takes the whole listing at once, so later changes to the folder do not disturb a script walking
// through it. Returns 0 when the folder cannot be opened.
int32_t FileSystem::openDir(const std::string& scriptName) {
  // Trailing slashes are dropped, "maps//" becoming "maps", but a lone "/" is kept. An empty path
  // lists the current folder.
  std::string path = PathResolver::resolve(scriptName);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  DIR* d = ::opendir(path.empty() ? "." : path.c_str());
  if (!d) return 0;
  auto dir = std::make_unique<Directory>();
  while (const dirent* e = ::readdir(d)) dir->names.emplace_back(e->d_name);
  ::closedir(d);
  // A listing always reports the folder itself and its parent.
  for (const char* special : {".", ".."})
    if (std::find(dir->names.begin(), dir->names.end(), special) == dir->names.end()) dir->names.emplace_back(special);
  std::sort(dir->names.begin(), dir->names.end(), listingOrder);
  // From here the handle table holds the only pointer to the listing, and open_ keeps just the id.
  // closeDir must therefore run for each id, which the destructor sees to for those still open.
  const int32_t id = handles().add(kDirectory, dir.release());
  open_.push_back(id);
  return id;
}

// Ids that are unknown or already closed are ignored.
void FileSystem::closeDir(int32_t id) {
  auto it = std::find(open_.begin(), open_.end(), id);
  if (it == open_.end()) return;
  open_.erase(it);
  // The lookup has to come before remove, because the pointer can be reached only through the
  // table.
  delete static_cast<Directory*>(handles().find(id, kDirectory));
  handles().remove(id);
}

std::string FileSystem::nextFile(int32_t id) {
  auto* dir = std::find(open_.begin(), open_.end(), id) == open_.end()
                  ? nullptr
                  : static_cast<Directory*>(handles().find(id, kDirectory));
  if (!dir) runtimeError("Directory does not exist");
  // Past the last name each call returns an empty string, which tells the script the listing is
  // finished.
  if (dir->next >= dir->names.size()) return {};
  return dir->names[dir->next++];
}

// ---------------------------------------------------------------------------
// Module state and commands

namespace {

// Between filesystem_create and filesystem_destroy fs is set, and owner tells which side must
// destroy it. The files belong to this module in either case.
struct FsModule {
  FileSystem* fs = nullptr;    // the service in use
  Host* owner = nullptr;       // the host that keeps it; null: kept here
  std::vector<vxFile*> files;  // open files, oldest first
};
FsModule g_fs;

// Returns 0 when the file cannot be opened. An opened file is owned by g_fs.files until closeFile
// deletes it.
int32_t openScriptFile(ScriptString* name, std::ios::openmode mode) {
  vxFile* f = vxFile::open(PathResolver::resolve(takeString(name)), mode);
  if (!f) return 0;
  g_fs.files.push_back(f);
  return f->handle();
}

vxFile* requireFile(int32_t handle) {
  // The table stores the vxStream pointer that the base constructor passed as an untyped address,
  // so it must be cast back to vxStream first and only then down to vxFile.
  auto* s = static_cast<vxStream*>(handles().find(handle, kStream | kFile));
  auto* f = static_cast<vxFile*>(s);
  if (!f || std::find(g_fs.files.begin(), g_fs.files.end(), f) == g_fs.files.end())
    runtimeError("File does not exist");
  return f;
}

// f must be in the list, since erasing the end iterator is undefined; requireFile checks this.
// Deleting f flushes and closes the file, and the vxStream destructor removes its handle.
void closeFile(vxFile* f) {
  g_fs.files.erase(std::find(g_fs.files.begin(), g_fs.files.end(), f));
  delete f;
}

// Copies a regular file through a temporary file beside the target, so a
// failed copy never leaves a half-written target behind.
void copyRegularFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return;
  }
  // The temporary file sits in the target's folder because rename works only within one file
  // system.
  std::string temp = to + ".XXXXXX";
  // mkstemp writes the chosen name back into temp, which the rename and unlink below use. It
  // creates the file for its owner alone, hence the later fchmod to the source's permissions.
  const int out = ::mkstemp(temp.data());
  if (out < 0) {
    ::close(in);
    return;
  }
  bool ok = true;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // A write may take only part of the data: if 40000 of 65536 bytes go out, the next round sends
    // the remaining 25536.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  ::fchmod(out, st.st_mode & 07777);
  // Some write errors show up only on close, so its result decides too whether the copy may
  // replace the target.
  if (::close(out) != 0) ok = false;
  if (!ok || ::rename(temp.c_str(), to.c_str()) != 0) ::unlink(temp.c_str());
}

// Moves `from` to `to` in one step, replacing a file there: the file's bytes
// reach the disk before its name changes, and the folder's entry after, so
// that whatever stops the machine, `to` holds either the file it had or the
// new one, whole.  A folder is not moved, nor moved over.
void replaceFile(const std::string& from, const std::string& to) {
  struct stat st;
  // lstat does not follow links, so a symbolic link is not moved either.
  if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // stat does follow links, so a link to a folder is refused as a target as well.
  if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(from.c_str(), to.c_str()) != 0) return;
  const size_t slash = to.find_last_of('/');
  // The folder whose entry changed: "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)::fsync(dir);
  ::close(dir);
}

}  // namespace

namespace io {

int32_t OpenFile(ScriptString* filename) { return openScriptFile(filename, std::ios::in | std::ios::out); }
int32_t ReadFile(ScriptString* filename) { return openScriptFile(filename, std::ios::in); }
int32_t WriteFile(ScriptString* filename) { return openScriptFile(filename, std::ios::out | std::ios::trunc); }

void CloseFile(int32_t file) { closeFile(requireFile(file)); }

int32_t FilePos(int32_t file) { return requireFile(file)->position(); }

int32_t SeekFile(int32_t file, int32_t pos) { return requireFile(file)->seek(pos); }

int32_t ReadDir(ScriptString* dirname) {
  std::string name = takeString(dirname);
  return g_fs.fs ? g_fs.fs->openDir(name) : 0;
}

void CloseDir(int32_t dir) {
  if (g_fs.fs) g_fs.fs->closeDir(dir);
}

ScriptString* NextFile(int32_t dir) {
  if (!g_fs.fs) runtimeError("Directory does not exist");
  return newString(g_fs.fs->nextFile(dir));
}

ScriptString* CurrentDir() {
  std::vector<char> buf(PATH_MAX);
  // ERANGE means the path did not fit, so the buffer doubles and the call is repeated. Any other
  // error gives an empty string.
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return newString();
    buf.resize(buf.size() * 2);
  }
  std::string dir(buf.data());
  // The result ends in a slash so that a file name can be appended directly; the root "/" does not
  // get a second one.
  if (dir.empty() || dir.back() != '/') dir += '/';
  return newString(dir);
}

void ChangeDir(ScriptString* dir) {
  const std::string path = PathResolver::resolve(takeString(dir));
  if (!path.empty()) (void)::chdir(path.c_str());
}

void CreateDir(ScriptString* dir) {
  const std::string path = PathResolver::resolve(takeString(dir));
  if (!path.empty()) ::mkdir(path.c_str(), 0777);
}

void DeleteDir(ScriptString* dir) {
  const std::string path = PathResolver::resolve(takeString(dir));
  // rmdir removes only an empty folder; a failure is not reported to the script.
  if (!path.empty()) ::rmdir(path.c_str());
}

// Gives 0 for a missing file or a folder, and 2147483647 for anything larger than that.
int32_t FileSize(ScriptString* file) {
  struct stat st;
  if (!statPath(PathResolver::resolve(takeString(file)), st) || S_ISDIR(st.st_mode)) return 0;
  return st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
}

int32_t FileType(ScriptString* file) {
  struct stat st;
  if (!statPath(PathResolver::resolve(takeString(file)), st)) return 0;
  // 0 means nothing is there, 2 a folder, and 1 whatever else exists.
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

void CopyFile(ScriptString* file, ScriptString* to) {
  const std::string from = PathResolver::resolve(takeString(file));
  const std::string target = PathResolver::resolve(takeString(to));
  if (from.empty() || target.empty()) return;
  copyRegularFile(from, target);
}

void DeleteFile(ScriptString* file) {
  const std::string path = PathResolver::resolve(takeString(file));
  struct stat st;
  // Through lstat a symbolic link counts as itself, so a link to a folder is deleted while the
  // folder stays.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
}

void RenameFile(ScriptString* file, ScriptString* to) {
  const std::string from = PathResolver::resolve(takeString(file));
  const std::string target = PathResolver::resolve(takeString(to));
  if (from.empty() || target.empty()) return;
  replaceFile(from, target);
}

}  // namespace io

// The service lives in the current host; without one (a command module
// used on its own, as in tools and tests) the module keeps it itself.
bool filesystem_create() {
  // A second call keeps the service already running.
  if (g_fs.fs) return true;
  auto fs = std::make_unique<FileSystem>();
  // Taken before the move below, which leaves fs empty.
  FileSystem* service = fs.get();
  if (Host* host = currentHost()) {
    if (!host->openFileSystem(std::move(fs))) return false;
    g_fs.owner = host;
  } else {
    fs.release();
  }
  g_fs.fs = service;
  return true;
}

// Closes the files, newest first, before the service goes away. Clearing both pointers afterwards
// lets filesystem_create start again.
bool filesystem_destroy() {
  while (!g_fs.files.empty()) closeFile(g_fs.files.back());
  if (g_fs.owner)
    g_fs.owner->closeFileSystem();
  else
    delete g_fs.fs;
  g_fs.fs = nullptr;
  g_fs.owner = nullptr;
  return true;
}

// The mark before a command's name and each argument follows the C++ type, % for int32_t and $ for
// ScriptString*, and no leading mark means no result. Change a signature here together with its
// function.
void filesystem_link(RegisterFn cb) {
  using namespace io;
  cb("%OpenFile$filename", cmd<&OpenFile>());
  cb("%ReadFile$filename", cmd<&ReadFile>());
  cb("%WriteFile$filename", cmd<&WriteFile>());
  cb("CloseFile%file_stream", cmd<&CloseFile>());
  cb("%FilePos%file_stream", cmd<&FilePos>());
  cb("%SeekFile%file_stream%pos", cmd<&SeekFile>());
  cb("%ReadDir$dirname", cmd<&ReadDir>());
  cb("CloseDir%dir", cmd<&CloseDir>());
  cb("$NextFile%dir", cmd<&NextFile>());
  cb("$CurrentDir", cmd<&CurrentDir>());
  cb("ChangeDir$dir", cmd<&ChangeDir>());
  cb("CreateDir$dir", cmd<&CreateDir>());
  cb("DeleteDir$dir", cmd<&DeleteDir>());
  cb("%FileSize$file", cmd<&FileSize>());
  cb("%FileType$file", cmd<&FileType>());
  cb("CopyFile$file$to", cmd<&CopyFile>());
  cb("DeleteFile$file", cmd<&DeleteFile>());
  cb("RenameFile$file$to", cmd<&RenameFile>());
}

}  // namespace vx
