// vxmodconv <module.o> <module.vxm>
// Build tool: turns a game module's relocatable object into its container.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "vxmodconv/convert.h"

namespace {

// The limits come from the converter's own constants, so the text follows them; the shift by 20
// turns bytes into MiB, 67108864 into 64.
void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: vxmodconv <module.o> <module.vxm>\n"
               "Turns a game module's relocatable object (ELF64, x86-64, ld -r) into its module container.\n"
               "Limits: the module image (code, data and zero-filled data) is at most %llu MiB; a zero-filled\n"
               "section may extend at most %llu KiB past the last byte its symbols and relocations reach.\n",
               static_cast<unsigned long long>(vxmodconv::kMaxImageBytes >> 20),
               static_cast<unsigned long long>(vxmodconv::kMaxUnreachedZeroFill >> 10));
}

}  // namespace

// Exit status is 0 for success or help, 1 when reading, converting or writing fails, and 2 for a
// wrong argument count.
int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  if (argc != 3) {
    usage(stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vxmodconv: cannot open %s\n", argv[1]);
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vxmodconv::Result r = vxmodconv::convertObject(elf);
  if (!r.ok) {
    std::fprintf(stderr, "vxmodconv: %s: %s\n", argv[1], r.error.c_str());
    return 1;
  }
  // Opened only after conversion succeeds, since trunc would otherwise empty an existing container
  // for a refused object.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(r.container.data()), static_cast<std::streamsize>(r.container.size()));
  // Closing flushes buffered bytes and records a failure in the stream state, so the one test
  // below covers open, write and flush.
  out.close();
  if (!out) {
    std::fprintf(stderr, "vxmodconv: cannot write %s\n", argv[2]);
    // A partial container must not remain for a later build step to pick up.
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
