# One run at a time on a folder: while another process holds the folder's
# lock (as a running slotdisk does), boot, install and sdm are refused with
# status 1 and say the folder is in use; once it lets go they run.
. "$(dirname "$0")/lib.sh"
command -v flock >/dev/null || fail "flock (util-linux) is needed"
run 0 new m
mkdir menu
printf 'power-off\n' > off.script

# hold FOLDER: a process that holds FOLDER's lock until it is killed.
hold() {
  (exec 9<"$1" && flock 9 && exec sleep 30) &
  holder=$!
}
hold m
tries=0
while flock -n m true; do
  tries=$((tries + 1))
  [ $tries -lt 100 ] || fail "the holder never took the lock"
  sleep 0.05
done
cp m/machine.ini before.ini
for args in "boot m --script off.script" "install m" "install m --reinstall"; do
  # shellcheck disable=SC2086 # the arguments are words
  run 1 $args
  err_has "m is in use by another slotdisk run"
done
cmp -s before.ini m/machine.ini || fail "a refused run changed machine.ini"
kill "$holder"
wait "$holder" 2>/dev/null

hold menu
while flock -n menu true; do sleep 0.05; done
run 1 sdm menu --script off.script
err_has "menu is in use by another slotdisk run"
kill "$holder"
wait "$holder" 2>/dev/null

run 0 boot m --script off.script
run 0 sdm menu --script off.script
[ -z "$(ls -A menu | grep -iv '^SDM3.DAT$')" ] || { ls -A menu; fail "the lock left a file in the folder"; }
