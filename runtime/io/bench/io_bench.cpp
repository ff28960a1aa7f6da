// Typed stream I/O and bulk reads through the script commands, against plain
// stdio doing the same work on the same file in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vexil/bank.h"
#include "vexil/filesystem.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"

namespace {

// Times three workloads twice, once through the script commands and once through stdio: writing
// ints one by one, reading them back one by one, and reading a large file in chunks. Opening and
// closing the file are part of each timed pass, while creating the input files and the modules is
// not. Each pair moves the same number of bytes, so the reported rates can be compared directly.
constexpr int kInts = 1 << 16;                 // 256 KiB of ints per pass
constexpr int kBulkBytes = 16 << 20;           // 16 MiB file for bulk reads
constexpr int kChunk = 64 << 10;

// The process id keeps parallel runs apart, the tag keeps the benchmarks of one run apart.
std::string tempName(const char* tag) { return "/tmp/vxio_bench_" + std::to_string(getpid()) + "_" + tag; }

// Keeps both modules up for one benchmark; they are destroyed in reverse order of creation. It
// must exist before the first file or bank command.
struct Module {
  Module() { vx::filesystem_create(); vx::bank_create(); }
  ~Module() { vx::bank_destroy(); vx::filesystem_destroy(); }
};

void BM_WriteInt_Vexil(benchmark::State& state) {
  Module m;
  const std::string path = tempName("wi");
  for (auto _ : state) {
    int32_t f = vx::io::WriteFile(vx::newString(path));
    // One command call per value, so the cost of each call is measured along with the I/O.
    for (int i = 0; i < kInts; ++i) vx::io::WriteInt(f, i);
    vx::io::CloseFile(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kInts * 4);
  std::remove(path.c_str());
}

void BM_WriteInt_Stdio(benchmark::State& state) {
  const std::string path = tempName("ws");
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int i = 0; i < kInts; ++i) {
      int32_t v = i;
      // One fwrite per int mirrors the one WriteInt call per value.
      std::fwrite(&v, 4, 1, f);
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kInts * 4);
  std::remove(path.c_str());
}

// Writes the whole file before timing starts and returns its path; the caller removes it.
std::string makeFile(const char* tag, size_t bytes) {
  const std::string path = tempName(tag);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<char> data(bytes);
  // A repeating pattern cut to one byte: index 9 gives 279, stored as 23.
  for (size_t i = 0; i < bytes; ++i) data[i] = char(i * 31);
  std::fwrite(data.data(), 1, bytes, f);
  std::fclose(f);
  return path;
}

void BM_ReadInt_Vexil(benchmark::State& state) {
  Module m;
  const std::string path = makeFile("ri", kInts * 4);
  int64_t sum = 0;
  for (auto _ : state) {
    int32_t f = vx::io::ReadFile(vx::newString(path));
    for (int i = 0; i < kInts; ++i) sum += vx::io::ReadInt(f);
    vx::io::CloseFile(f);
  }
  // Uses the sum, so the compiler cannot drop the additions as dead work.
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(int64_t(state.iterations()) * kInts * 4);
  std::remove(path.c_str());
}

void BM_ReadInt_Stdio(benchmark::State& state) {
  const std::string path = makeFile("rs", kInts * 4);
  int64_t sum = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    for (int i = 0; i < kInts; ++i) {
      int32_t v = 0;
      std::fread(&v, 4, 1, f);
      sum += v;
    }
    std::fclose(f);
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(int64_t(state.iterations()) * kInts * 4);
  std::remove(path.c_str());
}

void BM_ReadBytes_Vexil(benchmark::State& state) {
  Module m;
  const std::string path = makeFile("rb", kBulkBytes);
  // Made once outside the timed loop; each read overwrites it from offset 0.
  int32_t bank = vx::io::CreateBank(kChunk);
  for (auto _ : state) {
    int32_t f = vx::io::ReadFile(vx::newString(path));
    // The first short read ends the loop. 16 MiB is exactly 256 chunks of 64 KiB, so a pass makes
    // 256 full reads and one more that finds the end.
    while (vx::io::ReadBytes(bank, f, 0, kChunk) == kChunk) {
    }
    vx::io::CloseFile(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBulkBytes);
  std::remove(path.c_str());
}

void BM_ReadBytes_Stdio(benchmark::State& state) {
  const std::string path = makeFile("rbs", kBulkBytes);
  std::vector<char> buf(kChunk);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    while (std::fread(buf.data(), 1, kChunk, f) == size_t(kChunk)) {
    }
    std::fclose(f);
  }
  // Makes the compiler treat memory as used here, since nothing else looks at the buffer.
  benchmark::ClobberMemory();
  state.SetBytesProcessed(int64_t(state.iterations()) * kBulkBytes);
  std::remove(path.c_str());
}

// Benchmarks run in the order of registration, which puts each stdio figure right below its
// counterpart.
BENCHMARK(BM_WriteInt_Vexil);
BENCHMARK(BM_WriteInt_Stdio);
BENCHMARK(BM_ReadInt_Vexil);
BENCHMARK(BM_ReadInt_Stdio);
BENCHMARK(BM_ReadBytes_Vexil);
BENCHMARK(BM_ReadBytes_Stdio);

}  // namespace

BENCHMARK_MAIN();
