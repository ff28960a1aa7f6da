// TempDir, WorkDir and the whole-file helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vexil/testing/files.h"

namespace {

namespace fs = std::filesystem;

// Checks the temporary directories and file helpers against the real file system. Each directory
// object lives in an inner block, so the checks after the block see what its destructor left. The
// file tests write, read back and compare exact bytes, then provoke failures on a path whose
// parent does not exist.
TEST(testing_Files, TempDirIsPrivateAndGoesWithEverythingInIt) {
  std::string kept;
  {
    vxtest::TempDir a("vxtesting"), b("vxtesting");
    kept = a.path();
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::is_directory(a.path()));
    EXPECT_EQ(fs::path(a.path()).filename().string().rfind("vxtesting_", 0), 0u) << a.path();
    // Masking with perms::all drops bits such as set-group-id, which a parent directory may pass
    // on, and leaves 0700 to compare.
    EXPECT_EQ((fs::status(a.path()).permissions() & fs::perms::all), fs::perms::owner_all);
    fs::create_directories(a / "sub/deeper");
    vxtest::writeFile(a / "sub/deeper/f.bin", "x");
    EXPECT_EQ(a / "sub", a.path() + "/sub");
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(testing_Files, WorkDirIsCurrentWhileItLives) {
  const fs::path before = fs::current_path();
  std::string inside;
  {
    vxtest::WorkDir here("vxtesting");
    EXPECT_EQ(fs::current_path(), fs::path(here.path()));
    vxtest::writeFile("relative.txt", "here");
    EXPECT_EQ(vxtest::readFile(here / "relative.txt"), "here");
    inside = here.path();
  }
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(inside));
}

TEST(testing_Files, WholeFilesRoundTripEveryByteAndFailuresNameTheFile) {
  vxtest::TempDir dir("vxtesting");
  // The length 6 is needed: without it the string would end at the zero byte and hold just "a".
  const std::string bytes("a\0b\r\n\xff", 6);
  vxtest::writeFile(dir / "f.bin", bytes);
  EXPECT_EQ(vxtest::readFile(dir / "f.bin"), bytes);
  EXPECT_EQ(vxtest::readBytes(dir / "f.bin"), (std::vector<uint8_t>{'a', 0, 'b', '\r', '\n', 0xff}));
  vxtest::writeFile(dir / "f.bin", std::vector<uint8_t>{1, 2});  // replaces, not appends
  EXPECT_EQ(vxtest::readFile(dir / "f.bin"), "\1\2");
  vxtest::writeFile(dir / "empty", "");
  EXPECT_EQ(vxtest::readFile(dir / "empty"), "");

  // The unary plus turns each lambda into a function pointer, giving the list one element type.
  for (auto call : {+[](const std::string& p) { vxtest::readFile(p); },
                    +[](const std::string& p) { vxtest::writeFile(p, "x"); }}) {
    const std::string missing = dir / "no/such/file";
    try {
      call(missing);
      ADD_FAILURE() << "no error for " << missing;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
  }
}

}  // namespace
