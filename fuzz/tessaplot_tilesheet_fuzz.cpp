// Tessaplot's tile-sheet reader on outside bytes, as the editor reads the
// sheet it starts with: a BMP file when it starts with "BM", an icon file
// otherwise.  A picture that decodes has a sane size, cuts into tiles that
// are drawn keyed and unkeyed onto a screen, and saves to a BMP that decodes
// to the same pixels.
#include <cstdlib>

#include "tessaplot/tk/surface32.h"

using namespace tessaplot::tk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Surface32 sheet;
  const bool bmp = data[0] == 'B' && data[1] == 'M';
  if (!(bmp ? decodeBmp(data, size, sheet) : decodeIco(data, size, sheet))) return 0;
  if (sheet.empty()) std::abort();
  // Tiles of 16 x 16, as most sheets are cut, onto a small screen.
  Surface32 screen(64, 48);
  const int across = sheet.width() / 16, down = sheet.height() / 16;
  for (int t = 0; t < across * down && t < 64; ++t)
    screen.blit(sheet, (t % across) * 16, (t / across) * 16, 16, 16, (t % 4) * 16, (t / 4 % 3) * 16,
                t % 2 == 1, sheet.pixel(0, 0));
  const std::vector<uint8_t> saved = encodeBmp24(sheet);
  Surface32 again;
  if (!decodeBmp(saved.data(), saved.size(), again)) std::abort();
  if (again.width() != sheet.width() || again.height() != sheet.height()) std::abort();
  for (int y = 0; y < sheet.height(); ++y)
    for (int x = 0; x < sheet.width(); ++x)
      if ((again.pixel(x, y) & 0xFFFFFF) != (sheet.pixel(x, y) & 0xFFFFFF)) std::abort();
  return 0;
}
