// Optical drives through the kernel's CD-ROM calls.  Audio is read ahead on
// a thread of the device's own into a ring of about two seconds, so a reader
// under the library lock never waits on the drive: what has not arrived yet
// plays as silence.
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/disc_device.h"

namespace disc {

namespace {

constexpr int32_t kRingSectors = 150;  // two seconds
constexpr int32_t kReadSectors = 15;   // per request to the drive

// The node of drive `drive`: the system's default drive for 0, else the
// optical drives in order with 'D' the first; A-C name none.
std::string nodeOf(int32_t drive) {
  if (drive == 0) return access("/dev/cdrom", F_OK) == 0 ? "/dev/cdrom" : "/dev/sr0";
  if (drive < 4 || drive > 26) return {};
  return "/dev/sr" + std::to_string(drive - 4);
}

class LinuxDrive final : public Device {
 public:
  explicit LinuxDrive(int fd) : fd_(fd), ring_(size_t(kRingSectors) * kSectorBytes) {}
  ~LinuxDrive() override {
    {
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    wake_.notify_all();
    if (reader_.joinable()) reader_.join();
    close(fd_);
  }

  bool readToc(TableOfContents& out) override {
    if (ioctl(fd_, CDROM_DRIVE_STATUS, CDSL_CURRENT) != CDS_DISC_OK) return false;
    cdrom_tochdr hdr{};
    if (ioctl(fd_, CDROMREADTOCHDR, &hdr) != 0 || hdr.cdth_trk0 < 1 || hdr.cdth_trk1 < hdr.cdth_trk0) return false;
    std::vector<int32_t> starts;
    std::vector<bool> audio;
    for (int t = hdr.cdth_trk0; t <= hdr.cdth_trk1 + 1; ++t) {
      cdrom_tocentry e{};
      e.cdte_track = uint8_t(t > hdr.cdth_trk1 ? CDROM_LEADOUT : t);
      e.cdte_format = CDROM_LBA;
      if (ioctl(fd_, CDROMREADTOCENTRY, &e) != 0) return false;
      starts.push_back(e.cdte_addr.lba);
      audio.push_back(!(e.cdte_ctrl & CDROM_DATA_TRACK));
    }
    out.tracks.clear();
    for (size_t i = 0; i + 1 < starts.size(); ++i)
      out.tracks.push_back(Track{starts[i], starts[i + 1] - starts[i], bool(audio[i])});
    out.endSector = starts.back();
    return true;
  }

  int32_t readAudio(int32_t first, int32_t count, uint8_t* out) override {
    std::unique_lock<std::mutex> g(m_);
    if (!reader_.joinable()) reader_ = std::thread([this] { run(); });
    if (first < ringFirst_ || first > ringFirst_ + ringCount_) {
      // Elsewhere: the reader starts over there; silence meanwhile.
      ringFirst_ = first;
      ringCount_ = 0;
    }
    const int32_t have = std::clamp(ringFirst_ + ringCount_ - first, 0, count);
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* dst = out + size_t(i) * kSectorBytes;
      if (i < have)
        std::memcpy(dst, &ring_[size_t((first + i) % kRingSectors) * kSectorBytes], kSectorBytes);
      else
        std::memset(dst, 0, kSectorBytes);
    }
    // The sectors before `first + have` are used: room for more.
    const int32_t used = first + have - ringFirst_;
    ringFirst_ += used;
    ringCount_ -= used;
    if (have < count) {
      ringFirst_ = first + count;
      ringCount_ = 0;
    }
    wake_.notify_all();
    return count;
  }

  void prepare(int32_t first) override {
    std::unique_lock<std::mutex> g(m_);
    if (!reader_.joinable()) reader_ = std::thread([this] { run(); });
    ringFirst_ = first;
    ringCount_ = 0;
    wake_.notify_all();
    // Half a second ahead before play starts, or two seconds of trying.
    wake_.wait_for(g, std::chrono::seconds(2), [this] { return stop_ || ringCount_ >= kRingSectors / 4; });
  }

  bool mediaChanged() override { return ioctl(fd_, CDROM_MEDIA_CHANGED, CDSL_CURRENT) == 1; }

 private:
  void run() {
    std::vector<uint8_t> buf(size_t(kReadSectors) * kSectorBytes);
    std::unique_lock<std::mutex> g(m_);
    while (!stop_) {
      if (ringCount_ + kReadSectors > kRingSectors) {
        wake_.wait(g);
        continue;
      }
      const int32_t at = ringFirst_ + ringCount_;
      g.unlock();
      cdrom_read_audio ra{};
      ra.addr.lba = at;
      ra.addr_format = CDROM_LBA;
      ra.nframes = kReadSectors;
      ra.buf = buf.data();
      const bool ok = ioctl(fd_, CDROMREADAUDIO, &ra) == 0;
      // An unreadable stretch plays as silence and is counted.
      if (!ok) std::memset(buf.data(), 0, buf.size());
      g.lock();
      if (!ok) ++unreadable_;
      if (at != ringFirst_ + ringCount_) continue;  // repositioned meanwhile
      for (int32_t i = 0; i < kReadSectors; ++i)
        std::memcpy(&ring_[size_t((at + i) % kRingSectors) * kSectorBytes], buf.data() + size_t(i) * kSectorBytes,
                    kSectorBytes);
      ringCount_ += kReadSectors;
      wake_.notify_all();
    }
  }

  int fd_;
  std::mutex m_;
  std::condition_variable wake_;
  std::thread reader_;
  std::vector<uint8_t> ring_;
  int32_t ringFirst_ = 0, ringCount_ = 0;
  int64_t unreadable_ = 0;  // stretches that played as silence
  bool stop_ = false;
};

}  // namespace

std::unique_ptr<Device> openLinux(int32_t drive) {
  const std::string node = nodeOf(drive);
  if (node.empty()) return nullptr;
  const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  if (ioctl(fd, CDROM_GET_CAPABILITY, 0) < 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<LinuxDrive>(fd);
}

}  // namespace disc
