/*
 * Checks the folder and file commands: listings, types and sizes, the current folder, and
 * creating, deleting, copying and renaming. Each test starts in an empty scratch folder that is
 * also the current folder, so relative names work and a listing can be compared in full. Names are
 * often passed in another case or with backslashes and must still reach the entry on disk. Many
 * failures raise nothing, so the tests judge them by what is on disk afterwards.
 */
#include <vector>

#include "io_test_support.h"
#include "vexil/filesystem.h"

namespace vx::iotest {
namespace {

using io_Dir = IoTest;

// Drains the listing until NextFile answers "", which marks the end. The handle stays open: the
// caller closes it, or the fixture's filesystem_destroy does.
std::vector<std::string> listing(int32_t dir, int extra = 2) {
  std::vector<std::string> names;
  for (;;) {
    std::string n = T(io::NextFile(dir));
    if (n.empty()) break;
    names.push_back(n);
  }
  // Past the end it keeps answering "".
  for (int i = 0; i < extra; ++i) EXPECT_EQ(T(io::NextFile(dir)), "");
  return names;
}

TEST_F(io_Dir, ListingsReportEveryEntryInNameOrderThenEmptyStrings) {
  mkdirs("Folder/sub");
  writeFile("Folder/b.txt", "");
  writeFile("Folder/A.txt", "");
  writeFile("Folder/.hidden", "");
  const std::vector<std::string> expected{".", "..", ".hidden", "A.txt", "b.txt", "sub"};
  for (const char* name : {"Folder", "folder\\", "FOLDER/", "./Folder"}) {
    int32_t d = io::ReadDir(S(name));
    ASSERT_NE(d, 0) << name;
    EXPECT_EQ(listing(d), expected) << name;
    io::CloseDir(d);
  }
  // The current folder under an empty name; a missing folder or a file gives 0.
  int32_t d = io::ReadDir(S(""));
  ASSERT_NE(d, 0);
  // An exact match is possible because Folder is the one thing made in the scratch folder.
  EXPECT_EQ(listing(d, 0), (std::vector<std::string>{".", "..", "Folder"}));
  EXPECT_EQ(io::ReadDir(S("nothing")), 0);
  EXPECT_EQ(io::ReadDir(S("Folder\\A.txt")), 0);
}

TEST_F(io_Dir, ClosedOrUnknownListings) {
  int32_t d = io::ReadDir(S("."));
  ASSERT_NE(d, 0);
  io::CloseDir(d);
  // Reading from a dead handle raises in both kinds of run, while closing one is harmless, even
  // for a number that was not handed out here.
  for (bool debug : {false, true}) {
    EXPECT_EQ(inRun(debug, [&] { io::NextFile(d); }), "Directory does not exist");
    EXPECT_EQ(inRun(debug, [&] { io::NextFile(0); }), "Directory does not exist");
    EXPECT_EQ(inRun(debug, [&] { io::CloseDir(d); }), "");  // silent
    EXPECT_EQ(inRun(debug, [&] { io::CloseDir(424242); }), "");
  }
  // Destroying the module closes listings left open.
  d = io::ReadDir(S("."));
  ASSERT_NE(d, 0);
  filesystem_destroy();
  // TearDown destroys the module again, so it is restarted; the old handle must stay dead in the
  // new one.
  ASSERT_TRUE(filesystem_create());
  EXPECT_THROW(io::NextFile(d), vxEx);
}

TEST_F(io_Dir, SizesAndTypes) {
  mkdirs("Dir");
  writeFile("Dir/five.bin", "12345");
  writeFile("empty.bin", "");
  // Type 1 is a file, 2 a folder and 0 nothing there. Size is 0 for an empty file, a folder and a
  // missing name alike, so only the type tells them apart. An empty name finds nothing here,
  // although ReadDir takes it as the current folder.
  struct Case {
    const char* name;
    int32_t type, size;
  } cases[] = {
      {"Dir\\five.bin", 1, 5}, {"dir\\FIVE.BIN", 1, 5}, {"empty.bin", 1, 0}, {"Dir", 2, 0},
      {"dir\\", 2, 0},         {"missing", 0, 0},       {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(io::FileType(S(c.name)), c.type) << c.name;
    EXPECT_EQ(io::FileSize(S(c.name)), c.size) << c.name;
  }
}

TEST_F(io_Dir, SizesBeyondTwoGigabytesClampInsteadOfWrapping) {
  // 5 GiB: its low 32 bits would read as 1 GiB.
  writeFile("huge.bin", "");
  // Extending with truncate writes no data, so on file systems with sparse files this takes hardly
  // any space. The ll suffix matters, since 5 << 30 overflows an int.
  ASSERT_EQ(truncate("huge.bin", 5ll << 30), 0);
  EXPECT_EQ(io::FileSize(S("huge.bin")), INT32_MAX);
  int32_t f = io::ReadFile(S("huge.bin"));
  ASSERT_NE(f, 0);
  EXPECT_EQ(io::ReadAvail(f), INT32_MAX);
  // INT32_MAX itself can be reached exactly; the four bytes read next carry the real position past
  // what the result can hold.
  EXPECT_EQ(io::SeekFile(f, INT32_MAX), INT32_MAX);
  io::ReadInt(f);
  EXPECT_EQ(io::FilePos(f), INT32_MAX);  // 2^31 + 3 really
  io::CloseFile(f);
}

TEST_F(io_Dir, CurrentAndChangeDir) {
  mkdirs("One/Two");
  const std::string start = T(io::CurrentDir());
  EXPECT_EQ(start, dir_ + "/");
  io::ChangeDir(S("one\\TWO"));
  // The answer has the spelling found on disk, not the "one\TWO" that was asked for.
  EXPECT_EQ(T(io::CurrentDir()), dir_ + "/One/Two/");
  io::ChangeDir(S("..\\.."));
  EXPECT_EQ(T(io::CurrentDir()), start);
  io::ChangeDir(S("missing"));  // silent, stays
  EXPECT_EQ(T(io::CurrentDir()), start);
  // An absolute name works too; start already ends in "/".
  io::ChangeDir(S(start + "One"));
  EXPECT_EQ(T(io::CurrentDir()), dir_ + "/One/");
}

TEST_F(io_Dir, CreateDeleteAndCopy) {
  io::CreateDir(S("New"));
  EXPECT_EQ(io::FileType(S("new")), 2);
  io::CreateDir(S("NEW\\Inner"));
  EXPECT_EQ(io::FileType(S("New/Inner")), 2);
  io::DeleteDir(S("new"));  // not empty: stays
  EXPECT_EQ(io::FileType(S("New")), 2);
  // The inner folder has to go first, because a folder with content is not deleted.
  io::DeleteDir(S("new\\inner"));
  io::DeleteDir(S("NEW"));
  EXPECT_EQ(io::FileType(S("New")), 0);

  // The length 12 is given because the text contains a zero byte: 7 + 1 + 4. Without it the string
  // would end at "payload".
  writeFile("Source.dat", std::string("payload\0data", 12));
  writeFile("target.dat", "old and longer content");
  // The old target is longer than the source, so a copy that failed to cut it would leave a tail
  // behind.
  io::CopyFile(S("source.dat"), S("TARGET.DAT"));  // overwrites, in place
  EXPECT_EQ(readFile("target.dat"), std::string("payload\0data", 12));
  EXPECT_EQ(io::FileType(S("TARGET.DAT")), 1);
  io::CopyFile(S("source.dat"), S("Copy.dat"));
  EXPECT_EQ(readFile("Copy.dat"), readFile("Source.dat"));
  // Failures are silent and leave nothing behind.
  io::CopyFile(S("missing.dat"), S("target.dat"));
  io::CopyFile(S("source.dat"), S("nofolder\\x.dat"));
  mkdirs("adir");
  io::CopyFile(S("adir"), S("fromdir.dat"));
  EXPECT_EQ(io::FileType(S("fromdir.dat")), 0);
  EXPECT_EQ(readFile("target.dat"), std::string("payload\0data", 12));
  int32_t d = io::ReadDir(S("."));
  // Order ignores case: by byte value "Copy.dat" would come before "adir". The listing also shows
  // that the overwritten file kept the name target.dat and that no failed copy left a file.
  EXPECT_EQ(listing(d, 0), (std::vector<std::string>{".", "..", "adir", "Copy.dat", "Source.dat", "target.dat"}));

  io::DeleteFile(S("COPY.DAT"));
  EXPECT_EQ(io::FileType(S("Copy.dat")), 0);
  io::DeleteFile(S("adir"));  // a folder is no file
  EXPECT_EQ(io::FileType(S("adir")), 2);
}

TEST_F(io_Dir, RenameReplacesTheTargetInOneStepAndLeavesFoldersAlone) {
  writeFile("Table.dat", "old table");
  writeFile("Table.new", "the new table");
  io::RenameFile(S("table.new"), S("TABLE.DAT"));  // names in any case, over the old file
  EXPECT_EQ(readFile("Table.dat"), "the new table");
  // The source name is gone, so this was a move and not a copy.
  EXPECT_EQ(io::FileType(S("Table.new")), 0);
  io::RenameFile(S("Table.dat"), S("Moved.dat"));  // to a name not taken
  EXPECT_EQ(readFile("Moved.dat"), "the new table");
  EXPECT_EQ(io::FileType(S("Table.dat")), 0);
  // Failures are silent and change nothing.
  mkdirs("adir");
  io::RenameFile(S("missing.dat"), S("Moved.dat"));
  io::RenameFile(S("Moved.dat"), S("nofolder\\x.dat"));
  io::RenameFile(S("Moved.dat"), S("adir"));  // no file is moved over a folder
  io::RenameFile(S("adir"), S("Moved.dat"));  // nor a folder over a file
  EXPECT_EQ(readFile("Moved.dat"), "the new table");
  EXPECT_EQ(io::FileType(S("adir")), 2);
  int32_t d = io::ReadDir(S("."));
  // Just the file and the folder remain, each under its own name, so none of the four failed
  // renames left anything extra.
  EXPECT_EQ(listing(d, 0), (std::vector<std::string>{".", "..", "adir", "Moved.dat"}));
}

}  // namespace
}  // namespace vx::iotest
