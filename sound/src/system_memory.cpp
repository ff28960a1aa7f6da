// Library memory with accounting.  Every block carries a 16-byte header that
// holds its size, so frees and reallocations keep the counters exact.
#include <cstdlib>
#include <cstring>

#include "internal/audsys_internal.h"

namespace {

// Serves zero-filled blocks from the C heap and counts bytes and blocks in use, with their peaks,
// in the pool the caller passes or the default one. Each block's size sits in front of the
// caller's pointer, so resizing and freeing step back over it to learn what to take off the
// counters. The header does not record the pool, so a block must be resized and freed with the
// pool it came from.
constexpr size_t kHeader = 16;

// A failed exchange reloads `old`, so the loop ends once another thread has stored a higher peak.
void raisePeak(std::atomic<int64_t>& peak, int64_t value) {
  int64_t old = peak.load(std::memory_order_relaxed);
  while (value > old && !peak.compare_exchange_weak(old, value, std::memory_order_relaxed)) {
  }
}

void account(MemPool* pool, int64_t bytes, int64_t blocks) {
  int64_t b = pool->bytesInUse.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t n = pool->blocksInUse.fetch_add(blocks, std::memory_order_relaxed) + blocks;
  raisePeak(pool->bytesPeak, b);
  raisePeak(pool->blocksPeak, n);
}

}  // namespace

MemPool* memDefaultPool() { return &audsys().pool; }

void* memAlloc(MemPool* pool, size_t size, const char*, int) {
  if (!pool) pool = memDefaultPool();
  if (size > (size_t(1) << 40)) return nullptr;
  auto* raw = static_cast<uint8_t*>(std::calloc(1, size + kHeader));
  if (!raw) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  account(pool, int64_t(size), 1);
  return raw + kHeader;
}

void* memRealloc(MemPool* pool, void* block, size_t size, const char* file, int line) {
  if (!pool) pool = memDefaultPool();
  if (!block) return memAlloc(pool, size, file, line);
  if (size > (size_t(1) << 40)) return nullptr;
  uint8_t* raw = static_cast<uint8_t*>(block) - kHeader;
  size_t old;
  std::memcpy(&old, raw, sizeof old);
  auto* now = static_cast<uint8_t*>(std::realloc(raw, size + kHeader));
  if (!now) return nullptr;
  // realloc leaves grown bytes undefined: from 100 to 150, bytes 100 to 149 are cleared here and
  // 50 added below.
  if (size > old) std::memset(now + kHeader + old, 0, size - old);
  std::memcpy(now, &size, sizeof size);
  account(pool, int64_t(size) - int64_t(old), 0);
  return now + kHeader;
}

void memFree(MemPool* pool, void* block, const char*, int) {
  if (!block) return;
  if (!pool) pool = memDefaultPool();
  uint8_t* raw = static_cast<uint8_t*>(block) - kHeader;
  size_t size;
  std::memcpy(&size, raw, sizeof size);
  account(pool, -int64_t(size), -1);
  std::free(raw);
}

void memInit() { dspChainReset(); }
