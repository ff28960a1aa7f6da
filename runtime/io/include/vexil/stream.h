// Byte streams and the script's binary data format.
//
// vxStream is the base of every stream a script can hold: files here, UDP and
// TCP streams in the network module.  Constructing one registers it in the
// handle registry (kStream plus the derived kinds) and destroying it removes
// it, so a stream handle is valid exactly while its stream lives.
//
// Data format on every stream, little-endian: byte = 1 byte, short = 2 bytes,
// int = 4 bytes two's complement, float = 4 bytes IEEE single, string = a
// 4-byte length and the bytes, line = the bytes and CR LF, read up to LF.
#pragma once

#include <cstdint>

#include "vexil/handles.h"

namespace vx {

struct ScriptString;

class vxStream {
 public:
  vxStream(const vxStream&) = delete;
  vxStream& operator=(const vxStream&) = delete;
  virtual ~vxStream();

  // Up to count bytes into buf; the number read (0 at the end, or count <= 0).
  virtual int32_t read(void* buf, int32_t count) = 0;
  // count bytes from buf; the number written.
  virtual int32_t write(const void* buf, int32_t count) = 0;
  // Bytes that can be read without waiting.
  virtual int32_t avail() = 0;
  // Non-zero at the end of the stream.
  virtual int32_t eof() = 0;

  // The script's handle of this stream.
  int32_t handle() const { return handle_; }

  // The live stream under a handle, or null.
  static vxStream* find(int32_t handle);
  // The live stream under a handle, or the runtime error "Stream does not
  // exist" (in every run).
  static vxStream* require(int32_t handle);

 protected:
  // Registers the stream as kStream | extraKinds (kFile, kTcpStream, ...).
  explicit vxStream(uint32_t extraKinds);

 private:
  int32_t handle_;
};

// The stream commands, as registered by stream_link.  Strings passed in are
// consumed; strings returned are new.
namespace io {
int32_t Eof(int32_t stream);
int32_t ReadAvail(int32_t stream);
int32_t ReadByte(int32_t stream);
int32_t ReadShort(int32_t stream);
int32_t ReadInt(int32_t stream);
float ReadFloat(int32_t stream);
ScriptString* ReadString(int32_t stream);
ScriptString* ReadLine(int32_t stream);
void WriteByte(int32_t stream, int32_t value);
void WriteShort(int32_t stream, int32_t value);
void WriteInt(int32_t stream, int32_t value);
void WriteFloat(int32_t stream, float value);
void WriteString(int32_t stream, ScriptString* text);
void WriteLine(int32_t stream, ScriptString* text);
void CopyStream(int32_t src, int32_t dest, int32_t bufferSize);
}  // namespace io

}  // namespace vx
