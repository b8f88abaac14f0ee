#!/bin/sh
# CPU used by an interactive run that idles at a key wait for 10 seconds.
# Usage: bench/idle_cpu.sh [path/to/slotdisk]   (target: under 1% of a core)
set -eu
slotdisk=${1:-build/app/slotdisk}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The demo machine waits for keys at its typewriter.
TERM=xterm-256color script -qfc "stty rows 30 cols 100; exec $slotdisk demo --dir $dir/m" /dev/null >/dev/null 2>&1 &
sleep 2
pid=$(pgrep -f "slotdisk demo --dir $dir/m" | grep -v "^$$\$" | tail -n 1)
ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
before=$(ticks)
sleep 10
after=$(ticks)
hz=$(getconf CLK_TCK)
kill "$pid" 2>/dev/null || true
wait 2>/dev/null || true
echo "idle key wait: $((after - before)) ticks of $((10 * hz)) in 10 s" \
  "= $(awk "BEGIN{printf \"%.2f\", 100*($after-$before)/(10*$hz)}")% of a core"
