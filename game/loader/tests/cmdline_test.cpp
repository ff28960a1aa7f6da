/*
 * Pins down how a command line is built from argv and how the argument text is cut back out of it.
 * The two are also run back to back, since the split relies on the quotes that the builder puts
 * round the path.
 */
#include <gtest/gtest.h>

#include "vexil/loader.h"

namespace {

using vx::loader::buildCommandLine;
using vx::loader::splitArguments;

TEST(loader_CommandLine, SplitsOffTheProgramPath) {
  struct Case {
    const char* line;
    const char* args;
  } cases[] = {
      {"\"C:\\Game Dir\\runtime.exe\"  level", "  level"},  // execute trims later
      {"\"C:\\Game Dir\\runtime.exe\"", ""},
      {"\"C:\\Game Dir\\runtime.exe\" a  b ", " a  b "},
      {"\"unterminated path a b", ""},
      {"runtime.exe -x y", "-x y"},
      {"runtime.exe", ""},
      {"   runtime.exe  z", " z"},
      {"   \"quoted\" q", " q"},
      {"", ""},
      {"     ", ""},
      {"\"\"x", "x"},
  };
  // In the last case the path is empty: the quote at index 1 closes it, and x follows without
  // needing a blank.
  for (const Case& k : cases) EXPECT_EQ(splitArguments(k.line), k.args) << k.line;
}

TEST(loader_CommandLine, BuildsAQuotedLineFromArgv) {
  const char* path[] = {"/opt/my game/runtime"};
  EXPECT_EQ(buildCommandLine(1, path), "\"/opt/my game/runtime\"");
  const char* argv[] = {"/opt/my game/runtime", "-level", "3 4"};
  EXPECT_EQ(buildCommandLine(3, argv), "\"/opt/my game/runtime\" -level 3 4");
  EXPECT_EQ(splitArguments(buildCommandLine(3, argv)), " -level 3 4");
  // A quote in the path must not cut it short and leak into the arguments.
  const char* quoted[] = {"/tmp/a\"b c/runtime", "x"};
  EXPECT_EQ(splitArguments(buildCommandLine(2, quoted)), " x");
  // Even with no argv the line is a pair of quotes, so the split finds its closing quote.
  EXPECT_EQ(splitArguments(buildCommandLine(0, nullptr)), "");
}

}  // namespace
