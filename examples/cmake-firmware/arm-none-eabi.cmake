# Cross-compiling for a Cortex-M3 with arm-none-eabi-gcc and newlib (Debian's
# gcc-arm-none-eabi and libnewlib-arm-none-eabi), printf and exit reaching
# the host by semihosting: the board the example runs on in qemu.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-m3 -mthumb -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "--specs=nano.specs --specs=rdimon.specs -nostartfiles -Wl,--gc-sections")
# A program needs the board's start-up to link, so the compiler is tried on a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Programs (luimake among them) run here, on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
