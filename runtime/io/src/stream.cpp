// The stream command module: the typed reads and writes that fix the script's
// binary data format, over any live stream.
#include "vexil/stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"

namespace vx {

vxStream::vxStream(uint32_t extraKinds) : handle_(handles().add(kStream | extraKinds, this)) {}

vxStream::~vxStream() { handles().remove(handle_); }

vxStream* vxStream::find(int32_t handle) { return static_cast<vxStream*>(handles().find(handle, kStream)); }

vxStream* vxStream::require(int32_t handle) {
  vxStream* s = find(handle);
  if (!s) runtimeError("Stream does not exist");
  return s;
}

namespace io {

namespace {

// A string's length field may claim anything; it is read in pieces no larger
// than this, so memory grows only with what the stream really delivers.
constexpr int32_t kStringChunk = 1 << 20;
constexpr int32_t kMaxCopyBuffer = 1 << 20;

int32_t readValue(int32_t stream, int32_t width) {
  int32_t v = 0;  // whatever is not read stays 0
  vxStream::require(stream)->read(&v, width);
  return v;
}

void writeRaw(vxStream* s, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    int32_t n = int32_t(std::min<size_t>(size, 0x40000000));
    s->write(p, n);
    p += n;
    size -= size_t(n);
  }
}

}  // namespace

int32_t Eof(int32_t stream) { return vxStream::require(stream)->eof(); }
int32_t ReadAvail(int32_t stream) { return vxStream::require(stream)->avail(); }
int32_t ReadByte(int32_t stream) { return readValue(stream, 1); }
int32_t ReadShort(int32_t stream) { return readValue(stream, 2); }
int32_t ReadInt(int32_t stream) { return readValue(stream, 4); }

float ReadFloat(int32_t stream) {
  float f = 0.0f;
  vxStream::require(stream)->read(&f, 4);
  return f;
}

ScriptString* ReadString(int32_t stream) {
  vxStream* s = vxStream::require(stream);
  int32_t length = 0;
  if (s->read(&length, 4) != 4 || length < 0) return newString();
  std::string text;
  while (int32_t(text.size()) < length) {
    const int32_t want = std::min(kStringChunk, length - int32_t(text.size()));
    const size_t old = text.size();
    text.resize(old + size_t(want));
    if (s->read(text.data() + old, want) != want) return newString();
  }
  return newString(text);
}

ScriptString* ReadLine(int32_t stream) {
  vxStream* s = vxStream::require(stream);
  std::string text;
  char c;
  while (s->read(&c, 1) == 1 && c != '\n')
    if (c != '\r') text += c;
  return newString(text);
}

void WriteByte(int32_t stream, int32_t value) {
  const uint8_t b = uint8_t(value);
  vxStream::require(stream)->write(&b, 1);
}

void WriteShort(int32_t stream, int32_t value) {
  const uint16_t v = uint16_t(value);
  vxStream::require(stream)->write(&v, 2);
}

void WriteInt(int32_t stream, int32_t value) { vxStream::require(stream)->write(&value, 4); }

void WriteFloat(int32_t stream, float value) { vxStream::require(stream)->write(&value, 4); }

void WriteString(int32_t stream, ScriptString* text) {
  const std::string t = takeString(text);
  vxStream* s = vxStream::require(stream);
  const int32_t length = int32_t(t.size());
  s->write(&length, 4);
  writeRaw(s, t.data(), t.size());
}

void WriteLine(int32_t stream, ScriptString* text) {
  std::string t = takeString(text);
  t += "\r\n";
  writeRaw(vxStream::require(stream), t.data(), t.size());
}

void CopyStream(int32_t src, int32_t dest, int32_t bufferSize) {
  vxStream* from = vxStream::require(src);
  vxStream* to = vxStream::require(dest);
  if (bufferSize < 1 || bufferSize > kMaxCopyBuffer) runtimeError("Illegal buffer size");
  std::vector<char> buffer(static_cast<size_t>(bufferSize));
  for (;;) {
    if (from->eof() || to->eof()) break;
    const int32_t got = from->read(buffer.data(), bufferSize);
    if (got > 0) to->write(buffer.data(), got);
    if (got != bufferSize) break;
  }
}

}  // namespace io

// Streams belong to the modules that make them; this one owns nothing.
bool stream_create() { return true; }
bool stream_destroy() { return true; }

void stream_link(RegisterFn cb) {
  using namespace io;
  cb("%Eof%stream", cmd<&Eof>());
  cb("%ReadAvail%stream", cmd<&ReadAvail>());
  cb("%ReadByte%stream", cmd<&ReadByte>());
  cb("%ReadShort%stream", cmd<&ReadShort>());
  cb("%ReadInt%stream", cmd<&ReadInt>());
  cb("#ReadFloat%stream", cmd<&ReadFloat>());
  cb("$ReadString%stream", cmd<&ReadString>());
  cb("$ReadLine%stream", cmd<&ReadLine>());
  cb("WriteByte%stream%byte", cmd<&WriteByte>());
  cb("WriteShort%stream%short", cmd<&WriteShort>());
  cb("WriteInt%stream%int", cmd<&WriteInt>());
  // A float arrives in a floating-point register, so it needs its own entry
  // rather than sharing WriteInt's; it writes the value's four IEEE bytes,
  // little-endian, which ReadFloat reads back unchanged.
  cb("WriteFloat%stream#float", cmd<&WriteFloat>());
  cb("WriteString%stream$string", cmd<&WriteString>());
  cb("WriteLine%stream$string", cmd<&WriteLine>());
  cb("CopyStream%src_stream%dest_stream%buffer_size=16384", cmd<&CopyStream>());
}

}  // namespace vx
