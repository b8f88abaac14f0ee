# CHKDSK on a diskette whose FAT is damaged: it says so without /F and
# changes nothing; with /F it mends the volume so that fsck.fat finds it clean.
. "$(dirname "$0")/lib.sh"
PATH=$PATH:/usr/sbin:/sbin
command -v fsck.fat >/dev/null || fail "fsck.fat is needed for this test"
run 0 new m
cp m/dos.img m/work.img
# COMMAND.COM's chain cut in the first FAT copy.
printf '\0\0' | dd of=m/work.img bs=1 seek=671 conv=notrunc 2>/dev/null
if fsck.fat -n m/work.img >/dev/null 2>&1; then fail "fsck.fat finds the damaged image clean"; fi
sum=$(cksum < m/work.img)
cat > look.script <<'SCRIPT'
wait "A>"
insert b work.img
type "chkdsk b:\r"
wait "Errors found, F parameter not specified"
wait "Convert lost chains to files (Y/N)?"
type "n"
wait "bytes disk space would be freed"
wait "bytes free"
SCRIPT
run 0 boot m --script look.script --screen look.txt
grep -q "B:\\\\COMMAND.COM" look.txt || { cat look.txt; fail "CHKDSK does not name COMMAND.COM"; }
[ "$(cksum < m/work.img)" = "$sum" ] || fail "CHKDSK without /F wrote to the disk"
cat > mend.script <<'SCRIPT'
wait "A>"
insert b work.img
type "chkdsk b:/f\r"
wait "Convert lost chains to files (Y/N)?"
type "y"
wait "bytes free"
type "cls\r"
type "chkdsk b:\r"
wait "bytes free"
expect-not "Errors found"
SCRIPT
run 0 boot m --script mend.script --screen mend.txt
fsck.fat -n m/work.img > fsck.txt 2>&1 || { cat mend.txt fsck.txt; fail "fsck.fat finds the mended image unclean"; }
exit 0
