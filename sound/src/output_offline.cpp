// The offline device: no thread and no sound card.  It mixes a block
// whenever its caller asks for more output, on the caller's thread, so that
// tests and tools get the mixer's output sample for sample.
#include <cstring>
#include <vector>

#include "internal/audsys_internal.h"

namespace {

// Whole stereo blocks are mixed into the primary buffer's ring, copied into g_pending and handed
// out from there in requests of whatever size. offlineRender does the mixing and moves the ring's
// current block on, while the channel operations only flip a flag and report a position. Init and
// close both empty the pending block, so a new session does not begin with old frames.
bool g_offRunning = false;
uint64_t g_offRendered = 0;
std::vector<int16_t> g_pending;  // frames of the last block not yet handed out
// Counts int16 values, two to a frame, not frames.
size_t g_pendingAt = 0;

bool offEnumerate() {
  SoundSystem& s = audsys();
  std::strcpy(s.driverNames[0], "Offline Renderer");
  s.driverCount = 1;
  return true;
}
bool offInit(int32_t) {
  offEnumerate();
  audsys().hw3DCount = audsys().hw2DCount = 0;
  g_offRunning = false;
  g_offRendered = 0;
  g_pending.clear();
  g_pendingAt = 0;
  return true;
}
void offClose() {
  g_offRunning = false;
  g_pending.clear();
  g_pendingAt = 0;
}
bool offAssign(MixChannel* c, AudioSample* s) {
  c->sample = s;
  return true;
}
bool offStart(DspUnit*, MixChannel*, AudioSample*) {
  g_offRunning = true;
  return true;
}
bool offStop(MixChannel*) {
  g_offRunning = false;
  return true;
}
// Follows frames mixed, not frames handed out, so it moves a whole block at a time. With a ring of
// 4,096 frames, 5,120 rendered frames give 1,024.
int32_t offPosition(MixChannel*) {
  int32_t ring = audsys().bufferFrames;
  return ring > 0 ? int32_t(g_offRendered % uint64_t(ring)) : 0;
}
bool offPlaying(MixChannel*) { return g_offRunning; }
void offChannelOps(MixChannel* c) {
  c->ops.assign = offAssign;
  c->ops.start = offStart;
  c->ops.stop = offStop;
  c->ops.getPosition = offPosition;
  c->ops.isPlaying = offPlaying;
}

OutputDriverOps makeOffline() {
  // Entries not replaced below keep the no-sound table's functions.
  OutputDriverOps t = *outputNoSound();
  t.wantsThread = 0;
  t.enumerate = offEnumerate;
  t.init = offInit;
  t.close = offClose;
  t.sampleOps = ringSampleOpsFill;
  t.channelOps = offChannelOps;
  return t;
}

}  // namespace

const OutputDriverOps* outputOffline() {
  static const OutputDriverOps t = makeOffline();
  return &t;
}

bool offlineRender(int16_t* out, int32_t frames) {
  AudsysGuard g;
  SoundSystem& s = audsys();
  if (!s.initialised || s.outputType != AUDSYS_OUTPUT_OFFLINE || !s.kind || !s.primaryBuffer || frames < 0) {
    audsysSetError(s.initialised ? AUDSYS_ERR_ARGUMENT : AUDSYS_ERR_UNINITIALISED);
    return false;
  }
  int32_t bf = s.blockFrames;
  while (frames > 0) {
    // Mix again only once the last block is used up; what a short request leaves over serves the
    // next call.
    if (g_pendingAt >= g_pending.size()) {
      int32_t blk = s.kind->currentBlock;
      mixBlock(blk * bf, bf);
      const auto* ring = reinterpret_cast<const int16_t*>(s.primaryBuffer->data);
      // Two values a frame: block 1 of 512 frames is values 1,024 to 2,047.
      g_pending.assign(ring + size_t(blk) * size_t(bf) * 2, ring + size_t(blk + 1) * size_t(bf) * 2);
      g_pendingAt = 0;
      s.kind->currentBlock = (blk + 1) % s.ringBlocks;
      g_offRendered += uint64_t(bf);
    }
    size_t n = (g_pending.size() - g_pendingAt) / 2;
    if (n > size_t(frames)) n = size_t(frames);
    // A null out still uses up the frames, so a caller can skip ahead.
    if (out) {
      std::memcpy(out, g_pending.data() + g_pendingAt, n * 4);
      out += n * 2;
    }
    g_pendingAt += n * 2;
    frames -= int32_t(n);
  }
  return true;
}

bool AUDSYS_Offline_Render(int16_t* out, int32_t frames) {
  audsysClearError();
  return offlineRender(out, frames);
}
