# An image file without write permission is never written, also by root:
# DOS finds the diskette write-protected, and machine.ini's own protection
# works on it as well.
. "$(dirname "$0")/lib.sh"
run 0 new m
chmod 444 m/dos.img
sum=$(cksum < m/dos.img)
cat > copy.script <<'SCRIPT'
wait "A>"
type "copy command.com x.com\r"
wait "Write protect error writing drive A"
type "a"
wait "A>"
SCRIPT
run 0 boot m --script copy.script
[ "$(cksum < m/dos.img)" = "$sum" ] || fail "the read-only image was written"
sed 's/^write_protected = no/write_protected = yes/' m/machine.ini > ini.tmp && cp ini.tmp m/machine.ini
run 0 boot m --script copy.script
[ "$(cksum < m/dos.img)" = "$sum" ] || fail "the read-only image was written"
exit 0
