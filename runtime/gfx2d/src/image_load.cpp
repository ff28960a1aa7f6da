#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "freeimage_api.h"
#include "image_bmp.h"
#include "image_header.h"
#include "vexil/surface.h"

namespace vx {

namespace {

const FreeImageApi& fi() { return freeimage(); }

// The file type from the name: the extension after the last "." of the
// file-name part, so that relative names such as "../Data/x.png" work.
FREE_IMAGE_FORMAT typeFromName(const char* fileName) {
  const char* base = fileName;
  for (const char* p = fileName; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  if (!std::strchr(base, '.')) return FIF_UNKNOWN;
  return fi().FreeImage_GetFIFFromFilename(base);
}

// Sizes a surface can take, checked before any pixel memory is made.
bool fits(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= uint64_t(Surface::kMaxSide) && h <= uint64_t(Surface::kMaxSide) &&
         w * h * 4 <= Surface::kMaxBytes;
}

struct BitmapOwner {
  FIBITMAP* bm = nullptr;
  ~BitmapOwner() {
    if (bm) fi().FreeImage_Unload(bm);
  }
};

// Where the library reads the picture from: the file, or a copy of it
// rewritten in memory.
class PictureSource {
 public:
  explicit PictureSource(const char* fileName) : name_(fileName) {}
  ~PictureSource() {
    if (mem_) fi().FreeImage_CloseMemory(mem_);
  }
  PictureSource(const PictureSource&) = delete;
  PictureSource& operator=(const PictureSource&) = delete;
  void useBytes(std::vector<uint8_t> bytes) {
    bytes_ = std::move(bytes);
    mem_ = fi().FreeImage_OpenMemory(bytes_.data(), DWORD(bytes_.size()));
  }
  FIBITMAP* load(FREE_IMAGE_FORMAT fif, int flags) const {
    if (!mem_) return bytes_.empty() ? fi().FreeImage_Load(fif, name_, flags) : nullptr;
    fi().FreeImage_SeekMemory(mem_, 0, SEEK_SET);
    return fi().FreeImage_LoadFromMemory(fif, mem_, flags);
  }

 private:
  const char* name_;
  std::vector<uint8_t> bytes_;
  FIMEMORY* mem_ = nullptr;
};

// A 16-bit greyscale picture reduced to 8 bits (the high byte of each
// value), as a palette picture the 32-bit conversion takes; the library's
// own conversion gives nothing for it.
FIBITMAP* greyTo8Bits(FIBITMAP* bm) {
  const unsigned w = fi().FreeImage_GetWidth(bm), h = fi().FreeImage_GetHeight(bm);
  FIBITMAP* out = fi().FreeImage_Allocate(int(w), int(h), 8, 0, 0, 0);
  if (!out) return nullptr;
  RGBQUAD* pal = fi().FreeImage_GetPalette(out);
  for (unsigned i = 0; i < 256; ++i) pal[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  for (unsigned y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const uint16_t*>(fi().FreeImage_GetScanLine(bm, int(y)));
    BYTE* row = fi().FreeImage_GetScanLine(out, int(y));
    for (unsigned x = 0; x < w; ++x) row[x] = BYTE(in[x] >> 8);
  }
  return out;
}

void applyAlphaRules(FIBITMAP* bm, uint32_t flags, bool ownAlpha) {
  using namespace canvasflags;
  const unsigned w = fi().FreeImage_GetWidth(bm), h = fi().FreeImage_GetHeight(bm);
  const bool alpha = flags & Alpha, masked = flags & Masked, colour = flags & Colour;
  if (alpha && !masked && ownAlpha) return;  // the file's alpha stays
  for (unsigned y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(fi().FreeImage_GetScanLine(bm, int(y)));
    for (unsigned x = 0; x < w; ++x) {
      const uint32_t v = row[x];
      const uint32_t rgb = v & 0xFFFFFFu;
      if (!alpha) {
        row[x] = rgb | 0xFF000000u;
      } else if (masked) {
        row[x] = rgb ? rgb | 0xFF000000u : 0;
      } else {
        const uint32_t a = (((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
        row[x] = (a << 24) | (colour ? rgb : 0xFFFFFFu);
      }
    }
  }
}

// An X bitmap decoded by us, as the library's one-bit picture: ink black
// (index 0), the rest white.  The library's own reader waits without end
// on some damaged files, so it never sees one.
FIBITMAP* xbmBitmap(const imageheader::XbmBits& xbm) {
  const unsigned w = unsigned(xbm.size.width), h = unsigned(xbm.size.height);
  FIBITMAP* bm = fi().FreeImage_Allocate(int(w), int(h), 1, 0, 0, 0);
  if (!bm) return nullptr;
  RGBQUAD* pal = fi().FreeImage_GetPalette(bm);
  pal[0] = RGBQUAD{0, 0, 0, 0};
  pal[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
  const size_t rowBytes = (w + 7) / 8;
  for (unsigned y = 0; y < h; ++y) {
    const uint8_t* in = xbm.rows.data() + size_t(y) * rowBytes;
    BYTE* out = fi().FreeImage_GetScanLine(bm, int(h - 1 - y));  // bottom row first
    // The library's rows hold the leftmost pixel in the highest bit.
    for (size_t i = 0; i < rowBytes; ++i) {
      uint8_t v = 0;
      for (int k = 0; k < 8; ++k) v = uint8_t(v | ((in[i] >> k & 1) << (7 - k)));
      out[i] = uint8_t(~v);
    }
  }
  return bm;
}

}  // namespace

std::unique_ptr<Surface> loadImageSurface(const char* fileName, uint32_t flags,
                                          const SurfaceFormats& formats) {
  if (!fileName || !*fileName) return nullptr;
  // Without the library no picture loads, as for an unreadable file.
  if (!freeimageAvailable()) return nullptr;
  FREE_IMAGE_FORMAT fif = fi().FreeImage_GetFileType(fileName, 0);
  if (fif == FIF_UNKNOWN) fif = typeFromName(fileName);
  if (fif == FIF_UNKNOWN || !fi().FreeImage_FIFSupportsReading(fif)) return nullptr;

  // Look at the size first: a damaged or hostile header must not make the
  // library allocate (and clear) gigabytes before we could refuse it.  Where
  // the library cannot read a header alone, or reads it differently from
  // its decoder, we read it ourselves.
  std::optional<imageheader::Size> own;
  // A picture decoded here (an X bitmap) is decoded once; its size is the
  // decoded one.
  std::optional<imageheader::XbmBits> xbm;
  PictureSource source(fileName);
  std::optional<bool> bmpAlpha;  // alpha of its own, as a rewritten BMP's header says
  if (fif == FIF_BMP) {
    imagebmp::Rewritten bmp = imagebmp::rewriteInfoHeader(imageheader::FileSource(fileName));
    if (bmp.status == imagebmp::Rewrite::Refused) return nullptr;
    if (bmp.status == imagebmp::Rewrite::Done) {
      source.useBytes(std::move(bmp.bytes));
      if (bmp.alphaKnown) bmpAlpha = bmp.ownAlpha;
    }
  }
  const imageheader::Format* ownFormat = imageheader::formatOf(fif);
  if (ownFormat && ownFormat->decode) {
    xbm = ownFormat->decode(imageheader::FileSource(fileName));
    if (xbm) own = xbm->size;
  } else if (ownFormat) {
    own = imageheader::pictureSize(fif, imageheader::FileSource(fileName));
  }
  if (ownFormat && (!own || !fits(own->width, own->height))) return nullptr;
  if (fi().FreeImage_FIFSupportsNoPixels(fif)) {
    BitmapOwner header;
    header.bm = source.load(fif, FIF_LOAD_NOPIXELS);
    if (!header.bm) return nullptr;
    const unsigned w = fi().FreeImage_GetWidth(header.bm), h = fi().FreeImage_GetHeight(header.bm);
    if (!fits(w, h)) return nullptr;
    // Two readings of one header that disagree: the decoder may follow
    // neither, so the file is refused.
    if (own && (own->width != w || own->height != h)) return nullptr;
  }

  BitmapOwner file;
  file.bm = xbm ? xbmBitmap(*xbm) : source.load(fif, 0);
  if (!file.bm || !fi().FreeImage_HasPixels(file.bm) ||
      !fits(fi().FreeImage_GetWidth(file.bm), fi().FreeImage_GetHeight(file.bm)))
    return nullptr;
  if (fi().FreeImage_GetImageType(file.bm) == FIT_UINT16) {
    FIBITMAP* grey = greyTo8Bits(file.bm);
    if (!grey) return nullptr;
    fi().FreeImage_Unload(file.bm);
    file.bm = grey;
  }
  const bool ownAlpha = bmpAlpha ? *bmpAlpha : fi().FreeImage_GetBPP(file.bm) == 32 || fi().FreeImage_IsTransparent(file.bm);

  BitmapOwner converted;
  converted.bm = fi().FreeImage_ConvertTo32Bits(file.bm);
  if (!converted.bm || fi().FreeImage_GetImageType(converted.bm) != FIT_BITMAP ||
      fi().FreeImage_GetBPP(converted.bm) != 32)
    return nullptr;
  fi().FreeImage_Unload(file.bm);
  file.bm = nullptr;

  const int w = int(fi().FreeImage_GetWidth(converted.bm));
  const int h = int(fi().FreeImage_GetHeight(converted.bm));
  applyAlphaRules(converted.bm, flags, ownAlpha);

  // The bitmap's rows, bottom row first, seen as a 32-bit ARGB surface.
  auto bits = Surface::wrap(fi().FreeImage_GetBits(converted.bm), w, h,
                            int(fi().FreeImage_GetPitch(converted.bm)), PixelFormat::argb8888());
  if (!bits) return nullptr;
  auto surface = createSurface(w, h, flags, formats);
  if (!surface) return nullptr;
  copySurfaceRect(*surface, 0, 0, surface->width(), surface->height(), *bits, 0, h - 1, w, -h);
  return surface;
}

}  // namespace vx
