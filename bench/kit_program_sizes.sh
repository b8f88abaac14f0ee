#!/bin/sh
# The kit's real DOS programs: each file's size against the 65,280 bytes a
# .COM may have, and the memory its image and data take before the heap
# (it keeps its 64 KiB segment of DOS memory; the rest goes back to DOS).
# Usage: bench/kit_program_sizes.sh [build dir]
set -eu
build=${1:-build}
for elf in "$build"/retool/retool_com.dos16/retool_com.elf "$build"/kit/prepare_com.dos16/prepare_com.elf; do
  program=$(ls "$(dirname "$(dirname "$elf")")"/*.COM | grep -i "$(basename "$elf" _com.elf)")
  size=$(stat -c %s "$program")
  bss_end=$(nm "$elf" | awk '$3 == "__bss_end" { print $1 }')
  printf '%-12s %6d bytes of 65280 (%d%%); image and data end at offset %d of its 64 KiB segment\n' \
    "$(basename "$program")" "$size" $((size * 100 / 65280)) $((0x$bss_end))
done
# SDM2.COM and INSTALL.COM (built as INSTALL.EXE) have an .EXE's two
# segments (DOS goes by the signature): the code, then a data segment of
# 64 KiB kept whole for the heap; the PSP, the code and that segment are the
# memory each holds while it runs.
for pair in sdm/sdm_com:SDM2.COM install/install_com:INSTALL.EXE; do
  elf=$build/${pair%%:*}.dos16/$(basename "${pair%%:*}").elf
  program=$build/$(dirname "${pair%%:*}")/${pair#*:}
  [ -f "$elf" ] || continue
  code=$((0x$(nm "$elf" | awk '$3 == "__code_paragraphs" { print $1 }') * 16))
  bss_end=$((0x$(nm "$elf" | awk '$3 == "__bss_end" { print $1 }')))
  printf '%-12s %6d bytes: %d of code, data end at offset %d of its 64 KiB segment; holds %d bytes of DOS memory\n' \
    "$(basename "$program")" "$(stat -c %s "$program")" "$code" "$bss_end" $((256 + code + 65536))
done
