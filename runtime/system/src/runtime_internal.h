// Helpers shared by the runtime/system sources and their tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// Bits per pixel that a display of this SDL pixel format counts as: 16, 24
// or 32 (a 4-byte format with unused bits is 32).  0 for anything else.
int32_t depthOfFormat(uint32_t sdlFormat);

// Length of one refresh period in ns (VEXIL_REFRESH Hz, default 60).
int64_t refreshPeriod();

namespace detail {
// Runs the frame hook of a deterministic run, if one is set.
void callFrameHook(int64_t step);
}  // namespace detail

// ExecFile's command text split into the file and its parameters.
struct ExecCommand {
  std::string file;
  std::string params;
};
ExecCommand splitExecCommand(const std::string& command);
// Parameters split into arguments the way a Windows program reads its
// command line (blanks separate, double quotes group, backslashes escape
// quotes).
std::vector<std::string> splitParameters(const std::string& params);

// Starts a program (run with its parameters) or anything else through the
// desktop's opener; does not wait.  False when nothing could be started.
bool launch(const std::string& file, const std::string& params);

// SystemProperty's answer for a lower-cased name.
std::string systemProperty(const std::string& name);

}  // namespace vx
