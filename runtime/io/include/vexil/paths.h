// The one place where a script's file name becomes a path of this machine.
//
// Scripts were written for a system whose paths use backslashes, may start
// with a drive letter and ignore case.  Every command that opens, creates or
// inspects a file (files, folders, images, sounds, fonts, models, textures,
// libraries) passes its name through PathResolver::resolve first, so that a
// script finds "Data\Level1\Level.map" stored as data/level1/level.map.
//
// Treatment of names:
//   - '\' becomes '/'.
//   - "X:\dir\file" (a drive letter and a separator) is taken from the root
//     of the file system: "/dir/file".  "X:file" (a drive letter without a
//     separator) is taken relative to the current folder: "file".
//   - The long-name prefix "\\?\" is dropped ("\\?\C:\x" is "/x").
//   - Network names ("\\server\share\...") have no meaning here; they resolve
//     to "/server/share/..." and are normally not found.
//   - A name that exists exactly as given is used as it is.  Otherwise each
//     component is looked up in its folder ignoring ASCII case; when several
//     entries differ only in case, the smallest name (byte order) is taken.
//   - From the first component that has no match on, the rest is kept as
//     given, so a new file is created under its given name inside the
//     existing folders it was matched to, and a new file whose name matches
//     an existing one in another case reuses that file.
//   - "." and ".." are kept as they are.
#pragma once

#include <string>
#include <string_view>

namespace vx {

class PathResolver {
 public:
  // Separators and prefixes only; touches no file.
  static std::string normalize(std::string_view scriptPath);
  // The host path of the file or folder a script names (see above).  An
  // empty name stays empty.
  static std::string resolve(std::string_view scriptPath);
  // The folder holding the running program, ending with '/'.
  static const std::string& appDir();
};

}  // namespace vx
