# With one diskette drive, A and B share it: a [b] section is an error
# naming its line, not an image silently ignored.
. "$(dirname "$0")/lib.sh"
printf 'power-off\n' > off.script
run 0 new m
{ printf '[pc]\nfloppy_drives = 1\n'; sed '1,2d' m/machine.ini; } > ini.tmp
cp ini.tmp m/machine.ini
[ "$(sed -n 6p m/machine.ini)" = "[b]" ] || fail "the test's machine.ini lacks [b] on line 6"
run 2 boot m --script off.script
err_has "machine.ini:6: with one diskette drive (floppy_drives = 1), A and B are the same drive"
exit 0
