#!/bin/sh
# x86 instructions a second in a tight loop: tests/programs/asm/loop.asm
# (400 million DEC ECX / JNZ) on our PC, typed at the DOS prompt of a
# machine from `slotdisk new` with the program on a host folder drive, and
# in DOSBox (cycles=max, headless) running the same .COM. Each time is less
# that of the same run without the program.
# Usage: bench/x86_speed.sh [path/to/slotdisk]   (goal: faster than DOSBox)
set -eu
slotdisk=$(realpath "${1:-build/app/slotdisk}")
loop_com=$(dirname "$slotdisk")/../tests/programs/asm/loop.com
instructions=400000000
command -v dosbox >/dev/null || { echo "x86_speed.sh: dosbox is not installed (apt-get install dosbox)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/progs"
cp "$loop_com" "$dir/progs/LOOP.COM"

seconds() {  # seconds COMMAND...: wall time of the command
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk "BEGIN{print $end - $start}"
}
rate() {  # rate LABEL WITH WITHOUT
  awk "BEGIN{t = $2 - $3; printf \"%s: %.2f s for %d instructions = %.0f M instructions/s\\n\", \"$1\", t, $instructions, $instructions / t / 1e6}"
}

"$slotdisk" new "$dir/m" >/dev/null
printf 'wait "A>"\ntype "d:loop\\r"\nwait "DONE"\n' > "$dir/loop.script"
printf 'wait "A>"\n' > "$dir/empty.script"
ours=$(seconds "$slotdisk" boot "$dir/m" --folder "$dir/progs" --script "$dir/loop.script")
ours_empty=$(seconds "$slotdisk" boot "$dir/m" --folder "$dir/progs" --script "$dir/empty.script")
rate "slotdisk PC" "$ours" "$ours_empty"

printf '[cpu]\ncore=auto\ncycles=max\n[mixer]\nnosound=true\n' > "$dir/dosbox.conf"
dosbox_run() {
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf "$dir/dosbox.conf" -c "mount c $dir/progs" -c "c:" "$@" -c "exit"
}
theirs=$(seconds dosbox_run -c "loop.com > out.txt")
grep -q DONE "$dir/progs/OUT.TXT" || { echo "x86_speed.sh: LOOP.COM did not finish in DOSBox"; exit 1; }
theirs_empty=$(seconds dosbox_run)
rate "DOSBox cycles=max" "$theirs" "$theirs_empty"
