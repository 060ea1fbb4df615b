// A firmware that uses luidec's streaming reader and nothing else of it:
// linked with --gc-sections, the sections it keeps from luidec's object and
// from libgcc are what the reader costs in flash (bench/run adds them up
// from the link map).
#include <stddef.h>
#include <stdint.h>

#include "luidec.h"

// Volatile, so that nothing is known about the input at build time.
const uint8_t *volatile stream_in;
volatile size_t stream_len;
uint8_t stream_row[80];

int main(void) {
  luidec d;
  size_t used;
  luidec_status s;
  luidec_init(&d);
  s = luidec_feed(&d, stream_in, stream_len, &used, LUIDEC_PACKED, stream_row, sizeof stream_row);
  if (s == LUIDEC_MORE) s = luidec_finish(&d, LUIDEC_PACKED, stream_row, sizeof stream_row);
  return (int)s;
}
