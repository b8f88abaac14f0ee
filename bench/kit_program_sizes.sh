#!/bin/sh
# The kit's real DOS programs: each file's size and the DOS memory it holds
# while it runs (from its PSP to the top of its stack: the memory DOS must
# have free to start it, besides the copy of the environment). The figure to
# hold them against: PC-DOS 2.10 leaves a program some 212 KiB (217,088
# bytes) on a 256 KiB PC (tests/scenarios/small_memory.sh).
# Usage: bench/kit_program_sizes.sh [build dir]
set -eu
build=${1:-build}
symbol() { nm "$1" | awk -v name="$2" '$3 == name { print $1 }'; }
# RETOOL.COM and PREPARE.COM are .COMs: the PSP, the image, .bss, the heap
# and the stack in one segment, which a program with a heap reserve ends
# after its stack; one without keeps the whole 64 KiB when DOS has it.
for elf in "$build"/retool/retool_com.dos16/retool_com.elf "$build"/kit/prepare_com.dos16/prepare_com.elf; do
  program=$(ls "$(dirname "$(dirname "$elf")")"/*.COM | grep -i "$(basename "$elf" _com.elf)")
  size=$(stat -c %s "$program")
  bss_end=$((0x$(symbol "$elf" __bss_end)))
  holds=$((0x$(symbol "$elf" __stack_top) + 2))
  printf '%-12s %6d bytes of 65280 (%d%%); holds %6d bytes of DOS memory (image and data %d, heap %d, stack 8192)\n' \
    "$(basename "$program")" "$size" $((size * 100 / 65280)) "$holds" "$bss_end" $((holds - bss_end - 8192))
done
# SDM2.COM and INSTALL.COM (built as INSTALL.EXE) have an .EXE's two
# segments (DOS goes by the signature): the code, then the data segment
# with .bss, the heap and the stack, whose size the header asks for.
for pair in sdm/sdm_com:SDM2.COM install/install_com:INSTALL.EXE; do
  elf=$build/${pair%%:*}.dos16/$(basename "${pair%%:*}").elf
  program=$build/$(dirname "${pair%%:*}")/${pair#*:}
  [ -f "$elf" ] || continue
  code=$((0x$(symbol "$elf" __code_paragraphs) * 16))
  bss_end=$((0x$(symbol "$elf" __bss_end)))
  data_end=$((0x$(symbol "$elf" __data_end)))
  holds=$((256 + code + data_end))
  printf '%-12s %6d bytes; holds %6d bytes of DOS memory (PSP 256, code %d, data %d, heap %d, stack 8192)\n' \
    "$(basename "$program")" "$(stat -c %s "$program")" "$holds" "$code" "$bss_end" $((data_end - bss_end - 8192))
done
