/*
 * Checks file access by scripts: the exact bytes each write produces, reading them back, positions
 * and end of file, opening modes, wrong handles and closing at module end. Data is written through
 * a handle, and the result is then read from disk with readFile or through a new handle. Commands
 * that work on any stream and those meant for files report a bad handle with different texts. The
 * last test does without the fixture and runs a small program through execute with its own chain
 * of modules.
 */
#include <dirent.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "io_test_support.h"
#include "vexil/filesystem.h"
#include "vexil/handles.h"
#include "vexil/host.h"
#include "vexil/testing/debugger.h"

namespace vx::iotest {
namespace {

using io_File = IoTest;

// Builds expected data from numbers, so zero bytes and values above 127 can be listed directly.
// Each number is cut to one char.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += char(x);
  return s;
}

// Numbers are stored low byte first and cut to their width: 0x12345 as a short becomes 0x2345,
// bytes 45 23, and 1.5f is 0x3FC00000, bytes 00 00 C0 3F. A string is preceded by its length in
// four bytes and has no terminator; a line has no length and ends in CR LF.
TEST_F(io_File, EveryWriteProducesTheScriptDataFormat) {
  struct Case {
    const char* what;
    std::function<void(int32_t)> write;
    std::string expected;
  } cases[] = {
      {"byte", [](int32_t f) { io::WriteByte(f, 0x1FE); }, bytes({0xFE})},
      {"short", [](int32_t f) { io::WriteShort(f, 0x12345); }, bytes({0x45, 0x23})},
      {"int", [](int32_t f) { io::WriteInt(f, 0x01020304); }, bytes({4, 3, 2, 1})},
      {"negative int", [](int32_t f) { io::WriteInt(f, -2); }, bytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {"float", [](int32_t f) { io::WriteFloat(f, 1.5f); }, bytes({0, 0, 0xC0, 0x3F})},
      {"string", [](int32_t f) { io::WriteString(f, S("ab")); }, bytes({2, 0, 0, 0, 'a', 'b'})},
      {"empty string", [](int32_t f) { io::WriteString(f, S("")); }, bytes({0, 0, 0, 0})},
      {"line", [](int32_t f) { io::WriteLine(f, S("hi")); }, "hi\r\n"},
      {"empty line", [](int32_t f) { io::WriteLine(f, S("")); }, "\r\n"},
  };
  for (auto& c : cases) {
    // WriteFile empties an existing file, so all cases can share one name without seeing each
    // other's bytes.
    int32_t f = io::WriteFile(S("out.bin"));
    ASSERT_NE(f, 0);
    c.write(f);
    // Closed before the check so that all output has reached the disk.
    io::CloseFile(f);
    EXPECT_EQ(readFile("out.bin"), c.expected) << c.what;
  }
}

TEST_F(io_File, EveryTypeRoundTrips) {
  // The explicit length keeps the zero byte and what follows it, which shows that strings are
  // stored by length and not up to a terminator.
  const std::string withNul("a\0b\xff", 4);
  int32_t f = io::WriteFile(S("round.bin"));
  ASSERT_NE(f, 0);
  io::WriteByte(f, 255);
  io::WriteByte(f, -1);
  io::WriteShort(f, 65535);
  // Stored as 0x8000, which reads back as 32768 because the sign is not restored.
  io::WriteShort(f, -32768);
  io::WriteInt(f, INT_MIN);
  io::WriteInt(f, INT_MAX);
  io::WriteFloat(f, -0.0f);
  io::WriteFloat(f, 3.14159f);
  io::WriteFloat(f, INFINITY);
  io::WriteString(f, S("Hello, world"));
  io::WriteString(f, S(""));
  io::WriteString(f, S(withNul));
  io::WriteLine(f, S("first line"));
  io::WriteLine(f, S(""));
  io::WriteLine(f, S("last"));
  io::CloseFile(f);

  f = io::ReadFile(S("round.bin"));
  ASSERT_NE(f, 0);
  EXPECT_EQ(io::ReadByte(f), 255);
  EXPECT_EQ(io::ReadByte(f), 255);
  EXPECT_EQ(io::ReadShort(f), 65535);  // shorts read unsigned
  EXPECT_EQ(io::ReadShort(f), 32768);
  EXPECT_EQ(io::ReadInt(f), INT_MIN);
  EXPECT_EQ(io::ReadInt(f), INT_MAX);
  const float negZero = io::ReadFloat(f);
  // -0.0f == 0.0f is true, so the sign needs a check of its own.
  EXPECT_TRUE(negZero == 0.0f && std::signbit(negZero));
  EXPECT_EQ(io::ReadFloat(f), 3.14159f);
  EXPECT_EQ(io::ReadFloat(f), INFINITY);
  EXPECT_EQ(T(io::ReadString(f)), "Hello, world");
  EXPECT_EQ(T(io::ReadString(f)), "");
  EXPECT_EQ(T(io::ReadString(f)), withNul);
  EXPECT_EQ(T(io::ReadLine(f)), "first line");
  EXPECT_EQ(T(io::ReadLine(f)), "");
  // The empty line just read gave "", the same answer as at the end of the file. Eof is what tells
  // the two apart.
  EXPECT_EQ(io::Eof(f), 0);
  EXPECT_EQ(T(io::ReadLine(f)), "last");
  EXPECT_EQ(io::Eof(f), 1);
  io::CloseFile(f);
}

TEST_F(io_File, LinesEndAtLfDropCrAndMayLackAnEnd) {
  // A CR is dropped wherever it stands, so "mid\rdle" reads as "middle", and only LF ends a line.
  // The last line counts although no LF follows it.
  writeFile("lines.txt", "dos\r\nunix\nmid\rdle\r\n\nno end");
  int32_t f = io::ReadFile(S("lines.txt"));
  ASSERT_NE(f, 0);
  for (const char* want : {"dos", "unix", "middle", "", "no end"}) EXPECT_EQ(T(io::ReadLine(f)), want);
  EXPECT_EQ(io::Eof(f), 1);
  EXPECT_EQ(T(io::ReadLine(f)), "");
  io::CloseFile(f);
}

TEST_F(io_File, ShortReadsFillWithZerosAndReadsAtTheEndGiveZero) {
  writeFile("short.bin", bytes({0x01, 0x02, 0x03}));
  int32_t f = io::ReadFile(S("short.bin"));
  ASSERT_NE(f, 0);
  // The three bytes 01 02 03 fill the low end and the missing high byte is 0, giving 0x00030201.
  EXPECT_EQ(io::ReadInt(f), 0x030201);
  EXPECT_EQ(io::Eof(f), 1);
  EXPECT_EQ(io::ReadInt(f), 0);
  EXPECT_EQ(io::ReadByte(f), 0);
  EXPECT_EQ(io::ReadShort(f), 0);
  EXPECT_EQ(io::ReadFloat(f), 0.0f);
  // With no bytes for the length, the string is empty and no error is raised.
  EXPECT_EQ(T(io::ReadString(f)), "");
  io::CloseFile(f);

  writeFile("short.bin", bytes({0xAB}));
  f = io::ReadFile(S("short.bin"));
  EXPECT_EQ(io::ReadShort(f), 0xAB);
  io::CloseFile(f);
}

TEST_F(io_File, AvailEofAndPositions) {
  writeFile("ten.bin", "0123456789");
  int32_t f = io::ReadFile(S("ten.bin"));
  ASSERT_NE(f, 0);
  EXPECT_EQ(io::ReadAvail(f), 10);
  EXPECT_EQ(io::FilePos(f), 0);
  io::ReadInt(f);
  EXPECT_EQ(io::ReadAvail(f), 6);
  EXPECT_EQ(io::FilePos(f), 4);
  EXPECT_EQ(io::SeekFile(f, 8), 8);
  EXPECT_EQ(io::ReadByte(f), '8');
  EXPECT_EQ(io::Eof(f), 0);
  EXPECT_EQ(io::ReadByte(f), '9');
  // Eof turns 1 as soon as the last byte has been taken; no failed read is needed first.
  EXPECT_EQ(io::Eof(f), 1);
  EXPECT_EQ(io::ReadAvail(f), 0);
  // Seeking back makes the data readable again after the end was reached.
  EXPECT_EQ(io::SeekFile(f, 2), 2);
  EXPECT_EQ(io::ReadByte(f), '2');
  EXPECT_EQ(io::SeekFile(f, -1), -1);
  EXPECT_EQ(io::ReadByte(f), '3');  // a failed seek leaves the position alone
  io::CloseFile(f);
}

TEST_F(io_File, OpeningModes) {
  // OpenFile never creates; WriteFile creates and truncates.
  EXPECT_EQ(io::OpenFile(S("missing.bin")), 0);
  EXPECT_EQ(io::ReadFile(S("missing.bin")), 0);
  // The failed opens did not leave an empty file behind.
  EXPECT_EQ(io::FileType(S("missing.bin")), 0);
  writeFile("rw.bin", "abcdef");
  int32_t f = io::OpenFile(S("rw.bin"));
  ASSERT_NE(f, 0);
  EXPECT_EQ(io::ReadShort(f), 'a' | 'b' << 8);
  // Reads and writes share one position: after two bytes it is 2, so 'X' replaces 'c' and the next
  // read gives 'd'.
  io::WriteByte(f, 'X');
  EXPECT_EQ(io::ReadByte(f), 'd');
  io::SeekFile(f, 0);
  io::WriteInt(f, 0x34333231);
  io::CloseFile(f);
  // OpenFile does not cut the file, so the four new bytes replace "abXd" and "ef" survives.
  EXPECT_EQ(readFile("rw.bin"), "1234ef");

  f = io::WriteFile(S("rw.bin"));
  ASSERT_NE(f, 0);
  // The old content is gone at opening, before anything is written.
  EXPECT_EQ(io::FileSize(S("rw.bin")), 0);
  EXPECT_EQ(io::Eof(f), 1);  // a write-only file has nothing to read
  io::CloseFile(f);

  // A folder is not a file, and a file cannot be made where a folder is.
  mkdirs("folder");
  EXPECT_EQ(io::ReadFile(S("folder")), 0);
  EXPECT_EQ(io::OpenFile(S("folder")), 0);
  EXPECT_EQ(io::WriteFile(S("folder")), 0);
  EXPECT_EQ(io::WriteFile(S("nofolder\\x.bin")), 0);
  EXPECT_EQ(io::ReadFile(S("")), 0);
}

TEST_F(io_File, WrongFileHandlesRaiseInEveryRun) {
  // These errors do not depend on debug checks. Closing twice, asking for the position and seeking
  // name a file; reading, writing and Eof name a stream.
  for (bool debug : {false, true}) {
    int32_t f = 0;
    EXPECT_EQ(inRun(debug, [&] { f = io::WriteFile(S("h.bin")); }), "");
    ASSERT_NE(f, 0);
    EXPECT_EQ(inRun(debug, [&] { io::CloseFile(f); }), "");
    EXPECT_EQ(inRun(debug, [&] { io::CloseFile(f); }), "File does not exist") << debug;
    EXPECT_EQ(inRun(debug, [&] { io::FilePos(f); }), "File does not exist");
    EXPECT_EQ(inRun(debug, [&] { io::SeekFile(12345, 0); }), "File does not exist");
    EXPECT_EQ(inRun(debug, [&] { io::ReadInt(f); }), "Stream does not exist");
    EXPECT_EQ(inRun(debug, [&] { io::WriteString(f, S("x")); }), "Stream does not exist");
    EXPECT_EQ(inRun(debug, [&] { io::Eof(0); }), "Stream does not exist");
    // A handle of another kind is no file.
    int32_t dir = 0;
    EXPECT_EQ(inRun(debug, [&] { dir = io::ReadDir(S(".")); }), "");
    EXPECT_EQ(inRun(debug, [&] { io::CloseFile(dir); }), "File does not exist");
    EXPECT_EQ(inRun(debug, [&] { io::ReadByte(dir); }), "Stream does not exist");
  }
}

// The count includes ".", ".." and the descriptor that opendir itself holds. Those are the same in
// each call, so only the difference between two counts means anything.
size_t openDescriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST_F(io_File, DestroyClosesAndFlushesEveryOpenFile) {
  // Taken before the files are opened, as the number to return to.
  const size_t descriptors = openDescriptors();
  int32_t a = io::WriteFile(S("a.bin"));
  int32_t b = io::WriteFile(S("b.bin"));
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  io::WriteInt(a, 1);
  io::WriteString(b, S("kept"));
  // No CloseFile came before this, so the module alone has to write out the data and release both
  // files.
  EXPECT_TRUE(filesystem_destroy());
  EXPECT_EQ(handles().find(a, kStream), nullptr);
  EXPECT_EQ(handles().find(b, kStream), nullptr);
  EXPECT_EQ(readFile("a.bin").size(), 4u);
  // Length 4 in four bytes, then the text: 8 bytes in all, counted explicitly because of the
  // zeros.
  EXPECT_EQ(readFile("b.bin"), std::string("\4\0\0\0kept", 8));
  EXPECT_EQ(openDescriptors(), descriptors);
  // The fixture destroys the module once more in TearDown and expects it to be running.
  ASSERT_TRUE(filesystem_create());
}

}  // namespace
}  // namespace vx::iotest

namespace vx::iotest {
namespace {

// execute gets a plain function without arguments, so the program hands its findings to the test
// through these globals.
int32_t g_leftOpen = 0;
bool g_serviceSeen = false;

void programLeavingFilesOpen() {
  // Looked up while the program runs, since it asks for the host that is current at that moment.
  g_serviceSeen = currentHost() && currentHost()->fileSystem();
  g_leftOpen = io::WriteFile(S("left.bin"));
  io::WriteString(g_leftOpen, S("unsaved"));
  // The handle is dropped on purpose of the check: nothing but the end of the run can close this
  // listing.
  io::ReadDir(S("."));
}

TEST(io_FileSystem, RunsInTheRuntimeAndClosesEverythingAtTheEnd) {
  // The test fixture's module state is not in use here: the run makes its own.
  vxtest::WorkDir here("vxio");
  // Each entry holds an error text followed by the create, destroy and link functions of one
  // module. The 2 passed to ModuleChain must match the number of entries.
  static const ModuleDef defs[] = {
      {"filesystem_create failed", filesystem_create, filesystem_destroy, filesystem_link},
      {"stream_create failed", stream_create, stream_destroy, stream_link},
  };
  vxtest::RecordingDebugger dbg;
  execute(programLeavingFilesOpen, "", &dbg, ModuleChain{defs, 2});
  EXPECT_TRUE(dbg.errors().empty());
  EXPECT_TRUE(g_serviceSeen);
  EXPECT_EQ(handles().find(g_leftOpen, kStream), nullptr);
  EXPECT_EQ(handles().ids(kDirectory).size(), 0u);
  // The text was complete on disk although the program did not close the file: 4 length bytes and
  // 7 characters make 11.
  EXPECT_EQ(readFile(here / "left.bin"), std::string("\7\0\0\0unsaved", 11));
}

}  // namespace
}  // namespace vx::iotest
