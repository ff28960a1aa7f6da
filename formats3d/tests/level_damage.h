// Damage for reader tests: truncations, 32-bit fields overwritten with
// hostile values, and seeded random byte damage.  Each variant is handed
// to a callback with a label that names it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vx::e3d::test {

using Bytes = std::vector<uint8_t>;
using DamageSink = std::function<void(const Bytes&, const std::string&)>;

// Every prefix shorter than the file, stepping by `step` bytes.
inline void eachTruncation(const Bytes& file, size_t step, const DamageSink& sink) {
  for (size_t n = 0; n < file.size(); n += step)
    sink(Bytes(file.begin(), file.begin() + std::ptrdiff_t(n)), "prefix " + std::to_string(n));
}

// The 32-bit field at each offset set to 0, −1, 0x7FFFFFFF and the file's
// size + 1 in turn.
inline void eachHostileField(const Bytes& file, const std::vector<size_t>& offsets,
                             const DamageSink& sink) {
  const uint32_t values[4] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, uint32_t(file.size() + 1)};
  for (size_t off : offsets)
    for (uint32_t v : values) {
      Bytes b = file;
      std::memcpy(b.data() + off, &v, 4);
      sink(b, "field at " + std::to_string(off) + " = " + std::to_string(int32_t(v)));
    }
}

// `count` copies with 1 to 8 random bytes changed, from a fixed seed.
inline void eachRandomDamage(const Bytes& file, int count, uint32_t seed,
                             const DamageSink& sink) {
  std::mt19937 gen(seed);
  for (int k = 0; k < count; ++k) {
    Bytes b = file;
    const int n = 1 + int(gen() % 8);
    for (int j = 0; j < n; ++j) b[gen() % b.size()] = uint8_t(gen());
    sink(b, "random " + std::to_string(k));
  }
}

}  // namespace vx::e3d::test
