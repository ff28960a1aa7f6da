// Picture sizes read from a file's own header, before the image library
// decodes anything.  The library has no header-only read for some formats
// and would build the whole bitmap a hostile header asks for before we could
// refuse it; for the PNM family its header read and its decoder can
// disagree; for PSD its decoder trusts lengths inside the file, for PICT
// the fields of its pixel maps.  For these formats the loader asks here
// first.  XBM is decoded here outright: the
// library's reader waits without end on damaged files.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

namespace vx::imageheader {

// Random access to the bytes of a picture file.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  // Exactly n bytes from `at`, or false.
  virtual bool read(uint64_t at, void* out, size_t n) const = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t at, void* out, size_t n) const override;

 private:
  std::span<const uint8_t> bytes_;
};

// A file opened for reading; reads fail when it could not be opened.
class FileSource final : public Source {
 public:
  explicit FileSource(const char* fileName);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  uint64_t size() const override { return size_; }
  bool read(uint64_t at, void* out, size_t n) const override;

 private:
  std::FILE* f_ = nullptr;
  uint64_t size_ = 0;
};

struct Size {
  uint64_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// True for the formats whose header is read here, the rows of
// formats(): KOALA, IFF, MNG, WBMP, XBM, DDS, GIF, SGI, J2K, JP2, PICT, the
// PNM family and PSD.  For PSD the whole file structure is checked, not
// only the header; for PICT (version 2 only) the opcodes up to the end and
// every pixel map drawn.
bool readsOwnHeader(FREE_IMAGE_FORMAT fif);

// The size the header states (for GIF and MNG the larger of the canvas and
// the first picture, for JP2 of its header box and its code stream, for
// PICT of the frame and every pixel map's bounds), as
// large as the file says; nothing when the header cannot be parsed, has
// more digits than any picture needs, the format is not one of ours,
// (PSD) the file's sections, resource blocks or packed rows do not add up,
// or (PICT) an opcode is unknown before the first pixel map, none is drawn,
// or a pixel map's fields are out of range, its data runs past the file or
// a packed row's runs unpack past the row.
std::optional<Size> pictureSize(FREE_IMAGE_FORMAT fif, const Source& src);

// An X bitmap decoded here: rows of (width + 7) / 8 bytes, top row first,
// the leftmost pixel in each byte's lowest bit, a set bit for ink.
struct XbmBits {
  Size size;
  std::vector<uint8_t> rows;
};

// Sides larger than this are refused before any bits are kept.
inline constexpr uint64_t kMaxXbmSide = 1u << 16;

// The whole X bitmap, read strictly in the one layout such files are
// written in (see image_header_xbm.cpp); nothing for any other text, for a
// count of values other than the picture's, or for an empty picture.
std::optional<XbmBits> xbmBits(const Source& src);

namespace detail {
struct Reader;
}

// A format whose header is read here: the check pictureSize runs, and who
// decodes the picture once the size has passed.  A new format is one row of
// formats() (image_header.cpp) and its check in image_header_<format>.cpp.
struct Format {
  FREE_IMAGE_FORMAT fif;
  std::optional<Size> (*size)(const detail::Reader&);
  // Null: the image library decodes it.  Otherwise the whole picture is
  // decoded here, as a one-bit picture, and the library never sees the file.
  std::optional<XbmBits> (*decode)(const Source&);
};

// Every row, one per format.
std::span<const Format> formats();
// The row of `fif`, or null for a format whose header the library reads.
const Format* formatOf(FREE_IMAGE_FORMAT fif);

}  // namespace vx::imageheader
