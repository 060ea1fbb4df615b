# A toolchain file for an atmega328p (an Arduino Uno's chip) with avr-gcc:
#   cmake -S device/examples -B build-avr -DCMAKE_TOOLCHAIN_FILE=device/cmake/avr-gcc.cmake
# LUIDEC_MCU chooses another chip.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR avr)
set(CMAKE_C_COMPILER avr-gcc)
set(LUIDEC_MCU atmega328p CACHE STRING "The AVR chip")
set(CMAKE_C_FLAGS_INIT "-mmcu=${LUIDEC_MCU} -DF_CPU=16000000UL -Os -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mmcu=${LUIDEC_MCU} -Wl,--gc-sections")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
