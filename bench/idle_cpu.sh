#!/bin/sh
# CPU used by interactive runs that idle at a key wait for 10 seconds: the
# demo machine's typewriter, and the menu shell's main menu, whose key wait
# polls and redraws its clock all the time (a poll that never waited would
# cost 100% of a core), and demo --auto while it leaves the welcome box to
# be read.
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
idle "menu shell main menu (clock ticking)" sdm "$dir/menu"
# The prompt's 4 s and the typing are over by then; the box stays 18 s.
settle=8 idle "auto demo, welcome box being read" demo --auto --dir "$dir/auto"
