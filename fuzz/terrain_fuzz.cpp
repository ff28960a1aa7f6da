// Terrain height maps on outside bytes: the first byte picks the picture's
// extension, the rest is the file.  A square picture of a power-of-two side
// becomes a terrain's heights as the loading command makes them (the
// largest of red, green and blue, rows from the bottom up), and the terrain
// is then drawn from a few places and collided with.
#include <FreeImage.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e3d_terrain.h"
#include "image_formats.h"
#include "terrain_lod.h"
#include "vexil/formats3d_bsp.h"
#include "vexil/surface.h"
#include "vexil/testing/files.h"

using namespace vx;
using namespace vx::e3d;

namespace {

const vxtest::TempDir& scratch() {
  static const vxtest::TempDir dir("vexil_fuzz_terrain");
  return dir;
}

// The picture formats a height map is usually kept in.
constexpr const char* kExtensions[] = {"bmp", "png", "tga", "pcx"};
constexpr FREE_IMAGE_FORMAT kFormats[] = {FIF_BMP, FIF_PNG, FIF_TARGA, FIF_PCX};

// Largest side fuzzed: the loading command takes up to 4096, but a run has
// no use for the time of big terrains.
constexpr unsigned kMaxSide = 128;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch();
  FreeImage_Initialise(FALSE);
  installLevelFormats();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t pick = data[0] % std::size(kExtensions);
  ++data, --size;
  unsigned hw = 0, hh = 0;
  if (!fuzz::headerSize(data, size, kFormats[pick], hw, hh) || hw > kMaxSide || hh > kMaxSide) return 0;
  const std::string path = scratch() / (std::string("height.") + kExtensions[pick]);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
  auto s = loadImageSurface(path.c_str(), 0, SurfaceFormats(PixelFormat::argb8888()));
  if (!s) return 0;
  const int side = s->width();
  if (side != s->height() || side < 1 || side > int(kMaxSide) || (side & (side - 1))) return 0;
  int n = 0;
  while ((1 << n) < side) ++n;
  Terrain t(n);
  if (t.size() != side) std::abort();
  for (int row = 0; row < side; ++row)
    for (int x = 0; x < side; ++x) {
      uint32_t argb;
      std::memcpy(&argb, s->at(x, row), 4);
      t.rep().sample(x, side - 1 - row) =
          uint8_t(std::max({(argb >> 16) & 0xFFu, (argb >> 8) & 0xFFu, argb & 0xFFu}));
    }
  t.storeChanged();
  const float far = float(side);
  for (const Vector& eye : {Vector(far / 2, 2, -far), Vector(far / 2, 0.5f, far / 2), Vector(-far, 8, far * 2)}) {
    RenderView view;
    view.eye = Transform(Matrix(), eye);
    view.world = Frustum(Frustum(1, 1000, 2, 1.5f), view.eye);
    t.render(view);
    Collision c;
    t.collide(Ray(eye, Vector(far / 2, 0, far / 2) - eye), 0.5f, c, Transform());
  }
  return 0;
}
