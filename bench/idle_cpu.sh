#!/bin/sh
# CPU used by interactive runs that idle at a key wait for 10 seconds: the
# demo machine's typewriter, and the menu shell's main menu, whose key wait
# polls and redraws its clock all the time (a poll that never waited would
# cost 100% of a core), and demo --auto while it leaves the welcome box to
# be read. A machine served to a page (slotdisk serve) is measured the same way.
# Usage: bench/idle_cpu.sh [path/to/slotdisk]   (target: under 1% of a core)
set -eu
slotdisk=$(realpath "${1:-build/app/slotdisk}")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
hz=$(getconf CLK_TCK)

# idle LABEL ARGS...: runs `slotdisk ARGS` in a pseudo-terminal and measures
# it from `settle` seconds on (2 unless set).
idle() {
  label=$1; shift
  TERM=xterm-256color script -qfc "stty rows 30 cols 100; exec $slotdisk $*" /dev/null >/dev/null 2>&1 &
  sleep "${settle:-2}"
  pid=$(pgrep -f "slotdisk $*" | grep -v "^$$\$" | tail -n 1)
  ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
  before=$(ticks)
  sleep 10
  after=$(ticks)
  kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  echo "$label: $((after - before)) ticks of $((10 * hz)) in 10 s" \
    "= $(awk "BEGIN{printf \"%.2f\", 100*($after-$before)/(10*$hz)}")% of a core"
}

idle "typewriter key wait" demo --dir "$dir/m"
mkdir "$dir/menu"
idle "menu shell main menu, SDM2.COM on the x86 emulator (clock ticking)" sdm "$dir/menu"
# The same menu from a card installed with the native stand-in: what the x86
# emulator adds.
"$slotdisk" new "$dir/native" --kit native >/dev/null
"$slotdisk" install "$dir/native" >/dev/null 2>&1
idle "the same on a card installed with --kit native (the stand-in)" boot "$dir/native"
# The prompt's 4 s and the typing are over by then; the box stays 18 s.
settle=8 idle "auto demo, welcome box being read" demo --auto --dir "$dir/auto"

# A real x86 program (tests/programs/asm/poll.asm, from the build) that
# polls the keyboard in a loop, started by AUTOEXEC.BAT from a host folder
# drive: by INT 16h 01h, DOS's 06h and DOS's 0Bh.
poll_com=$(dirname "$slotdisk")/../tests/programs/asm/poll.com
"$slotdisk" new "$dir/x86" >/dev/null
mkdir "$dir/x86/progs"
cp "$poll_com" "$dir/x86/progs/"
printf '[folders]\nprogs = progs\n' >> "$dir/x86/machine.ini"
for how in "16h 01h:" "21h 06h:D" "21h 0Bh:B"; do
  printf 'D:POLL %s\r\n' "${how#*:}" > "$dir/autoexec.bat"
  mcopy -o -i "$dir/x86/dos.img" "$dir/autoexec.bat" ::AUTOEXEC.BAT
  idle "x86 program polling the keyboard with INT ${how%:*}" boot "$dir/x86"
done

# served LABEL DIR: `slotdisk serve DIR` with a page connected over its
# WebSocket, measured as above.
bench_dir=$(dirname "$(realpath "$0")")
served() {
  label=$1 folder=$2
  "$slotdisk" serve "$folder" >"$dir/serve.out" 2>/dev/null &
  serve_pid=$!
  tries=0
  until grep -q 'token=' "$dir/serve.out" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "slotdisk serve printed no address"; exit 1; }
    sleep 0.1
  done
  url=$(grep -o 'http://[^ ]*' "$dir/serve.out")
  python3 "$bench_dir/web_bench.py" --hold "$url" 16 &
  hold_pid=$!
  sleep 3
  before=$(awk '{print $14 + $15}' /proc/$serve_pid/stat)
  sleep 10
  after=$(awk '{print $14 + $15}' /proc/$serve_pid/stat)
  wait "$hold_pid" || true
  kill -INT "$serve_pid" 2>/dev/null || true
  wait "$serve_pid" 2>/dev/null || true
  echo "$label: $((after - before)) ticks of $((10 * hz)) in 10 s" \
    "= $(awk "BEGIN{printf \"%.2f\", 100*($after-$before)/(10*$hz)}")% of a core"
}

"$slotdisk" new "$dir/served" >/dev/null
served "served machine at the DOS prompt, a page connected" "$dir/served"
"$slotdisk" install "$dir/served" >/dev/null 2>&1
served "served machine in the menu shell (clock ticking), a page connected" "$dir/served"
