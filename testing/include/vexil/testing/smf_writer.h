// Writes standard MIDI files (formats 0 and 1) for the MIDI tests: notes,
// program changes, controllers, pitch bend, tempo changes and SysEx, with
// running status, and the RIFF "RMID" wrapper.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace smf {

using Bytes = std::vector<uint8_t>;

struct Event {
  uint32_t tick;
  Bytes bytes;  // a channel message, or a meta (FF type ...) / SysEx (F0 ...) event as written
  int order;    // keeps the insertion order among events of one tick
};

class Track {
 public:
  // A note from `tick` for `length` ticks; the release is a note-on of
  // velocity 0, which running status writes without its status byte.
  Track& note(uint32_t tick, int channel, int key, int velocity, uint32_t length) {
    add(tick, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
    return add(tick + length, {uint8_t(0x90 | channel), uint8_t(key), 0});
  }
  Track& program(uint32_t tick, int channel, int program) {
    return add(tick, {uint8_t(0xC0 | channel), uint8_t(program)});
  }
  Track& controller(uint32_t tick, int channel, int number, int value) {
    return add(tick, {uint8_t(0xB0 | channel), uint8_t(number), uint8_t(value)});
  }
  // Pitch bend, 0..16383 with 8192 the centre.
  Track& bend(uint32_t tick, int channel, int value) {
    return add(tick, {uint8_t(0xE0 | channel), uint8_t(value & 127), uint8_t((value >> 7) & 127)});
  }
  Track& tempo(uint32_t tick, uint32_t microsPerQuarter) {
    return add(tick, {0xFF, 0x51, 3, uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8),
                      uint8_t(microsPerQuarter)});
  }
  // The General MIDI "system on" message.
  Track& gmOn(uint32_t tick) { return add(tick, {0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7}); }
  // Where the track ends (else at its last event).
  Track& end(uint32_t tick) {
    end_ = tick;
    return *this;
  }
  Track& add(uint32_t tick, Bytes bytes) {
    events_.push_back({tick, std::move(bytes), int(events_.size())});
    return *this;
  }

  Bytes chunk(bool runningStatus) const {
    std::vector<Event> ev = events_;
    std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    Bytes body;
    uint32_t now = 0;
    uint8_t status = 0;
    for (const Event& e : ev) {
      varlen(body, e.tick - now);
      now = e.tick;
      const uint8_t s = e.bytes[0];
      if (s >= 0xF0) {
        status = 0;  // meta and SysEx events cancel running status
        if (s == 0xF0) {
          body.push_back(0xF0);
          varlen(body, uint32_t(e.bytes.size() - 2));
          body.insert(body.end(), e.bytes.begin() + 2, e.bytes.end());
        } else {
          body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        }
        continue;
      }
      if (!runningStatus || s != status) body.push_back(s);
      status = s;
      body.insert(body.end(), e.bytes.begin() + 1, e.bytes.end());
    }
    varlen(body, std::max(end_, now) - now);
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    Bytes out = {'M', 'T', 'r', 'k'};
    be32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  static void varlen(Bytes& out, uint32_t v) {
    uint8_t tmp[5];
    int n = 0;
    do {
      tmp[n++] = uint8_t(v & 127);
      v >>= 7;
    } while (v);
    while (n > 1) out.push_back(uint8_t(tmp[--n] | 0x80));
    out.push_back(tmp[0]);
  }
  static void be32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
  }

 private:
  std::vector<Event> events_;
  uint32_t end_ = 0;
};

struct Song {
  int format = 1;  // 0: one track holds every channel
  int division = 480;
  bool runningStatus = true;
  std::vector<Track> tracks;

  Track& track(size_t i) {
    if (tracks.size() <= i) tracks.resize(i + 1);
    return tracks[i];
  }
  Bytes bytes() const {
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format)};
    out.push_back(uint8_t(tracks.size() >> 8));
    out.push_back(uint8_t(tracks.size()));
    out.push_back(uint8_t(division >> 8));
    out.push_back(uint8_t(division));
    for (const Track& t : tracks) {
      Bytes c = t.chunk(runningStatus);
      out.insert(out.end(), c.begin(), c.end());
    }
    return out;
  }
};

inline void le32(Bytes& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(uint8_t(v >> s));
}

// A RIFF "RMID" form: an "INFO"-like chunk first, then the file as "data".
inline Bytes rmid(const Bytes& smfBytes) {
  Bytes body = {'R', 'M', 'I', 'D', 'n', 'o', 't', 'e'};
  le32(body, 3);
  body.insert(body.end(), {'a', 'b', 'c', 0});  // odd size: padded
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  le32(body, uint32_t(smfBytes.size()));
  body.insert(body.end(), smfBytes.begin(), smfBytes.end());
  if (smfBytes.size() & 1) body.push_back(0);
  Bytes out = {'R', 'I', 'F', 'F'};
  le32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace smf
