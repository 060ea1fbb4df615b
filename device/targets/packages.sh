# Sourced by targets/run and bench/run: installs with apt-get whatever of the
# toolchains, simulators and emulators is missing (Debian package names).
need=()
have() { command -v "$1" >/dev/null 2>&1; }
have gcc || need+=(gcc)
have g++ || need+=(g++)
have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
have avr-gcc || need+=(gcc-avr)
have avr-size || need+=(binutils-avr)
[ -e /usr/lib/avr/include/avr/io.h ] || need+=(avr-libc)
have simavr || need+=(simavr)
[ -e /usr/include/simavr/sim_avr.h ] || need+=(libsimavr-dev)
have arm-none-eabi-gcc || need+=(gcc-arm-none-eabi)
[ -e /usr/lib/arm-none-eabi/newlib/thumb/v7-m/nofp/librdimon.a ] || need+=(libnewlib-arm-none-eabi)
have qemu-system-arm || need+=(qemu-system-arm)
have qemu-ppc && have qemu-arm || need+=(qemu-user)
have powerpc-linux-gnu-gcc || need+=(gcc-powerpc-linux-gnu)
[ -e /usr/powerpc-linux-gnu/lib/libc.a ] || need+=(libc6-dev-powerpc-cross)
have arm-linux-gnueabihf-gcc || need+=(gcc-arm-linux-gnueabihf)
[ -e /usr/arm-linux-gnueabihf/lib/libc.a ] || need+=(libc6-dev-armhf-cross)
# The Arduino IDE's command-line builder and the Arduino AVR core, to build
# the example sketches as the IDE does.
have arduino-builder || need+=(arduino-builder)
[ -e /usr/share/arduino/hardware/arduino/avr/platform.txt ] || need+=(arduino-core-avr)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi

