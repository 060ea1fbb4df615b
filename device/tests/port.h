// What differs between the machines the tests run on: where constant data
// lives and how it is read back. On AVR the test data stays in program
// memory; elsewhere these are plain reads.
#ifndef LUIDEC_TEST_PORT_H
#define LUIDEC_TEST_PORT_H

#include <stdint.h>

#ifdef __AVR__
#include <avr/pgmspace.h>
#define T_FLASH PROGMEM
#define T_BYTE(p) pgm_read_byte(p)
#define T_WORD(p) pgm_read_word(p)
#define T_PTR(p) ((const void *)pgm_read_word(p))
#else
#define T_FLASH
#define T_BYTE(p) (*(const uint8_t *)(p))
#define T_WORD(p) (*(const uint16_t *)(p))
#define T_PTR(p) (*(const void *const *)(p))
#endif

#endif
