# An image file without write permission is never written, also by root:
# DOS finds the diskette write-protected with its tab off, and with the tab
# on (machine.ini) as well.
. "$(dirname "$0")/lib.sh"
run 0 new m
sed 's/^dos\.img = yes$/dos.img = no/' m/machine.ini > ini.tmp && cp ini.tmp m/machine.ini
grep -qx 'dos.img = no' m/machine.ini || fail "machine.ini does not name dos.img's tab"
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
sed 's/^dos\.img = no$/dos.img = yes/' m/machine.ini > ini.tmp && cp ini.tmp m/machine.ini
run 0 boot m --script copy.script
[ "$(cksum < m/dos.img)" = "$sum" ] || fail "the read-only image was written"
# Another user, whom the file refuses writing, can still use it.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod 644 m/*.img
  chmod -R a+rX "$work"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$slotdisk" boot m --script copy.script >out.txt 2>err.txt ||
    { cat err.txt; fail "another user cannot use the image"; }
  [ "$(cksum < m/dos.img)" = "$sum" ] || fail "the image was written by a user who may not"
fi
exit 0
