// Runs an atmega328p program in simavr and ends as the program ends:
//
//   simrun [-c CYCLE_LIMIT] [-s CAPTURE] program.elf
//
// - bytes written to GPIOR0 go to standard output (the program's console);
// - a byte written to GPIOR2 prints "mark N CYCLES" on standard error, with
//   N the byte and CYCLES the exact cycle count, so a program can time its
//   parts;
// - the program ends at `cli` + `rjmp .` (what avr-libc's exit() comes to):
//   simrun exits with the program's status (register r24); after CYCLE_LIMIT
//   cycles (default 2 000 000 000) it gives up with status 124;
// - free RAM is painted before the run, and the deepest byte the stack
//   reached is reported as "peak stack N bytes" on standard error;
// - with -s, every byte the SPI sends goes to CAPTURE as two bytes, 'C' and
//   the byte when the D/C pin (PB1) is low (a command), 'D' and the byte when
//   it is high (data), and the chip select (PB2) rising adds 'E', 0 (the end
//   of a transaction): the log the controller models in tests/models read.
//   The panel's handshake pins are held where a ready panel holds them:
//   PD2 high (UC8151's BUSY_N, IT8951's HRDY), PD3 low (SSD1680's BUSY).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "avr_ioport.h"
#include "avr_spi.h"
#include "sim_avr.h"
#include "sim_elf.h"
#include "sim_io.h"

enum { kConsole = 0x3E, kMark = 0x4B, kPaint = 0xA5, kRamStart = 0x100 };
enum { kPortB = 0x25, kDcBit = 1, kCsPin = 2, kReadyPin = 2, kIdlePin = 3 };

static FILE *capture;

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

// simavr raises the SPI's output as the program writes SPDR; the D/C pin
// is read from PORTB at that moment, as the controller samples it with the
// byte's last bit.
static void spi_byte(struct avr_irq_t *irq, uint32_t value, void *param) {
  avr_t *avr = (avr_t *)param;
  (void)irq;
  fputc(avr->data[kPortB] >> kDcBit & 1 ? 'D' : 'C', capture);
  fputc((int)(value & 0xFF), capture);
}

// Only a rise after a fall ends a transaction: the program's first setting
// of the pin high is not one.
static void chip_select(struct avr_irq_t *irq, uint32_t value, void *param) {
  static int selected;
  (void)irq;
  (void)param;
  if (value == 0) {
    selected = 1;
  } else if (selected) {
    selected = 0;
    fputc('E', capture);
    fputc(0, capture);
  }
}

static void start_capture(avr_t *avr) {
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_SPI_GETIRQ(0), SPI_IRQ_OUTPUT), spi_byte,
                          avr);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), kCsPin), chip_select,
                          NULL);
  avr_raise_irq(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), kReadyPin), 1);
  avr_raise_irq(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), kIdlePin), 0);
}

int main(int argc, char **argv) {
  unsigned long long limit = 2000000000ull;
  elf_firmware_t firmware;
  avr_t *avr;
  int status = 124;
  uint32_t bottom;
  uint32_t a;
  int arg = 1;
  const char *capture_path = NULL;
  while (arg + 2 < argc && argv[arg][0] == '-') {
    if (strcmp(argv[arg], "-c") == 0) {
      limit = strtoull(argv[arg + 1], NULL, 10);
    } else if (strcmp(argv[arg], "-s") == 0) {
      capture_path = argv[arg + 1];
    } else {
      break;
    }
    arg += 2;
  }
  if (arg != argc - 1) {
    fprintf(stderr, "usage: simrun [-c CYCLE_LIMIT] [-s CAPTURE] program.elf\n");
    return 2;
  }
  if (capture_path != NULL && (capture = fopen(capture_path, "wb")) == NULL) {
    fprintf(stderr, "simrun: cannot write %s\n", capture_path);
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
  if (capture != NULL) start_capture(avr);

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
  if (capture != NULL && fclose(capture) != 0) {
    fprintf(stderr, "simrun: cannot write %s\n", capture_path);
    status = 2;
  }
  for (a = bottom; a <= avr->ramend && avr->data[a] == kPaint; ++a) {
  }
  fprintf(stderr, "cycles %llu, peak stack %u bytes (of %u free)\n", (unsigned long long)avr->cycle,
          (unsigned)(avr->ramend + 1 - a), (unsigned)(avr->ramend + 1 - bottom));
  return status;
}
