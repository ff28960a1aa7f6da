// Runs the end-to-end session under Xvfb; skipped where xvfb-run is missing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Runs the driver program as a separate process on a virtual display and judges it by exit status,
// log text and screenshot. The work folder and log carry the process id, so parallel runs stay
// apart, and both are removed at the end while the screenshot is kept.
TEST(tessaplot_EndToEnd, DrawSaveAndReloadOnARealDisplay) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed";
  const std::string work = (std::filesystem::temp_directory_path() /
                            ("tessaplot_e2e_" + std::to_string(getpid()))).string();
  const std::string log = work + ".log";
  const std::string artifacts = TESSAPLOT_ARTIFACT_DIR;
  // `timeout` ends a hung session after 180 seconds.
  const std::string cmd = "env QT_QPA_PLATFORM=xcb timeout 180 xvfb-run -a -s '-screen 0 1024x768x24' '" +
                          std::string(TESSAPLOT_E2E_DRIVER) + "' '" + work + "' '" + artifacts +
                          "' '" TESSAPLOT_ASSET_DIR "' > '" + log + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::stringstream out;
  out << std::ifstream(log).rdbuf();
  // `std::system` returns a wait status, so the exit code counts only after a normal exit.
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out.str();
  EXPECT_NE(out.str().find("end to end: all passed"), std::string::npos) << out.str();
  EXPECT_TRUE(std::filesystem::exists(artifacts + "/tessaplot-main-window.png"));
  std::filesystem::remove_all(work);
  std::filesystem::remove(log);
}
