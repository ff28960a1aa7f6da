// The disc described in memory: tones per track, failures and disc changes
// on demand.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/disc_device.h"

namespace disc {

namespace {

// Builds a disc description, computes its sound and serves it through the Device interface. For
// each frame, pcm finds the track that covers it and takes the tone at the offset from that
// track's start; readAudio copies the result out as bytes. The drive shares the description with
// its creator, so a change to it shows at the next call.
int16_t tone(int32_t track, int64_t frame, int32_t side) {
  const double hz = (220.0 + 110.0 * track) * (side ? 1.5 : 1.0);
  return int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * hz * double(frame) / 44100.0)));
}

class Fake final : public Device {
 public:
  explicit Fake(std::shared_ptr<FakeDisc> disc) : disc_(std::move(disc)) { ++disc_->opens; }
  bool readToc(TableOfContents& out) override {
    if (!disc_->present) return false;
    out.tracks = disc_->tracks;
    out.endSector = disc_->endSector;
    return true;
  }
  int32_t readAudio(int32_t first, int32_t count, uint8_t* out) override {
    if (!disc_->present || count < 0 || (disc_->failFrom >= 0 && first >= disc_->failFrom)) return -1;
    // Shorten a read that runs into the failing sectors: with failFrom 200, ten sectors from 195
    // deliver 5, and the next read, from 200, returns -1.
    if (disc_->failFrom >= 0) count = std::min(count, disc_->failFrom - first);
    const std::vector<int16_t> pcm = disc_->pcm(first, count * kSectorFrames);
    std::memcpy(out, pcm.data(), pcm.size() * 2);
    return count;
  }
  bool mediaChanged() override {
    const bool was = disc_->changed;
    disc_->changed = false;
    return was;
  }

 private:
  std::shared_ptr<FakeDisc> disc_;
};

}  // namespace

// Lengths 300 and 200 give tracks starting at 150 and 450, and endSector 650.
FakeDisc FakeDisc::make(const std::vector<int32_t>& sectors, const std::vector<int32_t>& data) {
  FakeDisc d;
  int32_t at = 150;
  for (size_t i = 0; i < sectors.size(); ++i) {
    Track t;
    t.firstSector = at;
    t.sectors = sectors[i];
    // Entries of data count from 1 but i from 0; the && keeps a track marked as data once an entry
    // has matched.
    for (int32_t k : data) t.audio = t.audio && k != int32_t(i + 1);
    d.tracks.push_back(t);
    at += sectors[i];
  }
  d.endSector = at;
  return d;
}

std::vector<int16_t> FakeDisc::pcm(int32_t sector, int32_t frames) const {
  std::vector<int16_t> out(size_t(std::max(frames, 0)) * 2, 0);
  for (int32_t f = 0; f < frames; ++f) {
    // 64 bits, as sector times 588 passes the int32_t range beyond about 3.65 million sectors.
    const int64_t abs = int64_t(sector) * kSectorFrames + f;
    for (size_t k = 0; k < tracks.size(); ++k) {
      const Track& t = tracks[k];
      const int64_t from = int64_t(t.firstSector) * kSectorFrames;
      if (abs < from || abs >= from + int64_t(t.sectors) * kSectorFrames) continue;
      if (t.audio) {
        out[size_t(f) * 2] = tone(int32_t(k + 1), abs - from, 0);
        out[size_t(f) * 2 + 1] = tone(int32_t(k + 1), abs - from, 1);
      }
      // The first track covering the frame decides; data tracks and gaps keep the zeros out was
      // filled with.
      break;
    }
  }
  return out;
}

std::unique_ptr<Device> openFake(std::shared_ptr<FakeDisc> disc) {
  if (!disc) return nullptr;
  return std::make_unique<Fake>(std::move(disc));
}

}  // namespace disc
