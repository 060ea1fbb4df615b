// The tests build luidec.c with -include this file: every byte the decoder
// reads passes through the test,
// which checks that it lies in the input given to the call and can change
// one byte of a file kept in flash.
#ifndef LUIDEC_TEST_READ_HOOK_H
#define LUIDEC_TEST_READ_HOOK_H

#include <stdint.h>

uint8_t test_read_byte(const uint8_t *p);

#define LUIDEC_READ_BYTE(p) test_read_byte(p)

#endif
