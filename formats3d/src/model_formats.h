// The table of the model formats that LoadMesh and LoadAnimMesh read.  A new
// format is its reader and one row in model_formats.cpp: the module chain
// installs every row into the 3D module, and the fuzz build makes a target
// for every extension of the file's kFormatNames line, which the build holds
// to the rows.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "mesh_loader.h"

namespace vx::e3d {

struct ModelFormat {
  // The file extension that picks the reader: lower case, no dot.
  std::string_view ext;
  // The reader, one for the whole run.
  MeshLoader& (*reader)();
  // The conversion a new 3D mode starts from for the format's files
  // (LoaderMatrix replaces it).  None: the identity, entered at the first
  // load.
  std::optional<Transform> conversion;
};

// Every format, one row each.
std::span<const ModelFormat> modelFormats();

// The row of an extension (lower case), or null.
const ModelFormat* findModelFormat(std::string_view ext);

// Puts each row's reader and conversion into the 3D module's seams, where
// the extension's slot is still empty.  installModelFormats() passes the
// table; a test may pass rows of its own.
void installModelFormats(std::span<const ModelFormat> formats);

}  // namespace vx::e3d
