// Damaged copies of a valid file, for the hostile-input tests of every
// reader.  From one seed file it makes:
//   - every truncated prefix (every length for files under 4 KiB, a spread
//     of lengths above),
//   - every listed count or length field set to 0, -1, 0x7FFFFFFF and the
//     file size + 1,
//   - a number of seeded random byte damages (1 to 8 bytes each, with the
//     same seed giving the same copies).
// Each copy is handed to `load`, which must come back: the caller checks
// that what it got is null or a well-formed result.  A load that does not
// come back within the hang guard's limit aborts the test program with the
// damage that caused it, so a hang shows as a failure, not a stuck run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vx::testing3d {

// A count or length field of the seed file: its offset and width (2 or 4
// bytes, little-endian).
struct DamageField {
  size_t offset = 0;
  int width = 4;
};

struct DamageOptions {
  size_t everyPrefixBelow = 4096;  // files shorter than this: every length
  int spreadPrefixes = 200;        // otherwise this many lengths
  int randomDamages = 2000;
  uint32_t seed = 1;
  int hangSeconds = 20;  // one load longer than this is a hang
};

// Aborts the process when one load runs past the limit.
class HangGuard {
 public:
  explicit HangGuard(int seconds) : limit_(seconds), thread_([this] { watch(); }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void begin(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = std::move(what);
    ++serial_;
    running_ = true;
    cv_.notify_all();
  }
  void end() {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    cv_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      if (!running_) {
        cv_.wait(lock);
        continue;
      }
      const uint64_t serial = serial_;
      if (!cv_.wait_for(lock, std::chrono::seconds(limit_),
                        [&] { return done_ || !running_ || serial_ != serial; })) {
        std::fprintf(stderr, "load did not come back: %s\n", what_.c_str());
        std::abort();
      }
    }
  }

  int limit_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false, running_ = false;
  uint64_t serial_ = 0;
  std::string what_;
  std::thread thread_;
};

inline void putField(std::vector<uint8_t>& b, const DamageField& f, uint32_t v) {
  for (int i = 0; i < f.width && f.offset + size_t(i) < b.size(); ++i)
    b[f.offset + size_t(i)] = uint8_t(v >> (8 * i));
}

// Runs `load` on every damaged copy; returns how many copies were made.
inline size_t damageAll(const std::vector<uint8_t>& seed, const std::vector<DamageField>& fields,
                        const std::function<void(std::span<const uint8_t>)>& load,
                        const DamageOptions& o = {}) {
  HangGuard guard(o.hangSeconds);
  size_t made = 0;
  auto run = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
    guard.begin(what);
    load(std::span<const uint8_t>(bytes.data(), bytes.size()));
    guard.end();
    ++made;
  };

  // Truncated prefixes.
  std::vector<size_t> lengths;
  if (seed.size() < o.everyPrefixBelow) {
    for (size_t n = 0; n < seed.size(); ++n) lengths.push_back(n);
  } else {
    for (int i = 0; i < o.spreadPrefixes; ++i)
      lengths.push_back(size_t(double(seed.size()) * i / o.spreadPrefixes));
  }
  for (size_t n : lengths) {
    std::vector<uint8_t> b(seed.begin(), seed.begin() + std::ptrdiff_t(n));
    run(b, "prefix of " + std::to_string(n) + " bytes");
  }

  // The damages below go into one copy of the seed, of the seed's exact
  // size, and are undone after each load: no copy of the whole file each.
  std::vector<uint8_t> b = seed;
  auto undo = [&](size_t at, size_t n) {
    for (size_t i = at; i < at + n && i < b.size(); ++i) b[i] = seed[i];
  };

  // Count and length fields.
  const uint32_t values[] = {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, uint32_t(seed.size() + 1)};
  for (const DamageField& f : fields) {
    for (uint32_t v : values) {
      putField(b, f, v);
      run(b, "field at " + std::to_string(f.offset) + " = " + std::to_string(v));
      undo(f.offset, size_t(f.width));
    }
  }

  // Seeded random byte damage.
  std::mt19937 rng(o.seed);
  size_t at[8];
  for (int i = 0; i < o.randomDamages && !seed.empty(); ++i) {
    const int n = 1 + int(rng() % 8);
    for (int k = 0; k < n; ++k) {
      // The value is drawn before the place.
      const uint8_t v = uint8_t(rng());
      at[k] = rng() % b.size();
      b[at[k]] = v;
    }
    run(b, "random damage " + std::to_string(i) + " of seed " + std::to_string(o.seed));
    for (int k = 0; k < n; ++k) undo(at[k], 1);
  }
  return made;
}

// A scratch file holding `bytes`, for readers that take a file name;
// removed when the object goes.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& suffix) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/vx_damage_" +
            std::to_string(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())) +
            "_" + std::to_string(counter()++) + suffix;
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }
  void write(std::span<const uint8_t> bytes) const {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path_;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::string path_;
};

}  // namespace vx::testing3d
