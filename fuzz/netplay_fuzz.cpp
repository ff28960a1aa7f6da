// The game protocol's frame reader and decoder, as a peer's bytes reach them:
// the input is the byte stream of one connection.  Every frame that decodes
// must encode back to the same bytes; nothing else may happen (no crash, no
// allocation beyond the bytes given).
#include <cstdlib>

#include "netplay/netplay.h"

using namespace vx::netplay;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses how the stream is cut into reads.
  const size_t chunk = size ? size_t(data[0] % 64) + 1 : 1;
  FrameReader in;
  std::vector<uint8_t> body;
  for (size_t at = 0; at < size; at += chunk) {
    in.feed(data + at, std::min(chunk, size - at));
    for (;;) {
      const auto st = in.next(body);
      if (st != FrameReader::Status::Frame) {
        if (st == FrameReader::Status::Bad) return 0;  // the peer would be dropped
        break;
      }
      Frame f;
      if (decode(body.data(), body.size(), f) != Parse::Ok) continue;
      if (encodeBody(f) != body) std::abort();
    }
  }
  // The whole input as one browse answer.
  Frame f;
  if (decode(data, size, f) == Parse::Ok && encodeBody(f) != std::vector<uint8_t>(data, data + size)) std::abort();
  return 0;
}
