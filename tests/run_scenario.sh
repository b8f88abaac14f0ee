#!/bin/sh
# run_scenario.sh SLOTDISK SCRIPT WORKDIR
# Prepares a machine folder with SCRIPT's .setup (run with $SLOTDISK and
# $MACHINE set), plays the script headless and compares the exit status with
# the script's "# status: N" line (default 0). A .check beside the script
# then looks at the images with outside tools. A "# command: sdm [OPTIONS]"
# line plays the script on `slotdisk sdm` with $MACHINE as the folder
# (empty unless the .setup fills it) instead of booting a machine.
set -u
slotdisk=$1 script=$2 work=$3
setup=${script%.script}.setup
rm -rf "$work"
mkdir -p "$work"
machine=$work/machine
command=$(sed -n 's/^# command: *//p' "$script" | head -n 1)
if [ -n "$command" ]; then mkdir -p "$machine"; fi
if [ -f "$setup" ]; then
  SLOTDISK=$slotdisk MACHINE=$machine sh -eu "$setup" || { echo "setup failed: $setup"; exit 1; }
elif [ -z "$command" ]; then
  "$slotdisk" demo --dir "$machine" --make-only || exit 1
fi
expected=$(sed -n 's/^# status: *\([0-9]\).*/\1/p' "$script" | head -n 1)
expected=${expected:-0}
case $command in
  sdm*) # shellcheck disable=SC2086
        "$slotdisk" $command "$machine" --script "$script" --screen "$work/screen.txt" 2>"$work/stderr.txt" ;;
  *) "$slotdisk" boot "$machine" --script "$script" --screen "$work/screen.txt" 2>"$work/stderr.txt" ;;
esac
status=$?
if [ "$status" -ne "$expected" ]; then
  echo "exit status $status, expected $expected"
  cat "$work/stderr.txt"
  exit 1
fi
# A failure the script expects must still explain itself.
if [ "$expected" -ne 0 ]; then
  want=$(sed -n 's/^# stderr: *//p' "$script")
  if [ -n "$want" ] && ! grep -qF "$want" "$work/stderr.txt"; then
    echo "standard error lacks \"$want\":"
    cat "$work/stderr.txt"
    exit 1
  fi
fi
# Then what the images must look like to outside tools.
check=${script%.script}.check
if [ "$expected" -eq 0 ] && [ -f "$check" ]; then
  SLOTDISK=$slotdisk MACHINE=$machine WORK=$work sh -eu "$check" || { echo "check failed: $check"; exit 1; }
fi
exit 0
