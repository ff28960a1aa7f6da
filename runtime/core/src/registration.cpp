/*
 * Maps command signatures to link symbols, reading each only as far as its name goes.
 */
#include <cctype>

#include "vexil/core.h"

namespace vx {

std::string symbolName(const char* signature) {
  std::string s = signature ? signature : "";
  if (!s.empty() && s[0] == '_') return "_" + s;
  size_t i = 0;
  if (!s.empty() && !std::isalnum(static_cast<unsigned char>(s[0]))) i = 1;
  std::string name = "_f";
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // In "$Left$s%n" the second "$" ends the name, giving "_fleft".
    if (!std::isalnum(c) && c != '_') break;
    name += static_cast<char>(std::tolower(c));
  }
  return name;
}

}  // namespace vx
