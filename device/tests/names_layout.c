// A firmware's use of one layout, LUIDEC_PLANE_HIGH: CTest compiles it with
// LUIDEC_LAYOUTS keeping the layout, which must compile, and leaving it
// out, which must fail and name it.
#include "luidec.h"

static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_PLANE_HIGH, 296)];

int main(void) {
  static const uint8_t file[20] = {'l', 'u', 'i', 'm'};
  return (int)luidec_decode(file, sizeof file, LUIDEC_PLANE_HIGH, row, sizeof row, NULL, NULL,
                            NULL);
}
