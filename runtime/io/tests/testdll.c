/* A library for CallDLL tests: it sums the input bytes, reports what it was
   given in the output bank and returns a value built from everything. */
#include <stdint.h>
#include <string.h>

int32_t vxio_sum(const uint8_t* in, int32_t in_size, uint8_t* out, int32_t out_size) {
  int32_t sum = 0;
  for (int32_t i = 0; i < in_size; ++i) sum += in[i];
  if (out && out_size >= 8) {
    memcpy(out, &sum, 4);
    memcpy(out + 4, &in_size, 4);
  }
  return sum * 1000 + out_size + (in == NULL ? 1000000 : 0) + (out == NULL ? 2000000 : 0);
}
