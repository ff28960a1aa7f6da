// The BMP writer round trip: a canvas of fuzzed size, pixel layout and
// pixels is written as a BMP and loaded back; every pixel comes back with the
// colour the canvas held.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "vexil/canvas.h"
#include "vexil/graphics_device.h"
#include "vexil/surface.h"
#include "vexil/testing/files.h"

using namespace vx;

namespace {

std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Removed with the file in it at exit.
  static const vxtest::TempDir dir("vexil_fuzz_bmp");
  g_file = dir / "out.bmp";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  static const PixelFormat formats[] = {PixelFormat::argb8888(), PixelFormat::xrgb8888(),
                                        PixelFormat::bgr24(),    PixelFormat::rgb565(),
                                        PixelFormat::xrgb1555(), PixelFormat::argb4444()};
  const PixelFormat& format = formats[in.u8() % std::size(formats)];
  const int w = 1 + in.u8() % 96, h = 1 + in.u8() % 96;
  auto surface = Surface::create(w, h, format);
  if (!surface) abort();
  for (int y = 0; y < h && !in.empty(); ++y) {
    uint8_t* row = surface->row(y);
    for (int i = 0; i < w * int(format.bytesPerPixel); ++i) row[i] = in.u8();
  }
  Canvas canvas(nullptr, std::move(surface), 0);
  if (!writeBmp(canvas, g_file)) abort();

  auto back = loadImageSurface(g_file.c_str(), 0, SurfaceFormats(PixelFormat::argb8888()));
  if (!back || back->width() != w || back->height() != h) abort();
  const Surface& s = *canvas.getSurface();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t want = format.readPixel(s.at(x, y)) & 0xFFFFFF;
      uint32_t got;
      std::memcpy(&got, back->at(x, y), 4);
      if ((got & 0xFFFFFF) != want) abort();
    }
  return 0;
}
