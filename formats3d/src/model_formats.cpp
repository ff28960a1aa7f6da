#include "model_formats.h"

#include "threeds_loader.h"
#include "v3d_loader.h"
#include "x_loader.h"

namespace vx::e3d {

namespace {

template <class Reader>
MeshLoader& reader() {
  static Reader r;
  return r;
}

// .3ds files are z-up: their y and z swap on the way in.
constexpr Matrix kSwapYZ({1, 0, 0}, {0, 0, 1}, {0, 1, 0});

// One row a format (fuzz/CMakeLists.txt reads the rows' extensions from the
// lines that start with `{"`: keep one row a line).
constexpr ModelFormat kFormats[] = {
    {"x", reader<XMeshLoader>, Transform{}},
    {"3ds", reader<ThreeDSMeshLoader>, Transform(kSwapYZ, {})},
    {"v3d", reader<V3DMeshLoader>, std::nullopt},
};

constexpr bool lowerCaseAndDistinct() {
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    if (kFormats[i].ext.empty() || !kFormats[i].reader) return false;
    for (char c : kFormats[i].ext)
      if ((c < 'a' || c > 'z') && (c < '0' || c > '9')) return false;
    for (size_t j = 0; j < i; ++j)
      if (kFormats[i].ext == kFormats[j].ext) return false;
  }
  return true;
}
static_assert(lowerCaseAndDistinct(),
              "kFormats: every row needs a reader and a lower-case extension of letters and "
              "digits, each extension once");

}  // namespace

std::span<const ModelFormat> modelFormats() { return kFormats; }

const ModelFormat* findModelFormat(std::string_view ext) {
  for (const ModelFormat& f : kFormats)
    if (f.ext == ext) return &f;
  return nullptr;
}

}  // namespace vx::e3d
