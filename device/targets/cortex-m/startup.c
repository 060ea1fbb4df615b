// Start-up for the Cortex-M boards in qemu: the vector table, copying .data
// and clearing .bss, newlib's semihosting (printf and exit reach the host),
// and a fault that ends the run with status 99 instead of hanging it.
//
// With -icount, qemu's clock advances by a fixed time per retired
// instruction, and SysTick counts that clock: instruction_count() gives a
// rising count of its ticks, and calibrate_ticks() the ticks that a loop of a
// known number of instructions takes, so the figures can be given in
// instructions (qemu counts instructions, not cycles).
#include <stdint.h>
#include <stdlib.h>

extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss, _estack;
extern void initialise_monitor_handles(void);
extern void _exit(int status);
int main(void);

void Reset_Handler(void);
void HardFault_Handler(void);
void Other_Handler(void);
void SysTick_Handler(void);
uint32_t instruction_count(void);
void instruction_count_start(void);
uint32_t calibrate_ticks(uint32_t loops);

#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018u)

static volatile uint32_t wraps;

void Reset_Handler(void) {
  uint32_t *src = &_sidata;
  uint32_t *dst = &_sdata;
  while (dst < &_edata) *dst++ = *src++;
  for (dst = &_sbss; dst < &_ebss; ++dst) *dst = 0;
  initialise_monitor_handles();
  exit(main());
}

void HardFault_Handler(void) { _exit(99); }

void Other_Handler(void) { _exit(98); }

void SysTick_Handler(void) { ++wraps; }

void instruction_count_start(void) {
  SYST_RVR = 0x00FFFFFFu;
  SYST_CVR = 0;
  wraps = 0;
  SYST_CSR = 7;  // processor clock, interrupt on wrap, on
  // The counter starts from the reload value at its first tick.
  while (SYST_CVR == 0) {
  }
}

// Ticks taken by `loops` turns of a two-instruction loop (subs, bne).
uint32_t calibrate_ticks(uint32_t loops) {
  const uint32_t start = instruction_count();
  __asm volatile(
      ".syntax unified\n"
      "1: subs %0, %0, #1\n"
      "   bne 1b\n"
      : "+l"(loops)
      :
      : "cc");
  return instruction_count() - start;
}

uint32_t instruction_count(void) {
  uint32_t w;
  uint32_t v;
  do {
    w = wraps;
    v = SYST_CVR;
  } while (w != wraps);
  return w * 0x01000000u + (0x00FFFFFFu - v);
}

__attribute__((section(".vectors"), used)) static void (*const vectors[16])(void) = {
    (void (*)(void))(uintptr_t)&_estack,
    Reset_Handler,
    Other_Handler,      // NMI
    HardFault_Handler,  // HardFault
    HardFault_Handler,  // MemManage
    HardFault_Handler,  // BusFault
    HardFault_Handler,  // UsageFault
    0,
    0,
    0,
    0,
    Other_Handler,  // SVCall
    Other_Handler,  // DebugMonitor
    0,
    Other_Handler,  // PendSV
    SysTick_Handler,
};
