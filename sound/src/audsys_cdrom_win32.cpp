// CD audio: a drive's audio tracks read digitally and played through a
// library stream, with the track-end work (stop, repeat, go on, shuffle)
// run by one CD timer for the library, on the host's owner thread when the
// host gives one.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "audsys/audsys.h"
#include "internal/audsys_disc.h"
#include "internal/audsys_stream.h"

namespace {

constexpr int32_t kDrives = 27;
constexpr int32_t kPollLeadMs = 100;     // the track-end work runs this long before the end
constexpr int32_t kRecheckMs = 500;      // mode 0: until the next track has begun
constexpr int32_t kReadChunk = 15;       // sectors per read from the device

enum class Due { kTrackEnd, kRecheck };

struct CDDrive {
  int32_t number = 0;
  std::unique_ptr<disc::Device> device;
  bool paused = false;
  int32_t currentTrack = 0, trackCount = 0, discLengthMs = 0;
  int8_t playMode = 0;
  uint16_t order[256] = {};
  std::vector<int32_t> trackMs;  // from track 1 on
  int32_t cursor = 0, cycleStart = 0;
  bool internalPlay = false;

  disc::TableOfContents toc;
  AudioStream* stream = nullptr;
  int32_t streamSector = 0;   // where the stream began
  int32_t streamEnd = 0;      // the sector after its last one
  // The stream ends with its track (modes 1-3): the track-end work decides
  // what comes next, however late its timer runs.
  bool streamStopsAtTrackEnd = false;
  int64_t heldFrame = -1;     // where a halt left the play position (frames from sector 0)
  bool heldAtEnd = false;     // the halt came after the stream had played to its end
  int32_t nextTrack = 0;      // mode 0: the track the disc goes on to
  int64_t due = -1;           // library clock, ms; -1 none
  Due dueKind = Due::kTrackEnd;
  uint64_t generation = 0;    // changes with every play, halt and pause
  int64_t unreadable = 0;
};

struct DiscState {
  CDDrive drives[kDrives];
  disc::Opener opener;
  int32_t level = 255;
  uint64_t generations = 0;
  uint32_t testSeed = 0;
  std::mt19937 rng{1};
  // The CD timer.
  SysThread* timer = nullptr;
  std::mutex timerMutex;
  std::condition_variable timerWake;
  bool timerStop = false;
  bool timerPoke = false;
};

DiscState& ds() {
  static DiscState s;
  return s;
}

uint64_t nextGeneration() { return ++ds().generations; }

// ---- the stream reader over a drive -------------------------------------------------------

struct CdDecoder {
  CDDrive* drive;
  int32_t first;   // sector of byte 0
  int32_t end;     // sector after the last one played
  int64_t pos = 0; // bytes from `first`
  std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kReadChunk) * disc::kSectorBytes);
  int32_t bufferFirst = -1, bufferCount = 0;
};

bool audioSector(const CDDrive& d, int32_t sector) {
  for (const disc::Track& t : d.toc.tracks)
    if (sector >= t.firstSector && sector < t.firstSector + t.sectors) return t.audio;
  return false;
}

// Fills the buffer from `sector` with a run of sectors of one kind: audio
// read from the drive, where what it does not deliver is silence (counted,
// never an end), or data-track sectors, which are silence.
void fillBuffer(CdDecoder* c, int32_t sector) {
  const int32_t n = std::min(kReadChunk, c->end - sector);
  const bool audio = audioSector(*c->drive, sector);
  int32_t run = 1;
  while (run < n && audioSector(*c->drive, sector + run) == audio) ++run;
  std::memset(c->buffer.data(), 0, size_t(run) * disc::kSectorBytes);
  if (audio) {
    const int32_t got = c->drive->device ? c->drive->device->readAudio(sector, run, c->buffer.data()) : -1;
    if (got < run) {
      const int32_t good = std::max(got, 0);
      std::memset(c->buffer.data() + size_t(good) * disc::kSectorBytes, 0, size_t(run - good) * disc::kSectorBytes);
      c->drive->unreadable += run - good;
    }
  }
  c->bufferFirst = sector;
  c->bufferCount = run;
}

ReadResult cdOpen(const StreamSource&, SoundFormat&, void**) { return readNotMine(); }

int32_t cdRead(void* decoder, void* dst, int32_t bytes) {
  auto* c = static_cast<CdDecoder*>(decoder);
  auto* out = static_cast<uint8_t*>(dst);
  int32_t done = 0;
  while (done < bytes) {
    const int32_t sector = c->first + int32_t(c->pos / disc::kSectorBytes);
    if (sector >= c->end) break;
    if (sector < c->bufferFirst || sector >= c->bufferFirst + c->bufferCount) fillBuffer(c, sector);
    const int64_t offset = int64_t(sector - c->bufferFirst) * disc::kSectorBytes + c->pos % disc::kSectorBytes;
    const int32_t n = int32_t(std::min<int64_t>(bytes - done, int64_t(c->bufferCount) * disc::kSectorBytes - offset));
    std::memcpy(out + done, c->buffer.data() + offset, size_t(n));
    done += n;
    c->pos += n;
  }
  return done;
}

bool cdSeek(void* decoder, int64_t offset) {
  auto* c = static_cast<CdDecoder*>(decoder);
  if (offset < 0 || offset > int64_t(c->end - c->first) * disc::kSectorBytes) return false;
  c->pos = offset;
  return true;
}

void cdClose(void* decoder) { delete static_cast<CdDecoder*>(decoder); }

const StreamReader kCdReader = {"CD Audio", cdOpen, cdRead, cdSeek, cdClose};

// ---- drive records ----------------------------------------------------------------------------

CDDrive* driveOf(int32_t drive) {
  int32_t index = -1;
  if (drive == 0)
    index = 0;
  else if (drive >= 'A' && drive <= 'Z')
    index = drive - 'A' + 1;
  else if (drive >= 'a' && drive <= 'z')
    index = drive - 'a' + 1;
  if (index < 0) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return nullptr;
  }
  return &ds().drives[index];
}

// A drive with its device open, or null with the error set.
CDDrive* openDriveOf(int32_t drive) {
  CDDrive* d = driveOf(drive);
  if (d && !d->device) {
    audsysSetError(AUDSYS_ERR_CDROM);
    return nullptr;
  }
  return d;
}

// A table of contents is used only when it is sound: 1-99 tracks, first
// sectors ascending, lengths above 0, all within the disc, and an audio
// track among them.
bool tocSound(const disc::TableOfContents& toc) {
  if (toc.tracks.empty() || toc.tracks.size() > size_t(disc::kMaxTracks)) return false;
  bool audio = false;
  int64_t previousEnd = 0;
  for (const disc::Track& t : toc.tracks) {
    if (t.firstSector < previousEnd || t.sectors <= 0 || int64_t(t.firstSector) + t.sectors > toc.endSector)
      return false;
    previousEnd = int64_t(t.firstSector) + t.sectors;
    audio = audio || t.audio;
  }
  return audio;
}

bool takeToc(CDDrive& d) {
  disc::TableOfContents toc;
  if (!d.device || !d.device->readToc(toc) || !tocSound(toc)) {
    d.toc = {};
    d.trackCount = 0;
    d.trackMs.clear();
    d.discLengthMs = 0;
    return false;
  }
  d.toc = std::move(toc);
  d.trackCount = int32_t(d.toc.tracks.size());
  d.trackMs.clear();
  for (const disc::Track& t : d.toc.tracks) d.trackMs.push_back(int32_t(int64_t(t.sectors) * 1000 / disc::kSectorsPerSecond));
  d.discLengthMs = int32_t(int64_t(d.toc.endSector - d.toc.tracks.front().firstSector) * 1000 / disc::kSectorsPerSecond);
  return true;
}

// order[i] = i + 1, then each place swapped with a random one.
void buildOrder(CDDrive& d) {
  DiscState& s = ds();
  if (!s.testSeed) s.rng.seed(uint32_t(std::time(nullptr)) ^ uint32_t(timeMicros()));
  for (int i = 0; i < 256; ++i) d.order[i] = uint16_t(i + 1);
  for (int i = 0; i < 256; ++i) std::swap(d.order[i], d.order[s.rng() % 256]);
  d.cursor = 0;
  d.cycleStart = 0;
}

void timerStart();

// The first use of a drive record opens its device and reads the disc.
bool openDrive(CDDrive& d) {
  if (d.device) return true;
  DiscState& s = ds();
  d.device = s.opener ? s.opener(d.number) : disc::openLinux(d.number);
  if (!d.device || !takeToc(d)) {
    d.device.reset();
    audsysSetError(AUDSYS_ERR_CDROM);
    return false;
  }
  d.currentTrack = 1;
  buildOrder(d);
  if (audsys().outputType != AUDSYS_OUTPUT_OFFLINE) timerStart();
  return true;
}

// A changed disc is read again.
void refreshCount(CDDrive& d) {
  if (d.device && d.device->mediaChanged()) takeToc(d);
}

// The end of the disc's audio: after its last audio track.
int32_t audioEnd(const CDDrive& d) {
  int32_t end = 0;
  for (const disc::Track& t : d.toc.tracks)
    if (t.audio) end = t.firstSector + t.sectors;
  return end;
}

bool streamPlaying(const CDDrive& d) { return d.stream && d.stream->playing; }

// Frames from sector 0 to where the drive plays (or was left).
int64_t playFrame(const CDDrive& d) {
  if (streamPlaying(d)) {
    const int64_t played = d.stream->position * 44100 / 256000;
    return int64_t(d.streamSector) * disc::kSectorFrames + played;
  }
  // A stream that has ended played to its end.
  if (d.stream) return int64_t(d.streamEnd) * disc::kSectorFrames;
  return d.heldFrame;
}

// The frame that names the drive's track: where it plays, or the last frame
// it played when it stands at the end of what it played (the next track's
// first frame belongs to a track it has not begun).
int64_t trackFrame(const CDDrive& d) {
  const int64_t frame = playFrame(d);
  const bool atEnd = d.stream ? !streamPlaying(d) : d.heldAtEnd;
  return atEnd && frame > 0 ? frame - 1 : frame;
}

int32_t trackAt(const CDDrive& d, int64_t frame) {
  const int32_t n = int32_t(d.toc.tracks.size());
  for (int32_t i = n - 1; i >= 0; --i)
    if (frame >= int64_t(d.toc.tracks[size_t(i)].firstSector) * disc::kSectorFrames) return i + 1;
  return n > 0 ? 1 : 0;
}

void refreshCurrentTrack(CDDrive& d) {
  const int64_t frame = trackFrame(d);
  if (frame >= 0 && !d.toc.tracks.empty()) d.currentTrack = trackAt(d, frame);
}

int64_t framesToMs(int64_t frames) { return frames * 1000 / 44100; }

// Milliseconds left in the current track.
int32_t remainingMs(const CDDrive& d) {
  if (d.currentTrack < 1 || d.currentTrack > int32_t(d.toc.tracks.size())) return 0;
  const disc::Track& t = d.toc.tracks[size_t(d.currentTrack - 1)];
  const int64_t end = int64_t(t.firstSector + t.sectors) * disc::kSectorFrames;
  return int32_t(std::max<int64_t>(0, framesToMs(end - std::max<int64_t>(playFrame(d), 0))));
}

void timerPoke() {
  DiscState& s = ds();
  {
    std::lock_guard<std::mutex> g(s.timerMutex);
    s.timerPoke = true;
  }
  s.timerWake.notify_all();
}

void scheduleAt(CDDrive& d, int64_t waitMs, Due kind) {
  d.due = timeMillis() + waitMs;
  d.dueKind = kind;
  timerPoke();
}

// The track-end work is due `kPollLeadMs` before the current track ends;
// nothing below 1 ms.  A stream that stops at its track's end would leave
// the drive standing there, so its work is due at once instead.
void schedulePoll(CDDrive& d) {
  int64_t wait = int64_t(remainingMs(d)) - kPollLeadMs;
  if (wait < 1 && d.stream && d.streamStopsAtTrackEnd && !d.paused) wait = 1;
  if (wait < 1) {
    d.due = -1;
    return;
  }
  scheduleAt(d, wait, Due::kTrackEnd);
}

void stopStream(CDDrive& d) {
  if (!d.stream) return;
  d.heldFrame = playFrame(d);
  d.heldAtEnd = !streamPlaying(d);
  AUDSYS_Stream_Destroy(d.stream);
  d.stream = nullptr;
}

void haltDrive(CDDrive& d) {
  d.generation = nextGeneration();
  d.due = -1;
  d.paused = false;
  stopStream(d);
}

// The end of the track that holds `sector`; `end` when none does.
int32_t trackEndOf(const CDDrive& d, int32_t sector, int32_t end) {
  for (const disc::Track& t : d.toc.tracks)
    if (sector >= t.firstSector && sector < t.firstSector + t.sectors) return std::min(end, t.firstSector + t.sectors);
  return end;
}

// A stream from `sector` to the end of the disc's audio, started at the
// drive's level (paused when asked).  In the modes that do something else
// at a track's end (stop, repeat, shuffle) it ends with the track instead:
// a timer that runs late then leaves a pause before the next play, never a
// piece of the following track.
bool startStream(CDDrive& d, int32_t sector, bool paused) {
  stopStream(d);
  const bool stopsAtTrackEnd = d.playMode >= 1 && d.playMode <= 3;
  int32_t end = audioEnd(d);
  if (stopsAtTrackEnd) end = trackEndOf(d, sector, end);
  if (sector >= end) {
    audsysSetError(AUDSYS_ERR_CDROM);
    return false;
  }
  // A drive that reads ahead begins there before the lock is taken again.
  sysLockLeave(audsysLock());
  d.device->prepare(sector);
  sysLockEnter(audsysLock());
  // Another caller may have played or closed the drive meanwhile.
  if (!d.device) {
    audsysSetError(AUDSYS_ERR_CDROM);
    return false;
  }
  stopStream(d);
  auto* decoder = new CdDecoder{&d, sector, end};
  SoundFormat fmt;
  fmt.mode = AUDSYS_16BITS | AUDSYS_STEREO | AUDSYS_SIGNED;
  fmt.frequency = 44100;
  fmt.channels = 2;
  fmt.bits = 16;
  fmt.blockAlign = 4;
  fmt.codedLength = fmt.decodedLength = int64_t(end - sector) * disc::kSectorBytes;
  fmt.lengthMs = int32_t(int64_t(end - sector) * 1000 / disc::kSectorsPerSecond);
  AudioStream* stream =
      audsysStreamOpenReader(&kCdReader, decoder, fmt, AUDSYS_LOOP_OFF | AUDSYS_2D | AUDSYS_16BITS, "CD Audio");
  if (!stream) {
    audsysSetError(AUDSYS_ERR_CDROM);
    return false;
  }
  const int32_t channel = AUDSYS_Stream_StartWithOptions(AUDSYS_FREE, stream, nullptr, true);
  if (channel < 0) {
    AUDSYS_Stream_Destroy(stream);
    audsysSetError(AUDSYS_ERR_CDROM);
    return false;
  }
  AUDSYS_Channel_SetLevel(channel, ds().level);
  if (!paused) AUDSYS_Channel_Pause(channel, false);
  d.stream = stream;
  d.streamSector = sector;
  d.streamEnd = end;
  d.streamStopsAtTrackEnd = stopsAtTrackEnd;
  d.heldFrame = int64_t(sector) * disc::kSectorFrames;
  d.heldAtEnd = false;
  return true;
}

// Plays from the held position and schedules the poll.
void resume(CDDrive& d) {
  d.generation = nextGeneration();
  if (streamPlaying(d)) {
    AUDSYS_Channel_Pause(d.stream->channel, false);
  } else if (!d.stream && playFrame(d) >= 0) {
    // After a halt: on from where it stopped (a stream that ran to its end
    // has nothing more to play: the track-end work scheduled below decides).
    const int32_t sector = int32_t(playFrame(d) / disc::kSectorFrames);
    if (sector < audioEnd(d)) startStream(d, sector, false);
  }
  d.paused = false;
  refreshCurrentTrack(d);
  schedulePoll(d);
}

bool playTrack(CDDrive& d, int32_t track) {
  refreshCount(d);
  if (track < 1 || track > d.trackCount) {
    audsysSetError(AUDSYS_ERR_CDROM);
    return false;
  }
  if (!startStream(d, d.toc.tracks[size_t(track - 1)].firstSector, true)) return false;
  d.currentTrack = track;
  if (!d.paused && !d.internalPlay) {
    while (d.order[d.cursor] != track) d.cursor = (d.cursor + 1) & 255;
    d.cycleStart = d.cursor;
  }
  resume(d);
  refreshCount(d);
  return true;
}

// ---- the track-end work ------------------------------------------------------------------------

void recheck(CDDrive& d) {
  refreshCurrentTrack(d);
  if (streamPlaying(d) && d.currentTrack != d.nextTrack && remainingMs(d) < 1000) {
    scheduleAt(d, kRecheckMs, Due::kRecheck);
    return;
  }
  schedulePoll(d);
}

void trackEnd(CDDrive& d) {
  if (d.paused || !d.device) return;
  switch (d.playMode) {
    case 1:
      haltDrive(d);
      refreshCount(d);
      break;
    case 2:
      playTrack(d, d.currentTrack);
      break;
    case 3: {
      refreshCount(d);
      if (d.trackCount <= 0) break;
      do {
        d.cursor = (d.cursor + 1) & 255;
        if (d.cursor == d.cycleStart) buildOrder(d);
      } while (d.order[d.cursor] > d.trackCount);
      d.internalPlay = true;
      playTrack(d, d.order[d.cursor]);
      d.internalPlay = false;
      refreshCurrentTrack(d);
      schedulePoll(d);
      break;
    }
    default:
      d.nextTrack = d.currentTrack + 1;
      refreshCount(d);
      if (d.nextTrack > d.trackCount) {
        haltDrive(d);
        break;
      }
      // The disc plays on by itself into the next track.
      recheck(d);
      break;
  }
}

void runDue(CDDrive& d, Due kind) {
  if (kind == Due::kRecheck)
    recheck(d);
  else
    trackEnd(d);
}

struct Posted {
  int32_t drive;
  uint64_t generation;
  Due kind;
};

// On the owner thread: the work runs only when the drive still plays what
// it was scheduled for (no halt, new play, pause or restart since).
void runPosted(void* arg) {
  std::unique_ptr<Posted> p(static_cast<Posted*>(arg));
  AudsysGuard g;
  CDDrive& d = ds().drives[p->drive];
  if (!audsys().initialised || !d.device || d.generation != p->generation) return;
  runDue(d, p->kind);
}

// Takes the due work off the drives; posts it to the owner or runs it here.
// Answers the ms to the next due time (-1: none).  Called with the library
// lock held; the posts are collected in `posts` and made after it is left.
int64_t takeDue(std::vector<Posted*>& posts, int64_t lateMs = 0) {
  DiscState& s = ds();
  const int64_t now = timeMillis();
  const bool post = audsysHooks().postToOwner != nullptr;
  for (CDDrive& d : s.drives) {
    if (d.due < 0 || d.due + lateMs > now) continue;
    d.due = -1;
    if (post)
      posts.push_back(new Posted{d.number, d.generation, d.dueKind});
    else
      runDue(d, d.dueKind);
  }
  int64_t next = -1;
  for (const CDDrive& d : s.drives)
    if (d.due >= 0) next = next < 0 ? d.due - now : std::min(next, d.due - now);
  return next;
}

void sendPosts(std::vector<Posted*>& posts) {
  auto hook = audsysHooks().postToOwner;
  for (Posted* p : posts)
    if (!hook || !hook(runPosted, p)) runPosted(p);
  posts.clear();
}

void timerMain(void*) {
  DiscState& s = ds();
  std::vector<Posted*> posts;
  for (;;) {
    int64_t wait;
    {
      AudsysGuard g;
      wait = takeDue(posts);
    }
    sendPosts(posts);
    std::unique_lock<std::mutex> g(s.timerMutex);
    if (s.timerStop) break;
    const int64_t ms = wait < 0 ? 1000 : std::clamp<int64_t>(wait, 1, 1000);
    s.timerWake.wait_for(g, std::chrono::milliseconds(ms), [&] { return s.timerStop || s.timerPoke; });
    s.timerPoke = false;
    if (s.timerStop) break;
  }
}

void timerStart() {
  DiscState& s = ds();
  if (s.timer) return;
  {
    std::lock_guard<std::mutex> g(s.timerMutex);
    s.timerStop = false;
    s.timerPoke = false;
  }
  s.timer = sysThreadCreate(timerMain, nullptr, 0, 0);
}

// Stops the timer cooperatively; never with the library lock held.
void timerStop() {
  DiscState& s = ds();
  if (!s.timer) return;
  {
    std::lock_guard<std::mutex> g(s.timerMutex);
    s.timerStop = true;
  }
  s.timerWake.notify_all();
  sysThreadJoin(s.timer);
  s.timer = nullptr;
}

void resetDrive(CDDrive& d, int32_t number) {
  d = CDDrive{};
  d.number = number;
  d.generation = nextGeneration();
}

}  // namespace

// ==== library entry points ======================================================================

void audsysDiscStartup() {
  AudsysGuard g;
  DiscState& s = ds();
  for (int32_t i = 0; i < kDrives; ++i) resetDrive(s.drives[i], i);
  s.level = 255;
}

void audsysDiscShutdown() {
  {
    AudsysGuard g;
    for (CDDrive& d : ds().drives)
      if (d.device) haltDrive(d);
  }
  timerStop();
  AudsysGuard g;
  for (int32_t i = 0; i < kDrives; ++i) resetDrive(ds().drives[i], i);
}

void audsysDiscUseDevice(disc::Opener opener) {
  AudsysGuard g;
  ds().opener = std::move(opener);
}

void audsysDiscPoll(int64_t lateMs) {
  std::vector<Posted*> posts;
  {
    AudsysGuard g;
    if (!audsys().initialised) return;
    takeDue(posts, lateMs);
  }
  sendPosts(posts);
}

void audsysDiscSetShuffleSeed(uint32_t seed) {
  AudsysGuard g;
  ds().testSeed = seed;
  if (seed) ds().rng.seed(seed);
}

bool audsysDiscTimerRunning() { return ds().timer != nullptr; }

bool audsysDiscStatus(int32_t drive, DiscStatus* out) {
  AudsysGuard g;
  CDDrive* d = driveOf(drive);
  if (!d || !out) return false;
  DiscStatus st;
  st.open = d->device != nullptr;
  st.playing = streamPlaying(*d);
  st.paused = d->paused;
  st.trackCount = d->trackCount;
  st.unreadable = d->unreadable;
  if (st.open && !d->toc.tracks.empty()) {
    const int64_t frame = std::max<int64_t>(playFrame(*d), 0);
    st.track = st.playing || d->heldFrame >= 0 ? trackAt(*d, std::max<int64_t>(trackFrame(*d), 0)) : d->currentTrack;
    const disc::Track& t = d->toc.tracks[size_t(std::max(st.track, 1) - 1)];
    const int64_t from = int64_t(t.firstSector) * disc::kSectorFrames;
    st.msInTrack = int32_t(framesToMs(std::max<int64_t>(0, frame - from)));
    st.remainingMs = int32_t(framesToMs(std::max<int64_t>(0, from + int64_t(t.sectors) * disc::kSectorFrames - frame)));
  }
  st.channel = st.playing ? d->stream->channel : -1;
  *out = st;
  return true;
}

// ==== interface ===================================================================================

void AUDSYS_Disc_Poll() { audsysDiscPoll(); }

void AUDSYS_SetOwnerPost(AudsysOwnerPost post) {
  AudsysGuard g;
  audsysHooks().postToOwner = post;
}

bool AUDSYS_Disc_PlayTrack(int32_t drive, int32_t track) {
  AudsysGuard g;
  audsysClearError();
  if (!audsys().initialised) {
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return false;
  }
  CDDrive* d = driveOf(drive);
  if (!d || !openDrive(*d)) return false;
  return playTrack(*d, track);
}

bool AUDSYS_Disc_Halt(int32_t drive) {
  AudsysGuard g;
  audsysClearError();
  CDDrive* d = openDriveOf(drive);
  if (!d) return false;
  haltDrive(*d);
  refreshCount(*d);
  return true;
}

bool AUDSYS_Disc_Pause(int32_t drive, bool paused) {
  AudsysGuard g;
  audsysClearError();
  CDDrive* d = openDriveOf(drive);
  if (!d) return false;
  if (paused) {
    if (streamPlaying(*d)) AUDSYS_Channel_Pause(d->stream->channel, true);
    d->generation = nextGeneration();
    d->due = -1;
    d->paused = true;
  } else {
    resume(*d);
  }
  refreshCount(*d);
  return true;
}

bool AUDSYS_Disc_SetRepeatMode(int32_t drive, int32_t mode) {
  AudsysGuard g;
  audsysClearError();
  CDDrive* d = driveOf(drive);
  if (!d) return false;
  d->playMode = int8_t(mode);
  return true;
}

bool AUDSYS_Disc_SetLevel(int32_t drive, int32_t level) {
  AudsysGuard g;
  audsysClearError();
  if (!driveOf(drive)) return false;
  DiscState& s = ds();
  s.level = std::clamp(level, 0, 255);
  for (CDDrive& d : s.drives)
    if (streamPlaying(d)) AUDSYS_Channel_SetLevel(d.stream->channel, s.level);
  return true;
}
