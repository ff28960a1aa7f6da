// System layer: threads and their priorities, events, memory accounting and
// the file layer over disk files and memory images.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audsys_test_util.h"

namespace {

// Drives the system layer through its public calls and checks what comes back: thread priorities,
// event waits, pool totals, file reads and seeks, and the clock. A thread test passes a
// ThreadProbe to probeRoutine, waits for its atomic flag and only then asks for the thread's nice
// value. The file tests put memory images and disk files through the same SysFile calls. The clock
// test swaps a time source that the whole process shares, so it has to put the default back before
// it ends.
struct ThreadProbe {
  std::atomic<int> ran{0};
  int niceSeen = 0;
};

void probeRoutine(void* arg) {
  auto* p = static_cast<ThreadProbe*>(arg);
  errno = 0;
  p->niceSeen = getpriority(PRIO_PROCESS, 0 /* process */);
  // Set last, because the waiting test moves on as soon as it reads 1.
  p->ran = 1;
}

TEST(audsys_System, ThreadPriorityScale) {
  errno = 0;
  int base = getpriority(PRIO_PROCESS, 0);
  struct Case {
    int32_t priority;
    int expected;
  };
  // Lowering always works; 0 and unknown levels keep the default.
  int lowered = base + 5 > 19 ? 19 : base + 5;
  // With a default nice value of 0 the last case expects 5; with 16 it expects 19, since 16 + 5 =
  // 21 lies past the top of the scale.
  for (Case c : {Case{5, base}, Case{0, base}, Case{-1, lowered}}) {
    ThreadProbe probe;
    SysThread* t = sysThreadCreate(probeRoutine, &probe, c.priority, 0);
    ASSERT_NE(t, nullptr);
    while (!probe.ran) sleepMillis(1);
    EXPECT_EQ(sysThreadNice(t), c.expected) << "priority " << c.priority;
    // The thread holds the address of probe, so it must be joined before the loop body ends and
    // probe goes away.
    sysThreadJoin(t);
  }
  // Raising falls back quietly when not permitted; either way it never goes
  // below the default.
  ThreadProbe probe;
  SysThread* t = sysThreadCreate(probeRoutine, &probe, 2, 0);
  ASSERT_NE(t, nullptr);
  while (!probe.ran) sleepMillis(1);
  EXPECT_LE(sysThreadNice(t), base);
  sysThreadJoin(t);
}

TEST(audsys_System, EventSignalAndTimeout) {
  SysEvent* ev = sysEventCreate();
  EXPECT_FALSE(sysEventWait(ev, 5));
  sysEventSignal(ev);
  // The signal came before this wait and is kept until a wait takes it, so even a timeout of 0
  // succeeds once.
  EXPECT_TRUE(sysEventWait(ev, 0));
  EXPECT_FALSE(sysEventWait(ev, 0)) << "auto-reset";
  sysEventFree(ev);
  sysEventSignal(nullptr);  // null handles do nothing
}

TEST(audsys_System, MemoryAccountingAndZeroFill) {
  MemPool pool;
  auto* p = static_cast<uint8_t*>(memAlloc(&pool, 100, __FILE__, __LINE__));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(pool.bytesInUse.load(), 100);
  EXPECT_EQ(pool.blocksInUse.load(), 1);
  std::memset(p, 7, 100);
  // The block may move when it grows, so the result replaces p and the old pointer must not be
  // used again.
  p = static_cast<uint8_t*>(memRealloc(&pool, p, 300, __FILE__, __LINE__));
  EXPECT_EQ(p[99], 7);
  EXPECT_EQ(p[299], 0) << "grown part is zero-filled";
  EXPECT_EQ(pool.bytesInUse.load(), 300);
  memFree(&pool, p, __FILE__, __LINE__);
  EXPECT_EQ(pool.bytesInUse.load(), 0);
  EXPECT_EQ(pool.blocksInUse.load(), 0);
  // The peak outlives the free. It is 300 and not 400, so the old and the new block are not
  // counted together during the resize.
  EXPECT_EQ(pool.bytesPeak.load(), 300);
}

TEST(audsys_System, MemoryImageSeekReadAndByteOrder) {
  const uint8_t image[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  SysFile* f = fileOpenEx(image, true, sizeof image);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fileLength(f), 6);
  EXPECT_EQ(fileReadU16(f), 0x3412);
  f->kind |= SYSFILE_BIGENDIAN;
  // The flag takes effect on an open file from the next read: bytes 2 and 3, 56 78, now come out
  // high byte first.
  EXPECT_EQ(fileReadU16(f), 0x5678);
  uint32_t v = 0;
  fileSeek(f, 0, 0);
  // One element of 4 bytes returns 4, so the result counts bytes and not elements. The big-endian
  // flag swaps the whole element.
  EXPECT_EQ(fileRead(&v, 4, 1, f), 4u);
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_EQ(fileSeek(f, 100, 2), 6) << "clamped to the length";
  EXPECT_EQ(fileTell(f), 6);
  uint8_t b[4];
  EXPECT_EQ(fileRead(b, 1, 4, f), 0u);
  // Origin 1 counts from the current position: 6 - 50 = -44, which is held at 0.
  EXPECT_EQ(fileSeek(f, -50, 1), 0);
  EXPECT_EQ(fileSeek(f, 0, 3), -1) << "bad origin";
  EXPECT_EQ(fileSeek(nullptr, 0, 0), -1);
  // A short read returns what there was.
  fileSeek(f, 4, 0);
  EXPECT_EQ(fileRead(b, 1, 4, f), 2u);
  fileCloseEx(f);
}

TEST(audsys_System, DiskNamesUseBackslashesAndIgnoreCase) {
  vxtest::TempDir root("audsys_fs");
  std::filesystem::create_directories(root / "Data/Sounds");
  vxtest::writeFile(root / "Data/Sounds/Jump.WAV", "RIFFdata");
  std::string name = root.path() + "\\DATA\\sounds\\jump.wav";
  SysFile* f = fileOpenEx(name.c_str(), false, 0);
  ASSERT_NE(f, nullptr) << name;
  EXPECT_EQ(fileLength(f), 8);
  // The ninth byte stays zero and ends the string for the comparison below.
  char buf[9] = {};
  EXPECT_EQ(fileRead(buf, 1, 8, f), 8u);
  EXPECT_STREQ(buf, "RIFFdata");
  fileCloseEx(f);
  std::string driveName = "C:" + root.path() + "\\data\\SOUNDS\\JUMP.wav";
  for (char& ch : driveName)
    if (ch == '/') ch = '\\';
  SysFile* g = fileOpenEx(driveName.c_str(), false, 0);
  EXPECT_NE(g, nullptr) << driveName;
  fileCloseEx(g);
  EXPECT_EQ(fileOpenEx((root.path() + "/Data/Sounds/missing.wav").c_str(), false, 0), nullptr);
  EXPECT_EQ(fileOpenEx((root.path() + "/Data").c_str(), false, 0), nullptr) << "a folder is not a file";
}

TEST(audsys_System, ReplaceableClock) {
  // Static, so that the lambda can read it without a capture.
  static int64_t now = 5000000;
  sysSetTimeSource([] { return now; });
  EXPECT_EQ(timeMicros(), 5000000);
  EXPECT_EQ(timeMillis(), 5000);
  now += 2500;
  // 5,002,500 microseconds are cut down to 5,002 milliseconds, not rounded.
  EXPECT_EQ(timeMillis(), 5002);
  sysSetTimeSource(nullptr);
  EXPECT_NE(timeMicros(), now);
}

}  // namespace
