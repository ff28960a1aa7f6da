// Script-visible handles.
//
// A script holds objects as 32-bit integers.  They are ids issued by one
// registry of typed entries, increasing and never reused within a run, so a
// stale, freed, foreign or made-up handle is always recognised and never
// dereferenced.  0 means "none".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vx {

// Kind bits; one object may carry several (a file is a Stream and a File).
enum HandleKind : uint32_t {
  kCanvas = 1u << 0,
  kImage = 1u << 1,
  kFont = 1u << 2,
  kMovie = 1u << 3,
  kBank = 1u << 4,
  kStream = 1u << 5,
  kFile = 1u << 6,
  kTcpStream = 1u << 7,
  kUdpStream = 1u << 8,
  kTcpServer = 1u << 9,
  kDirectory = 1u << 10,
  kTimer = 1u << 11,
  kSound = 1u << 12,
  kChannel = 1u << 13,
  kEntity = 1u << 14,
  kBrush = 1u << 15,
  kTexture = 1u << 16,
  kSurface = 1u << 17,
  kPlayer = 1u << 18,
  kMesh = 1u << 19,
};

class HandleRegistry {
 public:
  HandleRegistry() = default;
  // The lookup cache points into this registry's own table.
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  // Registers an object and returns its new id (>= 1).
  int32_t add(uint32_t kinds, void* object);
  // Forgets an id; unknown ids are ignored.
  void remove(int32_t id);
  // The object under id when it carries every bit of `kind`, else null.
  void* find(int32_t id, uint32_t kind) const {
    const Entry* e = lookup(id);
    return e && (e->kinds & kind) == kind ? e->object : nullptr;
  }
  // Creation serial of a live id (0 when unknown): orders objects by age.
  uint64_t serial(int32_t id) const;
  // The id under which an object is registered with `kind`, or 0.
  int32_t idOf(const void* object, uint32_t kind) const;
  // Live ids carrying `kind`, oldest first.
  std::vector<int32_t> ids(uint32_t kind) const;
  size_t size() const { return entries_.size(); }
  // Drops every entry and restarts the ids (between runs).
  void clear();

  template <class T>
  T* get(int32_t id, uint32_t kind) const {
    return static_cast<T*>(find(id, kind));
  }

 private:
  struct Entry {
    uint32_t kinds;
    void* object;
    uint64_t serial;
  };
  // Scripts look the same few handles up over and over (a bank peeked byte
  // by byte, an image drawn every frame): the last entries found, by the low
  // bits of their id, are kept in front of the hash table.  A map's entries
  // stay where they are until erased, so a cached one is valid until its id
  // is removed.
  struct Cached {
    int32_t id = 0;
    const Entry* entry = nullptr;
  };
  static constexpr size_t kCacheSlots = 64;
  const Entry* lookup(int32_t id) const {
    const Cached& c = cache_[uint32_t(id) % kCacheSlots];
    return c.id == id && c.entry ? c.entry : lookupTable(id);
  }
  const Entry* lookupTable(int32_t id) const;
  void forget(int32_t id);

  std::unordered_map<int32_t, Entry> entries_;
  mutable std::array<Cached, kCacheSlots> cache_{};
  int32_t next_ = 1;
  uint64_t serial_ = 0;
};

// The registry of the running program (main thread only).  Inline: script
// commands reach it on every call.
inline HandleRegistry& handles() {
  static HandleRegistry registry;
  return registry;
}

[[noreturn]] void missingHandle(const char* missing);

// The object under a handle, or a runtime error with `missing` ("Image does
// not exist") when the handle is not a live object of that kind.
inline void* requireHandle(int32_t id, uint32_t kind, const char* missing) {
  void* p = handles().find(id, kind);
  if (!p) missingHandle(missing);
  return p;
}

template <class T>
T* require(int32_t id, uint32_t kind, const char* missing) {
  return static_cast<T*>(requireHandle(id, kind, missing));
}

}  // namespace vx
