// Writers that build tracker song files byte by byte from a small
// description, for the song tests and the fuzz seeds: samples as sine,
// square or noise, patterns as rows of cells.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tracker_test {

using Bytes = std::vector<uint8_t>;

enum class Wave { Sine, Square, Noise };
enum class Loop { None, Forward, PingPong };

struct SampleSpec {
  Wave wave = Wave::Sine;
  int32_t length = 2000;  // frames
  int32_t cycle = 32;     // frames per cycle (sine, square)
  bool wide = false;      // 16-bit (formats that have it)
  Loop loop = Loop::Forward;
  int32_t loopStart = 0, loopLength = 0;  // 0 length: the whole sample
  int32_t volume = 64;
  int32_t finetune = 0;   // MOD nibble
  int32_t c4rate = 8363;  // S3M
  int32_t amplitude = 100;  // percent of full scale
};

// Full-scale 16-bit values; 8-bit formats keep the high byte.
inline std::vector<int16_t> sampleValues(const SampleSpec& s) {
  std::vector<int16_t> v(size_t(std::max(0, s.length)));
  uint32_t noise = 0x1234567u;
  const double amp = 32767.0 * s.amplitude / 100.0;
  for (size_t i = 0; i < v.size(); ++i) {
    double x = 0;
    switch (s.wave) {
      case Wave::Sine: x = std::sin(2.0 * M_PI * double(i) / s.cycle); break;
      case Wave::Square: x = (int32_t(i) % s.cycle) < s.cycle / 2 ? 1.0 : -1.0; break;
      case Wave::Noise:
        noise = noise * 1664525u + 1013904223u;
        x = double(int32_t(noise >> 16) - 32768) / 32768.0;
        break;
    }
    v[i] = int16_t(std::lround(x * amp));
  }
  return v;
}

struct Cell {
  uint8_t note = 0;        // MOD: 0 none, else a ProTracker period index (see modPeriod)
  uint8_t instrument = 0;  // 1-based, 0 none
  uint8_t volume = 0;      // volume column where the format has one
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct PatternSpec {
  int32_t rows = 64;
  // rows x channels; missing rows and channels are empty cells.
  std::vector<std::vector<Cell>> cells;
  Cell& at(int32_t row, int32_t channel) {
    if (cells.size() <= size_t(row)) cells.resize(size_t(row) + 1);
    auto& r = cells[size_t(row)];
    if (r.size() <= size_t(channel)) r.resize(size_t(channel) + 1);
    return r[size_t(channel)];
  }
  Cell cell(int32_t row, int32_t channel) const {
    if (size_t(row) >= cells.size() || size_t(channel) >= cells[size_t(row)].size()) return {};
    return cells[size_t(row)][size_t(channel)];
  }
};

struct SongSpec {
  std::string title = "test song";
  int32_t channels = 4;
  std::vector<SampleSpec> samples;
  std::vector<uint8_t> orders = {0};
  std::vector<PatternSpec> patterns;
  int32_t speed = 6, tempo = 125;
};

inline void putBE16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// ---- MOD ------------------------------------------------------------------------
// The ProTracker periods of finetune 0, C-1 .. B-3.
inline uint16_t modPeriod(int32_t index) {
  static const uint16_t kTable[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                      428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                      214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  return kTable[std::clamp(index, 0, 35)];
}

// A 31-sample MOD.  Cell notes are period indexes + 1 into modPeriod (0 =
// no note).  `signature` replaces the one the channel count gives.
inline Bytes writeMod(const SongSpec& song, const char* signature = nullptr) {
  const int32_t ch = song.channels;
  int32_t patterns = 0;
  for (uint8_t o : song.orders) patterns = std::max<int32_t>(patterns, o + 1);
  patterns = std::max<int32_t>(patterns, int32_t(song.patterns.size()));
  Bytes b(1084 + size_t(patterns) * 64 * size_t(ch) * 4, 0);
  std::memcpy(b.data(), song.title.c_str(), std::min<size_t>(20, song.title.size()));
  std::vector<Bytes> data;
  for (size_t i = 0; i < 31; ++i) {
    const size_t h = 20 + i * 30;
    if (i >= song.samples.size()) continue;
    const SampleSpec& s = song.samples[i];
    std::snprintf(reinterpret_cast<char*>(&b[h]), 22, "sample %zu", i + 1);
    const int32_t words = s.length / 2;
    putBE16(b, h + 22, uint32_t(words));
    b[h + 24] = uint8_t(s.finetune & 15);
    b[h + 25] = uint8_t(s.volume);
    const int32_t loopLen = s.loopLength ? s.loopLength : s.length - s.loopStart;
    putBE16(b, h + 26, s.loop == Loop::None ? 0 : uint32_t(s.loopStart / 2));
    putBE16(b, h + 28, s.loop == Loop::None ? 1 : uint32_t(loopLen / 2));
    Bytes d;
    for (int16_t v : sampleValues(s)) d.push_back(uint8_t(v >> 8));
    d.resize(size_t(words) * 2);
    data.push_back(d);
  }
  b[950] = uint8_t(song.orders.size());
  b[951] = 127;
  for (size_t i = 0; i < song.orders.size() && i < 128; ++i) b[952 + i] = song.orders[i];
  std::string sig = signature ? signature
                    : ch == 4 ? "M.K."
                    : ch == 6 ? "6CHN"
                    : ch == 8 ? "8CHN"
                              : std::to_string(ch / 10) + std::to_string(ch % 10) + "CH";
  std::memcpy(&b[1080], sig.data(), std::min<size_t>(4, sig.size()));
  for (int32_t p = 0; p < int32_t(song.patterns.size()); ++p) {
    for (int32_t r = 0; r < 64; ++r) {
      for (int32_t c = 0; c < ch; ++c) {
        const Cell cell = song.patterns[size_t(p)].cell(r, c);
        const size_t at = 1084 + ((size_t(p) * 64 + size_t(r)) * size_t(ch) + size_t(c)) * 4;
        const uint32_t period = cell.note ? modPeriod(cell.note - 1) : 0;
        b[at] = uint8_t((cell.instrument & 0xF0) | (period >> 8));
        b[at + 1] = uint8_t(period);
        b[at + 2] = uint8_t(((cell.instrument & 15) << 4) | (cell.effect & 15));
        b[at + 3] = cell.param;
      }
    }
  }
  for (const Bytes& d : data) b.insert(b.end(), d.begin(), d.end());
  return b;
}

}  // namespace tracker_test
