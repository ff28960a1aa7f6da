/*
 * Implements the handle table: the hash map owns the entries and a small cache holds pointers into
 * it. A lookup that misses the cache searches the map and refills the slot. Removal and clearing
 * drop cached pointers along with the entries, so none dangles.
 */
#include "vexil/handles.h"

#include <algorithm>
#include <limits>

#include "vexil/core.h"

namespace vx {

int32_t HandleRegistry::add(uint32_t kinds, void* object) {
  // Ids grow without reuse; after 2^31 - 1 issues they wrap to 1 and skip any
  // id that is still live.
  for (;;) {
    int32_t id = next_;
    next_ = next_ == std::numeric_limits<int32_t>::max() ? 1 : next_ + 1;
    if (entries_.find(id) == entries_.end()) {
      // Serials keep rising when ids wrap, so they still order by age; the first is 1, leaving 0
      // for unknown.
      entries_.emplace(id, Entry{kinds, object, ++serial_});
      return id;
    }
  }
}

const HandleRegistry::Entry* HandleRegistry::lookupTable(int32_t id) const {
  Cached& c = cache_[uint32_t(id) % kCacheSlots];
  auto it = entries_.find(id);
  if (it == entries_.end()) return nullptr;
  // Ids 64 apart share a slot: finding 65 evicts 1.
  c = {id, &it->second};
  return c.entry;
}

void HandleRegistry::forget(int32_t id) {
  Cached& c = cache_[uint32_t(id) % kCacheSlots];
  // The slot may hold another id, which stays cached.
  if (c.id == id) c = {};
}

void HandleRegistry::remove(int32_t id) {
  forget(id);
  entries_.erase(id);
}

uint64_t HandleRegistry::serial(int32_t id) const {
  const Entry* e = lookup(id);
  return e ? e->serial : 0;
}

int32_t HandleRegistry::idOf(const void* object, uint32_t kind) const {
  for (const auto& [id, e] : entries_)
    if (e.object == object && (e.kinds & kind) == kind) return id;
  return 0;
}

std::vector<int32_t> HandleRegistry::ids(uint32_t kind) const {
  std::vector<std::pair<uint64_t, int32_t>> found;
  for (const auto& [id, e] : entries_)
    if ((e.kinds & kind) == kind) found.emplace_back(e.serial, id);
  // Serials are unique, so ids never decide the order.
  std::sort(found.begin(), found.end());
  std::vector<int32_t> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(f.second);
  return out;
}

void HandleRegistry::clear() {
  cache_.fill({});
  entries_.clear();
  next_ = 1;
  serial_ = 0;
}

void missingHandle(const char* missing) { runtimeError(missing); }

}  // namespace vx
