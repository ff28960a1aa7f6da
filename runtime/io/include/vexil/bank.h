// Banks: raw memory blocks a script addresses by byte offset, and calls into
// shared libraries with banks as their buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

struct ScriptString;

struct vxBank {
  uint8_t* data = nullptr;  // capacity bytes (null when 0)
  int32_t size = 0;         // bytes in use
  size_t capacity = 0;      // bytes allocated, a multiple of 16
};

// The live bank under a handle, or null.
vxBank* findBank(int32_t handle);

// Calls a procedure of a shared library as int32_t(void* in, int32_t inSize,
// void* out, int32_t outSize).  Libraries and procedures are looked up once
// and kept; 0 when either cannot be found.  A name ending in ".dll" is also
// tried as "lib<name>.so" and "<name>.so"; a name without a folder is looked
// for in the program's folder first, then in the system's library path.
int32_t callDll(const std::string& library, const std::string& procedure, void* in, int32_t inSize, void* out,
                int32_t outSize);
// Unloads every library callDll loaded (at the end of a run).
void closeDlls();

// The bank commands, as registered by bank_link.
namespace io {
int32_t CreateBank(int32_t size);
void FreeBank(int32_t bank);
int32_t BankSize(int32_t bank);
void ResizeBank(int32_t bank, int32_t size);
void CopyBank(int32_t srcBank, int32_t srcOffset, int32_t destBank, int32_t destOffset, int32_t count);
int32_t PeekByte(int32_t bank, int32_t offset);
int32_t PeekShort(int32_t bank, int32_t offset);
int32_t PeekInt(int32_t bank, int32_t offset);
float PeekFloat(int32_t bank, int32_t offset);
void PokeByte(int32_t bank, int32_t offset, int32_t value);
void PokeShort(int32_t bank, int32_t offset, int32_t value);
void PokeInt(int32_t bank, int32_t offset, int32_t value);
void PokeFloat(int32_t bank, int32_t offset, float value);
int32_t ReadBytes(int32_t bank, int32_t stream, int32_t offset, int32_t count);
int32_t WriteBytes(int32_t bank, int32_t stream, int32_t offset, int32_t count);
int32_t CallDLL(ScriptString* dllName, ScriptString* funcName, int32_t inBank, int32_t outBank);
}  // namespace io

}  // namespace vx
