// The runtime's typed reads: a script reading a stream of outside bytes with
// ReadByte/Short/Int/Float/String/Line and ReadBytes into a bank, and
// addressing that bank with offsets and sizes taken from the same bytes.  The
// input is both the program (one operation byte, then its arguments, all
// read through the stream commands) and the data.  A runtime error is the
// script's answer to a bad offset; anything else must not happen.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vexil/bank.h"
#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/stream.h"

using namespace vx;

namespace {

class BytesStream final : public vxStream {
 public:
  BytesStream(const uint8_t* data, size_t size) : vxStream(0), data_(data), size_(size) {}
  int32_t read(void* buf, int32_t count) override {
    if (count <= 0) return 0;
    const size_t n = std::min(size_t(count), size_ - pos_);
    std::memcpy(buf, data_ + pos_, n);
    pos_ += n;
    return int32_t(n);
  }
  int32_t write(const void*, int32_t count) override { return count; }
  int32_t avail() override { return int32_t(std::min<size_t>(size_ - pos_, INT32_MAX)); }
  int32_t eof() override { return pos_ == size_ ? 1 : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void step(int32_t bank, int32_t other, int32_t st) {
  // Offsets mostly near the bank, sometimes anywhere.
  auto offset = [&] {
    const int32_t v = io::ReadByte(st);
    return v < 200 ? v - 8 : io::ReadInt(st);
  };
  switch (io::ReadByte(st) % 16) {
    case 0: (void)io::ReadShort(st); break;
    case 1: (void)io::ReadInt(st); break;
    case 2: (void)io::ReadFloat(st); break;
    case 3: freeString(io::ReadString(st)); break;
    case 4: freeString(io::ReadLine(st)); break;
    case 5: (void)io::ReadAvail(st); break;
    case 6: {
      const int32_t at = offset();
      (void)io::ReadBytes(bank, st, at, offset());
      break;
    }
    case 7: (void)io::PeekByte(bank, offset()); break;
    case 8: (void)io::PeekShort(bank, offset()); break;
    case 9: (void)io::PeekInt(bank, offset()); break;
    case 10: (void)io::PeekFloat(bank, offset()); break;
    case 11: {
      const int32_t at = offset();
      io::PokeInt(bank, at, io::ReadInt(st));
      break;
    }
    case 12: io::ResizeBank(bank, io::ReadShort(st) % 512); break;
    case 13: {
      const int32_t from = offset(), to = offset();
      io::CopyBank(bank, from, other, to, offset());
      break;
    }
    case 14: {
      const int32_t from = offset(), to = offset();
      io::CopyBank(bank, from, bank, to, offset());
      break;
    }
    default: {
      const int32_t at = offset();
      io::PokeShort(bank, at, io::ReadShort(st));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytesStream stream(data, size);
  const int32_t st = stream.handle();
  const int32_t bank = io::CreateBank(64), other = io::CreateBank(16);
  for (int i = 0; i < 256 && !io::Eof(st); ++i) {
    try {
      step(bank, other, st);
    } catch (const vxEx&) {
      // A runtime error: the bank and the stream stay usable.
    }
  }
  vxBank* b = findBank(bank);
  if (!b || b->size < 0 || size_t(b->size) > b->capacity) std::abort();
  io::FreeBank(bank);
  io::FreeBank(other);
  return 0;
}
