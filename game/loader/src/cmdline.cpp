#include "vexil/loader.h"

namespace vx::loader {

std::string buildCommandLine(int argc, const char* const* argv) {
  std::string line = "\"";
  // A quote inside the path would end it early and leak the rest into the
  // arguments; the path is dropped by the split anyway, so drop its quotes.
  if (argc > 0 && argv[0])
    for (const char* c = argv[0]; *c; ++c)
      if (*c != '"') line += *c;
  line += '"';
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    line += argv[i];
  }
  return line;
}

std::string splitArguments(std::string_view line) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  size_t end;
  if (line.front() == '"')
    end = line.find('"', 1);
  else
    end = line.find(' ');
  if (end == std::string_view::npos) return {};
  return std::string(line.substr(end + 1));
}

}  // namespace vx::loader
