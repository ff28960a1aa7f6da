// Shared between the string pool and the rest of the basic module.
#pragma once

#include <cstddef>

namespace vx::lang {

// Blocks this library allocates (pools, vector storage, array data), so that
// destroying the library frees them all.  Allocation failure is a runtime
// error, never a crash.
void* allocBlock(size_t bytes, const char* what);
void freeBlock(void* block);
void freeAllBlocks();

// Destroys every live string and forgets the pool's blocks (the blocks
// themselves are freed with every other block).
void resetStringPool();

}  // namespace vx::lang
