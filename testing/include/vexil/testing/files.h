// Scratch folders and whole-file reads and writes for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxtest {

// A new, private folder under $TMPDIR (or /tmp), removed with everything in
// it when the object goes.  Throws std::runtime_error when it cannot be made.
class TempDir {
 public:
  // The folder's name starts with `prefix` and "_" (no "." in it: some
  // tests take the first dot of a path for an extension).
  explicit TempDir(std::string_view prefix = "vexil");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing "/".
  const std::string& path() const { return path_; }
  // A name inside the folder: path() + "/" + name.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// A TempDir that is the current folder while it lives; the folder current
// before is current again afterwards.
class WorkDir : public TempDir {
 public:
  explicit WorkDir(std::string_view prefix = "vexil");
  ~WorkDir();

 private:
  std::string previous_;
};

// The whole file.  Throws std::runtime_error naming the file when it cannot
// be opened or read (a missing file never passes for an empty one).
std::string readFile(const std::string& path);
std::vector<uint8_t> readBytes(const std::string& path);

// Replaces the file with `bytes`.  Throws std::runtime_error naming the file
// when it cannot be written in full.
void writeFile(const std::string& path, std::string_view bytes);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vxtest
