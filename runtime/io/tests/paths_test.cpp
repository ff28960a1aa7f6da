#include "vexil/paths.h"

#include "io_test_support.h"
#include "vexil/filesystem.h"

namespace vx::iotest {
namespace {

TEST(io_Paths, NormalizeTurnsWindowsFormsIntoHostPaths) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"Data\\Level1\\Level.map", "Data/Level1/Level.map"},
      {"C:\\Games\\Data\\x.png", "/Games/Data/x.png"},
      {"d:/x", "/x"},
      {"c:relative\\x", "relative/x"},
      {"C:", "."},
      {"\\\\?\\C:\\long\\name", "/long/name"},
      {"\\\\server\\share\\f", "//server/share/f"},
      {"plain/unix/path", "plain/unix/path"},
      {"1:\\x", "1:/x"},  // not a drive letter
  };
  for (const auto& c : cases) EXPECT_EQ(PathResolver::normalize(c.in), c.out) << c.in;
}

class io_PathResolve : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    mkdirs("Data/Level1");
    writeFile("Data/Level1/Level.map", "map");
    writeFile("Data/HiScores.dat", "scores");
  }
};

TEST_F(io_PathResolve, FindsFilesWhateverTheCaseAndSeparators) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Data/Level1/Level.map", "Data/Level1/Level.map"},  // exact
      {"data\\LEVEL1\\level.MAP", "Data/Level1/Level.map"},
      {"DATA\\hiscores.DAT", "Data/HiScores.dat"},
      {".\\data\\..\\DATA\\Level1", "./Data/../Data/Level1"},
      {"data\\", "Data/"},
      // Missing parts keep the given case below the folders that matched.
      {"data\\Level1\\NewFile.TXT", "Data/Level1/NewFile.TXT"},
      {"data\\NoDir\\x.txt", "Data/NoDir/x.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathResolver::resolve(c.in), c.out) << c.in;
  // Absolute names, and a drive letter standing for the root.
  EXPECT_EQ(PathResolver::resolve(dir_ + "\\DATA\\level1\\LEVEL.MAP"), dir_ + "/Data/Level1/Level.map");
  EXPECT_EQ(PathResolver::resolve("C:" + dir_ + "\\data\\hiscores.dat"), dir_ + "/Data/HiScores.dat");
}

TEST_F(io_PathResolve, PrefersTheExactNameThenTheSmallestVariant) {
  writeFile("Data/abc", "lower");
  writeFile("Data/ABC", "upper");
  writeFile("Data/aBc", "mixed");
  EXPECT_EQ(PathResolver::resolve("data/abc"), "Data/abc");
  EXPECT_EQ(PathResolver::resolve("data/aBc"), "Data/aBc");
  EXPECT_EQ(PathResolver::resolve("data/Abc"), "Data/ABC");  // "ABC" < "aBc" < "abc"
}

TEST_F(io_PathResolve, CommandsOpenAndCreateThroughTheResolver) {
  // A new file lands in the existing folder under its given name...
  int32_t f = io::WriteFile(S("DATA\\level1\\Save.DAT"));
  ASSERT_NE(f, 0);
  io::WriteInt(f, 7);
  io::CloseFile(f);
  EXPECT_EQ(readFile("Data/Level1/Save.DAT"), std::string("\7\0\0\0", 4));
  // ...and rewriting an existing one in another case reuses it.
  f = io::WriteFile(S("data\\HISCORES.dat"));
  ASSERT_NE(f, 0);
  io::CloseFile(f);
  EXPECT_EQ(readFile("Data/HiScores.dat"), "");
  EXPECT_EQ(io::FileType(S("data\\hiscores.dat")), 1);
  EXPECT_EQ(io::FileSize(S("DATA\\LEVEL1\\LEVEL.MAP")), 3);
  f = io::ReadFile(S("data\\level1\\save.dat"));
  ASSERT_NE(f, 0);
  EXPECT_EQ(io::ReadInt(f), 7);
  io::CloseFile(f);
}

// CurrentDir (like SystemProperty "appdir" and "tempdir") ends in "/"; scripts
// append names with "\\" or "/" and either must reach the same file.
using io_HostPaths = io_PathResolve;

TEST_F(io_HostPaths, NamesBuiltFromCurrentDirWorkWithEitherSeparator) {
  const std::string here = T(io::CurrentDir());
  ASSERT_EQ(here.back(), '/');
  for (const char* rest : {"Data\\HiScores.dat", "Data/HiScores.dat", "data\\LEVEL1/level.map",
                           "\\Data\\Level1\\Level.map"}) {
    const std::string name = here + rest;
    EXPECT_EQ(io::FileType(S(name)), 1) << name;
    const int32_t f = io::ReadFile(S(name));
    EXPECT_NE(f, 0) << name;
    if (f) io::CloseFile(f);
  }
  EXPECT_EQ(io::FileType(S(here + "Data\\")), 2);
  // A file created through such a name lands in the folder it names.
  const int32_t f = io::WriteFile(S(here + "data\\level1\\New.dat"));
  ASSERT_NE(f, 0);
  io::CloseFile(f);
  EXPECT_EQ(io::FileType(S("Data/Level1/New.dat")), 1);
}

}  // namespace
}  // namespace vx::iotest
