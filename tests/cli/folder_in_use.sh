# One run at a time on a folder: while another run holds the folder (a real
# slotdisk run, then any process holding the folder's lock), boot, install
# and sdm are refused with status 1 and say the folder is in use; once it
# lets go they run.
. "$(dirname "$0")/lib.sh"
command -v flock >/dev/null || fail "flock (util-linux) is needed"
run 0 new m
mkdir menu
printf 'power-off\n' > off.script

"$slotdisk" serve m >serve.out 2>serve.err &
server=$!
trap 'kill -INT "$server" 2>/dev/null' EXIT
tries=0
until grep -q "Serving" serve.out; do
  kill -0 "$server" 2>/dev/null || { cat serve.out serve.err; fail "slotdisk serve ended"; }
  tries=$((tries + 1))
  [ $tries -lt 600 ] || fail "slotdisk serve never started"
  sleep 0.05
done
cp m/machine.ini before.ini
for args in "boot m --script off.script" "install m" "install m --reinstall" "serve m"; do
  # shellcheck disable=SC2086 # the arguments are words
  run 1 $args
  err_has "m is in use by another slotdisk run; one run at a time on a folder"
done
cmp -s before.ini m/machine.ini || fail "a refused run changed machine.ini"
kill -INT "$server"
wait "$server" || fail "slotdisk serve did not end well"
trap - EXIT

# hold FOLDER: a process that holds FOLDER's lock until it is killed.
hold() {
  (exec 9<"$1" && flock 9 && exec sleep 30) &
  holder=$!
}
hold menu
while flock -n menu true; do sleep 0.05; done
run 1 sdm menu --script off.script
err_has "menu is in use by another slotdisk run"
kill "$holder"
wait "$holder" 2>/dev/null

run 0 boot m --script off.script
run 0 sdm menu --script off.script
# The menu's own files and folders only.
[ -z "$(ls -A menu | grep -iv '^SDM3.DAT$' | grep -v '^SUB[0-9]*$')" ] || { ls -A menu; fail "the lock left a file in the folder"; }
