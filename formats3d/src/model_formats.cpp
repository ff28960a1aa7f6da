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

// One row a format.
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

// The extensions of kFormats, on this one line.  The fuzz build makes a
// target for each and the README check names them from here: both read this
// file as text before anything is compiled, and the assertion below holds the
// line to the table however its rows are written.
constexpr std::string_view kFormatNames = "x 3ds v3d";

// Each row's extension is a word of kFormatNames (one space apart) once, and
// there are no other words.
constexpr bool namesListEveryRow() {
  size_t words = 0;
  size_t matches[std::size(kFormats)] = {};
  for (size_t start = 0; start <= kFormatNames.size(); ++words) {
    const size_t space = kFormatNames.find(' ', start);
    const size_t end = space == std::string_view::npos ? kFormatNames.size() : space;
    const std::string_view word = kFormatNames.substr(start, end - start);
    for (size_t i = 0; i < std::size(kFormats); ++i) matches[i] += kFormats[i].ext == word;
    start = end + 1;
  }
  for (size_t m : matches)
    if (m != 1) return false;
  return words == std::size(kFormats);
}
static_assert(namesListEveryRow(),
              "kFormatNames must name the extension of every row of kFormats, once each, one "
              "space apart: the fuzz build makes its targets from that line");

}  // namespace

std::span<const ModelFormat> modelFormats() { return kFormats; }

const ModelFormat* findModelFormat(std::string_view ext) {
  for (const ModelFormat& f : kFormats)
    if (f.ext == ext) return &f;
  return nullptr;
}

}  // namespace vx::e3d
