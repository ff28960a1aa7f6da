// Files, folder listings and the plain file-system operations.
#pragma once

#include <ext/stdio_filebuf.h>

#include <cstdint>
#include <ios>
#include <memory>
#include <string>
#include <vector>

#include "vexil/host.h"
#include "vexil/stream.h"

namespace vx {

// A file opened by a script: a stream over a binary file buffer (the
// standard library's, on a descriptor we open, so the file can be asked its
// size).  Registered
// as kStream | kFile.  Names given to open() are host paths (already through
// PathResolver).
class vxFile final : public vxStream {
 public:
  // Opens a file; null when it cannot be opened or is a folder.  Mode: in
  // (read), out|trunc (write), in|out (read and write, never creates).
  static vxFile* open(const std::string& hostPath, std::ios::openmode mode);
  ~vxFile() override;

  int32_t read(void* buf, int32_t count) override;
  int32_t write(const void* buf, int32_t count) override;
  int32_t avail() override;
  int32_t eof() override;

  // Positions from the start; -1 when the seek fails; larger than
  // 2^31 - 1 reads as 2^31 - 1.
  int32_t position();
  int32_t seek(int32_t pos);

 private:
  using FileBuf = __gnu_cxx::stdio_filebuf<char>;
  explicit vxFile(std::unique_ptr<FileBuf> buf);
  std::unique_ptr<FileBuf> buf_;
};

// The file-system service: the folder listings a script has open.  The
// filesystem module opens it in the current host, which keeps it for the
// run.
class FileSystem final : public Service {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  ~FileSystem() override;  // closes every listing still open

  // A listing of a folder (script name), as a kDirectory handle; 0 when the
  // folder cannot be read.
  int32_t openDir(const std::string& scriptName);
  // Closes a listing; an unknown handle is ignored.
  void closeDir(int32_t dir);
  // The next entry's name; "" once the listing is exhausted.  A handle that
  // is not an open listing raises "Directory does not exist".
  std::string nextFile(int32_t dir);

 private:
  struct Directory {
    std::vector<std::string> names;  // ".", "..", then the rest by name
    size_t next = 0;
  };
  std::vector<int32_t> open_;  // handles of open listings
};

// The filesystem commands, as registered by filesystem_link.
namespace io {
int32_t OpenFile(ScriptString* filename);
int32_t ReadFile(ScriptString* filename);
int32_t WriteFile(ScriptString* filename);
void CloseFile(int32_t file);
int32_t FilePos(int32_t file);
int32_t SeekFile(int32_t file, int32_t pos);
int32_t ReadDir(ScriptString* dirname);
void CloseDir(int32_t dir);
ScriptString* NextFile(int32_t dir);
ScriptString* CurrentDir();
void ChangeDir(ScriptString* dir);
void CreateDir(ScriptString* dir);
void DeleteDir(ScriptString* dir);
int32_t FileSize(ScriptString* file);
int32_t FileType(ScriptString* file);
void CopyFile(ScriptString* file, ScriptString* to);
void DeleteFile(ScriptString* file);
// Moves a file to a new name in one step, replacing the file there; its
// bytes are on disk before the name changes.  A program that writes a new
// version beside a file it keeps and renames it over the old one never
// leaves the name without one whole version.
void RenameFile(ScriptString* file, ScriptString* to);
}  // namespace io

}  // namespace vx
