# A script path that is not a readable file is a usage error, never an empty
# script that passes.
. "$(dirname "$0")/lib.sh"
run 0 new m
run 2 boot m --script "$work"
err_has "the script is not a file"
run 2 boot m --script "$work/none.script"
err_has "no such script"
exit 0
