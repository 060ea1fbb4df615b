# A toolchain file for a Cortex-M0 with arm-none-eabi-gcc and newlib-nano:
#   cmake -S device/examples -B build-m0 -DCMAKE_TOOLCHAIN_FILE=device/cmake/arm-none-eabi.cmake
# The firmware links with no system calls (nosys); a board's start-up and
# linker script go in with its own flags. LUIDEC_CPU chooses another core.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(LUIDEC_CPU cortex-m0 CACHE STRING "The Cortex-M core")
set(CMAKE_C_FLAGS_INIT "-mcpu=${LUIDEC_CPU} -mthumb -Os -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "--specs=nano.specs --specs=nosys.specs -Wl,--gc-sections")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
