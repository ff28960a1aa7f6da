/*
 * Gives tests scratch folders, and whole-file reads and writes that throw on failure. TempDir
 * makes a uniquely named folder and removes it with its contents on destruction; WorkDir adds to
 * this by entering the folder and going back at the end. The current folder belongs to the whole
 * process, so a WorkDir changes what relative paths mean in every thread.
 */
#include "vexil/testing/files.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vxtest {
namespace {

// Reads errno, so call it straight after the failing call, before anything else can change it.
std::runtime_error failure(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

std::string currentFolder() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  if (ec) throw std::runtime_error("cannot read the current folder: " + ec.message());
  return p.string();
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "_XXXXXX";
  // mkdtemp replaces the six X characters in place, so tmpl then holds the real name.
  if (!mkdtemp(tmpl.data())) throw failure("cannot make a folder like", tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  // A destructor must not throw, so a failed removal is only printed.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (ec) std::fprintf(stderr, "cannot remove %s: %s\n", path_.c_str(), ec.message().c_str());
}

std::string TempDir::operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

WorkDir::WorkDir(std::string_view prefix) : TempDir(prefix), previous_(currentFolder()) {
  // If this throws, the finished base is still destroyed and removes the folder.
  if (chdir(path().c_str()) != 0) throw failure("cannot enter", path());
}

WorkDir::~WorkDir() {
  // Leave before the base removes the folder.
  if (chdir(previous_.c_str()) != 0) std::perror(("cannot go back to " + previous_).c_str());
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw failure("cannot open", path);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw failure("cannot read", path);
  return bytes;
}

std::vector<uint8_t> readBytes(const std::string& path) {
  const std::string bytes = readFile(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw failure("cannot create", path);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so a late write error shows in the check below.
  out.close();
  if (!out) throw failure("cannot write", path);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace vxtest
