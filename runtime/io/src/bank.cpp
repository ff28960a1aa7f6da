// The bank command module.
//
// Offsets: debug runs check every access against the bank's size and raise
// "Offset out of range".  Other runs make no such check, as scripts expect,
// but still never touch memory outside the bank: an access that lies wholly
// inside the allocated capacity is made (the bytes past the size included);
// anything reaching beyond it reads 0 and writes nothing, and transfers
// (CopyBank, ReadBytes, WriteBytes) are cut short at the capacity.
#include "vexil/bank.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "vexil/core.h"
#include "vexil/handles.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/stream.h"

namespace vx {

namespace {

std::vector<int32_t> g_banks;  // live banks, oldest first

size_t roundUp16(size_t n) { return (n + 15) & ~size_t(15); }

uint8_t* allocZeroed(size_t n) {
  if (n == 0) return nullptr;
  auto* p = static_cast<uint8_t*>(std::calloc(n, 1));
  if (!p) throw std::bad_alloc();
  return p;
}

vxBank* requireBank(int32_t handle) { return require<vxBank>(handle, kBank, "vxBank does not exist"); }

// The w bytes at offset, or null when a run that is not a debug run reaches
// outside the capacity.
uint8_t* at(vxBank* b, int32_t offset, int32_t w) {
  if (debugRun()) {
    if (offset < 0 || int64_t(offset) + w - 1 >= b->size) runtimeError("Offset out of range");
    return b->data + offset;
  }
  if (offset < 0 || uint64_t(offset) + uint64_t(w) > b->capacity) return nullptr;
  return b->data + offset;
}

// A transfer of count bytes at offset: checked in debug runs, cut to the
// capacity in others.  The count that may be moved (0 for none).
int32_t span(vxBank* b, int32_t offset, int32_t count) {
  if (debugRun()) {
    if (offset < 0 || int64_t(offset) + count - 1 >= b->size) runtimeError("Offset out of range");
    return std::max(count, 0);
  }
  if (offset < 0 || uint64_t(offset) > b->capacity || count <= 0) return 0;
  return int32_t(std::min<uint64_t>(uint64_t(count), b->capacity - uint64_t(offset)));
}

void freeBank(int32_t handle) {
  auto* b = handles().get<vxBank>(handle, kBank);
  auto it = std::find(g_banks.begin(), g_banks.end(), handle);
  if (!b || it == g_banks.end()) return;
  g_banks.erase(it);
  handles().remove(handle);
  std::free(b->data);
  delete b;
}

}  // namespace

vxBank* findBank(int32_t handle) { return handles().get<vxBank>(handle, kBank); }

namespace io {

int32_t CreateBank(int32_t size) {
  size = std::max(size, 0);
  auto b = std::make_unique<vxBank>();
  b->capacity = roundUp16(size_t(size));
  b->data = allocZeroed(b->capacity);
  b->size = size;
  const int32_t id = handles().add(kBank, b.get());
  b.release();
  g_banks.push_back(id);
  return id;
}

void FreeBank(int32_t bank) { freeBank(bank); }

int32_t BankSize(int32_t bank) { return requireBank(bank)->size; }

void ResizeBank(int32_t bank, int32_t size) {
  vxBank* b = requireBank(bank);
  const size_t n = size_t(std::max(size, 0));
  if (n > b->capacity) {
    size_t capacity = b->capacity * 3 / 2;
    if (capacity < n) capacity = n;
    capacity = roundUp16(capacity);
    uint8_t* data = allocZeroed(capacity);  // zero past the old size
    if (b->size > 0) std::memcpy(data, b->data, size_t(b->size));
    std::free(b->data);
    b->data = data;
    b->capacity = capacity;
  } else if (n > size_t(b->size)) {
    std::memset(b->data + b->size, 0, n - size_t(b->size));
  }
  b->size = int32_t(n);
}

void CopyBank(int32_t srcBank, int32_t srcOffset, int32_t destBank, int32_t destOffset, int32_t count) {
  vxBank* src = requireBank(srcBank);
  vxBank* dest = requireBank(destBank);
  const int32_t n = std::min(span(src, srcOffset, count), span(dest, destOffset, count));
  if (n > 0) std::memmove(dest->data + destOffset, src->data + srcOffset, size_t(n));
}

int32_t PeekByte(int32_t bank, int32_t offset) {
  const uint8_t* p = at(requireBank(bank), offset, 1);
  return p ? *p : 0;
}

int32_t PeekShort(int32_t bank, int32_t offset) {
  uint16_t v = 0;
  if (const uint8_t* p = at(requireBank(bank), offset, 2)) std::memcpy(&v, p, 2);
  return v;
}

int32_t PeekInt(int32_t bank, int32_t offset) {
  int32_t v = 0;
  if (const uint8_t* p = at(requireBank(bank), offset, 4)) std::memcpy(&v, p, 4);
  return v;
}

float PeekFloat(int32_t bank, int32_t offset) {
  float v = 0.0f;
  if (const uint8_t* p = at(requireBank(bank), offset, 4)) std::memcpy(&v, p, 4);
  return v;
}

void PokeByte(int32_t bank, int32_t offset, int32_t value) {
  if (uint8_t* p = at(requireBank(bank), offset, 1)) *p = uint8_t(value);
}

void PokeShort(int32_t bank, int32_t offset, int32_t value) {
  const uint16_t v = uint16_t(value);
  if (uint8_t* p = at(requireBank(bank), offset, 2)) std::memcpy(p, &v, 2);
}

void PokeInt(int32_t bank, int32_t offset, int32_t value) {
  if (uint8_t* p = at(requireBank(bank), offset, 4)) std::memcpy(p, &value, 4);
}

void PokeFloat(int32_t bank, int32_t offset, float value) {
  if (uint8_t* p = at(requireBank(bank), offset, 4)) std::memcpy(p, &value, 4);
}

int32_t ReadBytes(int32_t bank, int32_t stream, int32_t offset, int32_t count) {
  vxBank* b = requireBank(bank);
  vxStream* s = vxStream::require(stream);
  const int32_t n = span(b, offset, count);
  return n > 0 ? s->read(b->data + offset, n) : 0;
}

int32_t WriteBytes(int32_t bank, int32_t stream, int32_t offset, int32_t count) {
  vxBank* b = requireBank(bank);
  vxStream* s = vxStream::require(stream);
  const int32_t n = span(b, offset, count);
  return n > 0 ? s->write(b->data + offset, n) : 0;
}

int32_t CallDLL(ScriptString* dllName, ScriptString* funcName, int32_t inBank, int32_t outBank) {
  const std::string library = takeString(dllName);
  const std::string procedure = takeString(funcName);
  vxBank* in = inBank ? requireBank(inBank) : nullptr;
  vxBank* out = outBank ? requireBank(outBank) : nullptr;
  return callDll(library, procedure, in ? in->data : nullptr, in ? in->size : 0, out ? out->data : nullptr,
                 out ? out->size : 0);
}

}  // namespace io

bool bank_create() { return true; }

bool bank_destroy() {
  while (!g_banks.empty()) freeBank(g_banks.back());
  closeDlls();
  return true;
}

void bank_link(RegisterFn cb) {
  using namespace io;
  cb("%CreateBank%size=0", cmd<&CreateBank>());
  cb("FreeBank%bank", cmd<&FreeBank>());
  cb("%BankSize%bank", cmd<&BankSize>());
  cb("ResizeBank%bank%size", cmd<&ResizeBank>());
  cb("CopyBank%src_bank%src_offset%dest_bank%dest_offset%count", cmd<&CopyBank>());
  cb("%PeekByte%bank%offset", cmd<&PeekByte>());
  cb("%PeekShort%bank%offset", cmd<&PeekShort>());
  cb("%PeekInt%bank%offset", cmd<&PeekInt>());
  cb("#PeekFloat%bank%offset", cmd<&PeekFloat>());
  cb("PokeByte%bank%offset%value", cmd<&PokeByte>());
  cb("PokeShort%bank%offset%value", cmd<&PokeShort>());
  cb("PokeInt%bank%offset%value", cmd<&PokeInt>());
  cb("PokeFloat%bank%offset#value", cmd<&PokeFloat>());
  cb("%ReadBytes%bank%file%offset%count", cmd<&ReadBytes>());
  cb("%WriteBytes%bank%file%offset%count", cmd<&WriteBytes>());
  cb("%CallDLL$dll_name$func_name%in_bank=0%out_bank=0", cmd<&CallDLL>());
}

}  // namespace vx
