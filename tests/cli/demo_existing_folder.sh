# demo --typewriter --make-only never overwrites an existing machine folder.
. "$(dirname "$0")/lib.sh"
run 0 new m
cp m/machine.ini ini.before
cp m/blank.img blank.before
run 2 demo --typewriter --make-only --dir m
err_has "exists and is not an empty folder"
cmp -s m/machine.ini ini.before || fail "machine.ini was changed"
cmp -s m/blank.img blank.before || fail "blank.img was changed"
run 0 demo --typewriter --make-only --dir fresh
[ -f fresh/machine.ini ] || fail "no machine made in a new folder"
exit 0
