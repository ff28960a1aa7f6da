// Helpers of the reader tests: chunk-file builders, a library session,
// sample access and a loopback HTTP server.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audsys/audsys.h"
#include "internal/audsys_internal.h"
#include "internal/audsys_readers.h"
#include "vexil/testing/bytes.h"
#include "vexil/testing/files.h"

namespace readers_test {

struct Session {
  bool ok = false;
  Session() {
    AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
    ok = AUDSYS_Startup(44100, 32, AUDSYS_INIT_USEDEFAULTMIDISYNTH);
  }
  ~Session() { AUDSYS_Shutdown(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

using vxtest::Bytes;

using vxtest::readBytes;
using vxtest::TempDir;

// Runs a shell command quietly; true when it succeeded.
inline bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A child process serving a folder over HTTP on 127.0.0.1; the port is
// spread by process id above `portBase` so parallel test runs do not meet.
struct HttpServer {
  pid_t pid = -1;
  int port = 0;
  HttpServer(const std::string& root, int portBase) {
    port = portBase + int(getpid() % 20000);
    pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("python3", "python3", "-m", "http.server", std::to_string(port).c_str(), "--bind", "127.0.0.1",
             "--directory", root.c_str(), nullptr);
      _exit(127);
    }
    // The interpreter can take seconds to start on a busy machine: wait
    // until the port takes connections, so callers need no retry loop.
    for (int i = 0; i < 600 && !listening(); ++i) usleep(50000);
  }
  bool listening() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  }
  ~HttpServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
};

using vxtest::put16be;
using vxtest::put16le;
using vxtest::put32be;
using vxtest::put32le;
using vxtest::putText;

// A chunk file: a header ("RIFF"/"WAVE" or "FORM"/"AIFF") and chunks whose
// sizes may be given explicitly (to lie) and that are padded to even.
struct ChunkFile {
  bool bigEndian;
  Bytes b;
  explicit ChunkFile(bool aiff = false) : bigEndian(aiff) {
    putText(b, aiff ? "FORM" : "RIFF");
    put32(0);
    putText(b, aiff ? "AIFF" : "WAVE");
  }
  void put32(uint32_t v) { bigEndian ? put32be(b, v) : put32le(b, v); }
  ChunkFile& chunk(const char* id, const Bytes& body, int64_t sizeField = -1, bool pad = true) {
    putText(b, id);
    put32(sizeField < 0 ? uint32_t(body.size()) : uint32_t(sizeField));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && (body.size() & 1)) b.push_back(0);
    return *this;
  }
  // The header's size field: the bytes after it, unless told otherwise.
  Bytes done(int64_t riffSize = -1) const {
    Bytes out = b;
    uint32_t v = riffSize < 0 ? uint32_t(out.size() - 8) : uint32_t(riffSize);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
    return out;
  }
};

inline Bytes wavFmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign = 0) {
  Bytes f;
  if (!blockAlign) blockAlign = uint16_t(channels * ((bits + 7) / 8));
  put16le(f, tag);
  put16le(f, channels);
  put32le(f, rate);
  put32le(f, rate * blockAlign);
  put16le(f, blockAlign);
  put16le(f, bits);
  return f;
}

inline Bytes pcm16(const std::vector<int16_t>& v) {
  Bytes b;
  for (int16_t s : v) put16le(b, uint16_t(s));
  return b;
}

inline std::vector<int16_t> ramp(int n, int start = -3000, int step = 37) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = int16_t(start + i * step);
  return v;
}

inline AudioSample* importMemory(const Bytes& file, uint32_t mode = 0x2130) {
  return AUDSYS_Sample_Import(-1, file.data(), mode | AUDSYS_LOADMEMORY, int32_t(file.size()));
}

inline std::vector<int16_t> data16(AudioSample* s) {
  int32_t n = s->length * ((s->mode & AUDSYS_STEREO) ? 2 : 1);
  std::vector<int16_t> v(static_cast<size_t>(n));
  std::memcpy(v.data(), s->data, size_t(n) * 2);
  return v;
}

inline std::vector<int8_t> data8(AudioSample* s) {
  int32_t n = s->length * ((s->mode & AUDSYS_STEREO) ? 2 : 1);
  std::vector<int8_t> v(static_cast<size_t>(n));
  std::memcpy(v.data(), s->data, size_t(n));
  return v;
}

// A memory-image file handle for the reader functions themselves.
struct MemFile {
  SysFile* f;
  explicit MemFile(const Bytes& b) : f(fileOpenEx(b.data(), true, int64_t(b.size()))) {}
  ~MemFile() { fileCloseEx(f); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
};

}  // namespace readers_test
