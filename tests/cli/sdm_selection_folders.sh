# slotdisk sdm on a folder without a menu: with the delivered SDM3.DAT come
# the folders SUB1 to SUB16 its selections change into, so they run without
# "Invalid directory"; a file of such a name stays as it is, and a folder
# that has its own SDM3.DAT gets none.
. "$(dirname "$0")/lib.sh"

mkdir fresh
printf 'kept' > fresh/sub3
cat > one.script <<'SCRIPT'
wait "Selection Number:"
type "1\r"
wait "Selection Number:"
SCRIPT
run 0 sdm fresh --script one.script --screen one.txt
grep -q "Invalid directory" one.txt && fail "selection 1 met Invalid directory"
for n in 1 2 4 9 10 16; do [ -d "fresh/SUB$n" ] || fail "no folder SUB$n"; done
[ -f fresh/sub3 ] && [ "$(cat fresh/sub3)" = kept ] || fail "the file sub3 was touched"
[ ! -e fresh/SUB3 ] || fail "SUB3 was made beside the file sub3"

mkdir own
cp fresh/SDM3.DAT own/
run 0 sdm own --script one.script
[ -z "$(find own -name 'SUB*')" ] || fail "a folder with its own menu got SUB folders"
echo ok
