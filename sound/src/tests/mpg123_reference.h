// libmpg123 as the reference decoder of the MPEG tests and benchmark: the
// samples of a whole file, nothing trimmed (the encoder's delay and padding
// are not cut off), 16-bit interleaved.
#pragma once

#include <mpg123.h>

#include <cstdint>
#include <vector>

// `channels` 1 or 2 asks for 44.1 kHz 16-bit output of that many channels;
// 0 takes the file's own format.  Empty when libmpg123 cannot start.
inline std::vector<int16_t> mpg123Samples(const std::vector<uint8_t>& file, int channels = 0) {
  std::vector<int16_t> out;
  mpg123_init();
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (!h) return out;
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (channels) {
    mpg123_format_none(h);
    mpg123_format(h, 44100, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  mpg123_open_feed(h);
  mpg123_feed(h, file.data(), file.size());
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    size_t done = 0;
    const int r = mpg123_read(h, buf.data(), buf.size(), &done);
    const auto* p = reinterpret_cast<const int16_t*>(buf.data());
    out.insert(out.end(), p, p + done / 2);
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
  }
  mpg123_delete(h);
  return out;
}
