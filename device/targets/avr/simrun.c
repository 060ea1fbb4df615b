// Runs an atmega328p program in simavr and ends as the program ends:
//
//   simrun [-c CYCLE_LIMIT] program.elf
//
// - bytes written to GPIOR0 go to standard output (the program's console);
// - a byte written to GPIOR2 prints "mark N CYCLES" on standard error, with
//   N the byte and CYCLES the exact cycle count, so a program can time its
//   parts;
// - the program ends at `cli` + `rjmp .` (what avr-libc's exit() comes to):
//   simrun exits with the program's status (register r24); after CYCLE_LIMIT
//   cycles (default 2 000 000 000) it gives up with status 124;
// - free RAM is painted before the run, and the deepest byte the stack
//   reached is reported as "peak stack N bytes" on standard error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sim_avr.h"
#include "sim_elf.h"
#include "sim_io.h"

enum { kConsole = 0x3E, kMark = 0x4B, kPaint = 0xA5, kRamStart = 0x100 };

static void console(avr_t *avr, avr_io_addr_t addr, uint8_t v, void *param) {
  (void)avr;
  (void)addr;
  (void)param;
  putchar(v);
}

static void mark(avr_t *avr, avr_io_addr_t addr, uint8_t v, void *param) {
  (void)addr;
  (void)param;
  fflush(stdout);
  fprintf(stderr, "mark %u %llu\n", v, (unsigned long long)avr->cycle);
}

int main(int argc, char **argv) {
  unsigned long long limit = 2000000000ull;
  elf_firmware_t firmware;
  avr_t *avr;
  int status = 124;
  uint32_t bottom;
  uint32_t a;
  int arg = 1;
  if (argc > 3 && strcmp(argv[1], "-c") == 0) {
    limit = strtoull(argv[2], NULL, 10);
    arg = 3;
  }
  if (arg != argc - 1) {
    fprintf(stderr, "usage: simrun [-c CYCLE_LIMIT] program.elf\n");
    return 2;
  }
  memset(&firmware, 0, sizeof firmware);
  if (elf_read_firmware(argv[arg], &firmware) != 0) {
    fprintf(stderr, "simrun: cannot read %s\n", argv[arg]);
    return 2;
  }
  avr = avr_make_mcu_by_name("atmega328p");
  if (avr == NULL) return 2;
  avr_init(avr);
  avr->log = 0;
  avr_load_firmware(avr, &firmware);
  avr->frequency = 16000000;
  avr_register_io_write(avr, kConsole, console, NULL);
  avr_register_io_write(avr, kMark, mark, NULL);

  // Everything above .data and .bss is the stack's (no heap here).
  bottom = kRamStart + firmware.datasize + firmware.bsssize;
  for (a = bottom; a <= avr->ramend; ++a) avr->data[a] = kPaint;

  for (;;) {
    const int state = avr_run(avr);
    const uint16_t op = (uint16_t)(avr->flash[avr->pc] | avr->flash[avr->pc + 1] << 8);
    if (op == 0xCFFF && !avr->sreg[S_I]) {
      status = avr->data[24];
      break;
    }
    if (state == cpu_Done || state == cpu_Crashed) {
      fprintf(stderr, "simrun: the program stopped (state %d)\n", state);
      status = 3;
      break;
    }
    if (avr->cycle > limit) {
      fprintf(stderr, "simrun: no end after %llu cycles\n", limit);
      status = 124;
      break;
    }
  }
  fflush(stdout);
  for (a = bottom; a <= avr->ramend && avr->data[a] == kPaint; ++a) {
  }
  fprintf(stderr, "cycles %llu, peak stack %u bytes (of %u free)\n", (unsigned long long)avr->cycle,
          (unsigned)(avr->ramend + 1 - a), (unsigned)(avr->ramend + 1 - bottom));
  return status;
}
