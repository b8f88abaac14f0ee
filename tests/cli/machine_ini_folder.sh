# A folder in place of machine.ini is an error naming the file, not a PC
# without disks.
. "$(dirname "$0")/lib.sh"
printf 'power-off\n' > off.script
run 0 new m
rm m/machine.ini
mkdir m/machine.ini
run 2 boot m --script off.script
err_has "machine.ini: not a regular file"
exit 0
