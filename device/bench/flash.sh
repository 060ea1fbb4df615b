# Sourced by bench/run and bench/layouts: what luidec costs in flash.
# $device and $out are the caller's (the device folder, the build folder).

# Input sections a link kept from luidec's object and from libgcc, in bytes.
map_sum() {
  awk '
    function hex(s,   i, v) {
      v = 0
      for (i = 3; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", tolower(substr(s, i, 1))) - 1
      return v
    }
    /^Linker script and memory map/ { on = 1; next }
    !on { next }
    /^ \.[^ ]+$/ { pending = $1; next }
    {
      name = ""
      if (pending != "" && $1 ~ /^0x/) { name = pending; size = $2; obj = $3 }
      else if ($0 ~ /^ \.[^ ]+ +0x/) { name = $1; size = $3; obj = $4 }
      pending = ""
      if (name ~ /^\.(text|rodata|progmem|data)/ && obj ~ /luidec\.o|libgcc/) total += hex(size)
    }
    END { print total + 0 }' "$1"
}

# The library's object alone: every code and constant section.
object_sum() {
  "$1" -A "$2" | awk '$1 ~ /^\.(text|rodata|progmem|data)/ { total += $2 } END { print total + 0 }'
}

# reader_flash CC SIZE-TOOL LAYOUTS "BUILD-FLAGS" "LINK-EXTRA" TARGET-FLAGS...: prints
# the streaming reader's bytes (bench/stream_only.c linked with
# --gc-sections, summed from the link map) and the whole object's, with
# -DLUIDEC_LAYOUTS=LAYOUTS.
reader_flash() {
  local cc=$1 size=$2 layouts=$3 build_flags=$4 link_extra=$5
  shift 5
  "$cc" -std=c99 -Os -ffunction-sections -fdata-sections "$@" $build_flags \
    -DLUIDEC_LAYOUTS="$layouts" -I"$device/src" -c "$device/src/luidec.c" -o "$out/luidec.o"
  "$cc" -std=c99 -Os "$@" -DLUIDEC_LAYOUTS="$layouts" -I"$device/src" \
    -c "$device/bench/stream_only.c" -o "$out/stream_only.o"
  "$cc" "$@" -Wl,--gc-sections -Wl,-Map="$out/stream_only.map" "$out/stream_only.o" \
    "$out/luidec.o" -o "$out/stream_only.elf" $link_extra
  echo "$(map_sum "$out/stream_only.map") $(object_sum "$size" "$out/luidec.o")"
}

# The machines the flash is measured for: a name, then the compiler, its
# size tool, what the link needs besides, and the target's flags.
flash_machines=(
  "avr|avr-gcc|avr-size||-mmcu=atmega328p -DLUIDEC_PROGMEM -DLUIDEC_TEXT_ATTR=__attribute__((__progmem__))"
  "m0|arm-none-eabi-gcc|arm-none-eabi-size|--specs=nosys.specs|-mcpu=cortex-m0 -mthumb --specs=nano.specs"
  "m3|arm-none-eabi-gcc|arm-none-eabi-size|--specs=nosys.specs|-mcpu=cortex-m3 -mthumb --specs=nano.specs"
)
