// Streams: long sounds played through a short looping carrier sample whose
// idle half the stream thread refills from the source's reader, the
// background open worker, and the mixer unit that tracks the played position.
#include "internal/audsys_stream.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "audsys/audsys.h"

namespace {

constexpr int32_t kStreamBufferMs = 200;
constexpr int32_t kMixdownConvBytes = 40960;

struct StreamState {
  ListNode streams;  // playing streams
  ListNode pending;  // background opens not yet taken by the worker
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::atomic<uint64_t> passes{0};
  std::atomic<bool> stepped{false};  // passes run only when asked (offline rendering)
  std::atomic<int64_t> steps{0};     // passes asked for and not yet run
  SysThread* thread = nullptr;
  SysThread* worker = nullptr;
  DspUnit* tracker = nullptr;
  std::atomic<float> cpu{0.0f};
  std::unordered_set<const AudioStream*> live;  // every record handed out
  StreamState() {
    listInit(&streams);
    listInit(&pending);
  }
};

StreamState& st() {
  static StreamState s;
  return s;
}

AudioStream* streamOf(ListNode* n) { return reinterpret_cast<AudioStream*>(n); }

bool validStream(const AudioStream* s) { return s && st().live.count(s) != 0; }

bool is16(uint32_t mode) { return (mode & AUDSYS_16BITS) != 0; }
bool isStereo(uint32_t mode) { return (mode & AUDSYS_STEREO) != 0; }
int32_t frameBytes(uint32_t mode) { return (is16(mode) ? 2 : 1) * (isStereo(mode) ? 2 : 1); }

// ---- raw reader: the whole file is sound data in the format the mode gives ----

struct RawDecoder {
  SysFile* file;
  int64_t length;
  int64_t position = 0;
};

ReadResult rawOpen(const StreamSource& src, SoundFormat& fmt, void** decoder) {
  if (!src.file) return readNotMine();
  fmt = SoundFormat{};
  uint32_t mode = src.mode;
  if (!(mode & (AUDSYS_8BITS | AUDSYS_16BITS))) mode |= AUDSYS_16BITS;
  if (!(mode & (AUDSYS_MONO | AUDSYS_STEREO))) mode |= AUDSYS_MONO;
  fmt.mode = mode;
  fmt.frequency = 44100;
  fmt.channels = isStereo(mode) ? 2 : 1;
  fmt.bits = is16(mode) ? 16 : 8;
  fmt.blockAlign = frameBytes(mode);
  int64_t len = fileLength(src.file);
  fmt.codedLength = fmt.decodedLength = len - len % fmt.blockAlign;
  *decoder = new RawDecoder{src.file, fmt.decodedLength};
  fileSeek(src.file, 0, 0);
  return readOk();
}

int32_t rawRead(void* decoder, void* dst, int32_t bytes) {
  auto* d = static_cast<RawDecoder*>(decoder);
  int64_t n = std::min<int64_t>(bytes, d->length - d->position);
  if (n <= 0) return 0;
  fileSeek(d->file, d->position, 0);
  size_t got = fileRead(dst, 1, size_t(n), d->file);
  d->position += int64_t(got);
  return int32_t(got);
}

bool rawSeek(void* decoder, int64_t offset) {
  auto* d = static_cast<RawDecoder*>(decoder);
  if (offset < 0 || offset > d->length) return false;
  d->position = offset;
  return true;
}

void rawClose(void* decoder) { delete static_cast<RawDecoder*>(decoder); }

const StreamReader kRawReader = {"raw", rawOpen, rawRead, rawSeek, rawClose};

// ---- record ------------------------------------------------------------------------------

AudioStream* newRecord() {
  auto* s = new (std::nothrow) AudioStream;
  if (!s) return nullptr;
  listInit(&s->link);
  listInit(&s->dspChain);
  return s;
}

void freeDspChain(AudioStream* s) {
  while (!listEmpty(&s->dspChain)) {
    ListNode* n = s->dspChain.next;
    listUnlink(n);
    AUDSYS_FREE_MEM(reinterpret_cast<DspUnit*>(n));
  }
}

// Releases what an open made (decoder, file, carrier, buffers).
void closeSource(AudioStream* s) {
  if (s->decoder && s->reader) s->reader->close(s->decoder);
  s->decoder = nullptr;
  s->reader = nullptr;
  if (s->file) fileCloseEx(s->file);
  s->file = nullptr;
  if (s->carrier) AUDSYS_Sample_Release(s->carrier);
  s->carrier = nullptr;
  s->convBuffer.clear();
  s->convBuffer.shrink_to_fit();
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// ---- fill ----------------------------------------------------------------------------------

void flipSign(uint8_t* p, int32_t bytes, uint32_t mode) {
  if (!(mode & AUDSYS_UNSIGNED)) return;
  if (is16(mode)) {
    for (int32_t i = 0; i + 1 < bytes; i += 2) p[i + 1] ^= 0x80;  // little-endian words
  } else {
    for (int32_t i = 0; i < bytes; ++i) p[i] ^= 0x80;
  }
}

// Stereo frames to mono in place, as samples are mixed down; answers the
// mono byte count.
int32_t mixDownInPlace(uint8_t* p, int32_t bytes, uint32_t mode) {
  const int32_t frames = bytes / (is16(mode) ? 4 : 2);
  downmixToMono(p, p, frames, mode);
  return frames * (is16(mode) ? 2 : 1);
}

// Repositions the reader; its decoded offset is known again when it
// succeeds.
bool seekSource(AudioStream* s, int64_t offset) {
  const bool ok = s->reader->seek(s->decoder, offset);
  s->sourceAt = ok ? offset : -1;
  s->sourceDelivered = false;
  return ok;
}

// A reader that ends after delivering from a known offset has shown the
// source's decoded length, which for some formats (MPEG) was an estimate:
// the stream's length and seek range follow it from then on.
void learnLength(AudioStream* s) {
  if (s->sourceAt <= 0 || !s->sourceDelivered || s->sourceAt == s->dataLength) return;
  const int64_t frameBytes = int64_t(s->format.channels) * (s->format.bits / 8);
  if (frameBytes <= 0 || s->format.frequency <= 0) return;
  s->dataLength = s->format.decodedLength = s->sourceAt;
  s->lengthMs = int32_t(s->sourceAt / frameBytes * 1000 / s->format.frequency);
}

// One read from the reader, never more than asked for; <= 0 at the end.
int32_t readSource(AudioStream* s, uint8_t* dst, int32_t bytes) {
  int32_t n = s->reader->read(s->decoder, dst, bytes);
  if (n > bytes) n = bytes;
  if (n > 0) {
    if (s->sourceAt >= 0) s->sourceAt += n;
    s->sourceDelivered = true;
  } else if (n == 0) {
    learnLength(s);
  }
  return n;
}

// Fills `bytes` of the carrier; true when the source ended (the rest is
// silence).
bool streamFill(AudioStream* s, uint8_t* dst, int32_t bytes) {
  const bool mixdown = (s->mode & AUDSYS_MONO_MIXDOWN) != 0;
  int32_t written = 0;
  bool rewoundEmpty = false;  // a rewind that has delivered nothing yet
  while (written < bytes) {
    if (s->convPending == 0) {
      int32_t n;
      if (!mixdown) {
        n = readSource(s, dst + written, bytes - written);
        if (n > 0) {
          flipSign(dst + written, n, s->mode);
          written += n;
          rewoundEmpty = false;
          continue;
        }
      } else {
        // Read whole stereo frames; the mix-down halves them.
        int32_t fb = is16(s->format.mode) ? 4 : 2;
        int32_t want = std::min<int32_t>(int32_t(s->convBuffer.size()), (bytes - written) * 2);
        want -= want % fb;
        if (want < fb) want = fb;
        n = readSource(s, s->convBuffer.data(), want);
        if (n > 0) {
          n -= n % fb;
          s->convPending = mixDownInPlace(s->convBuffer.data(), n, s->format.mode);
          s->convAt = 0;
          rewoundEmpty = false;
          if (s->convPending == 0) continue;
        }
      }
      if (n <= 0) {
        if ((s->mode & (AUDSYS_LOOP_NORMAL | AUDSYS_LOOP_BIDI)) && !rewoundEmpty &&
            seekSource(s, 0)) {
          rewoundEmpty = true;
          continue;
        }
        std::memset(dst + written, 0, size_t(bytes - written));
        return true;
      }
    }
    int32_t n = std::min(s->convPending, bytes - written);
    std::memcpy(dst + written, s->convBuffer.data() + s->convAt, size_t(n));
    flipSign(dst + written, n, s->mode);
    s->convAt += n;
    s->convPending -= n;
    written += n;
  }
  return false;
}

int32_t halfFrames(const AudioStream* s) { return s->carrier ? s->carrier->length / 2 : 0; }

void refillHalf(AudioStream* s) {
  int32_t bytes = s->halfBytes;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t l1 = 0, l2 = 0;
  s->filling = true;
  if (AUDSYS_Sample_Lock(s->carrier, s->halfToFill * bytes, bytes, &p1, &p2, &l1, &l2) && p1) {
    int32_t got = int32_t(std::min<uint32_t>(l1, uint32_t(bytes)));
    auto* dst = static_cast<uint8_t*>(p1);
    if (s->endCountdown >= 0) {
      std::memset(dst, 0, size_t(got));
    } else if (streamFill(s, dst, got)) {
      s->endCountdown = s->endDelayMs * 256;
    }
    int32_t frames = got / frameBytes(s->carrier->mode);
    for (ListNode* n = s->dspChain.next; n != &s->dspChain; n = n->next) {
      auto* u = reinterpret_cast<DspUnit*>(n);
      if (u->active && u->callback) u->callback(dst, dst, frames, u->user);
    }
    AUDSYS_Sample_Unlock(s->carrier, p1, p2, l1, l2);
  }
  s->filling = false;
  s->halfToFill ^= 1;
}

void primeBoth(AudioStream* s) {
  s->halfToFill = 0;
  refillHalf(s);
  refillHalf(s);
}

// The channel the stream plays on, or null when the channel has gone to
// another sample.
MixChannel* ownChannel(AudioStream* s) {
  if (s->channel < 0 || !s->carrier) return nullptr;
  MixChannel* c = audsysChannelAt(s->channel);
  return (c && c->sample == s->carrier) ? c : nullptr;
}

// ---- open ------------------------------------------------------------------------------

bool finishOpen(AudioStream* s, const StreamReader* chosen, void* decoder, SoundFormat fmt, uint32_t mode,
                std::string name);

bool streamOpen(AudioStream* s, const void* source, uint32_t mode, int32_t length) {
  if (mode & AUDSYS_2D) mode &= ~AUDSYS_HW3D;
  if (mode & AUDSYS_16BITS) mode &= ~AUDSYS_8BITS;
  if (mode & AUDSYS_STEREO) mode &= ~AUDSYS_MONO;
  mode &= ~AUDSYS_NONBLOCKING;
  const bool memory = (mode & AUDSYS_LOADMEMORY) != 0;
  if (!source || (memory && length <= 0)) {
    audsysSetError(memory ? AUDSYS_ERR_FILE_OPEN : AUDSYS_ERR_ARGUMENT);
    return false;
  }

  std::string name;
  if (!memory) {
    name = static_cast<const char*>(source);
  }
  const bool http = !memory && (startsWith(name, "http://") || startsWith(name, "http:\\"));
  if (!memory && startsWith(name, "file://")) name.erase(0, 7);
  if (!http) {
    s->file = memory ? fileOpenEx(source, true, length) : fileOpenEx(name.c_str(), false, 0);
    if (!s->file) {
      audsysSetError(AUDSYS_ERR_FILE_OPEN);
      return false;
    }
  }

  StreamSource src;
  src.file = s->file;
  src.name = name;
  src.mode = mode;
  SoundFormat fmt;
  const StreamReader* chosen = nullptr;
  void* decoder = nullptr;
  if (mode & AUDSYS_LOADRAW) {
    if (kRawReader.open(src, fmt, &decoder)) chosen = &kRawReader;
  } else {
    // Every reader of the trial order gets its chance, even after one that
    // recognised its format failed: the media reader may still play what
    // ours could not decode.
    for (const FormatRecord* f : streamTrialOrder()) {
      if (s->file) fileSeek(s->file, 0, 0);
      fmt = SoundFormat{};
      if (f->stream->open(src, fmt, &decoder).ok()) {
        chosen = f->stream;
        break;
      }
    }
  }
  if (!chosen) {
    closeSource(s);
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  // Names are kept whole: a cut name could open another file.
  return finishOpen(s, chosen, decoder, fmt, mode, memory ? std::string() : std::string(static_cast<const char*>(source)));
}

// The record's half of an open, once a reader has taken the source: the
// carrier, the format and the first fill.  The record owns the decoder from
// here on, also on failure.
bool finishOpen(AudioStream* s, const StreamReader* chosen, void* decoder, SoundFormat fmt, uint32_t mode,
                std::string name) {
  if (fmt.frequency < 1 || (fmt.bits != 8 && fmt.bits != 16) || (fmt.channels != 1 && fmt.channels != 2)) {
    chosen->close(decoder);
    closeSource(s);
    audsysSetError(AUDSYS_ERR_FORMAT);
    return false;
  }
  s->reader = chosen;
  s->decoder = decoder;
  s->format = fmt;
  cueSort(fmt.cues);
  s->syncPoints = fmt.cues.points;
  s->nextSync = 0;

  // The format bits come from the data; the caller's other bits stay.
  mode = (mode & ~0x1F8u) | (fmt.mode & 0x1F8u);
  if ((mode & AUDSYS_HW3D) && (mode & AUDSYS_STEREO)) mode |= AUDSYS_MONO_MIXDOWN;
  if (mode & AUDSYS_MONO) mode &= ~AUDSYS_MONO_MIXDOWN;
  if (mode & AUDSYS_MONO_MIXDOWN) {
    mode = (mode & ~AUDSYS_STEREO) | AUDSYS_MONO;
    s->convBuffer.assign(kMixdownConvBytes, 0);
  }
  s->mode = mode;

  int64_t half = int64_t(kStreamBufferMs) * fmt.frequency / 1000 * (is16(mode) ? 2 : 1) * (isStereo(mode) ? 2 : 1);
  half -= half % 2048;
  if (half < 2048) half = 2048;  // a slow mono source still gets a usable carrier
  s->halfBytes = int32_t(half);
  int32_t frames = int32_t(half / frameBytes(mode)) * 2;

  uint32_t carrierMode = (mode & ~(AUDSYS_LOOP_OFF | AUDSYS_LOOP_BIDI | AUDSYS_LOADMEMORY | AUDSYS_LOADRAW |
                                   AUDSYS_MONO_MIXDOWN | AUDSYS_NONBLOCKING)) |
                         AUDSYS_LOOP_NORMAL;
  s->carrier = AUDSYS_Sample_Alloc(-2, frames, carrierMode, std::max(fmt.frequency, 1), 255,
                                   isStereo(mode) ? -1 : 128, 255);
  if (!s->carrier) {
    int32_t err = AUDSYS_GetLastError();
    closeSource(s);
    audsysSetError(err ? err : AUDSYS_ERR_MEMORY);
    return false;
  }
  std::strcpy(s->carrier->name, "Streamer Sample");
  AUDSYS_Sample_SetFlags(s->carrier, AUDSYS_LOOP_NORMAL);
  s->carrier->loopStart = 0;
  s->carrier->loopLength = frames;
  sampleRedoGuards(s->carrier);
  s->carrier->playLimit = -1;

  s->name = std::move(name);
  s->dataLength = fmt.decodedLength;
  s->dataStart = fmt.dataStart;
  s->blockAlign = fmt.blockAlign > 0 ? fmt.blockAlign : 4;
  // When the reader ends, the carrier can still hold two halves of sound
  // that have not played: the countdown must outlast them.  That is 400 ms
  // at the usual half length, but longer for a slow source, whose halves are
  // raised to the 2,048-byte minimum (half a second at 4 kHz, 8-bit mono).
  const int64_t carrierRate = std::max(fmt.frequency, 1);
  const int64_t halfMs = (int64_t(frames / 2) * 1000 + carrierRate - 1) / carrierRate;
  s->endDelayMs = int32_t(std::max<int64_t>(2 * kStreamBufferMs, 2 * halfMs));
  s->lengthMs = fmt.lengthMs;
  if (s->lengthMs <= 0) {
    int64_t frames64 = s->dataLength / (fmt.bits / 8) / fmt.channels;
    s->lengthMs = int32_t(frames64 * 1000 / fmt.frequency);
  }
  s->convPending = s->convAt = 0;
  // A media source may not take a seek (a plain HTTP server): it is left
  // where it opened and primed by its first start.
  if (s->reader != streamReaderMedia()) {
    seekSource(s, 0);
    primeBoth(s);
  }
  s->firstPlay = true;
  return true;
}

// ---- halt ------------------------------------------------------------------------------

void haltImpl(AudioStream* s) {
  if (MixChannel* c = ownChannel(s)) {
    (void)c;
    AUDSYS_Channel_Halt(s->channel);
    AUDSYS_Channel_Reserve(s->channel, false);
  }
  s->channel = -1;
  bool wasPlaying = s->playing;
  s->playing = false;
  s->cpu = 0.0f;
  s->convPending = s->convAt = 0;
  s->needsRewind = true;
  if (s->linked) {
    listUnlink(&s->link);
    s->linked = false;
  }
  if (wasPlaying && s->endCallback) s->endCallback(s, nullptr, 0, s->endUser);
  s->endCountdown = -1;
  s->position = s->seekPosition = 0;
}

bool setPositionImpl(AudioStream* s, int64_t offset) {
  bool paused = false;
  MixChannel* c = ownChannel(s);
  if (c) {
    paused = AUDSYS_Channel_IsPaused(s->channel);
    AUDSYS_Channel_Pause(s->channel, true);
  }
  s->busy = true;
  offset -= offset % s->blockAlign;
  bool ok = seekSource(s, offset);
  s->convPending = s->convAt = 0;
  s->endCountdown = -1;
  s->ended = false;
  primeBoth(s);
  // The channel plays the new data from its start, not from wherever it was
  // in the carrier.
  if (c) AUDSYS_Channel_SetPosition(s->channel, 0);
  int32_t fb = s->format.channels * (s->format.bits / 8);
  s->position = s->seekPosition =
      fb > 0 && s->format.frequency > 0 ? offset / fb * 1000 * 256 / s->format.frequency : 0;
  // Points before the new place do not all fire at once.
  const int64_t frame = fb > 0 ? offset / fb : 0;
  s->nextSync = 0;
  while (s->nextSync < s->syncPoints.size() && s->syncPoints[s->nextSync].position < frame) ++s->nextSync;
  s->busy = false;
  if (c) AUDSYS_Channel_Pause(s->channel, paused);
  s->needsRewind = false;
  if (!ok) audsysSetError(AUDSYS_ERR_FILE_BAD);
  return ok;
}

// ---- threads ---------------------------------------------------------------------------

void streamPass() {
  StreamState& t = st();
  AudsysGuard g;
  float total = 0.0f;
  ListNode* head = &t.streams;
  for (ListNode* n = head->next; n != head;) {
    AudioStream* s = streamOf(n);
    n = n->next;  // a halt below unlinks s
    if (s->reader && !s->busy && s->carrier) {
      MixChannel* c = ownChannel(s);
      if (c && AUDSYS_Channel_GetRate(s->channel) >= 1) {
        int32_t hf = halfFrames(s);
        int32_t playingHalf = hf > 0 ? AUDSYS_Channel_GetPosition(s->channel) / hf : 0;
        if (playingHalf != s->halfToFill) {
          int64_t t0 = timeMicros();
          refillHalf(s);
          s->cpu = float(timeMicros() - t0) / 1000.0f;
        }
      }
    }
    total += s->cpu;
    if (s->endCountdown >= 0) {
      s->endCountdown -= 2560;
      if (s->endCountdown <= 0) s->ended = true;
    }
    if (s->ended) {
      s->ended = false;
      haltImpl(s);
    }
  }
  t.cpu.store(total);
}

void streamThread(void*) {
  StreamState& t = st();
  t.running = true;
  while (!t.stop.load()) {
    if (t.stepped.load()) {
      // Passes only as the offline renderer asks for them.
      if (t.steps.load() <= 0) {
        sleepMillis(1);
        continue;
      }
      streamPass();
      t.steps.fetch_sub(1);
      t.passes.fetch_add(1);
      continue;
    }
    streamPass();
    t.passes.fetch_add(1);
    sleepMillis(10);
  }
  t.cpu.store(0.0f);
  t.running = false;
}

void openWorker(void*) {
  StreamState& t = st();
  while (!t.stop.load()) {
    AudioStream* s = nullptr;
    {
      AudsysGuard g;
      if (!listEmpty(&t.pending)) {
        s = streamOf(t.pending.next);
        listUnlink(&s->link);
        s->linked = false;
        s->mode &= ~AUDSYS_NONBLOCKING;
      }
    }
    if (!s) {
      sleepMillis(10);
      continue;
    }
    // Opened without the library lock: a slow source must not hold up the
    // mixer, and nothing else touches a record that is neither listed nor
    // ready.
    const std::string name = s->name;  // the open rewrites the record's name
    const void* source = (s->mode & AUDSYS_LOADMEMORY) ? s->memory : static_cast<const void*>(name.c_str());
    bool ok = streamOpen(s, source, s->mode, s->memoryLength);
    if (ok)
      s->ready = true;
    else
      s->failed = true;
  }
}

// Mixer unit: advances each playing stream's position by one mix block.
void* trackPositions(void*, void* buffer, int32_t, void*) {
  SoundSystem& sys = audsys();
  ListNode* head = &st().streams;
  for (ListNode* n = head->next; n != head; n = n->next) {
    AudioStream* s = streamOf(n);
    if (!s->playing) continue;
    MixChannel* c = ownChannel(s);
    if (!c || (c->flags & CHAN_PAUSED)) continue;
    int32_t cf = s->carrier->frequency > 0 ? s->carrier->frequency : 1;
    s->position += int64_t(sys.blockMs256) * c->frequency / cf;
    if (s->position < 0) s->position = 0;
    int64_t len = int64_t(s->lengthMs) * 256;
    if (len > 0 && s->position > len) s->position = (s->mode & AUDSYS_LOOP_NORMAL) ? s->position % len : len;
    if (s->syncPoints.empty() || !s->syncCallback) continue;
    const int64_t offset = int64_t(s->format.frequency) * (s->position / 256) / 1000;
    const size_t count = s->syncPoints.size();
    // After a wrap the points fire again from the first.
    if (s->nextSync >= count && offset < s->syncPoints.back().position) s->nextSync = 0;
    while (s->nextSync < count && s->syncPoints[s->nextSync].position <= offset) {
      CuePoint& p = s->syncPoints[s->nextSync++];
      s->syncCallback(s, p.name, int32_t(offset), s->syncUser);
    }
  }
  return buffer;
}

}  // namespace

// ==== library entry points ======================================================================

void audsysStreamThreadStart() {
  StreamState& t = st();
  {
    AudsysGuard g;
    while (!listEmpty(&t.streams)) {
      AudioStream* s = streamOf(t.streams.next);
      listUnlink(&s->link);
      s->linked = false;
    }
    while (!listEmpty(&t.pending)) {
      AudioStream* s = streamOf(t.pending.next);
      listUnlink(&s->link);
      s->linked = false;
    }
  }
  if (!t.thread) {
    t.stop = false;
    t.thread = sysThreadCreate(streamThread, nullptr, 1, 0);
  }
  AudsysGuard g;
  t.tracker = dspUnitCreate(trackPositions, 299, nullptr);
  if (t.tracker) dspUnitSetActive(t.tracker, true);
}

void audsysStreamThreadStop() {
  StreamState& t = st();
  t.stop = true;
  if (t.thread) sysThreadJoin(t.thread);
  t.thread = nullptr;
  if (t.worker) sysThreadJoin(t.worker);
  t.worker = nullptr;
  AudsysGuard g;
  if (t.tracker) dspUnitFree(t.tracker);
  t.tracker = nullptr;
  while (!listEmpty(&t.streams)) haltImpl(streamOf(t.streams.next));
  while (!listEmpty(&t.pending)) {
    AudioStream* s = streamOf(t.pending.next);
    listUnlink(&s->link);
    s->linked = false;
    s->failed = true;
  }
  // The carriers go with the library's samples: a record that outlives the
  // library can only be destroyed, never started on a sample that is gone.
  for (const AudioStream* cs : t.live) {
    auto* s = const_cast<AudioStream*>(cs);
    if (s->carrier) AUDSYS_Sample_Release(s->carrier);
    s->carrier = nullptr;
    if (s->ready) {
      s->ready = false;
      s->failed = true;
    }
  }
  t.running = false;
}

void audsysStreamStepped(bool on) {
  st().steps = 0;
  st().stepped = on;
}

bool audsysStreamWaitPass(int32_t timeoutMs) {
  StreamState& t = st();
  if (!t.thread) return false;
  if (t.stepped.load()) {
    // Exactly two passes, none running before the call.
    t.steps.fetch_add(2);
    int64_t deadline = timeMillis() + timeoutMs;
    while (t.steps.load() > 0) {
      if (t.stop.load() || timeMillis() > deadline) return false;
      sleepMillis(1);
    }
    return true;
  }
  uint64_t target = t.passes.load() + 2;  // the pass running now may have begun before the call
  int64_t deadline = timeMillis() + timeoutMs;
  while (t.passes.load() < target) {
    if (t.stop.load() || timeMillis() > deadline) return false;
    sleepMillis(1);
  }
  return true;
}

bool audsysStreamSetEndCallback(AudioStream* stream, StreamEndCallback cb, void* user) {
  AudsysGuard g;
  if (!validStream(stream)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  stream->endCallback = cb;
  stream->endUser = user;
  return true;
}

bool audsysStreamSetSyncCallback(AudioStream* stream, StreamSyncCallback cb, void* user) {
  AudsysGuard g;
  if (!validStream(stream)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  stream->syncCallback = cb;
  stream->syncUser = user;
  return true;
}

float audsysStreamCpu() { return st().cpu.load(); }

// ==== interface ===================================================================================

AudioStream* audsysStreamOpenReader(const StreamReader* reader, void* decoder, const SoundFormat& fmt, uint32_t mode,
                                    const char* name) {
  AudsysGuard g;
  if (!audsys().initialised) {
    if (reader && decoder) reader->close(decoder);
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return nullptr;
  }
  AudioStream* s = reader ? newRecord() : nullptr;
  if (!s) {
    if (reader && decoder) reader->close(decoder);
    audsysSetError(reader ? AUDSYS_ERR_MEMORY : AUDSYS_ERR_ARGUMENT);
    return nullptr;
  }
  mode &= ~(AUDSYS_NONBLOCKING | AUDSYS_LOADMEMORY | AUDSYS_LOADRAW);
  if (!finishOpen(s, reader, decoder, fmt, mode, name ? name : "")) {
    delete s;
    return nullptr;
  }
  st().live.insert(s);
  s->ready = true;
  return s;
}

AudioStream* AUDSYS_Stream_Prepare(const void* source, uint32_t mode, int32_t length) {
  AudsysGuard g;
  audsysClearError();
  StreamState& t = st();
  if (!audsys().initialised) {
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return nullptr;
  }
  if (!source) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return nullptr;
  }
  if (mode & AUDSYS_NONBLOCKING) {
    if (!t.worker) {
      t.worker = sysThreadCreate(openWorker, nullptr, -1, 0);
      if (!t.worker) {
        audsysSetError(AUDSYS_ERR_MEMORY);
        return nullptr;
      }
    }
    AudioStream* s = newRecord();
    if (!s) {
      audsysSetError(AUDSYS_ERR_MEMORY);
      return nullptr;
    }
    if (mode & AUDSYS_LOADMEMORY) {
      s->memory = source;
      s->memoryLength = length;
    } else {
      s->name = static_cast<const char*>(source);
    }
    s->mode = mode;
    t.live.insert(s);
    listAppend(&t.pending, &s->link);
    s->linked = true;
    return s;
  }
  AudioStream* s = newRecord();
  if (!s) {
    audsysSetError(AUDSYS_ERR_MEMORY);
    return nullptr;
  }
  // Opened without the library lock, as the worker does: a slow source (an
  // address) must not hold up the mixer.
  sysLockLeave(audsysLock());
  bool ok = streamOpen(s, source, mode, length);
  sysLockEnter(audsysLock());
  if (!ok) {
    delete s;
    return nullptr;
  }
  t.live.insert(s);
  s->ready = true;
  return s;
}

int32_t AUDSYS_Stream_Start(int32_t channel, AudioStream* stream) {
  return AUDSYS_Stream_StartWithOptions(channel, stream, nullptr, false);
}

int32_t AUDSYS_Stream_StartWithOptions(int32_t channel, AudioStream* stream, DspUnit* unit,
                                       bool startPaused) {
  AudsysGuard g;
  audsysClearError();
  StreamState& t = st();
  if (!audsys().initialised || t.stop.load() || !t.thread) {
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return -1;
  }
  if (!validStream(stream) || !stream->ready || stream->filling || (unit && !dspUnitIsInChain(unit))) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return -1;
  }
  AudioStream* s = stream;
  if (s->playing) {
    if (ownChannel(s) && AUDSYS_Channel_IsActive(s->channel)) return s->channel;
    int32_t h = AUDSYS_Channel_StartWithOptions(AUDSYS_FREE, s->carrier, unit, startPaused);
    if (h < 0) {
      haltImpl(s);
      audsysSetError(AUDSYS_ERR_PLAY);
      return -1;
    }
    AUDSYS_Channel_Reserve(h, true);
    s->channel = h;
    return h;
  }
  s->endCountdown = -1;
  s->ended = false;
  s->cpu = 0.0f;
  s->nextSync = 0;
  if (s->firstPlay) {
    // Primed afresh: a source that ends within the carrier starts its end
    // countdown now, not at open.
    s->firstPlay = false;
    if (s->reader != streamReaderMedia()) seekSource(s, 0);
    s->convPending = s->convAt = 0;
    primeBoth(s);
  } else if (s->needsRewind) {
    setPositionImpl(s, 0);
  }
  // Started paused so nothing sounds before the channel is set up.
  int32_t h = AUDSYS_Channel_StartWithOptions(channel, s->carrier, unit, true);
  if (h < 0) {
    haltImpl(s);
    audsysSetError(AUDSYS_ERR_PLAY);
    return -1;
  }
  s->channel = h;
  s->playing = true;
  if (!s->linked) {
    listAppend(&t.streams, &s->link);
    s->linked = true;
  }
  AUDSYS_Channel_Reserve(h, true);
  AUDSYS_Channel_Pause(h, startPaused);
  s->needsRewind = true;
  audsysClearError();
  return h;
}

bool AUDSYS_Stream_Halt(AudioStream* stream) {
  AudsysGuard g;
  audsysClearError();
  if (!validStream(stream) || !stream->ready) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  if (!audsys().channels) {
    audsysSetError(AUDSYS_ERR_UNINITIALISED);
    return false;
  }
  haltImpl(stream);
  return true;
}

bool AUDSYS_Stream_SetPosition(AudioStream* stream, uint32_t offset) {
  AudsysGuard g;
  audsysClearError();
  if (!validStream(stream) || !stream->ready || int64_t(offset) >= stream->dataLength) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  return setPositionImpl(stream, offset);
}

DspUnit* AUDSYS_Stream_AddDSP(AudioStream* stream,
                              void* (*callback)(void* blockStart, void* buffer, int32_t frames, void* user),
                              int32_t priority, void* user) {
  AudsysGuard g;
  audsysClearError();
  if (!validStream(stream)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return nullptr;
  }
  return dspUnitCreateIn(&stream->dspChain, callback, priority, user);
}

bool AUDSYS_Stream_Destroy(AudioStream* stream) {
  AudsysGuard g;
  audsysClearError();
  // A background open that failed is not ready but can be freed.
  if (!validStream(stream) || (!stream->ready && !stream->failed)) {
    audsysSetError(AUDSYS_ERR_ARGUMENT);
    return false;
  }
  AudioStream* s = stream;
  if (s->ready) {
    haltImpl(s);
    s->endCallback = nullptr;
  }
  s->syncCallback = nullptr;
  s->syncPoints.clear();
  closeSource(s);
  freeDspChain(s);
  st().live.erase(s);
  delete s;
  audsysClearError();
  return true;
}
