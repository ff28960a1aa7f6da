// The optical drive under CD audio: a table of contents and digital reads
// of audio sectors.  Back ends: the kernel's CD-ROM calls (disc_linux.cpp)
// and a disc described in memory for tests (disc_fake.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace disc {

// 75 sectors a second; a sector holds 588 frames of 44.1 kHz 16-bit stereo.
constexpr int32_t kSectorsPerSecond = 75;
constexpr int32_t kSectorBytes = 2352;
constexpr int32_t kSectorFrames = kSectorBytes / 4;
constexpr int32_t kMaxTracks = 99;

struct Track {
  int32_t firstSector = 0;
  int32_t sectors = 0;  // length in 1/75 s
  bool audio = true;
};

struct TableOfContents {
  std::vector<Track> tracks;  // track 1 first
  int32_t endSector = 0;      // where the disc's last track ends
};

class Device {
 public:
  virtual ~Device() = default;
  // False when there is no disc in the drive or its table cannot be read.
  virtual bool readToc(TableOfContents& out) = 0;
  // Up to `count` sectors from `first` into `out` (count x 2,352 bytes).
  // The sectors delivered, or -1 when the drive fails; it never waits on
  // the drive for long.
  virtual int32_t readAudio(int32_t first, int32_t count, uint8_t* out) = 0;
  // True once after the disc was changed.
  virtual bool mediaChanged() = 0;
  // Reads from `first` on will follow: a drive that reads ahead starts
  // there and may wait a little for the first sectors (never under the
  // library lock).
  virtual void prepare(int32_t first) { (void)first; }
};

// Opens drive `drive` (0 the default drive, 1-26 the letters A-Z); null when
// there is no such drive.
using Opener = std::function<std::unique_ptr<Device>(int32_t drive)>;
std::unique_ptr<Device> openLinux(int32_t drive);

// A disc described in memory.  Audio track k (from 1) holds a sine of
// 220 + 110 k Hz on the left and 1.5 times that on the right, whose phase
// runs on from the track's first sector, so a render shows which track and
// which moment plays.  The description can change while a drive holds it.
struct FakeDisc {
  bool present = true;
  std::vector<Track> tracks;
  int32_t endSector = 0;
  int32_t failFrom = -1;  // reads of this sector and later fail (-1: none)
  bool changed = false;   // reported once by mediaChanged
  int32_t opens = 0;      // devices opened on it

  // Tracks of these lengths (sectors) one after the other from sector 150;
  // the ones listed in `data` (from 1) are data tracks.
  static FakeDisc make(const std::vector<int32_t>& sectors, const std::vector<int32_t>& data = {});
  // The frames a drive reads from `sector` on (data sectors silent).
  std::vector<int16_t> pcm(int32_t sector, int32_t frames) const;
};
std::unique_ptr<Device> openFake(std::shared_ptr<FakeDisc> disc);

}  // namespace disc
