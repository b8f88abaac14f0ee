# machine.ini mistakes are errors naming the file (and line), shown without
# raw control bytes.
. "$(dirname "$0")/lib.sh"
printf 'power-off\n' > off.script
run 0 new m

# A folder in place of machine.ini.
mv m/machine.ini ini.good
mkdir m/machine.ini
run 2 boot m --script off.script
err_has "machine.ini: not a regular file"
rmdir m/machine.ini

# One diskette drive with a [b] section.
{ printf '[pc]\nfloppy_drives = 1\n'; sed '1,2d' ini.good; } > m/machine.ini
grep -q '^\[b\]' m/machine.ini || fail "the test's machine.ini lacks [b]"
run 2 boot m --script off.script
err_has "machine.ini:7: with one diskette drive (floppy_drives = 1), A and B are the same drive"

# Control bytes in a value: shown escaped, the message whole after a NUL.
printf '[pc]\nvideo = \033[31mred\000more\n' > m/machine.ini
run 2 boot m --script off.script
err_has 'video must be colour or mono, not "\x1B[31mred\x00more"'
if LC_ALL=C grep -q "$(printf '\033')" err.txt; then fail "an ESC reached standard error"; fi

# A script line with control bytes, in the script's own error.
cp ini.good m/machine.ini
printf 'bogus\033]2;title\007\n' > bad.script
run 2 boot m --script bad.script
err_has 'bogus\x1B]2;title\x07'
if LC_ALL=C grep -q "$(printf '\033')" err.txt; then fail "an ESC reached standard error"; fi
exit 0
