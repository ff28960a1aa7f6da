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
// writeXm and writeIt store Forward and PingPong differently. writeMod and writeS3m only test for
// None, so there a PingPong sample comes out as a plain loop.
enum class Loop { None, Forward, PingPong };

// One description serves all four writers, and each reads only the fields its format can store.
// Lengths and loop points are in frames; the writers convert them to words (MOD) or bytes (XM)
// where needed.
struct SampleSpec {
  Wave wave = Wave::Sine;
  int32_t length = 2000;  // frames
  // Must not be 0 for sine or square, because both divide by it. Noise ignores it.
  int32_t cycle = 32;     // frames per cycle (sine, square)
  bool wide = false;      // 16-bit (formats that have it)
  Loop loop = Loop::Forward;
  // With loopLength 0 the loop runs from loopStart to the end: length 2000 and loopStart 500 give
  // a loop of 1500 frames.
  int32_t loopStart = 0, loopLength = 0;  // 0 length: the whole sample
  int32_t volume = 64;
  int32_t finetune = 0;   // MOD nibble
  int32_t c4rate = 8363;  // S3M
  // Above 100 the peaks no longer fit the int16_t that sampleValues stores.
  int32_t amplitude = 100;  // percent of full scale
  int32_t relativeNote = 0, pan = 128;  // XM (finetune is XM's signed value there)
};

// Shared by XM and IT although their flag bits differ: the type bits noted here are XM's, while IT
// swaps the meanings of 2 and 4. The writers copy the byte unchanged, so fill it for the format
// being written.
struct EnvelopeSpec {
  std::vector<std::pair<int, int>> points;  // tick, value
  uint8_t type = 0;                          // 1 on, 2 sustain, 4 loop
  int sustain = 0, loopStart = 0, loopEnd = 0;
};

// Read by writeXm only. A sample listed by two instruments is written twice, because an XM
// instrument carries its own sample data.
struct InstrumentSpec {
  std::vector<int> samples;  // indexes into SongSpec::samples
  // Entries are positions in this instrument's own sample list, not indexes into
  // SongSpec::samples. Keys past the end of a short map get 0.
  std::vector<uint8_t> noteMap;  // 96 entries; empty: all the first sample
  EnvelopeSpec volume, pan;
  int fadeout = 0;
  int vibType = 0, vibSweep = 0, vibDepth = 0, vibRate = 0;
};

// Full-scale 16-bit values; 8-bit formats keep the high byte.
inline std::vector<int16_t> sampleValues(const SampleSpec& s) {
  std::vector<int16_t> v(size_t(std::max(0, s.length)));
  // The seed restarts on each call, so the same spec gives the same noise every time.
  uint32_t noise = 0x1234567u;
  const double amp = 32767.0 * s.amplitude / 100.0;
  for (size_t i = 0; i < v.size(); ++i) {
    double x = 0;
    switch (s.wave) {
      case Wave::Sine: x = std::sin(2.0 * M_PI * double(i) / s.cycle); break;
      // High for the first half of a cycle, low for the rest: with cycle 32, frames 0-15 are +1
      // and 16-31 are -1.
      case Wave::Square: x = (int32_t(i) % s.cycle) < s.cycle / 2 ? 1.0 : -1.0; break;
      case Wave::Noise:
        // A linear congruential generator that relies on unsigned wrap-around. Only the upper 16
        // bits are used, since the low bits of such a generator repeat after short periods.
        noise = noise * 1664525u + 1013904223u;
        x = double(int32_t(noise >> 16) - 32768) / 32768.0;
        break;
    }
    v[i] = int16_t(std::lround(x * amp));
  }
  return v;
}

// The encoding of each field depends on the writer, as told above each one. A zero note means no
// note in all of them; S3M and IT store volume plus one, so that volume 0 can still be written.
struct Cell {
  uint8_t note = 0;        // MOD: 0 none, else a ProTracker period index (see modPeriod)
  uint8_t instrument = 0;  // 1-based, 0 none
  uint8_t volume = 0;      // volume column where the format has one
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct PatternSpec {
  // Only writeIt reads this. MOD and S3M patterns are written with 64 rows, and XM takes its
  // counts from XmOptions::rows.
  int32_t rows = 64;
  // rows x channels; missing rows and channels are empty cells.
  std::vector<std::vector<Cell>> cells;
  // Grows the grid to reach the cell, so a later call may move the storage: use the returned
  // reference at once and do not keep it. Row and channel must not be negative.
  Cell& at(int32_t row, int32_t channel) {
    if (cells.size() <= size_t(row)) cells.resize(size_t(row) + 1);
    auto& r = cells[size_t(row)];
    if (r.size() <= size_t(channel)) r.resize(size_t(channel) + 1);
    return r[size_t(channel)];
  }
  // The reading counterpart of at(): it does not grow the grid and gives an empty cell for any
  // place not filled in, so writers can walk the full pattern size.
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
  std::vector<InstrumentSpec> instruments;  // XM; empty: one per sample
};

// Overwrites two bytes that must already exist, and drops whatever lies above 16 bits.
inline void putBE16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// ---- MOD ------------------------------------------------------------------------
// The ProTracker periods of finetune 0, C-1 .. B-3.
inline uint16_t modPeriod(int32_t index) {
  // Twelve entries an octave, and an octave up halves the period: index 0 is 856, index 12 is 428.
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
  // The MOD header holds no pattern count; a reader derives it from the highest order. Space is
  // therefore made for every pattern an order names: orders {0, 3} with two patterns described
  // still give four, the last two left empty.
  for (uint8_t o : song.orders) patterns = std::max<int32_t>(patterns, o + 1);
  patterns = std::max<int32_t>(patterns, int32_t(song.patterns.size()));
  // 1084 is the title (20), 31 sample headers of 30, the order count and the byte after it, 128
  // orders and the 4-byte signature. A row takes 4 bytes per channel.
  Bytes b(1084 + size_t(patterns) * 64 * size_t(ch) * 4, 0);
  std::memcpy(b.data(), song.title.c_str(), std::min<size_t>(20, song.title.size()));
  std::vector<Bytes> data;
  for (size_t i = 0; i < 31; ++i) {
    const size_t h = 20 + i * 30;
    // Unused sample slots keep their zeroed header, since the format has a fixed 31 of them.
    if (i >= song.samples.size()) continue;
    const SampleSpec& s = song.samples[i];
    std::snprintf(reinterpret_cast<char*>(&b[h]), 22, "sample %zu", i + 1);
    // MOD counts lengths and loop points in words of two bytes, so an odd frame is lost: 2001
    // frames become 1000 words.
    const int32_t words = s.length / 2;
    putBE16(b, h + 22, uint32_t(words));
    b[h + 24] = uint8_t(s.finetune & 15);
    b[h + 25] = uint8_t(s.volume);
    const int32_t loopLen = s.loopLength ? s.loopLength : s.length - s.loopStart;
    putBE16(b, h + 26, s.loop == Loop::None ? 0 : uint32_t(s.loopStart / 2));
    // A loop length of one word is how a MOD says that the sample does not loop.
    putBE16(b, h + 28, s.loop == Loop::None ? 1 : uint32_t(loopLen / 2));
    Bytes d;
    for (int16_t v : sampleValues(s)) d.push_back(uint8_t(v >> 8));
    // The data must match the length in the header exactly. Samples are stored back to back
    // without offsets, so one extra byte would shift all that follow.
    d.resize(size_t(words) * 2);
    data.push_back(d);
  }
  b[950] = uint8_t(song.orders.size());
  b[951] = 127;
  for (size_t i = 0; i < song.orders.size() && i < 128; ++i) b[952 + i] = song.orders[i];
  // Channel counts without a fixed signature are spelled with two digits: 10 gives "10CH" and 2
  // gives "02CH".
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
        // Cells lie by pattern, row, then channel. With 4 channels, pattern 1, row 2, channel 3 is
        // at 1084 + ((64 + 2) * 4 + 3) * 4 = 2152.
        const size_t at = 1084 + ((size_t(p) * 64 + size_t(r)) * size_t(ch) + size_t(c)) * 4;
        const uint32_t period = cell.note ? modPeriod(cell.note - 1) : 0;
        // The instrument number is split around the 12-bit period. Instrument 0x12 with period 428
        // (0x1AC) and effect 0xC gives 0x11, 0xAC, 0x2C. The cell's volume has no place here and
        // is ignored.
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

// ---- S3M ------------------------------------------------------------------------
struct S3mOptions {
  // 32 channel settings; empty: channels 0..n-1 enabled, alternating left
  // (0-7) and right (8-15).
  std::vector<uint8_t> settings;
  bool stereo = true;
  // Padded with zeros or cut to 32 bytes.
  std::vector<uint8_t> panTable;  // 32 bytes written after the pointers when given
  uint16_t flags = 0, version = 0x1320;
  uint8_t globalVolume = 64;
  std::vector<uint8_t> rawOrders;  // written as they are when given (254/255 allowed)
  // Changes the type byte only; the PCM header fields and sample data are written all the same.
  std::vector<uint8_t> instrumentTypes;  // 1 PCM by default; 2 an Adlib instrument
};

inline void putLE16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void putLE32(Bytes& b, size_t at, uint32_t v) {
  putLE16(b, at, v & 0xFFFF);
  putLE16(b, at + 2, v >> 16);
}
// S3M pointers count units of 16 bytes, so whatever a pointer names must start on such a boundary.
inline void padTo16(Bytes& b) {
  while (b.size() % 16) b.push_back(0);
}

// Cell notes: 0 none, 255 note cut, else engine note index + 1 (octave x 12
// + semitone + 1); volume: 0 none, else the column's value + 1; effects by
// letter (A = 1).
inline Bytes writeS3m(const SongSpec& song, const S3mOptions& opt = {}) {
  std::vector<uint8_t> settings = opt.settings;
  if (settings.empty()) {
    settings.assign(32, 255);
    // Four channels give the settings 0, 8, 1, 9 and then 255 for unused. Only 16 PCM settings
    // exist, so further channels are dropped.
    for (int32_t c = 0; c < song.channels && c < 16; ++c) settings[size_t(c)] = uint8_t(c % 2 ? 8 + c / 2 : c / 2);
  }
  // Patterns are written for the enabled settings, not for song.channels. With settings 255, 0, 8
  // first, pattern channel 0 goes to file channel 1 and channel 1 to file channel 2.
  std::vector<int32_t> fileChannel;  // pattern channel -> setting index
  for (int i = 0; i < 32; ++i)
    if (settings[size_t(i)] < 16) fileChannel.push_back(i);
  const std::vector<uint8_t> orders = opt.rawOrders.empty() ? song.orders : opt.rawOrders;
  // The order list is kept at an even length; a filler of 255, the end mark, completes an odd one.
  const size_t ordNum = orders.size() + (orders.size() % 2);
  Bytes b(96, 0);
  std::memcpy(b.data(), song.title.c_str(), std::min<size_t>(27, song.title.size()));
  b[28] = 0x1A;
  b[29] = 16;
  putLE16(b, 32, uint32_t(ordNum));
  putLE16(b, 34, uint32_t(song.samples.size()));
  putLE16(b, 36, uint32_t(song.patterns.size()));
  putLE16(b, 38, opt.flags);
  putLE16(b, 40, opt.version);
  // Declares the samples unsigned, which the sample loop at the end must match.
  putLE16(b, 42, 2);
  std::memcpy(&b[44], "SCRM", 4);
  b[48] = opt.globalVolume;
  b[49] = uint8_t(song.speed);
  b[50] = uint8_t(song.tempo);
  b[51] = uint8_t(opt.stereo ? 0xB0 : 0x30);
  // 252 tells a reader that a pan table follows the pointers.
  b[53] = opt.panTable.empty() ? 0 : 252;
  for (int i = 0; i < 32; ++i) b[size_t(64 + i)] = settings[size_t(i)];
  for (size_t i = 0; i < ordNum; ++i) b.push_back(i < orders.size() ? orders[i] : 255);
  const size_t insPtr = b.size();
  // Reserves both pointer tables, which are filled in as the positions of headers and patterns
  // become known.
  b.resize(b.size() + 2 * song.samples.size() + 2 * song.patterns.size(), 0);
  const size_t patPtr = insPtr + 2 * song.samples.size();
  if (!opt.panTable.empty()) {
    Bytes pans = opt.panTable;
    pans.resize(32, 0);
    b.insert(b.end(), pans.begin(), pans.end());
  }
  // Headers are placed before the patterns but completed after them, when the position of the
  // sample data is known.
  std::vector<size_t> headers;
  for (size_t i = 0; i < song.samples.size(); ++i) {
    padTo16(b);
    headers.push_back(b.size());
    putLE16(b, insPtr + 2 * i, uint32_t(b.size() / 16));
    b.resize(b.size() + 80, 0);
  }
  for (size_t p = 0; p < song.patterns.size(); ++p) {
    padTo16(b);
    putLE16(b, patPtr + 2 * p, uint32_t(b.size() / 16));
    const size_t start = b.size();
    // Room for the packed length, which counts these two bytes as well and is filled in after the
    // last row.
    b.resize(b.size() + 2, 0);
    const PatternSpec& pat = song.patterns[p];
    for (int32_t r = 0; r < 64; ++r) {
      for (int32_t c = 0; c < int32_t(fileChannel.size()); ++c) {
        const Cell cell = pat.cell(r, c);
        // The low five bits hold the channel, and the upper three say which fields follow: 32 note
        // and instrument, 64 volume, 128 effect. A cell with none of them is left out.
        uint8_t what = uint8_t(fileChannel[size_t(c)]);
        if (cell.note || cell.instrument) what |= 32;
        if (cell.volume) what |= 64;
        if (cell.effect || cell.param) what |= 128;
        if (!(what & 0xE0)) continue;
        b.push_back(what);
        if (what & 32) {
          // Note and instrument share one flag, so a cell with only an instrument writes 255, "no
          // note". Otherwise the octave goes in the high nibble and the semitone in the low one:
          // cell note 50 is index 49, octave 4 semitone 1, written 0x41.
          uint8_t n = 255;
          if (cell.note == 255)
            n = 254;
          else if (cell.note)
            n = uint8_t((((cell.note - 1) / 12) << 4) | ((cell.note - 1) % 12));
          b.push_back(n);
          b.push_back(cell.instrument);
        }
        if (what & 64) b.push_back(uint8_t(cell.volume - 1));
        if (what & 128) {
          b.push_back(cell.effect);
          b.push_back(cell.param);
        }
      }
      // A zero byte ends the row, even an empty one. A written cell cannot be mistaken for it,
      // because at least one of its upper bits is set.
      b.push_back(0);
    }
    putLE16(b, start, uint32_t(b.size() - start));
  }
  for (size_t i = 0; i < song.samples.size(); ++i) {
    const SampleSpec& s = song.samples[i];
    padTo16(b);
    const size_t h = headers[i];
    b[h] = i < opt.instrumentTypes.size() ? opt.instrumentTypes[i] : 1;
    std::memcpy(&b[h + 1], "SAMPLE.RAW", 10);
    // Only the low 16 bits of the position are written, so sample data has to start below 1 MiB.
    putLE16(b, h + 14, uint32_t(b.size() / 16));
    putLE32(b, h + 16, uint32_t(s.length));
    const int32_t loopLen = s.loopLength ? s.loopLength : s.length - s.loopStart;
    putLE32(b, h + 20, uint32_t(s.loopStart));
    // The loop end is exclusive: the first frame after the loop.
    putLE32(b, h + 24, uint32_t(s.loopStart + loopLen));
    b[h + 28] = uint8_t(s.volume);
    b[h + 31] = uint8_t((s.loop != Loop::None ? 1 : 0) | (s.wide ? 4 : 0));
    putLE32(b, h + 32, uint32_t(s.c4rate));
    std::snprintf(reinterpret_cast<char*>(&b[h + 0x30]), 28, "sample %zu", i + 1);
    std::memcpy(&b[h + 0x4C], "SCRS", 4);
    for (int16_t v : sampleValues(s)) {
      if (s.wide) {
        // Flipping the top bit turns signed into unsigned: -32768 becomes 0 and 0 becomes 0x8000.
        // The 8-bit branch gets the same by adding 128.
        const uint16_t u = uint16_t(v) ^ 0x8000;
        b.push_back(uint8_t(u));
        b.push_back(uint8_t(u >> 8));
      } else {
        b.push_back(uint8_t((v >> 8) + 128));
      }
    }
  }
  return b;
}

// ---- XM -------------------------------------------------------------------------
struct XmOptions {
  bool linear = true;
  int restart = 0;
  // Used instead of PatternSpec::rows, which writeXm does not read.
  std::vector<int> rows;         // per pattern; default 64
  // The cell data is left out as well, so the pattern keeps its row count but has no contents.
  bool zeroPackedSize = false;   // patterns written with packed size 0
};

// Writes the 12 points an XM envelope has room for, 4 bytes each. The 48 bytes must already exist
// in b; in writeXm the volume points at 129 end just where the pan points begin, at 177.
inline void putEnvelope(Bytes& b, size_t at, const EnvelopeSpec& e) {
  for (size_t i = 0; i < e.points.size() && i < 12; ++i) {
    putLE16(b, at + i * 4, uint32_t(e.points[i].first));
    putLE16(b, at + i * 4 + 2, uint32_t(e.points[i].second));
  }
}

// Cell notes: 0 none, 1-96 notes, 255 key off (97 in the file); the volume
// column and effects as the file has them.
inline Bytes writeXm(const SongSpec& song, const XmOptions& opt = {}) {
  Bytes b(60, 0);
  std::memcpy(b.data(), "Extended Module: ", 17);
  std::memcpy(&b[17], song.title.c_str(), std::min<size_t>(20, song.title.size()));
  b[37] = 26;
  std::memcpy(&b[38], "generated", 9);
  putLE16(b, 58, 0x0104);
  std::vector<InstrumentSpec> instruments = song.instruments;
  if (instruments.empty())
    for (size_t i = 0; i < song.samples.size(); ++i) {
      InstrumentSpec one;
      one.samples = {int(i)};
      instruments.push_back(one);
    }
  Bytes h(16 + 256, 0);
  putLE16(h, 0, uint32_t(song.orders.size()));
  putLE16(h, 2, uint32_t(opt.restart));
  putLE16(h, 4, uint32_t(song.channels));
  putLE16(h, 6, uint32_t(song.patterns.size()));
  putLE16(h, 8, uint32_t(instruments.size()));
  putLE16(h, 10, opt.linear ? 1 : 0);
  putLE16(h, 12, uint32_t(song.speed));
  putLE16(h, 14, uint32_t(song.tempo));
  for (size_t i = 0; i < song.orders.size() && i < 256; ++i) h[16 + i] = song.orders[i];
  b.resize(64, 0);
  // The header size counts its own four bytes: 4 + 16 + 256 = 276, measured from offset 60.
  putLE32(b, 60, uint32_t(4 + h.size()));
  b.insert(b.end(), h.begin(), h.end());
  for (size_t p = 0; p < song.patterns.size(); ++p) {
    const int rows = p < opt.rows.size() ? opt.rows[p] : 64;
    Bytes data;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < song.channels; ++c) {
        const Cell cell = song.patterns[p].cell(r, c);
        // Bit 7 marks a packed cell, and each lower bit promises one byte. Cells carry no channel
        // number and are found by position, so an empty one still writes 0x80. Effect and
        // parameter have separate bits: effect 0 with parameter 0x37 gives 0x90, 0x37.
        uint8_t what = 0x80;
        if (cell.note) what |= 1;
        if (cell.instrument) what |= 2;
        if (cell.volume) what |= 4;
        if (cell.effect) what |= 8;
        if (cell.param) what |= 16;
        data.push_back(what);
        if (cell.note) data.push_back(cell.note == 255 ? 97 : cell.note);
        if (cell.instrument) data.push_back(cell.instrument);
        if (cell.volume) data.push_back(cell.volume);
        if (cell.effect) data.push_back(cell.effect);
        if (cell.param) data.push_back(cell.param);
      }
    Bytes ph(9, 0);
    putLE32(ph, 0, 9);
    putLE16(ph, 5, uint32_t(rows));
    putLE16(ph, 7, opt.zeroPackedSize ? 0 : uint32_t(data.size()));
    b.insert(b.end(), ph.begin(), ph.end());
    if (!opt.zeroPackedSize) b.insert(b.end(), data.begin(), data.end());
  }
  for (const InstrumentSpec& ins : instruments) {
    const bool any = !ins.samples.empty();
    // An instrument without samples has only the short header, with no key map, envelopes or
    // sample header size.
    Bytes ih(any ? 263 : 29, 0);
    putLE32(ih, 0, uint32_t(ih.size()));
    std::memcpy(&ih[4], "instrument", 10);
    putLE16(ih, 27, uint32_t(ins.samples.size()));
    if (any) {
      putLE32(ih, 29, 40);
      for (size_t n = 0; n < 96; ++n) ih[33 + n] = n < ins.noteMap.size() ? ins.noteMap[n] : 0;
      putEnvelope(ih, 129, ins.volume);
      putEnvelope(ih, 177, ins.pan);
      ih[225] = uint8_t(ins.volume.points.size());
      ih[226] = uint8_t(ins.pan.points.size());
      ih[227] = uint8_t(ins.volume.sustain);
      ih[228] = uint8_t(ins.volume.loopStart);
      ih[229] = uint8_t(ins.volume.loopEnd);
      ih[230] = uint8_t(ins.pan.sustain);
      ih[231] = uint8_t(ins.pan.loopStart);
      ih[232] = uint8_t(ins.pan.loopEnd);
      ih[233] = ins.volume.type;
      ih[234] = ins.pan.type;
      ih[235] = uint8_t(ins.vibType);
      ih[236] = uint8_t(ins.vibSweep);
      ih[237] = uint8_t(ins.vibDepth);
      ih[238] = uint8_t(ins.vibRate);
      putLE16(ih, 239, uint32_t(ins.fadeout));
    }
    b.insert(b.end(), ih.begin(), ih.end());
    // The headers of all samples of an instrument come before any of their data, so the data is
    // gathered here and appended after the loop.
    Bytes datas;
    for (int si : ins.samples) {
      const SampleSpec& s = song.samples[size_t(si)];
      const int width = s.wide ? 2 : 1;
      Bytes sh(40, 0);
      // XM gives lengths and loop points in bytes: 2000 frames of 16 bits are 4000.
      putLE32(sh, 0, uint32_t(s.length * width));
      const int32_t loopLen = s.loopLength ? s.loopLength : s.length - s.loopStart;
      putLE32(sh, 4, uint32_t(s.loopStart * width));
      putLE32(sh, 8, s.loop == Loop::None ? 0 : uint32_t(loopLen * width));
      sh[12] = uint8_t(s.volume);
      sh[13] = uint8_t(int8_t(s.finetune));
      sh[14] = uint8_t((s.loop == Loop::Forward ? 1 : s.loop == Loop::PingPong ? 2 : 0) | (s.wide ? 16 : 0));
      sh[15] = uint8_t(s.pan);
      sh[16] = uint8_t(int8_t(s.relativeNote));
      std::snprintf(reinterpret_cast<char*>(&sh[18]), 22, "sample %d", si + 1);
      b.insert(b.end(), sh.begin(), sh.end());
      // Samples are stored as differences that start from 0 for each sample and wrap at the sample
      // width: 10, 15, 12 becomes 10, 5, -3.
      int16_t prev = 0;
      for (int16_t v : sampleValues(s)) {
        if (s.wide) {
          const uint16_t d = uint16_t(v - prev);
          datas.push_back(uint8_t(d));
          datas.push_back(uint8_t(d >> 8));
          prev = v;
        } else {
          // Reduced to 8 bits before taking the difference, so that a reader's running sum lands
          // exactly on these values with no rounding drift.
          const int8_t v8 = int8_t(v >> 8);
          datas.push_back(uint8_t(v8 - int8_t(prev)));
          prev = v8;
        }
      }
    }
    b.insert(b.end(), datas.begin(), datas.end());
  }
  return b;
}

// ---- IT -------------------------------------------------------------------------
// The IT sample compressor: blocks of a u16 byte count and LSB-first bit
// codes.  Each value gets the narrowest width that holds it, so widths
// change up and down through all three kinds of change code.
struct ItEncodeStats {
  // One count for each kind of width change code. itCompress adds to them without resetting, so
  // one object can total several samples.
  int smallWidthChanges = 0, borderChanges = 0, topWidthChanges = 0;
};

// Codes the difference between neighbouring samples, or with it215 the difference of those
// differences. Whenever the best width differs from the current one, a change code comes before
// the value. The widths run from 1 to top, one more than the sample's bits, and each range has its
// own way to tell a change code from a value.
inline Bytes itCompress(const std::vector<int16_t>& values, bool wide, bool it215, ItEncodeStats* stats = nullptr) {
  const int32_t top = wide ? 17 : 9;
  // Either way a full block unpacks to 32768 bytes.
  const size_t blockSamples = wide ? 16384 : 32768;
  const int32_t bits = wide ? 16 : 8;
  Bytes out;
  // Whether v can be written at width w without looking like a change code. Below 7 bits only the
  // pattern -half is reserved, so width 6 holds -31..31. From 7 bits up a band around the sign
  // change is reserved, 8 codes for 8-bit samples and 16 for 16-bit ones: width 7 in 8-bit holds
  // -60..59. These limits must agree with the change codes written below.
  auto fits = [&](int32_t v, int32_t w) {
    if (w >= top) return true;
    const int32_t half = 1 << (w - 1);
    if (w < 7) return v > -half && v < half;
    const int32_t margin = wide ? 8 : 4;
    return v >= -half + margin && v <= half - 1 - margin;
  };
  for (size_t start = 0; start < values.size(); start += blockSamples) {
    const size_t end = std::min(values.size(), start + blockSamples);
    Bytes block;
    uint64_t acc = 0;
    int32_t nacc = 0;
    auto put = [&](uint32_t v, int32_t n) {
      // New bits go above those still waiting, and full bytes leave from the bottom, which gives
      // the LSB-first order.
      acc |= uint64_t(v & ((1u << n) - 1)) << nacc;
      nacc += n;
      while (nacc >= 8) {
        block.push_back(uint8_t(acc));
        acc >>= 8;
        nacc -= 8;
      }
    };
    // Width and both predictors start afresh in each block, because a decoder resets them at every
    // block header.
    int32_t width = top;
    int32_t prev = 0, prevDelta = 0;
    for (size_t i = start; i < end; ++i) {
      const int32_t sample = wide ? values[i] : (values[i] >> 8);
      int32_t d = sample - prev;
      prev = sample;
      int32_t v = d;
      if (it215) {
        // Samples 10, 15, 22 have the differences 10, 5, 7 and are coded as 10, -5, 2.
        v = d - prevDelta;
        prevDelta = d;
      }
      // Wrap into the sample width.
      v = wide ? int16_t(v) : int8_t(v);
      // Ends at top at the latest, where every value fits.
      int32_t want = 1;
      while (!fits(v, want)) ++want;
      if (want != width) {
        // The reserved pattern, then the new width in 3 or 4 bits. The current width is never a
        // target, so wider ones move down by one: from width 5, width 3 is sent as 2 and width 9
        // as 7, which is what lets 9 fit in 3 bits.
        if (width < 7) {
          put(1u << (width - 1), width);
          put(uint32_t(want < width ? want - 1 : want - 2), wide ? 4 : 3);
          if (stats) ++stats->smallWidthChanges;
        } else if (width < top) {
          // The border is the largest positive value the width holds, and the codes just above it
          // name the new width, again skipping the current one. At width 7 in 8-bit the border is
          // 59, so a change to 3 is 62 and a change to 9 is 67.
          const uint32_t border = wide ? (0xFFFFu >> (17 - width)) - 8 : (0xFFu >> (9 - width)) - 4;
          put(border + uint32_t(want < width ? want : want - 1), width);
          if (stats) ++stats->borderChanges;
        } else {
          // At the top width the highest bit marks a change: going from 9 to 6 writes 0x105.
          put(uint32_t(want - 1) | (1u << (top - 1)), top);
          if (stats) ++stats->topWidthChanges;
        }
        width = want;
      }
      // At the top width the value is masked to the sample's bits, which keeps the marker bit
      // clear: -1 in 8-bit goes out as 0x0FF.
      put(uint32_t(v) & ((1u << std::min(width, bits)) - 1), width);
    }
    // Fills the last byte, as a block ends on a whole byte. The byte count written next leaves out
    // its own two bytes.
    if (nacc) put(0, 8 - nacc);
    out.push_back(uint8_t(block.size()));
    out.push_back(uint8_t(block.size() >> 8));
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

struct ItInstrumentSpec {
  uint8_t nna = 0, dupType = 0, dupAction = 0;
  int fadeout = 0;
  int globalVolume = 128, defaultPan = 128 + 32;  // bit 7: not used
  int pitchPanSeparation = 0, pitchPanCentre = 60;
  int sample = 1;                                 // every key plays this sample (1-based)
  EnvelopeSpec volume, pan, pitch;                // IT flags: 1 on, 2 loop, 4 sustain loop
  // Used for the volume envelope only; pan and pitch get a sustain loop that ends on the point
  // where it starts.
  int sustainEnd = 0;
};

struct ItOptions {
  bool instrumentMode = false, linear = true, oldEffects = false, linkG = false;
  // Written to both version fields. The exact value 0x0215 also makes writeIt compress with double
  // differences.
  uint16_t compat = 0x0214;
  std::vector<uint8_t> rawOrders;  // empty: the song's orders then 255
  uint8_t globalVolume = 128, mixVolume = 128;
  std::vector<uint8_t> channelPan;  // 64; default 32
  bool compress = false;
  std::vector<ItInstrumentSpec> instruments;  // instrument mode; default one per sample
  std::vector<int> missingPatterns;           // written with offset 0
};

// Cell notes: 0 none, 1-120 note + 1, 254 note cut, 255 note off; volume:
// 0 none, else the column's byte + 1; effects by letter (A = 1).  Sample
// C-5 speeds come from `c4rate`.
inline Bytes writeIt(const SongSpec& song, const ItOptions& opt = {}) {
  std::vector<ItInstrumentSpec> instruments = opt.instruments;
  if (opt.instrumentMode && instruments.empty())
    for (size_t i = 0; i < song.samples.size(); ++i) {
      ItInstrumentSpec one;
      one.sample = int(i) + 1;
      instruments.push_back(one);
    }
  std::vector<uint8_t> orders = opt.rawOrders;
  // The end mark is added only to the song's own orders; rawOrders must bring its own.
  if (orders.empty()) {
    orders = song.orders;
    orders.push_back(255);
  }
  // Without instrument mode no instruments are written, even if the options list some.
  const size_t ni = opt.instrumentMode ? instruments.size() : 0, ns = song.samples.size(), np = song.patterns.size();
  Bytes b(192, 0);
  std::memcpy(b.data(), "IMPM", 4);
  std::memcpy(&b[4], song.title.c_str(), std::min<size_t>(25, song.title.size()));
  putLE16(b, 32, uint32_t(orders.size()));
  putLE16(b, 34, uint32_t(ni));
  putLE16(b, 36, uint32_t(ns));
  putLE16(b, 38, uint32_t(np));
  putLE16(b, 40, opt.compat);
  putLE16(b, 42, opt.compat);
  putLE16(b, 44, uint32_t(1 | (opt.instrumentMode ? 4 : 0) | (opt.linear ? 8 : 0) | (opt.oldEffects ? 16 : 0) |
                         (opt.linkG ? 32 : 0)));
  b[48] = opt.globalVolume;
  b[49] = opt.mixVolume;
  b[50] = uint8_t(song.speed);
  b[51] = uint8_t(song.tempo);
  b[52] = 128;
  for (size_t c = 0; c < 64; ++c) {
    // Channels past the song's count get bit 7, which disables them.
    b[64 + c] = c < opt.channelPan.size() ? opt.channelPan[c] : (c < size_t(song.channels) ? 32 : 0x80 | 32);
    b[128 + c] = 64;
  }
  b.insert(b.end(), orders.begin(), orders.end());
  // One table of 4-byte offsets: instruments, then samples, then patterns. The offsets are plain
  // byte positions, so nothing needs padding as in S3M.
  const size_t table = b.size();
  b.resize(b.size() + 4 * (ni + ns + np), 0);
  for (size_t i = 0; i < ni; ++i) {
    const ItInstrumentSpec& in = instruments[i];
    putLE32(b, table + 4 * i, uint32_t(b.size()));
    Bytes r(554, 0);
    std::memcpy(r.data(), "IMPI", 4);
    r[17] = in.nna;
    r[18] = in.dupType;
    r[19] = in.dupAction;
    putLE16(r, 20, uint32_t(in.fadeout));
    r[22] = uint8_t(int8_t(in.pitchPanSeparation));
    r[23] = uint8_t(in.pitchPanCentre);
    r[24] = uint8_t(in.globalVolume);
    r[25] = uint8_t(in.defaultPan);
    std::memcpy(&r[32], "instrument", 10);
    for (int n = 0; n < 120; ++n) {
      // Pairs of note and sample for 120 keys; each key plays its own note.
      r[64 + size_t(n) * 2] = uint8_t(n);
      r[65 + size_t(n) * 2] = uint8_t(in.sample);
    }
    const EnvelopeSpec* envs[3] = {&in.volume, &in.pan, &in.pitch};
    for (int e = 0; e < 3; ++e) {
      const size_t at = 304 + size_t(e) * 82;
      r[at] = envs[e]->type;
      r[at + 1] = uint8_t(envs[e]->points.size());
      r[at + 2] = uint8_t(envs[e]->loopStart);
      r[at + 3] = uint8_t(envs[e]->loopEnd);
      r[at + 4] = uint8_t(envs[e]->sustain);
      r[at + 5] = uint8_t(e == 0 ? in.sustainEnd : envs[e]->sustain);
      for (size_t k = 0; k < envs[e]->points.size() && k < 25; ++k) {
        // The file puts the value before the tick, the reverse of the pairs in EnvelopeSpec.
        r[at + 6 + k * 3] = uint8_t(int8_t(envs[e]->points[k].second));
        putLE16(r, at + 7 + k * 3, uint32_t(envs[e]->points[k].first));
      }
    }
    b.insert(b.end(), r.begin(), r.end());
  }
  std::vector<size_t> headers;
  for (size_t i = 0; i < ns; ++i) {
    putLE32(b, table + 4 * (ni + i), uint32_t(b.size()));
    headers.push_back(b.size());
    b.resize(b.size() + 80, 0);
  }
  for (size_t p = 0; p < np; ++p) {
    // The table entry stays 0, which stands for an empty pattern of 64 rows.
    if (std::find(opt.missingPatterns.begin(), opt.missingPatterns.end(), int(p)) != opt.missingPatterns.end()) continue;
    putLE32(b, table + 4 * (ni + ns + p), uint32_t(b.size()));
    const int rows = song.patterns[p].rows;
    Bytes data;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < song.channels; ++c) {
        const Cell cell = song.patterns[p].cell(r, c);
        uint8_t mask = 0;
        if (cell.note) mask |= 1;
        if (cell.instrument) mask |= 2;
        if (cell.volume) mask |= 4;
        if (cell.effect || cell.param) mask |= 8;
        if (!mask) continue;
        // Channels count from 1, leaving 0 free as the end of a row. Bit 7 says that a mask byte
        // follows, so channel 0 is written 0x81.
        data.push_back(uint8_t((c + 1) | 0x80));
        data.push_back(mask);
        if (mask & 1) data.push_back(cell.note >= 254 ? cell.note : uint8_t(cell.note - 1));
        if (mask & 2) data.push_back(cell.instrument);
        if (mask & 4) data.push_back(uint8_t(cell.volume - 1));
        if (mask & 8) {
          data.push_back(cell.effect);
          data.push_back(cell.param);
        }
      }
      data.push_back(0);
    }
    Bytes ph(8, 0);
    // The packed length leaves out this 8-byte header, unlike in S3M, where the length field
    // counts itself.
    putLE16(ph, 0, uint32_t(data.size()));
    putLE16(ph, 2, uint32_t(rows));
    b.insert(b.end(), ph.begin(), ph.end());
    b.insert(b.end(), data.begin(), data.end());
  }
  for (size_t i = 0; i < ns; ++i) {
    const SampleSpec& s = song.samples[i];
    const size_t h = headers[i];
    std::memcpy(&b[h], "IMPS", 4);
    b[h + 17] = 64;
    // A ping-pong loop needs both bits, 16 for looping and 64 for its direction.
    b[h + 18] = uint8_t(1 | (s.wide ? 2 : 0) | (opt.compress ? 8 : 0) | (s.loop != Loop::None ? 16 : 0) |
                        (s.loop == Loop::PingPong ? 64 : 0));
    b[h + 19] = uint8_t(s.volume);
    std::snprintf(reinterpret_cast<char*>(&b[h + 20]), 26, "sample %d", int(i + 1));
    // Declares the samples signed, so the data below is written without the flip that writeS3m
    // does.
    b[h + 46] = 1;
    // The default of 128 means no pan of the sample's own, so bit 7 stays clear. Any other value
    // is taken in IT's units, 0..64, with bit 7 set to make it count.
    b[h + 47] = uint8_t(s.pan == 128 ? 32 : (s.pan | 0x80));
    // Counted in frames even when the data is 16-bit or compressed.
    putLE32(b, h + 48, uint32_t(s.length));
    const int32_t loopLen = s.loopLength ? s.loopLength : s.length - s.loopStart;
    putLE32(b, h + 52, uint32_t(s.loopStart));
    putLE32(b, h + 56, uint32_t(s.loopStart + loopLen));
    putLE32(b, h + 60, uint32_t(s.c4rate));
    putLE32(b, h + 72, uint32_t(b.size()));
    const std::vector<int16_t> v = sampleValues(s);
    if (opt.compress) {
      const Bytes packed = itCompress(v, s.wide, opt.compat == 0x0215);
      b.insert(b.end(), packed.begin(), packed.end());
    } else {
      for (int16_t x : v) {
        if (s.wide) {
          b.push_back(uint8_t(x));
          b.push_back(uint8_t(uint16_t(x) >> 8));
        } else {
          b.push_back(uint8_t(x >> 8));
        }
      }
    }
  }
  return b;
}

}  // namespace tracker_test
