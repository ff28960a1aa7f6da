// The sound library's records and internal operations, shared by its own
// source files (mixer, drivers, readers, streams, music players) and by the
// tests that look inside it.  Not on the library's public include path:
// users of the library have audsys/audsys.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "audsys/audsys.h"

struct MixChannel;
struct SysFile;
struct SysThread;
struct SysEvent;
struct SoundSystem;

// ============================================================================
// System layer: threads, locks, events, memory, files, clock.
// ============================================================================

// Priority scale: -1 below normal, 0 normal, 1 highest, 2 time critical; any
// other value leaves the default.  Raising needs privileges; without them the
// thread quietly keeps normal priority.
using SysThreadRoutine = void (*)(void* arg);
SysThread* sysThreadCreate(SysThreadRoutine routine, void* arg, int32_t priority, int32_t stackHint);
// Waits for the thread's routine to return and frees the handle.  Threads are
// never killed: their routines watch a stop flag.
void sysThreadJoin(SysThread* thread);
// Kernel thread id and the nice value the thread set for itself at start.
int32_t sysThreadId(SysThread* thread);
int32_t sysThreadNice(SysThread* thread);

// Locks are recursive: the music flush re-enters the mixer lock through the
// channel calls.
struct SysLock {
  std::recursive_mutex m;
};
SysLock* sysLockCreate();
void sysLockFree(SysLock* lock);
void sysLockEnter(SysLock* lock);
void sysLockLeave(SysLock* lock);

// Auto-reset event.
SysEvent* sysEventCreate();
void sysEventFree(SysEvent* ev);
void sysEventSignal(SysEvent* ev);
// True when signalled, false on time-out.  timeoutMs < 0 waits forever.
bool sysEventWait(SysEvent* ev, int32_t timeoutMs);

// Memory.  Pool null = the library's default pool.  Blocks are zero-filled and
// carry a 16-byte header in front of the caller's memory.
struct MemPool {
  std::atomic<int64_t> bytesInUse{0}, bytesPeak{0};
  std::atomic<int64_t> blocksInUse{0}, blocksPeak{0};
};
void* memAlloc(MemPool* pool, size_t size, const char* file, int line);
void* memRealloc(MemPool* pool, void* block, size_t size, const char* file, int line);
void memFree(MemPool* pool, void* block, const char* file, int line);
MemPool* memDefaultPool();
void memInit();  // start-up: empties the DSP chain
#define AUDSYS_ALLOC(size) memAlloc(nullptr, (size), __FILE__, __LINE__)
#define AUDSYS_FREE_MEM(p) memFree(nullptr, (p), __FILE__, __LINE__)

// File layer over disk files and memory images.  Names follow the runtime's
// rules: backslashes are folder separators and a name that does not exist as
// written is looked up again ignoring case, one path element at a time.
enum : uint32_t {
  SYSFILE_DISK = 1,
  SYSFILE_MEMORY = 2,
  SYSFILE_BIGENDIAN = 0x10,
};
struct SysFile {
  uint32_t kind;  // SYSFILE_DISK or SYSFILE_MEMORY, plus SYSFILE_BIGENDIAN
  void* handle;   // FILE*
  const uint8_t* memory;
  int64_t position;
  int64_t length;
  int64_t totalRead;
};
SysFile* fileOpenEx(const void* nameOrImage, bool isMemory, int64_t length);
void fileCloseEx(SysFile* f);
size_t fileRead(void* dst, size_t size, size_t count, SysFile* f);  // bytes read
int32_t fileReadByte(SysFile* f);                                    // 0 at end / no file
int32_t fileReadU16(SysFile* f);                                     // 0 at end / no file
int64_t fileSeek(SysFile* f, int64_t offset, int32_t origin);        // -1 bad origin / no file
int64_t fileTell(SysFile* f);
int64_t fileLength(SysFile* f);
// Resolves a runtime-style name ("Data\Sounds\Jump.wav") to an existing path;
// returns the name with separators converted when nothing matches.
std::string sysResolvePath(const char* name);

// Clock.  The time source can be replaced (tests); null restores the system's
// monotonic clock.
int64_t timeMicros();
int64_t timeMillis();
void sleepMillis(int32_t ms);
void sysSetTimeSource(int64_t (*micros)());

struct CpuMeter {
  int64_t start = 0;
  int64_t last = 0;
  double period = 0.0, busy = 0.0;
};
void cpuMeterStart(CpuMeter* m);
float cpuMeterStop(CpuMeter* m, float smoothingPercent);

// ============================================================================
// Records.
// ============================================================================

struct ListNode {
  ListNode* next;
  ListNode* prev;
};
inline void listInit(ListNode* head) { head->next = head->prev = head; }
inline bool listEmpty(const ListNode* head) { return head->next == head; }
inline void listUnlink(ListNode* n) {
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->next = n->prev = n;
}
inline void listAppend(ListNode* head, ListNode* n) {
  n->prev = head->prev;
  n->next = head;
  head->prev->next = n;
  head->prev = n;
}

// 120 bytes exchanged with callers as they are.
struct ReverbProperties {
  uint32_t environment;
  float environmentSize, environmentDiffusion;
  int32_t room, roomHF, roomLF;
  float decayTime, decayHFRatio, decayLFRatio;
  int32_t reflections;
  float reflectionsDelay, reflectionsPan[3];
  int32_t reverb;
  float reverbDelay, reverbPan[3];
  float echoTime, echoDepth, modulationTime, modulationDepth;
  float airAbsorptionHF, hfReference, lfReference, roomRolloffFactor;
  float unused[2];
  uint32_t flags;
};
static_assert(sizeof(ReverbProperties) == 120, "reverb record is exchanged as 120 bytes");

// Per-channel operations, filled by the null kind, then by the software mixer
// or the output driver.
struct ChannelOps {
  void (*reset)(MixChannel*);
  void (*close)(MixChannel*);
  bool (*assign)(MixChannel*, AudioSample*);
  bool (*start)(DspUnit*, MixChannel*, AudioSample*);
  bool (*stop)(MixChannel*);
  bool (*setFrequency)(MixChannel*, int32_t hertz);
  bool (*setVolume)(MixChannel*, int32_t volume);
  bool (*setPan)(MixChannel*, int32_t pan);
  bool (*spare)(MixChannel*);
  bool (*pause)(MixChannel*, bool paused);
  bool (*setPosition)(MixChannel*, int32_t frame);
  int32_t (*getPosition)(MixChannel*);
  bool (*getLevels)(MixChannel*, float* left, float* right);
  bool (*isPlaying)(MixChannel*);
  bool (*set3D)(MixChannel*, const float* position, const float* velocity);
  bool (*get3D)(MixChannel*, float* position, float* velocity);
  bool (*setReverb)(MixChannel*, const ReverbProperties*);
  int32_t (*addEffect)(MixChannel*, int32_t kind);
  bool (*removeEffects)(MixChannel*);
  bool (*setEffectParams)(MixChannel*, int32_t id, const void* params);
};

struct SampleOps {
  bool (*alloc)(AudioSample*);
  void (*free)(AudioSample*);
  bool (*upload)(AudioSample*, const void* src, uint32_t offset, uint32_t bytes, uint32_t mode);
  bool (*lock)(AudioSample*, int32_t offset, int32_t length, void** p1, void** p2, uint32_t* l1,
               uint32_t* l2);
  bool (*unlock)(AudioSample*, void* p1, void* p2, uint32_t l1, uint32_t l2);
};

// Channel flags.
enum : uint32_t {
  CHAN_ABSOLUTE = 0x1,
  CHAN_MUTED = 0x2,
  CHAN_SURROUND = 0x4,
  CHAN_RESERVED = 0x8,
  CHAN_PAUSED = 0x10,
  CHAN_MUSIC = 0x20,  // owned by a music player: not relinked on start, left alone by 3D
  CHAN_EXTRA = 0x40,
};

struct MixChannel {
  ListNode link;  // first: a channel is its own list node
  int32_t index;
  int32_t handle;
  int32_t serial;
  // As the channel API set them.
  int32_t volume, frequency, pan;
  int32_t priority;
  uint32_t flags;
  uint32_t loopMode;
  AudioSample* sample;  // null when stopped or ended
  MixChannel* sub;
  bool startPaused;
  int32_t volume2;
  ChannelOps ops;
  float position3D[3], velocity3D[3];

  // Software mixer state.
  DspUnit* unit;
  int32_t curVolume, curFrequency, curPan;
  int32_t gainL, gainR, gainC;
  int32_t gainFactor;      // 0-255, lowered by software 3D
  int64_t pos;             // 32.32 frames
  int64_t step;            // 32.32 frames per output frame
  int32_t direction;       // 1 forward, 2 backward
  int32_t startPos;        // where the next start begins
  int32_t rampPlanL, rampPlanR;  // gains the running ramp heads for
  int32_t rampL, rampR;          // ramped gains x 256
  float rampIncL, rampIncR;      // floating-point kind: gain units per frame
  int32_t rampIncLi, rampIncRi;  // integer kinds: x256 units per frame
  int32_t rampLeft;
  int32_t* levelSlots;  // two peaks per ring block (start-up flag 8)
  void* driverData;
};

inline MixChannel* channelOf(ListNode* n) { return reinterpret_cast<MixChannel*>(n); }
static_assert(offsetof(MixChannel, link) == 0);

struct AudioSample {
  char name[256];
  int32_t slot;
  uint8_t* data;   // 16 bytes into `alloc`
  void* alloc;
  int32_t length;  // frames
  int32_t loopStart, loopLength;
  uint32_t guard[2];
  int32_t guardPos[2];
  int32_t playLimit;
  int32_t frequency, volume, pan, priority;
  uint32_t mode;
  int32_t middleC;
  uint8_t releaseWithSong;
  uint8_t usedBySong;
  float minDistance, maxDistance;
  void* decoder;
  void* driverData;
  SampleOps ops;
};

using DspCallback = void* (*)(void* blockStart, void* buffer, int32_t frames, void* user);

struct DspUnit {
  ListNode link;  // chain links; a unit out of the chain points to itself
  DspCallback callback;
  int32_t priority;
  uint8_t active;
  void* user;
  ListNode channels;  // channels this unit mixes
};

struct SpectrumUnit {
  float fft[1024 * 2];
  float bands[512];
  float* history;
  int32_t historyBlock;
  int32_t bufferFrames;
  int32_t blockFrames;
  int32_t format;
  DspUnit* unit;
};

struct MixerKind {
  const char* name;
  bool (*init)();
  void (*close)();
  void (*clear)(void* buffer, int32_t frames);
  void (*mix)(void* buffer, ListNode* channels, int32_t frames, int32_t unused);
  void (*writeOut)(void* dst, const void* mix, int32_t frames);
  int32_t bits;
  int32_t channels;
  void* rawBuffer;
  void* buffer;
  int32_t currentBlock;
  int32_t format;
};

struct OutputDriverOps {
  intptr_t hasHw3D;
  intptr_t hasHw2D;
  intptr_t wantsThread;
  bool (*enumerate)();
  bool (*init)(int32_t rate);
  void (*close)();
  void (*sampleOps)(AudioSample*);
  void (*channelOps)(MixChannel*);
  bool (*createHwBuffer)(uint32_t* flags, int32_t device);
  void* (*nativeHandle)();
  void (*speakerMode)(int32_t mode);
  void (*commit3D)();
  void (*listener)(const float* pos, const float* vel, const float* fwd, const float* up);
  void (*dopplerScale)(float);
  void (*distanceScale)(float);
  void (*rolloffScale)(float);
  bool (*detectReverb)();
  bool (*setReverb)(const ReverbProperties*);
  bool (*getReverb)(ReverbProperties*);
  bool (*recordEnumerate)();
  bool (*recordStart)(AudioSample*, uint32_t mode, int32_t rate);
  bool (*recordStop)();
  bool (*recordNoop)();
  int32_t (*recordPosition)();
  bool (*recordLock)(int32_t offset, int32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2);
  bool (*recordExtra)();
};

// Hooks for the parts of the library built elsewhere (music players, CD
// audio) and the host's path rules.  Any may be null.  File readers are not
// hooks: they register in the format table (internal/audsys_formats.h).
struct AudsysHooks {
  // Music unit: runs the playing songs over one block (under the mixer lock).
  void* (*musicStep)(void* block, void* buffer, int32_t frames);
  void (*onStartup)();   // after the mixer runs: tempos, CD table
  void (*onShutdown)();  // songs stopped, MIDI and CD released
  void (*onSampleRelease)(AudioSample*);  // clear it from the songs' tables
  // The host's file-name resolution (AUDSYS_SetPathResolver).
  AudsysPathResolver resolvePath;
  // Compressed tracker sample data (mode bits 0x400 / 0x800).
  bool (*itDecompress)(AudioSample*, const void* src, uint32_t offset, uint32_t bytes, uint32_t mode);
  // Runs fn(arg) later on the host's owner thread (callable from any
  // thread); false when it cannot.  Null, or false: the library's own
  // thread runs such work itself.
  bool (*postToOwner)(void (*fn)(void*), void* arg);
};
AudsysHooks& audsysHooks();

struct SoundSystem {
  const OutputDriverOps* ops = nullptr;
  int32_t outputType = AUDSYS_OUTPUT_AUTO;
  int32_t flags = 0;
  bool emulated = false;
  bool enumerated = false;
  int32_t masterVolume = 255;
  float panSeparation = 1.0f;
  void* ownerWindow = nullptr;
  uint64_t initThread = 0;
  bool initialised = false;
  int32_t mixerType = 4;
  MixerKind* kind = nullptr;
  int32_t mixRate = 44100;
  int32_t bufferMs = 50;
  int32_t driverIndex = -1;
  DspUnit* defaultUnit = nullptr;
  int32_t driverCount = 0;
  char driverNames[32][80] = {};
  int32_t bufferFrames = 0;
  int32_t blockMs256 = 25 * 256;
  int32_t blockFrames = 0;
  MixChannel* channels = nullptr;
  MixChannel* primary = nullptr;
  int32_t hw3DFirst = 0, hw3DLast = -1, hw2DFirst = 0, hw2DLast = -1, swFirst = 0, swLast = -1;
  int32_t channelCount = 0;
  int32_t maxSoftware = 0;
  int32_t hw3DCount = 0, hw2DCount = 0, minHw = 0, maxHw = 99999;
  int32_t extraChannels = 16;
  AudioSample** slots = nullptr;
  int32_t slotCapacity = 256;
  AudioSample* primaryBuffer = nullptr;
  int32_t recordCount = 0;
  char recordNames[32][81] = {};
  MemPool pool;

  // Mixer.
  bool cpuHasId = false, cpuHasMmx = false, cpuFamily6 = false;
  DspUnit *unitClear = nullptr, *unitMix = nullptr, *unitMusic = nullptr, *unitWriteOut = nullptr,
          *unitLevels = nullptr;
  SpectrumUnit* spectrum = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> mixingNow{false};
  std::atomic<bool> threadDone{true};
  SysThread* thread = nullptr;
  SysEvent* wake = nullptr;
  CpuMeter cpu;
  std::atomic<float> cpuUsage{0.0f};
  ListNode freeList;
  ListNode chain;  // DSP chain head
  int32_t ringBlocks = 0;
};

SoundSystem& audsys();
// The lock that guards the channel records, the DSP chain and the sample
// table: held by every API call and by the mixer around each pass.
SysLock* audsysLock();
struct AudsysGuard {
  AudsysGuard() { sysLockEnter(audsysLock()); }
  ~AudsysGuard() { sysLockLeave(audsysLock()); }
  AudsysGuard(const AudsysGuard&) = delete;
  AudsysGuard& operator=(const AudsysGuard&) = delete;
};

// Last error.  clear() only clears on the thread that started the library.
void audsysSetError(int32_t code);
void audsysClearError();
void audsysClearErrorAnyThread();
bool audsysOnInitThread();

// Mixer type before start-up (tests, benchmarks): 4 = choose, 5 float, 6/7 integer.
bool audsysSetMixerType(int32_t type);
int32_t audsysMixerCurrentBlock();
void audsysSetBufferMs(int32_t ms);

// Channel layer.
MixChannel* audsysChannelAt(int32_t handle);
// A channel for a caller that will own it (music voices): the first one in
// [first, last] that is neither reserved nor playing, else the playing one
// of the lowest priority below or at `priority`, halted.  Null with error 16
// when none can be had (error 2 before start-up).
MixChannel* audsysFindChannel(int32_t first, int32_t last, int32_t priority);
void channelOpsNull(MixChannel* c);
// Samples.
bool audsysSampleValid(const AudioSample* s);
void sampleOpsNull(AudioSample* s);
void sampleRedoGuards(AudioSample* s);
void sampleRestoreGuards(AudioSample* s);
int32_t sampleBytes(const AudioSample* s);
int32_t sampleFrameBytes(uint32_t mode);
void samplesReleaseAll();

// Software mixer.
bool mixerInit();
bool mixerStartThread();
void mixerClose();
void mixBlock(int32_t offset, int32_t length);
void swSampleOpsFill(AudioSample* s);
void swChannelOpsFill(MixChannel* c);
bool swChannelSetFrequency(MixChannel* c, int32_t hertz);
bool swChannelSetVolume(MixChannel* c, int32_t volume);
bool swChannelSetPan(MixChannel* c, int32_t pan);
extern int32_t rampLength;
extern const uint8_t panTable[256];
// Mixes a channel list into a block with the running kind (music players).
void mixerMixList(void* block, ListNode* channels, int32_t frames);

// Mixer kinds (mixer_fpui).
MixerKind* mixerKindTable();
bool kindFloatInit();
void kindFloatClose();
void kindFloatClear(void* buffer, int32_t frames);
void kindFloatMix(void* buffer, ListNode* channels, int32_t frames, int32_t);
void kindFloatWriteOut(void* dst, const void* mix, int32_t frames);
void kindIntClear(void* buffer, int32_t frames);
void kindIntMix(void* buffer, ListNode* channels, int32_t frames, int32_t);
void kindIntWriteOut(void* dst, const void* mix, int32_t frames);
// False leaves the integer kinds on their plain per-frame loops, which the
// vectorised ones must equal sample for sample (tests compare the two).
void kindIntSetVectorised(bool on);
// The same for the floating-point kind's mix and write-out, by level: 0 the
// per-frame loops, 1 four frames at a time, 2 (or more) also eight at a time
// where the processor allows (cut to what it allows).
void kindFloatSetVectorised(int level);

// Software 3D.
void spatialPlaceListener(const float* pos, const float* vel, const float* fwd, const float* up);
void spatialReadListener(float* pos, float* vel, float* fx, float* fy, float* fz, float* ux,
                         float* uy, float* uz);
void spatialSetDoppler(float f);
void spatialSetDistance(float scale);
void spatialSetRolloff(float f);
void spatialReset();
void spatialUpdateAll();
void spatialUpdateChannel(MixChannel* c);
bool swChannelSet3D(MixChannel* c, const float* pos, const float* vel);
bool swChannelGet3D(MixChannel* c, float* pos, float* vel);
void downmixToMono(void* dst, const void* src, int32_t frames, uint32_t mode);
struct SpatialListener {
  float pos[3], vel[3], fwd[3], up[3], right[3], prev[3];
  float doppler, distance, rolloff;
};
const SpatialListener& spatialListener();

// DSP units and spectrum.
DspUnit* dspUnitCreate(DspCallback cb, int32_t priority, void* user);
DspUnit* dspUnitCreateIn(ListNode* chain, DspCallback cb, int32_t priority, void* user);
bool dspUnitFree(DspUnit* unit);
bool dspUnitSetPriority(DspUnit* unit, int32_t priority);
bool dspUnitSetActive(DspUnit* unit, bool active);
bool dspUnitIsInChain(DspUnit* unit);
void dspChainReset();
SpectrumUnit* spectrumCreate(int32_t blockFrames, int32_t bufferFrames, int32_t priority,
                             int32_t format, ListNode* chain);
void spectrumFree(SpectrumUnit* s);
void* spectrumCallback(void* block, void* buffer, int32_t frames, void* user);
bool cpuHasIdInstruction();
bool cpuHasMmx();
bool cpuIsFamily6();

// Output drivers.
const OutputDriverOps* outputNoSound();
const OutputDriverOps* outputRing(int32_t type);  // SDL device standing in for types 1 and 2
const OutputDriverOps* outputAsio();
const OutputDriverOps* outputOffline();
// Sample operations of an output ring held in memory (the primary mix buffer
// of the SDL and offline devices).
void ringSampleOpsFill(AudioSample* s);
// A sample is going: recording into it stops first.
void outputSampleReleased(const AudioSample* s);
bool offlineRender(int16_t* out, int32_t frames);
